// The message-type codes and their name table.
#include "keldmessages/KeldMessageTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

// Complete before any code runs: the table is a constant.
static_assert(keldMessageTypeNames[MSGT_KELD_AUTH_REQ] == "MSGT_KELD_AUTH_REQ");

// Besides real codes the table takes three kinds of misses: 0, which lies inside it without a
// name, 76 and 255, which lie past its end, and -1. They must give an empty text, so indexing
// accepts codes a plain array could not.
TEST(MessageTypeNames, CodesLookUpTheirNamesAndCodesOutsideTheTableGiveTheEmptyText)
{
    struct Case
    {
        int code;
        std::string_view name;
    };
    const Case cases[] = {
        {0, ""},
        {1, "MSGT_KELD_AUTH_REQ"},
        {2, "MSGT_KELD_AUTH_REPLY"},
        {50, "MSGT_KELD_CHAT_NOTIFY"},
        {51, "MSGT_KELD_CHAT"},
        {56, "MSGT_KELD_CHAT_CHAIN"},
        {63, "MSGT_KELD_AUTH_MSG_REQ"},
        {74, "MSGT_KELD_AUTH_REQ_API"},
        {75, "MSGT_KELD_AUTH_REPLY_API"},
        {76, ""},
        {255, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keldMessageTypeNames[c.code], c.name) << c.code;
    }
    // 76 entries cover codes 0 to 75, so a new last code moves this number, the 76 row above and
    // the loop bound in the next test.
    EXPECT_EQ(keldMessageTypeNames.size(), 76u);
}

TEST(MessageTypeNames, EveryCodeHasItsOwnPrefixedName)
{
    std::set<std::string_view> seen;
    // The loop starts at 1 because code 0 has an empty name, which would fail the prefix check.
    for (int code = 1; code < 76; ++code) {
        const std::string_view name = keldMessageTypeNames[code];
        EXPECT_EQ(name.substr(0, 10), "MSGT_KELD_") << code;
        // The prefix is 10 characters long, so a bare prefix with nothing after it is refused.
        EXPECT_GT(name.size(), 10u) << code;
        // insert reports false in second when the same text is already in the set, which catches
        // two codes sharing a name.
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
}

TEST(MessageTypeNames, TheCodesTheClientSendsCarryTheirNames)
{
    struct Case
    {
        KeldMessageType type;
        int code;
        std::string_view name;
    };
    const Case cases[] = {
        {MSGT_KELD_AUTH_REQ, 1, "MSGT_KELD_AUTH_REQ"},
        {MSGT_KELD_CALL_REQ, 7, "MSGT_KELD_CALL_REQ"},
        {MSGT_KELD_INVITE_REPLY, 11, "MSGT_KELD_INVITE_REPLY"},
        {MSGT_KELD_SEARCH_REQ, 13, "MSGT_KELD_SEARCH_REQ"},
        {MSGT_KELD_CHANGE_ST_REQ, 19, "MSGT_KELD_CHANGE_ST_REQ"},
        {MSGT_KELD_PROFILE_REQ, 21, "MSGT_KELD_PROFILE_REQ"},
        {MSGT_KELD_POST_INVITE, 25, "MSGT_KELD_POST_INVITE"},
        {MSGT_KELD_STOP_CALL, 35, "MSGT_KELD_STOP_CALL"},
        {MSGT_KELD_RECV_FILE, 44, "MSGT_KELD_RECV_FILE"},
        {MSGT_KELD_CHAT_NOTIFY, 50, "MSGT_KELD_CHAT_NOTIFY"},
        {MSGT_KELD_CHAT, 51, "MSGT_KELD_CHAT"},
        {MSGT_KELD_CHAT_SYNC_REQ, 52, "MSGT_KELD_CHAT_SYNC_REQ"},
        {MSGT_KELD_SAVE_PREF_DIFF, 57, "MSGT_KELD_SAVE_PREF_DIFF"},
        {MSGT_KELD_MNG_GROUP_CHAT, 60, "MSGT_KELD_MNG_GROUP_CHAT"},
        {MSGT_KELD_MANAGE_SESSION, 66, "MSGT_KELD_MANAGE_SESSION"},
    };
    for (const Case& c : cases) {
        // The number is pinned apart from the name, because renumbering an enumerator and its
        // table slot together would still pass the lookup below.
        EXPECT_EQ(static_cast<int>(c.type), c.code) << c.name;
        EXPECT_EQ(keldMessageTypeNames[c.type], c.name);
    }
}

} // namespace
