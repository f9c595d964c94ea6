// The REST client against the loopback web peer over TLS with a test CA added to the process's
// default configuration: the GET's query and headers, statuses, replies told apart by id, and
// downloads that complete, fail, stall or meet a wrong certificate.
#include "common/RestApiClient.h"

#include "QtTlsPeerEnvironment.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

using webpeer::WebPeer;

namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test, so it has to
// be registered before RUN_ALL_TESTS. Initialising a constant at namespace scope does that.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new webpeer::QtTlsPeerEnvironment("common_rest_client_peer_tests"));

using webpeer::QtTlsPeerEnvironment;

webpeer::Options peerOptions(const std::string& aCertificate = "server_cert.pem")
{
    return QtTlsPeerEnvironment::peerOptions(aCertificate);
}

// The target is filled in last, so a percent sequence in it is never taken for a place marker.
QString localUrl(const WebPeer& aPeer, const QString& aTarget)
{
    // The certificate names localhost and 127.0.0.1; the address avoids any name lookup.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(aPeer.httpsPort()).arg(aTarget);
}

// Waiting runs the event loop, which is what lets the client's signals arrive at all. More signals
// than asked for also end the wait, so a test that needs an exact number has to check it
// separately. False means 30 seconds passed.
bool waitFor(QSignalSpy& aSpy, int aCount = 1)
{
    return QTest::qWaitFor([&] { return aSpy.size() >= aCount; }, 30000);
}

// The pattern the peer's body_size routes are compared with: byte i is i modulo 256, so the last
// of 300000 bytes is 299999 % 256 = 223.
QByteArray generated(int aSize)
{
    QByteArray bytes(aSize, Qt::Uninitialized);
    for (int i = 0; i < aSize; ++i)
        bytes[i] = char(i % 256);
    return bytes;
}

// A file that cannot be opened gives a marker text instead of an empty array; otherwise a missing
// file would pass for the correctly written empty body of a download.
QByteArray readFile(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(RestApiClientPeer, TheGetSendsItsParametersInKeyOrderEncodedWithBothHeaders)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/api/v1/update", {{"status", 200}, {"body", "{\"a\":1}"}});
    RestApiClient client;
    QSignalSpy finished(&client, &RestApiClient::requestFinished);
    QSignalSpy failed(&client, &RestApiClient::errorOccurred);
    QVariantMap params;
    // Inserted out of order on purpose of the check: QVariantMap iterates by key, so the query
    // must read kind, note, os, stage.
    params.insert(QStringLiteral("os"), QStringLiteral("linux"));
    params.insert(QStringLiteral("kind"), QStringLiteral("SDD"));
    // Holds the characters that would break a query if sent bare: & becomes %26, = becomes %3D, +
    // becomes %2B and the space %20.
    params.insert(QStringLiteral("note"), QStringLiteral("a&b=c+d e"));
    params.insert(QStringLiteral("stage"), 2);
    // The address already carries old=1, which must be gone from the request: the map replaces the
    // query and is not merged into it.
    client.sendGetRequest(localUrl(peer, QStringLiteral("/api/v1/update?old=1")), params,
                          QStringLiteral("check_update"));
    client.sendGetRequest(localUrl(peer, QStringLiteral("/api/v1/update?old=1")), {}, QStringLiteral("bare"));
    ASSERT_TRUE(waitFor(finished, 2));
    EXPECT_EQ(failed.size(), 0);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both requests are in flight together and may reach the peer in either order. Sorting settles
    // it: the bare path is a prefix of the other target and so comes first.
    std::vector<std::string> targets{requests[0].target, requests[1].target};
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets[0], "/api/v1/update") << "an empty map drops the old query";
    EXPECT_EQ(targets[1], "/api/v1/update?kind=SDD&note=a%26b%3Dc%2Bd%20e&os=linux&stage=2");
    for (const webpeer::Request& request : requests) {
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        EXPECT_EQ(request.headers.at("user-agent"), "Sendaro/4.1.0 " + RestApiClient::getUserAgent());
    }
    for (const QList<QVariant>& result : finished) {
        EXPECT_EQ(result.at(1).toInt(), 200);
        EXPECT_EQ(result.at(2).toByteArray(), QByteArray("{\"a\":1}"));
    }
}

