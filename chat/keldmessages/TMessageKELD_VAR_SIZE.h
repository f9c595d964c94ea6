#pragma once
// Variable-size message (type 49, server to client): decoded and logged, no field is used.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define TMESSAGEKELD_VAR_SIZE_FIELDS(X)                                                                      \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(Length, mptInt, 10)                                                                                    \
    X(ToDbId, mptInt, -1)

class TMessageKELD_VAR_SIZE : public TKeldMessageSpecialized
{
public:
    TMessageKELD_VAR_SIZE();
    explicit TMessageKELD_VAR_SIZE(const std::string& aBody);

    TMESSAGEKELD_VAR_SIZE_FIELDS(KELD_ACCESSOR)
};
