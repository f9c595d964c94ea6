#pragma once
// The model manager: the one object that owns the chat data models of the plug-in (contacts,
// chats, forward targets, calls, the message list and selection model of every opened chat),
// keeps them in step with the chat database and the KELD traffic, and serves them to the views
// as the QML singleton "ModelManager" of "velkora.modelManager" 1.0.
//
// Threading: made once by init on the main thread and never deleted; it, its models, its timers
// and all its slots live on the main thread. It never calls the chat database: every request is
// a queued signal to DBManager on the database thread, every answer a queued DBManager signal to
// one of its slots, in the order emitted. Two reads (getPossibleContactWithDBID and
// getSQLiteMsgFromSN) wait for the database thread by a blocking queued invocation and refuse to
// run on that thread; a page of items (messagesOfPage) asks for all it needs of them in one such
// invocation first. Background work runs on heavyWorkPool and comes back through future
// watchers. Records cross threads held by std::shared_ptr; items never do.
#include "managers/DBManagerTypes.h"
#include "managers/FileTransferTypes.h"
#include "managers/ShellServices.h"

#include "models/AudioPlaybackController.h"
#include "models/Call.h"
#include "models/CallList.h"
#include "models/CallProxyList.h"
#include "models/ChatProxyList.h"
#include "models/Contact.h"
#include "models/ContactChat.h"
#include "models/ContactChatList.h"
#include "models/ContactList.h"
#include "models/ContactProxyList.h"
#include "models/CustomItemSelectionModel.h"
#include "models/ForwardChatProxyList.h"
#include "models/Message.h"
#include "models/MessageList.h"

#include "base/TSharedObjectList.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class DBManager;
class ExternalDatabase;
class WebPreviewRepository;
class ReadBadgeRepository;
class SessionsRepository;
class QTimer;
class TMessageKELD_CHAT;
class TMessageKELD_CHAT_NOTIFY;
class msg_keld_chat_sync;
class msg_device_token;

Q_DECLARE_METATYPE(std::shared_ptr<ContactChat>)

// One message's place for the date scroller and the calendar: its position counted from the
// newest message of the chat (0 is the newest) and its stored send time.
struct MessagePosition
{
    int position = 0;
    QString timeSend;
};

// An upload under way: the local file handed to the transfer and the message's record.
struct PendingUpload
{
    std::string path;
    std::shared_ptr<TSQLite_Msg> record;
};

class ModelManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("QML.Singleton", "true")
    Q_PROPERTY(ContactProxyList* contacts READ contacts NOTIFY contactsChanged)
    Q_PROPERTY(
        const ContactList* serverSearchContacts READ serverSearchContacts NOTIFY serverSearchContactsChanged)
    Q_PROPERTY(MessageList* messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(ChatProxyList* contactChats READ contactChats NOTIFY contactChatsChanged)
    Q_PROPERTY(
        ForwardChatProxyList* forwardContactChats READ forwardContactChats NOTIFY forwardContactChatsChanged)
    Q_PROPERTY(CallProxyList* calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(const Contact* mainWindowChatContact READ getMainWindowChatContact NOTIFY
                   mainWindowChatContactChanged)
    Q_PROPERTY(const Call* openCall READ getOpenCall NOTIFY openCallChanged)
    Q_PROPERTY(QString dateCalendar READ getDateCalendar NOTIFY dateCalendarChanged)

    friend class ModelManagerTestAccess;

public:
    // Creation and access. init keeps the first instance; a repeated call changes nothing.
    static void init(DBManager* aDBManager, ChatWindowManagerInterface* aChatWindowManager);
    static ModelManager* getInstance();

    // The heavy-work pool's thread limit for a number of logical processors: half of them, never
    // fewer than 2 (2 also when the count is unknown).
    static int heavyWorkThreadLimit(int aIdealThreadCount);
    // Names the calling pool thread "ModelManagerHeavyWork-<n>" once; every pool task calls it
    // first.
    static void nameHeavyWorkThread();

    // Property readers.
    ContactProxyList* contacts() const { return contactProxyList.get(); }
    const ContactList* serverSearchContacts() const { return serverSearchContactList.get(); }
    MessageList* messages() const;
    ChatProxyList* contactChats() const { return chatProxyList.get(); }
    ForwardChatProxyList* forwardContactChats() const { return forwardChatProxyList.get(); }
    CallProxyList* calls() const { return callProxyList.get(); }
    const Contact* getMainWindowChatContact() const;
    const Call* getOpenCall() const { return openCall.get(); }
    QString getDateCalendar() const { return dateCalendar; }

    // Structure and lifecycle.
    void clearData();
    bool isChatLoaded(int aChatDBID) const;
    bool isChatVisible(int aChatDBID) const;
    bool isMainWindowChat(int aChatDBID) const;
    // The chat has a window of its own.
    bool hasChatWindow(int aChatDBID) const;
    int mainWindowChatDBID() const;
    void openCallInfo(int aReqID);
    void initSessionsManager();

    // Loading.
    void sendUnsentMessages();

    // Message records and objects.
    std::shared_ptr<TSQLite_Msg> sqliteMsgFromKeldChat(const std::shared_ptr<TMessageKELD_CHAT>& aMessage);
    std::shared_ptr<Message> messageFromSqliteMsgForChat(int aChatDBID, std::shared_ptr<TSQLite_Msg> aRecord,
                                                         const QString& aFallbackSenderName);
    static bool isMessageOlderThan(const std::shared_ptr<Message>& aLeft,
                                   const std::shared_ptr<Message>& aRight);
    std::shared_ptr<TSQLite_Msg> getSQLiteMsgFromSN(int aChatDBID, int aSN);
    std::string getUniqueFilePath(const std::shared_ptr<TMessageKELD_CHAT>& aMessage);
    QFileInfo getUniqueFileInfo(int aChatDBID, const QString& aFileName);

    // --- Opening chats and read state ---
    void openChat(int aDbid);
    void closeMainChat();
    void putUnsentReadBadge(QString aTag, int aDst, int aSn);
    void sendUnsentReadBadge();
    void cumulativeReadMessagesInChat(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);

    // --- Edits, deletions, reply parents and clipboard text ---
    QString getMessagesClipped(QStringList aTags, int aChatDBID);
    bool parentMessageInfoForChat(int aChatDBID, int aParentSN, QString& aText, QString& aPath,
                                  QString& aSenderName, int& aKind, int& aAuthorDBID);

    // --- Receiving chat traffic ---
    void receivedNewMessage(std::shared_ptr<TMessageKELD_CHAT> aMessage);
    void receivedNewNotifyMessage(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aMessage);
    void receivedChatSync(std::shared_ptr<const std::vector<msg_keld_chat_sync>> aSyncList);
    void receivedFileEvent(int aSenderID, int aDestinationID, QString aFrom, QString aFileUID);
    void receivedNewCall(std::shared_ptr<Call> aCall);
    int updateChatLastMessageFromKeldChat(std::shared_ptr<TMessageKELD_CHAT> aMessage,
                                          std::shared_ptr<TKELDAgentPref> aPeer, bool aMarkRead);

    // --- Contacts, groups and chat maintenance ---
    // The contact of a DBID from the contacts, the chats, the cache, or (blocking) the database;
    // the object returned is the one kept in the cache. Null when none is known.
    std::shared_ptr<Contact> getPossibleContactWithDBID(int aDBID);
    QList<int> groupMembersDBIDs(int aGroupDBID);
    void updateContacts(std::shared_ptr<TKELDAgentPrefPool> aContacts);
    void removeContacts(QList<int> aDBIDs);
    void updateGroupContacts(std::shared_ptr<TKELDAgentPrefPool> aGroups);
    void updateChatGroupMembers(int aGroupDBID, std::shared_ptr<TSharedObjectList> aMembers);
    void updateSearchContacts(std::shared_ptr<TKELDAgentPrefPool> aContacts, int aCount);
    void markChatAsEliminated(int aDBID);

    // --- Sending messages ---
    void sendNormMessageToChat(QString aText, int aChatDBID, int aParentSN);
    void sendNormMessageToContact(QString aText, int aParentSN, std::shared_ptr<Contact> aContact);
    void sendOutgoingMessageToContact(std::shared_ptr<TMessageKELD_CHAT> aMessage,
                                      std::shared_ptr<Contact> aContact);
    void sendVCardToContact(QString aCardText, QString aFileName, int aParentSN,
                            std::shared_ptr<Contact> aContact);
    void forwardMessages(QStringList aMessages, QList<int> aContacts);
    void saveDraft(int aChatDBID, std::string aDraft);

    // --- Attachments and local files ---
    void uploadFileWithDBID(QStringList aFiles, bool aInPlace, int aParentSN, int aChatDBID);
    void decryptDownloadedFile(QString aTag, int aSN, int aPeerDBID);
    void persistIncomingVCard(std::shared_ptr<TMessageKELD_CHAT> aMessage);
    // Connects the controller's duration, position, playing and finished signals to the audio
    // relays; a null or destroyed controller is treated as absent.
    void setAudioPlaybackController(QPointer<AudioPlaybackController> aController);

    // --- Heavy background work ---
    void scheduleMessageHeavyWork(std::shared_ptr<Message> aMessage, int aOwnerDBID, QString aOwnerUsername);

    // --- Peer upsert and session relay ---
    void upsertContact(int aDBID, QString aName, bool aEliminated);
    void updateSessions(QString aListIp, std::shared_ptr<TObjectList<msg_device_token*>> aSessions);

    // --- Sending: a message the engine could not deliver ---
    // Marks the outgoing message failed in its chat (and in the chat's list when it is rebuilt)
    // until the server's notice for it arrives; the stored record stays unconfirmed, so it goes
    // out again with the unsent messages after the next synchronisation.
    void markMessageFailed(QString aTag, int aDestination);

signals:
    void messagesChanged(int aChatDBID);
    void messagesUpdated(int aChatDBID);
    void contactsChanged();
    void serverSearchContactsChanged();
    void contactChatsChanged();
    void forwardContactChatsChanged();
    void callsChanged();
    void findMessage(int aChatDBID, int aPosition, bool aSelect = true);
    void searchNumberChanged(int aChatDBID, int aIndex, int aTotal);
    void sendMessage(std::shared_ptr<TSQLite_Msg> aMessage);
    void sendReadMessage(int aDst, QString aTag, int aSn, int aFlag);
    void globalUnreadCounterChanged(int aValue);
    void groupChatMembersChanged(int aDBID);
    void groupChatPotentialMembersChanged(int aDBID);
    void dateCalendarChanged();
    void loadChatFromDB(int aChatDBID);
    void loadMessagesFromDB(int aChatDBID, int aMsgsNum, int aOffset);
    void loadMessagesDateTimeFromDB(int aChatDBID);
    void loadReplyMessageParentFromDB(int aChatDBID, int aSN);
    void insertContactsInDB(std::shared_ptr<TKELDAgentPrefPool> aContacts);
    void insertCallInDB(std::shared_ptr<TSQLite_Call> aCall);
    void insertMessageInDB(std::shared_ptr<TSQLite_Msg> aMessage);
    void markMessageAsReadInDB(int aChatDBID, int aSrcID, int aSN, std::string aTimeStamp);
    void markMessageAsDownloadedInDB(QString aFileUID, QString aDownDateTime);
    void saveDraftInDB(int aChatDBID, std::string aDraft);
    void loadUnsentMessagesFromDB();
    void markContactsAsMutedInDB(std::shared_ptr<TObjectList<TObject*>> aContacts);
    void updateContactsFlagInDB(std::shared_ptr<TObjectList<TObject*>> aContacts);
    void findMessagesWithKeywordsInDB(int aChatDBID, std::shared_ptr<TStringList> aKeywordList);
    void clearChatInDB(int aDBID);
    void deleteMessagesFromDB(std::shared_ptr<TStringList> aTags);
    void updateMessageStatusInDB(int aChatDBID, int aSN, std::string aTag, int aFlag, std::string aTimeSend,
                                 std::string aTimeDeliv, std::string aTimeRead);
    void updateFileMessageInDB(std::shared_ptr<TSQLite_Msg> aMsg);
    // The database applies a remote edit or deletion only to a row that aSenderDBID wrote.
    void editMessageInDB(int aChatDBID, int aSN, std::string aNewMsgText, int aSenderDBID);
    void markMessageRemotelyDeletedInDB(int aChatDBID, int aSN, int aSenderDBID);
    void loadMessagesInRangeFromDB(int aChatDBID, int aSN, int aRange, bool aHighlight);
    // The pages of a list that shows a window (after a jump): by sequence number at either end.
    void loadMessagesAroundSNFromDB(int aChatDBID, int aSN, int aNewer, int aOlder);
    void mainWindowChatContactChanged(const Contact* aContact);
    void chatReadyForWindow(int aChatDBID, std::shared_ptr<ContactChat> aChat);
    void openCallChanged();
    void uploadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath,
                         QVariant aFileData = QVariant());
    void downloadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath, QString aFileUID,
                           qlonglong aFileSize, QString aFileDate, int aSN);
    void groupContactsSyncCompleted();
    void mainChatClosed(int aChatDbid);
    // Relayed from the database worker: the stored key needs the previous password.
    void requireOldPassword();

