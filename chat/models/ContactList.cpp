/*
 * Keeps contacts in rows for Qt's views and follows each contact's own change signal to tell the
 * views which row to read again. A map from DBID to entry answers look-ups by DBID, and two
 * vectors answer look-ups by row. The three must describe the same rows, so the operations that
 * add or drop contacts update them together between the model's begin and end calls. A value
 * written through setData goes to the contact, whose propertiesChanged signal then reaches
 * onContactPropertiesChanged and leaves as dataChanged.
 */
#include "models/ContactList.h"

#include <spdlog/spdlog.h>

// Selected, eliminated and blocked have names here although data returns nothing for them:
// ContactProxyList passes its source's role names on and answers selected itself.
const QHash<int, QByteArray> contactRoleNames = {
    {ContactList::DBIDRole, "DBID"},
    {ContactList::NameRole, "name"},
    {ContactList::SurnameRole, "surname"},
    {ContactList::StatusStringRole, "statusString"},
    {ContactList::StatusRole, "status"},
    {ContactList::DisplayNameRole, "displayName"},
    {ContactList::AvatarUIDRole, "avatarUID"},
    {ContactList::AvatarColorRole, "avatarColor"},
    {ContactList::ContactObjRole, "contactObj"},
    {ContactList::IsGroupRole, "isGroup"},
    {ContactList::PhoneRole, "phone"},
    {ContactList::EmailRole, "email"},
    {ContactList::SelectedRole, "selected"},
    {ContactList::EliminatedRole, "eliminated"},
    {ContactList::BlockedRole, "blocked"},
    {ContactList::IsMutedRole, "isMuted"},
    {ContactList::DraftRole, "draft"},
    {ContactList::IsGroupAdminRole, "isGroupAdmin"},
};

ContactList::ContactList(int aGroupDBID, QObject* aParent)
    : QAbstractListModel(aParent), mGroupDBID(aGroupDBID)
{
}

ContactList::~ContactList() = default;

void ContactList::addContact(const std::shared_ptr<Contact>& aContact)
{
    if (!aContact)
        return;
    if (mContacts.count(aContact->DBID())) {
        spdlog::debug("ContactList::addContact - Contact {} already in list",
                      aContact->displayName().toStdString());
        return;
    }
    // The new row's number is the count before the insertion: with 3 contacts listed it is 3, and
    // beginInsertRows announces 3 to 3.
    const int row = static_cast<int>(mRows.size());
    beginInsertRows(QModelIndex(), row, row);
    mContacts[aContact->DBID()] = Entry{aContact, row};
    mRows.push_back(aContact->DBID());
    mRowItems.push_back(aContact.get());
    endInsertRows();
    // Clearing the list leaves its connections in place, so a contact that comes back may be
    // connected already; a second connection would announce each of its changes twice.
    connect(aContact.get(), &Contact::propertiesChanged, this, &ContactList::onContactPropertiesChanged,
            Qt::UniqueConnection);
}

void ContactList::removeContact(int aDBID)
{
    const auto found = mContacts.find(aDBID);
    if (found == mContacts.end())
        return;
    if (found->second.contact)
        disconnect(found->second.contact.get(), &Contact::propertiesChanged, this,
                   &ContactList::onContactPropertiesChanged);
    const int row = found->second.row;
    const int count = static_cast<int>(mRows.size());
    beginRemoveRows(QModelIndex(), row, row);
    // This invalidates found, which is why the row was copied before. It may also release the
    // contact, so nothing may read this row's pointer in mRowItems until it is erased below.
    mContacts.erase(found);
    // The loop counts in the old row numbers, so mRows must not be shortened before it. Removing
    // row 1 of 5 gives the contacts of rows 2, 3 and 4 the rows 1, 2 and 3.
    for (int k = row + 1; k < count; ++k)
        mContacts[mRows[static_cast<std::size_t>(k)]].row = k - 1;
    mRows.erase(mRows.begin() + row);
    mRowItems.erase(mRowItems.begin() + row);
    endRemoveRows();
}

std::shared_ptr<Contact> ContactList::getContact(int aDBID) const
{
    const auto found = mContacts.find(aDBID);
    return found == mContacts.end() ? nullptr : found->second.contact;
}

void ContactList::clearContacts()
{
    spdlog::debug("ContactList::clearContacts()");
    beginResetModel();
    mContacts.clear();
    mRows.clear();
    mRowItems.clear();
    endResetModel();
}

