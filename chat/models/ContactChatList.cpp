/*
 * Serves the chats as rows of a Qt list model and passes their changes on to views. Two maps must
 * stay in step, one from DBID to the chat and its row, the other from row to DBID; adding,
 * removing and clearing update both between the model's begin and end calls. updateRoles and
 * resetUnread announce a row directly, while signals from the chats go through
 * onContactPropertiesChanged, which passes the first per row and event-loop turn and leaves the
 * rest to announcePendingRows. The recursive lock lets methods call each other, and views read
 * back, while it is held.
 */
#include "models/ContactChatList.h"

#include <QHash>
#include <QThread>

#include <utility>

#include <spdlog/spdlog.h>

using Lock = std::lock_guard<std::recursive_mutex>;

ContactChatList::ContactChatList(QObject* aParent) : ContactList(-1, aParent) {}

ContactChatList::~ContactChatList() = default;

void ContactChatList::assertMainThread() const
{
    // Q_ASSERT does its check in debug builds; with QT_NO_DEBUG it normally compiles to nothing.
    Q_ASSERT(thread() == QThread::currentThread());
}

void ContactChatList::connectChat(const std::shared_ptr<ContactChat>& aChat)
{
    // The unique connection keeps a chat that is connected twice from reporting each change twice.
    connect(aChat.get(), &Contact::propertiesChanged, this, &ContactChatList::onContactPropertiesChanged,
            Qt::UniqueConnection);
}

void ContactChatList::emitRowChanged(int aRow, const QList<int>& aRoles)
{
    // An empty aRoles tells views that any role of the row may have changed.
    const QModelIndex changed = index(aRow);
    emit dataChanged(changed, changed, aRoles);
}

void ContactChatList::addContactChats(const QList<std::shared_ptr<ContactChat>>& aChats)
{
    spdlog::debug("ContactChatList::addContactChats");
    assertMainThread();
    Lock lock(mLock);
    QList<std::shared_ptr<ContactChat>> additions;
    QHash<int, qsizetype> additionAt; // DBID -> position in additions
    QList<std::shared_ptr<ContactChat>> replacements;
    // Known DBIDs replace the chat in its present row; new ones are collected so that they go in
    // as one range. When a new DBID occurs twice, the later object takes the earlier one's
    // position: 7, 8, 7 yields two rows, the first holding the last 7.
    for (const auto& chat : aChats) {
        if (!chat)
            continue;
        const int dbid = chat->DBID();
        if (mChats.count(dbid)) {
            replacements.append(chat);
        } else if (const auto seen = additionAt.constFind(dbid); seen != additionAt.constEnd()) {
            additions[seen.value()] = chat;
        } else {
            additionAt.insert(dbid, additions.size());
            additions.append(chat);
        }
    }
    if (!additions.isEmpty()) {
        const int first = static_cast<int>(mChats.size());
        // The announced range must match the rows added below exactly: with 3 chats present and 2
        // additions it is 3 to 4.
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(additions.size()) - 1);
        for (const auto& chat : std::as_const(additions)) {
            const int row = static_cast<int>(mRows.size());
            mChats[chat->DBID()] = Entry{chat, row};
            mRows[row] = chat->DBID();
            connectChat(chat);
        }
        endInsertRows();
    }
    for (const auto& chat : std::as_const(replacements)) {
        Entry& entry = mChats[chat->DBID()];
        // The replaced object may live on elsewhere, and without the disconnect its changes would
        // still be announced on this row.
        if (entry.chat)
            disconnect(entry.chat.get(), &Contact::propertiesChanged, this,
                       &ContactChatList::onContactPropertiesChanged);
        entry.chat = chat;
        connectChat(chat);
        emitRowChanged(entry.row, {});
    }
    emit contactChatsChanged();
}

void ContactChatList::clearContactChats()
{
    spdlog::debug("ContactChatList::clearContactChats");
    assertMainThread();
    Lock lock(mLock);
    beginResetModel();
    // The chats stay connected; a later signal from one that is still held elsewhere is dropped
    // while its DBID has no entry.
    mChats.clear();
    mRows.clear();
    endResetModel();
}

std::shared_ptr<ContactChat> ContactChatList::getContactChat(int aDBID) const
{
    Lock lock(mLock);
    const auto found = mChats.find(aDBID);
    return found == mChats.end() ? nullptr : found->second.chat;
}

void ContactChatList::removeContactChat(int aDBID)
{
    assertMainThread();
    Lock lock(mLock);
    const auto found = mChats.find(aDBID);
    if (found == mChats.end())
        return;
    if (found->second.chat)
        disconnect(found->second.chat.get(), &Contact::propertiesChanged, this,
                   &ContactChatList::onContactPropertiesChanged);
    // Read before the erase below, which invalidates found.
    const int row = found->second.row;
    const int count = static_cast<int>(mRows.size());
    beginRemoveRows(QModelIndex(), row, row);
    mChats.erase(found);
    // Closes the gap in both maps. Removing row 1 of 5 moves rows 2, 3 and 4 to 1, 2 and 3, which
    // leaves key 4 to be erased after the loop. The work grows with the number of rows below the
    // removed one.
    for (int k = row + 1; k < count; ++k) {
        const int dbid = mRows[k];
        mRows[k - 1] = dbid;
        mChats[dbid].row = k - 1;
    }
    mRows.erase(count - 1);
    endRemoveRows();
}

