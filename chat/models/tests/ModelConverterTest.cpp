// The record converters between storage rows, the engine's contact record, KELD chat messages
// (decoded by the catalogue from hand-written bodies) and the model items, and the kind rules.
#include "models/ModelConverter.h"

#include "engine/TKELDAgentPref.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "models/Call.h"
#include "models/Contact.h"
#include "models/ContactChat.h"
#include "models/Message.h"
#include "models/ZevUtility.h"
#include "storage/TSQLite_Record.h"

#include "ItemsTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

#include <memory>
#include <ostream>
#include <string>

namespace {

// The database id of the signed-in user. The converters compare it with the sender's id to tell
// own messages from received ones.
constexpr int kOwner = 1;

// An archived contact with presence 1 whose username and mail address are made from the
// lower-cased name. The checks below spell these derived values out, so "Dee" has to give the
// username "dee".
std::shared_ptr<Contact> person(int aDBID, const QString& aName, const QString& aSurname, int aPrefPf = 0)
{
    return std::make_shared<Contact>(aDBID, aName, aSurname, aName.toLower(), 1, false,
                                     aName.toLower() + "@example.org", "+39 555", false, true, aPrefPf,
                                     "2024-04-01 08:00:00.000", "2024-04-02 08:00:00.000", QString());
}

// A row of chat 42 whose last message came from aSrc. The names are the chat's own, not the
// sender's, so a test can tell which of the two a converter used.
TSQLite_Chat chatRow(int aKind, const std::string& aMsg, int aMsgOpt, int aSrc)
{
    TSQLite_Chat chat;
    chat.db_id = 42;
    chat.name = "Ada";
    chat.surname = "Lovelace";
    chat.username = "ada";
    chat.email = "ada@example.org";
    chat.phone_personal = "+39 1";
    chat.user_group = 0;
    chat.pref_pf = 0;
    chat.draft = "half a thought";
    chat.sn = 9;
    chat.src_id = aSrc;
    chat.msg = aMsg;
    chat.kind = aKind;
    chat.time_send = "2024-05-01 10:00:00.000";
    chat.msg_flag = 1 | 2;
    chat.msg_opt = aMsgOpt;
    chat.tag = "tag-9";
    chat.file_uid = "uid-9";
    chat.unread_cnt = 3;
    return chat;
}

// shownKind is separate from kind because a deleted message is shown as kind 0, whatever it was
// before.
struct ChatRowCase
{
    const char* name;
    int kind;
    const char* msg;
    int msgOpt;
    int src;
    const char* lastMessage;
    int shownKind;
    bool deleted;
};

void PrintTo(const ChatRowCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

class ChatRows : public ::testing::TestWithParam<ChatRowCase>
{
};

TEST_P(ChatRows, LastMessageTextKindAndDeletedMark)
{
    const ChatRowCase& c = GetParam();
    const TSQLite_Chat row = chatRow(c.kind, c.msg, c.msgOpt, c.src);
    const auto entry = ModelConverter::sqliteChatToContactChat(&row, kOwner, person(c.src, "Bob", "Byte"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->lastMessage(), QString::fromUtf8(c.lastMessage));
    EXPECT_EQ(entry->kind(), c.shownKind);
    EXPECT_EQ(entry->lastMessageDeleted(), c.deleted);
    EXPECT_EQ(entry->personal(), c.src == kOwner);
}

// In msgOpt, 8 marks a deleted message and 16 an edited one. Deletion wins when both are set: 8 |
// 16 gives the deleted text and kind 0, while 16 alone leaves text and kind as they are. A picture
// shows its caption behind the icon, or the word for its kind if there is none.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChatRows,
    ::testing::Values(ChatRowCase{"text", 0, "See you", 0, 5, "See you", 0, false},
                      ChatRowCase{"picture with caption", 1, "the view", 0, 5, "📸 the view", 1, false},
                      ChatRowCase{"picture without caption", 1, "", 0, kOwner, "📸 Picture", 1, false},
                      ChatRowCase{"deleted picture", 1, "the view", 8, 5, "⦸ Message deleted", 0, true},
                      ChatRowCase{"deleted file", 4, "a.pdf", 8 | 16, kOwner, "⦸ Message deleted", 0, true},
                      ChatRowCase{"deleted text", 0, "oops", 8, 5, "⦸ Message deleted", 0, true},
                      ChatRowCase{"edited text", 0, "fixed", 16, 5, "fixed", 0, false},
                      ChatRowCase{"position", 5, "", 0, 5, "📌 Position", 5, false},
                      ChatRowCase{"missed call", 50, "", 0, 5, "📞 Missed call", 50, false}));

TEST(ChatRowsWhole, EveryFieldOfTheEntry)
{
    TSQLite_Chat row = chatRow(0, "Hi", 0, 5);
    row.user_group = 1;
    const auto entry = ModelConverter::sqliteChatToContactChat(&row, kOwner, person(5, "Bob", "Byte"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->DBID(), 42);
    EXPECT_EQ(entry->displayName(), "Ada Lovelace");
    EXPECT_EQ(entry->username(), "ada");
    EXPECT_TRUE(entry->isGroup());
    // The sender's presence, 1, is not taken for the chat's: that stays unknown, -1.
    EXPECT_EQ(entry->status(), -1);
    EXPECT_EQ(entry->phone(), "+39 1");
    EXPECT_EQ(entry->draft(), "half a thought");
    // The sender by name, not display name.
    EXPECT_EQ(entry->senderName(), "Bob");
    EXPECT_EQ(entry->lastTag(), "tag-9");
    EXPECT_EQ(entry->lastAltTag(), "uid-9");
    EXPECT_EQ(entry->unread(), 3);
    EXPECT_EQ(entry->flagBits(), 3);
    EXPECT_EQ(entry->flag(), 3);
    EXPECT_EQ(entry->lastDateTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));

    // No sender known: no sender name.
    EXPECT_TRUE(ModelConverter::sqliteChatToContactChat(&row, kOwner, nullptr)->senderName().isEmpty());
    // A missing row gives no entry at all, whereas a missing sender only leaves the sender's name
    // empty.
    EXPECT_EQ(ModelConverter::sqliteChatToContactChat(nullptr, kOwner, nullptr), nullptr);
}

TEST(ChatRowsWhole, GroupEventsBecomeTheirSentence)
{
    // One affected member: DBID, name and surname.
    const TSQLite_Chat row = chatRow(21, "5$Bob$Byte", 0, 7);
    const auto sender = person(7, "Cy", "Clone");
    const auto entry = ModelConverter::sqliteChatToContactChat(&row, kOwner, sender);
    // The expected sentence comes from ZevUtility itself, so this test holds the converter to
    // passing on the right kind, name, ids and member text; it does not fix the wording.
    const QString expected = ZevUtility::getMessagePreview(21, false, QStringLiteral("Cy"), 7, kOwner,
                                                           QStringLiteral("5$Bob$Byte"));
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(entry->lastMessage(), expected);
    EXPECT_EQ(entry->kind(), 21);
}

TEST(ContactRecords, RoundTripsKeepTheBlockedBitAndEveryField)
{
    // Both bits are set, so the stored preference must be 3. A conversion that kept only the
    // blocked bit would give another number.
    const auto blocked = person(8, "Dee", "Dot", Contact::PrefBlockedBit | Contact::PrefGroupAdminBit);
    ASSERT_TRUE(blocked->blocked());

    // The converter returns a raw pointer that the caller owns, hence the unique_ptr. The way back
    // takes a shared_ptr, so the row is copied into one.
    std::unique_ptr<TSQLite_Contact> row(ModelConverter::contactToSqliteContact(blocked.get()));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->db_id, 8);
    EXPECT_EQ(row->pref_pf, 3);
    EXPECT_EQ(row->username, "dee");
    EXPECT_EQ(row->email, "dee@example.org");
    EXPECT_EQ(row->phone_personal, "+39 555");
    EXPECT_EQ(row->archived, 1);
    EXPECT_EQ(row->time_touch, "2024-04-02 08:00:00.000");
    EXPECT_EQ(row->user_group, 0);
    const auto fromRow = ModelConverter::sqliteContactToContact(std::make_shared<TSQLite_Contact>(*row));
    EXPECT_TRUE(fromRow->blocked());
    // Presence does not survive the stored row: the contact had 1 and comes back with -1.
    EXPECT_EQ(fromRow->status(), -1);
    EXPECT_EQ(fromRow->email(), "dee@example.org");
    EXPECT_TRUE(fromRow->archived());

    const auto record = ModelConverter::contactToAgentPref(blocked.get());
    EXPECT_EQ(record->GetDbId(), 8);
    EXPECT_EQ(record->GetNameUNI(), "Dee");
    EXPECT_EQ(record->GetSurnameUNI(), "Dot");
    EXPECT_EQ(record->GetUser(), "dee");
    EXPECT_EQ(record->GetMail(), "dee@example.org");
    EXPECT_EQ(record->GetUserTelPer(), "+39 555");
    EXPECT_EQ(record->GetPrefPf(), 3);
    EXPECT_EQ(record->GetUserGroup(), 0);
    const auto fromRecord = ModelConverter::agentPrefToContact(record);
    EXPECT_TRUE(fromRecord->blocked());
    EXPECT_EQ(fromRecord->username(), "dee");
    EXPECT_EQ(fromRecord->phone(), "+39 555");
    // A group member who is no contact: the same, with unknown presence, retired.
    record->SetStatus(1);
    // Both conversions read the same record, now with presence 1. The plain contact takes it over,
    // while the member reports -1 and isEliminated() but keeps the blocked bit and the names.
    const auto member = ModelConverter::agentPrefToMemberContact(record);
    EXPECT_EQ(ModelConverter::agentPrefToContact(record)->status(), 1);
    EXPECT_EQ(member->status(), -1);
    EXPECT_EQ(member->statusString(), fromRow->statusString());
    EXPECT_TRUE(member->isEliminated());
    EXPECT_FALSE(fromRecord->isEliminated());
    EXPECT_TRUE(member->blocked());
    EXPECT_EQ(member->displayName(), fromRecord->displayName());
    EXPECT_EQ(member->username(), "dee");
    EXPECT_EQ(member->phone(), "+39 555");
    EXPECT_EQ(ModelConverter::agentPrefToMemberContact(nullptr), nullptr);

    // Unblocked contacts clear the bit; groups are marked.
    const auto group =
        std::make_shared<Contact>(9, "Team", "", "", -1, true, "", "", false, false, 0, "", "", "");
    // The group was made with preferences 0, so the blocked bit must stay clear. The group mark
    // reaches both the row and the engine's record as 1.
    std::unique_ptr<TSQLite_Contact> groupRow(ModelConverter::contactToSqliteContact(group.get()));
    EXPECT_EQ(groupRow->pref_pf & Contact::PrefBlockedBit, 0);
    EXPECT_EQ(groupRow->user_group, 1);
    EXPECT_EQ(ModelConverter::contactToAgentPref(group.get())->GetUserGroup(), 1);

    TSQLite_Contact stored;
    stored.db_id = 10;
    stored.user_group = 1;
    stored.name = "  Many   Words ";
    EXPECT_TRUE(ModelConverter::sqliteContactToContact(std::make_shared<TSQLite_Contact>(stored))->isGroup());
    // Both of these hand null through as null, so callers have to test the result before using it.
    EXPECT_EQ(ModelConverter::agentPrefToContact(nullptr), nullptr);
    EXPECT_EQ(ModelConverter::contactToAgentPref(nullptr), nullptr);
}

TEST(ContactRecords, ChatEntriesFromContactsAndRecords)
{
    const auto ada = person(2, "Ada", "Lovelace");
    const auto entry = ModelConverter::contactToContactChat(ada);
    EXPECT_EQ(entry->DBID(), 2);
    // A chat without a last message has the mark 5 and an empty text.
    EXPECT_EQ(entry->flag(), 5);
    EXPECT_TRUE(entry->lastMessage().isEmpty());

    auto record = std::make_shared<TKELDAgentPref>();
    record->SetDbId(4);
    record->SetNameUNI("Zoë");
    record->SetUser("zoe");
    const auto fromRecord = ModelConverter::agentPrefToContactChat(record);
    EXPECT_EQ(fromRecord->DBID(), 4);
    // The record holds UTF-8 bytes, so the name has to be decoded as UTF-8; read as Latin-1, the ë
    // would become two characters.
    EXPECT_EQ(fromRecord->name(), QString::fromUtf8("Zoë"));
    EXPECT_EQ(fromRecord->username(), "zoe");

    EXPECT_EQ(ModelConverter::contactToContactChat(nullptr), nullptr);
    EXPECT_EQ(ModelConverter::agentPrefToContactChat(nullptr), nullptr);
}

// A received chat message as the server writes it (MsgUNI in the catalogue's Base64 form).
std::shared_ptr<TMessageKELD_CHAT> received(const std::string& aBody)
{
    // The constructor parses the body itself: Key=Value pairs separated by question marks. The
    // bodies below name only some of the fields, mostly those that their checks depend on.
    return std::make_shared<TMessageKELD_CHAT>(aBody);
}

TEST(EngineChats, LastMessageFromTheEngine)
{
    auto record = std::make_shared<TKELDAgentPref>();
    record->SetDbId(42);
    record->SetNameUNI("Server");
    record->SetSurnameUNI("Name");
    record->SetUser("srv");
    record->SetMail("srv@example.org");
    // The contact has the record's id but another name, so the checks can tell which source a
    // field came from: names and presence from the contact, the mail address from the record.
    const auto known = person(42, "Ada", "Lovelace");

    // Unread text from the peer ("Hey"), delivered but not read.
    auto message = received("DbId=42?DstID=1?RealSrcID=42?Tag=t-1?SN=3?Flag=3?Kind=0?MsgUNI=SGV5?"
                            "TimeSend=2024-05-01 10:00:00.000?File_uid=f-1");
    auto entry = ModelConverter::agentPrefAndContactToContactChat(record, message, kOwner, known);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name(), "Ada");
    EXPECT_EQ(entry->senderName(), "Ada");
    EXPECT_EQ(entry->status(), 1);
    EXPECT_EQ(entry->lastMessage(), "Hey");
    // The message counts as unread because its sender isn't the owner and its flags, 3, lack the
    // bit 4. With 7 in the next step that bit is set and the count is 0.
    EXPECT_EQ(entry->unread(), 1);
    EXPECT_FALSE(entry->personal());
    EXPECT_EQ(entry->lastTag(), "t-1");
    EXPECT_EQ(entry->lastAltTag(), "f-1");
    EXPECT_EQ(entry->email(), "srv@example.org");
    EXPECT_TRUE(entry->archived());

