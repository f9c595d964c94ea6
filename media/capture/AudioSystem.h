#pragma once
// The sound system as the audio device sees it: endpoints opened by id, and on each a client in
// shared mode that is woken by an event each time a buffer is ready. The calls and their results
// follow the operating-system interface the device was written against, so that the device's
// steps, failures and texts are the same whatever answers them: CZEV_PulseAudioSystem on a sound
// server, a fake in the tests.
//
// Threading: the system and a client may be called from any thread; a client's packet calls come
// from one stream thread at a time.

#include "core/Results.h"
#include "core/Sync.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using HRESULT = int32_t;

inline constexpr HRESULT ZEV_S_FALSE = 1;
inline constexpr HRESULT ZEV_E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT ZEV_E_NOTFOUND = static_cast<HRESULT>(0x80070490u);
inline constexpr HRESULT ZEV_E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT ZEV_AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
inline constexpr HRESULT ZEV_AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u);
inline constexpr HRESULT ZEV_AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
inline constexpr HRESULT ZEV_AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u);
inline constexpr HRESULT ZEV_AUDCLNT_E_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x88890010u);
inline constexpr HRESULT ZEV_AUDCLNT_S_BUFFER_EMPTY = static_cast<HRESULT>(0x08890001u);

inline constexpr uint32_t ZEV_AUDCLNT_BUFFERFLAGS_SILENT = 2;
inline constexpr uint32_t ZEV_AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x40000;

inline constexpr uint16_t ZEV_WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t ZEV_WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr uint16_t ZEV_WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// A wave format record (tag, channels, rate, byte rate, block align, bits per sample, extra size).
struct ZEV_WaveFormat
{
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;

    bool operator==(const ZEV_WaveFormat&) const = default;
};

// Plain PCM or float interleaved samples.
ZEV_WaveFormat ZEV_MakeWaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);

enum class ZEV_AudioFlow
{
    Render = 0,
    Capture = 1,
};

// Endpoint roles of a default endpoint.
inline constexpr int ZEV_eConsole = 0;
inline constexpr int ZEV_eMultimedia = 1;
inline constexpr int ZEV_eCommunications = 2;
inline constexpr uint32_t ZEV_DEVICE_STATE_ACTIVE = 1;

// The events of the machine's endpoints; the device registers one receiver with the system.
// They arrive on the system's own threads and must not block.
class IZEV_MMNotificationClient
{
public:
    virtual ~IZEV_MMNotificationClient() = default;
    virtual HRESULT OnDeviceStateChanged(const std::wstring& id, uint32_t state) = 0;
    virtual HRESULT OnDeviceAdded(const std::wstring& id) = 0;
    virtual HRESULT OnDeviceRemoved(const std::wstring& id) = 0;
    // `id` is null when the flow has no default for that role any more.
    virtual HRESULT OnDefaultDeviceChanged(ZEV_AudioFlow flow, int role, const std::wstring* id) = 0;
    virtual HRESULT OnPropertyValueChanged(const std::wstring& id) = 0;
};

// The events of a client's session; the device registers one per direction.
class IZEV_AudioSessionEvents
{
public:
    virtual ~IZEV_AudioSessionEvents() = default;
    // The session ended under the client (endpoint gone, server gone, format changed).
    virtual void OnSessionDisconnected(int reason) = 0;
};

// One stream on one endpoint.
class IZEV_AudioClient
{
public:
    virtual ~IZEV_AudioClient() = default;

    // The endpoint's shared-mode format; E_FAIL-style result when there is none.
    virtual HRESULT GetMixFormat(ZEV_WaveFormat& format) = 0;
    // S_OK when taken as is, S_FALSE with `closest` filled, AUDCLNT_E_UNSUPPORTED_FORMAT or another
    // failure otherwise.
    virtual HRESULT IsFormatSupported(const ZEV_WaveFormat& format, ZEV_WaveFormat& closest) = 0;
    virtual HRESULT GetSharedModeEnginePeriod(const ZEV_WaveFormat& format) = 0;
    // Shared mode; `flags` carry the event callback flag; the duration is in 100-ns units.
    virtual HRESULT Initialize(uint32_t flags, int64_t bufferDuration, const ZEV_WaveFormat& format) = 0;
    virtual HRESULT GetSessionControl() = 0;
    virtual HRESULT RegisterSessionNotification(IZEV_AudioSessionEvents* events) = 0;
    virtual HRESULT UnregisterSessionNotification(IZEV_AudioSessionEvents* events) = 0;
    virtual HRESULT GetBufferSize(uint32_t& frames) = 0;
    // The event is set each time a buffer is ready; it must outlive the client's use of it.
    virtual HRESULT SetEventHandle(std::shared_ptr<CZEV_Event> event) = 0;
    // The capture or render service of the stream.
    virtual HRESULT GetService(ZEV_AudioFlow flow) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Reset() = 0;

