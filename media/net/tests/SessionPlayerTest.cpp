// The session player on session files written by hand: the checks of Open on damaged files, the
// replay into a tunnel's receive stacks and to plain UDP ports, pacing, pause, seek, loop and stop.
#include "net/SessionReader.h"

#include "SessionFileWriter.h"
#include "net/NetworkSocket.h"
#include "net/Tunnel.h"
#include "core/tests/TestWaits.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using sessionfile::Build;
using sessionfile::Rec;
using Clock = std::chrono::steady_clock;

std::mutex g_lock;
std::vector<std::string> g_external;
std::vector<Clock::time_point> g_externalAt;
std::atomic<int> g_ends{0};

void OnExternal(const uint8_t* data, int32_t length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_external.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    g_externalAt.push_back(Clock::now());
}

void OnEnd()
{
    g_ends.fetch_add(1);
}

std::vector<std::string> External()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_external;
}

using mediatest::Eventually;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

int64_t MsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

struct Arrival
{
    std::string data;
    Clock::time_point at;
};

// Takes `count` packets off a receive stack as they arrive.
std::vector<Arrival> Receive(const std::shared_ptr<IZEV_SocketStack>& stack, size_t count)
{
    std::vector<Arrival> got;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (got.size() < count && Clock::now() < until) {
        uint8_t buffer[256];
        ZEV_TunnelAddress from;
        const int n = stack->ReceiveFrom(buffer, sizeof buffer, from);
        if (n > 0)
            got.push_back({std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)), Clock::now()});
        else
            stack->GetReceiveEvent()->Wait(20);
    }
    return got;
}

class SessionPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("talvoro-player-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        events.OnEnd.store(&OnEnd);
        events.OnExternalData.store(&OnExternal);
        g_ends = 0;
        std::lock_guard<std::mutex> guard(g_lock);
        g_external.clear();
        g_externalAt.clear();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "s.ivc")
    {
        return sessionfile::WriteFile((m_dir / name).string(), bytes);
    }
    std::filesystem::path m_dir;
    IZEV_SessionReaderEvents2 events;
};

} // namespace

TEST_F(SessionPlayer, OpenChecksHeaderExternalHeaderAndIndex)
{
    using sessionfile::SetLe;
    const auto good = Build(12000, {{0, 0, 6000, Bytes("a")}, {1, 6000, 5, Bytes("b")}});
    const size_t indexAt = good.indexAt;
    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* error; // nullptr: Open succeeds
    };
    const std::string indexError =
        "Index error. Use SessionFix utility to correct session file and retry playing.";
    const std::string headerError = "Read Packet header error: header not valid.";
    const std::vector<Case> cases = {
        {"intact", [](auto&) {}, nullptr},
        {"short header", [](auto& f) { f.resize(20); }, "Reading file header error."},
        {"wrong magic", [](auto& f) { f[0] = 'X'; }, "Invalid file header."},
        {"version 0x103", [](auto& f) { SetLe(f, 4, 0x103, 4); }, nullptr},
        {"version 2", [](auto& f) { SetLe(f, 4, 2, 4); }, "Invalid file version."},
        {"no external header", [](auto& f) { f.resize(40); }, "Reading file external header error."},
        {"external header of type 0", [](auto& f) { SetLe(f, 32, 0, 4); }, "External header type error."},
        {"external data cut short", [](auto& f) { SetLe(f, 44, 1u << 20, 4); }, "Reading external header error."},
        {"external data above 64 MiB", [](auto& f) { SetLe(f, 44, (64u << 20) + 1, 4); }, headerError.c_str()},
        {"index offset 0 (not closed)", [](auto& f) { SetLe(f, 16, 0, 8); }, indexError.c_str()},
        {"index offset past the end", [&](auto& f) { SetLe(f, 16, f.size() + 100, 8); }, "Reading file index error."},
        {"index offset beyond any file", [](auto& f) { SetLe(f, 16, 1ull << 63, 8); },
         "EINVAL Seeking to index error."},
        {"index of type 1", [&](auto& f) { SetLe(f, indexAt, 1, 4); }, indexError.c_str()},
        {"short index", [](auto& f) { f.resize(f.size() - 4); }, "Reading file indexes error."},
        {"index length not a multiple of 8", [&](auto& f) { SetLe(f, indexAt + 12, 20, 4); }, indexError.c_str()},
        {"index longer than 24 hours", [&](auto& f) { SetLe(f, indexAt + 12, 8 * 17281, 4); }, indexError.c_str()},
        {"negative index length", [&](auto& f) { SetLe(f, indexAt + 12, 0xFFFFFFF8u, 4); }, indexError.c_str()},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good.bytes;
        c.damage(bytes);
        CZEV_SessionReader reader;
        const bool opened = reader.Open(Write(bytes));
        if (!c.error) {
            EXPECT_TRUE(opened) << c.name << ": " << reader.lastError;
            EXPECT_EQ(reader.Duration(), 12000u) << c.name;
        } else {
            EXPECT_FALSE(opened) << c.name;
            EXPECT_EQ(reader.lastError, c.error) << c.name;
            EXPECT_FALSE(reader.Start()) << c.name;
        }
    }
    CZEV_SessionReader reader;
    EXPECT_FALSE(reader.Open((m_dir / "missing.ivc").string()));
    EXPECT_FALSE(reader.Start());
    EXPECT_EQ(reader.lastError, "session file was not openned.");
}

