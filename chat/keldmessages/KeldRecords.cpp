#include "keldmessages/KeldRecords.h"

#include "base/KeldSeparators.h"

#include <utility>

keld_record_levels keld_levels_in_order(std::array<unsigned, 4> order)
{
    keld_record_levels levels;
    for (std::size_t i = 0; i < order.size(); ++i) {
        levels.separators[i] = std::string(KELD_LEVEL_SEPARATORS.at(order[i]));
        levels.markers[i] = std::string(KELD_LEVEL_MARKERS.at(order[i]));
    }
    return levels;
}

message_serializer keld_record_serializer(unsigned count, keld_record_levels levels, bool escape_levels)
{
    return message_serializer(count, false, escape_levels, std::move(levels.separators), std::string(),
                              std::string(), std::move(levels.markers), std::string(), std::string());
}

std::string keld_encode_with_text(const message_serializer& serializer, const std::string& field,
                                  std::string text)
{
    message_serializer copy(serializer);
    copy.set_string(field, std::move(text));
    return copy.encode(std::string(), false);
}
