// The host application's stand-in: creates the application object, holds the "chat" lock and
// serves "chat", loads the plug-in with interface id "TLPlugin" from a plug-in folder, calls its
// initialize once, shows a small window of its own, runs the event loop and at the end asks the
// plug-in to save its window, then destroys it.
//
// With --sign-in SERVER USER PASSWORD it signs in when the plug-in holds no stored user (a
// PASSWORD of "-" is read from the first line of standard input, so it need not appear in the
// process list); --quit-when-signed-in ends the run once signed in and synchronised, after
// --screenshot FILE has saved the plug-in's window. --quit-after-first-frame ends it at the
// first frame of that window; --empty-window shows an empty Qt Quick window instead of loading
// the plug-in (the reference of the start-up benchmark); --floor-window loads the plug-in's
// library without starting it and shows a window with what its first screen cannot do without
// (the floor of that benchmark). --automation SOCKET takes commands on
// a Unix socket that drive the plug-in's windows (see Automation.h); its quit command ends the
// run with 0.
//
// The interface scale the settings store ("rendering/scale", in percent) applies from the start:
// it becomes QT_SCALE_FACTOR unless the environment sets one.
#include "Automation.h"
#include "HostWindow.h"
#include "PluginSession.h"
#include "host/TLPluginInterface.h"
#include "host/TlApplication.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSettings>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

// Reads the stored interface scale from the file the application's settings object writes
// (organization "Talvoro", the program's name) and hands it to Qt, which reads it when the
// application object is made. It has to happen before that, so the path is built by hand.
void applyStoredScale(const char* aProgram)
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        return;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
    const QString name = QFileInfo(QString::fromLocal8Bit(aProgram)).baseName();
    const QSettings stored(config + QStringLiteral("/Talvoro/") + name + QStringLiteral(".conf"),
                           QSettings::IniFormat);
    bool valid = false;
    const double percent = stored.value(QStringLiteral("rendering/scale")).toDouble(&valid);
    if (!valid || percent <= 0)
        return;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(percent / 100.0));
}

void onTerminationSignal(int)
{
    const char byte = 1;
    (void)!::write(gSignalPipe[1], &byte, 1);
}

