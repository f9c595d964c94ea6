// Sign-in, sign-out, reconnection, host events and presence of the application-state object,
// against the KELD test server's directory on loopback TLS (reached through the ports the
// settings take from TALVORO_KELD_PORTS), the real engine bridge, the real database worker on
// its thread over real files, the secure storage and the log files in a private home, and the
// conference application's stand-in in a child process talking to the host object over IPC.
#include "plugin_test_support.h"

#include "ConfPeer.h"
#include "HostTestSupport.h"
#include "KeldDirectory.h"
#include "KeldServer.h"
#include "shell_test_certificates.h"

#include "bridge/KeldEngineInterface.h"
#include "common/Logger.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "host/TlApplication.h"
#include "host/TlEvent.h"
#include "host/TlEventDispatcher.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/ContactList.h"
#include "models/ZevUtility.h"
#include "plugin/ConferenceString.h"
#include "plugin/SecUtility.h"
#include "plugin/SettingsManager.h"
#include "plugin/StateManagerKeld.h"
#include "services/FileTransfer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

// Runs one state manager through whole sign-in lives and checks it from several sides: the signals
// the views get, the requests the database worker gets, the messages the server received, the
// stored settings and secrets, and the log text. A global environment builds the shared objects
// once. The fixture resets the store, the server's answers and the connection around each test,
// because the state manager is a singleton that carries its members from one test to the next.
// Recorders made before an action collect its effects, and tests wait for a signal or a message
// before they compare exact lists. This class reaches private members for states that the public
// calls do not show.
class StateManagerKeldTestAccess
{
public:
    static KeldEngineInterface* engine(StateManagerKeld& aState) { return aState.mEngine; }
    static int savedStatus(StateManagerKeld& aState) { return aState.mSavedStatus; }
    static int connectionState(StateManagerKeld& aState) { return aState.mConnectionState; }
    static bool profileRequested(StateManagerKeld& aState) { return aState.mProfileRequested; }
    static QString runningConference(StateManagerKeld& aState) { return aState.mRunningConfName; }
    static QTimer* reconnectTimer(StateManagerKeld& aState) { return aState.mReconnectTimer; }
    static ContactsListPtr& callContacts(StateManagerKeld& aState) { return aState.mCallContacts; }
    // Assigns the two members directly, so no signal goes out. A test can then set up a running
    // conference without recording changes that it did not ask for.
    static void setConferenceState(StateManagerKeld& aState, bool aSupervisor, const QString& aConference)
    {
        aState.mConfSupervisor = aSupervisor;
        aState.mRunningConfName = aConference;
    }
    static void setProfileRequested(StateManagerKeld& aState) { aState.mProfileRequested = true; }
    static void profileReply(StateManagerKeld& aState, TStringListPtr aProfiles, const QString& aDefault)
    {
        aState.receivedProfileReply(std::move(aProfiles), aDefault);
    }
    // An empty function takes the observer out again, which is how the fixture's TearDown uses it.
    static void observe(StateManagerKeld& aState,
                        std::function<void(const char*, const QVariantList&)> aObserver)
    {
        aState.mNotYetObserver = std::move(aObserver);
    }
};

namespace {

using Access = StateManagerKeldTestAccess;
using namespace std::chrono_literals;

// The settings group of the sign-in data. The tests write under it through SettingsManager and
// read it back through storedValue, so both must use the same name.
const QString loginGroup = QStringLiteral("LoginData");
const QString serverAddress = QStringLiteral("127.0.0.1");

// The whole setting of the test program: one server, one host object, one database worker and
// the one state manager, made in this order (the settings read the server's ports once).
class SignInEnvironment : public ::testing::Environment
{
public:
    // The order matters. The private home comes before anything that opens a file, the port
    // variable before the settings first read it, and the worker with its thread before the two
    // managers that are handed it. A failed ASSERT returns early and leaves the later members
    // null.
    void SetUp() override
    {
        home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(home->isValid());
        plugintest::usePrivateHome(home->path());
        // A Qt application goes on using argc and argv for as long as it lives, so they are static
        // and not locals that end with SetUp.
        static int argc = 1;
        static char name[] = "plugin_sign_in_tests";
        static char* argv[] = {name, nullptr};
        Tl::Application::Options options;
        options.lockFolder = home->filePath(QStringLiteral("locks"));
        options.heartbeatIntervalMs = 100;
        app = std::make_unique<Tl::Application>(argc, argv, options);
        // A QSettings made without arguments finds its store by the organization and application
        // name, so these are set before any settings are read. The version is the text the start
        // test looks for in the log as "Version 4.2.1".
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationName(QStringLiteral("Sendaro"));
        QCoreApplication::setApplicationVersion(QStringLiteral("4.2.1"));
        // The certificates' folder lies beside the program, known once the application exists.
        directory = keldserver::KeldDirectory::fromFile(KELDSERVER_DIRECTORY);
        server = std::make_unique<keldserver::KeldServer>(shelltest::sharedCertificates());
        directory.serve(*server);
        // The value is the plain, tunnel and TLS port in that order, separated by commas: ports
        // 4001, 4002 and 4003 give "4001,4002,4003". The server picks the ports, so the variable
        // can be set only after the server exists.
        qputenv("TALVORO_KELD_PORTS", QByteArray::number(server->plainPort()) + ',' +
                                          QByteArray::number(server->tunnelPort()) + ',' +
                                          QByteArray::number(server->tlsPort()));

        // The trace level lets the tests count debug lines. It also makes the later checks that no
        // secret appears in the log cover the most talkative setting.
        ASSERT_TRUE(
            Logger::getInstance()->initMainLog("chat", Logger::LevelTrace, logFolder().toStdString()));
        ASSERT_TRUE(
            Logger::getInstance()->initSiemLog("chat", Logger::LevelInfo, siemFolder().toStdString()));

        ASSERT_TRUE(QDir().mkpath(home->filePath(QStringLiteral("database"))));
        thread = std::make_unique<QThread>();
        // The worker is made without a parent, because Qt refuses to move an object that has one
        // to another thread.
        worker = new DBManager(std::make_shared<SecUtility>(),
                               home->filePath(QStringLiteral("database/user.sqlite")).toStdString());
        worker->moveToThread(thread.get());
        // Once the thread's event loop has ended Qt still carries out deferred deletions, so the
        // worker is destroyed on its own thread. Nothing else deletes it, and the raw pointer must
        // not be used after TearDown has waited for the thread.
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);
        StateManagerKeld::init(worker);

        // As the plug-in's start-up does: the host's events of the conference application go to
        // the state manager, and the host serves "chat" for its peers.
        dispatcher = std::make_unique<Tl::EventDispatcher>();
        // These three types are the host events that the state manager handles in the tests below:
        // Finished, StartFailed and RunningConf.
        for (quint16 type :
             {quint16(Tl::Event::Finished), quint16(Tl::Event::StartFailed), quint16(Tl::Event::RunningConf)})
            dispatcher->registerEventHandler(type, StateManagerKeld::getInstance());
        app->setEventDispatcher(dispatcher.get());
        QString error;
        ASSERT_TRUE(app->startHost(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The null checks are needed because TearDown also runs after a SetUp that stopped at a
        // failed ASSERT.
        if (server)
            server->stop();
        if (thread) {
            thread->quit();
            // Waits until the thread has ended, and with it the worker's deletion, before the
            // objects below are taken down.
            thread->wait();
        }
        dispatcher.reset();
        server.reset();
        // The application goes last of the three, since Qt objects such as the server may still
        // need it while they are destroyed.
        app.reset();
    }

    QString logFolder() const { return home->filePath(QStringLiteral("log")); }
    QString siemFolder() const { return home->filePath(QStringLiteral("siem")); }
    // The name ends in a 4 that the path handed to the worker does not have. The hand sign-in test
    // expects this file once the database is open, and the start test expects it to be absent
    // after a failed read-only open.
    QString databaseFile() const { return home->filePath(QStringLiteral("database/user.sqlite4")); }

    // Declared first and therefore destroyed last, so the folder is removed after the other
    // members that may hold files in it.
    std::unique_ptr<QTemporaryDir> home;
    // Kept for the whole run because the fixture serves it again before each test, and because
    // tests ask it for the token it issued.
    keldserver::KeldDirectory directory;
    std::unique_ptr<keldserver::KeldServer> server;
    std::unique_ptr<Tl::Application> app;
    std::unique_ptr<QThread> thread;
    // Not owned here: the thread's finished signal deletes it.
    DBManager* worker = nullptr;
    std::unique_ptr<Tl::EventDispatcher> dispatcher;
};

// Runs during static initialization, before the tests start, which is when googletest wants its
// environments registered. Googletest takes ownership and deletes the object, so this pointer is
// only for reaching its members.
SignInEnvironment* const environment =
    static_cast<SignInEnvironment*>(::testing::AddGlobalTestEnvironment(new SignInEnvironment));

// Valid once the environment's SetUp has called init; the tests run after that.
StateManagerKeld& state()
{
    return *StateManagerKeld::getInstance();
}

keldserver::KeldServer& server()
{
    return *environment->server;
}

// Made on first use, so after SetUp has chosen the private home and the application's names. It is
// a separate object from the one the worker was given, and it reads the secrets the state manager
// stored.
SecUtility& secrets()
{
    static SecUtility store;
    return store;
}

// Every text of the files in a folder, run together.
std::string folderText(const QString& aFolder)
{
    // A folder that does not exist gives an empty list and so an empty text, and a file that
    // cannot be opened is left out. A check that some text is absent therefore needs another check
    // that the folder's text is there at all.
    std::string text;
    for (const QFileInfo& info : QDir(aFolder).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll().toStdString();
    }
    return text;
}

std::string logText()
{
    // Flushing first brings the lines that are still buffered into the file that is read next.
    spdlog::default_logger()->flush();
    return folderText(environment->logFolder());
}

// The main log file's lines written while it lives, by level and text: the file keeps every
// line, however many the engine writes meanwhile, and reading it touches no logger that other
// threads write to.
class FileLog
{
public:
    // Keeps the length of the log at construction as the starting point. This holds as long as the
    // log text only grows at its end: substr throws if the text has become shorter than mStart,
    // and gives an empty text if nothing was added.
    FileLog() : mStart(logText().size()) {}
    std::string text() const { return logText().substr(mStart); }
    int count(const std::string& aLevel, const std::string& aMessage) const
    {
        // The text is read once, so the search runs over one snapshot. The needle is the level in
        // brackets, a space and the start of the message, such as "[info] Version 4.2.1". It
        // matches by prefix, so a longer line that begins this way counts too.
        const std::string all = text();
        const std::string needle = "[" + aLevel + "] " + aMessage;
        int found = 0;
        for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1))
            ++found;
        return found;
    }

private:
    std::size_t mStart;
};

std::string siemText()
{
    // spdlog returns null for a name that is not registered; then nothing is flushed and the files
    // are read as they are.
    if (auto siem = spdlog::get("log_siem"))
        siem->flush();
    return folderText(environment->siemFolder());
}

