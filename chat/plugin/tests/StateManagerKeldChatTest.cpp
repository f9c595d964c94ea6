// The application state's synchronisation after a connection and its chat traffic, over the real
// engine bridge signed in to the KELD test server on loopback TLS, the real model manager and the
// database worker on its thread with a real database. What the server keeps is decoded with the
// catalogue's classes; the slots are also driven directly where the server cannot produce the
// case (a list entry that is no message record, a field that cannot be read).
#include "plugin_test_support.h"

#include "KeldServer.h"
#include "TlsFixture.h"

#include "base/TStringList.h"
#include "bridge/KeldEngineInterface.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "host/TlApplication.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/Contact.h"
#include "plugin/SecUtility.h"
#include "plugin/SettingsManager.h"
#include "plugin/StateManagerKeld.h"
#include "storage/TSQLite_Record.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

class StateManagerKeldTestAccess
{
public:
    static KeldEngineInterface* engine(StateManagerKeld& s) { return s.mEngine; }
    static int connectionState(StateManagerKeld& s) { return s.mConnectionState; }
    static void setConnectionState(StateManagerKeld& s, int aState) { s.mConnectionState = aState; }
    static void setCurrentUser(StateManagerKeld& s, std::shared_ptr<Contact> aUser)
    {
        s.mCurrentUser = aUser;
    }
    static void setLoginRequested(StateManagerKeld& s, bool aValue) { s.mLoginRequested = aValue; }
    static bool dataLoaded(StateManagerKeld& s) { return s.mDataLoaded; }
    static int syncRunning(StateManagerKeld& s) { return s.mSyncRunning.load(); }
    static int syncAllowed(StateManagerKeld& s) { return s.mSyncAllowed.load(); }
    static void allowSync(StateManagerKeld& s) { s.mSyncAllowed = 1; }
    static bool pendingContacts(StateManagerKeld& s) { return s.mPendingContacts != nullptr; }
    static bool pendingGroups(StateManagerKeld& s) { return s.mPendingGroups != nullptr; }
    static QTimer* reactivateTimer(StateManagerKeld& s) { return s.mReactivateTimer; }

    static void receivedUpdateContacts(StateManagerKeld& s, std::shared_ptr<TKELDAgentPrefPool> aPool)
    {
        s.receivedUpdateContacts(aPool);
    }
    static void receivedUpdateGroups(StateManagerKeld& s, std::shared_ptr<TKELDAgentPrefPool> aPool)
    {
        s.receivedUpdateGroups(aPool);
    }
    static void receivedChatEvent(StateManagerKeld& s, std::shared_ptr<TMessageKELD_CHAT> aChat)
    {
        s.receivedChatEvent(aChat);
    }
    static void receivedChatNotifyEvent(StateManagerKeld& s, std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aChat)
    {
        s.receivedChatNotifyEvent(aChat);
    }
    static void receivedChatSyncReply(StateManagerKeld& s,
                                      std::shared_ptr<const std::vector<msg_keld_chat_sync>> aList)
    {
        s.receivedChatSyncReply(aList);
    }
    static void syncDataLoaded(StateManagerKeld& s, int aMaxSent, int aMaxReceived,
                               std::shared_ptr<TStringList> aTags,
                               std::shared_ptr<TObjectList<TObject*>> aFlags)
    {
        s.onSyncReqDataLoadedFromDB(aMaxSent, aMaxReceived, aTags, aFlags);
    }
    static void messageReady(StateManagerKeld& s, std::shared_ptr<TSQLite_Msg> aMessage)
    {
        s.onMessageReadyToSend(aMessage);
    }
    static void sendRead(StateManagerKeld& s, int aDst, QString aTag, int aSn, int aFlag)
    {
        s.onSendReadMessage(aDst, aTag, aSn, aFlag);
    }
    static void groupMergeCompleted(StateManagerKeld& s) { s.onGroupContactsSyncCompleted(); }
};

namespace {

using Access = StateManagerKeldTestAccess;
using namespace std::chrono_literals;

constexpr int kOwner = 42;
constexpr int kPeer = 7;
constexpr int kGroup = 900;

class SessionsStub : public SessionsManagerInterface
{
public:
    void init(SessionsRepository*, int) override {}
    void updateSessions(QString, std::shared_ptr<TObjectList<msg_device_token*>>) override {}
};

// The bridge's engine: its TLS settings point at this process's own test certificates, so that
// test programs running side by side never share a certificate folder.
class BridgeAccess : public KeldEngineInterface
{
public:
    static void useTestCertificates(KeldEngineInterface& aBridge)
    {
        TKeldEngine* const engine = (aBridge.*(&BridgeAccess::engine))();
        engine->FTlsSettings = tlsfixture::clientSettings();
    }
};

bool waitUntil(const std::function<bool()>& aDone, int aMs = 20000)
{
    QDeadlineTimer deadline(aMs);
    while (!aDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return aDone();
}

// The home, the settings, the database worker with an open database of the owner 42, the model
// manager and the state manager: one of each per test program run, which ctest starts per test.
class ChatEnvironment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
        // Before any other thread logs.
        plugintest::captureHub();
        // The server of the restored sign-in: the sign-in takes its ports from the settings,
        // which read them once.
        restoredServer = std::make_unique<keldserver::KeldServer>(tlsfixture::peerOptions());
        qputenv("TALVORO_KELD_PORTS", QStringLiteral("%1,%2,%3")
                                          .arg(restoredServer->plainPort())
                                          .arg(restoredServer->tunnelPort())
                                          .arg(restoredServer->tlsPort())
                                          .toUtf8());
        const QString base = home() + QStringLiteral("/database");
        ASSERT_TRUE(QDir().mkpath(base));
        thread = std::make_unique<QThread>();
        secrets = std::make_shared<SecUtility>();
        worker = new DBManager(secrets, (base + QStringLiteral("/user.sqlite")).toStdString());
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);
        ShellServices::setSessionsManager(&sessions);
        StateManagerKeld::init(worker);
        StateManagerKeld& s = *StateManagerKeld::getInstance();
        BridgeAccess::useTestCertificates(*Access::engine(s));

