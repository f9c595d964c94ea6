/*
 * Sorts on the start moment and matches the search words against the contact's name, reading both
 * through the source model's roles. The search text is the pattern of the proxy's own filter
 * expression.
 */
#include "models/CallProxyList.h"

#include "models/CallList.h"

#include <QJSEngine>

CallProxyList::CallProxyList(QObject* aParent) : QSortFilterProxyModel(aParent)
{
    setSortRole(CallList::DateTimeRole);
    sort(0, Qt::DescendingOrder);
}

CallProxyList::~CallProxyList() = default;

Call* CallProxyList::get(int aIndex) const
{
    if (aIndex < 0 || aIndex >= rowCount() || !sourceModel())
        return nullptr;
    // The local shared pointer ends with this function; the raw pointer returned stays valid only
    // while the source list or another owner holds the call.
    const std::shared_ptr<Call> call = sourceModel()
                                           ->data(mapToSource(index(aIndex, 0)), CallList::CallObjRole)
                                           .value<std::shared_ptr<Call>>();
    if (!call)
        return nullptr;
    QJSEngine::setObjectOwnership(call.get(), QJSEngine::CppOwnership);
    return call.get();
}

bool CallProxyList::filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QStringList& words = mWords.wordsOf(filterRegularExpression().pattern());
    // Without words the base class decides.
    if (words.isEmpty())
        return QSortFilterProxyModel::filterAcceptsRow(aSourceRow, aSourceParent);
    const QModelIndex row = source->index(aSourceRow, 0, aSourceParent);
    return WordFilter::containsAll(source->data(row, ContactList::DisplayNameRole).toString(), words);
}
