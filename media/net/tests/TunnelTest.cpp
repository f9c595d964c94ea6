#include "net/Tunnel.h"

#include "ScriptedProxy.h"
#include "SessionFileReader.h"
#include "TunnelEventsRecorder.h"
#include "TunnelPeer.h"
#include "WireHelpers.h"
#include "core/Clock.h"
#include "core/Results.h"
#include "net/Rtp.h"

#include "../../../tests/support/HeldPorts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tunnelpeer::formAPacket;

namespace {

const std::vector<uint8_t> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const std::vector<uint8_t> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The last data packet the peer read.
tunnelpeer::Packet LastData(const tunnelpeer::TunnelPeer& peer)
{
    const auto packets = peer.packets();
    for (auto it = packets.rbegin(); it != packets.rend(); ++it)
        if (it->kind == 2)
            return *it;
    return {};
}

class ZevTunnel : public ::testing::Test
{
protected:
    void SetUp() override { TunnelEventsRecorder::Get().Clear(); }
    void TearDown() override
    {
        for (auto& tunnel : tunnels)
            tunnel->Stop();
    }

    std::shared_ptr<CZEV_Tunnel> NewTunnel(uint64_t tag = 0x1111)
    {
        auto tunnel = std::make_shared<CZEV_Tunnel>();
        tunnel->SetEvents(&TunnelEventsRecorder::Record());
        tunnel->SetSourceTag(tag);
        tunnels.push_back(tunnel);
        return tunnel;
    }

    std::shared_ptr<CZEV_Tunnel> UdpTunnel(const tunnelpeer::TunnelPeer& to, uint32_t type = 0,
                                           uint64_t tag = 0x1111)
    {
        auto tunnel = NewTunnel(tag);
        tunnel->SetupUDP("127.0.0.1", nullptr, to.udpPort(), type, "a tunnel key text", 0);
        if (type == 8)
            tunnel->SetCryptoContext(3, kKey.data(), 16, kSalt.data(), 14, 0);
        return tunnel;
    }

    // The peer has seen the tunnel once its first keep-alive arrived.
    static bool KnownTo(const tunnelpeer::TunnelPeer& to, size_t tunnels)
    {
        return to.waitForPackets(tunnels) && Eventually([&] { return to.countKind(3) >= tunnels; });
    }

    std::vector<std::string> Errors()
    {
        auto& events = TunnelEventsRecorder::Get();
        std::lock_guard<std::mutex> guard(events.lock);
        return events.errors;
    }

    tunnelpeer::TunnelPeer peer;
    std::vector<std::shared_ptr<CZEV_Tunnel>> tunnels;
};

TEST_F(ZevTunnel, SetUpIsRefusedWhileStartedAndAllowedAfterStop)
{
    auto tunnel = UdpTunnel(peer);
    EXPECT_TRUE(tunnel->Start());
    EXPECT_TRUE(tunnel->Start()); // once
    ASSERT_TRUE(Eventually([&] { return tunnel->IsReceiving(); }));
    for (int tcp = 0; tcp < 2; ++tcp) {
        try {
            if (tcp)
                tunnel->SetupTCP("127.0.0.1", peer.tcpPort(), 0, "", nullptr, 0, nullptr, nullptr);
            else
                tunnel->SetupUDP("127.0.0.1", nullptr, peer.udpPort(), 0, "", 0);
            ADD_FAILURE() << "set-up went through while started";
        } catch (const exc_ZEVTunnel& e) {
            EXPECT_STREQ(e.GetMessageText(), "Can't set tunnel if tunnel is started");
        }
    }
    tunnel->Stop();
    EXPECT_FALSE(tunnel->IsReceiving());
    EXPECT_NO_THROW(tunnel->SetupUDP("127.0.0.1", nullptr, peer.udpPort(), 0, "", 0));
}

TEST_F(ZevTunnel, SetUpRefusesWhatCannotWork)
{
    auto tunnel = NewTunnel();
    struct Case
    {
        std::function<void()> setUp;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[&] { tunnel->SetupTCP("", 4443, 0, "", nullptr, 0, nullptr, nullptr); },
         "No TCP destination address/port."},
        {[&] { tunnel->SetupTCP("127.0.0.1", 0, 0, "", nullptr, 0, nullptr, nullptr); },
         "No TCP destination address/port."},
        // An empty key would leave the legacy cipher without a schedule.
        {[&] { tunnel->SetupUDP("127.0.0.1", nullptr, 5000, 3, "", 0); }, "Empty tunnel key text."},
        {[&] { tunnel->SetupTCP("127.0.0.1", 4443, 1, "", nullptr, 0, nullptr, nullptr); },
         "Empty tunnel key text."},
    };
    for (const auto& c : cases) {
        try {
            c.setUp();
            ADD_FAILURE() << c.message;
        } catch (const exc_ZEVTunnel& e) {
            EXPECT_STREQ(e.GetMessageText(), c.message);
            EXPECT_STREQ(e.GetName(), "ZEVTunnel");
        }
    }
}

