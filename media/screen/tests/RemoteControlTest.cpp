// Remote control: the viewer's end sending records as the endpoint does, read by plain sockets;
// the sharing side's receive thread on a plain loopback socket (the peer's records only, short and
// empty datagrams dropped) and on a tunnel stack, also across two tunnels through the relaying
// tunnel peer; Stop while a receive waits.
#include "screen/RemoteControl.h"

#include "TunnelPeer.h"
#include "core/RemoteControl.h"
#include "core/tests/TestWaits.h"
#include "net/Tunnel.h"

#include "../../../tests/support/HeldPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using mediatest::Eventually;

// A screen source that keeps every record handed to it, in order.
class RecordingScreen : public IZEV_ScreenSharing
{
public:
    void UpdateColorMode(uint32_t) override {}
    void SetWindowName(const std::string&) override {}
    void SetMonitorName(const std::string&) override {}
    void SetSourceType(uint32_t) override {}
    void SetFrame() override {}
    void InjectRemoteControlEvent(const RemoteControlEvent* event) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(*event);
    }
    std::vector<RemoteControlEvent> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    size_t Count() { return Events().size(); }

private:
    std::mutex m_lock;
    std::vector<RemoteControlEvent> m_events;
};

// A plain UDP socket bound to the address with an ephemeral port.
struct PlainUdp
{
    explicit PlainUdp(const char* address = "127.0.0.1")
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        timeval wait{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~PlainUdp() { close(fd); }
    void SendTo(uint16_t to, const void* data, size_t length) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = 0;
};

// A port the receiver binds itself, reserved for this test process.
uint16_t FreePort()
{
    return heldports::ReservePorts();
}

RemoteControlEvent MouseAt(uint32_t x, uint32_t y)
{
    RemoteControlEvent e;
    e.kind = 0;
    e.x = x;
    e.y = y;
    e.mouseFlags = 2;
    return e;
}

// What the endpoint does with the viewer's end for one record.
bool SendAsTheEndpoint(CZEV_RemoteControl& sender, const RemoteControlEvent& event)
{
    const auto record = event.ToBytes();
    if (const auto& stack = sender.SocketStack())
        return stack->SendTo(record.data(), 24, ZEV_TunnelAddress{"", static_cast<uint16_t>(sender.port)}) == 24;
    return sender.Socket().SendTo(sender.peerAddress.c_str(), static_cast<uint16_t>(sender.port), record.data(), 24) ==
           24;
}

TEST(ZevRemoteControl, TheViewersEndSendsOneDatagramPerRecordToThePeersPort)
{
    PlainUdp sharer;
    CZEV_RemoteControl sender(true);
    sender.peerAddress = "127.0.0.1";
    sender.port = sharer.port;
    ASSERT_TRUE(sender.Start());
    EXPECT_FALSE(sender.IsRunning()) << "the viewer's end has no thread";
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(SendAsTheEndpoint(sender, MouseAt(10 * i, 20 * i)));
        uint8_t got[64];
        ASSERT_EQ(recv(sharer.fd, got, sizeof got, 0), 24);
        const RemoteControlEvent e = RemoteControlEvent::FromBytes(got);
        EXPECT_EQ(e.x, 10 * i);
        EXPECT_EQ(e.y, 20 * i);
        EXPECT_EQ(e.kind, 0);
    }
    EXPECT_TRUE(sender.Stop());
    EXPECT_FALSE(sender.Socket().IsUdpOpen());
}

TEST(ZevRemoteControl, TheViewersEndRefusesAPeerThatIsNoAddress)
{
    for (const char* peer : {"localhost", "sharer.example", "", "127.0.0.256"}) {
        CZEV_RemoteControl sender(true);
        sender.peerAddress = peer;
        sender.port = 7000;
        EXPECT_FALSE(sender.Start()) << peer;
        EXPECT_FALSE(sender.Socket().IsUdpOpen()) << peer;
    }
    CZEV_RemoteControl v6(true);
    v6.peerAddress = "::1";
    v6.port = 7000;
    EXPECT_TRUE(v6.Start());
}

