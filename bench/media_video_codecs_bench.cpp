// One I420 camera picture through the video codec wrappers beside the bare libraries doing the
// same work: at 640 x 480 OpenH264 encoding with the wrapper's parameters (and the NAL units
// copied out), OpenH264 decoding with the picture copied into the caller's planes, and FFmpeg's
// MPEG-4 encoder fed the same way as the wrapper feeds it; VP8 at 1280 x 720 (30 frames a second,
// the process pinned to one CPU, as a sender on a one-core share runs) encoding and decoding beside
// bare libvpx, and AV1 at 352 x 288 beside bare libaom.
#include "codecs/CZEV_VideoDecoder.h"
#include "codecs/CZEV_VideoEncoder.h"
#include "core/MediaHelpers.h"

#include "codecs/VideoThreads.h"

#include <aom/aom_encoder.h>
#include <aom/aomcx.h>
#include <benchmark/benchmark.h>
#include <sched.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>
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
// The scene repeats after this many pictures, and the decoding benchmarks replay streams of the
// same length.
constexpr int kFrames = 40;
// The wrapper, libvpx and libaom are given this number as it is; OpenH264 and FFmpeg count in bits
// per second, so the bare versions multiply it by 1,000.
constexpr uint32_t kBitRate = 500; // kbit/s
constexpr uint32_t kFrameRate = 20;
// The longest distance between key frames, in pictures, given to wrappers and bare encoders alike.
constexpr uint32_t kInterval = 80;

// Tightly packed I420 pictures of a moving scene.
struct Pictures
{
    Pictures(int w, int h) : width(w), height(h)
    {
        const size_t luma = static_cast<size_t>(width) * height;
        for (int t = 0; t < kFrames; ++t) {
            // One full luma plane and two quarter planes: at 640 x 480 that is 307,200 + 2 x
            // 76,800 = 460,800 bytes.
            std::vector<uint8_t> picture(luma * 3 / 2);
            // The pattern moves three pixels left and one down per picture, which gives the
            // encoders motion to search for. The value stays between 60 and 110 + 50 + 0.2 x 479 =
            // 255.8, so it fits a byte after truncation. Without the y % 480, row 719 of the
            // 720-line scene could reach 303.8 and no longer fit.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    picture[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(
                        110 + 50 * std::sin((x + 3.0 * t) / 23.0) * std::cos((y - t) / 17.0) +
                        0.2 * (y % 480));
            // The chroma is flat. At 640 x 480 the U plane starts at byte 307,200 and the V plane
            // at 384,000.
            std::memset(picture.data() + luma, 110, luma / 4);
            std::memset(picture.data() + luma * 5 / 4, 150, luma / 4);
            frames.push_back(std::move(picture));
        }
    }
    // Hands out pointers into the stored pictures without copying, so they are valid as long as
    // this object lives. Any t from 0 up is allowed and wraps around: t = 43 gives picture 3.
    void Planes(int t, const uint8_t* planes[4], int strides[4]) const
    {
        const uint8_t* base = frames[static_cast<size_t>(t % kFrames)].data();
        const size_t luma = static_cast<size_t>(width) * height;
        planes[0] = base;
        planes[1] = base + luma;
        planes[2] = base + luma * 5 / 4;
        // I420 has three planes; the fourth entry is cleared because the callers pass
        // uninitialized arrays.
        planes[3] = nullptr;
        strides[0] = width;
        strides[1] = strides[2] = width / 2;
        strides[3] = 0;
    }
    int width;
    int height;
    std::vector<std::vector<uint8_t>> frames;
};

// Built on the first call and kept until the program ends. The encoding benchmarks call it once
// before their loop, so that drawing the 40 pictures is not timed.
const Pictures& Scene()
{
    static const Pictures pictures(kWidth, kHeight);
    return pictures;
}

const Pictures& Scene720()
{
    static const Pictures pictures(1280, 720);
    return pictures;
}

const Pictures& SceneCif()
{
    static const Pictures pictures(352, 288);
    return pictures;
}

