// Two clients of the whole application (state manager, model manager, database worker and the
// engine bridge) talking through the KELD test server's directory on loopback TLS: alice in this
// process, bob in a second run of this program (each application is one per process). Alice
// sends while the server ends her session three times; bob's chat list holds each message once,
// in order, and alice's shows each delivered.
#include "plugin_test_support.h"

#include "KeldDirectory.h"
#include "KeldServer.h"
#include "TlsFixture.h"

#include "base/KeldHelpers.h"

#include "bridge/KeldEngineInterface.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "host/TlApplication.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/KeldMessageTypes.h"
#include "managers/DBManager.h"
#include "managers/MessageCodes.h"
#include "managers/ModelManager.h"
#include "models/Contact.h"
#include "models/Message.h"
#include "models/MessageList.h"
#include "plugin/SecUtility.h"
#include "plugin/SettingsManager.h"
#include "plugin/StateManagerKeld.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

class StateManagerKeldTestAccess
{
public:
    static KeldEngineInterface* engine(StateManagerKeld& s) { return s.mEngine; }
    static void setConnectionState(StateManagerKeld& s, int aState) { s.mConnectionState = aState; }
    static int connectionState(StateManagerKeld& s) { return s.mConnectionState; }
    static void setCurrentUser(StateManagerKeld& s, std::shared_ptr<Contact> aUser)
    {
        s.mCurrentUser = aUser;
    }
    static void setLoginRequested(StateManagerKeld& s, bool aValue) { s.mLoginRequested = aValue; }
    static bool dataLoaded(StateManagerKeld& s) { return s.mDataLoaded; }
    static void allowSync(StateManagerKeld& s) { s.mSyncAllowed = 1; }
    static int syncRunning(StateManagerKeld& s) { return s.mSyncRunning.load(); }
};

