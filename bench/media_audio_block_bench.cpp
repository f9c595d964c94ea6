// One 10 ms pass of the audio device over the in-memory sound system (a 44.1 kHz float stereo
// engine, a 32 kHz owner, the echo canceller on): a capture pass from the endpoint's packet to
// the owner's samples and a render pass from the owner's samples to the endpoint buffer, beside
// the same conversions and processor calls made bare on the same blocks (swr_convert to 48 kHz,
// the processor's near-end or far-end call, swr_convert to the other side's format).
#include "FakeAudioSystem.h"
#include "capture/CZEV_WinAudioDevice.h"

#include <benchmark/benchmark.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times the audio device's passes against the same work done with bare library calls. Device opens
// the real device class on the fake system, and the benchmark loops then drive the reads and
// writes themselves. The reference loops rebuild each pass from Converter, Processor and Carry,
// gathering 48 kHz samples until a full 480-sample block can be processed. Both sides take their
// input from EnginePacket and OwnerBlock, and setup stays outside the timed loops. The block sizes
// all last 10 ms: 441 / 44100, 320 / 32000 and 480 / 48000.
constexpr uint32_t kEngineRate = 44100;
constexpr uint32_t kEngineFrames = 441; // 10 ms
constexpr uint32_t kOwnerRate = 32000;
constexpr uint32_t kOwnerFrames = 320;
constexpr uint32_t kBlock = 480;

// Interleaved stereo with the same value in both channels. A step of 0.07 radians per frame is a
// tone of about 491 Hz at 44.1 kHz.
std::vector<float> EnginePacket()
{
    std::vector<float> samples(kEngineFrames * 2);
    for (uint32_t i = 0; i < kEngineFrames; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.3f * std::sin(static_cast<float>(i) * 0.07f);
    return samples;
}

// A step of 0.11 radians per sample is about 560 Hz at 32 kHz, and the peak of 9000 stays well
// inside the 16-bit range.
std::vector<int16_t> OwnerBlock()
{
    std::vector<int16_t> samples(kOwnerFrames);
    for (uint32_t i = 0; i < kOwnerFrames; ++i)
        samples[i] = static_cast<int16_t>(9000 * std::sin(static_cast<double>(i) * 0.11));
    return samples;
}

ZEV_WaveFormat Owner()
{
    return ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, kOwnerRate, 16);
}

// The device opened on the fake without a callback: no stream thread, the passes are driven here.
struct Device
{
    Device(ZEV_AudioFlow flow)
    {
        // The endpoint is registered under the same id that the start call names below, so this
        // has to come first.
        system->AddEndpoint(flow, L"endpoint");
        system->SetBufferFrames(kEngineFrames);
        device = std::make_unique<CZEV_WinAudioDevice>(nullptr, 0, system);
        const HRESULT started = flow == ZEV_AudioFlow::Capture ? device->StartCapture(Owner(), L"endpoint", true)
                                                               : device->StartRender(Owner(), L"endpoint", true);
        // A constructor has no result to return, so a failed start ends the program rather than
        // letting a loop time a device that is not running.
        if (started != ZEV_S_OK)
            std::abort();
        client = system->LastClient(flow);
        client->record = false;
    }
    // The initializer runs before the constructor body, which already uses the system. Members are
    // destroyed in reverse order, so the device goes before this reference does.
    std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
    std::unique_ptr<CZEV_WinAudioDevice> device;
    std::shared_ptr<FakeAudioClient> client;
};

