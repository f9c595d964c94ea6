// Making one emoji data provider (the picker makes two per conversation view): reading the
// data file from the resources, parsing it and building the category lists, beside parsing the
// same bytes with QJsonDocument::fromJson alone.
#include "emojipicker/EmojiDataProvider.h"

#include <QFile>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

void BM_ProviderLoad(benchmark::State& aState)
{
    for (auto _ : aState) {
        EmojiDataProvider provider;
        benchmark::DoNotOptimize(provider.getEmojisByCategory(QStringLiteral("flags")).size());
    }
}

void BM_JsonParseOnly(benchmark::State& aState)
{
    QFile file(EmojiDataProvider::dataFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        aState.SkipWithError("no data file");
        return;
    }
    const QByteArray bytes = file.readAll();
    for (auto _ : aState) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document.isObject());
    }
}

} // namespace

BENCHMARK(BM_ProviderLoad)->Name("emoji_provider_load:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParseOnly)->Name("emoji_provider_load:reference")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
