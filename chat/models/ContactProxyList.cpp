/*
 * Shows the rows of a ContactList sorted, filtered and with a selection of its own, leaving the
 * list's order alone. mOrder holds the source rows in sorted order, mRows those of them that pass
 * the filters, and mProxyRow leads back from a source row to a proxy row. The order is worked out
 * when it is first needed; after that, changes of source, sorting or filters produce a new list of
 * wanted rows, and showRows announces the difference to the views. The keys in mKeys are stored by
 * source row, so they and both orders are renumbered when the source gains or loses rows.
 */
#include "models/ContactProxyList.h"

#include "models/WordFilter.h"

#include <QDebug>
#include <QJSEngine>
#include <QRegularExpression>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <numeric>

namespace {

// QString::toLower, with the usual case (a text of ASCII characters only) lowered here directly:
// the general road looks every character up in the Unicode tables. ASCII lowers alike on both.
QString loweredText(const QString& aText)
{
    const QChar* chars = aText.constData();
    const qsizetype size = aText.size();
    qsizetype firstUpper = -1;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        // One character outside ASCII sends the whole text down the general road, even if it comes
        // last.
        if (c >= 0x80)
            return aText.toLower();
        if (firstUpper < 0 && c >= u'A' && c <= u'Z')
            firstUpper = i;
    }
    // A text without capitals is returned as it is, which shares its data instead of allocating a
    // copy.
    if (firstUpper < 0)
        return aText;
    QString lowered(size, Qt::Uninitialized);
    QChar* out = lowered.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        out[i] = QChar(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c);
    }
    return lowered;
}

// Whether two texts' keys decide their order (aOrder: their comparison). A missing key (an
// empty text) decides nothing and leaves aOrder at 1, so that the caller looks no further at
// the texts; keys that tie leave it at 0, for the caller to tell texts that differ.
bool decides(const std::optional<QCollatorSortKey>& aLeft, const std::optional<QCollatorSortKey>& aRight,
             int& aOrder)
{
    if (!aLeft || !aRight) {
        aOrder = 1;
        return false;
    }
    aOrder = aLeft->compare(*aRight);
    return aOrder != 0;
}

} // namespace

ContactProxyList::ContactProxyList(QObject* aParent) : QAbstractListModel(aParent) {}

ContactProxyList::~ContactProxyList() = default;

void ContactProxyList::setSourceModel(QAbstractItemModel* aSourceModel)
{
    auto* list = qobject_cast<ContactList*>(aSourceModel);
    // Besides the same list set twice, this covers null set while nothing is connected. Null with
    // connections still held goes on, so that they are dropped and the views are reset.
    if (list == mSource.data() && !mSourceConnections.empty() == (list != nullptr))
        return;
    beginResetModel();
    for (const QMetaObject::Connection& connection : mSourceConnections)
        disconnect(connection);
    mSourceConnections.clear();
    mSource = list;
    // The old row numbers mean nothing in the new source. They must be gone before endResetModel,
    // when the views start to ask again.
    forgetOrder();
    if (list) {
        mSourceConnections = {
            connect(list, &QAbstractItemModel::modelAboutToBeReset, this, &ContactProxyList::onSourceAboutToBeReset),
            connect(list, &QAbstractItemModel::modelReset, this, &ContactProxyList::onSourceReset),
            connect(list, &QAbstractItemModel::rowsAboutToBeInserted, this,
                    &ContactProxyList::onSourceRowsAboutToBeInserted),
            connect(list, &QAbstractItemModel::rowsInserted, this, &ContactProxyList::onSourceRowsInserted),
            connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    &ContactProxyList::onSourceRowsAboutToBeRemoved),
            connect(list, &QAbstractItemModel::rowsRemoved, this, &ContactProxyList::onSourceRowsRemoved),
            connect(list, &QAbstractItemModel::dataChanged, this, &ContactProxyList::onSourceDataChanged),
            // A list that moves or lays out its rows again is followed as a reset (a contact
            // list never does).
            connect(list, &QAbstractItemModel::rowsAboutToBeMoved, this, &ContactProxyList::onSourceAboutToBeReset),
            connect(list, &QAbstractItemModel::rowsMoved, this, &ContactProxyList::onSourceReset),
            connect(list, &QAbstractItemModel::layoutAboutToBeChanged, this,
                    &ContactProxyList::onSourceAboutToBeReset),
            connect(list, &QAbstractItemModel::layoutChanged, this, &ContactProxyList::onSourceReset),
            connect(list, &QObject::destroyed, this,
                    [this] {
                        // The connections ended with the list, so the handles are only forgotten.
                        // The reset makes the views drop the rows they took from it.
                        beginResetModel();
                        mSourceConnections.clear();
                        forgetOrder();
                        endResetModel();
                    }),
        };
    }
    endResetModel();
}

