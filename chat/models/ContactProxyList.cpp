#include "models/ContactProxyList.h"

#include "models/WordFilter.h"

#include <QDebug>
#include <QJSEngine>

#include <spdlog/spdlog.h>

#include <algorithm>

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
        if (c >= 0x80)
            return aText.toLower();
        if (firstUpper < 0 && c >= u'A' && c <= u'Z')
            firstUpper = i;
    }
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

} // namespace

ContactProxyList::ContactProxyList(QObject* aParent) : QSortFilterProxyModel(aParent)
{
    setFilterRole(ContactList::DisplayNameRole);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    sort(0, static_cast<Qt::SortOrder>(mSortOrder));
    setDynamicSortFilter(true);
}

ContactProxyList::~ContactProxyList() = default;

std::shared_ptr<Contact> ContactProxyList::sourceContact(const QModelIndex& aSourceIndex) const
{
    if (!sourceModel() || !aSourceIndex.isValid())
        return nullptr;
    return sourceModel()->data(aSourceIndex, ContactList::ContactObjRole).value<std::shared_ptr<Contact>>();
}

Contact* ContactProxyList::get(int aIndex) const
{
    if (aIndex < 0 || aIndex >= rowCount())
        return nullptr;
    const std::shared_ptr<Contact> contact = sourceContact(mapToSource(index(aIndex, 0)));
    if (!contact)
        return nullptr;
    QJSEngine::setObjectOwnership(contact.get(), QJSEngine::CppOwnership);
    return contact.get();
}

void ContactProxyList::setSelectionFilter(bool aSelected)
{
    if (mSelectionFilterOn == aSelected)
        return;
    mSelectionFilterOn = aSelected;
    invalidate();
}

void ContactProxyList::setStatusFilter(int aStatus)
{
    mStatusFilterOn = true;
    mStatusFilterValue = aStatus;
    invalidate();
}

void ContactProxyList::clearStatusFilter()
{
    mStatusFilterOn = false;
    mStatusFilterValue = -1;
    invalidate();
}

ContactsListPtr ContactProxyList::selectionAsList() const
{
    auto list = std::make_shared<QList<std::shared_ptr<Contact>>>();
    list->reserve(static_cast<qsizetype>(mSelection.size()));
    for (const auto& [dbid, contact] : mSelection)
        list->append(contact);
    return list;
}

ContactsListPtr ContactProxyList::selectedContacts()
{
    mSelectedList = selectionAsList();
    if (const auto* source = qobject_cast<const ContactList*>(sourceModel())) {
        for (const auto& contact : std::as_const(*mSelectedList))
            if (contact && !source->getContact(contact->DBID()))
                mSelection.erase(contact->DBID());
    }
    mSelectedList = selectionAsList();
    return mSelectedList;
}

void ContactProxyList::selectItemAtRow(int aRow, bool aSelect)
{
    const QModelIndex sourceIndex = mapToSource(index(aRow, 0));
    const std::shared_ptr<Contact> contact = sourceContact(sourceIndex);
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
    const QModelIndex changed = index(aRow, 0);
    emit dataChanged(changed, changed, {ContactList::SelectedRole});
    // Qt 6.4 has no begin/endFilterChange: re-filter the rows once the selection has changed.
    if (mSelectionFilterOn)
        invalidateRowsFilter();

    QStringList names;
    for (const auto& [selectedDBID, selected] : mSelection)
        if (selected)
            names << selected->displayName();
    mSelectedContactsStr = names.join(QStringLiteral(", "));
    emit selectedContactsStrChanged();
}

void ContactProxyList::clearSelection()
{
    mSelection.clear();
    mSelectedList.reset();
    invalidate();
    mSelectedContactsStr.clear();
    emit selectedContactsStrChanged();
}

QVariant ContactProxyList::data(const QModelIndex& aIndex, int aRole) const
{
    if (aRole != ContactList::SelectedRole)
        return QSortFilterProxyModel::data(aIndex, aRole);
    const QModelIndex sourceIndex = mapToSource(aIndex);
    const std::shared_ptr<Contact> contact = sourceContact(sourceIndex);
    if (!contact)
        return {};
    const bool selected = mSelection.count(contact->DBID()) != 0;
    if (selected)
        qDebug() << contact->displayName() << "  ROW: " << sourceIndex.row() << "is "
                 << "selected";
    return selected;
}

void ContactProxyList::sort(int aColumn, Qt::SortOrder aOrder)
{
    mLocaleUnchecked = true;
    nextPass();
    QSortFilterProxyModel::sort(aColumn, aOrder);
}

