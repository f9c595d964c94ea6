#include "keldmessages/TMessageKELD_CHAT.h"

TMessageKELD_CHAT::TMessageKELD_CHAT() : TMessageKELD_CHAT_NOTIFY()
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_CHAT_FIELDS(KELD_DECLARE); });
}

TMessageKELD_CHAT::TMessageKELD_CHAT(const std::string& aBody) : TMessageKELD_CHAT()
{
    Decode(aBody);
}

TMessageKELD_CHAT::TMessageKELD_CHAT(const TMessageKELD_CHAT& aOther) : TMessageKELD_CHAT_NOTIFY(aOther) {}
