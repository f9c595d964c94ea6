// The application object: the dispatcher hook, IPC to a peer in a child process (the
// conference stand-in), the lock probe, the heartbeat, the filter on what peers may post, the
// host's own answers and the settings object.
#include "host/TlApplication.h"
#include "ConfPeer.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts Tl::Application through its work as the host: posting and dispatching events, talking to a
// peer over local sockets, guarding its lock folder and starting a program. The fixture builds the
// application on the first call of app() and attaches a log sink to it, so log() is usable only
// after that call. Real peers are child processes run by ConfPeer, which write what they receive
// to a record file. Raw sockets stand in for peers that send unexpected bytes. Results are read
// from Receiver objects, handledEvents(), the record file and the log.
int gArgc = 1;
char gArgv0[] = "tl_application_tests";
char* gArgv[] = {gArgv0, nullptr};

// Records the events the application delivers to it.
class Receiver : public QObject
{
public:
    QList<std::pair<int, QList<QVariant>>> events;

protected:
    void customEvent(QEvent* aEvent) override
    {
        // Qt hands events with user type numbers to customEvent; other classes of event fail the
        // cast and are skipped. Type and arguments are stored because Qt deletes a posted event
        // after its delivery.
        if (auto* event = dynamic_cast<Tl::Event*>(aEvent))
            events.append({event->type(), event->args()});
    }
};

class TlApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        // On Unix, QSettings puts user settings under this folder. Setting it before the
        // application exists keeps the tests away from the real settings of whoever runs them.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mFolder.filePath(QStringLiteral("config"))));
        // Only the path is set here; the folder is left for the application to create.
        mOptions.lockFolder = mFolder.filePath(QStringLiteral("locks"));
        // A short interval, so that tests waiting for heartbeats finish quickly.
        mOptions.heartbeatIntervalMs = 100;
    }
    void TearDown() override
    {
        // The sink is attached to the application's logger, so it goes first.
        mSink.reset();
        mApp.reset();
    }
    Tl::Application& app()
    {
        // Built late so that a test can still change mOptions. Later calls return the same object,
        // and changes to mOptions made after the first call have no effect on it.
        if (!mApp) {
            mApp = std::make_unique<Tl::Application>(gArgc, gArgv, mOptions);
            mSink = std::make_unique<AttachedSink>(mApp->logger());
        }
        return *mApp;
    }
    // Dereferences mSink, which is empty until app() has run once in the test.
    CaptureSink& log() { return **mSink; }
    QString recordPath() const { return mFolder.filePath(QStringLiteral("conf.record")); }
    // A local client of the host's server "chat"; it writes bytes the handler would not.
    std::unique_ptr<QLocalSocket> hostClient()
    {
        auto socket = std::make_unique<QLocalSocket>();
        // The name "chat" is served only after startHost(), so a test has to call that before it
        // asks for a client.
        socket->connectToServer(app().ipcHandler()->socketPath(QStringLiteral("chat")));
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    QTemporaryDir mFolder;
    Tl::Application::Options mOptions;
    std::unique_ptr<Tl::Application> mApp;
    std::unique_ptr<AttachedSink> mSink;
};

