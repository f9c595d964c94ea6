// Contacts, the chat list and the call log on a real file: the pool written in one transaction,
// the persons and touched chats read back, last messages and unread counts, state columns,
// drafts and calls.
#include "chatdb_messages_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace storage_test;

using ChatDbContacts = ChatDbMessages;

// Keeps the order of the list, which is what the chat list tests check. It serves the results of
// both select_Contacts and select_Chats.
std::vector<int> idsOf(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    std::vector<int> ids;
    for (const TSQLite_Contact* contact : records<TSQLite_Contact>(aList))
        ids.push_back(contact->db_id);
    return ids;
}

std::shared_ptr<TObjectList<TObject*>> contactList(const std::vector<TSQLite_Contact>& aContacts)
{
    auto list = std::make_shared<TObjectList<TObject*>>();
    // Each entry is a heap copy, so the list never points at the caller's local contacts, and one
    // contact can be changed and passed again.
    for (const TSQLite_Contact& contact : aContacts)
        list->Add(new TSQLite_Contact(contact));
    return list;
}

TEST_F(ChatDbContacts, PoolGivesPersonsToTheContactListAndTouchedRowsToTheChatList)
{
    // The fixture stored alice, bob and the group "team".
    auto persons = idsOf(db_.select_Contacts(server_, kOwner));
    // Sorted here so that the check doesn't depend on the order in which select_Contacts gives the
    // persons.
    std::sort(persons.begin(), persons.end());
    EXPECT_EQ(persons, (std::vector<int>{kAlice, kBob}));
    const auto alice = db_.select_Contact(server_, kOwner, kAlice);
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->username, "alice");
    EXPECT_EQ(alice->name, "alice-name");
    // An empty touch time is what keeps a stored person off the chat list. The server id isn't
    // filled in by the read and stays at -1.
    EXPECT_EQ(alice->time_touch, "");
    EXPECT_EQ(alice->server_id, -1);
    EXPECT_FALSE(db_.select_Contact(server_, kOwner, 999));

    // A new group is touched about a hundred years back, so it is listed at once; persons are
    // not, until a message touches them.
    const auto group = db_.select_Contact(server_, kOwner, kGroup);
    ASSERT_TRUE(group);
    // A hundred years before any date from 2000 to 2099 falls in a year that starts with "19", so
    // the check doesn't depend on today's date.
    EXPECT_EQ(group->time_touch.substr(0, 2), "19");
    EXPECT_EQ(idsOf(db_.select_Chats(server_, kOwner, 0)), (std::vector<int>{kGroup}));

    store(msg(kBob, kBob, "b1", 1, "hi", at(10)));
    // This one is written by the owner: sent messages touch a chat just as received ones do.
    // Alice's 20 is later than bob's 10, so she is listed first.
    store(msg(kAlice, kOwner, "a1", 2, "hey", at(20)));
    EXPECT_EQ(idsOf(db_.select_Chats(server_, kOwner, 0)), (std::vector<int>{kAlice, kBob, kGroup}));

    // Equal touch times: the larger id first.
    TSQLite_Contact bob = *db_.select_Contact(server_, kOwner, kBob);
    // Bob now has the same touch time as alice, and his id 11 beats her 10.
    bob.time_touch = at(20);
    db_.update_Contacts_Flags(server_, kOwner, contactList({bob}));
    EXPECT_EQ(idsOf(db_.select_Chats(server_, kOwner, 0)), (std::vector<int>{kBob, kAlice, kGroup}));
    // The last argument picks the archived state. Nothing is archived yet, so asking for 1 gives
    // an empty list, as does asking for another owner.
    EXPECT_EQ(db_.select_Chats(server_, kOwner, 1)->Count(), 0);
    EXPECT_EQ(db_.select_Chats(server_, kOwner + 1, 0)->Count(), 0);
}