    // Read by the flag, or written by the owner: nothing unread.
    message = received("DbId=42?RealSrcID=42?Flag=7?Kind=0?MsgUNI=SGV5");
    EXPECT_EQ(ModelConverter::agentPrefAndContactToContactChat(record, message, kOwner, known)->unread(), 0);
    message = received("DbId=1?RealSrcID=1?Flag=1?Kind=2?MsgUNI=");
    // Flag 1 lacks the bit 4 as well, so here the count is 0 because the sender is the owner, id
    // 1.
    entry = ModelConverter::agentPrefAndContactToContactChat(record, message, kOwner, nullptr);
    EXPECT_EQ(entry->unread(), 0);
    EXPECT_TRUE(entry->personal());
    // Without a known contact the identity is the record's; a position shows its label.
    EXPECT_EQ(entry->name(), "Server");
    EXPECT_EQ(entry->username(), "srv");
    EXPECT_EQ(entry->status(), -1);
    EXPECT_EQ(entry->lastMessage(), ZevUtility::getMessagePreviewForKind(2));

    // A group never counts unread here and keeps its own names.
    record->SetUserGroup(1);
    // The sender is not the owner and bit 4 is clear, so it is the group mark that makes the count
    // 0. The known contact is still passed in, yet the record's name is used.
    message = received("DbId=42?RealSrcID=5?Flag=1?Kind=0?MsgUNI=SGV5");
    entry = ModelConverter::agentPrefAndContactToContactChat(record, message, kOwner, known);
    EXPECT_EQ(entry->unread(), 0);
    EXPECT_EQ(entry->name(), "Server");
    EXPECT_TRUE(entry->isGroup());

