#include "keldmessages/ContactChanges.h"

#include "keldmessages/ContactList.h"
#include "keldmessages/KeldRecords.h"

namespace {

constexpr const char* kPrefDiffField = "Pref_diff";

} // namespace

msg_keld_agent_pref_diff::msg_keld_agent_pref_diff()
    : FSerializer(keld_fields::prototype([] {
          return keld_record_serializer(3, keld_levels_in_order({2, 1, 0, 3}), true);
      }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_KELD_AGENT_PREF_DIFF_FIELDS(KELD_DECLARE_AT);
    });
}

msg_keld_agent_pref_diff::msg_keld_agent_pref_diff(const std::string& aText) : msg_keld_agent_pref_diff()
{
    FSerializer.decode(aText);
}

msg_keld_agent_pref_diff::msg_keld_agent_pref_diff(const msg_keld_agent_pref_diff& aOther)
    : FSerializer(aOther.FSerializer)
{
}

std::string msg_keld_agent_pref_diff::Encode()
{
    return FSerializer.encode();
}

TMessageKELD_PREF_REFRESH::TMessageKELD_PREF_REFRESH() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] {
        KELD_DECLARE(Pref_diff, mptString, "");
        TMESSAGEKELD_PREF_REFRESH_FIELDS(KELD_DECLARE);
    });
}

TMessageKELD_PREF_REFRESH::TMessageKELD_PREF_REFRESH(const std::string& aBody) : TMessageKELD_PREF_REFRESH()
{
    Decode(aBody);
}

std::string TMessageKELD_PREF_REFRESH::Encode()
{
    return keld_encode_hex_record_list(FSerializer, kPrefDiffField, FPref_diff);
}

void TMessageKELD_PREF_REFRESH::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_decode_hex_record_list(FSerializer, kPrefDiffField, FPref_diff);
}

TMessageKELD_SAVE_PREF_DIFF::TMessageKELD_SAVE_PREF_DIFF() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_SAVE_PREF_DIFF_FIELDS(KELD_DECLARE); });
}

TMessageKELD_SAVE_PREF_DIFF::TMessageKELD_SAVE_PREF_DIFF(const std::string& aBody)
    : TMessageKELD_SAVE_PREF_DIFF()
{
    Decode(aBody);
}

TMessageKELD_SAVE_PREF_REPLY::TMessageKELD_SAVE_PREF_REPLY() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] {
        KELD_DECLARE(Pref_diff, mptString, "");
        TMESSAGEKELD_SAVE_PREF_REPLY_FIELDS(KELD_DECLARE);
    });
}

TMessageKELD_SAVE_PREF_REPLY::TMessageKELD_SAVE_PREF_REPLY(const std::string& aBody)
    : TMessageKELD_SAVE_PREF_REPLY()
{
    Decode(aBody);
}

std::string TMessageKELD_SAVE_PREF_REPLY::Encode()
{
    return keld_encode_hex_record_list(FSerializer, kPrefDiffField, FPref_diff);
}

void TMessageKELD_SAVE_PREF_REPLY::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_decode_hex_record_list(FSerializer, kPrefDiffField, FPref_diff);
}
