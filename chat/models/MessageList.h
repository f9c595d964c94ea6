#pragma once
// The messages of one chat as the conversation view shows them: row 0 is the newest message, the
// last row the oldest; the view is a ListView laid out bottom to top. Older pages come in through
// canFetchMore/fetchMore, one page loaded ahead (needsUpdate asks the model manager for it; a page
// that arrives while the view waits for it is moved in at once, since a view asks only once per
// end it reaches); the
// items' property changes are coalesced into one dataChanged per row and event-loop pass; the
// voice-message gestures go to the audio playback controller as requests.
//
// Rows sit in a double-ended queue, so that a new newest message and an appended page touch no
// other row. Each row's item carries a stable number (row = number - number of row 0): only an
// insertion or removal in the middle renumbers, and then only the shorter side. The items report
// their changes to the list as its observer (no connection per signal and row). The tag index
// (tag to item) takes in appended pages only when a tag is first looked up. Pending changes are
// kept by item and resolved to rows when they are flushed, so that they reach a row that moved
// meanwhile and skip one that left.
//
// After a jump far from the newest messages the list shows a window around the message found
// instead (`showWindow`): its rows then page by sequence number at both ends, newer pages coming in
// above row 0 as the view asks for them (`fetchNewer`, while `hasNewerMessages`). Messages that
// arrive meanwhile wait in the database until those pages reach them.
//
// Threading: main thread only, like the items, the model manager and the views.
#include "models/Message.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>

class QTimer;
class WebPreviewRepository;
struct WebPreview;

class MessageList : public QAbstractListModel, private MessageObserver
{
    Q_OBJECT
    Q_PROPERTY(bool hasNewerMessages READ hasNewerMessages NOTIFY hasNewerMessagesChanged)

public:
    enum Roles
    {
        MessageObjectRole = Qt::UserRole, // 256
        MsgRole,
        MsgConvertedRole,
        SnRole,
        KindRole,
        SrcRole, // 261
        RoleRole,
        PeerRole,
        TimeRole,
        DateRole,
        TagRole, // 266
        FlagRole,
        IsEditedRole,
        IsDeletedRole,
        IsGroupRole,
        UsernameRole, // 271
        AvatarColorRole,
        AvatarUIDRole,
        FileNameRole,
        FileSizeRole,
        FilePathRole, // 276
        FilePathUrlRole,
        FileThumbRole,
        FileThumbExistsRole,
        FileStateRole,
        FileDateRole, // 281
        TransferProgressRole,
        OutgoingRole,
        ParentSnRole,
        ParentMsgRole,
        ParentPathRole, // 286
        ParentUserRole,
        ParentKindRole,
        VcfNameRole,
        VcfNumberRole,
        VcfImageRole, // 291
        DurationRole,
        PositionRole,
        AudioStateRole,
        WaveformRole,
        LatitudeRole, // 296
        LongitudeRole,
        TitleWebPreviewRole,
        DescriptionWebPreviewRole,
        ImageUrlWebPreviewRole,
        LinkWebPreviewRole, // 301
        ContentLoadingRole,
        FailedRole, // 303
        // What a row shows by the older row next to it: the day it opens (or ""), whether the
        // same sender wrote the older one that day, and whether a group row shows its sender.
        SeparatorRole,
        PreviousMessageIsMineRole, // 305
        ShowGroupInfoRole,
        FirstRole = MessageObjectRole,
        LastRole = ShowGroupInfoRole,
    };

    using InsertPredicate = std::function<bool(const MessagePtr& aRowMessage, const MessagePtr& aNewMessage)>;

    MessageList(int aChatDBID, QObject* aParent, WebPreviewRepository* aWebPreviewRepository);
    ~MessageList() override;

    int chatDBID() const { return mChatDBID; }