TEST_F(TlApplicationTest, TheFirstDispatcherStays)
{
    Tl::EventDispatcher first;
    Tl::EventDispatcher second;
    app().setEventDispatcher(&first);
    // The second call is refused with a warning and leaves the first dispatcher in place.
    app().setEventDispatcher(&second);
    EXPECT_EQ(app().eventDispatcher(), &first);
    EXPECT_TRUE(log().has(spdlog::level::warn, "Sendaro event dispatcher already set"));
    // The lock folder the application made is the user's alone.
    EXPECT_EQ(QFileInfo(mOptions.lockFolder).permissions() &
                  (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther |
                   QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(qobject_cast<Tl::Application*>(QCoreApplication::instance()), &app());
    EXPECT_EQ(app().property("settings").value<Tl::Settings*>(), app().settings());
}

TEST_F(TlApplicationTest, ADispatcherReplacesAReceiverRegisteredEarlier)
{
    Tl::EventDispatcher dispatcher;
    Receiver first;
    Receiver second;
    dispatcher.registerEventHandler(Tl::Event::Finished, &first);
    // Registering for the same type again replaces the earlier receiver instead of adding to it.
    // Both registrations are made before the application knows the dispatcher.
    dispatcher.registerEventHandler(Tl::Event::Finished, &second);
    app().setEventDispatcher(&dispatcher);
    QCoreApplication::postEvent(&app(), new Tl::Event(Tl::Event::Finished, {QStringLiteral("conf")}));
    // No receiver is registered for this type, so it must not turn up at the second receiver
    // either. The processEvents() below gives it the chance to.
    QCoreApplication::postEvent(&app(), new Tl::Event(Tl::Event::StartFailed, {QStringLiteral("conf")}));
    ASSERT_TRUE(waitUntil([&] { return second.events.size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.events.isEmpty());
    EXPECT_EQ(second.events.at(0).first, Tl::Event::Finished);
    EXPECT_EQ(second.events.at(0).second, QList<QVariant>{QStringLiteral("conf")});
}

TEST_F(TlApplicationTest, SendingToAnUnknownIdOrAPeerThatDoesNotRunFails)
{
    EXPECT_FALSE(app().sendIpcEvent(3, Tl::Event::Initialized, {QStringLiteral("chat")}));
    // The two blanks after "To:" are the place of the peer's name, which is empty for an id that
    // has none.
    EXPECT_TRUE(log().has(spdlog::level::debug, "Application::sendIpcEvent To:  Type: Initialized"));
    EXPECT_TRUE(
        log().has(spdlog::level::debug, "Application::sendIpcEvent Internal error sending ipc event to "));

    // Id 2 is "conf", a known peer, but no process holds its lock. That is a different failure
    // from the unknown id above and is logged as a warning.
    EXPECT_FALSE(app().sendIpcEvent(2, Tl::Event::Initialized, {QStringLiteral("chat")}));
    EXPECT_TRUE(
        log().has(spdlog::level::warn, "Application::sendIpcEvent Ipc Destination unreachable: conf"));
    // Nothing was attempted.
    EXPECT_EQ(app().ipcHandler()->connectionCount(), 0);
}

TEST_F(TlApplicationTest, APeerInAChildProcessReceivesTheEventsBytes)
{
    (void)app();
    ConfPeer peer(TLCONF_PATH, mOptions.lockFolder, recordPath());
    ASSERT_TRUE(peer.ready());
    EXPECT_TRUE(app().isIpcPeerRunning(2));
    EXPECT_TRUE(log().has(spdlog::level::trace,
                          "Application::isIpcPeerRunning appLockCheck: conf is holding the lock"));
    ASSERT_TRUE(app().sendIpcEvent(2, Tl::Event::Initialized, {QStringLiteral("chat")}));
    EXPECT_TRUE(log().has(spdlog::level::debug, "Application::sendIpcEvent Sending: Initialized To: conf"));
    // The peer records each event twice over, as a readable line and as the hex of its raw bytes.
    // Comparing the hex shows that the event crossed the socket unchanged.
    const QByteArray expected =
        "bytes " + Tl::Event(Tl::Event::Initialized, {QStringLiteral("chat")}).toByteArray().toHex();
    // The line holds the type number, the type name and the number of arguments, here 3003,
    // Initialized and one.
    ASSERT_TRUE(waitUntil([&] { return peer.recordHas("event 3003 Initialized 1"); }));
    EXPECT_TRUE(peer.recordHas(expected));
    EXPECT_TRUE(peer.quit());
    // Its lock went with it.
    EXPECT_FALSE(app().isIpcPeerRunning(2));
}

TEST_F(TlApplicationTest, TheProbeTellsAFreeLockAndAnUnusableFolder)
{
    EXPECT_FALSE(app().isIpcPeerRunning(2));
    EXPECT_TRUE(log().has(spdlog::level::trace,
                          "Application::isIpcPeerRunning appLockCheck: conf is NOT holding the lock"));
    // Asking whether a peer runs must not leave a lock file behind, even though the probe has to
    // try the lock.
    EXPECT_FALSE(QFileInfo::exists(mOptions.lockFolder + QStringLiteral("/.conf.lock")));
    // The lock file of a peer that crashed stays behind; it counts as free, whatever its age.
    {
        ConfPeer peer(TLCONF_PATH, mOptions.lockFolder, recordPath());
        ASSERT_TRUE(peer.ready());
        EXPECT_TRUE(app().isIpcPeerRunning(2));
        // Killing the peer gives it no chance to remove its lock file, unlike quit().
        peer.kill();
    }
    EXPECT_TRUE(QFileInfo::exists(mOptions.lockFolder + QStringLiteral("/.conf.lock")));
    // The file exists and the answer is still no: what counts is a living holder, not the presence
    // of the file.
    EXPECT_FALSE(app().isIpcPeerRunning(2));
}

TEST(TlApplicationProbe, APermissionErrorCountsAsNotRunning)
{
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
    Tl::Application::Options options;
    options.lockFolder = folder.filePath(QStringLiteral("locks"));
    // The fixture is not used here, so the test sets up the configuration folder, the application
    // and the sink itself.
    Tl::Application app(gArgc, gArgv, options);
    AttachedSink sink(app.logger());
    // The folder is replaced after start-up by a link to the top of sysfs, where nobody, not even
    // root, may create a file.
    ASSERT_TRUE(QDir(options.lockFolder).removeRecursively());
    ASSERT_TRUE(QFile::link(QStringLiteral("/sys"), options.lockFolder));
    EXPECT_FALSE(app.isIpcPeerRunning(2));
    EXPECT_TRUE(sink->has(spdlog::level::warn,
                          "Application::isIpcPeerRunning appLockCheck: Permission error accessing lockfile " +
                              options.lockFolder.toStdString() + "/.conf.lock"));
    // A probe that cannot tell counts as "not running", so the send fails too.
    EXPECT_FALSE(app.sendIpcEvent(2, Tl::Event::Initialized, {}));
}

// Whoever may change the lock folder can replace a peer's socket and read what is sent to it: an
// existing folder is used only when it is a folder of the user's own, not a link, and not open to
// others. A refused folder takes no lock, serves nothing and reaches no peer.
TEST(TlApplicationLockFolder, OnlyAPrivateFolderOfTheUsersOwnIsUsed)
{
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
    const QString own = folder.filePath(QStringLiteral("own"));
    ASSERT_TRUE(QDir().mkpath(own));
    // The mode is set explicitly because the one mkpath() gives depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    // Another user's folder: only root can make one for a second uid here.
    const QString foreign = folder.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    // Changing the owner works only for root. For anyone else the flag is false, and the last case
    // is skipped at the end.
    const bool asOtherUser =
        ::geteuid() == 0 && ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;
    // With mode 0700 the folder has nothing else wrong with it, so the owner is the only ground
    // for refusing it.
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0700), 0);

    // make prepares the path before the application sees it, and an empty refusal means that the
    // folder must be accepted. The case "new" prepares nothing, which leaves the application to
    // create the folder.
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> make;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"new", [](const QString&) {}, ""},
        {"private",
         [](const QString& aPath) {
             QDir().mkpath(aPath);
             ::chmod(QFile::encodeName(aPath).constData(), 0700);
         },
         ""},
        {"open to the group",
         [](const QString& aPath) {
             QDir().mkpath(aPath);
             ::chmod(QFile::encodeName(aPath).constData(), 0750);
         },
         "it is open to others"},
        {"open to everyone",
         [](const QString& aPath) {
             QDir().mkpath(aPath);
             ::chmod(QFile::encodeName(aPath).constData(), 0777);
         },
         "it is open to others"},
        {"link to a private folder", [&](const QString& aPath) { QFile::link(own, aPath); }, "it is a link"},
        {"a file",
         [](const QString& aPath) {
             QFile file(aPath);
             file.open(QIODevice::WriteOnly);
         },
         "it is not a folder"},
    };
    // Builds a fresh application for one folder and destroys it on return. That is needed because
    // Qt allows a single application object at a time.
    auto check = [&](const QString& aLockFolder, const std::string& aRefusal) {
        Tl::Application::Options options;
        options.lockFolder = aLockFolder;
        Tl::Application app(gArgc, gArgv, options);
        QString error;
        const bool started = app.startHost(&error);
        if (aRefusal.empty()) {
            EXPECT_TRUE(started) << error.toStdString();
            // The socket file of the host's own server lies inside the lock folder, so its
            // presence shows that the host is serving.
            EXPECT_TRUE(QFileInfo::exists(aLockFolder + QStringLiteral("/chat")));
            return;
        }
        EXPECT_FALSE(started);
        EXPECT_EQ(error.toStdString(),
                  "the lock folder " + aLockFolder.toStdString() + " is refused: " + aRefusal);
        EXPECT_FALSE(app.isIpcPeerRunning(2));
        EXPECT_FALSE(app.sendIpcEvent(2, Tl::Event::Initialized, {}));
        const QFileInfo target(aLockFolder);
        // isDir() follows links, so a link has to be ruled out separately. The plain file is ruled
        // out as well, having no entries to list.
        if (target.isDir() && !target.isSymLink()) {
            // Lock files begin with a dot and sockets count as system entries. Without the Hidden
            // and System filters both would be missed and the folder would look empty.
            EXPECT_TRUE(QDir(aLockFolder)
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                            .isEmpty());
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Turns the case name into a file name: "open to the group" becomes "open-to-the-group".
        const QString path = folder.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), '-'));
        c.make(path);
        check(path, c.refusal);
    }
    // The refused link points here. The folder itself would pass the checks, so anything found in
    // it would mean that the application had followed the link.
    EXPECT_TRUE(QDir(own).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // The skip comes after the other cases, so they have run in full even without root.
    if (!asOtherUser)
        GTEST_SKIP() << "a folder of a second uid needs root to make it";
    SCOPED_TRACE("another user's folder");
    check(foreign, "it is not the user's own");
}

