// A stand-in for the plug-in: a module that carries the text tables, for the load and unload test.
#include "base/texts/TextTables.h"
#include "base/texts/Texts.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

template <std::size_t Rows, std::size_t Columns>
std::size_t tableBytes(const TextTable<Rows, Columns>& aTable)
{
    std::size_t bytes = 0;
    for (std::size_t r = 0; r < Rows; ++r) {
        for (std::size_t c = 0; c < Columns; ++c) {
            bytes += aTable.cell(r, c).size();
        }
    }
    return bytes;
}

#ifdef PROBE_LEAKS_AT_LOAD
// Built at load and never released: what a table without its release at unload would leave.
struct Leak
{
    Leak() { text = new std::string(200, 'x'); }
    std::string* text;
};
Leak leak;
#endif

} // namespace

extern "C" {

// Bytes held by the cells of one table (0 general, 1 menu, 2 contact actions, 3 validation,
// 4 group events, 5 connection states, 6 TLS problems); 0 for another number.
std::size_t probeTableBytes(int aTable)
{
    switch (aTable) {
    case 0:
        return tableBytes(generalTextTable);
    case 1:
        return tableBytes(menuTextTable);
    case 2:
        return tableBytes(contactActionTextTable);
    case 3:
        return tableBytes(validationTextTable);
    case 4:
        return tableBytes(groupEventTextTable);
    case 5:
        return tableBytes(connectionTextTable);
    case 6:
        return tableBytes(securityTextTable);
    default:
        return 0;
    }
}

// Copies the lookup's result (0 general, 1 group events, 2 connection states, 3 TLS problems)
// into the caller's buffer, cut to its size and always terminated. The result's full length.
std::size_t probeText(int aLookup, int aRow, int aLanguage, char* aBuffer, std::size_t aSize)
{
    std::string text;
    switch (aLookup) {
    case 0:
        text = generalText(aRow, aLanguage);
        break;
    case 1:
        text = groupEventText(aRow, aLanguage);
        break;
    case 2:
        text = connectionText(aRow, aLanguage);
        break;
    case 3:
        text = securityText(aRow, aLanguage);
        break;
    default:
        break;
    }
    if (aSize > 0) {
        const std::size_t n = text.size() < aSize - 1 ? text.size() : aSize - 1;
        std::memcpy(aBuffer, text.data(), n);
        aBuffer[n] = '\0';
    }
    return text.size();
}

} // extern "C"