QAbstractItemModel* ContactProxyList::sourceModel() const
{
    return mSource.data();
}

// Inverts mRows on demand, so that several changes in a row cost one rebuild. With 4 source rows
// and mRows holding 2, 0, the result is 1, -1, 0, -1: source row 2 is shown first, and -1 marks a
// row the filters hide.
const std::vector<int>& ContactProxyList::proxyRows() const
{
    ensureBuilt();
    if (mProxyRowStale) {
        mProxyRow.assign(mKeys.size(), -1);
        for (std::size_t row = 0; row < mRows.size(); ++row)
            mProxyRow[static_cast<std::size_t>(mRows[row])] = static_cast<int>(row);
        mProxyRowStale = false;
    }
    return mProxyRow;
}

QModelIndex ContactProxyList::mapToSource(const QModelIndex& aProxyIndex) const
{
    if (!aProxyIndex.isValid() || aProxyIndex.model() != this || !mSource)
        return {};
    ensureBuilt();
    const int row = aProxyIndex.row();
    if (row < 0 || row >= static_cast<int>(mRows.size()))
        return {};
    return mSource->index(mRows[static_cast<std::size_t>(row)], 0);
}

QModelIndex ContactProxyList::mapFromSource(const QModelIndex& aSourceIndex) const
{
    if (!aSourceIndex.isValid() || !mSource || aSourceIndex.model() != mSource.data())
        return {};
    const std::vector<int>& rows = proxyRows();
    const auto sourceRow = static_cast<std::size_t>(aSourceIndex.row());
    if (sourceRow >= rows.size() || rows[sourceRow] < 0)
        return {};
    return createIndex(rows[sourceRow], 0);
}

// Fetches the contact through data, which hands out a shared pointer; acceptsRow and the sorting
// use the cheaper contactOnRow, as they need the contact only for a moment.
std::shared_ptr<Contact> ContactProxyList::sourceContact(int aSourceRow) const
{
    if (!mSource)
        return nullptr;
    return mSource->data(mSource->index(aSourceRow, 0), ContactList::ContactObjRole)
        .value<std::shared_ptr<Contact>>();
}

Contact* ContactProxyList::get(int aIndex) const
{
    if (aIndex < 0 || aIndex >= rowCount())
        return nullptr;
    ensureBuilt();
    const std::shared_ptr<Contact> contact = sourceContact(mRows[static_cast<std::size_t>(aIndex)]);
    if (!contact)
        return nullptr;
    // The JavaScript engine may take over a parentless object returned to it and delete it when
    // collecting garbage, although the shared pointers still own it.
    QJSEngine::setObjectOwnership(contact.get(), QJSEngine::CppOwnership);
    return contact.get();
}

int ContactProxyList::rowCount(const QModelIndex& aParent) const
{
    if (aParent.isValid() || !mSource)
        return 0;
    // Unfiltered, every source row is shown: the order need not be known for the count.
    if (!mBuilt && !filterActive())
        return mSource->rowCount();
    ensureBuilt();
    return static_cast<int>(mRows.size());
}

QModelIndex ContactProxyList::index(int aRow, int aColumn, const QModelIndex& aParent) const
{
    if (aColumn != 0 || aRow < 0 || aParent.isValid() || aRow >= rowCount())
        return {};
    // rowCount may have answered from the source without building. Once an index is handed out
    // somebody holds a row, and later changes are announced only for a built order.
    ensureBuilt();
    return createIndex(aRow, aColumn);
}

