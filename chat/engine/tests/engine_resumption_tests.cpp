// The engine's session under the faults a server and a network make: two signed-in clients
// exchange chats while the test server restarts their sessions and closes their connections,
// and one client keeps sending while the server ends its session. Nothing is lost, nothing
// arrives twice, everything arrives in order, and nothing is ever sent outside a signed-in
// session.
#include "KeldDirectory.h"
#include "KeldServer.h"
#include "TlsFixture.h"
#include "engine_fake_session.h"

#include "keldcodec/password_mechanism.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ChatCounter : public RecordingListener
{
public:
    void OnChatEvent(std::shared_ptr<TMessageKELD_CHAT> aChat) override
    {
        std::lock_guard lock(chatMutex);
        texts.push_back(aChat->MsgUNI.get());
    }
    void OnChatSendFailedEvent(const std::string& aTag, int) override
    {
        std::lock_guard lock(chatMutex);
        failed.push_back(aTag);
    }
    std::vector<std::string> Failed()
    {
        std::lock_guard lock(chatMutex);
        return failed;
    }
    void OnChatNotifyEvent(std::shared_ptr<TMessageKELD_CHAT_NOTIFY>) override { ++notices; }

    std::vector<std::string> Texts()
    {
        std::lock_guard lock(chatMutex);
        return texts;
    }
    std::size_t Count()
    {
        std::lock_guard lock(chatMutex);
        return texts.size();
    }

    std::atomic<std::size_t> notices{0};

private:
    std::mutex chatMutex;
    std::vector<std::string> texts;
    std::vector<std::string> failed;
};

const char* const kDirectory = R"(user 1 alice PASSWORD_A Alice Arden
user 2 bob PASSWORD_B Bob Brook
contact 1 2
contact 2 1
)";

keldserver::KeldDirectory directory()
{
    std::string text = kDirectory;
    text.replace(text.find("PASSWORD_A"), 10, SHA1Hex("alice-pass"));
    text.replace(text.find("PASSWORD_B"), 10, SHA1Hex("bob-pass"));
    return keldserver::KeldDirectory::fromText(text);
}

struct Client
{
    std::unique_ptr<ChatCounter> listener = std::make_unique<ChatCounter>();
    std::unique_ptr<TKeldEngine> engine = std::make_unique<TKeldEngine>();

    Client(keldserver::KeldServer& aServer, bool aTls, const std::string& aUser, const std::string& aPassword)
    {
        engine->FListener = listener.get();
        engine->FLogLevel = 3;
        engine->FTlsSettings = tlsfixture::clientSettings();
        engine->FClientKind = 1;
        engine->FClientType = "SDD";
        if (aTls) {
            engine->FServerUrl = "127.0.0.1";
            engine->FTlsPort = aServer.tlsPort();
        } else {
            engine->FServerUrl = "tcp://127.0.0.1";
            engine->FTcpPort = aServer.plainPort();
            engine->FAllowUnencrypted = true;
        }
        engine->SetUserName(aUser);
        engine->FPassword = aPassword;
        serverUrl = engine->FServerUrl;
    }
    std::string serverUrl;
    ~Client()
    {
        engine.reset();
        listener.reset();
    }
    // Signs in and, as the application does next, asks for the chats it missed; received chats
    // are held back until the answer.
    bool SignIn()
    {
        // The preparation strips the scheme off the address: the application sets it again
        // before every sign-in.
        engine->FServerUrl = serverUrl;
        return engine->SendAuthReqMessage() &&
               waitUntil([&] { return engine->FConnectionStatus.load() == Connected; }, 10s) &&
               engine->SendChatSyncReqMessage(
                   std::make_shared<TStringList>(), std::make_shared<TStringList>(),
                   std::make_shared<TObjectList<msg_keld_chat_sync_small*>>(), 0, 0);
    }
};

struct Transport
{
    const char* name;
    bool tls;
};
constexpr Transport kTransports[] = {{"plain", false}, {"tls", true}};
void PrintTo(const Transport& aTransport, std::ostream* aOut)
{
    *aOut << aTransport.name;
}

