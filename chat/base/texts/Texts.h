#pragma once
// Lookups of the multilingual text tables by row number and language index (0 English,
// 1 Italian, 2 Spanish, 3 French, 4 Arabic, 5 German).
//
// - A row outside the table, negative rows included, gives "_Undefined_".
// - A language outside 0 to 5 gives the English text.
// - The result is the caller's own copy. Placeholder tokens such as "__DST_TSD__" come back as
//   they stand in the table: replacing them is the caller's business.
//
// Stateless and lock-free: the tables are never written after the library is loaded, so any
// thread may call these at any time (not from another static initialiser, see TextTables.h).
#include <cstdint>
#include <string>

// General interface texts, rows 0 to 817.
std::string generalText(std::int32_t aRow, std::int32_t aLanguage);
// Group-chat event lines, rows 0 to 22, returned between two "?" ("?You created the group?").
// An unknown row gives "_Undefined_" without the question marks.
std::string groupEventText(std::int32_t aRow, std::int32_t aLanguage);
// Connection, sign-in and transfer texts, rows 0 to 50.
std::string connectionText(std::int32_t aRow, std::int32_t aLanguage);
// Certificate, key and TLS texts, rows 0 to 29.
std::string securityText(std::int32_t aRow, std::int32_t aLanguage);
