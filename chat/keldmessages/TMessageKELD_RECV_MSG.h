#pragma once
// Stored message (type 18, server to client): one message written to or by the user while the
// client was away, as a msg_keld_agent_msg record hex-coded in the text field Struct_msg, and
// whether the user wrote it. The engine turns it into a received chat message.
//
// The record's TimeStamp travels in the dashed time form, written and read in UTC, so a body
// (and the tag the engine derives from it) does not depend on the zone the client runs in.
//
// Threading: one thread at a time.
#include "base/TimePoint.h"
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/KeldFields.h"

#include <string>

// The fourteen values in position order, joined by "$".
#define MSG_KELD_AGENT_MSG_FIELDS(X)                                                                         \
    X(FromDbId, mptInt, -1)                                                                                  \
    X(ToDbId, mptInt, -1)                                                                                    \
    X(FromName, mptString, "")                                                                               \
    X(TimeStamp, mptTimeDashed, keld_epoch)                                                                  \
    X(FromMail, mptString, "")                                                                               \
    X(Msg, mptString, "")                                                                                    \
    X(MsgUNI, mptBase64String, "")                                                                           \
    X(Tag, mptString, "")                                                                                    \
    X(flag, mptInt, 0)                                                                                       \
    X(sn, mptInt, -1)                                                                                        \
    X(ts, mptString, "")                                                                                     \
    X(td, mptString, "")                                                                                     \
    X(tr, mptString, "")                                                                                     \
    X(FromNameUNI, mptBase64String, "")

// The accessors follow another order than the positions: the member order callers read in.
#define MSG_KELD_AGENT_MSG_ACCESSORS(X)                                                                      \
    X(FromDbId, mptInt, -1)                                                                                  \
    X(ToDbId, mptInt, -1)                                                                                    \
    X(FromName, mptString, "")                                                                               \
    X(FromNameUNI, mptBase64String, "")                                                                      \
    X(FromMail, mptString, "")                                                                               \
    X(Msg, mptString, "")                                                                                    \
    X(MsgUNI, mptBase64String, "")                                                                           \
    X(TimeStamp, mptTimeDashed, keld_epoch)                                                                  \
    X(Tag, mptString, "")                                                                                    \
    X(flag, mptInt, 0)                                                                                       \
    X(sn, mptInt, -1)                                                                                        \
    X(ts, mptString, "")                                                                                     \
    X(td, mptString, "")                                                                                     \
    X(tr, mptString, "")

// One message between two users.
class msg_keld_agent_msg
{
public:
    msg_keld_agent_msg();
    msg_keld_agent_msg(const msg_keld_agent_msg& aOther);
    msg_keld_agent_msg& operator=(const msg_keld_agent_msg&) = delete;

    std::string Encode();
    // Replaces all fourteen values by those of a record text.
    void Decode(const std::string& aText);

    message_serializer FSerializer;
    MSG_KELD_AGENT_MSG_ACCESSORS(KELD_ACCESSOR)
};

#define TMESSAGEKELD_RECV_MSG_FIELDS(X) X(FromMe, mptBool, false)

class TMessageKELD_RECV_MSG : public TKeldMessageSpecialized
{
public:
    TMessageKELD_RECV_MSG();
    explicit TMessageKELD_RECV_MSG(const std::string& aBody);

    // The body with Struct_msg set to the hex form of the record; the message is left unchanged.
    std::string Encode() override;
    // Reads the fields, then the record from Struct_msg; a record text of exactly "=" leaves the
    // record as it was, any other text must be a whole record.
    void Decode(const std::string& aBody) override;

private:
    msg_keld_agent_msg FStruct_msg;

public:
    // The record itself; the serializer field Struct_msg only carries it on the wire.
    message_property<msg_keld_agent_msg> Struct_msg{&FStruct_msg};
    TMESSAGEKELD_RECV_MSG_FIELDS(KELD_ACCESSOR)
};
