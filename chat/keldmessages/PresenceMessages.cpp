#include "keldmessages/PresenceMessages.h"

TMessageKELD_CHANGE_ST_REQ::TMessageKELD_CHANGE_ST_REQ() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_CHANGE_ST_REQ_FIELDS(KELD_DECLARE); });
}

TMessageKELD_FORCE_STATUS::TMessageKELD_FORCE_STATUS(const std::string& aBody)
    : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_FORCE_STATUS_FIELDS(KELD_DECLARE); });
    Decode(aBody);
}

TMessageKELD_PROFILE_REQ::TMessageKELD_PROFILE_REQ() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_PROFILE_REQ_FIELDS(KELD_DECLARE); });
}

TMessageKELD_PROFILE_REPLY::TMessageKELD_PROFILE_REPLY() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_PROFILE_REPLY_FIELDS(KELD_DECLARE); });
}

TMessageKELD_PROFILE_REPLY::TMessageKELD_PROFILE_REPLY(const std::string& aBody)
    : TMessageKELD_PROFILE_REPLY()
{
    Decode(aBody);
}

TMessageKELD_BLOCK_CONTACT::TMessageKELD_BLOCK_CONTACT() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_BLOCK_CONTACT_FIELDS(KELD_DECLARE); });
}

TMessageKELD_BLOCK_CONTACT::TMessageKELD_BLOCK_CONTACT(const std::string& aBody)
    : TMessageKELD_BLOCK_CONTACT()
{
    Decode(aBody);
}
