// The model manager's contacts, groups and chat maintenance over a real database worker: the
// merges of the server's lists, member lists, muting, clearing and deleting chats and messages,
// and what of it is still there after a restart.
#include "modelmanager_maintenance_support.h"

#include "base/TStringList.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QTimer>

using namespace mm_test;
using Access = ModelManagerTestAccess;

namespace {

class ContactsTest : public ManagerFixture
{
protected:
    // Contacts 7 and 8 in the contact list, stored in the database.
    void addContacts()
    {
        manager->updateContacts(pool({agent(7, "Bob"), agent(8, "Carol")}));
        settle();
    }

    std::shared_ptr<TSharedObjectList> members(const std::vector<std::shared_ptr<TKELDAgentPref>>& aRecords)
    {
        auto list = std::make_shared<TSharedObjectList>();
        for (const auto& r : aRecords)
            list->Add(r);
        return list;
    }

    int rows(ContactProxyList* aProxy) { return aProxy ? aProxy->rowCount() : -1; }
};

TEST_F(ContactsTest, LookUpAnswersNothingForNoOneAndFetchesAStoredContactOnce)
{
    for (int id : {0, -1, kOwner})
        EXPECT_EQ(manager->getPossibleContactWithDBID(id), nullptr) << id;

    // Stored by an earlier session, not in this session's lists.
    request([](DBManager& w) { w.onInsertContactsInDB(pool({agent(11, "Dora")})); });
    settle();
    clearLog();
    auto first = manager->getPossibleContactWithDBID(11);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), QStringLiteral("Dora"));
    EXPECT_TRUE(logged("DBManager::loadContactFromDB"));
    clearLog();
    EXPECT_EQ(manager->getPossibleContactWithDBID(11), first);
    EXPECT_FALSE(logged("DBManager::loadContactFromDB"));

    EXPECT_EQ(manager->getPossibleContactWithDBID(12345), nullptr);
}

// The server's contact-list changes add and retire contacts one by one: the forward targets
// follow each of them.
TEST_F(ContactsTest, ContactsAddedAndRetiredOneByOneAreForwardTargetsAsTheyCome)
{
    const auto targets = [this] {
        std::vector<int> ids;
        auto* forward = manager->forwardContactChats();
        for (int row = 0; row < forward->rowCount(); ++row)
            ids.push_back(forward->data(forward->index(row, 0), ContactList::DBIDRole).toInt());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    addContacts();
    EXPECT_EQ(targets(), (std::vector<int>{7, 8}));
    manager->updateContacts(pool({agent(7, "Bob"), agent(8, "Carol"), agent(9, "Dave")}));
    settle();
    EXPECT_EQ(targets(), (std::vector<int>{7, 8, 9}));
    manager->updateContacts(pool({agent(7, "Bob"), agent(9, "Dave")}));
    settle();
    EXPECT_EQ(targets(), (std::vector<int>{7, 9}));
}

// A contact list that retires many contacts and brings many new ones rebuilds the forward
// targets once, when it has been applied, not once for every contact (a thousand contacts
// retired took seconds that way): the targets are then exactly the list's contacts.
TEST_F(ContactsTest, AContactListRetiringAndAddingManyRebuildsTheForwardTargetsOnce)
{
    std::vector<std::shared_ptr<TKELDAgentPref>> before;
    for (int id = 100; id < 160; ++id)
        before.push_back(agent(id, "Old " + std::to_string(id)));
    manager->updateContacts(pool(before));
    settle();
    std::vector<std::shared_ptr<TKELDAgentPref>> after;
    std::vector<int> expected;
    for (int id = 130; id < 190; ++id) {
        after.push_back(agent(id, "Now " + std::to_string(id)));
        expected.push_back(id);
    }

    auto* forward = manager->forwardContactChats();
    QSignalSpy inserted(forward, &QAbstractItemModel::rowsInserted);
    manager->updateContacts(pool(after));
    EXPECT_EQ(inserted.count(), 1);
    settle();

    std::vector<int> targets;
    for (int row = 0; row < forward->rowCount(); ++row)
        targets.push_back(forward->data(forward->index(row, 0), ContactList::DBIDRole).toInt());
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, expected);
}

