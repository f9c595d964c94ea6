// The remote-control thread stand-in: records over loopback UDP read by a plain socket, records from
// a plain socket injected into the screen source, and the tunnel's socket stack for both sides.
#include "media/RemoteControlThread.h"

#include "core/RemoteControl.h"
#include "net/Tunnel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

class RecordingScreen : public IZEV_ScreenSharing
{
public:
    void UpdateColorMode() override {}
    void SetSourceName(const std::string&) override {}
    void SetSourceKind(uint32_t) override {}
    void InjectRemoteControlEvent(const uint8_t* record, uint32_t length) override
    {
        if (length == RemoteControlEvent::kSize)
            last = RemoteControlEvent::FromBytes(record);
        count.fetch_add(1);
    }
    std::atomic<int> count{0};
    RemoteControlEvent last;
};

// A plain UDP socket on 127.0.0.1 with an ephemeral port.
struct PlainUdp
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = 0;
    PlainUdp()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        timeval t{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~PlainUdp() { close(fd); }
    void SendTo(uint16_t to, const void* data, size_t length) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
};

RemoteControlEvent MouseAt(uint32_t x, uint32_t y)
{
    RemoteControlEvent e;
    e.kind = 0;
    e.x = x;
    e.y = y;
    e.mouseCode = 0x201;
    return e;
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

} // namespace

TEST(RemoteControlThread, TheSenderWritesEachRecordToTheBasePort)
{
    PlainUdp viewer;
    CZEV_RemoteControl sender(true);
    sender.destinationAddress = "127.0.0.1";
    sender.basePort = viewer.port;
    ASSERT_TRUE(sender.Start());
    for (uint32_t i = 1; i <= 3; ++i) {
        const auto bytes = MouseAt(10 * i, 20 * i).ToBytes();
        ASSERT_TRUE(sender.Send(bytes.data(), static_cast<uint32_t>(bytes.size())));
        uint8_t got[64];
        ASSERT_EQ(recv(viewer.fd, got, sizeof got, 0), 24);
        const RemoteControlEvent e = RemoteControlEvent::FromBytes(got);
        EXPECT_EQ(e.x, 10 * i);
        EXPECT_EQ(e.y, 20 * i);
        EXPECT_EQ(e.kind, 0);
    }
    const uint8_t shortRecord[23] = {};
    EXPECT_FALSE(sender.Send(shortRecord, sizeof shortRecord));
    sender.Stop();
}

TEST(RemoteControlThread, TheReceiverInjectsWholeRecordsAndDropsOthers)
{
    PlainUdp probe; // finds a free port, then gives it up to the receiver
    const uint16_t port = probe.port;
    close(probe.fd);
    probe.fd = socket(AF_INET, SOCK_DGRAM, 0);
    auto screen = std::make_shared<RecordingScreen>();
    CZEV_RemoteControl receiver(false);
    receiver.basePort = port;
    receiver.screenSource = screen;
    ASSERT_TRUE(receiver.Start());
    PlainUdp viewer;
    const uint8_t junk[10] = {};
    viewer.SendTo(port, junk, sizeof junk);
    const auto bytes = MouseAt(640, 480).ToBytes();
    viewer.SendTo(port, bytes.data(), bytes.size());
    ASSERT_TRUE(Eventually([&] { return screen->count.load() == 1; }));
    EXPECT_EQ(screen->last.x, 640u);
    EXPECT_EQ(screen->last.y, 480u);
    EXPECT_EQ(receiver.ReceivedCount(), 1u);
    receiver.Stop();
}

TEST(RemoteControlThread, WithATunnelTheReceiverReadsTheTunnelsStackForTheBasePort)
{
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    auto screen = std::make_shared<RecordingScreen>();
    CZEV_RemoteControl receiver(false);
    receiver.basePort = 6100;
    receiver.tunnel = tunnel;
    receiver.screenSource = screen;
    ASSERT_TRUE(receiver.Start());
    // A record arriving through the tunnel for the base port (as its receive loop hands it on).
    auto bytes = MouseAt(7, 9).ToBytes();
    CZEV_TunnelPacket packet;
    packet.Set(bytes.data(), static_cast<uint32_t>(bytes.size()), ZEV_TunnelAddress{"127.0.0.1", 6100});
    packet.port = 6100;
    tunnel->DeliverPacket(packet);
    ASSERT_TRUE(Eventually([&] { return screen->count.load() == 1; }));
    EXPECT_EQ(screen->last.x, 7u);
    EXPECT_EQ(screen->last.y, 9u);
    receiver.Stop();
}
