// StateManagerKeld: sign-in, sign-out, the connection state and the host's events.
//
// What is kept between runs: the settings group "LoginData" holds the server, the user's names
// and id and whether the user stays signed in ("authenticated"); the secure storage holds the
// server's sign-in token ("token") and the chat database's key ("cipher_token"). Neither the
// password nor either secret ever reaches a log line.
#include "plugin/StateManagerKeld.h"

#include "bridge/KeldEngineInterface.h"
#include "common/Logger.h"
#include "engine/TKELDAgentPref.h"
#include "host/TlApplication.h"
#include "host/TlEvent.h"
#include "keldcodec/password_mechanism.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/ModelConverter.h"
#include "models/ZevUtility.h"
#include "plugin/CryptoManager.h"
#include "plugin/NotificationManager.h"
#include "plugin/SecUtility.h"
#include "plugin/SessionsManager.h"
#include "plugin/SettingsManager.h"
#include "services/FileTransfer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

const QString loginGroup = QStringLiteral("LoginData");
constexpr const char* tokenKey = "token";
constexpr const char* cipherTokenKey = "cipher_token";
// After a lost connection the sign-in is tried again this much later (and again after each
// further loss, while the user stays signed in).
constexpr int reconnectDelayMs = 5000;

SettingsManager& settings()
{
    return *SettingsManager::getInstance();
}

bool authenticated()
{
    return settings().getBool(QStringLiteral("authenticated"), loginGroup);
}

// The secure storage of the signed-in user's secrets; it keeps no state of its own.
SecUtility& secrets()
{
    static SecUtility store;
    return store;
}

Tl::Application* hostApplication()
{
    return qobject_cast<Tl::Application*>(QCoreApplication::instance());
}

// The attachment crypto's key id of the signed-in user.
QString cryptoKeyId(const Contact& aUser)
{
    return settings().getDeviceId() + QLatin1Char('_') + QString::number(aUser.DBID());
}

} // namespace

void StateManagerKeld::start()
{
    spdlog::info("Version {}", QCoreApplication::applicationVersion().toStdString());
    removeUnfinishedImport();
    // The day's backup copies the whole chat database, tens of megabytes with a long history. It
    // runs on the database thread, queued ahead of everything this start asks of the worker (the
    // open below comes after it), so the copy is still made before the file is read or written,
    // and the window's first frame does not wait for it.
    if (mDBManager && mDBManager->thread() != QThread::currentThread())
        QMetaObject::invokeMethod(mDBManager, &StateManagerKeld::backUpDatabaseFilesIfDue,
                                  Qt::QueuedConnection);
    else
        backupUserDatabaseIfNeeded();

    const bool signedIn = authenticated();
    mServerAddress = settings().server();
    mServerID = settings().getString(QStringLiteral("serverID"), loginGroup);
    mServerTZ = settings().getString(QStringLiteral("serverTZ"), loginGroup);
    emit serverChanged(mServerID, mServerAddress, mServerTZ);

    const QString user = settings().getString(QStringLiteral("user"), loginGroup);
    const QString name = settings().getString(QStringLiteral("name"), loginGroup);
    const QString surname = settings().getString(QStringLiteral("surname"), loginGroup);
    const int ownerID = settings().getInt(QStringLiteral("ownerID"), loginGroup);
    if (ownerID != -1 && !user.isEmpty()) {
        setCurrentUser(std::make_shared<Contact>(ownerID, name, surname, user, -1, false, QString(),
                                                 QString(), false, false, 0, QString(), QString(),
                                                 QString()));
    } else {
        spdlog::warn("First login, no previous user found");
    }

    if (signedIn)
        emit openDB(false);
    emit isAuthenticated(signedIn);
    if (!user.isEmpty())
        emit updateLogin(user, mServerAddress);
}

