// The viewing side of the screen-sharing engine against frames a plain socket sends: hand-made
// mode-1 blocks and codec frames rendered with the sharer's pointer, the mode followed packet by
// packet, size changes, mode-9 gathering, refusals, bad input, and image requests against the
// receive thread.
#include "FreePorts.h"
#include "ScreenWire.h"
#include "core/Configuration.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"
#include "core/tests/TestWaits.h"
#include "screen/ScreenSharing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using screenwire::Header;

constexpr uint32_t Fourcc(const char (&code)[5])
{
    return static_cast<uint32_t>(ZEV_Fourcc(code));
}

using mediatest::Eventually;

struct Image
{
    int32_t result = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;
    std::vector<uint8_t> pixels; // BGRA rows of width x 4 bytes
    const uint8_t* Pixel(uint32_t x, uint32_t y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// One request as the render thread makes it, for a BGRA image of `width` x `height`.
Image Request(CZEV_ScreenSharing& engine, uint32_t width, uint32_t height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.fourcc = Fourcc("BGRA");
    image.pixels.assign(static_cast<size_t>(width) * height * 4 + 64, 0);
    uint8_t* planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(width * 4), 0, 0, 0};
    image.result = engine.GetScreenImage(planes, strides, image.width, image.height, image.fourcc);
    return image;
}

// The next picture of that size (asking at that size until one is given).
bool Picture(CZEV_ScreenSharing& engine, uint32_t width, uint32_t height, Image& image)
{
    return Eventually([&] {
        image = Request(engine, width, height);
        return image.result == 1;
    });
}

// A BGRA picture, rows top to bottom, with a dark mark near the top-left corner.
std::vector<uint8_t> TestPicture(uint32_t w, uint32_t h, uint32_t seed)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>((x + y + seed * 40) / 4);
            p[3] = 0xFF;
            if (x > w / 10 && x < w / 4 && y > h / 10 && y < h / 4)
                p[0] = p[1] = p[2] = 16;
        }
    return pixels;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t w, uint32_t h)
{
    double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; i += 4)
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            sum += d * d;
        }
    const double mse = sum / (3.0 * w * h);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// One encoded VP8 frame (mode 5) of a picture given as I420 rows top to bottom, as the sharing
// side's connection hands its pictures to the encoder.
std::vector<uint8_t> CodecFrame(const std::vector<uint8_t>& bgra, uint32_t w, uint32_t h)
{
    uint8_t* i420[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    EXPECT_GT(CZEV_ImageResize::AllocImage(i420, strides, static_cast<int>(w), static_cast<int>(h), Fourcc("I420")),
              0u);
    CZEV_ImageResize converter;
    EXPECT_TRUE(converter.Init(static_cast<int>(w), static_cast<int>(h), Fourcc("BGRA"), static_cast<int>(w),
                               static_cast<int>(h), Fourcc("I420")));
    converter.SetFlip(false);
    const uint8_t* in[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int inStrides[4] = {static_cast<int>(w * 4), 0, 0, 0};
    converter.Convert(in, inStrides, i420, strides);
    CZEV_ImageManager encoder(16, 16);
    encoder.mode = 5;
    encoder.bitRate = 2000;
    ZEV_BitmapInfoHeader format;
    format.biWidth = static_cast<int32_t>(w);
    format.biHeight = static_cast<int32_t>(h);
    format.biBitCount = 12;
    format.biCompression = Fourcc("I420");
    format.biSizeImage = w * h * 3 / 2;
    std::vector<uint8_t> out(w * h * 4);
    const uint8_t* planes[4] = {i420[0], i420[1], i420[2], nullptr};
    const int32_t length = encoder.Encode(format, planes, strides, out.data(), static_cast<uint32_t>(out.size()));
    ZEV_FreePlanes(i420[0]);
    EXPECT_GT(length, 0);
    out.resize(static_cast<size_t>(std::max(length, 0)));
    return out;
}

std::vector<uint8_t> ZlibBlock(uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> raw(100 * 100 * 4);
    for (size_t i = 0; i < raw.size(); i += 4) {
        raw[i] = b;
        raw[i + 1] = g;
        raw[i + 2] = r;
        raw[i + 3] = 0xFF;
    }
    std::vector<uint8_t> packed(compressBound(raw.size()));
    uLongf size = packed.size();
    EXPECT_EQ(compress(packed.data(), &size, raw.data(), raw.size()), Z_OK);
    packed.resize(size);
    return packed;
}

Header BlockHeader(uint16_t width, uint16_t height, uint16_t block, uint16_t x, uint16_t y)
{
    Header h;
    h.mode = 1;
    h.bytesPerPixel = 4;
    h.width = width;
    h.height = height;
    h.imageSize = static_cast<uint32_t>(width) * height * 4;
    h.blockIndex = block;
    h.cursorX = x;
    h.cursorY = y;
    return h;
}

Header CodecHeader(uint8_t mode, uint16_t width, uint16_t height, uint16_t x = 0, uint16_t y = 0)
{
    Header h;
    h.mode = mode;
    h.bytesPerPixel = 4;
    h.width = width;
    h.height = height;
    h.imageSize = static_cast<uint32_t>(width) * height * 4;
    h.cursorX = x;
    h.cursorY = y;
    return h;
}

class Viewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = zev::test::FreeEvenPortBase("127.0.0.1");
        ASSERT_NE(port, 0);
        engine.bindAddress = "127.0.0.1";
        engine.localPort = port;
        engine.multicastGroup = "127.0.0.1";
        engine.verticalFlip = true; // as the endpoint sets it for BGRA output
        ASSERT_EQ(engine.Init(), 0);
        ASSERT_TRUE(engine.Start());
    }
    void TearDown() override { engine.Stop(); }

    void Send(const Header& header, const std::vector<uint8_t>& payload, uint32_t timestamp = 0)
    {
        stamp = timestamp ? timestamp : stamp + 50;
        peer.SendFrame(port, screenwire::MakeFrame(header, payload), stamp);
    }
    bool CursorIs(uint16_t x, uint16_t y)
    {
        return Eventually([&] {
            uint16_t cx = 0, cy = 0;
            engine.GetCursor(cx, cy);
            return cx == x && cy == y;
        });
    }
    // Two blocks side by side: a 200 x 100 picture, block 0 dark blue, block 1 orange. Only the
    // second carries the pointer (x, y): once it is in force, both blocks are placed.
    void SendTwoBlocks(uint16_t x, uint16_t y)
    {
        Send(BlockHeader(200, 100, 0, 60000, 60000), ZlibBlock(90, 10, 10));
        Send(BlockHeader(200, 100, 1, x, y), ZlibBlock(20, 120, 240));
    }

    CZEV_ScreenSharing engine{false};
    screenwire::Socket peer;
    uint16_t port = 0;
    uint32_t stamp = 1000;
};

} // namespace

