#include "net/TCPTunnelSocket.h"

#include "TunnelEventsRecorder.h"
#include "TunnelPeer.h"
#include "core/Clock.h"

#include "../../../tests/support/HeldPorts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tunnelpeer::formAPacket;
using tunnelpeer::frame;

namespace {

const std::vector<uint8_t> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const std::vector<uint8_t> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

std::string Text(const CZEV_TunnelPacket& packet)
{
    return std::string(reinterpret_cast<const char*>(packet.GetData()), packet.GetLength());
}

class ZevTCPTunnelSocket : public ::testing::Test
{
protected:
    void SetUp() override { TunnelEventsRecorder::Get().Clear(); }

    std::unique_ptr<CZEV_TCPTunnelSocket> Transport(uint16_t port, uint32_t type = 0)
    {
        auto socket = std::make_unique<CZEV_TCPTunnelSocket>(&TunnelEventsRecorder::Record());
        socket->cryptoType = type;
        socket->sourceTag = 0x0102030405060708ULL;
        socket->tunnelMarker = 2;
        socket->destinationHost = "127.0.0.1";
        socket->destinationPort = port;
        if (type == 8)
            socket->AddCryptoContext(3, kKey.data(), 16, kSalt.data(), 14, 0);
        return socket;
    }

    static bool WaitConnects(size_t count)
    {
        auto& events = TunnelEventsRecorder::Get();
        return events.WaitFor([&] { return events.connects.size() >= count; });
    }

    // Reads until `count` packets came (each read waits at most 200 ms).
    static std::vector<CZEV_TunnelPacket> Read(CZEV_TCPTunnelSocket& socket, size_t count,
                                               std::chrono::milliseconds bound = 10s)
    {
        std::vector<CZEV_TunnelPacket> packets;
        const auto end = std::chrono::steady_clock::now() + bound;
        while (packets.size() < count && std::chrono::steady_clock::now() < end) {
            socket.ReadStream();
            CZEV_TunnelPacket packet;
            int taken = 0;
            while ((taken = socket.TakePacket(packet)) != 0)
                if (taken == 1)
                    packets.push_back(packet);
        }
        return packets;
    }

    tunnelpeer::TunnelPeer peer;
};

TEST_F(ZevTCPTunnelSocket, DirectConnectionSendsTheMarkerFirstThenFrames)
{
    auto socket = Transport(peer.tcpPort());
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnects(1));
    {
        auto& events = TunnelEventsRecorder::Get();
        std::lock_guard<std::mutex> guard(events.lock);
        EXPECT_EQ(events.connects[0], std::make_pair(std::string("127.0.0.1"), int32_t(peer.tcpPort())));
    }
    EXPECT_TRUE(socket->IsConnected());
    const std::string payload = "hello";
    EXPECT_EQ(socket->WritePacket(reinterpret_cast<const uint8_t*>(payload.data()), 5, 5004, 0), 1);
    ASSERT_TRUE(peer.waitForPackets(1));
    EXPECT_EQ(peer.markers(), std::vector<int>{2});
    const auto packet = peer.packets()[0];
    ASSERT_TRUE(packet.formA);
    // The sender's kind + 2 on the wire, the low 32 bits of the source tag, the port.
    EXPECT_EQ(packet.kind, 2);
    EXPECT_EQ(packet.tag, 0x05060708u);
    EXPECT_EQ(packet.port, 5004);
    EXPECT_EQ(packet.payload, "hello");
    // The echo comes back as a frame; its kind is the wire byte unchanged.
    const auto echoed = Read(*socket, 1);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(Text(echoed[0]), "hello");
    EXPECT_EQ(echoed[0].port, 5004u);
    EXPECT_EQ(echoed[0].kind, 2);
}

TEST_F(ZevTCPTunnelSocket, ARefusingServerIsRetriedUntilTheWindowEnds)
{
    const heldports::ClosedTcpPort closed;
    const uint16_t port = closed.Port();
    auto socket = Transport(port);
    ASSERT_TRUE(socket->Start());
    const std::string expected = "TCPTunnel : connect(127.0.0.1:" + std::to_string(port) + ") failed : ";
    ASSERT_TRUE(Eventually([&] { return socket->GetErrorText().rfind(expected, 0) == 0; }));
    // The window is measured on the library clock: moving it on ends the attempts.
    zev::AdvanceClockForTest(CZEV_TCPTunnelSocket::kConnectWindowMs);
    auto& events = TunnelEventsRecorder::Get();
    ASSERT_TRUE(events.WaitFor([&] { return !events.disconnects.empty(); }));
    {
        std::lock_guard<std::mutex> guard(events.lock);
        EXPECT_EQ(events.disconnects[0].first, "127.0.0.1");
        EXPECT_EQ(events.disconnects[0].second, ECONNREFUSED);
        EXPECT_TRUE(events.connects.empty());
    }
    EXPECT_FALSE(socket->IsConnected());
    // Unconnected: writes and reads do nothing.
    const uint8_t byte = 1;
    EXPECT_EQ(socket->SendAll(&byte, 1), 0);
    EXPECT_EQ(socket->ReadStream(), 0);
}