QVariant ContactProxyList::data(const QModelIndex& aIndex, int aRole) const
{
    const QModelIndex sourceIndex = mapToSource(aIndex);
    if (!sourceIndex.isValid())
        return {};
    if (aRole != ContactList::SelectedRole)
        return mSource->data(sourceIndex, aRole);
    const std::shared_ptr<Contact> contact = sourceContact(sourceIndex.row());
    if (!contact)
        return {};
    // The selection is kept by DBID and not by row, so marks survive sorting, filtering and a
    // reset of the source.
    const bool selected = mSelection.count(contact->DBID()) != 0;
    if (selected)
        qDebug() << contact->displayName() << "  ROW: " << sourceIndex.row() << "is "
                 << "selected";
    return selected;
}

bool ContactProxyList::setData(const QModelIndex& aIndex, const QVariant& aValue, int aRole)
{
    // No dataChanged is sent from here: the change returns through the source's signal and
    // onSourceDataChanged, which may also move or hide the row.
    const QModelIndex sourceIndex = mapToSource(aIndex);
    return sourceIndex.isValid() && mSource->setData(sourceIndex, aValue, aRole);
}

QHash<int, QByteArray> ContactProxyList::roleNames() const
{
    return mSource ? mSource->roleNames() : QAbstractListModel::roleNames();
}

void ContactProxyList::setFilterFixedString(const QString& aText)
{
    if (aText == mFilterText)
        return;
    mFilterText = aText;
    mFilterWords = WordFilter::words(QRegularExpression::escape(aText));
    refilter();
}

void ContactProxyList::setSelectionFilter(bool aSelected)
{
    if (mSelectionFilterOn == aSelected)
        return;
    mSelectionFilterOn = aSelected;
    refilter();
}

void ContactProxyList::setStatusFilter(int aStatus)
{
    // A flag of its own tells whether the filter is on, so any status, -1 included, can be
    // filtered for.
    mStatusFilterOn = true;
    mStatusFilterValue = aStatus;
    refilter();
}

void ContactProxyList::clearStatusFilter()
{
    mStatusFilterOn = false;
    mStatusFilterValue = -1;
    refilter();
}

ContactsListPtr ContactProxyList::selectionAsList() const
{
    auto list = std::make_shared<QList<std::shared_ptr<Contact>>>();
    list->reserve(static_cast<qsizetype>(mSelection.size()));
    for (const auto& [dbid, contact] : mSelection)
        list->append(contact);
    return list;
}

// Drops selected contacts the source no longer lists, then returns a fresh list. The first list is
// a snapshot to walk over, because erasing from mSelection while iterating it would invalidate the
// iteration. Without a source nothing is dropped.
ContactsListPtr ContactProxyList::selectedContacts()
{
    mSelectedList = selectionAsList();
    if (mSource) {
        for (const auto& contact : std::as_const(*mSelectedList))
            if (contact && !mSource->getContact(contact->DBID()))
                mSelection.erase(contact->DBID());
    }
    mSelectedList = selectionAsList();
    return mSelectedList;
}

void ContactProxyList::selectItemAtRow(int aRow, bool aSelect)
{
    const QModelIndex sourceIndex = mapToSource(index(aRow, 0));
    const std::shared_ptr<Contact> contact = sourceIndex.isValid() ? sourceContact(sourceIndex.row()) : nullptr;
    if (!contact) {
        spdlog::debug("*********** contact nullptr ***********");
        return;
    }
    qDebug() << (aSelect ? "Select" : "Deselect") << " user at row: " << sourceIndex.row() << "  --> "
             << contact->displayName();
    const int dbid = contact->DBID();
    if (aSelect)
        mSelection.emplace(dbid, contact);
    else
        mSelection.erase(dbid);
    // The mark is announced before the filter runs again: with the selection filter on, a
    // deselected row leaves, and aRow would then name another row or none.
    const QModelIndex changed = index(aRow, 0);
    emit dataChanged(changed, changed, {ContactList::SelectedRole});
    if (mSelectionFilterOn)
        refilter();

    QStringList names;
    for (const auto& [selectedDBID, selected] : mSelection)
        if (selected)
            names << selected->displayName();
    mSelectedContactsStr = names.join(QStringLiteral(", "));
    emit selectedContactsStrChanged();
}

