/*
 * Creates the process's one state manager and wires it to the engine, the database worker, the
 * model manager, the recorder, the updater and the tray. Nearly all of that happens in the
 * constructor, which init runs under a mutex: engine events come in through queued connections,
 * requests go to the database as signals, and results return to slots here. getInstance and
 * shutdownEngine take the same mutex, so they see either no instance or a fully built one. The
 * remaining methods are small queries, many of which answer with a neutral value while no user is
 * set.
 */
#include "plugin/StateManagerKeld.h"

#include "bridge/KeldEngineInterface.h"
#include "common/Logger.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/AudioRecorder.h"
#include "models/Call.h"
#include "plugin/SessionsManager.h"
#include "plugin/SettingsManager.h"
#include "plugin/SystemTrayManager.h"
#include "services/FileTransfer.h"

#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPalette>
#include <QSet>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

// Guards the pointer below, not the object: once getInstance has returned, calls on the instance
// run without this lock.
QMutex gInstanceMutex;
StateManagerKeld* gInstance = nullptr;

} // namespace

// Queued connections copy their arguments into an event by way of the meta type system. The types
// have to be known before such a signal is emitted, so the constructor calls this ahead of
// creating the engine.
void registerShellMetaTypes()
{
    registerKeldEngineMetaTypes();
    registerDBManagerTypes();
    qRegisterMetaType<UploadIdentifier>();
    qRegisterMetaType<DownloadIdentifier>();
    qRegisterMetaType<UpdaterRepository::UpdateInfo>();
    qRegisterMetaType<ContactsListPtr>();
    qRegisterMetaType<std::shared_ptr<Contact>>();
    qRegisterMetaType<std::shared_ptr<Call>>();
}

void StateManagerKeld::init(DBManager* aDBManager)
{
    // The lock is held through the whole construction. Code reached from the constructor must not
    // call getInstance on this thread: QMutex is not recursive, and the second lock would wait
    // forever.
    QMutexLocker lock(&gInstanceMutex);
    // A second call changes nothing, and its database manager is ignored.
    if (gInstance)
        return;
    gInstance = new StateManagerKeld(aDBManager);
    ShellServices::setStateManager(gInstance);
}

// Returns null before init has run, after logging an error, so early callers have to check the
// result.
StateManagerKeld* StateManagerKeld::getInstance()
{
    QMutexLocker lock(&gInstanceMutex);
    if (!gInstance)
        spdlog::error("StateManagerKeld::getInstance Intance not ready!!");
    return gInstance;
}

void StateManagerKeld::shutdownEngine()
{
    QMutexLocker lock(&gInstanceMutex);
    // Without an instance or an engine there is nothing to shut down. The engine is stopped but
    // not deleted here, and threads calling getInstance wait until Shutdown returns.
    if (gInstance && gInstance->mEngine)
        gInstance->mEngine->Shutdown();
}

