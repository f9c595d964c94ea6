#include "core/Properties.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Reads every item the way the dispatcher does and returns the word/value pairs, plus the word
// left by the item that ended the reading.
struct Reading
{
    std::vector<std::pair<std::string, std::string>> items;
    std::string stopWord;
};

Reading ReadAll(const char* text)
{
    CZEV_Properties properties;
    EXPECT_EQ(properties.SetValue(text), 0);
    Reading reading;
    std::string word;
    std::string value;
    while (properties.ParseCommand(word, value))
        reading.items.emplace_back(word, value);
    reading.stopWord = word;
    return reading;
}

using Items = std::vector<std::pair<std::string, std::string>>;

TEST(ZevCommandReading, ItemsAreCutAtQuestionMarksAndTheFirstEquals)
{
    struct Case
    {
        const char* text;
        Items items;
    };
    const Case cases[] = {
        {"", {}},
        {"tl_status", {}},
        {"a=1", {{"a", "1"}}},
        {"a=1?b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1?", {{"a", "1"}}},
        // An empty item ends the reading.
        {"tl_preview_mirror=0??tl_sender_video_mute=1", {{"tl_preview_mirror", "0"}}},
        // So does an item without "=".
        {"a=1?junk?b=2", {{"a", "1"}}},
        // "=" may stand in a value.
        {"tl_st_source_file=D:\\a=b.ivc", {{"tl_st_source_file", "D:\\a=b.ivc"}}},
        // Nothing is trimmed.
        {"tl_start_receiver =1 1", {{"tl_start_receiver ", "1 1"}}},
        {" a = b ?c=", {{" a ", " b "}, {"c", ""}}},
        {"=x", {{"", "x"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadAll(c.text).items, c.items) << c.text;
}

TEST(ZevCommandReading, TheItemThatEndsTheReadingIsLeftInTheWord)
{
    EXPECT_EQ(ReadAll("a=1?tl_status?b=2").stopWord, "tl_status");
    EXPECT_EQ(ReadAll("tl_status").stopWord, "tl_status");
}

TEST(ZevCommandReading, ReadingStopsForGoodOnceUsedUp)
{
    CZEV_Properties properties;
    properties.SetValue("a=1");
    std::string word;
    std::string value;
    EXPECT_TRUE(properties.ParseCommand(word, value));
    EXPECT_FALSE(properties.ParseCommand(word, value));
    EXPECT_FALSE(properties.ParseCommand(word, value));
    // A new text starts over.
    properties.SetValue("b=2");
    EXPECT_TRUE(properties.ParseCommand(word, value));
    EXPECT_EQ(word, "b");
}

TEST(ZevValueReaders, PathsUndoOnlyTheirTwoEscapes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/rec/a.ivc", "/rec/a.ivc"},
        {"/rec/a%3Fb%3f.ivc", "/rec/a?b?.ivc"},
        {"/rec/50%25.ivc", "/rec/50%.ivc"},
        {"/rec/%253F.ivc", "/rec/%3F.ivc"}, // undone once
        {"/rec/100%.ivc", "/rec/100%.ivc"},
        {"/rec/%41%20.ivc", "/rec/%41%20.ivc"}, // other escapes are characters of the name
        {"/rec/a%3", "/rec/a%3"},
        {"/rec/a%", "/rec/a%"},
        {"", ""},
    };
    for (const auto& [value, path] : cases)
        EXPECT_EQ(CZEV_Properties::ReadPath(value), path) << value;
}

TEST(ZevValueReaders, NumbersAreReadLeniently)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"12", 12},
        {"  12", 12},
        {"\t-7", -7},
        {"+5", 5},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"1 2", 1},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(CZEV_Properties::ReadNumber(text), number) << text;
}

