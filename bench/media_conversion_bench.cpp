// The media core's picture conversion and audio resampling against FFmpeg called directly with the
// same parameters: a 1280 x 720 I420 picture to BGRA (bottom-up, as the render threads ask for it),
// and 10 s of 48 kHz mono audio to 16 kHz read out in 20 ms blocks.
#include "core/AudioResample.h"
#include "core/Configuration.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Pairs each media core wrapper with the FFmpeg calls that do the same job on the same input. The
// picture benchmarks share Pictures, which fills an I420 source and holds a BGRA target; their
// contexts are made once and reused. The audio benchmarks share TenSeconds and make a new
// resampler in every iteration, so its setup is part of the time on both sides.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Both pictures are allocated with their strides in the constructor and released through plane 0
// in the destructor.
struct Pictures
{
    uint8_t* in[4] = {};
    int inStrides[4] = {};
    uint8_t* out[4] = {};
    int outStrides[4] = {};
    Pictures()
    {
        CZEV_ImageResize::AllocImage(in, inStrides, kWidth, kHeight,
                                     static_cast<uint32_t>(ZEV_Fourcc("I420")));
        CZEV_ImageResize::AllocImage(out, outStrides, kWidth, kHeight,
                                     static_cast<uint32_t>(ZEV_Fourcc("BGRA")));
        // The luma is a diagonal ramp that wraps at 256: x = 200, y = 100 gives 300, stored as 44.
        // Offsets use the stride because a row may be wider than the picture.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                in[0][y * inStrides[0] + x] = static_cast<uint8_t>(x + y);
        // I420 chroma planes have half the width and height, hence 640 x 360. The second plane
        // rises twice as fast as the first, and both wrap at 256.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < kHeight / 2; ++y)
                for (int x = 0; x < kWidth / 2; ++x)
                    in[p][y * inStrides[p] + x] = static_cast<uint8_t>(64 + x * p);
    }
    ~Pictures()
    {
        ZEV_FreePlanes(in[0]);
        ZEV_FreePlanes(out[0]);
    }
};

void BM_ImageResize(benchmark::State& state)
{
    Pictures pictures;
    CZEV_ImageResize resize;
    resize.Init(kWidth, kHeight, static_cast<uint32_t>(ZEV_Fourcc("I420")), kWidth, kHeight,
                static_cast<uint32_t>(ZEV_Fourcc("BGRA")));
    for (auto _ : state) {
        resize.Convert(pictures.in, pictures.inStrides, pictures.out, pictures.outStrides);
        benchmark::DoNotOptimize(pictures.out[0][0]);
    }
}

void BM_BareSwsScale(benchmark::State& state)
{
    Pictures pictures;
    // Source and target sizes are equal, so the work is the colour conversion and bringing the
    // chroma up to full resolution.
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                                         AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        // The same bottom-up read: each plane from its last row, with negated strides.
        const uint8_t* src[4] = {pictures.in[0] + (kHeight - 1) * pictures.inStrides[0],
                                 pictures.in[1] + (kHeight / 2 - 1) * pictures.inStrides[1],
                                 pictures.in[2] + (kHeight / 2 - 1) * pictures.inStrides[2], nullptr};
        const int strides[4] = {-pictures.inStrides[0], -pictures.inStrides[1], -pictures.inStrides[2], 0};
        // The source pointers start at the last rows, 719 for luma and 359 for chroma, and step
        // upwards, while the output is written from the top. The slice still starts at 0 and spans
        // the full height, because the scaler counts rows in reading order.
        sws_scale(context, src, strides, 0, kHeight, pictures.out, pictures.outStrides);
        benchmark::DoNotOptimize(pictures.out[0][0]);
    }
    sws_freeContext(context);
}

// 480000 samples, with a step of 0.1309 radians each, which is a 1 kHz tone at 48 kHz.
std::vector<int16_t> TenSeconds()
{
    std::vector<int16_t> samples(48000 * 10);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(8000 * std::sin(0.1309 * static_cast<double>(i)));
    return samples;
}

void BM_AudioResample(benchmark::State& state)
{
    const auto samples = TenSeconds();
    std::vector<int16_t> block(320);
    for (auto _ : state) {
        // Created inside the loop so that no samples or filter state from one iteration reach the
        // next.
        CZEV_AudioResample resampler;
        resampler.Init(1, 48000, AV_SAMPLE_FMT_S16, 1, 16000, AV_SAMPLE_FMT_S16);
        // 960 samples are 20 ms, and 480000 / 960 is exactly 500 steps, so the last one ends at
        // the end of the data.
        for (size_t at = 0; at < samples.size(); at += 960) {
            const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(samples.data() + at)};
            resampler.Convert(planes, 960);
            // Asks for 320 samples, or 640 bytes, and stops at the first answer that is not a full
            // block. Samples short of a block wait for the next Convert.
            while (resampler.Read(reinterpret_cast<uint8_t*>(block.data()), 640, 320) == 320)
                benchmark::DoNotOptimize(block[0]);
        }
    }
}

void BM_BareSwrConvert(benchmark::State& state)
{
    const auto samples = TenSeconds();
    // A step of 960 samples gives about 320 at 16 kHz, so 2048 leaves ample room.
    std::vector<int16_t> out(2048);
    for (auto _ : state) {
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        SwrContext* context = nullptr;
        // One mono layout serves as both output and input, since only the rate changes.
        swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_S16, 16000, &mono, AV_SAMPLE_FMT_S16, 48000, 0,
                            nullptr);
        swr_init(context);
        for (size_t at = 0; at < samples.size(); at += 960) {
            const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples.data() + at)};
            uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data())};
            // Each call writes to the start of the same buffer, so output is overwritten and not
            // gathered into 20 ms blocks as in the wrapper's loop.
            benchmark::DoNotOptimize(swr_convert(context, dst, 2048, in, 960));
        }
        swr_free(&context);
    }
}

} // namespace

BENCHMARK(BM_ImageResize)->Name("i420_to_bgra_1280x720:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSwsScale)->Name("i420_to_bgra_1280x720:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioResample)->Name("resample_48k_to_16k_10s:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSwrConvert)->Name("resample_48k_to_16k_10s:reference")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
