// Sign-in request and reply: their bodies, fields and accessors, and the refusal texts.
#include "catalogue_test_support.h"

#include "keldcodec/keld_frame.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using M = message_parameter;

std::vector<AccessorProbe> probes(TMessageKELD_AUTH_REQ& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "UserName", m.UserName),
            probe(s, "UserPwd", m.UserPwd),
            probe(s, "Version", m.Version),
            probe(s, "PckVersion", m.PckVersion),
            probe(s, "Mode", m.Mode),
            probe(s, "IpI", m.IpI),
            probe(s, "Lang", m.Lang),
            probe(s, "KindVersion", m.KindVersion),
            probe(s, "OSVer", m.OSVer),
            probe(s, "PortI", m.PortI),
            probe(s, "ByPass", m.ByPass),
            probe(s, "Cookie", m.Cookie),
            probe(s, "AgentType", m.AgentType),
            probe(s, "KerbLenToken", m.KerbLenToken),
            probe(s, "RepMode", m.RepMode),
            probe(s, "DeviceID", m.DeviceID),
            probe(s, "SDDevOsBuild", m.SDDevOsBuild),
            probe(s, "SDDevId", m.SDDevId),
            probe(s, "UseToken", m.UseToken),
            probe(s, "Token", m.Token),
            probe(s, "Capabilities", m.Capabilities),
            probe(s, "NoSync", m.NoSync),
            probe(s, "LastUpdate", m.LastUpdate),
            probe(s, "AvailableUserID", m.AvailableUserID),
            probe(s, "MDMRegistration", m.MDMRegistration),
            probe(s, "IsADFS", m.IsADFS)};
}

// Accessor members in member order: ApiToken follows Token.
std::vector<AccessorProbe> probes(TMessageKELD_AUTH_REPLY& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId),
            probe(s, "Result", m.Result),
            probe(s, "Version", m.Version),
            probe(s, "Name", m.Name),
            probe(s, "NameUNI", m.NameUNI),
            probe(s, "Surname", m.Surname),
            probe(s, "Email", m.Email),
            probe(s, "PhoneNumber", m.PhoneNumber),
            probe(s, "ImageId", m.ImageId),
            probe(s, "GroupMode", m.GroupMode),
            probe(s, "FixedGroup", m.FixedGroup),
            probe(s, "Department", m.Department),
            probe(s, "Cookie", m.Cookie),
            probe(s, "InvTimeoutRec", m.InvTimeoutRec),
            probe(s, "InvTimeoutMin", m.InvTimeoutMin),
            probe(s, "InvTimeoutMax", m.InvTimeoutMax),
            probe(s, "ChatTimeoutRec", m.ChatTimeoutRec),
            probe(s, "ChatTimeoutMin", m.ChatTimeoutMin),
            probe(s, "ChatTimeoutMax", m.ChatTimeoutMax),
            probe(s, "ErrorMsg", m.ErrorMsg),
            probe(s, "ErrorMsgUNI", m.ErrorMsgUNI),
            probe(s, "UseSurname", m.UseSurname),
            probe(s, "CallEnable", m.CallEnable),
            probe(s, "StopAutoConn", m.StopAutoConn),
            probe(s, "UseAudioCall", m.UseAudioCall),
            probe(s, "ContactMode", m.ContactMode),
            probe(s, "EnableAnonimous", m.EnableAnonimous),
            probe(s, "EnableCompUseH323GW", m.EnableCompUseH323GW),
            probe(s, "EnableOnlyAudioCall", m.EnableOnlyAudioCall),
            probe(s, "HasDept", m.HasDept),
            probe(s, "SchedulerLink", m.SchedulerLink),
            probe(s, "WebStorage", m.WebStorage),
            probe(s, "IISRun", m.IISRun),
            probe(s, "MaxFileSize", m.MaxFileSize),
            probe(s, "AgentFileThreshold", m.AgentFileThreshold),
            probe(s, "StorTmpPass", m.StorTmpPass),
            probe(s, "UrlPush", m.UrlPush),
            probe(s, "TotAgentConn", m.TotAgentConn),
            probe(s, "SrvTime", m.SrvTime),
            probe(s, "Uuid", m.Uuid),
            probe(s, "ServerTZ", m.ServerTZ),
            probe(s, "SystemId", m.SystemId),
            probe(s, "CanUpdateDetails", m.CanUpdateDetails),
            probe(s, "NotifyPermission", m.NotifyPermission),
            probe(s, "SipAuthStr", m.SipAuthStr),
            probe(s, "SipUserName", m.SipUserName),
            probe(s, "Token", m.Token),
            probe(s, "ApiToken", m.ApiToken),
            probe(s, "AuthDB", m.AuthDB),
            probe(s, "Capabilities", m.Capabilities),
            probe(s, "RetentionPeriod", m.RetentionPeriod),
            probe(s, "DeleteLimit", m.DeleteLimit),
            probe(s, "UpdateLimit", m.UpdateLimit),
            probe(s, "IsInCall", m.IsInCall),
            probe(s, "UsernameClaims", m.UsernameClaims),
            probe(s, "VersionOverLimit", m.VersionOverLimit),
            probe(s, "VersionExpiringDate", m.VersionExpiringDate),
            probe(s, "AppsApiUrl", m.AppsApiUrl)};
}