TEST_F(SessionPlayer, ExternalHeaderDataReachesTheHostDuringOpen)
{
    CZEV_SessionReader reader;
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(Write(Build(100, {}, Bytes("configuration")).bytes))) << reader.lastError;
    EXPECT_EQ(External(), std::vector<std::string>{"configuration"});
}

TEST_F(SessionPlayer, ReplayReachesTheStacksWithTheRecordedSpacing)
{
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    std::shared_ptr<IZEV_SocketStack> video;
    std::shared_ptr<IZEV_SocketStack> audio;
    tunnel->CreateSocketStack(video, ZEV_TunnelAddress{"", 6000});
    tunnel->CreateSocketStack(audio, ZEV_TunnelAddress{"", 6002});
    // The external packet comes first: at once, and the first tunnel packet 2 s after it.
    const std::string path = Write(Build(700, {{1, 0, 9, Bytes("host")},
                                               {0, 0, 6000, Bytes("v1")},
                                               {0, 300, 6002, Bytes("a1")},
                                               {0, 700, 6000, Bytes("v2")}})
                                       .bytes);
    CZEV_SessionReader reader(tunnel);
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(path)) << reader.lastError;
    const auto started = Clock::now();
    ASSERT_TRUE(reader.Start());
    const auto videoGot = Receive(video, 2);
    const auto audioGot = Receive(audio, 1);
    ASSERT_EQ(videoGot.size(), 2u);
    ASSERT_EQ(audioGot.size(), 1u);
    EXPECT_EQ(videoGot[0].data, "v1");
    EXPECT_EQ(videoGot[1].data, "v2");
    EXPECT_EQ(audioGot[0].data, "a1");
    ASSERT_TRUE(Eventually([] { return g_ends.load() == 1; }));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ASSERT_EQ(g_external, std::vector<std::string>{"host"});
        EXPECT_LT(MsBetween(started, g_externalAt[0]), 1500);
        EXPECT_GE(MsBetween(g_externalAt[0], videoGot[0].at), 1990);
    }
    // Each record goes out when the play clock reaches the time of the one before it.
    EXPECT_GE(MsBetween(videoGot[0].at, audioGot[0].at), -5);
    EXPECT_GE(MsBetween(videoGot[0].at, videoGot[1].at), 295);
    EXPECT_TRUE(reader.Start()); // a run that ended by itself counts as running until Stop
    reader.Stop();
    EXPECT_EQ(g_ends.load(), 1);
    tunnel->ReleaseSocketStack(video);
    tunnel->ReleaseSocketStack(audio);
}

TEST_F(SessionPlayer, WithoutATunnelRecordsGoToUdpPortsOfThisHost)
{
    ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
    CZEV_NetworkSocket receiver;
    ASSERT_TRUE(receiver.OpenUDP("127.0.0.1"));
    ASSERT_EQ(receiver.Bind("127.0.0.1", 0), 0);
    std::string local;
    uint16_t port = 0;
    ASSERT_EQ(receiver.GetLocalEndpoint(local, port), 0);
    CZEV_SessionReader reader;
    ASSERT_TRUE(reader.Open(Write(Build(0, {{0, 0, port, Bytes("datagram")}}).bytes)));
    ASSERT_TRUE(reader.Start());
    uint8_t buffer[64];
    std::string from;
    uint16_t fromPort = 0;
    const int n = receiver.ReceiveFrom(from, fromPort, buffer, sizeof buffer, 30000);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)), "datagram");
    reader.Stop();
}

