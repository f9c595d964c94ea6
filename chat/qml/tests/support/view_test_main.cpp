// The program of the views' QML tests: a private home with the profile that ctest names
// (VIEW_PROFILE; "signed-in" is a copy of the one the ViewProfile fixture built, with the views'
// test server to resume its session against), the host's application object, and the plug-in's
// first two start-up steps run with Quick Test's engine; a case resumes a stored session with
// viewBench.startState(). One engine per process: the singletons of the model manager and the
// application object reach only the first engine made, so each test file runs in a process of
// its own.
#include "NotificationBench.h"
#include "ViewBench.h"
#include "ViewProfile.h"
#include "ViewServer.h"

#include "host/TlApplication.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/TalvoroChat.h"

#include <QElapsedTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <cstdio>
#include <memory>

namespace {

class ViewSetup : public QObject
{
    Q_OBJECT

public:
    explicit ViewSetup(TalvoroChat* aPlugin) : mPlugin(aPlugin) {}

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
        aEngine->rootContext()->setContextProperty(QStringLiteral("viewBench"), mBench.get());
        aEngine->rootContext()->setContextProperty(QStringLiteral("notificationBench"), &mNotifications);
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
    }

private:
    TalvoroChat* mPlugin;
    std::unique_ptr<ViewBench> mBench;
    NotificationBench mNotifications;
    bool mStarted = false;
    bool mConnected = false;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    QString profile = qEnvironmentVariable("VIEW_PROFILE");
    const bool signedIn = profile == QLatin1String("signed-in");
    if (signedIn && !ViewProfile::copyBuilt(profile, home.path())) {
        std::fprintf(stderr, "the profile \"signed-in\" is built by the ViewProfile fixture first\n");
        return 2;
    }
    if (!home.isValid() || !ViewProfile::prepare(home.path(), signedIn ? QString() : profile)) {
        std::fprintf(stderr, "cannot prepare the profile \"%s\"\n", qgetenv("VIEW_PROFILE").constData());
        return 2;
    }
    Tl::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.12.7"));
    std::unique_ptr<ViewServer> server;
    if (signedIn)
        server = std::make_unique<ViewServer>(viewLongChatMessages);
    int status = 0;
    {
        TalvoroChat plugin;
        ViewSetup setup(&plugin);
        if (server)
            setup.notifications().setServer(&server->server());
        status = quick_test_main_with_setup(argc, argv, "views", nullptr, &setup);
    }
    return status;
}

#include "view_test_main.moc"
