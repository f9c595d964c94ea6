#include "keldmessages/KeldRecords.h"

#include "keldcodec/zev_base_cipher.h"

#include <utility>

keld_record_levels keld_levels_in_order(std::array<unsigned, 4> order)
{
    keld_record_levels levels;
    for (std::size_t i = 0; i < order.size(); ++i) {
        levels.separators[i] = std::string(keld_separators::level_separators.at(order[i]));
        levels.markers[i] = std::string(keld_separators::level_markers.at(order[i]));
    }
    return levels;
}

message_serializer keld_record_serializer(unsigned count, keld_record_levels levels, bool escape_levels)
{
    return message_serializer(count, false, escape_levels, std::move(levels.separators), std::string(),
                              std::string(), std::move(levels.markers), std::string(), std::string());
}

namespace {
std::string convert_hex(const std::string& text, bool to_hex)
{
    zev_base_cipher codec(zev_base_cipher::raw, zev_base_cipher::hex, zev_base_cipher::raw);
    codec.source = text;
    if (to_hex) {
        codec.to_ciphered();
    } else {
        codec.to_clear();
    }
    return codec.result;
}
} // namespace

std::string keld_to_hex(const std::string& text)
{
    return convert_hex(text, true);
}

std::string keld_from_hex(const std::string& text)
{
    return convert_hex(text, false);
}

std::string keld_encode_with_text(const message_serializer& serializer, const std::string& field,
                                  std::string text)
{
    message_serializer copy(serializer);
    copy.set_string(field, std::move(text));
    return copy.encode(std::string(), false);
}