void BM_CapturePass(benchmark::State& state)
{
    Device rig(ZEV_AudioFlow::Capture);
    const std::vector<float> packet = EnginePacket();
    rig.client->SetSteadyPacket(packet.data(), kEngineFrames);
    // Counted in bytes: 1764 bytes hold 882 mono 16-bit samples, more than twice the 320 expected
    // from a pass.
    std::vector<uint8_t> output(2 * 2 * kEngineFrames);
    uint64_t frames = 0;
    for (auto _ : state) {
        // The packet is armed again for each read, so every iteration has 10 ms of input to take.
        rig.client->ArmSteadyPacket();
        frames += rig.device->ReadCapture(output.data(), static_cast<uint32_t>(output.size()));
        benchmark::DoNotOptimize(output.data());
    }
    // 441 frames at 44.1 kHz become 320 at 32 kHz, so an average near 320 shows that the passes
    // deliver their full output.
    state.counters["owner_frames_per_pass"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_RenderPass(benchmark::State& state)
{
    Device rig(ZEV_AudioFlow::Render);
    const std::vector<int16_t> block = OwnerBlock();
    for (auto _ : state) {
        rig.device->WriteRender(reinterpret_cast<const uint8_t*>(block.data()), kOwnerFrames);
        // Playing 441 engine frames uses up the same 10 ms that the 320 owner frames cover, which
        // keeps writing and playing in balance.
        rig.client->Play(kEngineFrames);
    }
}

// The bare parts.
SwrContext* Converter(int inChannels, int inRate, AVSampleFormat inFormat, int outChannels, int outRate,
                      AVSampleFormat outFormat)
{
    AVChannelLayout in;
    AVChannelLayout out;
    av_channel_layout_default(&in, inChannels);
    av_channel_layout_default(&out, outChannels);
    SwrContext* context = nullptr;
    // The library takes the output side before the input side, the reverse of this helper's
    // parameters. The null context makes it allocate a new one, which the caller must release with
    // swr_free.
    swr_alloc_set_opts2(&context, &out, outFormat, outRate, &in, inFormat, inRate, 0, nullptr);
    swr_init(context);
    return context;
}

// The options go in through Create, the stream formats through Initialize, and the components are
// switched on last. The config takes ownership of the option objects made with new.
std::unique_ptr<webrtc::AudioProcessing> Processor()
{
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> processor(webrtc::AudioProcessing::Create(config));
    // The three rates and layouts are for the near-end input, its output and the far-end stream,
    // so one 480-sample mono block fits all of them.
    processor->Initialize(48000, 48000, 48000, webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                          webrtc::AudioProcessing::kMono);
    processor->echo_cancellation()->Enable(true);
    processor->high_pass_filter()->Enable(true);
    processor->gain_control()->Enable(false);
    return processor;
}

// 48 kHz samples carried over between passes, as the bare floor of a converter's FIFO.
struct Carry
{
    std::vector<int16_t> samples = std::vector<int16_t>(8 * kBlock);
    // Valid samples sit at the front of the buffer. New output is appended at this index and
    // finished blocks are removed from the start.
    size_t held = 0;
};

void BM_CapturePassReference(benchmark::State& state)
{
    SwrContext* toBlocks = Converter(2, kEngineRate, AV_SAMPLE_FMT_FLT, 1, 48000, AV_SAMPLE_FMT_S16);
    SwrContext* toOwner = Converter(1, 48000, AV_SAMPLE_FMT_S16, 1, kOwnerRate, AV_SAMPLE_FMT_S16);
    auto processor = Processor();
    const std::vector<float> packet = EnginePacket();
    std::vector<int16_t> output(2 * kEngineFrames);
    webrtc::AudioFrame frame;
    Carry carry;
    uint64_t frames = 0;
    for (auto _ : state) {
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(packet.data())};
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(carry.samples.data() + carry.held)};
        // 441 input frames make about 480 samples at 48 kHz. The capacity passed is what remains
        // behind the samples already held.
        carry.held += static_cast<size_t>(
            swr_convert(toBlocks, out, static_cast<int>(carry.samples.size() - carry.held), in, kEngineFrames));
        // The resampler keeps some input back for its filter, so an early pass can fall short of
        // 480. Such a pass still counts as an iteration but adds no owner frames.
        if (carry.held < kBlock)
            continue;
        frame.sample_rate_hz_ = 48000;
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = kBlock;
        std::memcpy(frame.data_, carry.samples.data(), kBlock * 2);
        // With echo cancellation on, the delay has to be set before each ProcessStream call.
        processor->set_stream_delay_ms(0);
        processor->ProcessStream(&frame);
        carry.held -= kBlock;
        // With 500 samples held, the last 20 move to the front. memmove is used because the ranges
        // overlap once more than a block remains.
        std::memmove(carry.samples.data(), carry.samples.data() + kBlock, carry.held * 2);
        const uint8_t* block[1] = {reinterpret_cast<const uint8_t*>(frame.data_)};
        uint8_t* owner[1] = {reinterpret_cast<uint8_t*>(output.data())};
        frames += static_cast<uint64_t>(swr_convert(toOwner, owner, static_cast<int>(output.size()), block, kBlock));
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["owner_frames_per_pass"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    swr_free(&toBlocks);
    swr_free(&toOwner);
}

void BM_RenderPassReference(benchmark::State& state)
{
    SwrContext* toBlocks = Converter(1, kOwnerRate, AV_SAMPLE_FMT_S16, 1, 48000, AV_SAMPLE_FMT_S16);
    SwrContext* toEngine = Converter(1, 48000, AV_SAMPLE_FMT_S16, 2, kEngineRate, AV_SAMPLE_FMT_FLT);
    auto processor = Processor();
    const std::vector<int16_t> block = OwnerBlock();
    std::vector<float> endpoint(2 * 2 * kEngineFrames);
    webrtc::AudioFrame frame;
    Carry carry;
    for (auto _ : state) {
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(block.data())};
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(carry.samples.data() + carry.held)};
        carry.held += static_cast<size_t>(
            swr_convert(toBlocks, out, static_cast<int>(carry.samples.size() - carry.held), in, kOwnerFrames));
        if (carry.held >= kBlock) {
            frame.sample_rate_hz_ = 48000;
            frame.num_channels_ = 1;
            frame.samples_per_channel_ = kBlock;
            std::memcpy(frame.data_, carry.samples.data(), kBlock * 2);
            processor->ProcessReverseStream(&frame);
            carry.held -= kBlock;
            std::memmove(carry.samples.data(), carry.samples.data() + kBlock, carry.held * 2);
            const uint8_t* blocks[1] = {reinterpret_cast<const uint8_t*>(frame.data_)};
            uint8_t* engine[1] = {reinterpret_cast<uint8_t*>(endpoint.data())};
            // The capacity is in stereo frames, hence half the float count: 1764 floats are 882
            // frames.
            const int made = swr_convert(toEngine, engine, static_cast<int>(endpoint.size() / 2), blocks, kBlock);
            // A short result is padded with silence to 441 frames of 8 bytes each. If 430 were
            // made, clearing starts at float 860 and covers 11 frames, or 88 bytes; a negative
            // error code clears the whole pass.
            if (made < static_cast<int>(kEngineFrames))
                std::memset(endpoint.data() + 2 * std::max(made, 0), 0,
                            (kEngineFrames - static_cast<uint32_t>(std::max(made, 0))) * 8);
        } else {
            // Without a full block there is nothing to convert, so the endpoint gets 10 ms of
            // silence.
            std::memset(endpoint.data(), 0, kEngineFrames * 8);
        }
        benchmark::DoNotOptimize(endpoint.data());
    }
    swr_free(&toBlocks);
    swr_free(&toEngine);
}

} // namespace

BENCHMARK(BM_CapturePass)->Name("audio_capture_pass:ours");
BENCHMARK(BM_CapturePassReference)->Name("audio_capture_pass:reference");
BENCHMARK(BM_RenderPass)->Name("audio_render_pass:ours");
BENCHMARK(BM_RenderPassReference)->Name("audio_render_pass:reference");

BENCHMARK_MAIN();
