#include "keldcodec/keld_message_specialized.h"

#include <string>

TKeldMessageSpecialized::TKeldMessageSpecialized(bool alternate_alphabet)
    : FSerializer(0, true, !alternate_alphabet, keld_separators::level_separator_texts(),
                  std::string(alternate_alphabet ? keld_separators::alternate_item_separator
                                                 : keld_separators::item_separator),
                  std::string(alternate_alphabet ? keld_separators::alternate_name_value_separator
                                                 : keld_separators::name_value_separator),
                  keld_separators::level_marker_texts(),
                  std::string(alternate_alphabet ? keld_separators::alternate_item_marker
                                                 : keld_separators::item_marker),
                  std::string(alternate_alphabet ? keld_separators::alternate_name_value_marker
                                                 : keld_separators::name_value_marker))
{
}

std::string TKeldMessageSpecialized::Encode()
{
    return FSerializer.encode(std::string(), false);
}

void TKeldMessageSpecialized::Decode(const std::string& body)
{
    FSerializer.decode(body, std::string());
}
