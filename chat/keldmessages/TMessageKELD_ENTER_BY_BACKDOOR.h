#pragma once
// Entering by the back door (type 27, server to client): a conference is running that the user
// can still enter directly. It carries one msg_keld_agent_back_door_conf record hex-coded in its
// field "BackDoorConf"; a record text of exactly "=" there means no record and leaves the
// defaults.
//
// Threading: one thread at a time. The engine copies the record out of the message and reads
// the copy; the copy is independent of the message.
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_property.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldFields.h"

#include <string>

// The eight fields of a missed call, then the request id of the call.
#define MSG_KELD_AGENT_BACK_DOOR_CONF_FIELDS(X)                                                              \
    MSG_KELD_AGENT_CALL_LOST_FIELDS(X)                                                                       \
    X(ReqId, mptInt, -1)

// One running conference: who called (the name is read from NameCallingUNI), which conference,
// the minutes it still runs from the moment the message arrives, and the call's request id.
// Nine values joined by "$".
class msg_keld_agent_back_door_conf
{
public:
    msg_keld_agent_back_door_conf();
    msg_keld_agent_back_door_conf(const msg_keld_agent_back_door_conf& aOther);
    msg_keld_agent_back_door_conf& operator=(const msg_keld_agent_back_door_conf&) = delete;

    std::string Encode();
    // Fails with zev_exception code 4 unless the text has exactly nine pieces.
    void Decode(const std::string& aText);

    message_serializer FSerializer;
    MSG_KELD_AGENT_BACK_DOOR_CONF_FIELDS(KELD_ACCESSOR)
};

class TMessageKELD_ENTER_BY_BACKDOOR : public TKeldMessageSpecialized
{
public:
    explicit TMessageKELD_ENTER_BY_BACKDOOR(const std::string& aBody);

    // The body with BackDoorConf written from the record; the message is left unchanged.
    std::string Encode() override;
    // Reads the body and then the record from BackDoorConf. A record text of exactly "=" leaves
    // the record as it was; any other text must be a whole record, so a body without
    // BackDoorConf fails.
    void Decode(const std::string& aBody) override;

private:
    msg_keld_agent_back_door_conf FBackDoorConf;

public:
    // The record itself; the serializer field BackDoorConf only carries it on the wire.
    message_property<msg_keld_agent_back_door_conf> BackDoorConf{&FBackDoorConf};
};
