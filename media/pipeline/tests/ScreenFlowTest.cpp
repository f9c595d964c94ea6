// The screen sender (images from the endpoint's screen input into the sharing side's engine, read
// on the wire by a plain socket), the screen receiver's settings and the screen render thread
// that delivers the viewed screen from a real sharer. Run in a network namespace of the test's
// own (netns-run.sh): the engines bind the any-address as the configuration has them.
#include "FreePorts.h"
#include "ScreenWire.h"
#include "ServiceTestSupport.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"
#include "pipeline/CZEV_TLEndPoint.h"
#include "pipeline/ScreenRenderThread.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using screenwire::Header;
using screenwire::RtpFrame;
using servicetest::Drain;
using servicetest::Eventually;
using servicetest::Fourcc;
using servicetest::Set;

#define REQUIRE_NAMESPACE()                                                                                 \
    if (std::getenv("ZEV_NO_NETNS"))                                                                        \
    GTEST_SKIP() << "no network namespace here"

bool Has(const std::vector<std::string>& texts, const std::string& text)
{
    for (const auto& t : texts)
        if (t.find(text) != std::string::npos)
            return true;
    return false;
}

// A host picture in BGRA whose bytes depend on `seed`.
void PutHostPicture(CZEV_TLEndPoint& endpoint, uint32_t width, uint32_t height, uint8_t seed)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 13 + seed);
    const uint8_t* planes[3] = {pixels.data(), nullptr, nullptr};
    const int32_t strides[3] = {static_cast<int32_t>(width * 4), 0, 0};
    endpoint.PutInputScreenImage(planes, strides, width, height, Fourcc("BGRA"));
}

