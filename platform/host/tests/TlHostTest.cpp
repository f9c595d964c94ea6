// The host stand-in loading a test plug-in by interface id from a folder that holds other
// libraries too, delivering a peer's event to it and destroying it at the end.
#include "HostTestSupport.h"
#include "HostWindow.h"
#include "host/IPCHandler.h"
#include "host/TlApplication.h"
#include "host/TlEvent.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// QCoreApplication takes argc by reference and both must stay valid as long as the application
// lives, so they are globals. The null pointer ends the argument list as in main.
int gArgc = 1;
char gArgv0[] = "tlhost_tests";
char* gArgv[] = {gArgv0, nullptr};

// A file that cannot be opened reads as no lines, so a caller can poll for a record the plug-in
// has not created yet.
QList<QByteArray> lines(const QString& aPath)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> all = file.readAll().split('\n');
    // The newline at the end of the file leaves an empty last piece after the split; without this,
    // comparing whole lists would fail.
    all.removeAll(QByteArray());
    return all;
}

// The environment of a host run with the test plug-in: the plug-in records what it is asked into
// aRecord, the settings live in aFolder, windows are drawn offscreen.
QProcessEnvironment testPluginEnvironment(const QTemporaryDir& aFolder, const QString& aRecord)
{
    // Starting from the system's environment keeps variables the child may need, and insert
    // replaces a value that is already there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TL_TEST_PLUGIN_RECORD"), aRecord);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), aFolder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

TEST(TlHost, ThePluginFoundByItsInterfaceIdIsInitializedOnceServedAndDestroyed)
{
    // Declared first and therefore destroyed last, after the process and the peer.
    QCoreApplication app(gArgc, gArgv);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plugins = QStringLiteral(TEST_PLUGIN_DIR);
    // The folder holds the test plug-in, a plug-in of another interface and a plain library.
    const QStringList present = QDir(plugins).entryList(QDir::Files);
    // With fewer than three files the host would have nothing to pass over, and the test would not
    // show that the interface id decides.
    ASSERT_GE(present.size(), 3) << present.join(' ').toStdString();

    // Reading the metadata does not create the plug-in's object, so the "constructed" expected
    // below comes from the host process.
    QPluginLoader probe(QStringLiteral(TEST_PLUGIN_FILE));
    const QJsonObject metaData = probe.metaData();
    EXPECT_EQ(metaData.value(QStringLiteral("IID")).toString(), QStringLiteral("TLPlugin"));
    EXPECT_EQ(metaData.value(QStringLiteral("className")).toString(), QStringLiteral("RecordingPlugin"));

    const QString record = folder.filePath(QStringLiteral("plugin.record"));
    const QString locks = folder.filePath(QStringLiteral("locks"));
    QProcess host;
    // The environment only takes effect when set before start().
    host.setProcessEnvironment(testPluginEnvironment(folder, record));
    host.start(QStringLiteral(TLHOST_PATH),
               {QStringLiteral("--plugin-dir"), plugins, QStringLiteral("--lock-folder"), locks});
    // The second condition ends the wait early when the host dies; the assertion after it then
    // tells a dead host from an initialized one.
    ASSERT_TRUE(waitUntil([&] {
        return lines(record).contains("initialize 1") || host.state() == QProcess::NotRunning;
    })) << host.readAllStandardError().toStdString();
    ASSERT_EQ(host.state(), QProcess::Running) << host.readAllStandardError().toStdString();

    // A peer tells the host that the conference ended; the plug-in's receiver gets it.
    IPCHandler peer;
    // This must be the folder passed to the host as --lock-folder and must be set before sending,
    // for the peer and the host to meet there.
    peer.setSocketFolder(locks);
    ASSERT_TRUE(peer.send(QStringLiteral("chat"),
                          Tl::Event(Tl::Event::Finished, {QStringLiteral("conf")}).toByteArray()));
    // Nothing here stops the host: after the Finished event it has to end by itself, with a normal
    // exit.
    ASSERT_TRUE(waitUntil([&] { return host.state() == QProcess::NotRunning; }));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_TRUE(host.readAllStandardError().contains("tlhost: loaded " + QByteArray(TEST_PLUGIN_FILE)));

    // The whole list is compared, so a second "initialize", a missing "destroyed" or another order
    // fails. The line for 1003 ends in a blank, where the line for 2003 goes on with its argument.
    const QList<QByteArray> expected = {
        "constructed",
        "initialize 1",
        "application Tl::Application",
        "version " TLHOST_VERSION " organisation Talvoro",
        "event 2003 conf",
        "event 1003 ",
        "destroyed",
    };
    EXPECT_EQ(lines(record), expected);
}

TEST(TlHost, AFolderWithoutThePluginEndsWithAnError)
{
    QCoreApplication app(gArgc, gArgv);
    QTemporaryDir folder;
    QProcess host;
    host.start(QStringLiteral(TLHOST_PATH),
               {QStringLiteral("--plugin-dir"), folder.path(), QStringLiteral("--lock-folder"),
                folder.filePath(QStringLiteral("locks"))});
    // The exit code means something only once the process has ended, so a timeout stops the test
    // here.
    ASSERT_TRUE(host.waitForFinished(30000));
    // The failures tested in this file have codes of their own: 1 for an unreadable command line,
    // 3 for no matching plug-in and 4 for a plug-in without a QML window.
    EXPECT_EQ(host.exitCode(), 3);
    EXPECT_TRUE(host.readAllStandardError().contains("no plug-in with interface id TLPlugin"));
}

// Command lines the host refuses before it starts anything.
TEST(TlHost, CommandLinesItCannotReadEndWithCodeOne)
{
    QCoreApplication app(gArgc, gArgv);
    QTemporaryDir folder;
    // The first row gives --sign-in two values where it needs three; the second gives the three
    // values without the option, so they belong to nothing.
    const struct
    {
        QStringList arguments;
        QByteArray message;
    } rows[] = {
        {{QStringLiteral("--sign-in"), QStringLiteral("127.0.0.1"), QStringLiteral("alice")},
         "--sign-in needs SERVER USER PASSWORD"},
        {{QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("pw")},
         "unexpected arguments"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        host.setProcessEnvironment(environment);
        // The lock folder goes in front, so nothing follows the --sign-in that is one value short.
        host.start(QStringLiteral(TLHOST_PATH),
                   QStringList{QStringLiteral("--lock-folder"), folder.filePath(QStringLiteral("locks"))} +
                       row.arguments);
        ASSERT_TRUE(host.waitForFinished(30000));
        EXPECT_EQ(host.exitCode(), 1);
        // Other output may share the error stream, so the message is searched for and not compared
        // with the whole.
        EXPECT_TRUE(host.readAllStandardError().contains(row.message));
    }
}

// The benchmark's reference: no plug-in, an empty Qt Quick window, its first frame reported.
TEST(TlHost, AnEmptyWindowReportsItsFirstFrameAndQuits)
{
    QCoreApplication app(gArgc, gArgv);
    QTemporaryDir folder;
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    // No --plugin-dir is given, and --no-host-window leaves the empty window as the one to report
    // a frame.
    host.start(QStringLiteral(TLHOST_PATH),
               {QStringLiteral("--lock-folder"), folder.filePath(QStringLiteral("locks")),
                QStringLiteral("--empty-window"), QStringLiteral("--quit-after-first-frame"),
                QStringLiteral("--no-host-window")});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 0);
    // startsWith means that nothing may be printed to standard output ahead of this line.
    EXPECT_TRUE(host.readAllStandardOutput().startsWith("tlhost: first frame after "));
}

// The benchmark's floor: the plug-in's library is loaded but its object is never made, and the
// window of Quick Controls and Qt5Compat reports its first frame.
TEST(TlHost, TheFloorWindowLoadsThePluginWithoutStartingItAndReportsItsFirstFrame)
{
    QCoreApplication app(gArgc, gArgv);
    QTemporaryDir folder;
    const QString record = folder.filePath(QStringLiteral("plugin.record"));
    QProcess host;
    // Naming the record matters although it must stay empty: it is how an object made by mistake
    // would show itself.
    host.setProcessEnvironment(testPluginEnvironment(folder, record));
    host.start(QStringLiteral(TLHOST_PATH),
               {QStringLiteral("--plugin-dir"), QStringLiteral(TEST_PLUGIN_DIR),
                QStringLiteral("--lock-folder"), folder.filePath(QStringLiteral("locks")),
                QStringLiteral("--floor-window"), QStringLiteral("--quit-after-first-frame"),
                QStringLiteral("--no-host-window")});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    EXPECT_TRUE(host.readAllStandardOutput().startsWith("tlhost: first frame after "));
    // The plug-in writes "constructed" when its object is made, so no lines means no object. A
    // record file that was never created reads as empty too.
    EXPECT_TRUE(lines(record).isEmpty()) << lines(record).join(' ').toStdString();
}

// The interface scale stored by the application's settings object applies from the start, unless
// the environment names one.
TEST(TlHost, TheStoredScaleGivesTheWindowsDevicePixelRatio)
{
    QCoreApplication app(gArgc, gArgv);
    struct Case
    {
        const char* stored;
        const char* environment;
        QByteArray ratio;
    };
    // The stored scale is a percentage and the ratio a factor: 150 gives 1.5, and nothing stored
    // gives 1. In the last run 200 is stored but the environment says 1.25, and the environment
    // wins.
    for (const Case& run : {Case{"150", nullptr, "1.5"}, Case{"125", nullptr, "1.25"},
                            Case{nullptr, nullptr, "1"}, Case{"200", "1.25", "1.25"}}) {
        // A new folder for each run keeps the scale stored by one from reaching the next.
        QTemporaryDir folder;
        if (run.stored) {
            // The path must be the one the host's own settings resolve to: the folder in
            // XDG_CONFIG_HOME, then the organisation, then the application name with .conf. If
            // they drift apart, the host finds no scale and the ratio stays 1.
            QSettings stored(folder.filePath(QStringLiteral("config/Talvoro/tlhost.conf")),
                             QSettings::IniFormat);
            stored.setValue(QStringLiteral("rendering/scale"), QString::fromLatin1(run.stored));
            // Writes the file now, since the host reads it from another process; the status then
            // shows whether the writing worked.
            stored.sync();
            ASSERT_EQ(stored.status(), QSettings::NoError);
        }
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        // A scale factor inherited from the shell running the tests would override the stored one.
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        if (run.environment)
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(run.environment));
        host.setProcessEnvironment(environment);
        host.start(QStringLiteral(TLHOST_PATH),
                   {QStringLiteral("--lock-folder"), folder.filePath(QStringLiteral("locks")),
                    QStringLiteral("--empty-window"), QStringLiteral("--quit-after-first-frame"),
                    QStringLiteral("--no-host-window")});
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitCode(), 0);
        // The newline after the ratio makes the match exact; without it an expected "1" would also
        // accept "1.5" or "1.25".
        EXPECT_TRUE(host.readAllStandardOutput().contains("tlhost: device pixel ratio " + run.ratio + "\n"))
            << "stored " << (run.stored ? run.stored : "nothing");
    }
}

