#pragma once
// The word search of the contact, chat and call proxies. The views set the search text with
// QSortFilterProxyModel::setFilterFixedString, which stores it escaped as a regular expression
// (a backslash before every character other than a letter, digit or "_"); the proxies undo that
// escaping, split the text into words and keep a row whose text holds every word, in any order
// and letter case.
#include <QString>
#include <QStringList>

namespace WordFilter {

// The words of an escaped filter pattern: the escaping undone, trimmed, split at runs of white
// space, no empty words.
QStringList words(const QString& aEscapedPattern);

// Whether aText holds every one of aWords, ignoring case.
bool containsAll(const QString& aText, const QStringList& aWords);

// The words of the last pattern asked for: a proxy filters every row against one pattern, so
// the pattern is split once per change rather than once per row.
class Cache
{
public:
    const QStringList& wordsOf(const QString& aEscapedPattern);

private:
    bool mFilled = false;
    QString mPattern;
    QStringList mWords;
};

} // namespace WordFilter
