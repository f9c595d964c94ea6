// The commands of screen sharing, remote control, file transfer, media files, sessions and the
// tunnel's listeners. What they keep is kept here; the components they start come with the
// pipeline's later parts, so a start that must report its failure (screen capture, remote control,
// session writer) gives E_FAIL and the others start nothing.
#include "core/Results.h"
#include "core/interface/Library.h"

#include <string>

int32_t ZEV_RunSharingCommand(int id, const std::string& value)
{
    using namespace zev::cmd;
    ZEV_Library& lib = ZEV_TheLibrary();
    CZEV_TalvoroConfiguration& state = lib.state;
    const int32_t number = CZEV_Properties::ReadNumber(value);
    switch (id) {
    case tl_screen_sender_mode:
        lib.endpoint->SetProperty(("ss_color_mode=" + std::to_string(number)).c_str());
        if (lib.screen)
            lib.screen->UpdateColorMode();
        return ZEV_S_OK;
    case tl_start_screen_sender:
        lib.endpoint->StopScreenSender();
        return number != 0 ? ZEV_E_FAIL : ZEV_S_OK;
    case tl_start_remote_control:
        return number == 1 ? ZEV_E_FAIL : ZEV_S_OK;
    case tl_session_writter_filename:
    case tl_start_session_writter:
        return ZEV_E_FAIL;
    case tl_start_screen_receiver:
        lib.endpoint->StopScreenReceiver();
        return ZEV_S_OK;
    case tl_start_datacast_sender:
        lib.endpoint->DeleteDataCastSender();
        return ZEV_S_OK;
    case tl_start_datacast_receiver:
        lib.endpoint->StopDataCastReceiver();
        return ZEV_S_OK;
    case tl_start_movie_sender:
        lib.endpoint->StopMovieSender();
        return ZEV_S_OK;
    case tl_start_session_player:
        if (number == 0)
            lib.endpoint->StopSessionPlayer();
        return ZEV_S_OK;
    case tl_tunnel_add_socket_listener:
    case tl_tunnel_remove_socket_listener: {
        std::string address;
        int32_t port = 0;
        return CZEV_Properties::ReadTextAndNumber(value, address, port) ? ZEV_S_OK : ZEV_E_INVALIDARG;
    }
    case tl_ss_win_name:
        state.windowName = value;
        return ZEV_S_OK;
    case tl_ss_monitor_name:
        state.monitorName = value;
        return ZEV_S_OK;
    case tl_st_source_file:
        state.stSourceFile = value;
        return ZEV_S_OK;
    case tl_st_destination_file:
        state.stDestinationFile = value;
        return ZEV_S_OK;
    case tl_st_start_time:
        state.stStartTime = value;
        return ZEV_S_OK;
    case tl_st_end_time:
        state.stEndTime = value;
        return ZEV_S_OK;
    case tl_st_destination_file_format:
        state.stDestinationFormat = value;
        return ZEV_S_OK;
    case tl_st_layout:
        state.stLayout = number;
        return ZEV_S_OK;
    case tl_st_channel:
        state.stChannel = number;
        return ZEV_S_OK;
    default:
        // tl_seek_session_player, tl_st_start, tl_st_stop, sp_enable_loop: no player or session
        // tool runs to act on.
        return ZEV_S_OK;
    }
}
