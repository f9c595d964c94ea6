#include "keldmessages/TMessageKELD_AUTH_REQ.h"

TMessageKELD_AUTH_REQ::TMessageKELD_AUTH_REQ() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_AUTH_REQ_FIELDS(KELD_DECLARE); });
}