TEST_F(TlApplicationTest, HeartbeatsAreAnsweredWithNameAndProcessIdAndALostPeerIsPostedOnce)
{
    QString error;
    ASSERT_TRUE(app().startHost(&error)) << error.toStdString();
    ConfPeer peer(TLCONF_PATH, mOptions.lockFolder, recordPath());
    ASSERT_TRUE(peer.ready());
    // The application sends this by itself once the peer holds its lock; the test does nothing but
    // wait. The two arguments are the name and the process id compared below.
    ASSERT_TRUE(waitUntil([&] { return peer.recordHas("event 3006 Heartbeat 2"); }));
    const QByteArray expected =
        "bytes " +
        Tl::Event(Tl::Event::Heartbeat,
                  {QStringLiteral("chat"), QVariant::fromValue<qint64>(QCoreApplication::applicationPid())})
            .toByteArray()
            .toHex();
    EXPECT_TRUE(peer.recordHas(expected));
    // The peer answers in kind; its heartbeats reach the host and go nowhere.
    ASSERT_TRUE(waitUntil([&] { return log().anyContains("Sending: Heartbeat To: conf"); }));

    EXPECT_TRUE(peer.quit());
    // Counts the Stopped events the host handled itself. No dispatcher is set in this test, so
    // they end up in handledEvents().
    auto stopped = [&] {
        int count = 0;
        for (const auto& handled : app().handledEvents())
            count += handled.type == Tl::Event::Stopped ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return stopped() == 1; }));
    EXPECT_EQ(app().handledEvents().last().args, QList<QVariant>{QStringLiteral("conf")});
    // Two more beats for a peer that is already known to be lost. They must not post Stopped
    // again, or one loss would be reported over and over.
    app().heartBeater()->beat(QStringLiteral("conf"));
    app().heartBeater()->beat(QStringLiteral("conf"));
    QCoreApplication::processEvents();
    EXPECT_EQ(stopped(), 1);
}

