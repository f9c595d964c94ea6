#pragma once
// The list model of contacts: one row per Contact, one contact per DBID, rows in insertion
// order. The contacts list of the signed-in user, the server search results and a group's member
// and candidate lists are all ContactLists; the chat list derives from it for its roles and
// shape. Every contact-based list answers the shared contact role table `contactRoleNames`
// (257 DBID ... 274 isGroupAdmin); the chat and call lists add their own roles above it.
//
// Threading: main thread only, no lock; the items are shared with the model manager and the
// other lists and change on the main thread too.
#include "models/Contact.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>

#include <map>
#include <memory>
#include <vector>

// The shared contact role table: role number to role name, built once at load time.
extern const QHash<int, QByteArray> contactRoleNames;

using ContactsListPtr = std::shared_ptr<QList<std::shared_ptr<Contact>>>;

class ContactList : public QAbstractListModel
{
    Q_OBJECT

public:
    // The shared contact roles, one above Qt::UserRole.
    enum ContactRole
    {
        DBIDRole = Qt::UserRole + 1, // 257
        NameRole,                    // 258
        SurnameRole,                 // 259
        StatusStringRole,            // 260
        StatusRole,                  // 261
        DisplayNameRole,             // 262
        AvatarUIDRole,               // 263
        AvatarColorRole,             // 264
        ContactObjRole,              // 265
        IsGroupRole,                 // 266
        PhoneRole,                   // 267
        EmailRole,                   // 268
        SelectedRole,                // 269
        EliminatedRole,              // 270
        BlockedRole,                 // 271
        IsMutedRole,                 // 272
        DraftRole,                   // 273
        IsGroupAdminRole,            // 274
    };
    Q_ENUM(ContactRole)

    // aGroupDBID: the group whose members the list holds; -1 for the contacts list.
    explicit ContactList(int aGroupDBID = -1, QObject* aParent = nullptr);
    ~ContactList() override;

    int groupDBID() const { return mGroupDBID; }
    // The contact shown at a row, or null; for callers that compare many rows (sorting).
    const Contact* contactOnRow(int aRow) const;
    // Whether the row holds that contact under that DBID (getContact (aDBID) is that contact),
    // without a look-up by DBID.
    bool holdsOnRow(int aRow, int aDBID, const Contact* aContact) const
    {
        const auto row = static_cast<std::size_t>(aRow);
        return aRow >= 0 && row < mRowItems.size() && mRowItems[row] == aContact && mRows[row] == aDBID;
    }

    // Appends a row; a null item or a DBID already listed changes nothing.
    void addContact(const std::shared_ptr<Contact>& aContact);
    // Removes the contact's row; the rows behind it move up by one.
    void removeContact(int aDBID);
    std::shared_ptr<Contact> getContact(int aDBID) const;
    void clearContacts();
    // Replaces the whole content; contactsChanged follows a non-empty list only.
    void setContacts(const QList<std::shared_ptr<Contact>>& aContacts);

    int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
    // The index of a row in the one column: a sorting proxy asks for two of them per comparison.
    QModelIndex index(int aRow, int aColumn = 0, const QModelIndex& aParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
    // Forwards DBID, name, surname, status and display name to the item's setters; the item
    // announces the change itself.
    bool setData(const QModelIndex& aIndex, const QVariant& aValue, int aRole = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void contactsChanged();

public slots:
    void onContactPropertiesChanged(int aDBID, QList<int> aRoles, int aGroupID = -1);

private:
    struct Entry
    {
        std::shared_ptr<Contact> contact;
        int row = -1;
    };

    std::shared_ptr<Contact> contactAtRow(int aRow) const;

    int mGroupDBID = -1;
    std::map<int, Entry> mContacts;  // DBID -> entry
    std::vector<int> mRows;          // row -> DBID
    std::vector<Contact*> mRowItems; // row -> the entry's contact: a sort reads rows thousands of times
};
