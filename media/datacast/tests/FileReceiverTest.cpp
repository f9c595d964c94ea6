// The datacast file receiver against datagrams written by hand and sent from a plain loopback
// socket: the file, the callbacks and the answers (their exact bytes) for transfers in order,
// with losses, repeats and new passes, the idle sweep on the library clock moved forward, refused
// datagrams, and files that cannot be created or written.
#include "datacast/FileReceiver.h"

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/Message.h"

#include "../../../tests/support/HeldPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordedLines.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

using recorded::Eventually;

size_t Count(const std::string& prefix)
{
    size_t n = 0;
    for (const auto& e : recorded::All())
        n += e.rfind(prefix, 0) == 0;
    return n;
}

void Le(Bytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A data datagram, field by field from the format, its header naming `sender`.
Bytes Datagram(uint32_t index, uint32_t count, int64_t id, const std::string& payload, uint32_t chunk = 950,
               std::array<uint8_t, 4> sender = {127, 0, 0, 1})
{
    Bytes d;
    Le(d, index, 4);
    Le(d, count, 4);
    Le(d, chunk, 4);
    Le(d, 0, 4);
    Le(d, static_cast<uint64_t>(id), 8);
    d.insert(d.end(), sender.begin(), sender.end());
    Le(d, 0, 4);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

Bytes MissingRange(int64_t id, uint32_t first, uint32_t last)
{
    Bytes a;
    Le(a, 1, 8);
    Le(a, static_cast<uint64_t>(id), 8);
    Le(a, 0, 8);
    Le(a, first, 4);
    Le(a, last, 4);
    return a;
}

Bytes ClientEnd(int64_t id, int64_t client)
{
    Bytes a;
    Le(a, 2, 8);
    Le(a, static_cast<uint64_t>(id), 8);
    Le(a, static_cast<uint64_t>(client), 8);
    Le(a, 0, 8);
    return a;
}

struct Udp
{
    // Bound to an ephemeral port of that loopback address, or to the port given.
    explicit Udp(const char* address = "127.0.0.1", uint16_t at = 0)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(at);
        inet_pton(AF_INET, address, &a.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~Udp() { close(fd); }
    Bytes Receive(int ms = 10000) const
    {
        timeval wait{ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        Bytes buffer(2048);
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return buffer;
    }
    // What is already queued, without waiting.
    Bytes Poll() const
    {
        Bytes buffer(2048);
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return buffer;
    }
    void SendTo(uint16_t to, const Bytes& data) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = 0;
};

// A port the part under test binds itself, reserved for this test process.
uint16_t FreePort()
{
    return heldports::ReservePorts();
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether this process holds a descriptor on the path (the receiver runs in it).
bool HeldOpen(const fs::path& path)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        const std::string link = fs::read_symlink(entry.path(), ignored).string();
        if (link == path.string() || link == path.string() + " (deleted)")
            return true;
    }
    return false;
}

size_t OpenDescriptors()
{
    size_t n = 0;
    std::error_code error;
    for (auto at = fs::directory_iterator("/proc/self/fd", error); !error && at != fs::directory_iterator();
         at.increment(error))
        ++n;
    return n;
}

// VmRSS of this process, KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

int64_t AnswerTransfer(const Bytes& answer)
{
    uint64_t id = 0;
    for (int i = 7; i >= 0 && answer.size() >= 16; --i)
        id = id << 8 | answer[8 + static_cast<size_t>(i)];
    return static_cast<int64_t>(id);
}

std::string Chunk(size_t index, size_t length)
{
    std::string data(length, '\0');
    for (size_t k = 0; k < length; ++k)
        data[k] = static_cast<char>(index * 7 + k * 13 + 1);
    return data;
}

std::vector<std::string> ErrorTexts(CZEV_Message& message)
{
    std::vector<std::string> texts;
    std::string text;
    while (message.GetError(text))
        texts.push_back(text);
    return texts;
}

// The word-wise search against the walk one packet at a time, across word boundaries and wraps.
TEST(ZevDataCastBits, FindCyclicMatchesAWalkOnePacketAtATime)
{
    uint32_t state = 7;
    for (const int32_t n : {1, 2, 63, 64, 65, 130, 257}) {
        ZEV_DataCastBits bits;
        bits.Assign(n);
        std::vector<bool> model(static_cast<size_t>(n), false);
        for (int32_t i = 0; i < n; ++i) {
            state = state * 1103515245u + 12345u;
            if ((state >> 16) % 3 != 0) {
                bits.Set(i);
                model[static_cast<size_t>(i)] = true;
            }
        }
        for (int32_t from = 0; from < n; ++from)
            for (int32_t to = 0; to < n; ++to)
                for (const bool set : {false, true}) {
                    int32_t i = from;
                    while (i != to && model[static_cast<size_t>(i)] != set)
                        i = (i + 1) % n;
                    ASSERT_EQ(bits.FindCyclic(from, to, set), i)
                        << n << " " << from << " " << to << " " << set;
                }
    }
}

class NoStacks : public IZEV_SocketStackFactory
{
public:
    void CreateSocketStack(std::shared_ptr<IZEV_SocketStack>& stack, const ZEV_TunnelAddress&) override
    {
        stack.reset();
    }
    bool ReleaseSocketStack(const std::shared_ptr<IZEV_SocketStack>&) override { return true; }
};

class FileReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
        folder =
            fs::temp_directory_path() / ("zev-receiver-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        recorded::Clear();
        events.OnStart.store(
            [](const char* t, const char* x) { recorded::Add(std::string("start ") + t + " " + x); });
        events.OnProgress.store(
            [](const char* t, const char* x) { recorded::Add(std::string("progress ") + t + " " + x); });
        events.OnEnd.store(
            [](const char* t, const char* x) { recorded::Add(std::string("end ") + t + " " + x); });
    }
    void TearDown() override
    {
        receiver.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    CFileReceiver& Start(int32_t userId = 77)
    {
        receiver = std::make_unique<CFileReceiver>(&events);
        receiver->folder = folder.string();
        receiver->receivePort = FreePort();
        receiver->answerPort = answers.port;
        receiver->errors = &message;
        EXPECT_TRUE(receiver->Init(userId));
        return *receiver;
    }
    void Send(const Bytes& datagram) const { data.SendTo(receiver->receivePort, datagram); }
    // The next answer about the transfer (a sweep's answer for an earlier one, which a slow
    // machine may bring in between, is passed over).
    Bytes NextFor(int64_t id) const
    {
        for (;;) {
            Bytes answer = answers.Receive();
            if (answer.empty() || AnswerTransfer(answer) == id)
                return answer;
        }
    }
    // Its client end, past the missing ranges asked for on the way.
    Bytes ClientEndOf(int64_t id) const
    {
        for (int k = 0; k < 100; ++k) {
            Bytes answer = NextFor(id);
            if (answer.empty() || answer[0] == 2)
                return answer;
        }
        return {};
    }
    // A whole transfer of `size` bytes named `name`, packets in the order given (all when empty).
    void SendFile(int64_t id, size_t size, const std::string& name, std::vector<uint32_t> order = {}) const
    {
        const auto n = static_cast<uint32_t>(ZEV_DataCastPacketCount(static_cast<uint32_t>(size)));
        if (order.empty())
            for (uint32_t i = 0; i < n; ++i)
                order.push_back(i);
        for (const uint32_t i : order)
            Send(Datagram(i, n, id,
                          i + 1 == n ? name
                                     : Chunk(i, ZEV_DataCastChunkLength(static_cast<int32_t>(i),
                                                                        static_cast<int32_t>(n),
                                                                        static_cast<uint32_t>(size)))));
    }
    static std::string Content(size_t size)
    {
        std::string all;
        for (size_t i = 0; i * 950 < size; ++i)
            all += Chunk(i, std::min<size_t>(950, size - i * 950));
        return all;
    }
    fs::path File(int64_t id) const { return folder / std::to_string(id); }
    // Returns once the receiver has taken everything sent before from the data socket: a
    // transfer of one packet sent after it is answered.
    void Settle()
    {
        const int64_t id = ++marker;
        Send(Datagram(0, 1, id, "marker"));
        for (int k = 0; k < 1000; ++k) {
            const Bytes answer = answers.Receive();
            ASSERT_FALSE(answer.empty()) << "the marker was not answered";
            if (answer == ClientEnd(id, 77))
                return;
        }
        FAIL() << "the marker was not answered";
    }
    std::vector<fs::path> FilesIn() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
        return files;
    }
    int64_t marker = 9'000'000'000;

    fs::path folder;
    IDataCastEvents2 events;
    CZEV_Message message;
    Udp data;
    Udp answers;
    std::unique_ptr<CFileReceiver> receiver;
};

TEST_F(FileReceiverTest, PacketsInOrderGiveTheFileOneClientEndAndTheEnd)
{
    // Whatever the umask and an older file of the same name say, the file is the user's alone.
    const mode_t mask = ::umask(0);
    const int64_t id = 30064772072; // user 7, clock 1000
    std::ofstream(File(id)) << "an older file of the same name";
    fs::permissions(File(id), fs::perms::all);
    Start(77);
    SendFile(id, 2000, "report.pdf");
    EXPECT_EQ(answers.Receive(), ClientEnd(id, 77)) << "no missing range before it";
    ASSERT_TRUE(recorded::SeenEventually("end 30064772072 report.pdf"));
    const auto events = recorded::All();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "start 30064772072 OnStart Event");
    EXPECT_EQ(events[events.size() - 2], "progress 30064772072 100");
    EXPECT_EQ(Count("start "), 1u);
    EXPECT_EQ(Read(File(id)), Content(2000)) << "named by the identifier";
    EXPECT_EQ(fs::status(File(id)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(HeldOpen(File(id)));
    EXPECT_TRUE(answers.Receive(300).empty()) << "one client end";
    // A negative identifier (user id 2^31 or more) names the file and the callbacks with its sign.
    const int64_t negative = static_cast<int64_t>(0x80000001ull << 32 | 5);
    SendFile(negative, 0, "empty.txt");
    EXPECT_EQ(answers.Receive(), ClientEnd(negative, 77));
    ASSERT_TRUE(recorded::SeenEventually("end " + std::to_string(negative) + " empty.txt"));
    EXPECT_EQ(fs::file_size(File(negative)), 0u);
    EXPECT_TRUE(ErrorTexts(message).empty());
    ::umask(mask);
}

// Each sequence of indices of a transfer of 10 packets and the missing-range answers it gives.
TEST_F(FileReceiverTest, JumpsAnswerTheFirstRunMissingOnTheWay)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> order;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    };
    const std::vector<Case> cases = {
        {"packet 5 lost", {0, 1, 2, 3, 4, 6}, {{5, 5}}},
        {"packets 3 and 4 lost", {0, 1, 2, 5}, {{3, 4}}},
        {"two gaps: the first is named", {0, 1, 2, 5, 6, 9}, {{3, 4}, {7, 8}}},
        {"a second pass from 0", {0, 1, 2, 4, 5, 6, 7, 8, 9, 0}, {{3, 3}, {0, 0}}},
        {"a repeated index", {0, 1, 1}, {{1, 1}}},
        // A late packet: those beyond the highest index are still coming, the walk goes on from 0.
        {"backwards: nothing missing below the highest", {0, 1, 2, 3, 1}, {{1, 1}}},
        {"backwards: the first run missing below the highest", {0, 2, 3, 5, 4}, {{1, 1}, {4, 4}, {1, 1}}},
    };
    Start();
    int64_t id = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        SendFile(id, 950 * 9, "f", c.order);
        for (const auto& [first, last] : c.ranges)
            EXPECT_EQ(NextFor(id), MissingRange(id, first, last));
    }
    // Nothing more than those: the next answer is the client end of a transfer sent in order.
    SendFile(++id, 10, "g");
    EXPECT_EQ(NextFor(id), ClientEnd(id, 77));
    ASSERT_TRUE(recorded::SeenEventually("end " + std::to_string(id) + " g"));
    EXPECT_EQ(Count("end "), 1u);
}

