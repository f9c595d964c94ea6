// Chat synchronisation: the two records, the request with its flag records and the reply with
// its delivery records, and the shared hand-over list.
#include "catalogue_test_support.h"

#include "base/TObjectList.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/KeldRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using M = message_parameter;

const std::string E6 = "1970-01-01 00:00:00.000Z";
const std::string S = "\xA7";

std::vector<AccessorProbe> probes(msg_keld_chat_sync_small& r)
{
    return {probe(r.FSerializer, "sn", r.sn), probe(r.FSerializer, "msg_flag", r.msg_flag)};
}

// The sync record's fields declared on a serializer of its format: the record holds its values
// itself and must read and write its text as this serializer does.
std::unique_ptr<message_serializer> syncRecordSerializer()
{
    auto serializer = std::make_unique<message_serializer>(
        keld_record_serializer(8, keld_levels_in_order({1, 0, 2, 3}), true));
    keld_fields::positions declared_fields{*serializer};
    MSG_KELD_CHAT_SYNC_FIELDS(KELD_DECLARE_AT);
    return serializer;
}

// A probe of one held member: bound means that what it holds is what the serializer's field of
// its name reads from the record's text, and what that field writes is what the member reads.
template <typename T>
AccessorProbe probe(msg_keld_chat_sync& record, const char* name,
                    keld_fields::held<T> msg_keld_chat_sync::*member)
{
    keld_fields::held<T>& value = record.*member;
    AccessorProbe p;
    p.name = name;
    p.address = &value;
    p.setAwkward = [&value](std::size_t i) { value = awkwardValue<T>(i, value.get()); };
    p.expectSameAs = [&value, name](const AccessorProbe& other) {
        EXPECT_EQ(other.name, name);
        EXPECT_TRUE(static_cast<const keld_fields::held<T>*>(other.address)->get() == value.get()) << name;
    };
    p.expectBoundToField = [&record, &value, member, name]() {
        const T written = awkwardValue<T>(7, value.get());
        value = written;
        const std::unique_ptr<message_serializer> serializer = syncRecordSerializer();
        serializer->decode(record.Encode());
        EXPECT_TRUE(serializerValue<T>(*serializer, name) == written) << name << " writes another field";
        serializerValue<T>(*serializer, name) = awkwardValue<T>(8, written);
        const msg_keld_chat_sync read(serializer->encode());
        EXPECT_TRUE((read.*member).get() == serializerValue<T>(*serializer, name))
            << name << " reads another field";
    };
    return p;
}

std::vector<AccessorProbe> probes(msg_keld_chat_sync& r)
{
    using R = msg_keld_chat_sync;
    return {probe(r, "sn", &R::sn),
            probe(r, "src_id", &R::src_id),
            probe(r, "dst_id", &R::dst_id),
            probe(r, "tag", &R::tag),
            probe(r, "time_send", &R::time_send),
            probe(r, "time_deliv", &R::time_deliv),
            probe(r, "time_read", &R::time_read),
            probe(r, "msg_flag", &R::msg_flag)};
}

std::vector<AccessorProbe> probes(TMessageKELD_CHAT_SYNC_REQ& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId),           probe(s, "Cookie", m.Cookie),
            probe(s, "SNSendMax", m.SNSendMax), probe(s, "SNRecvMax", m.SNRecvMax),
            probe(s, "SNList", m.SNList),       probe(s, "TagList", m.TagList)};
}

msg_keld_chat_sync_small smallRecord(int sn, int flag)
{
    msg_keld_chat_sync_small record;
    record.sn = sn;
    record.msg_flag = flag;
    return record;
}

