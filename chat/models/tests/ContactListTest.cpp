// The contact list and its proxy: rows per DBID, removal and renumbering, item changes turned
// into dataChanged, the word, status and selection filters, the order and the selection.
#include "ListsTestSupport.h"
#include "ModelsTestSupport.h"

#include "models/ContactProxyList.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Tester = QAbstractItemModelTester;
// The first broken model rule aborts the run, so the testers below are only created and then left
// to watch.
constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// Reads through DBIDRole in row order, so one function serves the list and its proxy. DBIDs tell
// rows apart even where two contacts have the same name.
QList<int> dbidsOf(const QAbstractItemModel& aModel)
{
    QList<int> dbids;
    for (int row = 0; row < aModel.rowCount(); ++row)
        dbids << aModel.index(row, 0).data(ContactList::DBIDRole).toInt();
    return dbids;
}

TEST(ContactList, AddsOneRowPerDBIDAndIgnoresNullItemsAndDuplicates)
{
    ContactList list;
    Tester tester(&list, kFatal);
    ModelLog log(list);
    const auto anna = makeContact(10, "Anna", "Rossi");
    list.addContact(anna);
    list.addContact(makeContact(20, "Bruno", "Verdi"));
    // Null and a DBID already listed are ignored without a signal. The earlier contact keeps its
    // row, unlike in the chat list, where the later item wins.
    list.addContact(nullptr);
    list.addContact(makeContact(10, "Other", "Anna"));
    EXPECT_EQ(log.take(), QStringList({"inserted 0-0", "inserted 1-1"}));
    EXPECT_EQ(dbidsOf(list), QList<int>({10, 20}));
    EXPECT_EQ(list.getContact(10), anna);
    EXPECT_EQ(list.getContact(99), nullptr);
    EXPECT_EQ(list.index(0).data(ContactList::ContactObjRole).value<std::shared_ptr<Contact>>(), anna);
}

TEST(ContactList, RemovingARowMovesTheRowsBehindUpAndStopsFollowingTheItem)
{
    ContactList list;
    Tester tester(&list, kFatal);
    const auto first = makeContact(1, "Anna", "Rossi");
    const auto second = makeContact(2, "Bruno", "Verdi");
    const auto third = makeContact(3, "Carla", "Neri");
    list.setContacts({first, second, third});
    // Created after the list is filled, so the reset of setContacts() is not in the log.
    ModelLog log(list);

    list.removeContact(1);
    list.removeContact(42);
    EXPECT_EQ(log.take(), QStringList({"removed 0-0"}));
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.index(0).data(ContactList::DisplayNameRole).toString(), "Bruno Verdi");
    EXPECT_EQ(list.index(1).data(ContactList::DisplayNameRole).toString(), "Carla Neri");
    // The former last row is gone, so its index is invalid and yields no data.
    EXPECT_FALSE(list.index(2).data(ContactList::DBIDRole).isValid());

    // The rows behind moved: a change of the third contact lands on its new row, and the
    // removed contact is no longer followed.
    third->setStatus(1);
    first->setStatus(1);
    EXPECT_EQ(log.take(), QStringList({"changed 1-1 [261,260]"}));

    // A contact added after the removal takes the row after the last one.
    list.addContact(makeContact(4, "Dario", "Blu"));
    // Carla leaves the middle, so Dario, added on row 2, moves up to row 1, while Bruno's later
    // change still lands on row 0.
    list.removeContact(3);
    EXPECT_EQ(dbidsOf(list), QList<int>({2, 4}));
    second->setDraft("hi");
    EXPECT_EQ(log.take(), QStringList({"inserted 2-2", "removed 1-1", "changed 0-0 [273]"}));
}

TEST(ContactList, SetContactsReplacesTheContentAndAnnouncesOnlyANonEmptyList)
{
    ContactList list;
    Tester tester(&list, kFatal);
    list.addContact(makeContact(5, "Old", "Entry"));
    QSignalSpy changed(&list, &ContactList::contactsChanged);
    ModelLog log(list);

    // An empty set still removes the old content by a reset, but contactsChanged stays silent.
    list.setContacts({});
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(log.take(), QStringList({"reset"}));

    const auto kept = makeContact(7, "Kept", "First");
    // The set follows the same rules as single additions: the null is skipped and the first of two
    // contacts with DBID 7 is kept.
    list.setContacts({kept, nullptr, makeContact(8, "Next", "One"), makeContact(7, "Dropped", "Later")});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(dbidsOf(list), QList<int>({7, 8}));
    EXPECT_EQ(list.getContact(7), kept);
    // The whole list arrives in one reset, not as one insertion per contact.
    EXPECT_EQ(log.take(), QStringList({"reset"}));
}

