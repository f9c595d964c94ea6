// The transport session against the loopback test server: resolving, the three connection
// modes, the TLS client hello, restarts after a reset, failed steps, and the proxy mode through
// the scripted proxy and a real tinyproxy.
#include "transport/TwspTalk.h"
#include "KeldPeer.h"
#include "ScriptedProxy.h"
#include "TinyProxyProcess.h"
#include "TlsFixture.h"

#include "../../../tests/support/HeldPorts.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using keldpeer::KeldPeer;
using keldpeer::PeerOptions;
using scriptedproxy::ConnectionScript;
using scriptedproxy::httpReply;
using scriptedproxy::Reply;
using scriptedproxy::ScriptedProxy;

namespace {

struct Event
{
    std::string kind; // connect, disconnect, handle, error, receive, pingfailed
    int value = 0;
    std::string text;
};

// A session on an io_context run by a thread of its own, as the engine runs it; every callback
// is recorded.
class TalkRun
{
public:
    explicit TalkRun(const TwspSSLConfig* aSettings) : talk(std::make_unique<TwspTalk>(io, aSettings))
    {
        talk->FOnTalkHandle = [this](void* aSender, TwspChan*, int, TwspCommHand aEvent) {
            add({"handle", aEvent, {}}, aSender);
        };
        talk->FOnTalkReceive = [this](const TwspRXPacket& aPacket) {
            add({"receive", aPacket.type, aPacket.payload});
        };
        talk->FOnTalkDisconnect = [this](void* aSender, const std::string&, int, int) {
            add({"disconnect", 0, {}}, aSender);
        };
        talk->FOnTalkConnect = [this](void* aSender, const std::string& aAddress, int aPort, int) {
            add({"connect", aPort, aAddress}, aSender);
        };
        talk->FOnTalkError = [this](void* aSender, int aCode, const std::string&, int) {
            add({"error", aCode, {}}, aSender);
        };
        talk->FOnTalkPingFailed = [this](void* aSender, const std::string&, int, int) {
            add({"pingfailed", 0, {}}, aSender);
        };
        talk->FOnTalkLog = [this](void* aSender, const std::string& aText, int aLevel) {
            std::lock_guard lock(mutex);
            wrongSender |= aSender != talk.get();
            logs.emplace_back(aText, aLevel);
            changed.notify_all();
        };
    }

    void run()
    {
        thread = std::thread([this] { io.run(); });
    }

    ~TalkRun()
    {
        guard.reset();
        io.stop();
        if (thread.joinable())
            thread.join();
        talk.reset();
    }

    bool waitEvent(const std::string& aKind, std::size_t aCount = 1, std::chrono::milliseconds aTimeout = 10s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, aTimeout, [&] { return countLocked(aKind) >= aCount; });
    }

    bool waitLog(const std::string& aStart, int aLevel, std::size_t aCount = 1,
                 std::chrono::milliseconds aTimeout = 10s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, aTimeout, [&] { return logCountLocked(aStart, aLevel) >= aCount; });
    }

    // The I/O thread may still be logging: the flag is read under the events' lock.
    bool sawWrongSender()
    {
        std::lock_guard lock(mutex);
        return wrongSender;
    }

    std::size_t count(const std::string& aKind)
    {
        std::lock_guard lock(mutex);
        return countLocked(aKind);
    }

    std::size_t logCount(const std::string& aStart, int aLevel = -1)
    {
        std::lock_guard lock(mutex);
        return logCountLocked(aStart, aLevel);
    }

    std::vector<std::pair<std::string, int>> logLines()
    {
        std::lock_guard lock(mutex);
        return logs;
    }

    std::vector<Event> eventList()
    {
        std::lock_guard lock(mutex);
        return events;
    }

    // The channel's state, read on the I/O thread.
    std::uint32_t state()
    {
        std::promise<std::uint32_t> result;
        asio::post(io, [&] { result.set_value(talk->Channel().GetState()); });
        return result.get_future().get();
    }

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
    std::unique_ptr<TwspTalk> talk;
    std::thread thread;
    bool wrongSender = false;

private:
    void add(Event aEvent, void* aSender = nullptr)
    {
        std::lock_guard lock(mutex);
        if (aSender)
            wrongSender |= aSender != talk.get();
        events.push_back(std::move(aEvent));
        changed.notify_all();
    }

    std::size_t countLocked(const std::string& aKind) const
    {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.kind == aKind; }));
    }

    std::size_t logCountLocked(const std::string& aStart, int aLevel) const
    {
        return static_cast<std::size_t>(std::count_if(logs.begin(), logs.end(), [&](const auto& line) {
            return line.first.rfind(aStart, 0) == 0 && (aLevel < 0 || line.second == aLevel);
        }));
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
    std::vector<std::pair<std::string, int>> logs;
};

