// One 640 x 480 I420 camera picture through the video codec wrappers beside the bare libraries
// doing the same work: OpenH264 encoding with the wrapper's parameters (and the NAL units copied
// out), OpenH264 decoding with the picture copied into the caller's planes, and FFmpeg's MPEG-4
// encoder fed the same way as the wrapper feeds it.
#include "codecs/CZEV_VideoDecoder.h"
#include "codecs/CZEV_VideoEncoder.h"
#include "core/MediaHelpers.h"

#include <benchmark/benchmark.h>
#include <wels/codec_api.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 40;
constexpr uint32_t kBitRate = 500; // kbit/s
constexpr uint32_t kFrameRate = 20;
constexpr uint32_t kInterval = 80;

// Tightly packed I420 pictures of a moving scene.
struct Pictures
{
    Pictures()
    {
        const size_t luma = static_cast<size_t>(kWidth) * kHeight;
        for (int t = 0; t < kFrames; ++t) {
            std::vector<uint8_t> picture(luma * 3 / 2);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    picture[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(
                        110 + 50 * std::sin((x + 3.0 * t) / 23.0) * std::cos((y - t) / 17.0) + 0.2 * y);
            std::memset(picture.data() + luma, 110, luma / 4);
            std::memset(picture.data() + luma * 5 / 4, 150, luma / 4);
            frames.push_back(std::move(picture));
        }
    }
    void Planes(int t, const uint8_t* planes[4], int strides[4]) const
    {
        const uint8_t* base = frames[static_cast<size_t>(t % kFrames)].data();
        const size_t luma = static_cast<size_t>(kWidth) * kHeight;
        planes[0] = base;
        planes[1] = base + luma;
        planes[2] = base + luma * 5 / 4;
        planes[3] = nullptr;
        strides[0] = kWidth;
        strides[1] = strides[2] = kWidth / 2;
        strides[3] = 0;
    }
    std::vector<std::vector<uint8_t>> frames;
};

const Pictures& Scene()
{
    static const Pictures pictures;
    return pictures;
}

std::unique_ptr<CZEV_VideoEncoder> Encoder(uint32_t index)
{
    auto encoder = std::make_unique<CZEV_VideoEncoder>();
    ZEV_BitmapInfoHeader header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biBitCount = 12;
    header.biCompression = 0x30323449u; // I420
    encoder->SetInputFormat(header);
    encoder->m_codecIndex = index;
    encoder->m_bitRate = kBitRate;
    encoder->m_frameRate = kFrameRate;
    encoder->m_keyFrameInterval = kInterval;
    encoder->Init();
    return encoder;
}

void BM_H264Encode(benchmark::State& state)
{
    auto encoder = Encoder(VIDEO_CODEC_H264);
    std::vector<uint8_t> out(kWidth * kHeight * 3 / 2);
    Scene();
    int t = 0;
    for (auto _ : state) {
        const uint8_t* planes[4];
        int strides[4];
        Scene().Planes(t++, planes, strides);
        uint32_t length = static_cast<uint32_t>(out.size());
        bool key = false;
        benchmark::DoNotOptimize(encoder->Encode(planes, strides, out.data(), &length, &key));
    }
}

ISVCEncoder* BareH264Encoder()
{
    ISVCEncoder* encoder = nullptr;
    WelsCreateSVCEncoder(&encoder);
    int quiet = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamBase base;
    std::memset(&base, 0, sizeof base);
    base.iUsageType = CAMERA_VIDEO_REAL_TIME;
    base.iPicWidth = kWidth;
    base.iPicHeight = kHeight;
    base.iTargetBitrate = static_cast<int>(kBitRate * 1000);
    base.iRCMode = RC_BITRATE_MODE;
    base.fMaxFrameRate = kFrameRate;
    encoder->Initialize(&base);
    bool skip = false;
    encoder->SetOption(ENCODER_OPTION_RC_FRAME_SKIP, &skip);
    int idr = static_cast<int>(kInterval);
    encoder->SetOption(ENCODER_OPTION_IDR_INTERVAL, &idr);
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    return encoder;
}

// The NAL units of all layers one after another into `out`; their total.
size_t CopyNals(const SFrameBSInfo& info, uint8_t* out)
{
    size_t total = 0;
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
        size_t bytes = 0;
        for (int nal = 0; nal < info.sLayerInfo[layer].iNalCount; ++nal)
            bytes += static_cast<size_t>(info.sLayerInfo[layer].pNalLengthInByte[nal]);
        std::memcpy(out + total, info.sLayerInfo[layer].pBsBuf, bytes);
        total += bytes;
    }
    return total;
}

void BM_BareH264Encode(benchmark::State& state)
{
    ISVCEncoder* encoder = BareH264Encoder();
    std::vector<uint8_t> out(kWidth * kHeight * 3 / 2);
    Scene();
    int t = 0;
    for (auto _ : state) {
        const uint8_t* planes[4];
        int strides[4];
        Scene().Planes(t++, planes, strides);
        SSourcePicture picture;
        std::memset(&picture, 0, sizeof picture);
        picture.iColorFormat = videoFormatI420;
        picture.iPicWidth = kWidth;
        picture.iPicHeight = kHeight;
        for (int p = 0; p < 3; ++p) {
            picture.iStride[p] = strides[p];
            picture.pData[p] = const_cast<unsigned char*>(planes[p]);
        }
        SFrameBSInfo info;
        std::memset(&info, 0, sizeof info);
        encoder->ForceIntraFrame(t == 1);
        encoder->EncodeFrame(&picture, &info);
        if (info.eFrameType != videoFrameTypeSkip && info.eFrameType != videoFrameTypeInvalid)
            benchmark::DoNotOptimize(CopyNals(info, out.data()));
    }
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
}

