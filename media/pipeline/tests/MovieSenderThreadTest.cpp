// The media-file sender thread with a real reader: buffering, pacing by time stamps, the order of
// pictures and audio, looping, stopping, and the ends by failure.
#include "MovieFixtures.h"
#include "pipeline/CZEV_MovieReader.h"
#include "pipeline/CZEV_MovieSenderThread.h"
#include "pipeline/IMovieReaderEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using movietest::Fourcc;
using movietest::Movies;

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Records every listener call with its wall time, the delivered entry's tag and the rings' level.
class Recorder : public IMovieReaderEvents
{
public:
    struct Delivery
    {
        bool picture = false;
        uint64_t tag = 0;
        int64_t at = 0;
        uint32_t length = 0;
        uint32_t bufferedPictures = 0;
        uint32_t bufferedAudio = 0;
    };

    void OnVideoFrame(const uint8_t*, uint32_t length) override { Record(true, length); }
    void OnAudioSamples(const int16_t*, uint32_t length) override { Record(false, length); }
    void OnEnd() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++ends;
        m_changed.notify_all();
    }
    void OnError(const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        errors.emplace_back(text);
        m_changed.notify_all();
    }
    bool IsLoopEnabled() override { return loop.load(); }

    bool WaitFor(const std::function<bool()>& done, int64_t ms = 30000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
    std::vector<Delivery> Pictures()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<Delivery> pictures;
        std::copy_if(deliveries.begin(), deliveries.end(), std::back_inserter(pictures),
                     [](const Delivery& d) { return d.picture; });
        return pictures;
    }

    CZEV_MovieSenderThread* thread = nullptr;
    std::atomic<bool> loop{false};
    // Guarded by the lock (read by the tests inside WaitFor or after the thread ended).
    std::vector<Delivery> deliveries;
    int ends = 0;
    std::vector<std::string> errors;
    std::mutex m_lock;

private:
    void Record(bool picture, uint32_t length)
    {
        Delivery d;
        d.picture = picture;
        d.tag = thread->DeliveringTag();
        d.at = NowMs();
        d.length = length;
        d.bufferedPictures = thread->BufferedPictures();
        d.bufferedAudio = thread->BufferedAudio();
        std::lock_guard<std::mutex> lock(m_lock);
        deliveries.push_back(d);
        m_changed.notify_all();
    }

    std::condition_variable m_changed;
};

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint32_t kPictureBytes = kWidth * kHeight * 3 / 2;

struct Player
{
    explicit Player(const std::string& path, const char* fourcc = "I420") : reader(&recorder)
    {
        reader.SetOutputPicture(kWidth, kHeight, Fourcc(fourcc));
        reader.SetOutputAudio(1, 48000);
        opened = reader.Open(path);
        thread = std::make_unique<CZEV_MovieSenderThread>(&reader, &recorder, kPictureBytes, 16);
        recorder.thread = thread.get();
    }
    ~Player() { thread.reset(); }

    Recorder recorder;
    CZEV_MovieReader reader;
    std::unique_ptr<CZEV_MovieSenderThread> thread;
    int opened = -1;
};

} // namespace

TEST(MovieSenderThread, PicturesOfA25PerSecondFileLeaveAtItsPaceAfterASecondIsBuffered)
{
    Player player(Movies().videoOnly);
    ASSERT_EQ(player.opened, 0);
    ASSERT_TRUE(player.thread->Start());
    Recorder& r = player.recorder;
    ASSERT_TRUE(r.WaitFor([&] { return r.ends == 1; }));
    const std::vector<Recorder::Delivery> pictures = r.Pictures();
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(pictures.size(), 50u);
    // The picture ring (25 slots at 25/s) was full when the first one left.
    EXPECT_EQ(pictures.front().bufferedPictures, 24u);
    EXPECT_EQ(pictures.front().length, kPictureBytes);
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].tag, pictures[i - 1].tag + 40);
        gaps.push_back(pictures[i].at - pictures[i - 1].at);
    }
    // An entry leaves and then the thread waits for its advance: the first two leave together,
    // the 48 gaps after them are 40 ms, never early and late only by the scheduling of a loaded
    // machine.
    const int64_t span = pictures.back().at - pictures[1].at;
    EXPECT_GE(span, 48 * 40 - 5);
    EXPECT_LE(span, 48 * 40 * 2);
    gaps.erase(gaps.begin());
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], 40, 8);
}

TEST(MovieSenderThread, AudioAndPicturesLeaveInTheOrderOfTheirTimes)
{
    Player player(Movies().audioVideo);
    ASSERT_EQ(player.opened, 0);
    ASSERT_TRUE(player.thread->Start());
    Recorder& r = player.recorder;
    ASSERT_TRUE(r.WaitFor([&] { return r.ends == 1; }));
    EXPECT_TRUE(r.errors.empty());
    const auto& all = r.deliveries;
    const size_t pictures = static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [](const Recorder::Delivery& d) { return d.picture; }));
    EXPECT_EQ(pictures, 50u);
    EXPECT_GT(all.size() - pictures, 80u); // 2 s in blocks of about 21 ms
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(all[i].tag, all[i - 1].tag) << "at " << i;
    // Playback began once one ring was full: a second of pictures or 50 audio blocks.
    const Recorder::Delivery& first = all.front();
    EXPECT_TRUE(first.bufferedPictures + (first.picture ? 1 : 0) == 25 ||
                first.bufferedAudio + (first.picture ? 0 : 1) == 50)
        << first.bufferedPictures << " pictures, " << first.bufferedAudio << " blocks";
    EXPECT_GE(all.back().at - first.at, 1900);
}

