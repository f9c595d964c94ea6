// The vCard reader on hand-written cards: line ends and folding, cards and versions, property
// lines with groups, parameters and values, and the two failures.
#include "models/VCardParser.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<VCard> parseText(const std::string& aText)
{
    std::istringstream input(aText);
    return VCardParser::parse(input);
}

std::vector<std::pair<std::string, std::string>> paramsOf(const VCardProperty& aProperty)
{
    return {aProperty.params.begin(), aProperty.params.end()};
}

using Values = std::vector<std::string>;
using Params = std::vector<std::pair<std::string, std::string>>;

TEST(VCardParser, LfOnlyInputReadsLikeCrLfInput)
{
    const std::string lf = "BEGIN:VCARD\nVERSION:3.0\nFN:Jane Doe\nTEL:+391234\nEND:VCARD\n";
    const std::string crlf = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jane Doe\r\nTEL:+391234\r\nEND:VCARD\r\n";
    for (const std::string& text : {lf, crlf}) {
        const auto cards = parseText(text);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].version, VCard::VCARD_3_0);
        ASSERT_EQ(cards[0].properties.size(), 2u);
        EXPECT_EQ(cards[0].properties[0].name, "FN");
        EXPECT_EQ(cards[0].properties[0].values, Values{"Jane Doe"});
        EXPECT_EQ(cards[0].properties[1].values, Values{"+391234"});
    }
}

TEST(VCardParser, FoldingContinuesOnlyAfterCrLf)
{
    // CR LF and one blank: the same logical line, the blank dropped.
    auto cards = parseText("BEGIN:VCARD\r\nTEL:12\r\n 34\r\nEND:VCARD\r\n");
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_EQ(cards[0].properties.size(), 1u);
    EXPECT_EQ(cards[0].properties[0].values, Values{"1234"});

    // A tab folds too.
    cards = parseText("BEGIN:VCARD\r\nNOTE:ab\r\n\tcd\r\nEND:VCARD\r\n");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].properties[0].values, Values{"abcd"});

    // After a bare LF the blank starts a line of its own (a property without ":").
    cards = parseText("BEGIN:VCARD\nTEL:12\n 34\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_EQ(cards[0].properties.size(), 2u);
    EXPECT_EQ(cards[0].properties[0].values, Values{"12"});
    EXPECT_EQ(cards[0].properties[1].name, "");
    EXPECT_EQ(cards[0].properties[1].values, Values{""});

    // A lone CR ends a line.
    cards = parseText("BEGIN:VCARD\rFN:A\rEND:VCARD");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].properties[0].values, Values{"A"});
}

TEST(VCardParser, TwoCardsInOrderAndAnUnterminatedOneDropped)
{
    const auto cards = parseText("BEGIN:VCARD\nVERSION:2.1\nFN:One\nEND:VCARD\n"
                                 "noise outside a card\n"
                                 "BEGIN:VCARD\nFN:Two\nEND:VCARD\n"
                                 "BEGIN:VCARD\nFN:Three\n");
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].version, VCard::VCARD_2_1);
    EXPECT_EQ(cards[0].properties[0].values, Values{"One"});
    // The next card starts at the default version again.
    EXPECT_EQ(cards[1].version, VCard::VCARD_4_0);
    EXPECT_EQ(cards[1].properties[0].values, Values{"Two"});
}