TEST(RestApiClientPeer, OnlyStatusesTheNetworkLayerAcceptsFinishAndTheRestAreErrors)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/ok", {{"status", 200}, {"body", "[1,2]"}});
    peer.route("GET", "/empty", {{"status", 204}});
    peer.route("GET", "/missing", {{"status", 404}, {"body", "not here"}});
    peer.route("GET", "/broken", {{"status", 500}, {"body", "oops"}});
    // The status and body of a row that does not finish are placeholders; they are compared only
    // when finishes is true.
    struct Row
    {
        const char* path;
        bool finishes;
        int status;
        QByteArray body;
    } rows[] = {{"/ok", true, 200, "[1,2]"},
                {"/empty", true, 204, ""},
                {"/missing", false, 0, ""},
                {"/broken", false, 0, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // A fresh client for each row keeps late signals of one row out of the spies of the next.
        RestApiClient client;
        QSignalSpy finished(&client, &RestApiClient::requestFinished);
        QSignalSpy failed(&client, &RestApiClient::errorOccurred);
        client.sendGetRequest(localUrl(peer, QString::fromLatin1(row.path)), {}, QStringLiteral("id"));
        // Either outcome ends the wait, so a wrong one fails in the checks below at once and not
        // after the full 30 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() + failed.size() > 0; }, 30000));
        // A second request's answer comes after anything more the first one would give.
        client.sendGetRequest(localUrl(peer, QStringLiteral("/ok")), {}, QStringLiteral("next"));
        const auto isNext = [](const QList<QVariant>& aCall) { return aCall.at(0).toString() == QLatin1String("next"); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::any_of(finished.begin(), finished.end(), isNext); }, 30000));
        // The marker request's own result is taken out, leaving only what the request "id" caused.
        // For /missing that is no finished entry and one error, a sum of 1; a client reporting
        // both would give 2.
        finished.removeIf(isNext);
        EXPECT_EQ(finished.size() + failed.size(), 1);
        if (row.finishes) {
            ASSERT_EQ(finished.size(), 1);
            EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("id"));
            EXPECT_EQ(finished.at(0).at(1).toInt(), row.status);
            EXPECT_EQ(finished.at(0).at(2).toByteArray(), row.body);
        } else {
            ASSERT_EQ(failed.size(), 1);
            EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("id"));
            EXPECT_FALSE(failed.at(0).at(1).toString().isEmpty());
        }
    }
}

// Qt answers a data: address itself, without any HTTP exchange, so there is no status code to pass
// on and no peer is needed. The encoded %7B%7D must arrive decoded as {}.
TEST(RestApiClientPeer, AReplyWithoutAStatusReportsZero)
{
    RestApiClient client;
    QSignalSpy finished(&client, &RestApiClient::requestFinished);
    client.sendGetRequest(QStringLiteral("data:application/json,%7B%7D"), {}, QStringLiteral("data"));
    ASSERT_TRUE(waitFor(finished));
    EXPECT_EQ(finished.at(0).at(1).toInt(), 0);
    EXPECT_EQ(finished.at(0).at(2).toByteArray(), QByteArray("{}"));
}

