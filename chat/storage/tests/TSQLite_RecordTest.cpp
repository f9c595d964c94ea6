// The row records' text form, comparison and copies. The expected texts are written by hand from
// the form: fields in position order joined by "$", texts with "$", 0xA7, "~" and 0xA3 escaped.
#include "storage/TSQLite_Record.h"

#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using storage_test::messageOf;

// The contact part has 24 items, and the other tests build on that count: 23 items are one short,
// and a chat text is these 24 followed by 10 of its own.
const std::string kDefaultContactText = "-1$-1$-1$$$$$$$$$-1$$$$0$0$$$$0$0$0$0";

// Fixes the position and default of the fields: ids start at -1, texts empty, counters and flags
// 0. A field moved or added in Encode shows up here first, while a round trip would still pass if
// Decode moved along with it.
TEST(RecordTextForm, DefaultRecordsEncodeAsWrittenByHand)
{
    EXPECT_EQ(TSQLite_Server().Encode(), "-1$$$+00:00");
    // The call's text ends in a separator after its last field, duration; the other four records
    // end on the field itself.
    EXPECT_EQ(TSQLite_Call().Encode(), "-1$-1$-1$-1$$$$-1$0$0$$$0$");
    EXPECT_EQ(TSQLite_Contact().Encode(), kDefaultContactText);
    EXPECT_EQ(TSQLite_Chat().Encode(), kDefaultContactText + "$$0$-1$$0$$0$$$0");
    EXPECT_EQ(TSQLite_Msg().Encode(), "-1$-1$-1$-1$-1$-1$-1$-1$$$0$$$$0$$$$$$$$$$$$$0");
}

// Encodes filled records, decodes them into fresh ones and compares. Fields that a record's
// IsEqual skips need a check of their own next to it.
TEST(RecordTextForm, FilledRecordsRoundTripWithNonAsciiText)
{
    TSQLite_Contact contact;
    contact.server_id = 3;
    contact.owner_id = 7;
    contact.db_id = 42;
    contact.username = "françois";
    // The UTF-8 forms of "£" (0xC2 0xA3) and "ç" (0xC3 0xA7) end in bytes the text form escapes,
    // so these names pass through the escaping as well as "$" and "~".
    contact.name = "Zoë £ $ ~";
    contact.surname = "Ünal";
    contact.company = "Société Générale";
    contact.department_id = -1;
    // Beyond 32 bits, so reading the item back through an int would lose it; the next field covers
    // a negative value.
    contact.time_last_update = 1700000000123LL;
    contact.time_last_group_update = -5;
    contact.time_touch = "2026-12-26 10:00:00.000";
    contact.pref_pf = 3;
    contact.eliminated = 1;

    TSQLite_Contact contactBack;
    contactBack.Decode(contact.Encode());
    EXPECT_TRUE(contactBack.IsEqual(&contact));
    EXPECT_EQ(contactBack.name, "Zoë £ $ ~");
    EXPECT_EQ(contactBack.time_last_update, 1700000000123LL);

    TSQLite_Msg message;
    message.server_id = 1;
    message.owner_id = 7;
    message.peer_id = 42;
    message.sn = 1001;
    message.src_id = 42;
    message.dst_id = 7;
    message.tag = "tag-ç";
    message.msg = "Ça va? 日本語 $1 ~ §";
    message.kind = 1;
    message.file_name = "reçu.pdf";
    message.file_size = "2048";
    message.msg_flag = 1610612744;
    message.msg_opt = 16;
    TSQLite_Msg messageBack;
    messageBack.Decode(message.Encode());
    EXPECT_TRUE(messageBack.IsEqual(&message));
    EXPECT_EQ(messageBack.msg, message.msg);

    TSQLite_Call call;
    call.server_id = 1;
    call.owner_id = 7;
    call.req_id = 99;
    // A "$" inside the list must be escaped, or it would add an item and shift conf_title and the
    // fields after it.
    call.dst_ids = "4$5";
    call.conf_title = "Réunion";
    call.video_enable = 1;
    call.outcome = 4;
    TSQLite_Call callBack;
    callBack.Decode(call.Encode());
    EXPECT_TRUE(callBack.IsEqual(&call));
    // Checked by itself because IsEqual of a call leaves server_id out.
    EXPECT_EQ(callBack.server_id, 1);

    TSQLite_Server server;
    server.id = 5;
    server.system_id = "sys-€";
    server.address = "tls://chat.example:443";
    server.tz = "+05:30";
    TSQLite_Server serverBack;
    serverBack.Decode(server.Encode());
    EXPECT_TRUE(serverBack.IsEqual(&server));

    TSQLite_Chat chat;
    // The cast assigns the contact part alone; the chat's own fields are filled below.
    static_cast<TSQLite_Contact&>(chat) = contact;
    chat.draft = "brouillon ç";
    chat.sn = 12;
    chat.src_id = 42;
    chat.msg = "dernière $";
    chat.kind = 0;
    chat.msg_flag = 4;
    chat.tag = "t1";
    chat.unread_cnt = 9;
    TSQLite_Chat chatBack;
    chatBack.Decode(chat.Encode());
    EXPECT_TRUE(chatBack.IsEqual(&chat));
    // The chat's IsEqual passes over draft, so a lost draft would go unnoticed without this line.
    EXPECT_EQ(chatBack.draft, "brouillon ç");
}

