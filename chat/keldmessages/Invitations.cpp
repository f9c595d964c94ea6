#include "keldmessages/Invitations.h"

#include "keldmessages/KeldRecords.h"

namespace {

message_serializer agent_record_serializer(unsigned aCount)
{
    return keld_record_serializer(aCount, keld_levels_in_order({0, 1, 2, 3}), true);
}

constexpr const char* kInviteField = "Invite";
constexpr const char* kCallLostField = "CallLost";

} // namespace

msg_keld_agent_invite::msg_keld_agent_invite()
    : FSerializer(keld_fields::prototype([] { return agent_record_serializer(9); }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_KELD_AGENT_INVITE_FIELDS(KELD_DECLARE_AT);
    });
}

msg_keld_agent_invite::msg_keld_agent_invite(const msg_keld_agent_invite& aOther)
    : FSerializer(aOther.FSerializer)
{
}

std::string msg_keld_agent_invite::Encode()
{
    return FSerializer.encode();
}

void msg_keld_agent_invite::Decode(const std::string& aText)
{
    FSerializer.decode(aText);
}

msg_keld_agent_call_lost::msg_keld_agent_call_lost()
    : FSerializer(keld_fields::prototype([] { return agent_record_serializer(8); }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_KELD_AGENT_CALL_LOST_FIELDS(KELD_DECLARE_AT);
    });
}

msg_keld_agent_call_lost::msg_keld_agent_call_lost(const msg_keld_agent_call_lost& aOther)
    : FSerializer(aOther.FSerializer)
{
}

std::string msg_keld_agent_call_lost::Encode()
{
    return FSerializer.encode();
}

void msg_keld_agent_call_lost::Decode(const std::string& aText)
{
    FSerializer.decode(aText);
}

TMessageKELD_INVITE_REQ::TMessageKELD_INVITE_REQ(const std::string& aBody) : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { KELD_DECLARE(Invite, mptString, ""); });
    Decode(aBody);
}

std::string TMessageKELD_INVITE_REQ::Encode()
{
    return keld_encode_hex_record(FSerializer, kInviteField, FInvite);
}

void TMessageKELD_INVITE_REQ::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_decode_hex_record(FSerializer, kInviteField, FInvite, false);
}

TMessageKELD_INVITE_REPLY::TMessageKELD_INVITE_REPLY() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_INVITE_REPLY_FIELDS(KELD_DECLARE); });
}

TMessageKELD_INVITE_REFUSED_TIMEOUT::TMessageKELD_INVITE_REFUSED_TIMEOUT(const std::string& aBody)
    : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { KELD_DECLARE(CallLost, mptString, ""); });
    Decode(aBody);
}

std::string TMessageKELD_INVITE_REFUSED_TIMEOUT::Encode()
{
    return keld_encode_hex_record(FSerializer, kCallLostField, FCallLost);
}

void TMessageKELD_INVITE_REFUSED_TIMEOUT::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_decode_hex_record(FSerializer, kCallLostField, FCallLost, false);
}
