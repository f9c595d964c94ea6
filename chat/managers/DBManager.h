#pragma once
// The database worker: the only object that calls the chat database (TSQLite_ChatDB with its
// key store). It opens the database at start-up and at sign-in, changes the key store's
// credential, knows the owner and the server whose rows every call selects, and runs every
// read and write that the model manager and the state manager ask for.
//
// Threading: made on the main thread with no parent and moved at once to the database thread,
// where every slot runs (requests arrive as queued signals and are answered by queued signals
// in the order received) and where it is deleted when the thread ends. Three reads,
// loadContactFromDB, loadMessageWithSN and loadPageReads, are called from the main thread by a
// blocking queued invocation; they must never be called that way from the database thread itself.
// dbMutex is held around every call into the chat database and never while another locking
// method is called. The worker never waits for another thread.
// Message inserts are queued on the database thread and written together, in one transaction,
// once the requests queued with them have been taken, before any other request runs, when the
// group is full, and at closing; so every later request sees them, as if each had been written
// at once.
#include "managers/DBManagerTypes.h"
#include "managers/SecretStore.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TSQLite_ChatDB;

class DBManager : public QObject
{
    Q_OBJECT

public:
    // The chat files' base path is ZevUtility::getDatabasePath, asked at every open (it makes
    // the folder); the database is that path + "4", its key store that path + "4_encrypt".
    explicit DBManager(std::shared_ptr<SecretStore> aSecrets);
    // The same with a fixed base path (tests, benchmarks).
    DBManager(std::shared_ptr<SecretStore> aSecrets, std::string aDatabaseBasePath);
    ~DBManager() override;

    // Synchronous reads (blocking queued invocation from the main thread): null when the worker
    // is not ready, nothing is found or the read failed.
    std::shared_ptr<TSQLite_Contact> loadContactFromDB(int aDBID);
    std::shared_ptr<TSQLite_Msg> loadMessageWithSN(int aChatDBID, int aSN);
    // The contacts of aContactIDs and the messages of aChatDBID with the serial numbers
    // aParentSNs, with the contacts of those messages' authors: each entry as the two reads above
    // would answer it.
    PageReads loadPageReads(int aChatDBID, const std::vector<int>& aContactIDs,
                            const std::vector<int>& aParentSNs);

signals:
    void openDBResult(bool openDBResult);
    void loginResult(ChatDbSec::OpenResult aResult);
    void requireOldPassword();
    void dataLoadedFromDB(bool res);
    void callsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aContacts);
    void chatsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aContacts);
    void contactsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aContacts);
    void chatLoadedFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    void messagesLoadedFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    void messagesDateTimeLoadedFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    void draftUpdated(int aChatDBID, std::string aDraft);
    void unsentMessagesLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aMessages);
    void replyMessageParentLoadedFromDB(int aChatDBID, std::shared_ptr<TSQLite_Msg> aMessage);
    void chatSearchResultsFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    void unreadSnFlagsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aSnFlags);
    void undeliveredMessagesTagsLoadedFromDB(std::shared_ptr<TStringList> aTags);
    void syncReqDataLoadedFromDB(int aMaxSentSN, int aMaxReceivedSN, std::shared_ptr<TStringList> aTags,
                                 std::shared_ptr<TObjectList<TObject*>> aSnFlags);
    void messagesInRangeLoadedFromDB(int aChatDBID, int aSN, std::shared_ptr<TObjectList<TObject*>> aMessages,
                                     bool aHighlight);
    // A page around aSN as asked for (null when the read failed).
    void messagesAroundSNLoadedFromDB(int aChatDBID, int aSN, int aNewer, int aOlder,
                                      std::shared_ptr<TObjectList<TObject*>> aMessages);
    void messageStatusUpdatedInDB(int aChatDBID, int aSN, std::string aTag, int aFlag, std::string aTimeSend,
                                  std::string aTimeDeliv, std::string aTimeRead);
    void messageMarkedAsReadInDB(int aChatDBID, int aSN, std::string aTimeRead);
    // After a read mark: how many received messages of the chat the database still holds unread.
    void chatUnreadCountLoadedFromDB(int aChatDBID, int aUnread);
    // After each message insert: whether the row is new (false: a row of that tag was stored).
    void messageStoredInDB(int aChatDBID, std::string aTag, bool aNew);
    void messageEditedInDB(int aChatDBID, std::string aTag, int aNewOpt, std::string aNewMsgText);
    void messageMarkedAsRemotelyDeletedInDB(int aChatDBID, std::string aTag, int aNewOpt,
                                            std::string aFileName);