TEST_F(FileReceiverTest, ASilentTransferIsAskedForItsFirstGapEverySweepForAMinute)
{
    Start();
    const int64_t id = 4242;
    SendFile(id, 950 * 7, "silent.bin", {0, 1, 2, 5});
    ASSERT_EQ(answers.Receive(), MissingRange(id, 3, 4));
    for (int sweep = 0; sweep < 2; ++sweep) {
        zev::AdvanceClockForTest(5100);
        EXPECT_EQ(answers.Receive(), MissingRange(id, 3, 4)) << "sweep " << sweep;
    }
    // Past a minute of silence the file is closed, left as it is, and nobody is asked.
    zev::AdvanceClockForTest(50000);
    ASSERT_TRUE(Eventually([&] { return !HeldOpen(File(id)); }));
    EXPECT_TRUE(answers.Poll().empty());
    EXPECT_EQ(fs::file_size(File(id)), 950u * 6);
    // The record stays: when the transfer goes on it continues in the same file.
    SendFile(id, 950 * 7, "silent.bin", {3, 4, 6, 7});
    EXPECT_EQ(ClientEndOf(id), ClientEnd(id, 77));
    ASSERT_TRUE(recorded::SeenEventually("end 4242 silent.bin"));
    EXPECT_EQ(Read(File(id)), Content(950 * 7));
    EXPECT_EQ(Count("start "), 1u);
}