TEST(RecordTextForm, SeparatorsInTextsAreEscapedBytewiseAndRestored)
{
    TSQLite_Contact contact;
    contact.name = "A$B";
    contact.surname = "ç"; // 0xC3 0xA7: its trailing byte is a separator byte
    const std::string text = contact.Encode();
    // Both items are matched with the separators around them: "A$B" becomes "A__S.S__B", and "ç"
    // keeps its byte 0xC3 while 0xA7 becomes "__P.P__". The hex escape ends at the underscore; a
    // hex digit there would be read as part of it.
    EXPECT_NE(text.find("$A__S.S__B$\xC3__P.P__$"), std::string::npos) << text;

    TSQLite_Contact back;
    back.Decode(text);
    EXPECT_EQ(back.name, "A$B");
    EXPECT_EQ(back.surname, "ç");
}

TEST(RecordTextForm, MarkersAlreadyInATextAreNotThemselvesEscaped)
{
    TSQLite_Server server;
    // "__Z.Z__" is what Encode writes for "~". Encode lets it through unchanged and Decode turns
    // it into "~", so a text holding a marker comes back different from what went in.
    server.address = "a__Z.Z__b";
    TSQLite_Server back;
    back.Decode(server.Encode());
    EXPECT_EQ(back.address, "a~b");
}

TEST(RecordTextForm, NumberItemsAreReadAsTheirLeadingNumberOrZero)
{
    TSQLite_Server server;
    server.Decode("12abc$x$y$z");
    EXPECT_EQ(server.id, 12);
    // The same object held 12 before, so 0 shows that the item was assigned and not skipped.
    server.Decode("abc$x$y$z");
    EXPECT_EQ(server.id, 0);
    server.Decode("$x$y$z");
    EXPECT_EQ(server.id, 0);
    EXPECT_EQ(server.system_id, "x");
    EXPECT_EQ(server.tz, "z");
}

TEST(RecordTextForm, ItemsBeyondTheFieldCountAreIgnored)
{
    TSQLite_Server server;
    // Six items for four fields: the first four are read and the rest dropped. A chat is stricter
    // and refuses a surplus item.
    server.Decode("1$a$b$c$extra$more");
    EXPECT_EQ(server.id, 1);
    EXPECT_EQ(server.tz, "c");
}

TEST(RecordTextForm, CallTextDecodesWithAndWithoutItsTrailingSeparator)
{
    TSQLite_Call call;
    // Thirteen fields and a trailing separator, the form Encode writes. The text without that
    // separator is accepted too; with twelve items duration is missing and the body is refused.
    call.Decode("1$2$3$4$d$n$t$1$4$0$s$e$60$");
    EXPECT_EQ(call.duration, 60);
    EXPECT_EQ(call.time_end, "e");
    TSQLite_Call withoutTrailing;
    withoutTrailing.Decode("1$2$3$4$d$n$t$1$4$0$s$e$61");
    EXPECT_EQ(withoutTrailing.duration, 61);
    // The call's message has a space before the count, which the other records' messages lack.
    EXPECT_EQ(messageOf([] { TSQLite_Call().Decode("1$2$3$4$d$n$t$1$4$0$s$e"); }),
              "ERROR in TSQLite_Call.Decode(): [1$2$3$4$d$n$t$1$4$0$s$e]: 12");
}

