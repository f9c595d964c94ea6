#include "models/VCardParser.h"

#include "models/ZevUtility.h"

#include <stdexcept>

namespace {

const std::string kBeginLine = "BEGIN:VCARD";
const std::string kEndLine = "END:VCARD";
const std::string kVersionName = "VERSION";

bool isBlank(int aChar)
{
    return aChar == ' ' || aChar == '\t';
}

// Reads one logical line into aLine. Line ends are LF, CR LF and a lone CR; a CR LF followed by a
// blank or a tab continues the line (the blank is dropped). Folding after a bare LF is not
// recognised: senders that fold use CR LF. Returns false when the input had ended before the
// line began.
bool readLogicalLine(std::istream& aInput, std::string& aLine)
{
    aLine.clear();
    bool readAny = false;
    for (;;) {
        const int c = aInput.get();
        if (c == std::char_traits<char>::eof()) {
            return readAny;
        }
        readAny = true;
        if (c == '\n') {
            return true;
        }
        if (c == '\r') {
            if (aInput.peek() != '\n') {
                return true;
            }
            aInput.get();
            if (isBlank(aInput.peek())) {
                aInput.get();
                continue;
            }
            return true;
        }
        aLine.push_back(static_cast<char>(c));
    }
}

// Where the parts of a property line lie.
struct LineLayout
{
    bool hasColon = false;
    std::size_t colon = 0;
    std::string group;
    std::string name;
    bool hasParams = false;
    std::size_t paramsBegin = 0; // just after the first ";"
};

LineLayout layoutOf(const std::string& aLine)
{
    LineLayout layout;
    std::size_t semicolon = std::string::npos;
    std::size_t dot = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < aLine.size(); ++i) {
        const char c = aLine[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ':' && !quoted) {
            layout.hasColon = true;
            layout.colon = i;
            break;
        } else if (c == ';' && semicolon == std::string::npos) {
            semicolon = i;
        } else if (c == '.' && dot == std::string::npos && semicolon == std::string::npos) {
            dot = i;
        }
    }
    if (!layout.hasColon) {
        return layout;
    }
    std::size_t nameEnd = layout.colon;
    if (semicolon != std::string::npos && semicolon >= 1) {
        nameEnd = semicolon;
        layout.hasParams = true;
        layout.paramsBegin = semicolon + 1;
    }
    if (dot != std::string::npos && dot >= 1 && dot < nameEnd) {
        layout.group = aLine.substr(0, dot);
        layout.name = aLine.substr(dot + 1, nameEnd - dot - 1);
    } else {
        layout.name = aLine.substr(0, nameEnd);
    }
    return layout;
}

void storeParam(std::multimap<std::string, std::string>& aParams, const std::string& aName,
                const std::string& aValue)
{
    if (aName == "TYPE" || aName == "SORT-AS") {
        // A list such as TYPE="home,voice" gives one entry per item.
        for (const std::string& piece : ZevUtility::splitEscaped(aValue, ',', false)) {
            if (!piece.empty()) {
                aParams.emplace(aName, piece);
            }
        }
        return;
    }
    aParams.emplace(aName, aValue);
}

// The parameters between the first ";" and the ":" of a property line.
void parseParams(const std::string& aText, std::multimap<std::string, std::string>& aParams)
{
    std::size_t pos = 0;
    while (pos < aText.size()) {
        const std::size_t nameEnd = aText.find_first_of("=;", pos);
        if (nameEnd == std::string::npos) {
            return; // a last parameter without "=" yields nothing
        }
        if (aText[nameEnd] == ';') {
            pos = nameEnd + 1; // a parameter without "=" yields nothing
            continue;
        }
        std::string name = aText.substr(pos, nameEnd - pos);
        ZevUtility::toUpper(name);
        pos = nameEnd + 1;
        // The values of this parameter, separated by ",".
        for (;;) {
            std::string value;
            if (pos < aText.size() && aText[pos] == '"') {
                const std::size_t close = aText.find('"', pos + 1);
                if (close == std::string::npos) {
                    throw std::runtime_error("Parsing error: not closed DQUOTE");
                }
                value = aText.substr(pos + 1, close - pos - 1);
                pos = close + 1;
                // Anything between the closing quote and the next separator is not part of it.
                const std::size_t next = aText.find_first_of(";,", pos);
                pos = next == std::string::npos ? aText.size() : next;
            } else {
                const std::size_t next = aText.find_first_of(";,", pos);
                const std::size_t end = next == std::string::npos ? aText.size() : next;
                value = aText.substr(pos, end - pos);
                pos = end;
            }
            if (value.empty()) {
                // An empty value ends the parameter; skip to the next one.
                const std::size_t next = aText.find(';', pos);
                pos = next == std::string::npos ? aText.size() : next + 1;
                break;
            }
            storeParam(aParams, name, value);
            if (pos < aText.size() && aText[pos] == ',') {
                ++pos;
                continue;
            }
            if (pos < aText.size()) {
                ++pos; // the ";" before the next parameter
            }
            break;
        }
    }
}

} // namespace

VCardProperty VCardParser::parseProperty(const std::string& aLine)
{
    VCardProperty property;
    const LineLayout layout = layoutOf(aLine);
    if (!layout.hasColon) {
        property.values.emplace_back();
        return property;
    }
    property.group = layout.group;
    property.name = layout.name;
    if (layout.hasParams && property.name != kVersionName) {
        parseParams(aLine.substr(layout.paramsBegin, layout.colon - layout.paramsBegin), property.params);
    }
    property.values = ZevUtility::splitEscaped(aLine.substr(layout.colon + 1), ';', true);
    if (property.values.empty()) {
        property.values.emplace_back();
    }
    return property;
}

std::vector<VCard> VCardParser::parse(std::istream& aInput)
{
    std::vector<VCard> cards;
    VCard current;
    bool inCard = false;
    std::string line;
    while (readLogicalLine(aInput, line)) {
        if (!inCard) {
            if (line == kBeginLine) {
                inCard = true;
                current = VCard();
            }
            continue;
        }
        if (line == kEndLine) {
            cards.push_back(std::move(current));
            current = VCard();
            inCard = false;
            continue;
        }
        // The version is told by the property's name, so that a NOTE or FN that merely
        // mentions the word stays a property of its own.
        const LineLayout layout = layoutOf(line);
        if (layout.hasColon && layout.name == kVersionName) {
            std::string version = line.substr(layout.colon + 1);
            ZevUtility::trim(version);
            if (version == "3.0") {
                current.version = VCard::VCARD_3_0;
            } else if (version == "2.1") {
                current.version = VCard::VCARD_2_1;
            }
            continue;
        }
        current.properties.push_back(parseProperty(line));
    }
    return cards;
}

VCardProperty VCardParser::getProperty(const std::vector<VCardProperty>& aProperties,
                                       const std::string& aName)
{
    for (const VCardProperty& property : aProperties) {
        if (property.name == aName) {
            return property;
        }
    }
    throw std::runtime_error("Property not found");
}
