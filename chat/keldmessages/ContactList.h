#pragma once
// The contact record msg_keld_agent_pref, one entry of the user's contact list, and
// TMessageKELD_FORCE_PREF (type 32, server to client), with which the server hands the client
// its contact list, whole or in a series of messages.
//
// A record joins its 21 values by "~" unless the caller names another positional separator (the
// group-chat member list uses "$"); its levels run "~", byte 0xA7, "$", byte 0xA3, all escaped
// inside values. Names travel twice: plain, and as Base64 of their UTF-8 bytes in the UNI fields,
// which are the ones the client reads.
//
// Hex-wrapped record list (FORCE_PREF here, SEARCH_REPLY, PREF_REFRESH and SAVE_PREF_REPLY): the
// record texts joined by "$", the joined text hex-coded into one text field; an empty list is a
// plain "=", which is tested before the hex step. The list accessor gives the message's own
// record list, not the serializer field.
//
// Decoding empties the record list and rebuilds it from the list field as the body decoding
// leaves it. A body without the field keeps the text an earlier decode stored there, so an object
// decoded twice gets the earlier records back; the engine decodes every body into a new object.
//
// Series: with ChunkCnt and ChunkTot both set the messages are numbered from 1 up to ChunkTot;
// otherwise the list ends with the first message whose Final is true. The engine gathers them.
//
// Threading: one thread at a time.
#include "base/KeldSeparators.h"
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/KeldFields.h"
#include "keldmessages/KeldRecords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define MSG_KELD_AGENT_PREF_FIELDS(X)                                                                        \
    X(DbId, mptInt, -1)                                                                                      \
    X(User, mptString, "")                                                                                   \
    X(Name, mptString, "")                                                                                   \
    X(Surname, mptString, "")                                                                                \
    X(Mail, mptString, "")                                                                                   \
    X(Status, mptInt, 0)                                                                                     \
    X(SiglaH323, mptString, "")                                                                              \
    X(UserCompany, mptString, "")                                                                            \
    X(UserCompanyRole, mptString, "")                                                                        \
    X(UserDepartmentName, mptString, "")                                                                     \
    X(UserGroup, mptBool, false)                                                                             \
    X(PrefPf, mptInt, 0)                                                                                     \
    X(NameUNI, mptBase64String, "")                                                                          \
    X(SurnameUNI, mptBase64String, "")                                                                       \
    X(UserDepartmentNameUNI, mptBase64String, "")                                                            \
    X(UserTelUff, mptString, "")                                                                             \
    X(UserTelPer, mptString, "")                                                                             \
    X(UserDepartmentId, mptInt, -1)                                                                          \
    X(ImageID, mptString, "")                                                                                \
    X(LastUpdate, mptInt64, 0)                                                                               \
    X(GroupPermission, mptInt, -1)

// Bits of PrefPf.
inline constexpr int KELD_PREF_GROUP_ADMIN = 0x1; // in a group's member list: an administrator
inline constexpr int KELD_PREF_BLOCKED = 0x2;     // a blocked contact

// One entry of a contact list: a person or a group (UserGroup), with its presence (Status, a
// KeldAgentStatus value) and the stamp of its last change (LastUpdate).
class msg_keld_agent_pref
{
public:
    msg_keld_agent_pref();
    // Reads a record text whose values are joined by aSeparator ("~" when empty).
    explicit msg_keld_agent_pref(const std::string& aText, const std::string& aSeparator = std::string());
    msg_keld_agent_pref(const msg_keld_agent_pref& aOther);
    msg_keld_agent_pref& operator=(const msg_keld_agent_pref&) = delete;

    // The record text, values joined by aSeparator ("~" when empty).
    std::string Encode(const std::string& aSeparator = std::string());

    message_serializer FSerializer;
    MSG_KELD_AGENT_PREF_FIELDS(KELD_ACCESSOR)
};

// The hex-wrapped record list of a message: the body of serializer with field set from records.
template <typename Record>
std::string keld_encode_hex_record_list(const message_serializer& serializer, const std::string& field,
                                        std::vector<Record>& records)
{
    std::string text = keld_join_records(records, KELD_LEVEL_SEPARATORS[0]);
    if (!records.empty()) {
        text = keld_to_hex(text);
    }
    return keld_encode_with_text(serializer, field, std::move(text));
}

// Rebuilds records from the hex-wrapped list in field. Only a plain "=" is the empty list; the
// hex form of "=" is one piece and no record text.
template <typename Record>
void keld_decode_hex_record_list(message_serializer& serializer, const std::string& field,
                                 std::vector<Record>& records)
{
    const std::string& text = serializer.get_string(field);
    if (text == "=") {
        records.clear();
        return;
    }
    std::vector<std::string> pieces;
    split_string(pieces, keld_from_hex(text), KELD_LEVEL_SEPARATORS[0]);
    records.clear();
    records.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        const Record record(piece);
        records.push_back(record);
    }
}

#define TMESSAGEKELD_FORCE_PREF_FIELDS(X)                                                                    \
    X(GrpChatPresent, mptBool, false)                                                                        \
    X(Final, mptBool, false)                                                                                 \
    X(ChunkCnt, mptInt, -1)                                                                                  \
    X(ChunkTot, mptInt, -1)                                                                                  \
    X(IsPartial, mptBool, false)

class TMessageKELD_FORCE_PREF : public TKeldMessageSpecialized
{
public:
    TMessageKELD_FORCE_PREF();
    explicit TMessageKELD_FORCE_PREF(const std::string& aBody);

    // The body with PrefList written from the record list; the message is left unchanged.
    std::string Encode() override;
    // Reads the fields and rebuilds the record list from PrefList.
    void Decode(const std::string& aBody) override;

private:
    std::vector<msg_keld_agent_pref> FPrefList;

public:
    // The record list itself; the serializer field PrefList only carries it on the wire.
    message_property<std::vector<msg_keld_agent_pref>> PrefList{&FPrefList};
    TMESSAGEKELD_FORCE_PREF_FIELDS(KELD_ACCESSOR)
};
