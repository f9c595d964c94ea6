// Every type code that the catalogue implements has its class, and every class can be built in
// its simplest form, encoded and decoded back to the same body. Codes without a class are names
// only: the client neither builds nor reads such messages.
#include "keldmessages/CallReplies.h"
#include "keldmessages/CallRequests.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/Departments.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/FileMessages.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/KeldRecords.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "keldmessages/TMessageKELD_CALL_REPORT.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "keldmessages/TMessageKELD_ENTER_BY_BACKDOOR.h"
#include "keldmessages/TMessageKELD_GENERIC.h"
#include "keldmessages/TMessageKELD_RECV_MSG.h"
#include "keldmessages/TMessageKELD_UPDATE_INFO.h"
#include "keldmessages/TMessageKELD_VAR_SIZE.h"

#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

struct TypeRow
{
    std::string className;
    // Builds the class in its simplest form, encodes it, decodes that body into a fresh object
    // and encodes again: returns both bodies.
    std::function<std::pair<std::string, std::string>()> roundTrip;
};

// A received message read from body: through its decoding constructor, or, for a message the
// client only sends, by decoding into a default-built one.
template <typename Message> std::string reencode(const std::string& body)
{
    if constexpr (std::constructible_from<Message, const std::string&>) {
        Message decoded(body);
        return decoded.Encode();
    } else {
        Message decoded;
        decoded.Decode(body);
        return decoded.Encode();
    }
}

template <typename Message> std::pair<std::string, std::string> fromDefault()
{
    Message message;
    const std::string body = message.Encode();
    return {body, reencode<Message>(body)};
}

// A message that exists only as received text: its simplest body is its record's default,
// hex-coded into the record field.
template <typename Message, typename Record>
std::pair<std::string, std::string> fromDefaultRecord(const std::string& field)
{
    Record record;
    Message first(field + "=" + keld_to_hex(record.Encode()));
    const std::string body = first.Encode();
    return {body, reencode<Message>(body)};
}

// A message built only from a body whose items all have defaults.
template <typename Message> std::pair<std::string, std::string> fromEmptyBody()
{
    Message first(std::string{});
    const std::string body = first.Encode();
    return {body, reencode<Message>(body)};
}

#define DEFAULT_ROW(code, cls)                                                                               \
    {                                                                                                        \
        code, TypeRow                                                                                        \
        {                                                                                                    \
#cls, &fromDefault < cls>                                                                        \
        }                                                                                                    \
    }

