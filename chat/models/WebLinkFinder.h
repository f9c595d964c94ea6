#pragma once
// Web links in chat text, found by the web-link pattern of ZevUtility with a linear-time engine
// (RE2), so that a peer's text costs time in proportion to its length whatever it holds. The
// links found are those that pattern finds with Qt's backtracking engine, leftmost first, each
// search going on after the previous link; that engine backtracks over long dotted words (the
// time grows with the square of their length and it gives up on long texts), so it is kept for
// reference only. Each of the pattern's two host forms is also searched alone, so that a short
// address link inside a long dotted run does not cost a reading of the rest of the run.
//
// Threading: reentrant; the compiled pattern is built once under thread-safe static
// initialisation, only read afterwards and never destroyed. Meant for worker threads: a long text still costs
// milliseconds.
#include <QList>
#include <QString>

struct WebLinkSpan
{
    qsizetype start = 0;  // in UTF-16 units of the text
    qsizetype length = 0; // in UTF-16 units

    bool operator==(const WebLinkSpan&) const = default;
};

namespace WebLinkFinder {

// Every link of aText, in text order, none overlapping.
QList<WebLinkSpan> find(const QString& aText);

// The first link of aText, empty when there is none.
QString firstLink(const QString& aText);

} // namespace WebLinkFinder