TEST_F(ContactsTest, AnEmptyPoolRetiresEveryContactAndTheMarksAreStored)
{
    addContacts();
    auto chat = addChat(7, "Bob");
    QSignalSpy inserts(manager, &ModelManager::insertContactsInDB);
    QSignalSpy flags(manager, &ModelManager::updateContactsFlagInDB);

    manager->updateContacts(std::make_shared<TKELDAgentPrefPool>());

    EXPECT_TRUE(Access::contactsByDBID(*manager).isEmpty());
    EXPECT_EQ(Access::contactList(*manager)->rowCount(), 0);
    EXPECT_TRUE(chat->isEliminated());
    // Still resolvable after retirement.
    EXPECT_NE(manager->getPossibleContactWithDBID(8), nullptr);
    EXPECT_EQ(inserts.count(), 0);
    ASSERT_EQ(flags.count(), 1);
    auto written = flags.at(0).at(0).value<std::shared_ptr<TObjectList<TObject*>>>();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Count(), 2);

    // A null pool changes nothing.
    manager->updateContacts(nullptr);
    EXPECT_EQ(flags.count(), 1);

    restart();
    for (int id : {7, 8}) {
        auto stored = storedContact(id);
        ASSERT_TRUE(stored) << id;
        EXPECT_EQ(stored->eliminated, 1) << id;
        auto contact = manager->getPossibleContactWithDBID(id);
        ASSERT_TRUE(contact) << id;
        EXPECT_TRUE(contact->isEliminated()) << id;
    }
}

TEST_F(ContactsTest, MergingTheContactList)
{
    addContacts();
    auto chat = addChat(7, "Bob");
    chat->setDisplayName(QStringLiteral("Shown"));

    // Unchanged: the chat entry is left alone.
    manager->updateContacts(pool({agent(7, "Bob"), agent(8, "Carol")}));
    EXPECT_EQ(chat->displayName(), QStringLiteral("Shown"));

    // Changed: the chat entry follows.
    manager->updateContacts(pool({agent(7, "Robert"), agent(8, "Carol")}));
    EXPECT_EQ(chat->name(), QStringLiteral("Robert"));
    EXPECT_EQ(Access::contactsByDBID(*manager).value(7)->name(), QStringLiteral("Robert"));

    // A contact found by a server search leaves the results when it joins the list.
    auto found = agent(9, "Eve");
    found->SetStatus(1);
    manager->updateSearchContacts(pool({found, agent(10, "Frank")}), 2);
    auto& results = Access::serverSearchContactList(*manager);
    ASSERT_EQ(results->rowCount(), 2);
    manager->updateContacts(pool({agent(7, "Robert"), agent(8, "Carol"), agent(9, "Eve")}));
    EXPECT_EQ(results->getContact(9), nullptr);
    EXPECT_NE(results->getContact(10), nullptr);
    EXPECT_EQ(Access::contactList(*manager)->rowCount(), 3);
}

// The chats list's entries as a name search lists them, sorted by DBID.
std::vector<int> searched(ChatProxyList* aChats, const QString& aText)
{
    aChats->setFilterFixedString(aText);
    std::vector<int> ids;
    for (int row = 0; row < aChats->rowCount(); ++row)
        ids.push_back(aChats->data(aChats->index(row, 0), ContactChatList::DBIDRole).toInt());
    std::sort(ids.begin(), ids.end());
    aChats->setFilterFixedString(QString());
    return ids;
}