const std::map<int, TypeRow>& implementedTypes()
{
    static const std::map<int, TypeRow> rows = {
        DEFAULT_ROW(MSGT_KELD_AUTH_REQ, TMessageKELD_AUTH_REQ),
        DEFAULT_ROW(MSGT_KELD_AUTH_REPLY, TMessageKELD_AUTH_REPLY),
        DEFAULT_ROW(MSGT_KELD_UPDATE_DUPLICATE, TMessageKELD_UPDATE_DUPLICATE),
        DEFAULT_ROW(MSGT_KELD_PREF_REFRESH, TMessageKELD_PREF_REFRESH),
        DEFAULT_ROW(MSGT_KELD_CALL_REQ, TMessageKELD_CALL_REQ),
        DEFAULT_ROW(MSGT_KELD_CALL_REPLY, TMessageKELD_CALL_REPLY),
        {MSGT_KELD_CALL_JOIN,
         {"TMessageKELD_CALL_JOIN",
          [] { return fromDefaultRecord<TMessageKELD_CALL_JOIN, msg_keld_agent_call_join>("CallJoin"); }}},
        {MSGT_KELD_INVITE_REQ,
         {"TMessageKELD_INVITE_REQ",
          [] { return fromDefaultRecord<TMessageKELD_INVITE_REQ, msg_keld_agent_invite>("Invite"); }}},
        DEFAULT_ROW(MSGT_KELD_INVITE_REPLY, TMessageKELD_INVITE_REPLY),
        DEFAULT_ROW(MSGT_KELD_SEARCH_REQ, TMessageKELD_SEARCH_REQ),
        DEFAULT_ROW(MSGT_KELD_SEARCH_REPLY, TMessageKELD_SEARCH_REPLY),
        DEFAULT_ROW(MSGT_KELD_SAVE_PREF_REPLY, TMessageKELD_SAVE_PREF_REPLY),
        DEFAULT_ROW(MSGT_KELD_RECV_MSG, TMessageKELD_RECV_MSG),
        DEFAULT_ROW(MSGT_KELD_CHANGE_ST_REQ, TMessageKELD_CHANGE_ST_REQ),
        DEFAULT_ROW(MSGT_KELD_PROFILE_REQ, TMessageKELD_PROFILE_REQ),
        DEFAULT_ROW(MSGT_KELD_PROFILE_REPLY, TMessageKELD_PROFILE_REPLY),
        DEFAULT_ROW(MSGT_KELD_POST_INVITE, TMessageKELD_POST_INVITE),
        {MSGT_KELD_INVITE_REFUSED_TIMEOUT,
         {"TMessageKELD_INVITE_REFUSED_TIMEOUT",
          [] {
              return fromDefaultRecord<TMessageKELD_INVITE_REFUSED_TIMEOUT, msg_keld_agent_call_lost>(
                  "CallLost");
          }}},
        {MSGT_KELD_ENTER_BY_BACKDOOR,
         {"TMessageKELD_ENTER_BY_BACKDOOR",
          [] {
              return fromDefaultRecord<TMessageKELD_ENTER_BY_BACKDOOR, msg_keld_agent_back_door_conf>(
                  "BackDoorConf");
          }}},
        DEFAULT_ROW(MSGT_KELD_REDIRECT, TMessageKELD_REDIRECT),
        {MSGT_KELD_FORCE_STATUS, {"TMessageKELD_FORCE_STATUS", &fromEmptyBody<TMessageKELD_FORCE_STATUS>}},
        DEFAULT_ROW(MSGT_KELD_KILL_CLIENTMM, TMessageKELD_KILL_CLIENTMM),
        DEFAULT_ROW(MSGT_KELD_FORCE_PREF, TMessageKELD_FORCE_PREF),
        DEFAULT_ROW(MSGT_KELD_MNG_GROUP, TMessageKELD_MNG_GROUP),
        DEFAULT_ROW(MSGT_KELD_STOP_CALL, TMessageKELD_STOP_CALL),
        DEFAULT_ROW(MSGT_KELD_GENERIC, TMessageKELD_GENERIC),
        DEFAULT_ROW(MSGT_KELD_SEND_FILE, TMessageKELD_SEND_FILE),
        DEFAULT_ROW(MSGT_KELD_RECV_FILE, TMessageKELD_RECV_FILE),
        DEFAULT_ROW(MSGT_KELD_SEND_GEOPOS, TMessageKELD_SEND_GEOPOS),
        DEFAULT_ROW(MSGT_KELD_SEND_VCARD, TMessageKELD_SEND_VCARD),
        DEFAULT_ROW(MSGT_KELD_VAR_SIZE, TMessageKELD_VAR_SIZE),
        DEFAULT_ROW(MSGT_KELD_CHAT_NOTIFY, TMessageKELD_CHAT_NOTIFY),
        DEFAULT_ROW(MSGT_KELD_CHAT, TMessageKELD_CHAT),
        DEFAULT_ROW(MSGT_KELD_CHAT_SYNC_REQ, TMessageKELD_CHAT_SYNC_REQ),
        {MSGT_KELD_CHAT_SYNC_REPLY,
         {"TMessageKELD_CHAT_SYNC_REPLY", &fromEmptyBody<TMessageKELD_CHAT_SYNC_REPLY>}},
        DEFAULT_ROW(MSGT_KELD_CHAT_CHAIN, TMessageKELD_CHAT_CHAIN),
        DEFAULT_ROW(MSGT_KELD_SAVE_PREF_DIFF, TMessageKELD_SAVE_PREF_DIFF),
        DEFAULT_ROW(MSGT_KELD_DEP_REPLY, TMessageKELD_DEP_REPLY),
        DEFAULT_ROW(MSGT_KELD_MNG_GROUP_CHAT, TMessageKELD_MNG_GROUP_CHAT),
        DEFAULT_ROW(MSGT_KELD_UPDATE_INFO, TMessageKELD_UPDATE_INFO),
        DEFAULT_ROW(MSGT_KELD_BLOCK_CONTACT, TMessageKELD_BLOCK_CONTACT),
        DEFAULT_ROW(MSGT_KELD_VALIDATE_PWD, TMessageKELD_VALIDATE_PWD),
        DEFAULT_ROW(MSGT_KELD_MANAGE_SESSION, TMessageKELD_MANAGE_SESSION),
        DEFAULT_ROW(MSGT_KELD_CALL_REPORT, TMessageKELD_CALL_REPORT),
        DEFAULT_ROW(MSGT_KELD_AUTH_REPLY_API, TMessageKELD_AUTH_REPLY_API),
    };
    return rows;
}

// The codes that are names only.
const std::set<int> kNameOnlyCodes = {4,  6,  12, 15, 17, 20, 23, 24, 29, 34, 36, 37, 38, 39, 41,
                                      42, 45, 46, 54, 55, 58, 62, 63, 67, 68, 70, 71, 72, 73, 74};

} // namespace

TEST(EveryMessageType, EachNamedCodeHasItsClassOrIsANameOnly)
{
    const auto& rows = implementedTypes();
    EXPECT_EQ(rows.size(), 45u);
    EXPECT_EQ(kNameOnlyCodes.size(), 30u);
    for (int code = 1; code < static_cast<int>(keldMessageTypeNames.size()); ++code) {
        const std::string name(keldMessageTypeNames[code]);
        ASSERT_EQ(name.rfind("MSGT_KELD_", 0), 0u) << "code " << code;
        const auto row = rows.find(code);
        if (row == rows.end()) {
            EXPECT_TRUE(kNameOnlyCodes.count(code)) << name << " has no class";
            continue;
        }
        EXPECT_FALSE(kNameOnlyCodes.count(code)) << name;
        // The message name after the prefix is the class name after "TMessageKELD_".
        EXPECT_EQ(row->second.className, "TMessageKELD_" + name.substr(10)) << "code " << code;
    }
}

TEST(EveryMessageType, EachClassEncodesAndDecodesItsSimplestBodyUnchanged)
{
    for (const auto& [code, row] : implementedTypes()) {
        SCOPED_TRACE(row.className);
        std::pair<std::string, std::string> bodies;
        ASSERT_NO_THROW(bodies = row.roundTrip());
        EXPECT_EQ(bodies.second, bodies.first);
    }
}