TEST_F(ZevTunnel, AFailedConnectOfTheConnectedUdpTransportIsReported)
{
    const heldports::ClosedTcpPort closed;
    const uint16_t port = closed.Port();
    auto tunnel = NewTunnel();
    tunnel->SetConnectFlag(true);
    tunnel->SetupUDP("127.0.0.1", nullptr, port, 0, "", 0);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Tunnel : connect(127.0.0.1:" + std::to_string(port) + ") failed : ", 0), 0u)
        << errors[0];
    EXPECT_FALSE(tunnel->UdpTransport()->IsConnected());
}

TEST_F(ZevTunnel, AReceivedPacketGoesToItsStackElseToTheInternalDestination)
{
    auto tunnel = UdpTunnel(peer);
    ASSERT_TRUE(tunnel->Start());
    ASSERT_TRUE(KnownTo(peer, 1));
    PlainUdp local; // an application on the internal destination
    PlainUdp unregistered;
    tunnel->SetExternalPorts({local.Port()});
    // Only to a port the host registered; packets are handled in order, so once the second has
    // arrived the first has gone nowhere.
    peer.sendUdp(formAPacket(2, unregistered.Port(), "to a port nobody registered"));
    peer.sendUdp(formAPacket(2, local.Port(), "to the application"));
    EXPECT_EQ(local.Read(), Bytes("to the application"));
    EXPECT_TRUE(unregistered.Read(0).empty());
    std::shared_ptr<IZEV_SocketStack> stack;
    tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"ignored", local.Port()});
    ASSERT_TRUE(stack);
    peer.sendUdp(formAPacket(2, local.Port(), "to the stack"));
    ASSERT_EQ(stack->GetReceiveEvent()->Wait(10000), 1);
    uint8_t buffer[64];
    ZEV_TunnelAddress from;
    const int got = stack->ReceiveFrom(buffer, sizeof buffer, from);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(got)), "to the stack");
    EXPECT_TRUE(local.Read(200).empty());
    // Kinds other than data go nowhere.
    peer.sendUdp(formAPacket(3, local.Port(), "k"));
    EXPECT_TRUE(local.Read(200).empty());
    EXPECT_TRUE(tunnel->ReleaseSocketStack(stack));
    EXPECT_FALSE(tunnel->ReleaseSocketStack(std::make_shared<CZEV_TunnelStack>()));
    EXPECT_TRUE(tunnel->ReleaseSocketStack(nullptr));
}

// In unicast mode a datagram that does not come from the tunnel peer is dropped, however well
// formed; ports of external packets the host sent, and listeners' ports, count as registered.
TEST_F(ZevTunnel, StrangersAreDroppedAndOnlyRegisteredPortsAreReached)
{
    auto tunnel = UdpTunnel(peer);
    ASSERT_TRUE(tunnel->Start());
    ASSERT_TRUE(KnownTo(peer, 1));
    std::string address;
    uint16_t tunnelPort = 0;
    ASSERT_EQ(tunnel->UdpTransport()->Network().GetLocalEndpoint(address, tunnelPort), 0);
    peer.setSilent(true); // no echo of what the tunnel sends below
    PlainUdp local;
    tunnel->SetExternalPorts({local.Port()});
    PlainUdp stranger;
    const std::string forged = formAPacket(2, local.Port(), "from a stranger");
    stranger.SendTo(tunnelPort, std::vector<uint8_t>(forged.begin(), forged.end()));
    peer.sendUdp(formAPacket(2, local.Port(), "from the peer"));
    EXPECT_EQ(local.Read(), Bytes("from the peer"));
    // Sending an external packet to a port registers it for the answers.
    PlainUdp answered;
    EXPECT_FALSE(tunnel->IsRegisteredPort(answered.Port()));
    const auto question = Bytes("question");
    EXPECT_EQ(tunnel->SendExternalPacket(question.data(), 8, answered.Port()), 0);
    EXPECT_TRUE(tunnel->IsRegisteredPort(answered.Port()));
    peer.sendUdp(formAPacket(2, answered.Port(), "answer"));
    EXPECT_EQ(answered.Read(), Bytes("answer"));
    tunnel->SetExternalPorts({});
    EXPECT_FALSE(tunnel->IsRegisteredPort(local.Port()));
}

