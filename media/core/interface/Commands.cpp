// SetProperties: the command loop and the handlers of the receivers, senders, devices and quit.
#include "core/Configuration.h"
#include "core/Results.h"
#include "core/interface/Library.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

int32_t ZEV_RunSharingCommand(int id, const std::string& value);
void ZEV_StopSessionTools();

namespace {

using namespace zev::cmd;

constexpr int32_t kBgraDecimal = 1095911234; // "BGRA" as a little-endian number

ZEV_Library& Lib()
{
    return ZEV_TheLibrary();
}

CZEV_TLEndPoint& Endpoint()
{
    return *ZEV_TheLibrary().endpoint;
}

CZEV_TalvoroConfiguration& State()
{
    return ZEV_TheLibrary().state;
}

int32_t Value(const std::string& key)
{
    return Endpoint().GetPropertyValue(key);
}

void Log(const std::string& text, int level)
{
    Endpoint().Messages().PostLog(text.c_str(), level);
}

// Keys whose values are secrets: a refusal names the key and never shows the value.
bool IsSecretKey(const std::string& word)
{
    return word == "t_crypto_context" || word == "t_crypto_key" || word == "t_tcp_proxy_pwd";
}

std::string ShownItem(const std::string& word, const std::string& value)
{
    return word + "=" + (IsSecretKey(word) ? std::string("***") : value);
}

int32_t RefuseItem(const std::string& word, const std::string& value)
{
    ReportError("Invalid property : " + ShownItem(word, value), ZEV_E_INVALIDARG);
    return ZEV_E_INVALIDARG;
}

void ApplyNoneRule(const char* key)
{
    if (Value(key) == ZEV_Fourcc("NONE"))
        Endpoint().SetProperty((std::string(key) + "=" + std::to_string(kBgraDecimal)).c_str());
}

bool ReadChannelAndOn(const std::string& value, int32_t& channel, int32_t& on)
{
    return CZEV_Properties::ReadTwoNumbers(value, channel, on) && channel >= 1 && channel <= 20;
}

void InitReceivers()
{
    if (State().receiversInitialised)
        return;
    Endpoint().StartTunnel();
    State().receiversInitialised = true;
    Log("initReceivers done", 2);
}

void StopReceivers()
{
    ZEV_Library& lib = Lib();
    Endpoint().StopAudioReceivers();
    lib.lightRenderThread.reset();
    Endpoint().StopVideoReceiverLight();
    for (auto& thread : lib.renderThreads)
        thread.reset();
    Endpoint().StopVideoReceivers();
    Log("stopReceivers done", 2);
}

void ReportAudioChannels()
{
    ReportError("Audio Receiver : More than 1 audio channel not supported.", ZEV_E_INVALIDARG);
}

void StartReceivers()
{
    ZEV_Library& lib = Lib();
    InitReceivers();
    const int32_t receiveVideo = Value("r_receive_video");
    const int32_t receiveAudio = Value("r_receive_audio");
    if (receiveAudio != 0) {
        if (Value("conference_audio_channels") == 1)
            Endpoint().StartAudioReceivers();
        else
            ReportAudioChannels();
    }
    if (receiveVideo == 0)
        return;
    ApplyNoneRule("r_image_fourcc");
    ApplyNoneRule("rl_image_fourcc");
    const int32_t channels = Value("conference_channels");
    if (channels >= 1 && channels <= 20) {
        for (int32_t c = 0; c < channels; ++c)
            lib.renderThreads[static_cast<size_t>(c)] =
                ZEV_CreateVideoRenderThread(c, lib.endpoint, lib.audio, &lib.receiverRecord);
        Endpoint().StartVideoReceivers();
    }
    const int32_t lightChannels = Value("rl_channels");
    if (lightChannels >= 1 && lightChannels <= 20) {
        lib.lightRenderThread.reset();
        lib.lightRenderThread = ZEV_CreateLightRenderThread(lib.endpoint, &lib.lightReceiverRecord);
    }
    Endpoint().StartVideoReceiverLight();
    Log("startReceivers done", 2);
}

int32_t StartReceiver(const std::string& value)
{
    ZEV_Library& lib = Lib();
    int32_t channel = 0;
    int32_t on = 0;
    if (!ReadChannelAndOn(value, channel, on)) {
        ReportError("TL_P_START_RECEIVER", ZEV_E_INVALIDARG);
        return ZEV_E_INVALIDARG;
    }
    const int32_t receiveVideo = Value("r_receive_video");
    const int32_t receiveAudio = Value("r_receive_audio");
    ApplyNoneRule("r_image_fourcc");
    Endpoint().StopVideoReceiver(channel - 1);
    Endpoint().StopAudioReceiver(channel - 1);
    if (on != 0) {
        InitReceivers();
        if (receiveAudio != 0) {
            if (Value("conference_audio_channels") == 1)
                Endpoint().StartAudioReceiver(channel - 1);
            else
                ReportAudioChannels();
        }
        if (receiveVideo == 0)
            return ZEV_S_OK;
        Endpoint().StartVideoReceiver(channel - 1);
    }
    auto& slot = lib.renderThreads[static_cast<size_t>(channel - 1)];
    slot.reset();
    if (on != 0)
        slot = ZEV_CreateVideoRenderThread(channel - 1, lib.endpoint, lib.audio, &lib.receiverRecord);
    return ZEV_S_OK;
}

int32_t StartReceiverLight(const std::string& value)
{
    ZEV_Library& lib = Lib();
    int32_t channel = 0;
    int32_t on = 0;
    if (!ReadChannelAndOn(value, channel, on)) {
        ReportError("TL_P_START_RECEIVER_LIGHT", ZEV_E_INVALIDARG);
        return ZEV_E_INVALIDARG;
    }
    Endpoint().StartTunnel();
    ApplyNoneRule("rl_image_fourcc");
    Endpoint().StopVideoReceiverLightChannel(channel - 1);
    if (on != 0) {
        Endpoint().StartVideoReceiverLightChannel(channel - 1);
        if (!lib.lightRenderThread)
            lib.lightRenderThread = ZEV_CreateLightRenderThread(lib.endpoint, &lib.lightReceiverRecord);
    }
    return ZEV_S_OK;
}

int32_t ClearWindow(const std::string& value, bool light)
{
    ZEV_Library& lib = Lib();
    int32_t channel = 0;
    int32_t on = 0;
    if (!ReadChannelAndOn(value, channel, on)) {
        ReportError(light ? "TL_P_RL_CLEAR" : "TL_P_R_CLEAR", ZEV_E_INVALIDARG);
        return ZEV_E_INVALIDARG;
    }
    if (light) {
        if (lib.lightRenderThread)
            lib.lightRenderThread->ClearChannel(channel, on != 0);
    } else if (auto& thread = lib.renderThreads[static_cast<size_t>(channel - 1)]) {
        thread->SetClear(on != 0);
    }
    return ZEV_S_OK;
}

int32_t EnableSender(const std::string& word, const std::string& value)
{
    ZEV_Library& lib = Lib();
    CZEV_TalvoroConfiguration& state = State();
    const std::vector<std::string> fields = CZEV_Properties::CutFields(value, 2);
    const int32_t kind = fields.size() == 2 ? CZEV_Properties::ReadNumber(fields[0]) : -1;
    const int32_t channel = fields.size() == 2 ? CZEV_Properties::ReadNumber(fields[1]) : -1;
    if (kind < 0 || channel < 0) {
        ReportError("Invalid property(TL_P_S_ENABLE) " + word + ", params : " + value, ZEV_E_INVALIDARG);
        return ZEV_E_INVALIDARG;
    }
    const int32_t port = Value((kind != 0 ? "r_local_port " : "rl_local_port ") + std::to_string(channel));
    if (port == ZEV_E_INVALIDARG)
        return ZEV_E_INVALIDARG;
    state.senderPort = port;
    const auto senderPort = static_cast<uint32_t>(port);
    const int32_t channels = Value("conference_channels");
    if (channels >= 1 && channels <= 20)
        for (int32_t c = 0; c < channels; ++c)
            if (auto& thread = lib.renderThreads[static_cast<size_t>(c)])
                thread->SetSenderPort(senderPort);
    if (lib.lightRenderThread)
        lib.lightRenderThread->SetSenderPort(senderPort);
    if (state.sessionPlayerActive)
        return ZEV_S_OK;

    CZEV_TLEndPoint& endpoint = Endpoint();
    endpoint.StartTunnel();
    endpoint.StopAudioSender();
    endpoint.StopVideoSender();
    const std::string sendVideo = std::to_string(Value("s_send_video"));
    // The encoder's key-frame interval is written as a component value: set as the key
    // s_k_interval it would also become video_k_interval, so that every further call multiplied the
    // interval by the frame rate again.
    int32_t keyInterval = 1;
    std::string text;
    if (kind != 0) {
        const int64_t frames = static_cast<int64_t>(Value("video_k_interval")) * Value("r_image_fps");
        keyInterval = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(frames)));
        text = "s_send_audio=" + std::to_string(Value("s_send_audio")) + "?s_send_video=" + sendVideo +
               "?s_image_width=" + std::to_string(Value("r_image_width")) +
               "?s_image_height=" + std::to_string(Value("r_image_height")) +
               "?s_image_fps=" + std::to_string(Value("r_image_fps")) +
               "?s_bitrate=" + std::to_string(Value("video_bitrate")) +
               "?s_dest_port=" + std::to_string(senderPort);
    } else if (channel != 0) {
        // The light stream is paced by a period, flagged in the top bit.
        const auto period = static_cast<uint32_t>(Value("rl_image_period")) + 0x80000000u;
        text = "s_send_video=" + sendVideo + "?s_image_width=" + std::to_string(Value("rl_image_width")) +
               "?s_image_height=" + std::to_string(Value("rl_image_height")) +
               "?s_image_fps=" + std::to_string(static_cast<int32_t>(period)) + "?s_bitrate=64" +
               "?s_dest_port=" + std::to_string(senderPort);
    } else {
        return ZEV_S_OK;
    }
    if (endpoint.SetProperty(text.c_str()) != ZEV_S_OK)
        return ZEV_S_OK;
    endpoint.Configuration().SetComponentInt(zev::cfg::s_k_interval, keyInterval);
    if (kind != 0)
        endpoint.StartSenders();
    else
        endpoint.StartVideoSender();
    return ZEV_S_OK;
}