std::string SinkSettings(const screenwire::Socket& sink)
{
    return "s_dest_address=127.0.0.1?ss_dest_port=" + std::to_string(sink.Port());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Screen sender

TEST(ScreenSender, CodecModesSendEachImageWithThePointerAtTheFpsPace)
{
    REQUIRE_NAMESPACE();
    for (const int codec : {5, 9}) {
        SCOPED_TRACE(codec);
        screenwire::Socket sink;
        CZEV_TLEndPoint endpoint;
        Set(endpoint, SinkSettings(sink) + "?ss_codec=" + std::to_string(codec) + "?ss_fps=10");
        endpoint.StartScreenSender();
        ASSERT_TRUE(endpoint.IsScreenSenderRunning());
        EXPECT_EQ(endpoint.GetScreenSenderPeriod(), 100u);
        endpoint.SetScreenCursorPosition(12, 34);
        // A live screen keeps giving pictures (an encoder may hold the first one back).
        uint8_t picture = 1;
        RtpFrame frame;
        ASSERT_TRUE(Eventually([&] {
            PutHostPicture(endpoint, 640, 360, ++picture);
            return sink.NextFrame(frame, 20);
        }));
        Header header;
        ASSERT_TRUE(screenwire::ReadHeader(frame.bytes, header));
        EXPECT_EQ(header.mode, codec);
        EXPECT_EQ(header.bytesPerPixel, 4);
        // The picture's size, not the padded image's.
        EXPECT_EQ(header.width, 640);
        EXPECT_EQ(header.height, 360);
        EXPECT_EQ(header.imageSize, 640u * 360u * 4u);
        EXPECT_EQ(header.cursorX, 12);
        EXPECT_EQ(header.cursorY, 34);
        EXPECT_EQ(header.blockIndex, 0);
        EXPECT_GT(frame.bytes.size(), 29u + 12u);
        endpoint.VisitScreenSender([&](CZEV_ScreenSharing& engine) {
            CZEV_AutoLock lock(engine.MainLock());
            EXPECT_EQ(engine.imageFormat.biCompression, Fourcc("I420"));
            // The encoded image is the picture rounded up to the size unit 16.
            EXPECT_EQ(engine.imageFormat.biWidth, 640);
            EXPECT_EQ(engine.imageFormat.biHeight, 368);
            EXPECT_GE(engine.WorkCapacity(), 640u * 368u * 4u);
        });
        // Pictures put every 5 ms for a second are fetched at most once a period (100 ms): the
        // frames (told apart by their timestamps; mode 9 sends several partitions a frame).
        while (sink.NextFrame(frame, 200)) {
        }
        const auto start = Clock::now();
        uint8_t seed = 2;
        while (Clock::now() - start < std::chrono::seconds(1)) {
            PutHostPicture(endpoint, 640, 360, seed++);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        endpoint.StopScreenSender();
        std::set<uint32_t> stamps;
        while (sink.NextFrame(frame, 300))
            stamps.insert(frame.packets.front().timestamp >> 1);
        EXPECT_LE(stamps.size(), 12u);
        EXPECT_GE(stamps.size(), 1u);
    }
}

TEST(ScreenSender, BlockModesSendTheChangedBlocksOfEachPicture)
{
    REQUIRE_NAMESPACE();
    screenwire::Socket sink;
    CZEV_TLEndPoint endpoint;
    Set(endpoint, SinkSettings(sink) + "?ss_codec=1?ss_fps=5");
    endpoint.StartScreenSender();
    ASSERT_TRUE(endpoint.IsScreenSenderRunning());
    endpoint.SetScreenCursorPosition(7, 8);
    // 640 x 360 in the padded 700 x 400 image: 7 x 4 blocks, all of them in the first round.
    std::vector<uint8_t> pixels(640 * 360 * 4, 0x40);
    const uint8_t* planes[3] = {pixels.data(), nullptr, nullptr};
    const int32_t strides[3] = {640 * 4, 0, 0};
    endpoint.PutInputScreenImage(planes, strides, 640, 360, Fourcc("BGRA"));
    std::set<uint16_t> blocks;
    RtpFrame frame;
    while (blocks.size() < 28 && sink.NextFrame(frame, 20000)) {
        Header header;
        ASSERT_TRUE(screenwire::ReadHeader(frame.bytes, header));
        EXPECT_EQ(header.mode, 1);
        EXPECT_EQ(header.bytesPerPixel, 4);
        EXPECT_EQ(header.width, 640);
        EXPECT_EQ(header.height, 360);
        EXPECT_EQ(header.cursorX, 7);
        EXPECT_LT(header.blockIndex, 28);
        blocks.insert(header.blockIndex);
    }
    EXPECT_EQ(blocks.size(), 28u);
    // A change at the picture's bottom-right corner: the picture lies bottom-up in the image's
    // last 360 rows, so its bottom rows are the image's rows 40 to 49: block row 0, column 6.
    for (uint32_t y = 350; y < 360; ++y)
        for (uint32_t x = 630; x < 640; ++x)
            pixels[(y * 640 + x) * 4 + 1] = 0xF0;
    endpoint.PutInputScreenImage(planes, strides, 640, 360, Fourcc("BGRA"));
    ASSERT_TRUE(Eventually([&] {
        Header header;
        return sink.NextFrame(frame, 50) && screenwire::ReadHeader(frame.bytes, header) && header.blockIndex == 6;
    }));
    endpoint.StopScreenSender();
}

TEST(ScreenSender, PeriodRulesAndTheirTexts)
{
    REQUIRE_NAMESPACE();
    struct Case
    {
        const char* fps;
        uint64_t period;
        bool periodError;
    };
    for (const Case& c : {Case{"25", 40, false}, Case{"0", 50, false}, Case{"2000", 50, true}}) {
        SCOPED_TRACE(c.fps);
        CZEV_TLEndPoint endpoint;
        Set(endpoint, std::string("ss_fps=") + c.fps);
        endpoint.StartScreenSender();
        EXPECT_EQ(endpoint.GetScreenSenderPeriod(), c.period);
        EXPECT_TRUE(endpoint.IsScreenSenderRunning());
        EXPECT_EQ(Has(Drain(endpoint, true), "Running Talvoro screen sender, period = 0."), c.periodError);
        EXPECT_TRUE(Has(Drain(endpoint, false), "Running Talvoro screen sender."));
        // A second start keeps the thread and recomputes the period only.
        Set(endpoint, "ss_fps=20");
        endpoint.StartScreenSender();
        EXPECT_EQ(endpoint.GetScreenSenderPeriod(), 50u);
        EXPECT_FALSE(Has(Drain(endpoint, false), "Running Talvoro screen sender."));
        endpoint.StopScreenSender();
        EXPECT_FALSE(endpoint.IsScreenSenderRunning());
        EXPECT_FALSE(endpoint.VisitScreenSender([](CZEV_ScreenSharing&) {}));
        EXPECT_TRUE(Has(Drain(endpoint, false), "Talvoro screen sender stopped."));
        EXPECT_TRUE(Drain(endpoint, true).empty());
    }
}

TEST(ScreenSender, AStartAfterAFailedCreationMakesANewThread)
{
    REQUIRE_NAMESPACE();
    screenwire::Socket sink;
    CZEV_TLEndPoint endpoint;
    // A paced sender below 9 kbit/s cannot start: the engine's Init fails and no thread runs.
    Set(endpoint, SinkSettings(sink) + "?ss_enable_t_sender=1?ss_bitrate=8");
    endpoint.StartScreenSender();
    EXPECT_FALSE(endpoint.IsScreenSenderRunning());
    EXPECT_FALSE(Has(Drain(endpoint, false), "Running Talvoro screen sender."));
    Set(endpoint, "ss_bitrate=250");
    endpoint.StartScreenSender();
    EXPECT_TRUE(endpoint.IsScreenSenderRunning());
    EXPECT_TRUE(Has(Drain(endpoint, false), "Running Talvoro screen sender."));
    PutHostPicture(endpoint, 320, 240, 3);
    RtpFrame frame;
    ASSERT_TRUE(sink.NextFrame(frame, 20000)); // the default codec 1, paced
    Header header;
    ASSERT_TRUE(screenwire::ReadHeader(frame.bytes, header));
    EXPECT_EQ(header.mode, 1);
}

TEST(ScreenSender, EngineSettingsComeFromTheConfiguration)
{
    REQUIRE_NAMESPACE();
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "ss_codec=12?s_dest_address=127.0.0.9?ss_dest_port=61000?ss_bitrate=900?ss_image_vflip=1?"
                  "ss_enable_t_sender=1?ss_t_sender_buffer_size=30?ss_fps=25");
    endpoint.StartScreenSender();
    ASSERT_TRUE(endpoint.VisitScreenSender([](CZEV_ScreenSharing& engine) {
        EXPECT_EQ(engine.mode.load(), 5u); // 10 and above keep the engine's own
        EXPECT_TRUE(engine.IsSender());
        EXPECT_EQ(engine.destinationAddress, "127.0.0.9");
        EXPECT_EQ(engine.destinationPort, 61000u);
        EXPECT_EQ(engine.bitRate, 900u);
        EXPECT_EQ(engine.frameRate, 25u);
        EXPECT_TRUE(engine.verticalFlip);
        EXPECT_TRUE(engine.pacedSending);
        EXPECT_EQ(engine.ringSlots, 30u);
        EXPECT_EQ(engine.socketStackFactory, nullptr);
        ASSERT_NE(engine.PacedSender(), nullptr);
        EXPECT_TRUE(engine.PacedSender()->IsRunning());
        EXPECT_EQ(engine.PacedSender()->framePeriod, 40u);
        EXPECT_EQ(engine.PacedSender()->RingSlots(), 30u);
    }));
}

// ---------------------------------------------------------------------------------------------
// Screen receiver and its render thread

TEST(ScreenReceiver, SettingsFlipForRgbFormatsAndKeepNone)
{
    REQUIRE_NAMESPACE();
    struct Case
    {
        const char* fourcc;
        const char* vflip;
        bool flip;
        uint32_t output;
        bool initialised;
    };
    const Case cases[] = {
        {"BGRA", "0", true, Fourcc("BGRA"), true},  {"RGB2", "0", true, Fourcc("RGB2"), false},
        {"I420", "0", false, Fourcc("I420"), true}, {"I420", "1", true, Fourcc("I420"), true},
        {"NONE", "0", true, Fourcc("BGRA"), true},  {"NV12", "0", false, Fourcc("NV12"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fourcc) + " " + c.vflip);
        CZEV_TLEndPoint endpoint;
        // Fourcc settings are numbers: the four characters in memory order.
        Set(endpoint, "sr_image_fourcc=" + std::to_string(Fourcc(c.fourcc)) + "?sr_image_vflip=" + c.vflip +
                          "?ss_local_port=61234?r_source_address=127.0.0.3?sr_fps=25");
        EXPECT_TRUE(endpoint.StartScreenReceiver());
        ASSERT_TRUE(endpoint.VisitScreenReceiver([&](CZEV_ScreenSharing& engine) {
            EXPECT_FALSE(engine.IsSender());
            EXPECT_EQ(engine.verticalFlip, c.flip);
            EXPECT_EQ(engine.outputFourcc, c.output);
            EXPECT_EQ(engine.localPort, 61234u);
            EXPECT_EQ(engine.multicastGroup, "127.0.0.3");
            EXPECT_EQ(engine.frameRate, 25u);
            // A format the viewer cannot give leaves no receiver (its thread ends at once).
            EXPECT_EQ(engine.Receiver() != nullptr, c.initialised);
        }));
        endpoint.StopScreenReceiver();
        EXPECT_FALSE(endpoint.VisitScreenReceiver([](CZEV_ScreenSharing&) {}));
    }
}

namespace {

struct Rendered
{
    uint32_t width;
    uint32_t height;
    uint32_t fourcc;
    uint16_t x;
    uint16_t y;
    int32_t size;   // OnRender only
    int32_t stride; // OnRender only
};

std::mutex g_lock;
std::vector<std::pair<int32_t, int32_t>> g_resizes;
std::vector<Rendered> g_rendered;

void OnResize(int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_resizes.emplace_back(width, height);
}

void OnRender2(const uint8_t**, const int32_t*, int32_t width, int32_t height, uint32_t fourcc, uint16_t x,
               uint16_t y)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_rendered.push_back({static_cast<uint32_t>(width), static_cast<uint32_t>(height), fourcc, x, y, 0, 0});
}

void OnRender(const uint8_t*, int32_t size, int32_t width, int32_t height, int32_t stride, uint32_t fourcc,
              uint16_t x, uint16_t y)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_rendered.push_back(
        {static_cast<uint32_t>(width), static_cast<uint32_t>(height), fourcc, x, y, size, stride});
}

class ScreenRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_resizes.clear();
        g_rendered.clear();
        port = zev::test::FreeEvenPortBase("127.0.0.1");
    }

    static std::vector<std::pair<int32_t, int32_t>> Resizes()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        return g_resizes;
    }
    static std::vector<Rendered> RenderedPictures()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        return g_rendered;
    }
    // True once a picture of that size (and pointer) was rendered after `from` pictures.
    static bool RenderedAt(uint32_t width, uint32_t height, size_t from = 0, int x = -1, int y = -1)
    {
        return Eventually([&] {
            const auto pictures = RenderedPictures();
            for (size_t i = from; i < pictures.size(); ++i)
                if (pictures[i].width == width && pictures[i].height == height && (x < 0 || pictures[i].x == x) &&
                    (y < 0 || pictures[i].y == y))
                    return true;
            return false;
        });
    }
    // The viewing endpoint on `port`, from 127.0.0.1 (no multicast group).
    void StartViewer()
    {
        Set(*endpoint, "ss_local_port=" + std::to_string(port) + "?r_source_address=127.0.0.1");
        ASSERT_TRUE(endpoint->StartScreenReceiver());
    }

    uint16_t port = 0;
    std::shared_ptr<CZEV_TLEndPoint> endpoint = std::make_shared<CZEV_TLEndPoint>();
    IZEV_ScreenReceiver record;
};

} // namespace

