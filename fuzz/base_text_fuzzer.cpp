// Text from peers and stored records read by the class library's parsers: time stamps, record
// fields, numbers, addresses, names and capability texts. None of them may crash, hang or leak,
// and where a reader and a writer are meant to agree, they must.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/KeldSeparators.h"
#include "base/StringUtils.h"
#include "base/TDateTime.h"
#include "base/TStringList.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool aHolds)
{
    if (!aHolds)
        __builtin_trap();
}

std::string joined(const TStringList& aList, std::size_t aFrom, char aDelimiter)
{
    std::string text;
    for (std::size_t i = aFrom; i < aList.FItems.size(); ++i) {
        if (i > aFrom)
            text += aDelimiter;
        text += aList.FItems[i];
    }
    return text;
}

bool isClassicSpace(char aByte)
{
    return aByte == ' ' || aByte == '\t' || aByte == '\n' || aByte == '\v' || aByte == '\f' || aByte == '\r';
}

// The last second of year 9999: four-digit years are all the file-stamp form holds.
constexpr std::int64_t kLastFourDigitSecond = 253402300799;

// Milliseconds are all the text forms keep.
bool sameToTheMillisecond(const TDateTime& aLeft, const TDateTime& aRight)
{
    return aLeft.FSeconds == aRight.FSeconds && aLeft.FMicroseconds / 1000 == aRight.FMicroseconds / 1000;
}

void timeStamps(const std::string& aInput)
{
    const TDateTime parsed = TDateTime::FromString(aInput);
    // No match gives -1 and no microseconds; a match gives 0 or later.
    check(parsed.FSeconds >= -1);
    check(parsed.FSeconds != -1 || parsed.FMicroseconds == 0);
    const std::string stamp = parsed.ToFileStampString();
    const std::string display = parsed.ToString();
    // The display form comes back from the storage and models; reading it must be safe too.
    (void)TDateTime::FromString(display);

    // Whatever was read is written back in the form it was read from and reads the same. A text
    // such as "...09--99" reads as negative milliseconds, which are written into the second
    // before, so only stamps within their second are compared.
    if (parsed.FSeconds >= 0 && parsed.FSeconds <= kLastFourDigitSecond && parsed.FMicroseconds >= 0)
        check(sameToTheMillisecond(TDateTime::FromString(stamp), parsed));

    // A stamp from the input's first bytes, as the clock might give it.
    std::int64_t micros = 0;
    std::memcpy(&micros, aInput.data(), std::min(aInput.size(), sizeof micros));
    const std::int64_t range = (kLastFourDigitSecond + 1) * 1'000'000;
    micros =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(micros) % static_cast<std::uint64_t>(range));
    const TDateTime clock{
        std::chrono::sys_time<std::chrono::microseconds>(std::chrono::microseconds(micros))};
    check(sameToTheMillisecond(TDateTime::FromString(clock.ToFileStampString()), clock));
}

void numbers(const std::string& aInput)
{
    const std::int64_t wide = StrToLong(aInput);
    const int narrow = StrToInt(aInput);
    // Both read the same syntax; the narrow one gives 0 outside its range.
    if (wide >= std::numeric_limits<std::int32_t>::min() && wide <= std::numeric_limits<std::int32_t>::max())
        check(narrow == wide);
    else
        check(narrow == 0);
    check(StrToLong(IntToStr(wide)) == wide);
    check(StrToInt(IntToStr(static_cast<std::int32_t>(narrow))) == narrow);
}

void splitting(const std::string& aInput)
{
    for (const std::string_view separator : KELD_LEVEL_SEPARATORS) {
        const char delimiter = separator[0];
        TStringList list(std::vector<std::string>{"kept"});
        SplitString(aInput, delimiter, &list, false);
        // Every piece counts, so the pieces put back together are the text.
        if (aInput.empty()) {
            check(list.FItems.size() == 1);
        } else {
            std::size_t delimiters = 0;
            for (const char c : aInput)
                delimiters += c == delimiter ? 1 : 0;
            check(list.FItems.size() == delimiters + 2);
            check(joined(list, 1, delimiter) == aInput);
        }
        check(list.FItems[0] == "kept");
    }
}

// Every place the pattern starts, overlapping ones included.
std::size_t occurrences(std::string_view aText, std::string_view aPattern)
{
    std::size_t count = 0;
    for (std::size_t at = aText.find(aPattern); at != std::string_view::npos;
         at = aText.find(aPattern, at + 1))
        ++count;
    return count;
}

