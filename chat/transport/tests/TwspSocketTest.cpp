// The socket holder: its three configurations, renewal before each connection attempt, socket
// options, and real TLS 1.2 and 1.3 handshakes with the loopback test server.
#include "TlsFixture.h"

#include "KeldPeer.h"
#include "transport/TwspSocket.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

template <class F> std::string thrownText(F f)
{
    try {
        f();
    } catch (const std::string& text) {
        return text;
    }
    return "(nothing thrown)";
}

TEST(TwspSocket, PlainHolderHasASocketAndNoTls)
{
    asio::io_context io;
    TwspSocket holder(io, nullptr);
    EXPECT_FALSE(holder.HasSSL());
    EXPECT_FALSE(holder.GetSocket().is_open());
    EXPECT_EQ(thrownText([&] { holder.GetSSL(); }), "No SSL to return in GetSSL");
    EXPECT_EQ(holder.TlsErrorCode(), 0);

    holder.Cancel(); // never opened: nothing happens
    try {
        holder.SetSocketOptions();
        ADD_FAILURE() << "options set on a socket that is not open";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("set_option"), std::string::npos);
    }

    TwspSocket::TcpSocket* first = &holder.GetSocket();
    holder.Recreate();
    EXPECT_NE(&holder.GetSocket(), first);
    EXPECT_TRUE(holder.HasRetired());
}

TEST(TwspSocket, FailedTlsSetUpKeepsTheBuildersCodeAndText)
{
    TwspSSLConfig settings = tlsfixture::clientSettings();
    settings.certificateFile = "missing_cert.pem";
    asio::io_context io;
    TwspSocket holder(io, &settings);
    EXPECT_EQ(holder.TlsErrorCode(), -5);
    EXPECT_EQ(holder.TlsErrorText(), "wspTips::wspCreateSSLCTX: no certfile");
    EXPECT_FALSE(holder.HasSocket());
    EXPECT_EQ(thrownText([&] { holder.GetSocket(); }), "No sockets to return in GetSocket");
    EXPECT_EQ(thrownText([&] { holder.GetSSL(); }), "No SSL to return in GetSSL");
    holder.Cancel();
}

TEST(TwspSocket, RecreateKeepsOneCurrentAndAtMostOneRetiredStream)
{
    asio::io_context io;
    TwspSocket holder(io, &tlsfixture::clientSettings());
    ASSERT_TRUE(holder.HasSSL()) << holder.TlsErrorText();
    EXPECT_FALSE(holder.HasRetired());
    TwspSocket::SslStream* fromConstructor = &holder.GetSSL();
    EXPECT_EQ(&holder.GetSocket(), &fromConstructor->next_layer());

    holder.Recreate();
    TwspSocket::SslStream* fromFirst = &holder.GetSSL();
    EXPECT_NE(fromFirst, fromConstructor);
    EXPECT_TRUE(holder.HasRetired());

    holder.Recreate();
    EXPECT_NE(&holder.GetSSL(), fromFirst);
    EXPECT_TRUE(holder.HasRetired());
}

// Renewing the stream, as a reconnection does, with a read still pending on it and nothing
// cancelled first: the old connection is closed, its read completes as aborted on the stream
// it started on (kept alive by the read's lease), and renewing again at once frees nothing
// under it.
TEST(TwspSocket, RenewalClosesTheOldConnectionUnderItsPendingRead)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        keldpeer::KeldPeer peer(tlsfixture::peerOptions());
        asio::io_context io;
        TwspSocket holder(io, tls ? &tlsfixture::clientSettings() : nullptr);
        holder.GetSocket().connect(
            {asio::ip::address_v4::loopback(), tls ? peer.tlsPort() : peer.plainPort()});
        if (tls)
            holder.GetSSL().handshake(asio::ssl::stream_base::client);
        holder.SetSocketOptions();
        asio::ip::tcp::no_delay noDelay;
        holder.GetSocket().get_option(noDelay);
        EXPECT_TRUE(noDelay.value());
        asio::socket_base::keep_alive keepAlive;
        holder.GetSocket().get_option(keepAlive);
        EXPECT_TRUE(keepAlive.value());
        auto connection = peer.waitForConnection();
        ASSERT_TRUE(connection);
        // The peer's token ping arrives first; read it whole, then wait for more.
        std::vector<char> token(48);
        if (tls)
            asio::read(holder.GetSSL(), asio::buffer(token));
        else
            asio::read(holder.GetSocket(), asio::buffer(token));

        char buffer[64];
        std::error_code result;
        int completions = 0;
        const std::uint32_t generation = holder.Generation();
        auto done = [&, lease = holder.Lease()](const std::error_code& e, std::size_t) {
            result = e;
            ++completions;
        };
        if (tls)
            holder.GetSSL().async_read_some(asio::buffer(buffer), done);
        else
            holder.GetSocket().async_read_some(asio::buffer(buffer), done);
        holder.Recreate();
        holder.Recreate();
        EXPECT_NE(holder.Generation(), generation);
        EXPECT_TRUE(connection->waitClosed()); // the peer sees the old connection end
        connection->sendMessage("late");       // and nothing it writes now reaches the client
        io.run();
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(result, asio::error::operation_aborted);
    }
}