TEST_F(FileReceiverTest, AFinishedTransferAbsorbsLaterPassesAndSweepsAnswerItsEnd)
{
    Start(-3);
    const int64_t id = 99;
    SendFile(id, 951, "done.bin");
    ASSERT_EQ(answers.Receive(), ClientEnd(id, -3)) << "the user id widened with its sign";
    // The sender's second pass, out of order: no answer, no activity, no second end.
    SendFile(id, 951, "done.bin", {2, 0});
    zev::AdvanceClockForTest(5100);
    EXPECT_EQ(answers.Receive(), ClientEnd(id, -3));
    SendFile(id, 951, "done.bin", {1});
    zev::AdvanceClockForTest(5100);
    EXPECT_EQ(answers.Receive(), ClientEnd(id, -3));
    zev::AdvanceClockForTest(50000);
    // A transfer of its own shows where the sweeps stand: its first answer comes first.
    SendFile(id + 1, 950 * 3, "other", {0, 2});
    EXPECT_EQ(answers.Receive(), MissingRange(id + 1, 1, 1)) << "nothing more for the finished one";
    EXPECT_EQ(Count("end 99 "), 1u);
    EXPECT_EQ(Read(File(id)), Content(951));
}

TEST_F(FileReceiverTest, ANewPacketCountReplacesTheRecordAndEmptiesTheFile)
{
    Start();
    const int64_t id = 5;
    Send(Datagram(0, 4, id, Chunk(0, 950)));
    Send(Datagram(1, 4, id, Chunk(1, 950)));
    ASSERT_TRUE(Eventually([&] { return fs::exists(File(id)) && fs::file_size(File(id)) == 1900; }));
    Send(Datagram(1, 3, id, Chunk(1, 10)));
    Send(Datagram(2, 3, id, "smaller"));
    ASSERT_TRUE(Eventually([&] { return fs::file_size(File(id)) == 960; }));
    EXPECT_EQ(Read(File(id)).substr(0, 950), std::string(950, '\0')) << "emptied";
    Send(Datagram(0, 3, id, Chunk(0, 950)));
    EXPECT_EQ(answers.Receive(), ClientEnd(id, 77)) << "1 and 2 in order gave no range";
    ASSERT_TRUE(recorded::SeenEventually("end 5 smaller"));
    EXPECT_EQ(Count("start 5 OnStart Event"), 2u);
    EXPECT_EQ(Read(File(id)), Chunk(0, 950) + Chunk(1, 10));
}