TEST(RestApiClientPeer, RepliesInFlightAreToldApartByTheirIds)
{
    WebPeer peer(peerOptions());
    // 4000 bytes at 8000 a second take about half a second, long enough for the request sent after
    // it to finish first.
    peer.route("GET", "/slow", {{"status", 200}, {"body_size", 4000}, {"rate", 8000}});
    peer.route("GET", "/fast", {{"status", 200}, {"body", "fast"}});
    RestApiClient client;
    QSignalSpy finished(&client, &RestApiClient::requestFinished);
    client.sendGetRequest(localUrl(peer, QStringLiteral("/slow")), {}, QStringLiteral("first"));
    client.sendGetRequest(localUrl(peer, QStringLiteral("/fast")), {}, QStringLiteral("second"));
    ASSERT_TRUE(waitFor(finished, 2));
    // The results come in the reverse order of the requests, so an id taken from the latest
    // request or from a queue would be attached to the wrong body.
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("second"));
    EXPECT_EQ(finished.at(0).at(2).toByteArray(), QByteArray("fast"));
    EXPECT_EQ(finished.at(1).at(0).toString(), QStringLiteral("first"));
    EXPECT_EQ(finished.at(1).at(2).toByteArray().size(), 4000);
}

// GoogleTest builds a new fixture for each test, so every download test starts with an empty
// folder of its own, which QTemporaryDir removes when the fixture is destroyed.
class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running with a path in no folder.
        ASSERT_TRUE(mFolder.isValid());
        target = mFolder.filePath(QStringLiteral("new_version.exe"));
    }
    // What lies in the folder besides nothing else.
    QStringList folderEntries() const { return QDir(mFolder.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir mFolder;
    // Only the path is set up; a test that needs an old file there writes it itself.
    QString target;
};

TEST_F(DownloadTest, ACompleteBodyReplacesTheFileAndProgressShowsAnUnknownTotal)
{
    WebPeer peer(peerOptions());
    const QByteArray body = generated(300000);
    // At a million bytes a second the body takes about 0.3 seconds.
    peer.route("GET", "/known", {{"status", 200}, {"body_size", 300000}, {"rate", 1000000}});
    peer.route("GET", "/unknown",
               {{"status", 200}, {"body_size", 300000}, {"rate", 1000000}, {"no_length", true}});
    peer.route("GET", "/empty", {{"status", 200}});
    struct Row
    {
        const char* path;
        QByteArray content;
        bool unknownTotal;
    } rows[] = {{"/known", body, false}, {"/unknown", body, true}, {"/empty", QByteArray(), false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old package");
        // Closing flushes the old text to disk, so the download really meets an existing file with
        // content.
        old.close();
        RestApiClient client;
        QSignalSpy done(&client, &RestApiClient::downloadedFile);
        QSignalSpy failed(&client, &RestApiClient::errorOccurred);
        QSignalSpy progress(&client, &RestApiClient::downloadProgress);
        // Under this mask a file created with the usual 0666 would end up as 0644, so the 0600
        // expected below cannot be owed to a stricter mask of whoever runs the test. The mask
        // belongs to the whole process and is put back right after the call.
        const mode_t umaskBefore = ::umask(022);
        client.downloadFile(localUrl(peer, QString::fromLatin1(row.path)), target,
                            QStringLiteral("download_update"));
        ::umask(umaskBefore);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() + failed.size() > 0; }, 30000));
        // The streamed message is evaluated only when the assertion fails, that is when there is
        // an error to read. Passing it also means done holds an entry, since the wait ended with
        // at least one signal.
        ASSERT_EQ(failed.size(), 0) << failed.at(0).at(1).toString().toStdString();
        EXPECT_EQ(done.at(0), (QVariantList{QStringLiteral("download_update"), target}));
        EXPECT_EQ(readFile(target), row.content);
        struct stat written = {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &written), 0);
        EXPECT_EQ(written.st_mode & 0777, 0600u) << "the package is private to the user";
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("new_version.exe")})
            << "no temporary file is left";
        // This holds for the empty body too: at least one report must come, and its last one says
        // 0 of 0.
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.first().at(0).toString(), QStringLiteral("download_update"));
        // Without a length the first report has to carry -1 as its total. With one, the last
        // report's total must equal the body's size.
        if (row.unknownTotal) {
            EXPECT_EQ(progress.first().at(2).toLongLong(), -1) << progress.size();
        } else {
            EXPECT_EQ(progress.last().at(2).toLongLong(), row.content.size());
        }
        EXPECT_EQ(progress.last().at(1).toLongLong(), row.content.size());
    }
}