        SettingsManager* settings = SettingsManager::getInstance();
        settings->setServer(QStringLiteral("tls://127.0.0.1"));
        settings->setString(QStringLiteral("serverID"), QStringLiteral("sys-1"), QStringLiteral("LoginData"));
        settings->setString(QStringLiteral("serverTZ"), QStringLiteral("+00:00"),
                            QStringLiteral("LoginData"));
        settings->setString(QStringLiteral("user"), QStringLiteral("alice"), QStringLiteral("LoginData"));
        const std::string cipherToken(64, 'c');
        ASSERT_TRUE(secrets->saveSecret("cipher_token", cipherToken));
        Access::setCurrentUser(s, std::make_shared<Contact>(kOwner, QStringLiteral("Alice"),
                                                            QStringLiteral("A"), QStringLiteral("alice"), 1,
                                                            false, QString(), QString(), false, false, 0,
                                                            QString(), QString(), QString()));
        // Opened as a sign-in by hand opens it, so that the open's result asks for nothing more.
        Access::setLoginRequested(s, true);
        QSignalSpy opened(worker, &DBManager::openDBResult);
        emit s.loginOnDB("tls://127.0.0.1", "alice", "pass-word", cipherToken, true);
        emit s.ownerChanged(kOwner, "alice");
        emit s.updateCredentialsOnDB(cipherToken);
        emit s.serverChanged(QStringLiteral("sys-1"), QStringLiteral("tls://127.0.0.1"),
                             QStringLiteral("+00:00"));
        emit s.openDB(true);
        emit s.serverChanged(QStringLiteral("sys-1"), QStringLiteral("tls://127.0.0.1"),
                             QStringLiteral("+00:00"));
        ASSERT_TRUE(waitUntil([&] { return opened.size() > 0; }));
        ASSERT_TRUE(opened.at(0).at(0).toBool());
        // The open's result is queued to the state manager before the spy saw it: once an event
        // posted now has run, the state manager has taken it as a hand sign-in's.
        bool taken = false;
        QMetaObject::invokeMethod(
            &s, [&] { taken = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return taken; }));
        Access::setLoginRequested(s, false);
        auto account = std::make_shared<TKELDAgentPref>();
        account->SetDbId(kOwner);
        account->SetUser("alice");
        account->SetNameUNI("Alice");
        emit s.updateAccount(account);
        // The peer's row, which the stored messages refer to; the models learn of it only from
        // the lists a test hands them.
        auto peer = std::make_shared<TKELDAgentPrefPool>();
        auto bob = std::make_shared<TKELDAgentPref>();
        bob->SetDbId(kPeer);
        bob->SetUser("bob");
        bob->SetNameUNI("Bob");
        peer->Add(bob);
        emit ModelManager::getInstance()->insertContactsInDB(peer);
    }
    void TearDown() override
    {
        ShellServices::setSessionsManager(nullptr);
        thread->quit();
        thread->wait();
        restoredServer->stop();
        plugintest::ShellEnvironment<Tl::Application>::TearDown();
    }

    std::unique_ptr<keldserver::KeldServer> restoredServer;
    std::unique_ptr<QThread> thread;
    std::shared_ptr<SecUtility> secrets;
    DBManager* worker = nullptr;
    SessionsStub sessions;
};

ChatEnvironment* const environment =
    static_cast<ChatEnvironment*>(::testing::AddGlobalTestEnvironment(new ChatEnvironment));

StateManagerKeld& state()
{
    return *StateManagerKeld::getInstance();
}

ModelManager& models()
{
    return *ModelManager::getInstance();
}

std::string nowText(int aSecondsAgo = 0)
{
    return QDateTime::currentDateTimeUtc()
        .addSecs(-aSecondsAgo)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        .toStdString();
}

std::shared_ptr<TKELDAgentPref> person(int aDbId, const std::string& aLogin, const std::string& aName,
                                       int aGroup = 0)
{
    auto p = std::make_shared<TKELDAgentPref>();
    p->SetDbId(aDbId);
    p->SetUser(aLogin);
    p->SetNameUNI(aName);
    p->SetSurnameUNI(std::string());
    p->SetUserGroup(aGroup);
    return p;
}

std::shared_ptr<TKELDAgentPrefPool> poolOf(std::vector<std::shared_ptr<TKELDAgentPref>> aPeople)
{
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    for (auto& p : aPeople)
        pool->Add(p);
    return pool;
}

// The engine signed in to a test server of its own, the state connected; the server answers
// each synchronisation request with an empty reply unless the test says otherwise.
class ConnectedServer
{
public:
    explicit ConnectedServer(bool aAnswerSync = true)
    {
        server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{
                {MSGT_KELD_AUTH_REPLY,
                 keldserver::KeldServer::authReplyBody(0, kOwner, "cookie-42", "Alice")}};
        });
        if (aAnswerSync)
            answerSync({});
        else
            server.dropType(MSGT_KELD_CHAT_SYNC_REQ);
        connect();
    }
    ~ConnectedServer()
    {
        KeldEngineInterface* e = Access::engine(state());
        e->Disconnect();
        waitUntil([&] { return !e->IsConnectionActive(); });
        Access::setConnectionState(state(), 0);
        server.stop();
    }

    void connect()
    {
        KeldEngineInterface* e = Access::engine(state());
        e->SetCommMode(0);
        e->SetUseProxy(false);
        e->SetTcpPort(server.plainPort());
        e->SetTunnelPort(server.tunnelPort());
        e->SetTlsPort(server.tlsPort());
        BridgeAccess::useTestCertificates(*e);
        const std::size_t before = server.count(MSGT_KELD_AUTH_REQ);
        ASSERT_TRUE(e->SendAuthReqMessage("tls://127.0.0.1", "alice", "pass-word", ""));
        auto request = server.waitFor(MSGT_KELD_AUTH_REQ, 20s, before);
        ASSERT_TRUE(request);
        session = request->session;
        ASSERT_TRUE(waitUntil([] { return state().isEngineConnected(); }));
        Access::setConnectionState(state(), 2);
    }

    // A synchronisation reply body: one record per (serial number, tag).
    static std::string syncReply(const std::vector<std::pair<int, std::string>>& aRecords)
    {
        TMessageKELD_CHAT_SYNC_REPLY reply{std::string()};
        std::vector<msg_keld_chat_sync> list;
        for (const auto& [sn, tag] : aRecords) {
            msg_keld_chat_sync r;
            r.sn = sn;
            r.src_id = kOwner;
            r.dst_id = kPeer;
            r.tag = tag;
            list.push_back(r);
        }
        reply.ChatList = list;
        return reply.Encode();
    }

    // The reply to every synchronisation request.
    void answerSync(std::vector<std::pair<int, std::string>> aRecords)
    {
        server.onMessage(MSGT_KELD_CHAT_SYNC_REQ, [aRecords](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{{MSGT_KELD_CHAT_SYNC_REPLY, syncReply(aRecords)}};
        });
    }

    template <typename Message> std::vector<std::shared_ptr<Message>> decoded(int aCode) const
    {
        std::vector<std::shared_ptr<Message>> result;
        for (const auto& m : server.received())
            if (m.code == aCode) {
                auto message = std::make_shared<Message>();
                message->Decode(m.body);
                result.push_back(message);
            }
        return result;
    }
    bool waitForCount(int aCode, std::size_t aCount)
    {
        return waitUntil([&] { return server.count(aCode) >= aCount; });
    }

    void push(const TMessageKELD_CHAT& aChat)
    {
        TMessageKELD_CHAT copy(aChat);
        server.pushToSession(session, MSGT_KELD_CHAT, copy.Encode());
    }

    keldserver::KeldServer server{tlsfixture::peerOptions()};
    std::size_t session = 0;
};

