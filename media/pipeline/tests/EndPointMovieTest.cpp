// The endpoint's media-file sender: the file feeds the audio and video fetches in place of
// microphone and camera, the buffers' capacities, the end and the stop that return to the devices,
// the tunnel's loop-back of the own channel, and the picture block layouts.
#include "MovieFixtures.h"
#include "PipelineTestSupport.h"
#include "core/CallbackRecords.h"
#include "core/Clock.h"
#include "core/tests/TestWaits.h"
#include "net/Tunnel.h"
#include "pipeline/CZEV_MovieSenderThread.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

using movietest::Fourcc;
using movietest::Movies;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint32_t kPictureBytes = kWidth * kHeight * 3 / 2;

using mediatest::Eventually;

std::vector<std::string> Drain(CZEV_TLEndPoint& endpoint, bool errors)
{
    std::vector<std::string> texts;
    std::string text;
    while (errors ? endpoint.Messages().GetError(text) : endpoint.Messages().GetLog(text))
        texts.push_back(text);
    return texts;
}

bool Has(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// An I420 picture of the sender's size.
struct Picture
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kPictureBytes);
    uint8_t* planes[3];
    int32_t strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    Picture()
    {
        planes[0] = bytes.data();
        planes[1] = planes[0] + kWidth * kHeight;
        planes[2] = planes[1] + kWidth * kHeight / 4;
    }
};

struct Fetched
{
    bool ok = false;
    int32_t key = 0;
    uint64_t time = 0;
};

Fetched FetchVideo(CZEV_TLEndPoint& endpoint, Picture& picture)
{
    Fetched f;
    f.ok = endpoint.GetInputVideo(picture.planes, picture.strides, kWidth, kHeight, &f.key, &f.time);
    return f;
}

// Zero crossings per second of mono samples: twice the frequency of a pure tone.
double CrossingsPerSecond(const std::vector<int16_t>& samples, uint32_t rate)
{
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings * static_cast<double>(rate) / static_cast<double>(samples.size());
}

std::vector<int16_t> Tone(uint32_t count, double hz, uint32_t rate)
{
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return samples;
}

std::atomic<int> g_hostEnds{0};
void HostOnEnd()
{
    g_hostEnds.fetch_add(1);
}

class MovieEndPoint : public CZEV_TLEndPoint
{
public:
    void SetTunnel(std::shared_ptr<CZEV_Tunnel> tunnel) { m_tunnel = std::move(tunnel); }
};

class EndPointMovie : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Movies().folder.empty());
        // A video codec index without encoder: the video sender the start asks for cannot be made,
        // so that the tests fetch the pictures themselves.
        Set("s_image_width=320?s_image_height=240?s_image_fourcc=" + std::to_string(Fourcc("I420")) +
            "?audio_codec_idx=6?conference_audio_channels=1?r_bg_color=1?video_codec_idx=13");
        ASSERT_TRUE(endpoint.SetAudioCaptureFormat(1, 48000, 1));
        ASSERT_TRUE(endpoint.InitInputVideoBuffer(kWidth, kHeight));
    }
    void TearDown() override { endpoint.StopMovieSender(); }

    void Set(const std::string& items) { ASSERT_EQ(endpoint.SetProperty(items.c_str()), 0) << items; }
    void Start(const std::string& path, bool expected = true)
    {
        Set("ms_file_path=" + path);
        EXPECT_EQ(endpoint.StartMovieSender(&record), expected) << path;
    }
    bool Sending() { return endpoint.GetPropertyValue("ms_enable_sender") == 1; }
    // Samples of the next `count` fetched, waiting for them to be buffered.
    std::vector<int16_t> FetchAudio(uint32_t count)
    {
        std::vector<int16_t> samples(count);
        EXPECT_TRUE(Eventually([&] { return endpoint.GetInputAudio(samples.data(), count, 1, 48000); },
                               std::chrono::seconds(5)));
        return samples;
    }

    MovieEndPoint endpoint;
    IMovieReaderEvents2 record;
};

} // namespace

