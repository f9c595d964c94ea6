// The connection's tunnel against real peers on loopback: tunnelpeer (UDP and framed TCP), the
// scripted proxy, a real tinyproxy and plain sockets written by hand.
#include "PipelineTestSupport.h"
#include "ScriptedProxy.h"
#include "SessionFileReader.h"
#include "TinyProxyProcess.h"
#include "TunnelEventsRecorder.h"
#include "TunnelPeer.h"
#include "WireHelpers.h"

#include "../../../tests/support/HeldPorts.h"

#include "core/Results.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using pipetest::Contains;
using pipetest::TestConnection;

namespace {

void ClearProxyEnvironment()
{
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        ::unsetenv(name);
}

std::string Status(CZEV_TLConnection& connection)
{
    std::ostringstream out;
    connection.WriteStatus(out);
    return out.str();
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A loopback TCP port whose listener never accepts and whose queue is full: connects to it hang.
class StalledListener
{
public:
    StalledListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = PlainUdp::Loopback(0);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // The fillers' handshakes are done once the accept queue is over its bound (for a
        // listening socket the kernel reports the queue in tcpi_unacked and its bound in tcpi_sacked).
        EXPECT_TRUE(mediatest::Eventually([this] {
            tcp_info info{};
            socklen_t size = sizeof info;
            return ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
                   info.tcpi_unacked > info.tcpi_sacked;
        })) << "the listener's accept queue did not fill";
    }
    ~StalledListener()
    {
        for (int filler : m_fillers)
            ::close(filler);
        ::close(m_fd);
    }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_fillers[3] = {-1, -1, -1};
    uint16_t m_port = 0;
};

using heldports::ClosedTcpPort;

std::string ExceptionReport(uint32_t line, const std::string& message)
{
    return "ERROR : [500] Exception : \nCZEV_TLConnection\n" + message +
           "\nCMedia_library/src/ZEV_TLConnection\n" + std::to_string(line) + "\n";
}

class TunnelFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearProxyEnvironment();
        TunnelEventsRecorder::Get().Clear();
        connection.SetTunnelEvents(&TunnelEventsRecorder::Record());
        connection.Set("enable_tunnel=1?t_dest_addr=127.0.0.1?t_rcv_addr=0.0.0.0");
    }
    void TearDown() override { ClearProxyEnvironment(); }

    void UdpTo(uint16_t port, const std::string& mode = "udp")
    {
        connection.Set("t_connection_mode=" + mode + "?t_dest_port=" + std::to_string(port));
    }

    std::vector<std::string> TunnelErrors()
    {
        auto& events = TunnelEventsRecorder::Get();
        std::lock_guard<std::mutex> guard(events.lock);
        return events.errors;
    }

    tunnelpeer::TunnelPeer peer;
    TestConnection connection;
};

TEST_F(TunnelFlow, DisabledTunnelMakesNothing)
{
    connection.Set("enable_tunnel=0");
    EXPECT_TRUE(connection.StartTunnel());
    EXPECT_FALSE(connection.HasTunnel());
    EXPECT_TRUE(connection.Logs().empty());
    EXPECT_NE(Status(connection).find("Tunnel : NO \n"), std::string::npos);
}

// Every text but "tcp", "proxy" and "auto" gives the UDP tunnel, with the connect flag clear.
TEST_F(TunnelFlow, UdpAndUnknownModeTextsBuildTheUdpTunnel)
{
    for (const std::string mode : {"udp", "foo"}) {
        SCOPED_TRACE(mode);
        TestConnection own;
        own.Set("enable_tunnel=1?t_dest_addr=127.0.0.1?t_connection_mode=" + mode +
                "?t_dest_port=" + std::to_string(peer.udpPort()));
        const size_t keepAlives = peer.countKind(3);
        ASSERT_TRUE(own.StartTunnel());
        const auto tunnel = own.GetTunnel();
        ASSERT_TRUE(tunnel);
        EXPECT_TRUE(tunnel->UdpTransport());
        EXPECT_FALSE(tunnel->TcpTransport());
        EXPECT_FALSE(tunnel->GetConnectFlag());
        EXPECT_EQ(own.Configuration().GetText(zev::cfg::t_connection_mode), mode);
        EXPECT_TRUE(Eventually([&] { return peer.countKind(3) > keepAlives; }))
            << "no keep-alive reached the peer";
        const auto logs = own.Logs();
        EXPECT_TRUE(Contains(logs, "Tunnel mode : UDP"));
        EXPECT_TRUE(Contains(
            logs, "Tunnel configuration dst_addr:127.0.0.1, dst_port:" + std::to_string(peer.udpPort()) +
                      ", snd_nic:0.0.0.0, rcv_addr:0.0.0.0, rcv_nic:0.0.0.0"));
        EXPECT_TRUE(Contains(logs, "Starting Tunnel."));
        // Once made, the tunnel stays: a second start changes nothing.
        EXPECT_TRUE(own.StartTunnel());
        EXPECT_EQ(own.GetTunnel(), tunnel);
    }
}