// A name search of the chats list finds every contact to write to: one that joins the list during
// the session without a message, the stored contacts without a conversation after a restart, and a
// contact whose chat was deleted; the empty search still lists only the chats with messages. A
// contact that leaves the list without a conversation leaves the search with it.
TEST_F(ContactsTest, ANameSearchFindsEveryContactWithOrWithoutMessages)
{
    addContacts();
    request([m = msg(7, 7, 1, "hello")](DBManager& w) { w.onInsertMessageInDB(m); });
    settle();
    restart();
    manager->updateContacts(pool({agent(7, "Bob"), agent(8, "Carol"), agent(9, "Dave")}));
    settle();

    for (const char* when : {"added in this session", "after a restart"}) {
        SCOPED_TRACE(when);
        ChatProxyList* chats = manager->contactChats();
        EXPECT_EQ(searched(chats, QStringLiteral("dave")), (std::vector<int>{9}));
        EXPECT_EQ(searched(chats, QStringLiteral("a")), (std::vector<int>{8, 9}));
        EXPECT_EQ(searched(chats, QStringLiteral("o")), (std::vector<int>{7, 8}));
        EXPECT_EQ(searched(chats, QString()), (std::vector<int>{7}));
        EXPECT_EQ(Access::contactChatList(*manager)->rowCount(), 3) << "one entry per contact";
        if (std::string(when) == "added in this session")
            restart();
    }

    // Merged again, the list keeps one entry per contact.
    manager->updateContacts(pool({agent(7, "Bob"), agent(8, "Carol"), agent(9, "Dave")}));
    EXPECT_EQ(Access::contactChatList(*manager)->rowCount(), 3);

    manager->deleteChat(7);
    settle();
    EXPECT_EQ(searched(manager->contactChats(), QStringLiteral("bob")), (std::vector<int>{7}));
    EXPECT_EQ(searched(manager->contactChats(), QString()), std::vector<int>{});
    restart();
    EXPECT_EQ(searched(manager->contactChats(), QStringLiteral("bob")), (std::vector<int>{7}))
        << "a deleted chat's contact after a restart";

    manager->updateContacts(pool({agent(7, "Bob"), agent(8, "Carol")}));
    EXPECT_EQ(searched(manager->contactChats(), QStringLiteral("dave")), std::vector<int>{});
    EXPECT_EQ(searched(manager->contactChats(), QStringLiteral("o")), (std::vector<int>{7, 8}));
    EXPECT_EQ(manager->getPossibleContactWithDBID(9)->name(), QStringLiteral("Dave"));
}

// A contact's entry without messages is replaced by its stored chat when the chats are loaded
// again, with the chat's unread count in the entry and in the total; a message received into the
// entry makes it the contact's chat, which stays when the contact leaves the list.
TEST_F(ContactsTest, AContactsEntryGivesWayToItsStoredChatAndBecomesAChatWithAMessage)
{
    addContacts();
    ChatProxyList* chats = manager->contactChats();
    const auto placeholder = Access::contactChatList(*manager)->getContactChat(8);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(searched(chats, QString()), std::vector<int>{});

    for (int sn = 1; sn <= 3; ++sn)
        request([m = msg(8, 8, sn, "unread " + std::to_string(sn))](DBManager& w) { w.onInsertMessageInDB(m); });
    settle();
    QSignalSpy total(manager, &ModelManager::globalUnreadCounterChanged);
    request([](DBManager& w) { w.onLoadDataFromDB(); });
    settle();

    const auto stored = Access::contactChatList(*manager)->getContactChat(8);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, placeholder);
    EXPECT_EQ(stored->unread(), 3);
    EXPECT_FALSE(stored->time().isEmpty());
    EXPECT_EQ(Access::chatsByDBID(*manager).value(8), stored);
    EXPECT_EQ(searched(chats, QString()), (std::vector<int>{8}));
    ASSERT_GE(total.count(), 1);
    EXPECT_EQ(total.last().at(0).toInt(), 3);
    EXPECT_EQ(Access::contactChatList(*manager)->rowCount(), 2);

    // Bob's entry takes a message of this session: it is his chat from then on.
    const auto bob = Access::contactChatList(*manager)->getContactChat(7);
    ASSERT_NE(bob, nullptr);
    bob->setLastMessageInfo(QStringLiteral("Bob"), QStringLiteral("hi"), QString::fromStdString(dbm_test::nowUtc()),
                            QStringLiteral("tag-9"), false, 0, true, 0);
    manager->updateContacts(pool({agent(8, "Carol")}));
    EXPECT_EQ(Access::contactChatList(*manager)->getContactChat(7), bob);
    EXPECT_TRUE(bob->isEliminated());
}

