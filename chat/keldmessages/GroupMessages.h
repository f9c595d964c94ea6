#pragma once
// Groups: the server's notice of a change to a group (TMessageKELD_MNG_GROUP, type 33) and the
// group-chat message (TMessageKELD_MNG_GROUP_CHAT, type 60, both ways), with which the client
// creates, renames and changes a group chat and asks for its details, and the server answers a
// details request (Op 8) with the members as contact records.
//
// Members: each record's values joined by "$" (the records escape "~" and "$" inside values),
// the records joined by "~", "=" for none; the alternate alphabet leaves both as they are. The
// Members accessor gives the message's own record list, not the serializer field.
//
// A request names at most KELD_GROUP_CHAT_CONTACTS_PER_MESSAGE contacts; more go out as a series
// counted from 0 (EncodeSeries), unlike the contact list's series, which counts from 1.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/KeldFields.h"

#include <cstddef>
#include <string>
#include <vector>

// Op of the notice: the client accepts 0 to 7; for 4 the name passed on is NewGroupNameUNI.
#define TMESSAGEKELD_MNG_GROUP_FIELDS(X)                                                                     \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(Op, mptInt, -1)                                                                                        \
    X(GroupName, mptString, "")                                                                              \
    X(GroupNameUNI, mptBase64String, "")                                                                     \
    X(NewGroupName, mptString, "")                                                                           \
    X(NewGroupNameUNI, mptBase64String, "")                                                                  \
    X(GroupOpenClosed, mptInt, 0)                                                                            \
    X(GroupType, mptInt, 0)                                                                                  \
    X(ContactsDbId, mptIntList, "$")                                                                         \
    X(Sequence, mptInt, 1)                                                                                   \
    X(TotalDiff, mptInt, 0)                                                                                  \
    X(GroupId, mptInt, -1)

class TMessageKELD_MNG_GROUP : public TKeldMessageSpecialized
{
public:
    TMessageKELD_MNG_GROUP();
    explicit TMessageKELD_MNG_GROUP(const std::string& aBody);

    TMESSAGEKELD_MNG_GROUP_FIELDS(KELD_ACCESSOR)
};

// Operations of the group-chat message.
inline constexpr int KELD_GROUP_CHAT_CREATE = 1;
inline constexpr int KELD_GROUP_CHAT_RENAME = 3;
inline constexpr int KELD_GROUP_CHAT_ADD_MEMBERS = 4;
inline constexpr int KELD_GROUP_CHAT_REMOVE_MEMBER = 5;
inline constexpr int KELD_GROUP_CHAT_GRANT_ADMIN = 6;
inline constexpr int KELD_GROUP_CHAT_REVOKE_ADMIN = 7;
inline constexpr int KELD_GROUP_CHAT_DETAILS = 8;

inline constexpr std::size_t KELD_GROUP_CHAT_CONTACTS_PER_MESSAGE = 50;

// The fields before and after Members, in declaration order.
#define TMESSAGEKELD_MNG_GROUP_CHAT_HEAD_FIELDS(X)                                                           \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(Op, mptInt, 1)                                                                                         \
    X(GroupId, mptInt, -1)                                                                                   \
    X(Enabled, mptBool, true)                                                                                \
    X(GroupName, mptString, "")                                                                              \
    X(GroupNameUNI, mptBase64String, "")                                                                     \
    X(GroupType, mptInt, -1)                                                                                 \
    X(ContactsDbId, mptIntList, "~")
#define TMESSAGEKELD_MNG_GROUP_CHAT_TAIL_FIELDS(X)                                                           \
    X(ChunkCnt, mptInt, -1)                                                                                  \
    X(ChunkTot, mptInt, -1)                                                                                  \
    X(LastUpdate, mptInt64, -1)                                                                              \
    X(Updated, mptBool, true)                                                                                \
    X(GroupPermission, mptInt, 0)                                                                            \
    X(GroupImg, mptString, "")

class TMessageKELD_MNG_GROUP_CHAT : public TKeldMessageSpecialized
{
public:
    TMessageKELD_MNG_GROUP_CHAT();
    explicit TMessageKELD_MNG_GROUP_CHAT(const std::string& aBody);

    // The body with Members written from the record list; the message is left unchanged.
    std::string Encode() override;
    // Reads the fields and rebuilds the member list from Members.
    void Decode(const std::string& aBody) override;

    // The bodies of a request about aContacts: runs of at most
    // KELD_GROUP_CHAT_CONTACTS_PER_MESSAGE ids in their order, message i carrying run i in
    // ContactsDbId with ChunkCnt i (from 0) and ChunkTot the number of runs, every other field as
    // set. No contacts give one message with an empty list, ChunkCnt 0 and ChunkTot 1. The
    // message is left unchanged.
    std::vector<std::string> EncodeSeries(const std::vector<int>& aContacts);

private:
    std::string MembersText();

    std::vector<msg_keld_agent_pref> FMembers;

public:
    TMESSAGEKELD_MNG_GROUP_CHAT_HEAD_FIELDS(KELD_ACCESSOR)
    // The member records themselves; the serializer field Members only carries them on the wire.
    message_property<std::vector<msg_keld_agent_pref>> Members{&FMembers};
    TMESSAGEKELD_MNG_GROUP_CHAT_TAIL_FIELDS(KELD_ACCESSOR)
};
