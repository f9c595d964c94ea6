#include "keldmessages/TMessageKELD_RECV_MSG.h"

#include "keldmessages/KeldRecords.h"

namespace {

constexpr const char* kStructMsgField = "Struct_msg";

} // namespace

msg_keld_agent_msg::msg_keld_agent_msg()
    : FSerializer(keld_fields::prototype([] {
          return keld_record_serializer(14, keld_levels_in_order({0, 1, 2, 3}), true);
      }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_KELD_AGENT_MSG_FIELDS(KELD_DECLARE_AT);
    });
}

msg_keld_agent_msg::msg_keld_agent_msg(const msg_keld_agent_msg& aOther) : FSerializer(aOther.FSerializer) {}

std::string msg_keld_agent_msg::Encode()
{
    return FSerializer.encode();
}

void msg_keld_agent_msg::Decode(const std::string& aText)
{
    FSerializer.decode(aText);
}

TMessageKELD_RECV_MSG::TMessageKELD_RECV_MSG() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] {
        KELD_DECLARE(Struct_msg, mptString, "");
        TMESSAGEKELD_RECV_MSG_FIELDS(KELD_DECLARE);
    });
}

TMessageKELD_RECV_MSG::TMessageKELD_RECV_MSG(const std::string& aBody) : TMessageKELD_RECV_MSG()
{
    Decode(aBody);
}

std::string TMessageKELD_RECV_MSG::Encode()
{
    return keld_encode_hex_record(FSerializer, kStructMsgField, FStruct_msg);
}

void TMessageKELD_RECV_MSG::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_decode_hex_record(FSerializer, kStructMsgField, FStruct_msg, true);
}
