#include "keldmessages/ContactList.h"

namespace {

constexpr const char* kPrefListField = "PrefList";

} // namespace

msg_keld_agent_pref::msg_keld_agent_pref()
    : FSerializer(keld_fields::prototype([] {
          return keld_record_serializer(21, keld_levels_in_order({2, 1, 0, 3}), true);
      }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_KELD_AGENT_PREF_FIELDS(KELD_DECLARE_AT);
    });
}

msg_keld_agent_pref::msg_keld_agent_pref(const std::string& aText, const std::string& aSeparator)
    : msg_keld_agent_pref()
{
    FSerializer.decode(aText, aSeparator);
}

msg_keld_agent_pref::msg_keld_agent_pref(const msg_keld_agent_pref& aOther) : FSerializer(aOther.FSerializer)
{
}

std::string msg_keld_agent_pref::Encode(const std::string& aSeparator)
{
    return FSerializer.encode(aSeparator, false);
}

TMessageKELD_FORCE_PREF::TMessageKELD_FORCE_PREF() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] {
        KELD_DECLARE(PrefList, mptString, "");
        TMESSAGEKELD_FORCE_PREF_FIELDS(KELD_DECLARE);
    });
}

TMessageKELD_FORCE_PREF::TMessageKELD_FORCE_PREF(const std::string& aBody) : TMessageKELD_FORCE_PREF()
{
    Decode(aBody);
}

std::string TMessageKELD_FORCE_PREF::Encode()
{
    return keld_encode_hex_record_list(FSerializer, kPrefListField, FPrefList);
}

void TMessageKELD_FORCE_PREF::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_decode_hex_record_list(FSerializer, kPrefListField, FPrefList);
}