TEST(ContactList, DataAnswersTheSharedContactRoles)
{
    // The 7 is the DBID of the group whose members are listed. It decides the administrator role
    // alone: the contact is marked for group 7, so 274 answers true.
    ContactList list(7);
    const auto contact = std::make_shared<Contact>(12, "Anna", "Rossi", "arossi", 1, false,
                                                   "anna@example.org", "+39 555", true, false, 0, "", "", "");
    contact->setDraft("draft text");
    contact->setGroupAdmin(7, true);
    list.addContact(contact);
    const QModelIndex row = list.index(0);

    // Plain numbers pin the role values. An empty QVariant marks a role this list does not answer,
    // such as 269, which only the proxy fills in.
    const struct
    {
        int role;
        QVariant expected;
    } cases[] = {
        {257, 12},
        {258, "Anna"},
        {259, "Rossi"},
        {260, contact->statusString()},
        {261, 1},
        {262, "Anna Rossi"},
        {263, contact->avatarUID()},
        {264, contact->avatarColor()},
        {266, false},
        {267, "+39 555"},
        {268, "anna@example.org"},
        {269, QVariant()},
        {270, QVariant()}, // eliminated is read from the item, not from the list
        {271, QVariant()},
        {272, false},
        {273, "draft text"},
        {274, true},
        {Qt::DisplayRole, QVariant()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row.data(c.role), c.expected) << "role " << c.role;
    // Checked apart from the table because shared pointers have to be taken out of the QVariant by
    // type before they can be compared.
    EXPECT_EQ(row.data(265).value<std::shared_ptr<Contact>>(), contact);
    EXPECT_FALSE(list.data(list.index(-1), 257).isValid());
    EXPECT_FALSE(list.data(list.index(1), 257).isValid());

    const QHash<int, QByteArray> names = list.roleNames();
    EXPECT_EQ(names.size(), 18);
    // The names are compared as a whole with the shared table, and a few are then spelled out, so
    // an unwanted change in that table is noticed too.
    EXPECT_EQ(names, contactRoleNames);
    EXPECT_EQ(names.value(257), "DBID");
    EXPECT_EQ(names.value(265), "contactObj");
    EXPECT_EQ(names.value(269), "selected");
    EXPECT_EQ(names.value(274), "isGroupAdmin");
}

TEST(ContactList, AnAdministratorChangeShowsOnlyInTheListOfItsGroup)
{
    ContactList members(7);
    Tester tester(&members, kFatal);
    const auto member = makeContact(3, "Anna", "Rossi");
    members.addContact(member);
    ModelLog log(members);

    // The mark is stored on the contact for group 9. This list shows group 7, so neither a signal
    // nor a changed value may appear.
    member->setGroupAdmin(9, true);
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_FALSE(members.index(0).data(ContactList::IsGroupAdminRole).toBool());

    member->setGroupAdmin(7, true);
    EXPECT_EQ(log.take(), QStringList({"changed 0-0 [274]"}));
    EXPECT_TRUE(members.index(0).data(ContactList::IsGroupAdminRole).toBool());

    // Together with another role the change shows whatever the group.
    emit member->propertiesChanged(3, {274, 262}, 9);
    // Here an empty role list announces nothing, and a DBID that is not listed has no row to
    // announce.
    emit member->propertiesChanged(3, {}, 7);
    emit member->propertiesChanged(99, {262}, 7);
    EXPECT_EQ(log.take(), QStringList({"changed 0-0 [274,262]"}));
}

TEST(ContactList, SetDataForwardsFiveRolesToTheItemsSetters)
{
    // The last column says whether setData() takes the role. The status text (260) is refused
    // because it follows from the number, and the draft cannot be written this way.
    const struct
    {
        int role;
        QVariant value;
        bool accepted;
    } cases[] = {
        {257, 40, true},           {258, "Bea", true},   {259, "Neri", true}, {261, 2, true},
        {262, "Shown Name", true}, {260, "Busy", false}, {273, "x", false},   {Qt::EditRole, "y", false},
    };
    for (const auto& c : cases) {
        // A new list and contact for each case, because an accepted write, above all of the DBID,
        // would disturb the cases after it.
        ContactList list;
        const auto contact = makeContact(4, "Anna", "Rossi");
        list.addContact(contact);
        EXPECT_EQ(list.setData(list.index(0), c.value, c.role), c.accepted) << "role " << c.role;
        // Row 1 does not exist, so the write is refused whatever the role.
        EXPECT_FALSE(list.setData(list.index(1), c.value, c.role));
        if (!c.accepted)
            continue;
        switch (c.role) {
        case 257:
            EXPECT_EQ(contact->DBID(), 40);
            break;
        case 258:
            EXPECT_EQ(contact->name(), "Bea");
            // Setting the first name rebuilds the display name, while role 262 below sets the
            // display name directly.
            EXPECT_EQ(contact->displayName(), "Bea Rossi");
            break;
        case 259:
            EXPECT_EQ(contact->surname(), "Neri");
            break;
        case 261:
            EXPECT_EQ(contact->status(), 2);
            break;
        case 262:
            EXPECT_EQ(contact->displayName(), "Shown Name");
            break;
        }
    }

    // The list emits nothing itself; the item's announcement becomes the row's dataChanged.
    ContactList list;
    list.addContact(makeContact(4, "Anna", "Rossi"));
    ModelLog log(list);
    // Exactly one entry is expected. If the list also emitted on its own, the row would be
    // announced twice.
    list.setData(list.index(0), 1, ContactList::StatusRole);
    EXPECT_EQ(log.take(), QStringList({"changed 0-0 [261,260]"}));
}

// A contacts list of six behind its proxy, with the model tester on both.
class ContactProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The contact with DBID n is mContacts[n - 1]. The names share words, differ in one letter
        // (Maria, Mario) and hold an apostrophe, a hyphen, plus signs and accents for the search
        // tests. Statuses 0, 1 and 2 all occur.
        mContacts = {
            makeContact(1, "Anna Maria", "Rossi", 1), makeContact(2, "Mario", "Rossi", 0),
            makeContact(3, "Maria", "Bianchi", 1),    makeContact(4, "Ann", "O'Neil", 2),
            makeContact(5, "Jean-Luc", "Picard", 1),  makeContact(6, "Bjarne", "C++ Fan", 0),
            makeContact(7, "José", "Álvarez", 1),
        };
        // The list is filled before it gets its proxy, so the first sort covers the whole set.
        mList.setContacts(mContacts);
        mProxy.setSourceModel(&mList);
    }

    QStringList rows() const { return displayNames(mProxy); }
    // Gives -1 for a contact that is filtered out. The result holds only until the next change of
    // order or filter.
    int proxyRowOf(int aDBID) const
    {
        for (int row = 0; row < mProxy.rowCount(); ++row)
            if (mProxy.index(row, 0).data(ContactList::DBIDRole).toInt() == aDBID)
                return row;
        return -1;
    }

    ContactList mList;
    ContactProxyList mProxy;
    // Both testers come after the models in the class, so they are destroyed first and never watch
    // a model that is gone.
    Tester mListTester{&mList, kFatal};
    Tester mProxyTester{&mProxy, kFatal};
    QList<std::shared_ptr<Contact>> mContacts;
};