// A chat message from the peer 7 to the owner.
TMessageKELD_CHAT incoming(int aSn, int aWireKind, const std::string& aFileName = {})
{
    TMessageKELD_CHAT chat;
    chat.DbId = kPeer;
    chat.RealSrcID = kPeer;
    chat.DstID = kOwner;
    chat.SrcUser = std::string("bob");
    chat.SrcNameUNI = std::string("Bob");
    chat.SN = aSn;
    chat.Tag = "in-" + std::to_string(aSn);
    chat.Kind = aWireKind;
    chat.MsgUNI = "text " + std::to_string(aSn);
    chat.File_nameUNI = aFileName;
    chat.TimeSend = nowText();
    return chat;
}

std::shared_ptr<TSQLite_Msg> storedMessage(int aSn, int aSrc, int aDst, const std::string& aTag, int aFlag,
                                           int aKind = 0)
{
    auto m = std::make_shared<TSQLite_Msg>();
    m->peer_id = aSrc == kOwner ? aDst : aSrc;
    m->sn = aSn;
    m->src_id = aSrc;
    m->dst_id = aDst;
    m->tag = aTag;
    m->msg = "stored " + aTag;
    m->kind = aKind;
    m->time_send = nowText(60);
    m->msg_flag = aFlag;
    return m;
}

// Loads the data as the sign-in does and waits for it. A state not connected is taken as
// connecting meanwhile, so that the load does not start the restored sign-in.
void loadData()
{
    const int before = Access::connectionState(state());
    if (before == 0)
        Access::setConnectionState(state(), 1);
    emit state().loadDataFromDB();
    ASSERT_TRUE(waitUntil([] { return Access::dataLoaded(state()); }));
    Access::setConnectionState(state(), before);
}

// --- Synchronisation after a connection -------------------------------------------------------

// The request as the server decodes it: the two maxima, the tags of the own messages without a
// serial number, and every unread message's serial number and flag in table order.
TEST(StateManagerKeldSync, TheRequestCarriesTheMaximaTheUnconfirmedTagsAndTheUnreadEntriesInOrder)
{
    // The server holds its reply until the test has looked at the running synchronisation.
    ConnectedServer peer(false);
    // Own: two unconfirmed (serial number 0), one confirmed and unread by the peer. Received:
    // two unread, one read.
    for (auto m :
         {storedMessage(0, kOwner, kPeer, "own-a", 0), storedMessage(12, kOwner, kPeer, "own-b", 1),
          storedMessage(20, kPeer, kOwner, "in-20", 2), storedMessage(0, kOwner, kPeer, "own-c", 0),
          storedMessage(21, kPeer, kOwner, "in-21", 4), storedMessage(30, kPeer, kOwner, "in-30", 0)})
        emit models().insertMessageInDB(m);

    QSignalSpy status(&state(), &StateManagerKeld::syncStatus);
    plugintest::LogCapture log;
    state().sendSyncRequest();
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_CHAT_SYNC_REQ, 1));
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status.at(0).at(0).toBool());
    EXPECT_EQ(Access::syncRunning(state()), 1);

    const auto requests = peer.decoded<TMessageKELD_CHAT_SYNC_REQ>(MSGT_KELD_CHAT_SYNC_REQ);
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = *requests[0];
    EXPECT_EQ(request.DbId.get(), kOwner);
    EXPECT_EQ(request.SNSendMax.get(), 12);
    EXPECT_EQ(request.SNRecvMax.get(), 30);
    EXPECT_EQ(request.TagList.get(), (std::vector<std::string>{"own-a", "own-c"}));
    std::vector<std::pair<int, int>> entries;
    for (const auto& e : request.SNFlagList.get())
        entries.emplace_back(e.sn.get(), e.msg_flag.get());
    EXPECT_EQ(entries, (std::vector<std::pair<int, int>>{{12, 1}, {20, 2}, {30, 0}}));
    // The engine carries the serial numbers in the entries only.
    EXPECT_TRUE(request.SNList.get().empty());

    // The reply ends the synchronisation.
    EXPECT_EQ(status.size(), 1);
    peer.server.pushToSession(peer.session, MSGT_KELD_CHAT_SYNC_REPLY, ConnectedServer::syncReply({}));
    ASSERT_TRUE(waitUntil([&] { return status.size() == 2; })) << log.all();
    EXPECT_FALSE(status.at(1).at(0).toBool());
    EXPECT_EQ(Access::syncRunning(state()), 0);
    EXPECT_EQ(log.count("StateManagerKeld::receivedChatSyncReply"), 1);
}