namespace {

using Access = StateManagerKeldTestAccess;
using namespace std::chrono_literals;

constexpr int kAlice = 1;
constexpr int kBob = 2;
constexpr int kMessages = 2000;
constexpr int kSessionEnds = 3;
// Run as bob: the second process names the server's TLS port and a file to say it is ready.
const char* const kRoleVariable = "TALVORO_TWO_CLIENTS_BOB";

struct Role
{
    int dbId;
    int peer;
    const char* login;
    const char* password;
    const char* name;
};
constexpr Role kAliceRole{kAlice, kBob, "alice", "alice-pass", "Alice"};
constexpr Role kBobRole{kBob, kAlice, "bob", "bob-pass", "Bob"};

bool isBob()
{
    return qEnvironmentVariableIsSet(kRoleVariable);
}

const Role& role()
{
    return isBob() ? kBobRole : kAliceRole;
}

class SessionsStub : public SessionsManagerInterface
{
public:
    void init(SessionsRepository*, int) override {}
    void updateSessions(QString, std::shared_ptr<TObjectList<msg_device_token*>>) override {}
};

// Bob's process trusts the certificates alice's process made for the server.
std::string bobArgument(int aIndex)
{
    const QStringList arguments = qEnvironmentVariable(kRoleVariable).split(QLatin1Char(','));
    return aIndex < arguments.size() ? arguments.at(aIndex).toStdString() : std::string();
}

class BridgeAccess : public KeldEngineInterface
{
public:
    static std::size_t unacknowledged(KeldEngineInterface& aBridge)
    {
        return (aBridge.*(&BridgeAccess::engine))()->UnacknowledgedChatCount();
    }
    static void useTestCertificates(KeldEngineInterface& aBridge)
    {
        TKeldEngine* const engine = (aBridge.*(&BridgeAccess::engine))();
        if (!isBob()) {
            engine->FTlsSettings = tlsfixture::clientSettings();
            return;
        }
        TwspSSLConfig settings;
        keldDefaultTlsSettings(settings, bobArgument(2));
        settings.baseDirectory = bobArgument(2) + "/";
        engine->FTlsSettings = settings;
    }
};

bool waitUntil(const std::function<bool()>& aDone, int aMs = 20000)
{
    QDeadlineTimer deadline(aMs);
    while (!aDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return aDone();
}

StateManagerKeld& state()
{
    return *StateManagerKeld::getInstance();
}

ModelManager& models()
{
    return *ModelManager::getInstance();
}

std::shared_ptr<TKELDAgentPref> person(int aDbId, const std::string& aLogin, const std::string& aName)
{
    auto p = std::make_shared<TKELDAgentPref>();
    p->SetDbId(aDbId);
    p->SetUser(aLogin);
    p->SetNameUNI(aName);
    p->SetSurnameUNI(std::string());
    return p;
}

// The application of one user: a private home, settings, the database worker with the user's
// open database, the model manager and the state manager, as the sign-in leaves them.
class ClientEnvironment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
        plugintest::captureHub();
        PasswordMechanism::Initialise();
        const Role& me = role();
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
        StateManagerKeld& s = state();
        BridgeAccess::useTestCertificates(*Access::engine(s));

        SettingsManager* settings = SettingsManager::getInstance();
        settings->setServer(QStringLiteral("tls://127.0.0.1"));
        settings->setString(QStringLiteral("serverID"), QStringLiteral("sys-1"), QStringLiteral("LoginData"));
        settings->setString(QStringLiteral("serverTZ"), QStringLiteral("+00:00"),
                            QStringLiteral("LoginData"));
        settings->setString(QStringLiteral("user"), QString::fromLatin1(me.login),
                            QStringLiteral("LoginData"));
        const std::string cipherToken(64, 'c');
        ASSERT_TRUE(secrets->saveSecret("cipher_token", cipherToken));
        Access::setCurrentUser(s, std::make_shared<Contact>(me.dbId, QString::fromLatin1(me.name), QString(),
                                                            QString::fromLatin1(me.login), 1, false,
                                                            QString(), QString(), false, false, 0, QString(),
                                                            QString(), QString()));
        Access::setLoginRequested(s, true);
        QSignalSpy opened(worker, &DBManager::openDBResult);
        emit s.loginOnDB("tls://127.0.0.1", me.login, "pass-word", cipherToken, true);
        emit s.ownerChanged(me.dbId, me.login);
        emit s.updateCredentialsOnDB(cipherToken);
        emit s.serverChanged(QStringLiteral("sys-1"), QStringLiteral("tls://127.0.0.1"),
                             QStringLiteral("+00:00"));
        emit s.openDB(true);
        emit s.serverChanged(QStringLiteral("sys-1"), QStringLiteral("tls://127.0.0.1"),
                             QStringLiteral("+00:00"));
        // The key derivation of a new database takes a while on a loaded machine.
        ASSERT_TRUE(waitUntil([&] { return opened.size() > 0; }, 120000));
        ASSERT_TRUE(opened.at(0).at(0).toBool());
        bool taken = false;
        QMetaObject::invokeMethod(
            &s, [&] { taken = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return taken; }));
        Access::setLoginRequested(s, false);
        auto account = std::make_shared<TKELDAgentPref>();
        account->SetDbId(me.dbId);
        account->SetUser(me.login);
        account->SetNameUNI(me.name);
        emit s.updateAccount(account);
    }
    void TearDown() override
    {
        ShellServices::setSessionsManager(nullptr);
        thread->quit();
        thread->wait();
        plugintest::ShellEnvironment<Tl::Application>::TearDown();
    }

    std::unique_ptr<QThread> thread;
    std::shared_ptr<SecUtility> secrets;
    DBManager* worker = nullptr;
    SessionsStub sessions;
};

ClientEnvironment* const environment =
    static_cast<ClientEnvironment*>(::testing::AddGlobalTestEnvironment(new ClientEnvironment));

// Signs the user in as the application does and asks for what it missed; the answer of the
// synchronisation sends the unconfirmed messages again.
void signIn(int aTlsPort)
{
    KeldEngineInterface* e = Access::engine(state());
    if (!e->IsConnectionActive()) {
        e->SetCommMode(0);
        e->SetUseProxy(false);
        e->SetTlsPort(aTlsPort);
        BridgeAccess::useTestCertificates(*e);
        ASSERT_TRUE(e->SendAuthReqMessage("tls://127.0.0.1", QString::fromLatin1(role().login),
                                          QString::fromLatin1(role().password), QString()));
    }
    ASSERT_TRUE(waitUntil([] { return state().isEngineConnected(); }, 30000));
    Access::setConnectionState(state(), 2);
    Access::allowSync(state());
    state().sendSyncRequest();
}