void StateManagerKeld::login(QString aServerHost, QString aUserName, QString aUserPass,
                             QString aOldCredential)
{
    mLoginRequested = true;
    // The engine keeps the address without its scheme, and an accepted sign-in stores that form:
    // the settings and the key store name the account by it from the start, or the next start
    // would look for the database key under another name. The engine gets the address as typed
    // (the scheme chooses the transport).
    std::string keptServer = aServerHost.toUtf8().toStdString();
    keldStripScheme(keptServer);
    settings().setString(QStringLiteral("server"), QString::fromStdString(keptServer), loginGroup);
    settings().setString(QStringLiteral("user"), aUserName, loginGroup);

    // The previous password the user gave, or else the stored database key (a token).
    std::string oldCredential = aOldCredential.toUtf8().toStdString();
    const bool oldIsToken = oldCredential.empty();
    if (oldCredential.empty() && secrets().containsSecret(cipherTokenKey))
        oldCredential = secrets().loadSecret(cipherTokenKey);
    // Sent once the worker has answered (a worker on this thread answers within the emission):
    // a database that needs the previous password first is no sign-in yet.
    if (mDBManager)
        mHeldSignIn = HeldSignIn{aServerHost, aUserName, aUserPass};
    emit loginOnDB(keptServer, aUserName.toUtf8().toStdString(), aUserPass.toUtf8().toStdString(),
                   oldCredential, oldIsToken);
    if (!mDBManager)
        sendHandSignIn(aServerHost, aUserName, aUserPass);
}

void StateManagerKeld::sendHandSignIn(const QString& aServer, const QString& aUser, const QString& aPassword)
{
    // Pending from the request on (a report of an earlier session's end was delivered before
    // it), unless a connection is up and nothing new starts.
    const bool starts = mEngine && !isEngineConnected();
    sendAuthReqMessage(aServer, aUser, aPassword, QString());
    mHandSignInPending = starts;
}

void StateManagerKeld::onDatabaseSignInResult(ChatDbSec::OpenResult aResult)
{
    if (!mHeldSignIn)
        return;
    const HeldSignIn held = std::move(*mHeldSignIn);
    mHeldSignIn.reset();
    if (ChatDbSec::needsOldPassword(aResult)) {
        // The views ask for the previous password (the model manager's requireOldPassword) and
        // sign in again with it.
        spdlog::info("StateManagerKeld::login - The database needs the previous password; nothing sent");
        return;
    }
    sendHandSignIn(held.server, held.user, held.password);
}

bool StateManagerKeld::sendAuthReqMessage(QString aServer, QString aUser, QString aPassword,
                                          QString aCredential)
{
    spdlog::debug("StateManagerKeld::sendAuthReqMessage");
    if (!mEngine || isEngineConnected())
        return false;
    SettingsManager& values = settings();
    mEngine->SetCommMode(values.commModeValue());
    mEngine->SetUseProxy(values.useProxy());
    mEngine->SetTcpPort(values.tcpPort());
    mEngine->SetTunnelPort(values.tunnelPort());
    mEngine->SetTlsPort(values.tlsPort());
    return mEngine->SendAuthReqMessage(aServer, aUser, aPassword, aCredential);
}

void StateManagerKeld::receivedAuthReply(int aResultID, QString /*aOutputString*/, int /*aDBID*/,
                                         int /*aTotAgentConn*/, bool /*aGroupsOnServer*/)
{
    mHandSignInPending = false;
    if (aResultID == 2) {
        Logger::getInstance()->siem("Wrong password");
        mConnectionState = 0;
        emit closeDB();
        secrets().removeSecret(tokenKey);
        if (ModelManager* models = ModelManager::getInstance())
            models->clearData();
        clearAppState();
        if (authenticated()) {
            // A restored sign-in whose token is no longer good: back to the sign-in screen.
            settings().setBool(QStringLiteral("authenticated"), false, loginGroup);
            emit isAuthenticated(false);
        } else {
            emit wrongPassword();
        }
    } else if (aResultID != 0) {
        mConnectionState = 0;
        emit closeDB();
        emit wrongPassword();
        emit connectionStatus(false);
    } else if (!acceptSignIn()) {
        return;
    }
    setUpFileTransfer();
}

