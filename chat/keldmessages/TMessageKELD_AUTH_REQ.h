#pragma once
// Sign-in request (type 1, client to server): the user's credentials, a password or the session
// token of an earlier sign-in, and a description of this client. Only ever built and encoded.
//
// The body carries the password or token in the clear (the transport is TLS); never log it.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#define TMESSAGEKELD_AUTH_REQ_FIELDS(X)                                                                      \
    X(UserName, mptString, "")                                                                               \
    X(UserPwd, mptString, "")                                                                                \
    X(Version, mptString, "22082025")                                                                        \
    X(PckVersion, mptString, "")                                                                             \
    X(Mode, mptInt, 0)                                                                                       \
    X(IpI, mptString, "")                                                                                    \
    X(Lang, mptInt, 0)                                                                                       \
    X(KindVersion, mptString, "")                                                                            \
    X(OSVer, mptString, "")                                                                                  \
    X(PortI, mptInt, 0)                                                                                      \
    X(ByPass, mptBool, false)                                                                                \
    X(Cookie, mptString, "")                                                                                 \
    X(AgentType, mptInt, 1)                                                                                  \
    X(KerbLenToken, mptInt, 0)                                                                               \
    X(RepMode, mptInt, 0)                                                                                    \
    X(DeviceID, mptString, "")                                                                               \
    X(SDDevOsBuild, mptString, "")                                                                           \
    X(SDDevId, mptString, "")                                                                                \
    X(UseToken, mptBool, false)                                                                              \
    X(Token, mptString, "")                                                                                  \
    X(Capabilities, mptString, "")                                                                           \
    X(NoSync, mptBool, false)                                                                                \
    X(LastUpdate, mptInt64, 0)                                                                               \
    X(AvailableUserID, mptHexIntList, "$")                                                                   \
    X(MDMRegistration, mptString, "")                                                                        \
    X(IsADFS, mptBool, false)

class TMessageKELD_AUTH_REQ : public TKeldMessageSpecialized
{
public:
    TMessageKELD_AUTH_REQ();

    TMESSAGEKELD_AUTH_REQ_FIELDS(KELD_ACCESSOR)
};
