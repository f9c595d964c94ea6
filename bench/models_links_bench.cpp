// Links in chat text: the linear-time finder beside the backtracking engine on the same pattern
// (Qt's QRegularExpression, the plainest means), on a chat line with two links; and the finder on
// 1 MiB of the worst texts found (dotted numbers, dotted words, long paths), where a search that
// reads to the end of a run for every link costs minutes, beside one linear scan of the same text
// (its UTF-8 form, as the finder makes it, and one pass over every character).
#include "models/WebLinkFinder.h"
#include "models/ZevUtility.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const QString kChatLine = QStringLiteral("have a look at https://www.example.com/page?id=42&x=1 and at "
                                         "docs.example.org/guide before the call, thanks!");

constexpr qsizetype kMiB = 1024 * 1024;

// The worst texts: a long run in which a host name could still begin while shorter links (or
// none) are found.
QString worstText(int aKind)
{
    QString unit;
    switch (aKind) {
    case 0:
        unit = QStringLiteral("4."); // dotted numbers: an address every eight characters
        break;
    case 1:
        unit = QStringLiteral("a."); // dotted words without a known domain
        break;
    case 2:
        unit = QStringLiteral("a.com.x"); // dotted words with known domains
        break;
    default:
        unit = QStringLiteral("a.b/"); // one long path
        break;
    }
    QString text = aKind == 3 ? QStringLiteral("a.com/") : QString();
    text += unit.repeated(kMiB / unit.size());
    text.truncate(kMiB);
    return text;
}

const char* const kKindNames[] = {"links_dotted_numbers_1m", "links_dotted_words_1m",
                                  "links_dotted_domains_1m", "links_long_path_1m"};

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

void BM_Worst(benchmark::State& aState)
{
    const QString text = worstText(static_cast<int>(aState.range(0)));
    qsizetype links = 0;
    for (auto _ : aState) {
        const QList<WebLinkSpan> found = WebLinkFinder::find(text);
        links = found.size();
        benchmark::DoNotOptimize(found);
    }
    aState.counters["links"] = static_cast<double>(links);
    aState.SetBytesProcessed(int64_t(aState.iterations()) * text.size() * 2);
}

// One linear scan: the text's UTF-8 form and one pass over it counting the runs of characters a
// link may hold.
void BM_WorstReference(benchmark::State& aState)
{
    const QString text = worstText(static_cast<int>(aState.range(0)));
    for (auto _ : aState) {
        const QByteArray bytes = text.toUtf8();
        qsizetype runs = 0;
        bool inRun = false;
        for (const char c : bytes) {
            const bool linkChar = c > ' ' && c != '"' && c != '<' && c != '>';
            runs += linkChar && !inRun;
            inRun = linkChar;
        }
        benchmark::DoNotOptimize(runs);
    }
    aState.SetBytesProcessed(int64_t(aState.iterations()) * text.size() * 2);
}

} // namespace

BENCHMARK(BM_ChatLine)->Name("links_chat_line:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatLineReference)->Name("links_chat_line:reference")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    for (int kind = 0; kind < 4; ++kind) {
        benchmark::RegisterBenchmark((std::string(kKindNames[kind]) + ":ours").c_str(), BM_Worst)
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(kKindNames[kind]) + ":reference").c_str(),
                                     BM_WorstReference)
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
