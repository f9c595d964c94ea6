// The screen sender (images from the endpoint's screen input into the screen-sharing engine), the
// screen receiver's settings and the screen render thread that delivers the viewed screen.
#include "ServiceTestSupport.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"
#include "pipeline/CZEV_TLEndPoint.h"
#include "pipeline/ScreenRenderThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using servicetest::Drain;
using servicetest::Eventually;
using servicetest::Fourcc;
using servicetest::Set;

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

std::vector<CZEV_ScreenSharing::SentFrame> SentFrames(CZEV_TLEndPoint& endpoint)
{
    std::vector<CZEV_ScreenSharing::SentFrame> frames;
    endpoint.VisitScreenSender([&](CZEV_ScreenSharing& engine) { frames = engine.SentFrames(); });
    return frames;
}

std::vector<CZEV_ScreenSharing::BlockRequest> BlockLog(CZEV_TLEndPoint& endpoint)
{
    std::vector<CZEV_ScreenSharing::BlockRequest> log;
    endpoint.VisitScreenSender([&](CZEV_ScreenSharing& engine) { log = engine.BlockRequestLog(); });
    return log;
}

// An environment variable for the length of one test, set before the threads that read it start.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(m_name); }

private:
    const char* m_name;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Screen sender

TEST(ScreenSender, CodecsFromThreeEncodeEachImageWithQualityAndPointerAtTheFpsPace)
{
    for (const int codec : {3, 5, 9}) {
        SCOPED_TRACE(codec);
        CZEV_TLEndPoint endpoint;
        Set(endpoint, "ss_codec=" + std::to_string(codec) + "?ss_fps=10?ss_quality=7");
        endpoint.StartScreenSender();
        ASSERT_TRUE(endpoint.IsScreenSenderRunning());
        EXPECT_EQ(endpoint.GetScreenSenderPeriod(), 100u);
        endpoint.SetScreenCursorPosition(12, 34);
        // A live screen keeps giving pictures (an encoder may hold the first one back).
        uint8_t picture = 1;
        PutHostPicture(endpoint, 640, 360, picture);
        ASSERT_TRUE(Eventually([&] {
            PutHostPicture(endpoint, 640, 360, ++picture);
            return !SentFrames(endpoint).empty();
        }));
        const auto first = SentFrames(endpoint).front();
        EXPECT_EQ(first.width, 640u);
        EXPECT_EQ(first.height, 360u);
        // A real encoded frame (mode 9: the capacity, its partitions taken from the encoder).
        EXPECT_GT(first.length, 12u);
        EXPECT_EQ(first.quality, 7);
        EXPECT_EQ(first.pointerX, 12);
        EXPECT_EQ(first.pointerY, 34);
        endpoint.VisitScreenSender([&](CZEV_ScreenSharing& engine) {
            EXPECT_EQ(engine.codec, static_cast<uint32_t>(codec));
            CZEV_AutoLock image(engine.ImageLock());
            EXPECT_EQ(engine.bitmap.bitsPerPixel, 32u);
            EXPECT_EQ(engine.bitmap.fourcc, Fourcc("I420"));
            // The image is the picture rounded up to the size unit 16.
            EXPECT_EQ(engine.bitmap.width, 640u);
            EXPECT_EQ(engine.bitmap.height, 368u);
            EXPECT_EQ(engine.bitmap.imageSize, 640u * 368u * 4u);
            EXPECT_GE(engine.outputCapacity, engine.bitmap.imageSize);
            EXPECT_TRUE(engine.BlockRequestLog().empty());
        });
        // Pictures put every 5 ms for a second are fetched at most once a period (100 ms).
        const size_t before = SentFrames(endpoint).size();
        const auto start = Clock::now();
        uint8_t seed = 2;
        while (Clock::now() - start < std::chrono::seconds(1)) {
            PutHostPicture(endpoint, 640, 360, seed++);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const size_t sent = SentFrames(endpoint).size() - before;
        EXPECT_LE(sent, 12u);
        EXPECT_GE(sent, 2u);
        endpoint.StopScreenSender();
    }
}

TEST(ScreenSender, BelowCodecThreeTheChangedBlocksAreSentForAtMost300Ms)
{
    struct Case
    {
        const char* blockMs;
        bool timeBound; // the loop ends on its time limit, not on the last block
    };
    // The stand-in splits 640 x 360 into 3 x 2 blocks.
    for (const Case& c : {Case{"0", false}, Case{"100", true}}) {
        SCOPED_TRACE(c.blockMs);
        ScopedEnv delay("TALVORO_SCREEN_BLOCK_MS", c.blockMs);
        CZEV_TLEndPoint endpoint;
        Set(endpoint, "ss_codec=1?ss_fps=5");
        endpoint.SetScreenColorDepth(1);
        endpoint.StartScreenSender();
        ASSERT_TRUE(endpoint.IsScreenSenderRunning());
        PutHostPicture(endpoint, 640, 360, 1);
        if (!c.timeBound) {
            ASSERT_TRUE(Eventually([&] { return BlockLog(endpoint).size() >= 7; }));
            const auto log = BlockLog(endpoint);
            for (size_t i = 0; i < 7; ++i) {
                EXPECT_EQ(log[i].width, 640u);
                EXPECT_EQ(log[i].height, 360u);
                EXPECT_EQ(log[i].bytesPerPixel, 1u);
                EXPECT_EQ(log[i].sent, i < 6 ? 1 : 0) << i;
            }
        } else {
            ASSERT_TRUE(Eventually([&] { return !BlockLog(endpoint).empty(); }));
            // 300 ms after its first call the step sends no further block, though blocks are left.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            const auto log = BlockLog(endpoint);
            ASSERT_GE(log.size(), 1u);
            EXPECT_LE(log.size(), 4u);
            for (const auto& request : log)
                EXPECT_EQ(request.sent, 1);
        }
        EXPECT_TRUE(SentFrames(endpoint).empty());
        endpoint.StopScreenSender();
    }
}

TEST(ScreenSender, PeriodRulesAndTheirTexts)
{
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
        endpoint.VisitScreenSender([&](CZEV_ScreenSharing& engine) {
            // The engine's frame period follows the same rule; 0 frames a second give 50 ms.
            EXPECT_EQ(engine.framePeriod, std::string(c.fps) == "0" ? 50u : 1000u / std::stoul(c.fps));
        });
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
    CZEV_TLEndPoint endpoint;
    {
        ScopedEnv fail("TALVORO_SCREEN_SHARING_FAIL", "1");
        endpoint.StartScreenSender();
        EXPECT_FALSE(endpoint.IsScreenSenderRunning());
        EXPECT_FALSE(Has(Drain(endpoint, false), "Running Talvoro screen sender."));
    }
    endpoint.StartScreenSender();
    EXPECT_TRUE(endpoint.IsScreenSenderRunning());
    EXPECT_TRUE(Has(Drain(endpoint, false), "Running Talvoro screen sender."));
    PutHostPicture(endpoint, 320, 240, 3);
    EXPECT_TRUE(Eventually([&] { return !BlockLog(endpoint).empty(); })); // the default codec 1
}

TEST(ScreenSender, EngineSettingsComeFromTheConfiguration)
{
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "ss_codec=12?s_dest_address=127.0.0.9?ss_dest_port=61000?ss_bitrate=900?ss_image_vflip=1?"
                  "ss_enable_t_sender=1?ss_t_sender_buffer_size=30");
    endpoint.StartScreenSender();
    ASSERT_TRUE(endpoint.VisitScreenSender([](CZEV_ScreenSharing& engine) {
        EXPECT_EQ(engine.codec, 5u); // 10 and above keep the engine's own
        EXPECT_EQ(engine.destinationAddress, "127.0.0.9");
        EXPECT_EQ(engine.destinationPort, 61000);
        EXPECT_EQ(engine.bitRate, 900u);
        EXPECT_TRUE(engine.verticalFlip);
        EXPECT_TRUE(engine.pacedSending);
        EXPECT_EQ(engine.ringSize, 30u);
        EXPECT_EQ(engine.tunnel, nullptr);
    }));
}