TEST_F(Viewer, BlocksThenCodecFramesAreRenderedWithTheSharersPointer)
{
    // Before any picture nothing is given and no size is reported.
    Image none = Request(engine, 16, 16);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.width, 16u);

    SendTwoBlocks(5, 6);
    ASSERT_TRUE(CursorIs(5, 6));
    // A request at another size answers 0 with the current size and fourcc.
    Image image = Request(engine, 64, 64);
    EXPECT_EQ(image.result, 0);
    EXPECT_EQ(image.width, 200u);
    EXPECT_EQ(image.height, 100u);
    EXPECT_EQ(image.fourcc, Fourcc("BGRA"));
    ASSERT_TRUE(Picture(engine, 200, 100, image));
    for (const auto& [x, y] : {std::make_pair(0u, 0u), std::make_pair(99u, 99u), std::make_pair(50u, 20u)}) {
        EXPECT_EQ(image.Pixel(x, y)[0], 90);
        EXPECT_EQ(image.Pixel(x, y)[2], 10);
        EXPECT_EQ(image.Pixel(x + 100, y)[0], 20);
        EXPECT_EQ(image.Pixel(x + 100, y)[1], 120);
        EXPECT_EQ(image.Pixel(x + 100, y)[2], 240);
    }
    EXPECT_EQ(engine.mode.load(), 1u);

    // The sharer switches to mode 5: the first codec frame rebuilds the decoder and the requests
    // take the decoded picture (of another size) from then on.
    const std::vector<uint8_t> picture = TestPicture(320, 240, 1);
    Send(CodecHeader(5, 320, 240, 300, 200), CodecFrame(picture, 320, 240));
    ASSERT_TRUE(CursorIs(300, 200));
    EXPECT_EQ(engine.mode.load(), 5u);
    image = Request(engine, 200, 100);
    EXPECT_EQ(image.result, 0);
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 240u);
    ASSERT_TRUE(Picture(engine, 320, 240, image));
    // Row 0 of the sharer's picture is row 0 of the viewer's (a flip scores far lower).
    EXPECT_GT(Psnr(image.pixels, picture, 320, 240), 28.0);

    // A size change.
    const std::vector<uint8_t> wider = TestPicture(480, 272, 2);
    Send(CodecHeader(5, 480, 272, 1, 2), CodecFrame(wider, 480, 272));
    ASSERT_TRUE(CursorIs(1, 2));
    ASSERT_TRUE(Picture(engine, 480, 272, image));
    EXPECT_GT(Psnr(image.pixels, wider, 480, 272), 28.0);
}

