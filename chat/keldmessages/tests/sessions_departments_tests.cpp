// Device sessions (the token record, the session message both ways, the duplicate-sign-in notice)
// and departments, with their shared hand-over lists.
#include "catalogue_test_support.h"

#include "base/TObjectList.h"
#include "keldcodec/zev_base_cipher.h"
#include "keldmessages/Departments.h"
#include "keldmessages/DeviceSessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using M = message_parameter;

// Must stay above kDefaultToken, which is built from it at start-up: within one source file such
// objects are initialised from top to bottom.
const std::string E7 = "1970-01-01 00-00";
const std::string kDefaultToken = "-1$$$" + E7 + "$0$$$$" + E7 + "$" + E7 + "$0";

// Kind 7 keeps minutes only.
KeldTimePoint minuteTime(int aOffsetMinutes)
{
    // The base is a whole number of minutes, 2025-08-22 14:05 UTC, so nothing is lost in a text
    // without seconds. Multiplying by 10,000,000 turns seconds into ticks of 100 nanoseconds,
    // which needs the 64-bit literals. An offset of -60 gives 13:05 and 3 gives 14:08.
    return KeldTimePoint(KeldTicks((1755871500LL + aOffsetMinutes * 60LL) * 10'000'000));
}

// The order is the record's order on the wire, where values have no names and are told apart by
// position alone. The token is at index 2, which the tests below rely on.
std::vector<AccessorProbe> probes(msg_device_token& r)
{
    message_serializer& s = r.FSerializer;
    return {probe(s, "user_id", r.user_id),
            probe(s, "device_id", r.device_id),
            probe(s, "token", r.token),
            probe(s, "expire", r.expire),
            probe(s, "ctype", r.ctype),
            probe(s, "last_ip", r.last_ip),
            probe(s, "os", r.os),
            probe(s, "packet", r.packet),
            probe(s, "date_start", r.date_start),
            probe(s, "last_login", r.last_login),
            probe(s, "flag", r.flag)};
}

// SessList is missing on purpose: its accessor is a list of records and not a single value, so the
// tests compare its elements separately.
std::vector<AccessorProbe> probes(TMessageKELD_MANAGE_SESSION& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Cookie", m.Cookie), probe(s, "OpType", m.OpType),
            probe(s, "OpResult", m.OpResult), probe(s, "DeviceID", m.DeviceID)};
}

std::vector<AccessorProbe> probes(TMessageKELD_UPDATE_DUPLICATE& m)
{
    return {probe(m.FSerializer, "TotAgent", m.TotAgent), probe(m.FSerializer, "ListIP", m.ListIP)};
}

// Positions count here too: company_name is at index 5, which the copy test uses to find its
// expected text.
std::vector<AccessorProbe> probes(msg_department& r)
{
    message_serializer& s = r.FSerializer;
    return {probe(s, "id", r.id),   probe(s, "name", r.name),     probe(s, "company_id", r.company_id),
            probe(s, "opt", r.opt), probe(s, "permit", r.permit), probe(s, "company_name", r.company_name)};
}

std::vector<AccessorProbe> probes(TMessageKELD_DEP_REPLY& m)
{
    return {probe(m.FSerializer, "DbId", m.DbId), probe(m.FSerializer, "Cookie", m.Cookie)};
}

// A record holding awkward values (times to the minute), the token kept.
msg_device_token awkwardToken()
{
    // Passing true makes the record keep its token, so it can play the sender's side.
    msg_device_token record(true);
    // This has to come before the three assignments below, because it also fills the time fields,
    // with values that need not fall on a whole minute.
    setAllAwkward(probes(record));
    record.expire = minuteTime(0);
    record.date_start = minuteTime(-60);
    record.last_login = minuteTime(3);
    return record;
}

