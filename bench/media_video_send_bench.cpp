// One 640 x 480 VP8 picture through the video sender's step as its thread runs it (the camera's
// event, the fetch, the encoder, the RTP send), beside the encoder call and the RTP send of the
// same picture run alone; and one received VP8 frame through the receiver's frame hook (decode,
// then the copy into its ring) beside the bare decode.
#include "codecs/CZEV_VideoDecoder.h"
#include "codecs/CZEV_VideoEncoder.h"
#include "core/Clock.h"
#include "core/Configuration.h"
#include "net/StreamEndpoints.h"
#include "pipeline/CZEV_TLConnection.h"

#include "loopback_sink.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kPictures = 30;
// The encoder's settings on both sides: 1 Mbit/s, 30 frames/s and a key frame every 80 frames.
// Both sides move the library clock on by one frame interval per picture, so that the sender's
// rate thinning and the encoder's key-frame timing see a 30 frames/s camera however fast the
// loop runs.
constexpr uint32_t kBitRate = 1000;
constexpr uint32_t kFrameRate = 30;
constexpr uint32_t kKeyInterval = 80;
constexpr int64_t kFrameMs = 1000 / kFrameRate;

// A camera's worth of distinct pictures: a moving ramp with some texture.
std::vector<std::vector<uint8_t>> Pictures()
{
    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t n = 0; n < kPictures; ++n) {
        std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2, 128);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                picture[y * kWidth + x] =
                    static_cast<uint8_t>(16 + ((x + y + n * 4) % 200) + ((x * y) >> 9) % 16);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

void CopyPicture(const std::vector<uint8_t>& picture, uint8_t* const planes[3], const int32_t strides[3])
{
    const uint8_t* source[3] = {picture.data(), picture.data() + kWidth * kHeight,
                                picture.data() + kWidth * kHeight * 5 / 4};
    const uint32_t rowBytes[3] = {kWidth, kWidth / 2, kWidth / 2};
    const uint32_t rows[3] = {kHeight, kHeight / 2, kHeight / 2};
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < rows[p]; ++y)
            std::memcpy(planes[p] + static_cast<size_t>(y) * static_cast<size_t>(strides[p]),
                        source[p] + static_cast<size_t>(y) * rowBytes[p], rowBytes[p]);
}

class CameraConnection : public CZEV_TLConnection
{
public:
    ~CameraConnection() override { Stop(); }
    bool GetInputAudio(int16_t*, uint32_t, uint32_t, uint32_t) override { return false; }
    bool GetInputVideo(uint8_t* planes[3], int32_t strides[3], uint32_t, uint32_t, int32_t*,
                       uint64_t*) override
    {
        CopyPicture(pictures[next++ % kPictures], planes, strides);
        return true;
    }
    bool GetInputScreen(uint8_t* [3], int32_t[3], uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                        uint32_t*) override
    {
        return false;
    }
    std::vector<std::vector<uint8_t>> pictures = Pictures();
    uint32_t next = 0;
};

void OpenEncoder(CZEV_VideoEncoder& encoder, uint32_t codecIndex)
{
    ZEV_BitmapInfoHeader format;
    format.biWidth = kWidth;
    format.biHeight = kHeight;
    format.biBitCount = 12;
    format.biCompression = static_cast<uint32_t>(ZEV_Fourcc("I420"));
    format.biSizeImage = kWidth * kHeight * 3 / 2;
    encoder.SetInputFormat(format);
    encoder.m_codecIndex = codecIndex;
    encoder.m_bitRate = kBitRate;
    encoder.m_frameRate = kFrameRate;
    encoder.m_keyFrameInterval = kKeyInterval;
    encoder.Init();
}

void BM_SendVideo_Ours(benchmark::State& state)
{
    LoopbackSink sink;
    CameraConnection connection;
    const std::string items =
        "video_codec_idx=6?s_image_width=640?s_image_height=480?s_image_fps=" + std::to_string(kFrameRate) +
        "?s_bitrate=" + std::to_string(kBitRate) + "?s_k_interval=" + std::to_string(kKeyInterval) +
        "?s_dest_address=127.0.0.1?s_dest_port=" + std::to_string(sink.port);
    connection.Configuration().SetValue(items.c_str());
    if (!connection.CreateVideoSender()) {
        state.SkipWithError("no sender");
        return;
    }
    for (auto _ : state) {
        zev::AdvanceClockForTest(kFrameMs);
        connection.VideoInputEvent().Set(); // the camera's new picture
        connection.SendVideo();
    }
    if (connection.next != state.iterations())
        state.SkipWithError("pictures were thinned out");
}