// ---------------------------------------------------------------------------------------------
// Screen receiver and its render thread

TEST(ScreenReceiver, SettingsFlipForRgbFormatsAndKeepNone)
{
    struct Case
    {
        const char* fourcc;
        const char* vflip;
        bool flip;
        uint32_t output;
    };
    const Case cases[] = {
        {"BGRA", "0", true, Fourcc("BGRA")},
        {"RGB2", "0", true, Fourcc("RGB2")},
        {"I420", "0", false, Fourcc("I420")},
        {"I420", "1", true, Fourcc("I420")},
        {"NONE", "0", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fourcc) + " " + c.vflip);
        CZEV_TLEndPoint endpoint;
        // Fourcc settings are numbers: the four characters in memory order.
        Set(endpoint, "sr_image_fourcc=" + std::to_string(Fourcc(c.fourcc)) + "?sr_image_vflip=" + c.vflip +
                          "?ss_local_port=61234?r_source_address=239.1.2.3?sr_fps=25");
        EXPECT_TRUE(endpoint.StartScreenReceiver());
        ASSERT_TRUE(endpoint.VisitScreenReceiver([&](CZEV_ScreenSharing& engine) {
            EXPECT_EQ(engine.verticalFlip, c.flip);
            EXPECT_EQ(engine.outputFourcc, c.output);
            EXPECT_EQ(engine.localPort, 61234);
            EXPECT_EQ(engine.sourceAddress, "239.1.2.3");
            EXPECT_EQ(engine.framePeriod, 40u);
        }));
        endpoint.StopScreenReceiver();
        EXPECT_FALSE(endpoint.VisitScreenReceiver([](CZEV_ScreenSharing&) {}));
    }
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "sr_fps=0");
    EXPECT_TRUE(endpoint.StartScreenReceiver());
    endpoint.VisitScreenReceiver([](CZEV_ScreenSharing& engine) { EXPECT_EQ(engine.framePeriod, 50u); });
}