TEST_F(ContactProxyTest, ARenamedOrReplacedContactSortsByItsNewName)
{
    // "Ann" sorts before "Anna Maria" because the first name is compared before the surname.
    ASSERT_EQ(rows().first(), QStringLiteral("Ann O'Neil"));
    // The sort's cached texts follow a rename.
    mContacts[3]->setName(QStringLiteral("Zoe"));
    EXPECT_EQ(rows().last(), QStringLiteral("Zoe O'Neil"));
    // A new set whose contact of the same DBID carries another name.
    QList<std::shared_ptr<Contact>> next = mContacts;
    // The copy shares the other six contacts; only DBID 4 gets a new object. A sort text cached
    // under the DBID and not renewed would still put this row at the end as "Zoe".
    next[3] = makeContact(4, "Aaron", "O'Neil", 2);
    mList.setContacts(next);
    EXPECT_EQ(rows().first(), QStringLiteral("Aaron O'Neil"));
    EXPECT_EQ(rows().size(), 7);
}

TEST_F(ContactProxyTest, TheSearchTextKeepsRowsHoldingEveryWordInAnyOrderAndCase)
{
    // The words may be given in part, in any order and with extra blanks: "ross mar" finds both
    // Rossis. "maria" does not find "Mario", and "c++" is matched as plain text, where a regular
    // expression would read the signs as operators.
    const struct
    {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"",
         {"Ann O'Neil", "Anna Maria Rossi", "Bjarne C++ Fan", "Jean-Luc Picard", "José Álvarez",
          "Maria Bianchi", "Mario Rossi"}},
        {"rossi MARIA", {"Anna Maria Rossi"}},
        {"  maria   ", {"Anna Maria Rossi", "Maria Bianchi"}},
        {"ross mar", {"Anna Maria Rossi", "Mario Rossi"}},
        {"o'neil", {"Ann O'Neil"}},
        {"O'NEIL ann", {"Ann O'Neil"}},
        {"jean-luc", {"Jean-Luc Picard"}},
        {"c++", {"Bjarne C++ Fan"}},
        {"JOSÉ álv", {"José Álvarez"}},
        {"maria nobody", {}},
    };
    for (const auto& c : cases) {
        // Each text replaces the one before, without clearing in between, so the rows must also
        // come back when the new text is wider. fromUtf8() keeps the accents intact.
        mProxy.setFilterFixedString(QString::fromUtf8(c.text));
        EXPECT_EQ(rows(), c.expected) << "text '" << c.text << "'";
    }
}

