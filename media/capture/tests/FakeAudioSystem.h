#pragma once
// A sound system in memory for the audio device's tests: endpoints by id, clients whose every
// step can be made to fail, capture packets the test queues and render buffers the test plays.

#include "capture/AudioSystem.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

enum class FakeStep
{
    None,
    Connect,
    GetDevice,
    Activate,
    GetMixFormat,
    IsFormatSupported,
    GetSharedModeEnginePeriod,
    Initialize,
    GetSessionControl,
    RegisterSessionNotification,
    GetBufferSize,
    SetEventHandle,
    GetService,
    Start,
};

class FakeAudioClient : public IZEV_AudioClient
{
public:
    FakeAudioClient(ZEV_AudioFlow flow, ZEV_WaveFormat mix, uint32_t bufferFrames, FakeStep failing,
                    HRESULT formatAnswer, ZEV_WaveFormat closest);

    HRESULT GetMixFormat(ZEV_WaveFormat& format) override;
    HRESULT IsFormatSupported(const ZEV_WaveFormat& format, ZEV_WaveFormat& closest) override;
    HRESULT GetSharedModeEnginePeriod(const ZEV_WaveFormat& format) override;
    HRESULT Initialize(uint32_t flags, int64_t bufferDuration, const ZEV_WaveFormat& format) override;
    HRESULT GetSessionControl() override;
    HRESULT RegisterSessionNotification(IZEV_AudioSessionEvents* events) override;
    HRESULT UnregisterSessionNotification(IZEV_AudioSessionEvents* events) override;
    HRESULT GetBufferSize(uint32_t& frames) override;
    HRESULT SetEventHandle(std::shared_ptr<CZEV_Event> event) override;
    HRESULT GetService(ZEV_AudioFlow flow) override;
    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT Reset() override;
    HRESULT GetNextPacketSize(uint32_t& frames) override;
    HRESULT GetBuffer(uint8_t*& data, uint32_t& frames, uint32_t& flags) override;
    HRESULT ReleaseBuffer(uint32_t frames) override;
    HRESULT GetCurrentPadding(uint32_t& frames) override;
    HRESULT GetRenderBuffer(uint32_t frames, uint8_t*& data) override;
    HRESULT ReleaseRenderBuffer(uint32_t frames, uint32_t flags) override;
    HRESULT GetSessionVolume(float& volume) override;
    HRESULT SetSessionVolume(float volume) override;

    // Capture: queues a packet of `frames` engine frames and wakes the stream.
    void PushPacket(const void* data, uint32_t frames, bool silent = false);
    // Render: plays `frames` queued frames (the free space grows) and wakes the stream.
    void Play(uint32_t frames);
    // Wakes the stream without data.
    void Wake();
    // A packet kept here and offered once per ArmSteadyPacket, without copies (for benchmarks).
    void SetSteadyPacket(const void* data, uint32_t frames);
    void ArmSteadyPacket();
    // Whether written render buffers are kept for Rendered() (off for benchmarks).
    std::atomic<bool> record{true};

    // What the device wrote (render), in engine frames' bytes, and what it released.
    std::vector<uint8_t> Rendered();
    size_t RenderedFrames();
    uint32_t Padding();
    // Waits until `done` holds for this client's record, at most `timeoutMs`.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs);