TEST(StateManagerKeldSync, WithNothingUnreadTheEntriesAreEmptyAndTheMaximaAndTagsStillGo)
{
    ConnectedServer peer;
    emit models().insertMessageInDB(storedMessage(0, kOwner, kPeer, "own-only", 0));
    emit models().insertMessageInDB(storedMessage(5, kPeer, kOwner, "in-5", 4));
    state().sendSyncRequest();
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_CHAT_SYNC_REQ, 1));
    const auto requestHeld = peer.decoded<TMessageKELD_CHAT_SYNC_REQ>(MSGT_KELD_CHAT_SYNC_REQ).at(0);
    const auto& request = *requestHeld;
    EXPECT_EQ(request.SNSendMax.get(), 0);
    EXPECT_EQ(request.SNRecvMax.get(), 5);
    EXPECT_EQ(request.TagList.get(), std::vector<std::string>{"own-only"});
    EXPECT_TRUE(request.SNFlagList.get().empty());
    EXPECT_TRUE(request.SNList.get().empty());
}

// Entries that are null or no message record are skipped; the rest keep their order.
TEST(StateManagerKeldSync, NullAndForeignEntriesAreSkipped)
{
    ConnectedServer peer;
    auto flags = std::make_shared<TObjectList<TObject*>>();
    flags->Add(new TSQLite_Msg(*storedMessage(3, kPeer, kOwner, "a", 1)));
    flags->Add(nullptr);
    flags->Add(new TStringList());
    flags->Add(new TSQLite_Msg(*storedMessage(9, kPeer, kOwner, "b", 2)));
    auto tags = std::make_shared<TStringList>();
    tags->Add("t1");
    Access::syncDataLoaded(state(), 4, 9, tags, flags);
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_CHAT_SYNC_REQ, 1));
    const auto requestHeld = peer.decoded<TMessageKELD_CHAT_SYNC_REQ>(MSGT_KELD_CHAT_SYNC_REQ).at(0);
    const auto& request = *requestHeld;
    std::vector<std::pair<int, int>> entries;
    for (const auto& e : request.SNFlagList.get())
        entries.emplace_back(e.sn.get(), e.msg_flag.get());
    EXPECT_EQ(entries, (std::vector<std::pair<int, int>>{{3, 1}, {9, 2}}));
    EXPECT_EQ(request.TagList.get(), std::vector<std::string>{"t1"});
    EXPECT_EQ(request.SNSendMax.get(), 4);
    EXPECT_EQ(request.SNRecvMax.get(), 9);
}

// One request per connection: a further group merge, and a second answer of the database to two
// quick merges, send nothing more.
TEST(StateManagerKeldSync, OneRequestPerConnectionWhateverTheMergesAndTheDatabaseAnswers)
{
    ConnectedServer peer(false);
    plugintest::LogCapture log;
    // Two merges before the database answered: both ask it, one request goes out.
    Access::groupMergeCompleted(state());
    Access::groupMergeCompleted(state());
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_CHAT_SYNC_REQ, 1));
    ASSERT_TRUE(waitUntil([&] { return log.count("StateManagerKeld::onSyncReqDataLoadedFromDB") == 2; }));
    // A later merge on the same connection stops at once.
    Access::groupMergeCompleted(state());
    EXPECT_GE(log.count("StateManagerKeld::sendSyncRequest | it's not the first attempt, return!"), 2)
        << log.all();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(peer.server.count(MSGT_KELD_CHAT_SYNC_REQ), 1u);
    EXPECT_EQ(Access::syncAllowed(state()), 0);
}

TEST(StateManagerKeldSync, ANullReplyStillEndsTheSynchronisation)
{
    plugintest::LogCapture log;
    QSignalSpy status(&state(), &StateManagerKeld::syncStatus);
    Access::receivedChatSyncReply(state(), nullptr);
    EXPECT_EQ(log.count("StateManagerKeld::receivedChatSyncReply - Chat list from sync is nullptr"), 1);
    ASSERT_EQ(status.size(), 1);
    EXPECT_FALSE(status.at(0).at(0).toBool());
    EXPECT_EQ(Access::syncRunning(state()), 0);
}

// A request that cannot go out does not leave the chats list waiting for a reply that never
// comes, and the next attempt may ask again.
TEST(StateManagerKeldSync, ARequestNotHandedToTheEngineEndsTheProgressAndAllowsTheNext)
{
    ASSERT_FALSE(state().isEngineConnected());
    QSignalSpy status(&state(), &StateManagerKeld::syncStatus);
    state().sendSyncRequest();
    ASSERT_TRUE(waitUntil([&] { return status.size() == 2; }));
    EXPECT_TRUE(status.at(0).at(0).toBool());
    EXPECT_FALSE(status.at(1).at(0).toBool());
    EXPECT_EQ(Access::syncRunning(state()), 0);
    EXPECT_EQ(Access::syncAllowed(state()), 1);

    // Connected now: the next merge sends the request.
    ConnectedServer peer;
    Access::groupMergeCompleted(state());
    EXPECT_TRUE(peer.waitForCount(MSGT_KELD_CHAT_SYNC_REQ, 1));
}

// Lists that arrive before the data wait; after the load they are merged only when connected,
// and they stay until the group merge is done.
TEST(StateManagerKeldSync, PoolsBeforeTheLoadAreMergedAfterItOnlyWhenConnected)
{
    plugintest::LogCapture log;
    Access::receivedUpdateContacts(state(), poolOf({person(kPeer, "bob", "Bob")}));
    Access::receivedUpdateGroups(state(), poolOf({person(kGroup, "", "Team", 1)}));
    EXPECT_EQ(log.count("StateManagerKeld::receivedUpdateContacts - Will process contacts once data has been "
                        "loaded from the DB"),
              1);
    EXPECT_EQ(
        log.count("StateManagerKeld::receivedUpdateGroups - Will process groups once data has been loaded "
                  "from the DB"),
        1);
    EXPECT_TRUE(Access::pendingContacts(state()));
    EXPECT_EQ(models().getContact(kPeer), nullptr);

    // Connected when the load ends: merged, the group merge then asks for the synchronisation.
    ConnectedServer peer;
    loadData();
    ASSERT_TRUE(waitUntil([] { return models().getContact(kPeer) != nullptr; }));
    EXPECT_TRUE(peer.waitForCount(MSGT_KELD_CHAT_SYNC_REQ, 1));
    EXPECT_FALSE(Access::pendingContacts(state()));
    EXPECT_FALSE(Access::pendingGroups(state()));
    // Once loaded, a list goes to the models at once.
    Access::receivedUpdateContacts(state(),
                                   poolOf({person(kPeer, "bob", "Bob"), person(8, "carol", "Carol")}));
    EXPECT_EQ(
        log.count("StateManagerKeld::receivedUpdateContacts - Data already loaded, proceeding immediately."),
        1);
    EXPECT_TRUE(waitUntil([] { return models().getContact(8) != nullptr; }));
}