TEST_F(TlApplicationTest, AHeartbeatFromAnUnknownApplicationSendsNothing)
{
    // sendIpcEvent logs a line even for an id it does not know, so the absence of any such line
    // means that it was not called at all.
    app().onHeartBeated(QStringLiteral("nobody"));
    EXPECT_FALSE(log().anyContains("Application::sendIpcEvent"));
}

TEST_F(TlApplicationTest, OnlyWholeEventsOfThePeersTypesArePosted)
{
    ASSERT_TRUE(app().startHost());
    Tl::EventDispatcher dispatcher;
    Receiver receiver;
    // The receiver is registered for the whole range of types, so that an event slipping through
    // the filter shows up whatever its type is.
    for (int type = Tl::Event::Test; type <= Tl::Event::None; ++type)
        dispatcher.registerEventHandler(static_cast<quint16>(type), &receiver);
    app().setEventDispatcher(&dispatcher);
    bool quitRequested = false;
    QObject::connect(&app(), &QCoreApplication::aboutToQuit, [&] { quitRequested = true; });

    // What a local process might try: make the host restart, or start a program of its own.
    const std::vector<std::pair<int, QList<QVariant>>> forbidden = {
        {Tl::Event::Restart, {}},
        {Tl::Event::Start, {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("true")}},
        {Tl::Event::Show, {}},
        {Tl::Event::Stopped, {QStringLiteral("conf")}},
        {Tl::Event::Test, {}},
        {Tl::Event::None, {}},
        {0, {}},
    };
    QByteArray bytes;
    for (const auto& [type, args] : forbidden)
        bytes += Tl::Event(type, args).toByteArray();
    // A sentinel the peers may send marks the end.
    bytes += Tl::Event(Tl::Event::Finished, {QStringLiteral("sentinel")}).toByteArray();
    auto first = hostClient();
    first->write(bytes);
    ASSERT_TRUE(waitUntil([&] { return !receiver.events.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.events.size(), 1);
    EXPECT_EQ(receiver.events.at(0).second, QList<QVariant>{QStringLiteral("sentinel")});
    // The forbidden events did not reach the host's own handling either, where Start and Stopped
    // would have left an entry.
    EXPECT_TRUE(app().handledEvents().isEmpty());
    EXPECT_FALSE(quitRequested);
    EXPECT_TRUE(
        log().has(spdlog::level::warn,
                  "Application: dropping an IPC event of type 1004 (Restart), which peers do not send"));
    EXPECT_TRUE(
        log().has(spdlog::level::warn,
                  "Application: dropping an IPC event of type 2002 (Start), which peers do not send"));

    // Garbage: a damaged text, then a list no event holds; neither becomes an event.
    QtMessages messages;
    QByteArray damaged = Tl::Event(Tl::Event::Finished, {QStringLiteral("conf")}).toByteArray();
    // Byte 16 is the low end of the text's length. "conf" has 8 bytes in UTF-16, and 7 is no whole
    // number of characters.
    damaged[16] = 7;
    for (const QByteArray& garbage : {damaged, QByteArray::fromHex("000007d3fffffffe00000000")}) {
        // The messages add up over both rounds, so each round waits for one more than it found.
        const int before = messages.count(QStringLiteral("damaged IPC data"));
        // Each piece of garbage gets its own connection, so the first cannot affect how the second
        // is read.
        auto socket = hostClient();
        socket->write(garbage);
        ASSERT_TRUE(
            waitUntil([&] { return messages.count(QStringLiteral("damaged IPC data")) == before + 1; }));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.events.size(), 1);

    // What peers do send arrives, in order.
    const std::vector<int> allowed = {2003, 3002, 3003, 3004, 3005, 3006, 3007, 3008};
    QByteArray all;
    for (int type : allowed)
        all += Tl::Event(type, {QStringLiteral("conf")}).toByteArray();
    auto last = hostClient();
    last->write(all);
    // The sentinel is still at index 0, so the eight allowed events bring the total to nine and
    // are compared from index 1 on.
    ASSERT_TRUE(waitUntil([&] { return receiver.events.size() == 1 + static_cast<int>(allowed.size()); }));
    for (size_t i = 0; i < allowed.size(); ++i)
        EXPECT_EQ(receiver.events.at(1 + static_cast<int>(i)).first, allowed[i]);
}

TEST_F(TlApplicationTest, APeersEventsReachTheirReceiver)
{
    ASSERT_TRUE(app().startHost());
    Tl::EventDispatcher dispatcher;
    Receiver receiver;
    dispatcher.registerEventHandler(Tl::Event::Finished, &receiver);
    dispatcher.registerEventHandler(Tl::Event::RunningConf, &receiver);
    app().setEventDispatcher(&dispatcher);
    ConfPeer peer(TLCONF_PATH, mOptions.lockFolder, recordPath());
    // The peer has to be up before it is given commands. It then sends both events itself, from
    // its own process to the host's server.
    ASSERT_TRUE(peer.ready());
    peer.command("send RunningConf 00ff10aa");
    peer.command("send Finished conf");
    // The peer's output is added to the failure message, since the cause may lie in the child
    // process.
    ASSERT_TRUE(waitUntil([&] { return receiver.events.size() == 2; })) << peer.output().toStdString();
    EXPECT_EQ(receiver.events.at(0).first, Tl::Event::RunningConf);
    EXPECT_EQ(receiver.events.at(0).second, QList<QVariant>{QStringLiteral("00ff10aa")});
    EXPECT_EQ(receiver.events.at(1).first, Tl::Event::Finished);
    EXPECT_EQ(receiver.events.at(1).second, QList<QVariant>{QStringLiteral("conf")});
    EXPECT_TRUE(peer.quit());
}

TEST_F(TlApplicationTest, TheHostAnswersShowStartAndStopped)
{
    int shows = 0;
    QObject::connect(&app(), &Tl::Application::showMainWindowRequested, [&] { ++shows; });
    const QString secret = QStringLiteral("token-4f1e9a");
    QCoreApplication::postEvent(&app(), new Tl::Event(Tl::Event::Show, {}));
    QCoreApplication::postEvent(
        &app(), new Tl::Event(Tl::Event::Start, {QStringLiteral("conf"), QStringLiteral("-q"), secret}));
    QCoreApplication::postEvent(&app(), new Tl::Event(Tl::Event::Stopped, {QStringLiteral("conf")}));
    // Two entries for three posted events: Show is answered with a signal and not recorded, while
    // Start and Stopped are.
    ASSERT_TRUE(waitUntil([&] { return app().handledEvents().size() == 2; }));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(app().handledEvents().at(0).type, Tl::Event::Start);
    // No start command is set yet, so Start is recorded with its three arguments and nothing is
    // run.
    EXPECT_EQ(app().handledEvents().at(0).args.size(), 3);
    EXPECT_EQ(app().handledEvents().at(1).type, Tl::Event::Stopped);

    // With a command, Start runs it with the event's arguments.
    const QString marker = mFolder.filePath(QStringLiteral("started"));
    // From here on Start runs a program. touch creates the file named by its argument, so the
    // file's existence proves that the argument arrived.
    app().setStartCommand(QStringLiteral("/usr/bin/touch"));
    QCoreApplication::postEvent(&app(), new Tl::Event(Tl::Event::Start, {marker}));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }));
    // The log gives the number of arguments and not their values, which is how the secret stays
    // out of it.
    EXPECT_TRUE(log().anyContains("Start with 3 argument(s)"));
    // The sign-in token in Start's arguments reaches no log line.
    EXPECT_FALSE(log().anyContains(secret.toStdString()));
}