namespace {

struct Rendered
{
    uint32_t width;
    uint32_t height;
    uint32_t fourcc;
    uint32_t number; // the stand-in's picture number, from its first bytes
    uint16_t x;
    uint16_t y;
    int32_t size;   // OnRender only
    int32_t stride; // OnRender only
};

std::mutex g_lock;
std::vector<std::pair<int32_t, int32_t>> g_resizes;
std::vector<Rendered> g_rendered;

uint32_t Number(const uint8_t* p)
{
    return p ? p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24 : 0;
}

void OnResize(int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_resizes.emplace_back(width, height);
}

void OnRender2(const uint8_t** planes, const int32_t*, int32_t width, int32_t height, uint32_t fourcc,
               uint16_t x, uint16_t y)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_rendered.push_back(
        {static_cast<uint32_t>(width), static_cast<uint32_t>(height), fourcc, Number(planes[0]), x, y, 0, 0});
}

void OnRender(const uint8_t* image, int32_t size, int32_t width, int32_t height, int32_t stride,
              uint32_t fourcc, uint16_t x, uint16_t y)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_rendered.push_back({static_cast<uint32_t>(width), static_cast<uint32_t>(height), fourcc, Number(image),
                          x, y, size, stride});
}

class ScreenRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_resizes.clear();
        g_rendered.clear();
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
    // True once a picture of that size was rendered after `from` pictures.
    static bool RenderedAt(uint32_t width, uint32_t height, size_t from = 0)
    {
        return Eventually([&] {
            const auto pictures = RenderedPictures();
            for (size_t i = from; i < pictures.size(); ++i)
                if (pictures[i].width == width && pictures[i].height == height)
                    return true;
            return false;
        });
    }
    void Script(uint32_t width, uint32_t height)
    {
        endpoint->VisitScreenReceiver([&](CZEV_ScreenSharing& engine) { engine.ScriptSize(width, height); });
    }

    std::shared_ptr<CZEV_TLEndPoint> endpoint = std::make_shared<CZEV_TLEndPoint>();
    IZEV_ScreenReceiver record;
};

} // namespace