TEST_F(ZevTCPTunnelSocket, SplitAndJoinedFramesComeOutWholeAndInOrder)
{
    auto socket = Transport(peer.tcpPort());
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnects(1));
    ASSERT_TRUE(peer.waitForTcpConnections(1));
    ASSERT_TRUE(Eventually([&] { return peer.markers()[0] == 2; }));
    // Three frames in one write, then one frame in pieces of three bytes.
    peer.sendTcpRaw(frame(formAPacket(2, 6000, "one")) + frame(formAPacket(2, 6001, "two")) +
                    frame(formAPacket(2, 6002, "three")));
    const auto joined = Read(*socket, 3);
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_EQ(Text(joined[0]), "one");
    EXPECT_EQ(joined[1].port, 6001u);
    EXPECT_EQ(Text(joined[2]), "three");
    peer.setSplitWrites(3);
    peer.sendTcpPacket(formAPacket(2, 6003, std::string(1000, 'x')));
    const auto split = Read(*socket, 1);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].GetLength(), 1000u);
    EXPECT_EQ(socket->GetBufferedCount(), 0u);
}

TEST_F(ZevTCPTunnelSocket, MalformedFramesAreConsumedWithoutPackets)
{
    auto socket = Transport(peer.tcpPort());
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnects(1));
    ASSERT_TRUE(peer.waitForTcpConnections(1));
    std::string bad = frame("");                  // length 0
    bad += frame(std::string("\x00\x02\x00", 3)); // shorter than a form A header
    std::string longer = formAPacket(2, 6000, "abc");
    longer[10] = 10; // the length field claims more than the frame holds
    bad += frame(longer);
    bad += frame(formAPacket(4, 6000, "abc")); // no such kind
    bad += frame(formAPacket(2, 6004, "good"));
    peer.sendTcpRaw(bad);
    const auto packets = Read(*socket, 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Text(packets[0]), "good");
    EXPECT_EQ(socket->GetBufferedCount(), 0u);
}

TEST_F(ZevTCPTunnelSocket, ANegativeLengthPrefixBreaksTheStreamAndReconnects)
{
    auto socket = Transport(peer.tcpPort());
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnects(1));
    ASSERT_TRUE(peer.waitForTcpConnections(1));
    peer.sendTcpRaw(std::string("\x00\x80", 2) + std::string(40, 'z'));
    ASSERT_TRUE(Eventually([&] {
        socket->ReadStream();
        CZEV_TunnelPacket packet;
        return socket->TakePacket(packet) == -1;
    }));
    EXPECT_EQ(socket->GetErrorText(), "TCPTunnel : stream error, connection closed.");
    EXPECT_EQ(socket->GetBufferedCount(), 0u);
    // A new connection, its marker first, a new OnConnect; frames flow again.
    ASSERT_TRUE(WaitConnects(2));
    ASSERT_TRUE(peer.waitForTcpConnections(2));
    ASSERT_TRUE(Eventually([&] { return peer.markers().size() == 2 && peer.markers()[1] == 2; }));
    const std::string payload = "again";
    EXPECT_EQ(socket->WritePacket(reinterpret_cast<const uint8_t*>(payload.data()), 5, 5004, 0), 1);
    ASSERT_TRUE(peer.waitForPackets(1));
    EXPECT_EQ(peer.packets()[0].client, 1);
}

TEST_F(ZevTCPTunnelSocket, AClosedOrResetConnectionIsRenewedWithItsMarker)
{
    auto socket = Transport(peer.tcpPort());
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnects(1));
    ASSERT_TRUE(peer.waitForTcpConnections(1));
    peer.closeTcpClients();
    ASSERT_TRUE(Eventually([&] {
        socket->ReadStream();
        return peer.tcpConnectionCount() == 2;
    }));
    ASSERT_TRUE(WaitConnects(2));
    peer.resetTcpClients();
    ASSERT_TRUE(Eventually([&] {
        socket->ReadStream();
        return peer.tcpConnectionCount() == 3;
    }));
    ASSERT_TRUE(WaitConnects(3));
    ASSERT_TRUE(Eventually([&] { return peer.markers() == std::vector<int>{2, 2, 2}; }));
    peer.sendTcpPacket(formAPacket(2, 7000, "after"));
    const auto packets = Read(*socket, 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Text(packets[0]), "after");
}

TEST_F(ZevTCPTunnelSocket, FramesThePrefixCannotCarryAreRefusedAndTheStreamStaysWhole)
{
    auto socket = Transport(peer.tcpPort());
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnects(1));
    const std::vector<uint8_t> big(CZEV_TCPTunnelSocket::kMaxFrame - 11, 'b'); // header 12: one too many
    EXPECT_EQ(socket->WritePacket(big.data(), static_cast<uint32_t>(big.size()), 5004, 0), -1);
    EXPECT_EQ(socket->GetErrorText(), "TCPTunnel : frame longer than 32767 bytes.");
    EXPECT_EQ(socket->WritePacket(big.data(), static_cast<uint32_t>(big.size() - 1), 5004, 0), 1);
    const uint8_t small = 's';
    EXPECT_EQ(socket->WritePacket(&small, 1, 5005, 0), 1);
    ASSERT_TRUE(peer.waitForPackets(2));
    const auto packets = peer.packets();
    EXPECT_EQ(packets[0].payload.size(), big.size() - 1);
    EXPECT_EQ(packets[1].payload, "s");
}