void expectSameTokenRecordButToken(msg_device_token& expected, msg_device_token& actual)
{
    std::vector<AccessorProbe> e = probes(expected);
    std::vector<AccessorProbe> a = probes(actual);
    for (std::size_t i = 0; i < e.size(); ++i) {
        // The token is skipped since the two sides differ there by design: the sender may hold
        // one, the received record must read empty, which is checked after the loop.
        if (e[i].name != "token") {
            a[i].expectSameAs(e[i]);
        }
    }
    EXPECT_EQ(actual.token.get(), "");
}

TEST(DeviceToken, WritesItsDefaultsAndDeclaresItsFieldsInOrder)
{
    // The choice of keeping the token must affect neither the written defaults nor the declared
    // fields, so both variants go through the same checks.
    for (bool keep : {false, true}) {
        msg_device_token record(keep);
        EXPECT_EQ(record.Encode(), kDefaultToken);
        expectDeclaredInOrder(record.FSerializer, {{"user_id", M::mptInt},
                                                   {"device_id", M::mptString},
                                                   {"token", M::mptString},
                                                   {"expire", M::mptTimeMinutes},
                                                   {"ctype", M::mptInt},
                                                   {"last_ip", M::mptString},
                                                   {"os", M::mptString},
                                                   {"packet", M::mptString},
                                                   {"date_start", M::mptTimeMinutes},
                                                   {"last_login", M::mptTimeMinutes},
                                                   {"flag", M::mptInt}});
    }
    msg_device_token kept(true);
    expectAccessorsInOrderAndBound(probes(kept));
}

TEST(DeviceToken, RecordsReadFromATextWithholdTheirTokenAndSoDoTheirCopies)
{
    msg_device_token sent = awkwardToken();
    const std::string text = sent.Encode();
    // awkwardText(2) belongs to the token because that is its index among the probes. Searching
    // for its beginning is enough, and a later character may have been escaped.
    EXPECT_NE(text.find(awkwardText(2).substr(0, 8)), std::string::npos) << "a kept token is written";

    msg_device_token received(text);
    expectSameTokenRecordButToken(sent, received);
    // Stored but never read or written again.
    EXPECT_EQ(received.FSerializer.find_parameter("token")->string_value.get(), "");
    const std::string again = received.Encode();
    std::vector<std::string> values;
    split_string(values, again, "$");
    // Encoding a received record again must still give 11 values. If the withheld token were left
    // out instead of written empty, every value after it would move one place and be read as
    // another field.
    ASSERT_EQ(values.size(), 11u);
    EXPECT_EQ(values[2], "");

    // The source lives on the heap so that it can be destroyed before its copy is read. A copy
    // still bound to the source's storage would then fail, most clearly under a sanitiser.
    auto source =
        std::make_unique<msg_device_token>("7$dev$secret-token$" + E7 + "$2$$$$" + E7 + "$" + E7 + "$0");
    msg_device_token copy(*source);
    source.reset();
    EXPECT_EQ(copy.token.get(), "");
    EXPECT_EQ(copy.device_id.get(), "dev");
    // Only the token is gone from the original text; the two "$" around its empty place remain.
    EXPECT_EQ(copy.Encode(), "7$dev$$" + E7 + "$2$$$$" + E7 + "$" + E7 + "$0");

    // A literal goes to the text constructor, not to the bool one.
    msg_device_token literal("9$d$t$" + E7 + "$0$$$$" + E7 + "$" + E7 + "$0");
    EXPECT_EQ(literal.user_id.get(), 9);
    // A character pointer converts to bool by a built-in conversion, which C++ prefers to building
    // a string. Without a constructor that catches it, this call would yield a default record, and
    // user_id would be -1 instead of 9.
    msg_device_token fromCharPointer("9$d$t$1970-01-01 00-00$0$$$$1970-01-01 00-00$1970-01-01 00-00$0");
    EXPECT_EQ(fromCharPointer.user_id.get(), 9);
    EXPECT_EQ(fromCharPointer.token.get(), "");
}