// The steps of an accepted sign-in; false when the reply cannot stand for a signed-in user.
bool StateManagerKeld::acceptSignIn()
{
    Logger::getInstance()->siem("Connected");
    spdlog::debug("StateManagerKeld::receivedAuthReply");

    // Without its own record the account has no id, name or keys: nothing can be stored or
    // loaded for it, so the sign-in counts as failed rather than connected with nobody.
    const std::shared_ptr<TKELDAgentPref> account = mEngine ? mEngine->GetMyAgentPref() : nullptr;
    std::shared_ptr<Contact> user =
        account && account->GetDbId() != -1 ? ModelConverter::agentPrefToContact(account) : nullptr;
    if (!user) {
        qWarning() << "StateManagerKeld::receivedAuthReply currentUser is nullptr";
        spdlog::error("StateManagerKeld::receivedAuthReply - the accepted sign-in carries no account; "
                      "disconnecting");
        mConnectionState = 0;
        if (mEngine)
            mEngine->Disconnect();
        emit closeDB();
        emit connectionStatus(false);
        return false;
    }

    mConnectionState = 2;
    settings().setBool(QStringLiteral("authenticated"), true, loginGroup);
    if (mCalling) {
        mCalling = false;
        emit callingChanged(false);
    }
    if (mConfSupervisor) {
        mConfSupervisor = false;
        emit confSupervisorChanged(false);
    }
    mCallStop = false;
    mCallVideo = false;
    mCallUseDefaultProfile = false;

    setCurrentUser(user);
    receivedForceStatus(1, true);

    if (Tl::Application* app = hostApplication())
        app->sendIpcEvent(2, Tl::Event::Initialized, {QStringLiteral("chat")});

    mServerID = QString::fromStdString(mEngine->GetSystemId());
    mServerTZ = QString::fromStdString(mEngine->GetServerTZ());
    mServerAddress = QString::fromStdString(mEngine->GetServerUrl());

    settings().setInt(QStringLiteral("ownerID"), user->DBID(), loginGroup);
    settings().setString(QStringLiteral("user"), user->username(), loginGroup);
    settings().setString(QStringLiteral("name"), user->name(), loginGroup);
    settings().setString(QStringLiteral("surname"), user->surname(), loginGroup);

    const std::string token = mEngine->GetToken();
    std::string cipherToken = secrets().loadSecret(cipherTokenKey);
    if (cipherToken.empty()) {
        cipherToken = SecUtilityBase::generateCipherToken();
        secrets().saveSecret(cipherTokenKey, cipherToken);
    }

    if (!mLoginRequested) {
        if (secrets().loadSecret(tokenKey) != token)
            secrets().saveSecret(tokenKey, token);
    } else {
        secrets().saveSecret(tokenKey, token);
        settings().setString(QStringLiteral("serverID"), mServerID, loginGroup);
        settings().setString(QStringLiteral("server"), mServerAddress, loginGroup);
        settings().setString(QStringLiteral("serverTZ"), mServerTZ, loginGroup);
        emit updateCredentialsOnDB(cipherToken);
        emit serverChanged(mServerID, mServerAddress, mServerTZ);
        emit openDB(true);
        emit serverChanged(mServerID, mServerAddress, mServerTZ);
    }

    emit updateAccount(account);

    if (mLoginRequested) {
        if (!settings().isCleanupDone()) {
            emit migrationCleanup();
            settings().setCleanupDone(true);
        }
        emit loadDataFromDB();
    }

    if (settings().isEncryptionEnabled())
        CryptoManager::getInstance()->login(cryptoKeyId(*user));

    emit successfulLogin();
    emit connectionStatus(true);
    emit currentUserChanged(ZevUtility::getInitials(user->name() + QLatin1Char(' ') + user->surname()),
                            ZevUtility::getAvatarColor(user->DBID()));
    onCheckForUpdates();
    return true;
}

// The attachment transfer service of the signed-in account. When the server names no storage,
// a service that refuses every request stands in, so that each transfer ends failed with a
// reason the user can read (and can be retried) instead of staying pending.
void StateManagerKeld::setUpFileTransfer()
{
    if (!mEngine || !mCurrentUser)
        return;
    const std::string storage = mEngine->GetWebStorage();
    const std::string credential = mEngine->GetStorTmpPass();
    if (mFileTransfer)
        mFileTransfer->deleteLater();
    if (storage.empty() || credential.empty()) {
        spdlog::warn("StateManagerKeld::setUpFileTransfer | the server names no file storage: "
                     "attachments cannot be sent or received");
        mFileTransfer = new UnavailableFileTransfer(nullptr);
        connectFileTransfer(mFileTransfer);
        return;
    }

    const TwspSSLConfig tls = mEngine->GetTlsOptions();
    FileTransferFactory::Settings values;
    values.storageAddress = storage;
    values.user = mEngine->GetUserName();
    values.storageCredential = credential;
    values.flag = true;
    values.iisRun = mEngine->GetIISRun();
    values.maxFileSizeMB = mEngine->GetMaxFileSize();
    values.fileThreshold = mEngine->GetAgentFileThreshold();
    values.caFile = tls.baseDirectory + tls.caFile;
    values.certificateFile = tls.baseDirectory + tls.certificateFile;
    values.keyFile = tls.baseDirectory + tls.privateKeyFile;
    // The client key is the transport's: enciphered under the deployment's transport passphrase,
    // which the engine's TLS settings do not carry.
    values.keyPassPhrase = PasswordMechanism::transportKeyPassphrase();
    FileTransfer* transfer = FileTransferFactory::make(values, nullptr);
    mFileTransfer = transfer;
    if (transfer)
        connectFileTransfer(transfer);
}