// A stream read in batches: a stranger's datagrams between the peer's are dropped one by one,
// and the peer's reach their stack complete and in order.
TEST_F(ZevTunnel, AStrangersDatagramsAmongThePeersAreDroppedInABurst)
{
    auto tunnel = UdpTunnel(peer);
    std::shared_ptr<IZEV_SocketStack> stack;
    tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"", 6310});
    auto* queue = &std::static_pointer_cast<CZEV_TunnelStack>(stack)->ReceiveQueue();
    ASSERT_TRUE(tunnel->Start());
    ASSERT_TRUE(KnownTo(peer, 1));
    std::string address;
    uint16_t tunnelPort = 0;
    ASSERT_EQ(tunnel->UdpTransport()->Network().GetLocalEndpoint(address, tunnelPort), 0);
    PlainUdp stranger;
    constexpr int kPackets = 300;
    for (int i = 0; i < kPackets; ++i) {
        const std::string forged = formAPacket(2, 6310, "stranger " + std::to_string(i));
        stranger.SendTo(tunnelPort, std::vector<uint8_t>(forged.begin(), forged.end()));
        peer.sendUdp(formAPacket(2, 6310, "peer " + std::to_string(i)));
    }
    // Datagrams are handled in order: once the peer's last is queued, every one before it was.
    ASSERT_TRUE(Eventually([&] { return queue->GetCount() >= static_cast<uint32_t>(kPackets); }));
    CZEV_TunnelPacket packet;
    for (int i = 0; i < kPackets; ++i) {
        ASSERT_EQ(queue->PopPacket(packet), 1) << i;
        ASSERT_EQ(std::string(packet.GetData(), packet.GetData() + packet.GetLength()),
                  "peer " + std::to_string(i));
    }
    EXPECT_EQ(queue->GetCount(), 0u);
}

// A sealed datagram sent again (here by the peer, five more times) reaches the stack once.
TEST_F(ZevTunnel, ReplayedTypeEightDatagramsAreDeliveredOnce)
{
    auto tunnel = UdpTunnel(peer, 8);
    std::shared_ptr<IZEV_SocketStack> stack;
    tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"", 6200});
    ASSERT_TRUE(tunnel->Start());
    ASSERT_TRUE(KnownTo(peer, 1));
    const auto first = Bytes("once");
    ASSERT_EQ(tunnel->SendExternalPacket(first.data(), 4, 6200), 0); // echoed back by the peer
    ASSERT_EQ(stack->GetReceiveEvent()->Wait(10000), 1);
    uint8_t buffer[64];
    ZEV_TunnelAddress from;
    EXPECT_EQ(stack->ReceiveFrom(buffer, sizeof buffer, from), 4);
    std::string sealed;
    for (const auto& packet : peer.packets())
        if (packet.bytes.size() > 1 && packet.bytes[1] == 2)
            sealed = packet.bytes;
    ASSERT_FALSE(sealed.empty());
    for (int i = 0; i < 5; ++i)
        peer.sendUdp(sealed);
    const auto next = Bytes("next");
    ASSERT_EQ(tunnel->SendExternalPacket(next.data(), 4, 6200), 0);
    ASSERT_EQ(stack->GetReceiveEvent()->Wait(10000), 1);
    const int got = stack->ReceiveFrom(buffer, sizeof buffer, from);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(got > 0 ? got : 0)), "next");
    EXPECT_EQ(stack->ReceiveFrom(buffer, sizeof buffer, from), 0) << "nothing else queued";
}

// A TCP server that accepts and never reads, with small buffers so that a connection fills soon.
class NonReadingServer
{
public:
    NonReadingServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 16384;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address = PlainUdp::Loopback(0);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listener");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd entry{m_listener, POLLIN, 0};
                if (::poll(&entry, 1, 50) == 1) {
                    const int fd = ::accept(m_listener, nullptr, nullptr);
                    std::lock_guard<std::mutex> guard(m_lock);
                    if (fd >= 0)
                        m_accepted.push_back(fd);
                }
            }
        });
    }
    ~NonReadingServer()
    {
        m_stop = true;
        m_thread.join();
        for (const int fd : m_accepted)
            ::close(fd);
        ::close(m_listener);
    }
    uint16_t Port() const { return m_port; }
    size_t Connections()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_accepted.size();
    }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<int> m_accepted;
    std::thread m_thread;
};

// A peer that stops reading holds no one for ever: a write without progress gives the
// connection up (the transport connects again), and Stop returns while the host still writes.
TEST_F(ZevTunnel, APeerThatStopsReadingHangsNeitherTheHostNorStop)
{
    NonReadingServer server;
    auto tunnel = NewTunnel();
    tunnel->SetupTCP("127.0.0.1", server.Port(), 0, "", nullptr, 0, nullptr, nullptr);
    auto& events = TunnelEventsRecorder::Get();
    ASSERT_TRUE(events.WaitFor([&] { return events.connects.size() == 1; }));
    ASSERT_TRUE(tunnel->Start());
    const std::vector<uint8_t> payload(30000, 0x5a);
    std::atomic<bool> sending{true};
    auto host = std::async(std::launch::async, [&] {
        while (sending)
            tunnel->SendExternalPacket(payload.data(), static_cast<uint32_t>(payload.size()), 7000);
    });
    ASSERT_TRUE(Eventually([&] { return server.Connections() >= 2; }, 60s))
        << tunnel->TcpTransport()->GetErrorText();
    EXPECT_EQ(tunnel->TcpTransport()->GetErrorText(),
              "TCPTunnel : the peer took nothing for 3000 ms, connection closed.");
    auto stop = std::async(std::launch::async, [&] { tunnel->Stop(); });
    EXPECT_EQ(stop.wait_for(20s), std::future_status::ready);
    sending = false;
    EXPECT_EQ(host.wait_for(20s), std::future_status::ready);
}

