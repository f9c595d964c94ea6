// Being invited, answering, missing a call, and the offer to enter a running conference: three
// records that travel hex-coded in one field of their message.
#include "catalogue_test_support.h"

#include "keldmessages/Invitations.h"
#include "keldmessages/TMessageKELD_ENTER_BY_BACKDOOR.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using M = message_parameter;

std::vector<AccessorProbe> probes(msg_keld_agent_invite& r)
{
    message_serializer& s = r.FSerializer;
    return {probe(s, "FromDbId", r.FromDbId),
            probe(s, "FromName", r.FromName),
            probe(s, "TimeStamp", r.TimeStamp),
            probe(s, "Title", r.Title),
            probe(s, "Room", r.Room),
            probe(s, "Len", r.Len),
            probe(s, "ReqId", r.ReqId),
            probe(s, "OnlyAudio", r.OnlyAudio),
            probe(s, "FromNameUNI", r.FromNameUNI)};
}

template <class Record> std::vector<AccessorProbe> callLostProbes(Record& r)
{
    message_serializer& s = r.FSerializer;
    return {probe(s, "DbIdCalling", r.DbIdCalling), probe(s, "NameCalling", r.NameCalling),
            probe(s, "NameConf", r.NameConf),       probe(s, "TitleConf", r.TitleConf),
            probe(s, "EndTimeConf", r.EndTimeConf), probe(s, "ElapsedTimeConf", r.ElapsedTimeConf),
            probe(s, "OnlyAudio", r.OnlyAudio),     probe(s, "NameCallingUNI", r.NameCallingUNI)};
}

std::vector<AccessorProbe> probes(msg_keld_agent_call_lost& r)
{
    return callLostProbes(r);
}

std::vector<AccessorProbe> probes(msg_keld_agent_back_door_conf& r)
{
    std::vector<AccessorProbe> all = callLostProbes(r);
    all.push_back(probe(r.FSerializer, "ReqId", r.ReqId));
    return all;
}

std::vector<AccessorProbe> probes(TMessageKELD_INVITE_REPLY& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Cookie", m.Cookie), probe(s, "ReqId", m.ReqId),
            probe(s, "Result", m.Result)};
}

const std::vector<DeclaredField> kCallLostFields = {
    {"DbIdCalling", M::mptInt}, {"NameCalling", M::mptString},
    {"NameConf", M::mptString}, {"TitleConf", M::mptString},
    {"EndTimeConf", M::mptInt}, {"ElapsedTimeConf", M::mptInt},
    {"OnlyAudio", M::mptBool},  {"NameCallingUNI", M::mptBase64String}};

// The record times must read as UTC whatever the process's zone: these tests run in a zone five
// hours east of it.
class Invitations : public ::testing::Test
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

// Record texts and their hex forms, written by hand.
// "-1$$1970-01-01 00-00-00-000$$$0$-1$0$"
const char* const kDefaultInviteHex =
    "2d312424313937302d30312d30312030302d30302d30302d30303024242430242d31243024";
// "17$$2025-08-22 14-05-09-123$Weekly __S.S__ review$room__Z.Z__1$60$7$1$SsO8cmdlbg==", an
// audio-only invitation from "Jürgen" to "Weekly $ review" in room "room~1" for an hour.
const char* const kInviteHex =
    "31372424323032352d30382d32322031342d30352d30392d313233245765656b6c79205f5f532e535f5f2072657669"
    "657724726f6f6d5f5f5a2e5a5f5f31243630243724312453734f38636d646c62673d3d";
// "-1$$$$0$0$0$" and "-1$$$$0$0$0$$-1"
const char* const kDefaultCallLostHex = "2d3124242424302430243024";
const char* const kDefaultBackDoorHex = "2d3124242424302430243024242d31";
// "23$$conf-9$Sprint __Z.Z__ planning$45$15$1$xYF1a2FzeiDFu8OzxYLEhw==": a missed audio-only
// call from "Łukasz Żółć" to "Sprint ~ planning", 45 minutes left.
const char* const kCallLostHex =
    "32332424636f6e662d3924537072696e74205f5f5a2e5a5f5f20706c616e6e696e6724343524313524"
    "3124785946316132467a6569444675384f7a78594c4568773d3d";
