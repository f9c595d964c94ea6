#pragma once
// Reading of command texts: items "word=value" separated by "?", and the value readers shared by
// the command handlers and the configuration.
//
// Threading: one object is read by one thread at a time (its owner serialises SetValue and
// ParseCommand); the static readers have no state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CZEV_Properties
{
public:
    CZEV_Properties() = default;
    virtual ~CZEV_Properties() = default;

    // Stores the text to read and starts reading at its beginning; 0.
    virtual int SetValue(const char* text);

    // Reads the next item. True with its word and value when the item is not empty and holds "=";
    // false when the text is used up, or (with the word set to the item) when the item is empty
    // or has no "=", which ends the reading.
    bool ParseCommand(std::string& word, std::string& value);

    // Number reading as atoi does it: leading white space, an optional sign and the digits that
    // follow; the rest is ignored, no digits read as 0. Out-of-range numbers saturate.
    static int32_t ReadNumber(const std::string& text);
    // Decimal floating number from the longest leading part that forms one; 0 when none.
    static float ReadFloat(const std::string& text);
    // Unsigned decimal number: leading white space, then digits; the rest is ignored.
    static uint64_t ReadUnsigned(const std::string& text);

    // Cuts at each blank (character 32 only); with maxFields > 0 stops after maxFields - 1 cuts,
    // the last field keeping the rest of the value.
    static std::vector<std::string> CutFields(const std::string& value, size_t maxFields);

    // The readers of the command language: each succeeds only with its exact number of fields.
    static bool ReadOneNumber(const std::string& value, int32_t& number);
    static bool ReadTwoNumbers(const std::string& value, int32_t& first, int32_t& second);
    static bool ReadTextAndNumber(const std::string& value, std::string& text, int32_t& number);
    static bool ReadFourTexts(const std::string& value, std::array<std::string, 4>& texts);
    static std::vector<std::string> ReadWords(const std::string& value);
    // A file path given as a value: "%3F" (or "%3f") stands for '?', which would otherwise end the
    // item, and "%25" for '%'; every other character, '%' included, is taken as it stands, so a
    // path written plainly reads as before.
    static std::string ReadPath(const std::string& value);

    // Hexadecimal text to bytes, two digits a byte (high half first), an odd last digit a byte of
    // its own. Fails for more than kMaxHexDigits digits, for any character that is not a
    // hexadecimal digit and when the bytes do not fit `capacity`; `out` may then be partly written.
    static constexpr size_t kMaxHexDigits = 128;
    static bool ReadHex(const std::string& text, uint8_t* out, size_t capacity, size_t& count);

protected:
    static constexpr size_t kUsedUp = static_cast<size_t>(-1);
    std::string m_text;
    size_t m_position = kUsedUp;
};
