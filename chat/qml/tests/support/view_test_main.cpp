// The program of the views' QML tests: a private home with the profile that ctest names
// (VIEW_PROFILE; "signed-in" is a copy of the one the ViewProfile fixture built, with the views'
// test server to resume its session against; VIEW_SERVER=1 runs that server for any profile),
// the host's application object, and the plug-in's
// first two start-up steps run with Quick Test's engine; a case resumes a stored session with
// viewBench.startState(). One engine per process: the singletons of the model manager and the
// application object reach only the first engine made, so each test file runs in a process of
// its own. VIEW_PULSE=1 starts a PulseAudio server of the run's own for the sounds the views play
// (and a sine microphone; VIEW_PULSE=tone makes a tone through the speaker's monitor the default
// microphone, for recordings of the length recorded); VIEW_PULSE=none leaves the run without any sound device.
// VIEW_WEB_PREVIEWS=1 fetches link previews with the real fetcher from the loopback web peer
// that the "webBench" serves pages on. VIEW_STORAGE_PEER=1 runs the web peer's storage role beside
// the views' server, named by its directory, with the "storageBench" over it.
#include "DirectoryBench.h"
#include "GroupBench.h"
#include "MediaBench.h"
#include "NotificationBench.h"
#include "PulseServer.h"
#include "RecordingUpdater.h"
#include "SettingsBench.h"
#include "StorageBench.h"
#include "ViewBench.h"
#include "ViewProfile.h"
#include "ViewServer.h"
#include "WebPageBench.h"

#include "host/TlApplication.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/TalvoroChat.h"
#include "plugin/UpdaterRepository.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

class ViewSetup : public QObject
{
    Q_OBJECT

public:
    ViewSetup(TalvoroChat* aPlugin, ViewServer* aServer, RecordingUpdater* const* aUpdater,
              WebPageBench* aWebPages)
        : mPlugin(aPlugin), mServer(aServer), mUpdater(aUpdater), mWebPages(aWebPages)
    {
    }

    NotificationBench& notifications() { return mNotifications; }

public slots:
    void qmlEngineAvailable(QQmlEngine* aEngine)
    {
        if (mStarted) {
            qFatal("one QML test file per process: the plug-in's singletons serve one engine");
        }
        mStarted = true;
        mPlugin->startServices();
        mPlugin->attachEngine(aEngine);
        QObject::connect(StateManagerKeld::getInstance(), &StateManagerKeld::connectionStatus,
                         [this](bool aUp) { mConnected = aUp; });
        mBench = std::make_unique<ViewBench>(mPlugin);
        mBench->setServer(mServer);
        aEngine->rootContext()->setContextProperty(QStringLiteral("viewBench"), mBench.get());
        aEngine->rootContext()->setContextProperty(QStringLiteral("notificationBench"), &mNotifications);
        mDirectory = std::make_unique<DirectoryBench>(mServer ? &mServer->server() : nullptr,
                                                      mServer ? &mServer->directory() : nullptr);
        aEngine->rootContext()->setContextProperty(QStringLiteral("directoryBench"), mDirectory.get());
        mSettings = std::make_unique<SettingsBench>(aEngine);
        mSettings->setUpdater(mUpdater);
        if (mServer)
            mSettings->setServer(&mServer->server());
        aEngine->rootContext()->setContextProperty(QStringLiteral("settingsBench"), mSettings.get());
        mGroups = std::make_unique<GroupBench>(mServer ? &mServer->server() : nullptr,
                                               mServer ? &mServer->directory() : nullptr);
        aEngine->rootContext()->setContextProperty(QStringLiteral("groupBench"), mGroups.get());
        aEngine->rootContext()->setContextProperty(QStringLiteral("mediaBench"), &mMedia);
        aEngine->rootContext()->setContextProperty(QStringLiteral("webBench"), mWebPages);
        mStorage = std::make_unique<StorageBench>(mServer ? mServer->storage() : nullptr);
        aEngine->rootContext()->setContextProperty(QStringLiteral("storageBench"), mStorage.get());
    }