TEST_F(FileReceiverTest, TheNameIsCutAtItsFirstZeroAndAt255Bytes)
{
    struct Case
    {
        std::string sent;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {std::string(300, 'n'), std::string(255, 'n')},
        {std::string("a.txt\0hidden", 12), "a.txt"},
        {"", ""},
        {"C:\\Users\\someone\\notes.txt", "C:\\Users\\someone\\notes.txt"},
    };
    Start();
    int64_t id = 700;
    for (const Case& c : cases) {
        ++id;
        Send(Datagram(0, 1, id, c.sent));
        EXPECT_EQ(NextFor(id), ClientEnd(id, 77));
        EXPECT_TRUE(recorded::SeenEventually("end " + std::to_string(id) + " " + c.kept));
        EXPECT_TRUE(fs::exists(File(id))) << "the file keeps the identifier as its name";
    }
}

TEST_F(FileReceiverTest, MalformedDatagramsAreDroppedWithoutARecordAFileOrAnAnswer)
{
    const int32_t largest = CFileReceiver::kLargestPacketCount;
    EXPECT_EQ(largest, 2260510) << "2,147,482,698 bytes: 2,260,509 data packets and the name";
    struct Case
    {
        const char* name;
        Bytes datagram;
    };
    const Bytes full = Datagram(0, 3, 1, Chunk(0, 950));
    const std::vector<Case> cases = {
        {"shorter than the header", Bytes(full.begin(), full.begin() + 31)},
        {"chunk size 949", Datagram(0, 3, 2, "x", 949)},
        {"chunk size 0", Datagram(0, 3, 3, "x", 0)},
        {"packet count 0", Datagram(0, 0, 4, "x")},
        {"packet count above the largest file's", Datagram(0, static_cast<uint32_t>(largest) + 1, 5, "x")},
        {"packet count with the sign bit", Datagram(0, 0x80000000u, 6, "x")},
        {"index equal to the count", Datagram(3, 3, 7, "x")},
        {"index far beyond the count", Datagram(0xFFFFFFFFu, 3, 8, "x")},
        {"a data packet of 951 bytes", Datagram(0, 3, 9, Chunk(0, 951))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(CFileReceiver::Acceptable(c.datagram.data(), c.datagram.size())) << c.name;
    Start();
    for (const Case& c : cases)
        Send(c.datagram);
    // The last data packet of the largest file, at an offset beyond 2^31 - 950 * 2: accepted,
    // written where it belongs (the file stays sparse).
    Send(Datagram(static_cast<uint32_t>(largest) - 2, static_cast<uint32_t>(largest), 10, Chunk(1, 48)));
    ASSERT_TRUE(recorded::SeenEventually("start 10 OnStart Event"));
    EXPECT_EQ(recorded::All().front(), "start 10 OnStart Event") << "nothing before it had a record";
    ASSERT_TRUE(Eventually([&] {
        std::error_code error;
        return fs::file_size(File(10), error) == 2147482600u + 48;
    }));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    EXPECT_EQ(files, std::vector<fs::path>{File(10)});
    EXPECT_TRUE(answers.Poll().empty());
}

TEST_F(FileReceiverTest, RefusalsOfInitRaiseTheirMessages)
{
    CFileReceiver missing(&events);
    missing.folder = (folder / "absent").string();
    try {
        missing.Init(1);
        ADD_FAILURE() << "no exception";
    } catch (const exc_FileReceiver& e) {
        EXPECT_STREQ(e.GetMessageText(), "Receiver Path doesn't exist. ");
        EXPECT_STREQ(e.GetFile(), "CDataCast_library/src/DataCast");
    }
    EXPECT_FALSE(missing.IsRunning());
    CFileReceiver empty(&events);
    empty.folder = "";
    EXPECT_THROW(empty.Init(1), exc_FileReceiver);
    // The receive port held by a socket that shares it with nobody.
    Udp holder;
    for (const uint32_t port : {static_cast<uint32_t>(holder.port), 70000u}) {
        CFileReceiver bound(&events);
        bound.folder = folder.string();
        bound.receivePort = port;
        try {
            bound.Init(1);
            ADD_FAILURE() << "no exception";
        } catch (const exc_FileReceiver& e) {
            EXPECT_STREQ(e.GetMessageText(), "Network has not been initialized.(bind) ");
        }
        EXPECT_FALSE(bound.IsRunning());
    }
    // A tunnel that gives no stacks: false, without an error, and nothing runs.
    CFileReceiver tunnelled(&events);
    tunnelled.folder = folder.string();
    tunnelled.tunnel = std::make_shared<NoStacks>();
    EXPECT_FALSE(tunnelled.Init(1));
    EXPECT_FALSE(tunnelled.IsRunning());
}

TEST_F(FileReceiverTest, AFileThatCannotBeCreatedFailsTheTransferOnce)
{
    Start();
    const int64_t id = 123;
    fs::create_directory(File(id)); // where the file would go
    SendFile(id, 950 * 2, "x.bin");
    SendFile(id, 950 * 2, "x.bin", {1, 0, 2});
    zev::AdvanceClockForTest(5100);
    // Another transfer shows where the receiver stands: its answer is the first one.
    SendFile(id + 1, 950 * 2, "y.bin", {0, 2});
    EXPECT_EQ(answers.Receive(), MissingRange(id + 1, 1, 1)) << "no client end, no range for the failed one";
    EXPECT_EQ(ErrorTexts(message),
              std::vector<std::string>{"ERROR : Receiving file error: " + File(id).string()});
    EXPECT_EQ(Count("start 123 "), 1u);
    EXPECT_EQ(Count("end 123 "), 0u);
}

TEST_F(FileReceiverTest, AWriteThatFailsMidTransferFailsItOnce)
{
    // Files of this process may not grow beyond 4000 bytes: the fifth packet cannot be written.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Start();
    const int64_t id = 321;
    SendFile(id, 950 * 6, "big.bin");
    SendFile(id, 950 * 6, "big.bin", {4, 5, 6});
    SendFile(id + 1, 950 * 2, "y.bin", {0, 2});
    EXPECT_EQ(answers.Receive(), MissingRange(id + 1, 1, 1)) << "no client end for the failed one";
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(ErrorTexts(message),
              std::vector<std::string>{"ERROR : Receiving file error: " + File(id).string()});
    EXPECT_EQ(Count("end 321 "), 0u);
    EXPECT_FALSE(HeldOpen(File(id)));
}

TEST_F(FileReceiverTest, AFolderGoneMidTransferFailsItWhenItsFileMustBeOpenedAgain)
{
    Start();
    const int64_t id = 555;
    SendFile(id, 950 * 3, "gone.bin", {0});
    ASSERT_TRUE(recorded::SeenEventually("start 555 OnStart Event"));
    ASSERT_TRUE(Eventually([&] { return HeldOpen(File(id)); }));
    fs::remove_all(folder);
    zev::AdvanceClockForTest(61000);
    ASSERT_TRUE(Eventually([&] { return !HeldOpen(File(id)); }));
    SendFile(id, 950 * 3, "gone.bin", {1, 2, 3});
    SendFile(id, 950 * 3, "gone.bin", {1, 2, 3});
    // A new transfer cannot make its file either.
    SendFile(id + 1, 10, "new.bin");
    ASSERT_TRUE(recorded::SeenEventually("start 556 OnStart Event"));
    ASSERT_TRUE(Eventually([&] { return message.QueuedErrors() >= 2; }));
    EXPECT_EQ(ErrorTexts(message),
              (std::vector<std::string>{"ERROR : Receiving file error: " + File(id).string(),
                                        "ERROR : Receiving file error: " + File(id + 1).string()}));
    EXPECT_TRUE(answers.Poll().empty()) << "neither answers";
    EXPECT_EQ(Count("end "), 0u);
}

TEST_F(FileReceiverTest, StopClosesTheOpenFilesAndLeavesThemOnDisk)
{
    Start();
    SendFile(1, 950 * 4, "a", {0, 1});
    SendFile(2, 950 * 4, "b", {0});
    ASSERT_TRUE(
        Eventually([&] { return HeldOpen(File(1)) && HeldOpen(File(2)) && fs::file_size(File(1)) == 1900; }));
    EXPECT_TRUE(receiver->Stop());
    EXPECT_FALSE(receiver->IsRunning());
    EXPECT_FALSE(HeldOpen(File(1)));
    EXPECT_FALSE(HeldOpen(File(2)));
    EXPECT_EQ(Read(File(1)), Chunk(0, 950) + Chunk(1, 950));
    EXPECT_EQ(Count("end "), 0u);
}

// A stranger opening a new transfer with every datagram, each claiming the largest file, while
// honest transfers go on beside it.
TEST_F(FileReceiverTest, AStrangersFloodCostsLittleAndHonestTransfersBesideItComplete)
{
    Start();
    Settle();
    Udp stranger("127.0.0.9");
    const size_t descriptors = OpenDescriptors();
    const long resident = ResidentKiB();
    constexpr int kFlood = 1500;
    const auto largest = static_cast<uint32_t>(CFileReceiver::kLargestPacketCount);
    for (int k = 0; k < kFlood; ++k) {
        stranger.SendTo(receiver->receivePort, Datagram(0, largest, 1'000'000 + k, "x", 950, {127, 0, 0, 9}));
        if (k == kFlood / 2)
            SendFile(42, 3000, "honest.bin");
        // In bursts the socket's queue holds (the honest markers show each was taken).
        if (k % 100 == 99)
            Settle();
    }
    Settle();
    ASSERT_TRUE(recorded::SeenEventually("end 42 honest.bin"));
    EXPECT_EQ(Read(File(42)), Content(3000));
    // Half of the 16 open transfers for one source address, the rest refused without a file.
    EXPECT_EQ(receiver->RefusedTransfers(), kFlood - 8);
    EXPECT_LE(OpenDescriptors(), descriptors + 8);
    EXPECT_LT(ResidentKiB() - resident, 16 * 1024) << "KiB more than before the flood";
    size_t strangers = 0;
    for (const fs::path& file : FilesIn())
        strangers += file.filename().string().rfind("100", 0) == 0 && file.filename().string().size() == 7;
    EXPECT_EQ(strangers, 8u);
    // Their silence closes their files; past a minute they no longer count as open.
    zev::AdvanceClockForTest(5100);
    Settle();
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors() <= descriptors; }));
    zev::AdvanceClockForTest(56000);
    Settle();
    stranger.SendTo(receiver->receivePort, Datagram(0, largest, 2'000'000, "x", 950, {127, 0, 0, 9}));
    Settle();
    EXPECT_EQ(receiver->RefusedTransfers(), kFlood - 8);
    EXPECT_TRUE(fs::exists(File(2'000'000)));
    // Abandoned records go after 10 minutes of silence, finished ones after one.
    zev::AdvanceClockForTest(601000);
    Settle();
    receiver->Stop();
    EXPECT_EQ(receiver->Transfers().size(), 1u) << "only the last marker's record";
}

