#pragma once
// The application state of the chat plug-in: who is signed in and to which server, whether the
// connection is up, which call or conference the user is in. It owns the bridge to the KELD
// engine, turns engine events into model updates and Qt signals for the views, and drives the
// database worker with requests expressed as its own signals. One instance per process, the QML
// singleton "StateManagerKeld" of "velkora.stateManagerKeld" 1.0.
//
// Threading: made by init on the main thread; every member is used there. The engine bridge
// emits on the engine's thread and reaches the slots through queued connections; the database
// worker's results arrive queued from the database thread. init and getInstance take one mutex,
// so the instance is published once.
//
// The slots and invokables are spread over one source file per topic (sign-in, synchronisation
// and chat, calls, attachments and groups, maintenance, updates).
#include "base/KeldHelpers.h"
#include "base/SharedMetaTypes.h"
#include "bridge/KeldEngineMetaTypes.h"
#include "managers/DBManagerTypes.h"
#include "managers/FileTransferTypes.h"
#include "managers/ShellServices.h"
#include "models/Contact.h"
#include "models/ContactList.h"
#include "plugin/UpdaterRepository.h"

// In-app updates.
#include "codesign/PackageSignature.h"
#include <QHash>

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioRecorder;
class Contact;
class DBManager;
class FileTransfer;
class KeldEngineInterface;
class QTimer;
class TKELDAgentPref;
class TKELDAgentPrefPool;
class TMessageKELD_CHAT;
class TMessageKELD_CHAT_NOTIFY;
class TObject;
class TSharedObjectList;
class msg_keld_chat_sync;
// Maintenance: the previous client's process list.
namespace processcontrol {
class ProcessControl;
}
class msg_keld_chat_sync_small;

Q_DECLARE_METATYPE(ContactsListPtr)
Q_DECLARE_METATYPE(std::shared_ptr<Contact>)

// Registers every type the shell's queued connections carry: the engine's, the database's, the
// transfer identifiers and the shell's own. Cheap to repeat.
void registerShellMetaTypes();

class StateManagerKeld : public QObject, public StateManagerKeldInterface
{
    Q_OBJECT
    Q_CLASSINFO("QML.Singleton", "true")
    Q_PROPERTY(QColor systemBackgroundColor READ systemBackgroundColor CONSTANT)
    Q_PROPERTY(QColor systemForegroundColor READ systemForegroundColor CONSTANT)
    Q_PROPERTY(const Contact* currentUser READ currentUserItem NOTIFY currentUserChanged)
    Q_PROPERTY(bool calling READ calling NOTIFY callingChanged)
    Q_PROPERTY(bool inConference READ inConference NOTIFY statusChanged)
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool confSupervisor READ confSupervisor NOTIFY confSupervisorChanged)
    Q_PROPERTY(QString buildDateTime READ buildDateTime CONSTANT)
    // Read once by QML bindings although it follows the signed-in user; native callers call it.
    Q_PROPERTY(int personalDBID READ personalDBID CONSTANT)

    friend class StateManagerKeldTestAccess;