TEST_F(Viewer, BadFramesAreSkippedAndThePictureStaysAsItWas)
{
    SendTwoBlocks(5, 6);
    ASSERT_TRUE(CursorIs(5, 6));
    Image before;
    ASSERT_TRUE(Picture(engine, 200, 100, before));

    // Each bad frame would paint block 0 green and move the pointer.
    const std::vector<uint8_t> green = ZlibBlock(0, 255, 0);
    std::vector<uint8_t> foreign = screenwire::MakeFrame(BlockHeader(200, 100, 0, 9, 9), green);
    foreign[0] = 'X';
    peer.SendFrame(port, foreign, stamp += 50);
    std::vector<uint8_t> highMode = screenwire::MakeFrame(BlockHeader(200, 100, 0, 9, 9), green);
    highMode[2] = 10;
    peer.SendFrame(port, highMode, stamp += 50);
    std::vector<uint8_t> shortFrame = screenwire::MakeFrame(BlockHeader(200, 100, 0, 9, 9), {});
    shortFrame.resize(20);
    peer.SendFrame(port, shortFrame, stamp += 50);
    Send(BlockHeader(7681, 100, 0, 9, 9), green);
    Send(BlockHeader(200, 4321, 0, 9, 9), green);
    Header wrongSize = BlockHeader(200, 100, 0, 9, 9);
    wrongSize.imageSize = 12345;
    Send(wrongSize, green);
    Send(BlockHeader(200, 100, 7, 9, 9), green); // outside the grid
    peer.SendFrame(port, screenwire::MakeFrame(BlockHeader(200, 100, 0, 9, 9), green), stamp += 50, 112);
    Send(BlockHeader(200, 100, 0, 9, 9), {0x78, 0x9C, 0x01, 0x02}); // damaged zlib stream
    // A sentinel: block 1 again, unchanged, with a new pointer.
    Send(BlockHeader(200, 100, 1, 7, 8), ZlibBlock(20, 120, 240));
    ASSERT_TRUE(CursorIs(7, 8));
    Image after;
    ASSERT_TRUE(Picture(engine, 200, 100, after));
    EXPECT_EQ(after.pixels, before.pixels);
}

TEST_F(Viewer, ModeNinePartitionsAreGatheredUntilTheNextFramesFirst)
{
    auto partition = [](size_t bytes, uint8_t fill) {
        std::vector<uint8_t> p(4 + bytes, fill);
        p[0] = 0xA0; // the encoder's marker
        p[1] = p[2] = p[3] = 0;
        return p;
    };
    const Header header = CodecHeader(9, 320, 240, 4, 4);
    // Three partitions of 4 + 100, 4 + 50 and 4 + 30 bytes under one timestamp.
    Send(header, partition(100, 1), 1000);
    Send(header, partition(50, 2), 1000);
    Send(header, partition(30, 3), 1000);
    ASSERT_TRUE(Eventually([&] { return engine.PartitionLength() == 184; }));
    EXPECT_EQ(engine.LastPartitionFrameLength(), 0u);
    // 40 ms later: the gathered frame goes to the decoder as one buffer of 184 bytes.
    Send(header, partition(20, 4), 1040);
    ASSERT_TRUE(Eventually([&] { return engine.LastPartitionFrameLength() == 184; }));
    EXPECT_EQ(engine.PartitionLength(), 24u);
    EXPECT_EQ(engine.mode.load(), 9u);
    // Exactly 1 ms on is still the same frame; 2 ms on is the next.
    Send(header, partition(10, 5), 1041);
    ASSERT_TRUE(Eventually([&] { return engine.PartitionLength() == 34; }));
    Send(header, partition(5, 6), 1043);
    ASSERT_TRUE(Eventually([&] { return engine.LastPartitionFrameLength() == 34; }));
    EXPECT_EQ(engine.PartitionLength(), 9u);

    // Dropped before anything is copied: a partition shorter than its marker, headers announcing
    // more than 7680 x 4320, a frame shorter than the header. Each is followed by nothing; the
    // sentinel partition shows that none of them was gathered.
    Send(header, {0xA0, 0, 0}, 1043);
    Send(CodecHeader(9, 7681, 240), partition(50, 7), 1043);
    Send(CodecHeader(9, 320, 4321), partition(50, 7), 1043);
    std::vector<uint8_t> shortFrame = screenwire::MakeFrame(header, {});
    shortFrame.resize(28);
    peer.SendFrame(port, shortFrame, 1043);
    Send(header, partition(1, 8), 1043);
    ASSERT_TRUE(Eventually([&] { return engine.PartitionLength() == 10; }));
    EXPECT_EQ(engine.LastPartitionFrameLength(), 34u);
}