TEST(ZevValueReaders, FloatsAndUnsignedNumbers)
{
    EXPECT_FLOAT_EQ(CZEV_Properties::ReadFloat(" 0.25x"), 0.25f);
    EXPECT_FLOAT_EQ(CZEV_Properties::ReadFloat("nothing"), 0.0f);
    EXPECT_FLOAT_EQ(CZEV_Properties::ReadFloat("-3e1"), -30.0f);
    EXPECT_EQ(CZEV_Properties::ReadUnsigned(" 123abc"), 123u);
    EXPECT_EQ(CZEV_Properties::ReadUnsigned("-5"), 0u);
    EXPECT_EQ(CZEV_Properties::ReadUnsigned("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(CZEV_Properties::ReadUnsigned("99999999999999999999999"), UINT64_MAX);
}

TEST(ZevValueReaders, FieldReadersNeedTheirExactFieldCount)
{
    int32_t a = -1;
    int32_t b = -1;
    // Two blanks: the last field is a blank and 2, which still reads as 2.
    EXPECT_TRUE(CZEV_Properties::ReadTwoNumbers("1  2", a, b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_FALSE(CZEV_Properties::ReadOneNumber("1  2", a));
    EXPECT_TRUE(CZEV_Properties::ReadOneNumber("42", a));
    EXPECT_EQ(a, 42);
    EXPECT_TRUE(CZEV_Properties::ReadOneNumber("", a));
    EXPECT_EQ(a, 0);
    EXPECT_FALSE(CZEV_Properties::ReadTwoNumbers("3", a, b));
    // Everything after the first blank is the second field.
    EXPECT_TRUE(CZEV_Properties::ReadTwoNumbers("3 4 5", a, b));
    EXPECT_EQ(b, 4);

    std::string text;
    EXPECT_TRUE(CZEV_Properties::ReadTextAndNumber("127.0.0.1 5004", text, a));
    EXPECT_EQ(text, "127.0.0.1");
    EXPECT_EQ(a, 5004);
    EXPECT_FALSE(CZEV_Properties::ReadTextAndNumber("127.0.0.1", text, a));

    std::array<std::string, 4> four;
    EXPECT_TRUE(CZEV_Properties::ReadFourTexts("1 ab cd 4 and more", four));
    EXPECT_EQ(four[3], "4 and more");
    EXPECT_FALSE(CZEV_Properties::ReadFourTexts("1 ab cd", four));
    EXPECT_TRUE(CZEV_Properties::ReadFourTexts("   ", four)); // four empty fields
    EXPECT_EQ(four[0], "");

    EXPECT_EQ(CZEV_Properties::ReadWords("r_local_port 3"), (std::vector<std::string>{"r_local_port", "3"}));
    EXPECT_EQ(CZEV_Properties::ReadWords("a  b "), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(CZEV_Properties::ReadWords(""), (std::vector<std::string>{""}));
}

TEST(ZevValueReaders, HexadecimalTextToBytes)
{
    struct Case
    {
        std::string text;
        bool ok;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"abc", true, {0xAB, 0x0C}},
        {"", true, {}},
        {"00FFa5", true, {0x00, 0xFF, 0xA5}},
        {"7", true, {0x07}},
        {std::string(128, 'f'), true, std::vector<uint8_t>(64, 0xFF)},
        {std::string(129, 'f'), false, {}},
        {"0g", false, {}},
        {"g0", false, {}},
        {"12 4", false, {}},
        {"x", false, {}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 64> out{};
        size_t count = 99;
        EXPECT_EQ(CZEV_Properties::ReadHex(c.text, out.data(), out.size(), count), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(count)), c.bytes)
                << c.text;
        }
    }
}

TEST(ZevValueReaders, HexadecimalReaderNeverWritesBeyondItsCapacity)
{
    std::array<uint8_t, 4> out{};
    size_t count = 0;
    EXPECT_FALSE(CZEV_Properties::ReadHex("0102030405", out.data(), 2, count));
    EXPECT_EQ(out[2], 0);
}

} // namespace