const char* const kDefaultRequestBody =
    "AgentType=1?AvailableUserID=__U.U__?ByPass=0?Capabilities=?Cookie=?DeviceID=?IpI=?IsADFS=0?"
    "KerbLenToken=0?KindVersion=?Lang=0?LastUpdate=0?MDMRegistration=?Mode=0?NoSync=0?OSVer=?PckVersion=?"
    "PortI=0?RepMode=0?SDDevId=?SDDevOsBuild=?Token=?UseToken=0?UserName=?UserPwd=?Version=22082025";

const char* const kDefaultReplyBody =
    "AgentFileThreshold=4?ApiToken=?AppsApiUrl=?AuthDB=1?CallEnable=1?CanUpdateDetails=0?Capabilities=?"
    "ChatTimeoutMax=60?ChatTimeoutMin=1?ChatTimeoutRec=30?ContactMode=0?Cookie=?DbId=-1?DeleteLimit=172800?"
    "Department=?Email=?EnableAnonimous=1?EnableCompUseH323GW=0?EnableOnlyAudioCall=0?ErrorMsg=?"
    "ErrorMsgUNI=?FixedGroup=?GroupMode=0?HasDept=0?IISRun=0?ImageId=?InvTimeoutMax=60?InvTimeoutMin=1?"
    "InvTimeoutRec=30?IsInCall=0?MaxFileSize=128?Name=?NameUNI=?NotifyPermission=0?PhoneNumber=?Result=0?"
    "RetentionPeriod=-1?SchedulerLink=?ServerTZ=?SipAuthStr=?SipUserName=?SrvTime=1970-01-01 00:00:00.000Z?"
    "StopAutoConn=0?StorTmpPass=?Surname=?SystemId=?Token=?TotAgentConn=0?UpdateLimit=3600?UrlPush=?"
    "UseAudioCall=1?UseSurname=1?UsernameClaims=?Uuid=?Version=22082025?VersionExpiringDate=?"
    "VersionOverLimit=0?WebStorage=";

TEST(SignInRequest, FreshRequestEncodesEveryDefaultInNameOrderBehindItsFrameHeader)
{
    TMessageKELD_AUTH_REQ request;
    const std::string body = request.Encode();
    EXPECT_EQ(body, kDefaultRequestBody);

    TKeldFrame frame;
    frame.Type = MSGT_KELD_AUTH_REQ;
    frame.Body = body;
    // Version 3, type 1, then the 285 body bytes as a big-endian length.
    EXPECT_EQ(frame.Encode(), std::string("\x03\x01\x00\x00\x01\x1D", 6) + kDefaultRequestBody);
}