// The device starts answer what the start command returns: 0, or the failure it reported.
int32_t StartAudioCapture()
{
    ZEV_Library& lib = Lib();
    CZEV_TalvoroConfiguration& state = State();
    if (!lib.audio)
        return ZEV_E_POINTER;
    if (state.sessionPlayerActive || lib.audio->captureStarted.load())
        return ZEV_S_OK;
    ZEV_DeviceSelection& mic = state.microphone;
    if (mic.index >= mic.count)
        mic.index = 0;
    mic.currentName = mic.names[mic.index];
    Log("Starting audio Capture device(" + std::to_string(mic.index) + ") : " + mic.currentName, 2);
    lib.audio->echoCancellationMode.store(Value("enable_aec") != 0 ? 1 : 0);
    if (!lib.audio->StartCapture(mic.currentName)) {
        ReportError("Audio capture/render error: " + lib.audio->GetLastError(), ZEV_E_FAIL);
        return ZEV_E_FAIL;
    }
    lib.audio->SetCaptureMute(false);
    return ZEV_S_OK;
}

int32_t StartAudioRender()
{
    ZEV_Library& lib = Lib();
    CZEV_TalvoroConfiguration& state = State();
    if (!lib.audio)
        return ZEV_E_POINTER;
    if (state.sessionPlayerActive || lib.audio->renderStarted.load())
        return ZEV_S_OK;
    ZEV_DeviceSelection& speaker = state.speaker;
    if (speaker.index >= speaker.count)
        speaker.index = 0;
    speaker.currentName = speaker.names[speaker.index];
    Log("Starting audio speaker device(" + std::to_string(speaker.index) + ") : " + speaker.currentName, 2);
    lib.audio->echoCancellationMode.store(state.sessionPlayerActive ? 2 : (Value("enable_aec") != 0 ? 1 : 0));
    if (!lib.audio->StartRender(speaker.currentName)) {
        ReportError("Audio capture/render error: " + lib.audio->GetLastError(), ZEV_E_FAIL);
        return ZEV_E_FAIL;
    }
    return ZEV_S_OK;
}