std::size_t chatsReceived(keldserver::KeldServer& aServer, std::size_t aSession)
{
    std::size_t n = 0;
    for (const auto& m : aServer.received())
        n += m.code == MSGT_KELD_CHAT && m.session == aSession;
    return n;
}

} // namespace

// 1,000 chats each way between two signed-in clients while the server restarts each session
// several times by itself (instead of acknowledging) and closes each client's connection once.
TEST(EngineResumption, ChatsBothWaysSurviveRestartsAndReconnections)
{
    PasswordMechanism::Initialise();
    for (const auto& t : kTransports) {
        SCOPED_TRACE(t.name);
        keldpeer::PeerOptions options = tlsfixture::peerOptions();
        options.sessionDelivery = true;
        options.restartOnResume = true;
        options.restartEveryMessages = 180;
        keldserver::KeldServer server(options);
        keldserver::KeldDirectory users = directory();
        users.serve(server);

        Client alice(server, t.tls, "alice", "alice-pass");
        Client bob(server, t.tls, "bob", "bob-pass");
        ASSERT_TRUE(alice.SignIn());
        ASSERT_TRUE(bob.SignIn());
        const std::size_t aliceSession = server.peer().waitForConnection(0)->session();
        const std::size_t bobSession = server.peer().waitForConnection(1)->session();

        constexpr int kChats = 1000;
        std::atomic<int> refused{0};
        auto sender = [&](Client& aFrom, int aTo, const std::string& aPrefix) {
            for (int i = 0; i < kChats; ++i) {
                const std::string text = aPrefix + std::to_string(i);
                if (aFrom.engine->SendChatNormMessage(aTo, "tag-" + text, text, 0) != 0)
                    ++refused;
            }
        };
        const auto started = std::chrono::steady_clock::now();
        std::thread fromAlice(sender, std::ref(alice), 2, "a");
        std::thread fromBob(sender, std::ref(bob), 1, "b");

        // Each client's connection is closed once, in order, part way through.
        const auto closeWhen = [&](std::size_t aSession, std::size_t aReceived) {
            if (!waitUntil([&] { return chatsReceived(server, aSession) >= aReceived; }, 60s))
                return false;
            auto connection = server.peer().sessionConnection(aSession);
            if (!connection)
                return false;
            connection->close();
            return true;
        };
        EXPECT_TRUE(closeWhen(aliceSession, 300));
        EXPECT_TRUE(closeWhen(bobSession, 600));
        fromAlice.join();
        fromBob.join();
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_EQ(refused.load(), 0);

        EXPECT_TRUE(waitUntil(
            [&] { return alice.listener->Count() >= kChats && bob.listener->Count() >= kChats; }, 120s))
            << alice.listener->Count() << " " << bob.listener->Count();
        std::fprintf(stderr, "%s: sends took %lld ms, deliveries %lld ms\n", t.name,
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(sent - started).count()),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - started)
                                                .count()));
        // A last chat each way: anything sent again would come in before it.
        EXPECT_EQ(alice.engine->SendChatNormMessage(2, "tag-a-end", "a-end", 0), 0);
        EXPECT_EQ(bob.engine->SendChatNormMessage(1, "tag-b-end", "b-end", 0), 0);
        const auto endsWith = [](Client& aClient, const std::string& aText) {
            const auto texts = aClient.listener->Texts();
            return !texts.empty() && texts.back() == aText;
        };
        EXPECT_TRUE(waitUntil([&] { return endsWith(bob, "a-end") && endsWith(alice, "b-end"); }, 120s));
        std::vector<std::string> expectedAtBob, expectedAtAlice;
        for (int i = 0; i < kChats; ++i) {
            expectedAtBob.push_back("a" + std::to_string(i));
            expectedAtAlice.push_back("b" + std::to_string(i));
        }
        expectedAtBob.push_back("a-end");
        expectedAtAlice.push_back("b-end");
        EXPECT_EQ(bob.listener->Texts(), expectedAtBob);
        EXPECT_EQ(alice.listener->Texts(), expectedAtAlice);
        EXPECT_EQ(chatsReceived(server, aliceSession), static_cast<std::size_t>(kChats + 1));
        EXPECT_EQ(chatsReceived(server, bobSession), static_cast<std::size_t>(kChats + 1));
        // The faults did happen: restarts instead of acknowledgements (frames sent again and
        // dropped by the server's duplicate rule), one resumed connection per client.
        EXPECT_GE(server.peer().duplicatesDropped(), 5u);
        EXPECT_EQ(server.peer().connectionCount(), 4u);
        EXPECT_EQ(alice.engine->FConnectionStatus.load(), Connected);
        EXPECT_EQ(bob.engine->FConnectionStatus.load(), Connected);
        EXPECT_TRUE(alice.listener->Reports().empty());
        EXPECT_TRUE(bob.listener->Reports().empty());
    }
}

