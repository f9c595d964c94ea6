#include "net/NetworkSocket.h"
#include "core/Results.h"

#include "../../../tests/support/HeldPorts.h"

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(ZevNetworkAddress, ValidAndMulticastAddresses)
{
    struct Case
    {
        const char* text;
        bool valid;
        bool multicast;
    };
    const Case cases[] = {
        {"239.255.255.250", true, true},  {"224.0.0.0", true, true},
        {"223.255.255.255", true, false}, {"240.0.0.1", true, false},
        {"127.0.0.1", true, false},       {"ff02::1", true, true},
        {"fe80::1%1", true, false},       {"::1", true, false},
        {"not an address", false, false}, {"", false, false},
        {"256.1.1.1", false, false},      {"1.2.3", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CZEV_NetworkSocket::IsValidAddress(c.text), c.valid) << c.text;
        EXPECT_EQ(CZEV_NetworkSocket::IsMulticastAddress(c.text), c.multicast) << c.text;
    }
    EXPECT_FALSE(CZEV_NetworkSocket::IsValidAddress(nullptr));
    EXPECT_FALSE(CZEV_NetworkSocket::IsMulticastAddress(nullptr));
}

TEST(ZevNetworkAddress, ResolvesLiteralsAndLocalhost)
{
    EXPECT_EQ(CZEV_NetworkSocket::ResolveHostName("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(CZEV_NetworkSocket::ResolveHostName("0:0:0:0:0:0:0:1"), "::1");
    EXPECT_EQ(CZEV_NetworkSocket::ResolveHostName(nullptr), "");
    // IPv4 first.
    EXPECT_EQ(CZEV_NetworkSocket::ResolveHostName("localhost"), "127.0.0.1");
}

TEST(ZevNetworkSocketUdp, ReceiveTimesOutAndZeroReturnsAtOnce)
{
    CZEV_NetworkSocket socket;
    ASSERT_TRUE(socket.OpenUDP("127.0.0.1"));
    ASSERT_EQ(socket.Bind("127.0.0.1", 0), ZEV_S_OK);
    std::vector<uint8_t> buffer(2048);
    std::string from;
    uint16_t port = 0;
    auto start = Clock::now();
    EXPECT_EQ(socket.ReceiveFrom(from, port, buffer.data(), 2048, 0), 0);
    EXPECT_LT(MsSince(start), 50);
    start = Clock::now();
    EXPECT_EQ(socket.ReceiveFrom(from, port, buffer.data(), 2048, 60), 0);
    EXPECT_GE(MsSince(start), 59);
}

TEST(ZevNetworkSocketUdp, SendsAndReceivesOnLoopback)
{
    CZEV_NetworkSocket receiver;
    ASSERT_TRUE(receiver.OpenUDP(nullptr));
    ASSERT_EQ(receiver.SetReceiveBufferSize(565535), ZEV_S_OK);
    ASSERT_EQ(receiver.Bind("127.0.0.1", 0), ZEV_S_OK);
    std::string address;
    uint16_t port = 0;
    ASSERT_EQ(receiver.GetLocalEndpoint(address, port), ZEV_S_OK);
    EXPECT_EQ(address, "127.0.0.1");
    ASSERT_NE(port, 0);

    CZEV_NetworkSocket sender;
    ASSERT_TRUE(sender.OpenUDP("127.0.0.1"));
    ASSERT_EQ(sender.Bind("127.0.0.1", 0), ZEV_S_OK);
    std::string senderAddress;
    uint16_t senderPort = 0;
    ASSERT_EQ(sender.GetLocalEndpoint(senderAddress, senderPort), ZEV_S_OK);
    const uint8_t datagram[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(sender.SendTo("127.0.0.1", port, datagram, 5), 5);

    std::vector<uint8_t> buffer(2048);
    std::string from;
    uint16_t fromPort = 0;
    ASSERT_EQ(receiver.ReceiveFrom(from, fromPort, buffer.data(), 2048, 10000), 5);
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(fromPort, senderPort);
    EXPECT_EQ(buffer[4], 5);
}

TEST(ZevNetworkSocketUdp, FailuresAndWhetherTheySetTheText)
{
    CZEV_NetworkSocket socket;
    const uint8_t data[4] = {0};
    // Missing socket: E_FAIL with EBADF, no text.
    EXPECT_EQ(socket.SendTo("127.0.0.1", 9, data, 4), ZEV_E_FAIL);
    EXPECT_EQ(socket.GetErrorCode(), EBADF);
    EXPECT_EQ(socket.GetErrorText(), "");
    std::string from;
    uint16_t port = 0;
    uint8_t buffer[16];
    EXPECT_EQ(socket.ReceiveFrom(from, port, buffer, 16, 0), ZEV_E_FAIL);

    // An address that does not parse: text and code.
    EXPECT_FALSE(socket.OpenUDP("999.1.1.1"));
    EXPECT_NE(socket.GetErrorText(), "");
    EXPECT_NE(socket.GetErrorCode(), 0);

    ASSERT_TRUE(socket.OpenUDP("127.0.0.1"));
    // A send that fails: the step's name and the system's message; the code stays.
    const int code = socket.GetErrorCode();
    std::vector<uint8_t> huge(70000, 1);
    EXPECT_EQ(socket.SendTo("127.0.0.1", 9, huge.data(), 70000), ZEV_E_FAIL);
    EXPECT_EQ(socket.GetErrorText().rfind("send_to: ", 0), 0u) << socket.GetErrorText();
    EXPECT_EQ(socket.GetErrorCode(), code);
    EXPECT_EQ(socket.SendTo("no address", 9, data, 4), ZEV_E_FAIL);
    EXPECT_EQ(socket.GetErrorText().rfind("send_to: ", 0), 0u);

    // A port in use: bind fails with text and code (the socket above is bound by its sends).
    CZEV_NetworkSocket unbound;
    ASSERT_TRUE(unbound.OpenUDP("127.0.0.1"));
    CZEV_NetworkSocket first;
    ASSERT_TRUE(first.OpenUDP("127.0.0.1"));
    ASSERT_EQ(first.Bind("127.0.0.1", 0), ZEV_S_OK);
    std::string address;
    uint16_t taken = 0;
    ASSERT_EQ(first.GetLocalEndpoint(address, taken), ZEV_S_OK);
    EXPECT_EQ(unbound.Bind("127.0.0.1", taken), ZEV_E_FAIL);
    EXPECT_EQ(unbound.GetErrorCode(), EADDRINUSE);
    EXPECT_EQ(unbound.GetErrorText().find(':'), std::string::npos); // the system's message alone

    // A successful call keeps the last failure.
    EXPECT_EQ(unbound.Bind("127.0.0.1", 0), ZEV_S_OK);
    EXPECT_EQ(unbound.GetErrorCode(), EADDRINUSE);
}

TEST(ZevNetworkSocket, OptionsWithoutSockets)
{
    CZEV_NetworkSocket socket;
    EXPECT_EQ(socket.Bind(nullptr, 5000), ZEV_S_OK); // nothing to bind
    EXPECT_EQ(socket.SetReuseAddress(), ZEV_S_OK);
    EXPECT_EQ(socket.SetMulticastLoop(true), ZEV_S_OK);
    EXPECT_EQ(socket.SetMulticastInterface(nullptr), ZEV_S_OK);
    EXPECT_EQ(socket.JoinMulticastGroup("239.1.2.3"), ZEV_S_OK);
    EXPECT_EQ(socket.LeaveMulticastGroup("239.1.2.3"), ZEV_S_OK);
    EXPECT_EQ(socket.SetSendBufferSize(1 << 16), ZEV_E_FAIL);
    EXPECT_EQ(socket.GetErrorCode(), EBADF);
    EXPECT_EQ(socket.SetReceiveBufferSize(1 << 16), ZEV_E_FAIL);
    std::string address;
    uint16_t port = 0;
    EXPECT_EQ(socket.GetLocalEndpoint(address, port), ZEV_E_FAIL);
    uint8_t byte = 0;
    EXPECT_EQ(socket.SendTCP(&byte, 1), ZEV_E_FAIL);
    EXPECT_EQ(socket.TrySendTCP(&byte, 1), ZEV_E_FAIL);
    EXPECT_EQ(socket.ReceiveTCP(&byte, 1, 0), ZEV_E_FAIL);
    EXPECT_EQ(socket.ConnectTCP("127.0.0.1", 1), ZEV_E_FAIL); // OpenTCP never ran
    EXPECT_EQ(socket.GetErrorText(), "");
    EXPECT_EQ(socket.GetErrorCode(), EBADF);

    // Not an IPv4 address for the interface.
    ASSERT_TRUE(socket.OpenUDP(nullptr));
    EXPECT_EQ(socket.SetMulticastInterface("::1"), ZEV_E_FAIL);
    EXPECT_EQ(socket.SetMulticastInterface("127.0.0.1"), ZEV_S_OK);
    EXPECT_EQ(socket.SetMulticastLoop(false), ZEV_S_OK);
    EXPECT_EQ(socket.SetSendBufferSize(565535), ZEV_S_OK);
}

// A plain loopback TCP listener of the test.
class TcpPeer
{
public:
    TcpPeer() : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
    uint16_t Port() const { return m_acceptor.local_endpoint().port(); }
    asio::ip::tcp::socket Accept()
    {
        asio::ip::tcp::socket socket(m_io);
        m_acceptor.accept(socket);
        return socket;
    }

private:
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
};

TEST(ZevNetworkSocketTcp, ConnectSendAndTimedReceive)
{
    TcpPeer peer;
    CZEV_NetworkSocket socket;
    ASSERT_TRUE(socket.OpenTCP(nullptr));
    ASSERT_EQ(socket.ConnectTCP("127.0.0.1", peer.Port()), ZEV_S_OK);
    asio::ip::tcp::socket server = peer.Accept();

    const std::string hello = "hello over tcp";
    EXPECT_EQ(
        socket.SendTCP(reinterpret_cast<const uint8_t*>(hello.data()), static_cast<uint32_t>(hello.size())),
        static_cast<int>(hello.size()));
    EXPECT_EQ(socket.SendTCP(nullptr, 0), 0);
    std::string got(hello.size(), '\0');
    asio::read(server, asio::buffer(got.data(), got.size()));
    EXPECT_EQ(got, hello);
    EXPECT_EQ(socket.TrySendTCP(reinterpret_cast<const uint8_t*>("x"), 1), 1);

    uint8_t buffer[64];
    const auto start = Clock::now();
    EXPECT_EQ(socket.ReceiveTCP(buffer, 64, 50), 0);
    EXPECT_GE(MsSince(start), 49);
    asio::write(server, asio::buffer("reply", 5));
    EXPECT_EQ(socket.ReceiveTCP(buffer, 64, 10000), 5);

    // The peer closes: the stream error, with the system's text and a code.
    server.close();
    EXPECT_EQ(socket.ReceiveTCP(buffer, 64, 10000), CZEV_NetworkSocket::kStreamError);
    EXPECT_NE(socket.GetErrorText(), "");
    EXPECT_EQ(socket.GetErrorCode(), ECONNRESET);
}

TEST(ZevNetworkSocketTcp, RefusedConnectSetsTextAndCode)
{
    const heldports::ClosedTcpPort closed;
    const uint16_t closedPort = closed.Port();
    CZEV_NetworkSocket socket;
    ASSERT_TRUE(socket.OpenTCP("127.0.0.1"));
    EXPECT_EQ(socket.OpenConnectTCP("127.0.0.1", closedPort), ZEV_E_FAIL);
    EXPECT_EQ(socket.GetErrorCode(), ECONNREFUSED);
    EXPECT_NE(socket.GetErrorText(), "");
}

TEST(ZevNetworkSocketTcp, SecondSocketTakesBindAndLocalEndpoint)
{
    CZEV_NetworkSocket socket;
    ASSERT_TRUE(socket.OpenTCP("127.0.0.1"));
    ASSERT_EQ(socket.Bind("127.0.0.1", 0), ZEV_S_OK);
    std::string address;
    uint16_t port = 0;
    ASSERT_EQ(socket.GetLocalEndpoint(address, port), ZEV_S_OK);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_NE(port, 0);
    EXPECT_EQ(socket.SetReuseAddress(), ZEV_S_OK);
    EXPECT_EQ(socket.SetSendBufferSize(1 << 16), ZEV_S_OK);
}

TEST(ZevNetworkSocketTcp, ReplacedSocketsAreShutDownAndDoNotPileUp)
{
    TcpPeer peer;
    CZEV_NetworkSocket socket;
    ASSERT_TRUE(socket.OpenTCP(nullptr));
    ASSERT_EQ(socket.ConnectTCP("127.0.0.1", peer.Port()), ZEV_S_OK);
    asio::ip::tcp::socket server = peer.Accept();
    const int before = OpenDescriptors();

    // Reconnecting: the server sees the old connection end at once.
    ASSERT_TRUE(socket.OpenTCP(nullptr));
    uint8_t byte = 0;
    std::error_code error;
    server.read_some(asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, asio::error::eof);

    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(socket.OpenTCP(nullptr));
        ASSERT_EQ(socket.ConnectTCP("127.0.0.1", peer.Port()), ZEV_S_OK);
        asio::ip::tcp::socket accepted = peer.Accept();
    }
    // The current pair and the one retired pair, nothing more.
    EXPECT_LE(OpenDescriptors(), before + 2);
}

} // namespace