TEST(StateManagerKeldSync, PoolsBeforeTheLoadWaitWhileNotConnected)
{
    Access::receivedUpdateContacts(state(), poolOf({person(8, "carol", "Carol")}));
    // Not connected: the load starts the restored sign-in instead of merging (its server keeps
    // the request unanswered).
    environment->restoredServer->dropType(MSGT_KELD_AUTH_REQ);
    SettingsManager::getInstance()->setBool(QStringLiteral("authenticated"), true,
                                            QStringLiteral("LoginData"));
    Access::setConnectionState(state(), 0);
    emit state().loadDataFromDB();
    ASSERT_TRUE(waitUntil([] { return Access::dataLoaded(state()); }));
    ASSERT_TRUE(environment->restoredServer->waitFor(MSGT_KELD_AUTH_REQ, 20s));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(models().getContact(8), nullptr);
    EXPECT_TRUE(Access::pendingContacts(state()));
    EXPECT_EQ(Access::connectionState(state()), 1);
}

// A load asked for by a sign-in that ends after the user signed out starts no sign-in.
TEST(StateManagerKeldSync, ALoadEndingAfterASignOutSignsNobodyIn)
{
    plugintest::LogCapture log;
    SettingsManager::getInstance()->setBool(QStringLiteral("authenticated"), false,
                                            QStringLiteral("LoginData"));
    Access::setConnectionState(state(), 0);
    emit state().loadDataFromDB();
    ASSERT_TRUE(waitUntil([] { return Access::dataLoaded(state()); }));
    EXPECT_EQ(Access::connectionState(state()), 0);
    EXPECT_EQ(log.count("StateManagerKeld::onDataLoadedFromDB - signed out, no sign-in"), 1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(environment->restoredServer->count(MSGT_KELD_AUTH_REQ), 0u);
}

// --- Outgoing messages ------------------------------------------------------------------------

TEST(StateManagerKeldChat, OutgoingRecordsGoOutByKind)
{
    ConnectedServer peer;
    plugintest::LogCapture log;
    auto text = storedMessage(0, kOwner, kPeer, "text-1", 0, 0);
    text->msg = "hello \xC3\xA9";
    text->parent_sn = 17;
    auto file = storedMessage(0, kOwner, kPeer, "file-1", 0, 4);
    file->msg = "ignored";
    file->file_uid = "uid-1";
    file->file_name = "report.pdf";
    file->file_size = "3221225472"; // 3 GiB
    file->file_upDate = "2026-12-27 08:00:00.000";
    file->file_thumb = "thumb";
    auto image = storedMessage(0, kOwner, kPeer, "image-1", 0, 1);
    image->file_uid = "uid-2";
    image->file_name = "a.png";
    image->file_size = "1234";
    auto card = storedMessage(0, kOwner, kPeer, "card-1", 0, 6);
    card->msg = "Card";
    card->vcard_body = "BEGIN:VCARD\nFN:Bob\nEND:VCARD";
    auto position = storedMessage(0, kOwner, kPeer, "pos-1", 0, 5);
    auto other = storedMessage(0, kOwner, kPeer, "other-1", 0, 7);
    for (auto m : {text, file, image, card, position, other, position})
        Access::messageReady(state(), m);
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_CHAT, 4));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    const auto sent = peer.decoded<TMessageKELD_CHAT>(MSGT_KELD_CHAT);
    ASSERT_EQ(sent.size(), 4u);

    EXPECT_EQ(sent[0]->Tag.get(), "text-1");
    EXPECT_EQ(sent[0]->Kind.get(), 0);
    EXPECT_EQ(sent[0]->MsgUNI.get(), "hello \xC3\xA9");
    EXPECT_EQ(sent[0]->DstID.get(), kPeer);
    EXPECT_EQ(sent[0]->Parent_id.get(), 17);

    EXPECT_EQ(sent[1]->Tag.get(), "file-1");
    EXPECT_EQ(sent[1]->Kind.get(), 1);
    EXPECT_EQ(sent[1]->MsgUNI.get(), "");
    EXPECT_EQ(sent[1]->File_uid.get(), "uid-1");
    EXPECT_EQ(sent[1]->File_nameUNI.get(), "report.pdf");
    EXPECT_EQ(sent[1]->File_size.get(), std::int64_t(3) << 30);
    EXPECT_EQ(sent[1]->File_date.get(), "2026-12-27 08:00:00.000");
    EXPECT_EQ(sent[1]->File_thumb.get(), "");

    EXPECT_EQ(sent[2]->Tag.get(), "image-1");
    EXPECT_EQ(sent[2]->File_size.get(), 1234);

    EXPECT_EQ(sent[3]->Tag.get(), "card-1");
    EXPECT_EQ(sent[3]->MsgUNI.get(), "Card");
    EXPECT_EQ(sent[3]->VCard_body.get(), "BEGIN:VCARD\nFN:Bob\nEND:VCARD");

    EXPECT_EQ(log.count("onMessageReadyToSend | Send file message to the server"), 2);
    // The position twice, the other kind once: one warning per tag.
    EXPECT_EQ(log.count("no engine operation sends a message of kind 5 (pos-1)"), 1) << log.all();
    EXPECT_EQ(log.count("no engine operation sends a message of kind 7 (other-1)"), 1);
}

TEST(StateManagerKeldChat, AFileSizeThatIsNoNumberIsSentAsZeroWithAWarning)
{
    ConnectedServer peer;
    plugintest::LogCapture log;
    auto file = storedMessage(0, kOwner, kPeer, "file-x", 0, 4);
    file->file_uid = "uid-x";
    file->file_name = "x.bin";
    file->file_size = "12kB";
    Access::messageReady(state(), file);
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_CHAT, 1));
    EXPECT_EQ(peer.decoded<TMessageKELD_CHAT>(MSGT_KELD_CHAT).at(0)->File_size.get(), 0);
    EXPECT_EQ(log.count("file size \"12kB\" of message file-x is not a number"), 1) << log.all();
}