TEST(SignInRequest, DeclaresTheFieldsWithTheirKindsInOrder)
{
    TMessageKELD_AUTH_REQ request;
    expectDeclaredInOrder(request.FSerializer, {{"UserName", M::mptString},
                                                {"UserPwd", M::mptString},
                                                {"Version", M::mptString},
                                                {"PckVersion", M::mptString},
                                                {"Mode", M::mptInt},
                                                {"IpI", M::mptString},
                                                {"Lang", M::mptInt},
                                                {"KindVersion", M::mptString},
                                                {"OSVer", M::mptString},
                                                {"PortI", M::mptInt},
                                                {"ByPass", M::mptBool},
                                                {"Cookie", M::mptString},
                                                {"AgentType", M::mptInt},
                                                {"KerbLenToken", M::mptInt},
                                                {"RepMode", M::mptInt},
                                                {"DeviceID", M::mptString},
                                                {"SDDevOsBuild", M::mptString},
                                                {"SDDevId", M::mptString},
                                                {"UseToken", M::mptBool},
                                                {"Token", M::mptString},
                                                {"Capabilities", M::mptString},
                                                {"NoSync", M::mptBool},
                                                {"LastUpdate", M::mptInt64},
                                                {"AvailableUserID", M::mptHexIntList, "$"},
                                                {"MDMRegistration", M::mptString},
                                                {"IsADFS", M::mptBool}});
    expectAccessorsInOrderAndBound(probes(request));
}

TEST(SignInRequest, AwkwardValuesRoundTrip)
{
    TMessageKELD_AUTH_REQ sent;
    setAllAwkward(probes(sent));
    TMessageKELD_AUTH_REQ received;
    received.Decode(sent.Encode());
    expectAllSame(probes(sent), probes(received));

    // An empty id list read back over a filled one.
    sent.AvailableUserID = std::vector<int>();
    received.Decode(sent.Encode());
    EXPECT_TRUE(received.AvailableUserID.get().empty());
}

TEST(SignInRequest, TokenSignInCarriesUserNameAndAnEmptyPasswordItem)
{
    TMessageKELD_AUTH_REQ request;
    request.UserName = "anna";
    request.UseToken = true;
    request.Token = "tok=en?";
    const std::string body = request.Encode();
    EXPECT_NE(body.find("?Token=tok__U.U__en__A.A__?UseToken=1?UserName=anna?UserPwd=?Version="),
              std::string::npos)
        << body;
}

TEST(SignInRequest, PasswordSeparatorsTravelAsMarkers)
{
    TMessageKELD_AUTH_REQ request;
    request.UserPwd = "p?ss=w$rd";
    const std::string body = request.Encode();
    EXPECT_NE(body.find("?UserPwd=p__A.A__ss__U.U__w__S.S__rd?"), std::string::npos) << body;
}