TwspTXPacket packet(const std::string& aPayload, std::int32_t aTimeout = 30000)
{
    return TwspTXPacket{aTimeout, aPayload, 0, 0};
}

std::function<bool(const keldpeer::ReceivedFrame&)> messageWith(const std::string& aPayload)
{
    return [aPayload](const keldpeer::ReceivedFrame& f) {
        return f.frame.type == keldpeer::kMessage && f.payload == aPayload;
    };
}

// The properties of a TLS ClientHello read from its record, by the record and handshake layout.
struct ClientHello
{
    bool parsed = false;
    std::vector<std::uint16_t> extensions;
    std::vector<std::uint16_t> supportedVersions;
};

ClientHello parseClientHello(const std::string& aBytes)
{
    ClientHello hello;
    const auto* p = reinterpret_cast<const unsigned char*>(aBytes.data());
    const std::size_t n = aBytes.size();
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]); };
    if (n < 5 || p[0] != 0x16)
        return hello;
    const std::size_t recordEnd = 5 + u16(3);
    if (recordEnd > n || p[5] != 0x01)
        return hello;
    std::size_t at = 5 + 4 + 2 + 32; // handshake header, legacy version, random
    at += 1 + p[at];                 // session id
    at += 2 + u16(at);               // cipher suites
    at += 1 + p[at];                 // compression methods
    const std::size_t extensionsEnd = at + 2 + u16(at);
    at += 2;
    if (extensionsEnd > recordEnd)
        return hello;
    while (at + 4 <= extensionsEnd) {
        const std::uint16_t type = u16(at);
        const std::size_t length = u16(at + 2);
        hello.extensions.push_back(type);
        if (type == 43) // supported_versions: a one-byte list length, then two bytes each
            for (std::size_t v = at + 5; v + 1 < at + 4 + length; v += 2)
                hello.supportedVersions.push_back(u16(v));
        at += 4 + length;
    }
    hello.parsed = at == extensionsEnd;
    return hello;
}

bool has(const std::vector<std::uint16_t>& aList, std::uint16_t aValue)
{
    return std::find(aList.begin(), aList.end(), aValue) != aList.end();
}

} // namespace

TEST(TwspTalkTest, NumericHostConnectsWithoutResolvingAndDeliversBothWays)
{
    PeerOptions options = tlsfixture::peerOptions();
    options.echoMessages = true;
    KeldPeer peer(options);
    TalkRun run(&tlsfixture::clientSettings());
    run.run();
    EXPECT_EQ(run.talk->Send({"127.0.0.1", peer.tlsPort()}, packet("hello")), 0);
    ASSERT_TRUE(run.waitEvent("connect"));
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->waitForFrame(messageWith("hello")));
    ASSERT_TRUE(run.waitEvent("receive"));
    EXPECT_EQ(run.eventList().back().text, "hello");
    EXPECT_EQ(run.logCount("TwspTalk::Async_Resolve()"), 0u);
    EXPECT_EQ(run.logCount("TwspTalk::Async_Connect() OK", 0), 1u);
    EXPECT_FALSE(run.sawWrongSender());
}

TEST(TwspTalkTest, HostNameIsResolvedAndEveryAddressLogged)
{
    asio::io_context resolverContext;
    asio::ip::tcp::resolver resolver(resolverContext);
    const auto results = resolver.resolve("localhost", "0");
    ASSERT_FALSE(results.empty());
    if (results.begin()->endpoint().address() != asio::ip::address_v4::loopback())
        GTEST_SKIP() << "localhost does not resolve to 127.0.0.1 first here";

    KeldPeer peer(tlsfixture::peerOptions());
    TalkRun run(&tlsfixture::clientSettings());
    run.run();
    EXPECT_EQ(run.talk->Send({"localhost", peer.tlsPort()}, packet("hello")), 0);
    ASSERT_TRUE(run.waitEvent("connect"));
    std::vector<std::string> expected;
    for (const auto& r : results)
        expected.push_back("TwspTalk::Async_Resolve() endpoint : " + r.endpoint().address().to_string());
    std::vector<std::string> logged;
    for (const auto& [text, level] : run.logLines())
        if (text.rfind("TwspTalk::Async_Resolve() endpoint : ", 0) == 0 && level == 1)
            logged.push_back(text);
    EXPECT_EQ(logged, expected);
    EXPECT_TRUE(peer.waitForConnection(0));
}