StateManagerKeld::StateManagerKeld(DBManager* aDBManager) : QObject(nullptr), mDBManager(aDBManager)
{
    registerShellMetaTypes();
    // On a first run getDeviceId creates and stores the id, so the engine starts with the same id
    // that later runs will read.
    mEngine = new KeldEngineInterface(SettingsManager::getInstance()->getDeviceId(), this);
    mReactivateTimer = new QTimer(this);
    // The recorder lives as long as the process.
    mRecorder = new AudioRecorder();

    // Engine events arrive from the engine's thread.
    connect(mEngine, &KeldEngineInterface::DisconnectionErrorReceived, this,
            &StateManagerKeld::raiseDisconnectionStatus, Qt::QueuedConnection);
    // With the queued type spelled out, the slot runs from the event loop of this object's thread
    // and not inside the engine's call. State touched by these handlers is therefore used from one
    // thread, and the engine does not wait for them.
    connect(mEngine, &KeldEngineInterface::AuthReplyReceived, this, &StateManagerKeld::receivedAuthReply,
            Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::UpdateContactsReceived, this,
            &StateManagerKeld::receivedUpdateContacts, Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::UpdateGroupsReceived, this,
            &StateManagerKeld::receivedUpdateGroups, Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::InviteReqReceived, this, &StateManagerKeld::receivedInviteReq,
            Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::ChatSyncReplyReceived, this,
            &StateManagerKeld::receivedChatSyncReply, Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::ChatEventReceived, this, &StateManagerKeld::receivedChatEvent,
            Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::ChatNotifyEventReceived, this,
            &StateManagerKeld::receivedChatNotifyEvent, Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::RecvFileEventReceived, this, &StateManagerKeld::receivedFileEvent,
            Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::ForceStatusReceived, this, &StateManagerKeld::receivedForceStatus,
            Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::StopCallReceived, this, &StateManagerKeld::receivedStopCall,
            Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::ProfileReplyReceived, this,
            &StateManagerKeld::receivedProfileReply, Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::CallJoinReceived, this, &StateManagerKeld::receivedCallJoin,
            Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::CallReplyReceived, this, &StateManagerKeld::receivedCallReply,
            Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::SearchReplyReceived, this, &StateManagerKeld::receivedSearchReply,
            Qt::QueuedConnection);
    connect(mEngine, &KeldEngineInterface::MngGroupChatDetailsReceived, this,
            &StateManagerKeld::receivedMngGroupChatDetails, Qt::QueuedConnection);
    // The device sessions' list goes to the sessions manager once the shell has one; the duplicate
    // sign-in report goes to the model manager.
    if (ModelManager* models = ModelManager::getInstance()) {
        // The model manager has to exist before init: this lookup happens once, and without a
        // model manager these two signals stay unconnected. No connection type is given, so Qt
        // picks direct or queued by comparing threads at each emission.
        connect(mEngine, &KeldEngineInterface::UpdateDuplicateReceived, models,
                &ModelManager::updateSessions);
        // A chat the engine could not deliver is marked failed in its chat.
        connect(mEngine, &KeldEngineInterface::ChatSendFailed, models, &ModelManager::markMessageFailed);
    }
    // Device sessions: the server's manage-session messages (automatic: queued from the engine's
    // thread).
    connect(mEngine, &KeldEngineInterface::ManageSessionReceived, SessionsManager::getInstance(),
            &SessionsManager::setSessions);

    // Fires once, two seconds after being started. Starting it again while it runs begins the two
    // seconds anew, so a burst of starts leads to a single onReactivateChat.
    mReactivateTimer->setInterval(2000);
    mReactivateTimer->setSingleShot(true);
    connect(mReactivateTimer, &QTimer::timeout, this, &StateManagerKeld::onReactivateChat);

    // The database worker lives on its own thread: these are delivered queued, in emission order.
    if (mDBManager) {
        // Order of emission matters to the users of these signals: openDB followed by
        // loadDataFromDB is handled by the worker in that order, without waiting in between.
        connect(this, &StateManagerKeld::openDB, mDBManager, &DBManager::onOpen);
        connect(this, &StateManagerKeld::closeDB, mDBManager, &DBManager::onClose);
        connect(this, &StateManagerKeld::migrationCleanup, mDBManager, &DBManager::onMigrationCleanup);
        connect(this, &StateManagerKeld::serverChanged, mDBManager, &DBManager::onServerChanged);
        connect(this, &StateManagerKeld::loadDataFromDB, mDBManager, &DBManager::onLoadDataFromDB);
        connect(this, &StateManagerKeld::updateCredentialsOnDB, mDBManager,
                &DBManager::onUpdateCredentialsAfterLogin);
        connect(this, &StateManagerKeld::saveNewCredentialsOnDB, mDBManager,
                &DBManager::onSaveNewCredentials);
        connect(this, &StateManagerKeld::loginOnDB, mDBManager, &DBManager::onLogin);
        connect(this, &StateManagerKeld::updateAccount, mDBManager, &DBManager::onUpdateAccount);
        connect(this, &StateManagerKeld::ownerChanged, mDBManager, &DBManager::onOwnerChanged);
        connect(this, &StateManagerKeld::loadSyncReqData, mDBManager, &DBManager::onLoadSyncReqData);
        connect(this, &StateManagerKeld::syncStatus, mDBManager, &DBManager::onSyncStatus);
        // The way back from the worker. Results are queued into this object's thread, so they come
        // after the code that emitted the request has returned to the event loop, and cannot be
        // used right after the emit.
        connect(mDBManager, &DBManager::openDBResult, this, &StateManagerKeld::onOpenDBResult);
        connect(mDBManager, &DBManager::loginResult, this, &StateManagerKeld::onDatabaseSignInResult);
        connect(mDBManager, &DBManager::dataLoadedFromDB, this, &StateManagerKeld::onDataLoadedFromDB);
        connect(mDBManager, &DBManager::syncReqDataLoadedFromDB, this,
                &StateManagerKeld::onSyncReqDataLoadedFromDB);
    } else {
        spdlog::error("StateManagerKeld::StateManagerKeld DBManager is nullptr!!!");
    }

    if (ModelManager* models = ModelManager::getInstance()) {
        // The opposite direction to the engine connections above: here the model manager asks for
        // messages and read marks to be sent.
        connect(models, &ModelManager::sendMessage, this, &StateManagerKeld::onMessageReadyToSend);
        connect(models, &ModelManager::sendReadMessage, this, &StateManagerKeld::onSendReadMessage);
        connect(models, &ModelManager::groupContactsSyncCompleted, this,
                &StateManagerKeld::onGroupContactsSyncCompleted);
    }

    connect(mRecorder, &AudioRecorder::timeChanged, this, &StateManagerKeld::timerRecorderChanged);
    connect(mRecorder, &AudioRecorder::recorderStopped, this, &StateManagerKeld::sendAudioFile);
    // Passing this as the context object matters because the recorder outlives the state manager:
    // Qt drops the connection when this object is destroyed, and the lambda is not called with a
    // dangling pointer.
    connect(mRecorder, &AudioRecorder::recordingDiscarded, this, [this](int aChatDBID) {
        emit showInfoMessageInChat(aChatDBID, tr("The voice message was not sent: nothing was recorded from "
                                                 "the microphone."));
    });

    mUpdater = UpdaterRepositoryFactory::make(this);
    // The factory may give no updater, in which case its signals are left out. The tray's request
    // for an update check is connected below in either case.
    if (mUpdater) {
        connect(mUpdater, &UpdaterRepository::requestUpdateFailed, this,
                &StateManagerKeld::onRequestUpdateFailed);
        connect(mUpdater, &UpdaterRepository::updateAvailable, this, &StateManagerKeld::onUpdateAvailable);
        connect(mUpdater, &UpdaterRepository::downloadPackageSucceeded, this,
                &StateManagerKeld::onDownloadPackageSucceeded);
        connect(mUpdater, &UpdaterRepository::downloadPackageProgress, this,
                &StateManagerKeld::onDownloadPackageProgress);
    }

    connect(SystemTrayManager::getInstance(), &SystemTrayManager::checkUpdates, this,
            &StateManagerKeld::onCheckForUpdates);
}