public slots:
    void onFileTransferUploadFinished(QString aFileUID, UploadIdentifier aIdentifier);
    void onFileTransferUploadErrorOccurred(int aErrorCode, QString aErrorMessage,
                                           UploadIdentifier aIdentifier);
    void onFileTransferUploadStarted(UploadIdentifier aIdentifier);
    void onFileTransferUploadProgressed(UploadIdentifier aIdentifier, double aProgress);
    void onFileTransferDownloadProgressed(DownloadIdentifier aIdentifier, double aProgress);
    void onFileTransferDownloadFinished(QString aFileUID, DownloadIdentifier aIdentifier);
    void onFileTransferDownloadErrorOccurred(int aErrorCode, QString aErrorMessage,
                                             DownloadIdentifier aIdentifier);

private slots:
    void onAudioPlaybackDurationChanged(int aChatDbid, QString aTag, int aDuration);
    void onAudioPlaybackPositionChanged(int aChatDbid, QString aTag, int aPosition);
    void onAudioPlaybackPlayingChanged(int aChatDbid, QString aTag, bool aIsPlaying);
    void onAudioPlaybackFinished(int aChatDbid, QString aTag);
    void onCallsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aCalls);
    void onChatsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aChats);
    void onContactsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aContacts);
    void onChatLoadedFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    void onMessagesLoadedFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    void onMessagesDateTimeLoadedFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    void onDraftUpdated(int aChatDBID, std::string aDraft);
    void onUnsentMessagesLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aMessages);
    void onChatSearchResultsFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    void onMessagesInRangeLoadedFromDB(int aChatDBID, int aSN,
                                       std::shared_ptr<TObjectList<TObject*>> aMessages, bool aHighlight);
    void onReplyMessageParentLoadedFromDB(int aChatDBID, std::shared_ptr<TSQLite_Msg> aMessage);
    void onContactsChanged();
    void onServerSearchContactsChanged();
    void onContactChatsChanged();
    void onMessagesChanged(int aChatDBID);
    void onMessagesUpdated(int aChatDBID);
    void onMessagesNeedsUpdate(int aChatDBID);
    void onMessagesNeedNewer(int aChatDBID);
    void onMessagesAroundSNLoadedFromDB(int aChatDBID, int aSN, int aNewer, int aOlder,
                                        std::shared_ptr<TObjectList<TObject*>> aMessages);
    void onMessageEditedInDB(int aChatDBID, std::string aTag, int aNewOpt, std::string aNewMsgText);
    void onMessageMarkedAsRemotelyDeletedInDB(int aChatDBID, std::string aTag, int aNewOpt,
                                              std::string aFileName);
    void onMessageMarkedAsReadInDB(int aChatDBID, int aSN, std::string aTimeRead);
    void onMessageStatusUpdatedInDB(int aChatDBID, int aSN, std::string aTag, int aFlag,
                                    std::string aTimeSend, std::string aTimeDeliv, std::string aTimeRead);
    void onDelayedContactSearchReq();
    void onChatUnreadCountLoadedFromDB(int aChatDBID, int aUnread);
    void onMessageStoredInDB(int aChatDBID, std::string aTag, bool aNew);