TEST_F(ContactsTest, ServerSearchResultsCarryTheirStatusAndAPendingSearchRunsAgain)
{
    auto online = agent(9, "Eve");
    online->SetStatus(103); // the server's codes above 100 are shifted down
    QSignalSpy changed(manager, &ModelManager::serverSearchContactsChanged);
    manager->updateSearchContacts(pool({online}), 5);
    auto contact = Access::serverSearchContactList(*manager)->getContact(9);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->status(), 6);
    EXPECT_GE(changed.count(), 1);

    addContacts();
    QElapsedTimer typed;
    typed.start();
    manager->searchContacts(QStringLiteral("carolin")); // 7 characters: 200 ms
    QTRY_COMPARE_WITH_TIMEOUT(state.serverSearches.size(), 1, 20000);
    EXPECT_GE(typed.elapsed(), 190) << "sent before its delay"; // a coarse timer: 5 % early at most

    // Contact 8 is dropped by the server: the pending search goes out again.
    manager->updateContacts(pool({agent(7, "Bob")}));
    QTRY_COMPARE_WITH_TIMEOUT(state.serverSearches.size(), 2, 20000);
    EXPECT_EQ(state.serverSearches.last(), QStringLiteral("carolin"));
}

// Every answer is reported once, an empty one included (it empties the results); clearing the
// results for an empty search text reports nothing.
TEST_F(ContactsTest, EveryServerSearchAnswerIsReportedOnce)
{
    QSignalSpy changed(manager, &ModelManager::serverSearchContactsChanged);
    manager->updateSearchContacts(pool({agent(9, "Eve"), agent(10, "Frank")}), 2);
    EXPECT_EQ(changed.count(), 1);
    manager->updateSearchContacts(pool({}), 0);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(Access::serverSearchContactList(*manager)->rowCount(), 0);
    manager->updateSearchContacts(nullptr, 0);
    EXPECT_EQ(changed.count(), 3);
    manager->updateSearchContacts(pool({agent(9, "Eve")}), 1);
    EXPECT_EQ(changed.count(), 4);
    manager->searchContacts(QString());
    EXPECT_EQ(Access::serverSearchContactList(*manager)->rowCount(), 0);
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(ContactsTest, MergingTheGroupList)
{
    addChat(500, "Same", true);
    auto changedGroup = addChat(501, "Old", true);
    auto gone = addChat(502, "Gone", true);
    QStringList order;
    QObject probe;
    QObject::connect(manager, &ModelManager::insertContactsInDB, &probe, [&] { order << "insert"; });
    QObject::connect(manager, &ModelManager::updateContactsFlagInDB, &probe,
                     [&](auto l) { order << QStringLiteral("flags %1").arg(l ? l->Count() : -1); });
    QObject::connect(manager, &ModelManager::groupContactsSyncCompleted, &probe, [&] { order << "done"; });

    manager->updateGroupContacts(
        pool({agent(500, "Same", true), agent(501, "New", true), agent(503, "Added", true)}));

    EXPECT_EQ(order, (QStringList{"insert", "flags 2", "done"}));
    EXPECT_EQ(changedGroup->name(), QStringLiteral("New"));
    EXPECT_FALSE(changedGroup->isEliminated());
    EXPECT_TRUE(gone->isEliminated());
    ASSERT_TRUE(Access::chatsByDBID(*manager).contains(503));
    EXPECT_TRUE(Access::chatsByDBID(*manager).value(503)->isGroup());
    EXPECT_NE(Access::contactChatList(*manager)->getContactChat(503), nullptr);

    order.clear();
    manager->updateGroupContacts(std::make_shared<TKELDAgentPrefPool>());
    EXPECT_EQ(order, (QStringList{"insert", "flags 4", "done"})); // no group is listed any more
}

TEST_F(ContactsTest, MemberListsOfAGroup)
{
    addContacts();
    addChat(500, "Team", true);
    QSignalSpy membersChanged(manager, &ModelManager::groupChatMembersChanged);
    EXPECT_EQ(manager->groupChatMembers(500), nullptr);
    EXPECT_EQ(manager->groupChatPotentialMembers(500), nullptr);

    auto stranger = agent(99, "Stranger");
    manager->updateChatGroupMembers(
        500, members({agent(kOwner, "Alice", false, true), agent(7, "Bob"), stranger}));
    EXPECT_EQ(membersChanged.count(), 1);
    EXPECT_EQ(rows(manager->groupChatMembers(500)), 3);
    EXPECT_EQ(manager->groupMembersDBIDs(500), (QList<int>{7, kOwner, 99}));
    EXPECT_FALSE(Access::chatsByDBID(*manager).value(500)->isEliminated());

    // A member outside the contact list: listed, cached, eliminated, presence unknown.
    auto cached = manager->getPossibleContactWithDBID(99);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->isEliminated());
    EXPECT_EQ(cached->status(), -1);
    EXPECT_FALSE(Access::contactsByDBID(*manager).value(7)->isEliminated());
    EXPECT_FALSE(Access::contactsByDBID(*manager).value(7)->isGroupAdmin(500));

    // Potential members: the contacts that are not members, the same list until the members change.
    ContactProxyList* potential = manager->groupChatPotentialMembers(500);
    EXPECT_EQ(rows(potential), 1);
    EXPECT_EQ(manager->groupChatPotentialMembers(500), potential);
    manager->updateChatGroupMembers(500,
                                    members({agent(kOwner, "Alice"), agent(7, "Bob"), agent(8, "Carol")}));
    EXPECT_EQ(rows(manager->groupChatPotentialMembers(500)), 0);
    EXPECT_EQ(rows(manager->groupChatMembers(500)), 3);

    // A null list empties the members without retiring the group.
    manager->updateChatGroupMembers(500, nullptr);
    EXPECT_EQ(rows(manager->groupChatMembers(500)), 0);
    EXPECT_FALSE(Access::chatsByDBID(*manager).value(500)->isEliminated());

    // An unknown group changes nothing.
    clearLog();
    manager->updateChatGroupMembers(4242, members({agent(kOwner, "Alice")}));
    EXPECT_TRUE(logged("ModelManager::updateChatGroupMembers - No groupchat with DBID 4242"));
    EXPECT_EQ(manager->groupChatMembers(4242), nullptr);
}