// A stack's packets go out on the sender's own thread while the transport takes them at once. A
// frame the socket takes only part of (the peer stopped reading) is finished on the tunnel's send
// thread before anything else: once the peer reads again, every frame arrives whole and in order,
// on the one connection.
TEST_F(ZevTunnel, AFrameTheSocketTookPartOfIsFinishedBeforeTheNext)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    auto tunnel = NewTunnel();
    tunnel->SetupTCP("127.0.0.1", relay.tcpPort(), 0, "", nullptr, 0, nullptr, nullptr);
    auto& events = TunnelEventsRecorder::Get();
    ASSERT_TRUE(events.WaitFor([&] { return events.connects.size() == 1; }));
    ASSERT_TRUE(tunnel->Start());
    ASSERT_TRUE(Eventually([&] { return relay.markers() == std::vector<int>{2}; }));
    std::shared_ptr<IZEV_SocketStack> stack;
    tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"", 0});
    auto* queue = &std::static_pointer_cast<CZEV_TunnelStack>(stack)->SendQueue();
    const auto numbered = [](uint32_t number) {
        std::string payload(30000, static_cast<char>('a' + number % 26));
        payload.replace(0, 10, std::to_string(1000000000u + number));
        return payload;
    };
    // While the peer reads, every packet leaves (on the sender's thread, or on the send thread when
    // that one held the transport at the moment) and nothing stays queued.
    uint32_t sent = 0;
    for (; sent < 5; ++sent) {
        const std::string payload = numbered(sent);
        ASSERT_EQ(stack->SendTo(reinterpret_cast<const uint8_t*>(payload.data()), 30000,
                                ZEV_TunnelAddress{"", 7000}),
                  30000);
    }
    ASSERT_TRUE(Eventually([&] { return relay.countKind(2) == 5; }));
    EXPECT_TRUE(Eventually([&] { return queue->GetCount() == 0u; }));
    relay.setPausedTcp(true);
    // Until the socket takes only part of a frame (its buffers full), then a few behind it. Until
    // then each frame waits for the queue to empty: however slowly the send thread runs, what is
    // sent reaches the socket instead of being dropped by the stack's bound, and the buffers fill.
    const auto pending = [&] { return tunnel->TcpTransport()->HasPending(); };
    uint32_t pendingAt = 0;
    for (; pendingAt == 0 || sent < pendingAt + 8; ++sent) {
        if (pendingAt == 0) {
            ASSERT_TRUE(Eventually([&] { return queue->GetCount() == 0u || pending(); }));
            if (pending()) {
                pendingAt = sent - 1;
            } else {
                ASSERT_LT(sent, 20000u) << "the socket never refused part of a frame";
            }
        }
        const std::string payload = numbered(sent);
        stack->SendTo(reinterpret_cast<const uint8_t*>(payload.data()), 30000, ZEV_TunnelAddress{"", 7000});
        if (pendingAt == 0 && pending())
            pendingAt = sent;
    }
    relay.setPausedTcp(false);
    ASSERT_TRUE(Eventually([&] {
        const auto last = LastData(relay);
        return last.payload.size() == 30000 &&
               last.payload.substr(0, 10) == std::to_string(999999999u + sent);
    }));
    // Whole frames in order; the stack's bound may have dropped some of those queued behind.
    int64_t previous = -1;
    size_t data = 0;
    for (const auto& packet : relay.packets()) {
        if (packet.kind != 2)
            continue;
        ++data;
        ASSERT_EQ(packet.payload.size(), 30000u);
        const auto number = static_cast<int64_t>(std::stoul(packet.payload.substr(0, 10))) - 1000000000;
        EXPECT_GT(number, previous);
        EXPECT_EQ(packet.payload, numbered(static_cast<uint32_t>(number)));
        previous = number;
    }
    EXPECT_GE(data, pendingAt + 1u) << "all those sent before the partial frame, and it";
    EXPECT_EQ(relay.tcpConnectionCount(), 1u) << "the stream never broke";
    EXPECT_FALSE(tunnel->TcpTransport()->HasPending());
}