// The peer's chat, loaded: every message of it reaches its list from now on.
MessageList* openPeerChat()
{
    const Role& peer = isBob() ? kAliceRole : kBobRole;
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    pool->Add(person(peer.dbId, peer.login, peer.name));
    models().updateContacts(pool);
    const int before = Access::connectionState(state());
    if (before == 0)
        Access::setConnectionState(state(), 1);
    emit state().loadDataFromDB();
    EXPECT_TRUE(waitUntil([] { return Access::dataLoaded(state()); }));
    Access::setConnectionState(state(), before);
    EXPECT_TRUE(waitUntil([] { return models().getContact(role().peer) != nullptr; }));
    models().openChat(role().peer);
    MessageList* list = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (list = models().messagesForChat(role().peer)) != nullptr; }));
    return list;
}

// The texts of a list, oldest first (row 0 is the newest).
std::vector<std::string> textsOf(MessageList& aList)
{
    std::vector<std::string> texts;
    for (int row = aList.rowCount() - 1; row >= 0; --row)
        texts.push_back(aList.data(aList.index(row), MessageList::MsgRole).toString().toStdString());
    return texts;
}

// Where two lists of texts first differ, for the failure message.
std::string firstDifference(const std::vector<std::string>& aGot, const std::vector<std::string>& aWanted)
{
    for (std::size_t i = 0; i < std::min(aGot.size(), aWanted.size()); ++i)
        if (aGot[i] != aWanted[i])
            return "at " + std::to_string(i) + ": " + aGot[i] + " instead of " + aWanted[i];
    return "sizes " + std::to_string(aGot.size()) + " and " + std::to_string(aWanted.size());
}

std::vector<std::string> expectedTexts()
{
    std::vector<std::string> texts;
    for (int i = 0; i < kMessages; ++i)
        texts.push_back("message " + std::to_string(i));
    return texts;
}

const char* const kDirectory = R"(user 1 alice PASSWORD_A Alice Arden
user 2 bob PASSWORD_B Bob Brook
contact 1 2
contact 2 1
)";

} // namespace