// A repeated merge keeps a member outside the contact list that has not changed as the same
// object; one whose record (its name, its administrator mark) or state changed is made again.
TEST_F(ContactsTest, RepeatedMemberMergeKeepsUnchangedMembersAndRemakesChangedOnes)
{
    addContacts();
    addChat(500, "Team", true);
    manager->updateChatGroupMembers(500,
                                    members({agent(kOwner, "Alice"), agent(97, "Same"), agent(98, "Renamed"),
                                             agent(99, "Seen"), agent(96, "Promoted")}));
    const auto same = manager->getPossibleContactWithDBID(97);
    const auto renamed = manager->getPossibleContactWithDBID(98);
    const auto seen = manager->getPossibleContactWithDBID(99);
    const auto promoted = manager->getPossibleContactWithDBID(96);
    ASSERT_TRUE(same && renamed && seen && promoted);
    seen->setStatus(1);

    manager->updateChatGroupMembers(
        500, members({agent(kOwner, "Alice"), agent(97, "Same"), agent(98, "Now Other"), agent(99, "Seen"),
                      agent(96, "Promoted", false, true)}));
    EXPECT_EQ(manager->getPossibleContactWithDBID(97), same);
    const auto admin = manager->getPossibleContactWithDBID(96);
    ASSERT_TRUE(admin);
    EXPECT_NE(admin, promoted);
    EXPECT_TRUE(admin->isGroupAdmin(500));
    const auto remade = manager->getPossibleContactWithDBID(98);
    ASSERT_TRUE(remade);
    EXPECT_NE(remade, renamed);
    EXPECT_EQ(remade->name(), QStringLiteral("Now Other"));
    const auto reseen = manager->getPossibleContactWithDBID(99);
    ASSERT_TRUE(reseen);
    EXPECT_NE(reseen, seen);
    EXPECT_EQ(reseen->status(), -1);
    EXPECT_TRUE(reseen->isEliminated());
    EXPECT_EQ(manager->groupMembersDBIDs(500), (QList<int>{kOwner, 96, 97, 98, 99}));
    // The sorted member list shows the administrator first and the new name.
    ContactProxyList* list = manager->groupChatMembers(500);
    ASSERT_EQ(rows(list), 5);
    EXPECT_EQ(list->get(0), admin.get());
    bool newNameListed = false;
    for (int row = 0; row < rows(list); ++row)
        newNameListed = newNameListed || list->get(row)->name() == QStringLiteral("Now Other");
    EXPECT_TRUE(newNameListed);

    // The same members in another order and with one fewer: the unchanged ones are still kept,
    // wherever their rows were.
    manager->updateChatGroupMembers(500, members({agent(99, "Seen"), agent(97, "Same"), agent(kOwner, "Alice"),
                                                  agent(96, "Promoted", false, true)}));
    EXPECT_EQ(manager->getPossibleContactWithDBID(97), same);
    EXPECT_EQ(manager->getPossibleContactWithDBID(99), reseen);
    EXPECT_EQ(manager->getPossibleContactWithDBID(96), admin);
    EXPECT_EQ(manager->groupMembersDBIDs(500), (QList<int>{kOwner, 96, 97, 99}));
    ASSERT_EQ(rows(list), 4);
    EXPECT_EQ(list->get(0), admin.get());
}