// Kind-6 times must come out in UTC whatever the process's zone; the tests run in a zone five
// hours east of it.
class ChatSync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        hadZone_ = zone != nullptr;
        if (hadZone_) {
            savedZone_ = zone;
        }
        setenv("TZ", "XYZ-5", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadZone_) {
            setenv("TZ", savedZone_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadZone_ = false;
    std::string savedZone_;
};

TEST_F(ChatSync, RecordsWriteTheirDefaultsAndDeclareTheirFieldsInOrder)
{
    msg_keld_chat_sync_small small;
    EXPECT_EQ(small.Encode(), "-1%0");
    expectDeclaredInOrder(small.FSerializer, {{"sn", M::mptInt}, {"msg_flag", M::mptInt}});
    expectAccessorsInOrderAndBound(probes(small));

    msg_keld_chat_sync sync;
    EXPECT_EQ(sync.Encode(), "-1" + S + "-1" + S + "-1" + S + S + E6 + S + E6 + S + E6 + S + "0");
    EXPECT_EQ(sync.Encode(), syncRecordSerializer()->encode());
    expectAccessorsInOrderAndBound(probes(sync));
}

// The sync record holds its values without a serializer; every text, read or refused, comes out
// as the serializer of its fields has it: the same values and text back, or the same error.
TEST_F(ChatSync, SyncRecordReadsAndWritesItsTextAsItsSerializerDoes)
{
    const std::string T1 = "2025-08-22 14:05:09.123Z";
    const std::string escapedTag = "a__S.S__b__P.P__c__Z.Z__d__E.E__e!f%g";
    const std::vector<std::string> texts = {
        "5" + S + "10" + S + "20" + S + "t1" + S + T1 + S + E6 + S + E6 + S + "4",
        "-5" + S + "0" + S + "2147483647" + S + escapedTag + S + E6 + S + T1 + S + T1 + S + "-2147483648",
        "5" + S + "10" + S + "20" + S + S + E6 + S + E6 + S + E6 + S + "0", // empty tag
        "5" + S + "10" + S + "20" + S + "__S.S__" + S + E6 + S + E6 + S + E6 + S + "0",
        // A time in another form, read by the general reading.
        "5" + S + "10" + S + "20" + S + "t" + S + "2025-08-22 14:05:09Z" + S + E6 + S + E6 + S + "0",
        "",                                                                           // no value at all
        "5" + S + "10" + S + "20" + S + "t" + S + E6 + S + E6 + S + E6,               // seven
        "5" + S + "10" + S + "20" + S + "t" + S + E6 + S + E6 + S + E6 + S + "0" + S, // nine
        "x" + S + "10" + S + "20" + S + "t" + S + E6 + S + E6 + S + E6 + S + "0",
        "5" + S + "99999999999" + S + "20" + S + "t" + S + E6 + S + E6 + S + E6 + S + "0",
        "5" + S + "10" + S + "20" + S + "t" + S + "2025-13-40 14:05:09.123Z" + S + E6 + S + E6 + S + "0",
        "5" + S + "10" + S + "20" + S + "t" + S + E6 + S + "not a time" + S + E6 + S + "0",
        "5" + S + "10" + S + "20" + S + "t" + S + E6 + S + E6 + S + E6 + S + "",
        "5 " + S + "+10" + S + " 20" + S + "t" + S + E6 + S + E6 + S + E6 + S + "7x",
    };
    // What a reading gave: the text written back, or the error's kind, text and code.
    const auto outcome = [](const std::function<std::string()>& read) -> std::string {
        try {
            return "read: " + read();
        } catch (const zev_exception& e) {
            return "zev " + std::to_string(e.code()) + ": " + e.what();
        } catch (const std::exception& e) {
            return std::string(typeid(e).name()) + ": " + e.what();
        }
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string held = outcome([&] { return msg_keld_chat_sync(text).Encode(); });
        const std::string serialized = outcome([&] {
            const std::unique_ptr<message_serializer> serializer = syncRecordSerializer();
            serializer->decode(text);
            return serializer->encode();
        });
        EXPECT_EQ(held, serialized);
    }

    // Awkward values written by the record read back into the serializer's fields, and the
    // other way round.
    msg_keld_chat_sync sent;
    setAllAwkward(probes(sent));
    const std::unique_ptr<message_serializer> serializer = syncRecordSerializer();
    serializer->decode(sent.Encode());
    EXPECT_EQ(serializer->encode(), sent.Encode());
    msg_keld_chat_sync received(serializer->encode());
    expectAllSame(probes(sent), probes(received));
}

TEST_F(ChatSync, RecordsRoundTripThroughTheirTextAndCopyIndependently)
{
    msg_keld_chat_sync sent;
    setAllAwkward(probes(sent));
    msg_keld_chat_sync received(sent.Encode());
    expectAllSame(probes(sent), probes(received));

    auto source = std::make_unique<msg_keld_chat_sync>(sent.Encode());
    msg_keld_chat_sync copy(*source);
    copy.tag = "mine";
    EXPECT_EQ(source->tag.get(), awkwardText(3));
    source.reset();
    EXPECT_EQ(copy.tag.get(), "mine");
    EXPECT_EQ(copy.sn.get(), received.sn.get());

    msg_keld_chat_sync_small small(smallRecord(-7, 3).Encode());
    EXPECT_EQ(small.sn.get(), -7);
    EXPECT_EQ(small.msg_flag.get(), 3);
}

TEST_F(ChatSync, RequestDefaultsAndFlagRecordsTravelAsTheFormatSays)
{
    TMessageKELD_CHAT_SYNC_REQ request;
    EXPECT_EQ(request.Encode(),
              "Cookie=?DbId=-1?SNFlagList=__U.U__?SNList=__U.U__?SNRecvMax=-1?SNSendMax=-1?TagList=__U.U__");
    expectDeclaredInOrder(request.FSerializer, {{"DbId", M::mptInt},
                                                {"Cookie", M::mptString},
                                                {"SNSendMax", M::mptInt},
                                                {"SNRecvMax", M::mptInt},
                                                {"SNList", M::mptHexItemIntList, "$"},
                                                {"TagList", M::mptHexItemStringList, "$"},
                                                {"SNFlagList", M::mptString}});
    expectAccessorsInOrderAndBound(probes(request));

    // The fresh body read over other values gives the defaults back: empty hex lists, no record.
    TMessageKELD_CHAT_SYNC_REQ fresh;
    TMessageKELD_CHAT_SYNC_REQ filled;
    setAllAwkward(probes(filled));
    filled.SNFlagList.get().push_back(smallRecord(5, 0));
    filled.Decode(fresh.Encode());
    expectAllSame(probes(fresh), probes(filled));
    EXPECT_TRUE(filled.SNFlagList.get().empty());

    TMessageKELD_CHAT_SYNC_REQ withRecords;
    withRecords.SNFlagList.get().push_back(smallRecord(5, 0));
    withRecords.SNFlagList.get().push_back(smallRecord(6, 2));
    withRecords.TagList = std::vector<std::string>{"a", "b$"};
    const std::string body = withRecords.Encode();
    EXPECT_NE(body.find("?SNFlagList=5%0!6%2?"), std::string::npos) << body;
    EXPECT_NE(body.find("?TagList=61__S.S__6224"), std::string::npos) << body;
    // Encoding works on a copy: the same text twice, and the message's own field stays empty.
    EXPECT_EQ(withRecords.Encode(), body);
    EXPECT_EQ(withRecords.FSerializer.get_string("SNFlagList"), "");
    EXPECT_EQ(withRecords.SNFlagList.get().size(), 2u);
}

TEST_F(ChatSync, RequestRoundTripsWithAwkwardValuesAndRecordLists)
{
    struct Case
    {
        std::vector<std::pair<int, int>> records;
    };
    for (const Case& c : {Case{{}}, Case{{{5, 0}}}, Case{{{5, 0}, {6, 2}, {-1, 2147483647}}}}) {
        SCOPED_TRACE(c.records.size());
        TMessageKELD_CHAT_SYNC_REQ sent;
        setAllAwkward(probes(sent));
        for (auto [sn, flag] : c.records) {
            sent.SNFlagList.get().push_back(smallRecord(sn, flag));
        }
        TMessageKELD_CHAT_SYNC_REQ received;
        received.SNFlagList.get().push_back(smallRecord(99, 99)); // replaced by decoding
        received.Decode(sent.Encode());
        expectAllSame(probes(sent), probes(received));
        ASSERT_EQ(received.SNFlagList.get().size(), c.records.size());
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(received.SNFlagList.get()[i].sn.get(), c.records[i].first);
            EXPECT_EQ(received.SNFlagList.get()[i].msg_flag.get(), c.records[i].second);
        }
    }
}

