#include "models/WordFilter.h"

#include <QRegularExpression>

namespace WordFilter {

QStringList words(const QString& aEscapedPattern)
{
    // Every escaped character is taken back whole, not only the escaped blank: a word holding
    // punctuation ("o'neil", "a-b", "c++") or a letter outside ASCII ("josé") is then searched
    // as typed. The escaping writes a NUL as "\0"; a digit itself is never escaped.
    QString text;
    text.reserve(aEscapedPattern.size());
    for (qsizetype i = 0; i < aEscapedPattern.size(); ++i) {
        const QChar current = aEscapedPattern.at(i);
        if (current == u'\\' && i + 1 < aEscapedPattern.size()) {
            const QChar next = aEscapedPattern.at(++i);
            text.append(next == u'0' ? QChar(QChar::Null) : next);
        } else {
            text.append(current);
        }
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().split(blanks, Qt::SkipEmptyParts);
}

bool containsAll(const QString& aText, const QStringList& aWords)
{
    for (const QString& word : aWords)
        if (!aText.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

const QStringList& Cache::wordsOf(const QString& aEscapedPattern)
{
    if (!mFilled || mPattern != aEscapedPattern) {
        mPattern = aEscapedPattern;
        mWords = words(aEscapedPattern);
        mFilled = true;
    }
    return mWords;
}

} // namespace WordFilter