// Written while disconnected: shown and stored as unsent, nothing sent; after the connection and
// the synchronisation reply it goes out, once.
TEST(StateManagerKeldChat, AMessageWrittenWhileDisconnectedIsSentAfterTheSynchronisation)
{
    models().updateContacts(poolOf({person(kPeer, "bob", "Bob")}));
    loadData();
    ASSERT_TRUE(waitUntil([] { return models().getContact(kPeer) != nullptr; }));
    QSignalSpy ready(&models(), &ModelManager::sendMessage);
    state().sendNormMessage(QStringLiteral("  written offline  "), kPeer, -1);
    ASSERT_EQ(ready.size(), 1);
    const auto record = ready.at(0).at(0).value<std::shared_ptr<TSQLite_Msg>>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->msg, "  written offline  ");

    ConnectedServer peer;
    EXPECT_EQ(peer.server.count(MSGT_KELD_CHAT), 0u);
    Access::allowSync(state());
    state().sendSyncRequest();
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_CHAT, 1));
    const auto sent = peer.decoded<TMessageKELD_CHAT>(MSGT_KELD_CHAT);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Tag.get(), record->tag);
    EXPECT_EQ(sent[0]->MsgUNI.get(), "  written offline  ");
}

// --- Incoming messages ------------------------------------------------------------------------

TEST(StateManagerKeldChat, IncomingWireKindsReachTheModelAsModelKinds)
{
    ConnectedServer peer;
    models().updateContacts(poolOf({person(kPeer, "bob", "Bob")}));
    loadData();
    struct Case
    {
        int wire;
        const char* file;
        int model;
    };
    const std::vector<Case> cases = {{0, "", 0},          {1, "photo.png", 1}, {1, "clip.mp4", 2},
                                     {1, "voice.mp3", 3}, {1, "paper.pdf", 4}, {2, "", 5},
                                     {3, "", 6},          {4, "", 7},          {9, "", 9}};
    // The engine holds chats back from the sign-in until the synchronisation's reply.
    QSignalSpy status(&state(), &StateManagerKeld::syncStatus);
    state().sendSyncRequest();
    ASSERT_TRUE(waitUntil([&] { return status.size() == 2; }));
    QSignalSpy received(&state(), &StateManagerKeld::receivedMessage);
    int sn = 100;
    for (const Case& c : cases)
        peer.push(incoming(sn++, c.wire, c.file));
    ASSERT_TRUE(waitUntil([&] { return received.size() == int(cases.size()); })) << received.size();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        const auto chat = received.at(int(i)).at(0).value<std::shared_ptr<TMessageKELD_CHAT>>();
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->SN.get(), 100 + int(i));
        EXPECT_EQ(chat->Kind.get(), cases[i].model) << "wire kind " << cases[i].wire;
    }
    // The text reached the chat's row.
    EXPECT_TRUE(waitUntil([] { return models().getContact(kPeer) != nullptr; }));
}

// A field that cannot be read ends the handling of that message only; a file name that cannot
// be read counts as empty.
TEST(StateManagerKeldChat, AMessageWithAnUnreadableFieldLeavesTheClientRunning)
{
    plugintest::LogCapture log;
    QSignalSpy received(&state(), &StateManagerKeld::receivedMessage);

    auto badKind = std::make_shared<TMessageKELD_CHAT>(incoming(1, 0));
    badKind->FSerializer.assign<std::string>("Kind", "not a number");
    Access::receivedChatEvent(state(), badKind);
    EXPECT_EQ(received.size(), 0);
    EXPECT_EQ(log.count("StateManagerKeld::receivedChatEvent - chat message not handled"), 1) << log.all();

    auto badName = std::make_shared<TMessageKELD_CHAT>(incoming(2, 1, "x.png"));
    badName->FSerializer.assign<int>("File_nameUNI", 5);
    Access::receivedChatEvent(state(), badName);
    EXPECT_EQ(log.count("no file name"), 1);
    // Handed on with the kind of an empty name (a file); reading its name in the model fails too,
    // which is caught as well.
    EXPECT_EQ(badName->Kind.get(), 4);

    auto badNotice = std::make_shared<TMessageKELD_CHAT_NOTIFY>();
    badNotice->FSerializer.assign<std::string>("SN", "x");
    Access::receivedChatNotifyEvent(state(), badNotice);
    EXPECT_EQ(log.count("Received chat notify event"), 1);

    // Still running: a good message goes through.
    auto good = std::make_shared<TMessageKELD_CHAT>(incoming(3, 0));
    Access::receivedChatEvent(state(), good);
    EXPECT_EQ(received.size(), 1);
}

// The kind of a file comes from its name alone: a name that happens to be a path of this machine
// (here a pipe nobody writes to) is never opened to look at its content.
TEST(StateManagerKeldChat, TheFileKindIsTakenFromTheNameWithoutOpeningAnyPath)
{
    const QString fifo = environment->home() + QStringLiteral("/pipe.png");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    auto chat = std::make_shared<TMessageKELD_CHAT>(incoming(1, 1, fifo.toStdString()));
    QSignalSpy received(&state(), &StateManagerKeld::receivedMessage);
    QElapsedTimer clock;
    clock.start();
    Access::receivedChatEvent(state(), chat);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(chat->Kind.get(), 1);
    EXPECT_EQ(received.size(), 1);
}

// --- Receipts ---------------------------------------------------------------------------------

TEST(StateManagerKeldChat, ReceiptsGoOutWhenConnectedAndAreKeptWithoutTheirFlagOtherwise)
{
    QSignalSpy read(&state(), &StateManagerKeld::messageRead);
    plugintest::LogCapture log;
    // Not connected: kept, shown as read all the same.
    Access::sendRead(state(), kPeer, QStringLiteral("in-5"), 5, 2);
    EXPECT_EQ(log.count("StateManagerKeld::onSendReadMessage not connected"), 1);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.at(0), (QList<QVariant>{kPeer, 5}));

    // Connected: sent at once.
    ConnectedServer peer;
    Access::sendRead(state(), kPeer, QStringLiteral("in-6"), 6, 4);
    EXPECT_EQ(log.count("StateManagerKeld::sendChatNotifyMessage"), 1);
    ASSERT_EQ(read.size(), 2);
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_CHAT_NOTIFY, 1));

    // The synchronisation reply sends the kept one, with the read mark.
    state().sendSyncRequest();
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_CHAT_NOTIFY, 2));
    const auto notices = peer.decoded<TMessageKELD_CHAT_NOTIFY>(MSGT_KELD_CHAT_NOTIFY);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0]->Tag.get(), "in-6");
    EXPECT_EQ(notices[0]->SN.get(), 6);
    EXPECT_EQ(notices[1]->Tag.get(), "in-5");
    EXPECT_EQ(notices[1]->SN.get(), 5);
    EXPECT_EQ(notices[1]->DbId.get(), kPeer);
    EXPECT_EQ(notices[1]->Flag.get(), 4);
}

