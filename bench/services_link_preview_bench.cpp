// Link previews: 50 linked pages fetched one after another as the link-preview worker asks for
// them (WebMetadataFetcher, one result awaited before the next fetch), beside the plainest fetch
// of the same pages from the same loopback peer with the same expressions: one bare
// QNetworkAccessManager GET each, its body read whole and searched (and, as a second floor, one
// bare libcurl GET each). Also the extraction alone on
// an honest and on a crafted 1 MiB page, beside one linear search of the whole page for a tag it lacks.
#include "bench_certificates.h"

#include "services/WebMetadataExtraction.h"
#include "services/WebMetadataFetcher.h"

#include "WebPeer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>

namespace {

constexpr int kLinks = 50;

struct Setup
{
    Setup()
    {
        static int argc = 1;
        static char name[] = "services_link_preview_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        webpeer::Options options;
        options.certificateFile = (certificates.dir / "server_cert.pem").string();
        options.keyFile = (certificates.dir / "server_key.pem").string();
        peer = std::make_unique<webpeer::WebPeer>(options);
        // Pages of about 30 KB, their tags in the head as a real page has them.
        const QString body =
            QStringLiteral("<p>Some paragraph of the article, with <a href=\"/x\">a link</a>.</p>\n")
                .repeated(400);
        for (int i = 0; i < kLinks; ++i) {
            const QString page =
                QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Article %1</title>"
                               "<meta name=\"description\" content=\"What article %1 is about\">"
                               "<meta property=\"og:title\" content=\"Article %1\">"
                               "<meta property=\"og:image\" content=\"https://img.example.com/%1.png\">"
                               "</head><body>%2</body></html>")
                    .arg(i)
                    .arg(body);
            peer->route("GET", QStringLiteral("/a%1").arg(i),
                        QJsonObject{{"body", page}, {"headers", QJsonObject{{"Content-Type", "text/html"}}}});
        }
    }

    bench::Certificates certificates;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<webpeer::WebPeer> peer;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_FetcherFiftyLinks(benchmark::State& state)
{
    Setup& s = setup();
    WebMetadataFetcher fetcher(WebMetadataFetcher::testLimits(), nullptr);
    QEventLoop loop;
    int titled = 0;
    QObject::connect(&fetcher, &WebMetadataFetcher::metadataFetched, &loop,
                     [&](QString, QString, QString aTitle, QString, QString) {
                         titled += !aTitle.isEmpty();
                         loop.quit();
                     });
    for (auto _ : state) {
        for (int i = 0; i < kLinks; ++i) {
            fetcher.fetch(s.peer->httpUrl(QStringLiteral("/a%1").arg(i)), QStringLiteral("t"));
            loop.exec();
        }
    }
    if (titled != kLinks * static_cast<int>(state.iterations()))
        state.SkipWithError("a page gave no title");
}
BENCHMARK(BM_FetcherFiftyLinks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainQnamFiftyLinks(benchmark::State& state)
{
    Setup& s = setup();
    QNetworkAccessManager network;
    int titled = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLinks; ++i) {
            QNetworkReply* reply =
                network.get(QNetworkRequest(QUrl(s.peer->httpUrl(QStringLiteral("/a%1").arg(i)))));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const WebMetadata metadata = extractWebMetadata(QString::fromUtf8(reply->readAll()));
            titled += !metadata.title.isEmpty();
            reply->deleteLater();
        }
    }
    if (titled != kLinks * static_cast<int>(state.iterations()))
        state.SkipWithError("a page gave no title");
}
BENCHMARK(BM_PlainQnamFiftyLinks)->Unit(benchmark::kMillisecond)->UseRealTime();

// A second floor: one bare libcurl GET per page (the library under the fetcher), with no checks,
// limits or thread hand-over.
void BM_PlainCurlFiftyLinks(benchmark::State& state)
{
    Setup& s = setup();
    int titled = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLinks; ++i) {
            CURL* curl = curl_easy_init();
            QByteArray body;
            const QByteArray url = s.peer->httpUrl(QStringLiteral("/a%1").arg(i)).toUtf8();
            curl_easy_setopt(curl, CURLOPT_URL, url.constData());
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(
                curl, CURLOPT_WRITEFUNCTION, +[](char* aData, size_t aSize, size_t aCount, void* aUser) {
                    static_cast<QByteArray*>(aUser)->append(aData, static_cast<qsizetype>(aSize * aCount));
                    return aSize * aCount;
                });
            curl_easy_perform(curl);
            curl_easy_cleanup(curl);
            titled += !extractWebMetadata(QString::fromUtf8(body)).title.isEmpty();
        }
    }
    if (titled != kLinks * static_cast<int>(state.iterations()))
        state.SkipWithError("a page gave no title");
}
BENCHMARK(BM_PlainCurlFiftyLinks)->Unit(benchmark::kMillisecond)->UseRealTime();

QString honestPage()
{
    QString page = QStringLiteral("<html><head><title>Honest</title>"
                                  "<meta name=\"description\" content=\"A page\"></head><body>");
    const QString paragraph = QStringLiteral(
        "<div class=\"c\"><p>Text of a paragraph <b>in bold</b> and <a href=\"/y\">a link</a>.</p></div>\n");
    while (page.size() < (1 << 20))
        page += paragraph;
    return page + QStringLiteral("</body></html>");
}

// Many meta tags that open an attribute run and never close it, and no title end: the shape that
// makes unbounded runs backtrack over the rest of the page from every tag.
QString craftedPage()
{
    QString page = QStringLiteral("<title>");
    const QString piece = QStringLiteral("<meta property=\"og:title\" name=\"description\" ");
    while (page.size() < (1 << 20))
        page += piece;
    return page;
}

void extraction(benchmark::State& state, const QString& aPage)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(extractWebMetadata(aPage));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * aPage.size() * 2);
}

void linearSearch(benchmark::State& state, const QString& aPage)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(aPage.indexOf(QLatin1String("<absent-tag>"), 0, Qt::CaseInsensitive));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * aPage.size() * 2);
}

BENCHMARK_CAPTURE(extraction, honest_1MiB, honestPage())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(linearSearch, honest_1MiB, honestPage())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extraction, crafted_1MiB, craftedPage())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(linearSearch, crafted_1MiB, craftedPage())->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
