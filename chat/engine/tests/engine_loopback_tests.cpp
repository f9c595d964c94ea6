// The engine against the loopback test server over real TLS, tunnel and plain TCP connections:
// what the server sees of the scheme, port and marker rules, of the send gate and of the plain
// payloads; the receive path's logging on live sessions; a redirect between two instances.
#include "KeldDirectory.h"
#include "KeldServer.h"
#include "TlsFixture.h"
#include "engine_fake_session.h"

#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

keldpeer::PeerOptions serverOptions()
{
    keldpeer::PeerOptions o = tlsfixture::peerOptions();
    o.tunnelMarker = 6;
    return o;
}

struct EngineLoopback : ::testing::Test
{
    void SetUp() override
    {
        PasswordMechanism::Initialise();
        engine = std::make_unique<TKeldEngine>();
        engine->FListener = &listener;
        engine->FLogLevel = 0;
        engine->FTlsSettings = tlsfixture::clientSettings();
    }
    void TearDown() override
    {
        engine.reset();
        if (HasFailure() && std::getenv("ENGINE_TEST_LOG"))
            for (const auto& l : listener.Logs())
                std::fprintf(stderr, "[%d/%d] %s\n", l.level, l.tag, l.line.c_str());
    }

    std::unique_ptr<TMessageKELD_AUTH_REQ> signInSeen(keldserver::KeldServer& aServer, std::size_t aFrom = 0)
    {
        auto m = aServer.waitFor(MSGT_KELD_AUTH_REQ, 20s, aFrom);
        auto request = std::make_unique<TMessageKELD_AUTH_REQ>();
        if (m)
            request->Decode(m->body);
        else
            ADD_FAILURE() << "no sign-in reached the server";
        return request;
    }
    bool connected()
    {
        return waitUntil([&] { return engine->FConnectionStatus.load() == Connected; });
    }

    RecordingListener listener;
    std::unique_ptr<TKeldEngine> engine;
};

TEST_F(EngineLoopback, SignsInOverTlsOnTheTlsPort)
{
    keldserver::KeldServer server(serverOptions());
    engine->FServerUrl = "TLS://127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    ASSERT_TRUE(engine->SendAuthReqMessage());
    const auto request = signInSeen(server);
    EXPECT_EQ(request->PortI.get(), server.tlsPort());
    EXPECT_EQ(request->Cookie.get(), "");
    EXPECT_EQ(request->Capabilities.get(), "13");
    ASSERT_TRUE(connected());
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_FALSE(received[0].plain);
    EXPECT_EQ(server.peer().waitForConnection(0)->kind(), keldpeer::PeerConnection::Kind::Tls);
    EXPECT_EQ(listener.Find("TKeldEngine::SendBaseMessage: Starting thread").size(), 1u);
}

// The owner's shutdown at the plug-in's end: the session and its I/O thread are gone at once
// (nothing of the engine runs while the process's static objects go), nothing reaches the
// listener any more, and no later request makes a new session.
TEST_F(EngineLoopback, AShutDownEngineHasNoSessionThreadAndMakesNoNewSession)
{
    keldserver::KeldServer server(serverOptions());
    engine->FServerUrl = "TLS://127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(connected());
    ASSERT_TRUE(engine->FIoHolder && engine->FIoHolder->thread.joinable());
    engine->Shutdown();
    EXPECT_EQ(engine->FIoHolder, nullptr);
    EXPECT_EQ(engine->FTalk, nullptr);
    EXPECT_EQ(engine->FListener, nullptr);
    const std::size_t logged = listener.Logs().size();
    EXPECT_FALSE(engine->SendAuthReqMessage());
    EXPECT_EQ(engine->FTalk, nullptr);
    EXPECT_EQ(engine->FIoHolder, nullptr);
    EXPECT_EQ(listener.Logs().size(), logged);
    EXPECT_EQ(server.received().size(), 1u);
    engine->Shutdown(); // a second time, and the destructor after it, change nothing
}

TEST_F(EngineLoopback, NoLogLineCarriesThePasswordOrTheCookies)
{
    keldserver::KeldServer server(serverOptions());
    server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
        return std::vector<keldserver::Outgoing>{
            {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, 5, "session-cookie-value")}};
    });
    engine->FServerUrl = "127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    engine->FUserName = "someone";
    engine->FPassword = "password-value";
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(connected());
    EXPECT_EQ(signInSeen(server)->UserPwd.get(), "password-value");
    server.redirect(0, "127.0.0.1", server.tlsPort(), "redirect-cookie-value");
    ASSERT_TRUE(server.waitFor(MSGT_KELD_AUTH_REQ, 5s, 1));
    ASSERT_TRUE(connected());
    for (const auto& l : listener.Logs())
        for (const char* secret : {"password-value", "session-cookie-value", "redirect-cookie-value"})
            EXPECT_EQ(l.line.find(secret), std::string::npos) << l.line;
}