    int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& aParent) const override;
    void fetchMore(const QModelIndex& aParent) override;

    // For the model manager. Pages and ranges are in ascending order (oldest first).
    void setMessages(const QList<MessagePtr>& aMessages);
    void clearMessages();
    void addMessage(const MessagePtr& aMessage);
    void insertMessage(const MessagePtr& aMessage, const InsertPredicate& aPredicate);
    // Appends the messages of an ascending range that are older than the last row and not shown
    // yet; drops the page loaded ahead, which the range covers. False when nothing was added.
    bool prependMessages(const QList<MessagePtr>& aMessages);
    void setExtraMessages(const QList<MessagePtr>& aMessages);
    // Replaces the rows by a window of an ascending range that need not reach the newest message;
    // aHasNewer says whether newer ones are left to page in.
    void showWindow(const QList<MessagePtr>& aMessages, bool aHasNewer);
    // Puts the messages of an ascending range that are newer than row 0 and not shown above it;
    // the range must hold row 0's message, else nothing is added (it was read for other rows).
    // Ends the wait for a newer page either way. False when nothing was added.
    bool appendNewerMessages(const QList<MessagePtr>& aMessages);
    void setHasNewerMessages(bool aHasNewer);
    // Rows from a window (until the list is cleared or set again): pages are read by sequence
    // number, not by offset from the newest message.
    bool windowed() const { return mWindowed; }
    bool hasNewerMessages() const { return mHasNewer; }
    bool newerRequested() const { return mNewerRequested; }
    // Asks once for the page above row 0, while there is one.
    Q_INVOKABLE void fetchNewer();
    // Returns the newest remaining message, null when no row is left.
    MessagePtr removeMessagesWithTags(const QList<QString>& aTags);
    MessagePtr getMessageAt(int aRow) const;
    MessagePtr getMessageByTag(const QString& aTag) const;
    int indexOfTag(const QString& aTag) const;
    int indexOfSN(int aSn) const;
    QList<MessagePtr> messages() const;
    // Sets several fields of one existing row and notifies all keys at once.
    void updateMultipleFlags(int aRow, const QMap<int, QVariant>& aValues);
    void updateMultipleFlagsByTag(const QString& aTag, const QMap<int, QVariant>& aValues);
    void updateMultipleFlagsByFileUID(const QString& aFileUID, const QMap<int, QVariant>& aValues);
    // A link preview for the message with that tag: its row, or the page loaded ahead.
    void applyWebPreview(const QString& aTag, const QString& aLink, const QString& aTitle,
                         const QString& aDescription, const QString& aImageUrl);

    bool extraMessagesPending() const { return !mExtraMessages.isEmpty(); }
    bool fetchRequested() const { return mFetchRequested; }

    Q_INVOKABLE bool showGroupInfo(int index) const;
    Q_INVOKABLE QString getDate(int index) const;
    Q_INVOKABLE int getSN(int index) const;
    Q_INVOKABLE QString getTag(int index) const;
    Q_INVOKABLE QString getSeparator(int index) const;
    Q_INVOKABLE bool previousMessageIsMine(int index) const;
    Q_INVOKABLE void playAudio(int index);
    Q_INVOKABLE void pauseAudio(int index);
    Q_INVOKABLE void moveAudio(int index, int value);
    Q_INVOKABLE QVariantMap getReplyInfo(int index) const;

signals:
    void messagesChanged(int aChatDBID);
    void messagesUpdated(int aChatDBID);
    void needsUpdate(int aChatDBID);
    void needsNewer(int aChatDBID);
    void hasNewerMessagesChanged();
    void audioPlaybackPlayRequested(int aChatDbid, QString aTag, QString aFilePath, int aStartPosition);
    void audioPlaybackPauseRequested(QString aTag);
    void audioPlaybackSeekRequested(QString aTag, int aPosition);

public slots:
    void updateWebPreview(std::shared_ptr<WebPreview> webPreview, QString tag);

private slots:
    void onThumbnailGenerated(QString tag, QString filePath);
    void flushPendingDataChanged();

private:
    static quint64 roleBit(int aRole) { return quint64(1) << (aRole - FirstRole); }

    int rowOfNumber(qint64 aNumber) const { return static_cast<int>(aNumber - mFrontNumber); }
    bool validRow(int aRow) const { return aRow >= 0 && aRow < static_cast<int>(mRows.size()); }
    // The row of an item this list shows, -1 for any other.
    int rowOfMessage(const Message* aMessage) const;
    void messageChanged(Message* aMessage, MessageObserver::Change aChange) override;
    void messageThumbnailGenerated(Message* aMessage, const QString& aTag, const QString& aFilePath) override;
    // Makes the item at aRow this list's (observer and number).
    void attachRow(int aRow);
    void detachMessage(Message* aMessage);
    // Places the message at aRow (inside an announced insertion) and indexes it.
    void placeAt(int aRow, const MessagePtr& aMessage);
    // Appends after the last row (inside an announced insertion).
    void appendRow(MessagePtr aMessage);
    // Rows were put in or taken out just below aRow: its day header, grouping and sender header,
    // which follow the older row next to it, are announced for the view to read again.
    void olderNeighbourChanged(int aRow);
    void renumber(int aFirstRow, int aLastRow, qint64 aShift);
    void indexRow(int aRow);
    void unindexRow(int aRow);
    // Takes the rows appended since the last look-up into the tag index.
    void ensureIndexed() const;
    void markPending(const Message* aMessage, std::initializer_list<int> aRoles);

    int mChatDBID;
    bool mCanFetchMore = true;
    bool mFetchRequested = false;
    bool mWindowed = false;
    bool mHasNewer = false;
    bool mNewerRequested = false;
    // The view asked for more while no page was loaded ahead.
    bool mViewWaiting = false;
    std::deque<MessagePtr> mRows;
    // Tag to the item of its row; the last mUnindexedTail rows are not in it yet.
    mutable QHash<QString, Message*> mTagIndex;
    mutable int mUnindexedTail = 0;
    // The number of row 0.
    qint64 mFrontNumber = 0;
    QList<MessagePtr> mExtraMessages;
    WebPreviewRepository* mWebPreviewRepository;
    // Item to the roles (bits from role 256 on) waiting for the next flush.
    QHash<const Message*, quint64> mPendingChanges;
    QTimer* mFlushTimer;
};