// Stacks sending on their own threads meanwhile do not hold Stop up, and once it returned what
// they send waits in their queues: nothing leaves without the send loop.
TEST_F(ZevTunnel, StopEndsTheSendsOfStacksOnTheirOwnThreads)
{
    auto tunnel = UdpTunnel(peer, 8);
    ASSERT_TRUE(tunnel->Start());
    ASSERT_TRUE(KnownTo(peer, 1));
    std::vector<std::shared_ptr<IZEV_SocketStack>> stacks(3);
    for (auto& stack : stacks)
        tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"", 0});
    std::atomic<bool> sending{true};
    std::vector<std::thread> senders;
    for (size_t i = 0; i < stacks.size(); ++i)
        senders.emplace_back([&, i] {
            const std::string payload(200, static_cast<char>('a' + i));
            while (sending)
                stacks[i]->SendTo(reinterpret_cast<const uint8_t*>(payload.data()), 200,
                                  ZEV_TunnelAddress{"", static_cast<uint32_t>(7000 + i)});
        });
    ASSERT_TRUE(Eventually([&] { return peer.countKind(2) > 300; }));
    auto stop = std::async(std::launch::async, [&] { tunnel->Stop(); });
    EXPECT_EQ(stop.wait_for(20s), std::future_status::ready);
    sending = false;
    for (auto& sender : senders)
        sender.join();
    auto* queue = &std::static_pointer_cast<CZEV_TunnelStack>(stacks[0])->SendQueue();
    queue->Clear();
    const std::string late = "late";
    EXPECT_EQ(
        stacks[0]->SendTo(reinterpret_cast<const uint8_t*>(late.data()), 4, ZEV_TunnelAddress{"", 7000}), 4);
    EXPECT_EQ(queue->GetCount(), 1u);
}

// Resident memory of the process in bytes.
uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    uint64_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A flood of the largest packets towards a stack that nobody reads costs its byte bound, not its
// 400 slots at the largest size; taken, the packets leave no large buffers behind.
TEST_F(ZevTunnel, AFloodToAStackIsBoundedInBytes)
{
    auto tunnel = UdpTunnel(peer);
    std::shared_ptr<IZEV_SocketStack> stack;
    tunnel->CreateSocketStack(stack, ZEV_TunnelAddress{"", 6300});
    auto* queue = &std::static_pointer_cast<CZEV_TunnelStack>(stack)->ReceiveQueue();
    ASSERT_TRUE(tunnel->Start());
    ASSERT_TRUE(KnownTo(peer, 1));
    const uint64_t before = ResidentBytes();
    const std::string big(60000, 'f');
    for (int i = 0; i < 800; ++i) {
        peer.sendUdp(formAPacket(2, 6300, big));
        if (i % 20 == 19)
            std::this_thread::sleep_for(2ms); // a pace the socket buffer can take
    }
    // Datagrams are handled in order: once a small marker is queued, the flood before it was.
    ASSERT_TRUE(Eventually([&] {
        peer.sendUdp(formAPacket(2, 6300, "marker"));
        return queue->GetQueuedBytes() % 60000 != 0;
    }));
    EXPECT_LE(queue->GetQueuedBytes(), CZEV_TunnelStackBuffer::kDefaultByteLimit);
    EXPECT_LE(queue->GetHeldBytes(),
              CZEV_TunnelStackBuffer::kDefaultByteLimit +
                  uint64_t{CZEV_TunnelStackBuffer::kSlots} * CZEV_TunnelStackBuffer::kKeptCapacity);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Where no sanitizer keeps freed memory aside, the process shows it too (400 slots of 60,000
    // bytes would be 24 MB).
    EXPECT_LT(ResidentBytes() - std::min(before, ResidentBytes()), uint64_t{8} << 20);
#else
    (void)before;
#endif
    CZEV_TunnelPacket packet;
    while (queue->PopPacket(packet) == 1) {
    }
    EXPECT_LT(queue->GetHeldBytes(), 60000u) << "no large buffer left";
}

TEST_F(ZevTunnel, ASentPacketIsLoopedBackWhenItsPortAsksAndStillSent)
{
    auto tunnel = UdpTunnel(peer);
    std::shared_ptr<IZEV_SocketStack> receiver;
    std::shared_ptr<IZEV_SocketStack> sender;
    tunnel->CreateSocketStack(receiver, ZEV_TunnelAddress{"", 6000});
    tunnel->CreateSocketStack(sender, ZEV_TunnelAddress{"", 0});
    tunnel->SetLoopback(true, 6000);
    EXPECT_TRUE(receiver->IsLoopback());
    ASSERT_TRUE(tunnel->Start());
    peer.setSilent(true); // no echo: what the stack gets is the local copy
    const auto payload = Bytes("looped");
    ASSERT_EQ(sender->SendTo(payload.data(), 6, ZEV_TunnelAddress{"", 6000}), 6);
    ASSERT_EQ(receiver->GetReceiveEvent()->Wait(10000), 1);
    uint8_t buffer[16];
    ZEV_TunnelAddress from;
    EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof buffer, from), 6);
    ASSERT_TRUE(Eventually([&] { return peer.countKind(2) == 1; }));
    EXPECT_EQ(LastData(peer).payload, "looped");
    EXPECT_EQ(LastData(peer).port, 6000);
}

