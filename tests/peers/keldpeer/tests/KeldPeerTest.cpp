// The test server against a bare client written here: what it sends, how it acknowledges and
// its scripted faults, over plain TCP, TLS and the tunnel port.
#include "KeldPeer.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace keldpeer;
using asio::ip::tcp;
namespace fs = std::filesystem;

// A test CA with a server and a client certificate, made with the openssl command.
struct Certificates
{
    fs::path dir;
    Certificates()
    {
        dir = fs::temp_directory_path() / ("keldpeer-certs-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string d = dir.string();
        const std::string script =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA "
            "&& "
            "for n in server client; do "
            "openssl req -newkey rsa:2048 -nodes -keyout $n.key -out $n.csr -subj /CN=$n && "
            "openssl x509 -req -in $n.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $n.pem -days 2; "
            "done";
        const std::string command = "(" + script + ") >/dev/null 2>&1";
        ok = std::system(command.c_str()) == 0;
    }
    ~Certificates()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string file(const char* name) const { return (dir / name).string(); }
    bool ok = false;
};

const Certificates& certificates()
{
    static Certificates c;
    return c;
}

PeerOptions tlsOptions()
{
    PeerOptions o;
    o.certificateFile = certificates().file("server.pem");
    o.privateKeyFile = certificates().file("server.key");
    o.caFile = certificates().file("ca.pem");
    return o;
}

// Reads whole frames from any stream.
template <class Stream> Frame readFrame(Stream& stream, FrameReader& reader)
{
    Frame frame;
    char buffer[4096];
    while (reader.next(frame) != FrameReader::Result::Frame) {
        const std::size_t n = stream.read_some(asio::buffer(buffer));
        reader.append(std::string_view(buffer, n));
    }
    return frame;
}

tcp::endpoint loopback(std::uint16_t port)
{
    return {asio::ip::address_v4::loopback(), port};
}

TEST(KeldPeer, PlainSessionSendsTokenAcknowledgesAndNumbersMessages)
{
    KeldPeer peer;
    asio::io_context io;
    tcp::socket client(io);
    client.connect(loopback(peer.plainPort()));
    FrameReader reader;

    const Frame token = readFrame(client, reader);
    EXPECT_EQ(token.type, kPing);
    EXPECT_EQ(token.payload.size(), 32u);
    EXPECT_TRUE(token.checksumValid());
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->kind(), PeerConnection::Kind::Plain);

    // A compressed message with sequence bits is acknowledged with its flags unchanged.
    const std::uint32_t flags = kCompressedBit | (3u << 27) | 5u;
    asio::write(client, asio::buffer(encodeFrame(flags, kMessage, zlibCompress("payload"))));
    const Frame ack = readFrame(client, reader);
    EXPECT_EQ(ack.type, kAck);
    EXPECT_EQ(ack.flags, flags);
    EXPECT_EQ(ack.payload, "WSP_ACK");
    auto received = connection->waitForType(kMessage);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->payload, "payload");
    EXPECT_EQ(received->frame.sequence(), 3u);

    // Acknowledgements are never answered; messages after the token carry 0, 1, ...
    asio::write(client, asio::buffer(encodeAck(token, token.payload)));
    ASSERT_TRUE(connection->waitForType(kAck));
    connection->sendMessage("one");
    connection->sendMessage("two");
    const Frame one = readFrame(client, reader);
    const Frame two = readFrame(client, reader);
    EXPECT_EQ(one.sequence(), 0u);
    EXPECT_EQ(two.sequence(), 1u);
    EXPECT_TRUE(one.compressed());
    EXPECT_EQ(zlibInflate(two.payload), "two");
    EXPECT_EQ(connection->received().size(), 2u);
}

// The next whole frame, or nothing when none came within the bound.
std::optional<Frame> frameWithin(tcp::socket& aSocket, FrameReader& aReader, std::chrono::milliseconds aBound)
{
    const auto deadline = std::chrono::steady_clock::now() + aBound;
    Frame frame;
    char buffer[4096];
    while (aReader.next(frame) != FrameReader::Result::Frame) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{aSocket.native_handle(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) != 1)
            return std::nullopt;
        const ssize_t n = ::recv(aSocket.native_handle(), buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::nullopt;
        aReader.append(std::string_view(buffer, std::size_t(n)));
    }
    return frame;
}