TEST_F(ContactsTest, AGroupWithoutTheOwnerIsRetiredAndStaysRetiredAfterARestart)
{
    manager->updateGroupContacts(pool({agent(500, "Team", true), agent(501, "Club", true)}));
    settle();
    ASSERT_TRUE(Access::chatsByDBID(*manager).contains(500));

    clearLog();
    manager->updateChatGroupMembers(500, members({agent(7, "Bob")}));
    EXPECT_TRUE(logged("ModelManager::removeContact"));
    EXPECT_TRUE(Access::chatsByDBID(*manager).value(500)->isEliminated());
    EXPECT_EQ(rows(manager->groupChatMembers(500)), 1);

    manager->updateChatGroupMembers(501, members({}));
    EXPECT_TRUE(Access::chatsByDBID(*manager).value(501)->isEliminated());

    restart();
    for (int id : {500, 501}) {
        auto stored = storedContact(id);
        ASSERT_TRUE(stored) << id;
        EXPECT_EQ(stored->eliminated, 1) << id;
    }
}

TEST_F(ContactsTest, MutingAndTheRemainingTime)
{
    addContacts();
    auto chat = addChat(7, "Bob");
    QSignalSpy muted(manager, &ModelManager::markContactsAsMutedInDB);

    // Whole hours or days rounded up, counted a little after the mute began.
    const struct
    {
        int delta;
        QString text;
    } cases[] = {
        {8, QStringLiteral("Muted until 8 hours")},
        {5, QStringLiteral("Muted until 5 hours")},
        {168, QStringLiteral("Muted until 7 days")},
        {-1, QStringLiteral("Always muted")},
        {0, QString()},
    };
    for (const auto& c : cases) {
        manager->muteContact(7, c.delta);
        // The text rounds the time left up: a little over a second later it still reads the
        // whole delta.
        if (c.delta > 0)
            QTest::qWait(1100);
        EXPECT_EQ(manager->getDeltaTimeOnMutedContact(7), c.text) << c.delta;
        EXPECT_EQ(Access::contactsByDBID(*manager).value(7)->timeUntilMuted(), chat->timeUntilMuted());
    }
    EXPECT_EQ(muted.count(), 5);
    EXPECT_TRUE(chat->timeUntilMuted().isEmpty());

    // A mute that has ended reads as not muted although the text is still there.
    chat->setTimeUntilMuted(QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs));
    EXPECT_EQ(manager->getDeltaTimeOnMutedContact(7), QString());
    chat->setTimeUntilMuted(QDateTime::currentDateTimeUtc().addSecs(90 * 60).toString(Qt::ISODateWithMs));
    EXPECT_EQ(manager->getDeltaTimeOnMutedContact(7), QStringLiteral("Muted until 2 hours"));
    chat->setTimeUntilMuted(QDateTime::currentDateTimeUtc().addSecs(120).toString(Qt::ISODateWithMs));
    EXPECT_EQ(manager->getDeltaTimeOnMutedContact(7), QStringLiteral("Muted until 1 hours"));
    chat->setTimeUntilMuted(QDateTime::currentDateTimeUtc().addSecs(25 * 3600).toString(Qt::ISODateWithMs));
    EXPECT_EQ(manager->getDeltaTimeOnMutedContact(7), QStringLiteral("Muted until 2 days"));
    chat->setTimeUntilMuted(QStringLiteral("not a time"));
    EXPECT_EQ(manager->getDeltaTimeOnMutedContact(7), QString());

    clearLog();
    manager->muteContact(4242, 8);
    EXPECT_TRUE(logged("ModelManager::muteContact | Error, contact not found"));
    EXPECT_EQ(muted.count(), 5);

    manager->muteContact(8, -1);
    settle();
    restart();
    auto stored = storedContact(8);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->time_until_muted.substr(0, 10), "1970-01-01");
}

