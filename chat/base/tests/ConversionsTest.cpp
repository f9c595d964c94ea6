/*
 * Pins down the text and number conversions, case folding, replacement and trimming, mostly
 * through tables of an input and its exact result. The tables favour the edges: the limits of the
 * integer types, empty text, bytes above 0x7F and matches that touch or overlap. Only the file
 * test reaches outside memory, in a temporary folder that it removes again.
 */
#include "base/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace {

TEST(BaseConversions, IntToStrWritesPlainDecimal)
{
    EXPECT_EQ(IntToStr(std::int32_t{0}), "0");
    EXPECT_EQ(IntToStr(std::int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(IntToStr(std::int32_t{1234567}), "1234567");
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(IntToStr(std::int64_t{3000000000}), "3000000000");
}

TEST(BaseConversions, FloatToStrUsesSixSignificantDigits)
{
    EXPECT_EQ(FloatToStr(0.1f), "0.1");
    EXPECT_EQ(FloatToStr(3.14159f), "3.14159");
    // With six significant digits, an exponent of 6 is already too large for plain notation, so
    // the result switches to the exponent form.
    EXPECT_EQ(FloatToStr(1e6f), "1e+06");
    EXPECT_EQ(FloatToStr(-2.5f), "-2.5");
    EXPECT_EQ(FloatToStr(0.0f), "0");
}

TEST(BaseConversions, StrToIntGivesZeroForNoNumberOrOutOfRange)
{
    // Parsing stops at the first character that does not fit, and a sign must stand directly
    // before its digits, so "- 1" gives 0. One above the largest int also gives 0 and is not
    // clamped, so a caller cannot tell a failure from a real zero.
    const std::pair<const char*, int> cases[] = {
        {" 42abc", 42},
        {"abc", 0},
        {"", 0},
        {"99999999999", 0},
        {"-7", -7},
        {"+5", 5},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 0},
        {"\t\n9", 9},
        {"- 1", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToInt(text), value) << '"' << text << '"';
}

TEST(BaseConversions, StrToLongCoversTheSigned64BitRange)
{
    // The first two values need more than 32 bits, so a conversion that went through int would
    // fail on them.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"3000000000", 3000000000},
        {"-3000000000", -3000000000},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 0},
        {" 12x", 12},
        {"x12", 0},
        {"", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToLong(text), value) << '"' << text << '"';
}

TEST(BaseConversions, CaseChangesTouchOnlyAsciiLetters)
{
    // "ÄbC" in UTF-8 plus a Latin-1 byte: only b and C move.
    const std::string mixed = "\xC3\x84"
                              "bC\xC4z1";
    // The literals are split after \x84 because a hex escape takes in every hex digit that
    // follows, and b and c are hex digits. The z after \xC4 is not, so it needs no split.
    EXPECT_EQ(LowerCase(mixed), "\xC3\x84"
                                "bc\xC4z1");
    EXPECT_EQ(UpperCase(mixed), "\xC3\x84"
                                "BC\xC4Z1");
    // These are the direct neighbours of A to Z and a to z in ASCII, so a range check that is off
    // by one would change them.
    EXPECT_EQ(LowerCase("@[`{"), "@[`{");
    EXPECT_TRUE(SameTextNoCase("Abc", "aBC"));
    EXPECT_FALSE(SameTextNoCase("abc", "abcd"));
    EXPECT_FALSE(SameTextNoCase("\xC3\x84", "\xC3\xA4")); // non-ASCII letters are not folded
}

TEST(BaseConversions, FileExistsForFilesAndFoldersOnly)
{
    // The process id keeps test runs that happen at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("base_file_exists_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "present.txt";
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before the checks.
    std::ofstream(file) << "x";
    EXPECT_TRUE(FileExists(file.string()));
    EXPECT_TRUE(FileExists(folder.string()));
    EXPECT_FALSE(FileExists((folder / "missing.txt").string()));
    // A path that goes on below a regular file cannot exist, and asking for it must give false,
    // not an error.
    EXPECT_FALSE(FileExists((file / "below-a-file").string()));
    EXPECT_FALSE(FileExists(""));
    std::filesystem::remove_all(folder);
}

TEST(BaseConversions, StringReplaceAllNeverRescansReplacedText)
{
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    };
    // Replacing "a" by "aa" would never end if the scan went back over what it had written. "aaaa"
    // holds two separate matches of "aa", since the scan goes on behind each match.
    const Case cases[] = {
        {"a-b-c", "-", "--", "a--b--c"}, {"aaa", "a", "aa", "aaaaaa"}, {"aaaa", "aa", "b", "bb"},
        {"abc", "abcd", "x", "abc"},     {"abc", "", "x", "abc"}, // an empty search text matches nothing
        {"x$y$", "$", "", "xy"},         {"", "a", "b", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringReplaceAll(c.text, c.search, c.replacement), c.result) << c.text << " / " << c.search;
}

TEST(BaseConversions, StringReplaceEachReplacesInOneScan)
{
    // At each position the list is tried in order, so "<a>" has to stand before its own beginning
    // "<a". In "<a<a>" only "<a" fits at the start and gives 4, then "<a>" fits and gives 1. The
    // entry with the empty search text must never match.
    const TextReplacement markers[] = {{"<a>", "1"}, {"<b>", "2"}, {"<ab>", "3"}, {"<a", "4"}, {"", "x"}};
    struct Case
    {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"<a><b>", "12"}, {"<ab>", "3"},  {"<a>b>", "1b>"}, // replaced text is not looked at again
        {"<a<a>", "41"},  {"x<b", "x<b"}, {"", ""},
        {"<<a>>", "<1>"}, {"<a>", "1"}, // the first listed wins over the shorter "<a"
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringReplaceEach(c.text, markers), c.result) << c.text;
}

TEST(BaseConversions, StringReplaceFirstReplacesOneOccurrence)
{
    EXPECT_EQ(StringReplaceFirst("a-b-c", "-", "+"), "a+b-c");
    EXPECT_EQ(StringReplaceFirst("abc", "x", "+"), "abc");
    // An empty search text matches at the very start here, whereas StringReplaceAll leaves the
    // text as it is.
    EXPECT_EQ(StringReplaceFirst("abc", "", "+"), "+abc");
}

TEST(BaseConversions, TrimRemovesClassicWhiteSpaceAtBothEnds)
{
    const std::pair<std::string, std::string> cases[] = {
        {" \t\n\v\f\rx y \t\r\n", "x y"}, {" \t\n\v\f\r", ""}, {"", ""},
        {"\xA0x\x85", "\xA0x\x85"}, // bytes above 0x7F are never white space
        {"inner  space", "inner  space"},
    };
    // Taken by value because trim changes its argument in place and the table is const.
    for (auto [text, trimmed] : cases) {
        trim(text);
        EXPECT_EQ(text, trimmed);
    }
}

} // namespace
