// Received bytes read as a KELD frame, as a message body in both alphabets and as a record text.
// Decoding may fail with the codec's exceptions; it must never crash, hang or leak. A text
// written as a value must read back unchanged unless its escaped form holds a marker of its own.
#include "keldcodec/keld_frame.h"
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_parameter.h"
#include "keldcodec/message_serializer.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using mp = message_parameter;

// One field of every kind, so that every value reader sees the input.
class every_kind_message : public TKeldMessageSpecialized
{
public:
    explicit every_kind_message(bool alternate) : TKeldMessageSpecialized(alternate)
    {
        new mp(FSerializer, mp::mptInt, "I", -1);
        new mp(FSerializer, mp::mptInt64, "L", std::int64_t{-1});
        new mp(FSerializer, mp::mptBool, "B", false);
        new mp(FSerializer, mp::mptString, "S", "");
        new mp(FSerializer, mp::mptBase64String, "U", "");
        new mp(FSerializer, mp::mptTimeDashed, "D", KeldTimePoint{});
        new mp(FSerializer, mp::mptTimeIso, "O", KeldTimePoint{});
        new mp(FSerializer, mp::mptTimeMinutes, "M", KeldTimePoint{});
        new mp(FSerializer, mp::mptIntList, "IL", "$", std::vector<int>{});
        new mp(FSerializer, mp::mptHexItemIntList, "HI", "!", std::vector<int>{});
        new mp(FSerializer, mp::mptHexItemStringList, "HS", "~", std::vector<std::string>{});
        new mp(FSerializer, mp::mptStringList, "SL", "$", std::vector<std::string>{});
        new mp(FSerializer, mp::mptHexIntList, "HL", "$", std::vector<int>{});
    }
};

message_serializer make_record()
{
    message_serializer record(3, false, true, keld_level_texts(KELD_LEVEL_SEPARATORS), "", "",
                              keld_level_texts(KELD_LEVEL_MARKERS), "", "");
    new mp(record, mp::mptInt, 0, "A", 0);
    new mp(record, mp::mptString, 1, "B", "");
    new mp(record, mp::mptTimeIso, 2, "C", KeldTimePoint{});
    return record;
}

// Decodes, and on success writes the values back: the writers must cope with whatever a reader
// accepted.
template <typename Decode, typename Encode> void round_trip(Decode decode, Encode encode)
{
    try {
        decode();
        (void)encode();
    } catch (const std::exception&) {
        // The codec's errors are expected for malformed input.
    }
}

// Every place the pattern starts, overlapping ones included.
std::size_t occurrences(std::string_view text, std::string_view pattern)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1))
        ++count;
    return count;
}

// A text value written and read back is the text itself unless its escaped form holds a marker
// that the escaping did not put there (one per separator of the kinds the alphabet escapes).
void text_value_survives(const std::string& input, bool alternate)
{
    every_kind_message written(alternate);
    written.FSerializer.set_string("S", input);
    const std::string body = written.Encode();
    every_kind_message read(alternate);
    read.Decode(body);

    const std::string_view item_separator = alternate ? KELD_ALT_ITEM_SEPARATOR : KELD_ITEM_SEPARATOR;
    const std::string_view name_value_separator =
        alternate ? KELD_ALT_NAME_VALUE_SEPARATOR : KELD_NAME_VALUE_SEPARATOR;
    std::vector<std::pair<std::string_view, std::string_view>> escaped_kinds;
    if (!alternate) {
        for (std::size_t level = 0; level < KELD_LEVEL_SEPARATORS.size(); ++level)
            escaped_kinds.emplace_back(KELD_LEVEL_SEPARATORS[level], KELD_LEVEL_MARKERS[level]);
    }
    escaped_kinds.emplace_back(item_separator, alternate ? KELD_ALT_ITEM_MARKER : KELD_ITEM_MARKER);
    escaped_kinds.emplace_back(name_value_separator,
                               alternate ? KELD_ALT_NAME_VALUE_MARKER : KELD_NAME_VALUE_MARKER);

    // The escaped value is the item of "S": it holds no item separator of its own.
    std::vector<std::string> items;
    split_string(items, body, item_separator);
    const std::string name = "S" + std::string(name_value_separator);
    std::string escaped;
    for (const std::string& item : items)
        if (item.rfind(name, 0) == 0)
            escaped = item.substr(name.size());

    for (const auto& [separator, marker] : escaped_kinds)
        if (occurrences(escaped, marker) != occurrences(input, separator))
            return;
    if (read.FSerializer.get_string("S") != input)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    TKeldFrame frame;
    round_trip([&] { frame.Decode(input); }, [&] { return frame.Encode(); });

    for (bool alternate : {false, true}) {
        every_kind_message message(alternate);
        round_trip([&] { message.Decode(input); }, [&] { return message.Encode(); });
        text_value_survives(input, alternate);
        // A frame's body is what the engine hands to the message.
        if (!frame.FBody.empty()) {
            every_kind_message framed(alternate);
            round_trip([&] { framed.Decode(frame.FBody); }, [&] { return framed.Encode(); });
        }
    }

    message_serializer record = make_record();
    round_trip([&] { record.decode(input); }, [&] { return record.encode(); });
    return 0;
}
