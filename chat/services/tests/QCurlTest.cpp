// The HTTP client against the loopback web peer: results, redirects, certificates, limits,
// progress and abort, and what reaches the log.
#include "services/QCurl.h"
#include "services/StorageRequestSigner.h"

#include "TestCertificates.h"
#include "WebPeer.h"

#include "../../../tests/support/HeldPorts.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <QFile>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

using transport_test::TempDir;
using transport_test::TestCertificates;
using webpeer::WebPeer;

namespace {

// Each test starts one or more WebPeer servers, scripts their answers with route(), sends requests
// through a QCurl and compares two views of the result. One is the client's own report in its
// return value, errorCode(), errorString() and response(); the other is what the peer recorded in
// requests(). Certificates are made once for the suite and shared through two globals, so peer and
// client options can be built only while the suite is set up. A request uses up the URL and
// headers set before it, which is why they are set again for each call.
std::unique_ptr<TempDir> gFolder;
std::unique_ptr<TestCertificates> gCertificates;

// The key file stays the same whichever certificate is chosen, so a certificate named here has to
// belong to server_key.pem.
webpeer::Options peerOptions(const std::string& certificate = "server_cert.pem")
{
    webpeer::Options options;
    options.certificateFile = gCertificates->path(certificate);
    options.keyFile = gCertificates->path("server_key.pem");
    return options;
}

// Only the CA is set; the other options keep their defaults. Tests that need a client certificate
// or no verification start from this value and change single fields.
QCurlSslOptions trustingTestCa()
{
    QCurlSslOptions options;
    options.caFile = QString::fromStdString(gCertificates->path("ca_cert.pem"));
    return options;
}

// Has to produce the same bytes as the peer's body_size answers, since responses are compared with
// it. Values repeat every 256 bytes, so index 300 holds 300 % 256 = 44. The buffer starts
// uninitialized, and the loop writes each byte of it.
QByteArray patternBytes(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(i % 256);
    return out;
}

class QCurlTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The folder comes first because the certificates are created inside its path; teardown
        // releases the two in reverse order.
        gFolder = std::make_unique<TempDir>();
        gCertificates = std::make_unique<TestCertificates>(TestCertificates::Create(gFolder->path()));
    }
    static void TearDownTestSuite()
    {
        gCertificates.reset();
        gFolder.reset();
    }
};

} // namespace

// Covers the sign convention of errorCode(): 0 for success, the positive HTTP status for an error
// answer, and a negative number when no complete answer arrived.
TEST_F(QCurlTest, ResultsOfStatusesAndTransportFailures)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/empty", {{"status", 204}});
    peer.route("GET", "/missing", {{"status", 404}, {"body", "not here"}});
    // The peer stops after 100 of 1000 body bytes. The client must report a partial transfer and
    // still keep the 100 bytes it received in response().
    peer.route("GET", "/cut", {{"status", 200}, {"body_size", 1000}, {"close_after", 100}});
    peer.route("GET", "/split", {{"status", 200}, {"body_size", 5000}, {"split", 7}});
    struct Case
    {
        QString url;
        bool ok;
        int code;
        QString text;
        QByteArray response;
    };
    const heldports::ClosedTcpPort closedPort;
    const QString closed = QStringLiteral("https://127.0.0.1:%1/").arg(closedPort.Port());
    // Transport failures carry the negated curl code and curl's own text, so a refused connection
    // gives -7. The empty URL is the exception: it has its own text, "Empty url", with -2.
    const std::vector<Case> cases = {
        {peer.httpsUrl("/empty"), true, 0, "", ""},
        {peer.httpsUrl("/missing"), false, 404, "HTTP error", "not here"},
        {peer.httpsUrl("/split"), true, 0, "", patternBytes(5000)},
        {peer.httpsUrl("/cut"), false, -CURLE_PARTIAL_FILE, curl_easy_strerror(CURLE_PARTIAL_FILE),
         patternBytes(100)},
        {closed, false, -7, curl_easy_strerror(CURLE_COULDNT_CONNECT), ""},
        {"", false, -2, "Empty url", ""},
    };
    // One client runs all the cases in turn, so state left over from an earlier one would show.
    // After /cut leaves 100 bytes, for example, the closed port case expects an empty response.
    QCurl curl;
    curl.setSslOptions(trustingTestCa());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        curl.setUrl(c.url);
        EXPECT_EQ(curl.get(), c.ok);
        EXPECT_EQ(curl.errorCode(), c.code);
        EXPECT_EQ(curl.errorString(), c.text);
        EXPECT_EQ(curl.response(), c.response);
    }
    // The four are /empty, /missing, /split and /cut; the closed port does not belong to this
    // peer.
    EXPECT_EQ(peer.requests().size(), 4u); // the empty URL reached nobody
}