TEST_F(FileReceiverTest, AFileReportedCompleteIsNeverEmptiedByALaterPacketCount)
{
    Start();
    const int64_t id = 3000;
    SendFile(id, 3000, "done.bin");
    ASSERT_TRUE(recorded::SeenEventually("end 3000 done.bin"));
    // The same identifier with another count, while the record is there and once it was pruned.
    Send(Datagram(0, 2, id, Chunk(9, 100)));
    Send(Datagram(1, 2, id, "other.bin"));
    Settle();
    EXPECT_EQ(Read(File(id)), Content(3000));
    zev::AdvanceClockForTest(61000);
    Settle();
    Send(Datagram(0, 2, id, Chunk(9, 100)));
    Settle();
    EXPECT_EQ(Read(File(id)), Content(3000));
    EXPECT_EQ(Count("start 3000 "), 1u);
    // Once the host has taken the file away, a new transfer of that identifier makes a new one.
    fs::rename(File(id), folder / "done.bin");
    Send(Datagram(0, 2, id, Chunk(9, 100)));
    Send(Datagram(1, 2, id, "other.bin"));
    ASSERT_TRUE(recorded::SeenEventually("end 3000 other.bin"));
    EXPECT_EQ(Read(File(id)), Chunk(9, 100));
    EXPECT_EQ(Read(folder / "done.bin"), Content(3000));
    EXPECT_TRUE(ErrorTexts(message).empty());
}