    // How often the stream found the capture queue empty: one more after a push means the
    // stream took the packet and ended that wake-up's reading.
    std::atomic<int> emptyPolls{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> resets{0};
    std::atomic<int> registrations{0};
    std::atomic<int> unregistrations{0};
    uint32_t initFlags = 0;
    int64_t initDuration = 0;
    ZEV_WaveFormat initFormat{};
    std::vector<uint32_t> renderRequests; // frames asked of GetRenderBuffer
    std::atomic<float> sessionVolume{1.0f};
    // The session events the device registered (null when none).
    IZEV_AudioSessionEvents* SessionEvents();

private:
    ZEV_AudioFlow m_flow;
    ZEV_WaveFormat m_mix;
    ZEV_WaveFormat m_format{};
    uint32_t m_bufferFrames;
    FakeStep m_failing;
    HRESULT m_formatAnswer;
    ZEV_WaveFormat m_closest;
    IZEV_AudioSessionEvents* m_events = nullptr;
    std::shared_ptr<CZEV_Event> m_wake;
    std::mutex m_lock;
    std::condition_variable m_changed;
    struct Packet
    {
        std::vector<uint8_t> data;
        uint32_t frames;
        bool silent;
    };
    std::deque<Packet> m_packets;
    bool m_packetOut = false;
    Packet m_steady;
    bool m_steadyArmed = false;
    bool m_steadyOut = false;
    uint32_t m_padding = 0;
    std::vector<uint8_t> m_renderBuffer;
    std::vector<uint8_t> m_rendered;
};

class FakeAudioSystem : public IZEV_AudioSystem
{
public:
    FakeAudioSystem();

    HRESULT Connect() override;
    HRESULT GetDevice(ZEV_AudioFlow flow, const std::wstring& id) override;
    HRESULT Activate(ZEV_AudioFlow flow, const std::wstring& id, std::shared_ptr<IZEV_AudioClient>& client) override;
    HRESULT EnumerateEndpoints(ZEV_AudioFlow flow, std::vector<std::wstring>& ids) override;
    HRESULT GetDefaultEndpoint(ZEV_AudioFlow flow, int role, std::wstring& id) override;
    HRESULT GetFriendlyName(const std::wstring& id, std::wstring& name) override;
    HRESULT GetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float& volume) override;
    HRESULT SetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float volume) override;
    HRESULT RegisterEndpointNotificationCallback(IZEV_MMNotificationClient* client) override;
    HRESULT UnregisterEndpointNotificationCallback(IZEV_MMNotificationClient* client) override;

    // The endpoints (in the order added; the friendly name defaults to the id), the default of
    // each flow (none when empty) and what their next clients do.
    void AddEndpoint(ZEV_AudioFlow flow, const std::wstring& id, const std::wstring& name = {});
    void RemoveEndpoint(ZEV_AudioFlow flow, const std::wstring& id);
    void SetDefault(ZEV_AudioFlow flow, const std::wstring& id);
    void FailFriendlyNameOf(const std::wstring& id) { m_failingName = id; }
    IZEV_MMNotificationClient* Notifications();
    void SetMixFormat(ZEV_AudioFlow flow, ZEV_WaveFormat mix);
    void SetBufferFrames(uint32_t frames) { m_bufferFrames = frames; }
    void FailAt(FakeStep step) { m_failing = step; }
    void SetFormatAnswer(HRESULT answer, ZEV_WaveFormat closest = {})
    {
        m_formatAnswer = answer;
        m_closest = closest;
    }
    // The failure code the failing step answers.
    static constexpr HRESULT kFailure = static_cast<HRESULT>(0x8889000Fu);

    std::shared_ptr<FakeAudioClient> LastClient(ZEV_AudioFlow flow);
    // Called at each activation, outside the system's lock (a test may hold a restart there).
    std::function<void(const std::wstring& id)> onActivate;
    std::atomic<int> clients{0};
    std::atomic<int> connects{0};

private:
    std::mutex m_lock;
    struct Endpoint
    {
        std::wstring id;
        std::wstring name;
        float volume = 1.0f;
    };
    std::map<int, std::vector<Endpoint>> m_endpoints;
    std::map<int, std::wstring> m_defaults;
    std::wstring m_failingName;
    IZEV_MMNotificationClient* m_notifications = nullptr;
    Endpoint* Find(ZEV_AudioFlow flow, const std::wstring& id);
    std::map<int, ZEV_WaveFormat> m_mix;
    uint32_t m_bufferFrames = 480;
    FakeStep m_failing = FakeStep::None;
    HRESULT m_formatAnswer = ZEV_S_OK;
    ZEV_WaveFormat m_closest{};
    std::map<int, std::shared_ptr<FakeAudioClient>> m_last;
};
