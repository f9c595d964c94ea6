#pragma once
// Readable failure output for the item tests: Qt texts print as their UTF-8.
#include <QString>

#include <ostream>

// Found by argument-dependent lookup from GoogleTest's printers.
static inline void PrintTo(const QString& aText, std::ostream* aOut)
{
    *aOut << '"' << aText.toStdString() << '"';
}
