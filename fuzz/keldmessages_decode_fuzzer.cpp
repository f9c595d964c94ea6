// Bodies from the server read by every message class the client receives. A class may refuse a
// body with the codec's exceptions; it must never crash, hang or leak, and whatever it accepted
// must encode again.
// Server control, presence, account, sessions, departments, stored messages, contacts, search,
// files and groups.
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/Departments.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/FileMessages.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_RECV_MSG.h"
#include "keldmessages/TMessageKELD_UPDATE_INFO.h"

#include "keldmessages/ChatSync.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "keldmessages/TMessageKELD_GENERIC.h"
#include "keldmessages/TMessageKELD_VAR_SIZE.h"
// Calls, invitations, missed calls and entering a running conference.
#include "keldmessages/CallReplies.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/TMessageKELD_CALL_REPORT.h"
#include "keldmessages/TMessageKELD_ENTER_BY_BACKDOOR.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace {

template <class Message> void decodeAndEncode(const std::string& aBody)
{
    try {
        Message message(aBody);
        (void)message.Encode();
    } catch (const std::exception&) {
        // Refused: the engine logs what() and drops the message.
    }
}

template <class Record> void decodeRecord(const std::string& aText)
{
    try {
        Record record(aText);
    } catch (const std::exception&) {
    }
}

// Records that only travel inside one hex-coded field: read straight from the text too.
template <class Record>
void decodeRecordText(const std::string& aText)
{
    try {
        Record record;
        record.Decode(aText);
        (void)record.Encode();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    // Calls, invitations, missed calls and entering a running conference.
    decodeAndEncode<TMessageKELD_CALL_REPLY>(body);
    decodeAndEncode<TMessageKELD_CALL_JOIN>(body);
    decodeAndEncode<TMessageKELD_STOP_CALL>(body);
    decodeAndEncode<TMessageKELD_CALL_REPORT>(body);
    decodeAndEncode<TMessageKELD_INVITE_REQ>(body);
    decodeAndEncode<TMessageKELD_INVITE_REFUSED_TIMEOUT>(body);
    decodeAndEncode<TMessageKELD_ENTER_BY_BACKDOOR>(body);
    decodeRecordText<msg_keld_agent_call_join>(body);
    decodeRecordText<msg_keld_agent_invite>(body);
    decodeRecordText<msg_keld_agent_call_lost>(body);
    decodeRecordText<msg_keld_agent_back_door_conf>(body);
    decodeAndEncode<TMessageKELD_AUTH_REPLY>(body);
    decodeAndEncode<TMessageKELD_CHAT_NOTIFY>(body);
    decodeAndEncode<TMessageKELD_CHAT>(body);
    decodeAndEncode<TMessageKELD_CHAT_CHAIN>(body);
    decodeAndEncode<TMessageKELD_GENERIC>(body);
    decodeAndEncode<TMessageKELD_VAR_SIZE>(body);
    decodeAndEncode<TMessageKELD_CHAT_SYNC_REPLY>(body);
    decodeRecord<msg_keld_chat_sync_small>(body);
    decodeRecord<msg_keld_chat_sync>(body);
    // Server control, presence, account, sessions, departments, stored messages, contacts,
    // search, files and groups.
    decodeAndEncode<TMessageKELD_AUTH_REPLY_API>(body);
    decodeAndEncode<TMessageKELD_REDIRECT>(body);
    decodeAndEncode<TMessageKELD_KILL_CLIENTMM>(body);
    decodeAndEncode<TMessageKELD_VALIDATE_PWD>(body);
    decodeAndEncode<TMessageKELD_FORCE_STATUS>(body);
    decodeAndEncode<TMessageKELD_PROFILE_REPLY>(body);
    decodeAndEncode<TMessageKELD_BLOCK_CONTACT>(body);
    decodeAndEncode<TMessageKELD_UPDATE_INFO>(body);
    decodeAndEncode<TMessageKELD_MANAGE_SESSION>(body);
    decodeAndEncode<TMessageKELD_UPDATE_DUPLICATE>(body);
    decodeAndEncode<TMessageKELD_DEP_REPLY>(body);
    decodeAndEncode<TMessageKELD_RECV_MSG>(body);
    decodeAndEncode<TMessageKELD_FORCE_PREF>(body);
    decodeAndEncode<TMessageKELD_PREF_REFRESH>(body);
    decodeAndEncode<TMessageKELD_SAVE_PREF_DIFF>(body);
    decodeAndEncode<TMessageKELD_SAVE_PREF_REPLY>(body);
    decodeAndEncode<TMessageKELD_SEARCH_REPLY>(body);
    decodeAndEncode<TMessageKELD_SEND_FILE>(body);
    decodeAndEncode<TMessageKELD_RECV_FILE>(body);
    decodeAndEncode<TMessageKELD_SEND_GEOPOS>(body);
    decodeAndEncode<TMessageKELD_SEND_VCARD>(body);
    decodeAndEncode<TMessageKELD_MNG_GROUP>(body);
    decodeAndEncode<TMessageKELD_MNG_GROUP_CHAT>(body);
    decodeRecord<msg_device_token>(body);
    decodeRecord<msg_department>(body);
    decodeRecord<msg_keld_agent_pref>(body);
    decodeRecord<msg_keld_agent_pref_diff>(body);
    try {
        msg_keld_agent_pref member(body, "$");
        (void)member.Encode("$");
    } catch (const std::exception&) {
    }
    return 0;
}
