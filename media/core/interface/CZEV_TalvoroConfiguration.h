#pragma once
// The interface state behind the exported functions: the command text being read, the command
// map, the selected devices and their name tables, the flags the commands keep, and the
// session-tool settings.
//
// Threading: used only by SetProperties, GetProperties and the other exports, on the host's
// thread; the host must not overlap those calls.
#include "core/Properties.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace zev::cmd {
enum Id : int
{
    tl_start_receiver = 1,
    tl_start_receiver_light = 2,
    tl_start_receivers = 3,
    tl_start_sender = 4,
    tl_enable_sender = 5,
    tl_sender_video_mute = 6,
    tl_sender_audio_mute = 7,
    tl_sender_only_audio = 8,
    tl_sender_snapshot = 9,
    tl_sender_ai_models_path = 10,
    tl_sender_ai_model_idx = 11,
    tl_sender_ai_background_file = 12,
    tl_receiver_clear_window = 13,
    tl_receiver_video_pck_lost = 14,
    tl_receiver_audio_pck_lost = 15,
    tl_receiver_snapshot = 16,
    tl_rl_clear_window = 17,
    tl_receiver_light_snapshot = 18,
    tl_receiver_light_video_pck_lost = 19,
    tl_screen_sender_mode = 20,
    tl_start_screen_sender = 21,
    tl_start_screen_receiver = 22,
    tl_start_remote_control = 23,
    tl_start_datacast_sender = 24,
    tl_start_datacast_receiver = 25,
    tl_start_movie_sender = 26,
    tl_start_session_player = 27,
    tl_seek_session_player = 28,
    tl_session_player_time_length = 29,
    tl_session_player_play_time = 30,
    tl_session_writter_filename = 31,
    tl_start_session_writter = 32,
    tl_tunnel_add_socket_listener = 33,
    tl_tunnel_remove_socket_listener = 34,
    tl_status = 35,
    tl_quit = 36,
    tl_camera_name = 37,
    camera_idx = 38,
    tl_camera_counter = 39,
    tl_mic_name = 40,
    mic_idx = 41,
    tl_mic_counter = 42,
    tl_mic_volume = 43,
    tl_mic_mute = 44,
    tl_mic_level = 45,
    tl_speaker_name = 46,
    speaker_idx = 47,
    tl_speaker_counter = 48,
    tl_speaker_volume = 49,
    tl_speaker_mute = 50,
    tl_log_level = 51,
    tl_start_video_capture = 52,
    tl_start_audio_capture = 53,
    tl_start_audio_render = 54,
    tl_preview_mirror = 55,
    tl_ss_win_name = 56,
    tl_ss_win_counter = 57,
    tl_ss_monitor_name = 58,
    tl_ss_monitor_counter = 59,
    tl_st_start = 60,
    tl_st_source_file = 61,
    tl_st_destination_file = 62,
    tl_st_start_time = 63,
    tl_st_end_time = 64,
    tl_st_destination_file_format = 65,
    tl_st_layout = 66,
    tl_st_channel = 67,
    tl_st_stop = 68,
    sp_enable_loop = 123,
};
} // namespace zev::cmd

// The selected device of one kind: its name table, count, index and current name.
struct ZEV_DeviceSelection
{
    std::array<std::string, 10> names;
    std::string currentName;
    uint32_t count = 0;
    uint32_t index = 0;
};

class CZEV_TalvoroConfiguration : public CZEV_Properties
{
public:
    CZEV_TalvoroConfiguration();

    // The command identifier of a word, 0 for a word that is not a command word.
    int GetCommandId(const std::string& word) const;
    size_t CommandCount() const { return m_commands.size(); }

    bool audioOnly = false;
    bool receiversInitialised = false;
    int32_t senderPort = 0;
    std::string windowName;
    std::string monitorName;
    bool sessionPlayerActive = false;
    bool videoMute = false;
    ZEV_DeviceSelection camera;
    int64_t lastVideoCaptureMs = 0;
    bool previewMirror = true;
    bool captureMute = false;
    ZEV_DeviceSelection microphone;
    int64_t lastAudioCaptureMs = 0;
    ZEV_DeviceSelection speaker;
    std::string stSourceFile;
    std::string stDestinationFile;
    std::string stDestinationFormat = "mp4";
    std::string stStartTime;
    std::string stEndTime;
    int32_t stLayout = 0;
    int32_t stChannel = 1;

private:
    std::map<std::string, int> m_commands;
};
