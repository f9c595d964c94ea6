// GetProperties: one query read from the caller's buffer, its answer written back into it.
#include "core/Clock.h"
#include "core/Results.h"
#include "core/interface/Library.h"
#include "net/SessionReader.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zev::cmd;

// The whole buffer is zeroed, then the answer copied to its start; an answer that fills the buffer
// exactly has no terminating zero. The answer's length when it does not fit.
int32_t ClearedCopy(char* buffer, int32_t length, const std::string& answer)
{
    if (answer.size() > static_cast<size_t>(length))
        return static_cast<int32_t>(answer.size());
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::memcpy(buffer, answer.data(), answer.size());
    return ZEV_S_OK;
}

// The answer and one zero byte; the rest of the buffer stays as it was.
int32_t TerminatedCopy(char* buffer, int32_t length, const std::string& answer)
{
    if (answer.size() >= static_cast<size_t>(length))
        return static_cast<int32_t>(answer.size());
    std::memcpy(buffer, answer.data(), answer.size());
    buffer[answer.size()] = '\0';
    return ZEV_S_OK;
}

int32_t Refuse(const char* text)
{
    ReportError(text, ZEV_E_INVALIDARG);
    return ZEV_E_INVALIDARG;
}

std::string Volume(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

int32_t ConfigurationValue(char* buffer, int32_t length, const std::string& query)
{
    CZEV_TLEndPoint& endpoint = *ZEV_TheLibrary().endpoint;
    const int32_t number = endpoint.GetPropertyValue(query);
    if (number != ZEV_E_INVALIDARG)
        return ClearedCopy(buffer, length, std::to_string(number));
    const float floating = endpoint.GetPropertyFloat(query);
    if (floating != static_cast<float>(ZEV_E_INVALIDARG)) {
        std::ostringstream text;
        text << floating;
        return ClearedCopy(buffer, length, text.str());
    }
    const std::string text = endpoint.Configuration().GetStringValue(query);
    if (text.empty())
        return ZEV_E_INVALIDARG;
    return ClearedCopy(buffer, length, text);
}

struct DeviceWords
{
    const char* notOneNumber;
    const char* invalidIndex;
};

int32_t DeviceName(char* buffer, int32_t length, const std::string& value, const ZEV_DeviceSelection& devices,
                   DeviceWords words)
{
    int32_t index = 0;
    if (!CZEV_Properties::ReadOneNumber(value, index))
        return Refuse(words.notOneNumber);
    if (index < 0 || index > 9)
        return Refuse(words.invalidIndex);
    if (static_cast<uint32_t>(index) >= devices.count)
        return ZEV_E_FAIL;
    return ClearedCopy(buffer, length, devices.names[static_cast<size_t>(index)]);
}

// The index of the device in use, looked up by its current name; 0 when it is not in the table.
int32_t DeviceIndex(char* buffer, int32_t length, ZEV_DeviceSelection& devices,
                    const std::string& currentName)
{
    devices.currentName = currentName;
    devices.index = 0;
    for (uint32_t i = 0; i < devices.count && i < devices.names.size(); ++i)
        if (devices.names[i] == currentName) {
            devices.index = i;
            break;
        }
    return ClearedCopy(buffer, length, std::to_string(devices.index));
}

int32_t PacketLoss(char* buffer, int32_t length, const std::string& value, int id)
{
    ZEV_Library& lib = ZEV_TheLibrary();
    int32_t channel = 0;
    if (!CZEV_Properties::ReadOneNumber(value, channel))
        return Refuse(id == tl_receiver_video_pck_lost   ? "TL_P_R_VIDEO_PCKLOST"
                      : id == tl_receiver_audio_pck_lost ? "TL_P_R_AUDIO_PCKLOST"
                                                         : "TL_P_RL_VIDEO_PCKLOST");
    uint32_t lost = 0;
    uint32_t total = 0;
    if (channel >= 0 && channel <= 20) {
        if (id == tl_receiver_video_pck_lost)
            lib.endpoint->TakeVideoPacketLoss(channel, lost, total);
        else if (id == tl_receiver_audio_pck_lost)
            lib.endpoint->TakeAudioPacketLoss(channel, lost, total);
        else {
            lib.endpoint->GetReceiverLightPacketLost(channel, lost, total);
            if (lost == 0 && total == 0 && channel >= 1 && lib.lightRenderThread)
                lib.lightRenderThread->ClearChannel(channel, true);
        }
    }
    return TerminatedCopy(buffer, length, std::to_string(lost) + "/" + std::to_string(total));
}

int32_t Status(char* buffer, int32_t length)
{
    ZEV_Library& lib = ZEV_TheLibrary();
    CZEV_TalvoroConfiguration& state = lib.state;
    // The capture times are those of the latest picture and microphone block the devices gave.
    state.lastVideoCaptureMs = lib.endpoint->LastVideoInputMs();
    state.lastAudioCaptureMs = lib.endpoint->LastAudioInputMs();
    const int64_t now = zev::MonotonicMs();
    auto fresh = [now](int64_t at) { return at != 0 && now - at <= 500 ? "OK" : "NO"; };
    const std::string devices = std::string("\n__Devices__\nVideo : ") + fresh(state.lastVideoCaptureMs) +
                                "\nAudio : " + fresh(state.lastAudioCaptureMs) + "\n";
    // The endpoint's part is written into the caller's buffer first, as it has always been.
    lib.endpoint->GetStatusText(buffer, static_cast<uint32_t>(length));
    const int32_t full = lib.endpoint->GetStatusText(nullptr, 0);
    std::vector<char> text(static_cast<size_t>(full) + 1, '\0');
    lib.endpoint->GetStatusText(text.data(), static_cast<uint32_t>(text.size()));
    return ClearedCopy(buffer, length, devices + std::string(text.data(), std::strlen(text.data())));
}

// A snapshot's answer: the JPEG stands at the buffer's start, a zero byte behind it when there is
// room; 0, or E_FAIL when no JPEG was written.
int32_t SnapshotAnswer(char* buffer, int32_t length, int32_t jpegLength)
{
    if (jpegLength <= 0)
        return ZEV_E_FAIL;
    if (jpegLength < length)
        buffer[jpegLength] = '\0';
    return ZEV_S_OK;
}

} // namespace

