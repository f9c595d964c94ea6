#include "keldmessages/TMessageKELD_ENTER_BY_BACKDOOR.h"

#include "keldmessages/KeldRecords.h"

namespace {
constexpr const char* kBackDoorConfField = "BackDoorConf";
} // namespace

msg_keld_agent_back_door_conf::msg_keld_agent_back_door_conf()
    : FSerializer(keld_fields::prototype([] {
          return keld_record_serializer(9, keld_levels_in_order({0, 1, 2, 3}), true);
      }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_KELD_AGENT_BACK_DOOR_CONF_FIELDS(KELD_DECLARE_AT);
    });
}

msg_keld_agent_back_door_conf::msg_keld_agent_back_door_conf(const msg_keld_agent_back_door_conf& aOther)
    : FSerializer(aOther.FSerializer)
{
}

std::string msg_keld_agent_back_door_conf::Encode()
{
    return FSerializer.encode();
}

void msg_keld_agent_back_door_conf::Decode(const std::string& aText)
{
    FSerializer.decode(aText);
}

TMessageKELD_ENTER_BY_BACKDOOR::TMessageKELD_ENTER_BY_BACKDOOR(const std::string& aBody)
    : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { KELD_DECLARE(BackDoorConf, mptString, ""); });
    Decode(aBody);
}

std::string TMessageKELD_ENTER_BY_BACKDOOR::Encode()
{
    return keld_encode_hex_record(FSerializer, kBackDoorConfField, FBackDoorConf);
}

void TMessageKELD_ENTER_BY_BACKDOOR::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_decode_hex_record(FSerializer, kBackDoorConfField, FBackDoorConf, true);
}
