#pragma once
// The emoji data file's contents, grouped by category id. Two roads give the same table: Qt's
// JSON document, which takes any document, and a direct reader for the shape the generator
// writes, which builds the values from the bytes without a document in between and declines
// (handing the bytes to Qt's road) anything else it meets.
//
// Threading: plain functions over their arguments.
#include "emojipicker/Emoji.h"

#include <QByteArray>
#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <array>

namespace emojidata {

// Category id -> its emojis in file order; no entry for a category without emojis.
using Table = QHash<QString, QList<Emoji>>;

// The eight category ids, the only top-level keys that are read, in display order.
extern const std::array<QLatin1StringView, 8> categoryIds;

// The table of a data file: the direct reader's, or Qt's road's where it declines.
Table read(const QByteArray& aBytes);

// Qt's road: a document that does not parse, or whose top level is no object, gives an empty
// table; values of the wrong type are read as Qt's JSON values convert them.
Table readWithDocument(const QByteArray& aBytes);

// The direct reader: false (aTable untouched) when the bytes are not a document of the
// generator's shape (a top-level object of arrays of emoji objects whose "n" and "v" are arrays of
// strings and whose "u" and "a" are strings, without escapes, numbers, literals, duplicate fields or
// deep nesting). When it answers true, aTable is what readWithDocument gives for the same bytes.
bool readDirect(const QByteArray& aBytes, Table& aTable);

} // namespace emojidata
