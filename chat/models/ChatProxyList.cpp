/*
 * Orders and filters chats by reading roles of the source model, so it holds no chat data itself.
 * The comparison is written for the descending sort set in the constructor: whatever lessThan
 * calls smaller appears lower in the view. The search text comes from the proxy's filter
 * expression, and mWords supplies its words for each row tested.
 */
#include "models/ChatProxyList.h"

#include "models/ContactChatList.h"

#include <QDateTime>
#include <QJSEngine>

ChatProxyList::ChatProxyList(QObject* aParent) : QSortFilterProxyModel(aParent)
{
    sort(0, Qt::DescendingOrder);
}

ChatProxyList::~ChatProxyList() = default;

std::shared_ptr<ContactChat> ChatProxyList::sourceChat(const QModelIndex& aSourceIndex) const
{
    if (!sourceModel() || !aSourceIndex.isValid())
        return nullptr;
    return sourceModel()
        ->data(aSourceIndex, ContactChatList::ContactObjRole)
        .value<std::shared_ptr<ContactChat>>();
}

ContactChat* ChatProxyList::get(int aIndex) const
{
    if (aIndex < 0 || aIndex >= rowCount())
        return nullptr;
    const std::shared_ptr<ContactChat> chat = sourceChat(mapToSource(index(aIndex, 0)));
    if (!chat)
        return nullptr;
    // Marks the chat as native before QML receives it, since the source's shared pointers decide
    // how long it lives.
    QJSEngine::setObjectOwnership(chat.get(), QJSEngine::CppOwnership);
    return chat.get();
}

void ChatProxyList::setFilterByText(bool aFilterByText)
{
    if (mFilterByText == aFilterByText)
        return;
    mFilterByText = aFilterByText;
    // Only the filter depends on this flag, so the rows are tested again without a new sort.
    invalidateRowsFilter();
}

bool ChatProxyList::filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex row = source->index(aSourceRow, 0, aSourceParent);
    const QString pattern = filterRegularExpression().pattern();
    // With nothing typed, a row stays if it has a time text or is a group.
    if (mFilterByText && pattern.isEmpty())
        return !source->data(row, ContactChatList::TimeRole).toString().isEmpty() ||
               source->data(row, ContactChatList::IsGroupRole).toBool();
    const QStringList& words = mWords.wordsOf(pattern);
    if (words.isEmpty())
        return QSortFilterProxyModel::filterAcceptsRow(aSourceRow, aSourceParent);
    return WordFilter::containsAll(source->data(row, ContactChatList::DisplayNameRole).toString(), words);
}

bool ChatProxyList::nameSortsAfter(const QModelIndex& aLeft, const QModelIndex& aRight) const
{
    const QString left = sourceModel()->data(aLeft, ContactChatList::DisplayNameRole).toString().toLower();
    const QString right = sourceModel()->data(aRight, ContactChatList::DisplayNameRole).toString().toLower();
    // Strictly greater: equal names give false in both directions, as a sort comparison must.
    return QString::compare(left, right, Qt::CaseSensitive) > 0;
}

bool ChatProxyList::lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const
{
    const QAbstractItemModel* source = sourceModel();
    // An invalid moment compares earlier than any valid one: chats without a message come last.
    const QDateTime left = source->data(aLeft, ContactChatList::DateRole).toDateTime();
    const QDateTime right = source->data(aRight, ContactChatList::DateRole).toDateTime();
    if (left != right)
        return left < right;
    const bool leftGroup = source->data(aLeft, ContactChatList::IsGroupRole).toBool();
    const bool rightGroup = source->data(aRight, ContactChatList::IsGroupRole).toBool();
    // A group counts as smaller than a one-to-one chat and therefore lands below it when the
    // moments are equal.
    if (leftGroup != rightGroup)
        return leftGroup;
    // For "bob" against "anna" this is true, so bob is the smaller one and the descending view
    // lists anna first.
    return nameSortsAfter(aLeft, aRight);
}