TEST_F(ContactsTest, ClearingAndDeletingChats)
{
    addContacts();
    auto chat = addChat(7, "Bob");
    for (int sn = 1; sn <= 3; ++sn)
        request(
            [m = msg(7, 7, sn, "hello " + std::to_string(sn))](DBManager& w) { w.onInsertMessageInDB(m); });
    settle();
    Access::openList(*manager, 7,
                     records({msg(7, 7, 1, "hello 1"), msg(7, 7, 2, "hello 2"), msg(7, 7, 3, "hello 3")}));
    chat->setLastMessageInfo(QStringLiteral("Bob"), QStringLiteral("hello 3"),
                             QString::fromStdString(dbm_test::nowUtc()), QStringLiteral("tag-3"), false, 0,
                             true, 0);
    ASSERT_EQ(manager->messagesForChat(7)->rowCount(), 3);
    QSignalSpy cleared(manager, &ModelManager::clearChatInDB);

    manager->clearChat(7);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(manager->messagesForChat(7)->rowCount(), 0);
    EXPECT_TRUE(chat->lastMessage().isEmpty());
    EXPECT_EQ(chat->unread(), 0);

    // Deleting the chat shown in the main window.
    Access::mainWindowChatContact(*manager) = chat;
    QSignalSpy mainChanged(manager, &ModelManager::mainWindowChatContactChanged);
    QSignalSpy flags(manager, &ModelManager::updateContactsFlagInDB);
    manager->deleteChat(7);
    // The chat is gone; Bob, still a contact, keeps an entry without messages for the search.
    const auto left = Access::contactChatList(*manager)->getContactChat(7);
    ASSERT_NE(left, nullptr);
    EXPECT_NE(left, chat);
    EXPECT_TRUE(left->time().isEmpty());
    EXPECT_TRUE(left->lastMessage().isEmpty());
    EXPECT_EQ(left->unread(), 0);
    EXPECT_EQ(cleared.count(), 2);
    EXPECT_EQ(flags.count(), 1);
    ASSERT_EQ(mainChanged.count(), 1);
    EXPECT_EQ(mainChanged.at(0).at(0).value<const Contact*>(), nullptr);
    EXPECT_EQ(manager->getMainWindowChatContact(), nullptr);
    EXPECT_TRUE(Access::contactsByDBID(*manager).value(7)->timeTouch().isEmpty());

    clearLog();
    manager->deleteChat(4242);
    EXPECT_TRUE(logged("ModelManager::deleteChat | Error, contact not found"));
    EXPECT_EQ(flags.count(), 1);
}