public:
    static void init(DBManager* aDBManager);
    // Null, with an error line, before init.
    static StateManagerKeld* getInstance();
    // At the plug-in's end: the engine's threads end before the process's static objects go
    // (the instance itself lives on until the process ends).
    static void shutdownEngine();

    ~StateManagerKeld() override;

    // Properties.
    QColor systemBackgroundColor() const;
    QColor systemForegroundColor() const;
    const Contact* currentUserItem() const { return mCurrentUser.get(); }
    bool calling() const { return mCalling; }
    bool inConference() const;
    int status() const;
    void setStatus(int aStatus);
    bool confSupervisor() const { return mConfSupervisor; }
    QString buildDateTime() const;

    // What the model manager and the other shell classes ask.
    int personalDBID() const override;
    Contact* currentUser() const override { return mCurrentUser.get(); }
    QString currentUsername() const override;
    bool isEngineConnected() const override;
    bool isAppActiveAndChatViewVisible() const override;
    void sendSearchReqMessage(QString aText, int aMax = 100, int aOffset = -1) override;
    // Whether the request left: nothing is sent while the engine is not connected.
    bool sendManageSessionMessage(int aOperation, QString aDeviceId);
    // Hands the connection settings and the sign-in request to the engine; false, with nothing
    // sent, without an engine or while it is connected.
    bool sendAuthReqMessage(QString aServer, QString aUser, QString aPassword, QString aCredential);
    void start();
    void sendSyncRequest();
    void backupUserDatabaseIfNeeded();
    // Removes what an import cut short (a killed process) left in the database folder.
    void removeUnfinishedImport();
    // The same, on whichever thread calls it: it reads and writes the database files only.
    static void backUpDatabaseFilesIfDue();
    void applyStatus(int aStatus, bool aForced);

    // Attachments, groups and contacts: the preferred-list change goes out only while connected.
    void sendSavePrefDiffMessage(std::shared_ptr<TSharedObjectList> aUsers, bool aAdd);

    // Plug-in log.
    Q_INVOKABLE void logFromQml(QString aLogMsg);

    // Calls and conferences.
    Q_INVOKABLE void callSelectedContacts(bool aVideoEnabled);
    Q_INVOKABLE void callContactWithDBID(int aDBID, bool aVideoEnabled);
    Q_INVOKABLE void callGroupWithDBID(int aDBID, bool aVideoEnabled);
    Q_INVOKABLE void createConferenceWithContactsIDs(ContactsListPtr aContacts, bool aVideoEnabled,
                                                     bool aUseDefaultProfile = false);
    Q_INVOKABLE void openCallInfo(int aReqID);
    Q_INVOKABLE void closeCallInfo(bool aFromUser = true);
    Q_INVOKABLE void callingHangUp();
    Q_INVOKABLE bool canCall();
    Q_INVOKABLE bool enterInConference(QString aName, QString aTitle, int aRole, QString aPin, int aOutgoing,
                                       bool aVideoEnabled, bool aKeld = false);

    // The answer to a call invitation (0 accept, 1 refuse, 2 not answered in time) for its request
    // id, to the engine bridge when there is one.
    void sendInviteReply(int aResult, int aReqID);
    // Invites the contacts (and the anonymous addresses) into the running conference; the request
    // goes out only while the engine is connected.
    void sendPostIviteToContactNodes(ContactsListPtr aContacts,
                                     std::shared_ptr<QStringList> aAnonymousEmails);
    void sendPostInviteMessage(std::shared_ptr<TStringList> aInviteList,
                               std::shared_ptr<TStringList> aAnonymousList);
    // The call request to the engine bridge; it goes out only while the engine is connected.
    void sendCallReqMessage(int aLength, QString aTitle, QString aProfile,
                            std::shared_ptr<TStringList> aInviteList,
                            std::shared_ptr<TStringList> aAnonymousList, bool aVideoEnabled);

    // Sign-in.
    Q_INVOKABLE void login(QString aServerHost, QString aUserName, QString aUserPass, QString aOldCredential);
    Q_INVOKABLE void sendQuitMessage();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void restartApp();

    // Attachments and voice messages.
    Q_INVOKABLE void uploadFile(QStringList aFiles, int aChatDBID = -1);
    Q_INVOKABLE void dropFile(QString aFilePath, int aDbid);
    Q_INVOKABLE void dropFiles(QStringList aFilePaths, int aDbid);
    Q_INVOKABLE QStringList getDroppableFiles(QStringList aFilePaths);
    // The files last dropped on the row of a chat that no view showed, once, for that chat's new
    // view: "files" (the dropFilesEvent entries) and "totalSize"; an empty map otherwise. Any take
    // forgets them.
    Q_INVOKABLE QVariantMap takePendingDrop(int aDbid);
    Q_INVOKABLE void openMediaFolder(int aDBID);
    Q_INVOKABLE bool startRecording(int aChatDBID = -1);
    Q_INVOKABLE void sendAudioRecordered(int aChatDBID = -1, int aParentSN = -1);
    Q_INVOKABLE void deleteAudioRecordered();

    // Chats and messages.
    Q_INVOKABLE void openChat(int aDbid, bool aInSeparateWindow = false) override;
    Q_INVOKABLE void closeChat();
    Q_INVOKABLE void saveDraft(QString aDraft, int aDbid);
    Q_INVOKABLE void setChatViewVisible(bool aVisible);
    Q_INVOKABLE void setAppActive(int aActive);
    Q_INVOKABLE void sendNormMessage(QString aText, int aChatDBID, int aParentSN = -1);
    Q_INVOKABLE void forwardMessages(QStringList aMessages, QList<int> aContacts);

    // Groups and contacts.
    Q_INVOKABLE void addContact(int aDbid, QString aName, QString aSurname);
    Q_INVOKABLE void removeContact(int aDbid);
    Q_INVOKABLE void createGroup(QString aGroupName, ContactsListPtr aMembers);
    Q_INVOKABLE void addMembersToGroup(ContactsListPtr aMembers, int aGroupDBID, QString aGroupName);
    Q_INVOKABLE void removeMemberFromGroup(int aMemberDBID, int aGroupDBID, QString aGroupName);
    Q_INVOKABLE void makeGroupAdmin(int aMemberDBID, int aGroupDBID, QString aGroupName, bool aAdmin);
    Q_INVOKABLE void renameGroup(int aGroupDBID, QString aGroupNewName);

    // Updates.
    Q_INVOKABLE void downloadNewPackage(QString aUrl);
    Q_INVOKABLE void registerForBeta(bool aSubscribe);
    Q_INVOKABLE bool isBetaTester();

    // Maintenance.
    Q_INVOKABLE void eraseData();
    Q_INVOKABLE bool shouldAskUserForMigration();
    Q_INVOKABLE void performDBMigration();