TEST_F(TunnelFlow, TcpModeConnectsToTheServer)
{
    connection.Set("t_connection_mode=tcp?t_tcp_server_addr=127.0.0.1?t_tcp_server_port=" +
                   std::to_string(peer.tcpPort()));
    ASSERT_TRUE(connection.StartTunnel());
    ASSERT_TRUE(connection.HasTunnel());
    EXPECT_TRUE(connection.GetTunnel()->TcpTransport());
    EXPECT_TRUE(peer.waitForTcpConnections(1));
    const auto logs = connection.Logs();
    EXPECT_TRUE(Contains(logs, "Tunnel mode : TCP"));
    EXPECT_TRUE(Contains(logs, "Tunnel configuration dst_addr:127.0.0.1, dst_port:" +
                                   std::to_string(peer.tcpPort())));
    EXPECT_TRUE(Contains(logs, "Starting Tunnel."));
}

TEST_F(TunnelFlow, ProxyModeGoesThroughTheScriptedProxy)
{
    scriptedproxy::ScriptedProxy proxy({scriptedproxy::ConnectionScript{{{scriptedproxy::httpReply(
                                           {"HTTP/1.0 200 Connection established"})}}}},
                                       peer.tcpPort());
    connection.Set("t_connection_mode=proxy?t_tcp_server_addr=127.0.0.1?t_tcp_server_port=" +
                   std::to_string(peer.tcpPort()) +
                   "?t_tcp_proxy_addr=127.0.0.1?t_tcp_proxy_port=" + std::to_string(proxy.port()));
    ASSERT_TRUE(connection.StartTunnel());
    ASSERT_TRUE(proxy.waitForRequests(0, 1));
    EXPECT_EQ(
        proxy.requests(0)[0].rfind("CONNECT 127.0.0.1:" + std::to_string(peer.tcpPort()) + " HTTP/1.0", 0),
        0u)
        << proxy.requests(0)[0];
    EXPECT_TRUE(peer.waitForTcpConnections(1));
    const auto logs = connection.Logs();
    EXPECT_TRUE(Contains(logs, "Tunnel mode : PROXY"));
    EXPECT_TRUE(
        Contains(logs, "Tunnel configuration dst_addr:127.0.0.1, dst_port:" + std::to_string(peer.tcpPort()) +
                           ", proxy_addr:127.0.0.1, proxy_port:" + std::to_string(proxy.port())));
}

// Without a proxy port the system's proxy is read; the logged text keeps the values from before.
TEST_F(TunnelFlow, ProxyModeReadsTheSystemProxyAndGoesThroughTinyproxy)
{
    const auto folder =
        std::filesystem::path(::testing::TempDir()) / ("tunnel-tinyproxy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        scriptedproxy::TinyProxyProcess proxy(folder, "", "");
        const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/";
        ::setenv("https_proxy", proxyUrl.c_str(), 1);
        connection.Set("t_connection_mode=proxy?t_tcp_server_addr=127.0.0.1?t_tcp_server_port=" +
                       std::to_string(peer.tcpPort()) + "?t_tcp_proxy_addr=127.0.0.2?t_tcp_proxy_port=0");
        ASSERT_TRUE(connection.StartTunnel());
        EXPECT_TRUE(peer.waitForTcpConnections(1)) << proxy.log();
        EXPECT_EQ(connection.Configuration().GetText(zev::cfg::t_tcp_proxy_addr), "127.0.0.1");
        EXPECT_EQ(connection.Configuration().GetInt(zev::cfg::t_tcp_proxy_port), proxy.port());
        EXPECT_TRUE(Contains(connection.Logs(), "Tunnel configuration dst_addr:127.0.0.1, dst_port:" +
                                                    std::to_string(peer.tcpPort()) +
                                                    ", proxy_addr:127.0.0.2, proxy_port:0"));
        connection.Stop();
    }
    std::filesystem::remove_all(folder);
}