TEST_F(SessionPlayer, PortsWithoutAStackGetDatagramsAtTheTunnelsInternalAddress)
{
    CZEV_NetworkSocket receiver;
    ASSERT_TRUE(receiver.OpenUDP("127.0.0.1"));
    ASSERT_EQ(receiver.Bind("127.0.0.1", 0), 0);
    std::string local;
    uint16_t port = 0;
    ASSERT_EQ(receiver.GetLocalEndpoint(local, port), 0);
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    tunnel->SetInternalDestinationAddress("127.0.0.1");
    CZEV_SessionReader reader(tunnel);
    ASSERT_TRUE(reader.Open(Write(Build(0, {{0, 0, port, Bytes("no stack")}}).bytes)));
    ASSERT_TRUE(reader.Start());
    uint8_t buffer[64];
    std::string from;
    uint16_t fromPort = 0;
    const int n = receiver.ReceiveFrom(from, fromPort, buffer, sizeof buffer, 30000);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)), "no stack");
    reader.Stop();
}

TEST_F(SessionPlayer, TheSecondExternalPacketPausesAndResumeGoesOn)
{
    const std::string path = Write(Build(400, {{1, 0, 1, Bytes("one")},
                                               {1, 100, 1, Bytes("two")},
                                               {1, 200, 1, Bytes("three")},
                                               {1, 300, 1, Bytes("four")}})
                                       .bytes);
    CZEV_SessionReader reader;
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(Eventually([] { return External().size() == 2; }));
    // Paused after the second: nothing more comes. An absence: the third is due 100 ms after the
    // second, so the pause gives it four times that (a slow machine only weakens the check).
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(External().size(), 2u);
    reader.TogglePause();
    // The count is not reset: the fourth does not pause again, and the run ends.
    ASSERT_TRUE(Eventually([] { return g_ends.load() == 1; }));
    EXPECT_EQ(External(), (std::vector<std::string>{"one", "two", "three", "four"}));
    reader.Stop();
}

// A Stop that comes while the replay loop goes from the second external packet's callback to the
// pause it makes: the host has seen the packet and stops the player at once. The stop waits for
// the replay thread, so that thread must reach its end without waiting on the stop in turn.
namespace {
std::atomic<CZEV_SessionReader*> g_stopping{nullptr};
std::atomic<pid_t> g_stopperTask{0};
std::atomic<bool> g_stopped{false};
std::thread g_stopper;
} // namespace

