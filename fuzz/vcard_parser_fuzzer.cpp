// Contact cards arrive from peers as vCard text: every byte sequence is read to its end, and a
// property name taken from the input is looked up in each card. Only the two documented
// runtime errors may leave the reader.
#include "models/VCardParser.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    const std::string bytes(reinterpret_cast<const char*>(aData), aSize);
    std::istringstream input(bytes);
    try {
        const auto cards = VCardParser::parse(input);
        // A name from the input itself: its first line up to the first ":" or ";".
        const std::string name = bytes.substr(0, bytes.find_first_of(":;\r\n"));
        for (const VCard& card : cards) {
            for (const std::string& wanted : {name, std::string("FN"), std::string("TEL")}) {
                try {
                    (void)VCardParser::getProperty(card.properties, wanted);
                } catch (const std::runtime_error&) {
                }
            }
        }
    } catch (const std::runtime_error&) {
    }
    try {
        (void)VCardParser::parseProperty(bytes);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
