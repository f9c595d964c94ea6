// Signed storage requests through the HTTP client to the web peer's storage role, which checks
// every signature in its own code: chained uploads, downloads, and one changed byte refused.
#include "services/QCurl.h"
#include "services/StorageRequestSigner.h"

#include "TestCertificates.h"
#include "WebPeer.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using transport_test::TempDir;
using transport_test::TestCertificates;
using webpeer::WebPeer;

namespace {

// Signed into every request here as the declared chunk size, 8 MiB. The bodies sent are at most
// 5000 bytes, so each chunk is shorter than this value.
constexpr int ChunkSize = 8388608;
// Given to the peer and used as the default signing secret, so both sides derive the same
// signatures; the one upload signed with another secret must be refused.
const std::string Secret = "peer-and-client-share-this";

// A request as signed but not yet sent. Keeping URL and headers apart from the body lets a test
// alter any of them after the signature is fixed.
struct Signed
{
    std::string url;
    std::map<std::string, std::string> headers;
};

// Runs every case for both request styles: the parameter is handed to the signer as its first
// argument, false for operations in the path and true for the script endpoint. Certificates and
// folder are shared by the suite, while peer, signer and client are new for each test.
class StoragePeerTest : public ::testing::TestWithParam<bool>
{
protected:
    // The folder has to exist first, because the certificates are created at its path; the
    // teardown releases them in the opposite order.
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempDir>();
        certificates = std::make_unique<TestCertificates>(TestCertificates::Create(folder->path()));
    }
    static void TearDownTestSuite()
    {
        certificates.reset();
        folder.reset();
    }

    // A new peer per test means that faults and counters set by one test do not reach the next.
    // The storage folder is shared, however, so a file count expected in a test must be that of
    // its own peer.
    void SetUp() override
    {
        webpeer::Options options;
        options.certificateFile = certificates->path("server_cert.pem");
        options.keyFile = certificates->path("server_key.pem");
        options.storageFolder = folder->path().string();
        options.keyPrefix = StorageRequestSigner::keyPrefix();
        options.secret = Secret;
        // Has to match the last path segment of the address built below, which the signer receives
        // as its base.
        options.basePath = "st";
        peer = std::make_unique<WebPeer>(options);
        // The port is known only from the running peer, so the address can be built only after the
        // peer is constructed.
        address = QStringLiteral("https://localhost:%1/st").arg(peer->httpsPort()).toStdString();
        QCurlSslOptions ssl;
        ssl.caFile = QString::fromStdString(certificates->path("ca_cert.pem"));
        curl.setSslOptions(ssl);
    }

    // Signs one chunk for upload. lastHash goes in as the previous chunk's signature and comes out
    // as this chunk's, so handing the same string to successive calls forms the chain. The first
    // chunk has no file identifier yet and passes an empty one.
    Signed signUpload(int chunkNumber, const QByteArray& chunk, int totalSize, const std::string& fileUid,
                      std::string& lastHash, const std::string& secret = Secret)
    {
        Signed out;
        out.headers = signer.signRequest(GetParam(), address, "put", out.url, "alice", 7, 12, chunkNumber,
                                         int(chunk.size()), totalSize, ChunkSize, fileUid, "a b.txt",
                                         chunk.constData(), lastHash, secret, false);
        return out;
    }

    // A null body selects GET and any other body PUT; an empty but non-null array would still be
    // an upload. The body is taken by value because put() wants a pointer to a modifiable array.
    // After a refusal the callers read the HTTP status from curl.errorCode().
    bool send(const Signed& request, QByteArray body)
    {
        curl.setUrl(QString::fromStdString(request.url));
        curl.setHeaders(request.headers);
        return body.isNull() ? curl.get() : curl.put(&body);
    }

    static inline std::unique_ptr<TempDir> folder;
    static inline std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<WebPeer> peer;
    std::string address;
    StorageRequestSigner signer;
    QCurl curl;
};

} // namespace

