#pragma once
// Being called by another user:
//  - TMessageKELD_INVITE_REQ (type 10, server to client): the invitation, one
//    msg_keld_agent_invite record hex-coded in its field "Invite";
//  - TMessageKELD_INVITE_REPLY (type 11, client to server): the user's answer;
//  - TMessageKELD_INVITE_REFUSED_TIMEOUT (type 26, server to client): the missed call, one
//    msg_keld_agent_call_lost record hex-coded in its field "CallLost".
//
// Unlike the call join and the back-door notice, the two received messages have no empty mark:
// a carrying field whose record text is "=" (or that is missing) is no record and fails.
//
// Cookie is the session's credential: keep it out of logs and error texts.
//
// Threading: one thread at a time. The engine copies a record out of its message and reads the
// copy; the copy is independent of the message.
#include "base/TimePoint.h"
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_property.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define MSG_KELD_AGENT_INVITE_FIELDS(X)                                                                      \
    X(FromDbId, mptInt, -1)                                                                                  \
    X(FromName, mptString, "")                                                                               \
    X(TimeStamp, mptTimeDashed, keld_epoch)                                                                  \
    X(Title, mptString, "")                                                                                  \
    X(Room, mptString, "")                                                                                   \
    X(Len, mptInt, 0)                                                                                        \
    X(ReqId, mptInt, -1)                                                                                     \
    X(OnlyAudio, mptBool, false)                                                                             \
    X(FromNameUNI, mptBase64String, "")

// One invitation: who invites (the name is read from FromNameUNI), to which conference, for how
// many minutes, and the request id the answer carries back. Nine values joined by "$".
class msg_keld_agent_invite
{
public:
    msg_keld_agent_invite();
    msg_keld_agent_invite(const msg_keld_agent_invite& aOther);
    msg_keld_agent_invite& operator=(const msg_keld_agent_invite&) = delete;

    std::string Encode();
    // Fails with zev_exception code 4 unless the text has exactly nine pieces.
    void Decode(const std::string& aText);

    message_serializer FSerializer;
    MSG_KELD_AGENT_INVITE_FIELDS(KELD_ACCESSOR)
};

// The fields of a missed call; the back-door conference record starts with the same eight.
#define MSG_KELD_AGENT_CALL_LOST_FIELDS(X)                                                                   \
    X(DbIdCalling, mptInt, -1)                                                                               \
    X(NameCalling, mptString, "")                                                                            \
    X(NameConf, mptString, "")                                                                               \
    X(TitleConf, mptString, "")                                                                              \
    X(EndTimeConf, mptInt, 0)                                                                                \
    X(ElapsedTimeConf, mptInt, 0)                                                                            \
    X(OnlyAudio, mptBool, false)                                                                             \
    X(NameCallingUNI, mptBase64String, "")

// One missed call: who called (the name is read from NameCallingUNI), which conference, and the
// minutes it still runs from the moment the message arrives. Eight values joined by "$".
class msg_keld_agent_call_lost
{
public:
    msg_keld_agent_call_lost();
    msg_keld_agent_call_lost(const msg_keld_agent_call_lost& aOther);
    msg_keld_agent_call_lost& operator=(const msg_keld_agent_call_lost&) = delete;

    std::string Encode();
    // Fails with zev_exception code 4 unless the text has exactly eight pieces.
    void Decode(const std::string& aText);

    message_serializer FSerializer;
    MSG_KELD_AGENT_CALL_LOST_FIELDS(KELD_ACCESSOR)
};

class TMessageKELD_INVITE_REQ : public TKeldMessageSpecialized
{
public:
    explicit TMessageKELD_INVITE_REQ(const std::string& aBody);

    // The body with Invite written from the record; the message is left unchanged.
    std::string Encode() override;
    // Reads the body and then the record from Invite, which must hold a whole record.
    void Decode(const std::string& aBody) override;

private:
    msg_keld_agent_invite FInvite;

public:
    // The record itself; the serializer field Invite only carries it on the wire.
    message_property<msg_keld_agent_invite> Invite{&FInvite};
};

#define TMESSAGEKELD_INVITE_REPLY_FIELDS(X)                                                                  \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(ReqId, mptInt, -1)                                                                                     \
    X(Result, mptInt, 0)

// The answer the client sends in Result of its invitation reply.
enum KeldInviteAnswer : int
{
    kiaAccepted = 0,
    // Refused by the user, or at once because the user is do not disturb, not present or not
    // available.
    kiaRefused = 1,
    kiaNotAnswered = 2,
    // Refused at once because the user is already in a conference.
    kiaBusy = 3,
};

// ReqId is that of the invitation answered.
class TMessageKELD_INVITE_REPLY : public TKeldMessageSpecialized
{
public:
    TMessageKELD_INVITE_REPLY();

    TMESSAGEKELD_INVITE_REPLY_FIELDS(KELD_ACCESSOR)
};

class TMessageKELD_INVITE_REFUSED_TIMEOUT : public TKeldMessageSpecialized
{
public:
    explicit TMessageKELD_INVITE_REFUSED_TIMEOUT(const std::string& aBody);

    // The body with CallLost written from the record; the message is left unchanged.
    std::string Encode() override;
    // Reads the body and then the record from CallLost, which must hold a whole record.
    void Decode(const std::string& aBody) override;

private:
    msg_keld_agent_call_lost FCallLost;

public:
    // The record itself; the serializer field CallLost only carries it on the wire.
    message_property<msg_keld_agent_call_lost> CallLost{&FCallLost};
};