TEST_F(ChatDbContacts, StoredContactIsRewrittenAndRevivedWhileItsStateStays)
{
    TSQLite_Contact alice = *db_.select_Contact(server_, kOwner, kAlice);
    // Every state column gets a value other than its initial one, so that a rewrite which reset
    // any of them would be seen below.
    alice.time_touch = at(5);
    alice.time_last_active = at(6);
    alice.time_until_muted = at(7);
    alice.archived = 1;
    alice.eliminated = 1;
    db_.update_Contacts_Flags(server_, kOwner, contactList({alice}));
    db_.update_Msg_Draft(server_, kOwner, kAlice, "half a thought");

    auto renamed = person(kAlice, "alice2");
    renamed->SetPrefPf(TKELDAgentPref::PREF_BLOCKED);
    db_.insert_Contacts(server_, kOwner, poolOf({renamed}));

    const auto stored = db_.select_Contact(server_, kOwner, kAlice);
    // The name and the preference come from the pool, with blocked stored as 2. Being received
    // again also clears eliminated, while the archived state and the three times keep what was set
    // before.
    EXPECT_EQ(stored->username, "alice2");
    EXPECT_EQ(stored->pref_pf, 2);
    EXPECT_EQ(stored->eliminated, 0);
    EXPECT_EQ(stored->archived, 1);
    EXPECT_EQ(stored->time_touch, at(5));
    EXPECT_EQ(stored->time_last_active, at(6));
    EXPECT_EQ(stored->time_until_muted, at(7));
    EXPECT_EQ(db_.queryStr("SELECT draft FROM t_contacts WHERE db_id = 10;", "t"), "half a thought");
    // Alice, bob and the group: the stored row was rewritten and no second one was added.
    EXPECT_EQ(count("FROM t_contacts"), 3);
    // Bob was not in the pool and is untouched.
    EXPECT_EQ(db_.select_Contact(server_, kOwner, kBob)->username, "bob");
}

TEST_F(ChatDbContacts, ChatListCarriesTheLastVisibleMessageAndTheUnreadCount)
{
    // Stored last wins, whatever its send time; hidden messages and own ones do not count.
    store(msg(kAlice, kAlice, "a1", 1, "first", at(30)));
    store(msg(kAlice, kAlice, "a2", 2, "second", at(10)));
    auto own = msg(kAlice, kOwner, "a3", 3, "mine", at(5));
    own->msg_flag = 3;
    store(own);
    auto hidden = msg(kAlice, kAlice, "a4", 4, "gone", at(40));
    // A msg_opt of 1 hides the message: it is neither shown as the last one nor counted as unread.
    hidden->msg_opt = 1;
    store(hidden);
    auto read = msg(kAlice, kAlice, "a5", 5, "seen", at(1));
    // A flag of 4 takes this message out of the unread count, yet it still becomes the chat's last
    // message because it was stored last, despite the early send time of 1.
    read->msg_flag = 4;
    store(read);
    // Bob's chat only holds a hidden message; the group gets messages of two members.
    auto bobHidden = msg(kBob, kBob, "b1", 1, "gone", at(50));
    bobHidden->msg_opt = 1;
    store(bobHidden);
    store(msg(kGroup, kAlice, "g1", 1, "from alice", at(60)));
    store(msg(kGroup, kBob, "g2", 2, "from bob", at(61)));

    // The list is kept in a variable because records() hands back plain pointers to its entries.
    const auto list = db_.select_Chats(server_, kOwner, 0);
    const auto chats = records<TSQLite_Chat>(list);
    ASSERT_EQ(chats.size(), 3u);
    // The group comes first, touched at 61. Bob follows at 50, which shows that even a hidden
    // message touches its chat, and alice is last with no message later than 40.
    const TSQLite_Chat& group = *chats[0];
    EXPECT_EQ(group.db_id, kGroup);
    EXPECT_EQ(group.msg, "from bob");
    EXPECT_EQ(group.unread_cnt, 2);

    const TSQLite_Chat& bob = *chats[1];
    EXPECT_EQ(bob.db_id, kBob);
    // With no visible message the chat is still listed, and the message fields come back as empty
    // text and zeros.
    EXPECT_EQ(bob.msg, "");
    EXPECT_EQ(bob.tag, "");
    EXPECT_EQ(bob.time_send, "");
    EXPECT_EQ(bob.sn, 0);
    EXPECT_EQ(bob.src_id, 0);
    EXPECT_EQ(bob.unread_cnt, 0);

    const TSQLite_Chat& alice = *chats[2];
    EXPECT_EQ(alice.db_id, kAlice);
    EXPECT_EQ(alice.tag, "a5");
    EXPECT_EQ(alice.msg, "seen");
    EXPECT_EQ(alice.sn, 5);
    EXPECT_EQ(alice.src_id, kAlice);
    EXPECT_EQ(alice.msg_flag, 4);
    EXPECT_EQ(alice.time_send, at(1));
    EXPECT_EQ(alice.unread_cnt, 2); // a1 and a2
    EXPECT_EQ(alice.username, "alice");
}

