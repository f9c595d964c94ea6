// The host application's stand-in: creates the application object, holds the "chat" lock and
// serves "chat", loads the plug-in with interface id "TLPlugin" from a plug-in folder, calls its
// initialize once, runs the event loop and at the end asks the plug-in to save its window, then
// destroys it.
#include "host/TLPluginInterface.h"
#include "host/TlApplication.h"

#include <QCommandLineParser>
#include <QDir>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QSocketNotifier>

#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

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
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TLHOST_VERSION));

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
    parser.process(app);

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
    QPointer<QObject> plugin = loader.instance();
    auto* entry = qobject_cast<TLPluginInterface*>(plugin.data());
    if (!entry) {
        std::fprintf(stderr, "tlhost: %s: %s\n", qPrintable(loader.fileName()),
                     qPrintable(loader.errorString()));
        return 3;
    }
    log->info("tlhost: loaded {}", loader.fileName().toStdString());
    if (!entry->initialize()) {
        std::fprintf(stderr, "tlhost: the plug-in did not start\n");
        delete plugin.data();
        return 4;
    }

    const int code = app.exec();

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
