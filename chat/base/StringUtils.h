#pragma once
// Text and number conversions of the protocol side. Texts are byte strings: comparisons,
// replacements and case changes work byte by byte and touch only ASCII letters. None of these
// throws on bad input (number readers give 0). All are safe to call from any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

std::string IntToStr(std::int32_t aValue);
std::string IntToStr(std::int64_t aValue);
// General notation with six significant digits, as an output stream writes a float.
std::string FloatToStr(float aValue);
// Read as std::stoi reads base 10 (leading blanks, sign, digits, rest ignored); 0 when the text
// holds no number or the value lies outside the 32-bit range.
int StrToInt(const std::string& aText);
// The same syntax over the full signed 64-bit range; 0 when no number or out of range.
std::int64_t StrToLong(const std::string& aText);
std::string LowerCase(const std::string& aText);
std::string UpperCase(const std::string& aText);
bool SameTextNoCase(const std::string& aLeft, const std::string& aRight);
// True when the path names an existing file or folder.
bool FileExists(const std::string& aPath);
// Every occurrence, left to right, never searching replaced text again. An empty search text
// matches nothing and gives the text unchanged.
std::string StringReplaceAll(const std::string& aText, const std::string& aSearch,
                             const std::string& aReplacement);
// One searched text and what stands in its place.
struct TextReplacement
{
    std::string_view search;
    std::string_view replacement;
};
// Every occurrence of any of the searched texts, in one scan from the left; where several start at
// the same place, the first one listed wins. Replaced text is never searched again, so a marker
// put together from the end of one replacement and the start of the next is never taken for a
// marker of its own. Empty searched texts match nothing.
// A text with nothing to replace is handed back as it came, without a copy.
std::string StringReplaceEach(std::string aText, std::span<const TextReplacement> aReplacements);
// The first occurrence only; an empty search text puts the replacement in front.
std::string StringReplaceFirst(const std::string& aText, const std::string& aSearch,
                               const std::string& aReplacement);
// Strips the classic locale's white space (space, \t, \n, \v, \f, \r) from both ends in place.
void trim(std::string& aText);