TEST(TwspTalkTest, TunnelModeWritesTheMarkerThenAClientHelloWithoutNameOrTicket)
{
    ScriptedProxy capture({}); // records what arrives, answers nothing
    TalkRun run(&tlsfixture::clientSettings());
    run.talk->SetConnectionMode(1);
    run.talk->SetTunnelMarker(6);
    run.talk->SetTunnelPort(capture.port());
    run.run();
    EXPECT_EQ(run.talk->Send({"localhost", 1}, packet("hello")), 0);
    ASSERT_TRUE(capture.waitForTunnelBytes(0, 6));
    // The whole first record: the marker, the record header and the length it gives.
    const std::string header = capture.tunnelBytes(0);
    const std::size_t recordEnd =
        6u + (static_cast<unsigned>(static_cast<unsigned char>(header[4])) << 8 |
              static_cast<unsigned char>(header[5]));
    ASSERT_TRUE(capture.waitForTunnelBytes(0, recordEnd, 20s));
    const std::string bytes = capture.tunnelBytes(0);
    ASSERT_GE(bytes.size(), recordEnd);
    EXPECT_EQ(bytes[0], '\x06');
    const ClientHello hello = parseClientHello(bytes.substr(1));
    ASSERT_TRUE(hello.parsed);
    EXPECT_FALSE(has(hello.extensions, 0)) << "server_name sent";
    EXPECT_FALSE(has(hello.extensions, 35)) << "session_ticket sent";
    EXPECT_TRUE(has(hello.supportedVersions, 0x0304));
    EXPECT_TRUE(has(hello.supportedVersions, 0x0303));
    for (std::uint16_t v : hello.supportedVersions)
        EXPECT_TRUE(v == 0x0304 || v == 0x0303 || (v & 0x0F0F) == 0x0A0A) << std::hex << v;
}

TEST(TwspTalkTest, TunnelModeConnectsThroughTheTunnelListener)
{
    PeerOptions options = tlsfixture::peerOptions();
    options.tunnelMarker = 0x42;
    KeldPeer peer(options);
    TalkRun run(&tlsfixture::clientSettings());
    run.talk->SetConnectionMode(1);
    run.talk->SetTunnelMarker(0x42);
    run.talk->SetTunnelPort(peer.tunnelPort());
    run.run();
    EXPECT_EQ(run.talk->Send({"127.0.0.1", 1}, packet("through the tunnel")), 0);
    ASSERT_TRUE(run.waitEvent("connect"));
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->kind(), keldpeer::PeerConnection::Kind::Tunnel);
    EXPECT_TRUE(connection->waitForFrame(messageWith("through the tunnel")));
    EXPECT_EQ(peer.refusedTunnels(), 0u);
}

// The certificate must name the host as configured; a setting turns that check off, with a
// warning, for servers whose certificates do not name their host.
TEST(TwspTalkTest, ServerCertificateMustNameTheConfiguredHost)
{
    PeerOptions options = tlsfixture::peerOptions();
    options.certificateFile = tlsfixture::file("wrong_host_cert.pem");
    KeldPeer peer(options);
    {
        TalkRun run(&tlsfixture::clientSettings());
        run.run();
        run.talk->Send({"127.0.0.1", peer.tlsPort()}, packet("hello"));
        ASSERT_TRUE(run.waitEvent("disconnect"));
        EXPECT_EQ(run.count("connect"), 0u);
        EXPECT_EQ(run.logCount("TwspTalk::Async_Handshake() Error occurred [", 5), 1u);
        // A refused certificate is a TLS failure, told to the owner before the disconnect, and
        // the log says why it was refused.
        const auto events = run.eventList();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0].kind, "handle");
        EXPECT_EQ(events[0].value, wspTLSError);
        EXPECT_EQ(events[1].kind, "disconnect");
        EXPECT_EQ(run.logCount("TwspTalk::Async_Handshake() TLS failure: IP address mismatch", 5), 1u);
    }
    {
        TalkRun run(&tlsfixture::clientSettings());
        run.talk->SetVerifyHostName(false);
        run.run();
        run.talk->Send({"127.0.0.1", peer.tlsPort()}, packet("hello"));
        ASSERT_TRUE(run.waitEvent("connect"));
        EXPECT_EQ(run.logCount(
                      "TwspTalk::PrepareStream() Warning: the server certificate's name is not checked", 5),
                  1u);
    }
    // A certificate naming localhost and 127.0.0.1 passes for both forms of the host.
    KeldPeer good(tlsfixture::peerOptions());
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        TalkRun run(&tlsfixture::clientSettings());
        run.run();
        run.talk->Send({host, good.tlsPort()}, packet("hello"));
        ASSERT_TRUE(run.waitEvent("connect"));
        EXPECT_EQ(run.logCount("TwspTalk::PrepareStream() Warning"), 0u);
    }
}