// Two records whose tags hold every level separator and both alternate-alphabet separators,
// written by hand: the record escapes the levels, the reply escapes "!" and "%".
const std::string kTag = "a$b\xA7"
                         "c~d\xA3"
                         "e!f%g";
const std::string kTwoRecordReply =
    "ChatList%5" + S + "10" + S + "20" + S + "a__S.S__b__P.P__c__Z.Z__d__E.E__e__B.B__f__R.R__g" + S +
    "2025-08-22 14:05:09.123Z" + S + E6 + S + E6 + S + "4" + "~" + "6" + S + "-1" + S + "7" + S + S + E6 + S +
    "2025-08-22 14:05:10.123Z" + S + E6 + S + "0";

TEST_F(ChatSync, ReplyWithSeparatorsInItsTagsRoundTrips)
{
    TMessageKELD_CHAT_SYNC_REPLY reply(kTwoRecordReply);
    std::vector<msg_keld_chat_sync>& records = reply.ChatList.get();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].sn.get(), 5);
    EXPECT_EQ(records[0].src_id.get(), 10);
    EXPECT_EQ(records[0].dst_id.get(), 20);
    EXPECT_EQ(records[0].tag.get(), kTag);
    EXPECT_EQ(records[0].time_send.get(), sampleTime(0));
    EXPECT_EQ(records[0].time_deliv.get(), keld_epoch);
    EXPECT_EQ(records[0].msg_flag.get(), 4);
    EXPECT_EQ(records[1].sn.get(), 6);
    EXPECT_EQ(records[1].tag.get(), "");
    EXPECT_EQ(records[1].time_deliv.get(), sampleTime(1));

    EXPECT_EQ(reply.Encode(), kTwoRecordReply);

    TMessageKELD_CHAT_SYNC_REPLY again(reply.Encode());
    ASSERT_EQ(again.ChatList.get().size(), 2u);
    expectAllSame(probes(records[0]), probes(again.ChatList.get()[0]));
    expectAllSame(probes(records[1]), probes(again.ChatList.get()[1]));
}

