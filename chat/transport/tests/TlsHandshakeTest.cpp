// Real TLS handshakes on loopback with contexts built from the settings record: against
// `openssl s_server` for the client role, and our server role against our client role.
#include "base/KeldHelpers.h"
#include "transport/wspTips.h"

#include "OpenSslServer.h"
#include "TestCertificates.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <gtest/gtest.h>

#include <memory>

using transport_test::OpenSslServer;
using transport_test::TempDir;
using transport_test::TestCertificates;

namespace {

using asio::ip::tcp;

// What one side knows after a handshake attempt. protocol and cipher are filled in only when ok is
// true, so a refused handshake leaves them empty and a table can expect "" for it.
struct Outcome
{
    bool ok = false;
    // OpenSSL also reports X509_V_OK when no certificate was checked at all, for instance after a
    // failed connect, so this value means something only together with ok.
    long verifyResult = X509_V_OK;
    std::string protocol;
    std::string cipher;
};

// An upper bound, not a fixed wait: run_for returns as soon as no handler is left to run, and only
// a side that gets no answer uses up the whole time.
constexpr auto HandshakeLimit = std::chrono::seconds(10);

// One client handshake to 127.0.0.1:aPort with a context built from aConfig.
Outcome clientHandshake(const TwspSSLConfig& aConfig, unsigned short aPort)
{
    std::unique_ptr<asio::ssl::context> context(wspTips::wspCreateSSLCTX(aConfig, nullptr));
    asio::io_context io;
    asio::ssl::stream<tcp::socket> stream(io, *context);
    Outcome outcome;
    // The handlers refer to locals of this function. They run only inside run_for below; those
    // still pending at the limit are destroyed with io without being called.
    stream.lowest_layer().async_connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), aPort), [&](const asio::error_code& aError) {
            if (aError)
                return;
            stream.async_handshake(
                asio::ssl::stream_base::client,
                [&](const asio::error_code& aHandshakeError) { outcome.ok = !aHandshakeError; });
        });
    io.run_for(HandshakeLimit);
    // Read after failures too: the SSL object keeps the reason for which verification refused the
    // peer's certificate.
    outcome.verifyResult = SSL_get_verify_result(stream.native_handle());
    if (outcome.ok) {
        outcome.protocol = SSL_get_version(stream.native_handle());
        outcome.cipher = SSL_get_cipher_name(stream.native_handle());
    }
    return outcome;
}

// A handshake of a bare OpenSSL client that accepts TLS 1.1 and any certificate: shows what the
// server itself is able to speak.
bool referenceHandshake(unsigned short aPort)
{
    // No verify mode is set on this context, so OpenSSL's default for a client, which goes on
    // whatever the certificate, stays in force.
    asio::ssl::context context(asio::ssl::context::tls_client);
    // OpenSSL 3 permits TLS 1.1 only at security level 0; lowering the minimum version alone would
    // not bring it back.
    SSL_CTX_set_security_level(context.native_handle(), 0);
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_1_VERSION);
    asio::io_context io;
    asio::ssl::stream<tcp::socket> stream(io, context);
    bool ok = false;
    stream.lowest_layer().async_connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), aPort), [&](const asio::error_code& aError) {
            if (!aError)
                stream.async_handshake(asio::ssl::stream_base::client,
                                       [&](const asio::error_code& e) { ok = !e; });
        });
    io.run_for(HandshakeLimit);
    return ok;
}

