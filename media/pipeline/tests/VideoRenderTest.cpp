// The receivers' pictures as the render threads get them (size conversion, background, logo) and
// the video render thread (pace, clear flag, lip-sync offset, mirror), fed by a real sender over
// loopback UDP into the endpoint's receivers.
#include "PipelineTestSupport.h"
#include "VideoTestSupport.h"

#include "core/CallbackRecords.h"
#include "core/Clock.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"
#include "core/tests/TestWaits.h"
#include "pipeline/CZEV_TLEndPoint.h"
#include "pipeline/VideoRenderThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using pipetest::CameraConnection;
using pipetest::FreeEvenPort;
using pipetest::WaitFor;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr int32_t kI420 = ZEV_Fourcc("I420");
constexpr int32_t kBgra = ZEV_Fourcc("BGRA");

// A picture owned by the test, allocated as the render thread allocates its own.
struct Picture
{
    Picture(uint32_t width, uint32_t height, int32_t fourcc)
    {
        size = ZEV_AllocPlanes(planes, strides, static_cast<int>(width), static_cast<int>(height),
                               static_cast<uint32_t>(fourcc));
    }
    ~Picture() { ZEV_FreePlanes(planes[0]); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(planes[0], planes[0] + size); }
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int32_t strides[3] = {0, 0, 0};
    size_t size = 0;
};

// The frame number of a picture at `scale` (1: as painted, 2: half size), read from its luma.
uint32_t NumberAtScale(const uint8_t* luma, int32_t stride, uint32_t scale)
{
    uint32_t frame = 0;
    const uint8_t* row = luma + static_cast<ptrdiff_t>(stride) * (4 / scale);
    for (uint32_t bit = 0; bit < 32; ++bit)
        frame = frame << 1 | (row[(bit * 8 + 4) / scale] > 128 ? 1u : 0u);
    return frame;
}

// An endpoint receiving channel 1 from a numbered camera sent by a second connection.
class Meeting
{
public:
    explicit Meeting(const std::string& receiverItems = "", uint32_t cameraFps = 30,
                     const std::string& senderItems = "")
        : port(FreeEvenPort()), endpoint(std::make_shared<CZEV_TLEndPoint>())
    {
        const std::string items = "video_codec_idx=6?conference_channels=1?r_local_address=127.0.0.1?r_source_address=127.0.0.1"
                                  "?r_image_width=320?r_image_height=240?r_image_fourcc=" +
                                  std::to_string(kI420) + "?r_local_port=1 " + std::to_string(port) +
                                  (receiverItems.empty() ? "" : "?" + receiverItems);
        EXPECT_EQ(endpoint->SetProperty(items.c_str()), 0) << endpoint->Configuration().GetLastError();
        receiverTasks = mediatest::TasksMadeBy([this] { endpoint->StartVideoReceivers(); });
        EXPECT_NE(endpoint->VideoReceiverThread(0), nullptr);
        sender.Set("video_codec_idx=6?s_image_width=320?s_image_height=240?s_image_fps=" +
                   std::to_string(cameraFps) + "?s_bitrate=500?s_dest_address=127.0.0.1?s_dest_port=" +
                   std::to_string(port) + (senderItems.empty() ? "" : "?" + senderItems));
        sender.StartCamera(kWidth, kHeight, cameraFps);
        sender.StartVideoSender();
    }
    ~Meeting() { StopSending(); }
    void StopSending()
    {
        sender.StopVideoSender();
        sender.StopCamera();
    }
    // Once sending stopped: true when no picture is on its way to the receiver's ring (none
    // queued at its socket, none in it, its threads asleep in their waits).
    bool NothingOnTheWay()
    {
        for (const pid_t task : receiverTasks)
            if (mediatest::TaskExists(task) && !mediatest::TaskIsAsleep(task))
                return false;
        return mediatest::UdpQueuedBytes(port) == 0 && endpoint->VideoReceiverThread(0)->GetFrameCount() == 0;
    }

    uint16_t port;
    std::set<pid_t> receiverTasks;
    std::shared_ptr<CZEV_TLEndPoint> endpoint;
    CameraConnection sender;
};

// What the host's callbacks saw.
struct Sink
{
    std::mutex lock;
    int render2Calls = 0;
    int renderCalls = 0;
    int32_t channel = 0;
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> plane0;
    std::vector<Clock::time_point> times;
};
Sink g_sink;

