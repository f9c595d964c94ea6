#pragma once
// The scripted microphone and speaker in place of the platform's audio endpoints: a microphone
// that delivers a sine tone at a chosen rate in 20 ms blocks, and a speaker that asks the endpoint
// for its mix every 20 ms, can write what it rendered to a WAV file and knows its play position.
//
// Threading: the host's command thread starts, stops and configures; one thread per running
// direction calls into the endpoint. Flags and levels are atomic; names, the error text and the
// play positions are read and written under the device lock.
#include "core/Sync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

class CZEV_TLEndPoint;

// The speaker endpoint's master volume (the front end's device, until the real one takes its place).
class CZEV_ScriptedSpeakerVolume
{
public:
    float GetSpeakerVolume();
    void SetSpeakerVolume(float volume);

private:
    CZEV_CriticalSection m_lock;
    float m_speakerVolume = 1.0f;
};

class IZEV_AudioCaptureRender
{
public:
    virtual ~IZEV_AudioCaptureRender() = default;
    virtual void SetCaptureMute(bool mute) = 0;
    virtual void SetRenderMute(bool mute) = 0;
    virtual bool StartCapture(const std::string& deviceName) = 0;
    virtual void StopCapture() = 0;
    virtual bool StartRender(const std::string& deviceName) = 0;
    virtual void StopRender() = 0;
    // The timestamp of the last block of receiver channel `channel` (0 to 19) that the speaker mix
    // took, and the monotonic time in ms at which the last mixed block ends playing.
    virtual void GetPlaybackPosition(int channel, uint64_t& timestampMs, uint64_t& clockMs) = 0;
    virtual std::string GetCaptureDeviceName() = 0;
    virtual std::string GetRenderDeviceName() = 0;
    // Fills at most 10 entries of the caller's table; the count.
    virtual uint32_t EnumerateCaptureDevices(std::string* table) = 0;
    virtual float GetCaptureVolume() = 0;
    virtual void SetCaptureVolume(float volume) = 0;
    virtual uint32_t EnumerateRenderDevices(std::string* table) = 0;
    virtual float GetRenderVolume() = 0;
    virtual void SetRenderVolume(float volume) = 0;

    // 0 off, 1 on, 2 render while a session file plays.
    std::atomic<int32_t> echoCancellationMode{0};
    std::atomic<bool> captureRunning{false};
    std::atomic<bool> renderRunning{false};
    std::atomic<int32_t> lastMicrophoneLevel{0};
};

class CZEV_AudioCaptureRender : public IZEV_AudioCaptureRender
{
public:
    explicit CZEV_AudioCaptureRender(std::shared_ptr<CZEV_TLEndPoint> endpoint);
    ~CZEV_AudioCaptureRender() override;

    void SetCaptureMute(bool mute) override { m_captureMute.store(mute); }
    void SetRenderMute(bool mute) override { m_renderMute.store(mute); }
    bool StartCapture(const std::string& deviceName) override;
    void StopCapture() override;
    bool StartRender(const std::string& deviceName) override;
    void StopRender() override;
    void GetPlaybackPosition(int channel, uint64_t& timestampMs, uint64_t& clockMs) override;
    std::string GetCaptureDeviceName() override;
    std::string GetRenderDeviceName() override;
    uint32_t EnumerateCaptureDevices(std::string* table) override;
    float GetCaptureVolume() override { return m_captureVolume.load(); }
    void SetCaptureVolume(float volume) override;
    uint32_t EnumerateRenderDevices(std::string* table) override;
    float GetRenderVolume() override { return m_renderVolume.load(); }
    void SetRenderVolume(float volume) override;

    std::string GetLastError();
    bool CaptureMuted() const { return m_captureMute.load(); }
    bool RenderMuted() const { return m_renderMute.load(); }
    CZEV_ScriptedSpeakerVolume& Device() { return m_device; }

private:
    void CaptureLoop(uint32_t frequency, uint32_t rate);
    void RenderLoop();
    void SetError(const std::string& text);

    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    CZEV_ScriptedSpeakerVolume m_device;
    CZEV_CriticalSection m_lock;
    std::string m_captureName;
    std::string m_renderName;
    std::string m_lastError;
    std::array<uint64_t, 20> m_positions{};
    uint64_t m_playEndMs = 0;
    std::atomic<bool> m_captureMute{false};
    std::atomic<bool> m_renderMute{false};
    std::atomic<float> m_captureVolume{0.5f};
    std::atomic<float> m_renderVolume{1.0f};
    std::atomic<bool> m_captureStop{false};
    std::atomic<bool> m_renderStop{false};
    std::thread m_captureThread;
    std::thread m_renderThread;
    std::FILE* m_wav = nullptr; // render thread only while it runs
    uint32_t m_wavRate = 0;
    uint64_t m_wavBytes = 0;
};