TEST(ViewerRefusals, AnOutputFourccItCannotGiveFailsInitAndTheThreadEndsAtOnce)
{
    for (const char* code : {"NV12", "RGB2", "NONE"}) {
        SCOPED_TRACE(code);
        CZEV_ScreenSharing engine(false);
        engine.bindAddress = "127.0.0.1";
        engine.localPort = zev::test::FreeEvenPortBase("127.0.0.1");
        engine.outputFourcc = static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 |
                              static_cast<uint32_t>(code[2]) << 16 | static_cast<uint32_t>(code[3]) << 24;
        EXPECT_EQ(engine.Init(), ZEV_E_FAIL);
        EXPECT_EQ(engine.Receiver(), nullptr);
        EXPECT_NE(engine.ImageManager(), nullptr);
        EXPECT_EQ(engine.Step(), kZEV_ThreadEnd);
        EXPECT_TRUE(engine.Start());
        EXPECT_TRUE(engine.Stop());
    }
    // A port the RTP session refuses: no session, and the thread ends rather than spin.
    CZEV_ScreenSharing engine(false);
    engine.bindAddress = "127.0.0.1";
    engine.localPort = 1; // odd: the RTP session refuses it
    EXPECT_EQ(engine.Init(), ZEV_E_FAIL);
    EXPECT_EQ(engine.Step(), kZEV_ThreadEnd);
}

// The render thread's requests against the receive thread, through block and codec frames of
// changing sizes (also run by the tsan preset).
TEST_F(Viewer, ImageRequestsAgainstTheReceiveThread)
{
    std::atomic<bool> done{false};
    std::atomic<int> given{0};
    std::thread render([&] {
        uint32_t width = 16, height = 16;
        while (!done.load()) {
            Image image = Request(engine, width, height);
            if (image.result == 1) {
                ++given;
            } else if (image.width != width || image.height != height) {
                width = image.width;
                height = image.height;
            }
            uint16_t x = 0, y = 0;
            engine.GetCursor(x, y);
        }
    });
    const std::vector<uint8_t> small = CodecFrame(TestPicture(320, 240, 3), 320, 240);
    const std::vector<uint8_t> large = CodecFrame(TestPicture(480, 272, 4), 480, 272);
    for (uint16_t round = 1; round <= 12; ++round) {
        SendTwoBlocks(round, 0);
        Send(CodecHeader(5, round % 2 ? 320 : 480, round % 2 ? 240 : 272, round, 1), round % 2 ? small : large);
        ASSERT_TRUE(CursorIs(round, 1));
    }
    ASSERT_TRUE(Eventually([&] { return given.load() > 0; }));
    done = true;
    render.join();
}

// Found by the viewer fuzzer: a small decoded frame, then a larger block picture, then a codec
// frame refused before decoding (the mode is 5 again, the picture's size the block picture's):
// an image request read past the small decoded image. It now reads nothing outside it.
TEST(ViewerModeChanges, ACodecRequestAfterALargerBlockPictureReadsOnlyTheDecodedImage)
{
    CZEV_ScreenSharing engine(false);
    engine.bindAddress = "127.0.0.1";
    engine.localPort = 0;
    engine.multicastGroup = "127.0.0.1";
    engine.verticalFlip = true;
    ASSERT_EQ(engine.Init(), 0);
    auto handle = [&](const Header& h, const std::vector<uint8_t>& payload, uint32_t timestamp) {
        const std::vector<uint8_t> frame = screenwire::MakeFrame(h, payload);
        engine.HandleFrame(frame.data(), static_cast<uint32_t>(frame.size()), timestamp);
    };
    const std::vector<uint8_t> small = TestPicture(64, 48, 1);
    handle(CodecHeader(5, 64, 48), CodecFrame(small, 64, 48), 100);
    Image image = Request(engine, 64, 48);
    ASSERT_EQ(image.result, 1);
    handle(BlockHeader(640, 480, 0, 1, 1), ZlibBlock(1, 2, 3), 200);
    Header refused = CodecHeader(5, 640, 480);
    refused.imageSize = 1;
    handle(refused, {1, 2, 3, 4}, 300);
    EXPECT_EQ(engine.mode.load(), 5u);
    image = Request(engine, 64, 48);
    EXPECT_EQ(image.result, 0);
    image = Request(engine, image.width, image.height);
    EXPECT_EQ(image.result, 0);
    // The next codec frame of a size of its own is shown again.
    const std::vector<uint8_t> next = TestPicture(96, 64, 2);
    handle(CodecHeader(5, 96, 64), CodecFrame(next, 96, 64), 400);
    image = Request(engine, 96, 64);
    EXPECT_EQ(image.result, 1);
}