// Failed set-ups: the "[500]" report of the throw site, no tunnel, false.
TEST_F(TunnelFlow, FailedSetUpsReportAndLeaveNoTunnel)
{
    struct Case
    {
        std::string items;
        uint32_t line;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"t_connection_mode=tcp?t_local_address=?t_tcp_server_addr=127.0.0.1", 218,
         "Getting local IP address."},
        {"t_connection_mode=proxy?t_local_address=?t_tcp_server_addr=127.0.0.1", 218,
         "Getting local IP address."},
        {"t_connection_mode=proxy?t_tcp_server_addr=127.0.0.1?t_tcp_proxy_addr=?t_tcp_proxy_port=3128", 241,
         "Getting proxy configuration."},
        {"t_connection_mode=proxy?t_tcp_server_addr=127.0.0.1?t_tcp_proxy_addr=127.0.0.1?t_tcp_proxy_port=0",
         241, "Getting proxy configuration."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        TestConnection own;
        own.Set("enable_tunnel=1?" + c.items);
        EXPECT_FALSE(own.StartTunnel());
        EXPECT_FALSE(own.HasTunnel());
        const auto errors = own.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], ExceptionReport(c.line, c.message));
        EXPECT_NE(Status(own).find("Tunnel : NO \n"), std::string::npos);
    }
}

// A set-up refused by the tunnel itself (no TCP destination) is reported the same way.
TEST_F(TunnelFlow, TunnelSetUpExceptionIsReportedAndReleased)
{
    connection.Set("t_connection_mode=tcp?t_tcp_server_addr=");
    EXPECT_FALSE(connection.StartTunnel());
    EXPECT_FALSE(connection.HasTunnel());
    const auto errors = connection.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("ERROR : [500] Exception : \n", 0), 0u);
    EXPECT_NE(errors[0].find("No TCP destination address/port."), std::string::npos) << errors[0];
}

// The far side of the detection's probe: reads datagrams with their sender and answers by hand.
class ProbeServer
{
public:
    ProbeServer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = PlainUdp::Loopback(0);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The kernel stamps each datagram as it arrives, so that the spacing of the probes is
        // the sender's, not how late this side's thread came to read them.
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    ~ProbeServer() { ::close(m_fd); }
    uint16_t Port() const { return m_port; }
    // When the last datagram read arrived (the kernel's stamp, wall clock).
    std::chrono::nanoseconds LastArrival() const { return m_arrival; }

    std::vector<uint8_t> Read(int timeoutMs)
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            return {};
        std::vector<uint8_t> bytes(2048);
        iovec data{bytes.data(), bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &m_from;
        message.msg_namelen = sizeof m_from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(m_fd, &message, 0);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        m_arrival = {};
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                m_arrival = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
            }
        return bytes;
    }
    void Answer(const std::vector<uint8_t>& bytes)
    {
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_from),
                 sizeof m_from);
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    sockaddr_in m_from{};
    std::chrono::nanoseconds m_arrival{};
};

// The probe as the far side reads it: 13 bytes, three times about 10 ms apart. A one-byte datagram
// and a datagram of another kind are no answer; two bytes with kind 3 are.
TEST_F(TunnelFlow, DetectionProbeBytesTimingAndAnswer)
{
    ProbeServer server;
    const ClosedTcpPort closed;
    connection.Set(
        "t_connection_mode=auto?t_source_tag=305419896?t_tcp_server_addr=127.0.0.1?t_tcp_server_port=" +
        std::to_string(closed.Port()) + "?t_dest_port=" + std::to_string(server.Port()));
    std::string mode;
    std::atomic<bool> finished{false};
    std::thread detection([&] {
        mode = connection.DetectConnectionMode();
        finished = true;
    });
    std::vector<std::vector<uint8_t>> probes;
    std::vector<std::chrono::nanoseconds> times;
    for (int i = 0; i < 3; ++i) {
        probes.push_back(server.Read(10000));
        times.push_back(server.LastArrival());
        EXPECT_NE(times.back().count(), 0) << "no arrival stamp on probe " << i;
    }
    server.Answer({3});
    server.Answer({0});
    server.Answer({0, 9, 0, 0});
    // An absence: the answers that are none come well before the real one, and a detection that
    // took one of them would be over before the real one is sent (the wait for an answer lasts
    // seconds; a slow machine only weakens the check).
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(finished.load()) << "an answer that is none ended the detection";
    server.Answer({0, 3});
    detection.join();
    EXPECT_EQ(mode, "udp");
    const std::vector<uint8_t> expected = {0,
                                           3,
                                           0,
                                           0,
                                           0x78,
                                           0x56,
                                           0x34,
                                           0x12,
                                           static_cast<uint8_t>(server.Port() >> 8),
                                           static_cast<uint8_t>(server.Port()),
                                           1,
                                           0,
                                           0};
    for (const auto& probe : probes)
        EXPECT_EQ(probe, expected);
    const double spread = std::chrono::duration<double, std::milli>(times[2] - times[0]).count();
    EXPECT_GE(spread, 15.0);
    EXPECT_LT(spread, 1000.0);
}

