#pragma once
// What the state manager's attachment, voice-message and group tests share: the real database
// worker on its thread over a real (encrypted) chat database, the real model manager and state
// manager singletons, a signed-in user, the people and the group the model manager knows, and the
// transfer service wired to both managers as a sign-in wires it.
//
// The sign-in itself belongs to other tests: here the database is opened by asking the worker
// directly and the engine bridge is signed in directly when a test needs a connection, so the
// state manager's sign-in slots are detached from the engine's reply and disconnection and from
// the worker's answers.
#include "FakeFileTransfer.h"
#include "plugin_test_support.h"

#include "bridge/KeldEngineInterface.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/AudioRecorder.h"
#include "models/Contact.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

class StateManagerKeldTestAccess
{
public:
    static KeldEngineInterface* engine(StateManagerKeld& aState) { return aState.mEngine; }
    static AudioRecorder* recorder(StateManagerKeld& aState) { return aState.mRecorder; }
    static void setCurrentUser(StateManagerKeld& aState, std::shared_ptr<Contact> aUser)
    {
        aState.mCurrentUser = std::move(aUser);
    }
    static void observe(StateManagerKeld& aState,
                        std::function<void(const char*, const QVariantList&)> aObserver)
    {
        aState.mNotYetObserver = std::move(aObserver);
    }
    static void detachSignIn(StateManagerKeld& aState, DBManager* aWorker)
    {
        QObject::disconnect(aState.mEngine, &KeldEngineInterface::AuthReplyReceived, &aState, nullptr);
        QObject::disconnect(aState.mEngine, &KeldEngineInterface::DisconnectionErrorReceived, &aState,
                            nullptr);
        QObject::disconnect(aWorker, nullptr, &aState, nullptr);
    }
    // The connections a successful sign-in makes to a new transfer service.
    static void wireTransfer(StateManagerKeld& aState, ModelManager* aModels, FileTransfer* aTransfer)
    {
        StateManagerKeld* s = &aState;
        QObject::connect(aTransfer, &FileTransfer::uploadStarted, s,
                         &StateManagerKeld::onFileTransferUploadStarted);
        QObject::connect(aTransfer, &FileTransfer::uploadProgressed, s,
                         &StateManagerKeld::onFileTransferUploadProgressed);
        QObject::connect(aTransfer, &FileTransfer::uploadFinished, s,
                         &StateManagerKeld::onFileTransferUploadFinished);
        QObject::connect(aTransfer, &FileTransfer::uploadErrorOccurred, s,
                         &StateManagerKeld::onFileTransferUploadErrorOccurred);
        QObject::connect(aTransfer, &FileTransfer::downloadStarted, s,
                         &StateManagerKeld::onFileTransferDownloadStarted);
        QObject::connect(aTransfer, &FileTransfer::downloadProgressed, s,
                         &StateManagerKeld::onFileTransferDownloadProgressed);
        QObject::connect(aTransfer, &FileTransfer::downloadFinished, s,
                         &StateManagerKeld::onFileTransferDownloadFinished);
        QObject::connect(aTransfer, &FileTransfer::downloadErrorOccurred, s,
                         &StateManagerKeld::onFileTransferDownloadErrorOccurred);
        QObject::connect(aTransfer, &FileTransfer::uploadStarted, aModels,
                         &ModelManager::onFileTransferUploadStarted);
        QObject::connect(aTransfer, &FileTransfer::uploadFinished, aModels,
                         &ModelManager::onFileTransferUploadFinished);
        QObject::connect(aTransfer, &FileTransfer::uploadErrorOccurred, aModels,
                         &ModelManager::onFileTransferUploadErrorOccurred);
        QObject::connect(aTransfer, &FileTransfer::downloadFinished, aModels,
                         &ModelManager::onFileTransferDownloadFinished);
        QObject::connect(aTransfer, &FileTransfer::downloadErrorOccurred, aModels,
                         &ModelManager::onFileTransferDownloadErrorOccurred);
        QObject::connect(aModels, &ModelManager::uploadRequested, aTransfer, &FileTransfer::uploadRequested);
        QObject::connect(aModels, &ModelManager::downloadRequested, aTransfer,
                         &FileTransfer::downloadRequested);
    }
};