    // Record and message are both required; only the known contact may be null.
    EXPECT_EQ(ModelConverter::agentPrefAndContactToContactChat(record, nullptr, kOwner, known), nullptr);
    EXPECT_EQ(ModelConverter::agentPrefAndContactToContactChat(nullptr, message, kOwner, known), nullptr);
}

// Owner 1 writes to peer 42 and answers message 11. Kind and size vary; the size is held as text,
// so it can be empty or no number at all.
TSQLite_Msg msgRow(int aKind, const std::string& aFileSize)
{
    TSQLite_Msg row;
    row.peer_id = 42;
    row.sn = 12;
    row.src_id = kOwner;
    row.dst_id = 42;
    row.parent_sn = 11;
    row.tag = "tag-12";
    row.msg = "report.pdf";
    row.kind = aKind;
    row.time_send = "2024-05-01 10:00:00.000";
    row.msg_flag = 1;
    row.geopos_lat = "45.1";
    row.geopos_long = "9.2";
    row.vcard_body = "BEGIN:VCARD";
    row.file_name = "report.pdf";
    row.file_uid = "uid-12";
    row.file_size = aFileSize;
    row.file_upDate = "2024-05-01";
    row.msg_opt = 16;
    return row;
}

TEST(MessageRecords, StoredMessageBecomesTheItem)
{
    // The names and the content of the answered message are not taken from the row, so the caller
    // passes them in. The item is outgoing because the row's src_id equals the owner id.
    const auto m =
        ModelConverter::sqliteMsgToMessage(std::make_shared<TSQLite_Msg>(msgRow(4, "2048")), kOwner, "me",
                                           true, "Me Myself", "parent text", "/tmp/p", "Bob", 0, 5);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sn(), 12);
    EXPECT_EQ(m->peer(), 42);
    EXPECT_EQ(m->dst(), 42);
    EXPECT_TRUE(m->outgoing());
    EXPECT_TRUE(m->isGroup());
    EXPECT_TRUE(m->isEdited());
    EXPECT_EQ(m->role(), "4out");
    EXPECT_EQ(m->msg(), "report.pdf");
    EXPECT_EQ(m->fileSize(), 2048);
    EXPECT_EQ(m->fileUID(), "uid-12");
    EXPECT_EQ(m->fileDate(), "2024-05-01");
    EXPECT_EQ(m->vcfText(), "BEGIN:VCARD");
    EXPECT_EQ(m->latitude(), "45.1");
    EXPECT_EQ(m->parentSn(), 11);
    EXPECT_EQ(m->parentMsg(), "parent text");
    EXPECT_EQ(m->parentUser(), "Bob");
    EXPECT_EQ(m->username(), "Me Myself");
    EXPECT_EQ(m->time(), "12:00");

    // Positions and the later kinds carry their label.
    const auto position = ModelConverter::sqliteMsgToMessage(std::make_shared<TSQLite_Msg>(msgRow(5, "")), 99,
                                                             "", false, "", "", "", "", 0, -1);
    EXPECT_EQ(position->msg(), ZevUtility::getMessagePreviewForKind(5));
    // The owner passed in is 99 while the row's sender is 1, so the message now counts as
    // received.
    EXPECT_FALSE(position->outgoing());
    EXPECT_EQ(ModelConverter::sqliteMsgToMessage(nullptr, kOwner, "", false, "", "", "", "", 0, -1), nullptr);
}

