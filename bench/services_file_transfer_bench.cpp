// 100 MB up and down through the attachment transfer service (its thread, its worker, signed
// 8 MiB chunks over TLS with a client certificate) to the web peer's storage role, beside:
//   - the same signed chunks sent by a bare libcurl loop with its own read and write callbacks
//     (":reference", the fair floor of the chunked protocol), and
//   - one plain 100 MB PUT and GET by the curl program on the same peer ("_curl_tool", the floor
//     of the peer and the link themselves).
// Counters: peak_heap_bytes (this program's heap in use above its level at the start of the
// transfer, sampled every millisecond; our service and the bare loop) and peak_rss_bytes (the
// curl program's own resident peak).
#include "services/StorageFileTransfer.h"
#include "services/StorageRequestSigner.h"

#include "WebPeer.h"
#include "bench_certificates.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Decimal megabytes, so the file is no whole number of chunks: 11 full chunks make 92,274,688
// bytes and a twelfth carries the last 7,725,312. The value must stay within int, because the bare
// loops pass int(FileSize) to the signer.
constexpr qint64 FileSize = 100 * 1000 * 1000;
constexpr qint64 ChunkSize = 8388608;
// The peer's options, the service and the bare loops all take this one value; a request signed
// with another would not match what the peer is set up with.
const std::string Secret = "bench-storage-secret";