// Only https is spoken: a plain http address (the signed headers and the body in the clear) and a
// file address (an upload overwriting a local file) end before anything is sent or written.
TEST_F(QCurlTest, EveryOtherSchemeThanHttpsIsRefusedBeforeAnythingIsSent)
{
    WebPeer peer(peerOptions());
    // The peer would answer any method here, so an empty request list at the end is the client's
    // doing and not a missing route.
    peer.route("*", "/r", {{"status", 200}});
    const QString victim = QString::fromStdString(gFolder->path()) + QStringLiteral("/victim.txt");
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    // Closing writes the buffered text to disk, so the later read compares real file content.
    file.close();
    QCurl curl;
    curl.setSslOptions(trustingTestCa());
    for (const QString& url : {peer.httpUrl("/r"), QStringLiteral("file://") + victim,
                               QStringLiteral("ftp://127.0.0.1:%1/r").arg(peer.httpPort()),
                               QStringLiteral("HTTP://127.0.0.1:%1/r").arg(peer.httpPort())}) {
        SCOPED_TRACE(url.toStdString());
        curl.setUrl(url);
        curl.setHeaders({{"authentication", "signed value"}});
        QByteArray body("overwritten");
        EXPECT_FALSE(curl.put(&body));
        EXPECT_EQ(curl.errorCode(), -CURLE_UNSUPPORTED_PROTOCOL);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("kept"));
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(QCurlTest, HeadersAndUrlAreGoneAfterARequestAndThePutBodyIsConsumed)
{
    WebPeer peer(peerOptions());
    peer.route("*", "/r", {{"status", 200}});
    QCurl curl;
    curl.setSslOptions(trustingTestCa());
    curl.setUrl(peer.httpsUrl("/r"));
    curl.setHeaders({{"x-first", "1"}, {"x-second", "2"}});
    // A second setHeaders() merges into the first: x-first gets the new value while x-second
    // stays, as the recorded PUT shows below.
    curl.setHeaders({{"x-first", "replaced"}});
    QByteArray body("hello body");
    EXPECT_TRUE(curl.put(&body));
    // put() takes the body through a pointer and leaves the caller's array empty, so a caller that
    // needs the bytes again must keep a copy.
    EXPECT_TRUE(body.isEmpty());

    // No URL was set since the PUT, so -2 shows that the PUT cleared it. This call never reaches
    // the peer, which is why two requests are expected and not three.
    EXPECT_FALSE(curl.get());
    EXPECT_EQ(curl.errorCode(), -2);
    curl.setUrl(peer.httpsUrl("/r"));
    EXPECT_TRUE(curl.get());

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].headers.at("x-first"), "replaced");
    EXPECT_EQ(requests[0].headers.at("x-second"), "2");
    EXPECT_EQ(requests[0].bodyLength, 10);
    EXPECT_EQ(requests[0].bodySha256, sha256Hex("hello body", 10));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].headers.count("x-first"), 0u);
    EXPECT_EQ(requests[1].headers.count("x-second"), 0u);
}