TEST_F(ContactProxyTest, TheStatusFilterKeepsOneStatusAndFollowsChanges)
{
    mProxy.setStatusFilter(1);
    EXPECT_EQ(rows(), QStringList({"Anna Maria Rossi", "Jean-Luc Picard", "José Álvarez", "Maria Bianchi"}));
    // Both filters apply together: "maria" is looked for among the contacts with status 1 only.
    mProxy.setFilterFixedString("maria");
    EXPECT_EQ(rows(), QStringList({"Anna Maria Rossi", "Maria Bianchi"}));
    mProxy.setFilterFixedString(QString());

    // Changes the items behind the list: Mario enters the filtered rows and Anna Maria leaves
    // them, with no call to the proxy.
    mContacts[1]->setStatus(1); // Mario comes online
    mContacts[0]->setStatus(0);
    EXPECT_EQ(rows(), QStringList({"Jean-Luc Picard", "José Álvarez", "Maria Bianchi", "Mario Rossi"}));

    // Needed as its own call, because 0 is a status like the others and cannot stand for "no
    // filter".
    mProxy.clearStatusFilter();
    EXPECT_EQ(mProxy.rowCount(), 7);
}

TEST_F(ContactProxyTest, TheSelectionFilterRefiltersOnEverySelection)
{
    QSignalSpy names(&mProxy, &ContactProxyList::selectedContactsStrChanged);
    mProxy.selectItemAtRow(proxyRowOf(5), true);
    mProxy.selectItemAtRow(proxyRowOf(2), true);
    mProxy.selectItemAtRow(proxyRowOf(7), true);
    EXPECT_EQ(names.count(), 3);
    // Selected as 5, 2, 7 but named as 2, 5, 7. The forward picker differs here: it keeps the
    // order of selecting.
    EXPECT_EQ(mProxy.selectedContactsStr(), "Mario Rossi, Jean-Luc Picard, José Álvarez"); // DBID order

    mProxy.setSelectionFilter(true);
    EXPECT_EQ(rows(), QStringList({"Jean-Luc Picard", "José Álvarez", "Mario Rossi"}));

    ModelLog log(mProxy);
    mProxy.selectItemAtRow(proxyRowOf(5), false);
    EXPECT_EQ(rows(), QStringList({"José Álvarez", "Mario Rossi"}));
    // The mark is announced while the row is still there, and only then does the row leave. The
    // other way round, the change would name a row that now belongs to José.
    EXPECT_EQ(log.take(), QStringList({"changed 0-0 [269]", "removed 0-0"}));
    EXPECT_EQ(mProxy.selectedContactsStr(), "Mario Rossi, José Álvarez");

    // A row outside the proxy selects nothing.
    mProxy.selectItemAtRow(5, true);
    EXPECT_EQ(mProxy.rowCount(), 2);

    mProxy.setSelectionFilter(false);
    EXPECT_EQ(mProxy.rowCount(), 7);
    mProxy.clearSelection();
    EXPECT_EQ(mProxy.selectedContactsStr(), "");
    // With the filter on and nothing selected, no row is left; an empty selection does not mean
    // "show all".
    mProxy.setSelectionFilter(true);
    EXPECT_EQ(mProxy.rowCount(), 0);
}

TEST_F(ContactProxyTest, TheSelectedMarkIsServedOnlyByTheProxy)
{
    mProxy.selectItemAtRow(proxyRowOf(3), true);
    mProxy.selectItemAtRow(proxyRowOf(3), true); // selecting again changes nothing
    mProxy.selectItemAtRow(proxyRowOf(4), true);
    mProxy.selectItemAtRow(proxyRowOf(4), false);
    for (int row = 0; row < mProxy.rowCount(); ++row) {
        const QModelIndex index = mProxy.index(row, 0);
        const bool expected = index.data(ContactList::DBIDRole).toInt() == 3;
        // Compared as a QVariant, so an unselected row must answer false and not an empty value,
        // which toBool() would hide.
        EXPECT_EQ(index.data(ContactList::SelectedRole), QVariant(expected)) << "row " << row;
        // The list does not know the role, so several proxies over one list could each keep a
        // selection of their own.
        EXPECT_FALSE(mProxy.mapToSource(index).data(ContactList::SelectedRole).isValid());
    }
    EXPECT_EQ(mProxy.selectedContactsStr(), "Maria Bianchi");

    // Clearing the selection announces the marks of the rows shown.
    ModelLog log(mProxy);
    mProxy.clearSelection();
    // All seven rows are announced in one range, not just the row that was selected.
    EXPECT_EQ(log.take(), QStringList({"changed 0-6 [269]"}));
    EXPECT_EQ(mProxy.index(proxyRowOf(3), 0).data(ContactList::SelectedRole), QVariant(false));
}

