#pragma once
// Starting a conference (TMessageKELD_CALL_REQ, type 7) and inviting more people into the one
// that is running (TMessageKELD_POST_INVITE, type 25). Both only go from the client to the
// server, so they are only built and encoded.
//
// The two declare the same fourteen leading fields, the invitees among them in four lists:
// contacts by DbId, contacts by audio only, anonymous invitees by e-mail (each address
// hex-coded) and H.323 terminals (items built by keldH323InviteItem). The post-invite then adds
// the room of the running conference before OnlyAudio.
//
// Cookie is the session's credential: keep it out of logs and error texts.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define KELD_CALL_REQUEST_LEADING_FIELDS(X)                                                                  \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(Length, mptInt, -1)                                                                                    \
    X(Title, mptString, "")                                                                                  \
    X(Profile, mptString, "")                                                                                \
    X(DBCnfName, mptString, "")                                                                              \
    X(KelddIP, mptString, "")                                                                                \
    X(Aname, mptString, "")                                                                                  \
    X(AnameUNI, mptBase64String, "")                                                                         \
    X(ReqId, mptInt, -1)                                                                                     \
    X(InvList, mptIntList, "$")                                                                              \
    X(InvAudioList, mptIntList, "$")                                                                         \
    X(InvAnonList, mptHexItemStringList, "$")                                                                \
    X(InvH323List, mptStringList, "$")

#define TMESSAGEKELD_CALL_REQ_FIELDS(X)                                                                      \
    KELD_CALL_REQUEST_LEADING_FIELDS(X)                                                                      \
    X(OnlyAudio, mptBool, false)

#define TMESSAGEKELD_POST_INVITE_FIELDS(X)                                                                   \
    KELD_CALL_REQUEST_LEADING_FIELDS(X)                                                                      \
    X(AgentConfName, mptString, "")                                                                          \
    X(OnlyAudio, mptBool, false)

// Length is the planned duration in minutes; Title, Profile and OnlyAudio are kept for the
// post-invites of the same conference.
class TMessageKELD_CALL_REQ : public TKeldMessageSpecialized
{
public:
    TMessageKELD_CALL_REQ();

    TMESSAGEKELD_CALL_REQ_FIELDS(KELD_ACCESSOR)
};

// Length is the number of whole minutes left of the running conference; AgentConfName is the
// room the server named in its call reply.
class TMessageKELD_POST_INVITE : public TKeldMessageSpecialized
{
public:
    TMessageKELD_POST_INVITE();

    TMESSAGEKELD_POST_INVITE_FIELDS(KELD_ACCESSOR)
};

// One item of InvH323List: the contact's DbId in decimal, "#", then its H.323 alias with every
// "#" in it written as "__C.C__", so that the server finds the DbId at the first "#".
//
// The list joins its items with "$", so a "$" inside an alias is read back as the end of the
// item; the format has no marker for it.
std::string keldH323InviteItem(int aDbId, const std::string& aAlias);
