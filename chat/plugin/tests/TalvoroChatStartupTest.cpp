// The plug-in's start-up in the test process: the host's application object, the real model
// manager and database worker on its thread, the QML engine with the module's main window.
#include "host/TlApplication.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/AudioPlaybackController.h"
#include "models/Call.h"
#include "models/Contact.h"
#include "models/ContactProxyList.h"
#include "models/ZevUtility.h"
#include "plugin/CallManager.h"
#include "plugin/ChatWindowManager.h"
#include "plugin/ClipboardHelper.h"
#include "plugin/DependencyFactory.h"
#include "plugin/Flavor.h"
#include "plugin/NotificationManager.h"
#include "plugin/SettingsManager.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/SystemTrayManager.h"
#include "plugin/TalvoroChat.h"
#include "plugin/ThemeManager.h"
#include "plugin_test_support.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QThread>

// Gives the tests mEngine and mFactory. engine() yields null both when no engine exists and when
// it is not a QQmlApplicationEngine, so callers that go on to use it check the result or a window
// taken from it.
class TalvoroChatTestAccess
{
public:
    static QQmlApplicationEngine* engine(TalvoroChat& aPlugin)
    {
        return qobject_cast<QQmlApplicationEngine*>(aPlugin.mEngine);
    }
    static DependencyFactory* factory(TalvoroChat& aPlugin) { return aPlugin.mFactory; }
};

namespace {

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new plugintest::ShellEnvironment<Tl::Application>);

// Qt's log messages while the capture lives.
class QtMessages
{
public:
    QtMessages()
    {
        // Set before the handler is installed, so the first message already finds its capture. The
        // destructor goes the other way round: it puts the previous handler back and then clears
        // the pointer.
        sCurrent = this;
        mPrevious = qInstallMessageHandler(&QtMessages::handle);
    }
    ~QtMessages()
    {
        qInstallMessageHandler(mPrevious);
        sCurrent = nullptr;
    }
    QStringList all;

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& aText)
    {
        // Only the text is kept. Type and context are dropped and nothing is passed on to the
        // previous handler, so captured messages do not appear in the test output.
        if (sCurrent)
            sCurrent->all.append(aText);
    }
    static inline QtMessages* sCurrent = nullptr;
    QtMessageHandler mPrevious = nullptr;
};

// Creates a QML snippet with the plug-in's engine; the object, or null with the errors.
std::unique_ptr<QObject> create(QQmlEngine& aEngine, const QByteArray& aSource, QString* aErrors = nullptr)
{
    QQmlComponent component(&aEngine);
    component.setData(aSource, QUrl(QStringLiteral("qrc:/probe.qml")));
    // A source that does not compile gives a null object here rather than a crash. The error text
    // is read after this call, so it covers compile errors as well as errors from creation, and it
    // overwrites what an earlier call left in aErrors.
    std::unique_ptr<QObject> object(component.create());
    if (aErrors)
        *aErrors = component.errorString();
    return object;
}