TEST_P(StoragePeerTest, ChainedUploadThenDownloadGivesTheChunksBack)
{
    const QByteArray first(3000, 'a');
    const QByteArray second("the second and last chunk");
    const int total = int(first.size() + second.size());

    std::string lastHash;
    // The answer to chunk 1 is the file's 64-character identifier, which chunk 2 must name. By
    // then lastHash holds the signature of chunk 1. Both are needed further down, hence ASSERT.
    ASSERT_TRUE(send(signUpload(1, first, total, "", lastHash), first)) << curl.errorCode();
    const std::string fileUid = curl.response().toStdString();
    ASSERT_EQ(fileUid.size(), 64u);
    ASSERT_TRUE(send(signUpload(2, second, total, fileUid, lastHash), second)) << curl.errorCode();
    EXPECT_EQ(curl.response().toStdString(), fileUid);

    // Each chunk is asked for by number and must come back exactly as uploaded. Chunk 2 holds 25
    // of the 3025 bytes; reading it at an offset of one ChunkSize would land far past the end.
    // Downloads are not chained, so each starts with an empty hash.
    for (int chunk = 1; chunk <= 2; ++chunk) {
        Signed download;
        std::string downloadHash;
        download.headers =
            signer.signRequest(GetParam(), address, "get", download.url, "alice", 7, -1, chunk, 0, total,
                               ChunkSize, fileUid, "a b.txt", nullptr, downloadHash, Secret, false);
        ASSERT_TRUE(send(download, QByteArray())) << curl.errorCode();
        EXPECT_EQ(curl.response(), chunk == 1 ? first : second);
    }
}

TEST_P(StoragePeerTest, OneChangedByteIsRefused)
{
    const QByteArray chunk("chunk under test");
    struct Case
    {
        const char* what;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*tamper)(Signed&, QByteArray&);
        int status;
    };
    // The status tells which check failed. A changed signature or signed header no longer
    // verifies: 403. A changed body leaves the signature intact but no longer matches the signed
    // content hash: 400.
    const std::vector<Case> cases = {
        {"signature",
         [](Signed& s, QByteArray&) {
             // The signature ends this header, so its last hex digit is replaced by a different
             // one: '0' becomes '1', anything else '0'. The header stays well formed and only the
             // value is wrong.
             auto& value = s.headers["authentication"];
             value.back() = value.back() == '0' ? '1' : '0';
         },
         403},
        {"signed header",
         [](Signed& s, QByteArray&) {
             // The chunk has 16 bytes, so the header now says 17 while the signature covers 16.
             s.headers["x-zev-totsize"] = std::to_string(std::stoi(s.headers["x-zev-totsize"]) + 1);
         },
         403},
        {"body", [](Signed&, QByteArray& body) { body[0] = char(body[0] ^ 1); }, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string lastHash;
        // Signed afresh for each case, so that the tampering is the only reason for a refusal.
        Signed request = signUpload(1, chunk, int(chunk.size()), "", lastHash);
        QByteArray body = chunk;
        c.tamper(request, body);
        EXPECT_FALSE(send(request, body));
        EXPECT_EQ(curl.errorCode(), c.status);
    }
    std::string lastHash;
    EXPECT_FALSE(send(signUpload(1, chunk, int(chunk.size()), "", lastHash, "another secret"), chunk));
    EXPECT_EQ(curl.errorCode(), 403);

    // A second chunk that names the right file but not the previous chunk's signature.
    ASSERT_TRUE(send(signUpload(1, chunk, 2 * int(chunk.size()), "", lastHash), chunk));
    // As long as a real signature, and itself signed into the request. The signature therefore
    // verifies, and the refusal is 409 for the broken chain rather than 403.
    std::string wrongHash(64, 'f');
    EXPECT_FALSE(
        send(signUpload(2, chunk, 2 * int(chunk.size()), curl.response().toStdString(), wrongHash), chunk));
    EXPECT_EQ(curl.errorCode(), 409);
}