TEST_F(ZevTunnel, WithoutDestinationNothingIsSentUntilAPacketTeachesIt)
{
    for (const uint32_t type : {0u, 8u}) {
        auto tunnel = NewTunnel();
        tunnel->SetupUDP(nullptr, nullptr, 0, type, "", 0);
        if (type == 8)
            tunnel->SetCryptoContext(3, kKey.data(), 16, kSalt.data(), 14, 0);
        tunnel->UdpTransport()->Bind("127.0.0.1", 0);
        std::string address;
        uint16_t port = 0;
        ASSERT_EQ(tunnel->UdpTransport()->Network().GetLocalEndpoint(address, port), 0);
        ASSERT_TRUE(tunnel->Start());
        PlainUdp far;
        EXPECT_TRUE(far.Read(300).empty()) << "not even a keep-alive";
        EXPECT_FALSE(tunnel->CanSend());
        // A far side speaking the same crypto.
        CZEV_TunnelSocket speaker;
        speaker.cryptoType = type;
        speaker.sourceTag = 0x2222;
        if (type == 8) {
            speaker.AddCryptoContext(3, kKey.data(), 16, kSalt.data(), 14, 0);
            // Type 8 learns only from an authenticated packet: a clear one teaches nothing.
            std::string clear(22, '\0');
            clear[0] = 2;
            clear[1] = 3;
            far.SendTo(port, Bytes(clear + "x"));
            EXPECT_TRUE(far.Read(300).empty());
            EXPECT_FALSE(tunnel->CanSend());
        }
        std::vector<uint8_t> packet(200);
        {
            // Write one packet into `far`'s own port, then pass its bytes on from `far`.
            PlainUdp capture;
            speaker.SetDestination("127.0.0.1", capture.Port());
            const uint8_t data[] = {'h', 'i'};
            ASSERT_GT(speaker.WritePacket(data, 2, 7000, 0), 0);
            packet = capture.Read();
        }
        far.SendTo(port, packet);
        ASSERT_TRUE(Eventually([&] { return tunnel->CanSend(); }));
        EXPECT_EQ(tunnel->DestinationPort(), far.Port());
        EXPECT_EQ(tunnel->DestinationAddress(), "127.0.0.1");
        EXPECT_FALSE(far.Read().empty()) << "the keep-alive now goes to the learnt sender";
        tunnel->Stop();
    }
}

TEST_F(ZevTunnel, KeepAlivesLeaveAfter9001MsWithoutTraffic)
{
    auto tunnel = UdpTunnel(peer);
    std::shared_ptr<IZEV_SocketStack> sender;
    tunnel->CreateSocketStack(sender, ZEV_TunnelAddress{"", 0});
    ASSERT_TRUE(tunnel->Start());
    ASSERT_TRUE(Eventually([&] { return peer.countKind(3) == 1; })) << "an idle tunnel starts with one";
    zev::AdvanceClockForTest(CZEV_Tunnel::kIdleSendMs);
    ASSERT_TRUE(Eventually([&] { return peer.countKind(3) == 2; }));
    // Traffic puts the next one off.
    zev::AdvanceClockForTest(5000);
    const auto payload = Bytes("traffic");
    sender->SendTo(payload.data(), 7, ZEV_TunnelAddress{"", 6000});
    ASSERT_TRUE(Eventually([&] { return peer.countKind(2) == 1; }));
    zev::AdvanceClockForTest(5000);
    // An absence: the idle send loop gets time to look at the clock, and nothing of it shows when
    // it sends nothing. A slow machine only makes the check weaker.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(peer.countKind(3), 2u);
    zev::AdvanceClockForTest(4100);
    ASSERT_TRUE(Eventually([&] { return peer.countKind(3) == 3; }));
    // Keep-alives carry one byte 0 to the destination port.
    const auto last = peer.packets().back();
    EXPECT_EQ(last.payload, std::string(1, '\0'));
    EXPECT_EQ(last.port, peer.udpPort());
}

TEST_F(ZevTunnel, ListenersCarryDatagramsToTheSamePortAndAreKeyedOnce)
{
    auto tunnel = UdpTunnel(peer);
    ASSERT_TRUE(tunnel->Start());
    // An echo would come back to the same port here, which is the listener's own.
    peer.setSilent(true);
    uint16_t port = 0;
    {
        PlainUdp reserve; // a free port for the listener
        port = reserve.Port();
    }
    tunnel->AddSocketListener(port, "127.0.0.1");
    tunnel->AddSocketListener(port, nullptr); // the same key: the last listen address
    EXPECT_EQ(tunnel->ListenerCount(), 1u);
    EXPECT_TRUE(tunnel->HasListener("127.0.0.1:" + std::to_string(port)));
    PlainUdp application;
    application.SendTo(port, Bytes("from the application"));
    ASSERT_TRUE(Eventually([&] { return peer.countKind(2) == 1; })) << ::testing::PrintToString(Errors());
    EXPECT_EQ(LastData(peer).port, port);
    EXPECT_EQ(LastData(peer).payload, "from the application");
    tunnel->RemoveSocketListener(port, nullptr);
    EXPECT_EQ(tunnel->ListenerCount(), 0u);
    // A listener that cannot bind is reported and stays until removed.
    PlainUdp taken;
    tunnel->AddSocketListener(taken.Port(), "127.0.0.1");
    EXPECT_EQ(tunnel->ListenerCount(), 1u);
    auto& events = TunnelEventsRecorder::Get();
    ASSERT_TRUE(events.WaitFor([&] {
        for (const auto& e : events.errors)
            if (e.find("Exception : Bind Error.\nFile : ") == 0)
                return true;
        return false;
    }));
    tunnel->RemoveSocketListener(taken.Port(), "127.0.0.1");
}