TEST(SignInReply, EmptyReplyReadsAsTheDefaults)
{
    for (const char* body : {"", "--"}) {
        SCOPED_TRACE(body);
        TMessageKELD_AUTH_REPLY reply{std::string(body)};
        EXPECT_EQ(reply.Result.get(), 0);
        EXPECT_EQ(reply.DbId.get(), -1);
        EXPECT_EQ(reply.Version.get(), "22082025");
        EXPECT_EQ(reply.InvTimeoutRec.get(), 30);
        EXPECT_EQ(reply.InvTimeoutMin.get(), 1);
        EXPECT_EQ(reply.InvTimeoutMax.get(), 60);
        EXPECT_EQ(reply.ChatTimeoutRec.get(), 30);
        EXPECT_EQ(reply.ChatTimeoutMin.get(), 1);
        EXPECT_EQ(reply.ChatTimeoutMax.get(), 60);
        EXPECT_EQ(reply.MaxFileSize.get(), 128);
        EXPECT_EQ(reply.AgentFileThreshold.get(), 4);
        EXPECT_EQ(reply.DeleteLimit.get(), 172800);
        EXPECT_EQ(reply.UpdateLimit.get(), 3600);
        EXPECT_EQ(reply.RetentionPeriod.get(), -1);
        EXPECT_EQ(reply.SrvTime.get().time_since_epoch().count(), 0);
        for (bool on : {reply.UseSurname.get(), reply.CallEnable.get(), reply.UseAudioCall.get(),
                        reply.EnableAnonimous.get(), reply.AuthDB.get()}) {
            EXPECT_TRUE(on);
        }
        for (bool off :
             {reply.StopAutoConn.get(), reply.EnableCompUseH323GW.get(), reply.EnableOnlyAudioCall.get(),
              reply.HasDept.get(), reply.IISRun.get(), reply.IsInCall.get(), reply.VersionOverLimit.get()}) {
            EXPECT_FALSE(off);
        }
        for (const std::string& text : {reply.Name.get(),
                                        reply.NameUNI.get(),
                                        reply.Surname.get(),
                                        reply.Email.get(),
                                        reply.PhoneNumber.get(),
                                        reply.ImageId.get(),
                                        reply.FixedGroup.get(),
                                        reply.Department.get(),
                                        reply.Cookie.get(),
                                        reply.ErrorMsg.get(),
                                        reply.ErrorMsgUNI.get(),
                                        reply.SchedulerLink.get(),
                                        reply.WebStorage.get(),
                                        reply.StorTmpPass.get(),
                                        reply.UrlPush.get(),
                                        reply.Uuid.get(),
                                        reply.ServerTZ.get(),
                                        reply.SystemId.get(),
                                        reply.SipAuthStr.get(),
                                        reply.SipUserName.get(),
                                        reply.Token.get(),
                                        reply.ApiToken.get(),
                                        reply.Capabilities.get(),
                                        reply.UsernameClaims.get(),
                                        reply.VersionExpiringDate.get(),
                                        reply.AppsApiUrl.get()}) {
            EXPECT_EQ(text, "");
        }
        for (int zero : {reply.GroupMode.get(), reply.ContactMode.get(), reply.TotAgentConn.get(),
                         reply.CanUpdateDetails.get(), reply.NotifyPermission.get()}) {
            EXPECT_EQ(zero, 0);
        }
    }
}

TEST(SignInReply, FreshReplyEncodesEveryDefaultInNameOrder)
{
    TMessageKELD_AUTH_REPLY reply;
    EXPECT_EQ(reply.Encode(), kDefaultReplyBody);
}

TEST(SignInReply, ApiTokenIsDeclaredFiftyFifthButItsAccessorStandsAfterToken)
{
    TMessageKELD_AUTH_REPLY reply;
    expectDeclaredInOrder(reply.FSerializer, {{"DbId", M::mptInt},
                                              {"Result", M::mptInt},
                                              {"Version", M::mptString},
                                              {"Name", M::mptString},
                                              {"NameUNI", M::mptBase64String},
                                              {"Surname", M::mptBase64String},
                                              {"Email", M::mptString},
                                              {"PhoneNumber", M::mptString},
                                              {"ImageId", M::mptString},
                                              {"GroupMode", M::mptInt},
                                              {"FixedGroup", M::mptString},
                                              {"Department", M::mptBase64String},
                                              {"Cookie", M::mptString},
                                              {"InvTimeoutRec", M::mptInt},
                                              {"InvTimeoutMin", M::mptInt},
                                              {"InvTimeoutMax", M::mptInt},
                                              {"ChatTimeoutRec", M::mptInt},
                                              {"ChatTimeoutMin", M::mptInt},
                                              {"ChatTimeoutMax", M::mptInt},
                                              {"ErrorMsg", M::mptString},
                                              {"ErrorMsgUNI", M::mptBase64String},
                                              {"UseSurname", M::mptBool},
                                              {"CallEnable", M::mptBool},
                                              {"StopAutoConn", M::mptBool},
                                              {"UseAudioCall", M::mptBool},
                                              {"ContactMode", M::mptInt},
                                              {"EnableAnonimous", M::mptBool},
                                              {"EnableCompUseH323GW", M::mptBool},
                                              {"EnableOnlyAudioCall", M::mptBool},
                                              {"HasDept", M::mptBool},
                                              {"SchedulerLink", M::mptString},
                                              {"WebStorage", M::mptString},
                                              {"IISRun", M::mptBool},
                                              {"MaxFileSize", M::mptInt},
                                              {"AgentFileThreshold", M::mptInt},
                                              {"StorTmpPass", M::mptString},
                                              {"UrlPush", M::mptString},
                                              {"TotAgentConn", M::mptInt},
                                              {"SrvTime", M::mptTimeIso},
                                              {"Uuid", M::mptString},
                                              {"ServerTZ", M::mptString},
                                              {"SystemId", M::mptString},
                                              {"CanUpdateDetails", M::mptInt},
                                              {"NotifyPermission", M::mptInt},
                                              {"SipAuthStr", M::mptString},
                                              {"SipUserName", M::mptString},
                                              {"Token", M::mptString},
                                              {"AuthDB", M::mptBool},
                                              {"Capabilities", M::mptString},
                                              {"RetentionPeriod", M::mptInt},
                                              {"DeleteLimit", M::mptInt},
                                              {"UpdateLimit", M::mptInt},
                                              {"IsInCall", M::mptBool},
                                              {"UsernameClaims", M::mptString},
                                              {"ApiToken", M::mptString},
                                              {"VersionOverLimit", M::mptBool},
                                              {"VersionExpiringDate", M::mptString},
                                              {"AppsApiUrl", M::mptString}});
    EXPECT_EQ(reply.FSerializer.find_parameter("ApiToken")->position.get(), 54u);

    const std::vector<AccessorProbe> accessors = probes(reply);
    ASSERT_EQ(accessors.size(), 58u);
    EXPECT_EQ(accessors[47].name, "ApiToken");
    expectAccessorsInOrderAndBound(accessors);
}

