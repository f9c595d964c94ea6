// Starting a conference and inviting more people into it, and the server's report on the
// invitations.
#include "catalogue_test_support.h"

#include "keldmessages/CallRequests.h"
#include "keldmessages/TMessageKELD_CALL_REPORT.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using M = message_parameter;

// The fourteen fields both requests start with, in declaration order.
const std::vector<DeclaredField> kLeadingFields = {{"DbId", M::mptInt},
                                                   {"Cookie", M::mptString},
                                                   {"Length", M::mptInt},
                                                   {"Title", M::mptString},
                                                   {"Profile", M::mptString},
                                                   {"DBCnfName", M::mptString},
                                                   {"KelddIP", M::mptString},
                                                   {"Aname", M::mptString},
                                                   {"AnameUNI", M::mptBase64String},
                                                   {"ReqId", M::mptInt},
                                                   {"InvList", M::mptIntList, "$"},
                                                   {"InvAudioList", M::mptIntList, "$"},
                                                   {"InvAnonList", M::mptHexItemStringList, "$"},
                                                   {"InvH323List", M::mptStringList, "$"}};

template <class Request> std::vector<AccessorProbe> leadingProbes(Request& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId),
            probe(s, "Cookie", m.Cookie),
            probe(s, "Length", m.Length),
            probe(s, "Title", m.Title),
            probe(s, "Profile", m.Profile),
            probe(s, "DBCnfName", m.DBCnfName),
            probe(s, "KelddIP", m.KelddIP),
            probe(s, "Aname", m.Aname),
            probe(s, "AnameUNI", m.AnameUNI),
            probe(s, "ReqId", m.ReqId),
            probe(s, "InvList", m.InvList),
            probe(s, "InvAudioList", m.InvAudioList),
            probe(s, "InvAnonList", m.InvAnonList),
            probe(s, "InvH323List", m.InvH323List)};
}

std::vector<AccessorProbe> probes(TMessageKELD_CALL_REQ& m)
{
    std::vector<AccessorProbe> all = leadingProbes(m);
    all.push_back(probe(m.FSerializer, "OnlyAudio", m.OnlyAudio));
    return all;
}

std::vector<AccessorProbe> probes(TMessageKELD_POST_INVITE& m)
{
    std::vector<AccessorProbe> all = leadingProbes(m);
    all.push_back(probe(m.FSerializer, "AgentConfName", m.AgentConfName));
    all.push_back(probe(m.FSerializer, "OnlyAudio", m.OnlyAudio));
    return all;
}

std::vector<AccessorProbe> probes(TMessageKELD_CALL_REPORT& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "ReqId", m.ReqId),
            probe(s, "IdInviteOk", m.IdInviteOk),
            probe(s, "IdRefusedExpress", m.IdRefusedExpress),
            probe(s, "IdRefusedTimeout", m.IdRefusedTimeout),
            probe(s, "IdRefusedBusy", m.IdRefusedBusy),
            probe(s, "IdRefusedNotPresent", m.IdRefusedNotPresent),
            probe(s, "SentMail", m.SentMail),
            probe(s, "H323InvitedCount", m.H323InvitedCount),
            probe(s, "NotAllInvited", m.NotAllInvited)};
}

// The items common to both defaults, from "Aname" on; the four empty lists travel as "=", escaped.
const std::string kDefaultRequestItems =
    "Aname=?AnameUNI=?Cookie=?DBCnfName=?DbId=-1?InvAnonList=__U.U__?InvAudioList=__U.U__?"
    "InvH323List=__U.U__?InvList=__U.U__?KelddIP=?Length=-1?OnlyAudio=0?Profile=?ReqId=-1?Title=";