TEST_F(DownloadTest, ABodyInManySmallPiecesOrLargerThanTheReadBufferArrivesWhole)
{
    // The body is taken from the reply in larger pieces than the records it comes in, and the
    // reply holds only so much: what is left under a piece at the end, and a body several times
    // the reply's buffer behind a main thread that falls behind, must both reach the file whole.
    WebPeer peer(peerOptions());
    // 1003 pieces of 997 bytes make 999991, which leaves a last piece of 12 bytes.
    constexpr int smallPiecesSize = 1000003;
    constexpr int largeSize = 10 * 1024 * 1024 + 123;
    peer.route("GET", "/pieces", {{"status", 200}, {"body_size", smallPiecesSize}, {"split", 997}});
    peer.route("GET", "/large", {{"status", 200}, {"body_size", largeSize}});
    struct Row
    {
        const char* path;
        int size;
        int heldMs; // how long the main thread is kept busy at the first progress report
    } rows[] = {{"/pieces", smallPiecesSize, 0}, {"/large", largeSize, 300}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        RestApiClient client;
        QSignalSpy done(&client, &RestApiClient::downloadedFile);
        QSignalSpy failed(&client, &RestApiClient::errorOccurred);
        QSignalSpy progress(&client, &RestApiClient::downloadProgress);
        // Limits the pause to the first report; sleeping at each one would add 300 ms per report
        // to the large download.
        bool held = false;
        QObject::connect(&client, &RestApiClient::downloadProgress, &client, [&] {
            if (held || row.heldMs == 0)
                return;
            held = true;
            // Busy, not waiting for anything: the network thread meanwhile fills the reply.
            QThread::msleep(row.heldMs);
        });
        client.downloadFile(localUrl(peer, QString::fromLatin1(row.path)), target,
                            QStringLiteral("download_update"));
        // Twice the usual wait, as the large body is over 10 MiB and the main thread is held up
        // besides.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() + failed.size() > 0; }, 60000));
        ASSERT_EQ(failed.size(), 0) << failed.at(0).at(1).toString().toStdString();
        ASSERT_EQ(done.size(), 1);
        const QByteArray written = readFile(target);
        // Checked before the content. The second row overwrites the file of the first, and as the
        // sizes differ, a leftover file cannot pass for the new one.
        ASSERT_EQ(written.size(), row.size);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both arrays, megabytes of
        // them, on a difference.
        EXPECT_TRUE(written == generated(row.size)) << "the file differs from the body";
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last().at(1).toLongLong(), row.size);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("new_version.exe")});
    }
}

TEST_F(DownloadTest, ABodyThatKeepsComingOutlastsTheInactivityPeriod)
{
    // About 2.5 s of body in pieces a tenth of a second apart, against a period of one second:
    // what counts is the time since the last piece, not since the request.
    WebPeer peer(peerOptions());
    // 5000 bytes in pieces of 200 are 25 pieces; at 2000 bytes a second each takes 0.1 seconds.
    peer.route("GET", "/slow", {{"status", 200}, {"body_size", 5000}, {"split", 200}, {"rate", 2000}});
    RestApiClient client;
    client.setInactivityTimeout(1000);
    QSignalSpy done(&client, &RestApiClient::downloadedFile);
    QSignalSpy failed(&client, &RestApiClient::errorOccurred);
    QElapsedTimer took;
    took.start();
    client.downloadFile(localUrl(peer, QStringLiteral("/slow")), target, QStringLiteral("download_update"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() + failed.size() > 0; }, 30000));
    ASSERT_EQ(failed.size(), 0) << failed.at(0).at(1).toString().toStdString();
    // Guards the test itself: had the peer sent everything within the period, a limit on the total
    // time would have passed unnoticed.
    EXPECT_GT(took.elapsed(), 1000) << "the body came slower than the period";
    EXPECT_EQ(readFile(target), generated(5000));
}

