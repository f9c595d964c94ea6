/*
 * Converts between numbers and text, and replaces, trims and case-folds byte strings, keeping no
 * state between calls. The number readers turn the library's exceptions into 0, so a caller cannot
 * tell a real "0" from unreadable text. StringReplaceAll wraps its pair in a one-entry list for
 * StringReplaceEach, which hands a single pair to a find-based helper and scans for several pairs
 * itself. Both ways build the result beside the source and search only the source, so inserted
 * text is never matched.
 */
#include "base/StringUtils.h"

#include <array>
#include <exception>
#include <filesystem>
#include <locale>
#include <sstream>
#include <system_error>
#include <utility>

std::string IntToStr(std::int32_t aValue)
{
    return std::to_string(aValue);
}

std::string IntToStr(std::int64_t aValue)
{
    return std::to_string(aValue);
}

std::string FloatToStr(float aValue)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic()); // no group separators, "." as decimal point
    // The stream's default precision rounds: 1234567 comes out as "1.23457e+06".
    stream << aValue;
    return stream.str();
}

int StrToInt(const std::string& aText)
{
    try {
        // "12abc" gives 12; "abc" and "3000000000" both throw and end as 0.
        return std::stoi(aText);
    } catch (const std::exception&) {
        return 0; // no number, or outside the 32-bit range
    }
}

std::int64_t StrToLong(const std::string& aText)
{
    try {
        return std::stoll(aText);
    } catch (const std::exception&) {
        return 0; // no number, or outside the 64-bit range
    }
}

// Case changes of the classic locale: only the ASCII letters move, whatever the global locale.
std::string LowerCase(const std::string& aText)
{
    std::string result = aText;
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string UpperCase(const std::string& aText)
{
    std::string result = aText;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

bool SameTextNoCase(const std::string& aLeft, const std::string& aRight)
{
    return LowerCase(aLeft) == LowerCase(aRight);
}

bool FileExists(const std::string& aPath)
{
    std::error_code error;
    // The error_code overload reports failure without throwing. Links are followed, so a link
    // whose target is gone counts as absent.
    const std::filesystem::file_status status = std::filesystem::status(aPath, error);
    return !error && std::filesystem::exists(status);
}

std::string StringReplaceAll(const std::string& aText, const std::string& aSearch,
                             const std::string& aReplacement)
{
    const TextReplacement replacement[] = {{aSearch, aReplacement}};
    return StringReplaceEach(aText, replacement);
}

namespace {
// One searched text: the library's search, which skips ahead to each candidate first byte.
std::string ReplaceEveryOccurrence(std::string aText, const TextReplacement& aReplacement)
{
    // An empty search text would be found at the same place for ever, and the loop below would
    // never end.
    if (aReplacement.search.empty())
        return aText;
    std::size_t found = aText.find(aReplacement.search);
    if (found == std::string::npos)
        return aText;
    std::string result;
    result.reserve(aText.size());
    // First source byte not yet in the result. With "--" replaced by "+" in "a--b--c", matches at
    // 1 and 4 move it to 3 and 6, and the tail "c" completes "a+b+c".
    std::size_t copied = 0;
    while (found != std::string::npos) {
        result.append(aText, copied, found - copied);
        result.append(aReplacement.replacement);
        copied = found + aReplacement.search.size();
        found = aText.find(aReplacement.search, copied);
    }
    result.append(aText, copied, std::string::npos);
    return result;
}
} // namespace

std::string StringReplaceEach(std::string aText, std::span<const TextReplacement> aReplacements)
{
    if (aReplacements.size() == 1)
        return ReplaceEveryOccurrence(std::move(aText), aReplacements.front());
    // Only the bytes that begin a searched text need a closer look.
    std::array<bool, 256> starts{};
    // The cast to unsigned char keeps bytes above 127 from becoming negative indexes where char is
    // signed.
    for (const TextReplacement& each : aReplacements)
        if (!each.search.empty())
            starts[static_cast<unsigned char>(each.search.front())] = true;
    const auto matchAt = [&](std::size_t aPosition) -> const TextReplacement* {
        if (!starts[static_cast<unsigned char>(aText[aPosition])])
            return nullptr;
        const std::string_view rest = std::string_view(aText).substr(aPosition);
        // List order decides: with "a" listed before "ab", the longer text can never match.
        for (const TextReplacement& each : aReplacements)
            if (!each.search.empty() && each.search.front() == rest.front() && rest.starts_with(each.search))
                return &each;
        return nullptr;
    };

    std::size_t position = 0;
    // Looks for a first match before allocating anything; the loop below then resumes at that
    // match.
    while (position < aText.size() && matchAt(position) == nullptr)
        ++position;
    if (position == aText.size())
        return aText;

    std::string result;
    result.reserve(aText.size());
    std::size_t copied = 0;
    while (position < aText.size()) {
        const TextReplacement* match = matchAt(position);
        if (match == nullptr) {
            ++position;
            continue;
        }
        result.append(aText, copied, position - copied);
        result.append(match->replacement);
        // Steps over the whole match, at least one byte since empty texts never match. Swapping
        // "a" and "b" in "ab" therefore gives "ba".
        position += match->search.size();
        copied = position;
    }
    result.append(aText, copied, std::string::npos);
    return result;
}

std::string StringReplaceFirst(const std::string& aText, const std::string& aSearch,
                               const std::string& aReplacement)
{
    std::string result = aText;
    const std::size_t found = result.find(aSearch);
    // Without this check, replace would throw std::out_of_range for npos.
    if (found != std::string::npos)
        result.replace(found, aSearch.size(), aReplacement);
    return result;
}

namespace {
// A fixed set, unlike std::isspace, which follows the C locale and is undefined for negative char
// values.
bool IsClassicSpace(char aByte)
{
    return aByte == ' ' || aByte == '\t' || aByte == '\n' || aByte == '\v' || aByte == '\f' || aByte == '\r';
}
} // namespace

void trim(std::string& aText)
{
    std::size_t begin = 0;
    while (begin < aText.size() && IsClassicSpace(aText[begin]))
        ++begin;
    aText.erase(0, begin);
    std::size_t end = aText.size();
    // A text of blanks only is already empty here, so the test for 0 must come before the read at
    // end - 1.
    while (end > 0 && IsClassicSpace(aText[end - 1]))
        --end;
    aText.erase(end);
}
