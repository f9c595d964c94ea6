#pragma once
// Account information update (type 61, server to client): the signed-in user's own details
// changed on the server. Only Updated and the five profile details are read; the details apply
// only when Updated is true, and an absent detail reads as the empty text (the message does not
// tell an absent detail from an erased one).
//
// Password and OldPassword are declared so that a body carrying them decodes; nothing reads them.
// Keep them out of logs.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define TMESSAGEKELD_UPDATE_INFO_FIELDS(X)                                                                   \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(Name, mptBase64String, "")                                                                             \
    X(Surname, mptBase64String, "")                                                                          \
    X(Email, mptString, "")                                                                                  \
    X(PhoneNumber, mptString, "")                                                                            \
    X(ImageId, mptString, "")                                                                                \
    X(Updated, mptBool, false)                                                                               \
    X(Password, mptString, "")                                                                               \
    X(OldPassword, mptString, "")                                                                            \
    X(DeviceID, mptString, "")                                                                               \
    X(Flag, mptInt, 0)

class TMessageKELD_UPDATE_INFO : public TKeldMessageSpecialized
{
public:
    TMessageKELD_UPDATE_INFO();
    explicit TMessageKELD_UPDATE_INFO(const std::string& aBody);

    TMESSAGEKELD_UPDATE_INFO_FIELDS(KELD_ACCESSOR)
};
