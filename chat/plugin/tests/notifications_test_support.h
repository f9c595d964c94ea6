#pragma once
// What the notification and incoming-call tests share. Qt Multimedia meets the sound server once
// per process, so every case runs in a process of its own (as ctest runs them) and makes its
// world first: a PulseAudio daemon with a null sink (or none), the offscreen QGuiApplication on
// GStreamer, a private settings store, the database worker on its thread, the model manager and
// the state manager; then the notification manager with a QML engine (or without one).
#include "MediaTestSupport.h"

#include "bridge/KeldEngineInterface.h"
#include "host/TlApplication.h"

#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/Contact.h"
#include "models/ContactChat.h"
#include "models/ContactList.h"
#include "plugin/CallManager.h"
#include "plugin/NotificationManager.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class StateManagerKeldTestAccess
{
public:
    static KeldEngineInterface* engine(StateManagerKeld& aState) { return aState.mEngine; }
    static void signIn(StateManagerKeld& aState, int aDBID)
    {
        aState.mCurrentUser = std::make_shared<Contact>();
        aState.mCurrentUser->setDBID(aDBID);
    }
    // The sign-in itself belongs to the sign-in tests: these sign the engine bridge in directly, so
    // the state manager's reply and disconnection slots are detached (an accepted reply without an
    // account record would otherwise disconnect).
    static void detachSignIn(StateManagerKeld& aState)
    {
        QObject::disconnect(aState.mEngine, &KeldEngineInterface::AuthReplyReceived, &aState, nullptr);
        QObject::disconnect(aState.mEngine, &KeldEngineInterface::DisconnectionErrorReceived, &aState,
                            nullptr);
    }
    static void setProfileReplyWait(StateManagerKeld& aState, int aMs) { aState.mProfileReplyWaitMs = aMs; }
    static void setSupervisor(StateManagerKeld& aState, bool aSupervisor)
    {
        aState.mConfSupervisor = aSupervisor;
    }
    static void setChatInView(StateManagerKeld& aState, bool aInView)
    {
        aState.mAppActive = aInView;
        aState.mChatViewVisible = aInView;
    }
    static void observe(StateManagerKeld& aState,
                        std::function<void(const char*, const QVariantList&)> aObserver)
    {
        aState.mNotYetObserver = std::move(aObserver);
    }
};

class ModelManagerTestAccess
{
public:
    // A chat the model manager knows: what getPossibleContactWithDBID finds for its DBID.
    static std::shared_ptr<Contact> addChat(ModelManager& aManager, int aChat, const QString& aName,
                                            bool aGroup)
    {
        auto contact = std::make_shared<Contact>();
        contact->setDBID(aChat);
        contact->setName(aName);
        contact->setDisplayName(aName);
        contact->setIsGroup(aGroup);
        auto chat = std::make_shared<ContactChat>(contact);
        aManager.chatsByDBID.insert(aChat, chat);
        return chat;
    }
    // The group's member list as the model manager keeps it.
    static void setGroupMembers(ModelManager& aManager, int aGroup,
                                const QList<std::shared_ptr<Contact>>& aMembers)
    {
        auto list = std::make_shared<ContactList>();
        for (const std::shared_ptr<Contact>& member : aMembers)
            list->addContact(member);
        aManager.groupMembers.insert(aGroup, {list, nullptr});
    }
    // The chat's messages are loaded, and it is the main window's chat.
    static void openInMainWindow(ModelManager& aManager, int aChat)
    {
        aManager.createMessageListForChat(aChat);
        aManager.mainWindowChatContact = aManager.chatsByDBID.value(aChat);
    }
    static void closeMainWindowChat(ModelManager& aManager, int aChat)
    {
        aManager.mainWindowChatContact.reset();
        aManager.messageLists.remove(aChat);
    }
};

namespace notificationstest {

constexpr int kOwner = 42;

// The deployment's secrets file, private to the user, named by the environment.
inline void writeSecretsFile(const QString& aFolder, const QByteArray& aContent)
{
    const QString path = aFolder + QStringLiteral("/keld-secrets.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(aContent);
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    qputenv("TALVORO_KELD_SECRETS_FILE", path.toUtf8());
}

class World
{
public:
    // aSecrets, when not empty, is the secrets file the call manager reads when it is made.
    explicit World(mediatest::Audio aAudio, const QByteArray& aSecrets = QByteArray())
        : mMedia(aAudio, [](int& aArgc, char** aArgv) -> std::unique_ptr<QGuiApplication> {
              // The host's application object, as the plug-in runs in it (the tray needs
              // a QApplication).
              return std::make_unique<Tl::Application>(aArgc, aArgv);
          })
    {
        if (!mMedia.ready())
            return;
        const QString home = mMedia.folder();
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        QDir().mkpath(home + QStringLiteral("/.config"));
        QDir().mkpath(home + QStringLiteral("/database"));
        if (!aSecrets.isEmpty())
            writeSecretsFile(home, aSecrets);
        else
            qunsetenv("TALVORO_KELD_SECRETS_FILE");
        mThread = std::make_unique<QThread>();
        mSecrets = std::make_shared<SecUtility>();
        mWorker = new DBManager(mSecrets, (home + QStringLiteral("/database/user.sqlite")).toStdString());
        mWorker->moveToThread(mThread.get());
        QObject::connect(mThread.get(), &QThread::finished, mWorker, &QObject::deleteLater);
        mThread->start();
        ModelManager::init(mWorker, nullptr);
        StateManagerKeld::init(mWorker);
    }
    ~World()
    {
        if (mThread) {
            mThread->quit();
            mThread->wait();
        }
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool ready() const { return mMedia.ready(); }
    QString error() const { return mMedia.error(); }
    QString folder() const { return mMedia.folder(); }
    StateManagerKeld& state() const { return *StateManagerKeld::getInstance(); }
    ModelManager& models() const { return *ModelManager::getInstance(); }

private:
    mediatest::MediaEnvironment mMedia;
    std::unique_ptr<QThread> mThread;
    std::shared_ptr<SecUtility> mSecrets;
    DBManager* mWorker = nullptr;
};

// The QML singleton as the start-up registers it.
inline void registerNotificationManagerSingleton()
{
    qmlRegisterSingletonType<NotificationManager>(
        "velkora.notificationManager", 1, 0, "NotificationManager",
        [](QQmlEngine* aEngine, QJSEngine*) -> QObject* {
            NotificationManager* manager = NotificationManager::getInstance(aEngine);
            QJSEngine::setObjectOwnership(manager, QJSEngine::CppOwnership);
            return manager;
        });
}

} // namespace notificationstest
