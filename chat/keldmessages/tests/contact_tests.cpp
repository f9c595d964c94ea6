// The contact record and the messages that carry contact records or their short form in a
// hex-wrapped record list: the contact list, presence refreshes, the saved list and the directory
// search reply.
#include "message_family_support.h"

#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/DirectorySearch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

static std::vector<AccessorProbe> probes(msg_keld_agent_pref& r)
{
    message_serializer& s = r.FSerializer;
    return {probe(s, "DbId", r.DbId),
            probe(s, "User", r.User),
            probe(s, "Name", r.Name),
            probe(s, "Surname", r.Surname),
            probe(s, "Mail", r.Mail),
            probe(s, "Status", r.Status),
            probe(s, "SiglaH323", r.SiglaH323),
            probe(s, "UserCompany", r.UserCompany),
            probe(s, "UserCompanyRole", r.UserCompanyRole),
            probe(s, "UserDepartmentName", r.UserDepartmentName),
            probe(s, "UserGroup", r.UserGroup),
            probe(s, "PrefPf", r.PrefPf),
            probe(s, "NameUNI", r.NameUNI),
            probe(s, "SurnameUNI", r.SurnameUNI),
            probe(s, "UserDepartmentNameUNI", r.UserDepartmentNameUNI),
            probe(s, "UserTelUff", r.UserTelUff),
            probe(s, "UserTelPer", r.UserTelPer),
            probe(s, "UserDepartmentId", r.UserDepartmentId),
            probe(s, "ImageID", r.ImageID),
            probe(s, "LastUpdate", r.LastUpdate),
            probe(s, "GroupPermission", r.GroupPermission)};
}
static std::vector<AccessorProbe> probes(msg_keld_agent_pref_diff& r)
{
    message_serializer& s = r.FSerializer;
    return {probe(s, "DbId", r.DbId), probe(s, "Status", r.Status), probe(s, "SiglaH323", r.SiglaH323)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_FORCE_PREF& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "GrpChatPresent", m.GrpChatPresent), probe(s, "Final", m.Final),
            probe(s, "ChunkCnt", m.ChunkCnt), probe(s, "ChunkTot", m.ChunkTot),
            probe(s, "IsPartial", m.IsPartial)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_PREF_REFRESH& m)
{
    return {probe(m.FSerializer, "Complete", m.Complete)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_SAVE_PREF_REPLY& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "Final", m.Final), probe(s, "ChunkCnt", m.ChunkCnt), probe(s, "ChunkTot", m.ChunkTot)};
}
static std::vector<AccessorProbe> probes(TMessageKELD_SEARCH_REPLY& m)
{
    return {probe(m.FSerializer, "SearchTotCount", m.SearchTotCount)};
}