TEST(ManageSession, RequestAsTheClientSendsIt)
{
    TMessageKELD_MANAGE_SESSION fresh;
    // This message separates items with "!" and name from value with "%", leaving "=" free to
    // stand unescaped as the mark of an empty list.
    EXPECT_EQ(fresh.Encode(), "Cookie%!DbId%-1!DeviceID%!OpResult%!OpType%-1!SessList%=");
    expectDeclaredInOrder(fresh.FSerializer, {{"DbId", M::mptInt},
                                              {"Cookie", M::mptString},
                                              {"OpType", M::mptInt},
                                              {"SessList", M::mptString},
                                              {"OpResult", M::mptString},
                                              {"DeviceID", M::mptString}});
    expectAccessorsInOrderAndBound(probes(fresh));
    // SessList's accessor is the record list and stands between OpType and OpResult.
    EXPECT_LT(static_cast<const void*>(&fresh.OpType), static_cast<const void*>(&fresh.SessList));
    // Later members of a class lie at higher addresses, so the two comparisons fix the position of
    // SessList, which the probes leave out.
    EXPECT_LT(static_cast<const void*>(&fresh.SessList), static_cast<const void*>(&fresh.OpResult));

    TMessageKELD_MANAGE_SESSION request;
    request.DbId = 42;
    request.Cookie = "ck";
    request.OpType = MANAGE_SESSION_END_DEVICE;
    request.DeviceID = "dev-7!%";
    const std::string body = request.Encode();
    // In the device id "!" becomes "__B.B__" and "%" becomes "__R.R__", as those two characters
    // separate items in this message.
    EXPECT_EQ(body, "Cookie%ck!DbId%42!DeviceID%dev-7__B.B____R.R__!OpResult%!OpType%3!SessList%=");
    // Encoding a second time gives the same body, so the first call leaves nothing behind that
    // would be added again.
    EXPECT_EQ(request.Encode(), body);
    EXPECT_EQ(request.FSerializer.get_string("SessList"), "=");
}

TEST(ManageSession, ReceivedSessionsKeepTheServersOrderAndTheirValues)
{
    // One record by hand: "$" inside values escaped by the record, "!" and "%" by the message.
    const std::string record =
        "7$dev__S.S__1$secret$2025-08-22 14-05$2$10.0.0.1$Lin__B.B__ux__R.R____Z.Z__$1.0$"
        "2025-08-22 13-05$2025-08-22 14-08$4";
    // The items are not sorted by name here, and decoding still finds them: the order matters on
    // writing, not on reading.
    TMessageKELD_MANAGE_SESSION one("OpType%1!SessList%" + record + "!OpResult%done");
    EXPECT_EQ(one.OpType.get(), 1);
    EXPECT_EQ(one.OpResult.get(), "done");
    ASSERT_EQ(one.SessList.get().size(), 1u);
    msg_device_token& session = one.SessList.get()[0];
    EXPECT_EQ(session.user_id.get(), 7);
    EXPECT_EQ(session.device_id.get(), "dev$1");
    EXPECT_EQ(session.token.get(), "");
    EXPECT_EQ(session.expire.get(), minuteTime(0));
    EXPECT_EQ(session.ctype.get(), 2);
    EXPECT_EQ(session.last_ip.get(), "10.0.0.1");
    // Two layers are undone: the message restores "!" and "%", the record restores "~", which
    // would otherwise end the record.
    EXPECT_EQ(session.os.get(), "Lin!ux%~");
    EXPECT_EQ(session.date_start.get(), minuteTime(-60));
    EXPECT_EQ(session.last_login.get(), minuteTime(3));
    EXPECT_EQ(session.flag.get(), 4);

    TMessageKELD_MANAGE_SESSION reply;
    // The ids are deliberately unsorted, so a list that sorted its records would fail the
    // comparison by index.
    for (int id : {3, 1, 2}) {
        msg_device_token token = awkwardToken();
        token.user_id = id;
        reply.SessList.get().push_back(token);
    }
    const std::string three = reply.Encode();
    // Three records need two "~" between them. Finding exactly two also shows that no "~" from a
    // value got through unescaped.
    EXPECT_EQ(std::count(three.begin(), three.end(), '~'), 2) << three;
    TMessageKELD_MANAGE_SESSION received(three);
    ASSERT_EQ(received.SessList.get().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        expectSameTokenRecordButToken(reply.SessList.get()[i], received.SessList.get()[i]);
    }
    // The serializer's own text for SessList is still the empty mark: the records went into the
    // body without being stored there.
    EXPECT_EQ(reply.FSerializer.get_string("SessList"), "=");

    // Awkward message fields round-trip beside the records.
    TMessageKELD_MANAGE_SESSION sent;
    setAllAwkward(probes(sent));
    sent.SessList.get().push_back(awkwardToken());
    TMessageKELD_MANAGE_SESSION back(sent.Encode());
    expectAllSame(probes(sent), probes(back));
    ASSERT_EQ(back.SessList.get().size(), 1u);
}