TEST(CallRequest, FreshRequestsEncodeEveryDefaultAndDeclareTheirFieldsInOrder)
{
    TMessageKELD_CALL_REQ request;
    EXPECT_EQ(request.Encode(), kDefaultRequestItems);
    std::vector<DeclaredField> requestFields = kLeadingFields;
    requestFields.push_back({"OnlyAudio", M::mptBool});
    expectDeclaredInOrder(request.FSerializer, requestFields);
    expectAccessorsInOrderAndBound(probes(request));

    TMessageKELD_POST_INVITE invite;
    EXPECT_EQ(invite.Encode(), "AgentConfName=?" + kDefaultRequestItems);
    std::vector<DeclaredField> inviteFields = kLeadingFields;
    inviteFields.push_back({"AgentConfName", M::mptString});
    inviteFields.push_back({"OnlyAudio", M::mptBool});
    expectDeclaredInOrder(invite.FSerializer, inviteFields);
    expectAccessorsInOrderAndBound(probes(invite));
}

// What the engine sends for a video call to two contacts, an H.323 terminal and two addresses,
// written by hand: ids joined by an escaped "$", each address hex-coded on its own.
TEST(CallRequest, FilledRequestTravelsAsTheFormatSays)
{
    TMessageKELD_CALL_REQ request;
    request.DbId = 3;
    request.Cookie = "ck=1";
    request.Length = 2880;
    request.Profile = "Standard";
    request.InvList = std::vector<int>{5, 9};
    request.InvAnonList = std::vector<std::string>{"a@b.it", "c@d.fr"};
    request.InvH323List = std::vector<std::string>{"42#conf__C.C__7"};
    request.OnlyAudio = false;
    EXPECT_EQ(request.Encode(), "Aname=?AnameUNI=?Cookie=ck__U.U__1?DBCnfName=?DbId=3?"
                                "InvAnonList=6140622e6974__S.S__6340642e6672?InvAudioList=__U.U__?"
                                "InvH323List=42#conf__C.C__7?InvList=5__S.S__9?KelddIP=?Length=2880?"
                                "OnlyAudio=0?Profile=Standard?ReqId=-1?Title=");
}

TEST(CallRequest, PostInviteCarriesTheRequestsLeadingFieldsAndItsRoom)
{
    TMessageKELD_CALL_REQ request;
    setAllAwkward(leadingProbes(request));
    request.OnlyAudio = true;
    TMessageKELD_POST_INVITE invite;
    setAllAwkward(leadingProbes(invite));
    invite.OnlyAudio = true;
    invite.AgentConfName = "room?1";

    // The same items but the room's, which sorts first.
    const std::string room = "AgentConfName=room__A.A__1?";
    const std::string inviteBody = invite.Encode();
    ASSERT_EQ(inviteBody.substr(0, room.size()), room);
    EXPECT_EQ(inviteBody.substr(room.size()), request.Encode());

    TMessageKELD_POST_INVITE received;
    received.Decode(inviteBody);
    expectAllSame(probes(invite), probes(received));
}

TEST(CallRequest, AwkwardValuesRoundTrip)
{
    TMessageKELD_CALL_REQ sent;
    setAllAwkward(probes(sent));
    TMessageKELD_CALL_REQ received;
    received.Decode(sent.Encode());
    expectAllSame(probes(sent), probes(received));

    // Emptied lists read back empty over filled ones.
    TMessageKELD_CALL_REQ fresh;
    received.Decode(fresh.Encode());
    expectAllSame(probes(fresh), probes(received));
}

TEST(CallRequest, H323ItemsNameTheContactAndEscapeTheAliasSeparator)
{
    struct Case
    {
        int dbId;
        const char* alias;
        const char* item;
    };
    for (const Case& c :
         {Case{42, "conf#7", "42#conf__C.C__7"}, Case{7, "", "7#"}, Case{3, "a##b", "3#a__C.C____C.C__b"},
          Case{12, "#", "12#__C.C__"}, Case{100, "room 1@gw.example", "100#room 1@gw.example"}}) {
        EXPECT_EQ(keldH323InviteItem(c.dbId, c.alias), c.item) << c.alias;
    }

    // Items travel as a list; a "$" inside an alias comes back as the end of its item.
    TMessageKELD_CALL_REQ request;
    request.InvH323List =
        std::vector<std::string>{keldH323InviteItem(1, "a#b"), keldH323InviteItem(2, "c$d")};
    TMessageKELD_CALL_REQ received;
    received.Decode(request.Encode());
    EXPECT_EQ(received.InvH323List.get(), (std::vector<std::string>{"1#a__C.C__b", "2#c", "d"}));
}

