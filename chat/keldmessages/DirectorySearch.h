#pragma once
// Directory search: the request with the search text and limits (TMessageKELD_SEARCH_REQ,
// type 13, sent) and the entries found with the total number of matches
// (TMessageKELD_SEARCH_REPLY, type 14), the entries as contact records in the contact list's
// hex-wrapped record list (ContactList.h). The PrefList accessor gives the reply's own record
// list, not the serializer field.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/KeldFields.h"

#include <string>
#include <vector>

// The search text travels in NameUNI; Mode, Name, UseSearchLimit and DepIdList keep their
// defaults, and DepId is set only where the sign-in reply announced departments.
#define TMESSAGEKELD_SEARCH_REQ_FIELDS(X)                                                                    \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(Mode, mptInt, 0)                                                                                       \
    X(Name, mptString, "")                                                                                   \
    X(NameUNI, mptBase64String, "")                                                                          \
    X(Group, mptString, "")                                                                                  \
    X(Surname, mptString, "")                                                                                \
    X(UseSearchLimit, mptBool, true)                                                                         \
    X(SearchLimit, mptInt, 100)                                                                              \
    X(DepId, mptInt, -1)                                                                                     \
    X(DepIdList, mptIntList, "$")

class TMessageKELD_SEARCH_REQ : public TKeldMessageSpecialized
{
public:
    TMessageKELD_SEARCH_REQ();

    TMESSAGEKELD_SEARCH_REQ_FIELDS(KELD_ACCESSOR)
};

// SearchTotCount is the server's count of matches, which may exceed the entries sent.
#define TMESSAGEKELD_SEARCH_REPLY_FIELDS(X) X(SearchTotCount, mptInt, -1)

class TMessageKELD_SEARCH_REPLY : public TKeldMessageSpecialized
{
public:
    TMessageKELD_SEARCH_REPLY();
    explicit TMessageKELD_SEARCH_REPLY(const std::string& aBody);

    // The body with PrefList written from the record list; the message is left unchanged.
    std::string Encode() override;
    // Reads the fields and rebuilds the record list from PrefList.
    void Decode(const std::string& aBody) override;

private:
    std::vector<msg_keld_agent_pref> FPrefList;

public:
    // The record list itself; the serializer field PrefList only carries it on the wire.
    message_property<std::vector<msg_keld_agent_pref>> PrefList{&FPrefList};
    TMESSAGEKELD_SEARCH_REPLY_FIELDS(KELD_ACCESSOR)
};
