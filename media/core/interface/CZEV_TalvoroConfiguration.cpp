#include "core/interface/CZEV_TalvoroConfiguration.h"

namespace {

struct CommandWord
{
    const char* word;
    int id;
};

constexpr CommandWord kCommandWords[] = {
    {"tl_start_receiver", zev::cmd::tl_start_receiver},
    {"tl_start_receiver_light", zev::cmd::tl_start_receiver_light},
    {"tl_start_receivers", zev::cmd::tl_start_receivers},
    {"tl_start_sender", zev::cmd::tl_start_sender},
    {"tl_enable_sender", zev::cmd::tl_enable_sender},
    {"tl_sender_video_mute", zev::cmd::tl_sender_video_mute},
    {"tl_sender_audio_mute", zev::cmd::tl_sender_audio_mute},
    {"tl_sender_only_audio", zev::cmd::tl_sender_only_audio},
    {"tl_sender_snapshot", zev::cmd::tl_sender_snapshot},
    {"tl_sender_ai_models_path", zev::cmd::tl_sender_ai_models_path},
    {"tl_sender_ai_model_idx", zev::cmd::tl_sender_ai_model_idx},
    {"tl_sender_ai_background_file", zev::cmd::tl_sender_ai_background_file},
    {"tl_receiver_clear_window", zev::cmd::tl_receiver_clear_window},
    {"tl_receiver_video_pck_lost", zev::cmd::tl_receiver_video_pck_lost},
    {"tl_receiver_audio_pck_lost", zev::cmd::tl_receiver_audio_pck_lost},
    {"tl_receiver_snapshot", zev::cmd::tl_receiver_snapshot},
    {"tl_rl_clear_window", zev::cmd::tl_rl_clear_window},
    {"tl_receiver_light_snapshot", zev::cmd::tl_receiver_light_snapshot},
    {"tl_receiver_light_video_pck_lost", zev::cmd::tl_receiver_light_video_pck_lost},
    {"tl_screen_sender_mode", zev::cmd::tl_screen_sender_mode},
    {"tl_start_screen_sender", zev::cmd::tl_start_screen_sender},
    {"tl_start_screen_receiver", zev::cmd::tl_start_screen_receiver},
    {"tl_start_remote_control", zev::cmd::tl_start_remote_control},
    {"tl_start_datacast_sender", zev::cmd::tl_start_datacast_sender},
    {"tl_start_datacast_receiver", zev::cmd::tl_start_datacast_receiver},
    {"tl_start_movie_sender", zev::cmd::tl_start_movie_sender},
    {"tl_start_session_player", zev::cmd::tl_start_session_player},
    {"tl_seek_session_player", zev::cmd::tl_seek_session_player},
    {"tl_session_player_time_length", zev::cmd::tl_session_player_time_length},
    {"tl_session_player_play_time", zev::cmd::tl_session_player_play_time},
    {"tl_session_writter_filename", zev::cmd::tl_session_writter_filename},
    {"tl_start_session_writter", zev::cmd::tl_start_session_writter},
    {"tl_tunnel_add_socket_listener", zev::cmd::tl_tunnel_add_socket_listener},
    {"tl_tunnel_remove_socket_listener", zev::cmd::tl_tunnel_remove_socket_listener},
    {"tl_status", zev::cmd::tl_status},
    {"tl_quit", zev::cmd::tl_quit},
    {"tl_camera_name", zev::cmd::tl_camera_name},
    {"camera_idx", zev::cmd::camera_idx},
    {"tl_camera_counter", zev::cmd::tl_camera_counter},
    {"tl_mic_name", zev::cmd::tl_mic_name},
    {"mic_idx", zev::cmd::mic_idx},
    {"tl_mic_counter", zev::cmd::tl_mic_counter},
    {"tl_mic_volume", zev::cmd::tl_mic_volume},
    {"tl_mic_mute", zev::cmd::tl_mic_mute},
    {"tl_mic_level", zev::cmd::tl_mic_level},
    {"tl_speaker_name", zev::cmd::tl_speaker_name},
    {"speaker_idx", zev::cmd::speaker_idx},
    {"tl_speaker_counter", zev::cmd::tl_speaker_counter},
    {"tl_speaker_volume", zev::cmd::tl_speaker_volume},
    {"tl_speaker_mute", zev::cmd::tl_speaker_mute},
    {"tl_log_level", zev::cmd::tl_log_level},
    {"tl_start_video_capture", zev::cmd::tl_start_video_capture},
    {"tl_start_audio_capture", zev::cmd::tl_start_audio_capture},
    {"tl_start_audio_render", zev::cmd::tl_start_audio_render},
    {"tl_preview_mirror", zev::cmd::tl_preview_mirror},
    {"tl_ss_win_name", zev::cmd::tl_ss_win_name},
    {"tl_ss_win_counter", zev::cmd::tl_ss_win_counter},
    {"tl_ss_monitor_name", zev::cmd::tl_ss_monitor_name},
    {"tl_ss_monitor_counter", zev::cmd::tl_ss_monitor_counter},
    {"tl_st_start", zev::cmd::tl_st_start},
    {"tl_st_source_file", zev::cmd::tl_st_source_file},
    {"tl_st_destination_file", zev::cmd::tl_st_destination_file},
    {"tl_st_start_time", zev::cmd::tl_st_start_time},
    {"tl_st_end_time", zev::cmd::tl_st_end_time},
    {"tl_st_destination_file_format", zev::cmd::tl_st_destination_file_format},
    {"tl_st_layout", zev::cmd::tl_st_layout},
    {"tl_st_channel", zev::cmd::tl_st_channel},
    {"tl_st_stop", zev::cmd::tl_st_stop},
    {"sp_enable_loop", zev::cmd::sp_enable_loop},
};
static_assert(std::size(kCommandWords) == 69);

} // namespace

CZEV_TalvoroConfiguration::CZEV_TalvoroConfiguration()
{
    for (const CommandWord& entry : kCommandWords)
        m_commands.emplace(entry.word, entry.id);
}

int CZEV_TalvoroConfiguration::GetCommandId(const std::string& word) const
{
    const auto found = m_commands.find(word);
    return found == m_commands.end() ? 0 : found->second;
}
