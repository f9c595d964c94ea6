// Links in chat text: the linear-time finder beside the backtracking engine on the same pattern
// (Qt's QRegularExpression, the plainest means), on a chat line with two links; and the finder on
// dotted words of 16 KB and 1 MB, where backtracking takes seconds to minutes, to show the cost
// growing with the length.
#include "models/WebLinkFinder.h"
#include "models/ZevUtility.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

const QString kChatLine = QStringLiteral("have a look at https://www.example.com/page?id=42&x=1 and at "
                                         "docs.example.org/guide before the call, thanks!");

QString dotted(qsizetype aSize)
{
    QString text;
    text.reserve(aSize + 16);
    while (text.size() < aSize)
        text += QStringLiteral("a.");
    return text + QStringLiteral(" example.com");
}

void BM_ChatLine(benchmark::State& aState)
{
    for (auto _ : aState)
        benchmark::DoNotOptimize(WebLinkFinder::find(kChatLine));
}

void BM_ChatLineReference(benchmark::State& aState)
{
    const QRegularExpression& pattern = ZevUtility::getInstance()->webLinkPattern();
    for (auto _ : aState) {
        int links = 0;
        for (auto it = pattern.globalMatch(kChatLine); it.hasNext(); it.next())
            ++links;
        benchmark::DoNotOptimize(links);
    }
}

void BM_Dotted(benchmark::State& aState)
{
    const QString text = dotted(aState.range(0));
    for (auto _ : aState)
        benchmark::DoNotOptimize(WebLinkFinder::find(text));
    aState.SetBytesProcessed(int64_t(aState.iterations()) * text.size() * 2);
}

} // namespace

BENCHMARK(BM_ChatLine)->Name("links_chat_line:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatLineReference)->Name("links_chat_line:reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dotted)->Name("links_dotted_16k:ours")->Arg(16 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dotted)->Name("links_dotted_1m:ours")->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