TEST(TwspTalkTest, ResetAfterTheHandshakeRestartsAndResendsTheHead)
{
    KeldPeer peer(tlsfixture::peerOptions());
    TalkRun run(&tlsfixture::clientSettings());
    run.run();
    run.talk->Send({"127.0.0.1", peer.tlsPort()}, packet("first"));
    ASSERT_TRUE(run.waitEvent("connect"));
    auto first = peer.waitForConnection(0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->waitForFrame(messageWith("first")));
    // The token ping has made the session resumable; the next packet stays unacknowledged.
    ASSERT_TRUE(first->waitForType(keldpeer::kAck));
    first->setAutoAck(false);
    EXPECT_EQ(run.talk->Send({"127.0.0.1", peer.tlsPort()}, packet("head")), 0);
    ASSERT_TRUE(first->waitForFrame(messageWith("head")));
    first->reset();

    auto second = peer.waitForConnection(1, 10s);
    ASSERT_TRUE(second);
    EXPECT_EQ(run.state(), static_cast<std::uint32_t>(RECONNECTING));
    second->sendRestart();
    EXPECT_TRUE(second->waitForFrame(messageWith("head"), 10s));
    EXPECT_EQ(run.count("connect"), 1u); // a restart raises no connect
    EXPECT_EQ(run.count("disconnect"), 0u);
}

TEST(TwspTalkTest, RefusedConnectionDuringRestartWaitsForTheNextRequest)
{
    std::uint16_t port;
    TalkRun run(&tlsfixture::clientSettings());
    run.run();
    {
        KeldPeer peer(tlsfixture::peerOptions());
        port = peer.tlsPort();
        run.talk->Send({"127.0.0.1", port}, packet("first"));
        ASSERT_TRUE(run.waitEvent("connect"));
        auto connection = peer.waitForConnection(0);
        ASSERT_TRUE(connection && connection->waitForFrame(messageWith("first")));
        ASSERT_TRUE(connection->waitForType(keldpeer::kAck));
        connection->reset();
    } // the server is gone: the restart's connect is refused
    ASSERT_TRUE(run.waitLog("TwspTalk::Async_Connect() Error occurred [", 5, 2, 15s));
    EXPECT_EQ(run.count("disconnect"), 0u);
    const auto state = run.state();
    EXPECT_TRUE(state == DELAYED || state == RECONNECTING) << state;
}

// The server accepts but never answers the client hello: the channel's connect timeout cancels
// the pending handshake.
TEST(TwspTalkTest, ConnectTimeoutCancelsThePendingStep)
{
    ScriptedProxy silent({});
    TalkRun run(&tlsfixture::clientSettings());
    run.run();
    run.talk->Send({"127.0.0.1", silent.port()}, packet("hello", 1000));
    ASSERT_TRUE(run.waitEvent("handle", 1, 10s));
    auto events = run.eventList();
    EXPECT_EQ(events.front().kind, "handle");
    EXPECT_EQ(events.front().value, wspConnectTIM);
    ASSERT_TRUE(run.waitEvent("disconnect"));
    EXPECT_TRUE(run.waitLog("TwspTalk::Async_Handshake() Error occurred [", 5));
    EXPECT_EQ(run.state(), static_cast<std::uint32_t>(CLOSED));
    EXPECT_EQ(run.count("connect"), 0u);
}

TEST(TwspTalkTest, MissingCertificateFileIsReportedOnEveryAttempt)
{
    TwspSSLConfig settings = tlsfixture::clientSettings();
    settings.certificateFile = "missing_cert.pem";
    TalkRun run(&settings);
    run.run();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run.talk->Send({"127.0.0.1", 1}, packet("hello")), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "Error in async_connect: No sockets to return in GetSocket\n");
        ASSERT_EQ(run.count("handle"), static_cast<std::size_t>(attempt));
        EXPECT_EQ(run.eventList().back().value, wspTLSError);
        EXPECT_EQ(run.state(), static_cast<std::uint32_t>(CLOSED));
    }
}

TEST(TwspTalkTest, SendReturnsTheChannelsRefusalOfAFullQueue)
{
    ScriptedProxy silent({});
    TalkRun run(&tlsfixture::clientSettings());
    run.run();
    ASSERT_EQ(run.talk->Send({"127.0.0.1", silent.port()}, packet("first", 60000)), 0);
    std::int32_t result = 0;
    std::size_t queued = 0;
    while (result == 0 && queued <= TwspChan::MaxQueuedPackets) {
        result = run.talk->Send({"127.0.0.1", silent.port()}, packet("more", 60000));
        if (result == 0)
            ++queued;
    }
    EXPECT_EQ(result, -3);
    EXPECT_EQ(queued, TwspChan::MaxQueuedPackets);
}