QVariant storedValue(const QString& aKey)
{
    // A key that is not there gives an invalid QVariant, which reads as false, 0 or an empty text.
    // So an ownerID of -1 after a sign-out shows that the value was really written, as a missing
    // one would read as 0.
    QSettings settings;
    return settings.value(loginGroup + '/' + aKey);
}

// What the views see: the state manager's signals in the order emitted, as short texts.
class ViewSignals
{
public:
    // The lambdas are connected without a receiver object, so they run at once in the thread that
    // emits. That is why a test can compare the list right after a call such as logout returns.
    // The list has no lock and relies on these signals being emitted on the test's thread.
    ViewSignals()
    {
        StateManagerKeld* s = &state();
        auto add = [this](const std::string& aText) { mTexts.push_back(aText); };
        mConnections = {
            QObject::connect(
                s, qOverload<bool>(&StateManagerKeld::isAuthenticated),
                [add](bool a) { add(std::string("isAuthenticated(") + (a ? "true" : "false") + ")"); }),
            QObject::connect(s, &StateManagerKeld::successfulLogin, [add] { add("successfulLogin"); }),
            QObject::connect(s, &StateManagerKeld::wrongPassword, [add] { add("wrongPassword"); }),
            QObject::connect(
                s, &StateManagerKeld::connectionStatus,
                [add](bool a) { add(std::string("connectionStatus(") + (a ? "true" : "false") + ")"); }),
            QObject::connect(s, &StateManagerKeld::statusChanged,
                             [add](int a) { add("statusChanged(" + std::to_string(a) + ")"); }),
            QObject::connect(s, &StateManagerKeld::updateLogin,
                             [add](QString u, QString v) {
                                 add("updateLogin(" + u.toStdString() + "," + v.toStdString() + ")");
                             }),
            QObject::connect(s, &StateManagerKeld::clearPassword, [add] { add("clearPassword"); }),
            QObject::connect(s, &StateManagerKeld::currentUserChanged,
                             [add](QString i, QColor c) {
                                 add("currentUserChanged(" + i.toStdString() + "," + c.name().toStdString() +
                                     ")");
                             }),
            QObject::connect(s, &StateManagerKeld::appStateClear, [add] { add("appStateClear"); }),
            QObject::connect(
                s, &StateManagerKeld::callingChanged,
                [add](bool a) { add(std::string("callingChanged(") + (a ? "true" : "false") + ")"); }),
            QObject::connect(
                s, &StateManagerKeld::confSupervisorChanged,
                [add](bool a) { add(std::string("confSupervisorChanged(") + (a ? "true" : "false") + ")"); }),
            QObject::connect(
                s, &StateManagerKeld::ownerChanged,
                [add](int a, std::string u) { add("ownerChanged(" + std::to_string(a) + "," + u + ")"); }),
            QObject::connect(s, &StateManagerKeld::serverChanged,
                             [add](QString a, QString b, QString c) {
                                 add("serverChanged(" + a.toStdString() + "," + b.toStdString() + "," +
                                     c.toStdString() + ")");
                             }),
            QObject::connect(s, &StateManagerKeld::openDB,
                             [add](bool a) { add(std::string("openDB(") + (a ? "true" : "false") + ")"); }),
            QObject::connect(s, &StateManagerKeld::closeDB, [add] { add("closeDB"); }),
        };
    }
    ~ViewSignals()
    {
        // Connections to plain lambdas do not end with this object. The state manager lives on
        // through the later tests and would otherwise call lambdas that point to a destroyed
        // recorder.
        for (const auto& connection : mConnections)
            QObject::disconnect(connection);
    }
    const std::vector<std::string>& all() const { return mTexts; }
    // The texts whose name is one of aNames, in order.
    std::vector<std::string> only(std::initializer_list<const char*> aNames) const
    {
        std::vector<std::string> result;
        for (const std::string& text : mTexts) {
            // The name is the text before the first bracket: "ownerChanged(-1,)" gives
            // "ownerChanged". A text without a bracket, such as "closeDB", is its own name,
            // because find returns npos and substr then takes it whole.
            const std::string name = text.substr(0, text.find('('));
            for (const char* wanted : aNames)
                if (name == wanted)
                    result.push_back(text);
        }
        return result;
    }
    bool has(const std::string& aText) const { return count(aText) > 0; }
    // Compares whole texts with their arguments, unlike only, which goes by the name.
    // "connectionStatus(true)" and "connectionStatus(false)" are counted apart.
    int count(const std::string& aText) const { return int(std::count(mTexts.begin(), mTexts.end(), aText)); }
    void clear() { mTexts.clear(); }

private:
    std::vector<std::string> mTexts;
    std::vector<QMetaObject::Connection> mConnections;
};

// What the database worker receives, recorded on its own thread behind the worker's own
// connections, so in the order the worker takes them.
class WorkerRequests : public QObject
{
public:
    WorkerRequests()
    {
        // Moves the recorder before it connects, so its slots are queued to the worker's thread.
        // mMainSide is a plain member and not a child object, so it stays on the thread that made
        // it.
        moveToThread(environment->thread.get());
        StateManagerKeld* s = &state();
        connect(
            s, &StateManagerKeld::loginOnDB, this,
            [this](std::string aServer, std::string aUser, std::string, std::string aOld, bool aOldIsToken) {
                // The text is added before the lock is taken, because add locks the same mutex and
                // a std::mutex must not be locked twice by one thread. The credential follows its
                // text, so a test that sees the credential can rely on the text being there.
                add("loginOnDB(" + aServer + "," + aUser + "," + (aOldIsToken ? "true" : "false") + ")");
                std::lock_guard lock(mMutex);
                mOldCredentials.push_back(aOld);
            });
        // The token goes to a list of its own and not into the text, so the ordered list of
        // requests can be compared without knowing the token's value.
        connect(s, &StateManagerKeld::updateCredentialsOnDB, this, [this](std::string aToken) {
            add("updateCredentialsOnDB");
            std::lock_guard lock(mMutex);
            mCredentials.push_back(aToken);
        });
        connect(s, &StateManagerKeld::serverChanged, this, [this](QString aId, QString aAddress, QString) {
            add("serverChanged(" + aId.toStdString() + "," + aAddress.toStdString() + ")");
        });
        connect(s, &StateManagerKeld::openDB, this,
                [this](bool a) { add(std::string("openDB(") + (a ? "true" : "false") + ")"); });
        connect(s, &StateManagerKeld::closeDB, this, [this] { add("closeDB"); });
        connect(s, &StateManagerKeld::updateAccount, this, [this](std::shared_ptr<TKELDAgentPref> aAccount) {
            // A missing account is recorded as -2, which keeps it apart from -1, the number used
            // here for having no owner.
            add("updateAccount(" + std::to_string(aAccount ? aAccount->GetDbId() : -2) + ")");
        });
        connect(s, &StateManagerKeld::migrationCleanup, this, [this] { add("migrationCleanup"); });
        connect(s, &StateManagerKeld::loadDataFromDB, this, [this] { add("loadDataFromDB"); });
        // The worker's open results, back on the main thread.
        connect(environment->worker, &DBManager::openDBResult, &mMainSide, [this](bool aResult) {
            add(std::string("openDBResult(") + (aResult ? "true" : "false") + ")");
        });
    }
    // The worker's thread may be in one of the slots above, or hold more of them queued, while
    // the test ends here: no new ones come, the thread runs what it holds, and the recorder
    // comes back to this thread to be destroyed.
    ~WorkerRequests() override
    {
        QObject::disconnect(&state(), nullptr, this, nullptr);
        QThread* const here = QThread::currentThread();
        // An object can be moved only from the thread it lives on, so the move is posted to the
        // worker's thread. Posted calls run in order, which puts it behind the slot calls already
        // queued. The blocking call returns after the move, and it cannot block itself because the
        // two threads differ.
        QMetaObject::invokeMethod(
            this, [this, here] { moveToThread(here); }, Qt::BlockingQueuedConnection);
    }
    std::vector<std::string> all() const
    {
        std::lock_guard lock(mMutex);
        return mTexts;
    }
    std::vector<std::string> oldCredentials() const
    {
        std::lock_guard lock(mMutex);
        return mOldCredentials;
    }
    std::vector<std::string> credentials() const
    {
        std::lock_guard lock(mMutex);
        return mCredentials;
    }
    // The worker's key derivations are slow on a loaded machine: a generous bound.
    bool waitFor(const std::string& aText)
    {
        // Searches everything recorded so far, so a text that has already arrived ends the wait at
        // once. To wait for a second occurrence a test makes a new recorder, as the repeated
        // sign-in does.
        return waitUntil(
            [&] {
                const auto texts = all();
                return std::find(texts.begin(), texts.end(), aText) != texts.end();
            },
            90000);
    }

private:
    void add(const std::string& aText)
    {
        std::lock_guard lock(mMutex);
        mTexts.push_back(aText);
    }
    // Guards the three lists, which the worker's thread fills while the test's thread reads them.
    // It is mutable so the const readers can lock it, and these return copies, not references that
    // would outlive the lock.
    mutable std::mutex mMutex;
    std::vector<std::string> mTexts;
    std::vector<std::string> mOldCredentials;
    std::vector<std::string> mCredentials;
    QObject mMainSide;
};

// Where the server's record of the running test begins (one program may run every test).
std::size_t gTestStart = 0;

// Counts from gTestStart, as the server's record also holds the messages of earlier tests. The
// result is in the order of arrival.
std::vector<keldserver::KeldMessage> receivedOfType(int aCode)
{
    std::vector<keldserver::KeldMessage> result;
    const auto all = server().received();
    for (std::size_t i = gTestStart; i < all.size(); ++i)
        if (all[i].code == aCode)
            result.push_back(all[i]);
    return result;
}

// The index counts the sign-in requests of this test. A test that notes the number of requests
// first can use it as the index of the next one: with one request so far, index 1 is the request
// that follows. Null means it has not arrived.
std::shared_ptr<TMessageKELD_AUTH_REQ> signInRequest(std::size_t aIndex)
{
    const auto requests = receivedOfType(MSGT_KELD_AUTH_REQ);
    if (aIndex >= requests.size())
        return nullptr;
    auto request = std::make_shared<TMessageKELD_AUTH_REQ>();
    request->Decode(requests[aIndex].body);
    return request;
}

// Gives the statuses as the server received them, which can differ from what the views see: a
// status of 4 is sent as 3.
std::vector<int> statusRequests()
{
    std::vector<int> result;
    for (const keldserver::KeldMessage& message : receivedOfType(MSGT_KELD_CHANGE_ST_REQ)) {
        TMessageKELD_CHANGE_ST_REQ request;
        request.Decode(message.body);
        result.push_back(request.Status.get());
    }
    return result;
}

