// A 100 MB package download as the update client makes it (RestApiClient::downloadFile into its
// save file, over TLS from the loopback web peer) beside the plainest streaming download of the
// same body from the same peer: one QNetworkAccessManager GET written to a file as it arrives.
// Figures: time per download and the peak heap growth of this program during one.
#include "bench_certificates.h"

#include "common/RestApiClient.h"

#include "WebPeer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <memory>

namespace {

// The heap in use as the allocator counts it (small blocks and mapped ones), so that the network
// layer's own buffers count too; sampled at every piece of the body that arrives.
std::size_t heapInUse()
{
    // mallinfo2 counts in size_t, where the older mallinfo has int fields that wrap on large
    // heaps. A buffer big enough to be mapped on its own, such as one holding the whole body,
    // shows up in hblkhd and not in uordblks, so both are added.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One sampler covers one download: the baseline is taken when it is constructed, so create it
// before the request starts.
struct PeakSampler
{
    std::size_t start = heapInUse();
    std::size_t peak = 0;
    // Both values are unsigned, so a heap that has shrunk below the baseline must count as 0: with
    // a start of 10 MB and 8 MB now, the bare subtraction would wrap to a huge peak.
    void sample() { peak = std::max(peak, heapInUse() > start ? heapInUse() - start : 0); }
};

} // namespace

namespace {

constexpr int kPackageBytes = 100 * 1024 * 1024;

// Shared by both benchmarks, which therefore fetch the same URL and overwrite the same target
// file.
struct Setup
{
    Setup()
    {
        // QCoreApplication keeps referring to argc and argv for its whole life, hence the statics.
        static int argc = 1;
        static char name[] = "services_rest_download_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        // The peer's certificate chains to a test CA that the system store lacks. Adding it to the
        // process default lets requests without a TLS configuration of their own verify the peer,
        // so this must precede the first request.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QString::fromStdString((certificates.dir / "ca_cert.pem").string()));
        QSslConfiguration::setDefaultConfiguration(tls);
        webpeer::Options options;
        options.certificateFile = (certificates.dir / "server_cert.pem").string();
        options.keyFile = (certificates.dir / "server_key.pem").string();
        peer = std::make_unique<webpeer::WebPeer>(options);
        peer->route("GET", "/dl/package.exe", {{"status", 200}, {"body_size", kPackageBytes}});
        // The port is known only once the peer exists.
        url = QStringLiteral("https://127.0.0.1:%1/dl/package.exe").arg(peer->httpsPort());
        target = folder.filePath(QStringLiteral("new_version.exe"));
    }
    // Declared first, so the certificate files exist before the constructor body reads them and
    // outlive the peer.
    bench::Certificates certificates;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<webpeer::WebPeer> peer;
    QTemporaryDir folder;
    QString url;
    QString target;
};

Setup& setup()
{
    // Built on the first call, which both benchmarks make ahead of their timed loop, so starting
    // the peer is not measured.
    static Setup instance;
    return instance;
}

void report(benchmark::State& aState, std::size_t aPeak)
{
    // The peak is the highest of all iterations, not an average.
    aState.counters["peak_heap_bytes"] = static_cast<double>(aPeak);
    aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations()) * kPackageBytes);
}

void BM_RestClientDownload(benchmark::State& aState)
{
    Setup& s = setup();
    RestApiClient client;
    std::size_t peak = 0;
    for (auto _ : aState) {
        PeakSampler sampler;
        // This connection has no context object, so it would outlive the iteration and call into a
        // destroyed sampler if it were not disconnected below.
        const auto sample =
            QObject::connect(&client, &RestApiClient::downloadProgress, [&] { sampler.sample(); });
        QEventLoop loop;
        // Stays false when errorOccurred ends the loop.
        bool ok = false;
        const auto done = QObject::connect(&client, &RestApiClient::downloadedFile, &loop, [&] {
            ok = true;
            loop.quit();
        });
        const auto failed =
            QObject::connect(&client, &RestApiClient::errorOccurred, &loop, [&] { loop.quit(); });
        client.downloadFile(s.url, s.target, QStringLiteral("download_update"));
        loop.exec();
        // The client is reused by the next iteration, while the lambdas refer to locals of this
        // one.
        QObject::disconnect(done);
        QObject::disconnect(failed);
        QObject::disconnect(sample);
        if (!ok || QFileInfo(s.target).size() != kPackageBytes)
            aState.SkipWithError("the download failed");
        peak = std::max(peak, sampler.peak);
    }
    report(aState, peak);
}

void BM_PlainQnamDownload(benchmark::State& aState)
{
    Setup& s = setup();
    QNetworkAccessManager manager;
    std::size_t peak = 0;
    for (auto _ : aState) {
        PeakSampler sampler;
        QFile file(s.target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            aState.SkipWithError("cannot write the target");
            break;
        }
        // Declared after the file and used as context for the connections, so they are gone before
        // the file and sampler are destroyed.
        QEventLoop loop;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(s.url)));
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { sampler.sample(); });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] { file.write(reply->readAll()); });
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            // Writes whatever is still buffered before the loop ends.
            file.write(reply->readAll());
            loop.quit();
        });
        loop.exec();
        const bool ok = reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        // Closing flushes QFile's buffer; the size check below reads the size on disk and could
        // otherwise see a short file.
        file.close();
        if (!ok || QFileInfo(s.target).size() != kPackageBytes)
            aState.SkipWithError("the download failed");
        peak = std::max(peak, sampler.peak);
    }
    report(aState, peak);
}

// The fixed count keeps the library from choosing its own number of runs: 5 downloads move 500 MiB
// per benchmark.
BENCHMARK(BM_RestClientDownload)
    ->Name("rest_download_100mb:ours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_PlainQnamDownload)
    ->Name("rest_download_100mb:reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
