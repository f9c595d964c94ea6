#pragma once
// The signed-in user's state: the change of the own presence (TMessageKELD_CHANGE_ST_REQ,
// type 19, sent) and the presence the server imposes (TMessageKELD_FORCE_STATUS, type 30), the
// request for the conference profiles and its reply (TMessageKELD_PROFILE_REQ, type 21, sent;
// TMessageKELD_PROFILE_REPLY, type 22), and the notice that a contact was blocked or unblocked
// (TMessageKELD_BLOCK_CONTACT, type 64). Status values are KeldAgentStatus codes.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define TMESSAGEKELD_CHANGE_ST_REQ_FIELDS(X)                                                                 \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(Status, mptInt, 1)

class TMessageKELD_CHANGE_ST_REQ : public TKeldMessageSpecialized
{
public:
    TMessageKELD_CHANGE_ST_REQ();

    TMESSAGEKELD_CHANGE_ST_REQ_FIELDS(KELD_ACCESSOR)
};

// Only ever received: the one constructor declares the field and reads the body.
#define TMESSAGEKELD_FORCE_STATUS_FIELDS(X) X(Status, mptInt, 1)

class TMessageKELD_FORCE_STATUS : public TKeldMessageSpecialized
{
public:
    explicit TMessageKELD_FORCE_STATUS(const std::string& aBody);

    TMESSAGEKELD_FORCE_STATUS_FIELDS(KELD_ACCESSOR)
};

#define TMESSAGEKELD_PROFILE_REQ_FIELDS(X)                                                                   \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")

class TMessageKELD_PROFILE_REQ : public TKeldMessageSpecialized
{
public:
    TMessageKELD_PROFILE_REQ();

    TMESSAGEKELD_PROFILE_REQ_FIELDS(KELD_ACCESSOR)
};

// The profile names in the server's order, each hex-coded on the wire.
#define TMESSAGEKELD_PROFILE_REPLY_FIELDS(X)                                                                 \
    X(Profile_list, mptHexItemStringList, "$")                                                               \
    X(Default_prof, mptString, "")

class TMessageKELD_PROFILE_REPLY : public TKeldMessageSpecialized
{
public:
    TMessageKELD_PROFILE_REPLY();
    explicit TMessageKELD_PROFILE_REPLY(const std::string& aBody);

    TMESSAGEKELD_PROFILE_REPLY_FIELDS(KELD_ACCESSOR)
};

// Action 1 blocks, 0 unblocks; the client acts on no other value.
#define TMESSAGEKELD_BLOCK_CONTACT_FIELDS(X)                                                                 \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(BlockedId, mptInt, -1)                                                                                 \
    X(Action, mptInt, -1)                                                                                    \
    X(Res, mptString, "")

class TMessageKELD_BLOCK_CONTACT : public TKeldMessageSpecialized
{
public:
    TMessageKELD_BLOCK_CONTACT();
    explicit TMessageKELD_BLOCK_CONTACT(const std::string& aBody);

    TMESSAGEKELD_BLOCK_CONTACT_FIELDS(KELD_ACCESSOR)
};