TEST(MessageRecords, FileSizesEmptyHugeAndUnreadable)
{
    // The whole text must be a number that fits in 64 bits, or the size is 0: "12abc" gives 0 and
    // not 12, and the long row of nines overflows to 0. 2147483648 is one above the largest 32-bit
    // int, so it shows up a step that is too narrow.
    const struct
    {
        const char* text;
        qint64 size;
    } cases[] = {{"", 0},      {"0", 0}, {"2147483648", 2147483648LL},  {"5368709120", 5368709120LL},
                 {"12abc", 0}, {"-", 0}, {"99999999999999999999999", 0}};
    for (const auto& c : cases) {
        const auto m = ModelConverter::sqliteMsgToMessage(std::make_shared<TSQLite_Msg>(msgRow(4, c.text)),
                                                          kOwner, "", false, "", "", "", "", 0, -1);
        EXPECT_EQ(m->fileSize(), c.size) << c.text;
    }
}

TEST(MessageRecords, OutgoingChatCarriesTheRawDeliveryBits)
{
    const auto m = std::make_shared<Message>(
        0, 0, QString::fromUtf8("Ciao è"), "tag-x", -1, 42, kOwner, 42, 1 | 2 | 4, false, "", 0, "", "", "",
        "me", "2024-05-01T10:00:00.250", true, false, "Me", "", "", "", "", "", 0, -1);
    m->setTimeDeliv("2024-05-01 10:00:01.000");
    // The mark 1 and the bits 7 differ, so the check on Flag below can show which of them was
    // sent. Sending the mark would lose the other bits.
    ASSERT_EQ(m->flag(), 1); // the displayed mark: read

    const auto chat = ModelConverter::messageToKeldChat(m.get());
    ASSERT_NE(chat, nullptr);
    // Through the wire form and back.
    const TMessageKELD_CHAT wire(chat->Encode());
    EXPECT_EQ(wire.Flag.get(), 7);
    EXPECT_EQ(wire.MsgUNI.get(), "Ciao \xC3\xA8");
    // On the wire DbId names the sender, here the owner, although the item's peer is 42.
    EXPECT_EQ(wire.DbId.get(), kOwner);
    EXPECT_EQ(wire.RealSrcID.get(), kOwner);
    EXPECT_EQ(wire.DstID.get(), 42);
    EXPECT_EQ(wire.SN.get(), 0);
    EXPECT_EQ(wire.Tag.get(), "tag-x");
    EXPECT_EQ(wire.Kind.get(), 0);
    // The send time is rewritten from the T form to the space form with its milliseconds kept; the
    // read time, which was never set, becomes an empty text.
    EXPECT_EQ(wire.TimeSend.get(), "2024-05-01 10:00:00.250");
    EXPECT_EQ(wire.TimeDeliv.get(), "2024-05-01 10:00:01.000");
    EXPECT_EQ(wire.TimeRead.get(), "");
    EXPECT_EQ(ModelConverter::messageToKeldChat(nullptr), nullptr);
}