// The server ends the session while the client sends back to back. No chat ever opens a
// connection of its own (the only connection is the signed-in one), and once the end is seen
// every send is refused with an error code rather than accepted and dropped.
TEST(EngineResumption, ChatsSentWhileTheServerEndsTheSessionAreNeverSentUnauthenticated)
{
    PasswordMechanism::Initialise();
    for (const auto& t : kTransports) {
        SCOPED_TRACE(t.name);
        keldserver::KeldServer server(tlsfixture::peerOptions());
        keldserver::KeldDirectory users = directory();
        users.serve(server);
        Client alice(server, t.tls, "alice", "alice-pass");
        ASSERT_TRUE(alice.SignIn());

        std::atomic<bool> stop{false};
        std::size_t accepted = 0;
        std::atomic<std::size_t> refusedAfterTheEnd{0};
        std::atomic<std::size_t> acceptedAfterTheEnd{0};
        std::thread sender([&] {
            for (int i = 0; !stop.load(); ++i) {
                const bool ended = alice.engine->FConnectionStatus.load() != Connected;
                const std::int32_t result =
                    alice.engine->SendChatNormMessage(2, "t" + std::to_string(i), "c" + std::to_string(i), 0);
                if (result == 0)
                    ++accepted;
                if (ended)
                    ++(result == 0 ? acceptedAfterTheEnd : refusedAfterTheEnd);
            }
        });
        ASSERT_TRUE(waitUntil([&] { return server.count(MSGT_KELD_CHAT) >= 20; }, 10s));
        server.disconnect(0);
        EXPECT_TRUE(waitUntil([&] { return alice.engine->FConnectionStatus.load() == NotConnected; }, 10s));
        // The sender goes on until it has tried a few chats after the end.
        EXPECT_TRUE(
            waitUntil([&] { return refusedAfterTheEnd.load() + acceptedAfterTheEnd.load() >= 20; }, 30s));
        stop = true;
        sender.join();
        // A connection opened for a refused chat would have no event after it to wait for:
        // only a bounded wait can show that none comes.
        std::this_thread::sleep_for(300ms);

        EXPECT_EQ(server.peer().connectionCount(), 1u);
        for (const auto& m : server.received())
            EXPECT_EQ(m.connection, 0u);
        EXPECT_EQ(acceptedAfterTheEnd.load(), 0u);
        EXPECT_GT(refusedAfterTheEnd.load(), 0u);
        // What was accepted reached the server, but for what the session still held when the
        // server ended it (those wait for the next sign-in, which this test never makes).
        const std::size_t arrived = server.count(MSGT_KELD_CHAT);
        EXPECT_LE(arrived, accepted);
        std::fprintf(stderr, "%s: accepted %zu, arrived %zu\n", t.name, accepted, arrived);
    }
}