// The conference string carries the sign-in token: the started program finds it on its standard
// input, with "-" in its place on the command line and nothing of it in its environment; another
// local user reading the running program's command line sees no part of it.
TEST_F(TlApplicationTest, StartHandsTheConferenceStringOverOnStandardInputNeverOnTheCommandLine)
{
    const QString secret = QStringLiteral("conference-string-with-token-4f1e9a");
    const QString out = mFolder.filePath(QStringLiteral("conf"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString script = mFolder.filePath(QStringLiteral("conf.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script saves its arguments, environment and standard input, and then its process id.
        // The id is written to a temporary file and renamed, so "pid" appears complete and only
        // after the other three files. The script then idles so that its command line can be read
        // while it runs. It ends when "go" appears or when the folder is gone, so a failed test
        // leaves no process behind.
        file.write("#!/bin/sh\n"
                   "out=\"$(dirname \"$0\")/conf\"\n"
                   "printf '%s\\n' \"$@\" > \"$out/args\"\n"
                   "env > \"$out/environment\"\n"
                   "cat > \"$out/input\"\n"
                   "echo $$ > \"$out/pid.tmp\" && mv \"$out/pid.tmp\" \"$out/pid\"\n"
                   "while [ ! -e \"$out/go\" ] && [ -d \"$out\" ]; do sleep 0.05; done\n"
                   "touch \"$out/done\"\n");
    }
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    app().setStartCommand(script);
    QCoreApplication::postEvent(
        &app(), new Tl::Event(Tl::Event::Start, {QStringLiteral("conf"), QStringLiteral("-q"), secret}));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(out + QStringLiteral("/pid")); }, 60000));
    // Gives empty bytes for a file that cannot be opened, so a check that something is absent
    // needs a second check that the content was there.
    auto read = [](const QString& aPath) {
        QFile file(aPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // One argument per line. The third, the conference string, has been replaced by "-", and its
    // text is found in the input file instead.
    EXPECT_EQ(read(out + QStringLiteral("/args")), QByteArray("conf\n-q\n-\n"));
    EXPECT_EQ(read(out + QStringLiteral("/input")), secret.toUtf8());
    EXPECT_FALSE(read(out + QStringLiteral("/environment")).contains(secret.toUtf8()));
    EXPECT_FALSE(log().anyContains(secret.toStdString()));

    const QByteArray pid = read(out + QStringLiteral("/pid")).trimmed();
    const QByteArray cmdline = read(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid)));
    // Shows that a real command line was read. With an empty result the check for the secret below
    // would pass without meaning anything.
    EXPECT_TRUE(cmdline.contains("-q")) << cmdline.toStdString();
    EXPECT_FALSE(cmdline.contains(secret.toUtf8()));
    // Read as another local user would.
    QByteArray seenByOther;
    // Switching to another user id needs root. Without it, or if setpriv fails, seenByOther stays
    // empty and leads to the skip further down.
    if (::geteuid() == 0) {
        QProcess other;
        other.start(QStringLiteral("/usr/bin/setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("/bin/cat"),
                     QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid))});
        if (other.waitForFinished(30000) && other.exitCode() == 0)
            seenByOther = other.readAllStandardOutput();
    }
    QFile go(out + QStringLiteral("/go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    // The script is released and waited for before the possible skip, so it has finished in either
    // case.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(out + QStringLiteral("/done")); }, 60000));
    if (seenByOther.isEmpty())
        GTEST_SKIP() << "a second uid needs root and setpriv to read the command line as another user";
    // The other user sees the same command line as the test itself, so the check after it is made
    // on real content.
    EXPECT_EQ(seenByOther, cmdline);
    EXPECT_FALSE(seenByOther.contains(secret.toUtf8()));
}

TEST_F(TlApplicationTest, TheScaleFactorIsWrittenBeforeItChangesAndAnEqualValueDoesNothing)
{
    Tl::Settings* settings = app().settings();
    EXPECT_FLOAT_EQ(settings->scaleFactor(), 100.0f);
    QStringList order;
    // A second QSettings object reads the value back inside the signal handler. This records what
    // is stored at that moment next to what scaleFactor() still returns.
    QObject::connect(settings, &Tl::Settings::configUpdated, [&] {
        QSettings stored(QSettings::UserScope, QCoreApplication::organizationName(),
                         QCoreApplication::applicationName());
        order << QStringLiteral("configUpdated %1 stored %2")
                     .arg(settings->scaleFactor())
                     .arg(stored.value(QStringLiteral("rendering/scale")).toFloat());
    });
    QObject::connect(settings, &Tl::Settings::scaleFactorChanged,
                     [&] { order << QStringLiteral("scaleFactorChanged %1").arg(settings->scaleFactor()); });
    settings->setScaleFactor(125.0f);
    // The order is the contract: when configUpdated comes, 125 is already stored while
    // scaleFactor() still says 100. The property changes after that, and scaleFactorChanged
    // follows.
    EXPECT_EQ(order, (QStringList{QStringLiteral("configUpdated 100 stored 125"),
                                  QStringLiteral("scaleFactorChanged 125")}));
    order.clear();
    // Setting the current value again emits neither signal.
    settings->setScaleFactor(125.0f);
    EXPECT_TRUE(order.isEmpty());

    // A new settings object reads the stored value.
    Tl::Settings reread;
    EXPECT_FLOAT_EQ(reread.scaleFactor(), 125.0f);
}

TEST_F(TlApplicationTest, ASecondHostIsRefusedWhileTheFirstHoldsTheLock)
{
    ASSERT_TRUE(app().startHost());
    // The lock file is the user's alone, whatever the umask.
    const QFileInfo lock(mOptions.lockFolder + QStringLiteral("/.chat.lock"));
    ASSERT_TRUE(lock.exists());
    EXPECT_EQ(lock.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    QProcess second;
    // The second host is a real process with the same lock folder, so the lock is contested
    // between processes as it would be in use. Its plug-in folder is the test's own.
    second.start(QStringLiteral(TLHOST_PATH), {QStringLiteral("--lock-folder"), mOptions.lockFolder,
                                               QStringLiteral("--plugin-dir"), mFolder.path()});
    ASSERT_TRUE(second.waitForFinished(30000));
    // The exit code and the message together tell this refusal from a start that failed for
    // another reason.
    EXPECT_EQ(second.exitCode(), 2);
    EXPECT_TRUE(second.readAllStandardError().contains("another chat holds the lock"));
}

} // namespace
