#include "keldmessages/TMessageKELD_AUTH_REPLY.h"

#include "base/texts/Texts.h"

TMessageKELD_AUTH_REPLY::TMessageKELD_AUTH_REPLY() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] {
        TMESSAGEKELD_AUTH_REPLY_GENERAL_FIELDS(KELD_DECLARE);
        TMESSAGEKELD_AUTH_REPLY_LATE_FIELDS(KELD_DECLARE);
        TMESSAGEKELD_AUTH_REPLY_API_TOKEN_FIELDS(KELD_DECLARE);
        TMESSAGEKELD_AUTH_REPLY_TAIL_FIELDS(KELD_DECLARE);
    });
}

TMessageKELD_AUTH_REPLY::TMessageKELD_AUTH_REPLY(const std::string& aBody) : TMessageKELD_AUTH_REPLY()
{
    Decode(aBody);
}

std::string keldAuthRefusalText(int aResult, int aLanguage)
{
    if (aResult < 1 || aResult > 4) {
        return std::string();
    }
    return connectionText(aResult + 2, aLanguage);
}