// The heap in use, all arenas, mapped blocks included (QByteArray and libcurl allocate with
// malloc, so operator new alone would miss the chunks).
std::size_t heapInUse()
{
    // uordblks covers blocks inside the arenas and hblkhd those mapped on their own. An 8 MiB
    // chunk can be in either, since glibc raises its mapping threshold as mapped blocks are freed,
    // so only the sum stays comparable between iterations.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Samples the heap every millisecond while it lives; peak() is the largest use above the start.
class PeakMeter
{
public:
    // mPeak is initialised from mStart, which works because mStart is declared first. The thread
    // starts in the body, once all the members it reads exist.
    PeakMeter() : mStart(heapInUse()), mPeak(mStart)
    {
        mSampler = std::thread([this] {
            while (!mStop.load()) {
                const std::size_t now = heapInUse();
                // The sampler is the only writer of mPeak after construction, so a separate load
                // and store lose no update. The reading is for the whole process: allocations of
                // all threads count, and a spike that falls between two samples goes unseen.
                if (now > mPeak.load())
                    mPeak.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Destroying a joinable std::thread ends the program, so the sampler is joined even when
    // peak() was not called.
    ~PeakMeter() { finish(); }
    double peak()
    {
        // Joining first makes the value final. Sampling does not resume, so a meter serves one
        // transfer and a second call gives the same figure.
        finish();
        return mPeak.load() > mStart ? double(mPeak.load() - mStart) : 0.0;
    }

private:
    void finish()
    {
        mStop.store(true);
        // After the first join the thread is no longer joinable, which lets peak() and then the
        // destructor both come through here.
        if (mSampler.joinable())
            mSampler.join();
    }
    std::size_t mStart;
    std::atomic<std::size_t> mPeak;
    std::atomic<bool> mStop{false};
    std::thread mSampler;
};

// What the benchmarks share: the peer, the source file, the folder both use, and the uid of the
// one stored file that the downloads read.
struct Setting
{
    // The process id in the name keeps two runs at the same time out of each other's files.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("talvoro-bench-transfer-" + std::to_string(::getpid()));
    std::unique_ptr<webpeer::WebPeer> peer;
    std::string address;
    QString source;
    QString downloadUid;

    Setting()
    {
        std::filesystem::create_directories(folder);
        const bench::Certificates& certs = bench::certificates();
        webpeer::Options options;
        options.certificateFile = certs.file("server_cert.pem");
        options.keyFile = certs.file("server_key.pem");
        options.clientCaFile = certs.file("ca_cert.pem");
        options.storageFolder = folder.string();
        options.keyPrefix = StorageRequestSigner::keyPrefix();
        options.secret = Secret;
        // Must agree with the "/st" at the end of address below; the plain routes are asked for
        // without it.
        options.basePath = "st";
        peer = std::make_unique<webpeer::WebPeer>(options);
        address = "https://localhost:" + std::to_string(peer->httpsPort()) + "/st";
        source = QString::fromStdString((folder / "source.bin").string());
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the benchmark's file");
        QByteArray block(1 << 20, Qt::Uninitialized);
        // 131 is odd, so the bytes run through all 256 values before repeating: 7, 138, 13 and so
        // on. The contents are the same in every run.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + 7);
        // 95 whole blocks give 99,614,720 bytes; std::min cuts the last write to 385,280, so the
        // file is exactly FileSize long.
        for (qint64 written = 0; written < FileSize; written += block.size())
            file.write(block.constData(), std::min<qint64>(block.size(), FileSize - written));
        file.close();
        // The plain requests of the curl program: a PUT the peer reads whole and a GET of 100 MB.
        peer->route(QStringLiteral("PUT"), QStringLiteral("/plain"), QJsonObject{{"body", "ok"}});
        // JSON numbers are doubles in Qt; 100,000,000 is held exactly.
        peer->route(QStringLiteral("GET"), QStringLiteral("/plain"),
                    QJsonObject{{"body_size", double(FileSize)}});
    }
    ~Setting()
    {
        // The peer goes before the folder it was given as storage. remove_all takes an error_code
        // so that a failed removal does not throw out of the destructor.
        peer.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string cert(const char* aName) const { return bench::certificates().file(aName); }
};

// Built on first use, which happens inside a benchmark and so after main has made the
// QCoreApplication. The benchmarks reach it before their timed loops, which keeps writing the
// source file and starting the peer out of the results.
Setting& setting()
{
    static Setting s;
    return s;
}

std::unique_ptr<StorageFileTransfer> makeService()
{
    Setting& s = setting();
    return std::make_unique<StorageFileTransfer>(s.address, "bench", Secret, true, false, 1024, 4,
                                                 s.cert("ca_cert.pem"), s.cert("client_cert.pem"),
                                                 s.cert("client_key.pem"), std::string());
}

// Runs the event loop until the service reports the end of a transfer; false on an error.
bool waitForEnd(StorageFileTransfer& aService, QString* aUid)
{
    // The loop is also the context object of the four connections: the lambdas run in this thread,
    // and the connections end with the loop, before the locals they capture by reference are gone.
    // Identifiers are not compared, so a service may have only one transfer running while this
    // waits.
    QEventLoop loop;
    bool ok = false;
    auto done = [&](QString aFileUid) {
        ok = true;
        if (aUid)
            *aUid = aFileUid;
        loop.quit();
    };
    auto failed = [&](int, QString aMessage) {
        std::fprintf(stderr, "transfer failed: %s\n", qPrintable(aMessage));
        loop.quit();
    };
    QObject::connect(&aService, &FileTransfer::uploadFinished, &loop,
                     [&](QString uid, UploadIdentifier) { done(uid); });
    QObject::connect(&aService, &FileTransfer::downloadFinished, &loop,
                     [&](QString uid, DownloadIdentifier) { done(uid); });
    QObject::connect(&aService, &FileTransfer::uploadErrorOccurred, &loop,
                     [&](int c, QString m, UploadIdentifier) { failed(c, m); });
    QObject::connect(&aService, &FileTransfer::downloadErrorOccurred, &loop,
                     [&](int c, QString m, DownloadIdentifier) { failed(c, m); });
    loop.exec();
    return ok;
}

// Stores the source file on the peer and returns the uid the service reported, for the downloads
// to ask for.
QString uploadOnce()
{
    auto service = makeService();
    service->uploadRequested(7, 12, QStringLiteral("bench"), setting().source);
    QString uid;
    if (!waitForEnd(*service, &uid))
        throw std::runtime_error("the benchmark's upload failed");
    return uid;
}

void BM_ServiceUpload(benchmark::State& aState)
{
    auto service = makeService();
    double peak = 0;
    for (auto _ : aState) {
        // Started after the service exists, so the heap of an idle service belongs to the base
        // level and not to the peak.
        PeakMeter meter;
        service->uploadRequested(7, 12, QStringLiteral("bench"), setting().source);
        if (!waitForEnd(*service, nullptr))
            aState.SkipWithError("upload failed");
        peak = std::max(peak, meter.peak());
        // The peer's clearing up after an upload is kept out of the time.
        aState.PauseTiming();
        setting().peer->forgetFiles();
        aState.ResumeTiming();
    }
    aState.counters["peak_heap_bytes"] = peak;
    aState.SetBytesProcessed(aState.iterations() * FileSize);
}

void BM_ServiceDownload(benchmark::State& aState)
{
    Setting& s = setting();
    // Uploaded before the timed loop by whichever download benchmark runs first, then kept in
    // Setting for the other.
    if (s.downloadUid.isEmpty())
        s.downloadUid = uploadOnce();
    auto service = makeService();
    const QString target = QString::fromStdString((s.folder / "down" / "received.bin").string());
    double peak = 0;
    for (auto _ : aState) {
        PeakMeter meter;
        service->downloadRequested(7, 12, QStringLiteral("bench"), target, s.downloadUid, FileSize, QString(),
                                   1);
        if (!waitForEnd(*service, nullptr))
            aState.SkipWithError("download failed");
        peak = std::max(peak, meter.peak());
    }
    aState.counters["peak_heap_bytes"] = peak;
    aState.SetBytesProcessed(aState.iterations() * FileSize);
}

// --- The bare libcurl loop: the same signed chunks, its own callbacks ---

struct Body
{
    // A cursor into memory owned by the caller; the chunk must stay in place until the request has
    // ended.
    const char* data = nullptr;
    std::size_t left = 0;
};

// Hands out at most what libcurl's buffer holds. With 10,000 bytes left and room for 65,536 it
// gives 10,000; a further call returns 0, which libcurl takes as the end of the body.
size_t readBody(char* aBuffer, size_t aSize, size_t aCount, void* aUser)
{
    auto* body = static_cast<Body*>(aUser);
    const size_t n = std::min(aSize * aCount, body->left);
    std::memcpy(aBuffer, body->data, n);
    body->data += n;
    body->left -= n;
    return n;
}

// libcurl's data has no terminating zero, hence the explicit length. Returning less than was
// offered would make libcurl abort the transfer.
size_t appendText(char* aData, size_t aSize, size_t aCount, void* aUser)
{
    static_cast<std::string*>(aUser)->append(aData, aSize * aCount);
    return aSize * aCount;
}

// fwrite counts items, libcurl expects bytes. A short write, as on a full disk, gives a smaller
// number and so fails the request.
size_t writeFile(char* aData, size_t aSize, size_t aCount, void* aUser)
{
    return std::fwrite(aData, aSize, aCount, static_cast<FILE*>(aUser)) * aSize;
}

// The caller owns the handle and must clean it up before freeing aHeaders, since libcurl keeps
// only the pointer to that list. String options are copied, so the temporaries from cert() may go.
// A new handle per chunk means a new connection and TLS handshake per chunk.
CURL* bareHandle(const std::string& aUrl, curl_slist* aHeaders)
{
    Setting& s = setting();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, aUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, aHeaders);
    curl_easy_setopt(curl, CURLOPT_CAINFO, s.cert("ca_cert.pem").c_str());
    curl_easy_setopt(curl, CURLOPT_SSLCERT, s.cert("client_cert.pem").c_str());
    curl_easy_setopt(curl, CURLOPT_SSLKEY, s.cert("client_key.pem").c_str());
    // Sets the lowest version accepted. The cast matters because curl_easy_setopt is variadic and
    // reads a long here.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    return curl;
}

// curl_slist_append copies the text and returns the head to keep. An empty map gives a null list,
// which libcurl reads as no extra headers.
curl_slist* headerList(const std::map<std::string, std::string>& aHeaders)
{
    curl_slist* list = nullptr;
    for (const auto& [name, value] : aHeaders)
        list = curl_slist_append(list, (name + ": " + value).c_str());
    return list;
}

void BM_BareUpload(benchmark::State& aState)
{
    Setting& s = setting();
    const StorageRequestSigner signer;
    const std::string path = s.source.toStdString();
    double peak = 0;
    for (auto _ : aState) {
        PeakMeter meter;
        FILE* file = std::fopen(path.c_str(), "rb");
        // One buffer for all chunks, allocated after the meter starts, so its 8 MiB are part of
        // the reported peak.
        std::vector<char> chunk(ChunkSize);
        std::string uid;
        std::string lastHash;
        // Rounds the chunk count up: 12 × 8,388,608 = 100,663,296 is below 108,388,608, while 13 ×
        // 8,388,608 is not, so numbers 1 to 12 are sent. A file of exactly k chunks would get k,
        // with no empty one at the end.
        for (int number = 1; number * ChunkSize < FileSize + ChunkSize; ++number) {
            const size_t length = std::fread(chunk.data(), 1, chunk.size(), file);
            std::string url;
            // Signing comes before the handle is made because it fills in url, empty until then.
            // The signer gets the whole chunk, with the same length that is later announced as the
            // body's size.
            const auto headers = signer.signRequest(false, s.address, "put", url, "bench", 7, 12, number,
                                                    int(length), int(FileSize), int(ChunkSize), uid,
                                                    "source.bin", chunk.data(), lastHash, Secret, true);
            curl_slist* list = headerList(headers);
            CURL* curl = bareHandle(url, list);
            Body body{chunk.data(), length};
            std::string answer;
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readBody);
            curl_easy_setopt(curl, CURLOPT_READDATA, &body);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(length));
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendText);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
            long status = 0;
            // The comma expression reads the status only after a completed request. A failure
            // marks the run and still goes on to the clean-up below.
            if (curl_easy_perform(curl) != CURLE_OK ||
                (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200))
                aState.SkipWithError("bare upload failed");
            curl_easy_cleanup(curl);
            curl_slist_free_all(list);
            // The peer's answer to one chunk is the uid signed into the next, so the chunks have
            // to go one after another; the first goes out with none.
            uid = answer;
        }
        std::fclose(file);
        peak = std::max(peak, meter.peak());
        aState.PauseTiming();
        s.peer->forgetFiles();
        aState.ResumeTiming();
    }
    aState.counters["peak_heap_bytes"] = peak;
    aState.SetBytesProcessed(aState.iterations() * FileSize);
}

void BM_BareDownload(benchmark::State& aState)
{
    Setting& s = setting();
    if (s.downloadUid.isEmpty())
        s.downloadUid = uploadOnce();
    const StorageRequestSigner signer;
    const std::string uid = s.downloadUid.toStdString();
    const std::string target = (s.folder / "bare-received.bin").string();
    double peak = 0;
    for (auto _ : aState) {
        PeakMeter meter;
        // Opened anew per iteration, which truncates the previous copy. The chunks are appended
        // through this one FILE, so they must be requested in order.
        FILE* file = std::fopen(target.c_str(), "wb");
        std::string lastHash;
        for (int number = 1; number * ChunkSize < FileSize + ChunkSize; ++number) {
            std::string url;
            // A download sends no body: the length is 0 and the data null. The uid is known from
            // the start and stays the same for all chunks.
            const auto headers =
                signer.signRequest(false, s.address, "get", url, "bench", 12, -1, number, 0, int(FileSize),
                                   int(ChunkSize), uid, "received.bin", nullptr, lastHash, Secret, true);
            curl_slist* list = headerList(headers);
            CURL* curl = bareHandle(url, list);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeFile);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
            long status = 0;
            // Without a fail-on-error option libcurl reports success for an HTTP error too and
            // writes its body to the file, so the status has to be checked as well.
            if (curl_easy_perform(curl) != CURLE_OK ||
                (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200))
                aState.SkipWithError("bare download failed");
            curl_easy_cleanup(curl);
            curl_slist_free_all(list);
        }
        std::fclose(file);
        peak = std::max(peak, meter.peak());
    }
    aState.counters["peak_heap_bytes"] = peak;
    aState.SetBytesProcessed(aState.iterations() * FileSize);
}

// --- The curl program: one plain request of the whole file ---

// Runs curl with the arguments and returns its peak resident set in bytes.
double runCurlTool(const std::vector<std::string>& aArguments)
{
    std::vector<char*> argv;
    // -f turns an HTTP error into a non-zero exit status, which is what the check after the wait
    // relies on; -sS hides the progress meter but keeps error messages.
    std::vector<std::string> all = {"curl", "-sS", "-f", "-o", "/dev/null"};
    all.insert(all.end(), aArguments.begin(), aArguments.end());
    // The pointers lead into the strings of all, so the loop takes them by reference and all must
    // not change until the fork.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // argv is complete before the fork, so the child only has to exec. If that fails, _exit leaves
    // without running static destructors; ~Setting in the child would delete the folder the parent
    // still uses.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp("curl", argv.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 reports the usage of this one child, where getrusage for children would give the
    // largest of all those waited for so far.
    struct rusage usage
    {
    };
    ::wait4(child, &status, 0, &usage);
    // A curl that could not be started arrives here too, as exit status 127.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the curl program failed");
    // Linux gives ru_maxrss in kilobytes: 10,240 becomes 10,485,760 bytes.
    return double(usage.ru_maxrss) * 1024.0;
}

void BM_CurlTool(benchmark::State& aState, bool aUpload)
{
    Setting& s = setting();
    const std::string url = "https://localhost:" + std::to_string(s.peer->httpsPort()) + "/plain";
    std::vector<std::string> arguments = {"--cacert", s.cert("ca_cert.pem"),
                                          "--cert",   s.cert("client_cert.pem"),
                                          "--key",    s.cert("client_key.pem")};
    // -T makes curl send a PUT with the file as its body; without it the same address is fetched
    // by GET. The peer has a route for either.
    if (aUpload)
        arguments.insert(arguments.end(), {"-T", s.source.toStdString()});
    arguments.push_back(url);
    double peak = 0;
    for (auto _ : aState) {
        try {
            // Starting the process is part of the measured time.
            peak = std::max(peak, runCurlTool(arguments));
        } catch (const std::exception& e) {
            aState.SkipWithError(e.what());
        }
    }
    aState.counters["peak_rss_bytes"] = peak;
    aState.SetBytesProcessed(aState.iterations() * FileSize);
}

} // namespace

// Real time, because the work is done on other threads or in a child process: the main thread's
// CPU time would be close to nothing and would lead the library to run far too many iterations.
// Uploads are registered before downloads: they call forgetFiles on the peer, while downloadUid is
// not renewed once set.
BENCHMARK(BM_ServiceUpload)
    ->Name("file_transfer_upload_100mb:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareUpload)
    ->Name("file_transfer_upload_100mb:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CurlTool, upload, true)
    ->Name("file_transfer_upload_100mb_curl_tool:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ServiceDownload)
    ->Name("file_transfer_download_100mb:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareDownload)
    ->Name("file_transfer_download_100mb:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CurlTool, download, false)
    ->Name("file_transfer_download_100mb_curl_tool:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Called while no benchmark has started a thread yet, since global initialisation is not
    // thread-safe in every libcurl build.
    curl_global_init(CURL_GLOBAL_ALL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