    // Capture packets: the frames of the next packet (0 when none waits), the packet itself
    // (AUDCLNT_BUFFERFLAGS_SILENT when its data are to be taken as silence) and its release.
    virtual HRESULT GetNextPacketSize(uint32_t& frames) = 0;
    virtual HRESULT GetBuffer(uint8_t*& data, uint32_t& frames, uint32_t& flags) = 0;
    virtual HRESULT ReleaseBuffer(uint32_t frames) = 0;

    // Render: frames queued and not yet played, a buffer for `frames` frames and its release.
    virtual HRESULT GetCurrentPadding(uint32_t& frames) = 0;
    virtual HRESULT GetRenderBuffer(uint32_t frames, uint8_t*& data) = 0;
    virtual HRESULT ReleaseRenderBuffer(uint32_t frames, uint32_t flags) = 0;

    // This stream's own volume on its endpoint (its session's), 0.0 to 1.0.
    virtual HRESULT GetSessionVolume(float& volume) = 0;
    virtual HRESULT SetSessionVolume(float volume) = 0;
};

// The machine's endpoints.
class IZEV_AudioSystem
{
public:
    virtual ~IZEV_AudioSystem() = default;

    // Reaches the sound system (the device enumerator); S_OK once it answers.
    virtual HRESULT Connect() = 0;
    // S_OK when an endpoint of that flow has this id.
    virtual HRESULT GetDevice(ZEV_AudioFlow flow, const std::wstring& id) = 0;
    // A client on that endpoint (activation).
    virtual HRESULT Activate(ZEV_AudioFlow flow, const std::wstring& id, std::shared_ptr<IZEV_AudioClient>& client) = 0;

    // The ids of the flow's active endpoints, in the system's order.
    virtual HRESULT EnumerateEndpoints(ZEV_AudioFlow flow, std::vector<std::wstring>& ids) = 0;
    // The default endpoint of the flow for a role; ZEV_E_NOTFOUND when there is none.
    virtual HRESULT GetDefaultEndpoint(ZEV_AudioFlow flow, int role, std::wstring& id) = 0;
    // An endpoint's friendly name by id (either flow).
    virtual HRESULT GetFriendlyName(const std::wstring& id, std::wstring& name) = 0;
    // The endpoint's master volume, 0.0 to 1.0.
    virtual HRESULT GetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float& volume) = 0;
    virtual HRESULT SetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float volume) = 0;
    virtual HRESULT RegisterEndpointNotificationCallback(IZEV_MMNotificationClient* client) = 0;
    // Once it returns, the receiver is called no more.
    virtual HRESULT UnregisterEndpointNotificationCallback(IZEV_MMNotificationClient* client) = 0;
};

// UTF-8 and the wide form endpoint names and ids are held in; an empty or unconvertible text
// gives an empty string.
std::string ZEV_WideToUtf8(const std::wstring& text);
std::wstring ZEV_Utf8ToWide(const std::string& text);

// The process's sound system, made on first use: the back end that the environment's
// TALVORO_DEVICES names when one of that name was registered, else a CZEV_PulseAudioSystem on the
// default server.
std::shared_ptr<IZEV_AudioSystem> ZEV_ProcessAudioSystem();

using ZEV_AudioSystemFactory = std::shared_ptr<IZEV_AudioSystem> (*)();
// Makes a back end selectable by name (before the first ZEV_ProcessAudioSystem); true.
bool ZEV_RegisterAudioSystem(const std::string& name, ZEV_AudioSystemFactory factory);
