#pragma once
// Departments (TMessageKELD_DEP_REPLY, type 59, server to client): the companies' departments,
// one msg_department record each, in the text field DepList.
//
// Records join their six values by "$" (the department name travels in Base64, the company name
// with all four levels escaped); DepList joins the records by "~" as plain text, which the
// alternate alphabet leaves as it is. The DepList accessor gives the message's own record list,
// not the serializer field.
//
// Threading: one thread at a time. The records reach the engine's listener as a
// std::shared_ptr<TObjectList<msg_department*>> of heap copies.
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/KeldFields.h"

#include <string>
#include <vector>

#define MSG_DEPARTMENT_FIELDS(X)                                                                             \
    X(id, mptInt, -1)                                                                                        \
    X(name, mptBase64String, "")                                                                             \
    X(company_id, mptInt, -1)                                                                                \
    X(opt, mptInt, 0)                                                                                        \
    X(permit, mptInt, 0)                                                                                     \
    X(company_name, mptString, "")

class msg_department
{
public:
    msg_department();
    explicit msg_department(const std::string& aText);
    msg_department(const msg_department& aOther);
    msg_department& operator=(const msg_department&) = delete;

    std::string Encode();

    message_serializer FSerializer;
    MSG_DEPARTMENT_FIELDS(KELD_ACCESSOR)
};

#define TMESSAGEKELD_DEP_REPLY_FIELDS(X)                                                                     \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")

class TMessageKELD_DEP_REPLY : public TKeldMessageSpecialized
{
public:
    TMessageKELD_DEP_REPLY();
    explicit TMessageKELD_DEP_REPLY(const std::string& aBody);

    // The body with DepList written from the record list; the message is left unchanged.
    std::string Encode() override;
    // Reads the fields and rebuilds the record list from DepList.
    void Decode(const std::string& aBody) override;

private:
    std::vector<msg_department> FDepList;

public:
    TMESSAGEKELD_DEP_REPLY_FIELDS(KELD_ACCESSOR)
    // The record list itself; the serializer field DepList only carries it on the wire.
    message_property<std::vector<msg_department>> DepList{&FDepList};
};
