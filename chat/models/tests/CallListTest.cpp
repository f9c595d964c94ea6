// The call list and its proxy: one row per request id, the contact's changes announced in runs
// of rows, newest first and the word filter.
#include "ListsTestSupport.h"
#include "ModelsTestSupport.h"

#include "models/CallList.h"
#include "models/CallProxyList.h"

#include <QAbstractItemModelTester>

namespace {

using Tester = QAbstractItemModelTester;
constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// The start string is read as UTC, in the form "2026-12-21 09:00:00.000". A null contact is
// allowed and gets id -1, so tests can offer the list a call it must refuse.
std::shared_ptr<Call> makeCall(const std::shared_ptr<Contact>& aContact, int aReqID, const QString& aStart,
                               bool aVideo = false, QList<Contact*> aParticipants = {})
{
    return std::make_shared<Call>(aContact, aReqID, 1, aContact ? aContact->DBID() : -1, "conf-name",
                                  "Conference title", aVideo, true, aStart, QString(), aParticipants);
}

TEST(CallList, AddsOneRowPerRequestIdAndRefusesACallWithoutContact)
{
    CallList list;
    // Attached before the first insertion, so each model signal is checked as it fires and a
    // broken model rule aborts the test.
    Tester tester(&list, kFatal);
    ModelLog log(list);
    const auto anna = makeContact(1, "Anna", "Rossi");
    const auto first = makeCall(anna, 100, "2026-12-21 09:00:00.000");
    list.addCall(first);
    // Request id 100 is already listed, so this call is dropped, not swapped in: getCall(100)
    // still returns the first one, despite the later start.
    list.addCall(makeCall(anna, 100, "2026-12-22 09:00:00.000"));
    list.addCall(makeCall(nullptr, 101, "2026-12-22 09:00:00.000"));
    list.addCall(nullptr);
    list.addCall(makeCall(anna, 102, "2026-12-22 09:00:00.000"));
    // Five additions give two rows. Refused calls leave no gap, so request 102 lands in row 1.
    EXPECT_EQ(log.take(), QStringList({"inserted 0-0", "inserted 1-1"}));
    EXPECT_EQ(list.getCall(100), first);
    EXPECT_EQ(list.getCall(101), nullptr);

    list.clearCalls();
    EXPECT_EQ(list.rowCount(), 0);
    // The contact outlives its calls here. Once the list is cleared, its changes must no longer be
    // announced, so the log holds the reset alone.
    anna->setStatus(1);
    EXPECT_EQ(log.take(), QStringList({"reset"}));
}

TEST(CallList, DataAnswersTheCallsRolesAndItsContactsFour)
{
    CallList list;
    const auto anna = makeContact(1, "Anna", "Rossi", 2);
    const auto bruno = makeContact(2, "Bruno", "Verdi");
    const auto call = makeCall(anna, 100, "2026-12-21 09:15:00.000", true, {anna.get(), bruno.get()});
    list.addCall(call);
    const QModelIndex row = list.index(0);
    // Roles are written as numbers, so renumbering the enum fails here. The date and time texts
    // depend on the time zone and locale the test runs under.
    const struct
    {
        int role;
        QVariant expected;
    } cases[] = {
        {257, 1},
        {261, 2},
        {262, "Anna Rossi"},
        {263, anna->avatarUID()},
        {275, 100},
        {277, "21 Dec"},
        {278, "11:15"}, // local time, two hours east of UTC
        {279, QDateTime(QDate(2026, 12, 21), QTime(9, 15), Qt::UTC)},
        {280, true},
        {281, "conf-name"},
        {282, "Conference title"},
        {283, true},
        {284, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row.data(c.role), c.expected) << "role " << c.role;
    // The variant carries the shared pointer itself, so this checks for the same object, not an
    // equal one.
    EXPECT_EQ(row.data(276).value<std::shared_ptr<Call>>(), call);
    for (int role : {258, 259, 260, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 285})
        EXPECT_FALSE(row.data(role).isValid()) << "role " << role;
    EXPECT_FALSE(list.data(list.index(1), 275).isValid());

    const QHash<int, QByteArray> names = list.roleNames();
    // Roles 257 to 284 make 28 names: the 10 call roles below and 18 others, of which a call
    // answers only four with data.
    EXPECT_EQ(names.size(), 28);
    const QList<QPair<int, QByteArray>> added = {
        {275, "reqID"},      {276, "callObj"},        {277, "date"},     {278, "time"},
        {279, "dateTime"},   {280, "isVideoEnabled"}, {281, "confName"}, {282, "confTitle"},
        {283, "isPersonal"}, {284, "isGroupCall"},
    };
    for (const auto& [role, name] : added)
        EXPECT_EQ(names.value(role), name);
    EXPECT_EQ(names.value(262), "displayName");

    // Writing to a valid row reports success yet leaves the request id at 100; only the invalid
    // index past the last row returns false.
    EXPECT_TRUE(list.setData(row, 7, CallList::ReqIDRole));
    EXPECT_EQ(call->reqID(), 100);
    EXPECT_FALSE(list.setData(list.index(1), 7, CallList::ReqIDRole));
}

TEST(CallList, AContactsChangeIsAnnouncedForItsRowsInRunsWithTheRolesTheListShows)
{
    CallList list;
    Tester tester(&list, kFatal);
    const auto anna = makeContact(1, "Anna", "Rossi");
    const auto bruno = makeContact(2, "Bruno", "Verdi");
    // Anna's calls fall in rows 0, 1 and 4 and Bruno's in 2 and 3, so one contact has a split run
    // and the other a single one.
    for (const auto& [contact, reqID] : QList<QPair<std::shared_ptr<Contact>, int>>{
             {anna, 10}, {anna, 11}, {bruno, 12}, {bruno, 13}, {anna, 14}})
        list.addCall(makeCall(contact, reqID, "2026-12-21 09:00:00.000"));
    ModelLog log(list);

    emit anna->propertiesChanged(1, {262});
    EXPECT_EQ(log.take(), QStringList({"changed 0-1 [262]", "changed 4-4 [262]"}));

    anna->setDisplayName("Annie");
    anna->setStatus(1);
    // Each contact signal is passed on separately, with all its runs sent before the next
    // signal's.
    EXPECT_EQ(log.take(), QStringList({"changed 0-1 [263,262]", "changed 4-4 [263,262]", "changed 0-1 [261]",
                                       "changed 4-4 [261]"}));
    EXPECT_EQ(list.index(4).data(ContactList::DisplayNameRole).toString(), "Annie");

    // Roles the list does not show, and contacts without calls, change nothing.
    anna->setDraft("draft");
    anna->setEliminated(true);
    // An empty role list, which in Qt's dataChanged means every role, announces nothing here.
    emit anna->propertiesChanged(1, {});
    // Role 262 is shown, but id 7 is not Bruno's id 2, so the signal is ignored.
    emit bruno->propertiesChanged(7, {262});
    EXPECT_TRUE(log.take().isEmpty());

    bruno->setName("Bea");
    EXPECT_EQ(log.take(), QStringList({"changed 2-3 [263,262]", "changed 2-3 [262]"}));
}

TEST(CallProxyList, ShowsTheNewestCallFirstAndKeepsCallsWhoseContactHoldsEveryWord)
{
    CallList list;
    CallProxyList proxy;
    proxy.setSourceModel(&list);
    Tester tester(&proxy, kFatal);
    const auto anna = makeContact(1, "Anna Maria", "Rossi");
    const auto mario = makeContact(2, "Mario", "Rossi");
    const auto oneil = makeContact(3, "Ann", "O'Neil");
    list.addCall(makeCall(anna, 10, "2026-12-21 09:00:00.000"));
    list.addCall(makeCall(mario, 11, "2026-12-23 09:00:00.000"));
    list.addCall(makeCall(oneil, 12, "2026-12-22 09:00:00.000"));
    list.addCall(makeCall(anna, 13, "2026-12-24 09:00:00.000"));
    const auto reqIDs = [&] {
        QList<int> ids;
        for (int row = 0; row < proxy.rowCount(); ++row)
            ids << proxy.index(row, 0).data(CallList::ReqIDRole).toInt();
        return ids;
    };
    // Order follows the start time, not the request id or insertion: 24, 23, 22, then 21 December.
    EXPECT_EQ(reqIDs(), QList<int>({13, 11, 12, 10}));

    // Words match in any order and case, and each must be found: "maria" rules out Mario Rossi,
    // leaving Anna's two calls.
    proxy.setFilterFixedString("rossi MARIA");
    EXPECT_EQ(reqIDs(), QList<int>({13, 10}));
    proxy.setFilterFixedString("o'neil");
    EXPECT_EQ(reqIDs(), QList<int>({12}));
    // get() takes a proxy row: row 0 here is source row 2. Row 1 exists in the source but is
    // filtered out, so it gives null.
    EXPECT_EQ(proxy.get(0), list.getCall(12).get());
    EXPECT_EQ(proxy.get(1), nullptr);
    EXPECT_EQ(proxy.get(-1), nullptr);

    // A renamed contact enters the filtered view.
    proxy.setFilterFixedString("rossi");
    // The rename reaches the proxy through the list's change signal, and call 12 enters at its
    // sorted place, between 11 and 10.
    oneil->setSurname("Rossi");
    EXPECT_EQ(reqIDs(), QList<int>({13, 11, 12, 10}));
}

} // namespace