TEST(TalvoroChatStartup, InitializeRegistersFlagsTypesAndTheMainWindow)
{
    auto* app = qobject_cast<Tl::Application*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    auto plugin = std::make_unique<TalvoroChat>();
    ASSERT_TRUE(plugin->initialize());
    QQmlApplicationEngine* engine = TalvoroChatTestAccess::engine(*plugin);
    ASSERT_NE(engine, nullptr);
    // Being a child of the plug-in, the engine is deleted with it at the latest.
    EXPECT_EQ(engine->parent(), plugin.get());

    EXPECT_EQ(app->eventDispatcher(), plugin.get());
    // The plug-in answers SaveWindow itself, while the three events in the loop below go to the
    // state manager.
    EXPECT_EQ(plugin->eventHandler(Tl::Event::SaveWindow), plugin.get());
    for (Tl::Event::Type type : {Tl::Event::Finished, Tl::Event::StartFailed, Tl::Event::RunningConf})
        EXPECT_EQ(plugin->eventHandler(type), StateManagerKeld::getInstance()) << int(type);
    EXPECT_EQ(ShellServices::stateManager(), StateManagerKeld::getInstance());
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Sendaro"));
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_EQ(ShellServices::settingsManager(), SettingsManager::getInstance());
    ASSERT_NE(ModelManager::getInstance(), nullptr);

    const std::vector<std::pair<const char*, bool>> flags = {{"AI_FUNCTIONALITIES", true},
                                                             {"Q_OS_LINUX", false},
                                                             {"Q_OS_MACOS", false},
                                                             {"HAS_NATIVE_NOTIFICATIONS", false}};
    for (const auto& [name, value] : flags) {
        const QVariant flag = engine->rootContext()->contextProperty(QString::fromLatin1(name));
        // A context property that was never set comes back as an invalid QVariant, whose toBool()
        // is also false. Checking the type tells a flag registered as false from a missing one,
        // which matters for three of the four rows.
        EXPECT_EQ(flag.metaType(), QMetaType::fromType<bool>()) << name;
        EXPECT_EQ(flag.toBool(), value) << name;
    }
    const QStringList imports = engine->importPathList();
    // The resource path is accepted in either spelling, with the plain colon or with the qrc
    // scheme.
    EXPECT_TRUE(imports.contains(QStringLiteral(":/pavokit/qml")) ||
                imports.contains(QStringLiteral("qrc:/pavokit/qml")))
        << imports.join(' ').toStdString();

    // The notification manager was made with the plug-in's engine, before the main component.
    EXPECT_EQ(NotificationManager::getInstance()->engine(), engine);

    // The main component of the module "chat": a window with the edition's name.
    ASSERT_EQ(engine->rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Sendaro"));

    // The singletons, at 1.0, are the process-wide objects and stay native-owned.
    struct Singleton
    {
        const char* uri;
        const char* name;
        QObject* object;
    };
    const std::vector<Singleton> singletons = {
        {"velkora.application", "TLApp", app},
        {"velkora.stateManagerKeld", "StateManagerKeld", StateManagerKeld::getInstance()},
        {"velkora.modelManager", "ModelManager", ModelManager::getInstance()},
        {"velkora.themeManager", "ThemeManager", ThemeManager::getInstance()},
        {"velkora.settingsManager", "SettingsManager", SettingsManager::getInstance()},
        {"velkora.notificationManager", "NotificationManager", NotificationManager::getInstance()},
        {"velkora.callManager", "CallManager", CallManager::getInstance()},
        {"velkora.systemTrayManager", "SystemTrayManager", SystemTrayManager::getInstance()},
        {"velkora.zevUtility", "ZevUtility", ZevUtility::getInstance()},
        {"velkora.flvrConsts", "FlvrConsts", Flavor::getInstance()},
    };
    // Each row becomes a small QML document. For the first one it imports velkora.application 1.0
    // and binds the property probe to TLApp, so a wrong module, version or name leaves the object
    // null with the reason in errors.
    for (const Singleton& row : singletons) {
        SCOPED_TRACE(row.name);
        QString errors;
        auto probe = create(*engine,
                            QByteArray("import QtQml\nimport ") + row.uri +
                                " 1.0\nQtObject { property QtObject probe: " + row.name + " }",
                            &errors);
        ASSERT_NE(probe, nullptr) << errors.toStdString();
        // Comparing pointers shows that QML sees the very object C++ uses, not a second instance
        // made by the engine.
        EXPECT_EQ(probe->property("probe").value<QObject*>(), row.object);
        // With C++ ownership the QML garbage collector never deletes the object, which native code
        // still points to.
        EXPECT_EQ(QJSEngine::objectOwnership(row.object), QJSEngine::CppOwnership);
    }
    QString errors;
    // Reads through two levels, from the application singleton to its settings object and on to a
    // number, so the settings type must be usable from QML too.
    auto scale = create(*engine,
                        "import QtQml\nimport velkora.application 1.0\nQtObject { property real probe: "
                        "TLApp.settings.scaleFactor }",
                        &errors);
    ASSERT_NE(scale, nullptr) << errors.toStdString();
    EXPECT_DOUBLE_EQ(scale->property("probe").toDouble(), 100.0);

    // The clipboard helper, a type each view creates.
    auto clipboard = create(*engine,
                            "import QtQml\nimport velkora.clipboardHelper 1.0\n"
                            "QtObject { property QtObject probe: ClipboardHelper {} }",
                            &errors);
    ASSERT_NE(clipboard, nullptr) << errors.toStdString();
    // The cast fails on null as well as on a foreign type, so this one check covers both.
    EXPECT_NE(qobject_cast<ClipboardHelper*>(clipboard->property("probe").value<QObject*>()), nullptr);

    // The types of "velkora.types" 1.0.
    auto types = create(*engine,
                        "import QtQml\nimport velkora.types 1.0\nQtObject {\n"
                        "  property Call call: Call {}\n  property Contact contact: Contact {}\n"
                        "  property ContactProxyList contacts: ContactProxyList {}\n}",
                        &errors);
    ASSERT_NE(types, nullptr) << errors.toStdString();
    EXPECT_NE(qobject_cast<Call*>(types->property("call").value<QObject*>()), nullptr);
    EXPECT_NE(qobject_cast<Contact*>(types->property("contact").value<QObject*>()), nullptr);
    EXPECT_NE(qobject_cast<ContactProxyList*>(types->property("contacts").value<QObject*>()), nullptr);
    // Message is known to the module but cannot be created from QML. The result is null, and the
    // text checked next shows that it was refused for that reason and not as an unknown type.
    EXPECT_EQ(create(*engine, "import velkora.types 1.0\nMessage {}", &errors), nullptr);
    EXPECT_TRUE(errors.contains(QStringLiteral("Message is a data-only type"))) << errors.toStdString();
    // Version 1.0 is the one registered.
    EXPECT_EQ(create(*engine, "import QtQml\nimport velkora.types 2.0\nQtObject {}", &errors), nullptr);

    // The voice player pauses when a chat's window or the main window's chat closes.
    DependencyFactory* factory = TalvoroChatTestAccess::factory(*plugin);
    // disconnect() returns true only if such a connection existed, which makes it a test for the
    // wiring. It also removes the connection, so these two checks come last, when nothing after
    // them needs the player to pause.
    EXPECT_TRUE(QObject::disconnect(factory->chatWindowManager(), &ChatWindowManager::chatWindowClosed,
                                    factory->audioPlaybackController(), &AudioPlaybackController::pauseChat));
    EXPECT_TRUE(QObject::disconnect(ModelManager::getInstance(), &ModelManager::mainChatClosed,
                                    factory->audioPlaybackController(), &AudioPlaybackController::pauseChat));
}

TEST(TalvoroChatStartup, SaveWindowStoresTheMainWindowsGeometryAndWithoutOneNothing)
{
    // Starts from an empty store, since a width saved earlier would defeat the checks below that
    // the key is absent.
    plugintest::clearStore();
    {
        // This plug-in is never initialized and so has no main window. The event is still logged,
        // as exactly one message, but no geometry is written.
        TalvoroChat idle;
        QtMessages messages;
        Tl::Event save(Tl::Event::SaveWindow, {});
        // sendEvent() delivers before it returns, so the log and the settings can be checked right
        // away without running an event loop.
        QCoreApplication::sendEvent(&idle, &save);
        EXPECT_EQ(messages.all.size(), 1);
        EXPECT_TRUE(messages.all.value(0).startsWith(QStringLiteral("Received Custom Event:")));
        EXPECT_FALSE(QSettings().contains(QStringLiteral("Geometry/window/width")));
    }
    TalvoroChat plugin;
    ASSERT_TRUE(plugin.initialize());
    // value(0) gives null for an empty list where first() would be undefined, so a missing window
    // ends in the assertion below.
    auto* window = qobject_cast<QQuickWindow*>(TalvoroChatTestAccess::engine(plugin)->rootObjects().value(0));
    ASSERT_NE(window, nullptr);
    window->setGeometry(120, 140, 700, 500);
    // Another event type is only logged.
    Tl::Event other(Tl::Event::Finished, {QStringLiteral("conf")});
    // Sent straight to the plug-in, past the handler lookup that would name the state manager for
    // Finished. The window already has its new size, so a handler that saved on any event would be
    // caught here.
    QCoreApplication::sendEvent(&plugin, &other);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Geometry/window/width")));
    Tl::Event save(Tl::Event::SaveWindow, {});
    QCoreApplication::sendEvent(&plugin, &save);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Geometry/window/width")).toInt(), 700);
    EXPECT_EQ(settings.value(QStringLiteral("Geometry/window/height")).toInt(), 500);
}

TEST(TalvoroChatStartup, AFailedMainComponentEndsTheEventLoopWithMinusOne)
{
    TalvoroChat plugin;
    ASSERT_TRUE(plugin.initialize());
    QQmlApplicationEngine* engine = TalvoroChatTestAccess::engine(plugin);
    // Emits the engine's signal by name, in this thread and before exec() starts. An exit
    // requested before the loop runs is lost, so the -1 can only arrive if the reaction is queued.
    // If nothing ended the loop, the test would hang in exec().
    QMetaObject::invokeMethod(engine, "objectCreationFailed", Qt::DirectConnection,
                              Q_ARG(QUrl, QUrl(QStringLiteral("qrc:/qt/qml/chat/Main.qml"))));
    EXPECT_EQ(QCoreApplication::exec(), -1);
}

TEST(TalvoroChatStartup, DestructionStopsTheDatabaseThreadAndDeletesTheWorkerOnIt)
{
    auto plugin = std::make_unique<TalvoroChat>();
    ASSERT_TRUE(plugin->initialize());
    DependencyFactory* factory = TalvoroChatTestAccess::factory(*plugin);
    QThread* thread = factory->dbThread();
    ASSERT_TRUE(thread->isRunning());
    // The worker lives on the database thread, so its queued slots and a deferred delete run
    // there.
    EXPECT_EQ(factory->dbManager()->thread(), thread);
    EXPECT_EQ(factory->chatWindowManager()->parent(), factory);
    EXPECT_EQ(factory->audioPlaybackController()->parent(), factory);
    EXPECT_TRUE(thread->objectName().isEmpty());
    // Written on the database thread and read on this one, hence atomic.
    std::atomic<QThread*> deletedOn{nullptr};
    // destroyed is emitted by the thread that runs the destructor, and the direct connection runs
    // the lambda in that same thread. A queued one would not record where the deletion took place.
    QObject::connect(
        factory->dbManager(), &QObject::destroyed, factory->dbManager(),
        [&deletedOn] { deletedOn = QThread::currentThread(); }, Qt::DirectConnection);

    // Captured only from here on, so the start-up messages stay out of the comparison.
    QtMessages messages;
    plugin.reset();
    // Holds only if the plug-in's destructor waits until the worker is gone. A null value here
    // would mean that it had returned earlier.
    EXPECT_EQ(deletedOn.load(), thread);
    const QStringList expected = {
        QStringLiteral("Destroy TalvoroChat"),
        QStringLiteral("DependencyFactory: Shutting down..."),
        QStringLiteral("DependencyFactory: Stopping thread for DBManager..."),
        QStringLiteral("DependencyFactory: Thread stopped"),
        QStringLiteral("DependencyFactory: Shutdown complete"),
    };
    QStringList shell;
    // Other messages may come in between during shutdown, so only the lines with the two prefixes
    // are kept. Their order is compared too: the thread has to be reported stopped before the
    // shutdown is reported complete.
    for (const QString& line : messages.all) {
        if (line.startsWith(QStringLiteral("Destroy")) ||
            line.startsWith(QStringLiteral("DependencyFactory")))
            shell.append(line);
    }
    EXPECT_EQ(shell, expected) << messages.all.join('\n').toStdString();
}

TEST(TalvoroChatStartup, DestructionBeforeInitializeOnlySaysSo)
{
    auto plugin = std::make_unique<TalvoroChat>();
    QtMessages messages;
    plugin.reset();
    // The whole capture is compared without a filter, so a single DependencyFactory line, or any
    // other message, would fail the test.
    EXPECT_EQ(messages.all, QStringList{QStringLiteral("Destroy TalvoroChat")});
}

} // namespace
