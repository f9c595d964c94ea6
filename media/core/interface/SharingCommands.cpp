// The commands of screen sharing, remote control, file transfer, media files, sessions, the
// tunnel's listeners and the session tool. The endpoint's services they call come with the later
// parts of the pipeline; a start those parts do not have yet reports false, which the commands
// that must report it (screen capture, remote control, session writer) turn into E_FAIL.
#include "core/Results.h"
#include "core/interface/Library.h"

#include <string>

namespace {

using namespace zev::cmd;

// The text goes out through the endpoint's messages, so the library's endpoint must exist before
// the first call.
void Log(const std::string& text, int level)
{
    ZEV_TheLibrary().endpoint->Messages().PostLog(text.c_str(), level);
}

// A render thread object that exists but has stopped counts as not viewing.
bool ScreenViewed(ZEV_Library& lib)
{
    return lib.screenRenderThread && lib.screenRenderThread->IsRunning();
}

// Each call first takes down the running share, the remote control receiver before the sender, and
// then builds the new one from the source number: 0 only stops, 4 takes the pictures from the
// host, 2 captures a monitor, 1 and 3 capture a window. The capture must be running before the
// sender starts, so a failed capture returns E_FAIL with no sender started.
int32_t StartScreenSender(ZEV_Library& lib, int32_t source)
{
    CZEV_TLEndPoint& endpoint = *lib.endpoint;
    CZEV_TalvoroConfiguration& state = lib.state;
    endpoint.StopRemoteControlReceiver();
    endpoint.StopScreenSender();
    // Without a capture object the two stops above are all that happens, and the command still
    // succeeds.
    if (!lib.screen)
        return ZEV_S_OK;
    CZEV_ScreenCaptureThread& capture = *lib.screen;
    capture.Stop();
    // Stopping also forgets the chosen window and monitor, so the next start needs the names set
    // again or falls back to its defaults.
    if (source == 0) {
        state.windowName.clear();
        state.monitorName.clear();
        return ZEV_S_OK;
    }
    endpoint.StartTunnel();
    // The capture thread stays stopped on this path, because the host supplies the pictures; the
    // sender can start at once.
    if (source == 4) {
        endpoint.SetScreenInputFromHost(true);
        endpoint.StartScreenSender();
        return ZEV_S_OK;
    }
    endpoint.SetScreenInputFromHost(false);
    // Kind 0 remains when source 1 or 3 comes with an empty window name, and also for a number not
    // handled here, such as 7.
    uint32_t kind = 0;
    if (source == 2) {
        // With no name set, monitor 0 is chosen and its name is kept in the state, so later starts
        // use the same monitor until a stop with source 0 clears it.
        if (state.monitorName.empty()) {
            capture.GetMonitorCount();
            state.monitorName = capture.GetMonitorName(0);
        }
        capture.SetMonitorName(state.monitorName);
        kind = 2;
    } else if (source == 1 || source == 3) {
        if (!state.windowName.empty()) {
            capture.SetWindowName(state.windowName);
            kind = 1;
        }
    }
    capture.SetSourceType(kind);
    // On failure the tunnel started above is left as it is; only the sender is held back.
    if (!capture.Start())
        return ZEV_E_FAIL;
    endpoint.StartScreenSender();
    return ZEV_S_OK;
}

// The role follows from what this side is doing: viewing a screen makes it the sender, capturing
// one makes it the receiver. Viewing is tested first, so a side that does both becomes the sender.
// With neither, a start gives E_INVALIDARG, while a stop has nothing to do and gives S_OK.
int32_t RemoteControl(ZEV_Library& lib, int32_t on)
{
    CZEV_TLEndPoint& endpoint = *lib.endpoint;
    if (on == 1) {
        if (ScreenViewed(lib)) {
            Log("Running RemoteControlSender", 2);
            if (!endpoint.StartRemoteControlSender())
                return ZEV_E_FAIL;
            Log("Starting RemoteControl Sender", 2);
            return ZEV_S_OK;
        }
        if (lib.screen && lib.screen->IsCapturing()) {
            // The callback and the source are set before the receiver starts, so that the first
            // event it handles finds both in place.
            lib.screen->remoteControlCallback.store(lib.remoteControlEvent.load());
            endpoint.SetRemoteControlSource(lib.screen);
            endpoint.StartRemoteControlReceiver();
            Log("Starting RemoteControl Receiver", 2);
            return ZEV_S_OK;
        }
        return ZEV_E_INVALIDARG;
    }
    Log(std::string("Stopping RemoteControl ") + (lib.screenRenderThread ? "Sender" : "Receiver"), 2);
    if (ScreenViewed(lib)) {
        Log("Stopping RemoteControlSender", 2);
        endpoint.DeleteRemoteControlSender();
    } else if (lib.screen && lib.screen->IsCapturing()) {
        endpoint.StopRemoteControlReceiver();
    }
    return ZEV_S_OK;
}

// Turns the settings collected by the tl_st commands into one more run in the list. The lock is
// held throughout, because the two stop functions walk and change the same list.
int32_t StartSessionTool(ZEV_Library& lib, const std::string& operation)
{
    CZEV_TalvoroConfiguration& state = lib.state;
    CZEV_AutoLock lock(lib.sessionToolLock);
    // Finished runs are cleared out at each start, so the list holds the running ones and at most
    // those that ended since the last start.
    lib.sessionTools.remove_if(
        [](const std::unique_ptr<CSessionToolThread>& run) { return run->Finished(); });
    auto thread = std::make_unique<CSessionToolThread>(operation, &lib.sessionToolEvents);
    thread->SetSource(state.stSourceFile);
    thread->destination = state.stDestinationFile;
    thread->format = state.stDestinationFormat;
    thread->startTime = state.stStartTime;
    thread->endTime = state.stEndTime;
    thread->layout = state.stLayout;
    thread->channel = state.stChannel;
    // The move leaves the local pointer null, which is why Start is called through the list's last
    // element.
    lib.sessionTools.push_back(std::move(thread));
    lib.sessionTools.back()->Start();
    // Each run takes the settings once; only the channel carries over to the next.
    state.stSourceFile.clear();
    state.stDestinationFile.clear();
    state.stStartTime.clear();
    state.stEndTime.clear();
    // Format and layout go back to fixed defaults instead of empty values, so a run that sets
    // neither gets mp4 and layout 0.
    state.stDestinationFormat = "mp4";
    state.stLayout = 0;
    return ZEV_S_OK;
}

// Stops and removes the first run whose tool reports this source name. A second run on the same
// source needs another call, and a name that matches nothing still gives S_OK.
int32_t StopSessionTool(ZEV_Library& lib, const std::string& source)
{
    CZEV_AutoLock lock(lib.sessionToolLock);
    for (auto it = lib.sessionTools.begin(); it != lib.sessionTools.end(); ++it)
        if ((*it)->Tool().SourceName() == source) {
            (*it)->Stop();
            // Erasing invalidates the iterator, so the loop has to end right after it.
            lib.sessionTools.erase(it);
            break;
        }
    return ZEV_S_OK;
}

} // namespace

