// One audio send period (Opus, speexdsp and the rnnoise stand-in on) as the sender thread runs
// it, beside the same parts called one after the other by hand: level, rnnoise stand-in,
// preprocessor, encoder and RTP send.
#include "core/MediaHelpers.h"
#include "net/Rtp.h"
#include "pipeline/CZEV_TLConnection.h"

#include "loopback_sink.h"

#include <benchmark/benchmark.h>
#include <rnnoise.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares a connection's own SendAudio with a hand-written chain of the same stages, each sending
// to its own loopback sink. BenchConnection supplies the tone through the input override, and its
// settings string selects the codec and both denoisers. The reference builds matching objects
// before its loop and calls them in order on one sample buffer. The period of 3840 samples is 80
// ms at 48 kHz and splits evenly into eight blocks of 480 for the denoisers.
constexpr uint32_t kPeriod = 3840;

// A 440 Hz tone plus a weaker one near 13 kHz (1.7 radians per sample), together peaking at no
// more than 6500.
std::vector<int16_t> Tone()
{
    std::vector<int16_t> samples(kPeriod);
    for (uint32_t i = 0; i < kPeriod; ++i)
        samples[i] =
            static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * i / 48000.0) + 500 * std::sin(i * 1.7));
    return samples;
}

class BenchConnection : public CZEV_TLConnection
{
public:
    // Stop is called here because the overrides and the tone still exist at this point; by the
    // time the base destructor runs, both are gone.
    ~BenchConnection() override { Stop(); }
    bool GetInputAudio(int16_t* buffer, uint32_t count, uint32_t, uint32_t) override
    {
        // The count is in samples and is limited to the 3840 of the tone, then doubled into bytes.
        std::memcpy(buffer, tone.data(), std::min<size_t>(count, tone.size()) * 2);
        return true;
    }
    bool GetInputVideo(uint8_t* [3], int32_t[3], uint32_t, uint32_t, int32_t*, uint64_t*) override
    {
        return false;
    }
    bool GetInputScreen(uint8_t* [3], int32_t[3], uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                        uint32_t*) override
    {
        return false;
    }
    std::vector<int16_t> tone = Tone();
};

void BM_SendAudioPeriod_Ours(benchmark::State& state)
{
    LoopbackSink sink;
    BenchConnection connection;
    // The items are separated by question marks. The port is given as two below the sink's,
    // whereas the reference passes sink.port itself, so the two must be changed together.
    const std::string items = "audio_codec_idx=5?s_audio_rnn_denoise=1?s_audio_spx_denoise=-25?"
                              "s_dest_address=127.0.0.1?s_dest_port=" +
                              std::to_string(sink.port - 2);
    connection.Configuration().SetValue(items.c_str());
    if (!connection.CreateAudioSender()) {
        state.SkipWithError("no sender");
        return;
    }
    connection.AudioInputEvent().Set();
    for (auto _ : state)
        connection.SendAudio();
    // Empties the message log after the timed loop; the loop body is empty because GetLog does the
    // work and returns false at the end.
    std::string text;
    while (connection.Messages().GetLog(text)) {
    }
}

void BM_SendAudioPeriod_Reference(benchmark::State& state)
{
    LoopbackSink sink;
    const std::vector<int16_t> tone = Tone();
    std::vector<int16_t> samples(kPeriod);
    std::vector<uint8_t> encoded(7680);
    CZEV_AudioEncoder encoder(AUDIO_CODEC_OPUS, 32);
    CZEV_AudioSender sender;
    sender.Create(0, nullptr, true);
    sender.Connection().AddDestination("127.0.0.1", sink.port);
    DenoiseState* rnn = rnnoise_create(nullptr);
    std::vector<float> frame(480);
    // The state is made for blocks of 480 samples, so each speex_preprocess_run call below must
    // get exactly that many.
    SpeexPreprocessState* spx = speex_preprocess_state_init(480, 48000);
    int on = 1;
    int off = 0;
    int suppress = -25;
    speex_preprocess_ctl(spx, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(spx, SPEEX_PREPROCESS_SET_VAD, &off);
    // The -25 dB matches s_audio_spx_denoise in the other benchmark. Voice detection, gain control
    // and dereverberation are off, leaving just noise suppression.
    speex_preprocess_ctl(spx, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    speex_preprocess_ctl(spx, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(spx, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    for (auto _ : state) {
        // The later stages work in place, so each pass starts from a fresh copy; otherwise it
        // would filter its own earlier output.
        std::memcpy(samples.data(), tone.data(), kPeriod * 2);
        benchmark::DoNotOptimize(ZEV_GetAudioLevel(samples.data(), kPeriod));
        for (uint32_t start = 0; start < kPeriod; start += 480) {
            // Scales to the range -1 to 1: a sample of 16384 becomes 0.5.
            for (uint32_t i = 0; i < 480; ++i)
                frame[i] = samples[start + i] / 32768.0f;
            rnnoise_process_frame(rnn, frame.data(), frame.data());
            // Scaling back can reach 32768 for a value of 1.0, which does not fit in 16 bits, so
            // it is clamped to 32767 before the cast.
            for (uint32_t i = 0; i < 480; ++i)
                samples[start + i] =
                    static_cast<int16_t>(std::clamp(std::floor(frame[i] * 32768.0), -32768.0, 32767.0));
        }
        for (uint32_t start = 0; start < kPeriod; start += 480)
            speex_preprocess_run(spx, samples.data() + start);
        const uint32_t n = encoder.Encode(samples.data(), kPeriod, encoded.data(), 7680);
        benchmark::DoNotOptimize(sender.Send(encoded.data(), n, 0, 115));
    }
    speex_preprocess_state_destroy(spx);
    rnnoise_destroy(rnn);
}

} // namespace

BENCHMARK(BM_SendAudioPeriod_Ours)->Name("SendAudioPeriod:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendAudioPeriod_Reference)->Name("SendAudioPeriod:reference")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
