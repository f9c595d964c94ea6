#pragma once
// Reader of the vCard text that contact-card messages carry (RFC 6350 syntax; versions 2.1, 3.0
// and 4.0 recognised). A tolerant line parser over byte strings: every property line is kept,
// known or not; character sets are not decoded and values are not unescaped. There is no
// writer: outgoing cards are sent as the text the user supplied.
//
// The text comes from peers. Nothing in it is trusted: malformed lines become empty properties,
// and the only failure is a quoted parameter value that never closes.
//
// Threading: no state between calls and nothing shared; any thread may parse.
#include <istream>
#include <map>
#include <string>
#include <vector>

struct VCardProperty
{
    // The prefix before the first "." of the name part; empty when there is none.
    std::string group;
    // As written (not case-normalised).
    std::string name;
    // The value split at unescaped ";": at least one element; escapes stay in the text.
    std::vector<std::string> values;
    // Upper-cased parameter name to value; several values per name in input order.
    std::multimap<std::string, std::string> params;
};

struct VCard
{
    enum Version
    {
        VCARD_2_1 = 0,
        VCARD_3_0 = 1,
        VCARD_4_0 = 2,
    };

    std::vector<VCardProperty> properties;
    // 4.0 also when the card names no version this reader knows.
    int version = VCARD_4_0;
};

class VCardParser
{
public:
    // Every card of the stream that is closed by "END:VCARD", in input order; a card still open
    // at the end is dropped. Throws std::runtime_error "Parsing error: not closed DQUOTE" for a
    // quoted parameter value without its closing quote (the cards read so far go with it).
    static std::vector<VCard> parse(std::istream& aInput);

    // The first property whose name is exactly aName (case-sensitive); throws std::runtime_error
    // "Property not found" when there is none.
    static VCardProperty getProperty(const std::vector<VCardProperty>& aProperties, const std::string& aName);

    // One property line (no line end); exposed for the fuzz target and the tests.
    static VCardProperty parseProperty(const std::string& aLine);
};
