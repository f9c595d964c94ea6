// The application-state object: the singleton, its signed-out surface, and every connection its
// constructor makes, driven from the real senders (the engine bridge from a worker thread, the
// database worker on its own thread over a real database, the model manager, the recorder, the
// tray) and seen at the receiving slots.
#include "plugin_test_support.h"

#include "KeldServer.h"
#include "shell_test_certificates.h"

#include "base/TSharedObjectList.h"
#include "bridge/KeldEngineInterface.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "host/TlApplication.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/AudioRecorder.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/SystemTrayManager.h"
#include "storage/TSQLite_Record.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

class StateManagerKeldTestAccess
{
public:
    static KeldEngineInterface* engine(StateManagerKeld& aState) { return aState.mEngine; }
    static AudioRecorder* recorder(StateManagerKeld& aState) { return aState.mRecorder; }
    static void observe(StateManagerKeld& aState,
                        std::function<void(const char*, const QVariantList&)> aObserver)
    {
        aState.mNotYetObserver = std::move(aObserver);
    }
};

namespace {

// A sessions manager that records what the model manager hands it.
class RecordingSessions : public SessionsManagerInterface
{
public:
    void init(SessionsRepository*, int) override {}
    void updateSessions(QString aListIp, std::shared_ptr<TObjectList<msg_device_token*>> aSessions) override
    {
        listIp = aListIp;
        sessions = aSessions;
    }
    QString listIp;
    std::shared_ptr<TObjectList<msg_device_token*>> sessions;
};

class StateEnvironment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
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
    RecordingSessions sessions;
};

StateEnvironment* const environment =
    static_cast<StateEnvironment*>(::testing::AddGlobalTestEnvironment(new StateEnvironment));

StateManagerKeld& state()
{
    StateManagerKeld::init(environment->worker);
    return *StateManagerKeld::getInstance();
}

// One slot call seen by the observer: its name, arguments and thread.
struct SlotCall
{
    std::string name;
    QVariantList arguments;
    QThread* thread = nullptr;
};

class SlotRecorder
{
public:
    SlotRecorder()
    {
        StateManagerKeldTestAccess::observe(
            state(), [this](const char* aName, const QVariantList& aArguments) {
                calls.push_back({aName, aArguments, QThread::currentThread()});
            });
    }
    ~SlotRecorder() { StateManagerKeldTestAccess::observe(state(), nullptr); }

    // The database worker's key derivations are slow on a loaded machine: a generous bound.
    bool waitFor(size_t aCount)
    {
        QDeadlineTimer deadline(90000);
        while (calls.size() < aCount && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return calls.size() >= aCount;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const SlotCall& call : calls)
            result.push_back(call.name);
        return result;
    }

    std::vector<SlotCall> calls;
};

void emitOnWorkerThread(const std::function<void()>& aEmit)
{
    std::unique_ptr<QThread> thread(QThread::create(aEmit));
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(20000)));
}

// Runs first: nothing has called init yet.
TEST(StateManagerKeldSingleton, BeforeInitEveryCallLogsTheErrorAndReturnsNullThenInitKeepsTheFirst)
{
    {
        plugintest::LogCapture log;
        EXPECT_EQ(StateManagerKeld::getInstance(), nullptr);
        EXPECT_EQ(StateManagerKeld::getInstance(), nullptr);
        EXPECT_EQ(log.count("error StateManagerKeld::getInstance Intance not ready!!"), 2) << log.all();
    }
    EXPECT_EQ(ShellServices::stateManager(), nullptr);

    StateManagerKeld::init(environment->worker);
    StateManagerKeld* first = StateManagerKeld::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(ShellServices::stateManager(), first);
    StateManagerKeld::init(nullptr);
    EXPECT_EQ(StateManagerKeld::getInstance(), first);
    EXPECT_EQ(ShellServices::stateManager(), first);
}

TEST(StateManagerKeldSurface, SignedOutValuesPaletteBuildTimeAndTheQmlLog)
{
    StateManagerKeld& s = state();
    EXPECT_EQ(s.status(), -1);
    EXPECT_EQ(s.personalDBID(), -1);
    EXPECT_FALSE(s.inConference());
    EXPECT_EQ(s.currentUser(), nullptr);
    EXPECT_EQ(s.currentUsername(), QString());
    EXPECT_FALSE(s.isEngineConnected());
    EXPECT_FALSE(s.isAppActiveAndChatViewVisible());
    EXPECT_FALSE(s.calling());
    EXPECT_FALSE(s.confSupervisor());
    EXPECT_EQ(ShellServices::personalDBID(), -1);
    EXPECT_EQ(s.systemBackgroundColor(), QGuiApplication::palette().color(QPalette::Window));
    EXPECT_EQ(s.systemForegroundColor(), QGuiApplication::palette().color(QPalette::WindowText));

    // "Dec 27 2026 06:31:10": month, day (blank-padded), year, one blank, the time.
    const QRegularExpression buildTime(
        QStringLiteral("^[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$"));
    EXPECT_TRUE(buildTime.match(s.buildDateTime()).hasMatch()) << s.buildDateTime().toStdString();

    plugintest::LogCapture log;
    s.logFromQml(QStringLiteral("x"));
    // One line (the sink keeps each line's own end), the level and exactly the text.
    EXPECT_EQ(log.all(), "debug x\n\n");

    // The manage-session request needs a connected engine: nothing happens and nothing breaks.
    s.sendManageSessionMessage(1, QStringLiteral("device"));
}