public:
    Q_INVOKABLE void search(QString aTextToSearch, int aChatDBID);
    Q_INVOKABLE void searchUp(int aChatDBID);
    Q_INVOKABLE void searchDown(int aChatDBID);
    // Opens an existing local file (an absolute path or a file URL) with the desktop's handler;
    // anything else is refused and logged.
    Q_INVOKABLE void openFile(QString aFilePath);
    Q_INVOKABLE void revealMessageFileInFolder(QString aTag);
    Q_INVOKABLE void downloadFile(QString aTag);
    Q_INVOKABLE void retryUpload(QString aTag);
    Q_INVOKABLE void deleteMessages(int aChatDBID, QStringList aListTag);
    Q_INVOKABLE void searchContacts(QString aTextToSearch);
    Q_INVOKABLE void moveToSelectedMessageBySN(int aSN, bool aSelect = true, int aChatDBID = -1);
    Q_INVOKABLE QString getDateFromPosition(float aPosition, int aChatDBID);
    Q_INVOKABLE float getDatePositionFromIndex(int aIndex, int aChatDBID);
    Q_INVOKABLE void moveToSelectedMessageByPosition(float aPosition, int aChatDBID);
    Q_INVOKABLE QList<int> getCalendarListOfDays(int aDelta = 0, int aChatDBID = -1);
    Q_INVOKABLE void moveToSelectedMessageByDate(int aDay, int aChatDBID);
    Q_INVOKABLE ContactProxyList* groupChatMembers(int aDBID);
    Q_INVOKABLE ContactProxyList* groupChatPotentialMembers(int aDBID);
    Q_INVOKABLE bool ownerIsGroupAdmin(int aGroupDBID);
    Q_INVOKABLE const Contact* getContact(int aDBID) const;
    Q_INVOKABLE QString getDeltaTimeOnMutedContact(int aDBID);
    Q_INVOKABLE void muteContact(int aDbid, int aDelta);
    Q_INVOKABLE void clearChat(int aDbid);
    Q_INVOKABLE void deleteChat(int aDBID);
    Q_INVOKABLE void openChatInWindow(int aDBID);
    Q_INVOKABLE void chatActivated(int aDbid);
    Q_INVOKABLE void chatDeactivated(int aDbid);
    Q_INVOKABLE bool callStillValid(int aReqID);
    Q_INVOKABLE MessageList* messagesForChat(int aChatDBID) const;
    // Brings a chat whose rows show a window around a message found (a jump) back to its newest
    // page, read from the database; the older pages then follow by fetchMore as after opening.
    // Nothing to do for rows that already reach the newest message.
    Q_INVOKABLE void showNewestMessages(int aChatDBID);
    Q_INVOKABLE CustomItemSelectionModel* messagesSelection(int aChatDBID) const;