void OnRender2(int32_t channel, const uint8_t** planes, const int32_t* strides, int32_t width, int32_t height,
               uint32_t fourcc)
{
    std::lock_guard<std::mutex> guard(g_sink.lock);
    ++g_sink.render2Calls;
    g_sink.channel = channel;
    g_sink.fourcc = fourcc;
    g_sink.width = width;
    g_sink.height = height;
    g_sink.stride = strides[0];
    g_sink.plane0.assign(planes[0],
                         planes[0] + static_cast<size_t>(strides[0]) * static_cast<size_t>(height));
    g_sink.times.push_back(Clock::now());
}

void OnRender(int32_t channel, const uint8_t* image, int32_t size, int32_t width, int32_t height,
              int32_t stride, uint32_t fourcc)
{
    std::lock_guard<std::mutex> guard(g_sink.lock);
    ++g_sink.renderCalls;
    g_sink.channel = channel;
    g_sink.fourcc = fourcc;
    g_sink.width = width;
    g_sink.height = height;
    g_sink.stride = stride;
    g_sink.plane0.assign(image, image + size);
    g_sink.times.push_back(Clock::now());
}

class RenderSinkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> guard(g_sink.lock);
        g_sink.render2Calls = 0;
        g_sink.renderCalls = 0;
        g_sink.times.clear();
        g_sink.plane0.clear();
    }
    static int Calls()
    {
        std::lock_guard<std::mutex> guard(g_sink.lock);
        return g_sink.render2Calls + g_sink.renderCalls;
    }
    IZEV_VideoRender2 record;
};

// A playback position the test moves: the audio timestamp relative to the library clock's
// 32-bit RTP time line, and the end of the last mixed block.
class ScriptedPlayback : public IZEV_PlaybackPosition
{
public:
    void GetPlaybackPosition(int channel, uint64_t& timestampMs, uint64_t& clockMs) override
    {
        ++asked;
        lastChannel = channel;
        const int64_t now = zev::MonotonicMs();
        timestampMs = useZero ? 0 : static_cast<uint32_t>(now) - static_cast<uint32_t>(audioBehindMs.load());
        clockMs = static_cast<uint64_t>(now + playsUntilMs.load());
    }
    std::atomic<int64_t> audioBehindMs{200};
    std::atomic<int64_t> playsUntilMs{60};
    std::atomic<bool> useZero{false};
    std::atomic<int> lastChannel{-1};
    std::atomic<int> asked{0}; // positions given
};

} // namespace

// ---- the endpoint's receiver pictures ----

