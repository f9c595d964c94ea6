// The catalogue's messages of named fields only: server control, presence, profiles and blocks,
// the account update, files, positions and contact cards, the directory search request, contact
// additions and removals, and the group notice.
#include "message_family_support.h"

#include "keldmessages/ContactChanges.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/FileMessages.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_UPDATE_INFO.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Found by argument-dependent lookup from the family table, so outside the anonymous namespace.
static std::vector<AccessorProbe> probes(TMessageKELD_AUTH_REPLY_API& m)
{
    // The probes stand in the order in which plainCases lists the declared fields, DbId first and
    // AppsApiUrl last. Encoded bodies use another order, sorted by name, so do not copy the order
    // from there.
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Result", m.Result), probe(s, "Version", m.Version),
            probe(s, "ApiToken", m.ApiToken), probe(s, "AppsApiUrl", m.AppsApiUrl)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_REDIRECT& m)
{
    // The text and the member beside it must denote the same field. SrvPort and SrvTunPort are
    // both integers, so swapping their members would still compile.
    message_serializer& s = m.FSerializer;
    return {probe(s, "SrvVersion", m.SrvVersion), probe(s, "SrvHost", m.SrvHost),
            probe(s, "SrvPort", m.SrvPort),       probe(s, "SrvMode", m.SrvMode),
            probe(s, "Cookie", m.Cookie),         probe(s, "SrvTunPort", m.SrvTunPort)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_KILL_CLIENTMM& m)
{
    return {probe(m.FSerializer, "DbId", m.DbId), probe(m.FSerializer, "Cookie", m.Cookie)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_VALIDATE_PWD& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Cookie", m.Cookie), probe(s, "Password", m.Password),
            probe(s, "Res", m.Res)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_CHANGE_ST_REQ& m)
{
    // Status comes last here as in the declaration list, and also last in the body, because the
    // sorted order happens to agree for Cookie, DbId and Status except for the first two.
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Cookie", m.Cookie), probe(s, "Status", m.Status)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_FORCE_STATUS& m)
{
    return {probe(m.FSerializer, "Status", m.Status)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_PROFILE_REQ& m)
{
    return {probe(m.FSerializer, "DbId", m.DbId), probe(m.FSerializer, "Cookie", m.Cookie)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_PROFILE_REPLY& m)
{
    // Profile_list comes before Default_prof as declared, although the encoded body writes
    // Default_prof first.
    return {probe(m.FSerializer, "Profile_list", m.Profile_list),
            probe(m.FSerializer, "Default_prof", m.Default_prof)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_BLOCK_CONTACT& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Cookie", m.Cookie), probe(s, "BlockedId", m.BlockedId),
            probe(s, "Action", m.Action), probe(s, "Res", m.Res)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_UPDATE_INFO& m)
{
    // Twelve fields of three kinds, plain text, Base64 text and numbers or flags, go through one
    // list. A field added to the message needs a probe here and an entry at the same place in
    // plainCases.
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId),         probe(s, "Cookie", m.Cookie),
            probe(s, "Name", m.Name),         probe(s, "Surname", m.Surname),
            probe(s, "Email", m.Email),       probe(s, "PhoneNumber", m.PhoneNumber),
            probe(s, "ImageId", m.ImageId),   probe(s, "Updated", m.Updated),
            probe(s, "Password", m.Password), probe(s, "OldPassword", m.OldPassword),
            probe(s, "DeviceID", m.DeviceID), probe(s, "Flag", m.Flag)};
}
// Collects the six fields that the file, download, position and contact card messages share. It is
// a template because it needs nothing of the type but members with these names.
// withCommonFileFields lists the same six in the same order, so the two must change together.
template <typename T> std::vector<AccessorProbe> commonFileProbes(T& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId),       probe(s, "Cookie", m.Cookie),
            probe(s, "SrcName", m.SrcName), probe(s, "SrcNameUNI", m.SrcNameUNI),
            probe(s, "SrcMail", m.SrcMail), probe(s, "ToDbId", m.ToDbId)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_SEND_FILE& m)
{
    // The shared six come first and the message's own fields follow, which gives the 12 entries
    // that withCommonFileFields builds for this message in the table.
    std::vector<AccessorProbe> all = commonFileProbes(m);
    message_serializer& s = m.FSerializer;
    for (AccessorProbe p : {probe(s, "FileUID", m.FileUID), probe(s, "FileName", m.FileName),
                            probe(s, "FileNameUNI", m.FileNameUNI), probe(s, "FileSize", m.FileSize),
                            probe(s, "FileDate", m.FileDate), probe(s, "FileThumb", m.FileThumb)}) {
        // The elements of a braced list are constant, so the loop takes a copy of each probe and
        // adds that copy to the result.
        all.push_back(p);
    }
    return all;
}
static std::vector<AccessorProbe> probes(TMessageKELD_RECV_FILE& m)
{
    // The download notice names a file without its size, date or thumbnail, so it has 6 + 3 = 9
    // fields. It keeps its own overload instead of reusing the one for TMessageKELD_SEND_FILE.
    std::vector<AccessorProbe> all = commonFileProbes(m);
    message_serializer& s = m.FSerializer;
    for (AccessorProbe p : {probe(s, "FileUID", m.FileUID), probe(s, "FileName", m.FileName),
                            probe(s, "FileNameUNI", m.FileNameUNI)}) {
        all.push_back(p);
    }
    return all;
}
static std::vector<AccessorProbe> probes(TMessageKELD_SEND_GEOPOS& m)
{
    // Five own fields after the shared six make 11. Lat, Long and Elev are text fields, so they
    // are probed as strings and not as floating-point numbers.
    std::vector<AccessorProbe> all = commonFileProbes(m);
    message_serializer& s = m.FSerializer;
    for (AccessorProbe p : {probe(s, "Lat", m.Lat), probe(s, "Long", m.Long), probe(s, "Elev", m.Elev),
                            probe(s, "PosLink", m.PosLink), probe(s, "Thumb", m.Thumb)}) {
        all.push_back(p);
    }
    return all;
}
static std::vector<AccessorProbe> probes(TMessageKELD_SEND_VCARD& m)
{
    std::vector<AccessorProbe> all = commonFileProbes(m);
    // One own field needs no loop; Vcf becomes the seventh entry, after the shared six.
    all.push_back(probe(m.FSerializer, "Vcf", m.Vcf));
    return all;
}
static std::vector<AccessorProbe> probes(TMessageKELD_SEARCH_REQ& m)
{
    // Name and NameUNI are separate fields with separate encodings, plain text and Base64, so both
    // are probed. The same holds for DepId, a single number, and DepIdList, a list of numbers.
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId),
            probe(s, "Cookie", m.Cookie),
            probe(s, "Mode", m.Mode),
            probe(s, "Name", m.Name),
            probe(s, "NameUNI", m.NameUNI),
            probe(s, "Group", m.Group),
            probe(s, "Surname", m.Surname),
            probe(s, "UseSearchLimit", m.UseSearchLimit),
            probe(s, "SearchLimit", m.SearchLimit),
            probe(s, "DepId", m.DepId),
            probe(s, "DepIdList", m.DepIdList)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_SAVE_PREF_DIFF& m)
{
    // User_list is a list of integers while its neighbours are scalars; the probe overloads have
    // to handle both kinds within one vector.
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Cookie", m.Cookie), probe(s, "User_list", m.User_list),
            probe(s, "AddSub", m.AddSub)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_MNG_GROUP& m)
{
    // GroupId is declared last, after TotalDiff, although the sorted body puts it before
    // GroupName. The order here follows the declaration.
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId),
            probe(s, "Cookie", m.Cookie),
            probe(s, "Op", m.Op),
            probe(s, "GroupName", m.GroupName),
            probe(s, "GroupNameUNI", m.GroupNameUNI),
            probe(s, "NewGroupName", m.NewGroupName),
            probe(s, "NewGroupNameUNI", m.NewGroupNameUNI),
            probe(s, "GroupOpenClosed", m.GroupOpenClosed),
            probe(s, "GroupType", m.GroupType),
            probe(s, "ContactsDbId", m.ContactsDbId),
            probe(s, "Sequence", m.Sequence),
            probe(s, "TotalDiff", m.TotalDiff),
            probe(s, "GroupId", m.GroupId)};
}