int32_t StartVideoCapture()
{
    ZEV_Library& lib = Lib();
    CZEV_TalvoroConfiguration& state = State();
    ZEV_DeviceSelection& camera = state.camera;
    if (!lib.camera || state.sessionPlayerActive)
        return ZEV_S_OK;
    if (camera.count == 0 || camera.index >= camera.count)
        return ZEV_E_FAIL;
    camera.currentName = camera.names[camera.index];
    Log("Starting video device(" + std::to_string(camera.index) + ") : " + camera.currentName, 2);
    // The flags go to the camera before it starts, so that its first pictures already follow
    // them, and again once it runs.
    lib.camera->SetMute(state.videoMute);
    lib.camera->SetMirror(state.previewMirror);
    if (!lib.camera->StartCapture(camera.index)) {
        ReportError("Starting video capture error.", ZEV_E_FAIL);
        return ZEV_E_FAIL;
    }
    lib.camera->SetMute(state.videoMute);
    lib.camera->SetMirror(state.previewMirror);
    return ZEV_S_OK;
}

void StopAudioCapture()
{
    if (Lib().audio)
        Lib().audio->StopCapture();
}

void StopAudioRender()
{
    if (Lib().audio)
        Lib().audio->StopRender();
}

void StopVideoCapture()
{
    if (Lib().camera)
        Lib().camera->StopCapture();
}

