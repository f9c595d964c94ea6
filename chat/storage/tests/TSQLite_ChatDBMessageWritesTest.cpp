// Message writes and their delivery and visibility state on a real file: the upsert and its
// conflict rule, the triggers it fires, the content updates, downloads, acknowledgements, read
// marks, edits and hiding.
#include "chatdb_messages_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace storage_test;

using ChatDbMessageWrites = ChatDbMessages;

const char* const kAllColumns =
    "server_id || '|' || owner_id || '|' || peer_id || '|' || sn || '|' || src_id || '|' || dst_id || '|' || "
    "parent_sn || '|' || tag || '|' || msg || '|' || kind || '|' || time_send || '|' || time_deliv || '|' || "
    "time_read || '|' || msg_flag || '|' || geopos_lat || '|' || geopos_long || '|' || geopos_elev || '|' || "
    "geopos_poslink || '|' || geopos_thumb || '|' || vcard_body || '|' || file_name || '|' || file_uid || "
    "'|' "
    "|| file_size || '|' || file_thumb || '|' || file_upDate || '|' || file_downDate || '|' || msg_opt || "
    "'|' "
    "|| flag_read";

std::shared_ptr<TStringList> words(const std::vector<std::string>& aItems)
{
    return std::make_shared<TStringList>(aItems);
}

TEST_F(ChatDbMessageWrites, NewMessageStoresEveryColumnIndexesItsTextAndTouchesItsChat)
{
    auto full = msg(kAlice, kAlice, "t-1", 41, "quarterly numbers", at(100));
    full->parent_sn = 40;
    full->kind = 4;
    full->time_deliv = at(101);
    full->time_read = at(102);
    full->msg_flag = 12;
    full->geopos_lat = "45.1";
    full->geopos_long = "9.2";
    full->geopos_elev = "120";
    full->geopos_poslink = "geo:45.1,9.2";
    full->geopos_thumb = "thumb-g";
    full->vcard_body = "BEGIN:VCARD";
    full->file_name = "budget.xlsx";
    full->file_uid = "uid-1";
    full->file_size = "2048";
    full->file_thumb = "thumb-f";
    full->file_upDate = at(103);
    full->file_downDate = at(104);
    full->msg_opt = 16;
    EXPECT_TRUE(db_.insert_Msg(full));
    EXPECT_EQ(column("t-1", kAllColumns),
              std::to_string(server_) + "|7|10|41|10|7|40|t-1|quarterly numbers|4|" + at(100) + "|" +
                  at(101) + "|" + at(102) +
                  "|12|45.1|9.2|120|geo:45.1,9.2|thumb-g|BEGIN:VCARD|budget.xlsx|uid-1|2048|thumb-f|" +
                  at(103) + "|" + at(104) + "|16|4");
    // The insert trigger moved the chat up, and the full-text index holds text and file name.
    EXPECT_EQ(db_.select_Contact(server_, kOwner, kAlice)->time_touch, at(100));
    const auto byText = db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, words({"quarter"}));
    EXPECT_EQ(tagsOf(byText), (std::vector<std::string>{"t-1"}));
    const auto byFile = db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, words({"budget"}));
    EXPECT_EQ(tagsOf(byFile), (std::vector<std::string>{"t-1"}));

    // Empty texts are stored as empty texts, not as the columns' defaults.
    auto bare = std::make_shared<TSQLite_Msg>();
    bare->server_id = server_;
    bare->owner_id = kOwner;
    bare->peer_id = kBob;
    bare->src_id = kOwner;
    bare->dst_id = kBob;
    bare->sn = 0;
    EXPECT_TRUE(db_.insert_Msg(bare));
    EXPECT_EQ(column("", "geopos_lat || '|' || file_size || '|' || msg"), "||");
    EXPECT_EQ(count("FROM t_msg WHERE tag = ''"), 1);
}

TEST_F(ChatDbMessageWrites, ReadColumnFollowsTheReadBitOfTheFlagWord)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "0"}, {3, "0"}, {4, "4"}, {12, "4"}, {7, "4"}};
    int sn = 1;
    for (const auto& [flag, expected] : cases) {
        auto record = msg(kAlice, kAlice, "flag-" + std::to_string(flag), sn++);
        record->msg_flag = flag;
        store(record);
        EXPECT_EQ(column(record->tag, "flag_read"), expected) << "msg_flag " << flag;
    }
}

