#pragma once
// The account's sign-in sessions, one msg_device_token record per signed-in device.
// TMessageKELD_MANAGE_SESSION (type 66, both ways) asks the server to end a device's session and
// carries the server's report of the sessions; TMessageKELD_UPDATE_DUPLICATE (type 3, server to
// client) reports that the account is signed in on other devices too.
//
// Both carry their records in the text field SessList, records joined by "~" (each record joins
// its own values by "$" and escapes all four levels inside them): MANAGE_SESSION as plain text in
// its alternate alphabet, UPDATE_DUPLICATE hex-coded, the "=" of an empty list included. The
// SessList accessor gives the message's own record list, not the serializer field.
//
// A session token never leaves a record the client holds: every record built from a text (and
// every copy of one) withholds its token, which then reads, and is written, as the empty text.
//
// Threading: one thread at a time. The records reach the Qt side as a
// std::shared_ptr<TObjectList<msg_device_token*>> of heap copies, read only afterwards.
#include "base/TimePoint.h"
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/KeldFields.h"

#include <cstdint>
#include <string>
#include <vector>

// Operation codes of TMessageKELD_MANAGE_SESSION's OpType. The engine passes 0 to 5 on and drops
// any other value; 0, 2 and 5 have no meaning for the client.
using ManageSessionType = std::int32_t;
inline constexpr ManageSessionType MANAGE_SESSION_LIST = 1;         // server: SessList holds every session
inline constexpr ManageSessionType MANAGE_SESSION_END_DEVICE = 3;   // client: end the session of DeviceID
inline constexpr ManageSessionType MANAGE_SESSION_DEVICE_ENDED = 4; // server: DeviceID's session ended

#define MSG_DEVICE_TOKEN_FIELDS(X)                                                                           \
    X(user_id, mptInt, -1)                                                                                   \
    X(device_id, mptString, "")                                                                              \
    X(token, mptString, "")                                                                                  \
    X(expire, mptTimeMinutes, keld_epoch)                                                                    \
    X(ctype, mptInt, 0)                                                                                      \
    X(last_ip, mptString, "")                                                                                \
    X(os, mptString, "")                                                                                     \
    X(packet, mptString, "")                                                                                 \
    X(date_start, mptTimeMinutes, keld_epoch)                                                                \
    X(last_login, mptTimeMinutes, keld_epoch)                                                                \
    X(flag, mptInt, 0)

// One sign-in session of the account; its text is the eleven values joined by "$".
class msg_device_token
{
public:
    // aKeepToken false withholds the token: it is stored but reads as the empty text.
    explicit msg_device_token(bool aKeepToken);
    // A record read from its text; the token is withheld.
    explicit msg_device_token(const std::string& aText);
    // A literal would otherwise pick the bool constructor.
    explicit msg_device_token(const char* aText) : msg_device_token(std::string(aText)) {}
    msg_device_token(const msg_device_token& aOther);
    msg_device_token& operator=(const msg_device_token&) = delete;

    std::string Encode();

    message_serializer FSerializer;
    MSG_DEVICE_TOKEN_FIELDS(KELD_ACCESSOR)
};

// The fields before and after SessList, in declaration order.
#define TMESSAGEKELD_MANAGE_SESSION_HEAD_FIELDS(X)                                                           \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(OpType, mptInt, -1)
#define TMESSAGEKELD_MANAGE_SESSION_TAIL_FIELDS(X)                                                           \
    X(OpResult, mptString, "")                                                                               \
    X(DeviceID, mptString, "")

class TMessageKELD_MANAGE_SESSION : public TKeldMessageSpecialized
{
public:
    TMessageKELD_MANAGE_SESSION();
    explicit TMessageKELD_MANAGE_SESSION(const std::string& aBody);

    // The body with SessList written from the record list; the message is left unchanged.
    std::string Encode() override;
    // Reads the fields and rebuilds the record list from SessList.
    void Decode(const std::string& aBody) override;

private:
    std::vector<msg_device_token> FSessList;

public:
    TMESSAGEKELD_MANAGE_SESSION_HEAD_FIELDS(KELD_ACCESSOR)
    // The record list itself; the serializer field SessList only carries it on the wire.
    message_property<std::vector<msg_device_token>> SessList{&FSessList};
    TMESSAGEKELD_MANAGE_SESSION_TAIL_FIELDS(KELD_ACCESSOR)
};

#define TMESSAGEKELD_UPDATE_DUPLICATE_FIELDS(X)                                                              \
    X(TotAgent, mptInt, 0)                                                                                   \
    X(ListIP, mptString, "")

class TMessageKELD_UPDATE_DUPLICATE : public TKeldMessageSpecialized
{
public:
    TMessageKELD_UPDATE_DUPLICATE();
    explicit TMessageKELD_UPDATE_DUPLICATE(const std::string& aBody);

    // The body with SessList written, hex-coded, from the record list; the message is left
    // unchanged.
    std::string Encode() override;
    // Reads the fields and rebuilds the record list from the hex text of SessList.
    void Decode(const std::string& aBody) override;

private:
    std::vector<msg_device_token> FSessList;

public:
    TMESSAGEKELD_UPDATE_DUPLICATE_FIELDS(KELD_ACCESSOR)
    // The record list itself; the serializer field SessList only carries it on the wire.
    message_property<std::vector<msg_device_token>> SessList{&FSessList};
};