// Our server role against our client role in one I/O context: {server outcome, client outcome}.
std::pair<Outcome, Outcome> handshakeBetween(const TwspSSLConfig& aServer, const TwspSSLConfig& aClient)
{
    std::unique_ptr<asio::ssl::context> serverContext(wspTips::wspCreateSSLCTX(aServer, nullptr));
    std::unique_ptr<asio::ssl::context> clientContext(wspTips::wspCreateSSLCTX(aClient, nullptr));
    asio::io_context io;
    // Port 0 lets the system choose a free port, which the client reads back through
    // local_endpoint(). The acceptor already listens once constructed, so the connect below cannot
    // come too early.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    asio::ssl::stream<tcp::socket> serverStream(io, *serverContext);
    asio::ssl::stream<tcp::socket> clientStream(io, *clientContext);
    Outcome server;
    Outcome client;
    // Accept and connect are only started here. Each handshake needs the other side's answers, so
    // both have to progress in turn inside the one run_for call; a blocking handshake on this
    // thread would never end.
    acceptor.async_accept(serverStream.lowest_layer(), [&](const asio::error_code& aError) {
        if (!aError)
            serverStream.async_handshake(asio::ssl::stream_base::server,
                                         [&](const asio::error_code& e) { server.ok = !e; });
    });
    clientStream.lowest_layer().async_connect(acceptor.local_endpoint(), [&](const asio::error_code& aError) {
        if (!aError)
            clientStream.async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& e) {
                client.ok = !e;
                // A refused handshake leaves the other side waiting: close to end it.
                if (e)
                    clientStream.lowest_layer().close();
            });
    });
    io.run_for(HandshakeLimit);
    // Each outcome is read from its own stream, and verifyResult is that side's verdict on the
    // other: the server's concerns the client's certificate, the client's concerns the server's.
    for (auto* o : {&server, &client}) {
        auto& stream = o == &server ? serverStream : clientStream;
        o->verifyResult = SSL_get_verify_result(stream.native_handle());
        if (o->ok) {
            o->protocol = SSL_get_version(stream.native_handle());
            o->cipher = SSL_get_cipher_name(stream.native_handle());
        }
    }
    return {server, client};
}

// Gives each test newly made certificates and a client record with the defaults. Tests change
// client in place, and a change stays for the later handshakes of that test until
// keldDefaultTlsSettings is called again.
class TlsHandshake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        certs = TestCertificates::Create(dir.path());
        keldDefaultTlsSettings(client, certs.folder().string());
    }

    // s_server presenting aCertificate with aKey, plus further options.
    std::unique_ptr<OpenSslServer> serve(const std::string& aCertificate, const std::string& aKey,
                                         std::vector<std::string> aOptions = {})
    {
        // s_server gets its files through certs.path, whereas the settings records name theirs
        // without a folder, which keldDefaultTlsSettings was given separately.
        std::vector<std::string> args{"-cert", certs.path(aCertificate), "-key", certs.path(aKey)};
        args.insert(args.end(), aOptions.begin(), aOptions.end());
        return std::make_unique<OpenSslServer>(args);
    }

    // Declared before certs, which is created from its path: members are destroyed in reverse
    // order, so dir goes last.
    TempDir dir;
    TestCertificates certs;
    TwspSSLConfig client;
};

} // namespace

TEST_F(TlsHandshake, OnlyTls12And13AreSpoken)
{
    struct Case
    {
        int level;
        std::vector<std::string> serverOptions;
        bool ok;
        const char* protocol;
    };
    // Level 4 reaches both versions, 3 only TLS 1.3 and 2 only TLS 1.2. For example, a server with
    // default options settles on TLSv1.3 with level 4 but on TLSv1.2 with level 2, and one limited
    // to TLS 1.3 fails with level 2.
    const Case cases[] = {
        {4, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, false, ""},
        {4, {"-tls1_2"}, true, "TLSv1.2"},
        {4, {"-tls1_3"}, true, "TLSv1.3"},
        {4, {}, true, "TLSv1.3"},
        {3, {"-tls1_2"}, false, ""},
        {3, {"-tls1_3"}, true, "TLSv1.3"},
        {2, {"-tls1_3"}, false, ""},
        {2, {}, true, "TLSv1.2"},
    };
    for (const auto& c : cases) {
        const auto server = serve("server_cert.pem", "server_key.pem", c.serverOptions);
        client.protocolLevel = c.level;
        const Outcome outcome = clientHandshake(client, server->port());
        const std::string what = std::to_string(c.level) + " against " +
                                 (c.serverOptions.empty() ? std::string("default") : c.serverOptions[0]);
        EXPECT_EQ(c.ok, outcome.ok) << what;
        EXPECT_EQ(c.protocol, outcome.protocol) << what;
        // Run against the same server after the client's attempt: where a refusal is expected,
        // this shows that the cause lies in the client's settings and not in a server that failed
        // to start or cannot speak the version.
        EXPECT_TRUE(referenceHandshake(server->port())) << what << ": the server itself works";
    }
}

