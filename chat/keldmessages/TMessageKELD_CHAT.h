#pragma once
// Chat message (type 51, both ways): texts, files, positions, contact cards, edits, remote
// deletions and group events, told apart by Kind. It adds its fields to the notice's in the same
// serializer, so one body holds both sets.
//
// Threading: one thread at a time. A received message travels to the Qt side as a
// std::shared_ptr to a copy, which nobody writes afterwards.
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"

#include <string>

#define TMESSAGEKELD_CHAT_FIELDS(X)                                                                          \
    X(Meth, mptInt, 0)                                                                                       \
    X(Kind, mptInt, 0)                                                                                       \
    X(MsgUNI, mptBase64String, "")                                                                           \
    X(FromMe, mptBool, false)                                                                                \
    X(Geopos_lat, mptString, "0.0")                                                                          \
    X(Geopos_long, mptString, "0.0")                                                                         \
    X(Geopos_elev, mptString, "0.0")                                                                         \
    X(Geopos_poslink, mptString, "")                                                                         \
    X(Geopos_thumb, mptString, "")                                                                           \
    X(VCard_body, mptString, "")                                                                             \
    X(File_uid, mptString, "")                                                                               \
    X(File_name, mptString, "")                                                                              \
    X(File_nameUNI, mptBase64String, "")                                                                     \
    X(File_size, mptInt64, 0)                                                                                \
    X(File_date, mptString, "")                                                                              \
    X(File_thumb, mptString, "")                                                                             \
    X(Msg_opt, mptInt, 0)                                                                                    \
    X(ContactsDbId, mptIntList, "!")                                                                         \
    X(Parent_id, mptInt, -1)                                                                                 \
    X(IsGroupMessage, mptBool, false)

class TMessageKELD_CHAT : public TMessageKELD_CHAT_NOTIFY
{
public:
    TMessageKELD_CHAT();
    explicit TMessageKELD_CHAT(const std::string& aBody);
    TMessageKELD_CHAT(const TMessageKELD_CHAT& aOther);
    TMessageKELD_CHAT& operator=(const TMessageKELD_CHAT&) = delete;
    ~TMessageKELD_CHAT() = default;

    TMESSAGEKELD_CHAT_FIELDS(KELD_ACCESSOR)
};
