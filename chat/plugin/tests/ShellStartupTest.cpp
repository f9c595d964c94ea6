// The shell's services as the plug-in's start-up installs and registers them: the plug-in object
// initialised in a host application object on the offscreen platform, over a private home.
#include "plugin/AIManager.h"
#include "plugin/ClipboardHelper.h"
#include "plugin/CryptoManager.h"
#include "plugin/DockBadgeUtility.h"
#include "plugin/Flavor.h"
#include "plugin/SettingsManager.h"
#include "plugin/SystemTrayManager.h"
#include "plugin/TalvoroChat.h"
#include "plugin/ThemeManager.h"
#include "plugin_test_support.h"

#include "desktop/AutoStart.h"
#include "host/TlApplication.h"
#include "host/TlEvent.h"
#include "managers/ShellServices.h"
#include "migration/WindowsDbMigrator.h"
#include "plugin/OpenAIRepository.h"
#include "services/ArtificialIntelligenceAPI.h"
#include "services/WebMetadataFetcher.h"

#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

// Forwards to the plug-in's getRoot(), so that the window test can get hold of the object the
// plug-in built. It stands outside the unnamed namespace, which gives it a name that other
// translation units can refer to.
class TalvoroChatTestAccess
{
public:
    static QObject* root(const TalvoroChat& aPlugin) { return aPlugin.getRoot(); }
};

namespace {

// Runs the plug-in's start-up once per process, before the first test. The outcome is kept in
// static members because the tests have no pointer to this object.
class StartupEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mHome = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(mHome->isValid());
        plugintest::usePrivateHome(mHome->path());
        // Qt's application classes take argc by reference and keep using argv, so both must live
        // as long as the application object. As statics they outlast SetUp().
        static int argc = 1;
        static char name[] = "plugin_startup_tests";
        static char* argv[] = {name, nullptr};
        Tl::Application::Options options;
        options.lockFolder = mHome->path() + QStringLiteral("/locks");
        mApp = std::make_unique<Tl::Application>(argc, argv, options);
        // A default-constructed QSettings and the standard data locations are derived from the
        // organisation and application names, so both names are set before the plug-in starts.
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        // The host's own name until the plug-in names the application.
        QCoreApplication::setApplicationName(QStringLiteral("tlhost"));
        plugin = new TalvoroChat;
        // The result is stored and not asserted here; the tests assert it first, so a failed
        // start-up is reported by the tests that depend on it.
        started = plugin->initialize();
    }
    void TearDown() override
    {
        // The order matters: the plug-in goes while the application object still exists, and the
        // home folder goes last, since QTemporaryDir deletes the folder when it is destroyed.
        delete plugin;
        plugin = nullptr;
        mApp.reset();
        mHome.reset();
    }

    static inline TalvoroChat* plugin = nullptr;
    static inline bool started = false;

private:
    // Declared before mApp and therefore destroyed after it, which keeps the lock folder in place
    // for the application's whole life even if TearDown() does not run.
    std::unique_ptr<QTemporaryDir> mHome;
    std::unique_ptr<Tl::Application> mApp;
};

// Registration happens during static initialisation, so it is in place before the tests run.
// GoogleTest takes ownership of the environment and deletes it; the constant exists to force the
// call.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

TEST(ShellStartup, InstallsTheShellServicesAndNamesTheApplication)
{
    ASSERT_TRUE(StartupEnvironment::started);
    EXPECT_EQ(ShellServices::settingsManager(), SettingsManager::getInstance());
    EXPECT_EQ(ShellServices::cryptoManager(), CryptoManager::getInstance());
    EXPECT_EQ(ShellServices::dockBadge(), DockBadgeUtility::getInstance());
    // Link previews are fetched by the network services' fetcher.
    const std::unique_ptr<WebMetadataFetcherInterface> fetcher = ShellServices::makeWebMetadataFetcher();
    // The factory returns the interface, so the dynamic type is what tells the network services'
    // fetcher from another implementation.
    EXPECT_NE(dynamic_cast<WebMetadataFetcher*>(fetcher.get()), nullptr);
    EXPECT_EQ(QCoreApplication::applicationName(), Flavor::chatAppName());
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull()) << "the edition's icon";
    // The previous client's data can be imported.
    const std::unique_ptr<DbMigrator> importer(DbMigratorFactory::make(nullptr));
    EXPECT_NE(dynamic_cast<WindowsDbMigrator*>(importer.get()), nullptr);
}

