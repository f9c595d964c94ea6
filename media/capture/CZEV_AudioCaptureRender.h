#pragma once
// The library's one microphone and speaker: it owns the audio device, starts and stops its two
// streams on the endpoints the host names, hands every captured block to the library's endpoint
// and takes every block to play from the endpoint's mix. It measures the microphone level and
// keeps each conference channel's playout position for the video's lip sync.
//
// Threading: the command thread calls the start, stop, name, count and volume operations, which
// the start/stop lock serialises. OnCapture runs on the device's capture thread and takes no lock
// (the flags and the level are atomics); OnRender on its render thread and GetRenderPosition on
// the video render thread share the render-state lock.

#include "capture/CZEV_WinAudioDevice.h"
#include "capture/IZEV_AudioDevice.h"
#include "core/Sync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CZEV_TLEndPoint;

class IZEV_AudioCaptureRender
{
public:
    virtual ~IZEV_AudioCaptureRender() = default;
    virtual void SetCaptureMute(bool mute) { captureMute.store(mute); }
    virtual void SetRenderMute(bool mute) { renderMute.store(mute); }
    virtual bool StartCapture(const std::string& name) = 0;
    virtual bool StopCapture() = 0;
    virtual bool StartRender(const std::string& name) = 0;
    virtual bool StopRender() = 0;
    // The position reached in channel `channel`'s received audio by the last block handed to the
    // speaker, and the steady-clock millisecond at which that block ends playing.
    virtual void GetRenderPosition(int32_t channel, uint64_t& position, int64_t& endTime) = 0;
    virtual std::string GetCaptureDeviceName() = 0;
    virtual std::string GetRenderDeviceName() = 0;
    // Lists the endpoints into the caller's table of 10 names; their count.
    virtual uint32_t GetCaptureDeviceCount(std::string* table) = 0;
    virtual float GetCaptureVolume() = 0;
    virtual void SetCaptureVolume(float volume) = 0;
    virtual uint32_t GetRenderDeviceCount(std::string* table) = 0;
    virtual float GetRenderVolume() = 0;
    virtual void SetRenderVolume(float volume) = 0;

    std::atomic<bool> captureMute{false};
    std::atomic<bool> renderMute{false};
    // 1 when the host enabled echo cancellation, 2 for a speaker while a recorded session plays;
    // the device cancels echo whatever it holds.
    std::atomic<int32_t> echoCancellationMode{0};
    std::atomic<bool> captureStarted{false};
    std::atomic<bool> renderStarted{false};
};

class CZEV_AudioCaptureRender : public IZEV_AudioCaptureRender, public IZEV_AudioDevice
{
public:
    static constexpr int32_t kChannels = 20;

    // `system` answers the endpoints; by default the process's back end.
    explicit CZEV_AudioCaptureRender(std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                     std::shared_ptr<IZEV_AudioSystem> system = ZEV_ProcessAudioSystem());
    ~CZEV_AudioCaptureRender() override;
    CZEV_AudioCaptureRender(const CZEV_AudioCaptureRender&) = delete;
    CZEV_AudioCaptureRender& operator=(const CZEV_AudioCaptureRender&) = delete;

    bool StartCapture(const std::string& name) override;
    bool StopCapture() override;
    bool StartRender(const std::string& name) override;
    bool StopRender() override;
    void GetRenderPosition(int32_t channel, uint64_t& position, int64_t& endTime) override;
    std::string GetCaptureDeviceName() override;
    std::string GetRenderDeviceName() override;
    uint32_t GetCaptureDeviceCount(std::string* table) override;
    float GetCaptureVolume() override;
    void SetCaptureVolume(float volume) override;
    uint32_t GetRenderDeviceCount(std::string* table) override;
    float GetRenderVolume() override;
    void SetRenderVolume(float volume) override;

    void OnCapture(const int16_t* samples, uint32_t frames) override;
    bool OnRender(int16_t* buffer, uint32_t frames) override;

    CZEV_WinAudioDevice& GetDevice() { return *m_device; }
    // The device's text of the last failed start.
    std::string GetLastError();
    // 0 to 100: the level of the last captured block.
    std::atomic<uint32_t> microphoneLevel{0};

    // The level of a block (0 for silence or -40 dBFS and below, 100 at full scale).
    static uint32_t Level(const int16_t* samples, uint32_t count);
    // The rate of a codec index, 0 for one that has none.
    static uint32_t CodecRate(int32_t codecIndex);

private:
    uint32_t ConfiguredRate();
    bool Start(bool capture, const std::string& name);

    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    std::unique_ptr<CZEV_WinAudioDevice> m_device;
    CZEV_CriticalSection m_renderLock;
    int64_t m_renderEndTime = 0;
    std::array<uint64_t, kChannels> m_positions{};
    CZEV_CriticalSection m_errorLock;
    std::string m_lastError;
    CZEV_CriticalSection m_startStopLock;
};
