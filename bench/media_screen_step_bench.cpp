// The screen sender's fetch of one 2560 x 1440 BGRA host picture (ss_codec 5): the endpoint's fit
// into 1920 x 1080 and its conversion to I420, as SendScreen calls it; beside a bare sws_scale
// with the same scaler parameters (bicubic, default colour space) into a buffer of the same
// layout. On both sides the host picture is copied into the source outside the timed part, so
// that each conversion starts from the same cache state.
#include "core/Configuration.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 1440;
constexpr int kOutWidth = 1920;
constexpr int kOutHeight = 1080;
constexpr int kImageHeight = 1088; // the size unit 16 of codecs from 3

std::vector<uint8_t> HostPicture()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return pixels;
}

void BM_ScreenStep_Ours(benchmark::State& state)
{
    CZEV_TLEndPoint endpoint;
    endpoint.SetProperty("ss_codec=5");
    const std::vector<uint8_t> pixels = HostPicture();
    const uint8_t* planes[3] = {pixels.data(), nullptr, nullptr};
    const int32_t strides[3] = {kWidth * 4, 0, 0};
    const auto bgra = static_cast<uint32_t>(ZEV_Fourcc("BGRA"));
    uint8_t* image[3] = {nullptr, nullptr, nullptr};
    int32_t imageStrides[3] = {0, 0, 0};
    uint32_t width = 0, height = 0, pictureWidth = 0, pictureHeight = 0, fourcc = 0;
    for (auto _ : state) {
        state.PauseTiming();
        endpoint.PutInputScreenImage(planes, strides, kWidth, kHeight, bgra);
        state.ResumeTiming();
        const bool fetched = endpoint.GetInputScreen(image, imageStrides, &width, &height, &pictureWidth,
                                                     &pictureHeight, &fourcc);
        benchmark::DoNotOptimize(fetched);
        benchmark::DoNotOptimize(image[0]);
    }
    if (pictureWidth != kOutWidth || pictureHeight != kOutHeight || height != kImageHeight)
        state.SkipWithError("unexpected fit");
    ZEV_FreePlanes(image[0]);
}

void BM_ScreenStep_Reference(benchmark::State& state)
{
    const std::vector<uint8_t> pixels = HostPicture();
    std::vector<uint8_t> source(pixels.size());
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int planeStrides[4] = {0, 0, 0, 0};
    CZEV_ImageResize::AllocImage(planes, planeStrides, kOutWidth, kImageHeight,
                                 static_cast<uint32_t>(ZEV_Fourcc("I420")));
    SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kOutWidth, kOutHeight,
                                        AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(scaler, coefficients, 0, coefficients, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* const src[4] = {source.data(), nullptr, nullptr, nullptr};
    const int srcStrides[4] = {kWidth * 4, 0, 0, 0};
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(source.data(), pixels.data(), pixels.size());
        state.ResumeTiming();
        const int rows = sws_scale(scaler, src, srcStrides, 0, kHeight, planes, planeStrides);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(planes[0]);
    }
    sws_freeContext(scaler);
    ZEV_FreePlanes(planes[0]);
}

} // namespace

BENCHMARK(BM_ScreenStep_Ours)->Name("ScreenStep2560x1440:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenStep_Reference)->Name("ScreenStep2560x1440:reference")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