TEST_F(TlsHandshake, ServerCertificatesAcceptedAndRefused)
{
    struct Case
    {
        const char* certificate;
        // Applied on top of fresh defaults, so a row states only what differs from them.
        std::function<void(TwspSSLConfig&)> settings;
        bool ok;
        long verifyResult; // of a refusal
    };
    const auto none = [](TwspSSLConfig&) {};
    // The connection goes to the loopback address, so the name to compare with the certificate
    // comes from expectedHostName alone.
    const auto checkHost = [](TwspSSLConfig& c) {
        c.checkHostName = true;
        c.expectedHostName = "localhost";
    };
    const auto checkPurpose = [](TwspSSLConfig& c) { c.optionFlags = 1; };
    const auto crl = [](TwspSSLConfig& c) { c.crlMode = 1; };
    // Rows work in pairs. wrong_host_cert.pem passes with none and fails with checkHost, so the
    // setting makes the difference; server_cert.pem passes with checkHost, so the check does not
    // simply refuse everything.
    const Case cases[] = {
        {"server_cert.pem", none, true, X509_V_OK},
        // A server that presents the client's own certificate, which the library accepts.
        {"client_cert.pem", none, false, X509_V_ERR_APPLICATION_VERIFICATION},
        {"expired_cert.pem", none, false, X509_V_ERR_CERT_HAS_EXPIRED},
        {"not_yet_valid_cert.pem", none, false, X509_V_ERR_CERT_NOT_YET_VALID},
        {"self_signed_cert.pem", none, false, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
        {"foreign_server_cert.pem", none, false, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        // The client runs without the host-name check unless it is asked for.
        {"wrong_host_cert.pem", none, true, X509_V_OK},
        {"wrong_host_cert.pem", checkHost, false, X509_V_ERR_HOSTNAME_MISMATCH},
        {"server_cert.pem", checkHost, true, X509_V_OK},
        // Purpose: only with bit 0 of optionFlags; bit 1 has no effect.
        {"client_purpose_server_cert.pem", none, true, X509_V_OK},
        {"client_purpose_server_cert.pem", [](TwspSSLConfig& c) { c.optionFlags = 2; }, true, X509_V_OK},
        {"client_purpose_server_cert.pem", checkPurpose, false, X509_V_ERR_INVALID_PURPOSE},
        {"server_cert.pem", checkPurpose, true, X509_V_OK},
        // Revocation: only with crlMode 1.
        {"revoked_cert.pem", none, true, X509_V_OK},
        {"revoked_cert.pem", crl, false, X509_V_ERR_CERT_REVOKED},
        {"server_cert.pem", crl, true, X509_V_OK},
    };
    for (const auto& c : cases) {
        // A server needs the private key that belongs to its certificate. client_cert.pem has its
        // own; the other certificates in the table are served with server_key.pem.
        const bool ownKey = std::string(c.certificate) == "client_cert.pem";
        const auto server = serve(c.certificate, ownKey ? "client_key.pem" : "server_key.pem");
        // Must come before the row's settings: without the reset, a host-name, purpose or
        // revocation check from one row would still be on in the next.
        keldDefaultTlsSettings(client, certs.folder().string());
        c.settings(client);
        const Outcome outcome = clientHandshake(client, server->port());
        EXPECT_EQ(c.ok, outcome.ok) << c.certificate;
        EXPECT_EQ(c.verifyResult, outcome.verifyResult) << c.certificate;
    }
}

TEST_F(TlsHandshake, CaFolderAndDerFilesVerifyLikeTheCaFile)
{
    // This server stays up for the whole test, so apart from the revoked case the outcomes differ
    // through the client's settings alone.
    const auto server = serve("server_cert.pem", "server_key.pem");
    client.caMode = 1;
    EXPECT_TRUE(clientHandshake(client, server->port()).ok);

    // Takes caMode back to its default, so that the DER files are tried without the setting of the
    // round before.
    keldDefaultTlsSettings(client, certs.folder().string());
    // One format setting covers the CA, the certificate and the private key, so the three names
    // have to change together with it.
    client.fileFormat = 1;
    client.caFile = "ca_cert.der";
    client.certificateFile = "client_cert.der";
    client.privateKeyFile = "client_key.der";
    EXPECT_TRUE(clientHandshake(client, server->port()).ok);

    // DER revocation lists are read with fileFormat 1 as well.
    client.crlMode = 1;
    client.crlDirectory = "der_crl_repository";
    EXPECT_TRUE(clientHandshake(client, server->port()).ok);
    {
        // The success above does not show that a list was consulted; CERT_REVOKED can only come
        // from a list that was found and read.
        const auto revoked = serve("revoked_cert.pem", "server_key.pem");
        const Outcome outcome = clientHandshake(client, revoked->port());
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(X509_V_ERR_CERT_REVOKED, outcome.verifyResult);
    }

    // Without a CA nothing verifies.
    keldDefaultTlsSettings(client, certs.folder().string());
    // The reset has restored the PEM file names and turned the DER settings off, so caMode is the
    // only departure from the defaults here.
    client.caMode = 7;
    const Outcome outcome = clientHandshake(client, server->port());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, outcome.verifyResult);
}

TEST_F(TlsHandshake, ClientCertificateIsSentWhenTheServerAsks)
{
    // With a capital V, s_server demands a client certificate instead of merely asking for one;
    // the 1 is the verification depth, and -CAfile names the CA it checks against.
    const auto server =
        serve("server_cert.pem", "server_key.pem", {"-Verify", "1", "-CAfile", certs.path("ca_cert.pem")});
    EXPECT_TRUE(clientHandshake(client, server->port()).ok);
}

TEST_F(TlsHandshake, ServerRoleSpeaksWithTheClientRole)
{
    // Starts from the same defaults as the client; role 0 and the server's own certificate and key
    // turn the record into the server side.
    TwspSSLConfig server;
    keldDefaultTlsSettings(server, certs.folder().string());
    server.role = 0;
    server.certificateFile = "server_cert.pem";
    server.privateKeyFile = "server_key.pem";
    server.dhFileCount = 1;
    server.serverGroups = "P-256:X25519";
    server.serverCipherList = transport_test::serverCipherOfThisLibrary();

    // TLS 1.2 with the server's cipher (DHE where the library has it); TLS 1.3 with the
    // library's suites.
    server.protocolLevel = 2;
    // The client keeps its default level, so it is the server's level 2 that holds the connection
    // to TLS 1.2.
    auto [serverSide, clientSide] = handshakeBetween(server, client);
    EXPECT_TRUE(serverSide.ok);
    EXPECT_TRUE(clientSide.ok);
    EXPECT_EQ("TLSv1.2", clientSide.protocol);
    // SSL_get_cipher_name gives the one negotiated cipher, so this comparison holds only while
    // serverCipherList is a single name in OpenSSL's spelling.
    EXPECT_EQ(server.serverCipherList, clientSide.cipher);

    server.protocolLevel = 4;
    std::tie(serverSide, clientSide) = handshakeBetween(server, client);
    EXPECT_TRUE(serverSide.ok);
    EXPECT_EQ("TLSv1.3", clientSide.protocol);

    // The server's purpose check asks for a client certificate: one made for servers only is
    // refused with bit 0 of optionFlags and accepted without it.
    client.certificateFile = "wrong_host_cert.pem";
    // wrong_host_cert.pem belongs to server_key.pem, as in the certificate table, so the key has
    // to change along with the certificate.
    client.privateKeyFile = "server_key.pem";
    server.optionFlags = 1;
    std::tie(serverSide, clientSide) = handshakeBetween(server, client);
    // Only the server's outcome is checked. The server is still at level 4, hence TLS 1.3, where a
    // client can finish its handshake before the server has judged the client's certificate.
    EXPECT_FALSE(serverSide.ok);
    EXPECT_EQ(X509_V_ERR_INVALID_PURPOSE, serverSide.verifyResult);
    // The same certificate passes once the bit is cleared, so its purpose was the only ground for
    // the refusal.
    server.optionFlags = 0;
    std::tie(serverSide, clientSide) = handshakeBetween(server, client);
    EXPECT_TRUE(serverSide.ok);

    // Both sides with one certificate: the client, which sees the server's first, refuses it.
    client.certificateFile = "server_cert.pem";
    // privateKeyFile is still server_key.pem from the step above, which fits server_cert.pem as
    // well.
    std::tie(serverSide, clientSide) = handshakeBetween(server, client);
    // The server fails as a consequence: the client breaks off and its handler closes the socket,
    // so the server's read ends instead of waiting for the limit. The reason is therefore read
    // from the client's side.
    EXPECT_FALSE(serverSide.ok);
    EXPECT_FALSE(clientSide.ok);
    EXPECT_EQ(X509_V_ERR_APPLICATION_VERIFICATION, clientSide.verifyResult);
}
