// The server's call reply, the outcome of the invitations as a record in a hex-coded field, and
// the stop of a call both ways.
#include "catalogue_test_support.h"

#include "keldmessages/CallReplies.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using M = message_parameter;

std::vector<AccessorProbe> probes(TMessageKELD_CALL_REPLY& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "Result", m.Result),       probe(s, "ReqId", m.ReqId),
            probe(s, "Room", m.Room),           probe(s, "IsCallReqResp", m.IsCallReqResp),
            probe(s, "ResultMsg", m.ResultMsg), probe(s, "ResultUni", m.ResultUni)};
}

std::vector<AccessorProbe> probes(msg_keld_agent_call_join& r)
{
    message_serializer& s = r.FSerializer;
    return {probe(s, "JoinResult", r.JoinResult), probe(s, "ReqId", r.ReqId),
            probe(s, "Conference", r.Conference)};
}

std::vector<AccessorProbe> probes(TMessageKELD_STOP_CALL& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Cookie", m.Cookie), probe(s, "InvRes", m.InvRes),
            probe(s, "ForceClient", m.ForceClient), probe(s, "RequestID", m.RequestID)};
}

const char* const kDefaultReplyBody = "IsCallReqResp=1?ReqId=-1?Result=0?ResultMsg=?ResultUni=?Room=";

TEST(CallReply, DefaultsFieldsAndAwkwardRoundTrip)
{
    TMessageKELD_CALL_REPLY fresh;
    EXPECT_EQ(fresh.Encode(), kDefaultReplyBody);
    expectDeclaredInOrder(fresh.FSerializer, {{"Result", M::mptInt},
                                              {"ReqId", M::mptInt},
                                              {"Room", M::mptString},
                                              {"IsCallReqResp", M::mptInt},
                                              {"ResultMsg", M::mptString},
                                              {"ResultUni", M::mptBase64String}});
    expectAccessorsInOrderAndBound(probes(fresh));

    TMessageKELD_CALL_REPLY sent;
    setAllAwkward(probes(sent));
    TMessageKELD_CALL_REPLY received(sent.Encode());
    expectAllSame(probes(sent), probes(received));
}

TEST(CallReply, ServerRepliesReadAsSent)
{
    // Accepted, for a post-invite.
    TMessageKELD_CALL_REPLY accepted("Result=0?ReqId=41?Room=r__S.S__9?IsCallReqResp=0");
    EXPECT_EQ(accepted.Result.get(), cjrAccepted);
    EXPECT_EQ(accepted.ReqId.get(), 41);
    EXPECT_EQ(accepted.Room.get(), "r$9");
    EXPECT_EQ(accepted.IsCallReqResp.get(), 0);

    // Refused with its reason in Base64; without IsCallReqResp it answers a call request.
    TMessageKELD_CALL_REPLY refused("Result=7?ReqId=42?ResultUni=w6ggdW4gcmlmaXV0bw__U.U____U.U__");
    EXPECT_EQ(refused.Result.get(), cjrRefusedWithReason);
    EXPECT_EQ(refused.ResultUni.get(), "\xC3\xA8 un rifiuto");
    EXPECT_EQ(refused.IsCallReqResp.get(), 1);
    EXPECT_EQ(refused.Room.get(), "");

    EXPECT_THROW(TMessageKELD_CALL_REPLY("Result=busy"), std::invalid_argument);
}

TEST(StopCall, SentStopCarriesTheSessionAndTheCurrentCall)
{
    TMessageKELD_STOP_CALL fresh;
    EXPECT_EQ(fresh.Encode(), "Cookie=?DbId=-1?ForceClient=0?InvRes=0?RequestID=-1");
    expectDeclaredInOrder(fresh.FSerializer, {{"DbId", M::mptInt},
                                              {"Cookie", M::mptString},
                                              {"InvRes", M::mptInt},
                                              {"ForceClient", M::mptBool},
                                              {"RequestID", M::mptInt}});
    expectAccessorsInOrderAndBound(probes(fresh));

    TMessageKELD_STOP_CALL stop;
    stop.DbId = 12;
    stop.Cookie = "c?k=1";
    stop.RequestID = -1;
    EXPECT_EQ(stop.Encode(), "Cookie=c__A.A__k__U.U__1?DbId=12?ForceClient=0?InvRes=0?RequestID=-1");
}

TEST(StopCall, ReceivedStopReadsItsReasonAndAwkwardValuesRoundTrip)
{
    TMessageKELD_STOP_CALL received("DbId=-1?InvRes=9?ForceClient=1?RequestID=17");
    EXPECT_EQ(received.DbId.get(), -1);
    EXPECT_EQ(received.InvRes.get(), cjrAllUnreachable);
    EXPECT_TRUE(received.ForceClient.get());
    EXPECT_EQ(received.RequestID.get(), 17);
    EXPECT_EQ(received.Cookie.get(), "");

    TMessageKELD_STOP_CALL sent;
    setAllAwkward(probes(sent));
    TMessageKELD_STOP_CALL again(sent.Encode());
    expectAllSame(probes(sent), probes(again));
}