// An idle session is kept alive: after the token the peer pings again every interval, never with a
// 32-byte payload (which the client would take for a new token), whether or not the client
// acknowledges. Without an interval nothing follows the token.
TEST(KeldPeer, AnIdleSessionIsPingedAtTheKeepAliveInterval)
{
    PeerOptions options;
    options.keepAliveInterval = 50ms;
    KeldPeer peer(options);
    asio::io_context io;
    tcp::socket client(io);
    client.connect(loopback(peer.plainPort()));
    FrameReader reader;
    const auto token = frameWithin(client, reader, 20s);
    ASSERT_TRUE(token);
    ASSERT_EQ(token->type, kPing);
    ASSERT_EQ(token->payload.size(), 32u);
    asio::write(client, asio::buffer(encodeAck(*token, token->payload)));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto ping = frameWithin(client, reader, 20s);
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->type, kPing);
        EXPECT_EQ(ping->payload, kKeepAlivePayload);
        EXPECT_TRUE(ping->checksumValid());
        if (i % 2 == 0)
            asio::write(client, asio::buffer(encodeAck(*ping, "WSP_ACK")));
    }
    client.close();

    KeldPeer quiet;
    tcp::socket other(io);
    other.connect(loopback(quiet.plainPort()));
    FrameReader otherReader;
    const auto otherToken = frameWithin(other, otherReader, 20s);
    ASSERT_TRUE(otherToken);
    EXPECT_EQ(otherToken->payload.size(), 32u);
    EXPECT_FALSE(frameWithin(other, otherReader, 300ms));
}

TEST(KeldPeer, ScriptedFaults)
{
    PeerOptions options;
    options.sendTokenOnConnect = false;
    KeldPeer peer(options);
    asio::io_context io;
    tcp::socket client(io);
    client.connect(loopback(peer.plainPort()));
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    FrameReader reader;

    // Before the token, messages carry no sequence bits; a duplicate is the same bytes again.
    connection->sendMessage("first");
    connection->resendLastMessage();
    const Frame a = readFrame(client, reader);
    const Frame b = readFrame(client, reader);
    EXPECT_EQ(a.raw, b.raw);
    EXPECT_EQ(a.flags & kSequenceMask, 0u);

    // Split writes arrive in pieces but make the same frame.
    connection->setSplitWrites(3);
    connection->sendRestart();
    connection->sendDisconnect();
    const Frame restart = readFrame(client, reader);
    const Frame disconnect = readFrame(client, reader);
    EXPECT_EQ(restart.type, kRestart);
    EXPECT_TRUE(restart.compressed());
    EXPECT_EQ(disconnect.type, kDisconnect);

    // With acknowledgements off the peer stays silent; a reset reaches the client as such.
    connection->setAutoAck(false);
    asio::write(client, asio::buffer(encodeFrame(0, kMessage, "x")));
    ASSERT_TRUE(connection->waitForType(kMessage));
    connection->reset();
    char buffer[64];
    std::error_code error;
    client.read_some(asio::buffer(buffer), error);
    EXPECT_EQ(error, asio::error::connection_reset) << error.message();
    EXPECT_TRUE(connection->waitClosed());
}

// A client that answers with an earlier connection's token resumes that session: its duplicate
// rule drops a message that repeats the last sequence number, across the two connections.
TEST(KeldPeer, ResumedSessionKeepsItsDuplicateRule)
{
    KeldPeer peer;
    asio::io_context io;
    tcp::socket first(io);
    first.connect(loopback(peer.plainPort()));
    FrameReader reader;
    const Frame token = readFrame(first, reader);
    asio::write(first, asio::buffer(encodeAck(token, token.payload)));
    const std::uint32_t flags = 6u << 27;
    asio::write(first, asio::buffer(encodeFrame(flags, kMessage, "once")));
    EXPECT_EQ(readFrame(first, reader).type, kAck);
    first.close();

    tcp::socket second(io);
    second.connect(loopback(peer.plainPort()));
    FrameReader secondReader;
    const Frame newToken = readFrame(second, secondReader);
    EXPECT_NE(newToken.payload, token.payload); // every connection offers a token of its own
    asio::write(second, asio::buffer(encodeAck(newToken, token.payload)));
    asio::write(second, asio::buffer(encodeFrame(flags, kMessage, "once")));
    EXPECT_EQ(readFrame(second, secondReader).type, kAck); // acknowledged, and dropped
    asio::write(second, asio::buffer(encodeFrame(7u << 27, kMessage, "next")));
    EXPECT_EQ(readFrame(second, secondReader).type, kAck);

    auto a = peer.waitForConnection(0);
    auto b = peer.waitForConnection(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->session(), a->session());
    ASSERT_TRUE(b->waitForFrame([](const ReceivedFrame& f) { return f.payload == "next"; }));
    EXPECT_EQ(peer.duplicatesDropped(), 1u);
}

