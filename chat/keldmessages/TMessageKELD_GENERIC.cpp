#include "keldmessages/TMessageKELD_GENERIC.h"

TMessageKELD_GENERIC::TMessageKELD_GENERIC() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_GENERIC_FIELDS(KELD_DECLARE); });
}

TMessageKELD_GENERIC::TMessageKELD_GENERIC(const std::string& aBody) : TMessageKELD_GENERIC()
{
    Decode(aBody);
}
