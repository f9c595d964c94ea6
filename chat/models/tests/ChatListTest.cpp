// The chat list and its two proxies: insertion and in-place replacement, the last-message
// updates, the recursive lock, the chats' order and text filter, and the forward picker's order
// and selection.
#include "ListsTestSupport.h"
#include "ModelsTestSupport.h"

#include "models/ChatProxyList.h"
#include "models/ContactChatList.h"
#include "models/ForwardChatProxyList.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

namespace {

using Tester = QAbstractItemModelTester;
// With this mode the tester ends the program through qFatal at the first broken model rule, so a
// test needs no check of its own for row counts and index validity.
constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// Stored texts in UTC, in rising order. The tests with proxies depend on that order, and
// Wednesday's 18:30 is shown as 20:30 local time.
const QString kMonday = QStringLiteral("2026-12-21 09:00:00.000");
const QString kTuesday = QStringLiteral("2026-12-22 09:00:00.000");
const QString kWednesday = QStringLiteral("2026-12-23 18:30:00.000");

TEST(ContactChatList, AddingChatsKeepsTheLaterDuplicateAndReplacesListedChatsInPlace)
{
    ContactChatList list;
    Tester tester(&list, kFatal);
    QSignalSpy chatsChanged(&list, &ContactChatList::contactChatsChanged);
    // Records the model's signals as short texts such as "inserted 0-1". Each take() hands over
    // the entries gathered since the one before, so a check covers just the steps between two
    // calls.
    ModelLog log(list);

    const auto anna = makeChat(1, "Anna", "Rossi", kMonday);
    const auto bruno = makeChat(2, "Bruno", "Verdi", kMonday);
    const auto annaLater = makeChat(1, "Anna", "Rossi", kTuesday);
    // Four entries become two rows: the null is skipped, and the second chat with DBID 1 takes the
    // place of the first. The rows arrive in one insertion, not one by one.
    list.addContactChats({anna, nullptr, bruno, annaLater});
    EXPECT_EQ(log.take(), QStringList({"inserted 0-1"}));
    EXPECT_EQ(list.getContactChat(1), annaLater);
    EXPECT_EQ(list.index(0).data(ContactChatList::ContactObjRole).value<std::shared_ptr<ContactChat>>(),
              annaLater);

    // A listed chat keeps its row; the row announces all its roles, and only the new item is
    // followed from then on.
    const auto brunoNew = makeChat(2, "Bruno", "Verdi", kWednesday);
    // One call can both replace and add. The new row is announced before the replaced one, and the
    // empty role list of "changed 1-1 []" means that any role may have changed.
    list.addContactChats({brunoNew, makeChat(3, "Carla", "Neri", kMonday)});
    EXPECT_EQ(log.take(), QStringList({"inserted 2-2", "changed 1-1 []"}));
    EXPECT_EQ(list.getContactChat(2), brunoNew);
    EXPECT_EQ(list.index(1).data(ContactChatList::DBIDRole).toInt(), 2);
    // The replaced item must be disconnected. If the list still followed it, this change would be
    // announced for row 1, whose data now comes from another object.
    bruno->setUnread(5);
    brunoNew->setUnread(2);
    EXPECT_EQ(log.take(), QStringList({"changed 1-1 [276]"}));

    list.addContactChats({});
    // Three calls give three signals: contactChatsChanged is emitted even for the empty list,
    // although no row signal goes with it.
    EXPECT_EQ(chatsChanged.count(), 3);
    EXPECT_TRUE(log.take().isEmpty());
}

// A backlog changes one chat thousands of times in a turn of the event loop: the row's first
// change of a turn is announced at once, the later ones once, merged, after the turn.
TEST(ContactChatList, AnItemsFurtherChangesInOneTurnReachItsRowOnceAfterTheTurn)
{
    ContactChatList list;
    Tester tester(&list, kFatal);
    const auto anna = makeChat(1, "Anna", "Rossi", kMonday);
    const auto bruno = makeChat(2, "Bruno", "Verdi", kMonday);
    const auto carla = makeChat(3, "Carla", "Neri", kMonday);
    list.addContactChats({anna, bruno, carla});
    ModelLog log(list);

    // Anna's first change goes out at once. The next three are held and their roles merged:
    // unread, draft, unread becomes [276,273], each role once and in the order first seen.
    anna->setUnread(1);
    anna->setUnread(2);
    anna->setDraft(QStringLiteral("half"));
    anna->setUnread(3);
    // The limit counts per chat, not for the whole list, so Bruno's first change is still
    // announced at once after Anna's held ones.
    bruno->setUnread(4);
    carla->setUnread(1);
    carla->setUnread(2);
    // Carla's second change is still waiting when her row goes. It has to be dropped, as
    // announcing it later would name a row that no longer exists.
    list.removeContactChat(3);
    // The list's own operations announce at once whatever the turn.
    list.updateRoles(1, {ContactChatList::FlagRole});
    EXPECT_EQ(log.take(), QStringList({"changed 0-0 [276]", "changed 1-1 [276]", "changed 2-2 [276]",
                                       "removed 2-2", "changed 0-0 [279]"}));
    // The list reads the item at the time of the question, so a held announcement delays only the
    // notice, not the value.
    EXPECT_EQ(list.index(0).data(ContactChatList::UnreadRole).toInt(), 3) << "the values are current";

    // The turn's end: one announcement for Anna's further changes; Carla has no row any more.
    QCoreApplication::sendPostedEvents(&list, QEvent::MetaCall);
    EXPECT_EQ(log.take(), QStringList({"changed 0-0 [276,273]"}));

    // The next turn starts at once again, and a turn with single changes leaves nothing after it.
    bruno->setUnread(0);
    EXPECT_EQ(log.take(), QStringList({"changed 1-1 [276]"}));
    // A single change leaves nothing to merge, so no second announcement follows it.
    QCoreApplication::sendPostedEvents(&list, QEvent::MetaCall);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(ContactChatList, RemovingAChatMovesTheRowsBehindUp)
{
    ContactChatList list;
    Tester tester(&list, kFatal);
    const auto first = makeChat(1, "Anna", "Rossi", kMonday);
    const auto third = makeChat(3, "Carla", "Neri", kMonday);
    list.addContactChats({first, makeChat(2, "Bruno", "Verdi", kMonday), third});
    ModelLog log(list);
    // Takes row 0, so Carla moves from row 2 to row 1. Her next change must be announced there,
    // which fails if the stored row numbers are not lowered.
    list.removeContactChat(1);
    // An unknown DBID is ignored without a signal.
    list.removeContactChat(9);
    third->setLastMessage("moved");
    // The test still holds the removed item and changes it; the log shows that the list has
    // stopped listening.
    first->setLastMessage("gone");
    EXPECT_EQ(log.take(), QStringList({"removed 0-0", "changed 1-1 [275]"}));
    EXPECT_EQ(displayNames(list), QStringList({"Bruno Verdi", "Carla Neri"}));
    EXPECT_EQ(list.getContactChat(1), nullptr);

    // Emptying the list is a single reset, not a removal per row, which matters to the forward
    // picker's handling of its selection.
    list.clearContactChats();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(log.take(), QStringList({"reset"}));
}

TEST(ContactChatList, DataAnswersTheContactAndChatRoles)
{
    ContactChatList list;
    // The item carries a mail address, a phone number and the group administrator bit. The table
    // below shows that the chat list answers none of them, although the contact list serves such
    // roles.
    const auto chat =
        std::make_shared<ContactChat>(8, "Anna", "Rossi", "arossi", "Bruno", "tag-1", "file-1", 1, false,
                                      "anna@example.org", "+39 555", true, false, Contact::PrefGroupAdminBit,
                                      "", "", "", "draft", "last words", 4, kWednesday, 3, true, 1, 2);
    list.addContactChats({chat});
    const QModelIndex row = list.index(0);
    // The roles stand as plain numbers, so a renumbered role fails here instead of changing on
    // both sides. An expected empty QVariant means that the list does not serve the role at all,
    // which differs from false or an empty text.
    const struct
    {
        int role;
        QVariant expected;
    } cases[] = {
        {257, 8},
        {258, "Anna"},
        {259, "Rossi"},
        {261, 1},
        {262, "Anna Rossi"},
        {263, chat->avatarUID()},
        {264, chat->avatarColor()},
        {266, false},
        {267, QVariant()},
        {268, QVariant()},
        {269, QVariant()},
        {270, QVariant()},
        {271, QVariant()},
        {272, false},
        {273, "draft"},
        {274, QVariant()},
        {275, "last words"},
        {276, 4},
        {277, chat->lastDateTime()},
        {278, chat->time()},
        {279, 3}, // sent and delivered: shown as delivered
        {280, true},
        {281, true},
        {282, 1},
        {283, "Bruno"},
        {284, false},
        {285, QVariant()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row.data(c.role), c.expected) << "role " << c.role;
    // 18:30 UTC shown two hours east. The role gives a local date and time, not the stored text.
    EXPECT_EQ(row.data(277).toDateTime(), QDateTime(QDate(2026, 12, 23), QTime(20, 30)));
    EXPECT_EQ(row.data(278).toString(), "23 Dec");
    // Row 1 is past the end, so index() returns an invalid index and data() must answer with an
    // empty value.
    EXPECT_FALSE(list.data(list.index(1), 257).isValid());

    const QHash<int, QByteArray> names = list.roleNames();
    // The 18 names of the contact list plus the ten listed below.
    EXPECT_EQ(names.size(), 28);
    const QList<QPair<int, QByteArray>> added = {
        {275, "lastMessage"},  {276, "unread"},
        {277, "date"},         {278, "time"},
        {279, "flag"},         {280, "personal"},
        {281, "isEliminated"}, {282, "kind"},
        {283, "senderName"},   {284, "lastMessageDeleted"},
    };
    for (const auto& [role, name] : added)
        EXPECT_EQ(names.value(role), name);
    // "eliminated" (270) and "isEliminated" (281) are two roles. Through this list only 281 has a
    // value; the table above expects nothing for 270.
    EXPECT_EQ(names.value(270), "eliminated");

    // setData: the contact roles and the eliminated mark go to the item.
    EXPECT_TRUE(list.setData(row, false, ContactChatList::IsEliminatedRole));
    EXPECT_FALSE(chat->isEliminated());
    // A new first name rebuilds the display name from both parts, giving "Bea Rossi".
    EXPECT_TRUE(list.setData(row, "Bea", ContactList::NameRole));
    EXPECT_EQ(chat->displayName(), "Bea Rossi");
    // The last message is not writable through the model; false tells the caller that nothing was
    // set.
    EXPECT_FALSE(list.setData(row, "x", ContactChatList::LastMessageRole));
    EXPECT_FALSE(list.setData(list.index(1), 1, ContactList::StatusRole));
}

TEST(ContactChatList, ResetUnreadReturnsTheFormerCountAndAnnouncesOnlyARealReset)
{
    ContactChatList list;
    Tester tester(&list, kFatal);
    list.addContactChats(
        {makeChat(1, "Anna", "Rossi", kMonday, false, 3), makeChat(2, "Bruno", "Verdi", kMonday)});
    ModelLog log(list);

    // Zero means either "nothing was unread" or "no such chat". The two cannot be told apart by
    // the result, and neither emits anything.
    EXPECT_EQ(list.resetUnread(2), 0);
    EXPECT_EQ(list.resetUnread(99), 0);
    EXPECT_TRUE(log.take().isEmpty());

    EXPECT_EQ(list.resetUnread(1), 3);
    const QStringList entries = log.take();
    ASSERT_FALSE(entries.isEmpty());
    // The number of entries is left open; what is fixed is that each one names this row and the
    // unread role alone.
    for (const QString& entry : entries)
        EXPECT_EQ(entry, "changed 0-0 [276]");
    EXPECT_EQ(list.index(0).data(ContactChatList::UnreadRole).toInt(), 0);
    // The first reset handed over the 3, so a second one returns 0. A caller that needs the former
    // count must keep it.
    EXPECT_EQ(list.resetUnread(1), 0);
}

TEST(ContactChatList, DeliveryMarksReachTheLastMessageByItsTagOrItsFileId)
{
    ContactChatList list;
    Tester tester(&list, kFatal);
    const auto chat = makeChat(1, "Anna", "Rossi", kMonday, false, 0, "tag-1", "file-1");
    list.addContactChats({chat});
    ModelLog log(list);
    // Reads the mark through the model, as a view does. The shown value is worked out from the
    // stored bits and is not the same number: the bits 3 also show as 3, but a message that is
    // only sent shows as 4.
    const auto flag = [&] { return list.index(0).data(ContactChatList::FlagRole).toInt(); };
    ASSERT_EQ(flag(), 4); // sent

    // A mark needs both a listed chat and the tag of its current last message. A late mark for an
    // older message must not touch the newer one.
    list.updateLastMessageFlag(1, 2, "tag-0");
    list.updateLastMessageFlag(99, 2, "tag-1");
    list.updateLastMessageFlagByAltTag(1, 2, "file-0");
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_EQ(flag(), 4);

    // The mark is merged into the stored bits, not written over them: 2 arrives and flagBits()
    // then gives 3.
    list.updateLastMessageFlag(1, 2, "tag-1");
    EXPECT_EQ(flag(), 3); // delivered
    EXPECT_EQ(chat->flagBits(), 3);
    // Asks only that the row's flag role was announced; further entries are allowed.
    EXPECT_TRUE(log.take().contains("changed 0-0 [279]"));

    // After the upload the attachment's file id names the last message.
    list.updateLastMessageFileUID(1, "tag-0", "file-2");
    EXPECT_EQ(chat->lastAltTag(), "file-1");
    list.updateLastMessageFileUID(1, "tag-1", "file-2");
    EXPECT_EQ(chat->lastAltTag(), "file-2");
    // Once the id has been replaced, the former one no longer finds the message, and the mark
    // stays as it was.
    list.updateLastMessageFlagByAltTag(1, 8, "file-1");
    EXPECT_EQ(flag(), 3);
    // 12 carries two bits, 4 and 8, in a single call. Delivery marks do not touch the unread
    // count, which stays 0.
    list.updateLastMessageFlagByAltTag(1, 12, "file-2");
    EXPECT_EQ(flag(), 0); // read and downloaded
    EXPECT_EQ(chat->unread(), 0);
    const QStringList entries = log.take();
    EXPECT_FALSE(entries.isEmpty());
    for (const QString& entry : entries)
        EXPECT_EQ(entry, "changed 0-0 [279]");
}

TEST(ContactChatList, ClearingTheLastMessageAndTheDraftAnnounceTheirRoles)
{
    ContactChatList list;
    Tester tester(&list, kFatal);
    const auto chat = makeChat(1, "Anna", "Rossi", kMonday, false, 2, "tag-1");
    // The chat under test is put second, so a mistaken use of row 0 or of the DBID as a row would
    // show.
    list.addContactChats({makeChat(2, "Bruno", "Verdi", kMonday), chat});
    ModelLog log(list);

    list.clearLastMessage(1);
    list.clearLastMessage(99);
    // Clearing touches six roles and announces them together, in this order; the unlisted chat 99
    // adds nothing.
    EXPECT_EQ(log.take(), QStringList({"changed 1-1 [275,284,276,279,280,283]"}));
    const QModelIndex row = list.index(1);
    EXPECT_EQ(row.data(ContactChatList::LastMessageRole).toString(), "");
    EXPECT_EQ(row.data(ContactChatList::UnreadRole).toInt(), 0);
    // Without a last message the flag role has a value of its own, 5, apart from sent (4) and
    // delivered (3).
    EXPECT_EQ(row.data(ContactChatList::FlagRole).toInt(), 5);
    EXPECT_EQ(row.data(ContactChatList::SenderNameRole).toString(), "");

    list.setDraft(1, "half a sentence");
    EXPECT_EQ(row.data(ContactList::DraftRole).toString(), "half a sentence");
    const QStringList entries = log.take();
    ASSERT_FALSE(entries.isEmpty());
    for (const QString& entry : entries)
        EXPECT_EQ(entry, "changed 1-1 [273]");

    // Rows are announced for listed chats only.
    list.updateRoles(99, {275});
    // An empty role list is passed on as it is and means "all roles"; it is not taken as "nothing
    // to do".
    list.updateRoles(2, {});
    list.updateRoles(2, {275, 277});
    EXPECT_EQ(log.take(), QStringList({"changed 0-0 []", "changed 0-0 [275,277]"}));
}

TEST(ContactChatList, ASlotConnectedToItsOwnSignalsMayCallBackIntoTheList)
{
    ContactChatList list;
    Tester tester(&list, kFatal);
    const auto chat = makeChat(1, "Anna", "Rossi", kMonday, false, 3, "tag-1");
    list.addContactChats({chat});
    // The signals are emitted with the lock held; the slots run on the same thread and take it
    // again.
    int unreadSeen = -1;
    int reentered = 0;
    QObject context;
    // A slot without a context object could outlive the locals it captures by reference. The
    // context is declared after them and goes first, which cuts the connection.
    QObject::connect(&list, &QAbstractItemModel::dataChanged, &context,
                     [&](const QModelIndex& aTop, const QModelIndex&, const QList<int>& aRoles) {
                         ++reentered;
                         unreadSeen = list.data(aTop, ContactChatList::UnreadRole).toInt();
                         // Keeps the recursion finite: the nested setDraft() emits dataChanged
                         // with the draft role, which does not match, so the slot does not call it
                         // again. With a lock that is not recursive, the nested calls would block
                         // for good.
                         if (aRoles == QList<int>{ContactChatList::UnreadRole})
                             list.setDraft(1, "from the slot");
                     });
    // The signal comes after the chat has been listed, so the slot already finds chat 2 and can
    // reset it while addContactChats() is still running.
    QObject::connect(&list, &ContactChatList::contactChatsChanged, &context, [&] {
        list.resetUnread(2);
        list.updateLastMessageFlag(2, 4, QString());
    });

    EXPECT_EQ(list.resetUnread(1), 3);
    // The slot already read 0: the item is changed before its row is announced.
    EXPECT_EQ(unreadSeen, 0);
    EXPECT_EQ(chat->draft(), "from the slot");
    list.addContactChats({makeChat(2, "Bruno", "Verdi", kMonday, false, 1)});
    EXPECT_EQ(list.getContactChat(2)->unread(), 0);
    EXPECT_EQ(list.getContactChat(2)->flag(), 1);
    // At least four runs are expected, among them unread and draft for chat 1 and unread and flag
    // for chat 2.
    EXPECT_GT(reentered, 3);
}

// The chats list of the main window behind its proxy, with filter by text on.
class ChatProxyTest : public ::testing::Test
{
protected:
    // The chat with DBID n is mChats[n - 1]. The set mixes equal dates, groups, a lower-case name
    // and two chats without a message, so each sorting rule decides at least one pair.
    void SetUp() override
    {
        mChats = {
            makeChat(1, "Bea", "Rossi", kTuesday),          makeChat(2, "Team", "", kTuesday, true),
            makeChat(3, "alba", "Neri", kTuesday),          makeChat(4, "Carlo", "Blu", kWednesday),
            makeChat(5, "Dario", "Verdi", kMonday),         makeChat(6, "Empty", "Chat"),
            makeChat(7, "Quiet", "Group", QString(), true),
        };
        mList.addContactChats(mChats);
        mProxy.setSourceModel(&mList);
        // Lets the proxy sort and filter again when an item changes, without a call from the test.
        mProxy.setDynamicSortFilter(true);
        mProxy.setFilterByText(true);
    }

    ContactChatList mList;
    ChatProxyList mProxy;
    // Declared after the proxy, so it is built on a finished model and destroyed before it. It
    // watches the proxy through SetUp and the whole test body.
    Tester mTester{&mProxy, kFatal};
    QList<std::shared_ptr<ContactChat>> mChats;
};

TEST_F(ChatProxyTest, NewestFirstThenOneToOneBeforeGroupsThenNames)
{
    // Carlo has the newest date. Of Tuesday's chats, "alba" and "Bea" come by name without regard
    // to case, then the group "Team". Dario is from Monday, and "Quiet Group" has no date and goes
    // last. "Empty Chat" is filtered out.
    EXPECT_EQ(displayNames(mProxy),
              QStringList({"Carlo Blu", "alba Neri", "Bea Rossi", "Team", "Dario Verdi", "Quiet Group"}));

    // A new message moves its chat to the top.
    mChats[4]->setLastMessageInfo("Dario", "news", "2026-12-24 08:00:00.000", "tag-9", false, 1, false, 0);
    EXPECT_EQ(displayNames(mProxy),
              QStringList({"Dario Verdi", "Carlo Blu", "alba Neri", "Bea Rossi", "Team", "Quiet Group"}));
}

TEST_F(ChatProxyTest, OneToOneChatsWithoutMessagesShowOnceAWordIsTyped)
{
    // Both chats lack a message. The group stays visible, while the one-to-one chat waits for a
    // search.
    EXPECT_FALSE(displayNames(mProxy).contains("Empty Chat"));
    EXPECT_TRUE(displayNames(mProxy).contains("Quiet Group"));

    // Two words in another order and case, the second cut short, still find "Empty Chat".
    mProxy.setFilterFixedString("chat EMP");
    EXPECT_EQ(displayNames(mProxy), QStringList({"Empty Chat"}));
    // The apostrophe is matched as an ordinary character: several names hold an "o", but none has
    // "o'".
    mProxy.setFilterFixedString("o'");
    EXPECT_TRUE(displayNames(mProxy).isEmpty());
    // Every name with an "r" in either part passes, "Quiet Group" included. "Team" has none, and
    // the date order is kept while searching.
    mProxy.setFilterFixedString("r");
    EXPECT_EQ(displayNames(mProxy),
              QStringList({"Carlo Blu", "alba Neri", "Bea Rossi", "Dario Verdi", "Quiet Group"}));
    mProxy.setFilterFixedString(QString());
    EXPECT_EQ(mProxy.rowCount(), 6);

    // The first message shows the chat without a search.
    mChats[5]->setLastMessageInfo("Empty", "hi", kMonday, "tag-1", false, 1, false, 0);
    EXPECT_EQ(mProxy.rowCount(), 7);
    EXPECT_EQ(displayNames(mProxy).last(), "Quiet Group");

    // With this switch off, chats without a message are shown too, so the new chat 8 brings the
    // count from 7 to 8.
    mProxy.setFilterByText(false);
    mList.addContactChats({makeChat(8, "Fresh", "Contact")});
    EXPECT_EQ(mProxy.rowCount(), 8);
}

TEST_F(ChatProxyTest, GetGivesTheChatOfAProxyRow)
{
    // get() must translate the proxy row into a list row: proxy row 0 is Carlo, who sits on row 3
    // of the list. The pointer belongs to the list's item.
    EXPECT_EQ(mProxy.get(0), mChats[3].get());
    EXPECT_EQ(mProxy.get(5), mChats[6].get());
    // Six rows are shown although the list has seven, so 6 is already out of range here and gives
    // null.
    EXPECT_EQ(mProxy.get(6), nullptr);
    EXPECT_EQ(mProxy.get(-1), nullptr);
}

// The forward picker: its own list holds the existing chats and a fresh entry for each contact
// without a chat.
class ForwardProxyTest : public ::testing::Test
{
protected:
    // Entries 10 to 12 are made from bare contacts and have no message. The chat filter names the
    // DBIDs that count as existing chats; it puts them in front and does not hide the others.
    void SetUp() override
    {
        mList.addContactChats({
            makeChat(1, "Bea", "Rossi", kTuesday),
            makeChat(2, "Team", "", kWednesday, true),
            makeChat(3, "Carlo", "Blu", kMonday),
            std::make_shared<ContactChat>(makeContact(10, "Aaron", "Zeta")),
            std::make_shared<ContactChat>(makeContact(11, "zoe", "Alpha")),
            std::make_shared<ContactChat>(makeContact(12, "Mia", "Gialli")),
        });
        mProxy.setSourceModel(&mList);
        mProxy.setDynamicSortFilter(true);
        mProxy.setChatFilter({1, 2, 3});
    }

    // Returns -1 for a chat that is not shown. Rows shift with sorting and filtering, so the tests
    // look them up again before each use.
    int rowOf(int aDBID) const
    {
        for (int row = 0; row < mProxy.rowCount(); ++row)
            if (mProxy.index(row, 0).data(ContactList::DBIDRole).toInt() == aDBID)
                return row;
        return -1;
    }

    ContactChatList mList;
    ForwardChatProxyList mProxy;
    Tester mTester{&mProxy, kFatal};
};

TEST_F(ForwardProxyTest, ExistingChatsComeFirstThenTheContactsWithoutAChatByName)
{
    // Among the chats the date decides alone, which puts the group "Team" first. The contacts
    // follow by name without regard to case, so "zoe" comes after "Mia" despite her surname Alpha.
    EXPECT_EQ(displayNames(mProxy),
              QStringList({"Team", "Bea Rossi", "Carlo Blu", "Aaron Zeta", "Mia Gialli", "zoe Alpha"}));
    // The same filter again changes nothing; a new one re-sorts.
    ModelLog log(mProxy);
    mProxy.setChatFilter({1, 2, 3});
    EXPECT_TRUE(log.take().isEmpty());
    // Mia now counts as a chat but has no date. She therefore goes behind the dated chats and
    // still ahead of Aaron.
    mProxy.setChatFilter({1, 2, 3, 12});
    EXPECT_EQ(displayNames(mProxy),
              QStringList({"Team", "Bea Rossi", "Carlo Blu", "Mia Gialli", "Aaron Zeta", "zoe Alpha"}));
}

TEST_F(ForwardProxyTest, TheSelectionKeepsItsOrderAndARepeatedSelectionIsSilent)
{
    QSignalSpy count(&mProxy, &ForwardChatProxyList::selectedCountChanged);
    QSignalSpy names(&mProxy, &ForwardChatProxyList::selectedContactsStrChanged);
    // The order chosen here matches neither the rows nor the DBIDs, so the checks below can pass
    // only if the order of selecting is kept.
    for (int dbid : {12, 1, 10})
        mProxy.selectItemAtRow(rowOf(dbid), true);
    EXPECT_EQ(mProxy.selectedContactsStr(), "Mia Gialli, Bea Rossi, Aaron Zeta");
    EXPECT_EQ(mProxy.selectedContactDBIDs(), QList<int>({12, 1, 10}));
    EXPECT_EQ(mProxy.selectedCount(), 3);
    EXPECT_EQ(count.count(), 3);
    EXPECT_EQ(names.count(), 3);

    ModelLog log(mProxy);
    // Three calls that change nothing: a chat already selected, one that was not selected, and a
    // row past the end. None may emit, as views would refresh for no reason.
    mProxy.selectItemAtRow(rowOf(1), true);
    mProxy.selectItemAtRow(rowOf(2), false);
    mProxy.selectItemAtRow(17, true);
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_EQ(count.count(), 3);
    EXPECT_EQ(names.count(), 3);

    mProxy.selectItemAtRow(rowOf(1), false);
    // Only the selected role (269) of the one row is announced; the order does not depend on the
    // selection, so nothing moves.
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("changed %1-%1 [269]").arg(rowOf(1))}));
    EXPECT_EQ(mProxy.selectedContactDBIDs(), QList<int>({12, 10}));
    EXPECT_EQ(mProxy.selectedContactsStr(), "Mia Gialli, Aaron Zeta");
    for (int row = 0; row < mProxy.rowCount(); ++row) {
        const int dbid = mProxy.index(row, 0).data(ContactList::DBIDRole).toInt();
        EXPECT_EQ(mProxy.index(row, 0).data(ContactList::SelectedRole).toBool(), dbid == 12 || dbid == 10);
    }

