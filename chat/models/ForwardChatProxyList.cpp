/*
 * A list of chats to forward to, with a multiple selection that survives sorting, filtering and a
 * rebuild of the source because it is kept by DBID, not by row. One container maps each selected
 * DBID to its chat, the other holds the DBIDs in the order they were picked; both must change
 * together. Removals and resets lead to pruneSelection, which checks the selection against the
 * source. The sort puts contacts that have a chat first, the latest on top.
 */
#include "models/ForwardChatProxyList.h"

#include "models/ContactChatList.h"

#include <QDateTime>

ForwardChatProxyList::ForwardChatProxyList(QObject* aParent) : ChatProxyList(aParent)
{
    // Both signals come from the proxy itself. Rows also leave it when a filter hides them, but
    // pruneSelection asks the source, so a hidden chat stays selected.
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ForwardChatProxyList::pruneSelection);
    connect(this, &QAbstractItemModel::modelReset, this, &ForwardChatProxyList::prunePassAfterReset);
}

ForwardChatProxyList::~ForwardChatProxyList() = default;

void ForwardChatProxyList::setSourceModel(QAbstractItemModel* aSourceModel)
{
    // The old connections go first; otherwise a former source would still start pruning here, and
    // setting the same source twice would double each pass.
    disconnect(mSourceRowsRemoved);
    disconnect(mSourceReset);
    ChatProxyList::setSourceModel(aSourceModel);
    // The proxy announces a removed row while the source still holds it (it follows the
    // source's announcement ahead of the removal), so the pruning also runs once the source has
    // dropped the row.
    if (aSourceModel) {
        mSourceRowsRemoved = connect(aSourceModel, &QAbstractItemModel::rowsRemoved, this,
                                     &ForwardChatProxyList::pruneSelection);
        mSourceReset = connect(aSourceModel, &QAbstractItemModel::modelReset, this,
                               &ForwardChatProxyList::prunePassAfterReset);
    }
}

void ForwardChatProxyList::selectItemAtRow(int aRow, bool aSelect)
{
    if (!sourceModel())
        return;
    const QModelIndex proxyIndex = index(aRow, 0);
    if (!proxyIndex.isValid())
        return;
    const std::shared_ptr<ContactChat> chat = sourceChat(mapToSource(proxyIndex));
    if (!chat)
        return;
    // Selecting a selected chat, or deselecting an unselected one, returns early, so a DBID is in
    // the order at most once and no signal goes out for nothing. A chat deselected and picked
    // again moves to the end.
    const int dbid = chat->DBID();
    if (!aSelect) {
        if (!mSelection.count(dbid))
            return;
        mSelection.erase(dbid);
        mSelectionOrder.removeAll(dbid);
    } else {
        if (mSelection.count(dbid))
            return;
        mSelection.emplace(dbid, chat);
        mSelectionOrder.append(dbid);
    }
    // Sent after the containers have changed, because data() answers SelectedRole from them.
    emit dataChanged(proxyIndex, proxyIndex, {ContactList::SelectedRole});
    rebuildNames();
    emit selectedCountChanged();
}

void ForwardChatProxyList::clearSelection()
{
    if (mSelection.empty())
        return;
    mSelection.clear();
    mSelectionOrder.clear();
    rebuildNames();
    emit selectedCountChanged();
    // The cleared DBIDs are no longer known here, so the whole list is announced; an empty list
    // has no last row to name.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {ContactList::SelectedRole});
}

QList<int> ForwardChatProxyList::selectedContactDBIDs()
{
    // The pass queued by a reset may still be waiting, so the selection is checked before it is
    // handed out.
    pruneSelection();
    return mSelectionOrder;
}

void ForwardChatProxyList::setChatFilter(const QSet<int>& aChatDBIDs)
{
    if (mChatFilter == aChatDBIDs)
        return;
    mChatFilter = aChatDBIDs;
    // lessThan reads this set, and no source signal tells of its change, so the rows must be
    // sorted again here. The descending order is the one lessThan is written for.
    invalidate();
    sort(0, Qt::DescendingOrder);
}

void ForwardChatProxyList::rebuildNames()
{
    QStringList names;
    for (int dbid : std::as_const(mSelectionOrder)) {
        const auto found = mSelection.find(dbid);
        if (found != mSelection.end() && found->second)
            names << found->second->displayName();
    }
    const QString joined = names.join(QStringLiteral(", "));
    if (joined == mSelectedContactsStr)
        return;
    mSelectedContactsStr = joined;
    emit selectedContactsStrChanged();
}

void ForwardChatProxyList::prunePassAfterReset()
{
    // A reset is how the source is rebuilt: emptied, then filled again at once. The selection
    // is checked against the rebuilt rows, once the rebuilding code has returned.
    if (mPruneQueued)
        return;
    // Resets that arrive before the event loop runs share one pass, such as those of the source
    // and of this proxy for the same rebuild.
    mPruneQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            mPruneQueued = false;
            pruneSelection();
        },
        Qt::QueuedConnection);
}

void ForwardChatProxyList::pruneSelection()
{
    const auto* source = qobject_cast<const ContactChatList*>(sourceModel());
    if (!source)
        return;
    bool removed = false;
    // Walks a copy, since removeAll changes the order list inside the loop.
    for (int dbid : QList<int>(mSelectionOrder)) {
        if (auto chat = source->getContactChat(dbid)) {
            // A rebuilt source holds new entries for the same chats: names come from those.
            mSelection[dbid] = chat;
            continue;
        }
        mSelection.erase(dbid);
        mSelectionOrder.removeAll(dbid);
        removed = true;
    }
    // Runs even when nothing was removed, as a refreshed entry may carry a new display name.
    rebuildNames();
    if (removed)
        emit selectedCountChanged();
}

QVariant ForwardChatProxyList::data(const QModelIndex& aIndex, int aRole) const
{
    if (!aIndex.isValid() || !sourceModel())
        return {};
    if (aRole != ContactList::SelectedRole)
        return ChatProxyList::data(aIndex, aRole);
    const int dbid = sourceModel()->data(mapToSource(aIndex), ContactList::DBIDRole).toInt();
    return mSelection.count(dbid) != 0;
}

bool ForwardChatProxyList::lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    // With 5 in the set and 8 not, 8 is the lesser whichever side it is on, so the descending sort
    // shows 5 first.
    const int leftDBID = source->data(aLeft, ContactList::DBIDRole).toInt();
    const int rightDBID = source->data(aRight, ContactList::DBIDRole).toInt();
    const bool leftChat = mChatFilter.contains(leftDBID);
    const bool rightChat = mChatFilter.contains(rightDBID);
    // With the descending sort the lesser row comes later: contacts without a chat go last.
    if (leftChat != rightChat)
        return !leftChat;
    // Both sides have a chat here, and the later date is the greater, so it comes first. Equal
    // dates, and pairs without a chat, are decided by name.
    if (leftChat) {
        const QDateTime left = source->data(aLeft, ContactChatList::DateRole).toDateTime();
        const QDateTime right = source->data(aRight, ContactChatList::DateRole).toDateTime();
        if (left != right)
            return left < right;
    }
    return nameSortsAfter(aLeft, aRight);
}