TEST(ManageSession, EmptyFormsGiveNoSessionAndMalformedListsAreRefused)
{
    for (const char* body : {"SessList%=", "SessList%", "OpType%4", "", "--"}) {
        SCOPED_TRACE(body);
        // The braces matter: with round brackets this line would declare a function taking a
        // string called body, not a message.
        TMessageKELD_MANAGE_SESSION message{std::string(body)};
        EXPECT_TRUE(message.SessList.get().empty());
        TObjectList<msg_device_token*> handOver(message.SessList.get(), true);
        EXPECT_EQ(handOver.Count(), 0);
    }
    // Two records that differ by a single "$": the first has the required 11 values, the second
    // 10.
    const std::string eleven = "1$d$t$" + E7 + "$0$$$$" + E7 + "$" + E7 + "$0";
    const std::string ten = "1$d$t$" + E7 + "$0$$$" + E7 + "$" + E7 + "$0";
    // Too few values, too many, and three lists with a stray "~". Such a "~" creates an empty
    // record beside the good one, and an empty record has the wrong number of values, so the whole
    // list is refused.
    for (const std::string& list : {ten, eleven + "$5", eleven + "~", "~" + eleven, eleven + "~~" + eleven}) {
        SCOPED_TRACE(list);
        expect_zev([&] { TMessageKELD_MANAGE_SESSION message("SessList%" + list); }, 4,
                   "The number of parameters is not correct");
        // The same lists in hex must fail in the same way, which shows that both messages apply
        // the same rule to their records.
        expect_zev([&] { TMessageKELD_UPDATE_DUPLICATE message("SessList=" + keld_to_hex(list)); }, 4,
                   "The number of parameters is not correct");
    }
    // Replacing the leading "1" by "x" keeps the count at 11, so the failure comes from reading
    // user_id as a number.
    EXPECT_THROW(TMessageKELD_MANAGE_SESSION("SessList%x" + eleven.substr(1)), std::invalid_argument);
}

