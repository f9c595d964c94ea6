#pragma once
// The library's two audio streams: one capture stream from a microphone endpoint and one render
// stream to a speaker endpoint, in shared mode, each woken by its client and run on a thread of
// its own. Between the endpoint's format and the owner's, every sample passes a 48 kHz, 16-bit
// stage in which 10 ms blocks (480 frames) go through the echo canceller: captured blocks as the
// near end, rendered blocks as the far end.
//
// Threading: the owner's command thread starts and stops; a direction's set-up lock serialises
// its start, stop and restart. Each stream thread shares ownership of the objects of the stream
// it runs (client, converters, buffers, wake event), so a thread that outlives the stop's wait
// still finds them; a later start opens fresh ones, and the destructor waits for every such thread.
// The stream threads take the echo-canceller lock and then the echo canceller's own lock, only
// while blocks pass it, and call the owner without any device lock.

#include "capture/AudioNotifications.h"
#include "capture/AudioSystem.h"
#include "capture/CZEV_WebRTCAEC.h"
#include "capture/IZEV_AudioDevice.h"
#include "core/AudioResample.h"
#include "core/Aligned.h"
#include "core/Sync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// One endpoint of a list, as the last enumeration found it.
struct AudioEndpointEntry
{
    std::wstring displayName; // the friendly name, numbered when an earlier entry had it
    std::wstring id;
    std::array<uint8_t, 16> guid{}; // no such property here: stays zero
    uint32_t index = 0;             // position in the system's collection
};

class CZEV_WinAudioDevice
{
public:
    // The 48 kHz block stage.
    static constexpr uint32_t kBlockRate = 48000;
    static constexpr uint32_t kBlockFrames = 480;
    static constexpr uint32_t kMaxBlockFrames = 3840; // eight blocks
    // How long a stop waits for its stream thread.
    static constexpr uint64_t kThreadEndWaitMs = 1000;

    // `system` answers the endpoints; by default the process's sound server.
    CZEV_WinAudioDevice(IZEV_AudioDevice* callback, int32_t noiseSuppressionLevel,
                        std::shared_ptr<IZEV_AudioSystem> system = ZEV_ProcessAudioSystem());
    virtual ~CZEV_WinAudioDevice();
    CZEV_WinAudioDevice(const CZEV_WinAudioDevice&) = delete;
    CZEV_WinAudioDevice& operator=(const CZEV_WinAudioDevice&) = delete;

    // Opens the endpoint (by name from the endpoint list, or by id) and starts its stream thread;
    // a running direction is stopped and closed first. 0 or a negative result.
    HRESULT StartCapture(const ZEV_WaveFormat& requested, const std::wstring& nameOrId, bool byId);
    void StopCapture();
    HRESULT StartRender(const ZEV_WaveFormat& requested, const std::wstring& nameOrId, bool byId);
    void StopRender();

    // The steps of a start and a stop.
    HRESULT OpenCaptureClient(ZEV_WaveFormat requested, const std::wstring& id);
    HRESULT OpenRenderClient(ZEV_WaveFormat requested, const std::wstring& id);
    HRESULT CloseCaptureClient();
    HRESULT CloseRenderClient();
    // 0 or the client's stop result; 1 when the thread did not end in time (it is left to end on
    // its own and the client is not stopped under it).
    HRESULT StopCaptureThread();
    HRESULT StopRenderThread();

    // One capture pass into `output` (`capacity` bytes) and one render pass of `frames` frames
    // of the requested format, on the open stream; the stream threads run these once per wake-up.
    uint32_t ReadCapture(uint8_t* output, uint32_t capacity);
    HRESULT WriteRender(const uint8_t* input, uint32_t frames);

    std::string GetLastError();
    std::wstring GetCaptureEndpointId();
    std::wstring GetRenderEndpointId();
    std::wstring GetCaptureEndpointName();
    std::wstring GetRenderEndpointName();
    ZEV_WaveFormat GetCaptureRequestedFormat();
    ZEV_WaveFormat GetRenderRequestedFormat();
    ZEV_WaveFormat GetCaptureEngineFormat();
    ZEV_WaveFormat GetRenderEngineFormat();
    int32_t GetCaptureRequestedSampleType();
    bool IsCaptureRunning();
    bool IsRenderRunning();
    // Null until the first start of either direction.
    CZEV_WebRTCAEC* EchoCanceller();

    // Endpoint lists. At most 10 endpoints are examined; `table` (10 names, UTF-8) gets the
    // default's name in entry 0 and the others from entry 1; entries not filled are empty.
    static constexpr uint32_t kMaxEndpoints = 10;
    HRESULT EnumerateDevices(bool capture, std::string* table);
    // The size of a list, as the last enumeration left it.
    uint32_t GetDeviceCount(bool capture);
    std::vector<AudioEndpointEntry> GetDeviceList(bool capture);
    // The id listed for a display name (exact match); empty when it is not listed.
    std::wstring FindDeviceId(bool capture, const std::wstring& name);
    // The default endpoint for the console role; empty when there is none.
    std::wstring GetDefaultDeviceId(bool capture);
    // Empty on failure ("Device Id was not found" then becomes the last error text).
    std::wstring GetDeviceFriendlyName(const std::wstring& id);

    // Volumes of the open endpoints (found in the lists by the direction's endpoint id): the
    // capture getter reads the endpoint's level, the capture setter this stream's own; getters
    // give -1.0 and setters do nothing when the direction is closed or its endpoint not listed.
    float GetCaptureVolume();
    void SetCaptureVolume(float volume);
    float GetRenderVolume();
    void SetRenderVolume(float volume);
    float GetSpeakerVolume();
    void SetSpeakerVolume(float volume);