TEST_F(ContactProxyTest, SelectedContactsLeaveOutContactsRemovedFromTheSource)
{
    for (int dbid : {6, 2, 4})
        mProxy.selectItemAtRow(proxyRowOf(dbid), true);
    // The removal has to reach the selection itself; hiding the contact from the result would not
    // be enough, as the return below shows.
    mList.removeContact(4);

    const ContactsListPtr selected = mProxy.selectedContacts();
    ASSERT_TRUE(selected);
    ASSERT_EQ(selected->size(), 2);
    // The result is in DBID order, 2 before 6, although 6 was selected first.
    EXPECT_EQ(selected->at(0), mContacts[1]);
    EXPECT_EQ(selected->at(1), mContacts[5]);

    // The removed contact has left the selection for good, even if it comes back.
    mList.addContact(mContacts[3]);
    EXPECT_EQ(mProxy.selectedContacts()->size(), 2);
    mProxy.setSelectionFilter(true);
    // The view keeps its order by name, so Bjarne (6) stands before Mario (2), unlike in the
    // selected list.
    EXPECT_EQ(rows(), QStringList({"Bjarne C++ Fan", "Mario Rossi"}));
}

TEST_F(ContactProxyTest, GetGivesTheItemOfAProxyRow)
{
    mProxy.setFilterFixedString("rossi");
    ASSERT_EQ(mProxy.rowCount(), 2);
    // Proxy rows 0 and 1 fit the first two contacts here; rows outside the two shown give null.
    EXPECT_EQ(mProxy.get(0), mContacts[0].get());
    EXPECT_EQ(mProxy.get(1), mContacts[1].get());
    EXPECT_EQ(mProxy.get(-1), nullptr);
    EXPECT_EQ(mProxy.get(2), nullptr);
}

TEST(ContactProxyOrder, AdministratorsComeFirstThenNamesInTheLocalesOrder)
{
    // The proxy takes the group from its list, so the mark for group 7 leads while Ugo's mark for
    // group 9 counts for nothing.
    ContactList members(7);
    ContactProxyList proxy;
    proxy.setSourceModel(&members);
    Tester tester(&proxy, kFatal);
    Tester sourceTester(&members, kFatal);
    const auto zoe = makeContact(1, "Zoe", "Admin");
    zoe->setGroupAdmin(7, true);
    const auto ugo = makeContact(8, "Ugo", "Other");
    ugo->setGroupAdmin(9, true); // an administrator of another group only
    // With the name alone as the key, Zoe would stand at the end; the administrator mark is
    // compared before any name. The two Annas are then ordered by surname.
    members.setContacts({makeContact(2, "Anna", "Verdi"), zoe, makeContact(3, "émile", "Zola"),
                         makeContact(4, "Anna", "Bianchi"), ugo, makeContact(5, "Fabio", "Neri")});
    // The locale's order puts "émile" among the e's, not after "z".
    EXPECT_EQ(displayNames(proxy), QStringList({"Zoe Admin", "Anna Bianchi", "Anna Verdi", "émile Zola",
                                                "Fabio Neri", "Ugo Other"}));

    // An administrator named for this group moves to the front group at once.
    members.getContact(5)->setGroupAdmin(7, true);
    EXPECT_EQ(displayNames(proxy), QStringList({"Fabio Neri", "Zoe Admin", "Anna Bianchi", "Anna Verdi",
                                                "émile Zola", "Ugo Other"}));
}

TEST(ContactProxyOrder, NamesCompareWithoutCaseWithOrWithoutSurnameAndAccents)
{
    ContactList members(7);
    ContactProxyList proxy;
    proxy.setSourceModel(&members);
    // Upper and lower case alike, a name without surname (its display name is the name), a name
    // whose case differs only, and letters outside ASCII among the ASCII ones.
    members.setContacts({makeContact(1, "delta", ""), makeContact(2, "Charlie", ""), makeContact(3, "BRAVO", ""),
                         makeContact(4, "alpha", "Zed"), makeContact(5, "Émile", ""), makeContact(6, "ALPHA", "Able"),
                         makeContact(7, "echo", ""), makeContact(8, "Øre", "")});
    // "ALPHA" and "alpha" are equal without case, so the surnames Able and Zed decide between
    // them.
    EXPECT_EQ(displayNames(proxy), QStringList({"ALPHA Able", "alpha Zed", "BRAVO", "Charlie", "delta", "echo",
                                                "Émile", "Øre"}));
    // A rename to another case moves nothing; a rename to another name moves the row.
    members.getContact(6)->setName(QStringLiteral("alpha"));
    members.getContact(4)->setName(QStringLiteral("Zulu"));
    EXPECT_EQ(displayNames(proxy), QStringList({"alpha Able", "BRAVO", "Charlie", "delta", "echo", "Émile", "Øre",
                                                "Zulu Zed"}));
}