public slots:
    void onOpen(bool aAllowWrite = true);
    void onClose();
    void onOwnerChanged(int aDBID, std::string aUsername);
    void onServerChanged(QString aSrvID, QString aSrvAddr, QString aSrvTZ);
    void onUpdateAccount(std::shared_ptr<TKELDAgentPref> aAccount);
    void onClearChat(int aChatDBID);
    void onMarkMessageAsReadInDB(int aChatDBID, int aSrcID, int aSN, std::string aTimeStamp);
    void onMarkMessageAsDownloadedInDB(QString aFileUID, QString aDownDateTime);
    void onFindMessagesWithKeywordsInDB(int aChatDBID, std::shared_ptr<TStringList> aKeywordList);
    void onInsertMessageInDB(std::shared_ptr<TSQLite_Msg> aMessage);
    void onDeleteMessagesFromDB(std::shared_ptr<TStringList> aTags);
    void onUpdateMessageStatusInDB(int aChatDBID, int aSN, std::string aTag, int aFlag, std::string aTimeSend,
                                   std::string aTimeDeliv, std::string aTimeRead);
    void onUpdateFileMessageInDB(std::shared_ptr<TSQLite_Msg> aMsg);
    // Remote edit and deletion change the row only when aSenderDBID wrote it (its src_id); the
    // owner's own changes from another device carry the owner's DBID and pass.
    void onEditMessageInDB(int aChatDBID, int aSN, std::string aNewMsgText, int aSenderDBID);
    void onMarkMessageAsRemotelyDeletedInDB(int aChatDBID, int aSN, int aSenderDBID);
    void onMarkContactsAsMutedInDB(std::shared_ptr<TObjectList<TObject*>> aContacts);
    void onUpdateContactsFlagInDB(std::shared_ptr<TObjectList<TObject*>> aContacts);
    void onInsertContactsInDB(std::shared_ptr<TKELDAgentPrefPool> aContacts);
    void onInsertCallInDB(std::shared_ptr<TSQLite_Call> aCall);
    void onMigrationCleanup();
    void onLoadDataFromDB();
    void onLoadChatFromDB(int aChatDBID);
    void onLoadMessagesFromDB(int aChatDBID, int aMsgsNum, int aOffset);
    void onLoadMessagesDateTimeFromDB(int aChatDBID);
    void onLoadUnsentMessagesFromDB();
    void onLoadReplyMessageParent(int aChatDBID, int aSN);
    void onLoadMessagesInRangeFromDB(int aChatDBID, int aSN, int aRange, bool aHighlight);
    // Up to aNewer messages from aSN on and aOlder before it: the pages of a window.
    void onLoadMessagesAroundSNFromDB(int aChatDBID, int aSN, int aNewer, int aOlder);
    void onLoadSyncReqData();
    // The application's synchronisation state (true while it runs).
    void onSyncStatus(bool aRunning);
    void onLoadUndeliveredMessagesTags(int aTimeWindow = 7);
    void onLoadUnreadSnFlags(int aTimeWindow = 7);
    void onSaveDraft(int aChatDBID, std::string aDraft);
    void onUpdateCredentialsAfterLogin(std::string aToken);
    void onSaveNewCredentials(std::string aToken, std::string aOldToken = std::string());
    void onLogin(std::string aServerAddr, std::string aUser, std::string aPassword,
                 std::string aOldCredential = std::string(), bool aOldIsToken = false);

protected:
    // For tests that break the database underneath a ready worker; database thread only.
    TSQLite_ChatDB* chatDatabase() const { return chatDB.get(); }

private:
    // The verifier of the key store's first record, written without it: made on a thread of its
    // own, then written into the record.
    void startFirstRecordVerifier();
    void completeFirstRecord();
    bool ready();
    // Writes the queued inserts, then ready(): the check of every request but the insert.
    bool readyForRequest();
    void flushPendingInserts();
    int openDBInternally(const std::string& aNewCredential, const std::string& aCurrentCredential,
                         bool aNewIsToken, bool aAllowWrite, bool aCurrentIsToken = true);
    void loadContactsFromDB();
    void loadChatsFromDB();
    void loadCallsFromDB();
    // The stored credential of the secure storage: "cipher_token" when held, else "token".
    std::string storedCredential() const;
    // The server row by serverSystemID, without dbMutex (as after an open); throws.
    void takeServerRow();
    std::string databaseBasePath() const;

    std::unique_ptr<TSQLite_ChatDB> chatDB;
    std::mutex dbMutex;
    int ownerID = -1;
    std::string ownerUsername;
    int serverDBID = -1;
    std::string serverSystemID;
    std::string serverAddress;
    std::atomic<bool> isOpen{false};

    std::shared_ptr<SecretStore> secrets;
    std::string basePath;

    // Database thread only.
    std::vector<std::shared_ptr<TSQLite_Msg>> pendingInserts;
    bool insertFlushPosted = false;
};