TEST(SignInReply, AwkwardValuesRoundTripWithBase64Names)
{
    TMessageKELD_AUTH_REPLY sent;
    setAllAwkward(probes(sent));
    TMessageKELD_AUTH_REPLY received(sent.Encode());
    expectAllSame(probes(sent), probes(received));

    // Kind 4 travels as Base64 of the bytes (its "=" fill escaped), kind 3 as it is.
    sent.NameUNI = "J\xC3\xBCrgen";
    sent.Name = "J\xC3\xBCrgen";
    const std::string body = sent.Encode();
    EXPECT_NE(body.find("?NameUNI=SsO8cmdlbg__U.U____U.U__?"), std::string::npos) << body;
    EXPECT_NE(body.find("?Name=J\xC3\xBCrgen?"), std::string::npos) << body;
}

TEST(SignInReply, UnknownCodesAndItemsAreTakenAsTheyCome)
{
    TMessageKELD_AUTH_REPLY reply("Result=6?Futur=1?InvTimeoutMin=90?InvTimeoutMax=10?ServerTZ=");
    EXPECT_EQ(reply.Result.get(), 6);
    EXPECT_EQ(reply.InvTimeoutMin.get(), 90);
    EXPECT_EQ(reply.InvTimeoutMax.get(), 10);
    EXPECT_EQ(reply.ServerTZ.get(), "");
}

TEST(SignInReply, MalformedBodyLeavesNoReply)
{
    expect_zev([] { TMessageKELD_AUTH_REPLY reply("Result=1?Cookie"); }, 4, "Extended parameter wrong format");
    EXPECT_THROW(TMessageKELD_AUTH_REPLY("DbId=x"), std::invalid_argument);
}

TEST(SignInReply, RefusalTextsAreRowsThreeToSixOfTheConnectionTexts)
{
    struct Case
    {
        int result;
        int language;
        std::string text;
    };
    const Case cases[] = {
        {1, 0, "Wrong user or password"},
        {2, 0, "Wrong user or password"},
        {3, 0, "This user is already logged on from another host"},
        {4, 0, "This agent is not compatible with the server"},
        {1, 1, "Utente o password errati"},
        {4, 5, "This agent is too old for the server{TBT}"},
        {3, 9, "This user is already logged on from another host"},
        {0, 0, ""},
        {5, 0, ""},
        {6, 0, ""},
        {7, 0, ""},
        {-1, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keldAuthRefusalText(c.result, c.language), c.text) << c.result << "/" << c.language;
    }
}

} // namespace