TEST(ReceiverFrame, APictureIsCopiedAtItsSizeAndConvertedToAnother)
{
    Meeting meeting;
    Picture same(kWidth, kHeight, kI420);
    uint64_t time = 0;
    ASSERT_TRUE(WaitFor([&] {
        return meeting.endpoint->GetReceiverFrame(0, same.planes, same.strides, kWidth, kHeight, time) == 1;
    }));
    EXPECT_NE(time, 0u);
    const uint32_t number = NumberAtScale(same.planes[0], same.strides[0], 1);
    EXPECT_LT(number, 1000u);
    EXPECT_LE(number, meeting.sender.FramesCaptured());

    Picture half(kWidth / 2, kHeight / 2, kI420);
    ASSERT_TRUE(WaitFor([&] {
        return meeting.endpoint->GetReceiverFrame(0, half.planes, half.strides, kWidth / 2, kHeight / 2,
                                                  time) == 1;
    }));
    const uint32_t halfNumber = NumberAtScale(half.planes[0], half.strides[0], 2);
    EXPECT_GE(halfNumber, number);
    EXPECT_LE(halfNumber, meeting.sender.FramesCaptured());
    // The ramp below the number rows is scaled, not cropped: at (2x, 2y) of the picture.
    const auto luma = [&](uint32_t x, uint32_t y) { return half.planes[0][y * half.strides[0] + x]; };
    EXPECT_NEAR(luma(40, 60), pipetest::NumberedPictureLuma(80, 120, halfNumber), 12);

    // Without destination planes nothing is taken.
    uint8_t* none[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(meeting.endpoint->GetReceiverFrame(0, none, same.strides, kWidth, kHeight, time), 0);
}

TEST(ReceiverFrame, TheLastPictureStaysForASecondThenTheBackgroundComes)
{
    Meeting meeting("r_bg_color=1");
    Picture picture(kWidth, kHeight, kI420);
    uint64_t time = 0;
    ASSERT_TRUE(WaitFor([&] {
        return meeting.endpoint->GetReceiverFrame(0, picture.planes, picture.strides, kWidth, kHeight,
                                                  time) == 1;
    }));
    meeting.StopSending();
    // The pictures still on their way are taken until none is left.
    std::vector<uint8_t> last;
    ASSERT_TRUE(WaitFor([&] {
        while (meeting.endpoint->GetReceiverFrame(0, picture.planes, picture.strides, kWidth, kHeight,
                                                  time) == 1) {
        }
        last = picture.Bytes();
        return meeting.NothingOnTheWay();
    }));
    // Within a second of the last picture the destination keeps it.
    EXPECT_EQ(meeting.endpoint->GetReceiverFrame(0, picture.planes, picture.strides, kWidth, kHeight, time),
              0);
    EXPECT_EQ(picture.Bytes(), last);
    zev::AdvanceClockForTest(1500);
    EXPECT_EQ(meeting.endpoint->GetReceiverFrame(0, picture.planes, picture.strides, kWidth, kHeight, time),
              0);
    const std::vector<uint8_t> background = picture.Bytes();
    const size_t lumaBytes = kWidth * kHeight;
    EXPECT_TRUE(
        std::all_of(background.begin(), background.begin() + lumaBytes, [](uint8_t y) { return y == 16; }));
    EXPECT_TRUE(
        std::all_of(background.begin() + lumaBytes, background.end(), [](uint8_t c) { return c == 128; }));
}

// The receivers' size grows while pictures of the old size wait in the ring: the channel's
// picture is made again for the new size, so nothing is read past the old one.
TEST(ReceiverFrame, ALargerSizeSetWhilePicturesWaitMakesTheChannelPictureAgain)
{
    Meeting meeting;
    Picture small(kWidth, kHeight, kI420);
    uint64_t time = 0;
    ASSERT_TRUE(WaitFor([&] {
        return meeting.endpoint->GetReceiverFrame(0, small.planes, small.strides, kWidth, kHeight, time) == 1;
    }));
    ASSERT_EQ(meeting.endpoint->SetProperty("r_image_width=640?r_image_height=480"), 0);
    Picture large(640, 480, kI420);
    for (int i = 0; i < 20; ++i) {
        meeting.endpoint->GetReceiverFrame(0, large.planes, large.strides, 640, 480, time);
        meeting.endpoint->GetReceiverFrame(0, small.planes, small.strides, kWidth, kHeight, time);
        std::this_thread::sleep_for(milliseconds(20));
    }
}

namespace {

// The bottom-right corner where the logo goes: true when any of it is brighter than black.
bool CornerLit(const Picture& picture)
{
    for (uint32_t y = kHeight - 21; y < kHeight - 1; ++y)
        for (uint32_t x = kWidth - 121; x < kWidth - 1; ++x)
            if (picture.planes[0][y * static_cast<uint32_t>(picture.strides[0]) + x] > 16)
                return true;
    return false;
}

// Calls GetReceiverFrame a number of times (the logo fades in) and reports whether it showed.
bool LogoShows(CZEV_TLEndPoint& endpoint, int channel, Picture& picture)
{
    uint64_t time = 0;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(endpoint.GetReceiverFrame(channel, picture.planes, picture.strides, kWidth, kHeight, time),
                  0);
    return CornerLit(picture);
}

} // namespace

TEST(ReceiverFrame, TheLogoIsDrawnByItsSettingAndAlwaysOnChannelsBeyondTheConference)
{
    for (const bool logo : {false, true}) {
        SCOPED_TRACE(logo);
        CZEV_TLEndPoint endpoint;
        const std::string items = "conference_channels=2?r_bg_color=1?r_image_width=320?r_image_height=240"
                                  "?r_image_fourcc=" +
                                  std::to_string(kI420) + "?r_draw_logo=" + (logo ? "1" : "0");
        ASSERT_EQ(endpoint.SetProperty(items.c_str()), 0);
        // Channel 1 has no receiver: the background, with the logo only when asked for.
        Picture inside(kWidth, kHeight, kI420);
        EXPECT_EQ(LogoShows(endpoint, 0, inside), logo);
        // Channel 3 is beyond conference_channels: background and logo whatever the setting.
        Picture beyond(kWidth, kHeight, kI420);
        EXPECT_TRUE(LogoShows(endpoint, 2, beyond));
        EXPECT_EQ(beyond.planes[0][10 * beyond.strides[0] + 10], 16);
    }
}

// ---- the render thread ----

namespace {

// Keeps a receiver's ring stocked with decoded pictures, whatever the machine's load: VP8
// frames made beforehand are handed to the receiver's frame hook whenever fewer than 5 pictures
// wait.
class RingFeeder
{
public:
    explicit RingFeeder(CZEV_TLVideoReceiverThread& receiver) : m_receiver(receiver)
    {
        pipetest::NumberedEncoder encoder(VIDEO_CODEC_VP8, kWidth, kHeight);
        for (uint32_t n = 0; n < 40; ++n)
            m_frames.push_back(pipetest::MakePacket(encoder.Encode(n).front(), 1000 + 40 * n));
        m_thread = std::thread([this] {
            for (size_t n = 0; !m_stop; ++n) {
                if (m_receiver.GetFrameCount() < 5) {
                    m_receiver.OnVideoFrame(m_frames[n % m_frames.size()]);
                    ++fed;
                } else {
                    std::this_thread::sleep_for(milliseconds(2));
                }
            }
        });
    }
    ~RingFeeder()
    {
        m_stop = true;
        m_thread.join();
    }

    // Frames put into the ring: five and one for each the render thread took.
    std::atomic<int> fed{0};

private:
    CZEV_TLVideoReceiverThread& m_receiver;
    std::vector<CZEV_Packet> m_frames;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST_F(RenderSinkTest, ThePaceFollowsTheFrameRateAndNothingComesWhileClear)
{
    auto endpoint = std::make_shared<CZEV_TLEndPoint>();
    const std::string items = "video_codec_idx=6?conference_channels=1?r_local_address=127.0.0.1?r_source_address=127.0.0.1"
                              "?r_image_width=320?r_image_height=240?r_image_fps=25?r_image_fourcc=" +
                              std::to_string(kI420);
    ASSERT_EQ(endpoint->SetProperty(items.c_str()), 0);
    endpoint->StartVideoReceivers();
    ASSERT_NE(endpoint->VideoReceiverThread(0), nullptr);
    RingFeeder feeder(*endpoint->VideoReceiverThread(0));
    record.OnRender2.store(&OnRender2);
    CZEV_VideoRenderThread thread(0, endpoint, nullptr, &record);
    ASSERT_TRUE(thread.HasPicture());
    EXPECT_EQ(thread.GetRenderPeriod(), 40u);
    // Ten pictures taken from the ring while the thread is clear: none of them was rendered.
    const int fed = feeder.fed;
    ASSERT_TRUE(WaitFor([&] { return feeder.fed >= fed + 10; }));
    EXPECT_EQ(Calls(), 0);

    thread.SetClear(false);
    ASSERT_TRUE(WaitFor([&] { return Calls() >= 80; }));
    {
        std::lock_guard<std::mutex> guard(g_sink.lock);
        EXPECT_EQ(g_sink.channel, 1);
        EXPECT_EQ(g_sink.fourcc, static_cast<uint32_t>(kI420));
        EXPECT_EQ(g_sink.width, 320);
        EXPECT_EQ(g_sink.renderCalls, 0);
        // Pictures are always waiting; the thread delivers one every 40 ms.
        const auto& times = g_sink.times;
        const double seconds = std::chrono::duration<double>(times.back() - times[20]).count();
        const double perSecond = static_cast<double>(times.size() - 21) / seconds;
        EXPECT_GT(perSecond, 21.0);
        EXPECT_LT(perSecond, 27.0);
    }
    // OnRender takes over when OnRender2 is switched off.
    record.OnRender2.store(nullptr);
    record.OnRender.store(&OnRender);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(g_sink.lock);
        return g_sink.renderCalls >= 3;
    }));
    std::lock_guard<std::mutex> guard(g_sink.lock);
    EXPECT_EQ(g_sink.plane0.size(), kWidth * kHeight * 3 / 2);
    EXPECT_EQ(g_sink.stride, 320);
}

