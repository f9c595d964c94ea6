// A light channel's frame read as the light render thread makes it (the connection's receiver-light
// lock and the channel's lock, the compressed frame copied into the frame buffer, the rest zero
// filled, the decode into the render thread's picture) per 160 x 120 VP8 key frame, beside the
// bare Decode of the same payload by a decoder of the same output format.
#include "codecs/CZEV_VideoDecoder.h"
#include "codecs/CZEV_VideoEncoder.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "pipeline/CZEV_TLConnection.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
const uint32_t kI420 = static_cast<uint32_t>(ZEV_Fourcc("I420"));

class BenchConnection : public CZEV_TLConnection
{
public:
    ~BenchConnection() override { Stop(); }
    bool GetInputAudio(int16_t*, uint32_t, uint32_t, uint32_t) override { return false; }
    bool GetInputVideo(uint8_t* [3], int32_t[3], uint32_t, uint32_t, int32_t*, uint64_t*) override
    {
        return false;
    }
    bool GetInputScreen(uint8_t* [3], int32_t[3], uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                        uint32_t*) override
    {
        return false;
    }
};

// A VP8 key frame of a 160 x 120 gradient, as the light sender's encoder writes it.
std::vector<uint8_t> KeyFrame()
{
    CZEV_VideoEncoder encoder;
    ZEV_BitmapInfoHeader format;
    format.biWidth = kWidth;
    format.biHeight = kHeight;
    format.biBitCount = 12;
    format.biCompression = kI420;
    format.biSizeImage = kWidth * kHeight * 3 / 2;
    encoder.m_codecIndex = VIDEO_CODEC_VP8;
    encoder.m_keyFrameInterval = 1;
    encoder.SetInputFormat(format);
    encoder.Init();
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    CZEV_ImageResize::AllocImage(planes, strides, kWidth, kHeight, kI420);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            planes[0][y * strides[0] + x] = static_cast<uint8_t>(x + y);
    std::vector<uint8_t> payload(100000);
    uint32_t length = static_cast<uint32_t>(payload.size());
    bool key = false;
    encoder.Encode(planes, strides, payload.data(), &length, &key);
    ZEV_FreePlanes(planes[0]);
    payload.resize(length);
    return payload;
}

uint16_t FreeEvenPort()
{
    for (uint16_t port = 41000; port < 60000; port += 2) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    return 0;
}

struct Picture
{
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    size_t size = CZEV_ImageResize::AllocImage(planes, strides, kWidth, kHeight, kI420);
    ~Picture() { ZEV_FreePlanes(planes[0]); }
};

void LightFrameRead(benchmark::State& state)
{
    const std::vector<uint8_t> payload = KeyFrame();
    BenchConnection connection;
    const std::string items = "rl_channels=1?video_codec_idx=6?r_local_address=127.0.0.1?r_source_address=127.0.0.1?rl_image_width=160"
                              "?rl_image_height=120?rl_image_fourcc=" +
                              std::to_string(kI420) + "?rl_local_port=1 " + std::to_string(FreeEvenPort());
    connection.Configuration().SetValue(items.c_str());
    if (!connection.StartVideoReceiverLight()) {
        state.SkipWithError("no light receiver");
        return;
    }
    CZEV_VideoReceiverLight* light = connection.ReceiverLight();
    // Its thread would hold the channel lock while it waits for datagrams: the frame is put in
    // by hand instead, as a received one lies there.
    light->Stop();
    Picture picture;
    for (auto _ : state) {
        {
            CZEV_AutoLock lock(light->ChannelLock(0));
            CZEV_Packet& frame = light->Frame(0);
            frame.SetSize(static_cast<uint32_t>(payload.size()));
            std::memcpy(frame.GetData(), payload.data(), payload.size());
            light->FrameReady(0) = true;
        }
        if (!connection.GetVideoReceiverLightFrame(0, picture.planes, picture.strides,
                                                   static_cast<uint32_t>(picture.size)))
            state.SkipWithError("no picture");
    }
}

void BareDecode(benchmark::State& state)
{
    const std::vector<uint8_t> payload = KeyFrame();
    CZEV_VideoDecoder decoder;
    decoder.m_codecIndex = VIDEO_CODEC_VP8;
    ZEV_BitmapInfoHeader format;
    format.biWidth = kWidth;
    format.biHeight = kHeight;
    format.biBitCount = 12;
    format.biCompression = kI420;
    format.biSizeImage = kWidth * kHeight * 3 / 2;
    decoder.SetOutputFormat(format);
    decoder.Init();
    Picture picture;
    std::vector<uint8_t> copy(payload);
    for (auto _ : state) {
        // The reference also puts the payload in place once per picture.
        std::memcpy(copy.data(), payload.data(), payload.size());
        bool sizeChanged = false;
        if (decoder.Decode(copy.data(), static_cast<uint32_t>(copy.size()), picture.planes, picture.strides,
                           &sizeChanged) != 0)
            state.SkipWithError("no picture");
    }
}

} // namespace

BENCHMARK(LightFrameRead)->Name("LightFrameRead:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BareDecode)->Name("LightFrameRead:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
