// The session writer: sequences of open, start, records and close on a clock the test drives,
// read back with the tests' own reader; a write that fails for the file size limit; tunnel
// packets, host packets and the close from three threads.
#include "net/IVCSaver.h"

#include "SessionFileReader.h"
#include "core/Message.h"
#include "net/Tunnel.h"
#include "core/tests/TestWaits.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sessionfile::File;

std::atomic<int64_t> g_now{1'000'000};
int64_t ManualClock()
{
    return g_now.load();
}

using mediatest::Eventually;

// Holds the writer's thread before its next drain, so that records stay queued.
class HeldSaver : public CZEV_IVCSaver
{
public:
    // Returns once the thread waits.
    void Hold()
    {
        m_held = true;
        ASSERT_TRUE(Eventually([&] { return m_parked.load(); }));
    }
    void Release() { m_held = false; }
    int Step() override
    {
        while (m_held && !StopRequested()) {
            m_parked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_parked = false;
        return CZEV_IVCSaver::Step();
    }

private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_parked{false};
};

// One writer on the manual clock, with the bytes it is expected to have written so far.
struct Session
{
    explicit Session(const fs::path& folder) : folder(folder), path((folder / "session.ivc").string())
    {
        writer.SetClockForTest(&ManualClock);
        writer.SetMessages(&messages);
    }
    // Open and BeginRecording take the recorder lock themselves; AddPacket's and Close's callers hold it.
    bool Open(const std::string& name)
    {
        const bool opened = writer.Open(name);
        written = opened ? 48 : 0;
        return opened;
    }
    bool Open() { return Open(path); }
    bool Begin()
    {
        return writer.BeginRecording();
    }
    void Add(uint32_t type, uint32_t tag, int32_t length, const std::string& data)
    {
        CZEV_AutoLock guard(writer.RecorderLock());
        writer.AddPacket(type, tag, length, reinterpret_cast<const uint8_t*>(data.data()));
    }
    // Adds a record and waits until the writer's thread has written it.
    void AddWritten(uint32_t type, uint32_t tag, const std::string& data)
    {
        Add(type, tag, static_cast<int32_t>(data.size()), data);
        written += 16 + data.size();
        WaitWritten();
    }
    void WaitWritten()
    {
        std::error_code ignored;
        ASSERT_TRUE(Eventually([&] { return fs::file_size(path, ignored) == written; }))
            << fs::file_size(path, ignored) << " bytes, expected " << written;
    }
    bool Close()
    {
        CZEV_AutoLock guard(writer.RecorderLock());
        return writer.Close();
    }
    std::vector<std::string> Logs()
    {
        std::vector<std::string> logs;
        std::string text;
        while (messages.GetLog(text))
            logs.push_back(text);
        return logs;
    }

