#include "keldmessages/FileMessages.h"

TMessageKELD_SEND_FILE::TMessageKELD_SEND_FILE() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_SEND_FILE_FIELDS(KELD_DECLARE); });
}

TMessageKELD_SEND_FILE::TMessageKELD_SEND_FILE(const std::string& aBody) : TMessageKELD_SEND_FILE()
{
    Decode(aBody);
}

TMessageKELD_RECV_FILE::TMessageKELD_RECV_FILE() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_RECV_FILE_FIELDS(KELD_DECLARE); });
}

TMessageKELD_RECV_FILE::TMessageKELD_RECV_FILE(const std::string& aBody) : TMessageKELD_RECV_FILE()
{
    Decode(aBody);
}

TMessageKELD_SEND_GEOPOS::TMessageKELD_SEND_GEOPOS() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_SEND_GEOPOS_FIELDS(KELD_DECLARE); });
}

TMessageKELD_SEND_GEOPOS::TMessageKELD_SEND_GEOPOS(const std::string& aBody) : TMessageKELD_SEND_GEOPOS()
{
    Decode(aBody);
}

TMessageKELD_SEND_VCARD::TMessageKELD_SEND_VCARD() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_SEND_VCARD_FIELDS(KELD_DECLARE); });
}

TMessageKELD_SEND_VCARD::TMessageKELD_SEND_VCARD(const std::string& aBody) : TMessageKELD_SEND_VCARD()
{
    Decode(aBody);
}