// Uses a new thread, not the database worker's, so the state manager meets the signal as coming
// from another thread. The wait at the end lets aEmit hold references to the test's locals. What
// the signal leads to may come later, so the tests wait for the effect itself.
void emitOnWorkerThread(const std::function<void()>& aEmit)
{
    std::unique_ptr<QThread> thread(QThread::create(aEmit));
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(20000)));
}

// Brackets each test so that it begins with no connection, an empty store, the directory's own
// answers and a fresh starting point in the server's record.
class StateManagerKeldSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));
        plugintest::clearStore();
        // Serving the directory again replaces an answer that an earlier test scripted for the
        // sign-in request. Without it that script would also answer the sign-ins of this test.
        environment->directory.serve(server());
        gTestStart = server().received().size();
    }
    void TearDown() override
    {
        // An observer could hold references to the locals of the test that has just ended, so it
        // goes before anything else can call it.
        Access::observe(state(), nullptr);
        // Signing out also stops a reconnection that is still waiting for its delay. Otherwise it
        // could send a sign-in during the next test.
        state().logout();
        waitUntil([] { return !Access::engine(state())->IsConnectionActive(); });
        // The disconnection that follows reaches the state manager before the next test.
        QDeadlineTimer settle(300);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        plugintest::clearStore();
    }

    // Signs alice in by hand and waits for the accepted reply's last signal.
    void signInByHand(ViewSignals& aSignals, const QString& aPassword = QStringLiteral("alice-pw"))
    {
        // Compares with the number seen before, so one recorder can follow several sign-ins: with
        // one accepted sign-in recorded, the wait goes on until there are two. The ASSERT leaves
        // only this helper when it fails, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        const int before = aSignals.count("connectionStatus(true)");
        state().login(serverAddress, QStringLiteral("alice"), aPassword, QString());
        ASSERT_TRUE(waitUntil([&] { return aSignals.count("connectionStatus(true)") > before; }))
            << ::testing::PrintToString(aSignals.all());
    }
    // The process ending without a sign-out: the engine disconnects (the loss is reported and
    // would start a reconnection) and the members go back to a new process's.
    void endProcess(ViewSignals& aSignals)
    {
        const int before = aSignals.count("connectionStatus(false)");
        state().sendQuitMessage();
        // Waits for the loss report to reach the state manager before the members are cleared. A
        // report that came after the clearing would act on the new state.
        ASSERT_TRUE(waitUntil([&] { return aSignals.count("connectionStatus(false)") > before; }));
        ASSERT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));
        // Unlike logout this leaves the stored sign-in and the secrets alone, as the end of a
        // process would. It must also stop the timer that the loss started, which the next line
        // checks.
        state().clearAppState();
        ASSERT_FALSE(Access::reconnectTimer(state())->isActive());
    }
    // The client's connection at the server: the last one that signed in.
    std::size_t clientConnection()
    {
        // Returns 0 when no sign-in request has arrived. The callers sign in first, so for them it
        // is the number of a real connection.
        const auto requests = receivedOfType(MSGT_KELD_AUTH_REQ);
        return requests.empty() ? 0 : requests.back().connection;
    }
};

// ---- start ----------------------------------------------------------------------------------

TEST_F(StateManagerKeldSignIn, StartRestoresTheStoredSignInOrSaysThereIsNone)
{
    struct Row
    {
        const char* name;
        bool authenticated;
        int ownerID;
        QString user;
        // The whole list in its order, not a selection, so an additional signal fails the row as
        // well.
        std::vector<std::string> expected;
        bool firstLogin;
    };
    // The rows differ in whether a sign-in is stored and whether a user name is. With both, start
    // names the owner and opens the database before it says isAuthenticated(true). Without the
    // sign-in it says false, and it sends updateLogin only if there is a user name to fill in. The
    // last two rows count as a first login.
    const std::vector<Row> rows = {
        {"stored sign-in",
         true,
         101,
         QStringLiteral("alice"),
         {"serverChanged(sys-1,127.0.0.1,+01:00)", "ownerChanged(101,alice)", "openDB(false)",
          "isAuthenticated(true)", "updateLogin(alice,127.0.0.1)"},
         false},
        {"signed out, user name kept",
         false,
         -1,
         QStringLiteral("alice"),
         {"serverChanged(sys-1,127.0.0.1,+01:00)", "isAuthenticated(false)", "updateLogin(alice,127.0.0.1)"},
         true},
        {"nothing stored",
         false,
         -1,
         QString(),
         {"serverChanged(sys-1,127.0.0.1,+01:00)", "isAuthenticated(false)"},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        plugintest::clearStore();
        // The state manager is the same object in each row, so the user restored by the row before
        // is cleared along with the store.
        state().clearAppState();
        SettingsManager& values = *SettingsManager::getInstance();
        values.setBool(QStringLiteral("authenticated"), row.authenticated, loginGroup);
        values.setString(QStringLiteral("server"), serverAddress, loginGroup);
        values.setString(QStringLiteral("serverID"), QStringLiteral("sys-1"), loginGroup);
        values.setString(QStringLiteral("serverTZ"), QStringLiteral("+01:00"), loginGroup);
        // An empty user is left out of the store, so the last row tests a missing key and not an
        // empty value.
        if (!row.user.isEmpty())
            values.setString(QStringLiteral("user"), row.user, loginGroup);
        values.setString(QStringLiteral("name"), QStringLiteral("Alice"), loginGroup);
        values.setString(QStringLiteral("surname"), QStringLiteral("Archer"), loginGroup);
        values.setInt(QStringLiteral("ownerID"), row.ownerID, loginGroup);

        // The recorders are made after the clearing and before start, so the signals of
        // clearAppState are not in the list.
        FileLog log;
        ViewSignals seen;
        WorkerRequests worker;
        state().start();
        // What start emits itself; the database's answer comes later.
        EXPECT_EQ(seen.all(), row.expected);
        EXPECT_EQ(log.count("info", "Version 4.2.1"), 1) << log.text();
        EXPECT_EQ(log.count("warning", "First login, no previous user found"), row.firstLogin ? 1 : 0);
        if (row.firstLogin) {
            // Without a stored sign-in no user object is made, even in the row where the user name
            // is kept.
            EXPECT_EQ(state().currentUser(), nullptr);
        } else {
            const Contact* user = state().currentUser();
            ASSERT_NE(user, nullptr);
            EXPECT_EQ(user->DBID(), 101);
            EXPECT_EQ(user->username(), QStringLiteral("alice"));
            EXPECT_EQ(user->name(), QStringLiteral("Alice"));
            EXPECT_EQ(user->surname(), QStringLiteral("Archer"));
            // The restored user has no status yet; Online comes with the accepted sign-in.
            EXPECT_EQ(user->status(), -1);
            EXPECT_FALSE(user->isGroup());
            // The database worker is asked to open read-only: with nothing on disk nothing opens
            // and nothing is made.
            EXPECT_TRUE(worker.waitFor("openDBResult(false)")) << ::testing::PrintToString(worker.all());
            EXPECT_FALSE(QFile::exists(environment->databaseFile()));
        }
    }
}

// ---- a sign-in by hand ----------------------------------------------------------------------

TEST_F(StateManagerKeldSignIn, AHandSignInStoresTheAccountAndTellsTheViewsTheWorkerAndTheConferenceApp)
{
    // The child process is given the host's lock folder, through which the two find each other,
    // and a record file in the private home that recordHas reads.
    ConfPeer conf(TLCONF_PATH, environment->app->lockFolder(), environment->home->filePath("conf.record"));
    ASSERT_TRUE(conf.ready());
    ViewSignals seen;
    WorkerRequests worker;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    const std::string token = environment->directory.tokenOf(101);
    ASSERT_FALSE(token.empty());

    // The views: Online, then the accepted sign-in with the user's initials and colour.
    const QString colour = ZevUtility::getAvatarColor(101).name();
    // The filter also names signals that are not expected, such as wrongPassword and
    // callingChanged. Their absence from the result shows that they were not emitted.
    EXPECT_EQ(seen.only({"statusChanged", "successfulLogin", "connectionStatus", "currentUserChanged",
                         "wrongPassword", "isAuthenticated", "callingChanged", "confSupervisorChanged"}),
              (std::vector<std::string>{"statusChanged(1)", "successfulLogin", "connectionStatus(true)",
                                        "currentUserChanged(AA," + colour.toStdString() + ")"}));
    EXPECT_EQ(state().status(), 1);
    EXPECT_EQ(state().personalDBID(), 101);
    // The accepted sign-in leaves 2 here. The refusals, the sign-out and the clearing of the state
    // are expected to leave 0.
    EXPECT_EQ(Access::connectionState(state()), 2);

    // The sign-in data, and the two secrets kept protected.
    EXPECT_TRUE(storedValue("authenticated").toBool());
    EXPECT_EQ(storedValue("server").toString(), serverAddress);
    EXPECT_EQ(storedValue("serverID").toString(), serverAddress);
    EXPECT_EQ(storedValue("serverTZ").toString(), QString());
    EXPECT_EQ(storedValue("user").toString(), QStringLiteral("alice"));
    EXPECT_EQ(storedValue("name").toString(), QStringLiteral("Alice"));
    EXPECT_EQ(storedValue("surname").toString(), QStringLiteral("Archer"));
    EXPECT_EQ(storedValue("ownerID").toInt(), 101);
    // Two checks belong together: the text in the settings must not contain the token, and
    // loadSecret must still give the token back.
    const QString storedToken = storedValue("token").toString();
    EXPECT_FALSE(storedToken.isEmpty());
    EXPECT_FALSE(storedToken.contains(QString::fromStdString(token)));
    EXPECT_EQ(secrets().loadSecret("token"), token);
    const std::string cipherToken = secrets().loadSecret("cipher_token");
    // The generated database key is 64 lowercase hexadecimal digits, with nothing before or after
    // them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(QString::fromStdString(cipherToken))
                    .hasMatch());
    EXPECT_FALSE(storedValue("cipher_token").toString().contains(QString::fromStdString(cipherToken)));
    EXPECT_TRUE(SettingsManager::getInstance()->isCleanupDone());

    // The worker's requests in their order; it opened the database and loaded it.
    ASSERT_TRUE(worker.waitFor("loadDataFromDB")) << ::testing::PrintToString(worker.all());
    ASSERT_TRUE(worker.waitFor("openDBResult(true)"));
    auto requests = worker.all();
    // The open result is recorded from the main thread, so where it lands in the list depends on
    // timing. It is removed so the worker's own requests can be compared exactly.
    std::erase(requests, "openDBResult(true)");
    const std::string server =
        "serverChanged(" + serverAddress.toStdString() + "," + serverAddress.toStdString() + ")";
    // The new key is handed over before openDB(true), and the load comes after the account and the
    // clean-up. The flag in loginOnDB is true although no key was stored yet, because the user
    // gave no previous password. An added, repeated or moved request fails the comparison.
    EXPECT_EQ(requests, (std::vector<std::string>{"loginOnDB(127.0.0.1,alice,true)", "updateCredentialsOnDB",
                                                  server, "openDB(true)", server, "updateAccount(101)",
                                                  "migrationCleanup", "loadDataFromDB"}));
    EXPECT_EQ(worker.credentials(), std::vector<std::string>{cipherToken});
    EXPECT_TRUE(QFile::exists(environment->databaseFile()));

    // The conference application hears that the chat is up; Online went to the engine forced,
    // so the server was not told.
    EXPECT_TRUE(waitUntil([&] { return conf.recordHas("event 3003 Initialized 1"); }));
    EXPECT_EQ(Access::engine(state())->GetMyStatus(), 1);
    EXPECT_TRUE(statusRequests().empty());

    // The SIEM log has the event; no log holds a secret.
    EXPECT_NE(siemText().find("Connected"), std::string::npos);
    const std::string logs = logText() + siemText();
    // Shows that the log was written and read. Without this line the three checks that follow
    // would also pass on an empty text.
    EXPECT_NE(logs.find("StateManagerKeld::receivedAuthReply"), std::string::npos);
    EXPECT_EQ(logs.find("alice-pw"), std::string::npos);
    EXPECT_EQ(logs.find(token), std::string::npos);
    EXPECT_EQ(logs.find(cipherToken), std::string::npos);

    // Signing in again keeps the database key, and the clean-up after the import runs once.
    state().logout();
    // The next sign-in waits until the old connection is gone, because a login made while
    // connected sends no sign-in request.
    ASSERT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));
    // A new recorder is needed: the first one already holds loadDataFromDB, and waiting on it
    // would end at once.
    WorkerRequests again;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    ASSERT_TRUE(again.waitFor("loadDataFromDB"));
    EXPECT_EQ(secrets().loadSecret("cipher_token"), cipherToken);
    const auto secondRequests = again.all();
    EXPECT_EQ(std::count(secondRequests.begin(), secondRequests.end(), "migrationCleanup"), 0);
    // The second sign-in finds the key that logout left in the store and hands it to the worker as
    // the old credential.
    EXPECT_EQ(again.oldCredentials(), std::vector<std::string>{cipherToken});
}