void ContactChatList::clearLastMessage(int aDBID)
{
    Lock lock(mLock);
    const std::shared_ptr<ContactChat> chat = getContactChat(aDBID);
    if (!chat)
        return;
    chat->clearLastMessage();
    // The chat emits no propertiesChanged when it is cleared, so the row has to be announced from
    // here.
    updateRoles(
        aDBID, {LastMessageRole, LastMessageDeletedRole, UnreadRole, FlagRole, PersonalRole, SenderNameRole});
}

int ContactChatList::resetUnread(int aDBID)
{
    assertMainThread();
    Lock lock(mLock);
    const auto found = mChats.find(aDBID);
    if (found == mChats.end() || found->second.chat->unread() == 0)
        return 0;
    // Taken before the reset, because the caller receives the old count.
    const int unread = found->second.chat->unread();
    found->second.chat->setUnread(0);
    // setUnread also signals through the chat, but that announcement may wait for the end of the
    // turn; this one goes out at once.
    emitRowChanged(found->second.row, {UnreadRole});
    return unread;
}

void ContactChatList::setDraft(int aDBID, const QString& aDraft)
{
    Lock lock(mLock);
    const std::shared_ptr<ContactChat> chat = getContactChat(aDBID);
    if (!chat)
        return;
    chat->setDraft(aDraft);
    updateRoles(aDBID, {DraftRole});
}

void ContactChatList::updateLastMessageFileUID(int aDBID, const QString& aTag, const QString& aFileUID)
{
    Lock lock(mLock);
    const std::shared_ptr<ContactChat> chat = getContactChat(aDBID);
    // The comparison drops a file UID that belongs to a message which is no longer the last. Once
    // stored, the UID lets updateLastMessageFlagByAltTag recognise the message.
    if (chat && chat->lastTag() == aTag)
        chat->setLastAltTag(aFileUID);
}

void ContactChatList::updateLastMessageFlag(int aDBID, int aFlagBits, const QString& aTag)
{
    Lock lock(mLock);
    const std::shared_ptr<ContactChat> chat = getContactChat(aDBID);
    // A delivery report for an older message must not change the mark of the newest one.
    if (!chat || chat->lastTag() != aTag)
        return;
    chat->setLastFlag(aFlagBits, false);
    updateRoles(aDBID, {FlagRole});
}

void ContactChatList::updateLastMessageFlagByAltTag(int aDBID, int aFlagBits, const QString& aFileUID)
{
    Lock lock(mLock);
    const std::shared_ptr<ContactChat> chat = getContactChat(aDBID);
    // Works as updateLastMessageFlag does, for reports that name the message by its file UID
    // instead of its tag.
    if (!chat || chat->lastAltTag() != aFileUID)
        return;
    chat->setLastFlag(aFlagBits, false);
    updateRoles(aDBID, {FlagRole});
}

void ContactChatList::updateRoles(int aDBID, const QList<int>& aRoles)
{
    assertMainThread();
    Lock lock(mLock);
    const auto found = mChats.find(aDBID);
    if (found == mChats.end())
        return;
    // Rows run from 0 to the size less 1, so a row beyond that is logged and not announced with an
    // index the model does not have.
    if (found->second.row >= static_cast<int>(mChats.size())) {
        spdlog::error("ContactChatList::updateRoles Trying to update contact at index out of bounds");
        return;
    }
    emitRowChanged(found->second.row, aRoles);
}

int ContactChatList::rowCount(const QModelIndex& aParent) const
{
    Lock lock(mLock);
    // The list is flat, so a valid parent has no rows under it, as Qt expects of list models.
    return aParent.isValid() ? 0 : static_cast<int>(mChats.size());
}

std::shared_ptr<ContactChat> ContactChatList::chatAtRow(int aRow) const
{
    // No lock is taken here; data and setData already hold it when they call. An invalid index has
    // row -1 and ends in null.
    if (aRow < 0 || aRow >= static_cast<int>(mChats.size()))
        return nullptr;
    const auto row = mRows.find(aRow);
    if (row == mRows.end())
        return nullptr;
    const auto found = mChats.find(row->second);
    return found == mChats.end() ? nullptr : found->second.chat;
}