// Signing in needs the plug-in's window and its QML engine; a plug-in without one is refused.
TEST(TlHost, SigningInThroughAPluginWithoutAQmlWindowEndsWithCodeFour)
{
    QCoreApplication app(gArgc, gArgv);
    QTemporaryDir folder;
    QProcess host;
    host.setProcessEnvironment(
        testPluginEnvironment(folder, folder.filePath(QStringLiteral("plugin.record"))));
    // The sign-in has all three values this time, so the command line is accepted and the run
    // fails later, at the plug-in's window.
    host.start(QStringLiteral(TLHOST_PATH),
               {QStringLiteral("--plugin-dir"), QStringLiteral(TEST_PLUGIN_DIR),
                QStringLiteral("--lock-folder"), folder.filePath(QStringLiteral("locks")),
                QStringLiteral("--sign-in"), QStringLiteral("127.0.0.1"), QStringLiteral("alice"),
                QStringLiteral("pw"), QStringLiteral("--quit-when-signed-in")});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 4);
    EXPECT_TRUE(host.readAllStandardError().contains("the plug-in shows no window made by a QML engine"));
    // The plug-in's object must be destroyed on this error path as well, not just when the host
    // ends normally.
    EXPECT_TRUE(lines(folder.filePath(QStringLiteral("plugin.record"))).contains("destroyed"));
}

