// One 1280 x 720 4:2:2 MJPEG camera frame through the camera front end (decoded, converted to the
// endpoint's I420 at 640 x 360 and handed to a real endpoint, and to an I420 preview of that size
// handed to the preview callback), beside FFmpeg's MJPEG decoder called bare with the same two
// sws_scale conversions and one copy of each output.
#include "capture/CZEV_VideoCapture.h"
#include "core/CallbackRecords.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Feeds the same JPEG bytes to the camera front end and to a bare decode-and-scale loop. The front
// end is started with a dummy back end, and frames are pushed straight into OnFrame; the
// endpoint's settings fix the output size and format, and a callback receives the preview. The
// bare loop decodes the packet, scales it twice and copies each result, to stand for the two
// outputs. The JPEG is made by an external ffmpeg program, which must be installed for either
// benchmark to run.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTargetWidth = 640;
constexpr int kTargetHeight = 360;

// Packs four characters with the first in the lowest byte: I420 gives 0x30323449. The array
// reference of length 5 makes the compiler reject a literal that is not four characters long.
constexpr uint32_t Code(const char (&code)[5])
{
    return static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 |
           static_cast<uint32_t>(code[2]) << 16 | static_cast<uint32_t>(code[3]) << 24;
}

// A camera-like frame: ffmpeg's moving test picture as one 4:2:2 JPEG.
const std::vector<uint8_t>& Jpeg()
{
    // A static local runs ffmpeg once, at the first call, and both benchmarks then share the
    // bytes.
    static const std::vector<uint8_t> jpeg = [] {
        std::vector<uint8_t> bytes;
        FILE* pipe = popen("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 1 "
                           "-pix_fmt yuvj422p -q:v 3 -f mjpeg -",
                           "r");
        if (!pipe)
            std::abort();
        char buffer[65536];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + read);
        // popen starts a shell, so a missing ffmpeg does not show there but as a non-zero exit
        // status here. The size check also rejects output too short to be a picture.
        if (pclose(pipe) != 0 || bytes.size() < 1000)
            std::abort();
        return bytes;
    }();
    return jpeg;
}

// A back end that only opens: the benchmark hands the frames to the front end itself.
class BenchCamera : public IZEV_CameraBackEnd
{
public:
    // The sink is ignored because the benchmark calls OnFrame on the front end directly.
    void SetFrameSink(IZEV_VideoCaptureEvents*) override {}
    uint32_t GetDeviceNames(std::string* table) override
    {
        table[0] = "Bench camera";
        return 1;
    }
    bool Open(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
    bool Close() override { return true; }
    std::string GetErrorText() override { return {}; }
    std::string GetDeviceName(uint32_t) override { return "Bench camera"; }
};

// Holds the address of the last preview's first plane. Just the pointer is used, as a visible
// result for DoNotOptimize; the pixels behind it are not read.
const uint8_t* g_shown = nullptr;

void OnPreview(int32_t, const uint8_t** planes, const int32_t*, int32_t, int32_t, uint32_t)
{
    g_shown = planes[0];
}

void BM_CameraFrontEnd(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = Jpeg();
    auto endpoint = std::make_shared<CZEV_TLEndPoint>();
    // The format travels as a decimal number in the text, 808596553 for I420.
    const std::string settings = "r_image_width=" + std::to_string(kTargetWidth) +
                                 "?r_image_height=" + std::to_string(kTargetHeight) +
                                 "?r_image_fourcc=" + std::to_string(Code("I420"));
    endpoint->Configuration().SetValue(settings.c_str());
    // Declared before the capture object, which is given its address, so it is destroyed after it.
    IZEV_VideoRender2 preview;
    preview.OnRender2.store(&OnPreview);
    CZEV_VideoCapture capture(endpoint, &preview, std::make_unique<BenchCamera>());
    if (!capture.StartCapture(0)) {
        state.SkipWithError("start failed");
        return;
    }
    const uint8_t* planes[3] = {jpeg.data(), nullptr, nullptr};
    // A compressed picture has no rows, so the first stride carries the JPEG's length in bytes and
    // the other planes stay empty.
    const uint32_t strides[3] = {static_cast<uint32_t>(jpeg.size()), 0, 0};
    for (auto _ : state) {
        capture.OnFrame(0, planes, strides, kWidth, kHeight, Code("MJPG"));
        benchmark::DoNotOptimize(g_shown);
    }
    capture.StopCapture();
}

// Owns one 640 x 360 I420 buffer. av_image_alloc puts all planes in a single block starting at
// planes[0], so freeing that pointer releases everything. It must not be copied, or two objects
// would free the same block.
struct Picture
{
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    Picture() { av_image_alloc(planes, strides, kTargetWidth, kTargetHeight, AV_PIX_FMT_YUV420P, 64); }
    ~Picture() { av_freep(&planes[0]); }
};

void BM_BareDecodeAndScale(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = Jpeg();
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // The decoder may read a little past the end of its input, so zeroed padding follows the data;
    // packet->size leaves it out.
    std::vector<uint8_t> padded(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), jpeg.data(), jpeg.size());
    SwsContext* toEndpoint = nullptr;
    SwsContext* toPreview = nullptr;
    Picture endpointPicture, previewPicture, endpointCopy, previewCopy;
    for (auto _ : state) {
        packet->data = padded.data();
        packet->size = static_cast<int>(jpeg.size());
        avcodec_send_packet(context, packet);
        if (avcodec_receive_frame(context, frame) < 0) {
            state.SkipWithError("decode failed");
            break;
        }
        // The pixel format is known only once a frame has been decoded, so the scalers are made on
        // the first pass and reused afterwards.
        if (!toEndpoint) {
            const auto format = static_cast<AVPixelFormat>(frame->format);
            toEndpoint = sws_getContext(kWidth, kHeight, format, kTargetWidth, kTargetHeight,
                                        AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
            toPreview = sws_getContext(kWidth, kHeight, format, kTargetWidth, kTargetHeight,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        }
        // The two scalers have equal parameters, yet both run, so the loop does two conversions
        // and two copies per frame.
        for (auto [scaler, picture, copy] : {std::tuple{toEndpoint, &endpointPicture, &endpointCopy},
                                             std::tuple{toPreview, &previewPicture, &previewCopy}}) {
            sws_scale(scaler, frame->data, frame->linesize, 0, kHeight, picture->planes, picture->strides);
            av_image_copy(copy->planes, copy->strides, const_cast<const uint8_t**>(picture->planes),
                          picture->strides, AV_PIX_FMT_YUV420P, kTargetWidth, kTargetHeight);
        }
        // Releases the decoded picture so that its buffer can be used again for a later frame.
        av_frame_unref(frame);
        benchmark::DoNotOptimize(previewCopy.planes[0][0]);
    }
    // Null is accepted here, so this also holds when the first decode failed before any scaler was
    // made.
    sws_freeContext(toEndpoint);
    sws_freeContext(toPreview);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

} // namespace

BENCHMARK(BM_CameraFrontEnd)->Name("camera_mjpeg_720p:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecodeAndScale)->Name("camera_mjpeg_720p:reference")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