namespace {

using M = message_parameter;

// Puts the six shared fields in front of a message's own ones, matching commonFileProbes. The
// argument is taken by value and copied from, so a caller can pass a braced list directly. For a
// contact card, one own field gives a list of seven.
std::vector<DeclaredField> withCommonFileFields(std::vector<DeclaredField> own)
{
    // SrcName is plain text and SrcNameUNI is Base64, so a change of kind here has to agree with
    // the expected bodies of four messages.
    std::vector<DeclaredField> fields = {{"DbId", M::mptInt},       {"Cookie", M::mptString},
                                         {"SrcName", M::mptString}, {"SrcNameUNI", M::mptBase64String},
                                         {"SrcMail", M::mptString}, {"ToDbId", M::mptInt}};
    fields.insert(fields.end(), own.begin(), own.end());
    return fields;
}

// Builds the table that drives the two family tests below. A row holds a label, the body a fresh
// message must encode to and the declared fields. The body is sorted by field name, while the
// fields are in declaration order: the redirect declares SrvVersion first and writes it last. In a
// body "?" separates items and "=" separates name from value. A value of "=" stands for an empty
// list, and being a separator it is written as "__U.U__". The "$" after a list field's kind is its
// item separator.
std::vector<MessageCase> plainCases()
{
    return {
        messageCase<TMessageKELD_AUTH_REPLY_API>("apps sign-in reply",
                                                 "ApiToken=?AppsApiUrl=?DbId=-1?Result=0?Version=22082025",
                                                 {{"DbId", M::mptInt},
                                                  {"Result", M::mptInt},
                                                  {"Version", M::mptString},
                                                  {"ApiToken", M::mptString},
                                                  {"AppsApiUrl", M::mptString}}),
        messageCase<TMessageKELD_REDIRECT>(
            "redirect", "Cookie=?SrvHost=?SrvMode=-1?SrvPort=9014?SrvTunPort=443?SrvVersion=",
            {{"SrvVersion", M::mptString},
             {"SrvHost", M::mptString},
             {"SrvPort", M::mptInt},
             {"SrvMode", M::mptInt},
             {"Cookie", M::mptString},
             {"SrvTunPort", M::mptInt}}),
        messageCase<TMessageKELD_KILL_CLIENTMM>("kill client", "Cookie=?DbId=-1",
                                                {{"DbId", M::mptInt}, {"Cookie", M::mptString}}),
        messageCase<TMessageKELD_VALIDATE_PWD>("validate password", "Cookie=?DbId=-1?Password=?Res=",
                                               {{"DbId", M::mptInt},
                                                {"Cookie", M::mptString},
                                                {"Password", M::mptString},
                                                {"Res", M::mptString}}),
        messageCase<TMessageKELD_CHANGE_ST_REQ>(
            "status change", "Cookie=?DbId=-1?Status=1",
            {{"DbId", M::mptInt}, {"Cookie", M::mptString}, {"Status", M::mptInt}}),
        messageCase<TMessageKELD_FORCE_STATUS>("forced status", "Status=1", {{"Status", M::mptInt}}),
        messageCase<TMessageKELD_PROFILE_REQ>("profile request", "Cookie=?DbId=-1",
                                              {{"DbId", M::mptInt}, {"Cookie", M::mptString}}),
        messageCase<TMessageKELD_PROFILE_REPLY>(
            "profile reply", "Default_prof=?Profile_list=__U.U__",
            {{"Profile_list", M::mptHexItemStringList, "$"}, {"Default_prof", M::mptString}}),
        messageCase<TMessageKELD_BLOCK_CONTACT>("block", "Action=-1?BlockedId=-1?Cookie=?DbId=-1?Res=",
                                                {{"DbId", M::mptInt},
                                                 {"Cookie", M::mptString},
                                                 {"BlockedId", M::mptInt},
                                                 {"Action", M::mptInt},
                                                 {"Res", M::mptString}}),
        messageCase<TMessageKELD_UPDATE_INFO>("account update",
                                              "Cookie=?DbId=-1?DeviceID=?Email=?Flag=0?ImageId=?Name=?"
                                              "OldPassword=?Password=?PhoneNumber=?Surname=?"
                                              "Updated=0",
                                              {{"DbId", M::mptInt},
                                               {"Cookie", M::mptString},
                                               {"Name", M::mptBase64String},
                                               {"Surname", M::mptBase64String},
                                               {"Email", M::mptString},
                                               {"PhoneNumber", M::mptString},
                                               {"ImageId", M::mptString},
                                               {"Updated", M::mptBool},
                                               {"Password", M::mptString},
                                               {"OldPassword", M::mptString},
                                               {"DeviceID", M::mptString},
                                               {"Flag", M::mptInt}}),
        messageCase<TMessageKELD_SEND_FILE>("file",
                                            "Cookie=?DbId=-1?FileDate=?FileName=?FileNameUNI=?FileSize=-1?"
                                            "FileThumb=?FileUID=?SrcMail=?SrcName=?"
                                            "SrcNameUNI=?ToDbId=-1",
                                            withCommonFileFields({{"FileUID", M::mptString},
                                                                  {"FileName", M::mptString},
                                                                  {"FileNameUNI", M::mptString},
                                                                  {"FileSize", M::mptInt64},
                                                                  {"FileDate", M::mptString},
                                                                  {"FileThumb", M::mptBase64String}})),
        messageCase<TMessageKELD_RECV_FILE>(
            "file downloaded",
            "Cookie=?DbId=-1?FileName=?FileNameUNI=?FileUID=?SrcMail=?SrcName=?SrcNameUNI=?ToDbId=-1",
            withCommonFileFields(
                {{"FileUID", M::mptString}, {"FileName", M::mptString}, {"FileNameUNI", M::mptString}})),
        messageCase<TMessageKELD_SEND_GEOPOS>("position",
                                              "Cookie=?DbId=-1?Elev=0.0?Lat=0.0?Long=0.0?PosLink=?SrcMail=?"
                                              "SrcName=?SrcNameUNI=?Thumb=?ToDbId=-1",
                                              withCommonFileFields({{"Lat", M::mptString},
                                                                    {"Long", M::mptString},
                                                                    {"Elev", M::mptString},
                                                                    {"PosLink", M::mptString},
                                                                    {"Thumb", M::mptBase64String}})),
        messageCase<TMessageKELD_SEND_VCARD>("contact card",
                                             "Cookie=?DbId=-1?SrcMail=?SrcName=?SrcNameUNI=?ToDbId=-1?Vcf=",
                                             withCommonFileFields({{"Vcf", M::mptString}})),
        messageCase<TMessageKELD_SEARCH_REQ>("search request",
                                             "Cookie=?DbId=-1?DepId=-1?DepIdList=__U.U__?Group=?Mode=0?Name=?"
                                             "NameUNI=?SearchLimit=100?Surname=?"
                                             "UseSearchLimit=1",
                                             {{"DbId", M::mptInt},
                                              {"Cookie", M::mptString},
                                              {"Mode", M::mptInt},
                                              {"Name", M::mptString},
                                              {"NameUNI", M::mptBase64String},
                                              {"Group", M::mptString},
                                              {"Surname", M::mptString},
                                              {"UseSearchLimit", M::mptBool},
                                              {"SearchLimit", M::mptInt},
                                              {"DepId", M::mptInt},
                                              {"DepIdList", M::mptIntList, "$"}}),
        messageCase<TMessageKELD_SAVE_PREF_DIFF>("contact additions and removals",
                                                 "AddSub=-1?Cookie=?DbId=-1?User_list=__U.U__",
                                                 {{"DbId", M::mptInt},
                                                  {"Cookie", M::mptString},
                                                  {"User_list", M::mptIntList, "$"},
                                                  {"AddSub", M::mptInt}}),
        messageCase<TMessageKELD_MNG_GROUP>("group notice",
                                            "ContactsDbId=__U.U__?Cookie=?DbId=-1?GroupId=-1?GroupName=?"
                                            "GroupNameUNI=?GroupOpenClosed=0?GroupType=0?"
                                            "NewGroupName=?NewGroupNameUNI=?Op=-1?Sequence=1?TotalDiff=0",
                                            {{"DbId", M::mptInt},
                                             {"Cookie", M::mptString},
                                             {"Op", M::mptInt},
                                             {"GroupName", M::mptString},
                                             {"GroupNameUNI", M::mptBase64String},
                                             {"NewGroupName", M::mptString},
                                             {"NewGroupNameUNI", M::mptBase64String},
                                             {"GroupOpenClosed", M::mptInt},
                                             {"GroupType", M::mptInt},
                                             {"ContactsDbId", M::mptIntList, "$"},
                                             {"Sequence", M::mptInt},
                                             {"TotalDiff", M::mptInt},
                                             {"GroupId", M::mptInt}}),
    };
}

TEST(PlainMessages, FreshMessagesEncodeTheirTablesDefaultsAndDeclareTheirFieldsInOrder)
{
    // Compares bodies as whole strings, so a changed default, a new field or a different item
    // order shows up here. Such a change also alters what the other side of the connection
    // receives.
    expectFreshBodiesAndDeclarations(plainCases());
}

TEST(PlainMessages, AwkwardValuesRoundTrip)
{
    // The rows are built anew instead of being shared between tests, so neither test can see
    // values left by the other. A message added to plainCases gets both checks.
    expectAwkwardRoundTrips(plainCases());
}

TEST(ServerControl, AbsentItemsKeepTheirDefaultsAndRefusedRepliesStillDecode)
{
    // The body names two of the six fields. Both ports are absent, so they must keep the values
    // set on construction, 9014 and 443, and not fall to zero.
    TMessageKELD_REDIRECT redirect("SrvHost=keld2.example?Cookie=c1");
    EXPECT_EQ(redirect.SrvHost.get(), "keld2.example");
    EXPECT_EQ(redirect.SrvPort.get(), 9014);
    EXPECT_EQ(redirect.SrvTunPort.get(), 443);
    EXPECT_EQ(redirect.Cookie.get(), "c1");
    // With both ports present the received numbers replace the defaults. The two values differ, so
    // a mix-up between the ports would be noticed.
    TMessageKELD_REDIRECT ported("SrvPort=9443?SrvTunPort=8443");
    EXPECT_EQ(ported.SrvPort.get(), 9443);
    EXPECT_EQ(ported.SrvTunPort.get(), 8443);

    // A refused apps sign-in still carries its token: only the engine ignores it.
    TMessageKELD_AUTH_REPLY_API refused("Result=1?ApiToken=t0k?AppsApiUrl=https://apps.example/");
    EXPECT_EQ(refused.Result.get(), 1);
    EXPECT_EQ(refused.ApiToken.get(), "t0k");
    // The colon and slashes of the address need no escape, since neither character separates
    // anything in this body format.
    EXPECT_EQ(refused.AppsApiUrl.get(), "https://apps.example/");

    // "__A.A__" is the escape for "?". It has to be turned back after the body is split: done
    // earlier, the new "?" would end the value at "ok". Other is not a field of this message and
    // is skipped without an error.
    TMessageKELD_VALIDATE_PWD validated("Res=ok__A.A__?Other=1");
    EXPECT_EQ(validated.Res.get(), "ok?");
}

TEST(Presence, ProfilesTravelAsHexItemsAndStatusDefaultsToOnline)
{
    // The fields are set in the order Status, DbId, Cookie and still come out sorted by name, so
    // callers may assign them in any order.
    TMessageKELD_CHANGE_ST_REQ change;
    change.Status = 2;
    change.DbId = 42;
    change.Cookie = "c";
    EXPECT_EQ(change.Encode(), "Cookie=c?DbId=42?Status=2");

    // An unknown item does not disturb the default: Status stays 1 because Other is not its name.
    EXPECT_EQ(TMessageKELD_FORCE_STATUS("Other=3").Status.get(), 1);
    // 102 comes through unchanged, so decoding does not limit the status to a small range.
    EXPECT_EQ(TMessageKELD_FORCE_STATUS("Status=102").Status.get(), 102);

    // "ab" and "c$" hex-coded, "$" between them escaped.
    TMessageKELD_PROFILE_REPLY reply("Profile_list=6162__S.S__6324?Default_prof=ab");
    // "6162" gives "ab" and "6324" gives "c$". The "$" inside the second item is coded as 24, so
    // it cannot be taken for the separator between items, which arrives as "__S.S__".
    EXPECT_EQ(reply.Profile_list.get(), (std::vector<std::string>{"ab", "c$"}));
    EXPECT_EQ(reply.Default_prof.get(), "ab");
    // Three spellings of no profiles: the escaped empty mark, the same mark unescaped and no value
    // at all. The unescaped one is accepted here although a second "=" inside a value, as in
    // "Status=1=2", is refused further down.
    for (const char* none : {"Profile_list=__U.U__", "Profile_list==", "Profile_list="}) {
        SCOPED_TRACE(none);
        EXPECT_TRUE(TMessageKELD_PROFILE_REPLY(none).Profile_list.get().empty());
    }
    TMessageKELD_PROFILE_REPLY sent;
    sent.Profile_list = std::vector<std::string>{"ab", "c$"};
    // Writing goes the other way round: the items are hex-coded, joined with "$", and then that
    // separator is escaped for the message. The result matches the value decoded above.
    EXPECT_EQ(sent.Encode(), "Default_prof=?Profile_list=6162__S.S__6324");

    TMessageKELD_BLOCK_CONTACT block("BlockedId=7?Res=done");
    EXPECT_EQ(block.BlockedId.get(), 7);
    // Action is absent from the body, so it reads -1, which keeps a missing action apart from a
    // received 0.
    EXPECT_EQ(block.Action.get(), -1);
    EXPECT_EQ(block.Res.get(), "done");
}

TEST(AccountUpdate, DetailsDecodeWhateverTheFlagAndAbsentOnesReadEmpty)
{
    // Name and Surname are Base64: "Zoë" and "Ağa".
    TMessageKELD_UPDATE_INFO update("Updated=1?Name=Wm/Dqw__U.U____U.U__?Surname=QcSfYQ__U.U____U.U__?"
                                    "PhoneNumber=+39 06 1234?ImageId=img7?Flag=5?OldPassword=x?Unknown=1");
    // Updated is a flag field, so the text "1" becomes true. The unknown item at the end of the
    // body is passed over.
    EXPECT_TRUE(update.Updated.get());
    // The text "Wm/Dqw==" decodes to the bytes 5A 6F C3 AB, which is UTF-8. Its two padding
    // characters are "=" and so travel as two "__U.U__" groups, which must be turned back before
    // the Base64 step.
    EXPECT_EQ(update.Name.get(), "Zo\xC3\xAB");
    // The literal is cut in two because a hex escape takes every hex digit that follows it.
    // Joined, the final "a" would become part of the escape instead of a letter.
    EXPECT_EQ(update.Surname.get(), "A\xC4\x9F"
                                    "a");
    // An account detail missing from the body reads as empty text, so an absent value and an empty
    // one look alike to the reader.
    EXPECT_EQ(update.Email.get(), "");
    // Spaces and the plus sign are kept as they are; the value is not decoded as a web form would
    // be.
    EXPECT_EQ(update.PhoneNumber.get(), "+39 06 1234");
    EXPECT_EQ(update.ImageId.get(), "img7");
    // A flag of 5 neither stops the other details from being read nor gets changed itself.
    EXPECT_EQ(update.Flag.get(), 5);
    EXPECT_EQ(update.DbId.get(), -1);
}

TEST(FileMessages, SizesDefaultsAndPlainFileNames)
{
    // A size that was not sent reads as -1, not 0, so it cannot be mistaken for the size of an
    // empty file.
    TMessageKELD_SEND_FILE noSize("FileUID=u1?FileName=a.txt");
    EXPECT_EQ(noSize.FileSize.get(), -1);
    EXPECT_EQ(noSize.FileUID.get(), "u1");

    // 5 GiB: beyond 32 bits, carried whole.
    const std::int64_t fiveGiB = std::int64_t{5} * 1024 * 1024 * 1024;
    TMessageKELD_SEND_FILE big;
    // The field is declared as a 64-bit integer for such values: 5368709120 is more than twice the
    // largest signed 32-bit number, 2147483647.
    big.FileSize = fiveGiB;
    const std::string body = big.Encode();
    // The "?" on both sides shows that the item is complete, with no digit lost or added. Both
    // exist because the sorted body puts FileNameUNI before FileSize and FileThumb after it.
    EXPECT_NE(body.find("?FileSize=5368709120?"), std::string::npos) << body;
    EXPECT_EQ(TMessageKELD_SEND_FILE(body).FileSize.get(), fiveGiB);
    EXPECT_EQ(TMessageKELD_SEND_FILE("FileSize=5368709120").FileSize.get(), fiveGiB);
    // This number is 2 to the power 63, one more than the largest signed 64-bit value. It must be
    // reported as out of range and not wrap to a negative size.
    EXPECT_THROW(TMessageKELD_SEND_FILE("FileSize=9223372036854775808"), std::out_of_range);
    // Text that is no number fails with a different exception from a number that is too large, so
    // a caller can tell the two apart.
    EXPECT_THROW(TMessageKELD_SEND_FILE("FileSize=big"), std::invalid_argument);

    // The file name is plain text even when it looks like Base64; thumbnails and the sender's
    // name are Base64.
    TMessageKELD_SEND_FILE named("FileNameUNI=aGVsbG8__U.U__?FileThumb=AAH/?SrcNameUNI=w6k__U.U__?"
                                 "FileDate=not a date");
    // Only the escape is undone, giving "aGVsbG8=". Decoding it as Base64 would turn it into
    // "hello" and so change the name of any file whose name happens to have that form.
    EXPECT_EQ(named.FileNameUNI.get(), "aGVsbG8=");
    // "AAH/" stands for the three bytes 00 01 FF. The length is passed explicitly because a string
    // built from the literal alone would stop at the leading zero byte and be empty.
    EXPECT_EQ(named.FileThumb.get(), std::string("\x00\x01\xFF", 3));
    EXPECT_EQ(named.SrcNameUNI.get(), "\xC3\xA9");
    // The date is carried as plain text and not parsed, so an odd value reaches the reader instead
    // of raising an error.
    EXPECT_EQ(named.FileDate.get(), "not a date");

    TMessageKELD_SEND_GEOPOS position("Lat=45.4642?PosLink=geo:45.4642,9.19");
    // Coordinates stay text, so the digits arrive exactly as sent, without rounding or a decimal
    // sign that depends on the locale.
    EXPECT_EQ(position.Lat.get(), "45.4642");
    // Absent coordinates read "0.0" and not empty text, so a reader cannot tell a missing
    // longitude from a real zero.
    EXPECT_EQ(position.Long.get(), "0.0");
    EXPECT_EQ(position.Elev.get(), "0.0");
    // Colon, comma and dots are not separators here and arrive unchanged.
    EXPECT_EQ(position.PosLink.get(), "geo:45.4642,9.19");
    EXPECT_EQ(position.Thumb.get(), "");

    TMessageKELD_SEND_VCARD card("Vcf=BEGIN:VCARD\r\nFN:A__U.U__B\r\nEND:VCARD");
    // Line breaks inside the card survive, since carriage return and line feed have no meaning in
    // the body. The escaped "=" between A and B is restored.
    EXPECT_EQ(card.Vcf.get(), "BEGIN:VCARD\r\nFN:A=B\r\nEND:VCARD");
}

TEST(FileMessages, DownloadNoticeAsTheClientSendsIt)
{
    // Sets the fields of a typical notice and leaves FileName, SrcName and SrcMail alone; those
    // are still written, with empty values, so the body lists all nine fields.
    TMessageKELD_RECV_FILE notice;
    notice.DbId = 10;
    notice.Cookie = "ck";
    notice.SrcNameUNI = "Zo\xC3\xAB";
    notice.ToDbId = 20;
    notice.FileUID = "u-1";
    notice.FileNameUNI = "r\xC3\xA9sum\xC3\xA9.pdf";
    // Two fields with similar names differ on the wire: the file name goes out as raw UTF-8
    // because it is plain text, while the sender's name becomes "Wm/Dqw==" with its padding
    // escaped.
    EXPECT_EQ(notice.Encode(), "Cookie=ck?DbId=10?FileName=?FileNameUNI=r\xC3\xA9sum\xC3\xA9.pdf?FileUID=u-1?"
                               "SrcMail=?SrcName=?SrcNameUNI=Wm/Dqw__U.U____U.U__?ToDbId=20");
    TMessageKELD_RECV_FILE received(notice.Encode());
    // Compares the two messages field by field through their probes, which also covers the fields
    // left empty.
    expectAllSame(probes(notice), probes(received));
}

TEST(DirectorySearch, RequestCarriesTheSearchTextInBase64AndItsFixedDefaults)
{
    // Sets three of the eleven fields; the others must go out with their defaults, among them Mode
    // 0, a limit of 100 and the limit switched on as 1.
    TMessageKELD_SEARCH_REQ request;
    request.DbId = 5;
    request.Cookie = "ck";
    request.NameUNI = "J\xC3\xBCrgen";
    // The search text is 7 bytes in UTF-8, because its second letter takes two. Base64 works on
    // groups of three, so one byte is left over and needs two "=", written as two "__U.U__"
    // groups. Name stays empty: setting NameUNI does not fill its plain counterpart.
    EXPECT_EQ(request.Encode(), "Cookie=ck?DbId=5?DepId=-1?DepIdList=__U.U__?Group=?Mode=0?Name=?"
                                "NameUNI=SsO8cmdlbg__U.U____U.U__?SearchLimit=100?Surname=?UseSearchLimit=1");
}

TEST(ContactChanges, RemovalTravelsWithItsIdsEscaped)
{
    // AddSub has to be set explicitly, since a fresh message holds -1 and not 0.
    TMessageKELD_SAVE_PREF_DIFF removal;
    removal.User_list = std::vector<int>{12, 15};
    removal.AddSub = 0;
    // The ids are joined as "12$15" and the "$" is then escaped, giving "12__S.S__15". AddSub is
    // written as 0 and not dropped for being zero.
    EXPECT_EQ(removal.Encode(), "AddSub=0?Cookie=?DbId=-1?User_list=12__S.S__15");

    TMessageKELD_SAVE_PREF_DIFF received("User_list=12__S.S__15");
    EXPECT_EQ(received.User_list.get(), (std::vector<int>{12, 15}));
    // A body without AddSub reads -1. Code that acts on a received list must not take that for the
    // 0 of a removal.
    EXPECT_EQ(received.AddSub.get(), -1);
}

TEST(GroupNotice, OperationsOutsideTheClientsRangeStillDecode)
{
    // Op=9 is accepted as it stands, so decoding makes no judgement about known operations; code
    // that dispatches on Op needs its own answer for unknown numbers.
    TMessageKELD_MNG_GROUP notice("Op=9?GroupId=3?ContactsDbId=1__S.S__2__S.S__3?NewGroupNameUNI=w6k__U.U__");
    EXPECT_EQ(notice.Op.get(), 9);
    EXPECT_EQ(notice.GroupId.get(), 3);
    // The three ids keep the order of the body.
    EXPECT_EQ(notice.ContactsDbId.get(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(notice.NewGroupNameUNI.get(), "\xC3\xA9");
    // Sequence was not sent and reads 1, its default, while most other numbers of this message
    // start from -1 or 0.
    EXPECT_EQ(notice.Sequence.get(), 1);
}

TEST(PlainMessages, BodiesThatCannotBeSplitOrReadAreRefused)
{
    // An item must split into exactly one name and one value. "SrvHost" has no "=" and gives one
    // part; "Status=1=2" below gives three. Both end in error 4 with the same text, raised while
    // the message is being constructed, so no half-filled object exists.
    expect_zev([] { TMessageKELD_REDIRECT redirect("SrvHost"); }, 4, "Extended parameter wrong format");
    expect_zev([] { TMessageKELD_FORCE_STATUS status("Status=1=2"); }, 4, "Extended parameter wrong format");
    // Here the splitting succeeds and reading the value fails, so a standard exception comes out
    // instead of error 4. Callers that decode foreign bodies must be ready for both kinds.
    EXPECT_THROW(TMessageKELD_BLOCK_CONTACT("Action=yes"), std::invalid_argument);
    // Flags are read as numbers as well: a word such as "yes" is refused and not taken as true or
    // false.
    EXPECT_THROW(TMessageKELD_UPDATE_INFO("Updated=yes"), std::invalid_argument);
    // 99999999999 exceeds the 32-bit maximum of 2147483647. The port is refused as out of range
    // and not cut to its lower bits.
    EXPECT_THROW(TMessageKELD_REDIRECT("SrvPort=99999999999"), std::out_of_range);
}

} // namespace