TEST(TwspTalkTest, StopEndsTheTickAndSendsTheDisconnectFrame)
{
    KeldPeer peer(tlsfixture::peerOptions());
    TalkRun run(&tlsfixture::clientSettings());
    run.run();
    run.talk->Send({"127.0.0.1", peer.tlsPort()}, packet("first"));
    ASSERT_TRUE(run.waitEvent("connect"));
    auto connection = peer.waitForConnection(0);
    ASSERT_TRUE(connection && connection->waitForType(keldpeer::kAck));
    run.talk->Stop();
    EXPECT_TRUE(connection->waitForType(keldpeer::kDisconnect));
    ASSERT_TRUE(run.waitLog("TwspTalk::ThrTimTimer() Error occurred [", 5));
    const std::size_t ticksAfterStop = run.logCount("TwspTalk::ThrTimTimer()");
    // A stopped timer leaves nothing to wait for: the check spans more than two tick periods
    // (500 ms), and a tick delayed by a busy machine can only hide a fault, not fail the test.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(run.logCount("TwspTalk::ThrTimTimer()"), ticksAfterStop);
}

// The scripted proxy refuses without keep-alive first: the session reconnects to the same proxy,
// where Basic passes, and the tunnel (relayed to the test server's tunnel port) carries the
// marker, TLS and the packet of the first Send.
TEST(TwspTalkTest, ProxyModeReconnectsAfterAClosedRefusalThenTunnels)
{
    KeldPeer peer(tlsfixture::peerOptions());
    ScriptedProxy proxy(
        {
            ConnectionScript{
                {Reply{httpReply({"HTTP/1.1 407 Proxy Authentication Required",
                                  "Proxy-Authenticate: Basic realm=\"corp\"", "Connection: close"}),
                       true}}},
            ConnectionScript{{Reply{httpReply({"HTTP/1.0 200 Connection established"})}}},
        },
        peer.tunnelPort());
    TalkRun run(&tlsfixture::clientSettings());
    run.talk->SetConnectionMode(2);
    run.talk->SetTunnelMarker(keldpeer::PeerOptions{}.tunnelMarker);
    run.talk->SetTunnelPort(peer.tunnelPort());
    run.talk->SetProxyHost("127.0.0.1");
    run.talk->SetProxyPort(proxy.port());
    run.talk->SetProxyUser("bob");
    run.talk->SetProxyPassword("test-only");
    run.run();
    run.talk->Send({"localhost", 9010}, packet("via proxy"));
    ASSERT_TRUE(run.waitEvent("connect"));
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->waitForFrame(messageWith("via proxy")));
    EXPECT_EQ(proxy.connectionCount(), 2u);
    EXPECT_EQ(proxy.requests(1).at(0).rfind("CONNECT localhost:" + std::to_string(peer.tunnelPort()), 0), 0u)
        << "the tunnel port is the destination";
    EXPECT_EQ(proxy.tunnelBytes(1).at(0), static_cast<char>(keldpeer::PeerOptions{}.tunnelMarker));
    EXPECT_EQ(run.logCount("TwspTalk::ProxyOnResult() Reconnecting after Failed auth", 0), 1u);
    EXPECT_EQ(run.logCount("TwspTalk::Async_Reconnect() OK", 0), 1u);
    EXPECT_EQ(run.logCount("TwspTalk::ProxyOnResult() Proxy Connected", 0), 1u);
}

TEST(TwspTalkTest, ProxyFailureIsReportedAsAnError)
{
    ScriptedProxy proxy({ConnectionScript{
        {Reply{httpReply({"HTTP/1.1 407 Proxy Authentication Required",
                          "Proxy-Authenticate: Digest realm=\"corp\"", "Proxy-Connection: Keep-Alive"})}}}});
    TalkRun run(&tlsfixture::clientSettings());
    run.talk->SetConnectionMode(2);
    run.talk->SetProxyHost("127.0.0.1");
    run.talk->SetProxyPort(proxy.port());
    run.talk->SetProxyUser("bob");
    run.talk->SetProxyPassword("test-only");
    run.run();
    run.talk->Send({"localhost", 9010}, packet("hello"));
    ASSERT_TRUE(run.waitEvent("error"));
    EXPECT_EQ(run.eventList().back().value, 0);
    EXPECT_EQ(run.logCount("TwspTalk::ProxyOnResult() Failed to Create Auth message", 0), 1u);
}

// Debian's tinyproxy with BasicAuth: 407 and close, Basic on a new connection, 200, then the
// marker byte and TLS on that same socket to the test server's tunnel listener.
TEST(TwspTalkTest, ThroughARealTinyproxyWithBasicAuth)
{
    KeldPeer peer(tlsfixture::peerOptions());
    transport_test::TempDir folder;
    scriptedproxy::TinyProxyProcess tinyproxy(folder.path(), "bob", "test-only");
    TalkRun run(&tlsfixture::clientSettings());
    run.talk->SetConnectionMode(2);
    run.talk->SetTunnelMarker(keldpeer::PeerOptions{}.tunnelMarker);
    run.talk->SetTunnelPort(peer.tunnelPort());
    run.talk->SetProxyHost("127.0.0.1");
    run.talk->SetProxyPort(tinyproxy.port());
    run.talk->SetProxyUser("bob");
    run.talk->SetProxyPassword("test-only");
    run.run();
    run.talk->Send({"127.0.0.1", 9010}, packet("via tinyproxy"));
    ASSERT_TRUE(run.waitEvent("connect")) << tinyproxy.log();
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->kind(), keldpeer::PeerConnection::Kind::Tunnel);
    EXPECT_TRUE(connection->waitForFrame(messageWith("via tinyproxy")));
    EXPECT_EQ(run.logCount("TwspTalk::ProxyOnResult() Reconnecting after Failed auth", 0), 1u);
    EXPECT_EQ(run.logCount("TwspProxy::ProxyNegotiateBasic2 Connected vai Proxy using BASIC", 1), 1u);
    EXPECT_EQ(run.count("error"), 0u);
}