TEST(VCardParser, VersionLinesByName)
{
    const auto cards = parseText("BEGIN:VCARD\n"
                                 "VERSION: 4.0 \n"
                                 "NOTE:see VERSION 2 of the plan\n"
                                 "FN:VERSION control\n"
                                 "END:VCARD\n"
                                 "BEGIN:VCARD\nVERSION:  3.0\t\nEND:VCARD\n"
                                 "BEGIN:VCARD\nVERSION:5.0\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 3u);
    // 4.0 and unknown texts leave the default; the version line is never a property.
    EXPECT_EQ(cards[0].version, VCard::VCARD_4_0);
    ASSERT_EQ(cards[0].properties.size(), 2u);
    EXPECT_EQ(cards[0].properties[0].name, "NOTE");
    EXPECT_EQ(cards[0].properties[0].values, Values{"see VERSION 2 of the plan"});
    EXPECT_EQ(cards[0].properties[1].name, "FN");
    EXPECT_EQ(cards[1].version, VCard::VCARD_3_0);
    EXPECT_TRUE(cards[1].properties.empty());
    EXPECT_EQ(cards[2].version, VCard::VCARD_4_0);
}

TEST(VCardParser, BeginInsideACardIsAnOrdinaryLine)
{
    const auto cards = parseText("BEGIN:VCARD\nBEGIN:VCARD\n\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_EQ(cards[0].properties.size(), 2u);
    EXPECT_EQ(cards[0].properties[0].name, "BEGIN");
    EXPECT_EQ(cards[0].properties[0].values, Values{"VCARD"});
    // An empty line inside a card is kept as an empty property.
    EXPECT_EQ(cards[0].properties[1].name, "");
}

struct PropertyCase
{
    const char* line;
    const char* group;
    const char* name;
    Values values;
    Params params;
};

void PrintTo(const PropertyCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.line;
}

class VCardPropertyLine : public ::testing::TestWithParam<PropertyCase>
{
};

TEST_P(VCardPropertyLine, SplitsIntoGroupNameParamsAndValues)
{
    const PropertyCase& c = GetParam();
    const VCardProperty p = VCardParser::parseProperty(c.line);
    EXPECT_EQ(p.group, c.group);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.values, c.values);
    EXPECT_EQ(paramsOf(p), c.params);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, VCardPropertyLine,
    ::testing::Values(
        // Group, a quoted TYPE list: one entry per type.
        PropertyCase{"item1.TEL;TYPE=\"home,voice\":123",
                     "item1",
                     "TEL",
                     {"123"},
                     {{"TYPE", "home"}, {"TYPE", "voice"}}},
        // N with three empty components.
        PropertyCase{"N:Doe;John;;;", "", "N", {"Doe", "John", "", "", ""}, {}},
        // An escaped ";" stays in its value, backslash and all.
        PropertyCase{"NOTE:a\\;b;c", "", "NOTE", {"a\\;b", "c"}, {}},
        // Parameter names are upper-cased, values kept; unquoted lists split on ",".
        PropertyCase{"tel;type=work,cell;pref=1:5",
                     "",
                     "tel",
                     {"5"},
                     {{"PREF", "1"}, {"TYPE", "work"}, {"TYPE", "cell"}}},
        // ";", "," and ":" inside quotes belong to the value.
        PropertyCase{"X-A;LABEL=\"a;b:c\":v", "", "X-A", {"v"}, {{"LABEL", "a;b:c"}}},
        PropertyCase{"ADR;SORT-AS=\"x,y\":z", "", "ADR", {"z"}, {{"SORT-AS", "x"}, {"SORT-AS", "y"}}},
        // Parameters without "=" and empty values are dropped.
        PropertyCase{"TEL;HOME;TYPE=;X=1:9", "", "TEL", {"9"}, {{"X", "1"}}},
        // No ":" at all: an empty property.
        PropertyCase{"garbage without colon", "", "", {""}, {}},
        // A ";" or "." at the very start does not split the name.
        PropertyCase{".X:1", "", ".X", {"1"}, {}}, PropertyCase{"EMAIL:", "", "EMAIL", {""}, {}},
        // A "." after the first ";" is not a group.
        PropertyCase{"FN;X=a.b:v", "", "FN", {"v"}, {{"X", "a.b"}}}));

TEST(VCardParser, UnclosedQuoteThrowsAndDiscardsTheCards)
{
    try {
        // The quote of A is not at the start of its value, so the one of B opens and never
        // closes.
        parseText("BEGIN:VCARD\nFN:ok\nEND:VCARD\nBEGIN:VCARD\nTEL;A=x\"y;TYPE=\"home:123\nEND:VCARD\n");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Parsing error: not closed DQUOTE");
    }
}

TEST(VCardParser, GetPropertyFindsTheFirstByExactName)
{
    const auto cards = parseText("BEGIN:VCARD\nTEL:1\nTEL:2\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(VCardParser::getProperty(cards[0].properties, "TEL").values, Values{"1"});
    try {
        VCardParser::getProperty(cards[0].properties, "tel");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Property not found");
    }
}

} // namespace