// Bob's side, run by alice's test in a process of its own (skipped otherwise).
TEST(TwoClients, BobReceivesEveryMessageOnceInOrder)
{
    if (!isBob())
        GTEST_SKIP() << "run by TwoClients.AliceSendsWhileTheServerEndsHerSession";
    MessageList* list = openPeerChat();
    ASSERT_TRUE(list);
    signIn(std::stoi(bobArgument(0)));
    {
        QFile ready(QString::fromStdString(bobArgument(1)));
        ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(waitUntil([&] { return list->rowCount() >= kMessages; }, 240000)) << list->rowCount();
    // Anything doubled would come in after the last one.
    waitUntil([] { return false; }, 500);
    const auto texts = textsOf(*list);
    EXPECT_TRUE(texts == expectedTexts()) << firstDifference(texts, expectedTexts());
}

TEST(TwoClients, AliceSendsWhileTheServerEndsHerSession)
{
    ASSERT_FALSE(isBob());
    std::string text = kDirectory;
    text.replace(text.find("PASSWORD_A"), 10, SHA1Hex("alice-pass"));
    text.replace(text.find("PASSWORD_B"), 10, SHA1Hex("bob-pass"));
    // The directory outlives the server whose thread calls it.
    keldserver::KeldDirectory users = keldserver::KeldDirectory::fromText(text);
    keldserver::KeldServer server(tlsfixture::peerOptions());
    users.serve(server);

    // Bob, in a second run of this program.
    const QString ready = environment->home() + QStringLiteral("/bob-ready");
    QProcess bob;
    QProcessEnvironment bobEnvironment = QProcessEnvironment::systemEnvironment();
    bobEnvironment.insert(QString::fromLatin1(kRoleVariable),
                          QStringLiteral("%1,%2,%3")
                              .arg(server.tlsPort())
                              .arg(ready, QString::fromStdString(tlsfixture::folder().dir.path().string())));
    bob.setProcessEnvironment(bobEnvironment);
    // Bob's output goes to a file of his own, shown when he fails: mixed into this test's output,
    // his run's summary would read as this test's.
    const QString bobOutput = environment->home() + QStringLiteral("/bob-output.txt");
    bob.setProcessChannelMode(QProcess::MergedChannels);
    bob.setStandardOutputFile(bobOutput);
    bob.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=TwoClients.BobReceivesEveryMessageOnceInOrder")});
    ASSERT_TRUE(bob.waitForStarted(30000));
    ASSERT_TRUE(
        waitUntil([&] { return QFile::exists(ready) || bob.state() == QProcess::NotRunning; }, 200000));
    ASSERT_TRUE(QFile::exists(ready)) << "bob did not sign in";

    MessageList* list = openPeerChat();
    ASSERT_TRUE(list);
    signIn(server.tlsPort());
    std::size_t aliceConnection = server.peer().connectionCount() - 1;

    // Alice writes in bursts of a hundred; right after the bursts that end a quarter, a half and
    // three quarters, while most of the burst still waits in the transport, the server ends her
    // session (it reads nothing more on that connection after its disconnect frame), and the
    // application signs in again.
    constexpr int kBurst = 100;
    int sessionEnds = 0;
    std::size_t heldAtTheEnds = 0;
    for (int i = 0; i < kMessages; ++i) {
        state().sendNormMessage(QStringLiteral("message %1").arg(i), kBob, -1);
        if ((i + 1) % kBurst != 0)
            continue;
        if ((i + 1) % (kMessages / (kSessionEnds + 1)) == 0 && sessionEnds < kSessionEnds) {
            if (auto c = server.peer().waitForConnection(aliceConnection, 0ms))
                c->setReading(false);
            server.disconnect(aliceConnection);
            ++sessionEnds;
            ASSERT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));
            heldAtTheEnds += BridgeAccess::unacknowledged(*Access::engine(state()));
            signIn(server.tlsPort());
            aliceConnection = server.peer().connectionCount() - 1;
        }
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(sessionEnds, kSessionEnds);

    // Every message of alice's is confirmed by the server's notice, delivered, once in her list.
    const auto delivered = [&] {
        if (list->rowCount() != kMessages)
            return false;
        for (int row = 0; row < list->rowCount(); ++row) {
            const QModelIndex index = list->index(row);
            if (list->data(index, MessageList::SnRole).toInt() == 0 ||
                (list->data(index, MessageList::FlagRole).toInt() & MessageCodes::FlagDelivered) == 0)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(delivered, 240000)) << list->rowCount() << " rows";
    // Each once (the list's order among messages of one millisecond is not the sending order).
    auto texts = textsOf(*list);
    std::sort(texts.begin(), texts.end());
    auto wanted = expectedTexts();
    std::sort(wanted.begin(), wanted.end());
    EXPECT_TRUE(texts == wanted) << firstDifference(texts, wanted);
    for (int row = 0; row < list->rowCount(); ++row)
        EXPECT_FALSE(list->data(list->index(row), MessageList::FailedRole).toBool()) << row;
    EXPECT_EQ(users.acceptedChats().size(), static_cast<std::size_t>(kMessages));

    // Already finished while alice's checks ran, or waited for.
    ASSERT_TRUE(bob.state() == QProcess::NotRunning || bob.waitForFinished(300000));
    EXPECT_EQ(bob.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bob.exitCode(), 0);
    if (bob.exitCode() != 0) {
        QFile output(bobOutput);
        if (output.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : output.readAll().split('\n'))
                if (line.contains("Failure") || line.contains("Expected") || line.contains("Actual") ||
                    line.contains("Which is") || line.contains(" at "))
                    std::fprintf(stderr, "bob: %s\n", line.constData());
        }
    }
    std::fprintf(stderr, "%zu messages held at the session ends, %zu chats sent again that had arrived\n",
                 heldAtTheEnds, users.repeatedChats());
    // The session ends did catch messages on their way.
    EXPECT_GT(heldAtTheEnds, 0u);
    Access::engine(state())->Disconnect();
    waitUntil([] { return !Access::engine(state())->IsConnectionActive(); });
    server.stop();
}
