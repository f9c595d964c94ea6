#include "plugin/TalvoroChat.h"

// The writing aids.
#include "plugin/AIManager.h"

#include "common/Logger.h"
#include "host/TlApplication.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "managers/ShellServices.h"
#include "migration/WindowsDbMigrator.h"
#include "models/AudioPlaybackController.h"
#include "models/Call.h"
#include "models/Contact.h"
#include "models/ContactProxyList.h"
#include "models/Message.h"
#include "models/ZevUtility.h"
#include "plugin/AvatarRings.h"
#include "plugin/EmojiLine.h"
#include "plugin/CallManager.h"
#include "plugin/ChatWindowManager.h"
#include "plugin/ClipboardHelper.h"
#include "plugin/CryptoManager.h"
#include "plugin/DependencyFactory.h"
#include "plugin/DockBadgeUtility.h"
#include "plugin/Flavor.h"
#include "plugin/NotificationManager.h"
#include "plugin/SecUtility.h"
#include "plugin/SessionsManager.h"
#include "plugin/SettingsManager.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/SystemTrayManager.h"
#include "plugin/TextWidths.h"
#include "plugin/ThemeManager.h"
#include "plugin/ZevProtect.h"
#include "services/WebMetadataFetcher.h"
#include "storage/Replica.h"

#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQml>

#include <spdlog/spdlog.h>

#include <memory>
#include <utility>

// The QML module's registration, generated with the module; the plug-in exports it under its
// plain name as well.
void qml_register_types_chat();
extern "C" Q_DECL_EXPORT void talvoroRegisterChatModule() __asm__("qml_register_types_chat");
extern "C" void talvoroRegisterChatModule()
{
    ::qml_register_types_chat();
}
// The same for the emoji picker's module.
void qml_register_types_im_pavo_EmojiPicker();
extern "C" Q_DECL_EXPORT void
talvoroRegisterEmojiPickerModule() __asm__("qml_register_types_im_pavo_EmojiPicker");
extern "C" void talvoroRegisterEmojiPickerModule()
{
    ::qml_register_types_im_pavo_EmojiPicker();
}

namespace {

// A provider hands the engine a process-wide object: the engine must never delete it.
template <typename T> QObject* keptByNativeCode(T* aObject)
{
    QJSEngine::setObjectOwnership(aObject, QJSEngine::CppOwnership);
    return aObject;
}

template <typename T>
void registerSingletonProvider(const char* aUri, const char* aName, T* (*aGetInstance)())
{
    qmlRegisterSingletonType<T>(aUri, 1, 0, aName, [aGetInstance](QQmlEngine*, QJSEngine*) -> QObject* {
        return keptByNativeCode(aGetInstance());
    });
}

// The views' network access: qrc: and file: addresses only. A request for any other scheme is
// turned into one for an empty address, which fails at once without a connection.
class LocalOnlyNetworkAccess : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation aOperation, const QNetworkRequest& aRequest,
                                 QIODevice* aData) override
    {
        const QString scheme = aRequest.url().scheme();
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("file"))
            return QNetworkAccessManager::createRequest(aOperation, aRequest, aData);
        spdlog::warn("QML network request refused: scheme \"{}\"", scheme.toStdString());
        return QNetworkAccessManager::createRequest(aOperation, QNetworkRequest(QUrl()), aData);
    }
};

class LocalOnlyNetworkAccessFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager* create(QObject* aParent) override { return new LocalOnlyNetworkAccess(aParent); }
};

} // namespace

// One factory for the process: an engine keeps a pointer to it and never deletes it.
QQmlNetworkAccessManagerFactory* TalvoroChat::localOnlyNetworkAccessFactory()
{
    static LocalOnlyNetworkAccessFactory factory;
    return &factory;
}

TalvoroChat::TalvoroChat(QObject* aParent) : Tl::EventDispatcher(aParent) {}

TalvoroChat::~TalvoroChat()
{
    qDebug() << "Destroy TalvoroChat";
    StateManagerKeld::shutdownEngine();
    if (mOwnedEngine)
        mOwnedEngine->deleteLater();
}

bool TalvoroChat::initialize()
{
    QCoreApplication* instance = QCoreApplication::instance();
    if (!instance) {
        qFatal("Internal Error: No TalvoroApplication");
        return false;
    }
    // The running mode is a member of the host's class: only that class has one.
    auto* app = qobject_cast<Tl::Application*>(instance);
    if (!app) {
        qFatal("Internal Error: No TalvoroApplication");
        return false;
    }
    if (app->runningMode() != 0) {
        qFatal("Internal Error: Wrong running mode");
        return false;
    }
    qDebug().noquote() << "Run" << Flavor::chatAppName();

    mOwnedEngine = new QQmlApplicationEngine(this);
    startReadingMain(mOwnedEngine);
    startServices();
    attachEngine(mOwnedEngine);
    loadMain();
    finishStart();
    return true;
}