TEST(TwspTalkTest, TinyproxyRefusingTheCredentialsIsReported)
{
    transport_test::TempDir folder;
    scriptedproxy::TinyProxyProcess tinyproxy(folder.path(), "bob", "test-only");
    TalkRun run(&tlsfixture::clientSettings());
    run.talk->SetConnectionMode(2);
    run.talk->SetTunnelPort(1);
    run.talk->SetProxyHost("127.0.0.1");
    run.talk->SetProxyPort(tinyproxy.port());
    run.talk->SetProxyUser("bob");
    run.talk->SetProxyPassword("wrong");
    run.run();
    run.talk->Send({"127.0.0.1", 9010}, packet("hello"));
    ASSERT_TRUE(run.waitEvent("error"));
    EXPECT_EQ(run.logCount("TwspTalk::ProxyOnResult() No authentication worked", 0), 1u);
    EXPECT_EQ(run.count("connect"), 0u);
}

TEST(TwspTalkTest, PlainTcpWithoutTlsSettings)
{
    KeldPeer peer; // plain listener only
    TalkRun run(nullptr);
    run.run();
    EXPECT_EQ(run.talk->Send({"127.0.0.1", peer.plainPort()}, packet("plain")), 0);
    ASSERT_TRUE(run.waitEvent("connect"));
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->kind(), keldpeer::PeerConnection::Kind::Plain);
    EXPECT_TRUE(connection->waitForFrame(messageWith("plain")));
    // While the channel is up, Send only queues.
    EXPECT_EQ(run.talk->Send({"127.0.0.1", peer.plainPort()}, packet("second")), 0);
    EXPECT_TRUE(connection->waitForFrame(messageWith("second")));
    EXPECT_EQ(peer.connectionCount(), 1u);
}

TEST(TwspTalkTest, AttemptAfterARefusedConnectUsesARenewedSocket)
{
    const heldports::ClosedTcpPort closed;
    const std::uint16_t closedPort = closed.Port();
    KeldPeer peer(tlsfixture::peerOptions());
    TalkRun run(&tlsfixture::clientSettings());
    run.run();
    EXPECT_EQ(run.talk->Send({"127.0.0.1", closedPort}, packet("lost")), 0);
    ASSERT_TRUE(run.waitEvent("disconnect"));
    EXPECT_EQ(run.logCount("TwspTalk::Async_Connect() Error occurred [", 5), 1u);
    EXPECT_EQ(run.state(), static_cast<std::uint32_t>(CLOSED));

    EXPECT_EQ(run.talk->Send({"127.0.0.1", peer.tlsPort()}, packet("again")), 0);
    ASSERT_TRUE(run.waitEvent("connect"));
    auto connection = peer.waitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->waitForFrame(messageWith("again")));
}

// The proxy answers 200 and resets the connection at once, while the session's I/O thread is
// held up: the 200 is still read, and the marker byte's write then meets the reset. That failed
// step is reported like the others rather than left connecting.
TEST(TwspTalkTest, FailedMarkerWriteIsReportedAsADisconnection)
{
    std::atomic<bool> ioHeld{false};
    Reply okThenReset{httpReply({"HTTP/1.0 200 Connection established"})};
    okThenReset.resetAfter = true;
    okThenReset.heldUntil = [&ioHeld] { return ioHeld.load(); };
    ScriptedProxy proxy({ConnectionScript{{okThenReset}}});
    TalkRun run(&tlsfixture::clientSettings());
    run.talk->SetConnectionMode(2);
    run.talk->SetProxyHost("127.0.0.1");
    run.talk->SetProxyPort(proxy.port());
    run.run();
    run.talk->Send({"127.0.0.1", 9010}, packet("hello", 60000));
    ASSERT_TRUE(proxy.waitForRequests(0, 1));
    // The proxy answers only once the I/O thread is held, and the hold ends once the 200 and
    // the reset are both on the session's socket.
    asio::post(run.io, [&] {
        ioHeld = true;
        proxy.waitClosed(0, 20s);
    });
    ASSERT_TRUE(run.waitEvent("disconnect", 1, 20s));
    EXPECT_EQ(run.logCount("TwspTalk::ProxyOnResult() Proxy Connected", 0), 1u);
    EXPECT_EQ(run.logCount("TwspTalk::PrepareStream() Error occurred [", 5), 1u);
    EXPECT_EQ(run.state(), static_cast<std::uint32_t>(CLOSED));
    EXPECT_EQ(run.count("connect"), 0u);
}

