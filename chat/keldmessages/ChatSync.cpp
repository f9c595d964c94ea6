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
    TKeldMessageSpecialized::Decode(aBody);
    const std::string& text = FSerializer.get_string(kChatListField);
    keld_split_records(text, kReplyListSeparator, FChatList);
}