// "auto" against tunnelpeer: "udp" replaces the key and the tunnel connects its UDP socket.
TEST_F(TunnelFlow, AutoModeAgainstTheTunnelServerDetectsUdp)
{
    UdpTo(peer.udpPort(), "auto");
    ASSERT_TRUE(connection.StartTunnel());
    EXPECT_EQ(connection.Configuration().GetText(zev::cfg::t_connection_mode), "udp");
    ASSERT_TRUE(connection.HasTunnel());
    EXPECT_TRUE(connection.GetTunnel()->GetConnectFlag());
    EXPECT_TRUE(connection.GetTunnel()->UdpTransport());
    EXPECT_TRUE(Contains(connection.Logs(), "Tunnel mode : UDP"));
}

// A server whose probe answer is one byte counts as no UDP answer: the TCP port is tried next.
TEST_F(TunnelFlow, AutoModeWithOnlyATcpServerDetectsTcp)
{
    peer.setShortKeepAliveAnswer(true);
    UdpTo(peer.udpPort(), "auto");
    connection.Set("t_tcp_server_addr=127.0.0.1?t_tcp_server_port=" + std::to_string(peer.tcpPort()));
    ASSERT_TRUE(connection.StartTunnel());
    EXPECT_EQ(connection.Configuration().GetText(zev::cfg::t_connection_mode), "tcp");
    ASSERT_TRUE(connection.HasTunnel());
    EXPECT_TRUE(connection.GetTunnel()->TcpTransport());
    EXPECT_TRUE(peer.waitForTcpConnections(2)); // the detection's connect and the tunnel's
}