// Everything is set before Init, which takes no arguments and can learn the format, codec and
// rates only from the object. The defaults are the 640 x 480 settings; VP8 passes its own size and
// rates, and AV1 only its size.
std::unique_ptr<CZEV_VideoEncoder> Encoder(uint32_t index, int width = kWidth, int height = kHeight,
                                           uint32_t bitRate = kBitRate, uint32_t frameRate = kFrameRate)
{
    auto encoder = std::make_unique<CZEV_VideoEncoder>();
    ZEV_BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    // I420 averages 12 bits a pixel: 8 of luma and 2 from each quarter-size chroma plane.
    header.biBitCount = 12;
    header.biCompression = 0x30323449u; // I420
    encoder->SetInputFormat(header);
    encoder->m_codecIndex = index;
    encoder->m_bitRate = bitRate;
    encoder->m_frameRate = frameRate;
    encoder->m_keyFrameInterval = kInterval;
    encoder->Init();
    return encoder;
}

// Pins the process to the first CPU it may run on, for its lifetime.
class PinnedToOneCpu
{
public:
    PinnedToOneCpu()
    {
        // Saved before anything is changed, since the destructor puts this mask back.
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        // With CPUs 2 and 3 allowed, the loop picks 2. Searching the saved mask instead of taking
        // CPU 0 matters where the process may not run on CPU 0.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~PinnedToOneCpu() { sched_setaffinity(0, sizeof m_saved, &m_saved); }

private:
    cpu_set_t m_saved;
};

// VP8 runs at its own rate, in kbit/s, and at 30 frames a second instead of the shared 500 and 20.
constexpr uint32_t kVp8BitRate = 1500;
constexpr uint32_t kVp8FrameRate = 30;

void BM_Vp8Encode(benchmark::State& state)
{
    PinnedToOneCpu pinned;
    // Draws the pictures now, outside the timed loop.
    Scene720();
    auto encoder = Encoder(VIDEO_CODEC_VP8, 1280, 720, kVp8BitRate, kVp8FrameRate);
    // As large as an uncompressed picture, 1,382,400 bytes, which leaves ample room for a
    // compressed one.
    std::vector<uint8_t> out(1280 * 720 * 3 / 2);
    int t = 0;
    for (auto _ : state) {
        const uint8_t* planes[4];
        int strides[4];
        Scene720().Planes(t++, planes, strides);
        // Goes in as the capacity of the buffer and comes back as the number of bytes written, so
        // it has to be reset for every picture.
        uint32_t length = static_cast<uint32_t>(out.size());
        bool key = false;
        benchmark::DoNotOptimize(encoder->Encode(planes, strides, out.data(), &length, &key));
    }
}

// Starts from libvpx's defaults and overrides the fields that follow, so any field not named here
// keeps its default.
vpx_codec_enc_cfg_t Vp8Config()
{
    vpx_codec_enc_cfg_t config;
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
    config.g_w = 1280;
    config.g_h = 720;
    // One tick is one picture, so the encoding loop can pass the picture number as the timestamp
    // and 1 as the duration.
    config.g_timebase.num = 1;
    config.g_timebase.den = kVp8FrameRate;
    config.g_pass = VPX_RC_ONE_PASS;
    config.rc_target_bitrate = kVp8BitRate;
    // Uses the project's own thread count function, so that both sides of the comparison can run
    // with the same number. The caller has already pinned itself when this is asked.
    config.g_threads = ZEV_VideoCodecThreads();
    config.rc_end_usage = VPX_CBR;
    config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    // No look-ahead: the encoder does not hold pictures back, so the cost of a picture falls into
    // its own iteration.
    config.g_lag_in_frames = 0;
    // The encoder places key frames itself, but never more than 80 pictures apart.
    config.kf_mode = VPX_KF_AUTO;
    config.kf_min_dist = 0;
    config.kf_max_dist = kInterval;
    return config;
}

void BM_BareVp8Encode(benchmark::State& state)
{
    PinnedToOneCpu pinned;
    Scene720();
    vpx_codec_enc_cfg_t config = Vp8Config();
    vpx_codec_ctx_t context;
    vpx_codec_enc_init(&context, vpx_codec_vp8_cx(), &config, 0);
    // The controls act on an initialized context, so they follow vpx_codec_enc_init.
    vpx_codec_control(&context, VP8E_SET_STATIC_THRESHOLD, 0u);
    vpx_codec_control(&context, VP8E_SET_MAX_INTRA_BITRATE_PCT, 400u);
    vpx_codec_control(&context, VP8E_SET_SCREEN_CONTENT_MODE, 0u);
    vpx_codec_control(&context, VP8E_SET_GF_CBR_BOOST_PCT, 0u);
    vpx_codec_control(&context, VP8E_SET_TOKEN_PARTITIONS, static_cast<int>(VP8_ONE_TOKENPARTITION));
    std::vector<uint8_t> out(1280 * 720 * 3 / 2);
    int t = 0;
    for (auto _ : state) {
        const uint8_t* planes[4];
        int strides[4];
        Scene720().Planes(t, planes, strides);
        vpx_image_t image;
        // Wraps the picture without copying it. With an alignment of 1 the strides are 1,280 and
        // 640, which matches the tightly packed planes; a larger alignment could make libvpx
        // expect padding that is not there. The API takes a non-const pointer, hence the cast.
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, 1280, 720, 1, const_cast<uint8_t*>(planes[0]));
        // The timestamp is the running count t, not the wrapped picture number, because libvpx
        // needs timestamps that keep rising while the scene repeats. Only the first picture is
        // forced to be a key frame.
        vpx_codec_encode(&context, &image, t, 1, t == 0 ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME);
        ++t;
        vpx_codec_iter_t iterator = nullptr;
        // The first four bytes of the output are left free. Payloads from the wrapper also have
        // four bytes before the VP8 data, which the bare decoder below skips.
        size_t total = 4;
        // One call may yield several packets, so they are fetched until null comes back. Packets
        // of other kinds carry no picture data and are passed over.
        while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&context, &iterator)) {
            if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
                continue;
            std::memcpy(out.data() + total, packet->data.frame.buf, packet->data.frame.sz);
            total += packet->data.frame.sz;
        }
        benchmark::DoNotOptimize(total);
    }
    vpx_codec_destroy(&context);
}