// An origin is scheme, host name and port together. The refused routes change the port, the name
// or the scheme, and a refused redirect ends with its own 3xx status as the error code.
TEST_F(QCurlTest, RedirectsAreFollowedWithinTheOriginOnly)
{
    WebPeer peer(peerOptions());
    WebPeer other(peerOptions());
    other.route("*", "/stolen", {{"status", 200}});
    // Kept as a lambda because the routes are set up again after each peer.clear(), which lets the
    // later checks count requests from zero.
    auto addRoutes = [&] {
        // Same port on the same machine, but a different host name, so comparing ports alone would
        // wrongly follow it.
        const QString sameHostOtherName = QStringLiteral("https://127.0.0.1:%1/final").arg(peer.httpsPort());
        // Host and port match the peer, so only the scheme tells this target apart.
        const QString plainOnTheTlsPort = QStringLiteral("http://localhost:%1/final").arg(peer.httpsPort());
        peer.route("*", "/final", {{"status", 200}, {"body", "arrived"}});
        peer.route("*", "/relative", {{"status", 302}, {"location", "/final"}});
        peer.route("*", "/temporary", {{"status", 307}, {"location", peer.httpsUrl("/final")}});
        peer.route("*", "/loop", {{"status", 302}, {"location", "/loop"}});
        peer.route("*", "/other-port", {{"status", 307}, {"location", other.httpsUrl("/stolen")}});
        peer.route("*", "/downgrade", {{"status", 302}, {"location", other.httpUrl("/stolen")}});
        peer.route("*", "/other-host", {{"status", 301}, {"location", sameHostOtherName}});
        peer.route("*", "/https-to-http", {{"status", 308}, {"location", plainOnTheTlsPort}});
    };
    addRoutes();

    QCurl curl;
    curl.setSslOptions(trustingTestCa());
    auto put = [&](const QString& url) {
        curl.setUrl(url);
        curl.setHeaders({{"authentication", "signed value"}});
        QByteArray body("the chunk");
        return curl.put(&body);
    };

    EXPECT_TRUE(put(peer.httpsUrl("/relative")));
    EXPECT_EQ(curl.response(), "arrived");
    EXPECT_TRUE(put(peer.httpsUrl("/temporary")));
    auto requests = peer.requests();
    // Each of the two calls makes two requests: /relative then /final, /temporary then /final.
    // Index 3 is therefore the repeat after the 307.
    ASSERT_EQ(requests.size(), 4u);
    // The repeated request carries its headers and its whole body again.
    EXPECT_EQ(requests[3].target, "/final");
    EXPECT_EQ(requests[3].headers.at("authentication"), "signed value");
    EXPECT_EQ(requests[3].bodyLength, 9);

    peer.clear();
    addRoutes();
    EXPECT_FALSE(put(peer.httpsUrl("/loop")));
    EXPECT_EQ(curl.errorCode(), 302);
    EXPECT_EQ(curl.errorString(), "HTTP error");
    // The first request plus one for each redirect followed; the answer that exceeds the limit is
    // reported as the 302 it is.
    EXPECT_EQ(peer.requests().size(), size_t(1 + QCurl::MaxRedirects));

    struct Refused
    {
        QString url;
        int status;
    };
    for (const auto& r : std::vector<Refused>{{peer.httpsUrl("/other-port"), 307},
                                              {peer.httpsUrl("/downgrade"), 302},
                                              {peer.httpsUrl("/other-host"), 301},
                                              {peer.httpsUrl("/https-to-http"), 308}}) {
        SCOPED_TRACE(r.url.toStdString());
        peer.clear();
        addRoutes();
        EXPECT_FALSE(put(r.url));
        // For /https-to-http the status is the telling check: had the client followed it, a plain
        // request on the TLS port would not have ended as 308.
        EXPECT_EQ(curl.errorCode(), r.status);
        EXPECT_EQ(curl.errorString(), "HTTP error");
        EXPECT_EQ(peer.requests().size(), 1u);
    }
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(QCurlTest, ServerCertificatesThatDoNotVerifyAreRefused)
{
    struct Case
    {
        std::string certificate;
        bool accepted;
    };
    // The accepted certificate is the control case; without it, a setup that refuses everything
    // would pass.
    const std::vector<Case> cases = {
        {"server_cert.pem", true},      {"expired_cert.pem", false},     {"not_yet_valid_cert.pem", false},
        {"wrong_host_cert.pem", false}, {"self_signed_cert.pem", false}, {"foreign_server_cert.pem", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certificate);
        WebPeer peer(peerOptions(c.certificate));
        peer.route("GET", "/x", {{"status", 200}});
        QCurl curl;
        curl.setSslOptions(trustingTestCa());
        curl.setUrl(peer.httpsUrl("/x"));
        EXPECT_EQ(curl.get(), c.accepted);
        if (!c.accepted) {
            // Only the sign is checked, which separates a transport failure from an HTTP status
            // without fixing the exact curl code for each kind of bad certificate.
            EXPECT_LT(curl.errorCode(), 0);
            EXPECT_FALSE(curl.errorString().isEmpty());
        }
        // A refused certificate ends the handshake, so no request, and with it no header, may
        // reach the peer.
        EXPECT_EQ(peer.requests().size(), c.accepted ? 1u : 0u);
    }
}

// Three attempts against a peer that demands a client certificate: none, one whose encrypted key
// gets the wrong passphrase, and one with the right passphrase.
TEST_F(QCurlTest, RequiredClientCertificate)
{
    webpeer::Options options = peerOptions();
    options.clientCaFile = gCertificates->path("ca_cert.pem");
    WebPeer peer(options);
    peer.route("GET", "/x", {{"status", 200}});

    QCurl curl;
    QCurlSslOptions ssl = trustingTestCa();
    curl.setSslOptions(ssl);
    curl.setUrl(peer.httpsUrl("/x"));
    EXPECT_FALSE(curl.get());
    EXPECT_LT(curl.errorCode(), 0);

    ssl.certificateFile = QString::fromStdString(gCertificates->path("client_cert.pem"));
    ssl.keyFile = QString::fromStdString(gCertificates->path("client_key_encrypted.pem"));
    ssl.keyPassphrase = "not the passphrase";
    curl.setSslOptions(ssl);
    curl.setUrl(peer.httpsUrl("/x"));
    EXPECT_FALSE(curl.get());
    EXPECT_LT(curl.errorCode(), 0);

    ssl.keyPassphrase = QString::fromStdString(gCertificates->passphrase());
    curl.setSslOptions(ssl);
    curl.setUrl(peer.httpsUrl("/x"));
    EXPECT_TRUE(curl.get()) << curl.errorCode();
    // Only the third attempt got through the handshake; the first two left no request.
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(QCurlTest, ProgressOfLargeUploadAndDownload)
{
    constexpr qsizetype size = 20 * 1024 * 1024;
    WebPeer peer(peerOptions());
    peer.route("PUT", "/up", {{"status", 200}});
    peer.route("GET", "/down", {{"status", 200}, {"body_size", qint64(size)}});
    QCurl curl;
    curl.setSslOptions(trustingTestCa());
    std::vector<std::pair<qlonglong, qlonglong>> up;
    std::vector<std::pair<qlonglong, qlonglong>> down;
    // The lambdas run directly inside put() and get() on this thread, so the vectors need no lock
    // and are complete when the call returns.
    QObject::connect(&curl, &QCurl::uploadProgress,
                     [&](qlonglong n, qlonglong total) { up.emplace_back(n, total); });
    QObject::connect(&curl, &QCurl::downloadProgress,
                     [&](qlonglong n, qlonglong total) { down.emplace_back(n, total); });

    QByteArray body = patternBytes(size);
    curl.setUrl(peer.httpsUrl("/up"));
    ASSERT_TRUE(curl.put(&body)) << curl.errorString().toStdString();
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up.back(), std::make_pair(qlonglong(size), qlonglong(size)));
    // Pairs compare by byte count first and by total second, so this requires that progress never
    // goes back. Repeated reports are allowed.
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    // The pattern is built again because put() has emptied body.
    EXPECT_EQ(peer.requests().at(0).bodySha256, sha256Hex(patternBytes(size).constData(), size_t(size)));

    curl.setUrl(peer.httpsUrl("/down"));
    ASSERT_TRUE(curl.get()) << curl.errorString().toStdString();
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.back(), std::make_pair(qlonglong(size), qlonglong(size)));
    EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));
    EXPECT_EQ(curl.response(), patternBytes(size));
}

