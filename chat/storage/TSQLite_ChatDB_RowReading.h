#pragma once
// What the row operations of the chat database share when they turn result rows into records:
// appending a new record to an owning list without losing it when the list cannot grow, and
// reading text columns (NULL reads as the empty text).
#include "base/TObject.h"
#include "base/TObjectList.h"

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>

namespace chatdb_rows {

// The list takes the record over; when appending fails the record is freed, not leaked.
template <typename Record> void appendOwned(TObjectList<TObject*>& aList, std::unique_ptr<Record> aRecord)
{
    aList.Add(aRecord.get());
    static_cast<void>(aRecord.release());
}

inline std::string text(sqlite3_stmt* aStatement, int aColumn)
{
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(aStatement, aColumn));
    if (!value)
        return std::string();
    return std::string(value, static_cast<std::size_t>(sqlite3_column_bytes(aStatement, aColumn)));
}

} // namespace chatdb_rows