// One refused body with the exact exception text expected for it; record is the label printed when
// the case fails.
struct RefusedBody
{
    const char* record;
    std::function<void(const std::string&)> decode;
    std::string body;
    std::string message;
};

TEST(RecordTextForm, RefusedBodiesGiveTheRecordsOwnTextsAndChangeNoField)
{
    // Each lambda decodes into a new temporary, so no case sees what an earlier one left behind.
    const auto contact = [](const std::string& body) { TSQLite_Contact().Decode(body); };
    const auto chat = [](const std::string& body) { TSQLite_Chat().Decode(body); };
    const auto msg = [](const std::string& body) { TSQLite_Msg().Decode(body); };
    const auto call = [](const std::string& body) { TSQLite_Call().Decode(body); };
    const auto server = [](const std::string& body) { TSQLite_Server().Decode(body); };
    const std::string twentyThree = "1$2$3$4$5$6$7$8$9$10$11$12$13$14$15$16$17$18$19$20$21$22$23";
    // An empty body has a message without a count. A chat reads its contact part first, so a body
    // too short for that part is refused under the contact's name; with the 24 contact items
    // present, the chat refuses under its own.
    const std::vector<RefusedBody> cases = {
        {"contact empty", contact, "", "ERROR in TSQLite_Contact.Decode(): body too short"},
        {"contact short", contact, twentyThree,
         "ERROR in TSQLite_Contact.Decode(): [" + twentyThree + "]:23"},
        {"chat empty", chat, "", "ERROR in TSQLite_Contact.Decode(): body too short"},
        {"chat short of contact", chat, twentyThree,
         "ERROR in TSQLite_Contact.Decode(): [" + twentyThree + "]:23"},
        {"chat with contact only", chat, kDefaultContactText,
         "ERROR in TSQLite_Chat.Decode(): [" + kDefaultContactText + "]:24"},
        {"msg empty", msg, "", "ERROR in TSQLite_Msg.Decode(): body too short"},
        {"msg short", msg, "a$b", "ERROR in TSQLite_Msg.Decode(): [a$b]:2"},
        {"call empty", call, "", "ERROR in TSQLite_Call.Decode(): body too short"},
        {"server empty", server, "", "ERROR in TSQLite_Server.Decode(): body too short"},
        {"server short", server, "1$a$b", "ERROR in TSQLite_Server.Decode(): [1$a$b]:3"},
    };
    for (const RefusedBody& refused : cases)
        EXPECT_EQ(messageOf([&] { refused.decode(refused.body); }), refused.message) << refused.record;

    // Three items where four are needed: id would have become 1 and address "b", so the count is
    // tested before the first assignment.
    TSQLite_Server kept;
    kept.id = 8;
    kept.address = "kept";
    EXPECT_NE(messageOf([&] { kept.Decode("1$a$b"); }), "<none>");
    EXPECT_EQ(kept.id, 8);
    EXPECT_EQ(kept.address, "kept");
}

TEST(RecordTextForm, ContactReadsTheContactPartOfAChatTextWhileAChatRefusesAnExtraItem)
{
    TSQLite_Chat chat;
    chat.db_id = 42;
    chat.name = "Ana";
    chat.unread_cnt = 5;
    TSQLite_Contact contact;
    // The contact takes the first 24 of the chat's 34 items and ignores the other 10.
    contact.Decode(chat.Encode());
    EXPECT_EQ(contact.db_id, 42);
    EXPECT_EQ(contact.name, "Ana");

    // Refused for its 35 items, after the contact part has been assigned.
    TSQLite_Chat target;
    const std::string body = chat.Encode() + "$extra";
    EXPECT_EQ(messageOf([&] { target.Decode(body); }), "ERROR in TSQLite_Chat.Decode(): [" + body + "]:35");
    // After a refusal a chat can be half changed: db_id is already 42, while unread_cnt stays 0
    // although the body says 5.
    EXPECT_EQ(target.db_id, 42);
    EXPECT_EQ(target.unread_cnt, 0);
}