// Turns SIGINT and SIGTERM into an orderly quit, so the plug-in is destroyed as at any end.
void quitOnSignals(QCoreApplication& aApp)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &aApp);
    QObject::connect(notifier, &QSocketNotifier::activated, &aApp, [&aApp] {
        char byte = 0;
        (void)!::read(gSignalPipe[0], &byte, 1);
        aApp.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
// Saves the window's picture private to the user, whatever the umask.
bool saveScreenshot(QQuickWindow* aWindow, const QString& aPath, QString* aError)
{
    const QImage picture = aWindow->grabWindow();
    QSaveFile file(aPath);
    if (picture.isNull() || !file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !picture.save(&file, "PNG") || !file.commit()) {
        *aError = picture.isNull() ? QStringLiteral("the window gave no picture") : file.errorString();
        return false;
    }
    return true;
}

enum ExitCode
{
    SignInTimedOut = 5,
    SignInFailed = 6,
};
} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TLHOST_VERSION));
    if (argc > 0)
        applyStoredScale(argv[0]);

    const auto options = Tl::Application::Options::fromArguments(argc, argv, 0);
    Tl::Application app(argc, argv, options);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loads the chat plug-in and runs it."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("plugin-dir"), QStringLiteral("Folder holding the plug-in."),
                      QStringLiteral("folder"), QCoreApplication::applicationDirPath()});
    parser.addOption({QStringLiteral("lock-folder"),
                      QStringLiteral("Folder of the peers' lock files and sockets."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("heartbeat-ms"), QStringLiteral("Interval of the peer heartbeat."),
                      QStringLiteral("ms")});
    parser.addOption(
        {QStringLiteral("conf-command"),
         QStringLiteral("Program that Start runs with its arguments (the conference application)."),
         QStringLiteral("program")});
    parser.addOption({QStringLiteral("log-level"),
                      QStringLiteral("The host's log level (0 trace ... 6 off)."), QStringLiteral("level"),
                      QStringLiteral("2")});
    parser.addOption(
        {QStringLiteral("sign-in"),
         QStringLiteral("Sign in as USER with PASSWORD (\"-\": read from standard input) at SERVER "
                        "when the plug-in holds no stored user.")});
    parser.addPositionalArgument(QStringLiteral("server"), QStringLiteral("With --sign-in: the server."));
    parser.addPositionalArgument(QStringLiteral("user"), QStringLiteral("With --sign-in: the user."));
    parser.addPositionalArgument(QStringLiteral("password"), QStringLiteral("With --sign-in: the password."));
    parser.addOption(
        {QStringLiteral("quit-when-signed-in"),
         QStringLiteral("Quit once signed in and synchronised (exit 5 after --sign-in-timeout).")});
    parser.addOption({QStringLiteral("sign-in-timeout"),
                      QStringLiteral("Seconds --quit-when-signed-in waits."), QStringLiteral("seconds"),
                      QStringLiteral("120")});
    parser.addOption({QStringLiteral("screenshot"),
                      QStringLiteral("Save the plug-in's window as PNG once signed in."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("quit-after-first-frame"),
                      QStringLiteral("Quit at the first frame of the plug-in's window.")});
    parser.addOption({QStringLiteral("empty-window"),
                      QStringLiteral("Show an empty Qt Quick window instead of loading the plug-in.")});
    parser.addOption({QStringLiteral("floor-window"),
                      QStringLiteral("Load the plug-in's library without starting it and show a window "
                                     "of a Quick Controls button and a colour overlay instead.")});
    parser.addOption(
        {QStringLiteral("no-host-window"), QStringLiteral("Do not show the host's own window.")});
    parser.addOption({QStringLiteral("automation"),
                      QStringLiteral("Take commands driving the plug-in's windows on this Unix socket (made "
                                     "0600; its folder must be private to the user)."),
                      QStringLiteral("socket")});
    parser.process(app);

    PluginSession::SignIn signIn;
    const bool signInAsked = parser.isSet(QStringLiteral("sign-in"));
    if (signInAsked) {
        const QStringList values = parser.positionalArguments();
        if (values.size() != 3) {
            std::fprintf(stderr, "tlhost: --sign-in needs SERVER USER PASSWORD\n");
            return 1;
        }
        signIn = {values[0], values[1], values[2]};
        if (signIn.password == QLatin1String("-")) {
            QTextStream input(stdin);
            signIn.password = input.readLine();
        }
    } else if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tlhost: unexpected arguments (SERVER USER PASSWORD go with --sign-in)\n");
        return 1;
    }
    const bool quitWhenSignedIn = parser.isSet(QStringLiteral("quit-when-signed-in"));
    const bool quitAfterFirstFrame = parser.isSet(QStringLiteral("quit-after-first-frame"));
    const QString screenshot = parser.value(QStringLiteral("screenshot"));
    const QString automationSocket = parser.value(QStringLiteral("automation"));

    const int level = parser.value(QStringLiteral("log-level")).toInt();
    app.logger()->set_level(static_cast<spdlog::level::level_enum>(qBound(0, level, 6)));
    app.setStartCommand(parser.value(QStringLiteral("conf-command")));
    auto log = app.logger();

    QString error;
    if (!app.startHost(&error)) {
        std::fprintf(stderr, "tlhost: %s\n", qPrintable(error));
        return 2;
    }
    quitOnSignals(app);

    HostWindow hostWindow;
    QObject::connect(&app, &Tl::Application::hostEventHandled, &hostWindow, &HostWindow::addEvent);
    if (!parser.isSet(QStringLiteral("no-host-window")))
        hostWindow.show();

    // The benchmark's windows print their first frame as the plug-in's does.
    const auto reportFirstFrame = [&](QQuickWindow* aWindow) {
        QObject::connect(aWindow, &QQuickWindow::frameSwapped, &app, [&, aWindow, seen = false]() mutable {
            if (seen)
                return;
            seen = true;
            std::printf("tlhost: first frame after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            std::printf("tlhost: device pixel ratio %g\n", aWindow->devicePixelRatio());
            std::fflush(stdout);
            if (quitAfterFirstFrame)
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
    };
    if (parser.isSet(QStringLiteral("empty-window"))) {
        // The reference start: the same process and platform, an empty Qt Quick window.
        QQuickWindow empty;
        empty.resize(960, 640);
        reportFirstFrame(&empty);
        empty.show();
        return app.exec();
    }

    // The plug-in is found by its interface id among whatever else the folder holds.
    const QDir folder(parser.value(QStringLiteral("plugin-dir")));
    QPluginLoader loader;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        const QString path = folder.absoluteFilePath(name);
        if (!QLibrary::isLibrary(path))
            continue;
        QPluginLoader candidate(path);
        if (candidate.metaData().value(QStringLiteral("IID")).toString() ==
            QLatin1String(TLPluginInterface_iid)) {
            loader.setFileName(path);
            break;
        }
    }
    if (loader.fileName().isEmpty()) {
        std::fprintf(stderr, "tlhost: no plug-in with interface id %s in %s\n", TLPluginInterface_iid,
                     qPrintable(folder.absolutePath()));
        return 3;
    }

    if (parser.isSet(QStringLiteral("floor-window"))) {
        // The floor of the plug-in's start: its library loaded as for a start (every library it
        // links, its static initialisers, its resources), then the modules its sign-in screen's
        // controls cannot do without: a Quick Controls button in the platform's style and a
        // colour overlay of Qt5Compat's graphical effects, as the UI kit's buttons and icons are
        // drawn, in a window of the plug-in's size. The plug-in itself is not started.
        if (!loader.load()) {
            std::fprintf(stderr, "tlhost: %s: %s\n", qPrintable(loader.fileName()),
                         qPrintable(loader.errorString()));
            return 3;
        }
        QQmlApplicationEngine engine;
        engine.loadData(R"(import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
Window {
    width: 960
    height: 640
    visible: true
    Button {
        id: button
        anchors.centerIn: parent
        text: "Sign in"
    }
    ColorOverlay {
        anchors.fill: button
        source: button
        color: "#40336699"
    }
}
)",
                        QUrl(QStringLiteral("floor.qml")));
        auto* window = engine.rootObjects().isEmpty()
                           ? nullptr
                           : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (!window) {
            std::fprintf(stderr, "tlhost: the floor window was not made\n");
            return 3;
        }
        reportFirstFrame(window);
        return app.exec();
    }
    QPointer<QObject> plugin = loader.instance();
    auto* entry = qobject_cast<TLPluginInterface*>(plugin.data());
    if (!entry) {
        std::fprintf(stderr, "tlhost: %s: %s\n", qPrintable(loader.fileName()),
                     qPrintable(loader.errorString()));
        return 3;
    }
    log->info("tlhost: loaded {}", loader.fileName().toStdString());
    hostWindow.setPlugin(loader.fileName(), loader.metaData().value(QStringLiteral("IID")).toString(),
                         loader.metaData().value(QStringLiteral("className")).toString());
    const bool started = entry->initialize();
    hostWindow.setInitializeResult(started);
    if (!started) {
        std::fprintf(stderr, "tlhost: the plug-in did not start\n");
        delete plugin.data();
        return 4;
    }

    PluginSession session(sinceStart);
    const bool needsWindow = signInAsked || quitWhenSignedIn || quitAfterFirstFrame ||
                             !screenshot.isEmpty() || !automationSocket.isEmpty();
    std::unique_ptr<Automation> automation;
    if (!session.attach(&error)) {
        if (needsWindow) {
            std::fprintf(stderr, "tlhost: %s\n", qPrintable(error));
            delete plugin.data();
            return 4;
        }
    } else {
        QObject::connect(&session, &PluginSession::firstFrame, &app, [&](qint64 aMs) {
            std::printf("tlhost: first frame after %lld ms\n", static_cast<long long>(aMs));
            std::fflush(stdout);
            if (quitAfterFirstFrame)
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
        QObject::connect(&session, &PluginSession::notice, &hostWindow, &HostWindow::addNote);
        QObject::connect(&session, &PluginSession::failed, &app, [&](const QString& aReason) {
            hostWindow.addNote(aReason);
            std::fprintf(stderr, "tlhost: %s\n", qPrintable(aReason));
            if (quitWhenSignedIn)
                app.exit(SignInFailed);
        });
        QObject::connect(&session, &PluginSession::ready, &app, [&] {
            const QString mode = session.signedInWithPassword() ? QStringLiteral("with the password")
                                                                : QStringLiteral("stored sign-in");
            const QString line =
                QStringLiteral(
                    "signed in as %1 (%2): %3 contacts, %4 chats, %5 unread, synchronised after %6 ms")
                    .arg(session.userDisplayName(), mode)
                    .arg(session.contactCount())
                    .arg(session.chatCount())
                    .arg(session.unreadCount())
                    .arg(session.synchronisedAfterMs());
            hostWindow.addNote(line);
            std::printf("tlhost: %s\n", qPrintable(line));
            std::fflush(stdout);
            int code = 0;
            QString saveError;
            if (!screenshot.isEmpty() && !saveScreenshot(session.window(), screenshot, &saveError)) {
                std::fprintf(stderr, "tlhost: the screenshot %s was not saved: %s\n", qPrintable(screenshot),
                             qPrintable(saveError));
                code = SignInFailed;
            }
            if (quitWhenSignedIn)
                app.exit(code);
        });
        // Driven from outside: the sign-in is typed, the readiness line still printed.
        session.setObserveOnly(!automationSocket.isEmpty() && !signInAsked);
        if ((signInAsked || quitWhenSignedIn || !screenshot.isEmpty() || !automationSocket.isEmpty()) &&
            !session.start(signIn, &error)) {
            std::fprintf(stderr, "tlhost: %s\n", qPrintable(error));
            delete plugin.data();
            return 4;
        }
        if (!automationSocket.isEmpty()) {
            automation = std::make_unique<Automation>(session.window());
            if (!automation->listen(automationSocket, &error)) {
                std::fprintf(stderr, "tlhost: --automation %s: %s\n", qPrintable(automationSocket),
                             qPrintable(error));
                delete plugin.data();
                return 4;
            }
            QObject::connect(automation.get(), &Automation::quitRequested, &app,
                             [&app] { QTimer::singleShot(0, &app, [&app] { app.exit(0); }); });
        }
        if (quitWhenSignedIn) {
            const int seconds = qMax(1, parser.value(QStringLiteral("sign-in-timeout")).toInt());
            QTimer::singleShot(seconds * 1000, &app, [&app, seconds] {
                std::fprintf(stderr, "tlhost: not signed in and synchronised after %d s\n", seconds);
                app.exit(SignInTimedOut);
            });
        }
    }

    const int code = app.exec();
    automation.reset();

    // The main window's geometry is saved before the plug-in goes.
    if (Tl::EventDispatcher* dispatcher = app.eventDispatcher()) {
        if (QObject* receiver = dispatcher->eventHandler(Tl::Event::SaveWindow)) {
            Tl::Event saveWindow(Tl::Event::SaveWindow, {});
            QCoreApplication::sendEvent(receiver, &saveWindow);
        }
    }
    delete plugin.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    log->info("tlhost: ended with {}", code);
    return code;
}