TEST_F(EngineLoopback, SignsInToTheDirectoryServiceWithAUsersPassword)
{
    keldserver::KeldServer server(serverOptions());
    auto directory = keldserver::KeldDirectory::fromText(
        "user 101 alice 83660360706197D47F75DAAD19EA7E8A900EE1A5 Alice Archer\n"
        "user 102 bob 6CE5A08E025EC3C5CD8CF5D3C8582101CFA16B53 Bob Baker\n"
        "contact 101 102\n");
    directory.serve(server);
    engine->FServerUrl = "127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    engine->SetUserName("alice");
    engine->FPassword = "alice-pw";
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(connected());
    {
        auto lock = engine->Lock();
        EXPECT_EQ(engine->FMyDbId, 101);
    }
    EXPECT_TRUE(waitUntil([&] { return !listener.Find("TMessageKELD_FORCE_PREF: ").empty(); }));
}

TEST_F(EngineLoopback, RequestsWhileTheTransportWritesAndLogsNeverDeadlock)
{
    // The channel logs and reports while it holds its queue lock; requests take that lock under
    // the engine's. Many requests against a busy channel find any wait of one for the other.
    keldserver::KeldServer server(serverOptions());
    engine->FServerUrl = "127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(connected());
    std::atomic<bool> done{false};
    std::thread requests([&] {
        for (int i = 0; i < 400; ++i)
            engine->SendBaseMessage("", MSGT_KELD_PROFILE_REQ);
        done = true;
    });
    for (int i = 0; i < 50; ++i)
        server.push(0, 4, "");
    const bool finished = waitUntil([&] { return done.load(); }, 30s);
    if (!finished) {
        // A deadlock: nothing can end the test cleanly.
        ADD_FAILURE() << "requests did not finish";
        std::_Exit(1);
    }
    requests.join();
    EXPECT_TRUE(waitUntil([&] { return server.count(MSGT_KELD_PROFILE_REQ) > 0; }));
}

TEST_F(EngineLoopback, TunnelModeWritesMarkerSixBeforeTls)
{
    keldserver::KeldServer server(serverOptions());
    engine->FServerUrl = "127.0.0.1";
    engine->FCommMode = 1;
    engine->FTunnelPort = server.tunnelPort();
    ASSERT_TRUE(engine->SendAuthReqMessage());
    signInSeen(server);
    ASSERT_TRUE(connected());
    EXPECT_EQ(server.peer().waitForConnection(0)->kind(), keldpeer::PeerConnection::Kind::Tunnel);
    EXPECT_EQ(server.peer().refusedTunnels(), 0u);
}

TEST_F(EngineLoopback, PlainTcpCarriesTheEncipheredHexTextOnTheTcpPort)
{
    keldserver::KeldServer server(serverOptions());
    engine->FAllowUnencrypted = true;
    engine->FServerUrl = "tcp://127.0.0.1";
    engine->FTcpPort = server.plainPort();
    ASSERT_TRUE(engine->SendAuthReqMessage());
    const auto request = signInSeen(server);
    EXPECT_EQ(request->PortI.get(), server.plainPort());
    ASSERT_TRUE(connected());
    const auto m = server.received().at(0);
    EXPECT_TRUE(m.plain);
    EXPECT_EQ(m.payload.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(PasswordMechanism::Decrypt(m.payload), keldserver::KeldServer::frame(1, m.body));
    EXPECT_EQ(listener.Find("signing in over an unencrypted connection").size(), 1u);

    // A request once connected, and the server's answer deciphered by the engine.
    EXPECT_EQ(engine->SendBaseMessage("", MSGT_KELD_PROFILE_REQ), 0);
    EXPECT_TRUE(server.waitFor(MSGT_KELD_PROFILE_REQ));
    server.push(0, 4, "");
    EXPECT_TRUE(waitUntil([&] { return !listener.Find("Unknown message type #4").empty(); }));
}

TEST_F(EngineLoopback, TheGateKeepsRequestsOffTheWireWhileConnecting)
{
    keldserver::KeldServer server(serverOptions());
    server.dropType(MSGT_KELD_AUTH_REQ);
    engine->FServerUrl = "127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    ASSERT_TRUE(engine->SendAuthReqMessage());
    EXPECT_EQ(engine->SendBaseMessage("", MSGT_KELD_CHANGE_ST_REQ), 1);
    signInSeen(server);
    // While the sign-in stays unanswered nothing else happens on the wire to wait for: only a
    // bounded wait can show that the gated request stays off it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(engine->FConnectionStatus.load(), Connecting);
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].code, MSGT_KELD_AUTH_REQ);
}