TEST(UpdateDuplicate, SessionsTravelHexCodedTheEmptyMarkIncluded)
{
    TMessageKELD_UPDATE_DUPLICATE fresh;
    // The empty mark "=" is itself hex-coded, and its character code is 3d. No escape is needed,
    // as hex digits contain no separator.
    EXPECT_EQ(fresh.Encode(), "ListIP=?SessList=3d?TotAgent=0");
    expectDeclaredInOrder(fresh.FSerializer,
                          {{"TotAgent", M::mptInt}, {"ListIP", M::mptString}, {"SessList", M::mptString}});
    expectAccessorsInOrderAndBound(probes(fresh));
    // Unlike the session message, which stores "=", this one holds an empty text in its serializer
    // while still writing 3d.
    EXPECT_EQ(fresh.FSerializer.get_string("SessList"), "");

    // The fourth form carries the mark escaped but not hex-coded; it counts as empty too.
    for (const char* body : {"SessList=3d", "ListIP=1.2.3.4", "SessList=", "SessList=__U.U__", ""}) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(TMessageKELD_UPDATE_DUPLICATE(body).SessList.get().empty());
    }

    // "1$d$$1970-01-01 00-00$0$$$$1970-01-01 00-00$1970-01-01 00-00$0" hex-coded by hand.
    const std::string hex = "3124642424313937302d30312d30312030302d303024302424242431393730"
                            "2d30312d30312030302d303024313937302d30312d30312030302d30302430";
    TMessageKELD_UPDATE_DUPLICATE one("TotAgent=2?ListIP=10.0.0.1__S.S__10.0.0.2?SessList=" + hex);
    EXPECT_EQ(one.TotAgent.get(), 2);
    EXPECT_EQ(one.ListIP.get(), "10.0.0.1$10.0.0.2");
    ASSERT_EQ(one.SessList.get().size(), 1u);
    EXPECT_EQ(one.SessList.get()[0].user_id.get(), 1);
    EXPECT_EQ(one.SessList.get()[0].device_id.get(), "d");
    // The record was written without a token, so withholding it changes nothing and the hex comes
    // back identical. Only the item order differs from the input, as TotAgent moves to the end.
    EXPECT_EQ(one.Encode(), "ListIP=10.0.0.1__S.S__10.0.0.2?SessList=" + hex + "?TotAgent=2");

    TMessageKELD_UPDATE_DUPLICATE sent;
    setAllAwkward(probes(sent));
    sent.SessList.get().push_back(awkwardToken());
    sent.SessList.get().push_back(awkwardToken());
    TMessageKELD_UPDATE_DUPLICATE received(sent.Encode());
    expectAllSame(probes(sent), probes(received));
    ASSERT_EQ(received.SessList.get().size(), 2u);
    // Checks the second record, which would be damaged if the separator between records were lost
    // in the hex step.
    expectSameTokenRecordButToken(sent.SessList.get()[1], received.SessList.get()[1]);
}

TEST(DeviceToken, SharedHandOverListOutlivesItsMessage)
{
    auto message = std::make_unique<TMessageKELD_MANAGE_SESSION>("OpType%1!SessList%1$a$t$" + E7 + "$0$$$$" +
                                                                 E7 + "$" + E7 + "$0~2$b$t$" + E7 + "$0$$$$" +
                                                                 E7 + "$" + E7 + "$0");
    // The list is filled while the message still exists, and the message is destroyed on the next
    // line. The reads that follow therefore prove that the list holds records of its own.
    auto handOver = std::make_shared<TObjectList<msg_device_token*>>(message->SessList.get(), true);
    message.reset();
    ASSERT_EQ(handOver->Count(), 2);
    EXPECT_EQ(handOver->Get(0)->device_id.get(), "a");
    EXPECT_EQ(handOver->Get(1)->device_id.get(), "b");
    EXPECT_EQ(handOver->Get(1)->token.get(), "");
    handOver.reset(); // the sanitised build's leak check fails the test if a record survives
}

// Six values with five "$" between them; the name and the company name are empty, so the text ends
// in a separator.
const std::string kDefaultDepartment = "-1$$-1$0$0$";

TEST(Department, RecordWritesItsDefaultsAndRoundTrips)
{
    msg_department record;
    EXPECT_EQ(record.Encode(), kDefaultDepartment);
    expectDeclaredInOrder(record.FSerializer, {{"id", M::mptInt},
                                               {"name", M::mptBase64String},
                                               {"company_id", M::mptInt},
                                               {"opt", M::mptInt},
                                               {"permit", M::mptInt},
                                               {"company_name", M::mptString}});
    expectAccessorsInOrderAndBound(probes(record));

    msg_department sent;
    setAllAwkward(probes(sent));
    msg_department received(sent.Encode());
    expectAllSame(probes(sent), probes(received));
    msg_department copy(received);
    // Changing the copy must leave the original alone, so the two cannot share storage for their
    // values.
    copy.company_name = "other";
    EXPECT_EQ(received.company_name.get(), awkwardText(5));
}