TEST(ContactProxyOrder, ANewDefaultLocaleSortsTheRowsAgainInItsOrder)
{
    // Keeps the default locale of the process, which is put back at the end so that later tests
    // sort as they did before.
    const QLocale before;
    ContactList members(7);
    ContactProxyList proxy;
    proxy.setSourceModel(&members);
    members.setContacts({makeContact(1, "Zeta", ""), makeContact(2, "Ärla", ""), makeContact(3, "Alva", "")});
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A new default locale does not touch the list's data, so the proxy is told to sort again.
    proxy.invalidate();
    EXPECT_EQ(displayNames(proxy), QStringList({"Alva", "Ärla", "Zeta"}));
    // Swedish puts "ä" after "z": the keys made for German no longer hold.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    // Sorting again is not enough by itself: cached sort keys belong to the locale they were made
    // for and have to be made anew, or "Ärla" would stay between the other two.
    proxy.invalidate();
    EXPECT_EQ(displayNames(proxy), QStringList({"Alva", "Zeta", "Ärla"}));
    QLocale::setDefault(before);
}

// What a view knows of the proxy's rows from its announcements alone: rows inserted and removed,
// a layout change through the persistent indexes, a reset.
class RowMirror
{
public:
    // Starts from the rows the model has at this moment, so it has to be created after the model
    // is filled or follow each later signal. The model must outlive the mirror, which keeps only a
    // reference.
    explicit RowMirror(QAbstractItemModel& aModel) : mModel(aModel), mRows(dbidsOf(aModel))
    {
        QObject::connect(&aModel, &QAbstractItemModel::rowsInserted, &mContext,
                         [this](const QModelIndex&, int aFirst, int aLast) {
                             // Rising order matters: each DBID goes to its final row, and the rows
                             // behind it are pushed down one by one.
                             for (int row = aFirst; row <= aLast; ++row)
                                 mRows.insert(row, dbidAt(row));
                         });
        QObject::connect(&aModel, &QAbstractItemModel::rowsRemoved, &mContext,
                         [this](const QModelIndex&, int aFirst, int aLast) {
                             // The bounds are inclusive, so "removed 2-3" takes 3 - 2 + 1 = 2 rows
                             // from row 2 on.
                             mRows.remove(aFirst, aLast - aFirst + 1);
                         });
        // Before the change one persistent index per row is taken. The model has to move these
        // along, and afterwards they tell where each old row went.
        QObject::connect(&aModel, &QAbstractItemModel::layoutAboutToBeChanged, &mContext, [this] {
            mHeld.clear();
            for (int row = 0; row < mRows.size(); ++row)
                mHeld << QPersistentModelIndex(mModel.index(row, 0));
        });
        QObject::connect(&aModel, &QAbstractItemModel::layoutChanged, &mContext, [this] {
            // Begins with -1 everywhere, so a row that no index points to stays visible as an
            // error. With rows 10, 20, 30 and the first moved to the end, held index 0 reports row
            // 2 and puts 10 there.
            QList<int> rows(mRows.size(), -1);
            for (int row = 0; row < mHeld.size(); ++row)
                if (mHeld[row].isValid() && mHeld[row].row() < rows.size())
                    rows[mHeld[row].row()] = mRows[row];
            mRows = rows;
            // Released at once, since the model has to keep updating a persistent index for as
            // long as it exists.
            mHeld.clear();
        });
        // After a reset no earlier row or index counts, so the rows are read anew.
        QObject::connect(&aModel, &QAbstractItemModel::modelReset, &mContext, [this] { mRows = dbidsOf(mModel); });
    }
    const QList<int>& rows() const { return mRows; }

private:
    int dbidAt(int aRow) const { return mModel.index(aRow, 0).data(ContactList::DBIDRole).toInt(); }

    QAbstractItemModel& mModel;
    // Receiver of the connections: when the mirror is destroyed, they are cut, and no lambda runs
    // with a dangling this.
    QObject mContext;
    QList<int> mRows;
    QList<QPersistentModelIndex> mHeld;
};

// The rows a sorted and filtered view of the list shows, worked out by a plain stable sort of
// the list's rows: administrators of its group first, then the lower-cased name, surname and
// display name in the locale's order (an empty text decides nothing, texts that collate alike
// but differ decide as equal), the list's order where rows compare alike.
struct PlainView
{
    int status = -1; // -1: any
    QString words;
    // Follows the proxy's sort(): with -1 the rows keep the order of the list.
    int column = 0;
    Qt::SortOrder order = Qt::AscendingOrder;

