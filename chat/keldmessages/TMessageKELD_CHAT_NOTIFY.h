#pragma once
// Chat notice (type 50, both ways): tells the author of a chat message that it was delivered, or
// read when Flag has the bit of value 4. Also the base of the chat message, whose body carries
// these fields in front of its own.
//
// Threading: one thread at a time. A received notice travels to the Qt side as a
// std::shared_ptr to a copy, which nobody writes afterwards.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define TMESSAGEKELD_CHAT_NOTIFY_FIELDS(X)                                                                   \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(DstID, mptInt, -1)                                                                                     \
    X(RealSrcID, mptInt, -1)                                                                                 \
    X(SrcName, mptString, "")                                                                                \
    X(SrcNameUNI, mptBase64String, "")                                                                       \
    X(SrcMail, mptString, "")                                                                                \
    X(SrcUser, mptString, "")                                                                                \
    X(Tag, mptString, "")                                                                                    \
    X(SN, mptInt, -1)                                                                                        \
    X(Flag, mptInt, 0)                                                                                       \
    X(DstName, mptBase64String, "")                                                                          \
    X(TimeSend, mptString, "")                                                                               \
    X(TimeDeliv, mptString, "")                                                                              \
    X(TimeRead, mptString, "")

class TMessageKELD_CHAT_NOTIFY : public TKeldMessageSpecialized
{
public:
    TMessageKELD_CHAT_NOTIFY();
    explicit TMessageKELD_CHAT_NOTIFY(const std::string& aBody);
    // Copies every field declared on the serializer, a derived message's included; the copy's
    // accessors are its own.
    TMessageKELD_CHAT_NOTIFY(const TMessageKELD_CHAT_NOTIFY& aOther);
    TMessageKELD_CHAT_NOTIFY& operator=(const TMessageKELD_CHAT_NOTIFY&) = delete;
    ~TMessageKELD_CHAT_NOTIFY() = default;

    TMESSAGEKELD_CHAT_NOTIFY_FIELDS(KELD_ACCESSOR)
};