void ContactProxyList::clearSelection()
{
    const bool hadSelection = !mSelection.empty();
    mSelection.clear();
    mSelectedList.reset();
    // With the selection filter on, this removes the rows shown, as nothing is selected any more;
    // the announcement below then finds mRows empty and is skipped.
    refilter();
    // The rows shown lose their marks: the views bound to them read them again.
    if (hadSelection && mBuilt && !mRows.empty())
        emit dataChanged(createIndex(0, 0), createIndex(static_cast<int>(mRows.size()) - 1, 0),
                         {ContactList::SelectedRole});
    mSelectedContactsStr.clear();
    emit selectedContactsStrChanged();
}

bool ContactProxyList::acceptsRow(int aSourceRow) const
{
    const Contact* contact = mSource ? mSource->contactOnRow(aSourceRow) : nullptr;
    if (!contact)
        return false;
    if (mSelectionFilterOn && !mSelection.count(contact->DBID()))
        return false;
    if (mStatusFilterOn && contact->status() != mStatusFilterValue)
        return false;
    if (mFilterText.isEmpty())
        return true;
    // A filter text can be non-empty and still yield no words; it is then searched for as a plain
    // part of the display name, ignoring case.
    if (mFilterWords.isEmpty())
        return contact->displayName().contains(mFilterText, Qt::CaseInsensitive);
    return WordFilter::containsAll(contact->displayName(), mFilterWords);
}

void ContactProxyList::sort(int aColumn, Qt::SortOrder aOrder)
{
    // Before the first use the values are only stored, and ensureBuilt sorts by them later. A
    // negative column means source order, for which no keys are made.
    mSortColumn = aColumn;
    mSortOrder = aOrder;
    if (mBuilt)
        refreshAll();
}

void ContactProxyList::invalidate()
{
    if (mBuilt)
        refreshAll();
}

// Returns true when the collator was made anew, on the first call as well. Existing keys are then
// out of date, and the caller has to sort everything again rather than place single rows.
bool ContactProxyList::followDefaultLocale() const
{
    // The keys hold for the locale they were made in; a new default locale makes them again.
    const QLocale locale;
    if (mCollator && locale == mCollatorLocale)
        return false;
    mCollator.emplace(locale);
    mCollatorLocale = locale;
    ++mCollatorGeneration;
    return true;
}

// Brings one row's sort key up to date and returns whether the row may have to move. The collator
// must exist already, so followDefaultLocale has to run first.
bool ContactProxyList::refreshKey(int aSourceRow) const
{
    RowKey& key = mKeys[static_cast<std::size_t>(aSourceRow)];
    const Contact* contact = mSource->contactOnRow(aSourceRow);
    if (!contact) {
        key = RowKey{};
        return true;
    }
    // The usual way out: a change that leaves the stamp alone, to a contact keyed with the current
    // collator, costs no new collation keys and no move.
    if (key.contact == contact && key.stamp == contact->sortStamp() && key.collator == mCollatorGeneration)
        return false;
    const auto keyOf = [this](const QString& aText) -> std::optional<QCollatorSortKey> {
        // An empty text is never compared: it needs no key.
        const QString lowered = loweredText(aText);
        if (lowered.isEmpty())
            return std::nullopt;
        return mCollator->sortKey(lowered);
    };
    // Any change of the texts or the administrator marks gives the contact a new stamp.
    const QString name = contact->name();
    const QString displayName = contact->displayName();
    const bool admin = contact->isGroupAdmin(mSource->groupDBID());
    // Compares with the old key, so it has to come before the assignments below.
    const bool moved = key.contact != contact || key.admin != admin || key.collator != mCollatorGeneration ||
                       key.stamp != contact->sortStamp();
    key.name = keyOf(name);
    key.surname = keyOf(contact->surname());
    // Mostly the display name is the name itself (no surname): it shares the name's key.
    key.displayName = displayName == name ? key.name : keyOf(displayName);
    key.contact = contact;
    key.stamp = contact->sortStamp();
    key.collator = mCollatorGeneration;
    key.admin = admin;
    return moved;
}

