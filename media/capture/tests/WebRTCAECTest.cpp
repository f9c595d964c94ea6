// The echo canceller: what its processor runs, and how much echo it takes out of the near end
// next to the bare library on the same blocks.
#include "capture/CZEV_WebRTCAEC.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kBlock = 480;

TEST(EchoCanceller, ProcessorRunsTheConfiguredComponents)
{
    struct Case
    {
        int32_t level;
        int suppression; // the library's level, -1 when off
    };
    const Case cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {7, 3}, {-1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CZEV_WebRTCAEC aec(c.level);
        EXPECT_EQ(aec.NoiseSuppressionLevel(), c.suppression);
        EXPECT_TRUE(aec.EchoCancellationEnabled());
        EXPECT_TRUE(aec.HighPassFilterEnabled());
        EXPECT_FALSE(aec.GainControlEnabled());
        EXPECT_EQ(aec.CaptureBlockSize(), 0u);
        EXPECT_EQ(aec.RenderBlockSize(), 0u);
    }
}

TEST(EchoCanceller, CaptureRunsAloneOnceItsStreamOpened)
{
    CZEV_WebRTCAEC aec(2);
    // A steady offset, which the high-pass filter takes away.
    std::vector<int16_t> block(kBlock * 3, 6000);
    const std::vector<int16_t> original = block;
    aec.ProcessCapture(block.data(), kBlock * 3);
    EXPECT_EQ(block, original) << "processed before the capture stream opened";

    aec.SetCaptureStream(1);
    EXPECT_EQ(aec.CaptureBlockSize(), 480u);
    EXPECT_EQ(aec.RenderBlockSize(), 0u);
    double last = 0;
    for (int i = 0; i < 100; ++i) {
        std::fill(block.begin(), block.end(), 6000);
        block.push_back(1234); // a part block at the end is left as it is
        aec.ProcessCapture(block.data(), kBlock * 3 + 1);
        EXPECT_EQ(block.back(), 1234);
        block.pop_back();
        last = std::fabs(static_cast<double>(block.back()));
    }
    EXPECT_LT(last, 600.0);
}

// Band-limited noise, the same sequence for every run.
std::vector<int16_t> FarEnd(size_t samples)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> out(samples);
    // A second-order band pass around 1 kHz, wide enough for speech-like energy.
    const double w = 2 * M_PI * 1000.0 / 48000.0;
    const double r = 0.95;
    double y1 = 0;
    double y2 = 0;
    for (size_t i = 0; i < samples; ++i) {
        const double y = noise(random) + 2 * r * std::cos(w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        out[i] = static_cast<int16_t>(std::clamp(y * 400.0, -32000.0, 32000.0));
    }
    return out;
}

double Energy(const int16_t* samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

TEST(EchoCanceller, RemovesEchoAboutAsMuchAsTheBareLibrary)
{
    constexpr size_t kSeconds = 12;
    constexpr size_t kSamples = kSeconds * 48000;
    constexpr size_t kDelay = 48 * 60; // 60 ms from speaker to microphone
    const std::vector<int16_t> far = FarEnd(kSamples);
    std::vector<int16_t> near(kSamples, 0);
    for (size_t i = kDelay; i < kSamples; ++i)
        near[i] = static_cast<int16_t>(far[i - kDelay] / 2);

    // Ours, as the device's block stage passes the blocks.
    CZEV_WebRTCAEC aec(0);
    aec.SetCaptureStream(1);
    aec.SetRenderStream(1);
    std::vector<int16_t> farOurs = far;
    std::vector<int16_t> nearOurs = near;

    // The bare library on the same blocks, set up by hand the same way.
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> bare(webrtc::AudioProcessing::Create(config));
    // At 48 kHz on every stream, as the far end is refused at another rate than the near end's.
    bare->Initialize(48000, 48000, 48000, webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                     webrtc::AudioProcessing::kMono);
    bare->echo_cancellation()->Enable(true);
    bare->high_pass_filter()->Enable(true);
    bare->gain_control()->Enable(false);
    webrtc::AudioFrame frame;
    std::vector<int16_t> nearBare = near;

    for (size_t at = 0; at + kBlock <= kSamples; at += kBlock) {
        {
            CZEV_AutoLock lock(aec.Lock());
            aec.ProcessRender(farOurs.data() + at, kBlock);
            aec.ProcessCapture(nearOurs.data() + at, kBlock);
        }
        frame.sample_rate_hz_ = 48000;
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = kBlock;
        std::memcpy(frame.data_, far.data() + at, kBlock * 2);
        bare->ProcessReverseStream(&frame);
        std::memcpy(frame.data_, near.data() + at, kBlock * 2);
        bare->set_stream_delay_ms(0);
        bare->ProcessStream(&frame);
        std::memcpy(nearBare.data() + at, frame.data_, kBlock * 2);
    }
    // The far end passes unchanged.
    EXPECT_EQ(farOurs, far);

    // Echo reduction over the last four seconds, after convergence.
    const size_t from = (kSeconds - 4) * 48000;
    const double echo = Energy(near.data() + from, kSamples - from);
    const double oursLeft = Energy(nearOurs.data() + from, kSamples - from);
    const double bareLeft = Energy(nearBare.data() + from, kSamples - from);
    const double oursDb = 10 * std::log10(echo / std::max(oursLeft, 1.0));
    const double bareDb = 10 * std::log10(echo / std::max(bareLeft, 1.0));
    RecordProperty("ours_db", std::to_string(oursDb));
    RecordProperty("bare_db", std::to_string(bareDb));
    EXPECT_GT(bareDb, 10.0) << "ours " << oursDb << " dB, bare " << bareDb << " dB";
    EXPECT_GT(oursDb, bareDb - 3.0) << "ours " << oursDb << " dB, bare " << bareDb << " dB";
}

} // namespace