    // Moves a running stream onto the endpoint `id`, or onto the default one when `id` is empty;
    // 1 with "Restarting procces already active" while another restart of the direction runs,
    // E_FAIL when the direction is not running or there is no default.
    HRESULT RestartCapture(const ZEV_WaveFormat& requested, const std::wstring& id);
    HRESULT RestartRender(const ZEV_WaveFormat& requested, const std::wstring& id);
    // Starts a restart thread: it copies the direction's requested format, waits `delayMs` (the
    // destructor cuts the wait short, and then nothing is restarted) and restarts. False when no
    // thread could be started.
    bool LaunchRestart(ZEV_AudioFlow flow, const std::wstring& id, uint64_t delayMs);
    // Restart threads that have not ended yet.
    size_t PendingRestarts();

    // The endpoint notifications' receiver (null before the first open) and the sessions' (null
    // before the first start of the direction).
    CMMNotificationClient* NotificationClient();
    CWinAudioSessionEvents* SessionEvents(bool capture);

private:
    // The objects of one open stream, shared with the thread that runs it.
    struct Stream
    {
        std::shared_ptr<IZEV_AudioClient> client;
        bool serviceReady = false;
        ZEV_WaveFormat engineFormat{};
        ZEV_WaveFormat requestedFormat{};
        uint32_t bufferFrames = 0;
        CZEV_AudioResample deviceSide; // capture: engine -> 48 kHz; render: 48 kHz -> engine
        CZEV_AudioResample ownerSide;  // capture: 48 kHz -> requested; render: requested -> 48 kHz
        ZEV_AlignedBytes blocks{nullptr, ZEV_AlignedDeleter{16}}; // the 48 kHz block buffer
        uint32_t blockBytes = 0;
        std::shared_ptr<CZEV_Event> wake = std::make_shared<CZEV_Event>(false, false);
        std::atomic<bool> running{false};
        CZEV_Event ended{true, false};
        std::atomic<bool> abandoned{false};
    };

    struct Direction
    {
        explicit Direction(ZEV_AudioFlow f) : flow(f) {}
        ZEV_AudioFlow flow;
        CZEV_CriticalSection setupLock;
        CZEV_CriticalSection restartGate;
        CZEV_CriticalSection fieldsLock; // the fields below, for readers on other threads
        std::wstring endpointId;
        std::wstring endpointName;
        std::shared_ptr<Stream> stream; // while open
        ZEV_WaveFormat engineFormat{};
        ZEV_WaveFormat requestedFormat{};
        int32_t requestedSampleType = -1;
        std::unique_ptr<CWinAudioSessionEvents> sessionEvents;
        CZEV_CriticalSection listLock;
        std::vector<AudioEndpointEntry> list;
        std::thread thread;
    };

    Direction& Of(bool capture) { return capture ? m_capture : m_render; }
    HRESULT Restart(Direction& d, const ZEV_WaveFormat& requested, const std::wstring& id);
    // Under the direction's list lock: the listed entry of the open endpoint, or null.
    const AudioEndpointEntry* OpenEntry(Direction& d);
    std::shared_ptr<IZEV_AudioClient> OpenClientObject(Direction& d);
    HRESULT Start(Direction& d, const ZEV_WaveFormat& requested, const std::wstring& nameOrId, bool byId);
    void Stop(Direction& d);
    HRESULT OpenClient(Direction& d, ZEV_WaveFormat requested, const std::wstring& id);
    HRESULT CloseClient(Direction& d);
    HRESULT StopThread(Direction& d);
    bool Running(Direction& d);
    void SetError(const char* text);
    void ReapThreads(bool all);

    template <typename T>
    T Field(Direction& d, T Direction::*member)
    {
        CZEV_AutoLock fields(d.fieldsLock);
        return d.*member;
    }
    HRESULT PrepareThreadBuffer(Stream& stream, uint32_t& frames, uint32_t& capacity, ZEV_AlignedBytes& buffer);
    HRESULT CaptureThreadProc(std::shared_ptr<Stream> stream);
    HRESULT RenderThreadProc(std::shared_ptr<Stream> stream);
    uint32_t ReadCapture(Stream& stream, uint8_t* output, uint32_t capacity);
    HRESULT WriteRender(Stream& stream, const uint8_t* input, uint32_t frames);

    int32_t m_noiseSuppressionLevel;
    std::unique_ptr<CZEV_WebRTCAEC> m_echoCanceller;
    CZEV_CriticalSection m_echoCancellerLock;
    IZEV_AudioDevice* m_callback;
    std::shared_ptr<IZEV_AudioSystem> m_system;
    CZEV_CriticalSection m_enumeratorLock;
    bool m_connected = false; // the enumerator
    CZEV_CriticalSection m_errorLock;
    std::string m_lastError;
    Direction m_capture{ZEV_AudioFlow::Capture};
    Direction m_render{ZEV_AudioFlow::Render};
    // Stream threads that did not end within a stop's wait; joined once they end.
    CZEV_CriticalSection m_lingeringLock;
    std::list<std::pair<std::thread, std::shared_ptr<Stream>>> m_lingering;
    std::unique_ptr<CMMNotificationClient> m_notificationClient;
    bool m_notificationsRegistered = false;
    // Restart threads, joined at destruction; the event cuts their waits short.
    CZEV_CriticalSection m_restartLock;
    struct RestartThread
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<RestartThread> m_restartThreads;
    CZEV_Event m_restartCancel{true, false};
    bool m_closing = false;
};