StateManagerKeld::~StateManagerKeld()
{
    // Clears the shared pointer just when it still refers to this object, so a state manager
    // registered in the meantime is left in place.
    if (ShellServices::stateManager() == this)
        ShellServices::setStateManager(nullptr);
    mCurrentUser.reset();
    mCallContacts.reset();
    mPendingContacts.reset();
    mPendingGroups.reset();
    // The timer and the engine are children of this object, but deleting them here ends them while
    // the members still exist; the base class would do it after the members are gone. A deleted
    // child leaves its parent's list, so neither is deleted twice.
    delete mReactivateTimer;
    delete mEngine;
    // The transfer service is released by its own deleteLater, never here.
    mFileTransfer.clear();
}

void StateManagerKeld::notYetAvailable(const char* aName, QVariantList aArguments)
{
    // Holds the names already reported, compared by their text and kept for the life of the
    // process. A view that calls the same method repeatedly thus adds one log line, while the
    // observer below is told of each call.
    static QSet<QByteArray> logged;
    if (!logged.contains(aName)) {
        logged.insert(aName);
        spdlog::info("StateManagerKeld::{} is not available in this build", aName);
    }
    if (mNotYetObserver)
        mNotYetObserver(aName, aArguments);
}

QColor StateManagerKeld::systemBackgroundColor() const
{
    // Read from the palette at each call and not kept, so a changed system palette shows at the
    // next read.
    return QGuiApplication::palette().color(QPalette::Window);
}

QColor StateManagerKeld::systemForegroundColor() const
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}

bool StateManagerKeld::inConference() const
{
    if (!mCurrentUser)
        return false;
    // Statuses 3 to 7 count, both ends included: 2 and 8 give false, as does the absence of a
    // user.
    const int current = mCurrentUser->status();
    return current >= 3 && current <= 7;
}

int StateManagerKeld::status() const
{
    // -1 stands for "no current user", as it does in personalDBID.
    return mCurrentUser ? mCurrentUser->status() : -1;
}

void StateManagerKeld::setStatus(int aStatus)
{
    applyStatus(aStatus, false);
}

QString StateManagerKeld::buildDateTime() const
{
    // The compiler's date and time for this source file. A build that does not recompile it keeps
    // the earlier values, even when other parts of the program are newer.
    return QStringLiteral("%1 %2").arg(QStringLiteral(__DATE__), QStringLiteral(__TIME__));
}

int StateManagerKeld::personalDBID() const
{
    return mCurrentUser ? mCurrentUser->DBID() : -1;
}

QString StateManagerKeld::currentUsername() const
{
    return mCurrentUser ? mCurrentUser->username() : QString();
}

bool StateManagerKeld::isAppActiveAndChatViewVisible() const
{
    return mAppActive && mChatViewVisible;
}

void StateManagerKeld::logFromQml(QString aLogMsg)
{
    Logger::getInstance()->debug(aLogMsg.toStdString());
}

// False means nothing was sent because there is no connected engine. True means the message was
// handed to the engine; it says nothing about the server's answer, which comes later through
// ManageSessionReceived.
bool StateManagerKeld::sendManageSessionMessage(int aOperation, QString aDeviceId)
{
    if (!mEngine || !mEngine->IsConnected())
        return false;
    mEngine->SendManageSessionMessage(aOperation, aDeviceId.toUtf8().toStdString());
    return true;
}

void StateManagerKeld::timerRecorderChanged(int aTime)
{
    // Passes the recorder's time on as this object's own signal, so listeners need not know the
    // recorder.
    emit timerChanged(aTime);
}
