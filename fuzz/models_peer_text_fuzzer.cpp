// Text from peers as the models read it: a group event's payload (KELD text with its member
// separators, decoded into members and turned into event lines), a received file's name and a
// sender's name cleaned and shortened to initials, and chat text searched for web links. None
// of it may crash, hang or leak. Links are searched in texts of any size (up to 1 MB, see
// -max_len in the corpus options), and on short texts compared with the backtracking pattern.
#include "models/WebLinkFinder.h"
#include "models/ZevUtility.h"

#include <QRegularExpression>
#include <QString>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refused payload pieces write an error line each; the console would slow the run down.
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    const std::string bytes(reinterpret_cast<const char*>(aData), aSize);
    const QString text = ZevUtility::fromKeldText(bytes);

    const int author = aSize > 0 ? aData[0] % 4 : -1;
    for (int kind = 20; kind <= 26; ++kind)
        (void)ZevUtility::groupEventText(kind, QStringLiteral("Author"), author, 1, text);

    const QString name = QString::fromUtf8(bytes);
    (void)ZevUtility::sanitizeFileName(name);
    (void)ZevUtility::getInitials(name);

    const QList<WebLinkSpan> links = WebLinkFinder::find(name);
    qsizetype end = 0;
    for (const WebLinkSpan& link : links) {
        if (link.start < end || link.length <= 0 || link.start + link.length > name.size())
            __builtin_trap();
        end = link.start + link.length;
    }
    // Long texts from short inputs: one input in four is repeated up to 1 MB, so that long dotted
    // words, long paths and many links come up whatever the corpus holds.
    if (aSize > 0 && aSize < 4096 && aData[0] % 4 == 0) {
        const qsizetype target = qsizetype{1} << (10 + aData[0] % 11); // 1 KB .. 1 MB
        QString repeated =
            name.repeated(std::max<qsizetype>(1, target / std::max<qsizetype>(1, name.size())));
        if (repeated.size() > (qsizetype{1} << 20))
            repeated.truncate(qsizetype{1} << 20);
        (void)WebLinkFinder::find(repeated);
    }
    // Where backtracking is still cheap, both engines find the same links in valid text.
    if (aSize <= 256 && name.toUtf8() == QByteArray(reinterpret_cast<const char*>(aData), qsizetype(aSize))) {
        QList<WebLinkSpan> reference;
        for (auto it = ZevUtility::getInstance()->webLinkPattern().globalMatch(name); it.hasNext();) {
            const auto match = it.next();
            reference.append({match.capturedStart(), match.capturedLength()});
        }
        if (reference != links)
            __builtin_trap();
    }
    return 0;
}
