#include "keldmessages/TMessageKELD_VAR_SIZE.h"

TMessageKELD_VAR_SIZE::TMessageKELD_VAR_SIZE() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_VAR_SIZE_FIELDS(KELD_DECLARE); });
}

TMessageKELD_VAR_SIZE::TMessageKELD_VAR_SIZE(const std::string& aBody) : TMessageKELD_VAR_SIZE()
{
    Decode(aBody);
}