signals:
    void isAuthenticated(bool aStatus = true);
    void successfulLogin();
    void openSuccessfull();
    void wrongPassword();
    void syncStatus(bool aIsFinished);
    void connectionStatus(bool aStatus);
    void statusChanged(int aStatus);
    void updateLogin(QString aUsername, QString aServer);
    void clearPassword();
    void receivedMessage(std::shared_ptr<TMessageKELD_CHAT> aChat);
    void currentUserChanged(QString aInitial, QColor aColor);
    void chatOpened(int aDbId);
    void callInfoOpened();
    void callInfoClosed();
    void appStateClear();
    void callingChanged(bool aCalling);
    void confSupervisorChanged(bool aConfSupervisor);
    void timerChanged(int aTime);
    void dbMigrationProgressUpdated(int aProgress);
    void dbMigrationCompleted();
    void dbMigrationFailed(const QString& aReason);
    // eraseData's end: true when the database folder is gone (or was never there).
    void dataErased(bool aRemoved);
    void packageAvailable(QString aUrl, QString aVersion, QString aCreateAt, QString aNotes, QString aKind);
    void packageProgress(int aSent, int aTotal);
    // The running package download failed, or the package it brought was refused: nothing starts.
    void packageDownloadFailed();
    void dropFileEvent(QString aFilePath, QString aFileName, int aFileSize, int aDbid);
    void dropFilesEvent(QVariantList aFiles, qlonglong aTotalSize, int aDbid);
    void chatActivated(int aDbid);
    void messageRead(int aDbid, int aSn);
    void showInfoMessageInChat(int aChatDBID, QString aMessage);
    void ownerChanged(int aOwnerID, std::string aUsername);
    void openDB(bool aAllowWrite);
    void closeDB();
    void migrationCleanup();
    void loadDataFromDB();
    void updateCredentialsOnDB(std::string aToken);
    void saveNewCredentialsOnDB(std::string aToken, std::string aOldToken = std::string());
    void loginOnDB(std::string aServerAddr, std::string aUser, std::string aPassword,
                   std::string aOldCredential, bool aOldIsToken);
    void serverChanged(QString aSrvID, QString aSrvAddr, QString aSrvTZ);
    void updateAccount(std::shared_ptr<TKELDAgentPref> aAccount);
    void loadSyncReqData();

    // Sign-in state and presence.
public:
    // Resets the sign-in members (sign-out, a refused password).
    void clearAppState();
    // Replaces the signed-in user; the database worker learns the owner through ownerChanged.
    void setCurrentUser(std::shared_ptr<Contact> aUser);
    // A presence change with the conference rules: entering one saves the status to come back to.
    void updateOwnStatus(int aStatus, bool aForced);
    // The conference the host reports the conference application runs.
    void setRunningConference(QString aConfString);
    void sendCallReqWithTitle(QString aTitle, QString aProfile, ContactsListPtr aContacts,
                              std::shared_ptr<QStringList> aAnonymousEmails, bool aVideoEnabled);
    QStringList confProfiles() const { return mConfProfiles; }
    QString defaultProfile() const { return mDefaultProfile; }

private:
    // The server request of a hand sign-in; its answer is pending once it went out.
    void sendHandSignIn(const QString& aServer, const QString& aUser, const QString& aPassword);
    // The success branch of the sign-in reply; false when the reply names no account.
    bool acceptSignIn();
    void setUpFileTransfer();
    void connectFileTransfer(FileTransfer* aTransfer);
    // The one reconnection after a lost connection; made at the first loss.
    void reconnectAfterLoss();
    QTimer* mReconnectTimer = nullptr;

protected:
    void customEvent(QEvent* aEvent) override;

