#pragma once
// Server control (server to client only): the reply to a sign-in for the apps interface
// (TMessageKELD_AUTH_REPLY_API, type 75), the redirection to another server
// (TMessageKELD_REDIRECT, type 28), the order to end the client (TMessageKELD_KILL_CLIENTMM,
// type 31) and the password-validation notice (TMessageKELD_VALIDATE_PWD, type 65). Pure data.
//
// ApiToken, Cookie and Password are credentials: keep them out of logs and error texts.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define TMESSAGEKELD_AUTH_REPLY_API_FIELDS(X)                                                                \
    X(DbId, mptInt, -1)                                                                                      \
    X(Result, mptInt, 0)                                                                                     \
    X(Version, mptString, "22082025")                                                                        \
    X(ApiToken, mptString, "")                                                                               \
    X(AppsApiUrl, mptString, "")

class TMessageKELD_AUTH_REPLY_API : public TKeldMessageSpecialized
{
public:
    TMessageKELD_AUTH_REPLY_API();
    explicit TMessageKELD_AUTH_REPLY_API(const std::string& aBody);

    TMESSAGEKELD_AUTH_REPLY_API_FIELDS(KELD_ACCESSOR)
};

// The port defaults to 9014, not the client's own 9010: a redirection without a port means the
// server's redirection port.
#define TMESSAGEKELD_REDIRECT_FIELDS(X)                                                                      \
    X(SrvVersion, mptString, "")                                                                             \
    X(SrvHost, mptString, "")                                                                                \
    X(SrvPort, mptInt, 9014)                                                                                 \
    X(SrvMode, mptInt, -1)                                                                                   \
    X(Cookie, mptString, "")                                                                                 \
    X(SrvTunPort, mptInt, 443)

class TMessageKELD_REDIRECT : public TKeldMessageSpecialized
{
public:
    TMessageKELD_REDIRECT();
    explicit TMessageKELD_REDIRECT(const std::string& aBody);

    TMESSAGEKELD_REDIRECT_FIELDS(KELD_ACCESSOR)
};

// Its arrival is the order; neither field is read.
#define TMESSAGEKELD_KILL_CLIENTMM_FIELDS(X)                                                                 \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")

class TMessageKELD_KILL_CLIENTMM : public TKeldMessageSpecialized
{
public:
    TMessageKELD_KILL_CLIENTMM();
    explicit TMessageKELD_KILL_CLIENTMM(const std::string& aBody);

    TMESSAGEKELD_KILL_CLIENTMM_FIELDS(KELD_ACCESSOR)
};

#define TMESSAGEKELD_VALIDATE_PWD_FIELDS(X)                                                                  \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(Password, mptString, "")                                                                               \
    X(Res, mptString, "")

class TMessageKELD_VALIDATE_PWD : public TKeldMessageSpecialized
{
public:
    TMessageKELD_VALIDATE_PWD();
    explicit TMessageKELD_VALIDATE_PWD(const std::string& aBody);

    TMESSAGEKELD_VALIDATE_PWD_FIELDS(KELD_ACCESSOR)
};