const char* const kDefaultReportBody =
    "H323InvitedCount=-1?IdInviteOk=__U.U__?IdRefusedBusy=__U.U__?IdRefusedExpress=__U.U__?"
    "IdRefusedNotPresent=__U.U__?IdRefusedTimeout=__U.U__?NotAllInvited=0?ReqId=-1?SentMail=__U.U__";

TEST(CallReport, DefaultsFieldsAndAwkwardRoundTrip)
{
    TMessageKELD_CALL_REPORT fresh;
    EXPECT_EQ(fresh.Encode(), kDefaultReportBody);
    expectDeclaredInOrder(fresh.FSerializer, {{"ReqId", M::mptInt},
                                              {"IdInviteOk", M::mptIntList, "$"},
                                              {"IdRefusedExpress", M::mptIntList, "$"},
                                              {"IdRefusedTimeout", M::mptIntList, "$"},
                                              {"IdRefusedBusy", M::mptIntList, "$"},
                                              {"IdRefusedNotPresent", M::mptIntList, "$"},
                                              {"SentMail", M::mptHexItemStringList, "$"},
                                              {"H323InvitedCount", M::mptInt},
                                              {"NotAllInvited", M::mptBool}});
    expectAccessorsInOrderAndBound(probes(fresh));

    TMessageKELD_CALL_REPORT sent;
    setAllAwkward(probes(sent));
    TMessageKELD_CALL_REPORT received(sent.Encode());
    expectAllSame(probes(sent), probes(received));

    // The hand-written defaults read back as the defaults (fresh was written to by the probes).
    TMessageKELD_CALL_REPORT untouched;
    TMessageKELD_CALL_REPORT defaults(kDefaultReportBody);
    expectAllSame(probes(untouched), probes(defaults));
}

TEST(CallReport, ServerReportReadsIdsInOrderAndAddressesInClear)
{
    // Only ReqId: every other field keeps its default.
    TMessageKELD_CALL_REPORT onlyId("ReqId=8");
    TMessageKELD_CALL_REPORT fresh;
    fresh.ReqId = 8;
    expectAllSame(probes(fresh), probes(onlyId));

    TMessageKELD_CALL_REPORT report("ReqId=8?IdInviteOk=30__S.S__-2__S.S__1?IdRefusedExpress=?"
                                    "IdRefusedTimeout=__U.U__?IdRefusedBusy==?IdRefusedNotPresent=77?"
                                    "SentMail=6340642e6672__S.S__6140622E6974?H323InvitedCount=2?"
                                    "NotAllInvited=1");
    EXPECT_EQ(report.ReqId.get(), 8);
    EXPECT_EQ(report.IdInviteOk.get(), (std::vector<int>{30, -2, 1}));
    EXPECT_TRUE(report.IdRefusedExpress.get().empty());
    EXPECT_TRUE(report.IdRefusedTimeout.get().empty());
    EXPECT_TRUE(report.IdRefusedBusy.get().empty());
    EXPECT_EQ(report.IdRefusedNotPresent.get(), (std::vector<int>{77}));
    EXPECT_EQ(report.SentMail.get(), (std::vector<std::string>{"c@d.fr", "a@b.it"}));
    EXPECT_EQ(report.H323InvitedCount.get(), 2);
    EXPECT_TRUE(report.NotAllInvited.get());
}

TEST(CallReport, MalformedReportIsNotBuilt)
{
    expect_zev([] { TMessageKELD_CALL_REPORT report("ReqId=1?NotAllInvited"); }, 4,
               "Extended parameter wrong format");
    EXPECT_THROW(TMessageKELD_CALL_REPORT("ReqId=one"), std::invalid_argument);
    EXPECT_THROW(TMessageKELD_CALL_REPORT("IdInviteOk=1__S.S__x"), std::invalid_argument);
    EXPECT_THROW(TMessageKELD_CALL_REPORT("H323InvitedCount=4294967296"), std::out_of_range);
}

} // namespace
