#pragma once
// Files, positions and contact cards between users, outside the chat message proper: a file
// passed on by the server (TMessageKELD_SEND_FILE, type 43), the notice that a file was
// downloaded (TMessageKELD_RECV_FILE, type 44, both ways: the client sends it after a download),
// a position (TMessageKELD_SEND_GEOPOS, type 47) and a contact card (TMessageKELD_SEND_VCARD,
// type 48). Pure data; the engine turns the three received kinds into chat messages.
//
// FileNameUNI is a plain text here (the Base64 form is only for the sender's name and the
// thumbnails). FileSize is 64-bit, so sizes above 4 GiB are carried whole; -1 means no size.
// FileDate, the coordinates and the link stay the texts the server sent ("%Y-%m-%d %H-%M-%S"
// for the date); nothing here parses them.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

// The sender and the recipient, first in every class of this file.
#define KELD_FILE_MESSAGE_COMMON_FIELDS(X)                                                                   \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(SrcName, mptString, "")                                                                                \
    X(SrcNameUNI, mptBase64String, "")                                                                       \
    X(SrcMail, mptString, "")                                                                                \
    X(ToDbId, mptInt, -1)

#define TMESSAGEKELD_SEND_FILE_FIELDS(X)                                                                     \
    KELD_FILE_MESSAGE_COMMON_FIELDS(X)                                                                       \
    X(FileUID, mptString, "")                                                                                \
    X(FileName, mptString, "")                                                                               \
    X(FileNameUNI, mptString, "")                                                                            \
    X(FileSize, mptInt64, -1)                                                                                \
    X(FileDate, mptString, "")                                                                               \
    X(FileThumb, mptBase64String, "")

class TMessageKELD_SEND_FILE : public TKeldMessageSpecialized
{
public:
    TMessageKELD_SEND_FILE();
    explicit TMessageKELD_SEND_FILE(const std::string& aBody);

    TMESSAGEKELD_SEND_FILE_FIELDS(KELD_ACCESSOR)
};

// DbId is the user who downloaded the file, ToDbId the one who had sent it.
#define TMESSAGEKELD_RECV_FILE_FIELDS(X)                                                                     \
    KELD_FILE_MESSAGE_COMMON_FIELDS(X)                                                                       \
    X(FileUID, mptString, "")                                                                                \
    X(FileName, mptString, "")                                                                               \
    X(FileNameUNI, mptString, "")

class TMessageKELD_RECV_FILE : public TKeldMessageSpecialized
{
public:
    TMessageKELD_RECV_FILE();
    explicit TMessageKELD_RECV_FILE(const std::string& aBody);

    TMESSAGEKELD_RECV_FILE_FIELDS(KELD_ACCESSOR)
};

#define TMESSAGEKELD_SEND_GEOPOS_FIELDS(X)                                                                   \
    KELD_FILE_MESSAGE_COMMON_FIELDS(X)                                                                       \
    X(Lat, mptString, "0.0")                                                                                 \
    X(Long, mptString, "0.0")                                                                                \
    X(Elev, mptString, "0.0")                                                                                \
    X(PosLink, mptString, "")                                                                                \
    X(Thumb, mptBase64String, "")

class TMessageKELD_SEND_GEOPOS : public TKeldMessageSpecialized
{
public:
    TMessageKELD_SEND_GEOPOS();
    explicit TMessageKELD_SEND_GEOPOS(const std::string& aBody);

    TMESSAGEKELD_SEND_GEOPOS_FIELDS(KELD_ACCESSOR)
};

#define TMESSAGEKELD_SEND_VCARD_FIELDS(X)                                                                    \
    KELD_FILE_MESSAGE_COMMON_FIELDS(X)                                                                       \
    X(Vcf, mptString, "")

class TMessageKELD_SEND_VCARD : public TKeldMessageSpecialized
{
public:
    TMessageKELD_SEND_VCARD();
    explicit TMessageKELD_SEND_VCARD(const std::string& aBody);

    TMESSAGEKELD_SEND_VCARD_FIELDS(KELD_ACCESSOR)
};