private slots:
    void raiseDisconnectionStatus(DisconnectionReason aReason, QString aErrorMessage);
    void receivedAuthReply(int aResultID, QString aOutputString, int aDBID, int aTotAgentConn,
                           bool aGroupsOnServer);
    void receivedUpdateContacts(std::shared_ptr<TKELDAgentPrefPool> aAgentPool);
    void receivedUpdateGroups(std::shared_ptr<TKELDAgentPrefPool> aAgentPool);
    void receivedInviteReq(int aFromDBID, QString aFromName, QString aTitle, QString aConf, bool aVideoEnable,
                           int aLen, int aReqID);
    void receivedChatSyncReply(std::shared_ptr<const std::vector<msg_keld_chat_sync>> aChatList);
    void receivedChatEvent(std::shared_ptr<TMessageKELD_CHAT> aChat);
    void receivedChatNotifyEvent(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aChat);
    void receivedFileEvent(int aSenderID, int aDestinationID, QString aFrom, QString aFileUID,
                           QString aFileName);
    void receivedForceStatus(KeldAgentStatus aState, bool aForced);
    void receivedStopCall(int aDBID, CallJoinResult aInvRes, int aReqID);
    void receivedProfileReply(TStringListPtr aProfilesList, QString aDefaultProfile);
    void receivedSearchReply(std::shared_ptr<TKELDAgentPrefPool> aAgentPool, int aCount);
    void receivedCallJoin(int aResult, int aReqID, QString aConf, QString aConfTitle, bool aVideoEnabled);
    void receivedCallReply(int aResult, int aReqID, QString aConf, int aIsRespoToCallReq);
    void receivedMngGroupChatDetails(int aGroupID, std::shared_ptr<TSharedObjectList> aMembers,
                                     int64_t aTimeLastGroupUpdate);
    void timerRecorderChanged(int aTime);
    void sendAudioFile(QString aFilePath, int aChatDBID, int aParentSN);
    void onCheckForUpdates();
    void onUpdateAvailable(UpdaterRepository::UpdateInfo aUpdateInfo);
    void onRequestUpdateFailed(QString aError);
    void onDownloadPackageSucceeded(QString aFilePath);
    void onDownloadPackageProgress(qlonglong aSent, qlonglong aTotal);
    void onReactivateChat();
    void onGroupContactsSyncCompleted();
    void onOpenDBResult(bool aResult);
    // The worker's answer to a hand sign-in's database step: the server is asked only once the
    // database does not need the previous password first.
    void onDatabaseSignInResult(ChatDbSec::OpenResult aResult);
    void onDataLoadedFromDB();
    void onSyncReqDataLoadedFromDB(int aMaxSentSN, int aMaxReceivedSN, std::shared_ptr<TStringList> aTags,
                                   std::shared_ptr<TObjectList<TObject*>> aSnFlags);
    void onFileTransferUploadStarted(UploadIdentifier aId);
    void onFileTransferUploadProgressed(qlonglong aSent, qlonglong aTotal, UploadIdentifier aId);
    void onFileTransferUploadFinished(QString aFileUid, UploadIdentifier aId);
    void onFileTransferUploadErrorOccurred(int aCode, QString aMessage, UploadIdentifier aId);
    void onFileTransferDownloadStarted(DownloadIdentifier aId);
    void onFileTransferDownloadProgressed(qlonglong aReceived, qlonglong aTotal, DownloadIdentifier aId);
    void onFileTransferDownloadFinished(QString aFileUid, DownloadIdentifier aId);
    void onFileTransferDownloadErrorOccurred(int aCode, QString aMessage, DownloadIdentifier aId);
    // The model manager's requests to the server.
    void onMessageReadyToSend(std::shared_ptr<TSQLite_Msg> aMessage);
    void onSendReadMessage(int aDst, QString aTag, int aSn, int aFlag);