int32_t ZEV_GetProperties(char* buffer, int32_t length)
{
    InitLibraryObjects();
    ConnectLibraryEvents();
    if (!buffer || length < 1)
        return Refuse("GetProperties");
    ZEV_Library& lib = ZEV_TheLibrary();
    CZEV_TalvoroConfiguration& state = lib.state;
    // The query ends at its zero byte or at the end of the buffer, whichever comes first.
    const std::string query(buffer, strnlen(buffer, static_cast<size_t>(length)));
    if (query.find('?') != std::string::npos) {
        ReportError(query, ZEV_E_INVALIDARG);
        return ZEV_E_INVALIDARG;
    }
    const size_t equals = query.find('=');
    const std::string word = query.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : query.substr(equals + 1);

    switch (state.GetCommandId(word)) {
    case tl_sender_snapshot:
        if (state.videoMute || state.audioOnly)
            return ZEV_E_FAIL;
        return SnapshotAnswer(buffer, length,
                              lib.endpoint->TakeSenderSnapshot(reinterpret_cast<uint8_t*>(buffer),
                                                               static_cast<uint32_t>(length)));
    case tl_receiver_video_pck_lost:
    case tl_receiver_audio_pck_lost:
    case tl_receiver_light_video_pck_lost:
        return PacketLoss(buffer, length, value, state.GetCommandId(word));
    case tl_receiver_snapshot: {
        int32_t channel = 0;
        if (!CZEV_Properties::ReadOneNumber(value, channel))
            return Refuse("TL_P_R_SNAPSHOT");
        if (channel < 0 || channel > 20)
            return ZEV_E_FAIL;
        const bool mirror =
            state.previewMirror &&
            lib.endpoint->GetPropertyValue("r_local_port " + std::to_string(channel)) == state.senderPort;
        return SnapshotAnswer(buffer, length,
                              lib.endpoint->TakeReceiverSnapshot(channel, mirror,
                                                                 reinterpret_cast<uint8_t*>(buffer),
                                                                 static_cast<uint32_t>(length)));
    }
    case tl_receiver_light_snapshot: {
        int32_t channel = 0;
        if (!CZEV_Properties::ReadOneNumber(value, channel))
            return Refuse("TL_P_RL_SNAPSHOT");
        // No light render thread runs yet, so there is no picture to give.
        return ZEV_E_FAIL;
    }
    case tl_session_player_time_length:
    case tl_session_player_play_time: {
        int64_t lengthMs = 0;
        int64_t positionMs = 0;
        if (!lib.endpoint->GetSessionPlayerTimes(lengthMs, positionMs) &&
            state.GetCommandId(word) == tl_session_player_time_length) {
            // Without a player, the length of the file the player would open.
            CZEV_SessionReader reader;
            const std::string path = lib.endpoint->Configuration().GetText(zev::cfg::sp_file_path);
            lengthMs = !path.empty() && reader.Open(path) ? static_cast<int64_t>(reader.Duration()) : 0;
        }
        return ClearedCopy(buffer, length,
                           std::to_string(state.GetCommandId(word) == tl_session_player_time_length
                                              ? lengthMs
                                              : positionMs));
    }
    case tl_status:
        return Status(buffer, length);
    case tl_camera_name:
        return DeviceName(buffer, length, value, state.camera,
                          {"TL_P_CAMERA_NAME", "TL_P_CAMERA_NAME invalid index"});
    case tl_mic_name:
        return DeviceName(buffer, length, value, state.microphone,
                          {"TL_P_MIC_NAME", "TL_P_MIC_NAME invalid index"});
    case tl_speaker_name:
        return DeviceName(buffer, length, value, state.speaker,
                          {"TL_P_SPEAKER_NAME", "TL_P_SPEAKER_NAME invalid index"});
    case camera_idx:
        return DeviceIndex(buffer, length, state.camera, lib.camera->GetDeviceName());
    case mic_idx:
        return DeviceIndex(buffer, length, state.microphone, lib.audio->GetCaptureDeviceName());
    case speaker_idx:
        return DeviceIndex(buffer, length, state.speaker, lib.audio->GetRenderDeviceName());
    case tl_camera_counter:
        state.camera.count = lib.camera->GetDeviceNames(state.camera.names.data());
        return ClearedCopy(buffer, length, std::to_string(state.camera.count));
    case tl_mic_counter:
        state.microphone.count = lib.audio->GetCaptureDeviceCount(state.microphone.names.data());
        return ClearedCopy(buffer, length, std::to_string(state.microphone.count));
    case tl_speaker_counter:
        state.speaker.count = lib.audio->GetRenderDeviceCount(state.speaker.names.data());
        return ClearedCopy(buffer, length, std::to_string(state.speaker.count));
    case tl_mic_volume:
        return ClearedCopy(buffer, length, Volume(lib.audio->GetCaptureVolume()));
    case tl_mic_level:
        return ClearedCopy(buffer, length, std::to_string(lib.audio->microphoneLevel.load()));
    case tl_speaker_volume:
        return ClearedCopy(buffer, length, Volume(lib.audio->GetDevice().GetSpeakerVolume()));
    case tl_ss_win_name:
    case tl_ss_monitor_name: {
        const bool window = state.GetCommandId(word) == tl_ss_win_name;
        int32_t index = 0;
        if (!CZEV_Properties::ReadOneNumber(value, index))
            return Refuse(window ? "TL_P_SS_WIN_NAME" : "TL_P_SS_MONITOR_NAME");
        if (!lib.screen)
            return ZEV_E_FAIL;
        std::memset(buffer, 0, static_cast<size_t>(length));
        const auto entry = static_cast<uint32_t>(index);
        std::string& kept = window ? state.windowName : state.monitorName;
        kept = window ? lib.screen->GetWindowName(entry) : lib.screen->GetMonitorName(entry);
        return ClearedCopy(buffer, length, kept);
    }
    case tl_ss_win_counter:
        if (!lib.screen)
            return ZEV_E_FAIL;
        state.windowName.clear();
        return ClearedCopy(buffer, length, std::to_string(lib.screen->GetWindowCount()));
    case tl_ss_monitor_counter:
        if (!lib.screen)
            return ZEV_E_FAIL;
        state.monitorName.clear();
        return ClearedCopy(buffer, length, std::to_string(lib.screen->GetMonitorCount()));
    default:
        return ConfigurationValue(buffer, length, query);
    }
}