TEST_F(SessionPlayer, AStopJustAfterThePausingPacketEndsTheRun)
{
    IZEV_SessionReaderEvents2 stopping;
    stopping.OnEnd.store(&OnEnd);
    stopping.OnExternalData.store([](const uint8_t* data, int32_t length) {
        OnExternal(data, length);
        if (External().size() != 2)
            return;
        // The host's stop begins on a thread of its own; the callback returns once that stop is
        // blocked waiting for the replay thread.
        g_stopper = std::thread([] {
            g_stopperTask = mediatest::ThisTask();
            g_stopping.load()->Stop();
            g_stopped = true;
        });
        Eventually([] { return g_stopperTask.load() != 0; });
        mediatest::EventuallyAsleep(g_stopperTask);
    });
    g_stopperTask = 0;
    g_stopped = false;
    // A tunnel packet first, so that the play clock runs when the pause is taken.
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    std::shared_ptr<IZEV_SocketStack> stack;
    tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"", 6000});
    // Left to the process on failure: its thread and the stop are then blocked for good.
    auto* reader = new CZEV_SessionReader(tunnel);
    g_stopping = reader;
    reader->SetExternalDataHandler(&stopping);
    ASSERT_TRUE(reader->Open(Write(Build(30000, {{0, 0, 6000, Bytes("p")},
                                                 {1, 0, 1, Bytes("a")},
                                                 {1, 0, 1, Bytes("b")},
                                                 {1, 30000, 1, Bytes("c")}})
                                       .bytes)));
    ASSERT_TRUE(reader->Start());
    const bool stopped = Eventually([] { return g_stopped.load(); }, std::chrono::seconds(10));
    if (!stopped) {
        if (g_stopper.joinable())
            g_stopper.detach();
        FAIL() << "the stop did not return: the replay thread waits on it";
    }
    g_stopper.join();
    EXPECT_EQ(External(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(g_ends.load(), 0);
    delete reader;
    tunnel->ReleaseSocketStack(stack);
}

TEST_F(SessionPlayer, APauseKeepsTheSpacingAndThePosition)
{
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    std::shared_ptr<IZEV_SocketStack> stack;
    tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"", 6000});
    const std::string path = Write(Build(3000, {{0, 0, 6000, Bytes("p0")},
                                                {0, 1000, 6000, Bytes("p1")},
                                                {0, 2000, 6000, Bytes("p2")},
                                                {0, 3000, 6000, Bytes("p3")}})
                                       .bytes);
    CZEV_SessionReader reader(tunnel);
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.Start());
    const auto first = Receive(stack, 2); // p1 leaves when the clock reaches p0's time
    ASSERT_EQ(first.size(), 2u);
    reader.TogglePause();
    const int64_t pausedAt = reader.PlayPosition();
    EXPECT_LT(pausedAt, 900);
    // Time passes while paused (the behaviour under test): the position stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(reader.PlayPosition(), pausedAt);
    reader.TogglePause();
    const auto resumed = Clock::now();
    const auto rest = Receive(stack, 2);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].data, "p2");
    EXPECT_EQ(rest[1].data, "p3");
    // The pause does not count as play time: the play clock goes on from where it stopped, and
    // p3 leaves when it reaches p2's time (long waits go in whole seconds, a remainder below one
    // is not waited). Counted as play time, the pause would let p3 out half a second after p2.
    EXPECT_GE(MsBetween(resumed, rest[1].at), 950);
    EXPECT_LT(MsBetween(resumed, rest[1].at), 2000 - pausedAt + 900);
    EXPECT_LT(reader.PlayPosition(), MsBetween(resumed, Clock::now()) + pausedAt + 100);
    ASSERT_TRUE(Eventually([] { return g_ends.load() == 1; }));
    reader.Stop();
    tunnel->ReleaseSocketStack(stack);
}

// A pause that lands while a record goes out: the replay loop finishes that record's step after
// the pause began, and the position the pause took still stands.
namespace {
std::atomic<CZEV_SessionReader*> g_pausing{nullptr};
std::atomic<int64_t> g_pausedAt{-1};
std::atomic<pid_t> g_replayTask{0};
} // namespace

TEST_F(SessionPlayer, APauseDuringARecordsStepKeepsThePositionItTook)
{
    IZEV_SessionReaderEvents2 pausing;
    pausing.OnEnd.store(&OnEnd);
    pausing.OnExternalData.store([](const uint8_t* data, int32_t length) {
        OnExternal(data, length);
        if (External().size() != 1)
            return;
        g_replayTask = mediatest::ThisTask();
        // The host pauses from its own thread while "a" is on its way out, and the replay thread
        // is held a while longer before it finishes the step.
        std::thread([] {
            g_pausing.load()->TogglePause();
            g_pausedAt = g_pausing.load()->PlayPosition();
        }).join();
        const auto until = Clock::now() + std::chrono::milliseconds(50);
        while (Clock::now() < until)
            std::this_thread::yield();
    });
    g_pausedAt = -1;
    g_replayTask = 0;
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    std::shared_ptr<IZEV_SocketStack> stack;
    tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"", 6000});
    CZEV_SessionReader reader(tunnel);
    g_pausing = &reader;
    reader.SetExternalDataHandler(&pausing);
    ASSERT_TRUE(reader.Open(Write(Build(3000, {{0, 0, 6000, Bytes("p")},
                                               {1, 1000, 1, Bytes("a")},
                                               {1, 2000, 1, Bytes("b")},
                                               {1, 3000, 1, Bytes("c")}})
                                      .bytes)));
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(Eventually([] { return g_pausedAt.load() >= 0; }));
    // The replay thread has finished the step and sleeps in the pause: the position stays.
    ASSERT_TRUE(mediatest::EventuallyAsleep(g_replayTask));
    EXPECT_EQ(reader.PlayPosition(), g_pausedAt.load());
    EXPECT_EQ(External(), std::vector<std::string>{"a"});
    reader.TogglePause();
    ASSERT_TRUE(Eventually([] { return External().size() == 2; }));
    reader.Stop();
    tunnel->ReleaseSocketStack(stack);
}