// A restart, then the restored road's request: the stored token alone, no password. An unchanged
// token is not written again; a new one replaces it.
TEST_F(StateManagerKeldSignIn, ARestartSignsInWithTheStoredTokenAlone)
{
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    const std::string token = secrets().loadSecret("token");
    const QString storedText = storedValue("token").toString();
    // The hand sign-in's own open has answered and its answer has reached the state manager
    // (which takes it as a hand sign-in's) before the process ends.
    QMetaObject::invokeMethod(
        environment->worker, [] {}, Qt::BlockingQueuedConnection);
    // The second half of the barrier. The blocking call above returned after the worker had dealt
    // with its queue, so its answer was posted to the state manager before this call is. Posted
    // calls to one receiver run in order, so when this one runs the answer has been handled.
    bool answered = false;
    QMetaObject::invokeMethod(
        &state(), [&] { answered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return answered; }));

    // The process ends without signing out: the engine goes, the members are a new process's.
    ASSERT_NO_FATAL_FAILURE(endProcess(seen));

    // The start opens and loads the database; the end of the load sends the restored request.
    seen.clear();
    WorkerRequests worker;
    // The number of sign-in requests so far is also the index of the next one, which
    // signInRequest(before) reads after the restart.
    const std::size_t before = receivedOfType(MSGT_KELD_AUTH_REQ).size();
    // From here no password is involved: the stored sign-in leads to a read-only open, the open
    // result to the load, and the end of the load to the request with the token. The wait below
    // covers the whole chain.
    state().start();
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(true)"); }))
        << ::testing::PrintToString(seen.all());
    auto request = signInRequest(before);
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->UseToken.get());
    EXPECT_EQ(request->Token.get(), token);
    EXPECT_EQ(request->UserPwd.get(), "");
    EXPECT_EQ(request->UserName.get(), "alice");
    const QString colour = ZevUtility::getAvatarColor(101).name();
    EXPECT_EQ(seen.only({"statusChanged", "successfulLogin", "connectionStatus", "currentUserChanged"}),
              (std::vector<std::string>{"statusChanged(1)", "successfulLogin", "connectionStatus(true)",
                                        "currentUserChanged(AA," + colour.toStdString() + ")"}));
    // Without a sign-in by hand the database is neither re-keyed nor reopened after the reply:
    // start's read-only open, the load its result asks for, then the account.
    ASSERT_TRUE(worker.waitFor("updateAccount(101)"));
    // Compared with a sign-in by hand, loginOnDB, updateCredentialsOnDB, openDB(true) and
    // migrationCleanup are missing.
    auto requests = worker.all();
    std::erase(requests, "openDBResult(true)");
    EXPECT_EQ(requests, (std::vector<std::string>{"serverChanged(127.0.0.1,127.0.0.1)", "openDB(false)",
                                                  "serverChanged(127.0.0.1,127.0.0.1)", "loadDataFromDB",
                                                  "updateAccount(101)"}));
    EXPECT_EQ(storedValue("token").toString(), storedText);

    // The server issues another token on the next restored sign-in: it is stored.
    server().onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
        TMessageKELD_AUTH_REPLY reply;
        reply.Result = 0;
        reply.DbId = 101;
        reply.NameUNI = "Alice";
        reply.Surname = "Archer";
        reply.Version = "22082025";
        reply.Token = "tok-renewed";
        return std::vector<keldserver::Outgoing>{{MSGT_KELD_AUTH_REPLY, reply.Encode()}};
    });
    ASSERT_NO_FATAL_FAILURE(endProcess(seen));
    seen.clear();
    // Sends the restored kind of request directly, without start and the database load: an empty
    // password and the old token. The reply's token then has to take the old one's place in the
    // store.
    ASSERT_TRUE(state().sendAuthReqMessage(serverAddress, QStringLiteral("alice"), QString(),
                                           QString::fromStdString(token)));
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(true)"); }));
    EXPECT_EQ(secrets().loadSecret("token"), "tok-renewed");
}

// ---- refusals -------------------------------------------------------------------------------

TEST_F(StateManagerKeldSignIn, RefusedSignInsByResultAndRoad)
{
    // Each row is one refusal, told apart by how the sign-in was made and which result the server
    // gave.
    struct Row
    {
        const char* name;
        bool restored;     // the stored token, else a password by hand
        int scriptedReply; // -1: the directory answers
        // The signals in order. The last one is also the one the test waits for, so it must be the
        // last that the refusal emits.
        std::vector<std::string> expected;
        bool authenticatedAfter;
        bool tokenKept;
        bool siemLine;
    };
    // A refusal of the credential itself clears the state and removes the token. By hand the views
    // hear wrongPassword, and with a stored token isAuthenticated(false). The scripted results 1
    // and 3 keep the token and report wrongPassword and then connectionStatus(false). The last row
    // reads authenticated as false because nothing had set it.
    const std::vector<Row> rows = {
        {"wrong password by hand", false, -1, {"appStateClear", "wrongPassword"}, false, false, true},
        {"restored, token refused",
         true,
         -1,
         {"appStateClear", "isAuthenticated(false)"},
         false,
         false,
         true},
        {"restored, another refusal",
         true,
         1,
         {"wrongPassword", "connectionStatus(false)"},
         true,
         true,
         false},
        {"by hand, another refusal",
         false,
         3,
         {"wrongPassword", "connectionStatus(false)"},
         false,
         true,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty store, cleared members and the directory's own answers, so
        // what one row scripted or stored does not decide the next.
        plugintest::clearStore();
        state().clearAppState();
        environment->directory.serve(server());
        if (row.scriptedReply >= 0) {
            // A copy for the lambda to hold by value: the handler stays with the server and may
            // run after this turn of the loop.
            const int result = row.scriptedReply;
            server().onMessage(MSGT_KELD_AUTH_REQ, [result](const keldserver::KeldMessage&) {
                return std::vector<keldserver::Outgoing>{
                    {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(result, -1, std::string())}};
            });
        }
        // Saved in the rows by hand as well, so the later check tells a token that was kept from
        // one that was removed.
        ASSERT_TRUE(secrets().saveSecret("token", "tok-stale"));
        // The log keeps growing across the rows, so its length now is where this row's text
        // begins. If the second row looked at the whole log it would find the line of the first.
        const std::string before = siemText();
        ViewSignals seen;
        WorkerRequests worker;
        if (row.restored) {
            SettingsManager::getInstance()->setBool(QStringLiteral("authenticated"), true, loginGroup);
            ASSERT_TRUE(state().sendAuthReqMessage(serverAddress, QStringLiteral("alice"), QString(),
                                                   QStringLiteral("tok-stale")));
        } else {
            state().login(serverAddress, QStringLiteral("alice"), QStringLiteral("not-her-password"),
                          QString());
        }
        ASSERT_TRUE(waitUntil([&] { return seen.has(row.expected.back()); }))
            << ::testing::PrintToString(seen.all());
        EXPECT_EQ(seen.only({"appStateClear", "wrongPassword", "isAuthenticated", "connectionStatus",
                             "successfulLogin"}),
                  row.expected);
        EXPECT_EQ(Access::connectionState(state()), 0);
        EXPECT_EQ(storedValue("authenticated").toBool(), row.authenticatedAfter);
        EXPECT_EQ(secrets().containsSecret("token"), row.tokenKept);
        // The database is closed after each of these refusals, also after those that keep the
        // stored sign-in.
        EXPECT_TRUE(worker.waitFor("closeDB"));
        const std::string siem = siemText().substr(before.size());
        EXPECT_EQ(siem.find("Wrong password") != std::string::npos, row.siemLine) << siem;
        // Lets the refused connection end before the next row begins, since a login while
        // connected would send nothing.
        ASSERT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));
    }
}

TEST_F(StateManagerKeldSignIn, ASuccessWithoutOwnRecordIsAFailedSignIn)
{
    ViewSignals seen;
    WorkerRequests worker;
    FileLog log;
    // The signal is emitted on the engine directly, because a reply from the server would bring an
    // account with it.
    KeldEngineInterface* engine = Access::engine(state());
    // The engine holds no account: the reply claims a success it never had.
    emitOnWorkerThread([&] { emit engine->AuthReplyReceived(0, "Me", 5, 1, true); });
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(false)"); }));
    // ownerChanged and currentUserChanged are in the filter to show that no user was taken over
    // before the missing account was noticed.
    EXPECT_EQ(seen.only({"successfulLogin", "connectionStatus", "statusChanged", "currentUserChanged",
                         "ownerChanged"}),
              std::vector<std::string>{"connectionStatus(false)"});
    EXPECT_TRUE(
        log.count("error", "StateManagerKeld::receivedAuthReply - the accepted sign-in carries no account") ==
        1)
        << log.text();
    EXPECT_EQ(state().currentUser(), nullptr);
    EXPECT_EQ(Access::connectionState(state()), 0);
    EXPECT_FALSE(storedValue("authenticated").toBool());
    EXPECT_FALSE(secrets().containsSecret("token"));
    EXPECT_FALSE(secrets().containsSecret("cipher_token"));
    ASSERT_TRUE(worker.waitFor("closeDB"));
    // The close is the only request: the database was not opened and no key was handed over.
    EXPECT_EQ(worker.all(), std::vector<std::string>{"closeDB"});
}