// Encoded once, on first use, and shared by both VP8 decoding benchmarks, so that they decode
// exactly the same bytes.
const std::vector<std::vector<uint8_t>>& Vp8Stream()
{
    static const std::vector<std::vector<uint8_t>> stream = [] {
        std::vector<std::vector<uint8_t>> payloads;
        auto encoder = Encoder(VIDEO_CODEC_VP8, 1280, 720, kVp8BitRate, kVp8FrameRate);
        std::vector<uint8_t> out(1280 * 720 * 3 / 2);
        for (int t = 0; t < kFrames; ++t) {
            const uint8_t* planes[4];
            int strides[4];
            Scene720().Planes(t, planes, strides);
            uint32_t length = static_cast<uint32_t>(out.size());
            bool key = false;
            // The first payload has to be a key frame, because the decoders return to it after the
            // last one.
            encoder->m_forceKeyFrame = t == 0;
            encoder->Encode(planes, strides, out.data(), &length, &key);
            // Encode has replaced length by the size of this payload, so only the bytes it wrote
            // are kept.
            payloads.emplace_back(out.begin(), out.begin() + length);
        }
        return payloads;
    }();
    return stream;
}

// Payloads are decoded strictly in order, since later pictures build on earlier ones. After the
// 40th, i++ % 40 leads back to the key frame, where decoding can start afresh.
void BM_Vp8Decode(benchmark::State& state)
{
    const auto& stream = Vp8Stream();
    CZEV_VideoDecoder decoder;
    decoder.m_codecIndex = VIDEO_CODEC_VP8;
    ZEV_BitmapInfoHeader header;
    header.biWidth = 1280;
    header.biHeight = 720;
    header.biBitCount = 12;
    header.biCompression = 0x30323449u;
    decoder.SetOutputFormat(header);
    decoder.Init();
    uint8_t* planes[4] = {};
    int strides[4] = {};
    // Allocated once for all iterations. Passing planes[0] to ZEV_FreePlanes at the end releases
    // the picture.
    ZEV_AllocPlanes(planes, strides, 1280, 720, 0x30323449u);
    size_t i = 0;
    for (auto _ : state) {
        const auto& payload = stream[i++ % stream.size()];
        bool changed = false;
        benchmark::DoNotOptimize(
            decoder.Decode(payload.data(), static_cast<uint32_t>(payload.size()), planes, strides, &changed));
    }
    ZEV_FreePlanes(planes[0]);
}

