#include "keldmessages/ServerControl.h"

TMessageKELD_AUTH_REPLY_API::TMessageKELD_AUTH_REPLY_API() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_AUTH_REPLY_API_FIELDS(KELD_DECLARE); });
}

TMessageKELD_AUTH_REPLY_API::TMessageKELD_AUTH_REPLY_API(const std::string& aBody)
    : TMessageKELD_AUTH_REPLY_API()
{
    Decode(aBody);
}

TMessageKELD_REDIRECT::TMessageKELD_REDIRECT() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_REDIRECT_FIELDS(KELD_DECLARE); });
}

TMessageKELD_REDIRECT::TMessageKELD_REDIRECT(const std::string& aBody) : TMessageKELD_REDIRECT()
{
    Decode(aBody);
}

TMessageKELD_KILL_CLIENTMM::TMessageKELD_KILL_CLIENTMM() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_KILL_CLIENTMM_FIELDS(KELD_DECLARE); });
}

TMessageKELD_KILL_CLIENTMM::TMessageKELD_KILL_CLIENTMM(const std::string& aBody)
    : TMessageKELD_KILL_CLIENTMM()
{
    Decode(aBody);
}

TMessageKELD_VALIDATE_PWD::TMessageKELD_VALIDATE_PWD() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_VALIDATE_PWD_FIELDS(KELD_DECLARE); });
}

TMessageKELD_VALIDATE_PWD::TMessageKELD_VALIDATE_PWD(const std::string& aBody) : TMessageKELD_VALIDATE_PWD()
{
    Decode(aBody);
}
