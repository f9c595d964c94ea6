// The connection state machine, the receive dispatch and the send path of the engine, driven
// through a transport session that keeps what it is handed.
#include "engine_fake_session.h"

#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"

#include <gtest/gtest.h>

namespace {

struct EngineConnection : ::testing::Test
{
    void SetUp() override
    {
        PasswordMechanism::Initialise();
        engine.FTalkFactory = fakeFactory(wire, &talk);
        engine.FListener = &listener;
        engine.FLogLevel = 0;
    }

    // A received frame as the transport hands it on a TLS connection.
    void receive(int aCode, const std::string& aBody)
    {
        TKeldFrame frame;
        frame.Type = aCode;
        frame.Body = aBody;
        engine.ManageBaseMessage(frame.Encode());
    }
    void connect()
    {
        engine.FServerUrl = "127.0.0.1";
        ASSERT_TRUE(engine.SendAuthReqMessage());
        TMessageKELD_AUTH_REPLY reply;
        reply.Result = 0;
        reply.DbId = 7;
        reply.Cookie = "session-cookie";
        receive(2, reply.Encode());
        ASSERT_EQ(engine.FConnectionStatus.load(), Connected);
        listener.Clear();
    }

    std::shared_ptr<FakeWire> wire = std::make_shared<FakeWire>();
    FakeTalk* talk = nullptr;
    RecordingListener listener;
    TKeldEngine engine;
};

TEST_F(EngineConnection, SchemePortAndMarkerFollowTheServerAddress)
{
    struct Row
    {
        const char* url;
        int commMode;
        bool tls;
        int port;
        int marker;
    };
    const Row rows[] = {
        {"TCP://127.0.0.1", 0, false, 8010, 0}, {"tls://127.0.0.1", 0, true, 9010, 0},
        {"127.0.0.1", 0, true, 9010, 0},        {"tcp://127.0.0.1", 1, false, 8010, 3},
        {"tls://127.0.0.1", 1, true, 9010, 6},  {"127.0.0.1", 1, true, 9010, 6},
    };
    for (const Row& r : rows) {
        engine.ReInit();
        engine.FAllowUnencrypted = true;
        engine.FServerUrl = r.url;
        engine.FCommMode = r.commMode;
        ASSERT_TRUE(engine.PrepareForConnection()) << r.url;
        EXPECT_EQ(engine.FUseTls, r.tls) << r.url;
        EXPECT_EQ(engine.FServerPort, r.port) << r.url;
        EXPECT_EQ(engine.FTunnelMarker, r.marker) << r.url;
        EXPECT_EQ(engine.FServerUrl, "127.0.0.1") << r.url;
        EXPECT_EQ(engine.FTalkAddress.host, "127.0.0.1");
        EXPECT_EQ(engine.FTalkAddress.port, r.port);
        EXPECT_EQ(wire->tunnelMarker, r.marker);
        EXPECT_EQ(wire->lastHadTls, r.tls);
        EXPECT_EQ(engine.FConnectionStatus.load(), Connecting);
    }
}

TEST_F(EngineConnection, PlainTcpIsRefusedUnlessAllowedAndWarnsWhenAllowed)
{
    engine.FServerUrl = "tcp://127.0.0.1";
    EXPECT_FALSE(engine.PrepareForConnection());
    EXPECT_EQ(engine.FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(wire->sessionsCreated, 0);
    ASSERT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(listener.Reports()[0].first, DISCONNECTING_BY_TLS_FAILURE);
    EXPECT_EQ(listener.Reports()[0].second, "Unencrypted connections to the server are not allowed");

    engine.ReInit();
    listener.Clear();
    engine.FAllowUnencrypted = true;
    engine.FServerUrl = "tcp://127.0.0.1";
    EXPECT_TRUE(engine.PrepareForConnection());
    const auto warnings = listener.Find("unencrypted connection");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, 4);
}

TEST_F(EngineConnection, PreparationWhileConnectingOrConnectedChangesNothing)
{
    for (int status : {Connecting, Connected, Disconnecting}) {
        engine.FConnectionStatus = status;
        engine.FServerUrl = "tls://127.0.0.1";
        EXPECT_FALSE(engine.PrepareForConnection());
        EXPECT_EQ(engine.FConnectionStatus.load(), status);
        EXPECT_EQ(engine.FServerUrl, "tls://127.0.0.1");
    }
    EXPECT_EQ(wire->sessionsCreated, 0);
    EXPECT_EQ(listener.Find("not in NotConnected status, returning.").size(), 3u);
}

TEST_F(EngineConnection, AnUnknownHostEndsAtNotConnectedWithReasonTwo)
{
    engine.FServerUrl = "no-such-host.invalid";
    EXPECT_FALSE(engine.PrepareForConnection());
    EXPECT_EQ(engine.FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(engine.FConnectionError, DISCONNECTING_BY_WRONG_SERVER);
    ASSERT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(listener.Reports()[0], std::make_pair(2, std::string("The server is not reacheable")));
    EXPECT_EQ(listener.Find("Can't get info from addr: no-such-host.invalid").size(), 1u);
}

TEST_F(EngineConnection, ProxyModeAndProxySettings)
{
    // Outside tunnel mode the transport goes to proxy mode and nothing is asked.
    engine.FServerUrl = "127.0.0.1";
    engine.FUseProxy = true;
    ASSERT_TRUE(engine.PrepareForConnection());
    EXPECT_EQ(wire->modes, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(wire->proxyPort, -1);

    // Tunnel mode with a listener that has no proxy settings: reason 7, no attempt.
    engine.ReInit();
    wire->modes.clear();
    engine.FServerUrl = "127.0.0.1";
    engine.FCommMode = 1;
    engine.FUseProxy = true;
    EXPECT_FALSE(engine.PrepareForConnection());
    EXPECT_EQ(engine.FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(engine.FConnectionError, DISCONNECTING_BY_PROXY_ERROR);
    ASSERT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(listener.Reports()[0].second, "Proxy is not properly set up in system preferences");
    EXPECT_EQ(wire->sentCount(), 0u);

    engine.ReInit();
    listener.proxyAnswer = true;
    engine.FServerUrl = "127.0.0.1";
    engine.FCommMode = 1;
    engine.FUseProxy = true;
    ASSERT_TRUE(engine.PrepareForConnection());
    EXPECT_EQ(wire->proxyHost, "127.0.0.1");
    EXPECT_EQ(wire->proxyPort, 3128);
}

TEST_F(EngineConnection, AFailedSessionCreationFailsThePreparation)
{
    wire->createNothing = true;
    engine.FServerUrl = "127.0.0.1";
    EXPECT_FALSE(engine.PrepareForConnection());
    EXPECT_EQ(engine.FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(engine.FConnectionError, DISCONNECTING_BY_UNKNOWN);
    ASSERT_EQ(listener.Errors().size(), 1u);
    EXPECT_EQ(listener.Errors()[0].rfind("ERROR => TKeldEngine::TalkInitialize => raised: ", 0), 0u);
    ASSERT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(listener.Reports()[0].first, DISCONNECTING_BY_UNKNOWN);
    EXPECT_FALSE(engine.SendAuthReqMessage());
}

TEST_F(EngineConnection, ATlsSetUpFailureLeavesNoSessionAndAllowsTheNextSignIn)
{
    wire->failTlsInSend = true;
    engine.FServerUrl = "127.0.0.1";
    EXPECT_FALSE(engine.SendAuthReqMessage());
    EXPECT_EQ(engine.FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(engine.FConnectionError, DISCONNECTING_BY_TLS_FAILURE);
    ASSERT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(listener.Reports()[0], std::make_pair(10, std::string("TLS connection problem")));

    wire->failTlsInSend = false;
    EXPECT_TRUE(engine.SendAuthReqMessage());
    EXPECT_EQ(wire->sentCount(), 1u);
}

TEST_F(EngineConnection, TheSendGateLetsOnlySignInCodesOutBeforeTheConnectionIsUp)
{
    // Not connected and no session: a gated code is refused before the session is looked at.
    EXPECT_EQ(engine.SendBaseMessage("x", 19), 1);
    EXPECT_EQ(engine.SendBaseMessage("x", 1), 2);
    EXPECT_EQ(listener.Find("TKeldEngine::SendBaseMessage => FTalk==nullptr !!!").size(), 1u);

    engine.FServerUrl = "127.0.0.1";
    ASSERT_TRUE(engine.PrepareForConnection());
    EXPECT_EQ(engine.SendBaseMessage("x", 19), 1);
    EXPECT_EQ(wire->sentCount(), 0u);
    EXPECT_EQ(listener.Find("FConnectionStatus != Connected, AUTH first !!!").size(), 2u);
    for (int code : {1, 63, 74})
        EXPECT_EQ(engine.SendBaseMessage("x", code), 0) << code;
    EXPECT_EQ(wire->sentCount(), 3u);
    EXPECT_EQ(listener.Find("TKeldEngine::SendBaseMessage: Starting thread").size(), 1u);
    for (const auto& packet : wire->sent) {
        EXPECT_EQ(packet.timeout, 30000);
        EXPECT_EQ(packet.type, 0);
        EXPECT_EQ(packet.flags, 0);
    }
}

TEST_F(EngineConnection, PayloadsAreTheFrameOnTlsAndItsEncipheredHexTextOnPlainTcp)
{
    // The 6-byte header: version 3, the type, the body length big-endian.
    const std::string expected = std::string("\x03\x01\x00\x00\x00\x04", 6) + "body";

    engine.FServerUrl = "127.0.0.1";
    ASSERT_TRUE(engine.PrepareForConnection());
    ASSERT_EQ(engine.SendBaseMessage("body", 1), 0);
    EXPECT_EQ(wire->sent.back().payload, expected);

    engine.SendQuitMessage();
    engine.FAllowUnencrypted = true;
    engine.FServerUrl = "tcp://127.0.0.1";
    ASSERT_TRUE(engine.PrepareForConnection());
    ASSERT_EQ(engine.SendBaseMessage("body", 1), 0);
    const std::string hex = wire->sent.back().payload;
    EXPECT_EQ(hex.size(), expected.size() * 2);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(HexToBytes(hex), expected);
    EXPECT_EQ(PasswordMechanism::Decrypt(hex), expected);
}

TEST_F(EngineConnection, ThePlainReceivePathDeciphersTheHexTextFirst)
{
    engine.FAllowUnencrypted = true;
    engine.FServerUrl = "tcp://127.0.0.1";
    ASSERT_TRUE(engine.PrepareForConnection());
    TKeldFrame frame;
    frame.Type = 4;
    engine.ManageBaseMessage(PasswordMechanism::EncryptToHex(frame.Encode()));
    EXPECT_EQ(listener.Find("Unknown message type #4").size(), 1u);
    engine.ManageBaseMessage(frame.Encode()); // not hex text: dropped
    EXPECT_EQ(listener.Find("TKeldEngine::ManageBaseMessage => raised: ").size(), 1u);
}

TEST_F(EngineConnection, UnknownTypesAndBadVersionsAreLoggedAndTheSessionLivesOn)
{
    connect();
    receive(4, "");
    receive(1, "");
    std::string wrongVersion = std::string("\x02\x04\x00\x00\x00\x00", 6);
    engine.ManageBaseMessage(wrongVersion);
    std::string unknownCode = std::string("\x03\xC8\x00\x00\x00\x00", 6);
    engine.ManageBaseMessage(unknownCode);

    auto unknown = listener.Find("TKeldEngine::ManageReceivedMessage => Unknown message type #");
    ASSERT_EQ(unknown.size(), 3u);
    EXPECT_EQ(unknown[0].line, "TKeldEngine::ManageReceivedMessage => Unknown message type #4");
    EXPECT_EQ(unknown[0].level, 5);
    EXPECT_EQ(unknown[1].line, "TKeldEngine::ManageReceivedMessage => Unknown message type #1");
    EXPECT_EQ(unknown[2].line, "TKeldEngine::ManageReceivedMessage => Unknown message type #200");
    EXPECT_EQ(listener.Find("Processing unknown").size(), 1u);
    EXPECT_EQ(listener.Find("Processing MSGT_KELD_AUTH_REQ").size(), 1u);
    auto raised = listener.Find("TKeldEngine::ManageBaseMessage => raised: ");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].level, 6);
    EXPECT_EQ(raised[0].tag, 107);
    EXPECT_EQ(engine.FConnectionStatus.load(), Connected);
    EXPECT_EQ(engine.SendBaseMessage("x", 19), 0);
}

TEST_F(EngineConnection, AHandlerOutsideConnectedLogsNotConnectedAndChangesNothing)
{
    engine.FUseTls = true;
    engine.FConnectionStatus = Disconnecting;
    receive(31, "");
    const auto lines = listener.Find("TKeldEngine::ReceivedKillClient => Not connected!");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 5);
    EXPECT_EQ(listener.Find("TKeldEngine::ReceivedKillClient => TMessageKELD_KILL_CLIENTMM: ").size(), 1u);
    EXPECT_EQ(engine.FConnectionStatus.load(), Disconnecting);
}

TEST_F(EngineConnection, ABodyTheClassCannotDecodeIsLoggedWithItsCode)
{
    connect();
    receive(2, "not=a?valid=body=at=all");
    receive(51, "\x01\x02");
    const auto lines = listener.Find("TKeldEngine::ManageReceivedMessage => While processing message type #");
    for (const auto& l : lines)
        EXPECT_EQ(l.level, 6);
    EXPECT_EQ(engine.FConnectionStatus.load(), Connected);
}

struct HandleRow
{
    TwspCommHand event;
    int status;
    bool redirect;
    int newStatus;
    int newReason;
    bool reported;
    bool redirectAfter;
};

TEST_F(EngineConnection, ChannelEventsTable)
{
    const HandleRow rows[] = {
        {wspCommHandNIL, Connected, true, Connected, 0, false, false},
        {wspCommHandACK, Connected, true, Connected, 0, false, true},
        {wspCommHandNAK, Connected, false, Disconnecting, 0, false, false},
        {wspCommHandNAK, Connecting, false, Disconnecting, 2, false, false},
        {wspCommHandNAK, Disconnecting, false, NotConnected, 12, false, false},
        {wspCommHandNAK, NotConnected, false, NotConnected, 0, false, false},
        {wspCommHandNAK, Connected, true, Connected, 0, false, false},
        {wspCommHandTIM, NotConnected, true, Disconnecting, 9, false, false},
        {wspConnectTIM, Connected, false, Disconnecting, 2, false, false},
        {wspTLSError, Connecting, false, Disconnecting, 10, true, false},
        {static_cast<TwspCommHand>(9), Connected, false, Connected, 0, false, false},
    };
    for (const HandleRow& r : rows) {
        listener.Clear();
        engine.FConnectionStatus = r.status;
        engine.FConnectionError = 0;
        engine.FRedirectPending = r.redirect;
        engine.FRedirectCookie = r.redirect ? "c" : "";
        engine.OnTalkHandle(nullptr, nullptr, 0, r.event);
        EXPECT_EQ(engine.FConnectionStatus.load(), r.newStatus) << r.event << "/" << r.status;
        EXPECT_EQ(engine.FConnectionError, r.newReason) << r.event << "/" << r.status;
        EXPECT_EQ(engine.FRedirectPending.load(), r.redirectAfter) << r.event;
        EXPECT_EQ(engine.FRedirectCookie.empty(), !r.redirectAfter) << r.event;
        if (r.reported) {
            ASSERT_EQ(listener.Reports().size(), 1u);
            EXPECT_EQ(listener.Reports()[0], std::make_pair(10, std::string("TLS connection problem")));
        } else {
            EXPECT_TRUE(listener.Reports().empty()) << r.event;
        }
    }
    EXPECT_EQ(listener.Find("TKeldEngine::OnTalkHandle => unknown error").size(), 1u);
}

TEST_F(EngineConnection, SendErrorsTable)
{
    struct Row
    {
        int status;
        int code;
        int reason;
        const char* text;
        bool reported;
    };
    const Row rows[] = {
        {Connecting, 10057, 3, "The server is not reacheable", true},
        {Connecting, 10054, 12, "", true},
        {Connected, 10049, 6, "You have been disconnected after suspension", true},
        {Connected, 10057, 1, "You have been disconnected by server", true},
        {Connected, 10054, 4, "You have been disconnected by network failure", true},
        {Connected, 0, 12, "", true},
        // Numbers that only share digits with the tested ones mean something else.
        {Connected, 1057, 12, "", true},
        {Connected, 10154, 12, "", true},
        {Disconnecting, 10054, 12, "", true},
        {NotConnected, 10054, 5, "", false},
    };
    for (const Row& r : rows) {
        listener.Clear();
        engine.FConnectionStatus = r.status;
        engine.FConnectionError = 5;
        engine.OnTalkError(nullptr, r.code, "127.0.0.1", 9010);
        EXPECT_EQ(engine.FConnectionStatus.load(), NotConnected);
        EXPECT_EQ(engine.FConnectionError, r.reason) << r.status << "/" << r.code;
        if (r.reported) {
            ASSERT_EQ(listener.Reports().size(), 1u) << r.status << "/" << r.code;
            EXPECT_EQ(listener.Reports()[0], std::make_pair(r.reason, std::string(r.text)));
        } else {
            EXPECT_TRUE(listener.Reports().empty());
        }
    }
    EXPECT_EQ(listener.Find("TKeldEngine::OnTalkError from: 127.0.0.1:9010, ErrorMsg:10054").size(), 1u);
}

TEST_F(EngineConnection, DisconnectsTable)
{
    struct Row
    {
        int status;
        int commMode;
        bool proxy;
        int reasonBefore;
        int reason;
        const char* text;
        bool reported;
    };
    const Row rows[] = {
        {Connected, 0, false, 0, 1, "You have been disconnected by server", true},
        {Connecting, 1, true, 0, 7, "Can't connect via proxy, check your settings", true},
        {Connecting, 0, true, 0, 3, "The server is not reacheable", true},
        {Disconnecting, 0, false, 9, 9, "", true},
        {NotConnected, 0, false, 4, 4, "", false},
    };
    for (const Row& r : rows) {
        listener.Clear();
        engine.FConnectionStatus = r.status;
        engine.FConnectionError = r.reasonBefore;
        engine.FCommMode = r.commMode;
        engine.FUseProxy = r.proxy;
        engine.FCookie = "cookie";
        engine.OnTalkDisconnect(nullptr, "127.0.0.1", 9010, 0);
        EXPECT_EQ(engine.FConnectionStatus.load(), NotConnected);
        EXPECT_EQ(engine.FConnectionError, r.reason);
        EXPECT_EQ(engine.FCookie, "");
        if (r.reported) {
            ASSERT_EQ(listener.Reports().size(), 1u);
            EXPECT_EQ(listener.Reports()[0], std::make_pair(r.reason, std::string(r.text)));
        } else {
            EXPECT_TRUE(listener.Reports().empty());
        }
    }
}

TEST_F(EngineConnection, PingFailuresThenTheDisconnectReportTheReasonWithAnEmptyText)
{
    engine.FConnectionStatus = Connected;
    engine.OnTalkPingFailed(nullptr, "127.0.0.1", 9010, 0);
    EXPECT_EQ(engine.FConnectionStatus.load(), Disconnecting);
    EXPECT_EQ(engine.FConnectionError, 9);
    engine.OnTalkPingFailed(nullptr, "127.0.0.1", 9010, 0);
    EXPECT_EQ(engine.FConnectionError, 12);
    EXPECT_TRUE(listener.Reports().empty());
    engine.OnTalkDisconnect(nullptr, "127.0.0.1", 9010, 0);
    ASSERT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(listener.Reports()[0], std::make_pair(12, std::string()));
}

TEST_F(EngineConnection, TransitionsAreFramedByTheConnectionDumps)
{
    engine.FConnectionStatus = Connected;
    engine.OnTalkHandle(nullptr, nullptr, 0, wspCommHandNAK);
    std::vector<std::string> dumps;
    for (const auto& l : listener.Logs())
        if (l.line.find("ConnectionStatus: ") != std::string::npos ||
            l.line.find("ConnectionError: ") != std::string::npos)
            dumps.push_back(l.line);
    EXPECT_EQ(dumps, (std::vector<std::string>{"Curr ConnectionStatus: Connected",
                                               "Curr ConnectionError: DISCONNECTING_BY_USER/OK",
                                               "New ConnectionStatus: Disconnecting",
                                               "New ConnectionError: DISCONNECTING_BY_USER/OK"}));
}

TEST_F(EngineConnection, TheUserDisconnectionReportsOnceAndTheLaterDisconnectNothing)
{
    connect();
    engine.SendQuitMessage();
    EXPECT_EQ(wire->stops, 1);
    EXPECT_EQ(engine.FConnectionStatus.load(), NotConnected);
    ASSERT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(listener.Reports()[0], std::make_pair(0, std::string()));
    engine.OnTalkDisconnect(nullptr, "127.0.0.1", 9010, 0);
    EXPECT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(engine.FMyDbId, -1);
}

TEST_F(EngineConnection, UpdateTalkInfoKeepsTheAddressForAnEmptyHost)
{
    EXPECT_TRUE(engine.UpdateTalkInfo("10.0.0.1", 9010));
    EXPECT_FALSE(engine.UpdateTalkInfo("", 1));
    EXPECT_EQ(engine.FTalkAddress.host, "10.0.0.1");
    EXPECT_EQ(engine.FTalkAddress.port, 9010);
    EXPECT_FALSE(engine.UpdateTalkInfo("10.0.0.2", -1));
    EXPECT_EQ(engine.FTalkAddress.host, "10.0.0.2");
    EXPECT_EQ(engine.FTalkAddress.port, 9010);
}

TEST_F(EngineConnection, ARedirectSignsInOnceAgainWithItsCookieAndReportsNothing)
{
    // Also when the stopped session still reports its end.
    wire->disconnectOnStop = true;
    connect();
    TMessageKELD_REDIRECT redirect;
    redirect.SrvHost = "127.0.0.1";
    redirect.SrvPort = 9555;
    redirect.Cookie = "redirect-cookie";
    receive(28, redirect.Encode());
    ASSERT_TRUE(waitUntil([&] { return wire->sentCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return engine.FConnectionStatus.load() == Connecting; }));
    // A second sign-in would follow from the same redirect with no event of its own after
    // it: only a bounded wait can show that it stays away.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wire->sentCount(), 2u);
    EXPECT_EQ(wire->sessionsCreated, 2);
    EXPECT_TRUE(listener.Reports().empty());
    auto lock = engine.Lock();
    EXPECT_EQ(wire->addresses.back().port, 9555);
    TKeldFrame frame(wire->sent.back().payload);
    EXPECT_EQ(frame.FType, 1);
    EXPECT_NE(frame.FBody.find("redirect-cookie"), std::string::npos);
    EXPECT_EQ(engine.FRedirectCookie, "");
    EXPECT_FALSE(engine.FRedirectPending.load());
}

TEST_F(EngineConnection, ANilEventClearsTheRedirectAndTheDisconnectIsReported)
{
    connect();
    // A redirect whose session has not ended yet.
    engine.FRedirectPending = true;
    engine.FRedirectCookie = "redirect-cookie";
    engine.OnTalkHandle(nullptr, nullptr, 0, wspCommHandNIL);
    engine.OnTalkDisconnect(nullptr, "127.0.0.1", 9010, 0);
    ASSERT_EQ(listener.Reports().size(), 1u);
    EXPECT_EQ(listener.Reports()[0].first, 1);
    EXPECT_EQ(wire->sessionsCreated, 1);
}

} // namespace