    mProxy.clearSelection();
    // One announcement covers the whole range of six rows instead of one per selected chat.
    EXPECT_EQ(log.take(), QStringList({"changed 0-5 [269]"}));
    EXPECT_EQ(mProxy.selectedCount(), 0);
    EXPECT_EQ(mProxy.selectedContactsStr(), "");
    mProxy.clearSelection();
    EXPECT_TRUE(log.take().isEmpty());
    // Three selections, one deselection and the first clearing make five; the second clearing adds
    // none.
    EXPECT_EQ(count.count(), 5);
}

TEST_F(ForwardProxyTest, ChatsThatLeaveTheListLeaveTheSelection)
{
    for (int dbid : {3, 11, 2})
        mProxy.selectItemAtRow(rowOf(dbid), true);
    QSignalSpy count(&mProxy, &ForwardChatProxyList::selectedCountChanged);

    // Hidden by the search text is not gone.
    mProxy.setFilterFixedString("bea");
    EXPECT_EQ(mProxy.selectedCount(), 3);
    mProxy.setFilterFixedString(QString());
    EXPECT_EQ(count.count(), 0);

    // Removing a single row is handled at once, without a pass through the event loop.
    mList.removeContactChat(11);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(mProxy.selectedContactsStr(), "Carlo Blu, Team");
    mList.removeContactChat(12); // not selected
    EXPECT_EQ(count.count(), 1);

    // An emptied list is checked once the code that emptied it has returned (it may refill it).
    mList.clearContactChats();
    // Runs the check put off by the reset. Without it the selection would still hold both chats
    // here.
    QCoreApplication::processEvents();
    // Two selected chats leave together and cause a single signal.
    EXPECT_EQ(count.count(), 2);
    EXPECT_EQ(mProxy.selectedCount(), 0);
    EXPECT_TRUE(mProxy.selectedContactDBIDs().isEmpty());
    EXPECT_EQ(mProxy.selectedContactsStr(), "");
}