private:
    explicit StateManagerKeld(DBManager* aDBManager);

    // A slot or invokable whose behaviour comes with a later part of the shell: one info line per
    // name, then nothing. The arguments go to the observer a test may set.
    void notYetAvailable(const char* aName, QVariantList aArguments = {});

    // Attachments and voice messages: the chat's folder under the signed-in user's, created when
    // missing; empty, with a log line naming the chat, when nobody is signed in or it cannot be
    // made.
    QString signedInChatFolder(int aChatDBID, const char* aCaller) const;
    // A conversation is shown: the recorder opens its input in the next turn of the event loop,
    // so that a recording started from it holds what is said from the click on.
    void prepareRecorderSoon();

    DBManager* mDBManager = nullptr;
    KeldEngineInterface* mEngine = nullptr;
    QPointer<FileTransfer> mFileTransfer;
    int mConnectionState = 0;
    int mSavedStatus = -1;
    std::shared_ptr<TKELDAgentPrefPool> mPendingContacts;
    std::shared_ptr<TKELDAgentPrefPool> mPendingGroups;
    int mOpenCallInfo = -1;
    bool mChatViewVisible = false;
    bool mAppActive = false;
    bool mLoginRequested = false;
    // Whether the absence of an update service has been logged (once a run).
    bool mUpdateServiceAbsenceLogged = false;
    // A hand sign-in whose answer has not come yet: a connection that fails meanwhile is its
    // answer.
    bool mHandSignInPending = false;
    // The server request of a hand sign-in, held while the worker opens the database.
    struct HeldSignIn
    {
        QString server;
        QString user;
        QString password;
    };
    std::optional<HeldSignIn> mHeldSignIn;
    // The last drop for a chat that no view showed when it came (dropFiles opens that chat, whose
    // view is made only once the chat has loaded, after the drop's event).
    struct PendingDrop
    {
        int dbid = -1;
        QVariantList files;
        qlonglong totalSize = 0;
    };
    std::optional<PendingDrop> mPendingDrop;
    bool mDataLoaded = false;
    bool mCalling = false;
    bool mCallStop = false;
    bool mCallVideo = false;
    bool mCallUseDefaultProfile = false;
    bool mConfSupervisor = false;
    bool mProfileRequested = false;
    // A call waits this long for the server's conference profiles, then is given up (the call
    // buttons come back and the chat says why).
    int mProfileReplyWaitMs = 20000;
    QTimer* mProfileReplyTimer = nullptr;
    void armProfileReplyWait();
    void stopProfileReplyWait();
    void onProfileReplyTimedOut();
    QString mRunningConfName;
    QTimer* mReactivateTimer = nullptr;
    ContactsListPtr mCallContacts;
    QStringList mConfProfiles;
    QString mDefaultProfile;
    QString mServerID;
    QString mServerAddress;
    QString mServerTZ;
    std::shared_ptr<Contact> mCurrentUser;
    std::atomic<int> mSyncRunning{0};
    std::atomic<int> mSyncAllowed{1};
    UpdaterRepository* mUpdater = nullptr;
    AudioRecorder* mRecorder = nullptr;

    // In-app updates: the version announced for each package URL, the downloads under way (by
    // target file), and the check and the start of a downloaded package (replaced by tests).
    struct PackageDownload
    {
        QString packagePath;    // the package's target file
        QString url;            // the package's URL
        QString version;        // the version announced for that URL
        bool signature = false; // this download is the package's signature, not the package
    };
    using PackageLauncher = std::function<bool(const QString& aProgram, const QStringList& aArguments,
                                               const QString& aWorkingDirectory)>;
    static bool startPackageDetached(const QString& aProgram, const QStringList& aArguments,
                                     const QString& aWorkingDirectory);
    void verifyAndStartPackage(const PackageDownload& aDownload);
    QHash<QString, QString> mAnnouncedVersions;
    QHash<QString, PackageDownload> mPackageDownloads;
    std::shared_ptr<const codesign::PackageVerifier> mPackageVerifier = codesign::buildVerifier();
    PackageLauncher mPackageLauncher = &StateManagerKeld::startPackageDetached;
    // Maintenance: the previous client's processes (the system's tools unless a test set its
    // own), and whether an import runs (set on the main thread, cleared by the import's task).
    std::shared_ptr<processcontrol::ProcessControl> mProcessControl;
    std::atomic<bool> mMigrationRunning{false};

    // Tests watch the slots not yet filled in through this; null otherwise.
    std::function<void(const char*, const QVariantList&)> mNotYetObserver;

    // --- Synchronisation after sign-in and chat traffic ---
public:
    // Hands the synchronisation request to the engine when it is connected; true when the
    // engine took it.
    bool sendChatSyncReqMessage(std::shared_ptr<TStringList> aTags,
                                std::shared_ptr<TStringList> aSerialNumbers,
                                std::shared_ptr<TObjectList<msg_keld_chat_sync_small*>> aEntries,
                                int aMaxSentSN, int aMaxReceivedSN);
    // A group-management request, sent only while the engine is connected.
    void sendMngGroupChatMessage(int aOperation, int aGroupID, QString aGroupName,
                                 std::shared_ptr<TStringList> aMembers, int64_t aLastValue);

private:
    // Tags of stored messages that no engine operation sends, each warned about once per run.
    QSet<QString> mUnsendableTagsWarned;
};