void BM_BareVp8Decode(benchmark::State& state)
{
    const auto& stream = Vp8Stream();
    vpx_codec_ctx_t context;
    vpx_codec_dec_init(&context, vpx_codec_vp8_dx(), nullptr, 0);
    uint8_t* planes[4] = {};
    int strides[4] = {};
    ZEV_AllocPlanes(planes, strides, 1280, 720, 0x30323449u);
    size_t i = 0;
    for (auto _ : state) {
        const auto& payload = stream[i++ % stream.size()];
        // Skips the four bytes in front of the VP8 data. A payload must hold at least those four,
        // or the subtraction would wrap around.
        vpx_codec_decode(&context, payload.data() + 4, static_cast<unsigned>(payload.size() - 4), nullptr, 0);
        vpx_codec_iter_t iterator = nullptr;
        // One payload gives at most one picture here, so a single fetch is enough. Without a
        // picture the planes keep their last content.
        if (const vpx_image_t* image = vpx_codec_get_frame(&context, &iterator)) {
            // Copied row by row because the decoder's stride may be wider than the picture. Luma
            // has 720 rows of 1,280 bytes, each chroma plane 360 rows of 640.
            for (int p = 0; p < 3; ++p) {
                const int rows = p == 0 ? 720 : 360;
                const int bytes = p == 0 ? 1280 : 640;
                for (int y = 0; y < rows; ++y)
                    std::memcpy(planes[p] + static_cast<size_t>(y) * strides[p],
                                image->planes[p] + static_cast<size_t>(y) * image->stride[p],
                                static_cast<size_t>(bytes));
            }
        }
        benchmark::DoNotOptimize(planes[0][0]);
    }
    vpx_codec_destroy(&context);
    ZEV_FreePlanes(planes[0]);
}

// Runs at the shared 500 kbit/s and 20 frames a second, and is not pinned to one CPU.
void BM_Av1Encode(benchmark::State& state)
{
    SceneCif();
    auto encoder = Encoder(VIDEO_CODEC_AV1, 352, 288);
    std::vector<uint8_t> out(352 * 288 * 3 / 2);
    int t = 0;
    for (auto _ : state) {
        const uint8_t* planes[4];
        int strides[4];
        SceneCif().Planes(t++, planes, strides);
        uint32_t length = static_cast<uint32_t>(out.size());
        bool key = false;
        benchmark::DoNotOptimize(encoder->Encode(planes, strides, out.data(), &length, &key));
    }
}

