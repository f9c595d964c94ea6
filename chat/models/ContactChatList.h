#pragma once
// The list model of chats: one row per ContactChat (a contact or group with the summary of its
// last message), one row per DBID. The chats list of the main window and the list behind the
// forward picker are ContactChatLists; an existing chat's item sits in both at once. The shared
// contact roles are extended by the chat roles 275 lastMessage ... 284 lastMessageDeleted.
//
// Threading: main thread only (asserted). Every operation holds the list's recursive lock for
// its whole duration and emits the model signals with it held, so a slot connected directly to
// one of them may call back into the list.
//
// What an item announces itself (its propertiesChanged) reaches the views at most twice per turn
// of the event loop: a row's first change in a turn is announced at once, the later ones of the
// same turn are merged and announced when the events of that turn have been handled. A backlog
// delivers thousands of messages to one chat in a turn, and each row change makes the views lay
// the row's texts out again. The item's values are current at once (data reads them); the
// list's own operations (updateRoles, resetUnread, ...) announce their rows at once.
#include "models/ContactChat.h"
#include "models/ContactList.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <map>
#include <memory>
#include <mutex>

class ContactChatList : public ContactList
{
    Q_OBJECT

public:
    enum ChatRole
    {
        LastMessageRole = 275,
        UnreadRole,             // 276
        DateRole,               // 277
        TimeRole,               // 278
        FlagRole,               // 279
        PersonalRole,           // 280
        IsEliminatedRole,       // 281
        KindRole,               // 282
        SenderNameRole,         // 283
        LastMessageDeletedRole, // 284
    };
    Q_ENUM(ChatRole)

    explicit ContactChatList(QObject* aParent = nullptr);
    ~ContactChatList() override;

    // Inserts the chats not listed yet (one row per DBID: a later element of one call replaces an
    // earlier one) and replaces the items of the listed ones in place; ends with
    // contactChatsChanged.
    void addContactChats(const QList<std::shared_ptr<ContactChat>>& aChats);
    void clearContactChats();
    std::shared_ptr<ContactChat> getContactChat(int aDBID) const;
    // Removes the chat's row; the rows behind it move up by one.
    void removeContactChat(int aDBID);
    void clearLastMessage(int aDBID);
    // Sets the unread count to 0; returns the former count (0 when there was nothing to reset).
    int resetUnread(int aDBID);
    void setDraft(int aDBID, const QString& aDraft);
    // Records the attachment's file-server id on the chat whose last message has aTag.
    void updateLastMessageFileUID(int aDBID, const QString& aTag, const QString& aFileUID);
    // Adds delivery bits to the chat's last message when it is the message of aTag.
    void updateLastMessageFlag(int aDBID, int aFlagBits, const QString& aTag);
    // The same, for the last message whose attachment has the file-server id aFileUID.
    void updateLastMessageFlagByAltTag(int aDBID, int aFlagBits, const QString& aFileUID);
    void updateRoles(int aDBID, const QList<int>& aRoles);

    int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
    // The roles of ContactList::setData and 281 (eliminated) go to the item's setters.
    bool setData(const QModelIndex& aIndex, const QVariant& aValue, int aRole = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void contactChatsChanged();

public slots:
    void onContactPropertiesChanged(int aDBID, QList<int> aRoles);

private:
    struct Entry
    {
        std::shared_ptr<ContactChat> chat;
        int row = -1;
    };

    void assertMainThread() const;
    std::shared_ptr<ContactChat> chatAtRow(int aRow) const;
    void connectChat(const std::shared_ptr<ContactChat>& aChat);
    void emitRowChanged(int aRow, const QList<int>& aRoles);
    // The rows whose items announced further changes in this turn, in the order of the first of
    // them, each with its roles merged; the next turn's first changes are announced at once again.
    void announcePendingRows();

    QSet<int> mTurnStarted;               // DBIDs announced at once in this turn
    QList<int> mPendingOrder;             // DBIDs
    QHash<int, QList<int>> mPendingRoles; // DBID -> roles announced by the item

    std::map<int, Entry> mChats; // DBID -> entry
    std::map<int, int> mRows;    // row -> DBID
    mutable std::recursive_mutex mLock;
};