TEST(Departments, ACompanyNameHoldingEverySeparatorRoundTrips)
{
    TMessageKELD_DEP_REPLY fresh;
    EXPECT_EQ(fresh.Encode(), "Cookie%!DbId%-1!DepList%=");
    expectDeclaredInOrder(fresh.FSerializer,
                          {{"DbId", M::mptInt}, {"Cookie", M::mptString}, {"DepList", M::mptString}});
    expectAccessorsInOrderAndBound(probes(fresh));
    EXPECT_EQ(fresh.FSerializer.get_string("DepList"), "");

    // Written by hand: "R&D" in Base64, the company name escaped by the record for the levels and
    // by the message for "!" and "%".
    const std::string company = "A$B\xA7"
                                "C~D\xA3"
                                "E!F%G?H=I";
    // The record escapes "$", the byte A7, "~" and the byte A3; the message then escapes "!" and
    // "%". "?" and "=" separate nothing here and stay as they are. The one bare "~" divides the
    // two departments.
    const std::string body =
        "Cookie%!DbId%-1!DepList%3$UiZE$1$0$0$A__S.S__B__P.P__C__Z.Z__D__E.E__E__B.B__F__R.R__"
        "G?H=I~4$$1$2$-3$";
    TMessageKELD_DEP_REPLY reply(body);
    ASSERT_EQ(reply.DepList.get().size(), 2u);
    msg_department& first = reply.DepList.get()[0];
    EXPECT_EQ(first.id.get(), 3);
    EXPECT_EQ(first.name.get(), "R&D");
    EXPECT_EQ(first.company_id.get(), 1);
    EXPECT_EQ(first.company_name.get(), company);
    EXPECT_EQ(reply.DepList.get()[1].id.get(), 4);
    EXPECT_EQ(reply.DepList.get()[1].permit.get(), -3);
    // The items were written in sorted order to begin with, so encoding must reproduce the body
    // exactly.
    EXPECT_EQ(reply.Encode(), body);

    TMessageKELD_DEP_REPLY sent;
    setAllAwkward(probes(sent));
    for (int id : {9, 8, 7}) {
        msg_department department;
        setAllAwkward(probes(department));
        // The id is set after the awkward values, which would otherwise overwrite it.
        department.id = id;
        sent.DepList.get().push_back(department);
    }
    const std::string three = sent.Encode();
    TMessageKELD_DEP_REPLY received(three);
    expectAllSame(probes(sent), probes(received));
    ASSERT_EQ(received.DepList.get().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        expectAllSame(probes(sent.DepList.get()[i]), probes(received.DepList.get()[i]));
    }
    EXPECT_EQ(sent.FSerializer.get_string("DepList"), "");

    auto handOver = std::make_shared<TObjectList<msg_department*>>(received.DepList.get(), true);
    EXPECT_EQ(handOver->Count(), 3);
    // The third entry is 7, so the hand-over list keeps the message's order 9, 8, 7.
    EXPECT_EQ(handOver->Get(2)->id.get(), 7);
}

TEST(Departments, EmptyFormsGiveNoDepartmentAndMalformedListsAreRefused)
{
    for (const char* body : {"DepList%=", "DepList%", "DbId%5", ""}) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(TMessageKELD_DEP_REPLY(body).DepList.get().empty());
    }
    // A stray "~" at either end, a record of five values and one of seven. The third list is
    // wrapped in std::string because the elements of this braced list must share one type.
    for (const std::string& list : {kDefaultDepartment + "~", "~" + kDefaultDepartment,
                                    std::string("1$$2$0$0"), kDefaultDepartment + "$x"}) {
        SCOPED_TRACE(list);
        expect_zev([&] { TMessageKELD_DEP_REPLY reply("DepList%" + list); }, 4,
                   "The number of parameters is not correct");
    }
    // The count of six is right, so it is the id "one" that fails, as text that is no number.
    EXPECT_THROW(TMessageKELD_DEP_REPLY("DepList%one$$-1$0$0$"), std::invalid_argument);
}

} // namespace