// A real sharer: a second endpoint's screen sender, fed with the host's pictures.
TEST_F(ScreenRender, OneResizePerSizeChangeAndThePointerWithEveryPicture)
{
    REQUIRE_NAMESPACE();
    ASSERT_NE(port, 0);
    record.OnResize.store(&OnResize);
    record.OnRender2.store(&OnRender2);
    record.OnRender.store(&OnRender);
    StartViewer();
    auto thread = ZEV_CreateScreenRenderThread(endpoint, &record);
    ASSERT_TRUE(thread->IsRunning());
    CZEV_TLEndPoint sharer;
    Set(sharer, "s_dest_address=127.0.0.1?ss_dest_port=" + std::to_string(port) + "?ss_codec=5?ss_fps=10");
    sharer.StartScreenSender();
    ASSERT_TRUE(sharer.IsScreenSenderRunning());
    sharer.SetScreenCursorPosition(40, 50);
    // The host gives a new picture about once per period of the sharer's ten a second, as a live
    // screen does, while the test waits for the viewer's rendering.
    uint8_t seed = 0;
    auto fed = std::chrono::steady_clock::time_point{};
    const auto feed = [&](uint32_t width, uint32_t height) {
        const auto now = std::chrono::steady_clock::now();
        if (now - fed >= std::chrono::milliseconds(50)) {
            PutHostPicture(sharer, width, height, ++seed);
            fed = now;
        }
    };
    ASSERT_TRUE(Eventually([&] {
        feed(1280, 720);
        return !RenderedPictures().empty();
    }));
    ASSERT_TRUE(RenderedAt(1280, 720, 0, 40, 50));
    EXPECT_EQ(endpoint->GetPropertyValue("ss_width"), 1280);
    EXPECT_EQ(endpoint->GetPropertyValue("ss_height"), 720);
    const size_t before = RenderedPictures().size();
    sharer.SetScreenCursorPosition(41, 51);
    fed = {};
    ASSERT_TRUE(Eventually([&] {
        feed(1920, 1080);
        const auto pictures = RenderedPictures();
        return pictures.size() > before && pictures.back().width == 1920 && pictures.back().x == 41;
    }));
    sharer.StopScreenSender();
    thread.reset();
    EXPECT_EQ(endpoint->GetPropertyValue("ss_width"), 1920);
    EXPECT_EQ(endpoint->GetPropertyValue("ss_height"), 1080);
    const auto resizes = Resizes();
    ASSERT_EQ(resizes.size(), 2u);
    EXPECT_EQ(resizes[0], std::make_pair(1280, 720));
    EXPECT_EQ(resizes[1], std::make_pair(1920, 1080));
    for (const Rendered& picture : RenderedPictures()) {
        EXPECT_EQ(picture.fourcc, Fourcc("BGRA"));
        EXPECT_EQ(picture.size, 0); // OnRender2 is preferred
        // Each picture comes with the sharer's pointer of its packet.
        EXPECT_EQ(picture.x + 10, picture.y);
    }
}

