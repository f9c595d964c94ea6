#include "core/Properties.h"

#include <cctype>
#include <cstdlib>
#include <limits>

int CZEV_Properties::SetValue(const char* text)
{
    m_text = text ? text : "";
    m_position = 0;
    return 0;
}

bool CZEV_Properties::ParseCommand(std::string& word, std::string& value)
{
    // The position is where the unread rest of the text starts: reading a long text costs its
    // length, not its length times its items.
    if (m_position == kUsedUp)
        return false;
    const size_t end = m_text.find('?', m_position);
    std::string item =
        m_text.substr(m_position, end == std::string::npos ? std::string::npos : end - m_position);
    const size_t equals = item.find('=');
    if (item.empty() || equals == std::string::npos) {
        // The reading ends here; asked again, it ends at the same item.
        if (end == std::string::npos)
            m_position = kUsedUp;
        word = std::move(item);
        return false;
    }
    word = item.substr(0, equals);
    value = item.substr(equals + 1);
    m_position = end == std::string::npos ? kUsedUp : end + 1;
    return true;
}

namespace {

size_t SkipSpace(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

} // namespace

int32_t CZEV_Properties::ReadNumber(const std::string& text)
{
    size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kLimit)
            magnitude = kLimit;
    }
    if (negative)
        return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(magnitude >= kLimit ? kLimit - 1 : magnitude);
}

float CZEV_Properties::ReadFloat(const std::string& text)
{
    return std::strtof(text.c_str(), nullptr);
}

uint64_t CZEV_Properties::ReadUnsigned(const std::string& text)
{
    uint64_t number = 0;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (size_t i = SkipSpace(text); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
    }
    return number;
}

std::vector<std::string> CZEV_Properties::CutFields(const std::string& value, size_t maxFields)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        if (maxFields != 0 && fields.size() + 1 == maxFields) {
            fields.push_back(value.substr(start));
            return fields;
        }
        const size_t blank = value.find(' ', start);
        if (blank == std::string::npos) {
            fields.push_back(value.substr(start));
            return fields;
        }
        fields.push_back(value.substr(start, blank - start));
        start = blank + 1;
    }
}

std::string CZEV_Properties::ReadPath(const std::string& value)
{
    std::string path;
    path.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            const std::string code = value.substr(i + 1, 2);
            if (code == "3F" || code == "3f") {
                path += '?';
                i += 2;
                continue;
            }
            if (code == "25") {
                path += '%';
                i += 2;
                continue;
            }
        }
        path += value[i];
    }
    return path;
}

bool CZEV_Properties::ReadOneNumber(const std::string& value, int32_t& number)
{
    const auto fields = CutFields(value, 2);
    if (fields.size() != 1)
        return false;
    number = ReadNumber(fields[0]);
    return true;
}

bool CZEV_Properties::ReadTwoNumbers(const std::string& value, int32_t& first, int32_t& second)
{
    const auto fields = CutFields(value, 2);
    if (fields.size() != 2)
        return false;
    first = ReadNumber(fields[0]);
    second = ReadNumber(fields[1]);
    return true;
}

bool CZEV_Properties::ReadTextAndNumber(const std::string& value, std::string& text, int32_t& number)
{
    const auto fields = CutFields(value, 2);
    if (fields.size() != 2)
        return false;
    text = fields[0];
    number = ReadNumber(fields[1]);
    return true;
}

bool CZEV_Properties::ReadFourTexts(const std::string& value, std::array<std::string, 4>& texts)
{
    const auto fields = CutFields(value, 4);
    if (fields.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i)
        texts[i] = fields[i];
    return true;
}

std::vector<std::string> CZEV_Properties::ReadWords(const std::string& value)
{
    return CutFields(value, 0);
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool CZEV_Properties::ReadHex(const std::string& text, uint8_t* out, size_t capacity, size_t& count)
{
    count = 0;
    if (text.size() > kMaxHexDigits || (text.size() + 1) / 2 > capacity)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        if (high < 0)
            return false;
        if (i + 1 == text.size()) {
            out[count++] = static_cast<uint8_t>(high);
            break;
        }
        const int low = HexDigit(text[i + 1]);
        if (low < 0)
            return false;
        out[count++] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}