// New connections refused (reset at once) or stalled (nothing sent), then accepted again.
TEST(KeldPeer, RefusesAndStallsNewConnections)
{
    KeldPeer peer;
    asio::io_context io;
    peer.setNewConnections(NewConnections::Refuse);
    {
        tcp::socket client(io);
        client.connect(loopback(peer.plainPort()));
        char byte;
        std::error_code error;
        client.read_some(asio::buffer(&byte, 1), error);
        EXPECT_TRUE(error == asio::error::connection_reset || error == asio::error::eof) << error.message();
        EXPECT_EQ(peer.refusedConnections(), 1u);
    }
    peer.setNewConnections(NewConnections::Stall);
    tcp::socket stalled(io);
    stalled.connect(loopback(peer.plainPort()));
    stalled.non_blocking(true);
    // Once the peer has taken the connection and left it alone, nothing has come from it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (peer.stalledConnections() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(peer.stalledConnections(), 1u);
    char byte;
    std::error_code error;
    stalled.read_some(asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, asio::error::would_block); // no token, nothing at all
    EXPECT_EQ(peer.connectionCount(), 0u);

    peer.setNewConnections(NewConnections::Accept);
    tcp::socket client(io);
    client.connect(loopback(peer.plainPort()));
    FrameReader reader;
    EXPECT_EQ(readFrame(client, reader).type, kPing);
    EXPECT_EQ(peer.connectionCount(), 1u);
}

TEST(KeldPeer, ClosesOnANegativeLength)
{
    KeldPeer peer;
    asio::io_context io;
    tcp::socket client(io);
    client.connect(loopback(peer.plainPort()));
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    std::string bad(16, '\0');
    bad[12] = bad[13] = bad[14] = bad[15] = '\xFF';
    asio::write(client, asio::buffer(bad));
    EXPECT_TRUE(connection->waitClosed());
}

TEST(KeldPeer, TlsAndTunnelListeners)
{
    ASSERT_TRUE(certificates().ok);
    for (int versions : {2, 3}) {
        PeerOptions options = tlsOptions();
        options.tlsVersions = versions;
        options.requestClientCertificate = true;
        KeldPeer peer(options);

        asio::ssl::context context(asio::ssl::context::tls_client);
        context.load_verify_file(certificates().file("ca.pem"));
        context.use_certificate_file(certificates().file("client.pem"), asio::ssl::context::pem);
        context.use_private_key_file(certificates().file("client.key"), asio::ssl::context::pem);
        context.set_verify_mode(asio::ssl::verify_peer);
        asio::io_context io;

        // Direct TLS.
        asio::ssl::stream<tcp::socket> direct(io, context);
        direct.lowest_layer().connect(loopback(peer.tlsPort()));
        direct.handshake(asio::ssl::stream_base::client);
        EXPECT_EQ(SSL_version(direct.native_handle()), versions == 2 ? TLS1_2_VERSION : TLS1_3_VERSION);
        FrameReader reader;
        EXPECT_EQ(readFrame(direct, reader).type, kPing);
        auto connection = peer.waitForConnection(0);
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->kind(), PeerConnection::Kind::Tls);
        EXPECT_NE(connection->clientCertificateSubject().find("CN=client"), std::string::npos);

        // The tunnel port wants the marker byte first, then TLS.
        asio::ssl::stream<tcp::socket> tunnel(io, context);
        tunnel.lowest_layer().connect(loopback(peer.tunnelPort()));
        const char marker = static_cast<char>(options.tunnelMarker);
        asio::write(tunnel.next_layer(), asio::buffer(&marker, 1));
        tunnel.handshake(asio::ssl::stream_base::client);
        FrameReader tunnelReader;
        EXPECT_EQ(readFrame(tunnel, tunnelReader).type, kPing);
        ASSERT_TRUE(peer.waitForConnection(1));
        EXPECT_EQ(peer.waitForConnection(1)->kind(), PeerConnection::Kind::Tunnel);

        // A wrong marker is refused before any TLS.
        tcp::socket wrong(io);
        wrong.connect(loopback(peer.tunnelPort()));
        const char other = static_cast<char>(options.tunnelMarker + 1);
        asio::write(wrong, asio::buffer(&other, 1));
        char buffer[16];
        std::error_code error;
        wrong.read_some(asio::buffer(buffer), error);
        EXPECT_TRUE(error);
        EXPECT_EQ(peer.refusedTunnels(), 1u);
        EXPECT_EQ(peer.connectionCount(), 2u);
    }
}

TEST(KeldPeer, RefusesAClientWithoutCertificateWhenItAsksForOne)
{
    ASSERT_TRUE(certificates().ok);
    PeerOptions options = tlsOptions();
    options.requestClientCertificate = true;
    KeldPeer peer(options);
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_verify_mode(asio::ssl::verify_none);
    asio::io_context io;
    asio::ssl::stream<tcp::socket> stream(io, context);
    stream.lowest_layer().connect(loopback(peer.tlsPort()));
    std::error_code error;
    stream.handshake(asio::ssl::stream_base::client, error);
    if (!error) {
        // TLS 1.3 reports the refusal on the first read.
        char buffer[16];
        stream.read_some(asio::buffer(buffer), error);
    }
    EXPECT_TRUE(error);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (peer.failedHandshakes() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(peer.failedHandshakes(), 1u);
    EXPECT_EQ(peer.connectionCount(), 0u);
}

} // namespace