// The storage role's faults as the views' tests switch them: refused uploads and failed
// downloads, each counted and then over; an upload chunk held, checked and kept, until released;
// a download written slowly still whole.
TEST_P(StoragePeerTest, FaultsRefuseFailAndHoldAsMany)
{
    const QByteArray chunk(5000, 'z');
    auto download = [&](const std::string& aUid) {
        Signed request;
        std::string hash;
        request.headers =
            signer.signRequest(GetParam(), address, "get", request.url, "alice", 7, -1, 1, 0,
                               int(chunk.size()), ChunkSize, aUid, "a b.txt", nullptr, hash, Secret, false);
        return send(request, QByteArray());
    };

    peer->storageFaults(QJsonObject{{"refuse_uploads", 2}, {"upload_status", 507}});
    std::string lastHash;
    // Signing writes lastHash even when the upload is then refused. That does not disturb the
    // retry, since a first chunk does not carry the previous hash.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(send(signUpload(1, chunk, int(chunk.size()), "", lastHash), chunk));
        EXPECT_EQ(curl.errorCode(), 507);
    }
    ASSERT_TRUE(send(signUpload(1, chunk, int(chunk.size()), "", lastHash), chunk)) << curl.errorCode();
    const std::string uid = curl.response().toStdString();
    // The refused uploads are counted but leave no file behind.
    EXPECT_EQ(peer->storageState().value("refused_uploads").toInt(), 2);
    EXPECT_EQ(peer->storageState().value("files").toInt(), 1);

    peer->storageFaults(QJsonObject{{"fail_downloads", 1}});
    EXPECT_FALSE(download(uid));
    EXPECT_EQ(curl.errorCode(), 500);
    EXPECT_EQ(peer->storageState().value("failed_downloads").toInt(), 1);
    peer->storageFaults(QJsonObject{{"download_rate", 20000}});
    ASSERT_TRUE(download(uid)) << curl.errorCode();
    EXPECT_EQ(curl.response(), chunk);
    peer->storageFaults(QJsonObject{{"download_rate", 0}});

    // Held: the answer waits until the hold is lifted from another thread of the test.
    peer->storageFaults(QJsonObject{{"hold_uploads", true}});
    // Atomic because the test thread reads it while the client thread may write it. The plain bool
    // sent is read only after join(), which orders the two accesses.
    std::atomic<bool> answered{false};
    bool sent = false;
    // put() blocks until the peer answers, so the held upload needs a thread and a client of its
    // own.
    std::thread client([&] {
        QCurl own;
        QCurlSslOptions ssl;
        ssl.caFile = QString::fromStdString(certificates->path("ca_cert.pem"));
        own.setSslOptions(ssl);
        std::string hash;
        const Signed request = signUpload(1, chunk, int(chunk.size()), "", hash);
        own.setUrl(QString::fromStdString(request.url));
        own.setHeaders(request.headers);
        QByteArray body = chunk;
        sent = own.put(&body);
        answered = true;
    });
    // EXPECT rather than ASSERT: returning from the test here would destroy a joinable
    // std::thread, which terminates the process.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return peer->storageState().value("held_uploads").toInt() == 1; }, 30000));
    EXPECT_FALSE(answered);
    // The hold must be lifted before join(), since the client thread ends only once its upload is
    // answered.
    peer->storageFaults(QJsonObject{{"hold_uploads", false}});
    client.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(peer->storageState().value("held_uploads").toInt(), 0);
    // The same bytes under the same name count as a second file.
    EXPECT_EQ(peer->storageState().value("files").toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(PathAndScriptEndpoint, StoragePeerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ScriptEndpoint" : "Path"; });

// With quoteUid the peer wraps the identifier in double quotes, so the answer has 64 + 2 = 66
// characters. The peer has no base path here, and the client also presents a certificate of its
// own.
TEST(StoragePeerQuotingTest, IdentifierIsQuotedOnDemand)
{
    TempDir folder;
    const TestCertificates certificates = TestCertificates::Create(folder.path());
    webpeer::Options options;
    options.certificateFile = certificates.path("server_cert.pem");
    options.keyFile = certificates.path("server_key.pem");
    options.storageFolder = folder.path().string();
    options.keyPrefix = StorageRequestSigner::keyPrefix();
    options.secret = Secret;
    options.quoteUid = true;
    WebPeer peer(options);

    const QByteArray chunk("quoted");
    std::string url;
    std::string lastHash;
    const auto headers = StorageRequestSigner().signRequest(
        false, peer.httpsUrl("").toStdString(), "put", url, "u", 1, 2, 1, int(chunk.size()),
        int(chunk.size()), ChunkSize, "", "q", chunk.constData(), lastHash, Secret, false);
    QCurl curl;
    QCurlSslOptions tls;
    tls.caFile = QString::fromStdString(certificates.path("ca_cert.pem"));
    tls.certificateFile = QString::fromStdString(certificates.path("client_cert.pem"));
    tls.keyFile = QString::fromStdString(certificates.path("client_key.pem"));
    curl.setSslOptions(tls);
    curl.setUrl(QString::fromStdString(url));
    curl.setHeaders(headers);
    QByteArray body = chunk;
    ASSERT_TRUE(curl.put(&body)) << curl.errorCode();
    const QByteArray answer = curl.response();
    ASSERT_EQ(answer.size(), 66);
    EXPECT_TRUE(answer.startsWith('"') && answer.endsWith('"'));
}