// Follows the same steps as the bare VP8 encoder: defaults, overrides, init, controls, then wrap,
// encode and drain for every picture.
void BM_BareAv1Encode(benchmark::State& state)
{
    SceneCif();
    aom_codec_enc_cfg_t config;
    // The real-time usage has its own set of defaults, so it is chosen here, before the fields are
    // overridden.
    aom_codec_enc_config_default(aom_codec_av1_cx(), &config, AOM_USAGE_REALTIME);
    config.g_w = 352;
    config.g_h = 288;
    config.g_timebase.num = 1;
    config.g_timebase.den = kFrameRate;
    config.g_pass = AOM_RC_ONE_PASS;
    config.rc_target_bitrate = kBitRate;
    config.g_threads = ZEV_VideoCodecThreads();
    config.rc_end_usage = AOM_CBR;
    config.g_error_resilient = 1;
    config.kf_mode = AOM_KF_AUTO;
    config.kf_max_dist = kInterval;
    config.kf_min_dist = 0;
    aom_codec_ctx_t context;
    aom_codec_enc_init(&context, aom_codec_av1_cx(), &config, 0);
    // A higher number trades compression for speed, so this value weighs heavily on the measured
    // time and has to match the setting on the other side for a fair comparison.
    aom_codec_control(&context, AOME_SET_CPUUSED, 7);
    aom_codec_control(&context, AV1E_SET_TUNE_CONTENT, static_cast<int>(AOM_CONTENT_DEFAULT));
    std::vector<uint8_t> out(352 * 288 * 3 / 2);
    int t = 0;
    for (auto _ : state) {
        const uint8_t* planes[4];
        int strides[4];
        SceneCif().Planes(t, planes, strides);
        aom_image_t image;
        aom_img_wrap(&image, AOM_IMG_FMT_I420, 352, 288, 1, const_cast<uint8_t*>(planes[0]));
        // As with VP8, the timestamp keeps rising while the pictures repeat, and only the first
        // picture is forced to be a key frame.
        aom_codec_encode(&context, &image, t, 1, t == 0 ? AOM_EFLAG_FORCE_KF : 0);
        ++t;
        aom_codec_iter_t iterator = nullptr;
        // Leaves four bytes free at the front, as the bare VP8 encoder does.
        size_t total = 4;
        while (const aom_codec_cx_pkt_t* packet = aom_codec_get_cx_data(&context, &iterator)) {
            if (packet->kind != AOM_CODEC_CX_FRAME_PKT)
                continue;
            std::memcpy(out.data() + total, packet->data.frame.buf, packet->data.frame.sz);
            total += packet->data.frame.sz;
        }
        benchmark::DoNotOptimize(total);
    }
    aom_codec_destroy(&context);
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

// The caller owns the encoder and must call Uninitialize and then WelsDestroySVCEncoder on it.
ISVCEncoder* BareH264Encoder()
{
    ISVCEncoder* encoder = nullptr;
    WelsCreateSVCEncoder(&encoder);
    // SetOption takes the address of a value, so each setting needs a variable of its own.
    int quiet = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamBase base;
    std::memset(&base, 0, sizeof base);
    base.iUsageType = CAMERA_VIDEO_REAL_TIME;
    base.iPicWidth = kWidth;
    base.iPicHeight = kHeight;
    // 500 kbit/s become 500,000 bit/s.
    base.iTargetBitrate = static_cast<int>(kBitRate * 1000);
    base.iRCMode = RC_BITRATE_MODE;
    base.fMaxFrameRate = kFrameRate;
    encoder->Initialize(&base);
    // With skipping off, rate control may not drop pictures to hold the bit rate, so each
    // iteration has a picture to encode.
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
    // The NAL units of a layer lie back to back in pBsBuf, so one copy of their summed lengths is
    // enough: units of 12, 8 and 1,000 bytes are copied as 1,020. The next layer is appended
    // behind them. Nothing here checks the room in out, so the caller must provide enough.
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

// Does by hand what a caller of the wrapper gets from Encode: fill in the picture description,
// encode, and gather the NAL units in one buffer.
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
            // OpenH264 reads the planes in place through these pointers and strides; the cast is
            // needed only because its fields are not const.
            picture.iStride[p] = strides[p];
            picture.pData[p] = const_cast<unsigned char*>(planes[p]);
        }
        SFrameBSInfo info;
        std::memset(&info, 0, sizeof info);
        // Planes(t++) has already advanced t, so t == 1 is true for the first picture only.
        encoder->ForceIntraFrame(t == 1);
        encoder->EncodeFrame(&picture, &info);
        // A skipped or invalid picture has no bitstream to copy.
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
    // Made once by the wrapper's encoder and shared by both H.264 decoding benchmarks, so that
    // they work on identical input.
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

// Owns one 640 x 480 I420 picture for a decoder to write into. Meant to stay where it is declared:
// a copy would hold the same pointers, and both destructors would free them.
struct OutputPicture
{
    OutputPicture()
    {
        ZEV_AllocPlanes(planes, strides, kWidth, kHeight, 0x30323449u);
        // Cleared after the allocation so that the fourth entry is certain to be empty for an I420
        // picture.
        planes[3] = nullptr;
        strides[3] = 0;
    }
    ~OutputPicture() { ZEV_FreePlanes(planes[0]); }
    uint8_t* planes[4] = {};
    int strides[4] = {};
};

// The output format is the same I420 layout as the allocated planes, and it is set before Init.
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
    // Without error concealment the decoder spends no time on patching up missing parts.
    parameters.eEcActiveIdc = ERROR_CON_DISABLE;
    parameters.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_SVC;
    decoder->Initialize(&parameters);
    OutputPicture out;
    size_t i = 0;
    for (auto _ : state) {
        const auto& payload = stream[i++ % stream.size()];
        // The decoder sets these to its own buffers rather than filling memory of the caller,
        // which is why the copy below is part of the work being compared.
        unsigned char* data[3] = {};
        SBufferInfo info;
        std::memset(&info, 0, sizeof info);
        // This variant returns the picture in the same call instead of one call later, so every
        // payload can be matched with its picture.
        decoder->DecodeFrameNoDelay(payload.data(), static_cast<int>(payload.size()), data, &info);
        // Only a status of 1 says that a picture is ready; otherwise the pointers must not be
        // read.
        if (info.iBufferStatus != 1)
            continue;
        // The picture into the caller's planes, row by row.
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? kHeight : kHeight / 2;
            const int bytes = p == 0 ? kWidth : kWidth / 2;
            // OpenH264 reports two strides: the first for luma, the second shared by both chroma
            // planes.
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

// This codec index is compared with FFmpeg's MPEG-4 encoder.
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
    // FFmpeg counts in bits per second: 500 x 1,000 = 500,000.
    context->bit_rate = kBitRate * 1000;
    // One tick is a twentieth of a second, so pts can simply count pictures.
    context->time_base = AVRational{1, static_cast<int>(kFrameRate)};
    context->gop_size = static_cast<int>(kInterval);
    // With a B-frame allowed the encoder may hold a picture until it has seen the next, so the
    // number of packets per picture varies.
    context->max_b_frames = 1;
    context->qmin = 2;
    context->qmax = 31;
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    // Format and size must be set before av_frame_get_buffer, which works out the planes to
    // allocate from them.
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
        // The encoder may still hold a reference to the buffer of the last picture. In that case
        // this call gives the frame a new buffer; writing straight into the old one would change a
        // picture still waiting to be encoded.
        av_frame_make_writable(frame);
        av_image_copy(frame->data, frame->linesize, planes, strides, AV_PIX_FMT_YUV420P, kWidth, kHeight);
        avcodec_send_frame(context, frame);
        // Raised after each send, because the encoder needs timestamps that keep increasing.
        ++frame->pts;
        // Drains what is ready, which may be nothing for the first picture. The loop ends as soon
        // as the encoder asks for more input, and each packet is released before the next is
        // fetched.
        while (avcodec_receive_packet(context, packet) == 0) {
            std::memcpy(out.data(), packet->data, static_cast<size_t>(packet->size));
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(out[0]);
    }
    // These functions take the address of the pointer, free the object and set the pointer to
    // null.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

} // namespace

// Each pair shares the name before the colon, with the wrapper as "ours" and the bare library as
// "reference". Keep the units of a pair equal so that the numbers can be read side by side.
BENCHMARK(BM_H264Encode)->Name("video_h264_640x480_encode:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareH264Encode)->Name("video_h264_640x480_encode:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_H264Decode)->Name("video_h264_640x480_decode:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareH264Decode)->Name("video_h264_640x480_decode:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mpeg4Encode)->Name("video_mpeg4_640x480_encode:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareMpeg4Encode)->Name("video_mpeg4_640x480_encode:reference")->Unit(benchmark::kMicrosecond);

// Only the two VP8 encoding benchmarks pin themselves to one CPU, as their names say; the VP8
// decoding pair runs on whatever CPUs are allowed.
BENCHMARK(BM_Vp8Encode)->Name("video_vp8_1280x720_one_cpu_encode:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareVp8Encode)
    ->Name("video_vp8_1280x720_one_cpu_encode:reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vp8Decode)->Name("video_vp8_1280x720_decode:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareVp8Decode)->Name("video_vp8_1280x720_decode:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Av1Encode)->Name("video_av1_352x288_encode:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareAv1Encode)->Name("video_av1_352x288_encode:reference")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