TEST(VideoRenderThreadPeriod, AFrameRateOfZeroGetsTheFiftyMillisecondFallback)
{
    auto endpoint = std::make_shared<CZEV_TLEndPoint>();
    ASSERT_EQ(endpoint->SetProperty(("r_image_fps=0?r_image_fourcc=" + std::to_string(kI420)).c_str()), 0);
    IZEV_VideoRender2 record;
    CZEV_VideoRenderThread thread(0, endpoint, nullptr, &record);
    EXPECT_EQ(thread.GetRenderPeriod(), 50u);
    EXPECT_TRUE(thread.IsRunning());
}

TEST_F(RenderSinkTest, TheSyncOffsetFollowsThePlayoutButNotAPositionFarAway)
{
    Meeting meeting;
    auto playback = std::make_shared<ScriptedPlayback>();
    record.OnRender2.store(&OnRender2);
    CZEV_VideoRenderThread thread(0, meeting.endpoint, playback, &record);
    thread.SetClear(false);
    // The audio plays 200 ms behind the clock and its last block ends 60 ms from now: the
    // offset becomes the time between the two, about 260 ms.
    ASSERT_TRUE(WaitFor([&] { return std::llabs(thread.GetSyncOffset() - 260) < 40; }))
        << thread.GetSyncOffset();
    EXPECT_EQ(playback->lastChannel.load(), 0);
    // A small move within the period leaves it; a larger one is followed.
    // Each change is checked once the thread has asked for the position three times since: the
    // later two answers were read after it, and the thread stores an offset before it asks again.
    const auto askedThrice = [&] {
        const int asked = playback->asked;
        return WaitFor([&] { return playback->asked >= asked + 3; });
    };
    playback->audioBehindMs = 220;
    ASSERT_TRUE(askedThrice());
    EXPECT_LT(std::llabs(thread.GetSyncOffset() - 260), 40);
    playback->audioBehindMs = 500;
    ASSERT_TRUE(WaitFor([&] { return std::llabs(thread.GetSyncOffset() - 560) < 40; }))
        << thread.GetSyncOffset();
    // An audio position more than 1000 ms from the pictures, or none, changes nothing.
    const int64_t kept = thread.GetSyncOffset();
    playback->audioBehindMs = 5000;
    ASSERT_TRUE(askedThrice());
    EXPECT_EQ(thread.GetSyncOffset(), kept);
    playback->useZero = true;
    ASSERT_TRUE(askedThrice());
    EXPECT_EQ(thread.GetSyncOffset(), kept);
    // The pictures kept coming all along: render times in the future are only clipped.
    EXPECT_GT(Calls(), 5);
}