TEST(RecordComparison, ComparesFieldsOfTheSameClassOnly)
{
    TSQLite_Msg msg;
    TSQLite_Call call;
    TSQLite_Contact contact;
    TSQLite_Chat chat;
    EXPECT_TRUE(TSQLite_Msg().IsEqual(&msg));
    EXPECT_TRUE(TSQLite_Call().IsEqual(&call));
    EXPECT_TRUE(TSQLite_Server().IsEqual(std::make_unique<TSQLite_Server>().get()));
    EXPECT_FALSE(msg.IsEqual(&call));
    EXPECT_FALSE(msg.IsEqual(nullptr));
    // A chat is a contact, but a contact is no chat.
    chat.unread_cnt = 3;
    // The argument must be of the receiver's class or derived from it, so swapping the two sides
    // can change the answer.
    EXPECT_TRUE(contact.IsEqual(&chat));
    EXPECT_FALSE(chat.IsEqual(&contact));

    TSQLite_Msg changed;
    changed.file_downDate = "x";
    EXPECT_FALSE(msg.IsEqual(&changed));
}

TEST(RecordComparison, CallIgnoresServerIdAndChatIgnoresDraftAndOption)
{
    TSQLite_Call call;
    TSQLite_Call otherServer;
    otherServer.server_id = 9;
    EXPECT_TRUE(call.IsEqual(&otherServer));
    // server_id still differs here, so the result turns on owner_id alone.
    otherServer.owner_id = 9;
    EXPECT_FALSE(call.IsEqual(&otherServer));

    TSQLite_Chat chat;
    TSQLite_Chat other;
    other.draft = "draft";
    other.msg_opt = 1;
    EXPECT_TRUE(chat.IsEqual(&other));
    other.file_uid = "f";
    EXPECT_FALSE(chat.IsEqual(&other));
    // The contact part counts as well: one differing contact field makes two chats unequal.
    TSQLite_Chat otherContact;
    otherContact.eliminated = 1;
    EXPECT_FALSE(chat.IsEqual(&otherContact));
}

TEST(RecordCopies, CloneCopiesTheTextFormFieldsAndCopyConstructorEverything)
{
    TSQLite_Chat chat;
    chat.db_id = 4;
    chat.draft = "d";
    chat.unread_cnt = 2;
    chat.msg_opt = 17;
    // Cloning through a contact reference must still give a whole chat, which the cast below
    // confirms. Clone returns a plain pointer that the caller has to delete, hence the unique_ptr.
    const std::unique_ptr<TSQLite_Contact> clone(static_cast<const TSQLite_Contact&>(chat).Clone());
    auto* clonedChat = dynamic_cast<TSQLite_Chat*>(clone.get());
    ASSERT_NE(clonedChat, nullptr);
    EXPECT_EQ(clonedChat->Encode(), chat.Encode());
    // msg_opt is no part of the text form, so the clone has the default 0 where the copy
    // constructor keeps 17.
    EXPECT_EQ(clonedChat->msg_opt, 0);
    EXPECT_EQ(TSQLite_Chat(chat).msg_opt, 17);

    TSQLite_Contact contact;
    contact.username = "u";
    const std::unique_ptr<TSQLite_Contact> contactClone(contact.Clone());
    EXPECT_TRUE(contactClone->IsEqual(&contact));
    EXPECT_EQ(dynamic_cast<TSQLite_Chat*>(contactClone.get()), nullptr);
}

// The blocked bit has the value 2: 1 becomes 3, and clearing it gives 1 again with the lowest bit
// kept. Blocking twice stays at 3, so the bit is set and neither added nor toggled.
TEST(RecordFlags, SetBlockedChangesOnlyTheBlockedBit)
{
    TSQLite_Contact contact;
    contact.pref_pf = 1;
    contact.SetBlocked(true);
    EXPECT_EQ(contact.pref_pf, 3);
    contact.SetBlocked(true);
    EXPECT_EQ(contact.pref_pf, 3);
    contact.SetBlocked(false);
    EXPECT_EQ(contact.pref_pf, 1);
}

} // namespace
