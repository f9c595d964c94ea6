#include "ListsTestSupport.h"

#include <QLocale>

namespace {
// A locale whose collation is not the code-point order ("émile" sorts among the e's), set before
// any comparison caches the default collator.
const bool kLocaleSet = [] {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
}();
} // namespace

void PrintTo(const QString& aText, std::ostream* aStream)
{
    *aStream << '"' << aText.toStdString() << '"';
}