// The same conference as a back-door offer with video, request id 88.
const char* const kBackDoorHex =
    "32332424636f6e662d3924537072696e74205f5f5a2e5a5f5f20706c616e6e696e6724343524313524"
    "3024785946316132467a6569444675384f7a78594c4568773d3d243838";

const std::string kPolishName = "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87";

TEST_F(Invitations, RecordsWriteTheirDefaultsAndDeclareTheirFieldsInOrder)
{
    msg_keld_agent_invite invite;
    EXPECT_EQ(invite.Encode(), "-1$$1970-01-01 00-00-00-000$$$0$-1$0$");
    expectDeclaredInOrder(invite.FSerializer, {{"FromDbId", M::mptInt},
                                               {"FromName", M::mptString},
                                               {"TimeStamp", M::mptTimeDashed},
                                               {"Title", M::mptString},
                                               {"Room", M::mptString},
                                               {"Len", M::mptInt},
                                               {"ReqId", M::mptInt},
                                               {"OnlyAudio", M::mptBool},
                                               {"FromNameUNI", M::mptBase64String}});
    expectAccessorsInOrderAndBound(probes(invite));

    msg_keld_agent_call_lost lost;
    EXPECT_EQ(lost.Encode(), "-1$$$$0$0$0$");
    expectDeclaredInOrder(lost.FSerializer, kCallLostFields);
    expectAccessorsInOrderAndBound(probes(lost));

    msg_keld_agent_back_door_conf backDoor;
    EXPECT_EQ(backDoor.Encode(), "-1$$$$0$0$0$$-1");
    std::vector<DeclaredField> backDoorFields = kCallLostFields;
    backDoorFields.push_back({"ReqId", M::mptInt});
    expectDeclaredInOrder(backDoor.FSerializer, backDoorFields);
    expectAccessorsInOrderAndBound(probes(backDoor));
}

TEST_F(Invitations, InvitationFromTheServerReadsEveryField)
{
    TMessageKELD_INVITE_REQ message(std::string("Invite=") + kInviteHex);
    const msg_keld_agent_invite invite(message.Invite.get());
    EXPECT_EQ(invite.FromDbId.get(), 17);
    EXPECT_EQ(invite.FromName.get(), "");
    EXPECT_EQ(invite.TimeStamp.get(), sampleTime(0));
    EXPECT_EQ(invite.Title.get(), "Weekly $ review");
    EXPECT_EQ(invite.Room.get(), "room~1");
    EXPECT_EQ(invite.Len.get(), 60);
    EXPECT_EQ(invite.ReqId.get(), 7);
    EXPECT_TRUE(invite.OnlyAudio.get());
    EXPECT_EQ(invite.FromNameUNI.get(), "J\xC3\xBCrgen");
    EXPECT_EQ(message.Encode(), std::string("Invite=") + kInviteHex);

    TMessageKELD_INVITE_REQ defaults(std::string("Invite=") + kDefaultInviteHex);
    EXPECT_EQ(defaults.Encode(), std::string("Invite=") + kDefaultInviteHex);
    msg_keld_agent_invite fresh;
    expectAllSame(probes(fresh), probes(defaults.Invite.get()));
}

TEST_F(Invitations, MissedCallFromTheServerReadsEveryField)
{
    TMessageKELD_INVITE_REFUSED_TIMEOUT message(std::string("CallLost=") + kCallLostHex);
    const msg_keld_agent_call_lost lost(message.CallLost.get());
    EXPECT_EQ(lost.DbIdCalling.get(), 23);
    EXPECT_EQ(lost.NameCalling.get(), "");
    EXPECT_EQ(lost.NameConf.get(), "conf-9");
    EXPECT_EQ(lost.TitleConf.get(), "Sprint ~ planning");
    EXPECT_EQ(lost.EndTimeConf.get(), 45);
    EXPECT_EQ(lost.ElapsedTimeConf.get(), 15);
    EXPECT_TRUE(lost.OnlyAudio.get());
    EXPECT_EQ(lost.NameCallingUNI.get(), kPolishName);
    EXPECT_EQ(message.Encode(), std::string("CallLost=") + kCallLostHex);

    TMessageKELD_INVITE_REFUSED_TIMEOUT defaults(std::string("CallLost=") + kDefaultCallLostHex);
    EXPECT_EQ(defaults.Encode(), std::string("CallLost=") + kDefaultCallLostHex);
    msg_keld_agent_call_lost fresh;
    expectAllSame(probes(fresh), probes(defaults.CallLost.get()));
}