// ---- the attachment transfer service ---------------------------------------------------------

// Records the transfer requests the model manager hands it.
class RecordingTransfer : public FileTransfer
{
public:
    using FileTransfer::FileTransfer;
    // Both overrides note the tag and do nothing more, so a test can check the hand-over without
    // any file or network.
    void uploadRequested(int, int, QString aTag, QString, QVariant) override { uploads.append(aTag); }
    void downloadRequested(int, int, QString aTag, QString, QString, qlonglong, QString, int) override
    {
        downloads.append(aTag);
    }
    QStringList uploads;
    QStringList downloads;
};

TEST_F(StateManagerKeldSignIn, AnAcceptedSignInNamingAStorageMakesTheTransferServiceAndALossReleasesIt)
{
    // The reply names a storage and its limits. The values are distinct, so a setting that ends up
    // in the wrong field shows in the checks below.
    server().onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
        TMessageKELD_AUTH_REPLY reply;
        reply.Result = 0;
        reply.DbId = 101;
        reply.NameUNI = "Alice";
        reply.Surname = "Archer";
        reply.Version = "22082025";
        reply.Token = "tok-storage";
        reply.WebStorage = "https://storage.test/files";
        reply.StorTmpPass = "storage-secret";
        reply.IISRun = true;
        reply.MaxFileSize = 64;
        reply.AgentFileThreshold = 7;
        return std::vector<keldserver::Outgoing>{{MSGT_KELD_AUTH_REPLY, reply.Encode()}};
    });
    FileTransferFactory::Settings made;
    int count = 0;
    // A QPointer becomes null when its object is destroyed, which is how the release after the
    // lost connection is seen below without touching the freed object.
    QPointer<RecordingTransfer> transfer;
    FileTransferFactory::install([&](const FileTransferFactory::Settings& aSettings, QObject* aParent) {
        // The settings are copied, since the reference is to the caller's object and the checks
        // are made after the factory has returned.
        made = aSettings;
        ++count;
        auto* created = new RecordingTransfer(aParent);
        transfer = created;
        return created;
    });
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    ASSERT_EQ(count, 1);
    ASSERT_FALSE(transfer.isNull());
    // Without a parent no other Qt object destroys the service, so its end below comes from the
    // state manager releasing it.
    EXPECT_EQ(transfer->parent(), nullptr);
    // The address, the credential and the limits come from the reply, with 64 as the size and 7 as
    // the threshold. The user is the one who signed in, and the three file paths point into the
    // certificates' folder.
    EXPECT_EQ(made.storageAddress, "https://storage.test/files");
    EXPECT_EQ(made.user, "alice");
    EXPECT_EQ(made.storageCredential, "storage-secret");
    EXPECT_TRUE(made.flag);
    EXPECT_TRUE(made.iisRun);
    EXPECT_EQ(made.maxFileSizeMB, 64);
    EXPECT_EQ(made.fileThreshold, 7);
    const std::string folder = shelltest::certificateFolder().toStdString() + "/";
    EXPECT_EQ(made.caFile, folder + "ca_cert.pem");
    EXPECT_EQ(made.certificateFile, folder + "client_cert.pem");
    EXPECT_EQ(made.keyFile, folder + "client_key.pem");
    // The client key is enciphered under the transport's passphrase, as the KELD connection reads it.
    EXPECT_FALSE(made.keyPassPhrase.empty());
    EXPECT_TRUE(made.keyPassPhrase == PasswordMechanism::transportKeyPassphrase());

    // The model manager's requests reach it.
    ModelManager* models = ModelManager::getInstance();
    // The signals are emitted in the model manager's place. The lists are checked without a wait,
    // so the service has to be called within the emit.
    emit models->uploadRequested(101, 102, QStringLiteral("up-1"), QStringLiteral("/tmp/a.txt"));
    emit models->downloadRequested(102, 101, QStringLiteral("down-1"), QString(), QStringLiteral("uid"), 5,
                                   QString(), 3);
    EXPECT_EQ(transfer->uploads, QStringList{QStringLiteral("up-1")});
    EXPECT_EQ(transfer->downloads, QStringList{QStringLiteral("down-1")});

    // A lost connection releases it; the storage credential never reached a log line.
    server().disconnect(clientConnection());
    ASSERT_TRUE(waitUntil([&] { return transfer.isNull(); }));
    EXPECT_EQ(logText().find("storage-secret"), std::string::npos);
    // The installed factory refers to locals of this test, so it is taken out before they go.
    FileTransferFactory::install(nullptr);
}

TEST_F(StateManagerKeldSignIn, WithoutAStorageEveryTransferEndsAtOnceWithAReasonTheUserCanRead)
{
    // The directory's sign-in reply names no storage.
    int made = 0;
    FileTransferFactory::install([&](const FileTransferFactory::Settings&, QObject*) -> FileTransfer* {
        ++made;
        return nullptr;
    });
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    // With no storage in the reply the factory is not even asked, so no service object exists when
    // the transfers below are requested.
    EXPECT_EQ(made, 0);

    std::vector<std::pair<int, QString>> shown;
    QObject::connect(&state(), &StateManagerKeld::showInfoMessageInChat, &state(),
                     [&](int aChat, QString aText) { shown.emplace_back(aChat, aText); });
    ModelManager* models = ModelManager::getInstance();
    emit models->uploadRequested(101, 102, QStringLiteral("up-none"), QStringLiteral("/tmp/a.txt"));
    emit models->downloadRequested(102, 101, QStringLiteral("down-none"), QString(), QStringLiteral("uid"), 5,
                                   QString(), 3);
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }));
    const QString reason =
        QStringLiteral("Files cannot be sent or received: the server names no file storage "
                       "for this account. Retry once it offers one.");
    // Both texts belong to the chat with 102, the other side in either direction: the upload goes
    // from 101 to 102 and the download from 102 to 101.
    for (const auto& [chat, text] : shown) {
        EXPECT_EQ(chat, 102);
        EXPECT_EQ(text, reason);
    }
    EXPECT_NE(logText().find("the server names no file storage"), std::string::npos);
    FileTransferFactory::install(nullptr);
}

// ---- login ----------------------------------------------------------------------------------

TEST_F(StateManagerKeldSignIn, LoginHandsTheOldCredentialOrTheStoredDatabaseKeyToTheWorker)
{
    // Has the length of a real database key, 64 characters, and is in the store before the first
    // login looks for it.
    ASSERT_TRUE(secrets().saveSecret("cipher_token", std::string(64, 'e')));
    // An empty list means the server takes the request and sends nothing back, so neither sign-in
    // is accepted or refused.
    server().onMessage(MSGT_KELD_AUTH_REQ,
                       [](const keldserver::KeldMessage&) { return std::vector<keldserver::Outgoing>{}; });
    WorkerRequests worker;
    state().login(serverAddress, QStringLiteral("alice"), QStringLiteral("alice-pw"), QString());
    // Ends the first attempt. While it is connected, the second login would go a different way.
    state().sendQuitMessage();
    ASSERT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));
    state().login(serverAddress, QStringLiteral("alice"), QStringLiteral("alice-pw"),
                  QStringLiteral("old-password"));
    // The worker's recorder adds the credential after the request's text, so once two credentials
    // are there the two texts counted below are there as well.
    ASSERT_TRUE(waitUntil([&] { return worker.oldCredentials().size() == 2; }, 90000));
    EXPECT_EQ(worker.oldCredentials(), (std::vector<std::string>{std::string(64, 'e'), "old-password"}));
    const auto requests = worker.all();
    // The stored key is a token; a previous password the user gave is a password.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "loginOnDB(127.0.0.1,alice,true)"), 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "loginOnDB(127.0.0.1,alice,false)"), 1);
    // No reply ever came, so login itself stored the server and the user, before any answer.
    EXPECT_EQ(storedValue("server").toString(), serverAddress);
    EXPECT_EQ(storedValue("user").toString(), QStringLiteral("alice"));
}

TEST_F(StateManagerKeldSignIn, LoginWhileConnectedOpensTheDatabaseAndSendsNothing)
{
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    // Taken after the sign-in by hand, so it already counts that request; the check at the end
    // expects the same number.
    const std::size_t signIns = receivedOfType(MSGT_KELD_AUTH_REQ).size();
    WorkerRequests worker;
    state().login(serverAddress, QStringLiteral("alice"), QStringLiteral("alice-pw"), QString());
    ASSERT_TRUE(worker.waitFor("loginOnDB(127.0.0.1,alice,true)"));
    // A request sent after it arrives; the sign-in request would have been ahead of it.
    state().sendSearchReqMessage(QStringLiteral("barrier"));
    // Looks from gTestStart on, so a search request left in the record by an earlier test does not
    // end the wait.
    ASSERT_TRUE(server().waitFor(MSGT_KELD_SEARCH_REQ, 20s, gTestStart));
    EXPECT_EQ(receivedOfType(MSGT_KELD_AUTH_REQ).size(), signIns);
}

TEST_F(StateManagerKeldSignIn, AServerTypedWithItsSchemeNamesTheAccountAsTheEngineKeepsIt)
{
    ViewSignals seen;
    WorkerRequests worker;
    state().login(QStringLiteral("TLS://127.0.0.1"), QStringLiteral("alice"), QStringLiteral("alice-pw"),
                  QString());
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(true)"); }))
        << ::testing::PrintToString(seen.all());
    ASSERT_TRUE(worker.waitFor("openDBResult(true)"));
    const auto requests = worker.all();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "loginOnDB(127.0.0.1,alice,true)"), 1)
        << ::testing::PrintToString(requests);
    EXPECT_EQ(storedValue("server").toString(), serverAddress);
    // An empty call that blocks until the worker has dealt with what was queued before it, so the
    // database work of the sign-in is finished when the process is ended.
    QMetaObject::invokeMethod(
        environment->worker, [] {}, Qt::BlockingQueuedConnection);

    // The next start opens the database under the name the sign-in stored.
    ASSERT_NO_FATAL_FAILURE(endProcess(seen));
    seen.clear();
    // A separate recorder, because the first one has already seen openDBResult(true) and would not
    // wait for the open made by start.
    WorkerRequests restart;
    state().start();
    ASSERT_TRUE(restart.waitFor("openDBResult(true)")) << ::testing::PrintToString(restart.all());
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(true)"); }))
        << ::testing::PrintToString(seen.all());
    // A start that found the database under another name could not restore the sign-in and would
    // send the views back to the sign-in screen.
    EXPECT_FALSE(seen.has("isAuthenticated(false)"));
}

