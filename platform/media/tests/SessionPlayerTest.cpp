// The stand-in session player: session files written by hand, and one recorded by the session
// writer, replayed into a tunnel's receive stack and the host's callbacks.
#include "media/SessionReader.h"

#include "core/Results.h"
#include "net/IVCSaver.h"
#include "net/Tunnel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_lock;
std::vector<std::string> g_external;
std::atomic<int> g_ends{0};

void OnExternal(const uint8_t* data, int32_t length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_external.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

void OnEnd()
{
    g_ends.fetch_add(1);
}

template <typename Pred> bool Eventually(Pred pred)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Header with `durationMs`, then records {type, time, tag, payload}.
struct Rec
{
    uint8_t type;
    uint32_t time;
    uint32_t tag;
    std::string payload;
};
std::vector<uint8_t> SessionFile(uint32_t durationMs, const std::vector<Rec>& records)
{
    std::vector<uint8_t> out = {'Z', 'E', 'V', 'S'};
    Put32(out, 3);
    Put32(out, durationMs);
    out.resize(32, 0);
    for (const Rec& r : records) {
        Put32(out, r.type);
        Put32(out, r.time);
        Put32(out, r.tag);
        Put32(out, static_cast<uint32_t>(r.payload.size()));
        out.insert(out.end(), r.payload.begin(), r.payload.end());
    }
    return out;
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
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Write(const std::vector<uint8_t>& bytes)
    {
        const std::string path = (m_dir / "s.ses").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::filesystem::path m_dir;
    IZEV_SessionReaderEvents2 events;
};

} // namespace

TEST_F(SessionPlayer, RecordedPacketsReachTheTunnelsStackAndExternalDataTheHost)
{
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    std::shared_ptr<IZEV_SocketStack> receiver;
    tunnel->CreateSocketStack(receiver, ZEV_TunnelAddress{"", 6000});
    const std::string path = Write(SessionFile(400, {{1, 0, 9, "hello host"},
                                                     {0, 50, 6000, "first"},
                                                     {0, 300, 6000, "second"},
                                                     {0, 310, 7000, "elsewhere"}}));

    CZEV_SessionReader reader(tunnel);
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.GetDuration(), 400);
    ASSERT_TRUE(reader.Start());
    std::vector<std::string> got;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(receiver->GetReceiveEvent()->Wait(10000), 1);
        uint8_t buffer[64];
        ZEV_TunnelAddress from;
        const int n = receiver->ReceiveFrom(buffer, sizeof buffer, from);
        ASSERT_GT(n, 0);
        got.emplace_back(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(Eventually([] { return g_ends.load() == 1; }));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        EXPECT_EQ(g_external, std::vector<std::string>{"hello host"});
    }
    EXPECT_EQ(reader.GetPosition(), 400); // kept at the end
    reader.Stop();
    tunnel->ReleaseSocketStack(receiver);
}

TEST_F(SessionPlayer, AFileTheWriterRecordedIsPlayedBack)
{
    const std::string path = (m_dir / "recorded.ses").string();
    {
        CZEV_IVCSaver writer;
        ASSERT_TRUE(writer.Open(path));
        ASSERT_TRUE(writer.BeginRecording());
        CZEV_AutoLock guard(writer.RecorderLock());
        const std::string ext = "ext";
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        writer.AddPacket(1, 3, static_cast<int32_t>(ext.size()), reinterpret_cast<const uint8_t*>(ext.data()));
        ASSERT_TRUE(writer.Close());
    }
    CZEV_SessionReader reader;
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(path)) << reader.lastError;
    EXPECT_GE(reader.GetDuration(), 20);
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(Eventually([] { return g_ends.load() == 1; }));
    std::lock_guard<std::mutex> guard(g_lock);
    EXPECT_EQ(g_external, std::vector<std::string>{"ext"});
}

TEST_F(SessionPlayer, SeekPauseAndPosition)
{
    const std::string path = Write(SessionFile(60000, {{1, 0, 1, "a"}, {1, 30000, 1, "b"}}));
    CZEV_SessionReader reader;
    reader.SetExternalDataHandler(&events);
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.Seek(60001), ZEV_E_INVALIDARG);
    EXPECT_EQ(reader.Seek(-1), ZEV_E_INVALIDARG);
    EXPECT_EQ(reader.Seek(29000), ZEV_S_OK);
    EXPECT_EQ(reader.GetPosition(), 29000); // not playing: the kept position
    ASSERT_TRUE(reader.Start());
    // "a" lies before the seek and is skipped; "b" comes about a second later.
    ASSERT_TRUE(Eventually([] {
        std::lock_guard<std::mutex> guard(g_lock);
        return !g_external.empty();
    }));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        EXPECT_EQ(g_external, std::vector<std::string>{"b"});
    }
    reader.TogglePause();
    EXPECT_TRUE(reader.IsPaused());
    const int32_t paused = reader.GetPosition();
    EXPECT_GE(paused, 30000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reader.GetPosition(), paused);
    reader.TogglePause();
    EXPECT_FALSE(reader.IsPaused());
    EXPECT_TRUE(Eventually([&] { return reader.GetPosition() > paused; }));
    EXPECT_FALSE(reader.Open(path)); // refused while it plays
    reader.Stop();
    EXPECT_EQ(g_ends.load(), 0);
}

TEST_F(SessionPlayer, FilesThatCannotBeReadAreRefusedWithTheirReason)
{
    CZEV_SessionReader reader;
    EXPECT_FALSE(reader.Open((m_dir / "missing.ses").string()));
    EXPECT_NE(reader.lastError.find("Cannot open"), std::string::npos);
    EXPECT_FALSE(reader.Open(Write({'N', 'O', 'P', 'E'})));
    EXPECT_NE(reader.lastError.find("Not a session file"), std::string::npos);
    std::vector<uint8_t> truncated = SessionFile(100, {{0, 0, 6000, "payload"}});
    truncated.resize(truncated.size() - 3);
    EXPECT_FALSE(reader.Open(Write(truncated)));
    EXPECT_NE(reader.lastError.find("Truncated"), std::string::npos);
}