TSQLite_Call callRow()
{
    TSQLite_Call row;
    row.req_id = 77;
    row.src_id = 5;
    row.dst_ids = "1, 5";
    row.conf_name = "room-77";
    row.conf_title = "Weekly";
    row.video_enable = 1;
    row.outcome = 2;
    row.time_start = "2024-05-01 10:00:00.000";
    row.time_end = "2024-05-01 10:01:40.000";
    return row;
}

TEST(CallRecords, StoredCallsWithAndWithoutAPeer)
{
    const TSQLite_Call row = callRow();
    const auto peer = person(5, "Bob", "Byte");
    const auto owner = person(kOwner, "Me", "Myself");
    // The participants go in as raw pointers, so the shared pointers above must keep owner and
    // peer alive while the conversion reads them.
    const auto call = ModelConverter::sqliteCallToCall(&row, peer, {owner.get(), peer.get()}, false);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->displayName(), "Bob Byte");
    EXPECT_EQ(call->reqID(), 77);
    EXPECT_EQ(call->callOutcome(), 2);
    EXPECT_EQ(call->srcID(), 5);
    EXPECT_EQ(call->confName(), "room-77");
    EXPECT_EQ(call->confTitle(), "Weekly");
    EXPECT_TRUE(call->isVideoEnabled());
    EXPECT_FALSE(call->isPersonal());
    // The length is worked out from the row's two moments: 10:01:40 minus 10:00:00 is 100 seconds.
    EXPECT_EQ(call->duration(), "00:01:40");
    EXPECT_TRUE(call->isGroupCall());

    // An unknown peer: the "?" contact, and the call keeps its own fields.
    const auto orphan = ModelConverter::sqliteCallToCall(&row, nullptr, {}, true);
    ASSERT_NE(orphan, nullptr);
    ASSERT_NE(orphan->sharedContact(), nullptr);
    EXPECT_EQ(orphan->sharedContact()->name(), "?");
    EXPECT_EQ(orphan->sharedContact()->surname(), "?");
    EXPECT_EQ(orphan->reqID(), 77);
    EXPECT_EQ(orphan->confName(), "room-77");
    EXPECT_EQ(orphan->duration(), "00:01:40");
    EXPECT_TRUE(orphan->isPersonal());
    // Two such calls stay two entries.
    TSQLite_Call other = callRow();
    other.req_id = 78;
    EXPECT_NE(ModelConverter::sqliteCallToCall(&other, nullptr, {}, true)->reqID(), orphan->reqID());
    EXPECT_EQ(ModelConverter::sqliteCallToCall(nullptr, peer, {}, false), nullptr);
}