bool ContactProxyList::lessThan(int aLeft, int aRight) const
{
    // Administrators first, then the lower-cased texts in the default locale's order: the
    // collation keys compare as QString::localeAwareCompare would compare the texts themselves.
    // Texts that differ but collate alike decide as equal; an empty text decides nothing.
    const RowKey& left = mKeys[static_cast<std::size_t>(aLeft)];
    const RowKey& right = mKeys[static_cast<std::size_t>(aRight)];
    if (!left.contact || !right.contact)
        return false;
    // Administrators come first only in ascending order; before swaps the arguments for a
    // descending sort, which puts them last.
    if (left.admin != right.admin)
        return left.admin;
    int order = 0;
    // Names with different keys settle it here. Names that tie but differ in text return false in
    // both directions, leaving the choice to before. If one name is empty, order is 1 and the
    // second test is skipped, so the surnames are compared next; equal names lead there too.
    if (decides(left.name, right.name, order) ||
        (order == 0 && loweredText(left.contact->name()) != loweredText(right.contact->name())))
        return order < 0;
    if (decides(left.surname, right.surname, order) ||
        (order == 0 && loweredText(left.contact->surname()) != loweredText(right.contact->surname())))
        return order < 0;
    if (decides(left.displayName, right.displayName, order) ||
        (order == 0 && loweredText(left.contact->displayName()) != loweredText(right.contact->displayName())))
        return order < 0;
    return false;
}

// Adds the source row as the last criterion, so that two different rows never tie and each has one
// definite place. If rows 4 and 7 compare equal, 4 comes first in ascending and in descending
// order alike.
bool ContactProxyList::before(int aLeft, int aRight) const
{
    if (mSortColumn < 0)
        return aLeft < aRight;
    const bool descending = mSortOrder == Qt::DescendingOrder;
    if (descending ? lessThan(aRight, aLeft) : lessThan(aLeft, aRight))
        return true;
    if (descending ? lessThan(aLeft, aRight) : lessThan(aRight, aLeft))
        return false;
    return aLeft < aRight;
}

void ContactProxyList::sortAll() const
{
    followDefaultLocale();
    const int count = mSource ? mSource->rowCount() : 0;
    // Needed even without sorting: proxyRows and showRows take the size of mKeys as the number of
    // source rows. Resizing keeps the keys already there, so refreshKey renews just the outdated
    // ones.
    mKeys.resize(static_cast<std::size_t>(count));
    mOrder.resize(static_cast<std::size_t>(count));
    std::iota(mOrder.begin(), mOrder.end(), 0);
    if (mSortColumn < 0)
        return;
    for (int row = 0; row < count; ++row)
        refreshKey(row);
    // Stable and without sentinels: an empty text makes the comparison not quite transitive.
    std::stable_sort(mOrder.begin(), mOrder.end(), [this](int aLeft, int aRight) { return before(aLeft, aRight); });
}

// Filters mOrder without touching it, so a changed filter never needs a new sort.
std::vector<int> ContactProxyList::visibleRows() const
{
    if (!filterActive())
        return mOrder;
    std::vector<int> rows;
    rows.reserve(mOrder.size());
    for (int row : mOrder)
        if (acceptsRow(row))
            rows.push_back(row);
    return rows;
}

// Works silently, because until now nothing but the unfiltered row count can have been given out,
// and building does not change that count.
void ContactProxyList::ensureBuilt() const
{
    if (mBuilt)
        return;
    mBuilt = true;
    sortAll();
    mRows = visibleRows();
    mProxyRowStale = true;
}

// Turns the rows shown into aRows by removals, a reordering and insertions, each announced on its
// own; equal lists announce nothing. aRows holds source rows, each at most once. From 0, 1, 2, 3
// to 3, 1, 4: rows 2 and 0 leave, the remaining 1, 3 become 3, 1, and 4 enters at proxy row 2.
void ContactProxyList::showRows(const std::vector<int>& aRows)
{
    const std::size_t count = mKeys.size();
    std::vector<char> shown(count, 0);
    for (int row : aRows)
        shown[static_cast<std::size_t>(row)] = 1;
    // The rows that leave, in ranges from the end.
    for (int last = static_cast<int>(mRows.size()) - 1; last >= 0;) {
        if (shown[static_cast<std::size_t>(mRows[static_cast<std::size_t>(last)])]) {
            --last;
            continue;
        }
        // Neighbouring rows that leave share one announcement. Going from the end keeps the
        // positions in front of the range valid for the next round.
        int first = last;
        while (first > 0 && !shown[static_cast<std::size_t>(mRows[static_cast<std::size_t>(first - 1)])])
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        mRows.erase(mRows.begin() + first, mRows.begin() + last + 1);
        mProxyRowStale = true;
        endRemoveRows();
        last = first - 1;
    }
    // The rows that stay, in their new order.
    std::vector<char> kept(count, 0);
    for (int row : mRows)
        kept[static_cast<std::size_t>(row)] = 1;
    std::vector<int> staying;
    staying.reserve(mRows.size());
    for (int row : aRows)
        if (kept[static_cast<std::size_t>(row)])
            staying.push_back(row);
    if (staying != mRows)
        relayout(std::move(staying));
    // The rows that enter, in ranges.
    for (std::size_t first = 0; first < aRows.size();) {
        if (kept[static_cast<std::size_t>(aRows[first])]) {
            ++first;
            continue;
        }
        std::size_t end = first;
        while (end < aRows.size() && !kept[static_cast<std::size_t>(aRows[end])])
            ++end;
        // The rows before first already match aRows, so an index in aRows is also the right
        // position in mRows.
        beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end) - 1);
        mRows.insert(mRows.begin() + static_cast<std::ptrdiff_t>(first), aRows.begin() + static_cast<std::ptrdiff_t>(first),
                     aRows.begin() + static_cast<std::ptrdiff_t>(end));
        mProxyRowStale = true;
        endInsertRows();
        first = end;
    }
}