// The body of an error answer is not the requested content: its bytes report no download
// progress (a transfer service would show them as part of the file), while the same body
// answered with 200 does.
TEST_F(QCurlTest, AnErrorAnswersBodyReportsNoDownloadProgress)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/failed", {{"status", 500}, {"body_size", 40000}, {"split", 1000}});
    peer.route("GET", "/missing", {{"status", 404}, {"body", "no such chunk"}});
    peer.route("GET", "/fine", {{"status", 200}, {"body_size", 40000}, {"split", 1000}});
    QCurl curl;
    curl.setSslOptions(trustingTestCa());
    std::vector<qlonglong> down;
    QObject::connect(&curl, &QCurl::downloadProgress, [&](qlonglong n, qlonglong) { down.push_back(n); });
    // Both errors run before /fine and share one vector, so any report from either would still be
    // in it.
    for (const char* target : {"/failed", "/missing"}) {
        SCOPED_TRACE(target);
        curl.setUrl(peer.httpsUrl(target));
        EXPECT_FALSE(curl.get());
        EXPECT_GE(curl.errorCode(), 400);
        // The message is evaluated only when the check fails, so back() is never called on an
        // empty vector.
        EXPECT_TRUE(down.empty()) << down.size() << " reports, the last " << down.back();
    }
    curl.setUrl(peer.httpsUrl("/fine"));
    ASSERT_TRUE(curl.get()) << curl.errorCode();
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.back(), 40000);
}

// /stall stops sending, while /slow keeps trickling; the second shows that a steady but too slow
// transfer is ended as well, not just a silent one.
TEST_F(QCurlTest, StalledAndSlowTransfersEndAtTheSpeedLimit)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/stall", {{"status", 200}, {"body_size", 1000}, {"stall", true}});
    peer.route("GET", "/slow", {{"status", 200}, {"body_size", 100000}, {"rate", 200}});
    for (const char* path : {"/stall", "/slow"}) {
        SCOPED_TRACE(path);
        QCurl curl;
        curl.setSslOptions(trustingTestCa());
        curl.setTimeouts(10000, 1000, 1);
        curl.setUrl(peer.httpsUrl(path));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(curl.get());
        EXPECT_EQ(curl.errorCode(), -CURLE_OPERATION_TIMEDOUT);
        // A wide upper bound: it tolerates a busy machine but fails if the transfer were ended
        // only by some much longer limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
}

