#include "keldmessages/CallReplies.h"

#include "keldmessages/KeldRecords.h"

namespace {
constexpr const char* kCallJoinField = "CallJoin";
} // namespace

TMessageKELD_CALL_REPLY::TMessageKELD_CALL_REPLY() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_CALL_REPLY_FIELDS(KELD_DECLARE); });
}

TMessageKELD_CALL_REPLY::TMessageKELD_CALL_REPLY(const std::string& aBody) : TMessageKELD_CALL_REPLY()
{
    Decode(aBody);
}

msg_keld_agent_call_join::msg_keld_agent_call_join()
    : FSerializer(keld_fields::prototype([] {
          return keld_record_serializer(3, keld_levels_in_order({0, 1, 2, 3}), true);
      }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_KELD_AGENT_CALL_JOIN_FIELDS(KELD_DECLARE_AT);
    });
}

std::string msg_keld_agent_call_join::Encode()
{
    return FSerializer.encode();
}

void msg_keld_agent_call_join::Decode(const std::string& aText)
{
    FSerializer.decode(aText);
}

TMessageKELD_CALL_JOIN::TMessageKELD_CALL_JOIN(const std::string& aBody) : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { KELD_DECLARE(CallJoin, mptString, ""); });
    Decode(aBody);
}

std::string TMessageKELD_CALL_JOIN::Encode()
{
    return keld_encode_hex_record(FSerializer, kCallJoinField, FCallJoin);
}

void TMessageKELD_CALL_JOIN::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_decode_hex_record(FSerializer, kCallJoinField, FCallJoin, true);
}

TMessageKELD_STOP_CALL::TMessageKELD_STOP_CALL() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_STOP_CALL_FIELDS(KELD_DECLARE); });
}

TMessageKELD_STOP_CALL::TMessageKELD_STOP_CALL(const std::string& aBody) : TMessageKELD_STOP_CALL()
{
    Decode(aBody);
}
