#include "keldmessages/CallRequests.h"

#include "base/KeldSeparators.h"
#include "base/StringUtils.h"

TMessageKELD_CALL_REQ::TMessageKELD_CALL_REQ() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_CALL_REQ_FIELDS(KELD_DECLARE); });
}

TMessageKELD_POST_INVITE::TMessageKELD_POST_INVITE() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_POST_INVITE_FIELDS(KELD_DECLARE); });
}

std::string keldH323InviteItem(int aDbId, const std::string& aAlias)
{
    return std::to_string(aDbId) + std::string(KELD_ALIAS_SEPARATOR) +
           StringReplaceAll(aAlias, std::string(KELD_ALIAS_SEPARATOR), std::string(KELD_ALIAS_MARKER));
}