// ---- Resumption under faults, over plain TCP and TLS ----

namespace {

struct Transport
{
    const char* name;
    bool tls;
};
constexpr Transport transports[] = {{"plain", false}, {"tls", true}};

PeerOptions resumingPeer()
{
    PeerOptions options = tlsfixture::peerOptions();
    options.restartOnResume = true;
    return options;
}

std::uint16_t portOf(KeldPeer& aPeer, bool aTls)
{
    return aTls ? aPeer.tlsPort() : aPeer.plainPort();
}

// A session whose handshake is complete: the first packet sent and acknowledged.
std::shared_ptr<keldpeer::PeerConnection> establish(TalkRun& aRun, KeldPeer& aPeer, bool aTls)
{
    aRun.run();
    aRun.talk->Send({"127.0.0.1", portOf(aPeer, aTls)}, packet("first"));
    if (!aRun.waitEvent("connect"))
        return nullptr;
    auto connection = aPeer.waitForConnection(0);
    if (!connection || !connection->waitForFrame(messageWith("first")) ||
        !connection->waitForType(keldpeer::kAck))
        return nullptr;
    return connection;
}

std::size_t countMessages(keldpeer::PeerConnection& aConnection, const std::string& aPayload)
{
    std::size_t n = 0;
    for (const auto& f : aConnection.received())
        n += f.frame.type == keldpeer::kMessage && !f.duplicate && f.payload == aPayload;
    return n;
}

} // namespace

// An unacknowledged packet on a silent connection, then reconnections refused at once: the
// abandoned connection is closed, never freed under its pending read, and the session waits
// out its window instead of failing on the aborted read.
TEST(TwspTalkResumption, AbandonedConnectionIsClosedAndTheWindowGoesOn)
{
    for (const auto& t : transports) {
        SCOPED_TRACE(t.name);
        KeldPeer peer(resumingPeer());
        TalkRun run(t.tls ? &tlsfixture::clientSettings() : nullptr);
        auto first = establish(run, peer, t.tls);
        ASSERT_TRUE(first);
        peer.setAcknowledging(false);
        peer.setNewConnections(keldpeer::NewConnections::Refuse);
        EXPECT_EQ(run.talk->Send({"127.0.0.1", portOf(peer, t.tls)}, packet("head", 600)), 0);
        ASSERT_TRUE(first->waitForFrame(messageWith("head")));
        // The acknowledgement timeout renews the connection; the old one is closed.
        EXPECT_TRUE(first->waitClosed(10s));
        // Two and more refused attempts, a second apart or more.
        for (auto end = std::chrono::steady_clock::now() + 15s;
             peer.refusedConnections() < 2 && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(10ms);
        ASSERT_GE(peer.refusedConnections(), 2u);
        peer.setAcknowledging(true);
        peer.setNewConnections(keldpeer::NewConnections::Accept);
        std::shared_ptr<keldpeer::PeerConnection> resumed;
        for (auto end = std::chrono::steady_clock::now() + 15s;
             !resumed && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms))
            resumed = peer.sessionConnection(0);
        ASSERT_TRUE(resumed);
        ASSERT_NE(resumed, first);
        // The head goes again on the resumed session and is taken once.
        ASSERT_TRUE(resumed->waitForFrame(messageWith("head"), 10s));
        EXPECT_EQ(countMessages(*first, "head") + countMessages(*resumed, "head"), 1u);
        EXPECT_EQ(run.count("disconnect"), 0u);
        EXPECT_EQ(run.talk->Send({"127.0.0.1", portOf(peer, t.tls)}, packet("after")), 0);
        EXPECT_TRUE(resumed->waitForFrame(messageWith("after"), 10s));
        // Nothing the abandoned connection still held reached the owner as a read error.
        EXPECT_EQ(run.count("disconnect"), 0u);
    }
}