// The engine's loader thread reads the main window's documents (and the modules they import)
// while this thread starts the services; loadMain then waits for what is left of the reading.
// Only the types are needed for that: the singletons are made when the window is.
void TalvoroChat::startReadingMain(QQmlEngine* aEngine)
{
    Q_ASSERT(aEngine && !mEngine);
    registerEngineTypes(aEngine);
    mMainReading = new QQmlComponent(aEngine, mainUrl(), QQmlComponent::Asynchronous, this);
}

void TalvoroChat::registerEngineTypes(QQmlEngine* aEngine)
{
    if (mTypesRegistered)
        return;
    mTypesRegistered = true;
    registerQmlTypes(QCoreApplication::instance());
    aEngine->addImportPath(QStringLiteral(":/pavokit/qml"));
}

QUrl TalvoroChat::mainUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/chat/Main.qml"));
}

void TalvoroChat::startServices()
{
    auto* app = qobject_cast<Tl::Application*>(QCoreApplication::instance());
    Q_ASSERT(app);
    app->setEventDispatcher(this);
    QGuiApplication::setWindowIcon(QIcon(Flavor::iconResourcePath()));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(Flavor::chatAppName());

    mFactory = new DependencyFactory(this);
    installShellServices();
    // The import of the previous client's data, offered while nobody is signed in and no chat
    // database exists; it keeps its new database key in the secure storage.
    installWindowsDbMigrator({[](const std::string& aKey) { return SecUtility().containsSecret(aKey); },
                              [](const std::string& aKey) { return SecUtility().loadSecret(aKey); },
                              [](const std::string& aKey, const std::string& aValue) {
                                  return SecUtility().saveSecret(aKey, aValue);
                              }},
                             &zev_protect_decrypt);
    ModelManager::init(mFactory->dbManager(), mFactory->chatWindowManager());
    StateManagerKeld::init(mFactory->dbManager());
    ModelManager::getInstance()->setAudioPlaybackController(QPointer(mFactory->audioPlaybackController()));
    connect(mFactory->chatWindowManager(), &ChatWindowManager::chatWindowClosed,
            mFactory->audioPlaybackController(), &AudioPlaybackController::pauseChat);
    connect(ModelManager::getInstance(), &ModelManager::mainChatClosed, mFactory->audioPlaybackController(),
            &AudioPlaybackController::pauseChat);
    SettingsManager::getInstance()->applyAutoStartup();
}

void TalvoroChat::attachEngine(QQmlEngine* aEngine)
{
    Q_ASSERT(aEngine && mFactory);
    mEngine = aEngine;
    registerEngineTypes(aEngine);
    QQmlContext* root = mEngine->rootContext();
    root->setContextProperty(QStringLiteral("AI_FUNCTIONALITIES"), true);
    root->setContextProperty(QStringLiteral("Q_OS_LINUX"), false);
    root->setContextProperty(QStringLiteral("Q_OS_MACOS"), false);
    root->setContextProperty(QStringLiteral("HAS_NATIVE_NOTIFICATIONS"), false);
    // The views show peer text; whatever markup slips into it must not reach the network.
    mEngine->setNetworkAccessManagerFactory(localOnlyNetworkAccessFactory());
    NotificationManager::getInstance(mEngine);
    // A new device on the account is announced as a service notice.
    SessionsManager::getInstance()->setServiceNotifier([](QString aTitle, QString aText) {
        if (NotificationManager* notifications = NotificationManager::getInstance())
            notifications->notifyService(aTitle, aText);
    });
    mFactory->setEngine(mEngine);
}