TEST(TwspSocket, TlsHandshakesWithTheTestServer)
{
    const struct
    {
        int protocolLevel;
        int serverVersions;
        int expected;
    } cases[] = {
        {4, 4, TLS1_3_VERSION},
        {4, 2, TLS1_2_VERSION},
        {2, 4, TLS1_2_VERSION},
        {3, 3, TLS1_3_VERSION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocolLevel);
        keldpeer::PeerOptions options = tlsfixture::peerOptions();
        options.tlsVersions = c.serverVersions;
        options.requestClientCertificate = true;
        keldpeer::KeldPeer peer(options);
        TwspSSLConfig settings = tlsfixture::clientSettings();
        settings.protocolLevel = c.protocolLevel;
        asio::io_context io;
        TwspSocket holder(io, &settings);
        holder.GetSocket().connect({asio::ip::address_v4::loopback(), peer.tlsPort()});
        holder.GetSSL().handshake(asio::ssl::stream_base::client);
        EXPECT_EQ(SSL_version(holder.GetSSL().native_handle()), c.expected);
        auto connection = peer.waitForConnection();
        ASSERT_TRUE(connection);
        EXPECT_NE(connection->clientCertificateSubject().find("Talvoro Test Client"), std::string::npos);
    }
}

// Records the stream has already taken off the socket are read without it; nothing else is,
// and the stream reads on as before.
TEST(TwspSocket, ReadBufferedTakesOnlyWhatTheStreamAlreadyHolds)
{
    asio::io_context io;
    TwspSocket plain(io, nullptr);
    char buffer[64];
    EXPECT_EQ(plain.ReadBuffered(buffer, sizeof buffer), 0u);

    keldpeer::PeerOptions options = tlsfixture::peerOptions();
    options.tlsVersions = 3; // a TLS 1.3 record adds 22 bytes to its text
    options.sendTokenOnConnect = false;
    keldpeer::KeldPeer peer(options);
    TwspSSLConfig settings = tlsfixture::clientSettings();
    TwspSocket holder(io, &settings);
    holder.GetSocket().connect({asio::ip::address_v4::loopback(), peer.tlsPort()});
    holder.GetSSL().handshake(asio::ssl::stream_base::client);
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    const auto readOne = [&] {
        const std::size_t n = holder.GetSSL().read_some(asio::buffer(buffer));
        return std::string(buffer, n);
    };
    // One record read the ordinary way first takes the server's session tickets with it.
    connection->sendRaw("ready");
    EXPECT_EQ(readOne(), "ready");
    EXPECT_EQ(holder.ReadBuffered(buffer, sizeof buffer), 0u); // idle: returns at once

    connection->sendRaw("alpha");
    connection->sendRaw("beta");
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (holder.GetSocket().available() < 5 + 22 + 4 + 22 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(readOne(), "alpha"); // the stream's read takes both records off the socket
    const std::size_t n = holder.ReadBuffered(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "beta");
    EXPECT_EQ(holder.ReadBuffered(buffer, sizeof buffer), 0u);

    connection->sendRaw("gamma");
    EXPECT_EQ(readOne(), "gamma");
}

TEST(TwspSocket, TlsOnlyVersionsThatDoNotMeetFail)
{
    keldpeer::PeerOptions options = tlsfixture::peerOptions();
    options.tlsVersions = 2;
    keldpeer::KeldPeer peer(options);
    TwspSSLConfig settings = tlsfixture::clientSettings();
    settings.protocolLevel = 3;
    asio::io_context io;
    TwspSocket holder(io, &settings);
    holder.GetSocket().connect({asio::ip::address_v4::loopback(), peer.tlsPort()});
    std::error_code error;
    holder.GetSSL().handshake(asio::ssl::stream_base::client, error);
    EXPECT_TRUE(error);
}

} // namespace
