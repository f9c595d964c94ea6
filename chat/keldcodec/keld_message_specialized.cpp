/*
 * Gives a message its serializer by copying one of two shared empty prototypes, then passes
 * encoding and decoding of the body on to that copy. Parameters declared on the copy go into a
 * table of its own, so the prototypes stay empty.
 */
#include "keldcodec/keld_message_specialized.h"

#include "base/KeldSeparators.h"

#include <string>

namespace {

message_serializer alphabet_serializer(bool alternate_alphabet)
{
    // No positional parameters and extended ones allowed: the body is made of named items alone.
    return message_serializer(
        0, true, !alternate_alphabet, keld_level_texts(KELD_LEVEL_SEPARATORS),
        std::string(alternate_alphabet ? KELD_ALT_ITEM_SEPARATOR : KELD_ITEM_SEPARATOR),
        std::string(alternate_alphabet ? KELD_ALT_NAME_VALUE_SEPARATOR : KELD_NAME_VALUE_SEPARATOR),
        keld_level_texts(KELD_LEVEL_MARKERS),
        std::string(alternate_alphabet ? KELD_ALT_ITEM_MARKER : KELD_ITEM_MARKER),
        std::string(alternate_alphabet ? KELD_ALT_NAME_VALUE_MARKER : KELD_NAME_VALUE_MARKER));
}

// Every message starts from one of two empty serializers, so that messages of one class share
// their field table (keldmessages/KeldFields.h).
const message_serializer& alphabet_prototype(bool alternate_alphabet)
{
    // Built once, on the first call; the language guards this against concurrent first calls.
    static const message_serializer standard = alphabet_serializer(false);
    static const message_serializer alternate = alphabet_serializer(true);
    return alternate_alphabet ? alternate : standard;
}

} // namespace

TKeldMessageSpecialized::TKeldMessageSpecialized(bool alternate_alphabet)
    : FSerializer(alphabet_prototype(alternate_alphabet))
{
}

std::string TKeldMessageSpecialized::Encode()
{
    return FSerializer.encode(std::string(), false);
}

void TKeldMessageSpecialized::Decode(const std::string& body)
{
    // With no positional parameters a non-empty custom separator would throw, so it is passed
    // empty.
    FSerializer.decode(body, std::string());
}