namespace {

struct MirrorCase
{
    const char* name;
    int32_t fourcc;
    bool ownPort;
    bool mediaFile;
    bool mirrored;
};

// Luma back from a grey BGRA pixel.
int LumaOfBgra(const uint8_t* pixel)
{
    const double grey = (pixel[0] + pixel[1] + pixel[2]) / 3.0;
    return static_cast<int>(std::lround(16.0 + grey * 219.0 / 255.0));
}

// Mean distance between a delivered picture and the numbered pattern of `frame`, read straight
// or mirrored, over the ramp below the number rows. RGB pictures come bottom-up, as the
// decoder writes a bitmap of positive height.
double PatternError(const std::vector<uint8_t>& plane0, int32_t stride, bool rgb, uint32_t frame,
                    bool mirrored)
{
    double sum = 0;
    int count = 0;
    for (uint32_t y = 16; y < kHeight; y += 7)
        for (uint32_t x = 0; x < kWidth; x += 5) {
            const uint32_t px = mirrored ? kWidth - 1 - x : x;
            const uint32_t row = rgb ? kHeight - 1 - y : y;
            const uint8_t* at = plane0.data() + static_cast<size_t>(row) * static_cast<size_t>(stride);
            const int value = rgb ? LumaOfBgra(at + px * 4) : at[px];
            sum += std::abs(value - pipetest::NumberedPictureLuma(x, y, frame));
            ++count;
        }
    return sum / count;
}

// The frame number of a delivered picture read straight or mirrored.
uint32_t DeliveredNumber(const std::vector<uint8_t>& plane0, int32_t stride, bool rgb, bool mirrored)
{
    uint32_t frame = 0;
    const uint8_t* row = plane0.data() + static_cast<size_t>(stride) * (rgb ? kHeight - 1 - 4 : 4);
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t x = bit * 8 + 4;
        const uint32_t px = mirrored ? kWidth - 1 - x : x;
        const int value = rgb ? LumaOfBgra(row + px * 4) : row[px];
        frame = frame << 1 | (value > 128 ? 1u : 0u);
    }
    return frame;
}

