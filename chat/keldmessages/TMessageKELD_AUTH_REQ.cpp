#include "keldmessages/TMessageKELD_AUTH_REQ.h"

TMessageKELD_AUTH_REQ::TMessageKELD_AUTH_REQ() : TKeldMessageSpecialized(false)
{
    TMESSAGEKELD_AUTH_REQ_FIELDS(KELD_DECLARE);
}
