// Bodies from the server read by every message class the client receives. A class may refuse a
// body with the codec's exceptions; it must never crash, hang or leak, and whatever it accepted
// must encode again.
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

template <class Message>
void decodeAndEncode(const std::string& aBody)
{
    try {
        Message message(aBody);
        (void)message.Encode();
    } catch (const std::exception&) {
        // Refused: the engine logs what() and drops the message.
    }
}

template <class Record>
void decodeRecord(const std::string& aText)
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
    return 0;
}