bool ContactProxyList::filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const
{
    // The rows are about to be placed (again): the comparisons that follow check the locale.
    mLocaleUnchecked = true;
    nextPass();
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex row = source->index(aSourceRow, 0, aSourceParent);
    if (mSelectionFilterOn && !mSelection.count(source->data(row, ContactList::DBIDRole).toInt()))
        return false;
    if (mStatusFilterOn && source->data(row, ContactList::StatusRole).toInt() != mStatusFilterValue)
        return false;
    const QStringList& words = mWords.wordsOf(filterRegularExpression().pattern());
    if (words.isEmpty())
        return QSortFilterProxyModel::filterAcceptsRow(aSourceRow, aSourceParent);
    return WordFilter::containsAll(source->data(row, ContactList::DisplayNameRole).toString(), words);
}

void ContactProxyList::setSourceModel(QAbstractItemModel* aSourceModel)
{
    for (const QMetaObject::Connection& connection : mSourceConnections)
        disconnect(connection);
    mSourceConnections.clear();
    mContactSource = qobject_cast<const ContactList*>(aSourceModel);
    mRowKeys.clear();
    nextPass();
    if (mContactSource) {
        // Connected before the base class connects: every change the source announces starts a
        // new pass before the base class places any row again.
        const auto next = [this] { nextPass(); };
        mSourceConnections = {
            connect(aSourceModel, &QAbstractItemModel::dataChanged, this, next),
            connect(aSourceModel, &QAbstractItemModel::rowsInserted, this, next),
            connect(aSourceModel, &QAbstractItemModel::rowsRemoved, this, next),
            connect(aSourceModel, &QAbstractItemModel::rowsMoved, this, next),
            connect(aSourceModel, &QAbstractItemModel::modelReset, this, next),
            connect(aSourceModel, &QAbstractItemModel::layoutChanged, this, next),
        };
    }
    QSortFilterProxyModel::setSourceModel(aSourceModel);
}

bool ContactProxyList::lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const
{
    // Lower-cased texts in the default locale's order: the collation keys compare as
    // QString::localeAwareCompare would compare the texts themselves. Texts that differ but
    // collate alike decide as equal; an empty text decides nothing.
    const auto compare = [](const SortText& aLeft, const SortText& aRight, bool& aDecided) {
        if (aLeft.lowered.isEmpty() || aRight.lowered.isEmpty()) {
            aDecided = false;
            return false;
        }
        const int order = aLeft.key->compare(*aRight.key);
        aDecided = order != 0 || aLeft.lowered != aRight.lowered;
        return order < 0;
    };
    const auto byTexts = [&](const SortTexts& aLeftTexts, const SortTexts& aRightTexts) {
        bool decided = false;
        bool result = compare(aLeftTexts.name, aRightTexts.name, decided);
        if (decided)
            return result;
        result = compare(aLeftTexts.surname, aRightTexts.surname, decided);
        if (decided)
            return result;
        result = compare(aLeftTexts.displayName, aRightTexts.displayName, decided);
        return decided && result;
    };

    if (mLocaleUnchecked) {
        followDefaultLocale();
        mLocaleUnchecked = false;
    }
    // Over a contact list the rows are read directly, through what was kept of them: a sort
    // makes thousands of comparisons.
    // (setSourceModel keeps it; a source that is destroyed leaves it null)
    if (const ContactList* list = mContactSource.data()) {
        const Contact* left = list->contactOnRow(aLeft.row());
        const Contact* right = list->contactOnRow(aRight.row());
        if (!left || !right)
            return false;
        // The second row may grow the cache: the first is found again after it.
        rowKey(*list, aLeft.row(), *left);
        const RowKey& rightKey = rowKey(*list, aRight.row(), *right);
        const RowKey& leftKey = mRowKeys[static_cast<std::size_t>(aLeft.row())];
        if (leftKey.admin != rightKey.admin)
            return leftKey.admin;
        // As compare above, with the lowered texts made only where the keys tie.
        using Text = QString (Contact::*)() const;
        const auto compareKeys = [left, right](const std::optional<QCollatorSortKey>& aLeftKey,
                                               const std::optional<QCollatorSortKey>& aRightKey, Text aText,
                                               bool& aDecided) {
            if (!aLeftKey || !aRightKey) {
                aDecided = false;
                return false;
            }
            const int order = aLeftKey->compare(*aRightKey);
            aDecided = order != 0 || loweredText((left->*aText)()) != loweredText((right->*aText)());
            return order < 0;
        };
        bool decided = false;
        bool result = compareKeys(leftKey.name, rightKey.name, &Contact::name, decided);
        if (decided)
            return result;
        result = compareKeys(leftKey.surname, rightKey.surname, &Contact::surname, decided);
        if (decided)
            return result;
        result = compareKeys(leftKey.displayName, rightKey.displayName, &Contact::displayName, decided);
        return decided && result;
    }

    const std::shared_ptr<Contact> left = sourceContact(aLeft);
    const std::shared_ptr<Contact> right = sourceContact(aRight);
    if (!left || !right)
        return false;
    const bool leftAdmin = sourceModel()->data(aLeft, ContactList::IsGroupAdminRole).toBool();
    const bool rightAdmin = sourceModel()->data(aRight, ContactList::IsGroupAdminRole).toBool();
    if (leftAdmin != rightAdmin)
        return leftAdmin;
    // The second look-up may grow the cache: the first entry is found again after it.
    sortTextsOf(*left);
    const SortTexts& rightTexts = sortTextsOf(*right);
    return byTexts(*mSortTexts.constFind(left->DBID()), rightTexts);
}