// Chats sent back to back for a second, with transport tracing on (as the bridge sets it):
// the transport keeps writing while the application sends, instead of waiting behind the
// application for the engine's lock with every log line and acknowledgement, and everything
// accepted arrives, once and in order.
TEST(EngineResumption, BackToBackSendsDoNotStarveTheTransport)
{
    PasswordMechanism::Initialise();
    keldserver::KeldServer server(tlsfixture::peerOptions());
    keldserver::KeldDirectory users = directory();
    users.serve(server);
    Client alice(server, true, "alice", "alice-pass");
    ASSERT_TRUE(alice.SignIn());
    alice.engine->FLogLevel = 1;

    int accepted = 0;
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = "c" + std::to_string(accepted);
        if (alice.engine->SendChatNormMessage(2, "t" + text, text, 0) == 0)
            ++accepted;
    }
    const std::size_t duringTheSecond = server.count(MSGT_KELD_CHAT);
    const auto drainStart = std::chrono::steady_clock::now();
    // How many a second accepts, and so how long they take to drain, depends on the build and the
    // machine: the wait goes on while chats keep arriving, and a transport that stands still for
    // 20 s fails it.
    for (std::size_t arrived = duringTheSecond;;) {
        if (waitUntil([&] { return server.count(MSGT_KELD_CHAT) >= static_cast<std::size_t>(accepted); }, 20s))
            break;
        const std::size_t now = server.count(MSGT_KELD_CHAT);
        ASSERT_GT(now, arrived) << "the transport stood still at " << now << " of " << accepted;
        arrived = now;
    }
    const double drainSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - drainStart).count();
    const std::size_t drained = static_cast<std::size_t>(accepted) - duringTheSecond;
    std::fprintf(stderr, "accepted %d, %zu arrived while sending, %zu in the %.2f s after\n", accepted,
                 duringTheSecond, drained, drainSeconds);
    // The sender may accept chats faster than one in flight at a time can carry them; what must not
    // happen is the transport standing still while the sender is busy. So the chats carried during
    // the second of sending are compared with the rate at which the rest drains once it stops.
    if (drained > 50 && drainSeconds > 0.0) {
        const double drainPerSecond = static_cast<double>(drained) / drainSeconds;
        EXPECT_GE(static_cast<double>(duringTheSecond), drainPerSecond / 10)
            << "the transport carried " << duringTheSecond << " chats while the sender was busy, "
            << drainPerSecond << " a second once it stopped";
    }
    // One more chat closes the stream: a chat carried twice would come before it.
    int last = -1;
    ASSERT_TRUE(waitUntil([&] { return (last = alice.engine->SendChatNormMessage(2, "tend", "end", 0)) == 0; }, 20s))
        << last;
    ASSERT_TRUE(waitUntil([&] { return server.count(MSGT_KELD_CHAT) > static_cast<std::size_t>(accepted); }, 60s));
    int next = 0;
    for (const auto& m : server.received()) {
        if (m.code != MSGT_KELD_CHAT)
            continue;
        TMessageKELD_CHAT chat(m.body);
        if (next == accepted) {
            EXPECT_EQ(chat.MsgUNI.get(), "end");
        } else {
            EXPECT_EQ(chat.MsgUNI.get(), "c" + std::to_string(next));
        }
        ++next;
    }
    EXPECT_EQ(next, accepted + 1);
}

namespace {

// Tags the directory forwarded since the first aFrom of its list.
std::vector<std::string> forwardedSince(const keldserver::KeldDirectory& aUsers, std::size_t aFrom)
{
    const std::vector<std::string> all = aUsers.acceptedChats();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(aFrom, all.size())),
                                    all.end());
}

class EngineHeldChats : public ::testing::TestWithParam<Transport>
{
};

} // namespace