    void cleanupTestCase()
    {
        // The link ends in order before the server goes.
        if (mConnected) {
            StateManagerKeld::getInstance()->sendQuitMessage();
            QElapsedTimer clock;
            clock.start();
            while (mConnected && clock.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        mBench.reset();
        mSettings.reset();
        mStorage.reset();
    }

private:
    TalvoroChat* mPlugin;
    ViewServer* mServer;
    RecordingUpdater* const* mUpdater;
    WebPageBench* mWebPages;
    std::unique_ptr<ViewBench> mBench;
    std::unique_ptr<DirectoryBench> mDirectory;
    std::unique_ptr<SettingsBench> mSettings;
    std::unique_ptr<GroupBench> mGroups;
    std::unique_ptr<StorageBench> mStorage;
    NotificationBench mNotifications;
    MediaBench mMedia;
    bool mStarted = false;
    bool mConnected = false;
};

} // namespace

int main(int argc, char** argv)
{
    // VIEW_KEEP_HOME: the run's home is that folder (emptied first), for a later run to start from.
    QTemporaryDir scratch;
    const QString kept = qEnvironmentVariable("VIEW_KEEP_HOME");
    if (!kept.isEmpty()) {
        QDir(kept).removeRecursively();
        QDir().mkpath(kept);
    }
    const QString home = kept.isEmpty() ? scratch.path() : kept;
    const QString profile = qEnvironmentVariable("VIEW_PROFILE");
    const bool signedIn = profile == QLatin1String("signed-in");
    // "built:<name>": a copy of the home an earlier run kept as VIEW_PROFILE_FOLDER/<name>.
    const QString built = signedIn                                      ? profile
                          : profile.startsWith(QLatin1String("built:")) ? profile.mid(6)
                                                                        : QString();
    if (!built.isEmpty() && !ViewProfile::copyBuilt(built, home)) {
        std::fprintf(stderr, "the profile \"%s\" is built by its fixture first\n", qPrintable(built));
        return 2;
    }
    if ((kept.isEmpty() && !scratch.isValid()) ||
        !ViewProfile::prepare(home, built.isEmpty() ? profile : QString())) {
        std::fprintf(stderr, "cannot prepare the profile \"%s\"\n", qgetenv("VIEW_PROFILE").constData());
        return 2;
    }
    // VIEW_LOCAL_NOON=1: the process's time zone (UTC once the profile is prepared) puts the present
    // hour at noon, so the pictures of the last hours' messages show no day boundary whatever the
    // hour the suite runs at.
    if (qEnvironmentVariable("VIEW_LOCAL_NOON") == QLatin1String("1")) {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        // POSIX counts the offset westwards: "VNT3" is three hours behind UTC.
        qputenv("TZ", QByteArray("VNT") + QByteArray::number(utc.tm_hour - 12));
        tzset();
    }
    std::unique_ptr<PulseServer> pulse;
    const QString sound = qEnvironmentVariable("VIEW_PULSE");
    if (sound == QLatin1String("1") || sound == QLatin1String("tone")) {
        pulse = std::make_unique<PulseServer>();
        if (!pulse->Ready()) {
            std::fprintf(stderr, "no sound server: %s\n", pulse->Error().c_str());
            return 2;
        }
        // VIEW_PULSE=tone: the default microphone is a sine tone played into the speaker and
        // taken from its monitor, as the media tests' sound server offers it. The daemon's own
        // sine source hands out blocks larger than the capture buffer, so that part of a
        // recording is lost; this one records as long as the recorder runs.
        // The daemon's own sine source goes, so that no device offers its blocks.
        if (sound == QLatin1String("tone") &&
            (!pulse->UnloadModule(pulse->ModuleIndexOf("source_name=mic")) ||
             pulse->LoadModule("module-sine", "sink=speaker frequency=440") < 0 ||
             pulse->LoadModule("module-remap-source", "source_name=tone master=speaker.monitor") < 0 ||
             pulse->Pactl({"set-default-source", "tone"}) != 0)) {
            std::fprintf(stderr, "no tone microphone on the sound server\n");
            return 2;
        }
        // Qt Multimedia meets the sound server once per process, with these.
        qputenv("PULSE_SERVER", QByteArray::fromStdString(pulse->Address()));
        qputenv("PULSE_CLIENTCONFIG", QByteArray::fromStdString(pulse->Folder() + "/client.conf"));
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
        qputenv("GST_PLUGIN_FEATURE_RANK", "alsasrc:NONE,alsasink:NONE");
    } else if (qEnvironmentVariable("VIEW_PULSE") == QLatin1String("none")) {
        // VIEW_PULSE=none: a machine without any sound device (no server to reach, no ALSA).
        QFile config(home + QStringLiteral("/no-sound-client.conf"));
        if (!config.open(QIODevice::WriteOnly) || config.write("autospawn = no\n") < 0) {
            std::fprintf(stderr, "cannot write the sound client's settings\n");
            return 2;
        }
        config.close();
        qputenv("PULSE_SERVER", ("unix:" + home + QStringLiteral("/no-sound-server")).toUtf8());
        qputenv("PULSE_CLIENTCONFIG", config.fileName().toUtf8());
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
        qputenv("GST_PLUGIN_FEATURE_RANK", "alsasrc:NONE,alsasink:NONE");
    }
    Tl::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.12.7"));
    std::unique_ptr<ViewServer> server;
    // VIEW_SERVER=1: the views' server for a profile signed in by the test itself.
    if (signedIn || qEnvironmentVariable("VIEW_SERVER") == QLatin1String("1"))
        server = std::make_unique<ViewServer>(signedIn ? viewLongChatMessages : 0);
    // VIEW_RECORD_UPDATES=1: the state manager's update client records its checks instead of
    // asking the network.
    RecordingUpdater* updater = nullptr;
    if (qEnvironmentVariable("VIEW_RECORD_UPDATES") == QLatin1String("1")) {
        UpdaterRepositoryFactory::install([&updater](QObject* aParent) {
            updater = new RecordingUpdater(aParent);
            return updater;
        });
    }
    // Installed before the plug-in's services start: the model manager makes its fetcher once.
    WebPageBench webPages;
    if (qEnvironmentVariable("VIEW_WEB_PREVIEWS") == QLatin1String("1") && !webPages.start())
        return 2;
    int status = 0;
    {
        TalvoroChat plugin;
        ViewSetup setup(&plugin, server.get(), &updater, &webPages);
        if (server) {
            setup.notifications().setServer(&server->server());
            setup.notifications().setDirectory(&server->directory());
        }
        setup.notifications().setSoundServer(pulse.get());
        status = quick_test_main_with_setup(argc, argv, "views", nullptr, &setup);
    }
    return status;
}

#include "view_test_main.moc"