TEST_F(StateManagerKeldSignIn, AHandSignInThatReachesNoServerIsAnsweredAsNotConnected)
{
    ViewSignals seen;
    // Nothing listens on this loopback address.
    state().login(QStringLiteral("127.0.0.2"), QStringLiteral("alice"), QStringLiteral("alice-pw"),
                  QString());
    // The longer bound leaves room for the engine's connection attempts to fail.
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(false)"); }, 90000))
        << ::testing::PrintToString(seen.all());
    EXPECT_EQ(seen.only({"successfulLogin", "wrongPassword", "connectionStatus", "isAuthenticated"}),
              std::vector<std::string>{"connectionStatus(false)"});
    EXPECT_FALSE(storedValue("authenticated").toBool());
    ASSERT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));

    // Answered once: the server's own answer to the next sign-in is the one the views get.
    seen.clear();
    // A second report of the failed attempt, arriving late, would be recorded during this sign-in
    // and fail the count below.
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    EXPECT_EQ(seen.count("connectionStatus(false)"), 0);
}

TEST_F(StateManagerKeldSignIn, ADatabaseThatNeedsThePreviousPasswordSendsNoSignIn)
{
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    // Lets the worker finish the first sign-in's requests, so that alice's database is complete on
    // disk before the process is ended.
    QMetaObject::invokeMethod(
        environment->worker, [] {}, Qt::BlockingQueuedConnection);
    ASSERT_NO_FATAL_FAILURE(endProcess(seen));
    // Without the stored database key another account's sign-in cannot open alice's database.
    secrets().removeSecret("cipher_token");
    seen.clear();
    int asked = 0;
    // The connection ends with this object. It is declared after the counter and so destroyed
    // before it, which keeps the lambda from running on a counter that is gone.
    QObject context;
    QObject::connect(ModelManager::getInstance(), &ModelManager::requireOldPassword, &context,
                     [&] { ++asked; });
    const std::size_t before = receivedOfType(MSGT_KELD_AUTH_REQ).size();
    state().login(serverAddress, QStringLiteral("bob"), QStringLiteral("bob-pw"), QString());
    // The equality also catches a second question that arrived before the check, where "at least
    // one" would not.
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }, 90000));
    // The worker's answer has reached the state manager.
    bool answered = false;
    QMetaObject::invokeMethod(
        &state(), [&] { answered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    state().sendSearchReqMessage(QStringLiteral("barrier"));
    // The worker's answer has been handled and still no request left for the server, so the
    // sign-in really depends on the database opening.
    EXPECT_EQ(receivedOfType(MSGT_KELD_AUTH_REQ).size(), before);
    EXPECT_FALSE(Access::engine(state())->IsConnectionActive());
    EXPECT_TRUE(
        seen.only({"successfulLogin", "wrongPassword", "connectionStatus", "isAuthenticated"}).empty())
        << ::testing::PrintToString(seen.all());
}

// ---- lost connections -----------------------------------------------------------------------

TEST_F(StateManagerKeldSignIn, ALostConnectionSignsInAgainWithTheStoredTokenAfterTheDelay)
{
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    const std::string token = secrets().loadSecret("token");
    const std::size_t signIns = receivedOfType(MSGT_KELD_AUTH_REQ).size();
    seen.clear();
    QElapsedTimer sinceLoss;
    server().disconnect(clientConnection());
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(false)"); }));
    // Started after the report was seen, so slightly later than the reconnection timer. The time
    // measured can therefore be a little under 5000, and a default QTimer may also fire up to five
    // per cent early, at 4750. The lower bound of 4500 leaves room for both.
    sinceLoss.start();
    ASSERT_NE(Access::reconnectTimer(state()), nullptr);
    EXPECT_EQ(Access::reconnectTimer(state())->interval(), 5000);
    // A repeating timer would go on sending sign-ins after the first one.
    EXPECT_TRUE(Access::reconnectTimer(state())->isSingleShot());

    ASSERT_TRUE(waitUntil([&] { return receivedOfType(MSGT_KELD_AUTH_REQ).size() > signIns; }, 30000));
    // Not before the delay (waiting on a loaded machine only makes it later).
    EXPECT_GE(sinceLoss.elapsed(), 4500);
    auto request = signInRequest(signIns);
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->UseToken.get());
    EXPECT_EQ(request->Token.get(), token);
    EXPECT_EQ(request->UserPwd.get(), "");
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(true)"); }));
    EXPECT_EQ(
        seen.only({"connectionStatus", "successfulLogin"}),
        (std::vector<std::string>{"connectionStatus(false)", "successfulLogin", "connectionStatus(true)"}));
    // Exactly one request was added. A second would mean that the loss had started two
    // reconnections.
    EXPECT_EQ(receivedOfType(MSGT_KELD_AUTH_REQ).size(), signIns + 1);
}