// Reorders the shown rows and carries the views' persistent indexes along, so that a current or
// selected item stays on its contact. Call it only with the order built: proxyRows would otherwise
// build it and overwrite the new rows.
void ContactProxyList::relayout(std::vector<int> aRows)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, since views may create persistent indexes in answer to it.
    const QModelIndexList from = persistentIndexList();
    const std::vector<int> previous = std::exchange(mRows, std::move(aRows));
    mProxyRowStale = true;
    const std::vector<int>& proxyOf = proxyRows();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        // Goes from old proxy row to source row to new proxy row. If source rows 5, 2 become 2, 5,
        // an index on row 0 stands for source row 5 and moves to row 1.
        const int row = index.row() >= 0 && index.row() < static_cast<int>(previous.size())
                            ? proxyOf[static_cast<std::size_t>(previous[static_cast<std::size_t>(index.row())])]
                            : -1;
        to.append(row < 0 ? QModelIndex() : createIndex(row, 0));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// sortAll replaces only mOrder; mRows keeps what the views know until showRows has announced the
// difference.
void ContactProxyList::refreshAll()
{
    sortAll();
    showRows(visibleRows());
}

void ContactProxyList::refilter()
{
    if (!mBuilt) {
        // The count shown so far was the source's: the rows it no longer holds leave as such.
        if (!mSource)
            return;
        ensureBuilt();
        // Puts the full order in place of the filtered rows, so that showRows starts from what the
        // views were told. With 10 source rows of which 3 pass, they hear of 7 removals.
        const std::vector<int> filtered = std::exchange(mRows, mOrder);
        mProxyRowStale = true;
        showRows(filtered);
        return;
    }
    showRows(visibleRows());
}

// Sends no signal, so it belongs between beginResetModel and endResetModel. Filters, sort settings
// and selection stay.
void ContactProxyList::forgetOrder()
{
    mBuilt = false;
    mKeys.clear();
    mOrder.clear();
    mRows.clear();
    mProxyRowStale = true;
}

void ContactProxyList::onSourceAboutToBeReset()
{
    beginResetModel();
}

void ContactProxyList::onSourceReset()
{
    forgetOrder();
    endResetModel();
}

// Runs while the source still has its old rows. The order must exist by now, as
// onSourceRowsInserted ignores an insertion into an order that was not built.
void ContactProxyList::onSourceRowsAboutToBeInserted()
{
    // A view may have seen the unfiltered count: from here the rows are placed one by one.
    ensureBuilt();
}

