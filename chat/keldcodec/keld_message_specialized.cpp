#include "keldcodec/keld_message_specialized.h"

#include "base/KeldSeparators.h"

#include <string>

TKeldMessageSpecialized::TKeldMessageSpecialized(bool alternate_alphabet)
    : FSerializer(0, true, !alternate_alphabet, keld_level_texts(KELD_LEVEL_SEPARATORS),
                  std::string(alternate_alphabet ? KELD_ALT_ITEM_SEPARATOR : KELD_ITEM_SEPARATOR),
                  std::string(alternate_alphabet ? KELD_ALT_NAME_VALUE_SEPARATOR : KELD_NAME_VALUE_SEPARATOR),
                  keld_level_texts(KELD_LEVEL_MARKERS),
                  std::string(alternate_alphabet ? KELD_ALT_ITEM_MARKER : KELD_ITEM_MARKER),
                  std::string(alternate_alphabet ? KELD_ALT_NAME_VALUE_MARKER : KELD_NAME_VALUE_MARKER))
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