void StateManagerKeld::connectFileTransfer(FileTransfer* aTransfer)
{
    connect(aTransfer, &FileTransfer::uploadStarted, this, &StateManagerKeld::onFileTransferUploadStarted);
    connect(aTransfer, &FileTransfer::uploadProgressed, this,
            &StateManagerKeld::onFileTransferUploadProgressed);
    connect(aTransfer, &FileTransfer::uploadFinished, this, &StateManagerKeld::onFileTransferUploadFinished);
    connect(aTransfer, &FileTransfer::uploadErrorOccurred, this,
            &StateManagerKeld::onFileTransferUploadErrorOccurred);
    connect(aTransfer, &FileTransfer::downloadStarted, this,
            &StateManagerKeld::onFileTransferDownloadStarted);
    connect(aTransfer, &FileTransfer::downloadProgressed, this,
            &StateManagerKeld::onFileTransferDownloadProgressed);
    connect(aTransfer, &FileTransfer::downloadFinished, this,
            &StateManagerKeld::onFileTransferDownloadFinished);
    connect(aTransfer, &FileTransfer::downloadErrorOccurred, this,
            &StateManagerKeld::onFileTransferDownloadErrorOccurred);
    if (ModelManager* models = ModelManager::getInstance()) {
        connect(aTransfer, &FileTransfer::uploadStarted, models, &ModelManager::onFileTransferUploadStarted);
        connect(aTransfer, &FileTransfer::uploadFinished, models,
                &ModelManager::onFileTransferUploadFinished);
        connect(aTransfer, &FileTransfer::uploadErrorOccurred, models,
                &ModelManager::onFileTransferUploadErrorOccurred);
        connect(aTransfer, &FileTransfer::downloadFinished, models,
                &ModelManager::onFileTransferDownloadFinished);
        connect(aTransfer, &FileTransfer::downloadErrorOccurred, models,
                &ModelManager::onFileTransferDownloadErrorOccurred);
        connect(models, &ModelManager::uploadRequested, aTransfer, &FileTransfer::uploadRequested);
        connect(models, &ModelManager::downloadRequested, aTransfer, &FileTransfer::downloadRequested);
    }
}

void StateManagerKeld::logout()
{
    spdlog::debug("StateManagerKeld::logout");
    settings().setBool(QStringLiteral("authenticated"), false, loginGroup);
    settings().setInt(QStringLiteral("ownerID"), -1, loginGroup);
    secrets().removeSecret(tokenKey);
    if (mEngine && mEngine->IsConnectionActive())
        mEngine->Disconnect();
    emit closeDB();
    mDataLoaded = false;
    if (ModelManager* models = ModelManager::getInstance())
        models->clearData();
    clearAppState();
    emit clearPassword();
    emit isAuthenticated(false);
}

void StateManagerKeld::clearAppState()
{
    // A reconnection still pending would sign in for a user who is no longer here.
    if (mReconnectTimer)
        mReconnectTimer->stop();
    mConnectionState = 0;
    mSavedStatus = -1;
    mPendingContacts.reset();
    mPendingGroups.reset();
    mOpenCallInfo = -1;
    mLoginRequested = false;
    mHandSignInPending = false;
    mHeldSignIn.reset();
    mPendingDrop.reset();
    mCalling = false;
    mCallStop = false;
    mCallVideo = false;
    mCallUseDefaultProfile = false;
    mConfSupervisor = false;
    mProfileRequested = false;
    stopProfileReplyWait();
    mRunningConfName.clear();
    if (mCallContacts)
        mCallContacts->clear();
    emit appStateClear();

    mServerID.clear();
    mServerAddress.clear();
    mServerTZ.clear();
    emit serverChanged(QString(), QString(), QString());

    if (mCurrentUser && settings().isEncryptionEnabled())
        CryptoManager::getInstance()->logout(cryptoKeyId(*mCurrentUser));
    setCurrentUser(nullptr);

    SessionsManager::getInstance()->clearSessionsManager();
    // Made at start-up; a state manager without one (some tests) has nothing to clear.
    if (NotificationManager* notifications = NotificationManager::existingInstance())
        notifications->clearAllNotifications();
}