    QList<int> rowsOf(const ContactList& aList) const
    {
        const auto less = [&aList](const Contact* aLeft, const Contact* aRight) {
            const bool leftAdmin = aLeft->isGroupAdmin(aList.groupDBID());
            // The mark decides before the names whenever the two contacts differ in it.
            if (leftAdmin != aRight->isGroupAdmin(aList.groupDBID()))
                return leftAdmin;
            const QStringList left = {aLeft->name(), aLeft->surname(), aLeft->displayName()};
            const QStringList right = {aRight->name(), aRight->surname(), aRight->displayName()};
            for (int k = 0; k < 3; ++k) {
                const QString l = left[k].toLower();
                const QString r = right[k].toLower();
                // For "Luca" without a surname against "Luca Neri" the names tie and the surnames
                // are skipped. The display names "luca" and "luca neri" then decide.
                if (l.isEmpty() || r.isEmpty())
                    continue;
                const int order = QString::localeAwareCompare(l, r);
                if (order != 0)
                    return order < 0;
                // Ends the comparison instead of going on to the next text: two names that collate
                // alike but are written differently leave the rows in the list's order.
                if (l != r)
                    return false;
            }
            return false;
        };
        std::vector<const Contact*> rows;
        for (int row = 0; row < aList.rowCount(); ++row) {
            const Contact* contact = aList.contactOnRow(row);
            const QStringList wanted = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Without words all_of() is true for an empty range, so an empty search shows every
            // contact.
            const bool shown = std::all_of(wanted.begin(), wanted.end(), [contact](const QString& aWord) {
                return contact->displayName().contains(aWord, Qt::CaseInsensitive);
            });
            if (shown && (status < 0 || contact->status() == status))
                rows.push_back(contact);
        }
        if (column >= 0)
            std::stable_sort(rows.begin(), rows.end(), [&](const Contact* aLeft, const Contact* aRight) {
                // Descending swaps the two contacts instead of turning the result round. Turning
                // it round would call equal rows "less" both ways, which std::stable_sort does not
                // allow, and equal rows would not keep the list's order.
                return order == Qt::AscendingOrder ? less(aLeft, aRight) : less(aRight, aLeft);
            });
        QList<int> dbids;
        for (const Contact* contact : rows)
            dbids << contact->DBID();
        return dbids;
    }
};