TEST_F(StateManagerKeldSignIn, NoReconnectionAfterASignOutWithinTheDelayOrWhileSignedOut)
{
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    const std::size_t signIns = receivedOfType(MSGT_KELD_AUTH_REQ).size();
    server().disconnect(clientConnection());
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(false)"); }));
    // Called while the timer is waiting, which is the case this test is about. The timer must be
    // stopped at once and not merely find no token later.
    state().logout();
    EXPECT_FALSE(Access::reconnectTimer(state())->isActive());

    // Signed out, a further loss report is only logged.
    seen.clear();
    KeldEngineInterface* engine = Access::engine(state());
    emitOnWorkerThread([&] { emit engine->DisconnectionErrorReceived(DisconnectionReason(3), "gone"); });
    // Longer than the delay of 5000, so a timer that had been started by mistake would have fired
    // before the checks. The loop has to run the events, as timers do not fire without them.
    QDeadlineTimer beyondTheDelay(7000);
    while (!beyondTheDelay.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(receivedOfType(MSGT_KELD_AUTH_REQ).size(), signIns);
    EXPECT_FALSE(seen.has("connectionStatus(false)"));
    EXPECT_FALSE(Access::reconnectTimer(state())->isActive());
}

TEST_F(StateManagerKeldSignIn, TwoLossesInARowLeadToOneSignIn)
{
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    const std::size_t signIns = receivedOfType(MSGT_KELD_AUTH_REQ).size();
    server().disconnect(clientConnection());
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(false)"); }));
    // The pause makes the two cases distinguishable. If the first loss's timer ran on, the sign-in
    // would come about 4000 after the second loss, below the 4500 checked later. A restarted timer
    // gives about 5000.
    QDeadlineTimer pause(1000);
    while (!pause.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    KeldEngineInterface* engine = Access::engine(state());
    emitOnWorkerThread([&] { emit engine->DisconnectionErrorReceived(DisconnectionReason(3), "again"); });
    QElapsedTimer sinceSecond;
    // The second report reaches the views too; what must not double is the sign-in.
    ASSERT_TRUE(waitUntil([&] { return seen.count("connectionStatus(false)") == 2; }));
    sinceSecond.start();

    ASSERT_TRUE(waitUntil([&] { return receivedOfType(MSGT_KELD_AUTH_REQ).size() > signIns; }, 30000));
    // The second loss restarted the one timer.
    EXPECT_GE(sinceSecond.elapsed(), 4500);
    ASSERT_TRUE(waitUntil([&] { return seen.has("connectionStatus(true)"); }));
    // Waits longer than one delay after the reconnection, so a second timer left over from either
    // loss would have fired by now.
    QDeadlineTimer beyond(6500);
    while (!beyond.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(receivedOfType(MSGT_KELD_AUTH_REQ).size(), signIns + 1);
    EXPECT_TRUE(state().isEngineConnected());
}

// ---- sign-out -------------------------------------------------------------------------------

TEST_F(StateManagerKeldSignIn, SignOutForgetsTheAccountAndTellsTheViews)
{
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    const std::string cipherToken = secrets().loadSecret("cipher_token");
    seen.clear();
    WorkerRequests worker;
    state().logout();
    // The whole list, and complete when logout returns. The empty server and the owner -1 tell the
    // views that there is no account, and isAuthenticated(false) comes after all the clearing.
    EXPECT_EQ(seen.all(),
              (std::vector<std::string>{"closeDB", "appStateClear", "serverChanged(,,)", "ownerChanged(-1,)",
                                        "clearPassword", "isAuthenticated(false)"}));
    EXPECT_FALSE(storedValue("authenticated").toBool());
    EXPECT_EQ(storedValue("ownerID").toInt(), -1);
    EXPECT_FALSE(secrets().containsSecret("token"));
    // The database key outlives the sign-out. The next sign-in needs it to open the same database
    // without asking for a previous password.
    EXPECT_EQ(secrets().loadSecret("cipher_token"), cipherToken);
    // The user name and server stay for the sign-in screen.
    EXPECT_EQ(storedValue("user").toString(), QStringLiteral("alice"));
    EXPECT_EQ(state().currentUser(), nullptr);
    EXPECT_EQ(state().status(), -1);
    EXPECT_EQ(Access::connectionState(state()), 0);
    EXPECT_TRUE(worker.waitFor("closeDB"));
    EXPECT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));
    // The server saw the session end; nothing signs in again.
    QDeadlineTimer beyond(1000);
    while (!beyond.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The disconnection that logout causes is not reported to the views as a lost connection.
    EXPECT_FALSE(seen.has("connectionStatus(false)"));
}

TEST_F(StateManagerKeldSignIn, ClearingTheStateResetsCallAndConferenceMembers)
{
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    // Sets each member that the clearing must reset to something other than its empty value, so
    // the checks below cannot pass by themselves.
    Access::setConferenceState(state(), true, QStringLiteral("conf-1"));
    Access::setProfileRequested(state());
    Access::callContacts(state()) = std::make_shared<QList<std::shared_ptr<Contact>>>(
        QList<std::shared_ptr<Contact>>{std::make_shared<Contact>()});
    // Going from Online to the conference status 3 saves 1 as the status to return to, which the
    // next line confirms.
    state().updateOwnStatus(3, false);
    ASSERT_EQ(Access::savedStatus(state()), 1);
    seen.clear();
    state().clearAppState();
    // Compared with the list of a sign-out, closeDB, clearPassword and isAuthenticated(false) are
    // missing: the database stays open and the sign-in stays valid.
    EXPECT_EQ(seen.all(),
              (std::vector<std::string>{"appStateClear", "serverChanged(,,)", "ownerChanged(-1,)"}));
    EXPECT_EQ(Access::savedStatus(state()), -1);
    EXPECT_FALSE(state().confSupervisor());
    EXPECT_FALSE(Access::profileRequested(state()));
    EXPECT_EQ(Access::runningConference(state()), QString());
    // The list is reached through the pointer, so clearing must leave an empty list there and not
    // a null pointer.
    EXPECT_TRUE(Access::callContacts(state())->isEmpty());
    EXPECT_EQ(Access::connectionState(state()), 0);
    // The stored sign-in is not touched: only sign-out forgets it.
    EXPECT_TRUE(storedValue("authenticated").toBool());
    EXPECT_TRUE(secrets().containsSecret("token"));
}

// ---- host events ----------------------------------------------------------------------------

TEST_F(StateManagerKeldSignIn, TheConferenceApplicationsEventsRestoreTheSavedStatusAndNameTheConference)
{
    ConfPeer conf(TLCONF_PATH, environment->app->lockFolder(), environment->home->filePath("conf.record"));
    ASSERT_TRUE(conf.ready());
    // The user is made with status 2, the one that has to come back after the conference.
    state().setCurrentUser(std::make_shared<Contact>(7, "Eve", "Example", "eve", 2, false, QString(),
                                                     QString(), false, false, 0, QString(), QString(),
                                                     QString()));
    Access::callContacts(state()) = std::make_shared<QList<std::shared_ptr<Contact>>>(
        QList<std::shared_ptr<Contact>>{std::make_shared<Contact>()});
    // Entering status 3 saves the 2, to be restored when the conference application ends.
    state().updateOwnStatus(3, false);
    ASSERT_EQ(state().status(), 3);
    ViewSignals seen;
    FileLog log;

    // Finished for "chat" is not the conference's; Finished for "conf" brings Do not disturb back.
    conf.command("send Finished chat");
    conf.command("send Finished conf");
    ASSERT_TRUE(waitUntil([&] { return seen.has("statusChanged(2)"); }));
    // One change in all. The event for "chat" was sent first and has been dealt with by now, so it
    // changed nothing.
    EXPECT_EQ(seen.all(), std::vector<std::string>{"statusChanged(2)"});
    EXPECT_TRUE(Access::callContacts(state())->isEmpty());
    // Shows that the event for "chat" did arrive; otherwise its having no effect would prove
    // nothing.
    EXPECT_EQ(
        log.count("debug", "StateManagerKeld::CustomEvent | Received customEvent: 2003 | Payload: chat"), 1)
        << log.text();
    EXPECT_EQ(
        log.count("debug", "StateManagerKeld::CustomEvent | Event::Finished or Event::StartFailed conf"), 1);

    // A conference entered from Online ends in Online, also when it failed to start.
    state().setStatus(1);
    state().updateOwnStatus(3, false);
    // Cleared after the status was set, so the wait below cannot end on the statusChanged(1) that
    // setStatus caused.
    seen.clear();
    conf.command("send StartFailed conf");
    ASSERT_TRUE(waitUntil([&] { return seen.has("statusChanged(1)"); }));
    EXPECT_EQ(state().status(), 1);

    // A running-conference report that is no conference string changes nothing; its text, which
    // could carry credentials, is not logged.
    seen.clear();
    conf.command("send RunningConf 0a1b2c3d4e5f");
    // Waits on the warning because this case has no signal to wait for. Once it is logged the
    // event has been handled, and the checks that nothing changed mean something.
    ASSERT_TRUE(waitUntil([&] {
        return log.count("warning", "StateManagerKeld::setRunningConference ignores a text") == 1;
    })) << log.text();
    EXPECT_EQ(log.text().find("0a1b2c3d4e5f"), std::string::npos) << log.text();
    // The log says how many arguments came and not what they were.
    EXPECT_EQ(log.count("debug", "StateManagerKeld::CustomEvent | RunningConf | 1 argument(s)"), 1);
    EXPECT_EQ(state().status(), 1);
    EXPECT_TRUE(seen.all().empty());
}

namespace {

// Takes the conference application's Start requests before they reach the host.
struct StartCatcher : QObject
{
    std::vector<QList<QVariant>> starts;
    // Installed on the application object, the filter sees events before their receivers do.
    // Returning true ends the delivery, so no conference application is started; false lets other
    // events pass.
    bool eventFilter(QObject*, QEvent* aEvent) override
    {
        // The type is checked first, and the cast can still give null, so both ways of not being a
        // host event end in the same test below.
        auto* event = Tl::Event::isEvent(aEvent) ? dynamic_cast<Tl::Event*>(aEvent) : nullptr;
        if (!event || int(event->type()) != Tl::Event::Start)
            return false;
        starts.push_back(event->args());
        return true;
    }
};

QStringList unscrambledFields(const QVariant& aText)
{
    // Fields are separated by colons, so a colon inside a value has to be written differently: the
    // token "tok:en 1" arrives as one field, with other characters in place of the colon and the
    // space. The text is read as Latin-1 because those replacements contain the byte A3.
    return QString::fromLatin1(UnscrambleString(aText.toString().toStdString())).split(QLatin1Char(':'));
}

} // namespace

TEST_F(StateManagerKeldSignIn, AnEnteredConferenceIsStartedByTheHostAndItsRunningReportSetsThePresence)
{
    ConfPeer conf(TLCONF_PATH, environment->app->lockFolder(), environment->home->filePath("conf.record"));
    ASSERT_TRUE(conf.ready());
    state().setCurrentUser(std::make_shared<Contact>(7, "Eve", "Example", "eve", 1, false, QString(),
                                                     QString(), false, false, 0, QString(), QString(),
                                                     QString()));
    // The token holds a colon and a space on purpose, the two characters the conference string has
    // to replace.
    ASSERT_TRUE(secrets().saveSecret("token", "tok:en 1"));
    SettingsManager::getInstance()->setString(QStringLiteral("user"), QStringLiteral("eve"),
                                              QStringLiteral("LoginData"));
    {
        // The plain copy an earlier version kept.
        QSettings plain;
        plain.setValue(QStringLiteral("Other/KeldConfString"), QStringLiteral("old"));
    }
    StartCatcher catcher;
    environment->app->installEventFilter(&catcher);
    FileLog log;

    // A KELD conference the user called: supervisor, status 3, the text stored protected.
    ASSERT_TRUE(state().enterInConference(QStringLiteral("room 8"), QStringLiteral("Weekly"), 2,
                                          QStringLiteral("pinz"), 1, true, true));
    ASSERT_TRUE(waitUntil([&] { return catcher.starts.size() == 1; }));
    const QList<QVariant> start = catcher.starts[0];
    ASSERT_EQ(start.size(), 3);
    EXPECT_EQ(start[0].toString(), QStringLiteral("conf"));
    EXPECT_EQ(start[1].toString(), QStringLiteral("-q"));
    const QStringList fields = unscrambledFields(start[2]);
    // The count also checks the replacement of colons: an unreplaced one in the token would make
    // fourteen fields.
    ASSERT_EQ(fields.size(), 13);
    EXPECT_EQ(fields[0], QStringLiteral("2"));
    EXPECT_EQ(fields[1], QStringLiteral("eve"));
    // The space in "room 8" became a marker with two A3 bytes, so "room" and "8" stand on either
    // side of it.
    EXPECT_EQ(fields[3], QString::fromLatin1("room__$\xA3\xA3$__8"));
    EXPECT_EQ(fields[4], QStringLiteral("pinz"));
    // 0 here for a KELD conference; the standard conference entered further down has 1 in the same
    // field.
    EXPECT_EQ(fields[9], QStringLiteral("0"));
    EXPECT_EQ(fields[11], QString::fromLatin1("tok__$++$__en__$\xA3\xA3$__1"));
    EXPECT_EQ(fields[12], SettingsManager::getInstance()->getDeviceId());
    // The conference's title is not passed on to the conference application.
    EXPECT_FALSE(fields.join(QLatin1Char(':')).contains(QStringLiteral("Weekly")));
    EXPECT_TRUE(state().confSupervisor());
    EXPECT_EQ(state().status(), 3);
    // The state manager keeps the same text it sent, and compares a later running report with it.
    EXPECT_EQ(QString::fromStdString(secrets().loadSecret("KeldConfString")), start[2].toString());
    // Entering the conference also removed the unprotected copy put there at the beginning of the
    // test.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Other/KeldConfString")));
    EXPECT_EQ(log.text().find(start[2].toString().toStdString()), std::string::npos);
    EXPECT_EQ(log.text().find("tok:en 1"), std::string::npos);
    EXPECT_EQ(log.count("debug",
                        "StateManagerKeld::enterInConference - withRole: 2  asCallCreator: 1  aKeld: true"),
              1)
        << log.text();

    // Already in a conference: refused, nothing started.
    EXPECT_FALSE(
        state().enterInConference(QStringLiteral("room 9"), QString(), 1, QString(), 0, false, true));
    // A Start request would be posted to the host, so the events are run once to let it reach the
    // catcher before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(catcher.starts.size(), 1u);

    // The host reports the stored text: status 3 and the supervisor role again.
    Access::setConferenceState(state(), false, QString());
    // The members were reset just before, so the supervisor role and status 3 can come back only
    // through the match with the stored text.
    conf.command(("send RunningConf " + start[2].toString()).toLatin1());
    ASSERT_TRUE(waitUntil([&] { return state().confSupervisor(); }));
    EXPECT_EQ(state().status(), 3);

    // Another conference string: a standard conference.
    state().updateOwnStatus(1, false);
    ConferenceStringFields other;
    other.conference = QStringLiteral("elsewhere");
    other.pin = QStringLiteral("abcd");
    conf.command(("send RunningConf " + scrambledConferenceString(other, QString())).toLatin1());
    ASSERT_TRUE(waitUntil([&] { return state().status() == 4; }));
    EXPECT_FALSE(state().confSupervisor());

    // A standard conference entered leaves no stored text, so even the KELD text now reads as 4.
    state().updateOwnStatus(1, false);
    ASSERT_TRUE(
        state().enterInConference(QStringLiteral("room 9"), QString(), 1, QString(), 0, false, false));
    ASSERT_TRUE(waitUntil([&] { return catcher.starts.size() == 2; }));
    EXPECT_EQ(unscrambledFields(catcher.starts[1][2])[9], QStringLiteral("1"));
    EXPECT_FALSE(state().confSupervisor());
    EXPECT_EQ(state().status(), 4);
    // The second conference removed the stored text; loadSecret gives an empty string for a secret
    // that is not there.
    EXPECT_EQ(secrets().loadSecret("KeldConfString"), std::string());
    state().updateOwnStatus(1, false);
    // The same text as in the first report. With nothing stored to match, it now leads to 4 and no
    // supervisor role.
    conf.command(("send RunningConf " + start[2].toString()).toLatin1());
    ASSERT_TRUE(waitUntil([&] { return state().status() == 4; }));
    EXPECT_FALSE(state().confSupervisor());

    environment->app->removeEventFilter(&catcher);
    // Puts the presence back and removes the secrets this test stored itself.
    state().updateOwnStatus(1, false);
    secrets().removeSecret("token");
    secrets().removeSecret("KeldConfString");
}

TEST_F(StateManagerKeldSignIn, AnEventThatIsNoHostEventIsWarnedAndRestartIsAskedOfTheHost)
{
    // Collects the Qt messages from here on, so it is made before the event is sent.
    QtMessages messages;
    QEvent plain(QEvent::Type(QEvent::User + 77));
    // sendEvent delivers within the call, so the warning can be counted on the next line without
    // waiting.
    QCoreApplication::sendEvent(&state(), &plain);
    EXPECT_EQ(messages.count(QStringLiteral(
                  "StateManagerKeld::CustomEvent | Received customEvent out of handled range")),
              1);

    // The host restarts on Restart; here the request is taken before it gets there.
    struct RestartCatcher : QObject
    {
        int restarts = 0;
        // Begins at -1, so the later check for 0 arguments cannot pass unless a Restart event was
        // seen.
        int arguments = -1;
        bool eventFilter(QObject*, QEvent* aEvent) override
        {
            auto* event = Tl::Event::isEvent(aEvent) ? dynamic_cast<Tl::Event*>(aEvent) : nullptr;
            if (!event || int(event->type()) != Tl::Event::Restart)
                return false;
            ++restarts;
            arguments = int(event->args().size());
            // Taking the event here keeps the host from restarting the test program.
            return true;
        }
    } catcher;
    environment->app->installEventFilter(&catcher);
    state().restartApp();
    EXPECT_TRUE(waitUntil([&] { return catcher.restarts == 1; }));
    EXPECT_EQ(catcher.arguments, 0);
    environment->app->removeEventFilter(&catcher);
}

// ---- presence -------------------------------------------------------------------------------

TEST_F(StateManagerKeldSignIn, PresenceFollowsTheConferenceRules)
{
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    ASSERT_TRUE(statusRequests().empty());
    struct Row
    {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expected;
        int status;
        int saved;
    };
    StateManagerKeld& s = state();
    // The rows build on each other, each starting in the status the row before left. A conference
    // entered from 2 saves 2, and one entered from 101 saves 101. Leaving does not clear the saved
    // value, and setStatus alone does not write it. Status 4 while in 3, and -1 at any time,
    // change nothing and emit nothing.
    const std::vector<Row> rows = {
        {"Do not disturb from the view", [&] { s.setStatus(2); }, {"statusChanged(2)"}, 2, -1},
        {"conference entered from Do not disturb",
         [&] { s.updateOwnStatus(3, false); },
         {"statusChanged(3)"},
         3,
         2},
        {"a standard conference while in one", [&] { s.updateOwnStatus(4, false); }, {}, 3, 2},
        {"leaving as supervisor",
         [&] {
             // Gives the supervisor role and the conference's name, both of which leaving must
             // take away. The role's signal comes before the status.
             Access::setConferenceState(s, true, QStringLiteral("conf-1"));
             s.updateOwnStatus(1, false);
         },
         {"confSupervisorChanged(false)", "statusChanged(1)"},
         1,
         2},
        {"conference entered from Online", [&] { s.updateOwnStatus(3, false); }, {"statusChanged(3)"}, 3, 1},
        {"leaving, not supervisor", [&] { s.updateOwnStatus(1, false); }, {"statusChanged(1)"}, 1, 1},
        {"conference entered from Not present",
         [&] {
             s.updateOwnStatus(101, false);
             s.updateOwnStatus(4, false);
         },
         {"statusChanged(101)", "statusChanged(4)"},
         4,
         101},
        {"no status", [&] { s.updateOwnStatus(-1, false); }, {}, 4, 101},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seen.clear();
        row.act();
        EXPECT_EQ(seen.all(), row.expected);
        EXPECT_EQ(s.status(), row.status);
        EXPECT_EQ(Access::savedStatus(s), row.saved);
        // Checked after each row, so the name set for the supervisor's row must be gone when that
        // row's action returns.
        EXPECT_EQ(Access::runningConference(s), QString());
        EXPECT_FALSE(s.confSupervisor());
    }
    EXPECT_TRUE(s.inConference());
    // Each change went to the server unforced, as the server knows them (4 is a conference).
    const std::vector<int> sent = {2, 3, 1, 3, 1, 101, 3};
    // The wait is for the number, and the comparison that follows is for the order. The two rows
    // that changed nothing sent nothing, and the row from Not present sent two: 101, and then 3
    // for the status 4.
    ASSERT_TRUE(waitUntil([&] { return statusRequests().size() >= sent.size(); }))
        << ::testing::PrintToString(statusRequests());
    EXPECT_EQ(statusRequests(), sent);

    // Offline disconnects first, so it is not sent; coming back is Online.
    seen.clear();
    s.updateOwnStatus(0, false);
    EXPECT_EQ(seen.all(), std::vector<std::string>{"statusChanged(0)"});
    // Going offline saves Online, whatever the status was, here a conference.
    EXPECT_EQ(Access::savedStatus(s), 1);
    EXPECT_FALSE(s.isEngineConnected());
    // The state manager already counts itself as disconnected, while the engine may need a moment
    // longer to close the connection.
    ASSERT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));
    EXPECT_EQ(statusRequests(), sent);
    // Offline changes stay local.
    seen.clear();
    s.setStatus(2);
    EXPECT_EQ(seen.all(), std::vector<std::string>{"statusChanged(2)"});
}