// --- Opening chats and the read triggers ------------------------------------------------------

TEST(StateManagerKeldChat, OpenChatByCase)
{
    models().updateContacts(poolOf({person(kPeer, "bob", "Bob")}));
    models().updateGroupContacts(poolOf({person(kGroup, "", "Team", 1)}));
    loadData();
    ASSERT_TRUE(waitUntil([] { return models().getContact(kGroup) != nullptr; }));
    plugintest::LogCapture log;

    // An invalid id.
    state().openChat(0);
    EXPECT_EQ(log.count("warning ModelManager::openChat - Try to open invalid chat"), 1);
    EXPECT_EQ(models().mainWindowChatDBID(), -1);

    // A group while disconnected: opened, no details asked.
    state().openChat(kGroup);
    ASSERT_TRUE(waitUntil([] { return models().mainWindowChatDBID() == kGroup; }));

    // Already shown: the main window is raised, nothing else.
    auto* app = qobject_cast<Tl::Application*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    QSignalSpy raised(app, &Tl::Application::showMainWindowRequested);
    ConnectedServer peer;
    state().openChat(kGroup);
    EXPECT_EQ(raised.size(), 1);

    // In a window: made ready for it, and the group's details asked for, once.
    QSignalSpy forWindow(&models(), &ModelManager::chatReadyForWindow);
    state().openChat(kGroup, true);
    ASSERT_TRUE(waitUntil([&] { return forWindow.size() == 1; }));
    EXPECT_EQ(forWindow.at(0).at(0).toInt(), kGroup);
    ASSERT_TRUE(peer.waitForCount(MSGT_KELD_MNG_GROUP_CHAT, 1));

    // A person's chat asks for no details.
    state().openChat(kPeer);
    ASSERT_TRUE(waitUntil([] { return models().mainWindowChatDBID() == kPeer; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    const auto requests = peer.decoded<TMessageKELD_MNG_GROUP_CHAT>(MSGT_KELD_MNG_GROUP_CHAT);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->Op.get(), 8);
    EXPECT_EQ(requests[0]->GroupId.get(), kGroup);
    EXPECT_EQ(requests[0]->GroupNameUNI.get(), "");
    EXPECT_TRUE(requests[0]->ContactsDbId.get().empty());
    EXPECT_EQ(requests[0]->LastUpdate.get(), 0);
}

TEST(StateManagerKeldChat, ActivationTimerViewVisibilityAndForwardArguments)
{
    models().updateContacts(poolOf({person(kPeer, "bob", "Bob"), person(8, "carol", "Carol")}));
    loadData();
    state().openChat(kPeer);
    ASSERT_TRUE(waitUntil([] { return models().mainWindowChatDBID() == kPeer; }));
    QSignalSpy activated(&state(), &StateManagerKeld::chatActivated);

    // The view made visible twice: activated once, at once.
    state().setChatViewVisible(true);
    state().setChatViewVisible(true);
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), kPeer);
    EXPECT_TRUE(state().isAppActiveAndChatViewVisible() == false);

    // Active again, then another chat opened within the 2000 ms: the reactivation is cancelled.
    QTimer* timer = Access::reactivateTimer(state());
    state().setAppActive(1);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_TRUE(state().isAppActiveAndChatViewVisible());
    state().openChat(8);
    EXPECT_FALSE(timer->isActive());

    // Active with no other chat opened: the timer's end activates the chat shown.
    ASSERT_TRUE(waitUntil([] { return models().mainWindowChatDBID() == 8; }));
    state().setAppActive(1);
    ASSERT_TRUE(waitUntil([&] { return activated.size() == 2; }, 10000));
    EXPECT_EQ(activated.at(1).at(0).toInt(), 8);
    state().setAppActive(0);
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(state().isAppActiveAndChatViewVisible());

    plugintest::LogCapture log;
    state().forwardMessages({QStringLiteral("tag")}, {});
    state().forwardMessages({}, {kPeer});
    EXPECT_EQ(
        log.count("Wrong parameters during a forward, need at least 1 message and 1 contact. messages: 1, "
                  "contacts: 0"),
        1)
        << log.all();
    EXPECT_EQ(log.count("messages: 0, contacts: 1"), 1);
}

// --- The restored sign-in from start to the synchronisation's reply --------------------------

