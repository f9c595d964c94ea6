#pragma once
// Generic message (type 40, server to client): decoded and logged, no field is used.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define TMESSAGEKELD_GENERIC_FIELDS(X)                                                                       \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(ToDbId, mptInt, -1)                                                                                    \
    X(Date, mptTimeDashed, keld_epoch)                                                                       \
    X(IVCVersion, mptString, "22082025")                                                                     \
    X(Tipo, mptInt, 0)                                                                                       \
    X(Msg, mptString, "")

class TMessageKELD_GENERIC : public TKeldMessageSpecialized
{
public:
    TMessageKELD_GENERIC();
    explicit TMessageKELD_GENERIC(const std::string& aBody);

    TMESSAGEKELD_GENERIC_FIELDS(KELD_ACCESSOR)
};