TEST(CallRecords, CallBackToItsRow)
{
    const TSQLite_Call row = callRow();
    const auto peer = person(5, "Bob", "Byte");
    const auto owner = person(kOwner, "Me", "Myself");
    // The null entry in the middle must be skipped and not written as an empty place: the ids come
    // back as "1, 5", in the order of the list.
    const auto call = ModelConverter::sqliteCallToCall(&row, peer, {owner.get(), nullptr, peer.get()}, false);
    const auto back = ModelConverter::callToSqliteCall(call);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->dst_ids, "1, 5");
    EXPECT_EQ(back->req_id, 77);
    EXPECT_EQ(back->src_id, 5);
    EXPECT_EQ(back->conf_name, "room-77");
    EXPECT_EQ(back->conf_title, "Weekly");
    EXPECT_EQ(back->video_enable, 1);
    EXPECT_EQ(back->outcome, 2);
    EXPECT_EQ(back->time_start, "2024-05-01 10:00:00.000");
    EXPECT_EQ(back->time_end, "2024-05-01 10:01:40.000");
    // The duration column is left at the row's default, although the call itself can tell its
    // length from start and end.
    EXPECT_EQ(back->duration, TSQLite_Call().duration);

    // A call in progress has no end yet.
    const auto running = std::make_shared<Call>(peer);
    // Only the start is set, in the T and Z form, and it is stored in the space form. An end that
    // was never set becomes an empty text, as does an empty participant list.
    running->setTimeStart("2024-05-01T10:00:00Z");
    const auto runningRow = ModelConverter::callToSqliteCall(running);
    EXPECT_EQ(runningRow->time_start, "2024-05-01 10:00:00.000");
    EXPECT_EQ(runningRow->time_end, "");
    EXPECT_EQ(runningRow->dst_ids, "");
}

