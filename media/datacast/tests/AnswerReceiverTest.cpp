// The datacast sender's answer receiver: answers written by hand, sent from a plain loopback
// socket or delivered through a tunnel stack; ranges marked, client ends reported once, and what
// it must ignore. An answer is followed by a client end of a marker client, whose report shows
// that the one before it has been handled.
#include "datacast/AnswerReceiver.h"

#include "core/Exceptions.h"
#include "core/tests/TestWaits.h"
#include "datacast/DataCast.h"
#include "net/Tunnel.h"

#include "../../../tests/support/HeldPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::mutex g_lock;
std::vector<std::string> g_clientEnds;

void OnClientEnd(const char* transfer, const char* client)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_clientEnds.push_back(std::string(transfer) + " " + client);
}

std::vector<std::string> ClientEnds()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_clientEnds;
}

using mediatest::Eventually;

std::vector<uint8_t> Range(int64_t transfer, uint32_t first, uint32_t last)
{
    DataCastAnswer answer;
    answer.answerKind = ZEV_DATACAST_MISSING_RANGE;
    answer.transferId = transfer;
    answer.firstMissing = first;
    answer.lastMissing = last;
    std::vector<uint8_t> wire(32);
    answer.Encode(wire.data());
    return wire;
}

std::vector<uint8_t> ClientEnd(int64_t transfer, int64_t client)
{
    DataCastAnswer answer;
    answer.answerKind = ZEV_DATACAST_CLIENT_END;
    answer.transferId = transfer;
    answer.clientId = client;
    std::vector<uint8_t> wire(32);
    answer.Encode(wire.data());
    return wire;
}

// A port the part under test binds itself, reserved for this test process.
uint16_t FreePort()
{
    return heldports::ReservePorts();
}

constexpr int64_t kTransfer = 30064772072LL;

class AnswerReceiver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_clientEnds.clear();
        events.OnClientEnd.store(&OnClientEnd);
    }
    ~AnswerReceiver() override { close(fd); }

    std::unique_ptr<CAnswerReceiver> Listen(int32_t packetCount)
    {
        port = FreePort();
        auto receiver = std::make_unique<CAnswerReceiver>("127.0.0.1", port, nullptr);
        receiver->SetEvents(&events);
        receiver->SetTransfer(packetCount, kTransfer);
        return receiver;
    }
    void Send(const std::vector<uint8_t>& datagram)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Sends a marker client's end and waits for its report: everything sent before is handled.
    void Settle()
    {
        const int64_t marker = 1000 + markers++;
        Send(ClientEnd(kTransfer, marker));
        const std::string expected = std::to_string(kTransfer) + " " + std::to_string(marker);
        ASSERT_TRUE(Eventually([&] {
            for (const auto& e : ClientEnds())
                if (e == expected)
                    return true;
            return false;
        }));
    }
    static std::vector<int32_t> Taken(CAnswerReceiver& receiver, int32_t packetCount)
    {
        std::vector<int32_t> taken;
        for (int32_t i = 0; i < packetCount; ++i)
            if (receiver.TakeFlag(i))
                taken.push_back(i);
        return taken;
    }

    IDataCastEvents2 events;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = 0;
    int markers = 0;
};

TEST_F(AnswerReceiver, RangesMarkTheirPacketsAndWrapPastTheLast)
{
    auto receiver = Listen(8);
    struct Case
    {
        std::vector<uint8_t> answer;
        std::vector<int32_t> marked;
    };
    const std::vector<Case> cases = {
        {Range(kTransfer, 5, 2), {0, 1, 2, 5, 6, 7}},
        {Range(kTransfer, 3, 3), {3}},
        {Range(kTransfer, 0, 7), {0, 1, 2, 3, 4, 5, 6, 7}},
        {Range(kTransfer, 8, 2), {}},          // first index out of range
        {Range(kTransfer, 2, 8), {}},          // last index out of range
        {Range(kTransfer, 0xFFFFFFFFu, 1), {}}, // negative as a signed value
        {Range(kTransfer + 1, 1, 2), {}},      // another transfer
    };
    for (const Case& c : cases) {
        Send(c.answer);
        Settle();
        EXPECT_EQ(Taken(*receiver, 8), c.marked);
    }
    // A short answer, whatever its first bytes, and an unknown kind mark nothing.
    const auto range = Range(kTransfer, 1, 1);
    Send(range);
    Settle();
    EXPECT_EQ(Taken(*receiver, 8), std::vector<int32_t>{1});
    Send(std::vector<uint8_t>(range.begin(), range.begin() + 31));
    auto unknown = range;
    unknown[0] = 3;
    Send(unknown);
    Settle();
    EXPECT_TRUE(Taken(*receiver, 8).empty());
    // Taking a flag clears it; ClearFlags clears them all.
    Send(Range(kTransfer, 4, 5));
    Settle();
    receiver->ClearFlags();
    EXPECT_TRUE(Taken(*receiver, 8).empty());
    EXPECT_TRUE(receiver->Stop());
}