TEST_F(SessionPlayer, SeekBoundsSeeksBeforeStartAndDuringAWait)
{
    ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
    CZEV_NetworkSocket sink;
    ASSERT_TRUE(sink.OpenUDP("127.0.0.1"));
    ASSERT_EQ(sink.Bind("127.0.0.1", 0), 0);
    std::string local;
    uint16_t port = 0;
    ASSERT_EQ(sink.GetLocalEndpoint(local, port), 0);
    CZEV_SessionReader reader;
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(Write(Build(12000, {{0, 0, port, Bytes("t")},
                                                 {1, 0, 1, Bytes("a")},
                                                 {0, 10500, port, Bytes("x")},
                                                 {1, 11000, 1, Bytes("b")},
                                                 {1, 12000, 1, Bytes("c")}})
                                          .bytes)));
    EXPECT_TRUE(reader.Seek(12000));
    EXPECT_FALSE(reader.Seek(12001));
    EXPECT_FALSE(reader.Seek(-1));
    EXPECT_TRUE(reader.Seek(10000));
    // Start discards a seek made before it: "a" plays first.
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(Eventually([] { return External().size() == 1; }));
    EXPECT_EQ(External()[0], "a");
    // Each record goes out first and is paced afterwards: "x" waits ten seconds after it left. A
    // seek during that wait takes effect within a second: slot 2 = 10 s, "x" again, then "b".
    EXPECT_TRUE(reader.Seek(10000));
    EXPECT_EQ(reader.PlayPosition(), 10000);
    ASSERT_TRUE(Eventually([] { return External().size() == 2; }, std::chrono::seconds(5)));
    EXPECT_GE(reader.PlayPosition(), 10000);
    // "b" was the second external packet and paused playback; resumed, a seek to 0 plays from
    // the start again without the 2 s wait.
    reader.TogglePause();
    const auto seeking = Clock::now();
    EXPECT_TRUE(reader.Seek(0));
    ASSERT_TRUE(Eventually([] { return External().size() == 3; }, std::chrono::seconds(5)));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        EXPECT_EQ(g_external[2], "a");
        EXPECT_LT(MsBetween(seeking, g_externalAt[2]), 1900);
    }
    // Stop ends the long wait within a second, and no OnEnd follows.
    const auto stopping = Clock::now();
    ASSERT_TRUE(reader.Stop());
    EXPECT_LT(MsBetween(stopping, Clock::now()), 1500);
    EXPECT_EQ(g_ends.load(), 0);
}

// A seek made while the replay loop waits out a pause takes effect before the next record: no
// record from before the new place goes out first.
namespace {
std::atomic<pid_t> g_playerTask{0};
} // namespace

TEST_F(SessionPlayer, ASeekWhilePausedLandsBeforeTheNextRecord)
{
    g_playerTask = 0;
    IZEV_SessionReaderEvents2 watched;
    watched.OnEnd.store(&OnEnd);
    watched.OnExternalData.store([](const uint8_t* data, int32_t length) {
        g_playerTask = mediatest::ThisTask();
        OnExternal(data, length);
    });
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    std::shared_ptr<IZEV_SocketStack> stack;
    tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"", 6000});
    CZEV_SessionReader reader(tunnel);
    reader.SetExternalDataHandler(&watched);
    ASSERT_TRUE(reader.Open(Write(Build(15000, {{0, 0, 6000, Bytes("p0")},
                                                {1, 0, 1, Bytes("a")},
                                                {1, 0, 1, Bytes("b")},
                                                {0, 5000, 6000, Bytes("p5")},
                                                {0, 12000, 6000, Bytes("p12")}})
                                      .bytes)));
    ASSERT_TRUE(reader.Start());
    // "b" pauses playback; the replay thread then sleeps in its pause.
    ASSERT_TRUE(Eventually([] { return External().size() == 2; }));
    ASSERT_TRUE(mediatest::EventuallyAsleep(g_playerTask));
    ASSERT_EQ(Receive(stack, 1).size(), 1u); // p0
    EXPECT_TRUE(reader.Seek(10000));
    reader.TogglePause();
    const auto next = Receive(stack, 1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].data, "p12");
    EXPECT_GE(reader.PlayPosition(), 10000);
    reader.Stop();
    tunnel->ReleaseSocketStack(stack);
}

TEST_F(SessionPlayer, ASeekPastTheIndexIsRefused)
{
    // A duration past 24 hours: the last slots have no index entry.
    auto built = Build(17280u * 5000 + 7000, {{1, 0, 1, Bytes("a")}});
    CZEV_SessionReader reader;
    ASSERT_TRUE(reader.Open(Write(built.bytes)));
    EXPECT_TRUE(reader.Seek(17279ll * 5000));
    EXPECT_FALSE(reader.Seek(17280ll * 5000));
}

