// The datacast file sender: its datagrams read by a plain loopback socket and checked against the
// wire format, resends asked for by answers written by hand, progress, pacing, refusals, client
// ends, and the road through two tunnels and the relaying tunnel peer.
#include "datacast/FileSender.h"

#include "TunnelPeer.h"
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "net/Tunnel.h"

#include "../../../tests/support/HeldPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordedLines.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using recorded::Eventually;

// Reads a little-endian number by going from the highest byte down, shifting what it has by eight
// bits each time. The bytes 1, 2, 0, 0 give 2 * 256 + 1 = 513. The caller must make sure that `at
// + bytes` lies within the datagram, because the index isn't checked.
uint64_t Le(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | b[at + static_cast<size_t>(i)];
    return value;
}

// A plain UDP socket on 127.0.0.1 with an ephemeral port.
struct Udp
{
    Udp()
    {
        // The zeroed address leaves the port at 0, so bind picks an ephemeral one and getsockname
        // tells which. The socket itself is already open, since member initializers run before
        // this body.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        // Asks for 8 MiB so that datagrams can queue while a test is busy elsewhere. The system
        // may grant less.
        int size = 8 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~Udp() { close(fd); }
    // The next datagram within `ms`, empty for none.
    std::vector<uint8_t> Receive(int ms = 10000) const
    {
        // Splits milliseconds into seconds and microseconds: 200 becomes 0 s and 200000 us, 10000
        // becomes 10 s and 0 us.
        timeval wait{ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::vector<uint8_t> buffer(2048);
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        // A timeout makes recv return -1, which becomes an empty vector. Tests use that both as a
        // failure and as proof of silence.
        buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return buffer;
    }
    void SendTo(uint16_t to, const std::vector<uint8_t>& data) const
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

// Builds the 32 bytes a receiver would send back. In these tests kind 1 asks for the packets from
// `first` to `last` again, and kind 2 reports that the receiver `client` has finished.
std::vector<uint8_t> Answer(uint8_t kind, int64_t transfer, uint32_t first, uint32_t last, int64_t client = 0)
{
    DataCastAnswer answer;
    answer.answerKind = kind;
    answer.transferId = transfer;
    answer.firstMissing = first;
    answer.lastMissing = last;
    answer.clientId = client;
    std::vector<uint8_t> wire(32);
    answer.Encode(wire.data());
    return wire;
}

// Gives each test its own folder, a loopback socket as the receiving end, and events whose calls
// are recorded as text lines. Tests wait for those lines or search them afterwards, so their exact
// form matters.
class FileSender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
        // The process id and the test's name keep test processes that run side by side out of each
        // other's files.
        folder =
            fs::temp_directory_path() / ("zev-datacast-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        // Lines left from an earlier test would otherwise be counted or matched by this one.
        recorded::Clear();
        events.OnProgress.store(
            [](const char* t, const char* x) { recorded::Add(std::string("progress ") + t + " " + x); });
        events.OnEnd.store(
            [](const char* t, const char* x) { recorded::Add(std::string("end ") + t + " " + x); });
        events.OnClientEnd.store(
            [](const char* t, const char* x) { recorded::Add(std::string("client ") + t + " " + x); });
    }
    void TearDown() override { fs::remove_all(folder); }

    // Writes a byte pattern that repeats every 256 bytes, so 950-byte packets differ at their
    // starts: byte 0 is 1, byte 950 is 63. The stream closes on return, before a sender can open
    // the file.
    std::string File(const std::string& name, size_t size)
    {
        const fs::path path = folder / name;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i * 13 + 1));
        return path.string();
    }
    // Returns the sender not yet started, so that a test can still change its fields. The rate is
    // in kbit/s; the default of 100000 keeps pacing from slowing the tests that aren't about it.
    std::unique_ptr<CFileSender> Sender(const std::string& path, uint32_t bitRate = 100000)
    {
        auto sender = std::make_unique<CFileSender>(&events);
        sender->filePath = path;
        sender->bitRate = bitRate;
        sender->destinationAddress = "127.0.0.1";
        sender->sendPort = receiver.port;
        sender->answerPort = FreePort();
        return sender;
    }