TEST_F(ChatSync, ReplyListsKeepTheServersOrderAndEmptyFormsGiveNoRecord)
{
    for (const char* body : {"", "ChatList%=", "ChatList%", "Other%1"}) {
        SCOPED_TRACE(body);
        TMessageKELD_CHAT_SYNC_REPLY reply{std::string(body)};
        EXPECT_TRUE(reply.ChatList.get().empty());
        EXPECT_EQ(reply.Encode(), "ChatList%=");
    }

    TMessageKELD_CHAT_SYNC_REPLY reply("");
    for (int sn : {3, 1, 2}) {
        msg_keld_chat_sync record;
        record.sn = sn;
        reply.ChatList.get().push_back(record);
    }
    const std::string three = reply.Encode();
    EXPECT_EQ(std::count(three.begin(), three.end(), '~'), 2);
    TMessageKELD_CHAT_SYNC_REPLY received(three);
    ASSERT_EQ(received.ChatList.get().size(), 3u);
    EXPECT_EQ(received.ChatList.get()[0].sn.get(), 3);
    EXPECT_EQ(received.ChatList.get()[1].sn.get(), 1);
    EXPECT_EQ(received.ChatList.get()[2].sn.get(), 2);

    reply.ChatList.get().resize(1);
    const std::string one = reply.Encode();
    EXPECT_EQ(one.find('~'), std::string::npos) << one;
}

// A reply of the one list item with nothing escaped is read from the body as it stands; with
// another item beside it, or an escaped tag, through the serializer. Both give the same records.
TEST_F(ChatSync, ReplyReadInPlaceAndThroughTheSerializerAgree)
{
    const std::string list = "5" + S + "10" + S + "20" + S + "t1" + S + "2025-08-22 14:05:09.123Z" + S + E6 +
                             S + E6 + S + "4" + "~" + "6" + S + "-1" + S + "7" + S + S + E6 + S +
                             "2025-08-22 14:05:10.123Z" + S + E6 + S + "0";
    TMessageKELD_CHAT_SYNC_REPLY inPlace("ChatList%" + list);
    for (const std::string& body : {"Other%1!ChatList%" + list, "ChatList%" + list + "!Other%1"}) {
        SCOPED_TRACE(body);
        TMessageKELD_CHAT_SYNC_REPLY general(body);
        ASSERT_EQ(general.ChatList.get().size(), 2u);
        ASSERT_EQ(inPlace.ChatList.get().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            expectAllSame(probes(inPlace.ChatList.get()[i]), probes(general.ChatList.get()[i]));
        }
        EXPECT_EQ(general.Encode(), inPlace.Encode());
    }
    EXPECT_EQ(inPlace.Encode(), "ChatList%" + list);
}

TEST_F(ChatSync, ReplyWithAMalformedRecordListIsNotBuilt)
{
    const std::string seven = "1" + S + "2" + S + "3" + S + "t" + S + E6 + S + E6 + S + "0";
    const std::string eight = seven + S + E6;
    for (const std::string& list : {eight + "~", "~" + eight, eight + "~~" + eight, seven, eight + S + "0"}) {
        expect_zev([&] { TMessageKELD_CHAT_SYNC_REPLY reply("ChatList%" + list); }, 4,
                   "The number of parameters is not correct");
    }
    EXPECT_THROW(TMessageKELD_CHAT_SYNC_REPLY("ChatList%x" + eight.substr(1)), std::invalid_argument);
}

TEST_F(ChatSync, SharedHandOverListOutlivesTheReplyAndFreesItsRecords)
{
    auto reply = std::make_unique<TMessageKELD_CHAT_SYNC_REPLY>(kTwoRecordReply);
    auto handOver = std::make_shared<const std::vector<msg_keld_chat_sync>>(reply->ChatList.get());
    std::shared_ptr<const std::vector<msg_keld_chat_sync>> secondHolder = handOver;
    reply->ChatList.get()[1].sn = 60; // the hand-over holds copies of its own
    reply.reset();

    ASSERT_EQ(handOver->size(), 2u);
    EXPECT_EQ((*handOver)[0].tag.get(), kTag);
    EXPECT_EQ((*handOver)[1].sn.get(), 6);
    EXPECT_EQ(&(*secondHolder)[1], &(*handOver)[1]);
    EXPECT_EQ((*secondHolder)[0].sn.get(), 5);

    // The last release deletes the records; the leak checker of the sanitised build fails the
    // test otherwise.
    handOver.reset();
    secondHolder.reset();
}

} // namespace
