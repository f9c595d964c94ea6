// One sharing step of a 1920 x 1080 screen in mode 5 as the connection's screen thread runs it
// (the screen's event, the fetch of its I420 image, the image manager's encode, the 29-byte
// header and the RTP packets of the frame to a loopback sink), beside a bare
// CZEV_VideoEncoder::Encode with the settings the image manager gives it and one sendto per 1088
// bytes of the same frame.
#include "codecs/CZEV_VideoEncoder.h"
#include "core/Clock.h"
#include "core/Configuration.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "pipeline/CZEV_TLConnection.h"

#include "loopback_sink.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kImageHeight = 1088; // rounded up to the codec modes' unit of 16
constexpr uint32_t kPictures = 10;
constexpr uint32_t kFrameRate = 20;
constexpr int64_t kFrameMs = 1000 / kFrameRate;
constexpr uint32_t kPayload = 1088;

// A screen's worth of pictures: text-like rows over a ramp, a band that moves by picture.
std::vector<std::vector<uint8_t>> Pictures()
{
    std::vector<std::vector<uint8_t>> pictures;
    const size_t luma = static_cast<size_t>(kWidth) * kImageHeight;
    for (uint32_t n = 0; n < kPictures; ++n) {
        // Filling with 128 makes both chroma planes neutral grey; the loops below write only the
        // luma plane, the first 1920 * 1088 = 2088960 bytes.
        std::vector<uint8_t> picture(luma * 3 / 2, 128);
        for (uint32_t y = 0; y < kImageHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool ink = (y % 20) < 12 && ((x * 7 + y * 3) % 11) < 4;
                // The band is 40 rows high and moves down by its own height: rows 100 to 139 in
                // picture 0, 460 to 499 in picture 9, then back to row 100 when the pictures
                // repeat. Ink is drawn over it.
                const bool band = y >= 100 + n * 40 && y < 140 + n * 40;
                picture[y * kWidth + x] = ink ? 30 : static_cast<uint8_t>(band ? 90 : 200 + x % 40);
            }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

void CopyPicture(const std::vector<uint8_t>& picture, uint8_t* const planes[3], const int strides[3])
{
    const size_t luma = static_cast<size_t>(kWidth) * kImageHeight;
    // The source is packed without gaps: U follows the luma plane and V starts a quarter of that
    // plane's size later, at 5 / 4. Copying row by row lets the destination have wider strides.
    const uint8_t* source[3] = {picture.data(), picture.data() + luma, picture.data() + luma * 5 / 4};
    const uint32_t rowBytes[3] = {kWidth, kWidth / 2, kWidth / 2};
    const uint32_t rows[3] = {kImageHeight, kImageHeight / 2, kImageHeight / 2};
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < rows[p]; ++y)
            std::memcpy(planes[p] + static_cast<size_t>(y) * static_cast<size_t>(strides[p]),
                        source[p] + static_cast<size_t>(y) * rowBytes[p], rowBytes[p]);
}

// A connection whose screen input gives the next picture, as the endpoint's fetch does.
class ScreenConnection : public CZEV_TLConnection
{
public:
    // Stop has to run here, while the pictures and the overridden GetInputScreen still exist; from
    // the base class's destructor a virtual call would no longer reach them.
    ~ScreenConnection() override { Stop(); }
    bool GetInputAudio(int16_t*, uint32_t, uint32_t, uint32_t) override { return false; }
    bool GetInputVideo(uint8_t* [3], int32_t[3], uint32_t, uint32_t, int32_t*, uint64_t*) override { return false; }
    bool GetInputScreen(uint8_t* planes[3], int32_t strides[3], uint32_t* width, uint32_t* height,
                        uint32_t* pictureWidth, uint32_t* pictureHeight, uint32_t* fourcc) override
    {
        const auto i420 = static_cast<uint32_t>(ZEV_Fourcc("I420"));
        // The planes are allocated only when the caller brings none. They are handed back through
        // the arguments and never freed here, so a caller that passes them in again spares the
        // allocation.
        if (!planes[0]) {
            uint8_t* made[4] = {nullptr, nullptr, nullptr, nullptr};
            int madeStrides[4] = {0, 0, 0, 0};
            CZEV_ImageResize::AllocImage(made, madeStrides, kWidth, kImageHeight, i420);
            for (int p = 0; p < 3; ++p) {
                planes[p] = made[p];
                strides[p] = madeStrides[p];
            }
        }
        const int s[3] = {strides[0], strides[1], strides[2]};
        // The counter next goes up with each fetch and wraps through the ten pictures. The image
        // size reported is the padded 1920 x 1088, while the picture size keeps to the visible
        // 1080 rows.
        CopyPicture(pictures[next++ % kPictures], planes, s);
        *width = kWidth;
        *height = kImageHeight;
        *pictureWidth = kWidth;
        *pictureHeight = kHeight;
        *fourcc = i420;
        return true;
    }
    std::vector<std::vector<uint8_t>> pictures = Pictures();
    uint32_t next = 0;
};

void BM_ShareStep_Ours(benchmark::State& state)
{
    // Declared before the connection, so the sink is destroyed after it; its port also goes into
    // the settings below.
    LoopbackSink sink;
    ScreenConnection connection;
    const std::string items = "ss_codec=5?ss_fps=" + std::to_string(kFrameRate) +
                              "?s_dest_address=127.0.0.1?ss_dest_port=" + std::to_string(sink.port);
    connection.Configuration().SetValue(items.c_str());
    if (!connection.CreateScreenSender()) {
        state.SkipWithError("no screen sender");
        return;
    }
    for (auto _ : state) {
        // Moving the clock by one frame interval replaces 50 ms of waiting, so the pictures come
        // at 20 per second in clock time while the loop runs at full speed.
        zev::AdvanceClockForTest(kFrameMs);
        connection.ScreenInputEvent().Set(); // the screen's new picture
        connection.SendScreen();
    }
    // One step must fetch exactly one picture. Steps that returned without a fetch would pull the
    // average down, so such a run counts as an error.
    if (connection.next != state.iterations())
        state.SkipWithError("pictures were skipped");
}

void BM_ShareStep_Reference(benchmark::State& state)
{
    LoopbackSink sink;
    const std::vector<std::vector<uint8_t>> pictures = Pictures();
    // The image manager's encoder settings: the padded I420 image, 250 kbit/s, 20 frames/s, a key
    // frame every 4 s, screen content, VP8.
    CZEV_VideoEncoder encoder;
    ZEV_BitmapInfoHeader format;
    format.biWidth = kWidth;
    format.biHeight = kImageHeight;
    format.biBitCount = 12;
    format.biCompression = static_cast<uint32_t>(ZEV_Fourcc("I420"));
    format.biSizeImage = kWidth * kImageHeight * 3 / 2;
    encoder.SetInputFormat(format);
    encoder.m_bitRate = 250;
    encoder.m_frameRate = kFrameRate;
    // Counted in frames: 4 s at 20 frames/s make 80.
    encoder.m_keyFrameInterval = kFrameRate * 4;
    encoder.m_screenContent = true;
    encoder.m_codecIndex = VIDEO_CODEC_VP8;
    if (encoder.Init() != 0) {
        state.SkipWithError("no encoder");
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sink.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kImageHeight * 3 / 2);
    const size_t luma = static_cast<size_t>(kWidth) * kImageHeight;
    uint8_t* planes[4] = {picture.data(), picture.data() + luma, picture.data() + luma * 5 / 4, nullptr};
    const int strides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    // Four bytes a pixel, 8355840 in all, against 3133440 for the raw I420 image.
    std::vector<uint8_t> encoded(static_cast<size_t>(kWidth) * kImageHeight * 4);
    // The first 12 bytes, the length of a fixed RTP header, are never written and stay zero; the
    // payload goes behind them.
    std::vector<uint8_t> datagram(12 + kPayload);
    uint32_t n = 0;
    for (auto _ : state) {
        zev::AdvanceClockForTest(kFrameMs);
        CopyPicture(pictures[n++ % kPictures], planes, strides);
        // The variable goes in as the buffer's capacity and comes back as the frame's size, so it
        // has to be reset for each picture.
        uint32_t length = static_cast<uint32_t>(encoded.size());
        bool key = false;
        const uint8_t* in[4] = {planes[0], planes[1], planes[2], nullptr};
        encoder.Encode(in, strides, encoded.data(), &length, &key);
        // A frame of 2500 bytes leaves as chunks of 1088, 1088 and 324, in datagrams of 1100, 1100
        // and 336 bytes. An empty frame sends nothing.
        for (uint32_t offset = 0; offset < length; offset += kPayload) {
            const uint32_t chunk = std::min(kPayload, length - offset);
            std::memcpy(datagram.data() + 12, encoded.data() + offset, chunk);
            sendto(fd, datagram.data(), 12 + chunk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        benchmark::DoNotOptimize(length);
    }
    close(fd);
}

} // namespace

BENCHMARK(BM_ShareStep_Ours)->Name("screen_share_step_1080p:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShareStep_Reference)->Name("screen_share_step_1080p:reference")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