TEST_F(ContactsTest, DeletingMessages)
{
    addContacts();
    addChat(7, "Bob");
    Access::openList(*manager, 7, records({msg(7, 7, 1, "one"), msg(7, 7, 2, "two"), msg(7, 7, 3, "three")}));
    Access::pendingUploads(*manager)["tag-3"] = PendingUpload{};
    Access::pendingUploads(*manager)["tag-9"] = PendingUpload{};
    QSignalSpy deleted(manager, &ModelManager::deleteMessagesFromDB);

    manager->deleteMessages(7, {});
    EXPECT_EQ(deleted.count(), 0);

    manager->deleteMessages(7, {QStringLiteral("tag-3")});
    ASSERT_EQ(deleted.count(), 1);
    auto tags = deleted.at(0).at(0).value<std::shared_ptr<TStringList>>();
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->Count(), 1);
    EXPECT_EQ(manager->messagesForChat(7)->rowCount(), 2);
    EXPECT_FALSE(Access::pendingUploads(*manager).count("tag-3"));

    // Without a chat only the records and uploads go.
    manager->deleteMessages(-1, {QStringLiteral("tag-9"), QStringLiteral("tag-1")});
    EXPECT_EQ(deleted.count(), 2);
    EXPECT_FALSE(Access::pendingUploads(*manager).count("tag-9"));
    EXPECT_EQ(manager->messagesForChat(7)->rowCount(), 2);
}

} // namespace

namespace {

// Needs the receive road's updateChatLastMessageFromKeldChat (a stub on this branch): enable it
// where that is merged.
TEST_F(ContactsTest, DeletingTheNewestMessagesMakesTheNewestRemainingOneTheLastMessage)
{
    addContacts();
    auto chat = addChat(7, "Bob");
    Access::openList(*manager, 7, records({msg(7, 7, 1, "one"), msg(7, 7, 2, "two"), msg(7, 7, 3, "three")}));
    chat->setLastMessageInfo(QStringLiteral("Bob"), QStringLiteral("three"),
                             QString::fromStdString(dbm_test::nowUtc()), QStringLiteral("tag-3"), false, 0,
                             true, 0);

    manager->deleteMessages(7, {QStringLiteral("tag-3")});
    EXPECT_EQ(chat->lastMessage(), QStringLiteral("two"));
    EXPECT_EQ(chat->lastTag(), QStringLiteral("tag-2"));
    EXPECT_EQ(chat->unread(), 0);

    manager->deleteMessages(7, {QStringLiteral("tag-1"), QStringLiteral("tag-2")});
    EXPECT_EQ(manager->messagesForChat(7)->rowCount(), 0);
    EXPECT_EQ(chat->lastMessage(), QStringLiteral("two"));
}

} // namespace