// True when the escaped field holds no marker but those the escaping put in, one per separator.
bool onlyInsertedMarkers(const std::string& aField, const std::string& aEscaped)
{
    for (std::size_t level = 0; level < KELD_LEVEL_SEPARATORS.size(); ++level) {
        const auto inserted = static_cast<std::size_t>(
            std::count(aField.begin(), aField.end(), KELD_LEVEL_SEPARATORS[level][0]));
        if (occurrences(aEscaped, KELD_LEVEL_MARKERS[level]) != inserted)
            return false;
    }
    return true;
}

void records(const std::string& aInput)
{
    // The input's "$" pieces as the fields of a record: escaped, joined, split and unescaped.
    TStringList fields;
    SplitString(aInput, '$', &fields, true);
    std::string record;
    for (std::size_t i = 0; i < fields.FItems.size(); ++i) {
        const std::string escaped = escapeSeparators(fields.FItems[i]);
        check(escaped.find_first_of("$~\xA7\xA3") == std::string::npos);
        if (i > 0)
            record += '$';
        record += escaped;
    }
    TStringList read;
    SplitString(record, '$', &read, true);
    check(read.FItems.size() == fields.FItems.size());
    for (std::size_t i = 0; i < read.FItems.size(); ++i) {
        const std::string value = unescapeSeparators(read.FItems[i]);
        // The markers themselves are not escaped, so a field comes back as written unless its
        // escaped form holds a marker the escaping did not put there.
        if (onlyInsertedMarkers(fields.FItems[i], read.FItems[i]))
            check(value == fields.FItems[i]);
    }
    // A stored record is also read straight, markers and all.
    (void)unescapeSeparators(aInput);

    const std::string conference = escapeConferenceText(aInput);
    check(conference.find_first_of(" :") == std::string::npos);
}

void addresses(const std::string& aInput)
{
    std::string address = aInput;
    const bool tls = keldStripScheme(address);
    const std::string lower = LowerCase(aInput);
    check(address.size() <= lower.size());
    check(lower.compare(lower.size() - address.size(), address.size(), address) == 0);
    check(LowerCase(address) == address);
    if (lower.find("tcp://") == std::string::npos)
        check(tls);
}

void names(const std::string& aInput)
{
    const std::string trimmed = Trim(aInput);
    check(trimmed.empty() || (!isClassicSpace(trimmed.front()) && !isClassicSpace(trimmed.back())));
    check(aInput.find(trimmed) != std::string::npos);

    // First name and surname as a contact record carries them.
    TStringList parts;
    SplitString(aInput, '$', &parts, true);
    const std::string first = parts.IsEmpty() ? std::string() : parts.FItems[0];
    const std::string surname = parts.FItems.size() < 2 ? std::string() : parts.FItems[1];
    for (const bool firstNameFirst : {true, false})
        check(!keldDisplayName(first, surname, firstNameFirst).empty());
}

bool isSet(const std::string& aCapabilities, int aCapability, bool& aSet)
{
    try {
        aSet = keldCapabilityIsSet(aCapabilities, aCapability);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

void capabilities(const std::string& aInput)
{
    check(keldCapabilitiesCopy(aInput).size() == 2);
    check(keldCapabilitiesFrom(aInput) == keldCapabilitiesCopy(aInput));
    try {
        (void)keldCapabilityDigit(aInput, aInput.size());
        check(keldCapabilityDigit(aInput, aInput.size()) == '\0');
        (void)keldCapabilityDigit(aInput, aInput.size() + 1);
        check(false);
    } catch (const Exception&) {
    }

    const bool on = !aInput.empty() && (static_cast<unsigned char>(aInput.back()) & 1) != 0;
    for (int n = -1; n <= 5; ++n) {
        std::string caps = aInput;
        try {
            keldCapabilitySet(caps, n, on);
        } catch (const Exception&) {
            check(caps == aInput);
            continue;
        }
        // One bit moves; every other capability reads as before.
        bool set = false;
        check(isSet(caps, n, set) && set == on);
        for (int other = 0; other <= 4; ++other) {
            if (other == n)
                continue;
            bool before = false;
            bool after = false;
            const bool readBefore = isSet(aInput, other, before);
            const bool readAfter = isSet(caps, other, after);
            check(readBefore == readAfter && before == after);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    timeStamps(input);
    numbers(input);
    splitting(input);
    records(input);
    addresses(input);
    names(input);
    capabilities(input);
    return 0;
}