// Datagrams of a transfer from anywhere but the source of its first one, and datagrams whose
// header names another sender than where they came from, never reach a file or draw an answer.
TEST_F(FileReceiverTest, OnlyTheSourceOfATransfersFirstDatagramFeedsIt)
{
    Start();
    Udp stranger("127.0.0.2");
    Udp samehost; // the sender's address, another port
    const std::string wrong(950, 'W');
    // A stranger sends packet 0 first, naming the sender's address; then the sender the whole file.
    stranger.SendTo(receiver->receivePort, Datagram(0, 5, 501, wrong));
    SendFile(501, 950 * 4, "a.bin");
    ASSERT_TRUE(recorded::SeenEventually("end 501 a.bin"));
    EXPECT_EQ(Read(File(501)), Content(950 * 4));
    // The sender begins; a stranger naming itself and a second port of the sender's host send
    // the missing packets with other bytes; the sender completes.
    SendFile(502, 950 * 4, "b.bin", {0, 1});
    Settle();
    stranger.SendTo(receiver->receivePort, Datagram(2, 5, 502, wrong, 950, {127, 0, 0, 2}));
    samehost.SendTo(receiver->receivePort, Datagram(3, 5, 502, wrong));
    Settle();
    EXPECT_EQ(fs::file_size(File(502)), 1900u);
    SendFile(502, 950 * 4, "b.bin", {2, 3, 4});
    ASSERT_TRUE(recorded::SeenEventually("end 502 b.bin"));
    EXPECT_EQ(Read(File(502)), Content(950 * 4));
    EXPECT_EQ(Count("start 502 "), 1u);
    // A header naming 127.0.0.77: dropped, and nothing is sent there.
    Udp claimed("127.0.0.77", answers.port);
    SendFile(503, 950 * 3, "c.bin", {0, 2});
    EXPECT_EQ(NextFor(503), MissingRange(503, 1, 1)) << "answered where it came from";
    Send(Datagram(0, 4, 504, Chunk(0, 950), 950, {127, 0, 0, 77}));
    Settle();
    EXPECT_TRUE(claimed.Poll().empty());
    EXPECT_EQ(Count("start 504 "), 0u);
    EXPECT_FALSE(fs::exists(File(504)));
    // Each kind of stranger is logged once.
    std::vector<std::string> logs;
    std::string log;
    while (message.GetLog(log))
        logs.push_back(log);
    EXPECT_EQ(logs.size(), 2u) << ::testing::PrintToString(logs);
}