QVariant ContactChatList::data(const QModelIndex& aIndex, int aRole) const
{
    Lock lock(mLock);
    const std::shared_ptr<ContactChat> chat = chatAtRow(aIndex.row());
    if (!chat)
        return {};
    switch (aRole) {
    case DBIDRole:
        return chat->DBID();
    case NameRole:
        return chat->name();
    case SurnameRole:
        return chat->surname();
    case StatusStringRole:
        return chat->statusString();
    case StatusRole:
        return chat->status();
    case DisplayNameRole:
        return chat->displayName();
    case AvatarUIDRole:
        return chat->avatarUID();
    case AvatarColorRole:
        return chat->avatarColor();
    case ContactObjRole:
        // The variant shares ownership, so the chat stays alive for its holder even after the row
        // is removed.
        return QVariant::fromValue(chat);
    case IsGroupRole:
        return chat->isGroup();
    case IsMutedRole:
        return chat->isMuted();
    case DraftRole:
        return chat->draft();
    case LastMessageRole:
        return chat->lastMessage();
    case UnreadRole:
        return chat->unread();
    case DateRole:
        return chat->lastDateTime();
    case TimeRole:
        return chat->time();
    case FlagRole:
        return chat->flag();
    case PersonalRole:
        return chat->personal();
    case IsEliminatedRole:
        return chat->isEliminated();
    case KindRole:
        return chat->kind();
    case SenderNameRole:
        return chat->senderName();
    case LastMessageDeletedRole:
        return chat->lastMessageDeleted();
    default:
        // Phone, e-mail, blocked and the group-admin mark are not shown in the chats; the
        // selected mark is served by the forward proxy and eliminated by role 281.
        return {};
    }
}

bool ContactChatList::setData(const QModelIndex& aIndex, const QVariant& aValue, int aRole)
{
    Lock lock(mLock);
    const std::shared_ptr<ContactChat> chat = chatAtRow(aIndex.row());
    if (!chat)
        return false;
    // No dataChanged is emitted here; views hear of the change through the chat's own signal and
    // onContactPropertiesChanged. True means that the role can be set, even if the value was the
    // same already.
    switch (aRole) {
    case DBIDRole:
        chat->setDBID(aValue.toInt());
        return true;
    case NameRole:
        chat->setName(aValue.toString());
        return true;
    case SurnameRole:
        chat->setSurname(aValue.toString());
        return true;
    case StatusRole:
        chat->setStatus(aValue.toInt());
        return true;
    case DisplayNameRole:
        chat->setDisplayName(aValue.toString());
        return true;
    case IsEliminatedRole:
        chat->setEliminated(aValue.toBool());
        return true;
    default:
        return false;
    }
}

QHash<int, QByteArray> ContactChatList::roleNames() const
{
    // Works on a copy, so the shared contact names stay as they are while the chat roles are
    // added.
    QHash<int, QByteArray> names = contactRoleNames;
    names.insert(LastMessageRole, "lastMessage");
    names.insert(LastMessageDeletedRole, "lastMessageDeleted");
    names.insert(UnreadRole, "unread");
    names.insert(DateRole, "date");
    names.insert(TimeRole, "time");
    names.insert(FlagRole, "flag");
    names.insert(PersonalRole, "personal");
    names.insert(KindRole, "kind");
    names.insert(IsEliminatedRole, "isEliminated");
    names.insert(SenderNameRole, "senderName");
    return names;
}

void ContactChatList::onContactPropertiesChanged(int aDBID, QList<int> aRoles)
{
    Lock lock(mLock);
    const auto found = mChats.find(aDBID);
    // An empty role list has to stop here, since dataChanged would take it to mean all roles;
    // ContactChat::setLastFlag can send one.
    if (aRoles.isEmpty() || found == mChats.end())
        return;
    // Both are empty only before the first change of a turn, so a single closing call is queued
    // however many changes follow.
    if (mTurnStarted.isEmpty() && mPendingOrder.isEmpty())
        QMetaObject::invokeMethod(this, &ContactChatList::announcePendingRows, Qt::QueuedConnection);
    // The first change of a row in a turn is announced at once; later ones wait for its end.
    if (!mTurnStarted.contains(aDBID)) {
        // Marked before emitting, so a further change to this row that a view triggers in response
        // is collected instead of announced recursively.
        mTurnStarted.insert(aDBID);
        emitRowChanged(found->second.row, aRoles);
        return;
    }
    auto pending = mPendingRoles.find(aDBID);
    if (pending == mPendingRoles.end()) {
        mPendingOrder.append(aDBID);
        pending = mPendingRoles.insert(aDBID, {});
    }
    // Merges roles without duplicates. If a row changes 276, then 279, then 276 and 275 in one
    // turn, 276 goes out at once and a single later announcement carries 279, 276 and 275.
    for (int role : std::as_const(aRoles)) {
        if (!pending->contains(role))
            pending->append(role);
    }
}

void ContactChatList::announcePendingRows()
{
    Lock lock(mLock);
    // The state is emptied before anything is emitted, so a change made by a view meanwhile starts
    // a new turn with its own queued call, and the loop runs over copies which that change cannot
    // alter.
    mTurnStarted.clear();
    const QList<int> order = std::exchange(mPendingOrder, {});
    const QHash<int, QList<int>> roles = std::exchange(mPendingRoles, {});
    for (int dbid : order) {
        // A chat removed in the meantime has no row to announce; a moved one is announced where
        // it is now.
        const auto found = mChats.find(dbid);
        if (found != mChats.end())
            emitRowChanged(found->second.row, roles.value(dbid));
    }
}