// The host's window lists the events the host answers itself with their names and the number of
// their arguments, never the arguments (Start carries the sign-in token); closing it quits.
TEST(TlHost, TheHostWindowListsHostEventsWithoutTheirArgumentsAndClosingItQuits)
{
    QTemporaryDir folder;
    // Here the application runs inside the test process, so the variable must be set before
    // Tl::Application is constructed, which is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Tl::Application::Options options;
    options.lockFolder = folder.filePath(QStringLiteral("locks"));
    Tl::Application app(gArgc, gArgv, options);
    // Otherwise Qt itself would quit when the last window closes, and the test could not show that
    // closing the host's window does it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    HostWindow window;
    // Connected before any event is handled, since the window learns of events through this
    // signal.
    QObject::connect(&app, &Tl::Application::hostEventHandled, &window, &HostWindow::addEvent);
    window.setPlugin(QStringLiteral("/plugins/libchat.so"), QStringLiteral("TLPlugin"),
                     QStringLiteral("TalvoroChat"));
    window.setInitializeResult(true);
    window.show();

    // postEvent takes ownership of the event, which therefore has to come from new. Delivery waits
    // for exec() and keeps the order of posting.
    QCoreApplication::postEvent(&app, new Tl::Event(Tl::Event::Show, {}));
    QCoreApplication::postEvent(
        &app, new Tl::Event(Tl::Event::Start,
                            {QStringLiteral("conf"), QStringLiteral("-q"), QStringLiteral("secret-token")}));
    // Finished is not among the events expected in the window, so four posted events give three
    // lines.
    QCoreApplication::postEvent(&app, new Tl::Event(Tl::Event::Finished, {QStringLiteral("conf")}));
    QCoreApplication::postEvent(&app, new Tl::Event(Tl::Event::Stopped, {QStringLiteral("conf")}));
    // Queued after the events, so it runs once they have been handled.
    QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    // A guard against hanging: if closing the window does not quit, the loop ends after 30 seconds
    // with 9, and the expected 0 fails.
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(9); });
    EXPECT_EQ(app.exec(), 0);

    const QStringList shown = window.eventLines();
    // Asserted because the lines below index 0 to 2; the message prints what was listed instead.
    ASSERT_EQ(shown.size(), 3) << shown.join('\n').toStdString();
    // endsWith leaves the beginning of each line open and fixes the name, the number and the
    // count.
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("Show (1002), 0 argument(s)"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("Start (2002), 3 argument(s)"))) << shown[1].toStdString();
    EXPECT_TRUE(shown[2].endsWith(QStringLiteral("Stopped (1006), 1 argument(s)"))) << shown[2].toStdString();
    // Searches all lines joined together, so the token may not turn up in any of them, not just in
    // the one for Start.
    EXPECT_FALSE(shown.join(' ').contains(QStringLiteral("secret-token")));
}

} // namespace
