#pragma once
// The audio device's acoustic echo canceller: one audio processor that cleans the microphone's
// 10 ms blocks (near end) against the speaker's blocks (far end), both 16-bit at 48 kHz, in
// place, with echo cancellation, a high-pass filter and, when asked for, noise suppression.
//
// Threading: both stream threads of the device pass blocks at once; the caller holds Lock() for
// each pass, which keeps near-end and far-end calls apart. The stream set-up calls come from the
// command or restart threads, also under Lock().

#include "core/Sync.h"

#include <cstdint>
#include <memory>

namespace webrtc {
class AudioProcessing;
class AudioFrame;
} // namespace webrtc

class CZEV_WebRTCAEC
{
public:
    static constexpr uint32_t kBlockRate = 48000;
    static constexpr uint32_t kBlockFrames = 480;

    // 0 leaves noise suppression off; 1, 2 and 3 select the low, moderate and high levels, any
    // other value the very high one.
    explicit CZEV_WebRTCAEC(int32_t noiseSuppressionLevel);
    virtual ~CZEV_WebRTCAEC();
    CZEV_WebRTCAEC(const CZEV_WebRTCAEC&) = delete;
    CZEV_WebRTCAEC& operator=(const CZEV_WebRTCAEC&) = delete;

    // The stream configurations, set when a direction opens: 48 kHz, `channels`, 480 frames.
    void SetCaptureStream(uint32_t channels);
    void SetRenderStream(uint32_t channels);

    // `frames` interleaved frames of the direction's channel count, processed 480 at a time in
    // place; a trailing part block is left as it is. Nothing happens before the direction opened.
    void ProcessCapture(int16_t* samples, uint32_t frames);
    void ProcessRender(int16_t* samples, uint32_t frames);

    CZEV_CriticalSection& Lock() { return m_lock; }

    // What the processor runs, as it reports it: the noise suppression level (0 low to 3 very
    // high, -1 when off), and whether echo cancellation and the high-pass filter are on.
    int NoiseSuppressionLevel() const;
    bool EchoCancellationEnabled() const;
    bool HighPassFilterEnabled() const;
    bool GainControlEnabled() const;
    uint32_t CaptureBlockSize() const { return m_captureBlockSize; }
    uint32_t RenderBlockSize() const { return m_renderBlockSize; }

    // The processor as configured here, for callers that compare against it.
    static std::unique_ptr<webrtc::AudioProcessing> CreateProcessor(int32_t noiseSuppressionLevel);

private:
    void ProcessBlocks(int16_t* samples, uint32_t frames, uint32_t channels, bool nearEnd);

    std::unique_ptr<webrtc::AudioProcessing> m_processor;
    uint32_t m_captureBlockSize = 0;
    uint32_t m_renderBlockSize = 0;
    CZEV_CriticalSection m_lock;
    uint32_t m_captureChannels = 1;
    uint32_t m_renderChannels = 1;
    // One frame per direction, made here so that no block allocates.
    std::unique_ptr<webrtc::AudioFrame> m_captureFrame;
    std::unique_ptr<webrtc::AudioFrame> m_renderFrame;
};