// Nothing answers: line 202, no tunnel, and the key stays "auto" so that the next start detects
// again (it used to store "unknown", and every later start built a UDP tunnel).
TEST_F(TunnelFlow, FailedDetectionKeepsAutoAndDetectsAgain)
{
    ProbeServer silent;
    UdpTo(silent.Port(), "auto");
    const ClosedTcpPort closed;
    connection.Set("t_tcp_server_addr=127.0.0.1?t_tcp_server_port=" + std::to_string(closed.Port()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(connection.StartTunnel());
        EXPECT_FALSE(connection.HasTunnel());
        EXPECT_EQ(connection.Configuration().GetText(zev::cfg::t_connection_mode), "auto");
        EXPECT_EQ(connection.Errors(),
                  std::vector<std::string>{ExceptionReport(202, "Defining connection type.")});
        EXPECT_FALSE(silent.Read(100).empty()) << "the start did not probe";
        while (!silent.Read(50).empty()) {
        }
    }
}

// "auto" with a proxy only: the server does not answer, the proxy does.
TEST_F(TunnelFlow, AutoModeFallsBackToTheProxy)
{
    ProbeServer silent;
    scriptedproxy::ScriptedProxy proxy(
        {scriptedproxy::ConnectionScript{}, scriptedproxy::ConnectionScript{{{scriptedproxy::httpReply(
                                                {"HTTP/1.0 200 Connection established"})}}}},
        peer.tcpPort());
    UdpTo(silent.Port(), "auto");
    const ClosedTcpPort closed;
    connection.Set("t_tcp_server_addr=127.0.0.1?t_tcp_server_port=" + std::to_string(closed.Port()) +
                   "?t_tcp_proxy_addr=127.0.0.1?t_tcp_proxy_port=" + std::to_string(proxy.port()));
    ASSERT_TRUE(connection.StartTunnel());
    EXPECT_EQ(connection.Configuration().GetText(zev::cfg::t_connection_mode), "proxy");
    EXPECT_TRUE(connection.HasTunnel());
    EXPECT_TRUE(proxy.waitForRequests(1, 1));
    EXPECT_TRUE(Contains(connection.Logs(), "Tunnel mode : PROXY"));
}

// Each TCP connect of the detection gives up after 3 s (it holds the host's command thread).
TEST_F(TunnelFlow, DetectionConnectsAreBoundedInTime)
{
    StalledListener stalled;
    {
        CZEV_NetworkSocket socket;
        ASSERT_TRUE(socket.OpenTCP("0.0.0.0"));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(socket.ConnectTCP("127.0.0.1", stalled.Port(), 300), ZEV_E_FAIL);
        const double seconds = SecondsSince(start);
        EXPECT_GE(seconds, 0.25);
        EXPECT_LT(seconds, 2.0);
    }
    ProbeServer silent;
    UdpTo(silent.Port(), "auto");
    connection.Set("t_tcp_server_addr=127.0.0.1?t_tcp_server_port=" + std::to_string(stalled.Port()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.DetectConnectionMode(), "unknown");
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 5.5); // 3 s for the UDP answer, 3 s for the stalled connect
    EXPECT_LT(seconds, 9.0);
}

// The context parsed from t_crypto_context is applied at the start: two connections with type 8
// and one shared context meet through the relaying peer; an external packet of one reaches the
// other's internal destination, and the peer never sees its bytes in the clear.
TEST_F(TunnelFlow, CryptoContextIsAppliedAtStart)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    PlainUdp internal;
    const std::string context =
        "t_crypto_type=8?t_crypto_context=3 00112233445566778899aabbccddeeff 0102030405060708090a0b0c0d0e 0";
    TestConnection a;
    TestConnection b;
    a.Set("enable_tunnel=1?t_connection_mode=udp?t_dest_addr=127.0.0.1?t_source_tag=1001?t_dest_port=" +
          std::to_string(relay.udpPort()));
    b.Set("enable_tunnel=1?t_connection_mode=udp?t_dest_addr=127.0.0.1?t_source_tag=1002?t_internal_dest_"
          "addr=127.0.0.1"
          "?t_add_ext_port=" +
          std::to_string(internal.Port()) + "?t_dest_port=" + std::to_string(relay.udpPort()));
    ASSERT_EQ(a.Configuration().SetValue(context.c_str()), ZEV_CRYPTO_CONTEXT_SET);
    ASSERT_EQ(b.Configuration().SetValue(context.c_str()), ZEV_CRYPTO_CONTEXT_SET);
    ASSERT_TRUE(a.StartTunnel());
    ASSERT_TRUE(b.StartTunnel());
    ASSERT_TRUE(Eventually([&] { return relay.countKind(3) >= 2; }));
    const std::string secret = "external packet in the tunnel";
    std::vector<uint8_t> arrived;
    ASSERT_TRUE(Eventually([&] {
        a.SendTunnelExternalPacket(reinterpret_cast<const uint8_t*>(secret.data()),
                                   static_cast<uint32_t>(secret.size()), internal.Port());
        arrived = internal.Read(200);
        return !arrived.empty();
    }));
    EXPECT_EQ(std::string(arrived.begin(), arrived.end()), secret);
    for (const auto& packet : relay.packets())
        EXPECT_EQ(packet.bytes.find(secret), std::string::npos);
    EXPECT_TRUE(a.Errors().empty());
}

// A refused context (one bad digit) keys nothing: the type-8 tunnel says that it has no context
// and sends nothing until a good one comes, whose keys then seal its very first packet.
TEST_F(TunnelFlow, RefusedCryptoContextLeavesNoZeroKey)
{
    const std::vector<uint8_t> key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const std::vector<uint8_t> salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    tunnelpeer::TunnelPeer silent;
    silent.setSilent(true);
    TestConnection own;
    own.Set("enable_tunnel=1?t_connection_mode=udp?t_dest_addr=127.0.0.1?t_source_tag=1001?t_crypto_type=8"
            "?t_dest_port=" +
            std::to_string(silent.udpPort()));
    EXPECT_EQ(
        own.SetProperty("t_crypto_context=3 00112233445566778899aabbccddeefg 0102030405060708090a0b0c0d0e 0"),
        ZEV_E_INVALIDARG);
    ASSERT_TRUE(own.StartTunnel());
    EXPECT_TRUE(Contains(own.Errors(), "ERROR : Tunnel : crypto type 8 without a crypto context: nothing is "
                                       "sent until t_crypto_context is set."));
    EXPECT_EQ(
        own.SetProperty("t_crypto_context=3 00112233445566778899aabbccddeeff 0102030405060708090a0b0c0d0e 0"),
        ZEV_S_OK);
    const std::string payload = "sealed under the good context";
    EXPECT_EQ(own.SendTunnelExternalPacket(reinterpret_cast<const uint8_t*>(payload.data()),
                                           static_cast<uint32_t>(payload.size()), 7100),
              ZEV_S_OK);
    ASSERT_TRUE(Eventually([&] { return silent.countKind(2) >= 1; }));
    // Every packet on the wire so far is sealed under the good context: the data packet opens.
    CZEV_TunnelSocket reader;
    reader.cryptoType = 8;
    reader.AddCryptoContext(3, key.data(), 16, salt.data(), 14, 0); // zero-padded as configured
    for (const auto& packet : silent.packets()) {
        if (packet.bytes.size() < 2 || packet.bytes[1] != 2)
            continue;
        CZEV_TunnelPacket opened;
        EXPECT_EQ(reader.ParsePacket(reinterpret_cast<const uint8_t*>(packet.bytes.data()),
                                     static_cast<uint32_t>(packet.bytes.size()), opened),
                  static_cast<int>(payload.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.GetData()), opened.GetLength()), payload);
    }
}