TEST_F(DownloadTest, AFailedDownloadKeepsTheOldFileAndLeavesNoPartOfTheNewOne)
{
    WebPeer peer(peerOptions());
    WebPeer wrongHost(peerOptions("wrong_host_cert.pem"));
    // The peer closes the connection after 50000 of 200000 bytes, so part of the new file has
    // already arrived when the download fails.
    peer.route("GET", "/cut", {{"status", 200}, {"body_size", 200000}, {"close_after", 50000}});
    peer.route("GET", "/stall", {{"status", 200}, {"body_size", 1000}, {"stall", true}});
    peer.route("GET", "/missing", {{"status", 404}, {"body", "not here"}});
    wrongHost.route("GET", "/package", {{"status", 200}, {"body", "package"}});
    struct Row
    {
        const char* name;
        QString url;
    } rows[] = {{"cut short", localUrl(peer, QStringLiteral("/cut"))},
                {"stalled", localUrl(peer, QStringLiteral("/stall"))},
                {"not found", localUrl(peer, QStringLiteral("/missing"))},
                {"wrong host certificate", localUrl(wrongHost, QStringLiteral("/package"))}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old package");
        old.close();
        RestApiClient client;
        // This is what ends the stalled row, well before the 30 seconds of the wait below.
        client.setInactivityTimeout(1500);
        QSignalSpy done(&client, &RestApiClient::downloadedFile);
        QSignalSpy failed(&client, &RestApiClient::errorOccurred);
        client.downloadFile(row.url, target, QStringLiteral("download_update"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() + failed.size() > 0; }, 30000));
        EXPECT_EQ(done.size(), 0);
        // One failure must give one signal, even where a broken connection could be noticed in
        // more than one way.
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("download_update"));
        EXPECT_FALSE(failed.at(0).at(1).toString().isEmpty());
        // The new content may take the target's place only after a complete download, so the old
        // text must still be there in full.
        EXPECT_EQ(readFile(target), QByteArray("the old package"));
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("new_version.exe")});
    }
    // The certificate is checked during the TLS handshake, before any HTTP request can be sent.
    EXPECT_TRUE(wrongHost.requests().empty()) << "the refused handshake carried no request";
}

TEST_F(DownloadTest, ATargetThatCannotBeWrittenEndsInTheFilesError)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/package", {{"status", 200}, {"body", "package"}});
    // A folder in the path that is a file: refused whoever runs the test.
    const QString notAFolder = mFolder.filePath(QStringLiteral("plain"));
    // Creates an empty regular file, so that the target below would have to lie inside something
    // that is no folder.
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    RestApiClient client;
    QSignalSpy done(&client, &RestApiClient::downloadedFile);
    QSignalSpy failed(&client, &RestApiClient::errorOccurred);
    client.downloadFile(localUrl(peer, QStringLiteral("/package")),
                        notAFolder + QStringLiteral("/new_version.exe"), QStringLiteral("download_update"));
    // No event loop has run since the call, so a signal counted here could only have been emitted
    // from within it.
    EXPECT_EQ(failed.size(), 0) << "reported later, not from within the call";
    ASSERT_TRUE(waitFor(failed));
    EXPECT_EQ(done.size(), 0);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("download_update"));
    EXPECT_FALSE(failed.at(0).at(1).toString().isEmpty());
    // Meaningful only after the error has arrived: by then the client has given up, and the peer
    // must not have seen a request.
    EXPECT_TRUE(peer.requests().empty()) << "nothing is fetched that cannot be kept";
}

} // namespace