TEST_F(ZevTunnel, RecordsBothDirectionsOnlyWhileRecording)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("zev-tunnel-rec-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "session.ivc").string();
    auto tunnel = UdpTunnel(peer);
    std::shared_ptr<IZEV_SocketStack> sender;
    std::shared_ptr<IZEV_SocketStack> receiver;
    tunnel->CreateSocketStack(sender, ZEV_TunnelAddress{"", 0});
    tunnel->CreateSocketStack(receiver, ZEV_TunnelAddress{"", 6000});
    ASSERT_TRUE(tunnel->SessionWriter().Open(file));
    EXPECT_EQ(tunnel->SessionWriter().GetState(), CZEV_IVCSaver::HeaderWritten);
    ASSERT_TRUE(tunnel->Start());
    const auto before = Bytes("before");
    sender->SendTo(before.data(), 6, ZEV_TunnelAddress{"", 6000});
    ASSERT_EQ(receiver->GetReceiveEvent()->Wait(10000), 1); // the echo
    uint8_t buffer[32];
    ZEV_TunnelAddress from;
    receiver->ReceiveFrom(buffer, sizeof buffer, from);
    ASSERT_TRUE(tunnel->SessionWriter().BeginRecording());
    const auto during = Bytes("during");
    sender->SendTo(during.data(), 6, ZEV_TunnelAddress{"", 6000});
    ASSERT_EQ(receiver->GetReceiveEvent()->Wait(10000), 1);
    receiver->ReceiveFrom(buffer, sizeof buffer, from);
    const size_t keepAlives = peer.countKind(3);
    zev::AdvanceClockForTest(CZEV_Tunnel::kIdleSendMs); // a keep-alive, which is not recorded
    ASSERT_TRUE(Eventually([&] { return peer.countKind(3) > keepAlives; }));
    tunnel->Stop(); // closes the recording
    EXPECT_EQ(tunnel->SessionWriter().GetState(), CZEV_IVCSaver::Idle);

    const sessionfile::File recorded = sessionfile::Read(file);
    EXPECT_EQ(recorded.magic, "ZEVS");
    EXPECT_EQ(recorded.endOffset, recorded.bytes.size());
    std::vector<std::pair<int, std::string>> records;
    for (const auto& record : recorded.records) {
        records.emplace_back(record.type, record.data);
        if (record.type == 0) {
            EXPECT_EQ(record.tag, 6000u); // the port as tag
        }
    }
    // External header, the sent packet, its echo, the index.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].first, 2);
    EXPECT_EQ(records[1], std::make_pair(0, std::string("during")));
    EXPECT_EQ(records[2], std::make_pair(0, std::string("during")));
    EXPECT_EQ(records[3].first, 3);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove_all(folder);
}

TEST_F(ZevTunnel, ExceptionsAreReportedWithTheirFileAndLine)
{
    auto tunnel = NewTunnel(); // no transport: the receive loop cannot run
    ASSERT_TRUE(tunnel->Start());
    auto& events = TunnelEventsRecorder::Get();
    ASSERT_TRUE(events.WaitFor([&] { return !events.errors.empty(); }));
    const std::string text = Errors()[0];
    EXPECT_EQ(text.rfind("Exception : CZEV_Tunnel not set.\nFile : CTunnel_library/src/CTunnel\nLine : ", 0),
              0u)
        << text;
    EXPECT_EQ(text.back(), '\n');
    tunnel->Stop();
}

TEST_F(ZevTunnel, ExternalPacketsGoToTheirPort)
{
    auto tunnel = UdpTunnel(peer);
    ASSERT_TRUE(tunnel->Start());
    const auto payload = Bytes("external");
    // A length without data is refused: the packet's earlier bytes (or the heap) never leave.
    EXPECT_EQ(tunnel->SendExternalPacket(payload.data(), 8, 7100), 0);
    EXPECT_EQ(tunnel->SendExternalPacket(nullptr, 8, 7100), ZEV_E_INVALIDARG);
    EXPECT_EQ(tunnel->SendExternalPacket(nullptr, 4096, 7100), ZEV_E_INVALIDARG);
    const auto last = Bytes("last");
    EXPECT_EQ(tunnel->SendExternalPacket(last.data(), 4, 7100), 0);
    ASSERT_TRUE(Eventually([&] { return LastData(peer).payload == "last"; }));
    std::vector<std::string> sent;
    for (const auto& packet : peer.packets())
        if (packet.kind == 2)
            sent.push_back(packet.payload);
    EXPECT_EQ(sent, (std::vector<std::string>{"external", "last"}));
    EXPECT_EQ(LastData(peer).port, 7100);
}