TEST_F(ChatDbMessageWrites, ServersCopyCompletesAnUnacknowledgedRowOnly)
{
    auto outgoing = msg(kAlice, kOwner, "tag-1", 0, "draft text", at(10));
    outgoing->kind = 0;
    outgoing->msg_flag = 0;
    EXPECT_TRUE(db_.insert_Msg(outgoing));
    // The same message stored again while unacknowledged changes nothing.
    EXPECT_FALSE(db_.insert_Msg(outgoing));
    EXPECT_EQ(column("tag-1", "sn || '|' || msg"), "0|draft text");

    auto copy = msg(kAlice, kOwner, "tag-1", 57, "other text", at(11));
    copy->kind = 3;
    copy->msg_flag = 5;
    copy->time_read = at(12);
    copy->file_name = "server-name";
    EXPECT_FALSE(db_.insert_Msg(copy));
    EXPECT_EQ(column("tag-1",
                     "sn || '|' || msg_flag || '|' || flag_read || '|' || time_read || '|' || file_name || "
                     "'|' || msg || '|' || kind || '|' || time_send"),
              "57|5|4|" + at(12) + "|server-name|draft text|0|" + at(10));

    // Once acknowledged the row stays as it is.
    auto later = msg(kAlice, kOwner, "tag-1", 58, "x", at(13));
    later->msg_flag = 7;
    EXPECT_FALSE(db_.insert_Msg(later));
    EXPECT_EQ(column("tag-1", "sn || '|' || msg_flag"), "57|5");
    EXPECT_EQ(count("FROM t_msg"), 1);

    // The same tag under another owner is a row of its own.
    auto otherOwner = std::make_shared<TKELDAgentPref>();
    otherOwner->SetDbId(8);
    otherOwner->SetUser("other");
    db_.insert_Account(server_, otherOwner);
    db_.insert_Contacts(server_, 8, poolOf({person(kAlice, "alice")}));
    auto foreign = msg(kAlice, 8, "tag-1", 0);
    foreign->owner_id = 8;
    EXPECT_TRUE(db_.insert_Msg(foreign));
    EXPECT_EQ(count("FROM t_msg"), 2);
    EXPECT_FALSE(db_.insert_Msg(nullptr));
}

TEST_F(ChatDbMessageWrites, MessageOfAnUnknownChatFailsAndTheNextInsertWorks)
{
    const std::string message = messageOf([&] { db_.insert_Msg(msg(404, 404, "lost", 1)); });
    EXPECT_EQ(message.rfind("TSQLite_ChatDB::insert_Msg sqlite3_reset UPSERT -> ", 0), 0) << message;
    EXPECT_NE(message.find("FOREIGN KEY constraint failed"), std::string::npos);
    EXPECT_EQ(count("FROM t_msg"), 0);
    // The undone row had taken id 1, which the next new row takes again: it is still reported
    // as a new row.
    EXPECT_TRUE(db_.insert_Msg(msg(kAlice, kAlice, "found", 1)));
    EXPECT_EQ(column("found", "id"), "1");
}

TEST_F(ChatDbMessageWrites, ContentUpdatesRewriteTheirColumnsByTagAndReindexTheText)
{
    store(msg(kAlice, kAlice, "m", 1, "original words", at(1)));
    db_.update_Msg_ChatMsg(server_, kOwner, "m", "edited sentence");
    EXPECT_EQ(column("m", "msg"), "edited sentence");
    EXPECT_EQ(db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, words({"original"}))->Count(), 0);
    EXPECT_EQ(db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, words({"sentence"}))->Count(), 1);

    db_.update_Msg_File(server_, kOwner, "m", "file text", "a.pdf", "uid-a", "99", "th", at(2), at(3));
    EXPECT_EQ(column("m",
                     "msg || '|' || file_name || '|' || file_uid || '|' || file_size || '|' || file_thumb || "
                     "'|' || file_upDate || '|' || file_downDate"),
              "file text|a.pdf|uid-a|99|th|" + at(2) + "|" + at(3));
    db_.update_Msg_Geopos(server_, kOwner, "m", "pos text", "1.5", "2.5", "3.5", "link", "thumb");
    EXPECT_EQ(column("m", "msg || '|' || geopos_lat || '|' || geopos_long || '|' || geopos_elev || '|' || "
                          "geopos_poslink || '|' || geopos_thumb"),
              "pos text|1.5|2.5|3.5|link|thumb");
    db_.update_Msg_Vcard(server_, kOwner, "m", "card text", "BEGIN:VCARD\nEND:VCARD");
    EXPECT_EQ(column("m", "msg || '|' || vcard_body"), "card text|BEGIN:VCARD\nEND:VCARD");
    // The file columns were left alone by the later updates.
    EXPECT_EQ(column("m", "file_name"), "a.pdf");

    // A tag without a row changes nothing and is no failure.
    EXPECT_NO_THROW(db_.update_Msg_ChatMsg(server_, kOwner, "missing", "x"));
    EXPECT_EQ(count("FROM t_msg WHERE msg = 'x'"), 0);
}