TEST(EndPointFrameBuffer, LayoutsOfEveryFourccClass)
{
    struct Case
    {
        const char* fourcc;
        uint32_t width;
        uint32_t height;
        uint32_t lineSize;
        size_t size;
        int32_t strides[3];
        size_t offsets[2]; // of planes 1 and 2 from plane 0, 0 when there is none
    } cases[] = {
        {"I420", 320, 240, 0, 115200, {320, 160, 160}, {76800, 96000}},
        {"YV12", 320, 240, 384, 138240, {384, 192, 192}, {92160, 115200}},
        // Odd sides: chroma rows of (width + 1) / 2, planes of (stride x height) / 2 rounded down.
        {"IYUV", 321, 241, 0, 77361 + 2 * 19400, {321, 161, 161}, {77361, 77361 + 19400}},
        {"NV12", 320, 240, 0, 115200, {320, 320, 0}, {76800, 0}},
        {"YUY2", 320, 240, 0, 153600, {640, 0, 0}, {0, 0}},
        {"YVYU", 320, 240, 0, 153600, {640, 0, 0}, {0, 0}},
        {"RGB0", 320, 240, 0, 76800, {320, 0, 0}, {0, 0}},
        {"RGB1", 320, 240, 0, 153600, {640, 0, 0}, {0, 0}},
        {"RGB2", 320, 240, 0, 230400, {960, 0, 0}, {0, 0}},
        {"BGR2", 320, 240, 0, 230400, {960, 0, 0}, {0, 0}},
        {"ABGR", 320, 240, 0, 307200, {1280, 0, 0}, {0, 0}},
        {"UYVY", 320, 240, 1000, 240000, {1000, 0, 0}, {0, 0}},
        {"ZZZZ", 320, 240, 0, 0, {0, 0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        ZEV_AlignedBytes block{nullptr, ZEV_AlignedDeleter{64}};
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        int32_t strides[3] = {-1, -1, -1};
        const size_t size = CZEV_TLEndPoint::AllocFrameBuffer(block, planes, strides, c.width, c.height,
                                                              Fourcc(c.fourcc), c.lineSize);
        EXPECT_EQ(size, c.size);
        if (c.size == 0) {
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(planes[0], nullptr);
            continue;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % 64, 0u);
        EXPECT_EQ(planes[0], block.get());
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(strides[p], c.strides[p]) << p;
        for (int p = 1; p < 3; ++p) {
            if (c.offsets[p - 1] == 0) {
                EXPECT_EQ(planes[p], nullptr) << p;
            } else {
                EXPECT_EQ(static_cast<size_t>(planes[p] - planes[0]), c.offsets[p - 1]) << p;
            }
        }
        EXPECT_TRUE(std::all_of(block.get(), block.get() + size, [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(EndPointMovie, TheFileFeedsBothSendersWhileMicrophoneAndCameraAreIgnored)
{
    Start(Movies().audioVideo);
    EXPECT_TRUE(Sending());
    ASSERT_NE(endpoint.MovieSenderThread(), nullptr);
    EXPECT_EQ(Drain(endpoint, true),
              std::vector<std::string>{"ERROR : [045] Video encoder ZEV_VC_NULL creation error."});

    // The camera's background picture and the microphone's 440 Hz go nowhere.
    endpoint.PutInputVideo(nullptr, nullptr);
    const std::vector<int16_t> mic = Tone(960, 440, 48000);
    for (int i = 0; i < 4; ++i)
        endpoint.PutInputAudio(mic.data(), 960);

    // Fetched as the senders do while the file plays.
    Picture picture;
    std::vector<Fetched> pictures;
    std::vector<uint8_t> firstPicture;
    std::vector<std::vector<int16_t>> periods;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && Sending()) {
        const Fetched f = FetchVideo(endpoint, picture);
        if (f.ok) {
            pictures.push_back(f);
            if (firstPicture.empty())
                firstPicture = picture.bytes;
        }
        std::vector<int16_t> period(960);
        if (endpoint.GetInputAudio(period.data(), 960, 1, 48000))
            periods.push_back(period);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The whole file: 50 pictures and 2 s of sound in 20 ms periods (a fill that takes no block
    // and gives no period would stop the sound after a few).
    ASSERT_GE(pictures.size(), 40u);
    ASSERT_GE(periods.size(), 80u);
    EXPECT_EQ(pictures[0].key, 1); // the first picture of the file asks for a key frame
    EXPECT_EQ(pictures[1].key, 0);
    // A picture carries the time it reached the endpoint.
    EXPECT_LE(static_cast<int64_t>(pictures[0].time), zev::MonotonicMs());
    EXPECT_GT(static_cast<int64_t>(pictures[0].time), zev::MonotonicMs() - 20000);
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_GE(pictures[i].time, pictures[i - 1].time);
    // One of the file's pictures as the tool decodes them (the first one, most likely).
    const std::vector<uint8_t> tool = movietest::ToolPicture(Movies().audioVideo, "yuv420p", false);
    ASSERT_EQ(tool.size(), kPictureBytes);
    EXPECT_LT(movietest::MeanDifference(firstPicture.data(), tool.data(), kWidth * kHeight), 30.0);
    // Every period holds the file's 1000 Hz, none the microphone's 440 Hz.
    for (const auto& period : periods)
        EXPECT_NEAR(CrossingsPerSecond(period, 48000), 2000.0, 160.0);
}

TEST_F(EndPointMovie, OpenFailuresPostTheReadersTextAndStartNothing)
{
    const std::string missing = Movies().folder + "/missing.mp4";
    const struct
    {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, "ERROR : Failed opening input file : " + missing + ", error : " + std::to_string(-ENOENT)},
        {Movies().noStreams, "ERROR : Failed to initialize media stream. Stream not found. : Failed to "
                             "initialize audio and video."},
        {Movies().unknownCodec,
         "ERROR : Failed to find codec or not supported : none : Failed to initialize audio and video."},
    };
    for (const auto& c : cases) {
        Start(c.path, false);
        EXPECT_FALSE(Sending());
        EXPECT_EQ(endpoint.MovieSenderThread(), nullptr);
        EXPECT_EQ(Drain(endpoint, true), std::vector<std::string>{c.error});
    }
    // The camera still feeds the video sender.
    endpoint.PutInputVideo(nullptr, nullptr);
    Picture picture;
    EXPECT_TRUE(FetchVideo(endpoint, picture).ok);
}

TEST_F(EndPointMovie, AFileWhosePicturesCannotBeReadStillSendsItsSound)
{
    Start(Movies().wideChroma);
    EXPECT_TRUE(Sending());
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(CrossingsPerSecond(FetchAudio(960), 48000), 2000.0, 160.0);
    Picture picture;
    EXPECT_FALSE(FetchVideo(endpoint, picture).ok);
}

TEST_F(EndPointMovie, TwentyFourBitBgrPicturesAreDelivered)
{
    Set("s_image_fourcc=" + std::to_string(Fourcc("BGR2")));
    Start(Movies().videoOnly);
    std::vector<uint8_t> bytes(kWidth * kHeight * 3);
    uint8_t* planes[3] = {bytes.data(), nullptr, nullptr};
    int32_t strides[3] = {kWidth * 3, 0, 0};
    ASSERT_TRUE(Eventually(
        [&] { return endpoint.GetInputVideo(planes, strides, kWidth, kHeight, nullptr, nullptr); }));
    const std::vector<uint8_t> tool = movietest::ToolPicture(Movies().videoOnly, "bgr24", true);
    ASSERT_EQ(tool.size(), bytes.size());
    EXPECT_LT(movietest::MeanDifference(bytes.data(), tool.data(), bytes.size()), 30.0);
}

TEST_F(EndPointMovie, PicturesAndAudioBlocksBeyondTheCapacitiesAreDroppedWhole)
{
    // An audio-only file: no picture comes from the thread, only the ones given here.
    Start(Movies().audioOnly);
    Picture picture;
    std::vector<uint8_t> frame(kPictureBytes + 1, 0x40);
    endpoint.OnVideoFrame(frame.data(), kPictureBytes + 1);
    EXPECT_FALSE(FetchVideo(endpoint, picture).ok);
    endpoint.OnVideoFrame(frame.data(), kPictureBytes);
    ASSERT_TRUE(FetchVideo(endpoint, picture).ok);
    EXPECT_EQ(picture.bytes, std::vector<uint8_t>(kPictureBytes, 0x40));
    endpoint.StopMovieSender();

    // A video-only file: the audio buffer (1920 samples for codec 6) holds only what is given.
    Start(Movies().videoOnly);
    std::vector<int16_t> block(1921);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(i);
    endpoint.OnAudioSamples(block.data(), 1921 * 2); // one sample too many: nothing kept
    std::vector<int16_t> out(960);
    EXPECT_FALSE(endpoint.GetInputAudio(out.data(), 960, 1, 48000));
    endpoint.OnAudioSamples(block.data(), 1500 * 2);
    endpoint.OnAudioSamples(block.data() + 1500, 421 * 2); // 421 > 420 free: dropped whole
    endpoint.OnAudioSamples(block.data() + 1500, 420 * 2);
    ASSERT_TRUE(endpoint.GetInputAudio(out.data(), 960, 1, 48000));
    EXPECT_EQ(out.front(), 0);
    ASSERT_TRUE(endpoint.GetInputAudio(out.data(), 960, 1, 48000));
    EXPECT_EQ(out.front(), 960);
    EXPECT_EQ(out.back(), 1919);
    EXPECT_FALSE(endpoint.GetInputAudio(out.data(), 960, 1, 48000));
}

TEST_F(EndPointMovie, TheEndWithoutAHostCallbackIsLoggedAndTheMicrophoneComesBack)
{
    Start(Movies().shortVideo);
    ASSERT_TRUE(Eventually([&] { return !Sending(); }));
    EXPECT_TRUE(Has(Drain(endpoint, false), "MovieReader OnEnd event."));
    const std::vector<int16_t> mic = Tone(960, 440, 48000);
    endpoint.PutInputAudio(mic.data(), 960);
    std::vector<int16_t> out(960);
    ASSERT_TRUE(endpoint.GetInputAudio(out.data(), 960, 1, 48000));
    EXPECT_EQ(out, mic);

    // With the host's callback the end goes there instead.
    g_hostEnds = 0;
    record.OnEnd.store(&HostOnEnd);
    Start(Movies().shortVideo);
    ASSERT_TRUE(Eventually([&] { return !Sending(); }));
    EXPECT_EQ(g_hostEnds.load(), 1);
    EXPECT_FALSE(Has(Drain(endpoint, false), "MovieReader OnEnd event."));
}

TEST_F(EndPointMovie, StoppingReturnsToTheCameraWithAKeyFrame)
{
    Start(Movies().videoOnly);
    Picture picture;
    ASSERT_TRUE(Eventually([&] { return FetchVideo(endpoint, picture).ok; }));
    g_hostEnds = 0;
    record.OnEnd.store(&HostOnEnd);
    endpoint.StopMovieSender();
    EXPECT_EQ(g_hostEnds.load(), 1); // a stop ends the playback as the end of the file does
    EXPECT_FALSE(Sending());
    EXPECT_EQ(endpoint.MovieSenderThread(), nullptr);
    EXPECT_FALSE(FetchVideo(endpoint, picture).ok);
    endpoint.PutInputVideo(nullptr, nullptr);
    const Fetched camera = FetchVideo(endpoint, picture);
    ASSERT_TRUE(camera.ok);
    EXPECT_EQ(camera.key, 1);
    // Black background (r_bg_color 1): luma 16 away from the logo.
    EXPECT_EQ(picture.bytes[0], 16);
}

TEST_F(EndPointMovie, TheOwnChannelsAudioPortIsLoopedBackThroughTheTunnelWhileSending)
{
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    std::shared_ptr<IZEV_SocketStack> own;
    std::shared_ptr<IZEV_SocketStack> other;
    tunnel->CreateSocketStack(own, ZEV_TunnelAddress{"", 50002});
    tunnel->CreateSocketStack(other, ZEV_TunnelAddress{"", 50012});
    endpoint.SetTunnel(tunnel);
    Set("conference_channels=2?r_local_port=1 50010?r_local_port=2 50000?s_dest_port=50000");
    Start(Movies().shortVideo);
    EXPECT_TRUE(own->IsLoopback());
    EXPECT_FALSE(other->IsLoopback());
    endpoint.StopMovieSender();
    EXPECT_FALSE(own->IsLoopback());
    endpoint.SetTunnel(nullptr);
    tunnel->ReleaseSocketStack(own);
    tunnel->ReleaseSocketStack(other);
}

TEST_F(EndPointMovie, AStartStartsTheVideoSender)
{
    Set("video_codec_idx=6?s_dest_address=127.0.0.1?s_dest_port=" + std::to_string(pipetest::FreeEvenPort()));
    ASSERT_EQ(endpoint.VideoSenderThread(), nullptr);
    Start(Movies().videoOnly);
    ASSERT_NE(endpoint.VideoSenderThread(), nullptr);
    EXPECT_TRUE(endpoint.VideoSenderThread()->IsRunning());
    EXPECT_TRUE(Has(Drain(endpoint, false), "[095] Running Talvoro video sender."));
    EXPECT_TRUE(Drain(endpoint, true).empty());
    // Stopping the file leaves the video sender to the camera.
    endpoint.StopMovieSender();
    EXPECT_NE(endpoint.VideoSenderThread(), nullptr);
    endpoint.StopVideoSender();
}

TEST_F(EndPointMovie, ALoopingFileIsSentUntilStopped)
{
    Set("ms_enable_loop=1");
    EXPECT_TRUE(endpoint.IsLoopEnabled());
    g_hostEnds = 0;
    record.OnEnd.store(&HostOnEnd);
    Start(Movies().shortVideo); // 0.4 s
    Picture picture;
    int pictures = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end) {
        pictures += FetchVideo(endpoint, picture).ok ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(Sending());
    EXPECT_EQ(g_hostEnds.load(), 0);
    EXPECT_GT(pictures, 10); // more than the file holds
    endpoint.StopMovieSender();
    EXPECT_EQ(g_hostEnds.load(), 1);
}