// Settings that give no real protection are pointed out; what goes on the wire does not change.
TEST_F(TunnelFlow, WeakCryptoSettingsAreWarnedAbout)
{
    const std::string legacy =
        "Tunnel : warning, legacy cipher with the built-in key: traffic is not protected.";
    const std::string tag = "Tunnel : warning, default source tag 123 with crypto type 8: nonces may repeat "
                            "between clients.";
    struct Case
    {
        std::string items;
        bool legacyWarning;
        bool tagWarning;
    };
    const std::vector<Case> cases = {
        {"t_crypto_type=3", true, false},  {"t_crypto_type=3?t_crypto_key=a key of our own", false, false},
        {"t_crypto_type=8", false, true},  {"t_crypto_type=8?t_source_tag=77", false, false},
        {"t_crypto_type=0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        TestConnection own;
        own.Set("enable_tunnel=1?t_connection_mode=udp?t_dest_addr=127.0.0.1?t_dest_port=" +
                std::to_string(peer.udpPort()) + "?" + c.items);
        ASSERT_TRUE(own.StartTunnel());
        const auto logs = own.Logs();
        EXPECT_EQ(Contains(logs, legacy), c.legacyWarning);
        EXPECT_EQ(Contains(logs, tag), c.tagWarning);
    }
}

// The status with a tunnel, and Stop: recording closed first, tunnel stopped and released.
TEST_F(TunnelFlow, StatusAndStopWithATunnel)
{
    UdpTo(peer.udpPort());
    ASSERT_TRUE(connection.StartTunnel());
    const auto tunnel = connection.GetTunnel();
    ASSERT_TRUE(Eventually([&] {
        return Status(connection).find("ReceiverThread : OK\nSenderThread : OK\n") != std::string::npos;
    }));
    const std::string status = Status(connection);
    EXPECT_NE(status.find("Video receivers : 2 NO\n\n__Tunnel__\nReceiverThread : OK\nSenderThread : OK\n"),
              std::string::npos)
        << status;
    EXPECT_EQ(status.find("Tunnel : NO"), std::string::npos);
    EXPECT_EQ(status.find("LastError"), std::string::npos);
    connection.Logs();
    connection.Stop();
    EXPECT_FALSE(connection.HasTunnel());
    EXPECT_FALSE(tunnel->IsSenderThreadRunning());
    EXPECT_FALSE(tunnel->IsReceiverThreadRunning());
    EXPECT_EQ(connection.Logs(), std::vector<std::string>{"Stopping Tunnel."});
    connection.Stop();
    EXPECT_TRUE(connection.Logs().empty());
    EXPECT_NE(Status(connection).find("Tunnel : NO \n"), std::string::npos);
}

struct SessionRecord
{
    uint8_t type;
    uint32_t tag;
    std::string data;
};

// The session file's records, read by the tests' own reader of the format.
std::vector<SessionRecord> ReadSessionFile(const std::filesystem::path& path)
{
    std::vector<SessionRecord> records;
    const sessionfile::File file = sessionfile::Read(path.string());
    if (file.magic != "ZEVS")
        return records;
    for (const auto& record : file.records)
        records.push_back({static_cast<uint8_t>(record.type), record.tag, record.data});
    return records;
}

size_t CountRecords(const std::vector<SessionRecord>& records, uint8_t type, const std::string& data)
{
    size_t count = 0;
    for (const auto& record : records)
        count += record.type == type && record.data == data;
    return count;
}

class TunnelRecording : public TunnelFlow
{
protected:
    void SetUp() override
    {
        TunnelFlow::SetUp();
        folder =
            std::filesystem::path(::testing::TempDir()) / ("tunnel-recording-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        connection.Stop();
        std::filesystem::remove_all(folder);
        TunnelFlow::TearDown();
    }
    void SendExternal(const std::string& text, uint32_t port)
    {
        connection.SendTunnelExternalPacket(reinterpret_cast<const uint8_t*>(text.data()),
                                            static_cast<uint32_t>(text.size()), port);
    }
    void SaveExternal(const std::string& text, uint32_t tag)
    {
        EXPECT_EQ(connection.SaveExternalPacket(reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<uint32_t>(text.size()), tag),
                  ZEV_S_OK);
    }
    std::filesystem::path folder;
};

TEST_F(TunnelRecording, WithoutATunnelNothingRecords)
{
    EXPECT_EQ(connection.SetSessionWriterFileName((folder / "a.ivc").string()), ZEV_E_FAIL);
    EXPECT_FALSE(connection.StartSessionWriter());
    EXPECT_EQ(connection.StopSessionWriter(), 0);
    EXPECT_EQ(connection.SaveExternalPacket(reinterpret_cast<const uint8_t*>("x"), 1, 1), ZEV_E_FAIL);
    EXPECT_EQ(connection.SendTunnelExternalPacket(reinterpret_cast<const uint8_t*>("x"), 1, 1), ZEV_E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(folder / "a.ivc"));
    EXPECT_TRUE(connection.Errors().empty());
}

TEST_F(TunnelRecording, UnwritableFileAndStartBeforeTheFileAreRefused)
{
    UdpTo(peer.udpPort());
    ASSERT_TRUE(connection.StartTunnel());
    const std::string bad = (folder / "missing" / "a.ivc").string();
    EXPECT_EQ(connection.SetSessionWriterFileName(bad), ZEV_E_INVALIDARG);
    EXPECT_EQ(connection.Errors(),
              (std::vector<std::string>{"ERROR : Error when opening file for writing.", "ERROR : " + bad}));
    EXPECT_FALSE(std::filesystem::exists(bad));
    EXPECT_FALSE(connection.StartSessionWriter());
    EXPECT_EQ(connection.Errors(), std::vector<std::string>{"ERROR : Error starting SessionRecorder."});
    EXPECT_TRUE(Contains(TunnelErrors(), "Waiting for file header"));
}

// The tunnel's own packets are recorded only while recording; external ones from the open on.
TEST_F(TunnelRecording, TunnelPacketsOnlyWhileRecordingExternalOnesFromTheOpen)
{
    // A relaying peer with no other client sends nothing back, so only what was sent is recorded.
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    UdpTo(relay.udpPort());
    ASSERT_TRUE(connection.StartTunnel());
    const auto file = folder / "session.ivc";
    ASSERT_EQ(connection.SetSessionWriterFileName(file.string()), ZEV_S_OK);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    SaveExternal("external while open", 7);
    SendExternal("sent while open", 5004);
    ASSERT_TRUE(connection.StartSessionWriter());
    SaveExternal("external while recording", 8);
    SendExternal("sent while recording", 5006);
    ASSERT_TRUE(Eventually([&] {
        for (const auto& packet : relay.packets())
            if (packet.payload == "sent while recording")
                return true;
        return false;
    }));
    EXPECT_EQ(connection.StopSessionWriter(), 1);
    SendExternal("sent after the stop", 5008);
    SaveExternal("external after the stop", 9);

    const auto records = ReadSessionFile(file);
    EXPECT_EQ(CountRecords(records, 1, "external while open"), 1u);
    EXPECT_EQ(CountRecords(records, 1, "external while recording"), 1u);
    EXPECT_EQ(CountRecords(records, 0, "sent while recording"), 1u);
    EXPECT_EQ(CountRecords(records, 0, "sent while open"), 0u);
    EXPECT_EQ(CountRecords(records, 0, "sent after the stop"), 0u);
    EXPECT_EQ(CountRecords(records, 1, "external after the stop"), 0u);
    for (const auto& record : records) {
        if (record.type == 0) {
            EXPECT_EQ(record.tag, 5006u);
        }
    }
}

// A write that fails (the file size limit of a child, with SIGXFSZ ignored, in place of a full
// disk) makes the stop fail with two errors, and the file stays unfinished.
TEST_F(TunnelRecording, AFailedWriteFailsTheStopWithTheFileName)
{
    // The file size limit is the process's, and each case runs in a process of its own, so the
    // limit is set here rather than in a forked child: a child forked while the test peer's
    // threads run can inherit a lock one of them held and never get past its first allocation.
    const auto file = folder / "limited.ivc";
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, previous.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    UdpTo(peer.udpPort());
    const bool started = connection.StartTunnel() && connection.SetSessionWriterFileName(file.string()) == ZEV_S_OK;
    int stopResult = -1;
    if (started) {
        const std::string packet(1000, 'x');
        for (int i = 0; i < 10; ++i)
            connection.SaveExternalPacket(reinterpret_cast<const uint8_t*>(packet.data()), 1000, 1);
        stopResult = connection.StopSessionWriter();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(started);
    EXPECT_EQ(stopResult, 0) << "the stop of a recording whose write failed succeeded";
    const std::vector<std::string> expected{"ERROR : Error writing session file.", "ERROR : " + file.string()};
    EXPECT_EQ(connection.Errors(), expected);
    const sessionfile::File recorded = sessionfile::Read(file.string());
    EXPECT_EQ(recorded.magic, "ZEVS");
    EXPECT_FALSE(recorded.Finished());
    EXPECT_EQ(recorded.endOffset, 0xFFFFFFFFFFFFFFFFull);
    ASSERT_FALSE(recorded.records.empty());
    EXPECT_NE(recorded.records.back().type, 3u);
}

// Stop closes the session file before the flows and the tunnel go: the file is complete.
// A relaying peer with no other client sends nothing back: an echo would be recorded as a
// received packet of its own, as many times as it arrives before the stop.
TEST_F(TunnelRecording, StopClosesTheFileFirst)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    UdpTo(relay.udpPort());
    ASSERT_TRUE(connection.StartTunnel());
    const auto file = folder / "stopped.ivc";
    ASSERT_EQ(connection.SetSessionWriterFileName(file.string()), ZEV_S_OK);
    ASSERT_TRUE(connection.StartSessionWriter());
    peer.setSilent(true); // an echo arriving before the stop would be a second record
    SendExternal("recorded before the stop", 5010);
    ASSERT_TRUE(Eventually([&] {
        for (const auto& packet : relay.packets())
            if (packet.payload == "recorded before the stop")
                return true;
        return false;
    }));
    const auto tunnel = connection.GetTunnel();
    connection.Stop();
    EXPECT_NE(tunnel->SessionWriter().GetState(), CZEV_IVCSaver::Recording);
    const auto records = ReadSessionFile(file);
    EXPECT_EQ(CountRecords(records, 0, "recorded before the stop"), 1u);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().type, 3) << "no index record: the file was not closed";
}

TEST_F(TunnelFlow, ListenersCarryDatagramsThroughTheTunnel)
{
    EXPECT_FALSE(connection.AddTunnelSocketListener("127.0.0.1", 5000));
    EXPECT_FALSE(connection.RemoveTunnelSocketListener("127.0.0.1", 5000));
    UdpTo(peer.udpPort());
    ASSERT_TRUE(connection.StartTunnel());
    const uint16_t port = pipetest::FreeEvenPort();
    ASSERT_TRUE(connection.AddTunnelSocketListener("127.0.0.1", port));
    EXPECT_EQ(connection.GetTunnel()->ListenerCount(), 1u);
    PlainUdp local;
    const std::string text = "datagram for the far side";
    ASSERT_TRUE(Eventually([&] {
        local.SendTo(port, std::vector<uint8_t>(text.begin(), text.end()));
        std::this_thread::sleep_for(50ms);
        for (const auto& packet : peer.packets())
            if (packet.kind == 2 && packet.port == port && packet.payload == text)
                return true;
        return false;
    }));
    ASSERT_TRUE(connection.RemoveTunnelSocketListener("127.0.0.1", port));
    EXPECT_EQ(connection.GetTunnel()->ListenerCount(), 0u);
    // A listener left at the stop goes with the tunnel: nothing of it remains.
    ASSERT_TRUE(connection.AddTunnelSocketListener("127.0.0.1", port));
    const std::weak_ptr<CZEV_Tunnel> tunnel = connection.GetTunnel();
    connection.Stop();
    EXPECT_TRUE(tunnel.expired());
}

} // namespace