TEST_F(EngineLoopback, UnknownTypesAndWrongVersionsAreLoggedAndTheSessionLivesOn)
{
    keldserver::KeldServer server(serverOptions());
    engine->FServerUrl = "127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(connected());
    server.push(0, 4, "");
    server.pushPayload(0, keldserver::KeldServer::frame(31, "", 2));
    server.push(0, MSGT_KELD_KILL_CLIENTMM, "");
    ASSERT_TRUE(waitUntil([&] { return !listener.Find("TMessageKELD_KILL_CLIENTMM: ").empty(); }));
    const auto unknown = listener.Find("TKeldEngine::ManageReceivedMessage => Unknown message type #4");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].level, 5);
    const auto raised = listener.Find("TKeldEngine::ManageBaseMessage => raised: ");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].level, 6);
    EXPECT_EQ(raised[0].tag, 107);
    EXPECT_EQ(engine->FConnectionStatus.load(), Connected);
    EXPECT_EQ(engine->SendBaseMessage("", MSGT_KELD_PROFILE_REQ), 0);
    EXPECT_TRUE(server.waitFor(MSGT_KELD_PROFILE_REQ));
}

TEST_F(EngineLoopback, ALostConnectionIsReportedAsDisconnectedByTheServer)
{
    keldserver::KeldServer server(serverOptions());
    engine->FServerUrl = "127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(connected());
    server.disconnect(0);
    ASSERT_TRUE(waitUntil([&] { return !listener.Reports().empty(); }, 10s));
    EXPECT_EQ(listener.Reports()[0], std::make_pair(1, std::string("You have been disconnected by server")));
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(engine->FCookie, "");
}

TEST_F(EngineLoopback, ARedirectGivesExactlyOneNewSignInWithItsCookie)
{
    keldserver::KeldServer first(serverOptions());
    keldserver::KeldServer second(serverOptions());
    engine->FServerUrl = "127.0.0.1";
    engine->FTlsPort = first.tlsPort();
    ASSERT_TRUE(engine->SendAuthReqMessage());
    ASSERT_TRUE(connected());
    first.redirect(0, "127.0.0.1", second.tlsPort(), "redirect-cookie");
    const auto request = signInSeen(second);
    EXPECT_EQ(request->Cookie.get(), "redirect-cookie");
    EXPECT_EQ(request->PortI.get(), second.tlsPort());
    ASSERT_TRUE(connected());
    // A second sign-in, to either server, would come on a connection of its own, which no
    // later event of this session orders: only a bounded wait can show that it stays away.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(second.count(MSGT_KELD_AUTH_REQ), 1u);
    EXPECT_EQ(first.count(MSGT_KELD_AUTH_REQ), 1u);
    EXPECT_TRUE(listener.Reports().empty());
    auto lock = engine->Lock();
    EXPECT_EQ(engine->FRedirectCookie, "");
    EXPECT_FALSE(engine->FRedirectPending.load());
}

TEST_F(EngineLoopback, AMissingCertificateFileIsATlsFailureThatAllowsTheNextSignIn)
{
    keldserver::KeldServer server(serverOptions());
    engine->FTlsSettings.certificateFile = "no-such-file.pem";
    engine->FServerUrl = "127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    EXPECT_FALSE(engine->SendAuthReqMessage());
    EXPECT_EQ(engine->FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(engine->FConnectionError, DISCONNECTING_BY_TLS_FAILURE);
    ASSERT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(listener.Reports()[0].first, 10);

    engine->FTlsSettings = tlsfixture::clientSettings();
    engine->FServerUrl = "127.0.0.1";
    ASSERT_TRUE(engine->SendAuthReqMessage());
    EXPECT_TRUE(connected());
}

} // namespace

// The server's certificate is checked against the host name as configured, not against the
// address that name resolves to: a certificate naming only "localhost" serves a client
// configured with "localhost", and is refused to one configured with "127.0.0.1".
TEST_F(EngineLoopback, TheCertificateIsCheckedAgainstTheConfiguredHostName)
{
    keldpeer::PeerOptions options = serverOptions();
    options.certificateFile = tlsfixture::file("dns_only_cert.pem");
    {
        keldserver::KeldServer server(options);
        engine->FServerUrl = "localhost";
        engine->FTlsPort = server.tlsPort();
        ASSERT_TRUE(engine->SendAuthReqMessage());
        signInSeen(server);
        EXPECT_TRUE(connected());
    }
    engine.reset();
    engine = std::make_unique<TKeldEngine>();
    engine->FListener = &listener;
    engine->FLogLevel = 0;
    engine->FTlsSettings = tlsfixture::clientSettings();
    keldserver::KeldServer server(options);
    engine->FServerUrl = "127.0.0.1";
    engine->FTlsPort = server.tlsPort();
    engine->SendAuthReqMessage();
    EXPECT_FALSE(server.waitFor(MSGT_KELD_AUTH_REQ, 3s).has_value());
    EXPECT_NE(engine->FConnectionStatus.load(), Connected);
}