TEST(KindRules, DateTimesForTheDatabase)
{
    // A readable text ends as UTC with three fraction digits. A missing time becomes midnight, .5
    // becomes .500 and .123456 is cut to .123. An offset is subtracted: 01:00:00.500 at -03:30 is
    // 04:30:00.500. 24:00 rolls over to the next day, while minute 61 or month 13 gives an empty
    // text.
    const struct
    {
        const char* text;
        const char* stored;
    } cases[] = {
        {"2024-05-01T10:00:00.123Z", "2024-05-01 10:00:00.123"},
        {"2024-05-01T10:00:00", "2024-05-01 10:00:00.000"},
        // An offset is applied: ten o'clock two hours east is eight o'clock UTC.
        {"2024-05-01T10:00:00+02:00", "2024-05-01 08:00:00.000"},
        {"2024-05-01T01:00:00.500-03:30", "2024-05-01 04:30:00.500"},
        {"2024-05-01T23:30:00+02:00", "2024-05-01 21:30:00.000"},
        {"2024-05-01T23:30:00-02:00", "2024-05-02 01:30:00.000"},
        {"2024-05-01T10:00:00.5Z", "2024-05-01 10:00:00.500"},
        {"2024-05-01T10:00:00.123456", "2024-05-01 10:00:00.123"},
        {"2024-05-01T10:00", "2024-05-01 10:00:00.000"},
        {"2024-05-01T24:00:00", "2024-05-02 00:00:00.000"},
        {"2024-05-01", "2024-05-01 00:00:00.000"},
        {"2024-05-01T10:61:00", ""},
        {"2024-13-01T10:00:00", ""},
        // Stored texts come back unchanged.
        {"2024-05-01 10:00:00.123", "2024-05-01 10:00:00.123"},
        {"not a date", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelConverter::toDbDateTime(std::string(c.text)), c.stored) << c.text;
        EXPECT_EQ(ModelConverter::toDbDateTime(QString::fromUtf8(c.text)), c.stored) << c.text;
    }
}