// RTP from a sender on one tunnel to a receiver on another, through the relaying peer.
void ExpectRtpBetween(const std::shared_ptr<CZEV_Tunnel>& from, const std::shared_ptr<CZEV_Tunnel>& to)
{
    RTPConnection sender;
    RTPConnection receiver;
    sender.SetSocketStackFactory(from);
    receiver.SetSocketStackFactory(to);
    ASSERT_EQ(sender.Create(0, "127.0.0.1", true), 0);
    ASSERT_EQ(receiver.Create(6100, "127.0.0.1", false), 0);
    sender.AddDestination("127.0.0.1", 6100);
    std::vector<uint8_t> buffer(RTPConnection::kBufferSize);
    for (uint16_t sequence = 1; sequence <= 20; ++sequence) {
        const std::string payload = "frame " + std::to_string(sequence);
        ASSERT_GE(sender.SendRTPData(reinterpret_cast<const uint8_t*>(payload.data()),
                                     static_cast<uint32_t>(payload.size()), 96, true, sequence,
                                     sequence * 3000u),
                  0);
        RTPHeaderData header;
        uint32_t length = static_cast<uint32_t>(buffer.size());
        int got = 0;
        ASSERT_TRUE(Eventually([&] {
            length = static_cast<uint32_t>(buffer.size());
            got = receiver.ReceiveRTPData(buffer.data(), &length, header, 200);
            return got > 0;
        }));
        EXPECT_EQ(header.sequenceNumber, sequence);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(header.payload), static_cast<size_t>(header.paylen)),
            payload);
    }
    sender.Close();
    receiver.Close();
}

TEST_F(ZevTunnel, RtpRunsBetweenStacksThroughTwoAuthenticatedUdpTunnels)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    auto a = UdpTunnel(relay, 8, 0xA);
    auto b = UdpTunnel(relay, 8, 0xB);
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b->Start());
    ASSERT_TRUE(KnownTo(relay, 2));
    ExpectRtpBetween(a, b);
    // The relay saw only sealed packets.
    for (const auto& packet : relay.packets())
        EXPECT_EQ(packet.bytes[0], 2);
}

TEST_F(ZevTunnel, RtpRunsThroughTwoTcpTunnelsBehindTheProxy)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    const scriptedproxy::Reply ok{"HTTP/1.1 200 Connection established\r\n\r\n"};
    scriptedproxy::ScriptedProxy proxy(
        {scriptedproxy::ConnectionScript{{ok}}, scriptedproxy::ConnectionScript{{ok}}}, relay.tcpPort());
    auto a = NewTunnel(0xA);
    auto b = NewTunnel(0xB);
    a->SetupTCP("media.test", 4443, 8, "", "127.0.0.1", proxy.port(), "user1", "pw1");
    b->SetupTCP("media.test", 4443, 8, "", "127.0.0.1", proxy.port(), "user1", "pw1");
    for (auto& tunnel : {a, b})
        tunnel->SetCryptoContext(3, kKey.data(), 16, kSalt.data(), 14, 0);
    auto& events = TunnelEventsRecorder::Get();
    ASSERT_TRUE(events.WaitFor([&] { return events.connects.size() == 2; }));
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b->Start());
    ASSERT_TRUE(Eventually([&] { return relay.markers() == std::vector<int>{2, 2}; }));
    ExpectRtpBetween(a, b);
    EXPECT_EQ(proxy.requests(0)[0].rfind("CONNECT media.test:4443 HTTP/1.0\r\n", 0), 0u);
}

TEST_F(ZevTunnel, ABrokenTcpStreamReconnectsAndTrafficGoesOn)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    auto a = NewTunnel(0xA);
    auto b = NewTunnel(0xB);
    a->SetupTCP("127.0.0.1", relay.tcpPort(), 0, "", nullptr, 0, nullptr, nullptr);
    b->SetupTCP("127.0.0.1", relay.tcpPort(), 0, "", nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b->Start());
    ASSERT_TRUE(relay.waitForTcpConnections(2));
    ExpectRtpBetween(a, b);
    relay.sendTcpRaw(std::string("\x00\x80", 2)); // both streams break
    ASSERT_TRUE(relay.waitForTcpConnections(4));
    ASSERT_TRUE(Eventually([&] {
        return relay.openTcpClients() >= 2 && a->TcpTransport()->IsConnected() &&
               b->TcpTransport()->IsConnected();
    }));
    ExpectRtpBetween(a, b);
}

} // namespace