namespace {

using M = message_parameter;

// The default contact record, written by hand: -1, four empty values, 0, four empty values, 0, 0,
// five empty values, -1, one empty value, 0 and -1.
const std::string kDefaultPref = "-1~~~~~0~~~~~0~0~~~~~~-1~~0~-1";
const std::string kDefaultPrefHex = "2d317e7e7e7e7e307e7e7e7e7e307e307e7e7e7e7e7e2d317e7e307e2d31";

std::vector<MessageCase> listCases()
{
    return {
        messageCase<TMessageKELD_FORCE_PREF>("contact list",
                                             "ChunkCnt=-1?ChunkTot=-1?Final=0?GrpChatPresent=0?IsPartial=0?"
                                             "PrefList=__U.U__",
                                             {{"PrefList", M::mptString},
                                              {"GrpChatPresent", M::mptBool},
                                              {"Final", M::mptBool},
                                              {"ChunkCnt", M::mptInt},
                                              {"ChunkTot", M::mptInt},
                                              {"IsPartial", M::mptBool}}),
        messageCase<TMessageKELD_PREF_REFRESH>("presence refresh", "Complete=0?Pref_diff=__U.U__",
                                               {{"Pref_diff", M::mptString}, {"Complete", M::mptBool}}),
        messageCase<TMessageKELD_SAVE_PREF_REPLY>("saved list",
                                                  "ChunkCnt=0?ChunkTot=0?Final=0?Pref_diff=__U.U__",
                                                  {{"Pref_diff", M::mptString},
                                                   {"Final", M::mptBool},
                                                   {"ChunkCnt", M::mptInt},
                                                   {"ChunkTot", M::mptInt}}),
        messageCase<TMessageKELD_SEARCH_REPLY>("search reply", "PrefList=__U.U__?SearchTotCount=-1",
                                               {{"PrefList", M::mptString}, {"SearchTotCount", M::mptInt}}),
    };
}

msg_keld_agent_pref awkwardPref(int aDbId)
{
    msg_keld_agent_pref record;
    setAllAwkward(probes(record));
    record.DbId = aDbId;
    return record;
}

TEST(ContactRecord, DefaultRecordTextAndDeclarations)
{
    msg_keld_agent_pref record;
    EXPECT_EQ(record.Encode(), kDefaultPref);
    EXPECT_EQ(record.Encode("$"), "-1$$$$$0$$$$$0$0$$$$$$-1$$0$-1");
    expectDeclaredInOrder(record.FSerializer, {{"DbId", M::mptInt},
                                               {"User", M::mptString},
                                               {"Name", M::mptString},
                                               {"Surname", M::mptString},
                                               {"Mail", M::mptString},
                                               {"Status", M::mptInt},
                                               {"SiglaH323", M::mptString},
                                               {"UserCompany", M::mptString},
                                               {"UserCompanyRole", M::mptString},
                                               {"UserDepartmentName", M::mptString},
                                               {"UserGroup", M::mptBool},
                                               {"PrefPf", M::mptInt},
                                               {"NameUNI", M::mptBase64String},
                                               {"SurnameUNI", M::mptBase64String},
                                               {"UserDepartmentNameUNI", M::mptBase64String},
                                               {"UserTelUff", M::mptString},
                                               {"UserTelPer", M::mptString},
                                               {"UserDepartmentId", M::mptInt},
                                               {"ImageID", M::mptString},
                                               {"LastUpdate", M::mptInt64},
                                               {"GroupPermission", M::mptInt}});
    expectAccessorsInOrderAndBound(probes(record));

    msg_keld_agent_pref_diff diff;
    EXPECT_EQ(diff.Encode(), "-1~0~");
    expectDeclaredInOrder(diff.FSerializer,
                          {{"DbId", M::mptInt}, {"Status", M::mptInt}, {"SiglaH323", M::mptString}});
    expectAccessorsInOrderAndBound(probes(diff));
}

TEST(ContactRecord, ValuesWithSeparatorsAndNamesOutsideAsciiRoundTrip)
{
    // By hand: "~" and "$" of the company as their markers, the bytes 0xA7 and 0xA3 of the role
    // too, the name "Zoë" as the Base64 of its UTF-8 bytes.
    const std::string text = "7~zoe~Zoe~~~1~~A__Z.Z__B__S.S__C~r__P.P__s__E.E__~~0~1~Wm/Dqw==~~~~~-1~~12~-1";
    msg_keld_agent_pref record(text);
    EXPECT_EQ(record.DbId.get(), 7);
    EXPECT_EQ(record.UserCompany.get(), "A~B$C");
    EXPECT_EQ(record.UserCompanyRole.get(), "r\xA7s\xA3");
    EXPECT_EQ(record.NameUNI.get(), "Zo\xC3\xAB");
    EXPECT_EQ(record.Status.get(), 1);
    EXPECT_EQ(record.PrefPf.get() & KELD_PREF_GROUP_ADMIN, KELD_PREF_GROUP_ADMIN);
    EXPECT_EQ(record.LastUpdate.get(), 12);
    EXPECT_EQ(record.Encode(), text);

    // Read with "$" and written with "$" gives the same text; with no separator, "~".
    const std::string dollars = "8$u$$$$2$$A__Z.Z__B__S.S__C$$$1$0$$$$$$-1$$9000000000$3";
    msg_keld_agent_pref group(dollars, "$");
    EXPECT_TRUE(group.UserGroup.get());
    EXPECT_EQ(group.UserCompany.get(), "A~B$C");
    EXPECT_EQ(group.LastUpdate.get(), 9000000000LL);
    EXPECT_EQ(group.Encode("$"), dollars);
    EXPECT_EQ(group.Encode(), "8~u~~~~2~~A__Z.Z__B__S.S__C~~~1~0~~~~~~-1~~9000000000~3");

    msg_keld_agent_pref sent = awkwardPref(-5);
    for (const std::string separator : {"", "$"}) {
        msg_keld_agent_pref received(sent.Encode(separator), separator);
        expectAllSame(probes(sent), probes(received));
    }
    msg_keld_agent_pref copy(sent);
    copy.User = "other";
    EXPECT_EQ(sent.User.get(), awkwardText(1));

    for (const std::string& bad : {kDefaultPref + "~", kDefaultPref.substr(3), std::string("")}) {
        expect_zev([&] { msg_keld_agent_pref refused(bad); }, 4, "The number of parameters is not correct");
    }
    EXPECT_THROW(msg_keld_agent_pref("x" + kDefaultPref.substr(2)), std::invalid_argument);
    EXPECT_THROW(msg_keld_agent_pref_diff("1~online~"), std::invalid_argument);
}

TEST(ContactLists, FreshMessagesEncodeTheirTablesDefaultsAndDeclareTheirFieldsInOrder)
{
    expectFreshBodiesAndDeclarations(listCases());
    // The list accessor is the record list, first in member order.
    TMessageKELD_FORCE_PREF force;
    EXPECT_LT(static_cast<const void*>(&force.PrefList), static_cast<const void*>(&force.GrpChatPresent));
    TMessageKELD_SEARCH_REPLY search;
    EXPECT_LT(static_cast<const void*>(&search.PrefList), static_cast<const void*>(&search.SearchTotCount));
}

TEST(ContactLists, AwkwardValuesRoundTrip)
{
    expectAwkwardRoundTrips(listCases());
}

TEST(ContactList, RecordsTravelHexCodedAndComeBackInOrder)
{
    TMessageKELD_FORCE_PREF one("PrefList=" + kDefaultPrefHex + "?ChunkCnt=1?ChunkTot=3?IsPartial=1");
    ASSERT_EQ(one.PrefList.get().size(), 1u);
    msg_keld_agent_pref defaults;
    expectAllSame(probes(defaults), probes(one.PrefList.get()[0]));
    EXPECT_EQ(one.ChunkCnt.get(), 1);
    EXPECT_EQ(one.ChunkTot.get(), 3);
    EXPECT_TRUE(one.IsPartial.get());
    EXPECT_EQ(one.Encode(),
              "ChunkCnt=1?ChunkTot=3?Final=0?GrpChatPresent=0?IsPartial=1?PrefList=" + kDefaultPrefHex);

    TMessageKELD_FORCE_PREF sent;
    sent.PrefList.get().push_back(awkwardPref(1));
    sent.PrefList.get().push_back(awkwardPref(2));
    sent.Final = true;
    const std::string body = sent.Encode();
    EXPECT_EQ(sent.Encode(), body);
    EXPECT_EQ(sent.FSerializer.get_string("PrefList"), "");
    TMessageKELD_FORCE_PREF received(body);
    ASSERT_EQ(received.PrefList.get().size(), 2u);
    expectAllSame(probes(sent.PrefList.get()[0]), probes(received.PrefList.get()[0]));
    expectAllSame(probes(sent.PrefList.get()[1]), probes(received.PrefList.get()[1]));
    EXPECT_TRUE(received.Final.get());

    // The search reply writes the very same list.
    TMessageKELD_SEARCH_REPLY reply;
    reply.PrefList.get().push_back(awkwardPref(1));
    reply.PrefList.get().push_back(awkwardPref(2));
    reply.SearchTotCount = 250;
    TMessageKELD_SEARCH_REPLY replyBack(reply.Encode());
    EXPECT_EQ(replyBack.FSerializer.get_string("PrefList"), received.FSerializer.get_string("PrefList"));
    EXPECT_EQ(replyBack.PrefList.get().size(), 2u);
    EXPECT_EQ(replyBack.SearchTotCount.get(), 250);
    EXPECT_EQ(TMessageKELD_SEARCH_REPLY("PrefList=" + kDefaultPrefHex).SearchTotCount.get(), -1);
}

TEST(ContactList, OnlyAPlainEmptyMarkIsTheEmptyListAndBrokenListsAreRefused)
{
    TMessageKELD_FORCE_PREF message("PrefList=" + kDefaultPrefHex);
    TMessageKELD_PREF_REFRESH refresh("Pref_diff=357e317e");
    for (const std::string value : {"__U.U__", "=", ""}) {
        SCOPED_TRACE(value);
        message.Decode("PrefList=" + value); // empties the list of the earlier decode
        EXPECT_TRUE(message.PrefList.get().empty());
        EXPECT_TRUE(TMessageKELD_SEARCH_REPLY("PrefList=" + value).PrefList.get().empty());
        refresh.Decode("Pref_diff=" + value);
        EXPECT_TRUE(refresh.Pref_diff.get().empty());
        EXPECT_TRUE(TMessageKELD_SAVE_PREF_REPLY("Pref_diff=" + value).Pref_diff.get().empty());
    }
    // A body without the field leaves the text of the earlier decode, which is read again.
    message.Decode("PrefList=" + kDefaultPrefHex);
    message.Decode("Final=1");
    EXPECT_EQ(message.PrefList.get().size(), 1u);
    EXPECT_TRUE(message.Final.get());
    EXPECT_TRUE(TMessageKELD_FORCE_PREF("Final=1").PrefList.get().empty());

    // The hex form of "=" is tested after the hex step: one piece, no record text.
    const std::string dollar = "24";
    for (const std::string& hex : {std::string("3d"), kDefaultPrefHex + dollar, dollar + kDefaultPrefHex,
                                   kDefaultPrefHex + dollar + dollar + kDefaultPrefHex}) {
        SCOPED_TRACE(hex);
        expect_zev([&] { TMessageKELD_FORCE_PREF refused("PrefList=" + hex); }, 4,
                   "The number of parameters is not correct");
        expect_zev([&] { TMessageKELD_SEARCH_REPLY refused("PrefList=" + hex); }, 4,
                   "The number of parameters is not correct");
    }
    expect_zev([] { TMessageKELD_FORCE_PREF refused("PrefList"); }, 4, "Extended parameter wrong format");
}

TEST(ContactChanges, PresenceRecordsTravelHexCodedOneAfterAnother)
{
    msg_keld_agent_pref_diff first;
    first.DbId = 5;
    first.Status = 1;
    TMessageKELD_PREF_REFRESH refresh;
    refresh.Pref_diff.get().push_back(first);
    EXPECT_EQ(refresh.Encode(), "Complete=0?Pref_diff=357e317e");

    msg_keld_agent_pref_diff second;
    second.DbId = 7;
    second.Status = 0;
    refresh.Pref_diff.get().push_back(second);
    EXPECT_EQ(refresh.Encode(), "Complete=0?Pref_diff=357e317e24377e307e");

    // "9~2~a__S.S__b" hex-coded: the "$" of the alias does not cut the list.
    TMessageKELD_SAVE_PREF_REPLY reply("Pref_diff=357e317e24397e327e615f5f532e535f5f62?Final=1");
    ASSERT_EQ(reply.Pref_diff.get().size(), 2u);
    EXPECT_EQ(reply.Pref_diff.get()[1].DbId.get(), 9);
    EXPECT_EQ(reply.Pref_diff.get()[1].Status.get(), 2);
    EXPECT_EQ(reply.Pref_diff.get()[1].SiglaH323.get(), "a$b");
    EXPECT_TRUE(reply.Final.get());
    EXPECT_EQ(reply.ChunkCnt.get(), 0);
    EXPECT_EQ(reply.ChunkTot.get(), 0);

    TMessageKELD_SAVE_PREF_REPLY sent;
    for (int id : {3, 1}) {
        msg_keld_agent_pref_diff diff;
        setAllAwkward(probes(diff));
        diff.DbId = id;
        sent.Pref_diff.get().push_back(diff);
    }
    TMessageKELD_SAVE_PREF_REPLY received(sent.Encode());
    ASSERT_EQ(received.Pref_diff.get().size(), 2u);
    expectAllSame(probes(sent.Pref_diff.get()[0]), probes(received.Pref_diff.get()[0]));
    expectAllSame(probes(sent.Pref_diff.get()[1]), probes(received.Pref_diff.get()[1]));
    EXPECT_EQ(sent.FSerializer.get_string("Pref_diff"), "");

    expect_zev([] { TMessageKELD_PREF_REFRESH refused("Pref_diff=357e31"); }, 4,
               "The number of parameters is not correct");
}

} // namespace
