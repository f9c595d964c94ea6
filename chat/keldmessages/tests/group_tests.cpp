// The group-chat message: its member records packed into Members, and its request series.
#include "message_family_support.h"

#include "keldmessages/GroupMessages.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

static std::vector<AccessorProbe> probes(TMessageKELD_MNG_GROUP_CHAT& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId),
            probe(s, "Cookie", m.Cookie),
            probe(s, "Op", m.Op),
            probe(s, "GroupId", m.GroupId),
            probe(s, "Enabled", m.Enabled),
            probe(s, "GroupName", m.GroupName),
            probe(s, "GroupNameUNI", m.GroupNameUNI),
            probe(s, "GroupType", m.GroupType),
            probe(s, "ContactsDbId", m.ContactsDbId),
            probe(s, "ChunkCnt", m.ChunkCnt),
            probe(s, "ChunkTot", m.ChunkTot),
            probe(s, "LastUpdate", m.LastUpdate),
            probe(s, "Updated", m.Updated),
            probe(s, "GroupPermission", m.GroupPermission),
            probe(s, "GroupImg", m.GroupImg)};
}

namespace {

using M = message_parameter;

const std::string kFreshBody =
    "ChunkCnt%-1!ChunkTot%-1!ContactsDbId%=!Cookie%!DbId%-1!Enabled%1!GroupId%-1!GroupImg%!"
    "GroupName%!GroupNameUNI%!GroupPermission%0!GroupType%-1!LastUpdate%-1!Members%=!Op%1!"
    "Updated%1";

std::vector<MessageCase> groupChatCase()
{
    return {messageCase<TMessageKELD_MNG_GROUP_CHAT>("group chat", kFreshBody,
                                                     {{"DbId", M::mptInt},
                                                      {"Cookie", M::mptString},
                                                      {"Op", M::mptInt},
                                                      {"GroupId", M::mptInt},
                                                      {"Enabled", M::mptBool},
                                                      {"GroupName", M::mptString},
                                                      {"GroupNameUNI", M::mptBase64String},
                                                      {"GroupType", M::mptInt},
                                                      {"ContactsDbId", M::mptIntList, "~"},
                                                      {"Members", M::mptString},
                                                      {"ChunkCnt", M::mptInt},
                                                      {"ChunkTot", M::mptInt},
                                                      {"LastUpdate", M::mptInt64},
                                                      {"Updated", M::mptBool},
                                                      {"GroupPermission", M::mptInt},
                                                      {"GroupImg", M::mptString}})};
}

std::vector<AccessorProbe> recordProbes(msg_keld_agent_pref& r)
{
    message_serializer& s = r.FSerializer;
    return {probe(s, "DbId", r.DbId),          probe(s, "User", r.User),
            probe(s, "NameUNI", r.NameUNI),    probe(s, "UserCompany", r.UserCompany),
            probe(s, "PrefPf", r.PrefPf),      probe(s, "LastUpdate", r.LastUpdate),
            probe(s, "SiglaH323", r.SiglaH323)};
}

TEST(GroupChat, FreshMessageEncodesItsTablesDefaultsAndDeclaresItsFieldsInOrder)
{
    expectFreshBodiesAndDeclarations(groupChatCase());
    TMessageKELD_MNG_GROUP_CHAT message;
    EXPECT_LT(static_cast<const void*>(&message.ContactsDbId), static_cast<const void*>(&message.Members));
    EXPECT_LT(static_cast<const void*>(&message.Members), static_cast<const void*>(&message.ChunkCnt));
}

TEST(GroupChat, AwkwardValuesRoundTrip)
{
    expectAwkwardRoundTrips(groupChatCase());
}

TEST(GroupChat, MembersTravelAsDollarRecordsJoinedByTildes)
{
    // Two members by hand, the second an administrator whose company holds "~" and "$".
    const std::string first = "5$ann$$$$1$$$$$0$0$QW5u$$$$$-1$$0$-1";
    const std::string second = "6$bob$$$$0$$A__Z.Z__B__S.S__C$$$0$1$Qm9i$$$$$-1$$7$-1";
    TMessageKELD_MNG_GROUP_CHAT details("Op%8!GroupId%33!LastUpdate%1700000000!Updated%1!Members%" + first +
                                        "~" + second);
    EXPECT_EQ(details.Op.get(), KELD_GROUP_CHAT_DETAILS);
    EXPECT_EQ(details.GroupId.get(), 33);
    EXPECT_EQ(details.LastUpdate.get(), 1700000000);
    ASSERT_EQ(details.Members.get().size(), 2u);
    EXPECT_EQ(details.Members.get()[0].DbId.get(), 5);
    EXPECT_EQ(details.Members.get()[0].NameUNI.get(), "Ann");
    EXPECT_EQ(details.Members.get()[0].Status.get(), 1);
    EXPECT_EQ(details.Members.get()[1].User.get(), "bob");
    EXPECT_EQ(details.Members.get()[1].UserCompany.get(), "A~B$C");
    EXPECT_EQ(details.Members.get()[1].PrefPf.get() & KELD_PREF_GROUP_ADMIN, KELD_PREF_GROUP_ADMIN);
    EXPECT_EQ(details.Members.get()[1].LastUpdate.get(), 7);

    // Encoding works on a copy: the same body twice, the message's own Members unchanged.
    const std::string body = details.Encode();
    EXPECT_NE(body.find("!Members%" + first + "~" + second + "!"), std::string::npos) << body;
    EXPECT_EQ(details.Encode(), body);
    EXPECT_EQ(details.FSerializer.get_string("Members"), first + "~" + second);

    TMessageKELD_MNG_GROUP_CHAT sent;
    for (int id : {2, 1}) {
        msg_keld_agent_pref member;
        setAllAwkward(recordProbes(member));
        member.DbId = id;
        sent.Members.get().push_back(member);
    }
    TMessageKELD_MNG_GROUP_CHAT received(sent.Encode());
    ASSERT_EQ(received.Members.get().size(), 2u);
    expectAllSame(recordProbes(sent.Members.get()[0]), recordProbes(received.Members.get()[0]));
    expectAllSame(recordProbes(sent.Members.get()[1]), recordProbes(received.Members.get()[1]));
    EXPECT_EQ(sent.FSerializer.get_string("Members"), "=");
}

TEST(GroupChat, EmptyFormsGiveNoMemberAndBrokenListsAreRefused)
{
    const std::string member = "5$ann$$$$1$$$$$0$0$QW5u$$$$$-1$$0$-1";
    TMessageKELD_MNG_GROUP_CHAT message("Members%" + member);
    for (const std::string value : {"=", ""}) {
        message.Decode("Members%" + value);
        EXPECT_TRUE(message.Members.get().empty());
    }
    EXPECT_TRUE(TMessageKELD_MNG_GROUP_CHAT("Op%3").Members.get().empty());
    // Not the details reply: decodes all the same.
    TMessageKELD_MNG_GROUP_CHAT stale("Op%4!Updated%0!Members%" + member);
    EXPECT_EQ(stale.Op.get(), 4);
    EXPECT_FALSE(stale.Updated.get());
    EXPECT_EQ(stale.Members.get().size(), 1u);

    for (const std::string& list : {member + "~", "~" + member, member + "~~" + member, member + "$x",
                                    std::string("5~ann~~~~1~~~~~0~0~QW5u~~~~~-1~~0~-1")}) {
        SCOPED_TRACE(list);
        expect_zev([&] { TMessageKELD_MNG_GROUP_CHAT refused("Members%" + list); }, 4,
                   "The number of parameters is not correct");
    }
}

TEST(GroupChat, RequestsNameAtMostFiftyContactsPerMessageCountedFromZero)
{
    TMessageKELD_MNG_GROUP_CHAT request;
    request.DbId = 10;
    request.Cookie = "ck";
    request.Op = KELD_GROUP_CHAT_ADD_MEMBERS;
    request.GroupId = 33;
    request.GroupNameUNI = "Team";
    request.LastUpdate = 0;
    std::vector<int> contacts(120);
    std::iota(contacts.begin(), contacts.end(), 1000);

    const std::vector<std::string> bodies = request.EncodeSeries(contacts);
    ASSERT_EQ(bodies.size(), 3u);
    const std::vector<std::size_t> sizes = {50, 50, 20};
    std::size_t next = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(i);
        TMessageKELD_MNG_GROUP_CHAT chunk(bodies[i]);
        EXPECT_EQ(chunk.ChunkCnt.get(), static_cast<int>(i));
        EXPECT_EQ(chunk.ChunkTot.get(), 3);
        ASSERT_EQ(chunk.ContactsDbId.get().size(), sizes[i]);
        for (int id : chunk.ContactsDbId.get()) {
            EXPECT_EQ(id, contacts[next++]);
        }
        EXPECT_EQ(chunk.Op.get(), KELD_GROUP_CHAT_ADD_MEMBERS);
        EXPECT_EQ(chunk.GroupId.get(), 33);
        EXPECT_EQ(chunk.GroupNameUNI.get(), "Team");
        EXPECT_EQ(chunk.LastUpdate.get(), 0);
        EXPECT_TRUE(chunk.Members.get().empty());
    }
    EXPECT_NE(bodies[2].find("ContactsDbId%1100~1101~"), std::string::npos) << bodies[2];
    // The message itself is left as it was.
    EXPECT_EQ(request.ChunkCnt.get(), -1);
    EXPECT_TRUE(request.ContactsDbId.get().empty());

    TMessageKELD_MNG_GROUP_CHAT rename;
    rename.Op = KELD_GROUP_CHAT_RENAME;
    rename.GroupNameUNI = "New";
    const std::vector<std::string> one = rename.EncodeSeries({});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0],
              "ChunkCnt%0!ChunkTot%1!ContactsDbId%=!Cookie%!DbId%-1!Enabled%1!GroupId%-1!GroupImg%!"
              "GroupName%!GroupNameUNI%TmV3!GroupPermission%0!GroupType%-1!LastUpdate%-1!Members%=!Op%3!"
              "Updated%1");

    std::vector<int> fifty(50, 7);
    EXPECT_EQ(rename.EncodeSeries(fifty).size(), 1u);
    fifty.push_back(8);
    EXPECT_EQ(rename.EncodeSeries(fifty).size(), 2u);
}

} // namespace