namespace attachtest {

// The signed-in user, as the test server's sign-in reply names it.
inline constexpr int kOwner = 3;
inline const QString kOwnerLogin = QStringLiteral("me");
// People the model manager knows: one with the id 0 and the peer 42; and a group.
inline constexpr int kZero = 0;
inline constexpr int kPeer = 42;
inline constexpr int kGroup = 900;

inline bool waitUntil(const std::function<bool()>& aDone, int aTimeoutMs = 20000)
{
    QDeadlineTimer deadline(aTimeoutMs);
    while (!aDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return aDone();
}

inline std::shared_ptr<TKELDAgentPref> person(int aId, const std::string& aLogin, bool aGroup = false)
{
    auto pref = std::make_shared<TKELDAgentPref>();
    pref->SetDbId(aId);
    pref->SetUser(aLogin);
    pref->SetNameUNI(aLogin);
    pref->SetUserGroup(aGroup ? 1 : 0);
    return pref;
}

// The database worker on its thread, the two manager singletons over it, a signed-in user and
// the people; made once per test program (each case runs in a process of its own).
class World
{
public:
    void start(const QString& aHome)
    {
        const QString base = aHome + QStringLiteral("/database");
        ASSERT_TRUE(QDir().mkpath(base));
        thread = std::make_unique<QThread>();
        secrets = std::make_shared<SecUtility>();
        worker = new DBManager(secrets, (base + QStringLiteral("/user.sqlite")).toStdString());
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);
        StateManagerKeld::init(worker);
        state = StateManagerKeld::getInstance();
        models = ModelManager::getInstance();
        ASSERT_NE(state, nullptr);
        ASSERT_NE(models, nullptr);
        StateManagerKeldTestAccess::detachSignIn(*state, worker);
        StateManagerKeldTestAccess::setCurrentUser(
            *state, std::make_shared<Contact>(kOwner, QStringLiteral("Me"), QStringLiteral("Myself"),
                                              kOwnerLogin, 1, false, QString(), QString(), false, false, 0,
                                              QString(), QString(), QString()));
        openDatabase();
        auto people = std::make_shared<TKELDAgentPrefPool>();
        people->Add(person(kZero, "zero"));
        people->Add(person(kPeer, "peer"));
        models->updateContacts(people);
        auto groups = std::make_shared<TKELDAgentPrefPool>();
        groups->Add(person(kGroup, "team", true));
        models->updateGroupContacts(groups);
        settle();
    }

    void stop()
    {
        if (!thread)
            return;
        thread->quit();
        thread->wait();
    }

    // Runs everything queued on the database thread so far, then what it answered.
    void settle()
    {
        for (int round = 0; round < 2; ++round)
            QMetaObject::invokeMethod(
                worker, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A transfer service made through the factory, wired as after a sign-in.
    FakeFileTransfer* makeTransfer()
    {
        FakeFileTransfer::installFactory();
        FileTransferFactory::Settings settings;
        settings.storageAddress = "https://127.0.0.1:1/storage";
        settings.user = kOwnerLogin.toStdString();
        settings.flag = true;
        FileTransfer* made = FileTransferFactory::make(settings, nullptr);
        auto* transfer = qobject_cast<FakeFileTransfer*>(made);
        if (transfer)
            StateManagerKeldTestAccess::wireTransfer(*state, models, transfer);
        return transfer;
    }

    std::unique_ptr<QThread> thread;
    std::shared_ptr<SecUtility> secrets;
    DBManager* worker = nullptr;
    StateManagerKeld* state = nullptr;
    ModelManager* models = nullptr;

private:
    template <typename F> void request(F&& aCall)
    {
        DBManager* target = worker;
        QMetaObject::invokeMethod(
            target, [target, call = std::forward<F>(aCall)]() mutable { call(*target); },
            Qt::QueuedConnection);
    }

    void openDatabase()
    {
        ASSERT_TRUE(secrets->saveSecret("cipher_token", std::string(64, 'c')));
        const std::string login = kOwnerLogin.toStdString();
        request(
            [login](DBManager& w) { w.onLogin("keld.example", login, "pass-word", std::string(), false); });
        request([login](DBManager& w) { w.onOwnerChanged(kOwner, login); });
        request([](DBManager& w) { w.onUpdateCredentialsAfterLogin(std::string(64, 'c')); });
        request([](DBManager& w) { w.onServerChanged("sys-1", "keld.example", "+01:00"); });
        request([](DBManager& w) { w.onOpen(true); });
        request([login](DBManager& w) {
            auto account = std::make_shared<TKELDAgentPref>();
            account->SetDbId(kOwner);
            account->SetUser(login);
            w.onUpdateAccount(account);
        });
        request([](DBManager& w) { w.onLoadDataFromDB(); });
        settle();
    }
};

} // namespace attachtest