// Overlapping, touching and wrapping ranges against a flag per packet: the same packets are
// marked, and the next one from any cursor is the first marked at or after it.
TEST_F(AnswerReceiver, OverlappingRangesAndTheNextAskedForMatchAFlagPerPacket)
{
    constexpr int32_t n = 300;
    auto receiver = Listen(n);
    std::vector<bool> model(n, false);
    uint32_t state = 12345;
    const auto random = [&](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 12; ++k) {
            const auto first = random(n);
            const auto last = random(4) == 0 ? random(n) : (first + random(20)) % n; // some wrap
            Send(Range(kTransfer, first, last));
            for (uint32_t i = first;; i = (i + 1) % n) {
                model[i] = true;
                if (i == last)
                    break;
            }
        }
        Settle();
        // Taken from a cursor on, as the sender does, then the rest one by one.
        const auto from = static_cast<int32_t>(random(n));
        for (int k = 0; k < 10; ++k) {
            int32_t expected = -1;
            for (int32_t i = from; i < n && expected < 0; ++i)
                if (model[static_cast<size_t>(i)])
                    expected = i;
            EXPECT_EQ(receiver->TakeNext(from), expected) << "round " << round << " from " << from;
            if (expected >= 0)
                model[static_cast<size_t>(expected)] = false;
        }
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(receiver->TakeFlag(i), model[static_cast<size_t>(i)]) << "round " << round << " packet " << i;
        std::fill(model.begin(), model.end(), false);
    }
    EXPECT_EQ(receiver->TakeNext(0), -1);
}

TEST_F(AnswerReceiver, EachClientEndIsReportedOnce)
{
    auto receiver = Listen(4);
    Send(ClientEnd(kTransfer, 7));
    Send(ClientEnd(kTransfer, 7));
    Send(ClientEnd(kTransfer, -9));
    // Another transfer's client is registered unreported, and its later end still counts once.
    Send(ClientEnd(kTransfer + 5, 11));
    Settle();
    EXPECT_EQ(receiver->ClientCount(), 4u); // 7, -9, 11 and the marker
    Send(ClientEnd(kTransfer, 11));
    Send(ClientEnd(kTransfer, 11));
    Settle();
    const std::string id = std::to_string(kTransfer);
    EXPECT_EQ(ClientEnds(), (std::vector<std::string>{id + " 7", id + " -9", id + " 1000", id + " 11", id + " 1001"}));
    // Without OnClientEnd in the record the ends are only counted.
    events.OnClientEnd.store(nullptr);
    Send(ClientEnd(kTransfer, 12));
    ASSERT_TRUE(Eventually([&] { return receiver->ClientCount() == 6; }));
    EXPECT_EQ(ClientEnds().size(), 5u);
}

TEST_F(AnswerReceiver, ThroughATunnelStackAndStopWakesTheWait)
{
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    std::unique_ptr<CAnswerReceiver> made;
    const auto tasks = mediatest::TasksMadeBy([&] { made = std::make_unique<CAnswerReceiver>("", 4243, tunnel); });
    ASSERT_EQ(tasks.size(), 1u);
    CAnswerReceiver& receiver = *made;
    receiver.SetEvents(&events);
    receiver.SetTransfer(6, kTransfer);
    auto deliver = [&](const std::vector<uint8_t>& datagram) {
        CZEV_TunnelPacket packet;
        packet.Set(datagram.data(), static_cast<uint32_t>(datagram.size()), ZEV_TunnelAddress{"127.0.0.1", 4243});
        packet.port = 4243;
        tunnel->DeliverPacket(packet);
    };
    deliver(Range(kTransfer, 4, 1));
    deliver(ClientEnd(kTransfer, 3));
    ASSERT_TRUE(Eventually([&] { return ClientEnds().size() == 1; }));
    EXPECT_EQ(Taken(receiver, 6), (std::vector<int32_t>{0, 1, 4, 5}));
    // The thread is back asleep in its wait on the stack's event.
    const std::atomic<pid_t> thread{*tasks.begin()};
    ASSERT_TRUE(mediatest::EventuallyAsleep(thread));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(receiver.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(CAnswerReceiver::kReceiveMs));
    EXPECT_FALSE(receiver.IsRunning());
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

TEST(AnswerReceiverSetUp, FailuresRaiseTheirKindAndMessage)
{
    try {
        CAnswerReceiver receiver("", 4243, std::make_shared<NoStacks>());
        ADD_FAILURE() << "no stack, no exception";
    } catch (const exc_FileSenderAns& e) {
        EXPECT_STREQ(e.GetName(), "FileSenderAns");
        EXPECT_STREQ(e.GetMessageText(), "Tunnel has not been initialized.");
        EXPECT_STREQ(e.GetFile(), "CDataCast_library/src/DataCast");
    }
    const int taken = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length);
    try {
        CAnswerReceiver receiver("127.0.0.1", ntohs(a.sin_port), nullptr);
        ADD_FAILURE() << "a taken port, no exception";
    } catch (const exc_FileSender& e) {
        EXPECT_STREQ(e.GetName(), "FileSender");
        EXPECT_STREQ(e.GetMessageText(), "Network has not been initialized.(bind) ");
    }
    close(taken);
}

} // namespace