TEST_F(ChatDbMessageWrites, DownloadMarksEveryAttachmentOfTheFileAndCleanupEmptiesAttachmentTexts)
{
    int sn = 1;
    for (const int kind : {1, 2, 4, 5, 0}) {
        auto record = msg(kAlice, kAlice, "k" + std::to_string(kind), sn++, "text " + std::to_string(kind));
        record->kind = kind;
        record->file_uid = "shared-uid";
        record->msg_flag = 0x40000003;
        store(record);
    }
    db_.update_Msg_PutFileDown(server_, kOwner, "shared-uid", at(50));
    for (const char* tag : {"k1", "k2", "k4"})
        EXPECT_EQ(column(tag, "msg_flag || '|' || file_downDate"), std::to_string(0x4000000B) + "|" + at(50))
            << tag;
    for (const char* tag : {"k5", "k0"})
        EXPECT_EQ(column(tag, "msg_flag || '|' || file_downDate"), std::to_string(0x40000003) + "|") << tag;
    db_.update_Msg_PutFileDown(server_, kOwner, "shared-uid", at(60));
    EXPECT_EQ(column("k1", "msg_flag || '|' || file_downDate"), std::to_string(0x4000000B) + "|" + at(60));

    db_.clean_MediaMsgs(server_, kOwner);
    for (const char* tag : {"k1", "k2", "k4"})
        EXPECT_EQ(column(tag, "msg || '|' || file_uid"), "|shared-uid") << tag;
    EXPECT_EQ(column("k5", "msg"), "text 5");
    EXPECT_EQ(column("k0", "msg"), "text 0");
}

TEST_F(ChatDbMessageWrites, StatusTakesTheServersBitsAndKeepsTheLocalOnes)
{
    struct Case
    {
        int stored;
        int given;
        int expectedFlag;
        const char* expectedRead;
    };
    const Case cases[] = {
        // Downloaded and file-local stay; sent and read go because the server says so.
        {0x40000008 | 0x5, 0x2, 0x4000000A, "0"},
        {0x1, 0x4 | 0x1, 0x5, "4"},
        // A given local bit is ORed in; a stored one cannot be cleared.
        {0x0, 0x8, 0x8, "0"},
        {0x20000000, 0x0, 0x20000000, "0"},
    };
    int index = 0;
    for (const Case& item : cases) {
        const std::string tag = "s" + std::to_string(index++);
        auto record = msg(kAlice, kOwner, tag, 0);
        record->msg_flag = item.stored;
        store(record);
        db_.update_Msg_Status(server_, kOwner, 100 + index, tag, item.given, at(1), at(2), at(3));
        EXPECT_EQ(column(tag, "msg_flag || '|' || flag_read"),
                  std::to_string(item.expectedFlag) + "|" + item.expectedRead)
            << "stored " << item.stored << " given " << item.given;
        EXPECT_EQ(column(tag, "sn || '|' || time_send || '|' || time_deliv || '|' || time_read"),
                  std::to_string(100 + index) + "|" + at(1) + "|" + at(2) + "|" + at(3));
    }
    EXPECT_NO_THROW(db_.update_Msg_Status(server_, kOwner, 1, "missing", 7, "", "", ""));
    EXPECT_EQ(count("FROM t_msg"), 4);
}

TEST_F(ChatDbMessageWrites, ReadingAChatMarksDeliveredOwnOrReceivedMessagesUpToTheNumber)
{
    const auto own = [&](const std::string& aTag, int aSn, int aFlag) {
        auto record = msg(kAlice, kOwner, aTag, aSn, "own", at(aSn));
        record->msg_flag = aFlag;
        store(record);
    };
    own("o5", 5, 0x3);
    own("o8", 8, 0x1);
    own("o12", 12, 0x3);
    store(msg(kAlice, kAlice, "r6", 6, "in", at(6)));
    auto readBefore = msg(kAlice, kAlice, "r7", 7, "in", at(7));
    readBefore->msg_flag = 4;
    readBefore->time_read = at(70);
    store(readBefore);
    store(msg(kAlice, kAlice, "r20", 20, "in", at(20)));

    // The peer read the owner's messages up to 10: only the delivered one is marked.
    db_.update_Msg_StatusRead(server_, kOwner, kAlice, kOwner, 10, at(99));
    EXPECT_EQ(column("o5", "msg_flag || '|' || flag_read || '|' || time_read"), "7|4|" + at(99));
    EXPECT_EQ(column("o8", "flag_read"), "0");
    EXPECT_EQ(column("o12", "flag_read"), "0");
    EXPECT_EQ(column("r6", "flag_read"), "0");

    // The owner read the chat up to 10: received messages only, an earlier read time stays.
    db_.update_Msg_StatusRead(server_, kOwner, kAlice, kAlice, 10, at(98));
    EXPECT_EQ(column("r6", "msg_flag || '|' || flag_read || '|' || time_read"), "4|4|" + at(98));
    EXPECT_EQ(column("r7", "time_read"), at(70));
    EXPECT_EQ(column("r20", "flag_read"), "0");
    EXPECT_EQ(column("o8", "flag_read"), "0");

    // In a group any member's id as source marks every received message.
    store(msg(kGroup, kAlice, "g1", 1));
    store(msg(kGroup, kBob, "g2", 2));
    db_.update_Msg_StatusRead(server_, kOwner, kGroup, kBob, 5, at(97));
    EXPECT_EQ(count("FROM t_msg WHERE peer_id = 20 AND flag_read = 4"), 2);
}