// A text without a zone is UTC: a time that the local clock skips when summer time starts is
// still a time (it was stored empty).
TEST(KindRules, AZonelessTimeInTheLocalSummerTimeGapIsKept)
{
    // This is kept apart from the value, because qgetenv returns an empty array both for an unset
    // variable and for an empty one.
    const bool zoneSet = qEnvironmentVariableIsSet("TZ");
    const QByteArray former = qgetenv("TZ");
    // Central European time, with summer time from the last Sunday in March. On 31 March 2024 the
    // clock goes from 02:00 straight to 03:00, so 02:30 doesn't exist locally.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    EXPECT_EQ(ModelConverter::toDbDateTime(std::string("2024-03-31T02:30:00")), "2024-03-31 02:30:00.000");
    EXPECT_EQ(ModelConverter::toDbDateTime(std::string("2024-03-31 02:30:00.250")), "2024-03-31 02:30:00.250");
    // The offset in the text decides, not the local zone: 02:30 minus two hours is 00:30 UTC.
    EXPECT_EQ(ModelConverter::toDbDateTime(std::string("2024-03-31T02:30:00+02:00")), "2024-03-31 00:30:00.000");
    // The chats list reads the stored moments the same way.
    const QDateTime gap(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC);
    EXPECT_EQ(ZevUtility::readUtc(QStringLiteral("2024-03-31 02:30:00.000")), gap);
    EXPECT_EQ(ZevUtility::readUtc(QStringLiteral("2024-03-31T02:30")), gap);
    EXPECT_EQ(ZevUtility::readUtc(QStringLiteral("2024-03-31 24:00:00")),
              QDateTime(QDate(2024, 4, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(ZevUtility::readUtc(QStringLiteral("2024-03-31T02:30:00Z")), gap);
    EXPECT_FALSE(ZevUtility::readUtc(QStringLiteral("2024-03-31 02:61:00")).isValid());
    // The former zone has to come back, or later tests in the same process would run in this one.
    // The checks above are EXPECT and not ASSERT, so a failing one doesn't return before this
    // point.
    if (zoneSet)
        qputenv("TZ", former);
    else
        qunsetenv("TZ");
    // Without this second call the C library could go on using the zone set above.
    tzset();
}

TEST(KindRules, WireKindsAndKindClasses)
{
    // Wire kind 1 is a file, and the extension decides the item's kind: mp4 gives 2, wav and mp3
    // give 3, jpg and png give 1, and svg, pdf or no extension give 4. Wire 2, 3 and 4 become 5, 6
    // and 7; the name doesn't matter for 2, so x.jpg is still 5. The other kinds listed pass
    // unchanged.
    const struct
    {
        int wire;
        const char* file;
        int kind;
    } cases[] = {{0, "", 0},         {1, "clip.mp4", 2},  {1, "voice.wav", 3}, {1, "song.mp3", 3},
                 {1, "logo.svg", 4}, {1, "photo.jpg", 1}, {1, "shot.png", 1},  {1, "report.pdf", 4},
                 {1, "noext", 4},    {2, "x.jpg", 5},     {3, "card.vcf", 6},  {4, "", 7},
                 {10, "", 10},       {23, "", 23}};
    for (const auto& c : cases) {
        EXPECT_EQ(ModelConverter::dbKindToMessageKind(c.wire, c.file), c.kind) << c.wire << " " << c.file;
    }
    // The range runs past both ends of each class, so the borders are checked too: 0 and 5 are no
    // file kinds, 19 and 27 no group events.
    for (int kind = -1; kind <= 60; ++kind) {
        EXPECT_EQ(ModelConverter::isFileKind(kind), kind >= 1 && kind <= 4) << kind;
        EXPECT_EQ(ModelConverter::isGroupEventKind(kind), kind >= 20 && kind <= 26) << kind;
    }
}

} // namespace