const ContactProxyList::RowKey& ContactProxyList::rowKey(const ContactList& aList, int aRow,
                                                         const Contact& aContact) const
{
    const auto row = static_cast<std::size_t>(aRow);
    if (mRowKeys.size() <= row)
        mRowKeys.resize(std::max<std::size_t>(row + 1, static_cast<std::size_t>(aList.rowCount())));
    RowKey& key = mRowKeys[row];
    // Found current in this pass: nothing the key depends on has changed since.
    if (key.pass == mPass && key.contact == &aContact)
        return key;
    if (key.contact == &aContact && key.stamp == aContact.sortStamp() && key.group == aList.groupDBID() &&
        key.collator == mCollatorGeneration) {
        key.pass = mPass;
        return key;
    }
    // Any change of the texts gives the contact a new stamp: the keys are made again then.
    const QString name = aContact.name();
    const QString displayName = aContact.displayName();
    key.name = keyOf(name);
    key.surname = keyOf(aContact.surname());
    // Mostly the display name is the name itself (no surname): it shares the name's key.
    key.displayName = displayName == name ? key.name : keyOf(displayName);
    key.contact = &aContact;
    key.stamp = aContact.sortStamp();
    key.group = aList.groupDBID();
    key.collator = mCollatorGeneration;
    key.admin = aContact.isGroupAdmin(key.group);
    key.pass = mPass;
    return key;
}

std::optional<QCollatorSortKey> ContactProxyList::keyOf(const QString& aText) const
{
    // An empty text is never compared: it needs no key.
    const QString lowered = loweredText(aText);
    if (lowered.isEmpty())
        return std::nullopt;
    return mCollator->sortKey(lowered);
}

const ContactProxyList::SortText& ContactProxyList::refreshed(SortText& aCached, const QString& aText) const
{
    // Mostly the very text cached (shared data): no need to compare its characters.
    if (!aCached.lowered.isNull() &&
        ((aCached.text.constData() == aText.constData() && aCached.text.size() == aText.size()) ||
         aCached.text == aText))
        return aCached;
    aCached.text = aText;
    aCached.lowered = loweredText(aText);
    // Never a null text once made; an empty one is not compared, so it needs no key.
    if (aCached.lowered.isEmpty()) {
        aCached.lowered = QStringLiteral("");
        aCached.key.reset();
    } else {
        aCached.key = mCollator->sortKey(aCached.lowered);
    }
    return aCached;
}

void ContactProxyList::followDefaultLocale() const
{
    // The keys hold for the locale they were made in; a new default locale makes them again.
    const QLocale locale;
    if (mCollator && locale == mCollatorLocale)
        return;
    mCollator.emplace(locale);
    mCollatorLocale = locale;
    mSortTexts.clear();
    ++mCollatorGeneration;
    nextPass();
}

const ContactProxyList::SortTexts& ContactProxyList::sortTextsOf(const Contact& aContact) const
{
    SortTexts& texts = mSortTexts[aContact.DBID()];
    refreshTexts(texts, aContact);
    return texts;
}

void ContactProxyList::refreshTexts(SortTexts& aTexts, const Contact& aContact) const
{
    refreshed(aTexts.name, aContact.name());
    refreshed(aTexts.surname, aContact.surname());
    // Mostly the display name is the name itself (no surname): its lowered form and key are the
    // name's.
    const QString displayName = aContact.displayName();
    if (displayName == aTexts.name.text)
        aTexts.displayName = aTexts.name;
    else
        refreshed(aTexts.displayName, displayName);
}
