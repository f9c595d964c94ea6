#pragma once
// What follows a call request or post-invite:
//  - TMessageKELD_CALL_REPLY (type 8, server to client): the request accepted, with the room
//    opened for it, or refused with a CallJoinResult code;
//  - TMessageKELD_CALL_JOIN (type 9, server to client): whether anybody accepted the
//    invitations, as one msg_keld_agent_call_join record hex-coded in its field "CallJoin";
//  - TMessageKELD_STOP_CALL (type 35, both ways): the stop of a call or of an invitation.
//
// Cookie is the session's credential: keep it out of logs and error texts.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_property.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/KeldFields.h"

#include <cstdint>
#include <string>

// Outcome of a call or invitation, as Result, JoinResult and InvRes carry it: the values of
// CallJoinResult (base/KeldHelpers.h), which both headers can then be included beside.
enum : std::int32_t
{
    cjrAccepted = 0,
    cjrNoResource = 1,
    cjrDatabaseProblem = 2,
    cjrInternalProblem = 3,
    cjrUserInvited = 4,
    cjrUserInviting = 5,
    cjrAllBusy = 6,
    // Only in Result of the call reply: refused, the reason is the text in ResultUni.
    cjrRefusedWithReason = 7,
    cjrAllBusyOrUnreachable = 8,
    cjrAllUnreachable = 9,
};

#define TMESSAGEKELD_CALL_REPLY_FIELDS(X)                                                                    \
    X(Result, mptInt, 0)                                                                                     \
    X(ReqId, mptInt, -1)                                                                                     \
    X(Room, mptString, "")                                                                                   \
    X(IsCallReqResp, mptInt, 1)                                                                              \
    X(ResultMsg, mptString, "")                                                                              \
    X(ResultUni, mptBase64String, "")

// IsCallReqResp is 1 for the answer to a call request, 0 for the answer to a post-invite.
class TMessageKELD_CALL_REPLY : public TKeldMessageSpecialized
{
public:
    TMessageKELD_CALL_REPLY();
    explicit TMessageKELD_CALL_REPLY(const std::string& aBody);

    TMESSAGEKELD_CALL_REPLY_FIELDS(KELD_ACCESSOR)
};

#define MSG_KELD_AGENT_CALL_JOIN_FIELDS(X)                                                                   \
    X(JoinResult, mptInt, 0)                                                                                 \
    X(ReqId, mptInt, -1)                                                                                     \
    X(Conference, mptString, "")

// Outcome of the invitations of one call request; its three values are joined by "$". It is
// only read out of its message, never copied.
class msg_keld_agent_call_join
{
public:
    msg_keld_agent_call_join();
    msg_keld_agent_call_join(const msg_keld_agent_call_join&) = delete;
    msg_keld_agent_call_join& operator=(const msg_keld_agent_call_join&) = delete;

    std::string Encode();
    // Fails with zev_exception code 4 unless the text has exactly three pieces.
    void Decode(const std::string& aText);

    message_serializer FSerializer;
    MSG_KELD_AGENT_CALL_JOIN_FIELDS(KELD_ACCESSOR)
};

class TMessageKELD_CALL_JOIN : public TKeldMessageSpecialized
{
public:
    explicit TMessageKELD_CALL_JOIN(const std::string& aBody);

    // The body with CallJoin written from the record; the message is left unchanged.
    std::string Encode() override;
    // Reads the body and then the record from CallJoin. A record text of exactly "=" leaves the
    // record as it was; any other text must be a whole record, so a body without CallJoin fails.
    void Decode(const std::string& aBody) override;

private:
    msg_keld_agent_call_join FCallJoin;

public:
    // The record itself; the serializer field CallJoin only carries it on the wire.
    message_property<msg_keld_agent_call_join> CallJoin{&FCallJoin};
};

#define TMESSAGEKELD_STOP_CALL_FIELDS(X)                                                                     \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(InvRes, mptInt, 0)                                                                                     \
    X(ForceClient, mptBool, false)                                                                           \
    X(RequestID, mptInt, -1)

// RequestID -1 stands for the current call, which is all the client sends.
class TMessageKELD_STOP_CALL : public TKeldMessageSpecialized
{
public:
    TMessageKELD_STOP_CALL();
    explicit TMessageKELD_STOP_CALL(const std::string& aBody);

    TMESSAGEKELD_STOP_CALL_FIELDS(KELD_ACCESSOR)
};