void TalvoroChat::loadMain()
{
    Q_ASSERT(mEngine);
    const QUrl main = mainUrl();
    // The reading started early is the engine's own from here on (its type cache holds it).
    const auto reading = std::unique_ptr<QQmlComponent>(std::exchange(mMainReading, nullptr));
    if (auto* appEngine = qobject_cast<QQmlApplicationEngine*>(mEngine)) {
        // A missing type or a broken document leaves the host without a window: end it.
        connect(
            appEngine, &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
            [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
        appEngine->load(main);
        makeNotificationsWindowAfterFirstFrame();
        return;
    }
    QQmlComponent component(mEngine, main);
    mMain = component.create();
    if (!mMain) {
        qWarning().noquote() << component.errorString();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
        return;
    }
    mMain->setParent(this);
    makeNotificationsWindowAfterFirstFrame();
}

void TalvoroChat::makeNotificationsWindowAfterFirstFrame()
{
    NotificationManager* notifications = NotificationManager::existingInstance();
    if (auto* window = qobject_cast<QQuickWindow*>(getRoot()); notifications && window)
        notifications->makeWindowAfterFirstFrameOf(window);
}

void TalvoroChat::finishStart()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    const QString dataFolder = locations.isEmpty() ? QStringLiteral("./") : locations.first();
    const QString mainLogFolder = dataFolder + QStringLiteral("/log");
    const QString siemLogFolder = dataFolder + QStringLiteral("/siem");
    SettingsManager* settings = SettingsManager::getInstance();
    Logger::getInstance()->initMainLog("chat", settings->logLevelValue(), mainLogFolder.toStdString());
    Logger::getInstance()->initSiemLog("chat", settings->logLevelValue(), siemLogFolder.toStdString());
    spdlog::info("Logger initialized with level: {}", settings->logLevel().toStdString());
    StateManagerKeld::getInstance()->start();

    ZevUtility::deleteOldLogFiles(mainLogFolder, 7);
    ZevUtility::deleteOldLogFiles(siemLogFolder, 7);

    registerEventHandler(Tl::Event::SaveWindow, this);
    registerEventHandler(Tl::Event::Finished, StateManagerKeld::getInstance());
    registerEventHandler(Tl::Event::StartFailed, StateManagerKeld::getInstance());
    registerEventHandler(Tl::Event::RunningConf, StateManagerKeld::getInstance());
}

void TalvoroChat::installShellServices()
{
    ShellServices::setSettingsManager(SettingsManager::getInstance());
    ShellServices::setCryptoManager(CryptoManager::getInstance());
    ShellServices::setDockBadge(DockBadgeUtility::getInstance());
    // Device sessions.
    ShellServices::setSessionsManager(SessionsManager::getInstance());
    // Link previews fetch pages through the network services' fetcher; installed before the
    // model manager starts its link-preview worker. A fetcher the process installed before the
    // start is kept: the views' test program fetches from its loopback web peer that way.
    if (!ShellServices::hasWebMetadataFetcherFactory())
        ShellServices::setWebMetadataFetcherFactory([] { return std::make_unique<WebMetadataFetcher>(); });
}

void TalvoroChat::registerQmlTypes(QObject* aApplication)
{
    qmlRegisterSingletonInstance("velkora.application", 1, 0, "TLApp", keptByNativeCode(aApplication));
    registerSingletonProvider("velkora.stateManagerKeld", "StateManagerKeld", &StateManagerKeld::getInstance);
    // Asked for when the first document uses it: the types may be registered before the
    // services start.
    registerSingletonProvider("velkora.modelManager", "ModelManager", &ModelManager::getInstance);
    registerSingletonProvider("velkora.themeManager", "ThemeManager", &ThemeManager::getInstance);
    registerSingletonProvider("velkora.settingsManager", "SettingsManager", &SettingsManager::getInstance);
    qmlRegisterSingletonType<NotificationManager>("velkora.notificationManager", 1, 0, "NotificationManager",
                                                  [](QQmlEngine* aEngine, QJSEngine*) -> QObject* {
                                                      return keptByNativeCode(
                                                          NotificationManager::getInstance(aEngine));
                                                  });
    registerSingletonProvider("velkora.callManager", "CallManager", &CallManager::getInstance);
    registerSingletonProvider("velkora.systemTrayManager", "SystemTrayManager",
                              &SystemTrayManager::getInstance);
    // Device sessions.
    registerSingletonProvider("velkora.sessionsManager", "SessionsManager", &SessionsManager::getInstance);
    registerSingletonProvider("velkora.zevUtility", "ZevUtility", &ZevUtility::getInstance);
    registerSingletonProvider("velkora.flvrConsts", "FlvrConsts", &Flavor::getInstance);
    qmlRegisterType<ClipboardHelper>("velkora.clipboardHelper", 1, 0, "ClipboardHelper");
    // The avatars' ring and disc.
    AvatarRings::registerType();
    // One-line texts with colour emoji (the chats list's previews).
    EmojiLine::registerType();
    registerSingletonProvider("velkora.textWidths", "TextWidths", &TextWidths::getInstance);
    qmlRegisterType<Call>("velkora.types", 1, 0, "Call");
    qmlRegisterType<Contact>("velkora.types", 1, 0, "Contact");
    qmlRegisterType<ContactProxyList>("velkora.types", 1, 0, "ContactProxyList");
    // Device sessions: QML reads them but cannot make one.
    qmlRegisterType<Replica>("velkora.types", 1, 0, "Replica");
    qmlRegisterUncreatableType<Message>("velkora.types", 1, 0, "Message",
                                        QStringLiteral("Message is a data-only type"));
    // The writing aids.
    registerSingletonProvider("velkora.aiManager", "AIManager", &AIManager::getInstance);
}

void TalvoroChat::customEvent(QEvent* aEvent)
{
    qDebug() << "Received Custom Event:" << aEvent;
    if (static_cast<int>(aEvent->type()) != Tl::Event::SaveWindow)
        return;
    if (auto* window = qobject_cast<QQuickWindow*>(getRoot()))
        SettingsManager::getInstance()->saveWindowGeometry(window);
}

QObject* TalvoroChat::getRoot() const
{
    if (mMain)
        return mMain;
    auto* appEngine = qobject_cast<QQmlApplicationEngine*>(mEngine);
    if (!appEngine || appEngine->rootObjects().isEmpty())
        return nullptr;
    return appEngine->rootObjects().first();
}
