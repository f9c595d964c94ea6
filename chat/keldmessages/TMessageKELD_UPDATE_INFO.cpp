#include "keldmessages/TMessageKELD_UPDATE_INFO.h"

TMessageKELD_UPDATE_INFO::TMessageKELD_UPDATE_INFO() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_UPDATE_INFO_FIELDS(KELD_DECLARE); });
}

TMessageKELD_UPDATE_INFO::TMessageKELD_UPDATE_INFO(const std::string& aBody) : TMessageKELD_UPDATE_INFO()
{
    Decode(aBody);
}