class SharingSide : public ::testing::Test
{
protected:
    void StartPlain(const std::string& peer, const std::string& local = "127.0.0.1")
    {
        port = FreePort();
        receiver.peerAddress = peer;
        receiver.localAddress = local;
        receiver.port = port;
        receiver.screenSource = screen.get();
        ASSERT_TRUE(receiver.Start());
        ASSERT_TRUE(receiver.IsRunning());
    }
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
    CZEV_RemoteControl receiver{false};
    uint16_t port = 0;
};

TEST_F(SharingSide, ThePeersRecordsAreInjectedInOrderAndNoOneElses)
{
    StartPlain("127.0.0.1");
    PlainUdp viewer;
    PlainUdp stranger("127.0.0.2");
    for (uint32_t i = 0; i < 5; ++i) {
        const auto forged = MouseAt(999, 999).ToBytes();
        stranger.SendTo(port, forged.data(), forged.size());
        const auto bytes = MouseAt(i, 100 + i).ToBytes();
        viewer.SendTo(port, bytes.data(), bytes.size());
    }
    ASSERT_TRUE(Eventually([&] { return screen->Count() == 5; }));
    const auto events = screen->Events();
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].x, i);
        EXPECT_EQ(events[i].y, 100 + i);
        EXPECT_EQ(events[i].mouseFlags, 2u);
    }
    // The last stranger's record had arrived before the viewer's last one: nothing more comes.
    EXPECT_EQ(screen->Count(), 5u);
    EXPECT_TRUE(receiver.IsDpiAwarenessSet());
    EXPECT_TRUE(receiver.Stop());
    EXPECT_FALSE(receiver.IsDpiAwarenessSet());
}

TEST_F(SharingSide, ShortAndEmptyDatagramsAreDroppedAndTheThreadGoesOn)
{
    StartPlain("127.0.0.1");
    PlainUdp viewer;
    const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    viewer.SendTo(port, twelve, sizeof twelve);
    viewer.SendTo(port, twelve, 0);
    viewer.SendTo(port, twelve, 1);
    const auto bytes = MouseAt(640, 480).ToBytes();
    viewer.SendTo(port, bytes.data(), bytes.size());
    ASSERT_TRUE(Eventually([&] { return screen->Count() == 1; }));
    EXPECT_EQ(screen->Events()[0].x, 640u);
    EXPECT_TRUE(receiver.IsRunning());
    // Longer datagrams give their first 24 bytes.
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.resize(40, 0xEE);
    longer[0] = 7;
    longer[1] = 0;
    viewer.SendTo(port, longer.data(), longer.size());
    ASSERT_TRUE(Eventually([&] { return screen->Count() == 2; }));
    EXPECT_EQ(screen->Events()[1].x, 7u);
    EXPECT_EQ(screen->Events()[1].keyData, 0u);
}

TEST_F(SharingSide, WithoutAPeerAddressNothingIsInjectedAndAnyLocalAddressBinds)
{
    StartPlain("", "");
    PlainUdp viewer;
    const auto bytes = MouseAt(1, 1).ToBytes();
    viewer.SendTo(port, bytes.data(), bytes.size());
    std::string address;
    uint16_t bound = 0;
    ASSERT_EQ(receiver.Socket().GetLocalEndpoint(address, bound), 0);
    EXPECT_EQ(address, "0.0.0.0");
    EXPECT_EQ(bound, port);
    std::this_thread::sleep_for(300ms); // longer than one receive turn
    EXPECT_EQ(screen->Count(), 0u);
    // A port taken by someone else is not bound.
    PlainUdp taken;
    CZEV_RemoteControl second(false);
    second.peerAddress = "127.0.0.1";
    second.localAddress = "127.0.0.1";
    second.port = taken.port;
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.IsRunning());
}