TEST(ContactProxyOrder, FollowsInsertsRemovalsRenamesAndFiltersAsAPlainSortOfTheSameRows)
{
    ContactList members(7);
    ContactProxyList proxy;
    proxy.setSourceModel(&members);
    members.setContacts({makeContact(1, "Mario", "Rossi", 1), makeContact(2, "Anna", "Verdi", 0),
                         makeContact(3, "Luca", "", 1), makeContact(4, "bruno", "Neri", 0),
                         makeContact(5, "Élodie", "Martin", 1), makeContact(6, "Carla", "Bianchi", 0),
                         makeContact(7, "Anna", "Bianchi", 1), makeContact(8, "Zeno", "Conti", 0)});
    Tester tester(&proxy, kFatal);
    // Made once the proxy holds its first eight rows. From here on it learns of changes through
    // signals alone.
    RowMirror mirror(proxy);
    PlainView plain;
    // Looks the contact up at the time of the step, as steps add, remove and finally replace the
    // contacts.
    const auto contact = [&members](int aDBID) { return members.getContact(aDBID); };
    // The steps build on each other and run in this order: a later one relies on the names, marks
    // and filters the earlier ones left behind. The first checks the starting state.
    const struct
    {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"nothing yet", [] {}},
        {"a contact who sorts first joins", [&] { members.addContact(makeContact(20, "Aaron", "Abel", 1)); }},
        {"one who sorts last", [&] { members.addContact(makeContact(21, "Zygmunt", "", 0)); }},
        {"one named as a listed contact", [&] { members.addContact(makeContact(22, "Anna", "Verdi", 1)); }},
        {"a row in the middle leaves", [&] { members.removeContact(4); }},
        {"the first row leaves", [&] { members.removeContact(1); }},
        {"a rename to the front", [&] { contact(8)->setName(QStringLiteral("Abby")); }},
        {"a rename to the end", [&] { contact(2)->setName(QStringLiteral("Zoran")); }},
        {"a change of case only", [&] { contact(2)->setName(QStringLiteral("ZORAN")); }},
        {"a new surname", [&] { contact(7)->setSurname(QStringLiteral("Zanetti")); }},
        {"an administrator of this group", [&] { contact(21)->setGroupAdmin(7, true); }},
        {"an administrator of another group", [&] { contact(6)->setGroupAdmin(9, true); }},
        {"a second administrator", [&] { contact(5)->setGroupAdmin(7, true); }},
        {"a mark taken back", [&] { contact(21)->setGroupAdmin(7, false); }},
        {"the status filter",
         [&] {
             // The filter is set on the plain view and on the proxy in the same step. Changing
             // only one would make the next comparison fail.
             plain.status = 1;
             proxy.setStatusFilter(1);
         }},
        {"a contact comes online", [&] { contact(6)->setStatus(1); }},
        {"a contact goes offline", [&] { contact(20)->setStatus(0); }},
        {"a contact joins offline, another online",
         [&] {
             // With status 1 filtered, Dario stays hidden and Bice appears, so the proxy must
             // announce one insertion for two additions to the list.
             members.addContact(makeContact(23, "Dario", "Fo", 0));
             members.addContact(makeContact(24, "Bice", "Fo", 1));
         }},
        {"a search text",
         [&] {
             // Matches inside words as well: "Carla Bianchi" is kept because of the "an" in
             // "Bianchi".
             plain.words = QStringLiteral("AN");
             proxy.setFilterFixedString(QStringLiteral("AN"));
         }},
        {"renamed out of the search", [&] { contact(22)->setName(QStringLiteral("Ugo")); }},
        {"renamed into the search", [&] { contact(24)->setName(QStringLiteral("Bianca")); }},
        {"two words", [&] {
             // The words may overlap in the name: "Bianca Fo" holds "bianc" and also "an", the
             // second within the first.
             plain.words = QStringLiteral("bianc an");
             proxy.setFilterFixedString(QStringLiteral("bianc an"));
         }},
        {"the filters cleared",
         [&] {
             // Assigning a fresh view resets status, words, column and order together, matching
             // the two calls that clear the proxy's filters.
             plain = PlainView{};
             proxy.setFilterFixedString(QString());
             proxy.clearStatusFilter();
         }},
        {"descending",
         [&] {
             plain.order = Qt::DescendingOrder;
             proxy.sort(0, Qt::DescendingOrder);
         }},
        {"a rename while descending", [&] { contact(3)->setName(QStringLiteral("Aldo")); }},
        {"the list's own order",
         [&] {
             // The list's rows are now shown unsorted, and a contact who joins in this state has
             // to appear at the end, whatever the name.
             plain.column = -1;
             proxy.sort(-1);
         }},
        {"a contact joins in the list's order", [&] { members.addContact(makeContact(25, "Aba", "", 0)); }},
        {"ascending again",
         [&] {
             plain = PlainView{};
             proxy.sort(0);
         }},
        {"a new set of members",
         [&] {
             // A reset drops whatever the proxy remembered of the former rows; the rename after it
             // checks that the new contacts are followed.
             members.setContacts({makeContact(30, "Olga", "", 1), makeContact(31, "ivo", "Bassi", 0),
                                  makeContact(32, "Ida", "", 1)});
         }},
        {"a rename after the new set", [&] { contact(32)->setName(QStringLiteral("Pia")); }},
    };
    for (const auto& step : steps) {
        step.change();
        // First the proxy's rows against the plain sort, then the mirror against the proxy. The
        // second finds wrong or missing announcements even when the rows themselves are right, and
        // the step's name says where it went wrong.
        EXPECT_EQ(dbidsOf(proxy), plain.rowsOf(members)) << step.what;
        EXPECT_EQ(mirror.rows(), dbidsOf(proxy)) << step.what;
    }
}

TEST(ContactProxyOrder, AFilterSetBeforeAnyRowWasShownTakesAwayTheRowsItHides)
{
    // Only the count was asked for: the order is not known yet, and the filter announces the rows
    // that leave as a view holding the count expects.
    ContactList members(7);
    ContactProxyList proxy;
    proxy.setSourceModel(&members);
    members.setContacts({makeContact(1, "Mario", "Rossi", 1), makeContact(2, "Anna", "Verdi", 0),
                         makeContact(3, "Luca", "", 1), makeContact(4, "Bruno", "Neri", 0)});
    // Asks for the count and reads no row, since reading one would make the proxy work out the
    // order. A model tester is left out for the same reason: it reads rows itself.
    ASSERT_EQ(proxy.rowCount(), 4);
    ModelLog log(proxy);
    proxy.setStatusFilter(0);
    // Anna and Bruno stay, so the count falls from 4 to 2. As no view has seen a row yet, the last
    // two positions are announced as gone, whichever contacts are hidden.
    EXPECT_EQ(log.take(), QStringList({"removed 2-3"}));
    // Reading the names now settles the order, and the rows shown match the two that the
    // announcement left.
    EXPECT_EQ(displayNames(proxy), QStringList({"Anna Verdi", "Bruno Neri"}));
}

} // namespace