TEST(StateManagerKeldSurface, SignalsInDeclarationOrderWithTheDefaultArgumentsListedTwice)
{
    const QMetaObject& meta = StateManagerKeld::staticMetaObject;
    std::vector<std::string> signalNames;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal)
            signalNames.push_back(method.methodSignature().toStdString());
    }
    const std::vector<std::string> expected = {
        "isAuthenticated(bool)",
        "isAuthenticated()",
        "successfulLogin()",
        "openSuccessfull()",
        "wrongPassword()",
        "syncStatus(bool)",
        "connectionStatus(bool)",
        "statusChanged(int)",
        "updateLogin(QString,QString)",
        "clearPassword()",
        "receivedMessage(std::shared_ptr<TMessageKELD_CHAT>)",
        "currentUserChanged(QString,QColor)",
        "chatOpened(int)",
        "callInfoOpened()",
        "callInfoClosed()",
        "appStateClear()",
        "callingChanged(bool)",
        "confSupervisorChanged(bool)",
        "timerChanged(int)",
        "dbMigrationProgressUpdated(int)",
        "dbMigrationCompleted()",
        "dbMigrationFailed(QString)",
        "dataErased(bool)",
        "packageAvailable(QString,QString,QString,QString,QString)",
        "packageProgress(int,int)",
        "packageDownloadFailed()",
        "dropFileEvent(QString,QString,int,int)",
        "dropFilesEvent(QVariantList,qlonglong,int)",
        "chatActivated(int)",
        "messageRead(int,int)",
        "showInfoMessageInChat(int,QString)",
        "ownerChanged(int,std::string)",
        "openDB(bool)",
        "closeDB()",
        "migrationCleanup()",
        "loadDataFromDB()",
        "updateCredentialsOnDB(std::string)",
        "saveNewCredentialsOnDB(std::string,std::string)",
        "saveNewCredentialsOnDB(std::string)",
        "loginOnDB(std::string,std::string,std::string,std::string,bool)",
        "serverChanged(QString,QString,QString)",
        "updateAccount(std::shared_ptr<TKELDAgentPref>)",
        "loadSyncReqData()"};
    EXPECT_EQ(signalNames, expected);
    EXPECT_STREQ(meta.classInfo(meta.indexOfClassInfo("QML.Singleton")).value(), "true");
}

