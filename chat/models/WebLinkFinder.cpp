#include "models/WebLinkFinder.h"

#include "models/ZevUtility.h"

#include <re2/re2.h>

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The pattern in RE2's dialect. Two differences from the backtracking engine's matter here:
// RE2's "$" is the very end of the text, where Qt's also matches before a final line break, and
// RE2 reads UTF-8. The final line break is matched explicitly and left out of the link.
std::unique_ptr<RE2> compilePattern()
{
    QString pattern = ZevUtility::getInstance()->webLinkPatternText();
    const QString boundary = QStringLiteral(R"((?:\b|$|^))");
    const qsizetype at = pattern.lastIndexOf(boundary);
    if (at >= 0)
        pattern.replace(at, boundary.size(), QStringLiteral(R"((?:\b|$|\n$|^))"));
    RE2::Options options;
    options.set_log_errors(false);
    // The top-level domain list makes a large program; its automaton needs room to stay an
    // automaton rather than fall back to the slower simulation.
    options.set_max_mem(int64_t{256} << 20);
    auto compiled = std::make_unique<RE2>(pattern.toStdString(), options);
    if (!compiled->ok())
        spdlog::error("WebLinkFinder - the web-link pattern does not compile: {}", compiled->error());
    return compiled;
}

const RE2& pattern()
{
    // Never destroyed: worker threads may still search while the process exits.
    static const RE2* const compiled = compilePattern().release();
    return *compiled;
}

// The text as UTF-8 with the UTF-16 position of every byte (and of the end). A lone surrogate
// becomes U+FFFD, as QString::toUtf8 makes it.
struct Utf8Text
{
    std::string bytes;
    std::vector<qsizetype> utf16At;
};

Utf8Text toUtf8(const QString& aText)
{
    Utf8Text out;
    const qsizetype size = aText.size();
    out.bytes.reserve(static_cast<std::size_t>(size) + static_cast<std::size_t>(size) / 2);
    out.utf16At.reserve(out.bytes.capacity() + 1);
    const auto put = [&out](char32_t aCode, qsizetype aAt) {
        char unit[4];
        int n = 0;
        if (aCode < 0x80) {
            unit[n++] = static_cast<char>(aCode);
        } else if (aCode < 0x800) {
            unit[n++] = static_cast<char>(0xC0 | (aCode >> 6));
            unit[n++] = static_cast<char>(0x80 | (aCode & 0x3F));
        } else if (aCode < 0x10000) {
            unit[n++] = static_cast<char>(0xE0 | (aCode >> 12));
            unit[n++] = static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
            unit[n++] = static_cast<char>(0x80 | (aCode & 0x3F));
        } else {
            unit[n++] = static_cast<char>(0xF0 | (aCode >> 18));
            unit[n++] = static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
            unit[n++] = static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
            unit[n++] = static_cast<char>(0x80 | (aCode & 0x3F));
        }
        out.bytes.append(unit, static_cast<std::size_t>(n));
        out.utf16At.insert(out.utf16At.end(), static_cast<std::size_t>(n), aAt);
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = aText.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size &&
            QChar::isLowSurrogate(aText.at(i + 1).unicode())) {
            put(QChar::surrogateToUcs4(unit, aText.at(i + 1).unicode()), i);
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            put(0xFFFD, i);
        } else {
            put(unit, i);
        }
    }
    out.utf16At.push_back(size);
    return out;
}

} // namespace

namespace WebLinkFinder {

QList<WebLinkSpan> find(const QString& aText)
{
    QList<WebLinkSpan> links;
    const RE2& re = pattern();
    if (!re.ok() || aText.isEmpty())
        return links;
    const Utf8Text text = toUtf8(aText);
    const re2::StringPiece whole(text.bytes);
    std::size_t from = 0;
    re2::StringPiece match;
    while (from < whole.size() && re.Match(whole, from, whole.size(), RE2::UNANCHORED, &match, 1)) {
        std::size_t begin = static_cast<std::size_t>(match.data() - whole.data());
        std::size_t end = begin + match.size();
        if (end == begin) {
            // The pattern always takes a host; an empty match would only stall the search.
            from = end + 1;
            continue;
        }
        from = end;
        if (end == whole.size() && whole[end - 1] == '\n')
            --end;
        const qsizetype start16 = text.utf16At[begin];
        links.append({start16, text.utf16At[end] - start16});
    }
    return links;
}

QString firstLink(const QString& aText)
{
    const QList<WebLinkSpan> links = find(aText);
    return links.isEmpty() ? QString() : aText.mid(links.first().start, links.first().length);
}

} // namespace WebLinkFinder