    fs::path folder;
    // Senders are given a pointer to this. They are locals of the tests, so they are gone before
    // the fixture's members are destroyed.
    IDataCastEvents2 events;
    Udp receiver;
};

TEST_F(FileSender, ThreePassesOfDatagramsInTheWireFormat)
{
    struct Case
    {
        size_t size;
        int32_t userId;
        std::vector<size_t> payloads; // per packet of one pass; the name "notes.pdf" has 9 bytes
    };
    // The sizes lie around the 950-byte payload limit. An empty file is sent as its name alone,
    // 950 bytes make one full packet with no empty one after it, and 951 spill a single byte into
    // a second. The last user id has its top bit set, to show what that does to the transfer id.
    const std::vector<Case> cases = {
        {0, 7, {9}},
        {1, 7, {1, 9}},
        {949, 7, {949, 9}},
        {950, 7, {950, 9}},
        {951, static_cast<int32_t>(0x80000000u), {950, 1, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = File("notes.pdf", c.size);
        auto sender = Sender(path);
        sender->Start(c.userId);
        const auto n = c.payloads.size();
        std::vector<std::vector<uint8_t>> got;
        for (size_t i = 0; i < 3 * n; ++i) {
            got.push_back(receiver.Receive());
            ASSERT_GE(got.back().size(), 32u);
        }
        ASSERT_TRUE(recorded::SeenEventually("end " + std::to_string(sender->TransferId()) + " " + path));
        // The upper half of the transfer id is the user id. Both sides are compared as unsigned,
        // because a user id of 0x80000000 makes the whole id negative and a signed shift would
        // spread the sign.
        EXPECT_EQ(static_cast<uint64_t>(sender->TransferId()) >> 32, static_cast<uint32_t>(c.userId));
        if (c.userId < 0) {
            EXPECT_EQ(std::to_string(sender->TransferId()).front(), '-');
        }
        std::string data;
        for (size_t i = 0; i < got.size(); ++i) {
            const auto& d = got[i];
            // The 32 header bytes hold the packet's index at 0, the packet count at 4, the full
            // payload size at 8, the transfer id at 16 and an IPv4 address at 24. With three
            // packets a pass, datagram 4 is packet 1 of the second pass.
            EXPECT_EQ(Le(d, 0, 4), i % n) << "in order, three times";
            EXPECT_EQ(Le(d, 4, 4), n);
            EXPECT_EQ(Le(d, 8, 4), 950u);
            EXPECT_EQ(Le(d, 12, 4), 0u);
            EXPECT_EQ(static_cast<int64_t>(Le(d, 16, 8)), sender->TransferId());
            EXPECT_EQ(std::vector<uint8_t>(d.begin() + 24, d.begin() + 28),
                      (std::vector<uint8_t>{127, 0, 0, 1}));
            EXPECT_EQ(Le(d, 28, 4), 0u);
            EXPECT_EQ(d.size() - 32, c.payloads[i % n]);
            // The last packet of each pass carries the file name. File bytes are gathered from the
            // first pass only, or the comparison below would see the content three times.
            if (i % n == n - 1) {
                EXPECT_EQ(std::string(d.begin() + 32, d.end()), "notes.pdf");
            } else if (i < n) {
                data.append(d.begin() + 32, d.end());
            }
        }
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(data, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        sender->Stop();
        EXPECT_TRUE(receiver.Receive(200).empty()) << "nothing after the third pass";
    }
    // A path with neither separator: "NoFileName".
    const std::string here = "zev-datacast-relative-" + std::to_string(::getpid());
    std::ofstream(here) << "x";
    auto sender = Sender(here);
    sender->Start(1);
    // The single data byte comes first. It has to be read so that the next datagram is the one
    // with the name.
    const auto first = receiver.Receive();
    const auto name = receiver.Receive();
    EXPECT_EQ(std::string(name.begin() + 32, name.end()), "NoFileName");
    sender->Stop();
    fs::remove(here);
}

TEST_F(FileSender, AnsweredRangesGoFirstInTheLaterPasses)
{
    // 19 full data packets and the name make indexes 0 to 19.
    const std::string path = File("big.bin", 950 * 19); // 20 packets
    auto sender = Sender(path, 80);                     // about 10 packets a second
    sender->Start(3);
    const int64_t id = sender->TransferId();
    Udp answers;
    std::vector<uint32_t> order;
    // 25 datagrams are the whole first pass and packets 0 to 4 of the second. Packet 3 has then
    // had its turn in this pass, so seeing it again before the pass ends means that it was resent.
    for (int i = 0; i < 25; ++i)
        order.push_back(static_cast<uint32_t>(Le(receiver.Receive(), 0, 4)));
    // Into pass 2 (packet 4 of it): ignored answers first, then 3 to 5, then a range past the end.
    answers.SendTo(sender->answerPort, Answer(1, id + 1, 8, 9));
    // Index 20 is one past the last packet, so this range is ignored, like the answer above with
    // another transfer's id.
    answers.SendTo(sender->answerPort, Answer(1, id, 20, 2));
    answers.SendTo(sender->answerPort, Answer(1, id, 3, 5));
    for (int i = 0; i < 20; ++i)
        order.push_back(static_cast<uint32_t>(Le(receiver.Receive(), 0, 4)));
    answers.SendTo(sender->answerPort, Answer(1, id, 18, 1));
    for (int i = 0; i < 15; ++i)
        order.push_back(static_cast<uint32_t>(Le(receiver.Receive(), 0, 4)));
    sender->Stop();
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i) << "the first pass in order";
    // Where 3 is sent again, 4 and 5 follow, then the order goes on where it stood.
    size_t at = 25;
    while (at < order.size() && order[at] != 3)
        ++at;
    // Guards the reads below, which look three places ahead.
    ASSERT_LT(at + 3, order.size());
    EXPECT_EQ(order[at + 1], 4u);
    EXPECT_EQ(order[at + 2], 5u);
    // If packet 6 was the last one in order, the sequence is 6, 3, 4, 5, 7: the resend is slipped
    // in and the pass loses nothing.
    EXPECT_EQ(order[at + 3], order[at - 1] + 1);
    // The range 18 to 1 wraps past the last packet: its four packets go next, found from the
    // resend cursor (0 after a packet sent in order): 0, 1, then 18, 19.
    bool wrapped = false;
    for (size_t i = at + 4; i + 3 < order.size(); ++i)
        wrapped = wrapped || (order[i] == 0 && order[i + 1] == 1 && order[i + 2] == 18 && order[i + 3] == 19);
    std::string all;
    for (const uint32_t i : order)
        all += std::to_string(i) + " ";
    EXPECT_TRUE(wrapped) << all;
    // Nothing else went out of order: no 8 or 9 out of turn.
    for (size_t i = 20; i + 1 < at; ++i)
        EXPECT_EQ(order[i + 1], (order[i] + 1) % 20);
}

TEST_F(FileSender, ProgressEveryThirdOfASecondThenTheEnd)
{
    const std::string path = File("p.bin", 950 * 29); // 30 packets, about 1.1 s a pass
    auto sender = Sender(path, 200);
    const auto start = std::chrono::steady_clock::now();
    sender->Start(1);
    const std::string id = std::to_string(sender->TransferId());
    // The end is the last line of a transfer, so once it is seen the list copied below is
    // complete.
    ASSERT_TRUE(recorded::SeenEventually("end " + id + " " + path));
    const auto reports = recorded::All();
    int last = -1;
    // Goes over every line but the last, which is the end. Percentages must rise strictly, so no
    // value is reported twice; starting from -1 allows a first report of 0.
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        ASSERT_EQ(reports[i].rfind("progress " + id + " ", 0), 0u) << reports[i];
        const int percent = std::stoi(reports[i].substr(reports[i].rfind(' ') + 1));
        EXPECT_GT(percent, last);
        EXPECT_LE(percent, 100);
        last = percent;
    }
    EXPECT_EQ(reports.back(), "end " + id + " " + path);
    EXPECT_EQ(last, 100) << "the final report";
    // Three passes of 1.1 s with a report at most every 334 ms: at most about ten of them.
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Two lines don't count towards the interval: the end and the final 100. For a run of 3400 ms
    // the limit is 3400 / 334 + 1 = 11. The cast to a signed type keeps a short list from wrapping
    // round in the subtraction.
    EXPECT_LE(static_cast<long>(reports.size()) - 2, took.count() / 334 + 1);
    // At least one report along the way, the final 100 and the end.
    EXPECT_GE(reports.size(), 3u);
}

TEST_F(FileSender, AStopDuringTheSecondPassReportsNoEnd)
{
    const std::string path = File("s.bin", 950 * 9); // 10 packets
    auto sender = Sender(path, 80);
    sender->Start(1);
    // 13 datagrams are the first pass of ten and three of the second, so the stop falls in the
    // middle of a pass.
    for (int i = 0; i < 13; ++i)
        ASSERT_FALSE(receiver.Receive().empty());
    EXPECT_TRUE(sender->Stop());
    EXPECT_FALSE(sender->IsRunning());
    for (const auto& r : recorded::All())
        EXPECT_EQ(r.rfind("end ", 0), std::string::npos) << r;
    // A final report of 100 would also claim completion. User id 1 puts transfer ids between
    // 4294967296 and 8589934591, so no id begins with 100 and matches by mistake.
    for (const auto& r : recorded::All())
        EXPECT_EQ(r.find(" 100"), std::string::npos) << r;
}

TEST_F(FileSender, PacingHoldsTheBitRate)
{
    // 250 kbit/s: six full packets (5,892 bytes) take 188 ms, so the seventh leaves after that.
    {
        // A full packet counts as 950 + 32 = 982 bytes, and six of them are 47136 bits, or 188 ms
        // at 250 kbit/s. The check allows 3 ms less.
        auto sender = Sender(File("a.bin", 950 * 9), 250);
        const auto start = std::chrono::steady_clock::now();
        sender->Start(1);
        for (int i = 0; i < 7; ++i)
            ASSERT_FALSE(receiver.Receive().empty());
        EXPECT_GE(std::chrono::steady_clock::now() - start, 185ms);
        sender->Stop();
    }
    // 100 Mbit/s, above the rates a millisecond's check of six packets can pace: a pass of 50 MB
    // still takes 4 s (the first third of the progress comes no sooner).
    {
        const fs::path big = folder / "big.bin";
        std::ofstream(big).close();
        // Growing an empty file gives it 50 MB of zeros without writing them.
        fs::resize_file(big, 50u * 1000 * 1000);
        auto sender = Sender(big.string(), 100000);
        const auto start = std::chrono::steady_clock::now();
        sender->Start(1);
        const std::string id = std::to_string(sender->TransferId());
        // Progress runs over all three passes, so 33 percent stands for about one of them. 50 MB
        // are 400 million bits, which take 4 s at 100 Mbit/s. The clock was read before the start,
        // so setup time can only add to the measured span.
        ASSERT_TRUE(Eventually(
            [&] {
                for (const auto& r : recorded::All())
                    if (r.rfind("progress " + id + " ", 0) == 0 &&
                        std::stoi(r.substr(r.rfind(' ') + 1)) >= 33)
                        return true;
                return false;
            },
            60s));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
        sender->Stop();
    }
    // 1 kbit/s: six packets would be due after 47 s, which is not slept; the send ends at once.
    {
        // Five data packets and the name: exactly the six after which a wait would be due.
        auto sender = Sender(File("c.bin", 950 * 5), 1);
        sender->Start(2);
        EXPECT_TRUE(recorded::SeenEventually("end " + std::to_string(sender->TransferId()) + " " +
                                             (folder / "c.bin").string()));
    }
}

// A tunnel that hands out no socket stack, which is how the refusal for an unusable tunnel is
// brought about.
class NoStacks : public IZEV_SocketStackFactory
{
public:
    void CreateSocketStack(std::shared_ptr<IZEV_SocketStack>& stack, const ZEV_TunnelAddress&) override
    {
        stack.reset();
    }
    bool ReleaseSocketStack(const std::shared_ptr<IZEV_SocketStack>&) override { return true; }
};

TEST_F(FileSender, RefusalsRaiseTheirMessageAndSendNothing)
{
    const std::string path = File("r.bin", 100);
    const fs::path tooLarge = folder / "large.bin"; // sparse: nothing is written
    std::ofstream(tooLarge).close();
    // One byte more than the largest file accepted. The limit is widened before the addition, so
    // the sum is formed in the wide type.
    fs::resize_file(tooLarge, uintmax_t{kZEV_DataCastLargestFile} + 1);
    // Each case spoils a single setting of an otherwise valid sender, so the message can only come
    // from that setting.
    struct Case
    {
        const char* name;
        std::function<void(CFileSender&)> set;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no file", [](CFileSender& s) { s.filePath = "/nonexistent/r.bin"; },
         "This file couldn't be opened or doesn't exist."},
        {"bit rate 0", [](CFileSender& s) { s.bitRate = 0; }, "Invalid bit rate. "},
        {"send port 0", [](CFileSender& s) { s.sendPort = 0; }, "Invalid port. "},
        {"answer port 70000", [](CFileSender& s) { s.answerPort = 70000; }, "Invalid port. "},
        {"a host name", [](CFileSender& s) { s.destinationAddress = "receiver.example"; },
         "Network has not been initialized.(destination ip) "},
        {"no local address", [](CFileSender& s) { s.localAddress = "0.0.0.0"; },
         "Local ip has not been initialized. "},
        {"a tunnel without stacks", [](CFileSender& s) { s.tunnel = std::make_shared<NoStacks>(); },
         "Tunnel has not been initialized."},
        {"a file beyond the 32-bit numbering", [&](CFileSender& s) { s.filePath = tooLarge.string(); },
         "This file is too large for a transfer. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sender = Sender(path);
        c.set(*sender);
        try {
            sender->Start(1);
            // Reached only when Start returns normally. An exception of another type isn't caught
            // here and fails the test through the framework.
            ADD_FAILURE() << "no exception";
        } catch (const exc_FileSender& e) {
            EXPECT_STREQ(e.GetMessageText(), c.message);
            EXPECT_STREQ(e.GetFile(), "CDataCast_library/src/DataCast");
        }
        // A refused start must leave neither a running sender nor an object for answers behind.
        EXPECT_FALSE(sender->IsRunning());
        EXPECT_EQ(sender->Answers(), nullptr);
    }
    // The socket is the same for all cases, so a datagram sent to it by any of them would still be
    // queued here.
    EXPECT_TRUE(receiver.Receive(300).empty()) << "a refused send sends nothing";
}

TEST_F(FileSender, EachReceiversEndIsReportedOnce)
{
    // Ten packets at 80 kbit/s take about a second a pass, so the sender is still running when the
    // answers arrive.
    auto sender = Sender(File("e.bin", 950 * 9), 80);
    sender->Start(1);
    const int64_t id = sender->TransferId();
    Udp answers;
    // Client 21 reports twice and client 22 last. Waiting for 22 gives the repeated report its
    // chance to be counted before the sender stops; two lines in all means that the repeat was
    // dropped.
    answers.SendTo(sender->answerPort, Answer(2, id, 0, 0, 21));
    answers.SendTo(sender->answerPort, Answer(2, id, 0, 0, 21));
    answers.SendTo(sender->answerPort, Answer(2, id, 0, 0, 22));
    ASSERT_TRUE(recorded::SeenEventually("client " + std::to_string(id) + " 22"));
    sender->Stop();
    size_t ends = 0;
    for (const auto& r : recorded::All())
        ends += r.rfind("client ", 0) == 0;
    EXPECT_EQ(ends, 2u);
}

// The sender behind one tunnel, a receiver's stacks behind another, through the relaying peer:
// datagrams arrive on the send port, an answer comes back on the answer port.
TEST_F(FileSender, ThroughTwoTunnelsAndTheRelay)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    auto senderTunnel = std::make_shared<CZEV_Tunnel>();
    auto receiverTunnel = std::make_shared<CZEV_Tunnel>();
    senderTunnel->SetSourceTag(0xA);
    receiverTunnel->SetSourceTag(0xB);
    senderTunnel->SetupUDP("127.0.0.1", nullptr, relay.udpPort(), 0, "a tunnel key text", 0);
    receiverTunnel->SetupUDP("127.0.0.1", nullptr, relay.udpPort(), 0, "a tunnel key text", 0);
    ASSERT_TRUE(senderTunnel->Start());
    ASSERT_TRUE(receiverTunnel->Start());
    std::shared_ptr<IZEV_SocketStack> data;
    std::shared_ptr<IZEV_SocketStack> back;
    receiverTunnel->CreateSocketStack(data, ZEV_TunnelAddress{"", 4242});
    // This stack only sends the answers back, so it needs no fixed port. The one above must have
    // 4242, because that is the port the sender sends to.
    receiverTunnel->CreateSocketStack(back, ZEV_TunnelAddress{"", 0});
    // Until the relay knows both tunnels the first packets may go nowhere: a slow send of many.
    auto sender = Sender(File("t.bin", 950 * 60), 100);
    sender->sendPort = 4242;
    sender->answerPort = 4243;
    sender->tunnel = senderTunnel;
    sender->Start(5);
    uint8_t buffer[2048];
    ZEV_TunnelAddress from;
    int got = 0;
    // Takes whichever packet gets through first. Its index isn't checked, since earlier ones may
    // be lost; the transfer id and the packet count are the same in every packet.
    ASSERT_TRUE(Eventually([&] {
        if (data->GetReceiveEvent()->Wait(100) == 1)
            got = data->ReceiveFrom(buffer, sizeof buffer, from);
        return got >= 32;
    }));
    const std::vector<uint8_t> datagram(buffer, buffer + got);
    EXPECT_EQ(static_cast<int64_t>(Le(datagram, 16, 8)), sender->TransferId());
    EXPECT_EQ(Le(datagram, 4, 4), 61u);
    const auto end = Answer(2, sender->TransferId(), 0, 0, 99);
    // The answer is sent again every 20 ms because one may be lost on the way. Repeats do no harm
    // here: the sender reports each client's end once, and the test looks for a single matching
    // line.
    ASSERT_TRUE(Eventually([&] {
        back->SendTo(end.data(), 32, ZEV_TunnelAddress{"", 4243});
        std::this_thread::sleep_for(20ms);
        for (const auto& r : recorded::All())
            if (r == "client " + std::to_string(sender->TransferId()) + " 99")
                return true;
        return false;
    }));
    // The order matters: the sender stops before the tunnel that carries its datagrams, and the
    // stacks are released before the tunnel that made them stops.
    sender->Stop();
    receiverTunnel->ReleaseSocketStack(data);
    receiverTunnel->ReleaseSocketStack(back);
    senderTunnel->Stop();
    receiverTunnel->Stop();
}

} // namespace
