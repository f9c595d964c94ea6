#pragma once
// Changes to the contact list once the client holds it: presence changes pushed by the server
// (TMessageKELD_PREF_REFRESH, type 5), additions and removals (TMessageKELD_SAVE_PREF_DIFF,
// type 57, both ways) and the list as it now stands (TMessageKELD_SAVE_PREF_REPLY, type 16, a
// series numbered and completed like the contact list's). The short record
// msg_keld_agent_pref_diff gives one contact's id, presence and H.323 alias.
//
// PREF_REFRESH and SAVE_PREF_REPLY carry their records as the contact list's hex-wrapped record
// list (ContactList.h) in the field Pref_diff; the Pref_diff accessor gives the message's own
// record list, not the serializer field.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/KeldFields.h"

#include <string>
#include <vector>

#define MSG_KELD_AGENT_PREF_DIFF_FIELDS(X)                                                                   \
    X(DbId, mptInt, -1)                                                                                      \
    X(Status, mptInt, 0)                                                                                     \
    X(SiglaH323, mptString, "")

// One contact's presence; its text is the three values joined by "~", levels as in the contact
// record.
class msg_keld_agent_pref_diff
{
public:
    msg_keld_agent_pref_diff();
    explicit msg_keld_agent_pref_diff(const std::string& aText);
    msg_keld_agent_pref_diff(const msg_keld_agent_pref_diff& aOther);
    msg_keld_agent_pref_diff& operator=(const msg_keld_agent_pref_diff&) = delete;

    std::string Encode();

    message_serializer FSerializer;
    MSG_KELD_AGENT_PREF_DIFF_FIELDS(KELD_ACCESSOR)
};

#define TMESSAGEKELD_PREF_REFRESH_FIELDS(X) X(Complete, mptBool, false)

class TMessageKELD_PREF_REFRESH : public TKeldMessageSpecialized
{
public:
    TMessageKELD_PREF_REFRESH();
    explicit TMessageKELD_PREF_REFRESH(const std::string& aBody);

    // The body with Pref_diff written from the record list; the message is left unchanged.
    std::string Encode() override;
    // Reads the fields and rebuilds the record list from Pref_diff.
    void Decode(const std::string& aBody) override;

private:
    std::vector<msg_keld_agent_pref_diff> FPref_diff;

public:
    // The record list itself; the serializer field Pref_diff only carries it on the wire.
    message_property<std::vector<msg_keld_agent_pref_diff>> Pref_diff{&FPref_diff};
    TMESSAGEKELD_PREF_REFRESH_FIELDS(KELD_ACCESSOR)
};

// AddSub 1 adds the contacts of User_list, 0 removes them; a received message removes them
// unless AddSub is 1.
#define TMESSAGEKELD_SAVE_PREF_DIFF_FIELDS(X)                                                                \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(User_list, mptIntList, "$")                                                                            \
    X(AddSub, mptInt, -1)

class TMessageKELD_SAVE_PREF_DIFF : public TKeldMessageSpecialized
{
public:
    TMessageKELD_SAVE_PREF_DIFF();
    explicit TMessageKELD_SAVE_PREF_DIFF(const std::string& aBody);

    TMESSAGEKELD_SAVE_PREF_DIFF_FIELDS(KELD_ACCESSOR)
};

// The chunk numbers default to 0 here, not -1 as in the contact list.
#define TMESSAGEKELD_SAVE_PREF_REPLY_FIELDS(X)                                                               \
    X(Final, mptBool, false)                                                                                 \
    X(ChunkCnt, mptInt, 0)                                                                                   \
    X(ChunkTot, mptInt, 0)

class TMessageKELD_SAVE_PREF_REPLY : public TKeldMessageSpecialized
{
public:
    TMessageKELD_SAVE_PREF_REPLY();
    explicit TMessageKELD_SAVE_PREF_REPLY(const std::string& aBody);

    // The body with Pref_diff written from the record list; the message is left unchanged.
    std::string Encode() override;
    // Reads the fields and rebuilds the record list from Pref_diff.
    void Decode(const std::string& aBody) override;

private:
    std::vector<msg_keld_agent_pref_diff> FPref_diff;

public:
    // The record list itself; the serializer field Pref_diff only carries it on the wire.
    message_property<std::vector<msg_keld_agent_pref_diff>> Pref_diff{&FPref_diff};
    TMESSAGEKELD_SAVE_PREF_REPLY_FIELDS(KELD_ACCESSOR)
};