// Tells each run to stop before the first one is destroyed, all under the lock, so no run can be
// added in between.
void ZEV_StopSessionTools()
{
    ZEV_Library& lib = ZEV_TheLibrary();
    CZEV_AutoLock lock(lib.sessionToolLock);
    for (auto& thread : lib.sessionTools)
        thread->Stop();
    lib.sessionTools.clear();
}

// Runs one command by its id. The value is read as a number up front for all ids; the text
// commands ignore that number and use the value itself. Many commands only store a setting that a
// later start reads: tl_ss_monitor_name fills the state, and tl_start_screen_sender=2 then
// captures that monitor. An id without a case here gives S_OK.
int32_t ZEV_RunSharingCommand(int id, const std::string& value)
{
    ZEV_Library& lib = ZEV_TheLibrary();
    CZEV_TLEndPoint& endpoint = *lib.endpoint;
    CZEV_TalvoroConfiguration& state = lib.state;
    const int32_t number = CZEV_Properties::ReadNumber(value);
    switch (id) {
    case tl_screen_sender_mode:
        // The endpoint takes the mode as a property text, so 1 becomes ss_color_mode=1, while an
        // existing capture object is told directly.
        endpoint.SetProperty(("ss_color_mode=" + std::to_string(number)).c_str());
        if (lib.screen)
            lib.screen->UpdateColorMode(static_cast<uint32_t>(number));
        return ZEV_S_OK;
    case tl_ss_win_name:
        state.windowName = value;
        return ZEV_S_OK;
    case tl_ss_monitor_name:
        state.monitorName = value;
        return ZEV_S_OK;
    case tl_start_screen_sender:
        return StartScreenSender(lib, number);
    case tl_start_screen_receiver:
        // Whatever the number, the current viewer is taken down first, remote control ahead of the
        // render thread whose screen it works on. Sending 1 twice therefore restarts the receiver.
        endpoint.DeleteRemoteControlSender();
        lib.screenRenderThread.reset();
        endpoint.StopScreenReceiver();
        if (number == 1) {
            if (!lib.screenRenderThread)
                lib.screenRenderThread =
                    ZEV_CreateScreenRenderThread(lib.endpoint, &lib.screenReceiverRecord);
            // The render thread is created before the receiver starts, so it is there when
            // pictures begin to arrive.
            endpoint.StartTunnel();
            endpoint.StartScreenReceiver();
        }
        return ZEV_S_OK;
    case tl_start_remote_control:
        return RemoteControl(lib, number);
    case tl_start_datacast_sender:
        // The stop comes first for any number, so 1 restarts the sender and anything else leaves
        // it stopped. The datacast receiver and the movie sender follow the same pattern.
        endpoint.StopDataCastSender();
        if (number == 1)
            endpoint.StartDataCastSender(&lib.dataCastSenderRecord);
        return ZEV_S_OK;
    case tl_start_datacast_receiver:
        endpoint.StopDataCastReceiver();
        if (number == 1)
            endpoint.StartDataCastReceiver(&lib.dataCastReceiverRecord);
        return ZEV_S_OK;
    case tl_start_movie_sender:
        endpoint.StopMovieSender();
        if (number == 1)
            endpoint.StartMovieSender(&lib.movieSenderRecord);
        return ZEV_S_OK;
    case tl_start_session_player:
        if (number == 0) {
            endpoint.StopSessionPlayer();
            state.sessionPlayerActive = false;
        } else if (number == 1) {
            // A start with 1 begins afresh, even after a pause, and the active flag is raised
            // before the player starts. Number 2 pauses and leaves the flag as it was; other
            // numbers change nothing.
            endpoint.StopSessionPlayer();
            state.sessionPlayerActive = true;
            endpoint.StartSessionPlayer(&lib.sessionReaderRecord);
        } else if (number == 2) {
            endpoint.PauseSessionPlayer();
        }
        return ZEV_S_OK;
    case tl_seek_session_player:
        endpoint.SeekSessionPlayer(number);
        return ZEV_S_OK;
    case sp_enable_loop:
        endpoint.SetSessionPlayerLoop(number == 1);
        return ZEV_S_OK;
    case tl_session_writter_filename:
        endpoint.SetSessionWriterFileName(value);
        return ZEV_S_OK;
    case tl_start_session_writter:
        // Any number but 1 is a stop, and a stop that reports false fails the command just as a
        // failed start does.
        return (number == 1 ? endpoint.StartSessionWriter() : endpoint.StopSessionWriter()) ? ZEV_S_OK
                                                                                            : ZEV_E_FAIL;
    case tl_tunnel_add_socket_listener:
    case tl_tunnel_remove_socket_listener: {
        std::string address;
        int32_t port = 0;
        if (!CZEV_Properties::ReadTextAndNumber(value, address, port))
            return ZEV_E_INVALIDARG;
        const auto port16 = static_cast<uint16_t>(port);
        if (id == tl_tunnel_add_socket_listener)
            endpoint.AddTunnelSocketListener(address, port16);
        else
            endpoint.RemoveTunnelSocketListener(address, port16);
        return ZEV_S_OK;
    }
    case tl_st_source_file:
        state.stSourceFile = CZEV_Properties::ReadPath(value);
        return ZEV_S_OK;
    case tl_st_destination_file:
        state.stDestinationFile = CZEV_Properties::ReadPath(value);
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
    // A number above 5 leaves the earlier layout in place and still succeeds: after 3, a 9 keeps
    // 3.
    case tl_st_layout:
        // Signed: a negative layout is kept, so that the conversion refuses it by name.
        if (number <= 5)
            state.stLayout = number;
        return ZEV_S_OK;
    case tl_st_channel:
        state.stChannel = number;
        return ZEV_S_OK;
    case tl_st_start:
        // The value is the operation to run; everything else comes from the settings stored before
        // this command.
        return StartSessionTool(lib, value);
    case tl_st_stop:
        // The path goes through the same reading as tl_st_source_file, so that a stop can name the
        // run the way its setting did.
        return StopSessionTool(lib, CZEV_Properties::ReadPath(value));
    default:
        return ZEV_S_OK;
    }
}
