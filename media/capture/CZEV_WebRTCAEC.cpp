#include "capture/CZEV_WebRTCAEC.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstring>

// The processor finds its options by the address of a placeholder that each option type's
// look-up function keeps. Inside this library those functions would get hidden copies of their
// own, and the processor would not see a single option set here; so the look-ups for the options
// set below answer the processor library's own placeholders.
extern char zevExtendedFilterId __asm__("_ZZN6webrtc6Config10identifierINS_14ExtendedFilterEEEPvvE14id_placeholder");
extern char zevDelayAgnosticId __asm__("_ZZN6webrtc6Config10identifierINS_13DelayAgnosticEEEPvvE14id_placeholder");
extern char zevExperimentalAgcId __asm__(
    "_ZZN6webrtc6Config10identifierINS_15ExperimentalAgcEEEPvvE14id_placeholder");

namespace webrtc {
template <>
void* Config::identifier<ExtendedFilter>()
{
    return &zevExtendedFilterId;
}
template <>
void* Config::identifier<DelayAgnostic>()
{
    return &zevDelayAgnosticId;
}
template <>
void* Config::identifier<ExperimentalAgc>()
{
    return &zevExperimentalAgcId;
}
} // namespace webrtc

std::unique_ptr<webrtc::AudioProcessing> CZEV_WebRTCAEC::CreateProcessor(int32_t noiseSuppressionLevel)
{
    // The processor estimates the delay between the two streams itself (none is given to it),
    // with the extended filter that tolerates the larger and drifting delays of shared-mode
    // endpoints; gain control stays off.
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> processor(webrtc::AudioProcessing::Create(config));
    if (!processor)
        return processor;

    // Every stream at 48 kHz mono from the start: the far end is refused at any other rate than
    // the near end's.
    const webrtc::StreamConfig mono(kBlockRate, 1);
    webrtc::ProcessingConfig streams;
    streams.input_stream() = mono;
    streams.output_stream() = mono;
    streams.reverse_input_stream() = mono;
    streams.reverse_output_stream() = mono;
    processor->Initialize(streams);

    processor->echo_cancellation()->enable_drift_compensation(false);
    processor->echo_cancellation()->Enable(true);
    processor->echo_control_mobile()->Enable(false);
    processor->high_pass_filter()->Enable(true);
    processor->gain_control()->Enable(false);
    processor->level_estimator()->Enable(false);
    processor->voice_detection()->Enable(false);
    if (noiseSuppressionLevel != 0) {
        using Level = webrtc::NoiseSuppression::Level;
        Level level = webrtc::NoiseSuppression::kVeryHigh;
        if (noiseSuppressionLevel >= 1 && noiseSuppressionLevel <= 3)
            level = static_cast<Level>(noiseSuppressionLevel - 1);
        processor->noise_suppression()->set_level(level);
        processor->noise_suppression()->Enable(true);
    } else {
        processor->noise_suppression()->Enable(false);
    }
    return processor;
}

CZEV_WebRTCAEC::CZEV_WebRTCAEC(int32_t noiseSuppressionLevel)
    : m_processor(CreateProcessor(noiseSuppressionLevel)), m_captureFrame(std::make_unique<webrtc::AudioFrame>()),
      m_renderFrame(std::make_unique<webrtc::AudioFrame>())
{
}

CZEV_WebRTCAEC::~CZEV_WebRTCAEC() = default;

void CZEV_WebRTCAEC::SetCaptureStream(uint32_t channels)
{
    m_captureChannels = std::clamp<uint32_t>(channels, 1, 8);
    m_captureBlockSize = kBlockFrames;
}

void CZEV_WebRTCAEC::SetRenderStream(uint32_t channels)
{
    m_renderChannels = std::clamp<uint32_t>(channels, 1, 8);
    m_renderBlockSize = kBlockFrames;
}

void CZEV_WebRTCAEC::ProcessCapture(int16_t* samples, uint32_t frames)
{
    if (m_captureBlockSize != 0)
        ProcessBlocks(samples, frames, m_captureChannels, true);
}

void CZEV_WebRTCAEC::ProcessRender(int16_t* samples, uint32_t frames)
{
    if (m_renderBlockSize != 0)
        ProcessBlocks(samples, frames, m_renderChannels, false);
}

void CZEV_WebRTCAEC::ProcessBlocks(int16_t* samples, uint32_t frames, uint32_t channels, bool nearEnd)
{
    if (!m_processor || !samples)
        return;
    webrtc::AudioFrame& frame = nearEnd ? *m_captureFrame : *m_renderFrame;
    const size_t blockSamples = static_cast<size_t>(kBlockFrames) * channels;
    for (uint32_t done = 0; done + kBlockFrames <= frames; done += kBlockFrames) {
        int16_t* block = samples + static_cast<size_t>(done) * channels;
        frame.sample_rate_hz_ = static_cast<int>(kBlockRate);
        frame.num_channels_ = static_cast<int>(channels);
        frame.samples_per_channel_ = kBlockFrames;
        std::memcpy(frame.data_, block, blockSamples * sizeof(int16_t));
        // Results are not looked at: a block the processor refuses passes unchanged.
        if (nearEnd) {
            // Without a delay given before each block the near end is not processed at all; the
            // delay-agnostic estimation finds the real one.
            m_processor->set_stream_delay_ms(0);
            if (m_processor->ProcessStream(&frame) != webrtc::AudioProcessing::kNoError)
                continue;
        } else if (m_processor->ProcessReverseStream(&frame) != webrtc::AudioProcessing::kNoError) {
            continue;
        }
        std::memcpy(block, frame.data_, blockSamples * sizeof(int16_t));
    }
}

int CZEV_WebRTCAEC::NoiseSuppressionLevel() const
{
    if (!m_processor || !m_processor->noise_suppression()->is_enabled())
        return -1;
    return static_cast<int>(m_processor->noise_suppression()->level());
}

bool CZEV_WebRTCAEC::EchoCancellationEnabled() const
{
    return m_processor && m_processor->echo_cancellation()->is_enabled();
}

bool CZEV_WebRTCAEC::HighPassFilterEnabled() const
{
    return m_processor && m_processor->high_pass_filter()->is_enabled();
}

bool CZEV_WebRTCAEC::GainControlEnabled() const
{
    return m_processor && m_processor->gain_control()->is_enabled();
}