TEST_F(ZevTCPTunnelSocket, FormBPacketsTravelAuthenticatedAndClearFramesNeedTheirHeader)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    auto a = Transport(relay.tcpPort(), 8);
    auto b = Transport(relay.tcpPort(), 8);
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b->Start());
    ASSERT_TRUE(WaitConnects(2));
    ASSERT_TRUE(relay.waitForTcpConnections(2));
    ASSERT_TRUE(Eventually([&] { return relay.markers() == std::vector<int>{2, 2}; }));
    const std::string payload = "sealed";
    EXPECT_GT(a->WritePacket(reinterpret_cast<const uint8_t*>(payload.data()), 6, 5004, 0), 0);
    auto packets = Read(*b, 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Text(packets[0]), "sealed");
    EXPECT_EQ(packets[0].port, 5004u);
    EXPECT_EQ(packets[0].kind, 2);
    // A clear frame (kind byte 3) is taken without deciphering; one below 22 bytes is no packet.
    std::string clear(22, '\0');
    clear[0] = 2;
    clear[1] = 3;
    clear[20] = 0x17;
    clear[21] = 0x70;
    std::string shortSealed(69, '\0'); // a sealed packet needs 70 bytes
    shortSealed[0] = 2;
    shortSealed[1] = 2;
    relay.sendTcpRaw(frame(clear.substr(0, 21)) + frame(shortSealed) + frame(clear + "k"));
    packets = Read(*b, 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].kind, 3);
    EXPECT_EQ(packets[0].port, 6000u);
    EXPECT_EQ(Text(packets[0]), "k");
    // A tampered sealed frame is consumed without a packet.
    EXPECT_GT(a->WritePacket(reinterpret_cast<const uint8_t*>(payload.data()), 6, 5004, 0), 0);
    ASSERT_TRUE(relay.waitForPackets(2));
    std::string tampered = relay.packets()[0].bytes;
    tampered[30] ^= 1;
    relay.sendTcpRaw(frame(tampered) + frame(clear + "z"));
    packets = Read(*b, 2);
    ASSERT_EQ(packets.size(), 2u);
    // The relayed second packet and the clear frame reach b on two roads, in either order.
    std::vector<std::string> texts{Text(packets[0]), Text(packets[1])};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"sealed", "z"}));
}

TEST_F(ZevTCPTunnelSocket, SendAllEndsWhenAnotherThreadFindsTheConnectionLost)
{
    // A server that accepts and never reads: the writes fill the socket buffers and stall.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(::listen(listener, 1), 0);
    auto socket = Transport(ntohs(address.sin_port));
    socket->sendBufferSize = 4096;
    ASSERT_TRUE(socket->Start());
    const int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    ASSERT_TRUE(WaitConnects(1));
    std::atomic<bool> returned{false};
    std::atomic<pid_t> writerTask{0};
    std::thread writer([&] {
        const std::vector<uint8_t> lots(16 << 20, 'w');
        writerTask = mediatest::ThisTask();
        socket->SendAll(lots.data(), static_cast<uint32_t>(lots.size()));
        returned = true;
    });
    // The writer has stalled on the full buffer: its task sleeps in the send's wait.
    ASSERT_TRUE(mediatest::EventuallyAsleep(writerTask));
    EXPECT_FALSE(returned.load());
    // The reset reaches the reader first; the writer must then give up instead of looping.
    linger off{1, 0};
    ::setsockopt(server, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    ::close(server);
    ::close(listener);
    EXPECT_TRUE(Eventually([&] {
        socket->ReadStream();
        return returned.load();
    }));
    writer.join();
    socket->Stop();
}

TEST(ZevTCPTunnelSocketFrames, ExtractFrameKeepsWhatFollowsAndDropsWhatDoesNotFit)
{
    CZEV_TCPTunnelSocket socket(nullptr);
    const std::string bytes = frame("abcd") + frame("ef") + std::string("\x05", 1);
    EXPECT_EQ(socket.FeedStream(reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<uint32_t>(bytes.size())),
              bytes.size());
    uint8_t out[8];
    uint32_t capacity = 3;
    EXPECT_EQ(socket.ExtractFrame(out, capacity), -1); // 4 bytes do not fit in 3: dropped
    capacity = sizeof out;
    EXPECT_EQ(socket.ExtractFrame(out, capacity), 1);
    EXPECT_EQ(capacity, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "ef");
    capacity = sizeof out;
    EXPECT_EQ(socket.ExtractFrame(out, capacity), 0); // one byte of a prefix
    EXPECT_EQ(socket.GetBufferedCount(), 1u);
}

} // namespace