class RenderMirror : public testing::TestWithParam<MirrorCase>
{
};

} // namespace

TEST_P(RenderMirror, OnlyTheOwnChannelsRgbPictureIsMirroredAndNotWhileAFileIsSent)
{
    const MirrorCase& c = GetParam();
    Meeting meeting("r_image_fourcc=" + std::to_string(c.fourcc));
    if (c.mediaFile)
        meeting.endpoint->Configuration().SetComponentInt(zev::cfg::ms_enable_sender, 1);
    IZEV_VideoRender2 record;
    record.OnRender2.store(&OnRender2);
    {
        std::lock_guard<std::mutex> guard(g_sink.lock);
        g_sink.render2Calls = 0;
    }
    CZEV_VideoRenderThread thread(0, meeting.endpoint, nullptr, &record);
    thread.SetSenderPort(c.ownPort ? meeting.port : meeting.port + 100u);
    thread.SetClear(false);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(g_sink.lock);
        return g_sink.render2Calls >= 10;
    }));
    std::vector<uint8_t> plane0;
    int32_t stride = 0;
    {
        std::lock_guard<std::mutex> guard(g_sink.lock);
        plane0 = g_sink.plane0;
        stride = g_sink.stride;
        EXPECT_EQ(g_sink.fourcc, static_cast<uint32_t>(c.fourcc));
    }
    const bool rgb = c.fourcc != kI420;
    const uint32_t straight = DeliveredNumber(plane0, stride, rgb, false);
    const uint32_t mirrored = DeliveredNumber(plane0, stride, rgb, true);
    const double straightError = PatternError(plane0, stride, rgb, straight, false);
    const double mirroredError = PatternError(plane0, stride, rgb, mirrored, true);
    if (c.mirrored) {
        EXPECT_LT(mirroredError, 8.0);
        EXPECT_GT(straightError, 20.0);
    } else {
        EXPECT_LT(straightError, 8.0);
        EXPECT_GT(mirroredError, 20.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderMirror,
                         testing::Values(MirrorCase{"BgraOwn", kBgra, true, false, true},
                                         MirrorCase{"RgbaOwn", ZEV_Fourcc("RGBA"), true, false, true},
                                         MirrorCase{"BgraOther", kBgra, false, false, false},
                                         MirrorCase{"I420Own", kI420, true, false, false},
                                         MirrorCase{"BgraOwnMediaFile", kBgra, true, true, false}),
                         [](const testing::TestParamInfo<MirrorCase>& info) {
                             return std::string(info.param.name);
                         });

// A receiver format and size changed while the render thread runs: its picture was made for the
// old ones, so it takes nothing more (rather than a picture that does not fit its planes).
TEST_F(RenderSinkTest, AFormatChangedWhileRunningDeliversNothingMore)
{
    Meeting meeting;
    record.OnRender2.store(&OnRender2);
    CZEV_VideoRenderThread thread(0, meeting.endpoint, nullptr, &record);
    thread.SetClear(false);
    ASSERT_TRUE(WaitFor([&] { return Calls() >= 5; }));
    const std::string items =
        "r_image_fourcc=" + std::to_string(kBgra) + "?r_image_width=640?r_image_height=480";
    ASSERT_EQ(meeting.endpoint->SetProperty(items.c_str()), 0);
    // An absence: nothing of the thread's passes shows when it fetches nothing, so the check
    // gives it time. A pass that read the old format before the change may still render once
    // (the first pause); none may follow in the next twelve periods. A slow machine makes fewer
    // passes, which only weakens the check.
    std::this_thread::sleep_for(milliseconds(200));
    const int calls = Calls();
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(Calls(), calls);
    std::lock_guard<std::mutex> guard(g_sink.lock);
    EXPECT_EQ(g_sink.fourcc, static_cast<uint32_t>(kI420));
}