TEST_F(SharingSide, TheTunnelStackOfThePortFeedsTheSourceAndStopWakesTheWait)
{
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    receiver.port = 6100;
    receiver.socketStackFactory = tunnel;
    receiver.screenSource = screen.get();
    const auto tasks = mediatest::TasksMadeBy([&] { ASSERT_TRUE(receiver.Start()); });
    ASSERT_EQ(tasks.size(), 1u);
    for (uint32_t i = 0; i < 3; ++i) {
        auto bytes = MouseAt(7 + i, 9).ToBytes();
        CZEV_TunnelPacket packet;
        packet.Set(bytes.data(), static_cast<uint32_t>(bytes.size()), ZEV_TunnelAddress{"127.0.0.1", 6100});
        packet.port = 6100;
        tunnel->DeliverPacket(packet);
    }
    const uint8_t shortRecord[12] = {};
    CZEV_TunnelPacket shortPacket;
    shortPacket.Set(shortRecord, sizeof shortRecord, ZEV_TunnelAddress{"127.0.0.1", 6100});
    shortPacket.port = 6100;
    tunnel->DeliverPacket(shortPacket);
    ASSERT_TRUE(Eventually([&] { return screen->Count() == 3; }));
    EXPECT_EQ(screen->Events()[2].x, 9u);
    // The thread is back asleep in its wait on the stack's event: Stop wakes it rather than
    // waiting out the turn.
    const std::atomic<pid_t> thread{*tasks.begin()};
    ASSERT_TRUE(mediatest::EventuallyAsleep(thread));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(receiver.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before,
              std::chrono::milliseconds(CZEV_RemoteControl::kTunnelReceiveMs));
    EXPECT_FALSE(receiver.IsRunning());
    EXPECT_EQ(screen->Count(), 3u);
}

// The viewer and the sharing side each behind a tunnel of their own, through the relaying peer.
TEST(ZevRemoteControlTunnel, RecordsCrossTwoTunnelsThroughTheRelay)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    auto viewerTunnel = std::make_shared<CZEV_Tunnel>();
    auto sharerTunnel = std::make_shared<CZEV_Tunnel>();
    viewerTunnel->SetSourceTag(0xA);
    sharerTunnel->SetSourceTag(0xB);
    viewerTunnel->SetupUDP("127.0.0.1", nullptr, relay.udpPort(), 0, "a tunnel key text", 0);
    sharerTunnel->SetupUDP("127.0.0.1", nullptr, relay.udpPort(), 0, "a tunnel key text", 0);
    ASSERT_TRUE(viewerTunnel->Start());
    ASSERT_TRUE(sharerTunnel->Start());
    auto screen = std::make_shared<RecordingScreen>();
    CZEV_RemoteControl receiver(false);
    receiver.port = 6200;
    receiver.socketStackFactory = sharerTunnel;
    receiver.screenSource = screen.get();
    ASSERT_TRUE(receiver.Start());
    CZEV_RemoteControl sender(true);
    sender.port = 6200;
    sender.socketStackFactory = viewerTunnel;
    ASSERT_TRUE(sender.Start());
    ASSERT_NE(sender.SocketStack(), nullptr);
    // Until the relay knows both tunnels, records may go nowhere: send until they arrive.
    uint32_t sent = 0;
    ASSERT_TRUE(Eventually([&] {
        SendAsTheEndpoint(sender, MouseAt(++sent, 5));
        std::this_thread::sleep_for(20ms);
        return screen->Count() >= 3;
    }));
    const auto events = screen->Events();
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_GT(events[i].x, events[i - 1].x) << "out of order";
    EXPECT_TRUE(sender.Stop());
    EXPECT_TRUE(receiver.Stop());
    viewerTunnel->Stop();
    sharerTunnel->Stop();
}

} // namespace