void ContactList::setContacts(const QList<std::shared_ptr<Contact>>& aContacts)
{
    spdlog::debug("ContactList::setContacts");
    if (aContacts.isEmpty()) {
        clearContacts();
        spdlog::debug("ContactList::setContacts - RETURNING BEFORE INSERTION");
        return;
    }
    spdlog::debug("ContactList::setContacts - Count: {}", aContacts.size());
    // One reset for the whole list: views and sorting proxies rebuild once instead of taking
    // every contact as an insertion of its own.
    beginResetModel();
    // Contacts that belong to both the old and the new content live on through aContacts while the
    // map lets go of them.
    mContacts.clear();
    mRows.clear();
    mRowItems.clear();
    for (const auto& contact : aContacts) {
        if (!contact)
            continue;
        // The first of several contacts with one DBID wins. Skipped elements leave no gap, because
        // the row comes from the size of mRows and not from the position in aContacts.
        if (mContacts.count(contact->DBID())) {
            spdlog::debug("ContactList::addContact - Contact {} already in list",
                          contact->displayName().toStdString());
            continue;
        }
        const int row = static_cast<int>(mRows.size());
        mContacts[contact->DBID()] = Entry{contact, row};
        mRows.push_back(contact->DBID());
        mRowItems.push_back(contact.get());
        connect(contact.get(), &Contact::propertiesChanged, this, &ContactList::onContactPropertiesChanged,
                Qt::UniqueConnection);
    }
    endResetModel();
    emit contactsChanged();
}

int ContactList::rowCount(const QModelIndex& aParent) const
{
    return aParent.isValid() ? 0 : static_cast<int>(mContacts.size());
}

QModelIndex ContactList::index(int aRow, int aColumn, const QModelIndex& aParent) const
{
    // rowCount is virtual, so the bounds also fit a derived list that counts its own rows, as
    // ContactChatList does.
    if (aColumn != 0 || aRow < 0 || aParent.isValid() || aRow >= rowCount())
        return {};
    return createIndex(aRow, aColumn);
}

std::shared_ptr<Contact> ContactList::contactAtRow(int aRow) const
{
    if (aRow < 0 || aRow >= static_cast<int>(mRows.size()))
        return nullptr;
    return getContact(mRows[static_cast<std::size_t>(aRow)]);
}

// Takes the pointer straight from the vector, with no map look-up and no reference count. It keeps
// nothing alive: use it only while the list holds the contact.
const Contact* ContactList::contactOnRow(int aRow) const
{
    if (aRow < 0 || aRow >= static_cast<int>(mRowItems.size()))
        return nullptr;
    return mRowItems[static_cast<std::size_t>(aRow)];
}

QVariant ContactList::data(const QModelIndex& aIndex, int aRole) const
{
    const std::shared_ptr<Contact> contact = contactAtRow(aIndex.row());
    if (!contact)
        return {};
    switch (aRole) {
    case DBIDRole:
        return contact->DBID();
    case NameRole:
        return contact->name();
    case SurnameRole:
        return contact->surname();
    case StatusStringRole:
        return contact->statusString();
    case StatusRole:
        return contact->status();
    case DisplayNameRole:
        return contact->displayName();
    case AvatarUIDRole:
        return contact->avatarUID();
    case AvatarColorRole:
        return contact->avatarColor();
    case ContactObjRole:
        // The variant carries the shared pointer itself, so a reader shares ownership and must ask
        // for this same type, as the proxy's sourceContact does.
        return QVariant::fromValue(contact);
    case IsGroupRole:
        return contact->isGroup();
    case PhoneRole:
        return contact->phone();
    case EmailRole:
        return contact->email();
    case IsMutedRole:
        return contact->isMuted();
    case DraftRole:
        return contact->draft();
    case IsGroupAdminRole:
        // The answer depends on the list as well as on the contact: it is asked for the group this
        // list was made for.
        return contact->isGroupAdmin(mGroupDBID);
    default:
        // Selected is served by the proxy; eliminated and blocked are read from the items.
        return {};
    }
}

bool ContactList::setData(const QModelIndex& aIndex, const QVariant& aValue, int aRole)
{
    const std::shared_ptr<Contact> contact = contactAtRow(aIndex.row());
    if (!contact)
        return false;
    switch (aRole) {
    case DBIDRole:
        contact->setDBID(aValue.toInt());
        return true;
    case NameRole:
        contact->setName(aValue.toString());
        return true;
    case SurnameRole:
        contact->setSurname(aValue.toString());
        return true;
    case StatusRole:
        contact->setStatus(aValue.toInt());
        return true;
    case DisplayNameRole:
        contact->setDisplayName(aValue.toString());
        return true;
    default:
        return false;
    }
}

QHash<int, QByteArray> ContactList::roleNames() const
{
    return contactRoleNames;
}

void ContactList::onContactPropertiesChanged(int aDBID, QList<int> aRoles, int aGroupID)
{
    const auto found = mContacts.find(aDBID);
    // Contacts dropped by a clear may still announce changes; the look-up by DBID filters them
    // out. An empty role list stops here because dataChanged would take it to mean every role.
    if (found == mContacts.end() || aRoles.isEmpty())
        return;
    // An administrator change of another group does not show in this list.
    if (aRoles == QList<int>{IsGroupAdminRole} && aGroupID != mGroupDBID)
        return;
    const QModelIndex changed = index(found->second.row);
    emit dataChanged(changed, changed, aRoles);
}
