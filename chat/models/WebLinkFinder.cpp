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
//
// Besides the whole pattern, each of its two host forms is compiled alone. With both forms in one
// pattern, a search that finds a short link under the second form (a dotted IPv4 address) has to
// read on as long as the first form (a host name) could still match from the same start, which
// is to the end of a dotted run: on a long run of dotted numbers every link found read the rest
// of the run again. Apart, each form's search reads only as far as that form can go, and it is
// run again only once a link has passed the start of its last result. Where both forms find a
// link at the same start, the whole pattern, anchored there, says which one it takes.
std::unique_ptr<RE2> compilePattern(const QString& aHostForm)
{
    const ZevUtility* utility = ZevUtility::getInstance();
    QString pattern = utility->webLinkPatternText();
    const QString domain = QStringLiteral("(") + utility->webLinkHostNamePatternText() + QStringLiteral("|") +
                           utility->webLinkIpAddressPatternText() + QStringLiteral(")");
    const qsizetype domainAt = pattern.indexOf(domain);
    if (domainAt >= 0 && !aHostForm.isEmpty())
        pattern.replace(domainAt, domain.size(), QStringLiteral("(") + aHostForm + QStringLiteral(")"));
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
    if (domainAt < 0 || !compiled->ok()) {
        spdlog::error("WebLinkFinder - the web-link pattern does not compile: {}",
                      domainAt < 0 ? std::string("no host forms") : compiled->error());
        return std::make_unique<RE2>("(");
    }
    return compiled;
}

// Never destroyed: worker threads may still search while the process exits.
const RE2& wholePattern()
{
    static const RE2* const compiled = compilePattern(QString()).release();
    return *compiled;
}

const RE2& hostNamePattern()
{
    static const RE2* const compiled =
        compilePattern(ZevUtility::getInstance()->webLinkHostNamePatternText()).release();
    return *compiled;
}

const RE2& ipAddressPattern()
{
    static const RE2* const compiled =
        compilePattern(ZevUtility::getInstance()->webLinkIpAddressPatternText()).release();
    return *compiled;
}

// The leftmost link of one host form at or after a position, kept until a search from further on
// needs another one: a link that starts at or after the position searched from is also the
// leftmost from any position up to its start.
class FormSearch
{
public:
    FormSearch(const RE2& aPattern, const re2::StringPiece& aText) : mPattern(aPattern), mText(aText) {}

    // False when the form has no link at or after aFrom.
    bool next(std::size_t aFrom, std::size_t& aBegin, std::size_t& aEnd)
    {
        while (!mDone && (!mValid || mBegin < aFrom)) {
            re2::StringPiece match;
            if (aFrom >= mText.size() ||
                !mPattern.Match(mText, aFrom, mText.size(), RE2::UNANCHORED, &match, 1)) {
                mDone = true;
                break;
            }
            mBegin = static_cast<std::size_t>(match.data() - mText.data());
            mEnd = mBegin + match.size();
            mValid = true;
            if (mEnd == mBegin) {
                // The pattern always takes a host; an empty match would only stall the search.
                aFrom = mEnd + 1;
                mValid = false;
            }
        }
        if (mDone)
            return false;
        aBegin = mBegin;
        aEnd = mEnd;
        return true;
    }

private:
    const RE2& mPattern;
    re2::StringPiece mText;
    bool mValid = false;
    bool mDone = false;
    std::size_t mBegin = 0;
    std::size_t mEnd = 0;
};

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
    const RE2& whole = wholePattern();
    const RE2& hostNames = hostNamePattern();
    const RE2& ipAddresses = ipAddressPattern();
    if (!whole.ok() || !hostNames.ok() || !ipAddresses.ok() || aText.isEmpty())
        return links;
    const Utf8Text text = toUtf8(aText);
    const re2::StringPiece all(text.bytes);
    FormSearch byName(hostNames, all);
    FormSearch byAddress(ipAddresses, all);
    std::size_t from = 0;
    while (from < all.size()) {
        // The leftmost link of either form.
        std::size_t nameBegin = 0, nameEnd = 0, addressBegin = 0, addressEnd = 0;
        const bool name = byName.next(from, nameBegin, nameEnd);
        const bool address = byAddress.next(from, addressBegin, addressEnd);
        if (!name && !address)
            break;
        std::size_t begin = 0;
        std::size_t end = 0;
        if (name && address && nameBegin == addressBegin) {
            re2::StringPiece match;
            if (!whole.Match(all, nameBegin, all.size(), RE2::ANCHOR_START, &match, 1))
                break; // cannot be: each form's link is one of the whole pattern's
            begin = nameBegin;
            end = begin + match.size();
        } else if (name && (!address || nameBegin < addressBegin)) {
            begin = nameBegin;
            end = nameEnd;
        } else {
            begin = addressBegin;
            end = addressEnd;
        }
        from = end;
        if (end == all.size() && all[end - 1] == '\n')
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