void BM_SendVideo_Reference(benchmark::State& state)
{
    LoopbackSink sink;
    const std::vector<std::vector<uint8_t>> pictures = Pictures();
    CZEV_VideoEncoder encoder;
    OpenEncoder(encoder, 6);
    CZEV_VideoSender sender;
    sender.localAddress = "0.0.0.0";
    sender.Open();
    sender.Connection().AddDestination("127.0.0.1", sink.port);
    std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2);
    uint8_t* planes[4] = {picture.data(), picture.data() + kWidth * kHeight,
                          picture.data() + kWidth * kHeight * 5 / 4, nullptr};
    const int strides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    std::vector<uint8_t> encoded(picture.size());
    uint32_t n = 0;
    for (auto _ : state) {
        zev::AdvanceClockForTest(kFrameMs);
        CopyPicture(pictures[n++ % kPictures], planes, strides);
        uint32_t length = static_cast<uint32_t>(encoded.size());
        bool key = false;
        encoder.Encode(planes, strides, encoded.data(), &length, &key);
        benchmark::DoNotOptimize(sender.Send(encoded.data(), length, n, 119));
    }
}

// The payloads of the pictures, from a key frame on.
std::vector<std::vector<uint8_t>> Payloads()
{
    CZEV_VideoEncoder encoder;
    OpenEncoder(encoder, 6);
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<uint8_t> encoded(kWidth * kHeight * 3 / 2);
    for (const std::vector<uint8_t>& picture : Pictures()) {
        const uint8_t* planes[4] = {picture.data(), picture.data() + kWidth * kHeight,
                                    picture.data() + kWidth * kHeight * 5 / 4, nullptr};
        const int strides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
        uint32_t length = static_cast<uint32_t>(encoded.size());
        bool key = false;
        encoder.Encode(planes, strides, encoded.data(), &length, &key);
        payloads.emplace_back(encoded.begin(), encoded.begin() + length);
    }
    return payloads;
}

std::shared_ptr<CZEV_VideoDecoder> OpenDecoder()
{
    auto decoder = std::make_shared<CZEV_VideoDecoder>();
    ZEV_BitmapInfoHeader format;
    format.biWidth = kWidth;
    format.biHeight = kHeight;
    format.biBitCount = 12;
    format.biCompression = static_cast<uint32_t>(ZEV_Fourcc("I420"));
    format.biSizeImage = kWidth * kHeight * 3 / 2;
    decoder->SetOutputFormat(format);
    decoder->m_codecIndex = 6;
    decoder->Init();
    return decoder;
}

void BM_OnVideoFrame_Ours(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> payloads = Payloads();
    std::vector<CZEV_Packet> frames(payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        frames[i].SetSize(static_cast<uint32_t>(payloads[i].size()));
        std::memcpy(frames[i].GetData(), payloads[i].data(), payloads[i].size());
        frames[i].timestamp = static_cast<uint32_t>(i * 50);
    }
    CZEV_TLVideoReceiverThread receiver(OpenDecoder(), 15);
    size_t n = 0;
    for (auto _ : state)
        receiver.OnVideoFrame(frames[n++ % frames.size()]);
    if (receiver.GetFrameCount() == 0)
        state.SkipWithError("nothing decoded");
}

void BM_OnVideoFrame_Reference(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> payloads = Payloads();
    std::shared_ptr<CZEV_VideoDecoder> decoder = OpenDecoder();
    std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2);
    uint8_t* planes[4] = {picture.data(), picture.data() + kWidth * kHeight,
                          picture.data() + kWidth * kHeight * 5 / 4, nullptr};
    const int strides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    size_t n = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& payload = payloads[n++ % payloads.size()];
        bool changed = false;
        benchmark::DoNotOptimize(decoder->Decode(payload.data(), static_cast<uint32_t>(payload.size()),
                                                 planes, strides, &changed));
    }
}

// The bare decode plus the one copy of each picture into a ring of 15 slots that the receiver's
// ring makes: the floor of the receiver's work with the copy it is built with.
void BM_OnVideoFrameWithCopy_Reference(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> payloads = Payloads();
    std::shared_ptr<CZEV_VideoDecoder> decoder = OpenDecoder();
    std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2);
    uint8_t* planes[4] = {picture.data(), picture.data() + kWidth * kHeight,
                          picture.data() + kWidth * kHeight * 5 / 4, nullptr};
    const int strides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    std::vector<std::vector<uint8_t>> slots(15, std::vector<uint8_t>(picture.size()));
    size_t n = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& payload = payloads[n % payloads.size()];
        bool changed = false;
        if (decoder->Decode(payload.data(), static_cast<uint32_t>(payload.size()), planes, strides,
                            &changed) == 0)
            std::memcpy(slots[n % slots.size()].data(), picture.data(), picture.size());
        benchmark::DoNotOptimize(slots[n % slots.size()].data());
        ++n;
    }
}

} // namespace

BENCHMARK(BM_SendVideo_Ours)->Name("SendVideo640x480Vp8:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendVideo_Reference)->Name("SendVideo640x480Vp8:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnVideoFrame_Ours)->Name("OnVideoFrame640x480Vp8:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnVideoFrame_Reference)->Name("OnVideoFrame640x480Vp8:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnVideoFrame_Ours)
    ->Name("OnVideoFrame640x480Vp8WithRingCopy:ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnVideoFrameWithCopy_Reference)
    ->Name("OnVideoFrame640x480Vp8WithRingCopy:reference")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