TEST_F(StateManagerKeldSignIn, AForcedStatusIsAppliedOnlyWithAUser)
{
    ViewSignals seen;
    FileLog log;
    KeldEngineInterface* engine = Access::engine(state());
    emitOnWorkerThread([&] { emit engine->ForceStatusReceived(2, true); });
    // Without a user there is no signal to wait for, so the log line tells that the event was
    // handled.
    ASSERT_TRUE(waitUntil([&] {
        return log.count("debug", "StateManagerKeld::receivedForceStatus currentUser is nullptr!") == 1;
    }));
    EXPECT_TRUE(seen.all().empty());
    EXPECT_EQ(state().status(), -1);

    // With a user in place the same kind of event is applied, though nobody is signed in.
    state().setCurrentUser(std::make_shared<Contact>(7, "Eve", "Example", "eve", 1, false, QString(),
                                                     QString(), false, false, 0, QString(), QString(),
                                                     QString()));
    emitOnWorkerThread([&] { emit engine->ForceStatusReceived(102, true); });
    ASSERT_TRUE(waitUntil([&] { return seen.has("statusChanged(102)"); }));
    EXPECT_EQ(state().status(), 102);
}

TEST_F(StateManagerKeldSignIn, TheDefaultProfileIsChosenByTheRules)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> profiles;
        QString given;
        QString expected;
    };
    // With "custom" given, the profiles high, basso and low lead to "basso", while high, medium
    // and low lead to "low". With high alone the given "custom" stays although it is not offered.
    // Without a given default the first offered profile is taken, here "high", and an empty list
    // leaves an empty default.
    const std::vector<Row> rows = {
        {"the given default, offered", {"high", "medium"}, "medium", "medium"},
        {"a preferred default, not offered", {"high"}, "basso", "basso"},
        {"the first preferred profile", {"high", "basso", "low"}, "custom", "basso"},
        {"low as the last profile", {"high", "medium", "low"}, "custom", "low"},
        {"the given default, nothing preferred", {"high"}, "custom", "custom"},
        {"no default, nothing preferred", {"high", "medium"}, "", "high"},
        {"nothing at all", {}, "", ""},
    };
    StateManagerKeld& s = state();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto profiles = std::make_shared<TStringList>();
        for (const std::string& profile : row.profiles)
            profiles->Add(profile);
        // Set before each reply, so the check that the flag is false afterwards shows that the
        // reply reset it.
        Access::setProfileRequested(s);
        FileLog log;
        Access::profileReply(s, profiles, row.given);
        EXPECT_EQ(s.defaultProfile(), row.expected);
        QStringList expectedProfiles;
        for (const std::string& profile : row.profiles)
            expectedProfiles.append(QString::fromStdString(profile));
        EXPECT_EQ(s.confProfiles(), expectedProfiles);
        EXPECT_FALSE(Access::profileRequested(s));
        // A reply can lead to a call only in the calling state; here it is expected to end with
        // this line.
        EXPECT_EQ(log.count("debug",
                            "StateManagerKeld::receivedProfileReply - Not in calling state... Won't call!"),
                  1);
    }
    // No list: what was there stays.
    Access::setProfileRequested(s);
    // A null list ends the handling early: the given "high" is not taken over, the default stays
    // empty from the last row, and the request still counts as open.
    Access::profileReply(s, nullptr, "high");
    EXPECT_EQ(s.defaultProfile(), QString());
    EXPECT_TRUE(Access::profileRequested(s));
}

TEST_F(StateManagerKeldSignIn, DirectorySearchIsSentOnlyWhileConnectedAndItsReplyReachesTheModels)
{
    StateManagerKeld& s = state();
    // Sent without a connection and therefore dropped, not kept for later. The count of exactly
    // one request further down would show it otherwise.
    s.sendSearchReqMessage(QStringLiteral("before"));
    ViewSignals seen;
    ASSERT_NO_FATAL_FAILURE(signInByHand(seen));
    ModelManager* models = ModelManager::getInstance();
    // The lambda has no receiver object and so runs in whichever thread emits, which is why the
    // counter is atomic.
    std::atomic<int> answers{0};
    const QMetaObject::Connection counting = QObject::connect(
        models, &ModelManager::serverSearchContactsChanged, [&answers] { ++answers; });

    // Nobody in the directory is called so: the server's empty answer still reaches the models.
    s.sendSearchReqMessage(QStringLiteral("Zoë"), 100, -1);
    auto arrived = server().waitFor(MSGT_KELD_SEARCH_REQ, 20s, gTestStart);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(receivedOfType(MSGT_KELD_SEARCH_REQ).size(), 1u);
    TMessageKELD_SEARCH_REQ request;
    request.Decode(arrived->body);
    // The name holds a letter outside ASCII, so this also checks that the text reaches the server
    // in UTF-8 unchanged.
    EXPECT_EQ(request.NameUNI.get(), "Zoë");
    EXPECT_EQ(request.SearchLimit.get(), 100);
    // The empty answer has to be in before the made-up reply is sent; the counter is the only sign
    // of it, because the result list is empty before and after.
    ASSERT_TRUE(waitUntil([&] { return answers.load() >= 1; }));
    ASSERT_NE(models->serverSearchContacts(), nullptr);
    EXPECT_EQ(models->serverSearchContacts()->rowCount(), 0);

    // Everyone else in the directory is already alice's contact, and the engine leaves contacts
    // out of the results: a reply with someone else, as the engine hands it on, once the server's
    // own answer is in (it would otherwise empty the results again after this one).
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    auto found = std::make_shared<TKELDAgentPref>();
    found->SetDbId(55);
    found->SetUser("zoe");
    found->SetNameUNI("Zoë");
    pool->Add(found);
    KeldEngineInterface* engine = Access::engine(s);
    emitOnWorkerThread([&] { emit engine->SearchReplyReceived(pool, 1); });
    ASSERT_TRUE(waitUntil([&] { return models->serverSearchContacts()->rowCount() == 1; }));
    EXPECT_NE(models->serverSearchContacts()->getContact(55), nullptr);
    // The counter is a local of this test while the model manager lives on, so the connection must
    // not outlast it.
    QObject::disconnect(counting);
}

} // namespace