// Each engine event, emitted on a worker thread with real arguments, reaches its slot on the
// main thread with the same arguments. The invitations and their stops are followed to the call
// manager by the incoming-call tests; the sign-in, disconnection, presence, profile and search
// events to their effects by the sign-in tests.
TEST(StateManagerKeldWiring, EveryEngineEventReachesItsSlotOnTheMainThreadWithItsArguments)
{
    StateManagerKeld& s = state();
    KeldEngineInterface* engine = StateManagerKeldTestAccess::engine(s);
    ASSERT_NE(engine, nullptr);
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    auto groups = std::make_shared<TKELDAgentPrefPool>();
    auto syncList = std::make_shared<const std::vector<msg_keld_chat_sync>>();
    auto chat = std::make_shared<TMessageKELD_CHAT>();
    auto notify = std::make_shared<TMessageKELD_CHAT_NOTIFY>();

    // The synchronisation and chat events, seen by what their slots do on the main thread.
    QThread* syncThread = nullptr;
    QThread* chatThread = nullptr;
    QObject::connect(&s, &StateManagerKeld::syncStatus, &s,
                     [&](bool) { syncThread = QThread::currentThread(); });
    QObject::connect(&s, &StateManagerKeld::receivedMessage, &s,
                     [&](std::shared_ptr<TMessageKELD_CHAT>) { chatThread = QThread::currentThread(); });
    struct EffectRow
    {
        const char* line;
        std::function<void()> emitSignal;
    };
    const std::vector<EffectRow> effects = {
        {"StateManagerKeld::receivedUpdateContacts", [&] { emit engine->UpdateContactsReceived(pool); }},
        {"StateManagerKeld::receivedUpdateGroups", [&] { emit engine->UpdateGroupsReceived(groups); }},
        {"StateManagerKeld::receivedChatSyncReply", [&] { emit engine->ChatSyncReplyReceived(syncList); }},
        {"ModelManager::receivedNewMessage", [&] { emit engine->ChatEventReceived(chat); }},
        {"Received chat notify event", [&] { emit engine->ChatNotifyEventReceived(notify); }},
        // Refusals: signed out, neither enters a conference.
        {"StateManagerKeld::receivedCallJoin 1 for request 12",
         [&] { emit engine->CallJoinReceived(1, 12, "conf", "title", false); }},
        {"StateManagerKeld::receivedCallReply 1 for request 13",
         [&] { emit engine->CallReplyReceived(1, 13, "conf", 1); }},
    };
    for (const EffectRow& row : effects) {
        SCOPED_TRACE(row.line);
        plugintest::LogCapture log;
        emitOnWorkerThread(row.emitSignal);
        QDeadlineTimer until(20000);
        while (!log.contains(row.line) && !until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(log.contains(row.line)) << log.all();
    }
    EXPECT_EQ(syncThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(chatThread, QCoreApplication::instance()->thread());

    // The duplicate sign-in report goes to the model manager, which hands it to the sessions.
    auto tokens = std::make_shared<TObjectList<msg_device_token*>>();
    emitOnWorkerThread([&] { emit engine->UpdateDuplicateReceived("10.0.0.1", tokens); });
    QDeadlineTimer deadline(20000);
    while (!environment->sessions.sessions && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(environment->sessions.sessions, tokens);
    EXPECT_EQ(environment->sessions.listIp, QStringLiteral("10.0.0.1"));
}

// The requests reach the database worker on its thread in the order emitted: opening works only
// after sign-in, owner and credentials arrived first, and the loads only once it is open.
TEST(StateManagerKeldWiring, DatabaseRequestsArriveInOrderAndTheirThreeResultsComeBack)
{
    StateManagerKeld& s = state();
    EXPECT_NE(environment->worker->thread(), QCoreApplication::instance()->thread());
    plugintest::LogCapture log;
    QSignalSpy opened(environment->worker, &DBManager::openDBResult);
    QSignalSpy status(&s, &StateManagerKeld::syncStatus);
    // The database key the sign-in keeps in the secure storage.
    const std::string cipherToken(64, 'c');
    ASSERT_TRUE(environment->secrets->saveSecret("cipher_token", cipherToken));
    const QString server = QStringLiteral("sys-1");
    const QString address = QStringLiteral("keld.example");
    emit s.loginOnDB("keld.example", "alice", "correct horse", std::string(), false);
    emit s.ownerChanged(42, "alice");
    emit s.updateCredentialsOnDB(cipherToken);
    emit s.serverChanged(server, address, QStringLiteral("+01:00"));
    emit s.openDB(true);
    emit s.serverChanged(server, address, QStringLiteral("+01:00"));
    auto account = std::make_shared<TKELDAgentPref>();
    account->SetDbId(42);
    account->SetUser("alice");
    emit s.updateAccount(account);
    emit s.migrationCleanup();
    emit s.loadDataFromDB();
    emit s.loadSyncReqData();
    // Each result reaches its slot, which logs it; the synchronisation data finds the engine not
    // connected, so the progress it shows ends at once. The sign-in derives the database key
    // first, which a busy machine under the address checks takes long for.
    for (const char* line : {"StateManagerKeld::onOpenDBResult", "StateManagerKeld::onDataLoadedFromDB",
                             "StateManagerKeld::onSyncReqDataLoadedFromDB"}) {
        QDeadlineTimer until(60000);
        while (!log.contains(line) && !until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(log.contains(line)) << line << log.all();
    }
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.at(0).at(0).toBool());
    ASSERT_EQ(status.size(), 2);
    EXPECT_TRUE(status.at(0).at(0).toBool());
    EXPECT_FALSE(status.at(1).at(0).toBool());

    // Closing reaches the worker too: a new open after it reports again.
    emit s.closeDB();
    emit s.openDB(true);
    QDeadlineTimer until(20000);
    while (opened.size() < 2 && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(opened.size(), 2);
}

TEST(StateManagerKeldWiring, ModelManagerAndRecorderReachTheirSlots)
{
    StateManagerKeld& s = state();
    SlotRecorder recorder;
    ModelManager* models = ModelManager::getInstance();
    // A position, which no engine operation sends: the warning shows the record arrived.
    auto record = std::make_shared<TSQLite_Msg>();
    record->kind = 5;
    record->tag = "pos-tag";
    plugintest::LogCapture log;
    QSignalSpy read(&s, &StateManagerKeld::messageRead);
    QSignalSpy syncData(&s, &StateManagerKeld::loadSyncReqData);
    emit models->sendMessage(record);
    emit models->sendReadMessage(3, QStringLiteral("tag"), 17, 2);
    emit models->groupContactsSyncCompleted();
    EXPECT_TRUE(log.contains("no engine operation sends a message of kind 5 (pos-tag)")) << log.all();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.at(0), (QList<QVariant>{3, 17}));
    EXPECT_EQ(syncData.size(), 1);
    AudioRecorder* voice = StateManagerKeldTestAccess::recorder(s);
    ASSERT_NE(voice, nullptr);
    QSignalSpy timer(&s, &StateManagerKeld::timerChanged);
    emit voice->timeChanged(5);
    // What the model manager asks and the voice message's end are followed to their effects by the
    // chat and voice tests, the tray's update check at the update client's.
    ASSERT_EQ(timer.size(), 1);
    EXPECT_EQ(timer.at(0).at(0).toInt(), 5);
}

TEST(StateManagerKeldQml, TheSingletonShowsItsPropertiesAndLogsFromQml)
{
    StateManagerKeld& s = state();
    qmlRegisterSingletonInstance("velkora.stateManagerKeld", 1, 0, "StateManagerKeld", &s);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport velkora.stateManagerKeld 1.0\nQtObject {\n"
                      "  property int status: StateManagerKeld.status\n"
                      "  property int personal: StateManagerKeld.personalDBID\n"
                      "  property bool inConference: StateManagerKeld.inConference\n"
                      "  property bool calling: StateManagerKeld.calling\n"
                      "  property bool supervisor: StateManagerKeld.confSupervisor\n"
                      "  property var user: StateManagerKeld.currentUser\n"
                      "  property var background: StateManagerKeld.systemBackgroundColor\n"
                      "  property var foreground: StateManagerKeld.systemForegroundColor\n"
                      "  property string built: StateManagerKeld.buildDateTime\n"
                      "  Component.onCompleted: StateManagerKeld.logFromQml(\"from the view\")\n}",
                      QUrl(QStringLiteral("qrc:/state-probe.qml")));
    plugintest::LogCapture log;
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_NE(probe, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(probe->property("status").toInt(), -1);
    EXPECT_EQ(probe->property("personal").toInt(), -1);
    EXPECT_FALSE(probe->property("inConference").toBool());
    EXPECT_FALSE(probe->property("calling").toBool());
    EXPECT_FALSE(probe->property("supervisor").toBool());
    EXPECT_EQ(probe->property("user").value<QObject*>(), nullptr);
    EXPECT_EQ(probe->property("background").value<QColor>(), s.systemBackgroundColor());
    EXPECT_EQ(probe->property("foreground").value<QColor>(), s.systemForegroundColor());
    EXPECT_EQ(probe->property("built").toString(), s.buildDateTime());
    EXPECT_EQ(log.count("debug from the view"), 1) << log.all();
}

// A short sign-in over TLS against the test server: the reply reaches the state manager, which
// signs the user in.
TEST(StateManagerKeldSmoke, ASignInOverTlsToTheTestServerSignsTheUserIn)
{
    keldserver::KeldServer server{shelltest::sharedCertificates()};
    server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
        return std::vector<keldserver::Outgoing>{
            {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, 3, "cookie-3", "Me")}};
    });
    StateManagerKeld& s = state();
    KeldEngineInterface* engine = StateManagerKeldTestAccess::engine(s);
    engine->SetCommMode(0);
    engine->SetUseProxy(false);
    engine->SetTcpPort(server.plainPort());
    engine->SetTunnelPort(server.tunnelPort());
    engine->SetTlsPort(server.tlsPort());
    QSignalSpy accepted(&s, &StateManagerKeld::successfulLogin);
    QSignalSpy connection(&s, &StateManagerKeld::connectionStatus);
    ASSERT_TRUE(engine->SendAuthReqMessage("tls://127.0.0.1", "Me", "pass-word", ""));
    QDeadlineTimer deadline(20000);
    while (accepted.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(accepted.size(), 1);
    ASSERT_EQ(connection.size(), 1);
    EXPECT_TRUE(connection.at(0).at(0).toBool());
    EXPECT_TRUE(s.isEngineConnected());
    ASSERT_NE(s.currentUser(), nullptr);
    EXPECT_EQ(s.currentUser()->DBID(), 3);
    s.logout();
    EXPECT_EQ(s.currentUser(), nullptr);
}

} // namespace
