#pragma once
// Chat synchronisation: after signing in the client tells the server what it holds of the
// user's chats (TMessageKELD_CHAT_SYNC_REQ, type 52, with msg_keld_chat_sync_small records), and
// the server answers with the delivery state of the messages concerned
// (TMessageKELD_CHAT_SYNC_REPLY, type 53, with msg_keld_chat_sync records).
//
// Each message carries its records in one text field and writes and reads that field in its own
// Encode and Decode; the accessor of that field gives the message's own record list, not the
// serializer field. Separators nest without clashing: record fields are joined by "%" (small
// record) or the byte 0xA7 (sync record, which escapes all four levels inside its tag), the
// records by "!" (request) or "~" (reply), and the reply's alphabet B escapes "!" and "%" only.
//
// Threading: one thread at a time. The reply's records reach the Qt side as a
// std::shared_ptr<const std::vector<msg_keld_chat_sync>>: one contiguous copy of the reply's
// records, read only afterwards.
#include "base/TimePoint.h"
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/KeldFields.h"

#include <string>
#include <string_view>
#include <vector>

#define MSG_KELD_CHAT_SYNC_SMALL_FIELDS(X)                                                                   \
    X(sn, mptInt, -1)                                                                                        \
    X(msg_flag, mptInt, 0)

// Sequence number and flags of one message the client holds; its text is "sn%flags".
class msg_keld_chat_sync_small
{
public:
    msg_keld_chat_sync_small();
    explicit msg_keld_chat_sync_small(const std::string& aText);
    msg_keld_chat_sync_small(const msg_keld_chat_sync_small& aOther);
    msg_keld_chat_sync_small& operator=(const msg_keld_chat_sync_small&) = delete;

    std::string Encode();

    message_serializer FSerializer;
    MSG_KELD_CHAT_SYNC_SMALL_FIELDS(KELD_ACCESSOR)
};

#define MSG_KELD_CHAT_SYNC_FIELDS(X)                                                                         \
    X(sn, mptInt, -1)                                                                                        \
    X(src_id, mptInt, -1)                                                                                    \
    X(dst_id, mptInt, -1)                                                                                    \
    X(tag, mptString, "")                                                                                    \
    X(time_send, mptTimeIso, keld_epoch)                                                                     \
    X(time_deliv, mptTimeIso, keld_epoch)                                                                    \
    X(time_read, mptTimeIso, keld_epoch)                                                                     \
    X(msg_flag, mptInt, 0)

// Delivery state of one chat message as the server reports it; its eight values are joined by
// the byte 0xA7, the tag escaped for all four levels. A reply carries one record per message
// concerned (a hundred thousand after a long absence), so the record holds its values itself
// (KELD_HELD): no serializer, no field table, no allocation but that of a long tag. Its text
// reads and writes as a positional serializer of these kinds would: the same texts, the same
// errors.
class msg_keld_chat_sync
{
public:
    msg_keld_chat_sync() = default;
    // The values of a record text. A text of another number of values throws zev_exception
    // code 4; a value that does not read as its kind throws as the serializer's reading does.
    explicit msg_keld_chat_sync(std::string_view aText);

    std::string Encode() const;
    // The same text, appended to aText.
    void AppendTo(std::string& aText) const;

    MSG_KELD_CHAT_SYNC_FIELDS(KELD_HELD)
};

#define TMESSAGEKELD_CHAT_SYNC_REQ_FIELDS(X)                                                                 \
    X(DbId, mptInt, -1)                                                                                      \
    X(Cookie, mptString, "")                                                                                 \
    X(SNSendMax, mptInt, -1)                                                                                 \
    X(SNRecvMax, mptInt, -1)                                                                                 \
    X(SNList, mptHexItemIntList, "$")                                                                        \
    X(TagList, mptHexItemStringList, "$")

class TMessageKELD_CHAT_SYNC_REQ : public TKeldMessageSpecialized
{
public:
    TMessageKELD_CHAT_SYNC_REQ();

    // The body with SNFlagList written from the record list; the message is left unchanged.
    std::string Encode() override;
    // Reads the fields and rebuilds the record list from SNFlagList.
    void Decode(const std::string& aBody) override;

private:
    std::vector<msg_keld_chat_sync_small> FSNFlagList;

public:
    TMESSAGEKELD_CHAT_SYNC_REQ_FIELDS(KELD_ACCESSOR)
    // The record list itself; the serializer field SNFlagList only carries it on the wire.
    message_property<std::vector<msg_keld_chat_sync_small>> SNFlagList{&FSNFlagList};
};

class TMessageKELD_CHAT_SYNC_REPLY : public TKeldMessageSpecialized
{
public:
    explicit TMessageKELD_CHAT_SYNC_REPLY(const std::string& aBody);

    // The body with ChatList written from the record list; the message is left unchanged.
    std::string Encode() override;
    // Reads the body and rebuilds the record list from ChatList; the field is left empty.
    void Decode(const std::string& aBody) override;

private:
    std::vector<msg_keld_chat_sync> FChatList;

public:
    // The record list itself; the serializer field ChatList only carries it on the wire.
    message_property<std::vector<msg_keld_chat_sync>> ChatList{&FChatList};
};