// The scene's pictures as one H.264 stream (the first an IDR picture; decoding may start over
// at it).
const std::vector<std::vector<uint8_t>>& H264Stream()
{
    static const std::vector<std::vector<uint8_t>> stream = [] {
        std::vector<std::vector<uint8_t>> payloads;
        auto encoder = Encoder(VIDEO_CODEC_H264);
        std::vector<uint8_t> out(kWidth * kHeight * 3 / 2);
        for (int t = 0; t < kFrames; ++t) {
            const uint8_t* planes[4];
            int strides[4];
            Scene().Planes(t, planes, strides);
            uint32_t length = static_cast<uint32_t>(out.size());
            bool key = false;
            encoder->Encode(planes, strides, out.data(), &length, &key);
            payloads.emplace_back(out.begin(), out.begin() + length);
        }
        return payloads;
    }();
    return stream;
}

struct OutputPicture
{
    OutputPicture()
    {
        ZEV_AllocPlanes(planes, strides, kWidth, kHeight, 0x30323449u);
        planes[3] = nullptr;
        strides[3] = 0;
    }
    ~OutputPicture() { ZEV_FreePlanes(planes[0]); }
    uint8_t* planes[4] = {};
    int strides[4] = {};
};

void BM_H264Decode(benchmark::State& state)
{
    const auto& stream = H264Stream();
    CZEV_VideoDecoder decoder;
    decoder.m_codecIndex = VIDEO_CODEC_H264;
    ZEV_BitmapInfoHeader header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biBitCount = 12;
    header.biCompression = 0x30323449u;
    decoder.SetOutputFormat(header);
    decoder.Init();
    OutputPicture out;
    size_t i = 0;
    for (auto _ : state) {
        const auto& payload = stream[i++ % stream.size()];
        bool changed = false;
        benchmark::DoNotOptimize(decoder.Decode(payload.data(), static_cast<uint32_t>(payload.size()),
                                                out.planes, out.strides, &changed));
    }
}

void BM_BareH264Decode(benchmark::State& state)
{
    const auto& stream = H264Stream();
    ISVCDecoder* decoder = nullptr;
    WelsCreateDecoder(&decoder);
    int quiet = WELS_LOG_QUIET;
    decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    SDecodingParam parameters;
    std::memset(&parameters, 0, sizeof parameters);
    parameters.eEcActiveIdc = ERROR_CON_DISABLE;
    parameters.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_SVC;
    decoder->Initialize(&parameters);
    OutputPicture out;
    size_t i = 0;
    for (auto _ : state) {
        const auto& payload = stream[i++ % stream.size()];
        unsigned char* data[3] = {};
        SBufferInfo info;
        std::memset(&info, 0, sizeof info);
        decoder->DecodeFrameNoDelay(payload.data(), static_cast<int>(payload.size()), data, &info);
        if (info.iBufferStatus != 1)
            continue;
        // The picture into the caller's planes, row by row.
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? kHeight : kHeight / 2;
            const int bytes = p == 0 ? kWidth : kWidth / 2;
            const int stride = info.UsrData.sSystemBuffer.iStride[p == 0 ? 0 : 1];
            for (int y = 0; y < rows; ++y)
                std::memcpy(out.planes[p] + static_cast<size_t>(y) * out.strides[p],
                            data[p] + static_cast<size_t>(y) * stride, static_cast<size_t>(bytes));
        }
        benchmark::DoNotOptimize(out.planes[0][0]);
    }
    decoder->Uninitialize();
    WelsDestroyDecoder(decoder);
}

void BM_Mpeg4Encode(benchmark::State& state)
{
    auto encoder = Encoder(VIDEO_CODEC_ZEV3);
    std::vector<uint8_t> out(kWidth * kHeight * 3 / 2);
    Scene();
    int t = 0;
    for (auto _ : state) {
        const uint8_t* planes[4];
        int strides[4];
        Scene().Planes(t++, planes, strides);
        uint32_t length = static_cast<uint32_t>(out.size());
        bool key = false;
        benchmark::DoNotOptimize(encoder->Encode(planes, strides, out.data(), &length, &key));
    }
}

void BM_BareMpeg4Encode(benchmark::State& state)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->flags |= AV_CODEC_FLAG_PASS1;
    context->bit_rate = kBitRate * 1000;
    context->time_base = AVRational{1, static_cast<int>(kFrameRate)};
    context->gop_size = static_cast<int>(kInterval);
    context->max_b_frames = 1;
    context->qmin = 2;
    context->qmax = 31;
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = context->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    frame->pts = 0;
    av_frame_get_buffer(frame, 32);
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> out(kWidth * kHeight * 3 / 2);
    Scene();
    int t = 0;
    for (auto _ : state) {
        const uint8_t* planes[4];
        int strides[4];
        Scene().Planes(t++, planes, strides);
        av_frame_make_writable(frame);
        av_image_copy(frame->data, frame->linesize, planes, strides, AV_PIX_FMT_YUV420P, kWidth, kHeight);
        avcodec_send_frame(context, frame);
        ++frame->pts;
        while (avcodec_receive_packet(context, packet) == 0) {
            std::memcpy(out.data(), packet->data, static_cast<size_t>(packet->size));
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(out[0]);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

} // namespace

BENCHMARK(BM_H264Encode)->Name("video_h264_640x480_encode:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareH264Encode)->Name("video_h264_640x480_encode:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_H264Decode)->Name("video_h264_640x480_decode:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareH264Decode)->Name("video_h264_640x480_decode:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mpeg4Encode)->Name("video_mpeg4_640x480_encode:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareMpeg4Encode)->Name("video_mpeg4_640x480_encode:reference")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