TEST_F(ScreenRender, AZeroWidthAndAnOversizedScreenAreNoSizeChange)
{
    REQUIRE_NAMESPACE();
    ASSERT_NE(port, 0);
    record.OnResize.store(&OnResize);
    record.OnRender.store(&OnRender);
    StartViewer();
    auto thread = ZEV_CreateScreenRenderThread(endpoint, &record);
    screenwire::Socket peer;
    // One raw 32-bit block (zlib, stored) of a 100 x 100 picture.
    std::vector<uint8_t> raw(100 * 100 * 4, 0x55);
    std::vector<uint8_t> block(compressBound(raw.size()));
    uLongf size = block.size();
    ASSERT_EQ(compress(block.data(), &size, raw.data(), raw.size()), Z_OK);
    block.resize(size);
    auto frame = [&](uint16_t width, uint16_t height, uint16_t x) {
        Header h;
        h.mode = 1;
        h.bytesPerPixel = 4;
        h.width = width;
        h.height = height;
        h.imageSize = static_cast<uint32_t>(width) * height * 4;
        h.cursorX = x;
        h.cursorY = x;
        return screenwire::MakeFrame(h, block);
    };
    uint32_t stamp = 100;
    peer.SendFrame(port, frame(100, 100, 1), stamp += 50);
    ASSERT_TRUE(RenderedAt(100, 100, 0, 1, 1));
    const Rendered first = RenderedPictures().front();
    EXPECT_EQ(first.size, 100 * 100 * 4);
    EXPECT_EQ(first.stride, 100 * 4);
    // A peer's sides of 0 or above the largest picture: nothing is allocated, the size stays; the
    // sentinel after them (the same picture, a new pointer) shows they were read.
    peer.SendFrame(port, frame(0, 100, 2), stamp += 50);
    peer.SendFrame(port, frame(7681, 100, 3), stamp += 50);
    peer.SendFrame(port, frame(100, 4321, 4), stamp += 50);
    peer.SendFrame(port, frame(100, 100, 5), stamp += 50);
    ASSERT_TRUE(RenderedAt(100, 100, 0, 5, 5));
    thread.reset();
    for (const Rendered& picture : RenderedPictures()) {
        EXPECT_EQ(picture.width, 100u);
        EXPECT_TRUE(picture.x == 1 || picture.x == 5) << picture.x;
    }
    EXPECT_EQ(Resizes().size(), 1u);
    EXPECT_EQ(endpoint->GetPropertyValue("ss_width"), 100);
}

TEST_F(ScreenRender, WithoutAScreenReceiverNothingIsDeliveredAndDeletingItEndsTheViewersRemoteControl)
{
    record.OnResize.store(&OnResize);
    record.OnRender2.store(&OnRender2);
    Set(*endpoint, "ss_rc_dest_addr=127.0.0.1?ss_rc_local_addr=127.0.0.1?ss_rc_base_port=0");
    ASSERT_TRUE(endpoint->StartRemoteControlSender());
    auto thread = ZEV_CreateScreenRenderThread(endpoint, &record);
    // An absence: without a receiver the thread has nothing to show, and nothing of its passes
    // shows either, so it gets time to make a few (a slow machine only weakens the check).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    thread.reset();
    EXPECT_TRUE(Resizes().empty());
    EXPECT_TRUE(RenderedPictures().empty());
    EXPECT_FALSE(endpoint->HasRemoteControlSender());
}
