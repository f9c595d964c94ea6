// Linked pages as the link-preview fetcher reads them: any bytes, taken as UTF-8, searched for the
// title, description and Open Graph tags. Each input is searched as it is and repeated up to
// 1 MiB (the most of a page the fetcher reads), so that a pattern whose cost grows faster than the
// page shows on short inputs. Beside libFuzzer's own time-out, one page may cost at most 3 s.
#include "services/WebMetadataExtraction.h"

#include <QElapsedTimer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void extractWithin(const QString& aPage, qint64 aLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    const WebMetadata metadata = extractWebMetadata(aPage);
    if (metadata.title.size() > 150 || metadata.description.size() > 500 || metadata.image.size() > 300)
        std::abort();
    if (clock.elapsed() > aLimitMs) {
        std::fprintf(stderr, "extraction of %lld characters took %lld ms\n",
                     static_cast<long long>(aPage.size()), static_cast<long long>(clock.elapsed()));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    const QString page =
        QString::fromUtf8(reinterpret_cast<const char*>(aData), static_cast<qsizetype>(aSize));
    extractWithin(page, 3000);
    if (!page.isEmpty() && page.size() < (1 << 20)) {
        QString large;
        large.reserve(1 << 20);
        while (large.size() + page.size() <= (1 << 20))
            large += page;
        extractWithin(large, 3000);
    }
    return 0;
}