TEST_F(ScreenRender, OneResizePerSizeChangeAndThePointerWithEveryPicture)
{
    ScopedEnv size("TALVORO_SCREEN_RECEIVE", "1280x720");
    record.OnResize.store(&OnResize);
    record.OnRender2.store(&OnRender2);
    record.OnRender.store(&OnRender);
    ASSERT_TRUE(endpoint->StartScreenReceiver());
    auto thread = ZEV_CreateScreenRenderThread(endpoint, &record);
    ASSERT_TRUE(thread->IsRunning());
    ASSERT_TRUE(RenderedAt(1280, 720));
    EXPECT_EQ(endpoint->GetPropertyValue("ss_width"), 1280);
    EXPECT_EQ(endpoint->GetPropertyValue("ss_height"), 720);
    const size_t before = RenderedPictures().size();
    Script(1920, 1080);
    ASSERT_TRUE(RenderedAt(1920, 1080, before));
    thread.reset();
    EXPECT_EQ(endpoint->GetPropertyValue("ss_width"), 1920);
    EXPECT_EQ(endpoint->GetPropertyValue("ss_height"), 1080);
    const auto resizes = Resizes();
    ASSERT_EQ(resizes.size(), 2u);
    EXPECT_EQ(resizes[0], std::make_pair(1280, 720));
    EXPECT_EQ(resizes[1], std::make_pair(1920, 1080));
    const auto pictures = RenderedPictures();
    uint32_t lastNumber = 0;
    for (const Rendered& picture : pictures) {
        EXPECT_EQ(picture.fourcc, Fourcc("BGRA"));
        EXPECT_EQ(picture.size, 0); // OnRender2 is preferred
        // Each picture comes with its pointer, (n mod width, n mod height); the pointer is read
        // just after the picture, so the engine may have made later ones in between (any number of
        // them on a busy machine), never an earlier one.
        EXPECT_EQ(picture.x, picture.y);
        EXPECT_GE(picture.x, picture.number);
        EXPECT_GT(picture.number, lastNumber);
        lastNumber = picture.number;
    }
}

TEST_F(ScreenRender, AZeroWidthAndAnOversizedScreenAreNoSizeChange)
{
    ScopedEnv size("TALVORO_SCREEN_RECEIVE", "640x480");
    record.OnResize.store(&OnResize);
    record.OnRender.store(&OnRender);
    ASSERT_TRUE(endpoint->StartScreenReceiver());
    auto thread = ZEV_CreateScreenRenderThread(endpoint, &record);
    ASSERT_TRUE(RenderedAt(640, 480));
    const Rendered first = RenderedPictures().front();
    EXPECT_EQ(first.size, 640 * 480 * 4);
    EXPECT_EQ(first.stride, 640 * 4);
    // A peer's sides above the library's largest picture: nothing is allocated, the size stays.
    for (const auto& [w, h] : {std::make_pair(0u, 480u), std::make_pair(kZEV_MaxPictureSide + 1u, 8u)}) {
        SCOPED_TRACE(w);
        Script(w, h);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const size_t before = RenderedPictures().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(RenderedPictures().size(), before);
        EXPECT_EQ(endpoint->GetPropertyValue("ss_width"), 640);
        EXPECT_EQ(endpoint->GetPropertyValue("ss_height"), 480);
    }
    // Back at the current size the pictures come again into the picture kept, with no resize.
    const size_t before = RenderedPictures().size();
    Script(640, 480);
    ASSERT_TRUE(RenderedAt(640, 480, before));
    thread.reset();
    EXPECT_EQ(Resizes().size(), 1u);
}

TEST_F(ScreenRender, WithoutAScreenReceiverNothingIsDeliveredAndDeletingItEndsTheViewersRemoteControl)
{
    record.OnResize.store(&OnResize);
    record.OnRender2.store(&OnRender2);
    Set(*endpoint, "ss_rc_dest_addr=127.0.0.1?ss_rc_local_addr=127.0.0.1?ss_rc_base_port=0");
    ASSERT_TRUE(endpoint->StartRemoteControlSender());
    auto thread = ZEV_CreateScreenRenderThread(endpoint, &record);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    thread.reset();
    EXPECT_TRUE(Resizes().empty());
    EXPECT_TRUE(RenderedPictures().empty());
    EXPECT_FALSE(endpoint->HasRemoteControlSender());
}
