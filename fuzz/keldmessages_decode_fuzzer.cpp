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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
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