// The server closes in order: the client reconnects, reads the new connection with one read,
// and gets every message the server sends there, once and in order.
TEST(TwspTalkResumption, OrderlyCloseResumesWithOneReadAndLosesNothing)
{
    for (const auto& t : transports) {
        SCOPED_TRACE(t.name);
        KeldPeer peer(resumingPeer());
        TalkRun run(t.tls ? &tlsfixture::clientSettings() : nullptr);
        auto first = establish(run, peer, t.tls);
        ASSERT_TRUE(first);
        first->close();
        auto second = peer.waitForConnection(1, 10s);
        ASSERT_TRUE(second);
        ASSERT_TRUE(second->waitForType(keldpeer::kAck, 10s)); // the client's token answer
        EXPECT_EQ(second->session(), first->session());
        for (int i = 0; i < 50; ++i)
            second->sendMessage("m" + std::to_string(i));
        // A last message after them: anything doubled would come in before it.
        second->sendMessage("end");
        ASSERT_TRUE(run.waitEvent("receive", 51, 20s));
        std::vector<std::string> got;
        for (const auto& e : run.eventList())
            if (e.kind == "receive")
                got.push_back(e.text);
        ASSERT_EQ(got.size(), 51u);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(got[static_cast<std::size_t>(i)], "m" + std::to_string(i));
        EXPECT_EQ(got.back(), "end");
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(run.talk->Send({"127.0.0.1", portOf(peer, t.tls)}, packet("c" + std::to_string(i))), 0);
        EXPECT_TRUE(second->waitForFrame(messageWith("c9"), 10s));
        // Longer than a failed read's countdown of four ticks: a second read on the renewed
        // socket would have failed and asked for yet another connection by now. The countdown
        // runs on the session's timer and leaves no event when nothing fails, so only its
        // length can be waited out; a busy machine can only delay a failure past the check.
        std::this_thread::sleep_for(2500ms);
        const auto state = run.state();
        EXPECT_TRUE(state == READY || state == WAIT_ACK) << state;
        EXPECT_EQ(peer.connectionCount(), 2u);
        EXPECT_EQ(run.count("disconnect"), 0u);
    }
}

// The server restarts the session by itself now and then instead of acknowledging: each packet
// it got before the restart comes again with its own sequence number and is dropped there.
TEST(TwspTalkResumption, PacketSentAgainAfterARestartReachesTheServerOnce)
{
    for (const auto& t : transports) {
        SCOPED_TRACE(t.name);
        PeerOptions options = resumingPeer();
        options.restartEveryMessages = 3;
        KeldPeer peer(options);
        std::mutex mutex;
        std::vector<std::string> handled;
        peer.setMessageHandler([&](keldpeer::PeerConnection&, const keldpeer::ReceivedFrame& f) {
            std::lock_guard lock(mutex);
            handled.push_back(f.payload);
        });
        TalkRun run(t.tls ? &tlsfixture::clientSettings() : nullptr);
        auto connection = establish(run, peer, t.tls);
        ASSERT_TRUE(connection);
        for (int i = 0; i < 12; ++i)
            run.talk->Send({"127.0.0.1", portOf(peer, t.tls)}, packet("p" + std::to_string(i)));
        ASSERT_TRUE(connection->waitForFrame(messageWith("p11"), 10s));
        ASSERT_TRUE(run.waitEvent("handle", 13, 10s)); // every packet acknowledged in the end
        std::lock_guard lock(mutex);
        std::vector<std::string> expected{"first"};
        for (int i = 0; i < 12; ++i)
            expected.push_back("p" + std::to_string(i));
        EXPECT_EQ(handled, expected);
        EXPECT_GE(peer.duplicatesDropped(), 4u);
    }
}

// A packet that may not open a connection is refused while nothing is up, and once the server
// ended the session; nothing reaches the server.
TEST(TwspTalkResumption, SendThatMayNotConnectIsRefusedOutsideTheSession)
{
    KeldPeer peer(resumingPeer());
    TalkRun run(nullptr);
    EXPECT_EQ(run.talk->Send({"127.0.0.1", peer.plainPort()}, packet("early"), false), -2);

    // The connection a later send opens is the first and only one, and it carries nothing
    // of the refused packet.
    auto connection = establish(run, peer, false);
    ASSERT_TRUE(connection);
    EXPECT_EQ(peer.connectionCount(), 1u);
    EXPECT_EQ(countMessages(*connection, "early"), 0u);
    EXPECT_EQ(run.talk->Send({"127.0.0.1", peer.plainPort()}, packet("inside"), false), 0);
    ASSERT_TRUE(connection->waitForFrame(messageWith("inside")));
    const std::size_t from = connection->received().size();
    connection->sendDisconnect();
    ASSERT_TRUE(connection->waitForType(keldpeer::kAck, 5s, from));
    ASSERT_TRUE(run.waitEvent("disconnect", 1, 10s));
    EXPECT_EQ(run.talk->Send({"127.0.0.1", peer.plainPort()}, packet("late"), false), -2);
    // The session has ended: nothing follows on either side that could be waited for, so
    // only a bounded wait can show that no connection is opened for the refused packet.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(peer.connectionCount(), 1u);
    EXPECT_EQ(countMessages(*connection, "late"), 0u);
}