int32_t SelectDevice(ZEV_DeviceSelection& selection, const std::string& value, void (*stop)(),
                     int32_t (*start)())
{
    const int32_t index = CZEV_Properties::ReadNumber(value);
    if (index < 0 || static_cast<uint32_t>(index) >= selection.count)
        return ZEV_E_INVALIDARG;
    selection.index = static_cast<uint32_t>(index);
    stop();
    return start();
}

// A volume must be a finite decimal number; anything else is refused like a configuration item.
bool ReadVolume(const std::string& value, float& volume)
{
    const char* begin = value.c_str();
    char* end = nullptr;
    errno = 0;
    volume = std::strtof(begin, &end);
    return end != begin && errno == 0 && std::isfinite(volume);
}

int32_t Quit()
{
    ZEV_Library& lib = Lib();
    CZEV_TLEndPoint& endpoint = Endpoint();
    CZEV_TalvoroConfiguration& state = State();
    Log("TL_P_QUIT message", 2);
    lib.quit.store(true);
    ZEV_StopSessionTools();
    StopVideoCapture();
    StopAudioCapture();
    StopReceivers();
    if (endpoint.HasTunnel())
        endpoint.StopTunnelRecording();
    endpoint.StopScreenReceiver();
    endpoint.StopSessionPlayer();
    endpoint.StopDataCastReceiver();
    endpoint.DeleteDataCastSender();
    endpoint.StopMovieSender();
    Log("Stopping RemoteControlSender", 2);
    endpoint.DeleteRemoteControlSender();
    lib.screenRenderThread.reset();
    if (lib.screen)
        lib.screen->Stop();
    endpoint.DeleteRemoteControlReceiver();
    endpoint.StopScreenSender();
    endpoint.StopAll();
    lib.messageThread.reset();
    state.videoMute = false;
    state.audioOnly = false;
    state.receiversInitialised = false;
    state.sessionPlayerActive = false;
    state.previewMirror = true;
    state.senderPort = 0;
    state.windowName.clear();
    state.monitorName.clear();
    state.stSourceFile.clear();
    state.stDestinationFormat = "mp4";
    return ZEV_S_OK;
}

bool On(const std::string& value)
{
    return CZEV_Properties::ReadNumber(value) != 0;
}

// The result of a command word's handler; kNoAction for a word that SetProperties gives to the
// configuration.
constexpr int32_t kNoAction = 1;

