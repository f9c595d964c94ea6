// Synchronisation queries on a real file, with messages placed relative to the target dates of
// their windows, and the not-ready refusals of every row operation of the chat database.
#include "chatdb_messages_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace storage_test;

// Adds to the message fixture what date windows need: times computed by the database's own clock
// and short calls that reduce each query's list to tags or numbers. Tests store records at daysAgo
// positions, then ask for a window in days and compare which records come back. Tags and unread
// numbers are sorted first, so their order is not checked; unsent keeps the query's order, which
// is.
class ChatDbSync : public ChatDbMessages
{
protected:
    // Now minus aDays days plus aSeconds seconds, in the stored form.
    std::string daysAgo(int aDays, int aSeconds = 0)
    {
        // daysAgo(7, 5) gives the modifiers '-7 days' and '+5 seconds', a moment five seconds
        // inside a seven-day window; daysAgo(7, -5) lies five seconds outside. A negative number
        // brings its own sign, so "+" is added only from zero up. aDays gets a fixed minus and
        // must not be negative.
        return db_.queryStr("SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', '-" + std::to_string(aDays) +
                                " days', '" + (aSeconds >= 0 ? "+" : "") + std::to_string(aSeconds) +
                                " seconds');",
                            "test");
    }
    // A message the owner sent in Alice's chat. An aSn of 0 means that it has not been
    // acknowledged yet.
    std::shared_ptr<TSQLite_Msg> own(const std::string& aTag, int aSn, const std::string& aTime,
                                     int aKind = 0)
    {
        auto record = msg(kAlice, kOwner, aTag, aSn, "text " + aTag, aTime);
        record->kind = aKind;
        return record;
    }
    std::vector<std::string> tags(int aDays)
    {
        const auto list = db_.select_Msg_Tag(server_, kOwner, aDays);
        std::vector<std::string> out = list->FItems;
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> unsent(int aDays)
    {
        return tagsOf(db_.select_Msg_UnsentMsg(server_, kOwner, aDays));
    }
    std::vector<int> unreadSns(int aDays)
    {
        auto sns = snsOf(db_.select_Msg_UnreadSNFlags(server_, kOwner, aDays));
        std::sort(sns.begin(), sns.end());
        return sns;
    }
};

// SQL's max() over no rows is NULL, and callers must get 0 for it.
TEST_F(ChatDbSync, OwnerWithoutMessagesHasZeroMaximaAndEmptyLists)
{
    EXPECT_EQ(db_.select_Msg_SentMaxSn(server_, kOwner), 0);
    EXPECT_EQ(db_.select_Msg_RecvMaxSn(server_, kOwner), 0);
    EXPECT_EQ(db_.select_Msg_Tag(server_, kOwner, 7)->Count(), 0);
    EXPECT_EQ(db_.select_Msg_UnreadSNFlags(server_, kOwner, 7)->Count(), 0);
    EXPECT_EQ(db_.select_Msg_UnsentMsg(server_, kOwner, 5)->Count(), 0);
}

TEST_F(ChatDbSync, MaximaCountEveryMessageOfTheirSideWhateverItsAgeOrVisibility)
{
    // The highest received number sits on a message that is both 400 days old and hidden by
    // msg_opt 1, so a maximum that skipped either kind would return 60.
    auto old = msg(kAlice, kAlice, "old", 90, "x", daysAgo(400));
    old->msg_opt = 1;
    store(old);
    store(msg(kBob, kBob, "b", 40, "x", daysAgo(0)));
    store(msg(kGroup, kBob, "g", 60, "x", daysAgo(1)));
    // Three messages are stored by now, but all are received, so the sent side still has none.
    EXPECT_EQ(db_.select_Msg_SentMaxSn(server_, kOwner), 0);
    EXPECT_EQ(db_.select_Msg_RecvMaxSn(server_, kOwner), 90);
    store(own("mine", 75, daysAgo(2)));
    // The newest own message has number 0. The maximum goes by number and not by time, so it stays
    // at 75.
    store(own("mine-unsent", 0, daysAgo(0)));
    EXPECT_EQ(db_.select_Msg_SentMaxSn(server_, kOwner), 75);
    EXPECT_EQ(db_.select_Msg_RecvMaxSn(server_, kOwner), 90);
}

TEST_F(ChatDbSync, UnacknowledgedOwnMessagesAreListedWithinTheirWindows)
{
    store(own("six-days", 0, daysAgo(6)));
    // The five seconds are the slack for the run itself: the window moves on with the clock, so
    // the query must follow within that time or this record drops out.
    store(own("inside-7", 0, daysAgo(7, 5)));
    store(own("outside-7", 0, daysAgo(7, -5)));
    store(own("inside-5", 0, daysAgo(5, 5)));
    auto sent = own("sent-bit", 0, daysAgo(1));
    // Bit 1 makes the difference between the two queries: the record is still listed by tag while
    // its number is 0, but it is not sent again.
    sent->msg_flag = 1;
    store(sent);
    auto hidden = own("hidden", 0, daysAgo(1));
    hidden->msg_opt = 1;
    store(hidden);
    store(own("acknowledged", 12, daysAgo(1)));
    store(msg(kAlice, kAlice, "received", 0, "x", daysAgo(1)));

    // Left out are outside-7 by age, hidden by msg_opt 1, acknowledged by its number 12, and
    // received because the owner is not its sender.
    EXPECT_EQ(tags(7), (std::vector<std::string>{"inside-5", "inside-7", "sent-bit", "six-days"}));
    // Sent again: only the 5-day window, and never what the server was told it has.
    EXPECT_EQ(unsent(5), (std::vector<std::string>{"inside-5"}));
}

TEST_F(ChatDbSync, UnsentMessagesAreTextsAndUploadedAttachmentsOldestFirst)
{
    store(own("text-late", 0, daysAgo(1)));
    store(own("text-early", 0, daysAgo(3)));
    // Kind 5 has no file_uid and is listed all the same: only attachments have to wait for their
    // upload.
    store(own("position", 0, daysAgo(2), 5));
    // An attachment of kind 1 without a file_uid has nothing on the server to refer to yet, so it
    // must stay out of the list.
    auto pending = own("upload-pending", 0, daysAgo(2), 1);
    store(pending);
    // One second younger than "position", which fixes the order of the two.
    auto uploaded = own("uploaded", 0, daysAgo(2, 1), 2);
    uploaded->file_uid = "uid-2";
    uploaded->file_name = "photo.jpg";
    // Fields that a photo would not need are filled too, so that a column lost on the way back
    // differs from its default in the comparison below.
    uploaded->geopos_lat = "1.5";
    uploaded->parent_sn = 33;
    uploaded->msg_flag = 0x40000000;
    store(uploaded);
    auto refused = own("no-resend", 0, daysAgo(2), 4);
    // The file_uid is set so that a missing upload cannot be the reason this record is left out.
    refused->file_uid = "uid-4";
    refused->msg_flag = 0x20000000;
    store(refused);

    const auto list = db_.select_Msg_UnsentMsg(server_, kOwner, 5);
    EXPECT_EQ(tagsOf(list), (std::vector<std::string>{"text-early", "position", "uploaded", "text-late"}));
    // Every column but the owner and the peer comes back.
    const TSQLite_Msg& record = *records<TSQLite_Msg>(list).at(2);
    EXPECT_EQ(record.owner_id, -1);
    EXPECT_EQ(record.peer_id, -1);
    // A copy of the stored record with just the two unread columns set back to -1. Adding a field
    // to the record without adding it to the query makes this comparison fail, once the field is
    // filled above.
    TSQLite_Msg expected = *uploaded;
    expected.owner_id = -1;
    expected.peer_id = -1;
    EXPECT_TRUE(record.IsEqual(&expected)) << record.Encode() << "\n" << expected.Encode();
}

TEST_F(ChatDbSync, OpenReadOrDownloadStateIsListedForAcknowledgedVisibleMessages)
{
    const auto add = [&](const std::string& aTag, int aSrc, int aSn, int aKind, int aFlag, int aOpt = 0,
                         int aDays = 1) {
        auto record = msg(kAlice, aSrc, aTag, aSn, "x", daysAgo(aDays));
        record->kind = aKind;
        record->msg_flag = aFlag;
        record->msg_opt = aOpt;
        store(record);
    };
    add("read-text", kAlice, 1, 0, 0x4);
    // Read but not downloaded: kind 3 also needs bit 0x8, so 0x4 alone leaves number 2 open, while
    // 0x4 | 0x8 = 0xC closes number 3.
    add("read-attachment", kAlice, 2, 3, 0x4);
    add("read-downloaded", kAlice, 3, 3, 0x4 | 0x8);
    add("unread-text", kAlice, 4, 0, 0x0);
    // Own messages count as well: 0x3 lacks the read bit 0x4 and is listed, 0x7 has it and is not.
    add("own-unread", kOwner, 5, 0, 0x3);
    add("own-read", kOwner, 6, 0, 0x7);
    // No number yet, so there is nothing to ask the server about, although the read bit is
    // missing.
    add("unsent", kOwner, 0, 0, 0x0);
    add("hidden", kAlice, 8, 0, 0x0, 1);
    add("too-old", kAlice, 9, 0, 0x0, 0, 8);
    // A position has no file to download, so the read bit alone closes it.
    add("position-read", kAlice, 10, 5, 0x4);

    EXPECT_EQ(unreadSns(7), (std::vector<int>{2, 4, 5}));
    // Only the number and the flag word are read.
    const auto list = db_.select_Msg_UnreadSNFlags(server_, kOwner, 7);
    // Columns that were not read keep the values of a new record: empty texts and -1.
    for (const TSQLite_Msg* record : records<TSQLite_Msg>(list)) {
        EXPECT_EQ(record->tag, "");
        EXPECT_EQ(record->peer_id, -1);
        EXPECT_EQ(record->time_send, "");
        if (record->sn == 2) {
            EXPECT_EQ(record->msg_flag, 4);
        }
    }
}

// Every row operation of the chat database refuses to run before the database is ready; the
// operations that take a list or a record return quietly for an empty one first.
TEST(ChatDbRowsNotReadyAlso, EveryRowOperationRefusesUntilTheDatabaseIsReady)
{
    // Never opened, so the name quoted in the refusal is empty.
    TSQLite_ChatDB db;
    const std::string notReady = "the database \"\" is not ready";
    // The list arguments need at least one entry here; an empty one would return before the
    // readiness check and no refusal would be seen.
    const auto tags = std::make_shared<TStringList>(std::vector<std::string>{"t"});
    auto contacts = std::make_shared<TObjectList<TObject*>>();
    contacts->Add(new TSQLite_Contact());
    auto call = std::make_shared<TSQLite_Call>();
    // A call without a caller is dropped quietly, so src_id has to be set for insert_Call to reach
    // the refusal.
    call->src_id = 1;
    // The table is kept by hand: a new row operation is covered only once it has an entry here.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"insert_Call", [&] { db.insert_Call(1, 7, call); }},
        {"select_Calls", [&] { db.select_Calls(1, 7); }},
        {"insert_Contacts", [&] { db.insert_Contacts(1, 7, poolOf({person(10, "a")})); }},
        {"select_Contact", [&] { db.select_Contact(1, 7, 10); }},
        {"select_Contacts", [&] { db.select_Contacts(1, 7); }},
        {"select_Chats", [&] { db.select_Chats(1, 7, 0); }},
        {"update_Contacts_Flags", [&] { db.update_Contacts_Flags(1, 7, contacts); }},
        {"update_Msg_Draft", [&] { db.update_Msg_Draft(1, 7, 10, "d"); }},
        {"insert_Msg", [&] { db.insert_Msg(std::make_shared<TSQLite_Msg>()); }},
        {"update_Msg_ChatMsg", [&] { db.update_Msg_ChatMsg(1, 7, "t", "m"); }},
        {"update_Msg_File", [&] { db.update_Msg_File(1, 7, "t", "", "", "", "", "", "", ""); }},
        {"update_Msg_Geopos", [&] { db.update_Msg_Geopos(1, 7, "t", "", "", "", "", "", ""); }},
        {"update_Msg_Vcard", [&] { db.update_Msg_Vcard(1, 7, "t", "", ""); }},
        {"update_Msg_PutFileDown", [&] { db.update_Msg_PutFileDown(1, 7, "u", ""); }},
        {"clean_MediaMsgs", [&] { db.clean_MediaMsgs(1, 7); }},
        {"update_Msg_Status", [&] { db.update_Msg_Status(1, 7, 1, "t", 0, "", "", ""); }},
        {"update_Msg_StatusRead", [&] { db.update_Msg_StatusRead(1, 7, 10, 7, 1, ""); }},
        {"update_Msg_SupportFields", [&] { db.update_Msg_SupportFields(1, 7, "t", 0, 0, 0); }},
        {"update_Msgs_Invisible", [&] { db.update_Msgs_Invisible(1, 7, tags); }},
        {"update_AllInvisible", [&] { db.update_AllInvisible(1, 7, 10); }},
        {"select_Msg_FromSN", [&] { db.select_Msg_FromSN(1, 7, 10, 1); }},
        {"select_Msg_LastNMsgs", [&] { db.select_Msg_LastNMsgs(1, 7, 10, 50, 0); }},
        {"select_Msg_FromSNtoLast", [&] { db.select_Msg_FromSNtoLast(1, 7, 10, 1, 5); }},
        {"select_Msg_Date", [&] { db.select_Msg_Date(1, 7, 10); }},
        {"select_Msg_SearchWithPeer", [&] { db.select_Msg_SearchWithPeer(1, 7, 10, tags); }},
        {"select_Msg_SentMaxSn", [&] { db.select_Msg_SentMaxSn(1, 7); }},
        {"select_Msg_RecvMaxSn", [&] { db.select_Msg_RecvMaxSn(1, 7); }},
        {"select_Msg_Tag", [&] { db.select_Msg_Tag(1, 7, 7); }},
        {"select_Msg_UnreadSNFlags", [&] { db.select_Msg_UnreadSNFlags(1, 7, 7); }},
        {"select_Msg_UnsentMsg", [&] { db.select_Msg_UnsentMsg(1, 7, 5); }},
    };
    for (const auto& [name, operation] : operations)
        EXPECT_EQ(messageOf(operation), notReady) << name;

    // From here on the arguments hold nothing to write, and the same unopened database must not
    // throw.
    EXPECT_NO_THROW(db.insert_Call(1, 7, nullptr));
    auto noCaller = std::make_shared<TSQLite_Call>();
    EXPECT_NO_THROW(db.insert_Call(1, 7, noCaller));
    EXPECT_NO_THROW(db.insert_Contacts(1, 7, nullptr));
    EXPECT_NO_THROW(db.insert_Contacts(1, 7, std::make_shared<TKELDAgentPrefPool>()));
    EXPECT_NO_THROW(db.update_Contacts_Flags(1, 7, nullptr));
    EXPECT_NO_THROW(db.update_Contacts_Flags(1, 7, std::make_shared<TObjectList<TObject*>>()));
    EXPECT_FALSE(db.insert_Msg(nullptr));
    EXPECT_NO_THROW(db.update_Msgs_Invisible(1, 7, nullptr));
}

} // namespace
