// A JPEG snapshot of a 640 x 480 BGRA picture at 352 x 288 as the library takes one (one snapshot
// object, its encoder opened by the first call, a converter prepared for every picture) beside
// the plainest FFmpeg road: one scaler and one Motion JPEG encoder made once, then per picture the
// cropped source scaled by sws_scale and encoded.
#include "core/Configuration.h"
#include "core/ImageResize.h"
#include "core/snapshot/CZEV_Snapshot.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The source is 4:3 and the JPEG 11:9, so filling the JPEG without distortion means cropping the
// source's sides.
constexpr int kSourceWidth = 640;
constexpr int kSourceHeight = 480;
constexpr int kJpegWidth = 352;
constexpr int kJpegHeight = 288;

// Ramps in blue and green, x ^ y in red, alpha opaque. The casts wrap at 256, so x = 300 gives
// blue 44. The picture is the same on every run, which keeps the JPEG sizes comparable.
struct Source
{
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kSourceWidth) * kSourceHeight * 4);
    Source()
    {
        for (int y = 0; y < kSourceHeight; ++y)
            for (int x = 0; x < kSourceWidth; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * kSourceWidth + x) * 4];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(x ^ y);
                p[3] = 255;
            }
    }
};

void Ours(benchmark::State& state)
{
    Source source;
    const uint8_t* const planes[4] = {source.pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {kSourceWidth * 4, 0, 0, 0};
    CZEV_Snapshot snapshot(kSourceWidth, kSourceHeight, static_cast<uint32_t>(ZEV_Fourcc("BGRA")));
    std::vector<uint8_t> out(1 << 20);
    size_t bytes = 0;
    for (auto _ : state) {
        const uint32_t length = snapshot.Take(planes, strides, out.data(), static_cast<uint32_t>(out.size()),
                                              kJpegWidth, kJpegHeight);
        if (length == 0)
            state.SkipWithError("no JPEG");
        bytes += length;
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void Reference(benchmark::State& state)
{
    Source source;
    // Crop to the JPEG's aspect ratio, as the library's converter does.
    const int cropWidth = kSourceHeight * kJpegWidth / kJpegHeight;
    // The crop width is 480 x 352 / 288 = 586 after truncation, leaving 54 columns. Half of them,
    // 27, becomes the even 26: the division binds tighter than &, so the mask applies to the
    // finished quotient.
    const int left = (kSourceWidth - cropWidth) / 2 & ~1;
    SwsContext* scaler = sws_getContext(cropWidth, kSourceHeight, AV_PIX_FMT_BGRA, kJpegWidth, kJpegHeight,
                                        AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kJpegWidth;
    context->height = kJpegHeight;
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // One tick per picture. With a tick of one second, the bit rate below is nominally 350,000
    // bits, or 43,750 bytes, a picture; the quantiser may move between 2 and 31.
    context->time_base = AVRational{1, 1};
    context->bit_rate = 350000;
    context->qmin = 2;
    context->qmax = 31;
    if (!scaler || avcodec_open2(context, codec, nullptr) < 0) {
        state.SkipWithError("FFmpeg set-up failed");
        return;
    }
    AVFrame* frame = av_frame_alloc();
    // av_frame_get_buffer sizes the planes from these three fields, so they must be set before it
    // is called.
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = kJpegWidth;
    frame->height = kJpegHeight;
    av_frame_get_buffer(frame, 64);
    AVPacket* packet = av_packet_alloc();
    // The crop is only a moved start pointer, 26 x 4 = 104 bytes into the row. The stride stays
    // that of the full row, 2560 bytes, so each following row starts at the same column.
    const uint8_t* const in[4] = {source.pixels.data() + static_cast<size_t>(left) * 4, nullptr, nullptr,
                                  nullptr};
    const int inStrides[4] = {kSourceWidth * 4, 0, 0, 0};
    std::vector<uint8_t> out(1 << 20);
    size_t bytes = 0;
    int64_t pts = 0;
    for (auto _ : state) {
        sws_scale(scaler, in, inStrides, 0, kSourceHeight, frame->data, frame->linesize);
        frame->pts = pts++;
        avcodec_send_frame(context, frame);
        if (avcodec_receive_packet(context, packet) == 0) {
            // The JPEG is copied into the benchmark's own buffer, the kind of buffer Take is given
            // on the other side, before the packet's data is released.
            std::copy_n(packet->data, packet->size, out.begin());
            bytes += static_cast<size_t>(packet->size);
            av_packet_unref(packet);
        }
    }
    // The mean JPEG size is reported on both sides, since a time gained by coarser coding would
    // show here as fewer bytes.
    state.counters["jpeg_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    sws_freeContext(scaler);
}

} // namespace

BENCHMARK(Ours)->Name("snapshot_take_640x480_bgra_at_352x288/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Reference)->Name("snapshot_take_640x480_bgra_at_352x288/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