// Four application threads send chats while the server ends the session; the application signs
// in again and the threads go on. Twenty rounds, with restarts instead of acknowledgements all
// along and, every fourth round, the first sign-in after the end refused. Every chat accepted
// reaches the server exactly once, in each thread's order, and none is reported failed: what the
// ended session had queued or in flight is sent again after the next sign-in.
TEST_P(EngineHeldChats, AcceptedChatsReachTheServerOnceAcrossSessionEndsAndSignIns)
{
    PasswordMechanism::Initialise();
    keldpeer::PeerOptions options = tlsfixture::peerOptions();
    options.restartEveryMessages = 23;
    // The directory outlives the server whose thread calls it.
    keldserver::KeldDirectory users = directory();
    keldserver::KeldServer server(options);
    users.serve(server);
    Client alice(server, GetParam().tls, "alice", "alice-pass");
    ASSERT_TRUE(alice.SignIn());

    constexpr int kRounds = 20;
    constexpr int kThreads = 4;
    constexpr int kChatsPerThread = 25;
    std::size_t heldAtTheEnds = 0;
    std::size_t refusedConnections = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t forwardedBefore = users.acceptedChats().size();
        const std::size_t connection = server.peer().connectionCount() - 1;

        // Each thread offers its chats in order; a chat refused while signed out is offered
        // again until it is accepted, as the application keeps an unsent message.
        std::vector<std::vector<std::string>> accepted(kThreads);
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([&, t] {
                for (int i = 0; i < kChatsPerThread; ++i) {
                    const std::string tag =
                        "r" + std::to_string(round) + "-t" + std::to_string(t) + "-" + std::to_string(i);
                    const auto deadline = std::chrono::steady_clock::now() + 60s;
                    while (alice.engine->SendChatNormMessage(2, tag, "text " + tag, -1) != 0) {
                        if (std::chrono::steady_clock::now() > deadline)
                            return;
                        std::this_thread::sleep_for(1ms);
                    }
                    accepted[static_cast<std::size_t>(t)].push_back(tag);
                }
            });
        }

        // The server ends the session part way through the round, and reads nothing more on
        // that connection: what the client wrote after its last read is never acknowledged.
        EXPECT_TRUE(waitUntil([&] { return users.acceptedChats().size() >= forwardedBefore + 10; }, 30s));
        if (auto c = server.peer().waitForConnection(connection, 0ms))
            c->setReading(false);
        server.disconnect(connection);
        EXPECT_TRUE(waitUntil([&] { return alice.engine->FConnectionStatus.load() != Connected; }, 10s));
        heldAtTheEnds += alice.engine->UnacknowledgedChatCount();
        EXPECT_TRUE(waitUntil([&] { return alice.engine->FConnectionStatus.load() == NotConnected; }, 10s));

        if (round % 4 == 3) {
            // A sign-in that finds the server refusing connections.
            server.peer().setNewConnections(keldpeer::NewConnections::Refuse);
            alice.engine->FServerUrl = alice.serverUrl;
            EXPECT_TRUE(alice.engine->SendAuthReqMessage());
            EXPECT_TRUE(
                waitUntil([&] { return server.peer().refusedConnections() > refusedConnections; }, 10s));
            EXPECT_TRUE(
                waitUntil([&] { return alice.engine->FConnectionStatus.load() == NotConnected; }, 10s));
            refusedConnections = server.peer().refusedConnections();
            server.peer().setNewConnections(keldpeer::NewConnections::Accept);
        }
        ASSERT_TRUE(alice.SignIn());
        for (auto& sender : senders)
            sender.join();

        ASSERT_TRUE(waitUntil([&] { return alice.engine->UnacknowledgedChatCount() == 0; }, 60s))
            << alice.engine->UnacknowledgedChatCount() << " chats still unacknowledged";
        std::size_t total = 0;
        for (const auto& tags : accepted) {
            EXPECT_EQ(tags.size(), static_cast<std::size_t>(kChatsPerThread));
            total += tags.size();
        }
        // The notice of the last chat has come back: the directory has seen everything.
        const std::vector<std::string> forwarded = forwardedSince(users, forwardedBefore);
        EXPECT_EQ(forwarded.size(), total);
        for (int t = 0; t < kThreads; ++t) {
            const std::string prefix = "r" + std::to_string(round) + "-t" + std::to_string(t) + "-";
            std::vector<std::string> ofThread;
            for (const auto& tag : forwarded)
                if (tag.rfind(prefix, 0) == 0)
                    ofThread.push_back(tag);
            EXPECT_EQ(ofThread, accepted[static_cast<std::size_t>(t)]);
        }
        EXPECT_TRUE(alice.listener->Failed().empty());
    }
    // The session ends did catch chats on their way.
    EXPECT_GT(heldAtTheEnds, 0u);
    EXPECT_EQ(server.peer().refusedConnections(), static_cast<std::size_t>(kRounds / 4));
    std::fprintf(stderr, "%s: %zu chats held at the session ends, %zu sent again that had arrived\n",
                 GetParam().name, heldAtTheEnds, users.repeatedChats());
}