TEST_F(SessionPlayer, LoopReplaysWithoutOnEnd)
{
    CZEV_SessionReader reader;
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(Write(Build(100, {{1, 0, 1, Bytes("a")}, {1, 100, 1, Bytes("b")}}).bytes)));
    reader.loop.store(true);
    ASSERT_TRUE(reader.Start());
    // The second external packet pauses once; after the resume it loops on.
    ASSERT_TRUE(Eventually([] { return External().size() == 2; }));
    reader.TogglePause();
    ASSERT_TRUE(Eventually([] { return External().size() >= 6; }));
    const auto got = External();
    EXPECT_EQ(got[2], "a");
    EXPECT_EQ(got[3], "b");
    EXPECT_EQ(g_ends.load(), 0);
    reader.Stop();
    EXPECT_EQ(g_ends.load(), 0);
}

// A file whose records all lie at time 0 gives no pacing: each looped pass still waits its
// turn, a second apart, instead of replaying as fast as the file can be read.
TEST_F(SessionPlayer, LoopedPassesOfATimelessFileComeASecondApart)
{
    CZEV_SessionReader reader;
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(
        Write(Build(1, {{1, 0, 1, Bytes("a")}, {1, 0, 1, Bytes("b")}, {1, 0, 1, Bytes("c")}}).bytes)));
    reader.loop.store(true);
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(Eventually([] { return External().size() == 2; }));
    reader.TogglePause();
    ASSERT_TRUE(Eventually([] { return External().size() >= 12; }));
    reader.Stop();
    std::vector<Clock::time_point> passes;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (size_t i = 0; i < g_external.size(); ++i)
            if (g_external[i] == "a")
                passes.push_back(g_externalAt[i]);
    }
    ASSERT_GE(passes.size(), 4u);
    for (size_t i = 2; i < passes.size(); ++i)
        EXPECT_GE(MsBetween(passes[i - 1], passes[i]), 900) << "pass " << i;
    EXPECT_EQ(g_ends.load(), 0);
}

TEST_F(SessionPlayer, ADamagedRecordEndsTheRunWithOnEnd)
{
    using sessionfile::SetLe;
    struct Case
    {
        const char* name;
        uint32_t type;
        uint32_t length;
    };
    for (const Case& c : std::vector<Case>{{"type 2", 2, 1},
                                           {"type 3", 3, 1},
                                           {"length 0", 1, 0},
                                           {"negative length", 1, 0x80000000u},
                                           {"length above 64 MiB", 1, (64u << 20) + 1},
                                           {"length past the file", 1, 1u << 20}}) {
        auto built = Build(200, {{1, 0, 1, Bytes("a")}, {1, 10, 1, Bytes("b")}, {1, 200, 1, Bytes("c")}});
        // The second record (after "a": 32 + 16 external header, then 17 bytes).
        const size_t second = 48 + 17;
        SetLe(built.bytes, second, c.type, 4);
        SetLe(built.bytes, second + 12, c.length, 4);
        g_ends = 0;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_external.clear();
        }
        CZEV_SessionReader reader;
        reader.SetExternalDataHandler(&events);
        ASSERT_TRUE(reader.Open(Write(built.bytes))) << c.name;
        ASSERT_TRUE(reader.Start()) << c.name;
        ASSERT_TRUE(Eventually([] { return g_ends.load() == 1; })) << c.name;
        EXPECT_EQ(External(), std::vector<std::string>{"a"}) << c.name;
        reader.Stop();
    }
}

TEST_F(SessionPlayer, ARunCutShortByAnExceptionStillReportsItsEnd)
{
    IZEV_SessionReaderEvents2 throwing;
    throwing.OnEnd.store(&OnEnd);
    throwing.OnExternalData.store([](const uint8_t*, int32_t) { throw std::runtime_error("host failed"); });
    CZEV_SessionReader reader;
    reader.SetExternalDataHandler(&throwing);
    ASSERT_TRUE(reader.Open(Write(Build(100, {{1, 0, 1, Bytes("a")}, {1, 100, 1, Bytes("b")}}).bytes)));
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(Eventually([] { return g_ends.load() == 1; }));
    reader.Stop();
    EXPECT_EQ(g_ends.load(), 1);
}