void ContactProxyList::onSourceRowsInserted(const QModelIndex& aParent, int aFirst, int aLast)
{
    if (!mBuilt || aParent.isValid() || aFirst < 0 || aLast < aFirst ||
        static_cast<std::size_t>(aFirst) > mKeys.size())
        return;
    const int added = aLast - aFirst + 1;
    // The source has already moved its rows, so the stored numbers follow before anything is
    // looked up. If rows 2 and 3 are new, the former row 2 is now 4 and row 1 stays.
    for (int& row : mOrder)
        if (row >= aFirst)
            row += added;
    for (int& row : mRows)
        if (row >= aFirst)
            row += added;
    mKeys.insert(mKeys.begin() + aFirst, static_cast<std::size_t>(added), RowKey{});
    mProxyRowStale = true;
    // Keys from two collators cannot be compared, so after a change of locale placing only the new
    // rows would not do.
    if (followDefaultLocale()) {
        for (int row = aFirst; row <= aLast; ++row)
            mOrder.push_back(row);
        refreshAll();
        return;
    }
    for (int row = aFirst; row <= aLast; ++row) {
        if (mSortColumn >= 0)
            refreshKey(row);
        // The binary search compares keys, so the new row's key is made just before. Without
        // sorting, before compares row numbers, and the row lands at its source position.
        mOrder.insert(std::upper_bound(mOrder.begin(), mOrder.end(), row,
                                       [this](int aRow, int aOther) { return before(aRow, aOther); }),
                      row);
    }
    showRows(visibleRows());
}

// Takes the rows out of the proxy while the source still holds them, so views can still read them
// as they are told. mOrder and mKeys keep them until the source has removed them.
void ContactProxyList::onSourceRowsAboutToBeRemoved(const QModelIndex& aParent, int aFirst, int aLast)
{
    if (aParent.isValid())
        return;
    ensureBuilt();
    std::vector<int> rows;
    rows.reserve(mRows.size());
    for (int row : mRows)
        if (row < aFirst || row > aLast)
            rows.push_back(row);
    showRows(rows);
}

void ContactProxyList::onSourceRowsRemoved(const QModelIndex& aParent, int aFirst, int aLast)
{
    if (aParent.isValid() || aFirst < 0 || aLast < aFirst)
        return;
    const int removed = aLast - aFirst + 1;
    // Removing source rows 1 and 2 turns row 4 into 2. No signal is needed: the shown rows keep
    // their proxy positions, and only the source numbers behind them change.
    const auto renumber = [aFirst, aLast, removed](std::vector<int>& aRows) {
        aRows.erase(std::remove_if(aRows.begin(), aRows.end(),
                                   [aFirst, aLast](int aRow) { return aRow >= aFirst && aRow <= aLast; }),
                    aRows.end());
        for (int& row : aRows)
            if (row > aLast)
                row -= removed;
    };
    renumber(mOrder);
    renumber(mRows);
    if (static_cast<std::size_t>(aLast) < mKeys.size())
        mKeys.erase(mKeys.begin() + aFirst, mKeys.begin() + aLast + 1);
    mProxyRowStale = true;
}

void ContactProxyList::onSourceDataChanged(const QModelIndex& aTopLeft, const QModelIndex& aBottomRight,
                                           const QList<int>& aRoles)
{
    // Before the first use nobody holds a row of this proxy: nothing to announce.
    if (!mBuilt || !aTopLeft.isValid() || !aBottomRight.isValid())
        return;
    if (followDefaultLocale()) {
        refreshAll();
    } else {
        bool moved = false;
        for (int row = aTopLeft.row(); row <= aBottomRight.row(); ++row) {
            if (mSortColumn < 0 || !refreshKey(row))
                continue;
            // The row is taken out before the search, because with its new key it may stand in the
            // wrong place, and a binary search needs an ordered range. Moving one row this way
            // avoids a full sort.
            mOrder.erase(std::find(mOrder.begin(), mOrder.end(), row));
            mOrder.insert(std::upper_bound(mOrder.begin(), mOrder.end(), row,
                                           [this](int aRow, int aOther) { return before(aRow, aOther); }),
                          row);
            moved = true;
        }
        // Rows that move, enter or leave; then the change itself for the rows shown.
        if (moved || filterActive())
            showRows(visibleRows());
    }
    // Fetched after showRows, which may have moved the rows. Neighbours in the source can lie far
    // apart here, so each shown row gets its own signal, and hidden ones, at -1, get none.
    const std::vector<int>& proxyOf = proxyRows();
    for (int row = aTopLeft.row(); row <= aBottomRight.row(); ++row) {
        const auto sourceRow = static_cast<std::size_t>(row);
        if (sourceRow < proxyOf.size() && proxyOf[sourceRow] >= 0) {
            const QModelIndex changed = createIndex(proxyOf[sourceRow], 0);
            emit dataChanged(changed, changed, aRoles);
        }
    }
}
