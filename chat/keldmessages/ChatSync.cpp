#include "keldmessages/ChatSync.h"

#include "base/KeldSeparators.h"
#include "keldcodec/separator_passes.h"
#include "keldcodec/zev_exception.h"
#include "keldmessages/KeldRecords.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace {

// "%" joins the two numbers; there is nothing to escape in them.
message_serializer small_record_serializer()
{
    keld_record_levels levels;
    levels.separators = {std::string(KELD_ALT_NAME_VALUE_SEPARATOR), "", "", ""};
    levels.markers = {std::string(KELD_ALT_NAME_VALUE_MARKER), "", "", ""};
    return keld_record_serializer(2, std::move(levels), false);
}

// The sync record's escaping, as a serializer with the levels in the order 0xA7, "$", "~", 0xA3
// and escaping levels has it for its positional values: one pass per level in that order.
const separator_passes& sync_record_passes()
{
    static const separator_passes passes = [] {
        const keld_record_levels levels = keld_levels_in_order({1, 0, 2, 3});
        separator_passes made;
        for (std::size_t level = 0; level < levels.separators.size(); ++level) {
            made.add(levels.separators[level], levels.markers[level]);
        }
        return made;
    }();
    return passes;
}

constexpr char kSyncValueSeparator = '\xA7';
constexpr std::size_t kSyncValueCount = 8;
static_assert(KELD_LEVEL_SEPARATORS[1] == "\xA7");
// The ISO form of a time value.
constexpr std::uint32_t kIsoTime = 3;

void append_number(std::string& text, int value)
{
    char digits[12];
    const char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits));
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

msg_keld_chat_sync::msg_keld_chat_sync(std::string_view aText)
{
    // The values are cut as a positional serializer cuts them: none for an empty text, and
    // exactly eight.
    std::array<std::string_view, kSyncValueCount> values;
    std::size_t count = 0;
    if (!aText.empty()) {
        std::size_t start = 0;
        while (true) {
            if (count == values.size()) {
                throw zev_exception("The number of parameters is not correct", 4);
            }
            const std::size_t found = aText.find(kSyncValueSeparator, start);
            values[count++] = aText.substr(start, found == std::string_view::npos ? found : found - start);
            if (found == std::string_view::npos) {
                break;
            }
            start = found + 1;
        }
    }
    if (count != values.size()) {
        throw zev_exception("The number of parameters is not correct", 4);
    }
    // Read in position order, so that of several bad values the first one is reported.
    sn = keld_read_int(values[0]);
    src_id = keld_read_int(values[1]);
    dst_id = keld_read_int(values[2]);
    tag.get().assign(values[3]);
    sync_record_passes().apply(tag.get(), true);
    time_send = keld_read_time(values[4], kIsoTime);
    time_deliv = keld_read_time(values[5], kIsoTime);
    time_read = keld_read_time(values[6], kIsoTime);
    msg_flag = keld_read_int(values[7]);
}

std::string msg_keld_chat_sync::Encode() const
{
    std::string text;
    AppendTo(text);
    return text;
}

void msg_keld_chat_sync::AppendTo(std::string& aText) const
{
    append_number(aText, sn);
    aText += kSyncValueSeparator;
    append_number(aText, src_id);
    aText += kSyncValueSeparator;
    append_number(aText, dst_id);
    aText += kSyncValueSeparator;
    const separator_passes& passes = sync_record_passes();
    if (passes.may_change(tag.get(), false)) {
        std::string escaped = tag;
        passes.apply(escaped, false);
        aText += escaped;
    } else {
        aText += tag.get();
    }
    for (const KeldTimePoint time : {time_send.get(), time_deliv.get(), time_read.get()}) {
        aText += kSyncValueSeparator;
        aText += keld_write_time(time, kIsoTime);
    }
    aText += kSyncValueSeparator;
    append_number(aText, msg_flag);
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