TEST(ShellStartup, AppliesTheAutostartSettingAndLogsTheLevel)
{
    ASSERT_TRUE(StartupEnvironment::started);
    // On by default: the start-up wrote the entry.
    EXPECT_TRUE(desktop::AutoStartEntry(QCoreApplication::applicationFilePath()).exists());
    // QSettings() is built after the start-up and so reads the store that belongs to the name the
    // plug-in gave the application, not to "tlhost".
    EXPECT_TRUE(QSettings().value(QStringLiteral("Advanced/autoStartup")).toBool());

    // Qt puts the writable location first in this list, so first() is the folder where the log
    // file is expected.
    const QString data = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first();
    QFile log(data + QStringLiteral("/log/chat_") +
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(log.readAll().contains("Logger initialized with level: Info"));
}

TEST(ShellStartup, RegistersTheServicesForQml)
{
    ASSERT_TRUE(StartupEnvironment::started);
    // A fresh engine, not one of the plug-in's: QML type registration is process-wide, so the
    // imports resolve here only if the start-up has registered them.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Four of the types are named as singletons; ClipboardHelper is instantiated with braces, so
    // it must be registered as a creatable type. A missing module or a wrong kind of registration
    // makes create() return null.
    component.setData("import QtQml\n"
                      "import velkora.themeManager 1.0\n"
                      "import velkora.settingsManager 1.0\n"
                      "import velkora.systemTrayManager 1.0\n"
                      "import velkora.clipboardHelper 1.0\n"
                      "import velkora.flvrConsts 1.0\n"
                      "QtObject {\n"
                      "  property var theme: ThemeManager\n"
                      "  property var settings: SettingsManager\n"
                      "  property var tray: SystemTrayManager\n"
                      "  property var flavor: FlvrConsts\n"
                      "  property var clipboard: ClipboardHelper {}\n"
                      "}\n",
                      QUrl());
    // The caller owns the created object. It is declared after the engine and the component, so it
    // is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("theme").value<QObject*>(), ThemeManager::getInstance());
    EXPECT_EQ(object->property("settings").value<QObject*>(), SettingsManager::getInstance());
    EXPECT_EQ(object->property("tray").value<QObject*>(), SystemTrayManager::getInstance());
    EXPECT_EQ(object->property("flavor").value<QObject*>(), Flavor::getInstance());
    EXPECT_NE(qobject_cast<ClipboardHelper*>(object->property("clipboard").value<QObject*>()), nullptr);
    // The engine owns none of the process-wide objects it was handed.
    EXPECT_EQ(QJSEngine::objectOwnership(SystemTrayManager::getInstance()), QJSEngine::CppOwnership);

    // The tray shows the edition's icon and name.
    EXPECT_FALSE(SystemTrayManager::getInstance()->trayIcon()->icon().isNull());
    EXPECT_EQ(SystemTrayManager::getInstance()->trayIcon()->toolTip(), QStringLiteral("Sendaro"));
}

// The writing aids' singleton: the process-wide manager, kept by native code.
TEST(ShellStartup, RegistersTheWritingAidsForQml)
{
    ASSERT_TRUE(StartupEnvironment::started);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\n"
                      "import velkora.aiManager 1.0\n"
                      "QtObject {\n"
                      "  property var ai: AIManager\n"
                      "  property bool available: AIManager.modelAIAvailable\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("ai").value<QObject*>(), AIManager::getInstance());
    // The QML binding read the property through the singleton, so this also shows that
    // modelAIAvailable is readable from QML.
    EXPECT_TRUE(object->property("available").toBool());
    EXPECT_EQ(QJSEngine::objectOwnership(AIManager::getInstance()), QJSEngine::CppOwnership);
    // Its prompt layer is the network services' one, over its own chat-completion client.
    const auto layers = AIManager::getInstance()->findChildren<OpenAIRepository*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(layers.size(), 1);
    // findChildren() matches derived classes too, so the class name is compared to rule out a
    // subclass standing in for the repository.
    EXPECT_STREQ(layers.first()->metaObject()->className(), "OpenAIRepository");
    EXPECT_EQ(
        AIManager::getInstance()->findChildren<ArtificialIntelligenceAPI*>(Qt::FindDirectChildrenOnly).size(),
        1);
}

TEST(ShellStartup, SaveWindowStoresTheMainWindowsGeometry)
{
    ASSERT_TRUE(StartupEnvironment::started);
    auto* window = qobject_cast<QQuickWindow*>(TalvoroChatTestAccess::root(*StartupEnvironment::plugin));
    ASSERT_NE(window, nullptr);
    window->setGeometry(70, 80, 640, 420);
    // The event queue takes ownership of the posted event, which is why it is allocated with new.
    // sendPostedEvents() then delivers it at once, without a running event loop, so the settings
    // can be read right after.
    QCoreApplication::postEvent(QCoreApplication::instance(), new Tl::Event(Tl::Event::SaveWindow, {}));
    QCoreApplication::sendPostedEvents();
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Geometry/window/x")).toInt(), 70);
    EXPECT_EQ(settings.value(QStringLiteral("Geometry/window/y")).toInt(), 80);
    EXPECT_EQ(settings.value(QStringLiteral("Geometry/window/width")).toInt(), 640);
    EXPECT_EQ(settings.value(QStringLiteral("Geometry/window/height")).toInt(), 420);

    // The stored place comes back through the settings manager.
    window->setGeometry(0, 0, 300, 200);
    // The window was moved to 0, 0 with size 300 by 200 first; without that the comparison below
    // would pass even if nothing were restored.
    SettingsManager::getInstance()->restoreWindowGeometry(window);
    EXPECT_EQ(window->geometry(), QRect(70, 80, 640, 420));
}

} // namespace