int32_t RunCommand(int id, const std::string& word, const std::string& value)
{
    ZEV_Library& lib = Lib();
    CZEV_TalvoroConfiguration& state = State();
    switch (id) {
    case tl_start_receiver:
        return StartReceiver(value);
    case tl_start_receiver_light:
        return StartReceiverLight(value);
    case tl_start_receivers:
        StopReceivers();
        if (On(value))
            StartReceivers();
        return ZEV_S_OK;
    case tl_start_sender:
        return ZEV_S_OK;
    case tl_enable_sender:
        return EnableSender(word, value);
    case tl_sender_video_mute:
        state.videoMute = On(value);
        if (lib.camera)
            lib.camera->SetMute(state.videoMute);
        return ZEV_S_OK;
    case tl_sender_audio_mute:
    case tl_mic_mute:
        Endpoint().SetProperty(On(value) ? "s_send_audio=0" : "s_send_audio=1");
        return ZEV_S_OK;
    case tl_sender_only_audio:
        state.audioOnly = On(value);
        return ZEV_S_OK;
    case tl_receiver_clear_window:
        return ClearWindow(value, false);
    case tl_rl_clear_window:
        return ClearWindow(value, true);
    case tl_quit:
        return Quit();
    case camera_idx:
        return SelectDevice(state.camera, value, StopVideoCapture, StartVideoCapture);
    case mic_idx:
        return SelectDevice(state.microphone, value, StopAudioCapture, StartAudioCapture);
    case speaker_idx:
        return SelectDevice(state.speaker, value, StopAudioRender, StartAudioRender);
    case tl_mic_volume:
    case tl_speaker_volume: {
        float volume = 0.0f;
        if (!ReadVolume(value, volume))
            return RefuseItem(word, value);
        if (!lib.audio)
            return ZEV_S_OK;
        if (id == tl_mic_volume) {
            lib.audio->SetCaptureVolume(volume);
        } else {
            lib.audio->GetDevice().SetSpeakerVolume(volume);
            lib.audio->SetRenderVolume(1.0f);
        }
        return ZEV_S_OK;
    }
    case tl_speaker_mute:
        if (lib.audio)
            lib.audio->SetRenderMute(On(value));
        return ZEV_S_OK;
    case tl_log_level: {
        std::string text;
        int32_t level = 0;
        if (!CZEV_Properties::ReadTextAndNumber(value, text, level))
            return ZEV_E_INVALIDARG;
        if (static_cast<uint32_t>(level) <= 6)
            Endpoint().Messages().SetLogLevel(level);
        return ZEV_S_OK;
    }
    case tl_start_video_capture:
        return On(value) ? StartVideoCapture() : (StopVideoCapture(), ZEV_S_OK);
    case tl_start_audio_capture:
        return On(value) ? StartAudioCapture() : (StopAudioCapture(), ZEV_S_OK);
    case tl_start_audio_render:
        return On(value) ? StartAudioRender() : (StopAudioRender(), ZEV_S_OK);
    case tl_preview_mirror:
        state.previewMirror = On(value);
        if (lib.camera)
            lib.camera->SetMirror(state.previewMirror);
        return ZEV_S_OK;
    case tl_screen_sender_mode:
    case tl_start_screen_sender:
    case tl_start_screen_receiver:
    case tl_start_remote_control:
    case tl_start_datacast_sender:
    case tl_start_datacast_receiver:
    case tl_start_movie_sender:
    case tl_start_session_player:
    case tl_seek_session_player:
    case tl_session_writter_filename:
    case tl_start_session_writter:
    case tl_tunnel_add_socket_listener:
    case tl_tunnel_remove_socket_listener:
    case tl_ss_win_name:
    case tl_ss_monitor_name:
    case tl_st_start:
    case tl_st_source_file:
    case tl_st_destination_file:
    case tl_st_start_time:
    case tl_st_end_time:
    case tl_st_destination_file_format:
    case tl_st_layout:
    case tl_st_channel:
    case tl_st_stop:
    case sp_enable_loop:
        return ZEV_RunSharingCommand(id, value);
    default:
        return kNoAction;
    }
}

} // namespace

int32_t ZEV_SetProperties(const char* text)
{
    InitLibraryObjects();
    ConnectLibraryEvents();
    CZEV_TalvoroConfiguration& state = State();
    state.SetValue(text ? text : "");
    std::string word;
    std::string value;
    while (state.ParseCommand(word, value)) {
        const int32_t handled = RunCommand(state.GetCommandId(word), word, value);
        if (handled == ZEV_S_OK)
            continue;
        if (handled != kNoAction)
            return handled;
        const std::string item = word + "=" + value;
        if (Endpoint().SetProperty(item.c_str()) != ZEV_S_OK)
            return RefuseItem(word, value);
    }
    return ZEV_S_OK;
}
