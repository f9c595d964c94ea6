#include "keldmessages/Departments.h"

#include "base/KeldSeparators.h"
#include "keldmessages/KeldRecords.h"

#include <string_view>

namespace {

constexpr const char* kDepListField = "DepList";
constexpr std::string_view kDepartmentSeparator = KELD_LEVEL_SEPARATORS[2];

} // namespace

msg_department::msg_department()
    : FSerializer(keld_fields::prototype([] {
          return keld_record_serializer(6, keld_levels_in_order({0, 1, 2, 3}), true);
      }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_DEPARTMENT_FIELDS(KELD_DECLARE_AT);
    });
}

msg_department::msg_department(const std::string& aText) : msg_department()
{
    FSerializer.decode(aText);
}

msg_department::msg_department(const msg_department& aOther) : FSerializer(aOther.FSerializer) {}

std::string msg_department::Encode()
{
    return FSerializer.encode();
}

TMessageKELD_DEP_REPLY::TMessageKELD_DEP_REPLY() : TKeldMessageSpecialized(true)
{
    keld_fields::declare_once(FSerializer, [this] {
        TMESSAGEKELD_DEP_REPLY_FIELDS(KELD_DECLARE);
        KELD_DECLARE(DepList, mptString, "");
    });
}

TMessageKELD_DEP_REPLY::TMessageKELD_DEP_REPLY(const std::string& aBody) : TMessageKELD_DEP_REPLY()
{
    Decode(aBody);
}

std::string TMessageKELD_DEP_REPLY::Encode()
{
    return keld_encode_with_text(FSerializer, kDepListField,
                                 keld_join_records(FDepList, kDepartmentSeparator));
}

void TMessageKELD_DEP_REPLY::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_split_records(FSerializer.get_string(kDepListField), kDepartmentSeparator, FDepList);
}
