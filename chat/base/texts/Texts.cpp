#include "base/texts/Texts.h"

#include "base/texts/TextTables.h"

#include <cstddef>

namespace {

constexpr std::uint32_t kLanguageCount = 6;
const char* const kUndefined = "_Undefined_";

// The cell for a row and language, or null for a row outside the table. Both are taken as
// unsigned, so a negative row is out of range and a negative language falls back to English.
template <std::size_t Rows>
const std::string* findCell(const TextTable<Rows, kLanguageCount>& aTable, std::int32_t aRow,
                            std::int32_t aLanguage)
{
    const auto row = static_cast<std::uint32_t>(aRow);
    if (row >= Rows) {
        return nullptr;
    }
    auto language = static_cast<std::uint32_t>(aLanguage);
    if (language >= kLanguageCount) {
        language = 0; // English
    }
    return &aTable.cell(row, language);
}

template <std::size_t Rows>
std::string copyCell(const TextTable<Rows, kLanguageCount>& aTable, std::int32_t aRow, std::int32_t aLanguage)
{
    const std::string* cell = findCell(aTable, aRow, aLanguage);
    return cell != nullptr ? *cell : std::string(kUndefined);
}

} // namespace

std::string generalText(std::int32_t aRow, std::int32_t aLanguage)
{
    return copyCell(generalTextTable, aRow, aLanguage);
}

std::string groupEventText(std::int32_t aRow, std::int32_t aLanguage)
{
    const std::string* cell = findCell(groupEventTextTable, aRow, aLanguage);
    if (cell == nullptr) {
        return kUndefined;
    }
    std::string result;
    result.reserve(cell->size() + 2);
    result += '?';
    result += *cell;
    result += '?';
    return result;
}

std::string connectionText(std::int32_t aRow, std::int32_t aLanguage)
{
    return copyCell(connectionTextTable, aRow, aLanguage);
}

std::string securityText(std::int32_t aRow, std::int32_t aLanguage)
{
    return copyCell(securityTextTable, aRow, aLanguage);
}
