// Text from peers as the models read it: a group event's payload (KELD text with its member
// separators, decoded into members and turned into event lines), a received file's name and a
// sender's name cleaned and shortened to initials, and chat text searched for web links. None
// of it may crash, hang or leak.
#include "models/ZevUtility.h"

#include <QRegularExpression>
#include <QString>

#include <spdlog/spdlog.h>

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

    // Chat messages are short; the pattern is run on each one as it is shown.
    if (aSize <= 4096) {
        for (auto it = ZevUtility::getInstance()->webLinkPattern().globalMatch(name); it.hasNext();)
            (void)it.next();
    }
    return 0;
}