TEST_F(QCurlTest, AbortFromAnotherThreadEndsTheRunningRequest)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/stall", {{"status", 200}, {"body_size", 1000}, {"stall", true}});
    QCurl curl;
    curl.setSslOptions(trustingTestCa());
    curl.setUrl(peer.httpsUrl("/stall"));
    std::atomic<bool> done{false};
    // A plain bool is enough because it is read only after transfer.join(), which orders the read
    // after the thread's write.
    bool result = true;
    std::thread transfer([&] {
        result = curl.get();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the peer has seen the request, so that abort() meets a transfer in progress. The
    // deadline keeps a request that never arrives from hanging the loop.
    while (peer.requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The abort comes from a third thread, neither the one that created the client nor the one
    // inside get().
    std::thread([&] { curl.abort(); }).join();
    transfer.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(result);
    // curl gives this code when a callback asks it to stop, so the request ended through the abort
    // and not through a timeout.
    EXPECT_EQ(curl.errorCode(), -CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(QCurlTest, SignedUploadsLeaveNoSecretInTheLog)
{
    const std::string secret = "storage-secret-never-logged";
    webpeer::Options options = peerOptions();
    options.storageFolder = gFolder->path().string();
    // Peer and signer must agree on key prefix and secret, or even the correctly signed upload
    // would be refused.
    options.keyPrefix = StorageRequestSigner::keyPrefix();
    options.secret = secret;
    options.basePath = "st";
    WebPeer peer(options);

    // The sink writes into this stream by reference, so the stream has to outlive the time the
    // capturing logger is the default.
    std::ostringstream captured;
    auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>(
        "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
    // Trace level lets the most detailed messages through, which are the likeliest place for a
    // header to be printed.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);

    StorageRequestSigner signer;
    QCurl curl;
    curl.setSslOptions(trustingTestCa());
    const std::string address = QStringLiteral("https://localhost:%1/st").arg(peer.httpsPort()).toStdString();
    std::vector<std::string> leaks = {secret};
    // Signs with the given key, then uploads. The signer fills in url and lastHash; the hash and
    // the authentication header join leaks before the request, so values of refused uploads are
    // searched for too.
    auto upload = [&](const std::string& key) {
        const QByteArray chunk("attachment bytes");
        std::string url;
        std::string lastHash;
        const auto headers = signer.signRequest(false, address, "put", url, "alice", 1, 2, 1,
                                                int(chunk.size()), int(chunk.size()), 8388608, "", "f.txt",
                                                chunk.constData(), lastHash, key, false);
        leaks.push_back(lastHash);
        leaks.push_back(headers.at("authentication"));
        curl.setUrl(QString::fromStdString(url));
        curl.setHeaders(headers);
        // put() empties what it is given, so it gets a copy.
        QByteArray body = chunk;
        return curl.put(&body);
    };
    const bool accepted = upload(secret);
    // Read at once, because the next upload replaces the response; refusedCode is saved early for
    // the same reason.
    const QByteArray identifier = curl.response();
    const bool refused = upload("wrong-" + secret);
    const int refusedCode = curl.errorCode();
    QCurlSslOptions unverified = trustingTestCa();
    // Switching verification off must leave a "not verified" message in the log. The result of
    // this upload is ignored, as only its log output matters.
    unverified.verifyPeer = false;
    curl.setSslOptions(unverified);
    upload(secret);
    // The previous logger returns before the checks, so a failing check cannot leave the capture
    // in place for later tests.
    spdlog::set_default_logger(previous);

    EXPECT_TRUE(accepted);
    EXPECT_EQ(identifier.size(), 64);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refusedCode, 403);
    const std::string log = captured.str();
    // These two finds prove that the capture worked; with an empty log the searches for leaks
    // would pass without meaning anything.
    EXPECT_NE(log.find("QCurl: PUT"), std::string::npos);
    EXPECT_NE(log.find("not verified"), std::string::npos);
    // Seven values: the secret plus a hash and a header from each of three uploads. The wrong key
    // contains the secret as its tail, so a search for the secret finds it too.
    for (const auto& leak : leaks)
        EXPECT_EQ(log.find(leak), std::string::npos) << "a secret value reached the log";
    // Catches a signature printed in part or reformatted, which the search for whole header values
    // would miss.
    EXPECT_EQ(log.find("Signature="), std::string::npos);
}
