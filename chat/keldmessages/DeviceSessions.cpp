#include "keldmessages/DeviceSessions.h"

#include "base/KeldSeparators.h"
#include "keldmessages/KeldRecords.h"

#include <string_view>

namespace {

constexpr const char* kSessListField = "SessList";
constexpr std::string_view kSessionSeparator = KELD_LEVEL_SEPARATORS[2];

} // namespace

msg_device_token::msg_device_token(bool aKeepToken)
    : FSerializer(keld_fields::prototype([] {
          return keld_record_serializer(11, keld_levels_in_order({0, 1, 2, 3}), true);
      }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_DEVICE_TOKEN_FIELDS(KELD_DECLARE_AT);
    });
    if (!aKeepToken) {
        FSerializer.find_parameter("token")->masked = true;
    }
}

msg_device_token::msg_device_token(const std::string& aText) : msg_device_token(false)
{
    FSerializer.decode(aText);
}

msg_device_token::msg_device_token(const msg_device_token& aOther) : FSerializer(aOther.FSerializer) {}

std::string msg_device_token::Encode()
{
    return FSerializer.encode();
}

TMessageKELD_MANAGE_SESSION::TMessageKELD_MANAGE_SESSION() : TKeldMessageSpecialized(true)
{
    keld_fields::declare_once(FSerializer, [this] {
        TMESSAGEKELD_MANAGE_SESSION_HEAD_FIELDS(KELD_DECLARE);
        KELD_DECLARE(SessList, mptString, "=");
        TMESSAGEKELD_MANAGE_SESSION_TAIL_FIELDS(KELD_DECLARE);
    });
}

TMessageKELD_MANAGE_SESSION::TMessageKELD_MANAGE_SESSION(const std::string& aBody)
    : TMessageKELD_MANAGE_SESSION()
{
    Decode(aBody);
}

std::string TMessageKELD_MANAGE_SESSION::Encode()
{
    return keld_encode_with_text(FSerializer, kSessListField,
                                 keld_join_records(FSessList, kSessionSeparator));
}

void TMessageKELD_MANAGE_SESSION::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_split_records(FSerializer.get_string(kSessListField), kSessionSeparator, FSessList);
}

TMessageKELD_UPDATE_DUPLICATE::TMessageKELD_UPDATE_DUPLICATE() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] {
        TMESSAGEKELD_UPDATE_DUPLICATE_FIELDS(KELD_DECLARE);
        KELD_DECLARE(SessList, mptString, "");
    });
}

TMessageKELD_UPDATE_DUPLICATE::TMessageKELD_UPDATE_DUPLICATE(const std::string& aBody)
    : TMessageKELD_UPDATE_DUPLICATE()
{
    Decode(aBody);
}

std::string TMessageKELD_UPDATE_DUPLICATE::Encode()
{
    // The "=" of an empty list is hex-coded with the rest.
    return keld_encode_with_text(FSerializer, kSessListField,
                                 keld_to_hex(keld_join_records(FSessList, kSessionSeparator)));
}

void TMessageKELD_UPDATE_DUPLICATE::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    // The hex step comes before the test for "=": only "3d" means the empty list.
    keld_split_records(keld_from_hex(FSerializer.get_string(kSessListField)), kSessionSeparator, FSessList);
}