TEST_F(Invitations, BackDoorOfferFromTheServerReadsEveryField)
{
    TMessageKELD_ENTER_BY_BACKDOOR message(std::string("BackDoorConf=") + kBackDoorHex);
    const msg_keld_agent_back_door_conf conf(message.BackDoorConf.get());
    EXPECT_EQ(conf.DbIdCalling.get(), 23);
    EXPECT_EQ(conf.NameConf.get(), "conf-9");
    EXPECT_EQ(conf.TitleConf.get(), "Sprint ~ planning");
    EXPECT_EQ(conf.EndTimeConf.get(), 45);
    EXPECT_EQ(conf.ElapsedTimeConf.get(), 15);
    EXPECT_FALSE(conf.OnlyAudio.get());
    EXPECT_EQ(conf.NameCallingUNI.get(), kPolishName);
    EXPECT_EQ(conf.ReqId.get(), 88);
    EXPECT_EQ(message.Encode(), std::string("BackDoorConf=") + kBackDoorHex);

    TMessageKELD_ENTER_BY_BACKDOOR defaults(std::string("BackDoorConf=") + kDefaultBackDoorHex);
    EXPECT_EQ(defaults.Encode(), std::string("BackDoorConf=") + kDefaultBackDoorHex);
    msg_keld_agent_back_door_conf fresh;
    expectAllSame(probes(fresh), probes(defaults.BackDoorConf.get()));
}

// Which carrying fields are no record. The invitation and the missed call know no empty mark; the
// back-door offer takes "=" for "no record" and keeps what it had.
TEST_F(Invitations, CarryingFieldsThatAreNoRecordFailWithTheRecordsCode)
{
    const std::string wrongCount = "The number of parameters is not correct";
    // "=", nothing, and record texts of eight and ten pieces.
    const std::string eightInvite =
        "2d312424313937302d30312d30312030302d30302d30302d30303024242430242d312430";
    for (const std::string& value : {std::string("3d"), std::string("3D"), std::string(""), eightInvite,
                                     std::string(kDefaultInviteHex) + "24"}) {
        SCOPED_TRACE(value);
        expect_zev([&] { TMessageKELD_INVITE_REQ m("Invite=" + value); }, 4, wrongCount);
    }
    // Seven and nine pieces; the back-door record of nine is not a missed call.
    for (const std::string& value :
         {std::string("3d"), std::string(""), std::string("2d31242424243024302430"),
          std::string(kDefaultBackDoorHex)}) {
        SCOPED_TRACE(value);
        expect_zev([&] { TMessageKELD_INVITE_REFUSED_TIMEOUT m("CallLost=" + value); }, 4, wrongCount);
    }
    // A missed call's eight pieces, nothing, and no field at all.
    for (const std::string& body : {std::string("BackDoorConf=") + kDefaultCallLostHex,
                                    std::string("BackDoorConf="), std::string("")}) {
        SCOPED_TRACE(body);
        expect_zev([&] { TMessageKELD_ENTER_BY_BACKDOOR m(body); }, 4, wrongCount);
    }
    expect_zev([] { TMessageKELD_INVITE_REQ m(""); }, 4, wrongCount);
    expect_zev([] { TMessageKELD_INVITE_REFUSED_TIMEOUT m("--"); }, 4, wrongCount);

    TMessageKELD_ENTER_BY_BACKDOOR marked("BackDoorConf=3d");
    msg_keld_agent_back_door_conf fresh;
    expectAllSame(probes(fresh), probes(marked.BackDoorConf.get()));
    marked.Decode(std::string("BackDoorConf=") + kBackDoorHex);
    marked.Decode("BackDoorConf=3d");
    EXPECT_EQ(marked.BackDoorConf.get().ReqId.get(), 88) << "the mark leaves the record as it was";

    // A number piece that is no number: "x" in place of the DbId of a missed call.
    EXPECT_THROW(TMessageKELD_INVITE_REFUSED_TIMEOUT("CallLost=7824242424302430243024"),
                 std::invalid_argument);
}