TEST_F(ForwardProxyTest, ARebuiltListKeepsTheSelectionOfTheChatsThatCameBack)
{
    for (int dbid : {3, 11, 2})
        mProxy.selectItemAtRow(rowOf(dbid), true);
    QSignalSpy count(&mProxy, &ForwardChatProxyList::selectedCountChanged);

    // Rebuilt as the model manager rebuilds it: emptied, then filled with new entries; Zoe's
    // contact is gone, and Carlo has a new name.
    mList.clearContactChats();
    mList.addContactChats({
        makeChat(1, "Bea", "Rossi", kTuesday),
        makeChat(2, "Team", "", kWednesday, true),
        makeChat(3, "Carlo", "Verdi", kMonday),
        std::make_shared<ContactChat>(makeContact(12, "Mia", "Gialli")),
    });
    QCoreApplication::processEvents();

    // The chats are recognised by DBID, as the entries are new objects. 3 and 2 came back and 11
    // did not, so the count goes from 3 to 2 with one signal.
    EXPECT_EQ(mProxy.selectedCount(), 2);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(mProxy.selectedContactDBIDs(), (QList<int>{3, 2}));
    // The text is rebuilt from the new entries, which brings in Carlo's new surname, while the
    // order of selecting is kept.
    EXPECT_EQ(mProxy.selectedContactsStr(), "Carlo Verdi, Team");
    EXPECT_TRUE(mProxy.index(rowOf(3), 0).data(ContactList::SelectedRole).toBool());
    EXPECT_FALSE(mProxy.index(rowOf(1), 0).data(ContactList::SelectedRole).toBool());
}

} // namespace