TEST(CallJoinRecord, DefaultTextFieldsAndEscapedConference)
{
    msg_keld_agent_call_join record;
    EXPECT_EQ(record.Encode(), "0$-1$");
    expectDeclaredInOrder(record.FSerializer,
                          {{"JoinResult", M::mptInt}, {"ReqId", M::mptInt}, {"Conference", M::mptString}});
    expectAccessorsInOrderAndBound(probes(record));

    record.JoinResult = cjrAllBusy;
    record.ReqId = 5;
    record.Conference = "a$b\xA7"
                        "c~d\xA3"
                        "e";
    EXPECT_EQ(record.Encode(), "6$5$a__S.S__b__P.P__c__Z.Z__d__E.E__e");

    msg_keld_agent_call_join received;
    received.Decode(record.Encode());
    expectAllSame(probes(record), probes(received));

    for (const char* text : {"", "0$-1", "0$-1$c$d", "="}) {
        expect_zev([&] { received.Decode(text); }, 4, "The number of parameters is not correct");
    }
    EXPECT_THROW(received.Decode("x$-1$"), std::invalid_argument);
}

// "0$-1$" is 30 24 2d 31 24; "6$12$Room__S.S__A" (a conference named "Room$A") as below.
const char* const kDefaultJoinBody = "CallJoin=30242d3124";
const char* const kJoinHex = "3624313224526f6f6d5f5f532e535f5f41";

TEST(CallJoin, RecordTravelsHexCodedInEitherCase)
{
    TMessageKELD_CALL_JOIN defaults(kDefaultJoinBody);
    msg_keld_agent_call_join& record = defaults.CallJoin.get();
    EXPECT_EQ(record.JoinResult.get(), 0);
    EXPECT_EQ(record.ReqId.get(), -1);
    EXPECT_EQ(record.Conference.get(), "");
    EXPECT_EQ(defaults.Encode(), kDefaultJoinBody);

    const std::string lower = kJoinHex;
    std::string upper = lower;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const std::string& body : {"CallJoin=" + lower, "CallJoin=" + upper, "CallJoin=" + lower + "f",
                                    "Other=1?CallJoin=" + upper + "A"}) {
        SCOPED_TRACE(body);
        TMessageKELD_CALL_JOIN join(body);
        EXPECT_EQ(join.CallJoin.get().JoinResult.get(), cjrAllBusy);
        EXPECT_EQ(join.CallJoin.get().ReqId.get(), 12);
        EXPECT_EQ(join.CallJoin.get().Conference.get(), "Room$A");
        // Written back in lower case, the odd digit dropped.
        EXPECT_EQ(join.Encode(), "CallJoin=" + lower);
    }
}

TEST(CallJoin, EmptyMarkKeepsTheRecordAndAnythingElseMustBeAWholeRecord)
{
    TMessageKELD_CALL_JOIN join("CallJoin=3d");
    EXPECT_EQ(join.CallJoin.get().JoinResult.get(), 0);
    EXPECT_EQ(join.CallJoin.get().ReqId.get(), -1);

    join.Decode(std::string("CallJoin=") + kJoinHex);
    join.Decode("CallJoin=3D");
    EXPECT_EQ(join.CallJoin.get().ReqId.get(), 12) << "the mark leaves the record as it was";

    // No field, an empty one, a record of two pieces ("0$-1"), one of four.
    for (const char* body : {"", "--", "CallJoin=", "CallJoin=30242d31", "CallJoin=30242d312424"}) {
        expect_zev([&] { TMessageKELD_CALL_JOIN bad(body); }, 4, "The number of parameters is not correct");
    }
    EXPECT_THROW(TMessageKELD_CALL_JOIN("CallJoin=78242d3124"), std::invalid_argument); // "x$-1$"
}

TEST(CallJoin, EncodingWorksOnACopyAndAwkwardRecordsRoundTrip)
{
    TMessageKELD_CALL_JOIN join(kDefaultJoinBody);
    msg_keld_agent_call_join& record = join.CallJoin.get();
    setAllAwkward(probes(record));
    const std::string body = join.Encode();
    EXPECT_EQ(join.Encode(), body);
    EXPECT_EQ(join.FSerializer.get_string("CallJoin"), "30242d3124") << "the field keeps what was received";

    TMessageKELD_CALL_JOIN received(body);
    expectAllSame(probes(record), probes(received.CallJoin.get()));
}

} // namespace