// A previous run left the database, a message written while offline and a receipt kept while
// offline; the start opens the database, loads it, signs in with the stored token, merges the
// server's lists, sends one synchronisation request, and only after its reply sends the message
// and the receipt.
TEST(StateManagerKeldRestoredSignIn, FromTheDatabaseOpenToTheReplyInOrderThenTheUnsentGoOut)
{
    StateManagerKeld& s = state();
    keldserver::KeldServer& server = *environment->restoredServer;
    const std::string token = "tok-restored-42";
    server.onMessage(MSGT_KELD_AUTH_REQ, [token](const keldserver::KeldMessage& m) {
        TMessageKELD_AUTH_REQ request;
        request.Decode(m.body);
        TMessageKELD_AUTH_REPLY reply;
        const bool accepted =
            request.UseToken.get() && request.Token.get() == token && request.UserName.get() == "alice";
        reply.Result = accepted ? 0 : 2;
        reply.DbId = accepted ? kOwner : -1;
        reply.Cookie = std::string("cookie-42");
        reply.NameUNI = std::string("Alice");
        reply.Token = token;
        std::vector<keldserver::Outgoing> out{{MSGT_KELD_AUTH_REPLY, reply.Encode()}};
        if (accepted) {
            TMessageKELD_FORCE_PREF list;
            std::vector<msg_keld_agent_pref> records(2);
            records[0].DbId = kPeer;
            records[0].User = std::string("bob");
            records[0].NameUNI = std::string("Bob");
            records[1].DbId = kGroup;
            records[1].NameUNI = std::string("Team");
            records[1].UserGroup = true;
            list.PrefList = records;
            list.Final = true;
            list.ChunkCnt = 1;
            list.ChunkTot = 1;
            out.push_back({MSGT_KELD_FORCE_PREF, list.Encode()});
        }
        return out;
    });
    server.onMessage(MSGT_KELD_CHAT_SYNC_REQ, [](const keldserver::KeldMessage&) {
        TMessageKELD_CHAT_SYNC_REPLY reply{std::string()};
        return std::vector<keldserver::Outgoing>{{MSGT_KELD_CHAT_SYNC_REPLY, reply.Encode()}};
    });

    // What the previous run left: an own message without serial number, and a receipt.
    emit models().insertMessageInDB(storedMessage(0, kOwner, kPeer, "offline-1", 0));
    models().putUnsentReadBadge(QStringLiteral("in-77"), kPeer, 77);
    SettingsManager* settings = SettingsManager::getInstance();
    settings->setBool(QStringLiteral("authenticated"), true, QStringLiteral("LoginData"));
    settings->setString(QStringLiteral("name"), QStringLiteral("Alice"), QStringLiteral("LoginData"));
    settings->setString(QStringLiteral("surname"), QStringLiteral("A"), QStringLiteral("LoginData"));
    settings->setInt(QStringLiteral("ownerID"), kOwner, QStringLiteral("LoginData"));
    ASSERT_TRUE(environment->secrets->saveSecret("token", token));
    emit s.closeDB();
    BridgeAccess::useTestCertificates(*Access::engine(s));

    // The road in order, as the state manager's signals and the server see it.
    std::vector<std::string> road;
    QObject::connect(&s, &StateManagerKeld::openDB, &s,
                     [&](bool aWrite) { road.push_back(aWrite ? "openDB(true)" : "openDB(false)"); });
    QObject::connect(&s, &StateManagerKeld::loadDataFromDB, &s, [&] { road.push_back("loadDataFromDB"); });
    QObject::connect(&s, &StateManagerKeld::successfulLogin, &s, [&] { road.push_back("successfulLogin"); });
    QObject::connect(&s, &StateManagerKeld::loadSyncReqData, &s, [&] { road.push_back("loadSyncReqData"); });
    QObject::connect(&s, &StateManagerKeld::syncStatus, &s,
                     [&](bool aOn) { road.push_back(aOn ? "syncStatus(true)" : "syncStatus(false)"); });
    QObject::connect(environment->worker, &DBManager::dataLoadedFromDB, &s,
                     [&](bool) { road.push_back("dataLoaded"); });

    s.start();
    ASSERT_TRUE(waitUntil(
        [&] { return server.count(MSGT_KELD_CHAT) >= 1 && server.count(MSGT_KELD_CHAT_NOTIFY) >= 1; }, 40000))
        << ::testing::PrintToString(road);

    const std::vector<std::string> expected = {"openDB(false)",    "loadDataFromDB",  "dataLoaded",
                                               "successfulLogin",  "loadSyncReqData", "syncStatus(true)",
                                               "syncStatus(false)"};
    EXPECT_EQ(road, expected);

    // The server saw the sign-in with the stored token, one request, then the message and the
    // receipt.
    const auto received = server.received();
    std::vector<int> codes;
    for (const auto& m : received)
        if (m.code == MSGT_KELD_AUTH_REQ || m.code == MSGT_KELD_CHAT_SYNC_REQ || m.code == MSGT_KELD_CHAT ||
            m.code == MSGT_KELD_CHAT_NOTIFY)
            codes.push_back(m.code);
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes[0], MSGT_KELD_AUTH_REQ);
    EXPECT_EQ(codes[1], MSGT_KELD_CHAT_SYNC_REQ);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), MSGT_KELD_CHAT_SYNC_REQ), 1);
    for (const auto& m : received) {
        if (m.code == MSGT_KELD_AUTH_REQ) {
            TMessageKELD_AUTH_REQ request;
            request.Decode(m.body);
            EXPECT_TRUE(request.UseToken.get());
            EXPECT_EQ(request.UserPwd.get(), "");
        } else if (m.code == MSGT_KELD_CHAT) {
            TMessageKELD_CHAT chat(m.body);
            EXPECT_EQ(chat.Tag.get(), "offline-1");
            EXPECT_EQ(chat.DstID.get(), kPeer);
        } else if (m.code == MSGT_KELD_CHAT_NOTIFY) {
            TMessageKELD_CHAT_NOTIFY notice;
            notice.Decode(m.body);
            EXPECT_EQ(notice.Tag.get(), "in-77");
            EXPECT_EQ(notice.SN.get(), 77);
            EXPECT_EQ(notice.Flag.get(), 4);
        }
    }
    // The lists reached the models, the pools are gone, and the state is connected.
    EXPECT_NE(models().getContact(kPeer), nullptr);
    EXPECT_NE(models().getContact(kGroup), nullptr);
    EXPECT_FALSE(Access::pendingContacts(s));
    EXPECT_FALSE(Access::pendingGroups(s));
    EXPECT_EQ(Access::connectionState(s), 2);
    EXPECT_EQ(Access::syncRunning(s), 0);
    EXPECT_EQ(Access::syncAllowed(s), 0);

    // The server ends the connection (an abortive close would only make the transport resume
    // the session): the state manager signs in again by itself, the lists come again, and one
    // new request goes out for the new connection.
    std::size_t connection = 0;
    for (const auto& m : received)
        if (m.code == MSGT_KELD_AUTH_REQ)
            connection = m.connection;
    road.clear();
    server.disconnect(connection);
    ASSERT_TRUE(waitUntil([&] { return server.count(MSGT_KELD_CHAT_SYNC_REQ) >= 2; }, 40000))
        << ::testing::PrintToString(road);
    EXPECT_EQ(server.count(MSGT_KELD_AUTH_REQ), 2u);
    ASSERT_TRUE(waitUntil([&] { return Access::syncRunning(s) == 0 && road.size() >= 4; }));
    const std::vector<std::string> again = {"successfulLogin", "loadSyncReqData", "syncStatus(true)",
                                            "syncStatus(false)"};
    EXPECT_EQ(road, again);
    EXPECT_EQ(server.count(MSGT_KELD_CHAT_SYNC_REQ), 2u);
}

} // namespace