TEST_F(ChatDbContacts, FailingPoolWriteRollsBackEveryContactAndTheNextCallWorks)
{
    // An owner without an account row: the first new contact breaks the foreign key.
    const std::string missingAccount = messageOf([&] {
        db_.insert_Contacts(server_, 99, poolOf({person(30, "carol"), person(31, "dave")}));
    });
    EXPECT_EQ(missingAccount.rfind("TSQLite_ChatDB::insert_Contacts sqlite3_reset INSERT -> ", 0), 0)
        << missingAccount;
    EXPECT_NE(missingAccount.find("FOREIGN KEY constraint failed"), std::string::npos);
    // Autocommit being on again means that the failed call left no transaction open, which would
    // otherwise disturb the next one.
    EXPECT_TRUE(autocommit());

    // A failure after some contacts of the pool were written takes them back too.
    db_.execSQL("CREATE TEMP TRIGGER refuse_contact BEFORE INSERT ON t_contacts WHEN NEW.db_id = 666 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                "test");
    const std::string refused = messageOf([&] {
        // The pool mixes a rewrite of a stored contact, a new contact and the refused one, so both
        // the update and the insert have to be undone.
        db_.insert_Contacts(server_, kOwner,
                            poolOf({person(kAlice, "renamed"), person(30, "carol"), person(666, "x")}));
    });
    EXPECT_NE(refused.find("refused"), std::string::npos) << refused;
    EXPECT_TRUE(autocommit());
    EXPECT_EQ(db_.select_Contact(server_, kOwner, kAlice)->username, "alice");
    EXPECT_FALSE(db_.select_Contact(server_, kOwner, 30));
    EXPECT_EQ(count("FROM t_contacts"), 3);

    // The trigger is still in place but fires only for id 666. The same pool without that contact
    // goes through, so the earlier failure didn't leave the statements unusable.
    db_.insert_Contacts(server_, kOwner, poolOf({person(kAlice, "renamed"), person(30, "carol")}));
    EXPECT_EQ(db_.select_Contact(server_, kOwner, kAlice)->username, "renamed");
    EXPECT_TRUE(db_.select_Contact(server_, kOwner, 30));
}

TEST_F(ChatDbContacts, StateColumnsAreRewrittenForTheWholeListOrNotAtAll)
{
    TSQLite_Contact alice = *db_.select_Contact(server_, kOwner, kAlice);
    TSQLite_Contact bob = *db_.select_Contact(server_, kOwner, kBob);
    alice.time_until_muted = at(100);
    alice.pref_pf = 3;
    bob.archived = 1;
    // The touch time is needed as well as the archived flag: without it bob would be missing from
    // the archived chat list checked below.
    bob.time_touch = at(9);
    TSQLite_Contact nobody;
    // No row has this id. The update changes nothing for it, raises no error and adds no contact,
    // so the count stays at 3.
    nobody.db_id = 555;
    db_.update_Contacts_Flags(server_, kOwner, contactList({alice, bob, nobody}));
    EXPECT_EQ(db_.select_Contact(server_, kOwner, kAlice)->time_until_muted, at(100));
    EXPECT_EQ(db_.select_Contact(server_, kOwner, kAlice)->pref_pf, 3);
    EXPECT_EQ(db_.select_Contact(server_, kOwner, kBob)->archived, 1);
    EXPECT_EQ(idsOf(db_.select_Chats(server_, kOwner, 1)), (std::vector<int>{kBob}));
    EXPECT_EQ(count("FROM t_contacts"), 3);

    // Refuses bob, id 11, who comes after alice in the list, so her row has already been changed
    // when the failure happens.
    db_.execSQL("CREATE TEMP TRIGGER refuse_flags BEFORE UPDATE ON t_contacts WHEN NEW.db_id = 11 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                "test");
    alice.pref_pf = 0;
    const std::string refused = messageOf([&] {
        db_.update_Contacts_Flags(server_, kOwner, contactList({alice, bob}));
    });
    EXPECT_EQ(refused.rfind("TSQLite_ChatDB::update_Contacts_Flags sqlite3_reset -> ", 0), 0) << refused;
    EXPECT_TRUE(autocommit());
    // Still the 3 from the first update: the 0 written just before bob's failure was taken back.
    EXPECT_EQ(db_.select_Contact(server_, kOwner, kAlice)->pref_pf, 3);
}

TEST_F(ChatDbContacts, DraftIsStoredReadWithTheChatAndCleared)
{
    db_.update_Msg_Draft(server_, kOwner, kGroup, "to be continued — «quoted»");
    // A draft for an unknown contact is dropped without an error and creates no row.
    db_.update_Msg_Draft(server_, kOwner, 404, "nobody");
    const auto chats = db_.select_Chats(server_, kOwner, 0);
    // Only the group has been touched in this test, so it is the single entry and index 0 is safe
    // to read below.
    ASSERT_EQ(chats->Count(), 1);
    EXPECT_EQ(records<TSQLite_Chat>(chats)[0]->draft, "to be continued — «quoted»");
    db_.update_Msg_Draft(server_, kOwner, kGroup, "");
    const auto cleared = db_.select_Chats(server_, kOwner, 0);
    EXPECT_EQ(records<TSQLite_Chat>(cleared)[0]->draft, "");
}

// --- Call log -----------------------------------------------------------------------------------

std::shared_ptr<TSQLite_Call> call(int aReqId, int aSrc, const std::string& aDst, const std::string& aStart)
{
    auto record = std::make_shared<TSQLite_Call>();
    record->req_id = aReqId;
    record->src_id = aSrc;
    record->dst_ids = aDst;
    // The name is derived from the request id, so a record shows which call it came from.
    record->conf_name = "conf-" + std::to_string(aReqId);
    record->conf_title = "Weekly";
    record->video_enable = 1;
    record->outcome = 2;
    record->backdoor = 0;
    record->time_start = aStart;
    // The end equals the start although the duration is 60: the three values are independent test
    // data, and none is worked out from the others.
    record->time_end = aStart;
    record->duration = 60;
    return record;
}

TEST_F(ChatDbContacts, CallIsWrittenOverTheRowOfItsRequestId)
{
    db_.insert_Call(server_, kOwner, call(5, kAlice, "7,11", at(10)));
    // The same request id 5 with another caller, no destinations and a later start: this has to
    // land on the stored row instead of adding one.
    auto again = call(5, kBob, "", at(11));
    again->outcome = 4;
    again->duration = 90;
    db_.insert_Call(server_, kOwner, again);
    EXPECT_EQ(count("FROM t_calls"), 1);
    // An empty destination text keeps the stored destinations; a new one replaces them.
    EXPECT_EQ(db_.queryStr("SELECT src_id || '|' || dst_ids || '|' || outcome || '|' || duration || '|' || "
                           "time_start FROM t_calls;",
                           "t"),
              "11|7,11|4|90|" + at(11));
    db_.insert_Call(server_, kOwner, call(5, kBob, "7", at(11)));
    EXPECT_EQ(db_.queryStr("SELECT dst_ids FROM t_calls;", "t"), "7");

    // Without a request id the call goes straight to the insert: the first is kept, the later
    // ones are ignored by the table's key.
    db_.insert_Call(server_, kOwner, call(-1, kAlice, "7", at(20)));
    db_.insert_Call(server_, kOwner, call(-1, kBob, "7", at(21)));
    EXPECT_EQ(count("FROM t_calls WHERE req_id = -1"), 1);
    EXPECT_EQ(db_.queryStr("SELECT src_id FROM t_calls WHERE req_id = -1;", "t"), "10");

    // A call without a calling party is not stored.
    db_.insert_Call(server_, kOwner, call(6, -1, "7", at(30)));
    db_.insert_Call(server_, kOwner, nullptr);
    EXPECT_EQ(count("FROM t_calls"), 2);
}

TEST_F(ChatDbContacts, CallLogListsTheOwnersCallsLatestFirst)
{
    // An empty log gives a list without entries and not a null pointer, so the caller can ask for
    // its count directly.
    EXPECT_EQ(db_.select_Calls(server_, kOwner)->Count(), 0);
    db_.insert_Call(server_, kOwner, call(1, kAlice, "7", at(10)));
    // The start times 10, 30 and 20 for ids 1, 2 and 3 give the order 2, 3, 1, which matches
    // neither the order of insertion nor that of the ids.
    db_.insert_Call(server_, kOwner, call(2, kBob, "7", at(30)));
    db_.insert_Call(server_, kOwner, call(3, kAlice, "7", at(20)));
    const auto list = db_.select_Calls(server_, kOwner);
    const auto calls = records<TSQLite_Call>(list);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]->req_id, 2);
    EXPECT_EQ(calls[1]->req_id, 3);
    EXPECT_EQ(calls[2]->req_id, 1);
    // Every column comes back; the ids of server and owner are left to the caller.
    TSQLite_Call expected = *call(2, kBob, "7", at(30));
    EXPECT_EQ(calls[0]->server_id, -1);
    EXPECT_EQ(calls[0]->owner_id, -1);
    // The owner id is levelled out first, so that the comparison turns on the stored columns. Both
    // encoded records are printed if it fails.
    expected.owner_id = calls[0]->owner_id;
    EXPECT_TRUE(calls[0]->IsEqual(&expected)) << calls[0]->Encode() << "\n" << expected.Encode();
    // Another owner's log is empty.
    EXPECT_EQ(db_.select_Calls(server_, kOwner + 1)->Count(), 0);
}

} // namespace