TEST_F(Invitations, AwkwardRecordsRoundTripThroughTheirMessages)
{
    TMessageKELD_INVITE_REQ invite(std::string("Invite=") + kDefaultInviteHex);
    setAllAwkward(probes(invite.Invite.get()));
    TMessageKELD_INVITE_REQ inviteAgain(invite.Encode());
    expectAllSame(probes(invite.Invite.get()), probes(inviteAgain.Invite.get()));
    EXPECT_EQ(invite.FSerializer.get_string("Invite"), kDefaultInviteHex);

    TMessageKELD_INVITE_REFUSED_TIMEOUT lost(std::string("CallLost=") + kDefaultCallLostHex);
    setAllAwkward(probes(lost.CallLost.get()));
    TMessageKELD_INVITE_REFUSED_TIMEOUT lostAgain(lost.Encode());
    expectAllSame(probes(lost.CallLost.get()), probes(lostAgain.CallLost.get()));

    TMessageKELD_ENTER_BY_BACKDOOR conf(std::string("BackDoorConf=") + kDefaultBackDoorHex);
    setAllAwkward(probes(conf.BackDoorConf.get()));
    TMessageKELD_ENTER_BY_BACKDOOR confAgain(conf.Encode());
    expectAllSame(probes(conf.BackDoorConf.get()), probes(confAgain.BackDoorConf.get()));

    // Level separators inside a text travel as markers in the record text.
    msg_keld_agent_back_door_conf record;
    record.TitleConf = "a~b";
    EXPECT_EQ(record.Encode(), "-1$$$a__Z.Z__b$0$0$0$$-1");
}

TEST_F(Invitations, CopiedRecordsOutliveTheirMessageAndAreIndependent)
{
    auto invite = std::make_unique<TMessageKELD_INVITE_REQ>(std::string("Invite=") + kInviteHex);
    msg_keld_agent_invite inviteCopy(invite->Invite.get());
    inviteCopy.Title = "changed";
    EXPECT_EQ(invite->Invite.get().Title.get(), "Weekly $ review");
    invite.reset();
    EXPECT_EQ(inviteCopy.Title.get(), "changed");
    EXPECT_EQ(inviteCopy.ReqId.get(), 7);

    auto lost =
        std::make_unique<TMessageKELD_INVITE_REFUSED_TIMEOUT>(std::string("CallLost=") + kCallLostHex);
    msg_keld_agent_call_lost lostCopy(lost->CallLost.get());
    lostCopy.EndTimeConf = 1;
    EXPECT_EQ(lost->CallLost.get().EndTimeConf.get(), 45);
    lost.reset();
    EXPECT_EQ(lostCopy.NameCallingUNI.get(), kPolishName);

    auto conf = std::make_unique<TMessageKELD_ENTER_BY_BACKDOOR>(std::string("BackDoorConf=") + kBackDoorHex);
    msg_keld_agent_back_door_conf confCopy(conf->BackDoorConf.get());
    confCopy.ReqId = 1;
    EXPECT_EQ(conf->BackDoorConf.get().ReqId.get(), 88);
    conf.reset();
    EXPECT_EQ(confCopy.TitleConf.get(), "Sprint ~ planning");
}

TEST_F(Invitations, AnswerCarriesTheRequestIdAndTheResult)
{
    TMessageKELD_INVITE_REPLY fresh;
    EXPECT_EQ(fresh.Encode(), "Cookie=?DbId=-1?ReqId=-1?Result=0");
    expectDeclaredInOrder(
        fresh.FSerializer,
        {{"DbId", M::mptInt}, {"Cookie", M::mptString}, {"ReqId", M::mptInt}, {"Result", M::mptInt}});
    expectAccessorsInOrderAndBound(probes(fresh));

    TMessageKELD_INVITE_REPLY answer;
    answer.DbId = 3;
    answer.Cookie = "ck$1";
    answer.ReqId = 7;
    answer.Result = kiaNotAnswered;
    EXPECT_EQ(answer.Encode(), "Cookie=ck__S.S__1?DbId=3?ReqId=7?Result=2");

    TMessageKELD_INVITE_REPLY sent;
    setAllAwkward(probes(sent));
    TMessageKELD_INVITE_REPLY received;
    received.Decode(sent.Encode());
    expectAllSame(probes(sent), probes(received));
}

} // namespace