// What can stand in the folder under a transfer's name before it starts: nothing outside the
// folder is written, the transfer fails once, and nothing blocks.
TEST_F(FileReceiverTest, AReceivedFileIsNeverWrittenThroughALinkOrIntoAnotherKindOfFile)
{
    const fs::path outside = folder.string() + "-outside";
    struct Case
    {
        const char* name;
        void (*plant)(const fs::path& outside, const fs::path& at);
    };
    const std::vector<Case> cases = {
        {"a symbolic link to a file outside",
         [](const fs::path& o, const fs::path& at) { fs::create_symlink(o, at); }},
        {"a dangling symbolic link",
         [](const fs::path& o, const fs::path& at) { fs::create_symlink(o.string() + "-none", at); }},
        {"a hard link to a file outside",
         [](const fs::path& o, const fs::path& at) { fs::create_hard_link(o, at); }},
        {"a FIFO", [](const fs::path&, const fs::path& at) { ::mkfifo(at.c_str(), 0600); }},
    };
    Start();
    int64_t id = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        std::ofstream(outside, std::ios::trunc) << "precious";
        c.plant(outside, File(id));
        SendFile(id, 3000, "x.bin");
        Settle();
        EXPECT_EQ(Read(outside), "precious");
        EXPECT_FALSE(fs::exists(outside.string() + "-none"));
        EXPECT_EQ(ErrorTexts(message),
                  std::vector<std::string>{"ERROR : Receiving file error: " + File(id).string()});
        EXPECT_EQ(Count("end " + std::to_string(id) + " "), 0u);
    }
    fs::remove(outside);
}

} // namespace