void StateManagerKeld::setCurrentUser(std::shared_ptr<Contact> aUser)
{
    spdlog::debug("StateManagerKeld::setCurrentUser");
    mCurrentUser = std::move(aUser);
    if (mCurrentUser)
        emit ownerChanged(mCurrentUser->DBID(), mCurrentUser->username().toUtf8().toStdString());
    else
        emit ownerChanged(-1, std::string());
}

void StateManagerKeld::raiseDisconnectionStatus(DisconnectionReason aReason, QString aErrorMessage)
{
    spdlog::debug("StateManagerKeld::raiseDisconnectionStatus | {}", aErrorMessage.toStdString());
    mSyncAllowed = 1;
    if (authenticated()) {
        if (!mReconnectTimer) {
            mReconnectTimer = new QTimer(this);
            mReconnectTimer->setSingleShot(true);
            mReconnectTimer->setInterval(reconnectDelayMs);
            connect(mReconnectTimer, &QTimer::timeout, this, &StateManagerKeld::reconnectAfterLoss);
        }
        // One timer, restarted: losses in a row lead to one attempt, not one each.
        mReconnectTimer->start();
        emit connectionStatus(false);
    } else if (mHandSignInPending && aReason != DISCONNECTING_BY_USER) {
        // A hand sign-in that never reached the server (no listener, the handshake refused): its
        // answer, so that the sign-in screen stops waiting.
        mHandSignInPending = false;
        emit connectionStatus(false);
    }
    if (mFileTransfer)
        mFileTransfer->deleteLater();
}

void StateManagerKeld::reconnectAfterLoss()
{
    // The user may have signed out meanwhile, or another road signed in again.
    if (!authenticated() || !mEngine || mEngine->IsConnectionActive())
        return;
    sendAuthReqMessage(settings().server(), settings().getString(QStringLiteral("user"), loginGroup),
                       QString(), QString::fromStdString(secrets().loadSecret(tokenKey)));
}

void StateManagerKeld::customEvent(QEvent* aEvent)
{
    auto* event = dynamic_cast<Tl::Event*>(aEvent);
    if (!event) {
        qWarning() << "StateManagerKeld::CustomEvent | Received customEvent out of handled range";
        return;
    }
    const int type = static_cast<int>(event->type());
    qDebug() << "StateManagerKeld::CustomEvent" << type;
    if (type == Tl::Event::RunningConf) {
        // The conference string carries the conference's credentials: only its shape is logged.
        spdlog::debug("StateManagerKeld::CustomEvent | Received customEvent: {} | Payload: {} argument(s)",
                      type, event->args().size());
        spdlog::debug("StateManagerKeld::CustomEvent | RunningConf | {} argument(s)", event->args().size());
        setRunningConference(event->argsToString());
        return;
    }
    const QString payload = event->argsToString();
    spdlog::debug("StateManagerKeld::CustomEvent | Received customEvent: {} | Payload: {}", type,
                  payload.toStdString());
    if ((type == Tl::Event::Finished || type == Tl::Event::StartFailed) && payload == QLatin1String("conf")) {
        spdlog::debug("StateManagerKeld::CustomEvent | Event::Finished or Event::StartFailed conf");
        if (mCallContacts)
            mCallContacts->clear();
        updateOwnStatus(mSavedStatus, false);
    }
}

void StateManagerKeld::restartApp()
{
    QCoreApplication::postEvent(QCoreApplication::instance(), new Tl::Event(Tl::Event::Restart, {}),
                                Qt::NormalEventPriority);
}

void StateManagerKeld::sendQuitMessage()
{
    if (mEngine)
        mEngine->Disconnect();
}
