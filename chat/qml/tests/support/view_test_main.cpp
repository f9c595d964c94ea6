// The program of the views' QML tests: a private home with the profile that ctest names
// (VIEW_PROFILE), the host's application object, and the plug-in's first two start-up steps run
// with Quick Test's engine. One engine per process: the singletons of the model manager and the
// application object reach only the first engine made, so each test file runs in a process of
// its own.
#include "ViewBench.h"
#include "ViewProfile.h"

#include "host/TlApplication.h"
#include "plugin/TalvoroChat.h"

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

public slots:
    void qmlEngineAvailable(QQmlEngine* aEngine)
    {
        if (mStarted) {
            qFatal("one QML test file per process: the plug-in's singletons serve one engine");
        }
        mStarted = true;
        mPlugin->startServices();
        mPlugin->attachEngine(aEngine);
        mBench = std::make_unique<ViewBench>(mPlugin);
        aEngine->rootContext()->setContextProperty(QStringLiteral("viewBench"), mBench.get());
    }

    void cleanupTestCase() { mBench.reset(); }

private:
    TalvoroChat* mPlugin;
    std::unique_ptr<ViewBench> mBench;
    bool mStarted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid() || !ViewProfile::prepare(home.path(), qEnvironmentVariable("VIEW_PROFILE"))) {
        std::fprintf(stderr, "cannot prepare the profile \"%s\"\n", qgetenv("VIEW_PROFILE").constData());
        return 2;
    }
    Tl::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.12.7"));
    int status = 0;
    {
        TalvoroChat plugin;
        ViewSetup setup(&plugin);
        status = quick_test_main_with_setup(argc, argv, "views", nullptr, &setup);
    }
    return status;
}

#include "view_test_main.moc"