    fs::path folder;
    std::string path;
    CZEV_Message messages{2};
    HeldSaver writer;
    uint64_t written = 0;
};

class ZevIVCSaver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("zev-ivc-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// The finished file of a recording without records, every byte but the index record's clock time.
std::string EmptyFinishedFile(uint32_t closeTime)
{
    std::string expected = "ZEVS" + Bytes({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 72, 0, 0, 0,
                                           0, 0, 0, 0});
    expected += Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    expected += Bytes({3, 0, 0, 0});
    for (int i = 0; i < 4; ++i)
        expected.push_back(static_cast<char>(closeTime >> (8 * i)));
    expected += Bytes({0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0});
    return expected;
}

void ExpectFinished(const File& file)
{
    EXPECT_EQ(file.magic, "ZEVS");
    EXPECT_EQ(file.version, 3u);
    EXPECT_EQ(file.reserved, 0u);
    ASSERT_FALSE(file.records.empty());
    EXPECT_EQ(file.records.front().type, 2u);
    EXPECT_EQ(file.records.front().tag, 0xFFFFFFFFu);
    EXPECT_EQ(file.records.back().type, 3u);
    EXPECT_EQ(file.indexOffset, file.records.back().offset);
    EXPECT_EQ(file.endOffset, file.bytes.size());
    EXPECT_FALSE(file.cutShort);
    uint32_t last = 0;
    for (const auto& r : file.Packets())
        last = r.time;
    EXPECT_EQ(file.duration, last);
    EXPECT_EQ(file.index.size(), std::min<size_t>(file.duration / 5000 + 1, 17280));
}

const sessionfile::Record* FindRecord(const File& file, const std::string& data)
{
    for (const auto& r : file.records)
        if (r.data == data)
            return &r;
    return nullptr;
}

struct SequenceCase
{
    const char* name;
    std::function<void(Session&)> run;
    std::function<void(Session&, const File&)> check;
};

TEST_F(ZevIVCSaver, SequencesOfOpenRecordsAndClose)
{
    const std::vector<SequenceCase> cases = {
        {"an empty name opens nothing",
         [](Session& s) {
             EXPECT_FALSE(s.Open(""));
             EXPECT_EQ(s.writer.GetState(), CZEV_IVCSaver::Idle);
             EXPECT_FALSE(s.writer.IsRunning());
             EXPECT_FALSE(s.Begin());
             EXPECT_TRUE(s.Close());
             EXPECT_TRUE(fs::is_empty(s.folder));
         },
         nullptr},
        {"open and close",
         [](Session& s) {
             ASSERT_TRUE(s.Open());
             EXPECT_EQ(s.writer.GetState(), CZEV_IVCSaver::HeaderWritten);
             EXPECT_TRUE(s.writer.IsRunning());
             g_now += 1234;
             EXPECT_TRUE(s.Close());
             EXPECT_EQ(s.writer.GetState(), CZEV_IVCSaver::Idle);
             EXPECT_FALSE(s.writer.IsRunning());
             EXPECT_EQ(s.writer.GetFileName(), "");
         },
         [](Session&, const File& f) {
             EXPECT_EQ(f.bytes, EmptyFinishedFile(static_cast<uint32_t>(g_now.load())));
         }},
        {"begin twice and close at once",
         [](Session& s) {
             ASSERT_TRUE(s.Open());
             EXPECT_TRUE(s.Begin());
             EXPECT_FALSE(s.Begin());
             EXPECT_EQ(s.writer.GetState(), CZEV_IVCSaver::Recording);
             EXPECT_TRUE(s.Close());
         },
         [](Session&, const File& f) {
             EXPECT_EQ(f.bytes, EmptyFinishedFile(static_cast<uint32_t>(g_now.load())));
         }},
        {"records before the start have time 0 and entry 0 reaches them",
         [](Session& s) {
             ASSERT_TRUE(s.Open());
             g_now += 700;
             s.AddWritten(1, 7, "host before");
             s.AddWritten(0, 6010, "tunnel before");
             g_now += 3000;
             ASSERT_TRUE(s.Begin());
             g_now += 7000;
             s.AddWritten(0, 6010, "after");
             EXPECT_TRUE(s.Close());
         },
         [](Session&, const File& f) {
             ExpectFinished(f);
             const auto packets = f.Packets();
             ASSERT_EQ(packets.size(), 3u);
             EXPECT_EQ(packets[0].data, "host before");
             EXPECT_EQ(packets[0].time, 0u);
             EXPECT_EQ(packets[0].type, 1u);
             EXPECT_EQ(packets[0].tag, 7u);
             EXPECT_EQ(packets[1].time, 0u);
             EXPECT_EQ(packets[1].tag, 6010u);
             EXPECT_EQ(packets[2].time, 7000u);
             EXPECT_EQ(f.duration, 7000u);
             EXPECT_EQ(f.index, (std::vector<uint64_t>{48, packets[2].offset}));
         }},
        {"time 4999 keeps one entry",
         [](Session& s) {
             ASSERT_TRUE(s.Open());
             ASSERT_TRUE(s.Begin());
             g_now += 4999;
             s.AddWritten(0, 6000, "last of slot 0");
             EXPECT_TRUE(s.Close());
         },
         [](Session&, const File& f) {
             ExpectFinished(f);
             EXPECT_EQ(f.duration, 4999u);
             EXPECT_EQ(f.index, std::vector<uint64_t>{48});
         }},
        {"time 5000 makes two",
         [](Session& s) {
             ASSERT_TRUE(s.Open());
             ASSERT_TRUE(s.Begin());
             g_now += 10;
             s.AddWritten(0, 6000, "first");
             g_now += 4990;
             s.AddWritten(0, 6000, "first of slot 1");
             EXPECT_TRUE(s.Close());
         },
         [](Session&, const File& f) {
             ExpectFinished(f);
             EXPECT_EQ(f.duration, 5000u);
             EXPECT_EQ(f.index, (std::vector<uint64_t>{48, FindRecord(f, "first of slot 1")->offset}));
         }},
        {"a record first past 5000 k fills the skipped entries with one offset",
         [](Session& s) {
             ASSERT_TRUE(s.Open());
             ASSERT_TRUE(s.Begin());
             g_now += 1000;
             s.AddWritten(0, 6000, "early");
             g_now += 21000;
             s.AddWritten(1, 1, "late");
             EXPECT_TRUE(s.Close());
         },
         [](Session&, const File& f) {
             ExpectFinished(f);
             EXPECT_EQ(f.duration, 22000u);
             const uint64_t late = FindRecord(f, "late")->offset;
             EXPECT_EQ(f.index, (std::vector<uint64_t>{48, late, late, late, late}));
         }},
        {"past 24 hours the records are kept and the index stops at 17280",
         [](Session& s) {
             ASSERT_TRUE(s.Open());
             ASSERT_TRUE(s.Begin());
             g_now += 17279LL * 5000 + 10; // the last slot the index holds
             s.AddWritten(0, 6000, "last slot");
             g_now += 3600000;
             s.AddWritten(0, 6000, "an hour later");
             EXPECT_TRUE(s.Close());
         },
         [](Session&, const File& f) {
             ExpectFinished(f);
             EXPECT_EQ(f.duration, 17279u * 5000 + 10 + 3600000);
             ASSERT_EQ(f.index.size(), 17280u);
             const uint64_t last = FindRecord(f, "last slot")->offset;
             EXPECT_EQ(f.index[1], last);
             EXPECT_EQ(f.index[17279], last);
             ASSERT_NE(FindRecord(f, "an hour later"), nullptr);
         }},
        {"lengths 0 and negative are not written",
         [](Session& s) {
             ASSERT_TRUE(s.Open());
             ASSERT_TRUE(s.Begin());
             g_now += 100;
             s.AddWritten(0, 6000, "kept");
             g_now += 5000;
             s.Add(0, 6000, 0, "");          // advances the index, writes nothing
             s.Add(1, 1, -5, "negative");    // refused
             {
                 CZEV_AutoLock guard(s.writer.RecorderLock());
                 s.writer.AddPacket(1, 1, 8, nullptr); // no data to copy
             }
             g_now += 100;
             s.AddWritten(1, 2, "after");
             EXPECT_TRUE(s.Close());
         },
         [](Session&, const File& f) {
             ExpectFinished(f);
             const auto packets = f.Packets();
             ASSERT_EQ(packets.size(), 2u);
             EXPECT_EQ(packets[0].data, "kept");
             EXPECT_EQ(packets[1].data, "after");
             // Slot 1 was reached by the empty record, before "after" was handed in.
             EXPECT_EQ(f.index, (std::vector<uint64_t>{48, packets[1].offset}));
         }},
        {"a full queue drops the record and keeps its slot's entries",
         [](Session& s) {
             ASSERT_TRUE(s.Open());
             ASSERT_TRUE(s.Begin());
             g_now += 10;
             s.AddWritten(0, 6000, "before the hold");
             s.writer.Hold();
             for (int i = 0; i < 500; ++i)
                 s.Add(0, 6000, 6, "queued");
             g_now += 5000;
             s.Add(0, 6000, 7, "dropped");
             EXPECT_TRUE(s.Logs().empty());
             s.writer.Release();
             s.written += 500 * (16 + 6);
             s.WaitWritten();
             g_now += 10;
             s.AddWritten(0, 6000, "after the drop");
             EXPECT_TRUE(s.Close());
             EXPECT_EQ(s.Logs(), std::vector<std::string>{"Session recording dropped 1 records."});
         },
         [](Session&, const File& f) {
             ExpectFinished(f);
             EXPECT_EQ(f.Count(0, "queued"), 500u);
             EXPECT_EQ(f.Count(0, "dropped"), 0u);
             // Entry 1 was set when the dropped record was handed in, with the 500 still queued.
             const auto* first = FindRecord(f, "queued");
             ASSERT_NE(first, nullptr);
             EXPECT_EQ(f.index, (std::vector<uint64_t>{48, first->offset}));
         }},
        {"two recordings in turn describe their own records",
         [](Session& s) {
             const std::string first = (s.folder / "first.ivc").string();
             ASSERT_TRUE(s.Open(first));
             ASSERT_TRUE(s.Begin());
             g_now += 12000;
             s.path = first;
             s.AddWritten(0, 6000, "first recording");
             s.path = (s.folder / "session.ivc").string();
             ASSERT_TRUE(s.Open()); // closes the first
             EXPECT_TRUE(sessionfile::Read(first).Finished());
             ASSERT_TRUE(s.Begin());
             g_now += 3000;
             s.AddWritten(1, 4, "second recording");
             EXPECT_TRUE(s.Close());
             const File one = sessionfile::Read(first);
             ExpectFinished(one);
             EXPECT_EQ(one.duration, 12000u);
             EXPECT_EQ(one.index.size(), 3u);
         },
         [](Session&, const File& f) {
             ExpectFinished(f);
             EXPECT_EQ(f.duration, 3000u);
             EXPECT_EQ(f.index, std::vector<uint64_t>{48});
             EXPECT_EQ(f.Count(0, "first recording"), 0u);
             EXPECT_EQ(f.Count(1, "second recording"), 1u);
         }},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        Session session(folder);
        c.run(session);
        if (c.check)
            c.check(session, sessionfile::Read(session.path));
    }
}

TEST_F(ZevIVCSaver, FilesArePrivateWhateverTheUmaskAndUnwritablePathsOpenNothing)
{
    const mode_t old = ::umask(0);
    const fs::path path = folder / "shared.ivc";
    {
        std::ofstream(path) << "was here";
        fs::permissions(path, fs::perms::all);
    }
    Session s(folder);
    EXPECT_TRUE(s.Open(path.string()));
    EXPECT_TRUE(s.Close());
    ::umask(old);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(path), 72u);

    EXPECT_FALSE(s.Open((folder / "missing" / "x.ivc").string()));
    EXPECT_EQ(s.writer.GetState(), CZEV_IVCSaver::Idle);
    EXPECT_FALSE(s.writer.IsRunning());
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// The file size limit stands in for a full disk: the write fails with EFBIG (SIGXFSZ ignored).
// The run is in a child, whose limit does not reach the test.
TEST_F(ZevIVCSaver, AFailedWriteIsReportedAndLeavesTheFileUnfinished)
{
    const std::string path = (folder / "limited.ivc").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CZEV_IVCSaver writer;
        if (!writer.Open(path) || !writer.BeginRecording())
            ::_exit(2);
        CZEV_AutoLock guard(writer.RecorderLock());
        const std::string packet(1000, 'p');
        for (int i = 0; i < 10; ++i)
            writer.AddPacket(0, 6000, 1000, reinterpret_cast<const uint8_t*>(packet.data()));
        ::_exit(writer.Close() ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the open failed, 3: the close reported success";
    const File file = sessionfile::Read(path);
    EXPECT_EQ(file.magic, "ZEVS");
    EXPECT_EQ(file.duration, 0u);
    EXPECT_EQ(file.indexOffset, 0u);
    EXPECT_EQ(file.endOffset, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_FALSE(file.Finished());
    EXPECT_LE(file.bytes.size(), 4096u);
    for (const auto& r : file.records)
        EXPECT_NE(r.type, 3u);
}

// A writer killed at any moment, in a record, in the index or in the header, never leaves a file
// that reads as finished without being whole. The child records short sessions into new files
// over and over; each round kills it a little later, and every file it left is read. Where a kill
// lands is up to the machine (on a busy disk most of them can land in a file's creation), so the
// rounds go on until one has cut a recording short: at least 12 rounds, at most 120.
TEST_F(ZevIVCSaver, AKilledWriterNeverLeavesAFileThatReadsFinished)
{
    int finished = 0;
    int unfinished = 0;
    std::string rounds; // what each round left, for a failure's message
    for (int round = 0; round < 120 && (round < 12 || unfinished == 0); ++round) {
        const fs::path roundFolder = folder / std::to_string(round);
        fs::create_directories(roundFolder);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CZEV_IVCSaver writer;
            const std::string packet(900, 'k');
            for (int n = 0;; ++n) {
                if (!writer.Open((roundFolder / (std::to_string(n) + ".ivc")).string()) || !writer.BeginRecording())
                    ::_exit(2);
                CZEV_AutoLock guard(writer.RecorderLock());
                for (int i = 0; i < 40; ++i)
                    writer.AddPacket(0, 6000, 900, reinterpret_cast<const uint8_t*>(packet.data()));
                writer.Close();
            }
        }
        std::error_code ignored;
        ASSERT_TRUE(Eventually([&] { return fs::exists(roundFolder / "3.ivc", ignored); }));
        // The kill is the fault this test injects, and this pause only sets its moment: a little
        // later each round, from the start again after 12. Nothing is waited for here.
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % 12)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
        int empty = 0;
        const int finishedBefore = finished;
        const int unfinishedBefore = unfinished;
        for (const auto& entry : fs::directory_iterator(roundFolder)) {
            const File file = sessionfile::Read(entry.path().string());
            if (file.bytes.size() < 32) {
                ++empty; // killed inside the open
                continue;
            }
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(file.magic, "ZEVS");
            if (file.indexOffset == 0) {
                ++unfinished;
                EXPECT_EQ(file.duration, 0u);
                EXPECT_EQ(file.endOffset, 0xFFFFFFFFFFFFFFFFull);
                continue;
            }
            ++finished;
            ExpectFinished(file);
        }
        rounds += " " + std::to_string(finished - finishedBefore) + "/" +
                  std::to_string(unfinished - unfinishedBefore) + "/" + std::to_string(empty);
    }
    EXPECT_GT(finished, 0) << "finished/unfinished/empty files of each round:" << rounds;
    EXPECT_GT(unfinished, 0) << "finished/unfinished/empty files of each round:" << rounds;
}

// Tunnel packets (through the tunnel's own recording road), host packets and the close come from
// three threads: every record accepted before the close is in the file exactly once, in the order
// of its thread, and nothing after the close.
TEST_F(ZevIVCSaver, TunnelAndHostPacketsWhileAnotherThreadCloses)
{
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    CZEV_IVCSaver& writer = tunnel->SessionWriter();
    CZEV_Message messages{2};
    writer.SetMessages(&messages);
    const std::string path = (folder / "threads.ivc").string();
    ASSERT_TRUE(writer.Open(path));
    ASSERT_TRUE(writer.BeginRecording());
    std::atomic<bool> closed{false};
    std::atomic<int> added[2] = {0, 0};
    auto producer = [&](int which) {
        int afterClose = 0;
        for (int i = 0; afterClose < 100; ++i) {
            const std::string text = (which == 0 ? "tunnel " : "host ") + std::to_string(i);
            const auto* data = reinterpret_cast<const uint8_t*>(text.data());
            if (which == 0) {
                tunnel->RecordPacket(6010, data, static_cast<uint32_t>(text.size()));
            } else {
                CZEV_AutoLock guard(writer.RecorderLock());
                if (writer.GetState() == CZEV_IVCSaver::Recording)
                    writer.AddPacket(1, 9, static_cast<int32_t>(text.size()), data);
            }
            afterClose += closed ? 1 : 0;
            ++added[which];
            // About 1,000 a second each: the queue keeps up, so that the file is the whole test.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread tunnelThread(producer, 0);
    std::thread hostThread(producer, 1);
    std::thread closer([&] {
        ASSERT_TRUE(Eventually([&] { return added[0] > 600 && added[1] > 600; }));
        EXPECT_TRUE(tunnel->StopRecording());
        closed = true;
    });
    closer.join();
    tunnelThread.join();
    hostThread.join();

    const File file = sessionfile::Read(path);
    ExpectFinished(file);
    std::map<std::string, int> seen;
    int last[2] = {-1, -1};
    for (const auto& r : file.Packets()) {
        ++seen[r.data];
        const int which = r.type == 0 ? 0 : 1;
        EXPECT_EQ(r.tag, which == 0 ? 6010u : 9u);
        const int number = std::stoi(r.data.substr(r.data.find(' ') + 1));
        EXPECT_GT(number, last[which]) << r.data << " out of its thread's order";
        last[which] = number;
    }
    for (const auto& [text, count] : seen)
        EXPECT_EQ(count, 1) << text << " written " << count << " times";
    EXPECT_GE(last[0], 600);
    EXPECT_GE(last[1], 600);
    // Every record up to each thread's last one is there, but for those the full queue dropped and
    // counted; nothing after the close got in (100 more each were handed in then).
    uint64_t dropped = 0;
    std::string log;
    while (messages.GetLog(log))
        if (log.rfind("Session recording dropped ", 0) == 0)
            dropped = std::stoull(log.substr(26));
    EXPECT_EQ(static_cast<uint64_t>(last[0] + 1 + last[1] + 1) - seen.size(), dropped);
    EXPECT_LE(last[0], added[0] - 100);
    EXPECT_LE(last[1], added[1] - 100);
}

} // namespace