// Chats the server never read when it ended the session: with no sign-in within the window, or
// with another account's sign-in, each is reported failed with its tag, in order, and none is
// sent on a later session.
TEST_P(EngineHeldChats, ChatsNoSignInCarriesOnAreReportedFailedInOrder)
{
    PasswordMechanism::Initialise();
    struct Case
    {
        const char* name;
        bool bobSignsIn;
    };
    for (const Case c :
         {Case{"no sign-in within the window", false}, Case{"another account signs in", true}}) {
        SCOPED_TRACE(c.name);
        keldserver::KeldDirectory users = directory();
        keldserver::KeldServer server(tlsfixture::peerOptions());
        users.serve(server);
        Client alice(server, GetParam().tls, "alice", "alice-pass");
        alice.engine->FChatResendWindowMs = c.bobSignsIn ? 60000 : 300;
        ASSERT_TRUE(alice.SignIn());
        ASSERT_TRUE(server.waitFor(MSGT_KELD_CHAT_SYNC_REQ, 10s));
        auto connection = server.peer().waitForConnection(0);
        ASSERT_TRUE(connection);
        // The server stops reading. The read under way then may still take the probe, or what
        // completed it came before; either way nothing after it is read.
        connection->setReading(false);
        ASSERT_EQ(alice.engine->SendChatNormMessage(2, "probe", "probe", -1), 0);
        ASSERT_TRUE(waitUntil([&] { return connection->readingParked(); }, 10s));
        const auto forwarded = users.acceptedChats();
        const bool probeRead = std::find(forwarded.begin(), forwarded.end(), "probe") != forwarded.end();
        if (probeRead) {
            ASSERT_TRUE(waitUntil([&] { return alice.engine->UnacknowledgedChatCount() == 0; }, 10s));
        }

        constexpr int kChats = 40;
        std::vector<std::string> tags;
        if (!probeRead)
            tags.push_back("probe");
        for (int i = 0; i < kChats; ++i) {
            tags.push_back("lost-" + std::to_string(i));
            ASSERT_EQ(alice.engine->SendChatNormMessage(2, tags.back(), "text " + tags.back(), -1), 0);
        }
        std::fprintf(stderr, "%s: the probe was %sread\n", GetParam().name, probeRead ? "" : "not ");
        EXPECT_EQ(alice.engine->UnacknowledgedChatCount(), tags.size());

        server.disconnect(0);
        ASSERT_TRUE(waitUntil([&] { return alice.engine->FConnectionStatus.load() == NotConnected; }, 10s));
        if (c.bobSignsIn) {
            alice.engine->SetUserName("bob");
            alice.engine->FPassword = "bob-pass";
            alice.engine->FToken.clear();
            ASSERT_TRUE(alice.SignIn());
        }
        ASSERT_TRUE(waitUntil([&] { return alice.listener->Failed().size() >= tags.size(); }, 20s))
            << alice.listener->Failed().size();
        EXPECT_EQ(alice.listener->Failed(), tags);
        EXPECT_EQ(alice.engine->UnacknowledgedChatCount(), 0u);

        if (!c.bobSignsIn) {
            ASSERT_TRUE(alice.SignIn());
        }
        // Whatever a sign-in sends again goes before the synchronisation request it is followed by.
        const std::size_t session = server.peer().connectionCount() - 1;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& m : server.received())
                    if (m.connection == session && m.code == MSGT_KELD_CHAT_SYNC_REQ)
                        return true;
                return false;
            },
            10s));
        for (const auto& m : server.received())
            EXPECT_FALSE(m.code == MSGT_KELD_CHAT && m.connection != 0)
                << "sent on connection " << m.connection;
        EXPECT_EQ(users.acceptedChats(),
                  probeRead ? std::vector<std::string>{"probe"} : std::vector<std::string>{});
        EXPECT_EQ(alice.listener->Failed().size(), tags.size());
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, EngineHeldChats, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<Transport>& aInfo) { return aInfo.param.name; });