private:
    ModelManager(DBManager* aDBManager, ChatWindowManagerInterface* aChatWindowManager);
    ~ModelManager() override;

    // Loading.
    void createMessageListForChat(int aChatDBID);
    bool setMessagesForChat(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    bool updateNewMessagesForChat(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages);
    void syncAudioState(std::shared_ptr<MessageList> aList);
    // Shows a message the user has just sent or uploaded: on top of the rows, or, when they show a
    // window away from the newest messages, as the first row of a list that starts again from it.
    void showOwnMessage(int aChatDBID, const std::shared_ptr<MessageList>& aList, const MessagePtr& aItem);
    // The items of a page or range of records, oldest first, built for the chat.
    QList<MessagePtr> messagesOfPage(int aChatDBID, const std::shared_ptr<TObjectList<TObject*>>& aRecords);
    // Reads, in one blocking call, the group senders and reply parents of the records that the
    // models do not hold, so that building their items waits for the database thread once.
    void readPageLookups(int aChatDBID, const std::vector<TSQLite_Msg*>& aRecords);
    // Lowers the unread total by a chat's unread count, never below 0.
    void lowerGlobalUnreadCounter(int aCount);
    // Moves the unread total by what a chat entry's unread count changed by, never below 0.
    void applyGlobalUnreadDelta(int aDelta);
    // The same for a received message: the total is current at once; its first change in a turn
    // of the event loop is announced at once, the later ones once after the turn.
    void applyReceivedUnreadDelta(int aDelta);
    // The unread count of the chat's entry (in chatsByDBID or the chat list), 0 without one.
    int chatUnread(int aChatDBID) const;
    // The entries that only let a name search find a contact without a conversation: made for a
    // one-to-one contact in the list that has no chat entry, replaced by its stored chat when one
    // is loaded, and gone with the contact while they still have no message.
    bool isContactOnlyChat(int aDBID) const;
    std::shared_ptr<ContactChat> makeContactOnlyChat(const std::shared_ptr<Contact>& aContact);
    void dropContactOnlyChat(int aDBID);
    // The chat's last message becomes the owner's aMessage, just written here: the chat is read.
    void ownMessageReadsChat(int aChatDBID, const std::shared_ptr<TMessageKELD_CHAT>& aMessage,
                             const std::shared_ptr<TKELDAgentPref>& aPeer);

    // Structure.
    std::shared_ptr<MessageList> messageListForChat(int aChatDBID) const;
    // The list of aPreferredChat when it shows the tag, else the first list that does; null when
    // none does.
    std::shared_ptr<MessageList> listShowingTag(int aPreferredChat, const QString& aTag) const;
    void sortMessagesByAge(QList<std::shared_ptr<Message>>& aMessages);
    void setGlobalUnreadBadge(int aCount);
    // The owner's DBID, contact and login name from the state manager (signed-out values when
    // there is none).
    int ownerDBID() const;
    Contact* ownerContact() const;
    QString ownerUsername() const;

    // --- Contacts, groups and chat maintenance (private) ---
    void rebuildForwardContactChats();
    // While one lives, the forward targets are rebuilt once, when the last one ends, instead of
    // for every contact or chat added or removed: a contact list of the server that retires or
    // adds a thousand contacts rebuilds and sorts them once, not a thousand times.
    class ForwardRebuildHold
    {
    public:
        explicit ForwardRebuildHold(ModelManager& aModels);
        ~ForwardRebuildHold();
        ForwardRebuildHold(const ForwardRebuildHold&) = delete;
        ForwardRebuildHold& operator=(const ForwardRebuildHold&) = delete;

    private:
        ModelManager& mModels;
    };
    int forwardRebuildHolds = 0;
    bool forwardRebuildPending = false;

    // --- Sending messages (private) ---
    std::shared_ptr<TMessageKELD_CHAT> newOutgoingChatMessage(std::shared_ptr<Contact> aContact,
                                                              int aParentSN, int aKind);

    // --- Receiving, read state and peers (private) ---
    // The member, admin, enable and rename effects of a group event addressed to a group.
    void applyGroupEvent(const std::shared_ptr<TMessageKELD_CHAT>& aMessage, int aChatDBID);
    // Stops and forgets the chat's read-delay timer, if any.
    void cancelReadDelay(int aChatDBID);
    void onReadDelayExpired(int aDbid);
    // --- Search and navigation (private) ---
    // Runs the pending search text of a chat unless a search of it is already running.
    void executeSearch(int aChatDBID);

    // --- Heavy background work (private) ---
    static std::pair<QString, QString> convertLinksToHtml(const QString& aText);
    // Gives up the file name reserved for a download of that tag.
    void releaseReservedFilePath(const QString& aTag);
    // Marks up the links of a row's new text on the heavy-work pool.
    void scheduleLinkMarkup(int aChatDBID, const QString& aTag, const QString& aText,
                            const QString& aEscaped);
    static std::pair<QString, QString> readVCardNameAndNumber(const QString& aFilePath,
                                                              const QString& aCardText, bool aReadFromFile);
    // The light background work of a page (link markup, contact cards): while messagesOfPage
    // builds a page, each item's job is held here and the page's jobs go to the pool as one task,
    // whose results reach the items together; outside a page each job is a task of its own. A
    // job runs on the pool and gives back what is to be done with its result on this thread.
    using HeavyJob = std::function<std::function<void()>()>;
    template <typename Result, typename Task, typename Apply> void runLightTask(Task aTask, Apply aApply);
    void startHeavyJobs(std::vector<HeavyJob> aJobs);
    std::vector<HeavyJob>* pageHeavyJobs = nullptr;

    using MemberLists = std::pair<std::shared_ptr<ContactList>, std::shared_ptr<ContactProxyList>>;

    DBManager* dbManager = nullptr;
    ChatWindowManagerInterface* chatWindowManager = nullptr;
    int messagesChatDBID = -1;
    std::shared_ptr<ContactList> contactList;
    std::shared_ptr<ContactList> serverSearchContactList;
    QTimer* contactSearchTimer = nullptr;
    QString contactSearchText;
    QHash<int, std::shared_ptr<Contact>> contactCache;
    // While messagesOfPage builds a page: what readPageLookups read for it, answered by
    // getPossibleContactWithDBID and getSQLiteMsgFromSN instead of a blocking read each.
    struct PageLookups
    {
        int chat = -1;
        QHash<int, std::shared_ptr<TSQLite_Contact>> contacts;
        QHash<int, std::shared_ptr<TSQLite_Msg>> parents;
    };
    std::unique_ptr<PageLookups> pageLookups;
    // While messagesOfPage builds a page: the download folders of the page's chat, worked out for
    // its first item with a file (the previous client's at the first file not found) and used by
    // the items after it, instead of checking the folders again for each file.
    struct PageFolder
    {
        QDir dir;
        bool found = false;
    };
    struct PageFolders
    {
        bool resolved = false;
        int owner = -1;
        int chat = -1;
        QString user;
        PageFolder folder;
        std::optional<PageFolder> previous;
    };
    // Engaged only while a page is built.
    std::optional<PageFolders> pageFolders;
    QString downloadPathOfItem(int aOwnerDBID, int aChatDBID, const QString& aUserName,
                               const QString& aFileName, bool* aRegularFile);
    std::shared_ptr<ChatProxyList> chatProxyList;
    std::shared_ptr<ForwardChatProxyList> forwardChatProxyList;
    std::shared_ptr<ContactChatList> contactChatList;
    std::shared_ptr<ContactChatList> forwardContactChatList;
    std::shared_ptr<ContactProxyList> contactProxyList;
    QHash<int, std::shared_ptr<MessageList>> messageLists;
    QHash<int, CustomItemSelectionModel*> selectionModels;
    QPointer<AudioPlaybackController> audioPlaybackController;
    QThreadPool heavyWorkPool;
    std::shared_ptr<CallList> callList;
    std::shared_ptr<CallProxyList> callProxyList;
    QSet<QString> pendingDownloads;
    // Outgoing messages the engine reported failed and no notice has confirmed since.
    QSet<QString> failedMessageTags;
    // Free names chosen for downloads under way (full path to the message's tag): reserved from
    // the choice until the download ends, so that two downloads never share one file.
    QHash<QString, QString> reservedFilePaths;
    QHash<QString, double> uploadProgress;
    QHash<int, std::shared_ptr<Contact>> contactsByDBID;
    QHash<int, std::shared_ptr<ContactChat>> chatsByDBID;
    // Each held as the object it was made as: another entry put in its place is no longer one.
    QHash<int, std::weak_ptr<ContactChat>> contactOnlyChats;
    QHash<int, MemberLists> groupMembers;
    QHash<int, MemberLists> groupPotentialMembers;
    int globalUnreadCounter = 0;
    bool unreadAnnouncedInTurn = false;
    bool unreadAnnouncementPending = false;
    int badgeCount = 0;
    QHash<int, int> searchHitIndex;
    QHash<int, QList<int>> searchResults;
    QHash<int, QString> pendingSearchTexts;
    QHash<int, bool> searchInProgress;
    QHash<int, QMap<int, MessagePosition>> messagePositions;
    QHash<int, QMap<QString, int>> firstMessageOfDay;
    QTimer* searchTimer = nullptr;
    QMutex searchMutex;
    QHash<int, QTimer*> readDelayTimers;
    std::shared_ptr<Contact> mainWindowChatContact;
    QHash<int, bool> pendingChatOpens;
    // Chats that a forward is about to show while they hold unread messages: the forward itself
    // clears their count, and the opening still owes the peer the read notice.
    QSet<int> readOnOpen;
    std::shared_ptr<Call> openCall;
    ExternalDatabase* externalDatabase = nullptr;
    WebPreviewRepository* webPreviewRepository = nullptr;
    ReadBadgeRepository* readBadgeRepository = nullptr;
    SessionsRepository* sessionsRepository = nullptr;
    QString dateCalendar;
    QString calendarMonthPrefix;
    std::unordered_map<std::string, PendingUpload> pendingUploads;
    // Received messages whose insert the worker has not confirmed yet, by tag in arrival order,
    // with whether each delivery raised its chat's unread count: a delivery the database already
    // held takes its count back, and a count read from the database adds those still under way.
    struct ArrivalAwaitingStore
    {
        int chatDBID = -1;
        bool countedUnread = false;
    };
    QHash<QString, QList<ArrivalAwaitingStore>> arrivalsAwaitingStore;
    // Sets a chat's unread count and moves the total by the difference.
    void setChatUnread(int aChatDBID, int aUnread);
    // Page requests of each chat not yet answered, by their offsets in request order: the worker
    // answers in order, and a page whose offset is no longer the list's row count is dropped.
    QHash<int, QList<int>> pendingPageOffsets;
};