TEST(MovieSenderThread, ALoopRewindsIntoBufferingWithoutEndingAndStopEndsIt)
{
    Player player(Movies().shortVideo);
    ASSERT_EQ(player.opened, 0);
    player.recorder.loop = true;
    ASSERT_TRUE(player.thread->Start());
    Recorder& r = player.recorder;
    ASSERT_TRUE(r.WaitFor([&] { return r.deliveries.size() >= 25; }));
    {
        std::lock_guard<std::mutex> lock(r.m_lock);
        EXPECT_EQ(r.ends, 0);
        EXPECT_TRUE(r.errors.empty());
        // Every turn starts again at time 0 with the rings refilled.
        int starts = 0;
        for (const auto& d : r.deliveries)
            starts += d.tag == 0 ? 1 : 0;
        EXPECT_GE(starts, 2);
    }
    EXPECT_TRUE(player.thread->Stop());
    EXPECT_EQ(r.ends, 1);
    EXPECT_TRUE(r.errors.empty());
}

TEST(MovieSenderThread, AFailedRewindIsReportedAndThePlaybackEnds)
{
    const std::string copy = Movies().folder + "/rewind-" + std::to_string(NowMs()) + ".mp4";
    std::filesystem::copy_file(Movies().shortVideo, copy);
    Player player(copy);
    ASSERT_EQ(player.opened, 0);
    player.recorder.loop = true;
    std::filesystem::remove(copy); // the open file reads on; opening it again fails
    ASSERT_TRUE(player.thread->Start());
    Recorder& r = player.recorder;
    ASSERT_TRUE(r.WaitFor([&] { return r.ends == 1; }));
    EXPECT_EQ(r.errors, std::vector<std::string>{"MovieSender rewind error, loop enabled."});
    EXPECT_EQ(r.Pictures().size(), 10u);
    EXPECT_EQ(player.thread->ErrorText(), "MovieSender rewind error, loop enabled.");
}

TEST(MovieSenderThread, StopEndsAWaitForAFarTimeStampAtOnce)
{
    Player player(Movies().jump);
    ASSERT_EQ(player.opened, 0);
    ASSERT_TRUE(player.thread->Start());
    Recorder& r = player.recorder;
    // After the tenth picture the next one is due a minute later.
    ASSERT_TRUE(r.WaitFor([&] { return r.deliveries.size() >= 10; }));
    const auto before = Clock::now();
    EXPECT_TRUE(player.thread->Stop());
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(r.ends, 1);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_LE(r.deliveries.size(), 11u);
}

TEST(MovieSenderThread, AnUnsupportedOutputFourccEndsAVideoOnlyFileAtItsFirstPicture)
{
    Player player(Movies().videoOnly, "RGB3");
    ASSERT_EQ(player.opened, 0);
    ASSERT_TRUE(player.thread->Start());
    Recorder& r = player.recorder;
    ASSERT_TRUE(r.WaitFor([&] { return !r.errors.empty(); }));
    EXPECT_TRUE(player.thread->Stop());
    EXPECT_EQ(r.errors, std::vector<std::string>{"Output video format not supported."});
    EXPECT_TRUE(r.deliveries.empty());
    EXPECT_EQ(r.ends, 0); // the thread had ended; stopping it says nothing more
}

TEST(MovieSenderThread, ThePictureRingHasAtMost120SlotsWhateverTheFileDeclares)
{
    Player player(Movies().highRate);
    ASSERT_EQ(player.opened, 0);
    ASSERT_EQ(player.reader.FrameRate(), 1000);
    ASSERT_TRUE(player.thread->Start());
    Recorder& r = player.recorder;
    ASSERT_TRUE(r.WaitFor([&] { return r.ends == 1; }));
    EXPECT_EQ(player.thread->PictureSlots(), CZEV_MovieSenderThread::kMaxPictureSlots);
    EXPECT_EQ(r.Pictures().size(), 300u);
    EXPECT_EQ(r.deliveries.front().bufferedPictures, 119u);
}

TEST(MovieSenderThread, AFailureThatPersistsDrainsTheRingsThenEndsWithTheReadersError)
{
    // The pictures after the first 40 % of the file are overwritten: every packet there fails to
    // decode, more of them than are buffered when the failures begin.
    const std::string copy = Movies().folder + "/damaged-" + std::to_string(NowMs()) + ".mp4";
    ASSERT_TRUE(movietest::Run("ffmpeg -nostdin -v error -y -i '" + Movies().videoOnly +
                               "' -c copy -movflags +faststart '" + copy + "'"));
    {
        std::vector<uint8_t> bytes = movietest::ReadAll(copy);
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 5), bytes.end(), 0xFF);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Player player(copy);
    ASSERT_EQ(player.opened, 0);
    ASSERT_TRUE(player.thread->Start());
    Recorder& r = player.recorder;
    ASSERT_TRUE(r.WaitFor([&] { return r.ends + r.errors.size() > 0; }));
    EXPECT_TRUE(player.thread->Stop());
    EXPECT_EQ(r.ends, 0);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].rfind("Failed to decode video packet, error : ", 0), 0u) << r.errors[0];
    const auto pictures = r.Pictures();
    // What was buffered left at its pace before the end.
    EXPECT_GT(pictures.size(), 10u);
    EXPECT_LT(pictures.size(), 30u);
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_EQ(pictures[i].tag, pictures[i - 1].tag + 40);
}
