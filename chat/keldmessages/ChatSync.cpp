#include "keldmessages/ChatSync.h"

#include "base/KeldSeparators.h"
#include "keldmessages/KeldRecords.h"

#include <array>

namespace {

// "%" joins the two numbers; there is nothing to escape in them.
message_serializer small_record_serializer()
{
    keld_record_levels levels;
    levels.separators = {std::string(KELD_ALT_NAME_VALUE_SEPARATOR), "", "", ""};
    levels.markers = {std::string(KELD_ALT_NAME_VALUE_MARKER), "", "", ""};
    return keld_record_serializer(2, std::move(levels), false);
}

// The byte 0xA7 first, then "$", "~" and the byte 0xA3, all escaped inside the tag.
message_serializer sync_record_serializer()
{
    return keld_record_serializer(8, keld_levels_in_order({1, 0, 2, 3}), true);
}

constexpr const char* kSNFlagListField = "SNFlagList";
constexpr const char* kChatListField = "ChatList";
constexpr std::string_view kRequestListSeparator = KELD_ALT_ITEM_SEPARATOR;
constexpr std::string_view kReplyListSeparator = KELD_LEVEL_SEPARATORS[2];
// The reply's one item as it starts on the wire, and the bytes after which a body is more than
// that item read as it stands: the item and name/value separators of the alphabet and the
// first byte of their markers.
constexpr std::string_view kChatListHead = "ChatList%";
constexpr std::string_view kEscapingBytes = "!%_";
static_assert(KELD_ALT_ITEM_SEPARATOR == "!" && KELD_ALT_NAME_VALUE_SEPARATOR == "%" &&
              KELD_ALT_ITEM_MARKER.front() == '_' && KELD_ALT_NAME_VALUE_MARKER.front() == '_');

// One byte search per byte: each is a vectorised scan, where a search for any of the three
// would test the bytes one at a time.
bool has_escaping_byte(std::string_view text)
{
    for (const char byte : kEscapingBytes) {
        if (text.find(byte) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

msg_keld_chat_sync_small::msg_keld_chat_sync_small()
    : FSerializer(keld_fields::prototype([] { return small_record_serializer(); }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_KELD_CHAT_SYNC_SMALL_FIELDS(KELD_DECLARE_AT);
    });
}

msg_keld_chat_sync_small::msg_keld_chat_sync_small(const std::string& aText) : msg_keld_chat_sync_small()
{
    FSerializer.decode(aText);
}

msg_keld_chat_sync_small::msg_keld_chat_sync_small(const msg_keld_chat_sync_small& aOther)
    : FSerializer(aOther.FSerializer)
{
}

std::string msg_keld_chat_sync_small::Encode()
{
    return FSerializer.encode();
}

msg_keld_chat_sync::msg_keld_chat_sync()
    : FSerializer(keld_fields::prototype([] { return sync_record_serializer(); }))
{
    keld_fields::declare_once(FSerializer, [this] {
        keld_fields::positions declared_fields{FSerializer};
        MSG_KELD_CHAT_SYNC_FIELDS(KELD_DECLARE_AT);
    });
}

msg_keld_chat_sync::msg_keld_chat_sync(const std::string& aText) : msg_keld_chat_sync()
{
    FSerializer.decode(aText);
}

msg_keld_chat_sync::msg_keld_chat_sync(const msg_keld_chat_sync& aOther) : FSerializer(aOther.FSerializer) {}

std::string msg_keld_chat_sync::Encode()
{
    return FSerializer.encode();
}

TMessageKELD_CHAT_SYNC_REQ::TMessageKELD_CHAT_SYNC_REQ() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] {
        TMESSAGEKELD_CHAT_SYNC_REQ_FIELDS(KELD_DECLARE);
        KELD_DECLARE(SNFlagList, mptString, "");
    });
}

std::string TMessageKELD_CHAT_SYNC_REQ::Encode()
{
    return keld_encode_with_text(FSerializer, kSNFlagListField,
                                 keld_join_records(FSNFlagList, kRequestListSeparator));
}

void TMessageKELD_CHAT_SYNC_REQ::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    const std::string& text = FSerializer.get_string(kSNFlagListField);
    keld_split_records(text, kRequestListSeparator, FSNFlagList);
}

TMessageKELD_CHAT_SYNC_REPLY::TMessageKELD_CHAT_SYNC_REPLY(const std::string& aBody)
    : TKeldMessageSpecialized(true)
{
    keld_fields::declare_once(FSerializer, [this] { KELD_DECLARE(ChatList, mptString, ""); });
    Decode(aBody);
}

std::string TMessageKELD_CHAT_SYNC_REPLY::Encode()
{
    return keld_encode_with_text(FSerializer, kChatListField,
                                 keld_join_records(FChatList, kReplyListSeparator));
}

void TMessageKELD_CHAT_SYNC_REPLY::Decode(const std::string& aBody)
{
    // The usual reply is the one item "ChatList%<records>" with no escaped byte in it: its
    // records are read from the body itself, without a copy of the list (the body of a large
    // synchronisation runs to megabytes). A reply with anything more takes the serializer's road.
    const std::string_view body = aBody;
    const std::string_view head = kChatListHead;
    if (body.size() > head.size() && body.substr(0, head.size()) == head &&
        !has_escaping_byte(body.substr(head.size()))) {
        FSerializer.get_string(kChatListField).clear();
        keld_split_records(body.substr(head.size()), kReplyListSeparator, FChatList);
        return;
    }
    TKeldMessageSpecialized::Decode(aBody);
    std::string& text = FSerializer.get_string(kChatListField);
    keld_split_records(text, kReplyListSeparator, FChatList);
    // The records hold the list from now on; the field only carries it on the wire.
    std::string().swap(text);
}
