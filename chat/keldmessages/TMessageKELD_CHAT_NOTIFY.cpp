#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"

TMessageKELD_CHAT_NOTIFY::TMessageKELD_CHAT_NOTIFY() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_CHAT_NOTIFY_FIELDS(KELD_DECLARE); });
}

TMessageKELD_CHAT_NOTIFY::TMessageKELD_CHAT_NOTIFY(const std::string& aBody) : TMessageKELD_CHAT_NOTIFY()
{
    Decode(aBody);
}

TMessageKELD_CHAT_NOTIFY::TMessageKELD_CHAT_NOTIFY(const TMessageKELD_CHAT_NOTIFY& aOther)
    : TKeldMessageSpecialized(aOther)
{
}