TEST_F(ChatDbMessageWrites, SupportFieldsReplaceKindFlagsAndOptions)
{
    auto record = msg(kAlice, kAlice, "e", 3, "text");
    record->kind = 2;
    record->msg_flag = 0x8 | 0x4;
    record->msg_opt = 16;
    store(record);
    db_.update_Msg_SupportFields(server_, kOwner, "e", 0, 0x2, 8);
    EXPECT_EQ(column("e", "kind || '|' || msg_flag || '|' || flag_read || '|' || msg_opt"), "0|10|0|8");
    // The option word replaces the stored one: 0 removes the edited bit.
    db_.update_Msg_SupportFields(server_, kOwner, "e", 0, 0x4, 0);
    EXPECT_EQ(column("e", "msg_flag || '|' || flag_read || '|' || msg_opt"), "12|4|0");
}

TEST_F(ChatDbMessageWrites, HidingBlanksTheContentsOfAllListedMessagesOrOfNone)
{
    const auto withContents = [&](const std::string& aTag, int aPeer, int aSn) {
        auto record = msg(aPeer, aPeer, aTag, aSn, "secret " + aTag, at(aSn));
        record->kind = 4;
        record->msg_flag = 0x9;
        record->geopos_lat = "1.0";
        record->vcard_body = "card";
        record->file_name = "f.txt";
        record->file_uid = "uid";
        record->file_size = "12";
        record->file_downDate = at(1);
        store(record);
    };
    withContents("h1", kAlice, 1);
    withContents("h2", kAlice, 2);
    withContents("h3", kAlice, 3);
    withContents("b1", kBob, 1);

    db_.update_Msgs_Invisible(
        server_, kOwner, std::make_shared<TStringList>(std::vector<std::string>{"h1", "h3", "nope", "h1"}));
    for (const char* tag : {"h1", "h3"}) {
        EXPECT_EQ(
            column(tag,
                   "msg_opt || '|' || msg || '|' || geopos_lat || '|' || geopos_long || '|' || vcard_body "
                   "|| '|' || file_name || '|' || file_uid || '|' || file_size || '|' || file_downDate"),
            "1||||||||")
            << tag;
        EXPECT_EQ(column(tag, "tag || '|' || kind || '|' || msg_flag || '|' || time_send"),
                  std::string(tag) + "|4|9|" + at(tag[1] - '0'));
    }
    EXPECT_EQ(column("h2", "msg_opt || '|' || msg"), "0|secret h2");
    // The full-text index forgets hidden texts.
    EXPECT_EQ(tagsOf(db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, words({"secret"}))),
              (std::vector<std::string>{"h2"}));
    EXPECT_NO_THROW(db_.update_Msgs_Invisible(server_, kOwner, std::make_shared<TStringList>()));
    EXPECT_TRUE(autocommit());

    // A failure on the way hides none of the list, and leaves no transaction open.
    db_.execSQL("CREATE TEMP TRIGGER refuse_hide BEFORE UPDATE ON t_msg WHEN OLD.tag = 'b1' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                "test");
    const std::string refused = messageOf([&] {
        db_.update_Msgs_Invisible(server_, kOwner,
                                  std::make_shared<TStringList>(std::vector<std::string>{"h2", "b1"}));
    });
    EXPECT_EQ(refused.rfind("TSQLite_ChatDB::update_Msgs_Invisible sqlite3_reset -> ", 0), 0) << refused;
    EXPECT_TRUE(autocommit());
    EXPECT_EQ(column("h2", "msg_opt"), "0");
    db_.execSQL("DROP TRIGGER temp.refuse_hide;", "test");
    db_.update_Msgs_Invisible(server_, kOwner, std::make_shared<TStringList>(std::vector<std::string>{"h2"}));
    EXPECT_EQ(column("h2", "msg_opt"), "1");

    // Clearing a chat hides its messages only, and doing it twice changes nothing more.
    withContents("a9", kAlice, 9);
    db_.update_AllInvisible(server_, kOwner, kAlice);
    db_.update_AllInvisible(server_, kOwner, kAlice);
    EXPECT_EQ(count("FROM t_msg WHERE peer_id = 10 AND msg_opt = 1 AND msg = ''"), 4);
    EXPECT_EQ(column("b1", "msg_opt || '|' || msg"), "0|secret b1");
}

} // namespace
