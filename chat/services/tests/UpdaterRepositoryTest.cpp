// The update client over the real REST client against the loopback web peer playing the update
// service (TLS with a test CA added to the process's default configuration): the query it sends,
// each answer of the service, answers routed by id, and package downloads.
#include "services/UpdaterRepository.h"

#include "common/RestApiClient.h"

#include "QtTlsPeerEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using webpeer::WebPeer;

namespace {

// The initializer registers the environment before main() runs the tests. GoogleTest takes
// ownership of the object, so it must not be deleted here; the pointer exists only to make the
// registration happen.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new webpeer::QtTlsPeerEnvironment("services_updater_tests"));

using webpeer::QtTlsPeerEnvironment;

webpeer::Options peerOptions(const std::string& aCertificate = "server_cert.pem")
{
    return QtTlsPeerEnvironment::peerOptions(aCertificate);
}

QString base(const WebPeer& aPeer)
{
    return QStringLiteral("https://127.0.0.1:%1").arg(aPeer.httpsPort());
}

// One client over one REST client, pointed at the peer.
struct Updater
{
    // The updater works through the REST client it is given a pointer to. The address is set here
    // because the peer's port is known only at run time.
    explicit Updater(const WebPeer& aPeer) : rest(), updater(&rest, nullptr)
    {
        updater.setServiceAddress(base(aPeer));
    }
    // Declared before the updater so that it is constructed first and destroyed last; in the other
    // order the updater would outlive the client it points to.
    RestApiClient rest;
    UpdaterRepository updater;
};

// Counts both outcomes together, so an unexpected one ends the wait at once instead of using up
// the 30 seconds. The wait runs the event loop, without which no network answer would arrive.
bool waitForOne(QSignalSpy& aFirst, QSignalSpy& aSecond, int aCount = 1)
{
    return QTest::qWaitFor([&] { return aFirst.size() + aSecond.size() >= aCount; }, 30000);
}

TEST(UpdaterRepositoryPeer, TheCheckSendsTheStrippedVersionTheStageNameLinuxAndTheKindInKeyOrder)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/api/v1/update", {{"status", 204}});
    // The version is cut at the first '+' or '-', so "2.4.1-beta+7" sends 2.4.1 and "+7" sends an
    // empty version. Stages 0 to 4 have names; any other number, such as 5 or -1, still sends the
    // stage key but with no value. The keys are in alphabetical order, and the target is compared
    // as a whole string, so order counts.
    struct Row
    {
        const char* version;
        int stage;
        const char* query;
    } rows[] = {
        {"3.0.0", 0, "kind=SDD&os=linux&stage=GA&version=3.0.0"},
        {"3.0.0+build5", 1, "kind=SDD&os=linux&stage=RC&version=3.0.0"},
        {"3.0.0-rc1", 2, "kind=SDD&os=linux&stage=BETA&version=3.0.0"},
        {"2.4.1-beta+7", 3, "kind=SDD&os=linux&stage=ALPHA&version=2.4.1"},
        {"+7", 4, "kind=SDD&os=linux&stage=TEST&version="},
        {"3.0.0", 5, "kind=SDD&os=linux&stage=&version=3.0.0"},
        {"3.0.0", -1, "kind=SDD&os=linux&stage=&version=3.0.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        peer.route("GET", "/api/v1/update", {{"status", 204}});
        Updater client(peer);
        QSignalSpy failed(&client.updater, &UpdaterRepository::requestUpdateFailed);
        QSignalSpy available(&client.updater, &UpdaterRepository::updateAvailable);
        // One peer serves all rows and its request list keeps growing, so the count is taken
        // before each check. Exactly one more afterwards means that a check sends a single
        // request.
        const auto before = peer.requests().size();
        client.updater.checkForUpdates(QString::fromLatin1(row.version), row.stage);
        // The 204 ends as a reported failure. Which outcome arrives does not matter here; the wait
        // only makes sure that the request has reached the peer before its list is read.
        ASSERT_TRUE(waitForOne(failed, available));
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().target, std::string("/api/v1/update?") + row.query);
        EXPECT_EQ(requests.back().headers.at("user-agent"), "Sendaro/4.1.0 " + RestApiClient::getUserAgent());
    }
}

TEST(UpdaterRepositoryPeer, EachAnswerOfTheServiceIsAnOfferOrAFailure)
{
    const QByteArray offer =
        R"({"artifactUrl":"https://updates.invalid/dl/setup_4.2.exe","artifactVersion":"4.2.0",)"
        R"("artifactKind":"release","artifactCreatedAt":"2026-05-19T16:26:00.000Z",)"
        R"("artifactNotes":"Fixes"})";
    // A 200 is an offer only if its body is a JSON object with an absolute https package address.
    // Anything else in a 200 is reported as no update, with the status in front of the text. Other
    // keys are optional: a version given as the number 4.2 still makes an offer, but with an empty
    // version.
    struct Row
    {
        const char* name;
        int status;
        QByteArray body;
        bool offered;
        QString failure; // empty: any error text that is not the "no updates" one
    } rows[] = {
        {"the five keys", 200, offer, true, {}},
        {"a number as version",
         200,
         R"({"artifactUrl":"https://updates.invalid/dl/a.exe","artifactVersion":4.2})",
         true,
         {}},
        {"an empty object", 200, "{}", false, "200 - No updates available"},
        {"an empty 200", 200, "", false, "200 - No updates available"},
        {"no content", 204, "", false, "204 - No updates available"},
        {"invalid JSON", 200, "{\"artifactUrl\":", false, "200 - No updates available"},
        {"an array", 200, "[]", false, "200 - No updates available"},
        {"an http package", 200, R"({"artifactUrl":"http://updates.invalid/dl/a.exe"})", false,
         "200 - No updates available"},
        {"a relative package", 200, R"({"artifactUrl":"/dl/a.exe"})", false, "200 - No updates available"},
        {"not found", 404, "not here", false, {}},
        {"server error", 500, "oops", false, {}},
    };
    WebPeer peer(peerOptions());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows use the same method and path, so they rely on the newest route replacing the
        // one before.
        peer.route("GET", "/api/v1/update", {{"status", row.status}, {"body", QString::fromUtf8(row.body)}});
        Updater client(peer);
        QSignalSpy failed(&client.updater, &UpdaterRepository::requestUpdateFailed);
        QSignalSpy available(&client.updater, &UpdaterRepository::updateAvailable);
        client.updater.checkForUpdates(QStringLiteral("4.1.0"), 0);
        ASSERT_TRUE(waitForOne(failed, available));
        // A second outcome would carry nothing that tells it from the first, and nothing
        // follows it: only a bounded wait can show that none comes.
        QTest::qWait(30);
        ASSERT_EQ(failed.size() + available.size(), 1);
        if (row.offered) {
            ASSERT_EQ(available.size(), 1);
            const auto info = available.at(0).at(0).value<UpdaterRepository::UpdateInfo>();
            EXPECT_TRUE(info.url.startsWith(QStringLiteral("https://updates.invalid/dl/")));
            // Two rows are offers, but only this body carries all five keys. The other one must
            // leave its missing or unusable fields empty.
            if (row.body == offer) {
                EXPECT_EQ(info.version, QStringLiteral("4.2.0"));
                EXPECT_EQ(info.kind, QStringLiteral("release"));
                EXPECT_EQ(info.createdAt, QStringLiteral("2026-05-19T16:26:00.000Z"));
                EXPECT_EQ(info.notes, QStringLiteral("Fixes"));
            } else {
                EXPECT_TRUE(info.version.isEmpty());
                EXPECT_TRUE(info.kind.isEmpty());
            }
        } else {
            ASSERT_EQ(failed.size(), 1);
            const QString text = failed.at(0).at(0).toString();
            // For 404 and 500 the exact text is left open. It must only exist and differ from the
            // "no updates" message, so that a broken service is not mistaken for an up-to-date
            // program.
            if (row.failure.isEmpty()) {
                EXPECT_FALSE(text.isEmpty());
                EXPECT_FALSE(text.contains(QStringLiteral("No updates available"))) << text.toStdString();
            } else {
                EXPECT_EQ(text, row.failure);
            }
        }
    }
}

TEST(UpdaterRepositoryPeer, WithoutAServiceAddressNothingIsAsked)
{
    RestApiClient rest;
    UpdaterRepository updater(&rest, nullptr);
    // A new repository starts with the built-in address, so the test has to clear it to reach the
    // unconfigured state.
    EXPECT_EQ(updater.serviceAddress(), UpdaterRepository::buildServiceAddress());
    updater.setServiceAddress(QString());
    QSignalSpy failed(&updater, &UpdaterRepository::requestUpdateFailed);
    updater.checkForUpdates(QStringLiteral("4.1.0"), 0);
    // The failure must not be emitted inside checkForUpdates() itself. It arrives once the event
    // loop runs, which happens in the wait below, so a caller has returned from the call before
    // its handler is entered.
    EXPECT_EQ(failed.size(), 0) << "reported later";
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.size() == 1; }, 30000));
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("Update service not configured"));
}

TEST(UpdaterRepositoryPeer, AnswersAreRoutedByTheirIdsAndOverlappingChecksAreEachReported)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/api/v1/update", {{"status", 204}});
    Updater client(peer);
    QSignalSpy failed(&client.updater, &UpdaterRepository::requestUpdateFailed);
    QSignalSpy available(&client.updater, &UpdaterRepository::updateAvailable);
    QSignalSpy succeeded(&client.updater, &UpdaterRepository::downloadPackageSucceeded);
    QSignalSpy progress(&client.updater, &UpdaterRepository::downloadPackageProgress);
    // Answers of other requests of the same REST client.
    emit client.rest.requestFinished(QStringLiteral("Check_update"), 200, "{}");
    // The ids used here differ from plausible ones by a capital letter, a trailing space or a
    // plural, so the match has to be exact. Had this answer been accepted, its empty object would
    // have shown up as a "no updates" failure.
    emit client.rest.requestFinished(QStringLiteral("check_update "), 200, "{}");
    emit client.rest.errorOccurred(QStringLiteral("other"), QStringLiteral("failed"));
    emit client.rest.downloadedFile(QStringLiteral("download"), QStringLiteral("/tmp/x"));
    emit client.rest.downloadProgress(QStringLiteral("download_updates"), 1, 2);
    EXPECT_EQ(failed.size() + available.size() + succeeded.size() + progress.size(), 0);

    client.updater.checkForUpdates(QStringLiteral("4.1.0"), 0);
    // Started before the first check is answered. Neither may cancel or swallow the other, so two
    // failures are expected, one for each 204.
    client.updater.checkForUpdates(QStringLiteral("4.1.0"), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.size() == 2; }, 30000));
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("204 - No updates available"));
    EXPECT_EQ(failed.at(1).at(0).toString(), QStringLiteral("204 - No updates available"));
}

TEST(UpdaterRepositoryPeer, APackageDownloadReportsItsProgressUnchangedAndItsEnd)
{
    WebPeer peer(peerOptions());
    // The paced body gives the download time to report progress before it ends.
    peer.route("GET", "/dl/setup_4.2.exe", {{"status", 200}, {"body_size", 200000}, {"rate", 1000000}});
    peer.route("GET", "/dl/missing.exe", {{"status", 404}, {"body", "not here"}});
    // The peer has an http and an https listener on different ports; this route leads from the
    // encrypted one to the plain one.
    peer.route(
        "GET", "/dl/moved.exe",
        {{"status", 302}, {"location", QStringLiteral("http://127.0.0.1:%1/dl/a.exe").arg(peer.httpPort())}});
    peer.route("GET", "/dl/a.exe", {{"status", 200}, {"body", "insecure"}});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("new_version.exe"));

    Updater client(peer);
    // Records the REST client's own signal next to the updater's, so that the two can be compared
    // entry by entry.
    QSignalSpy restProgress(&client.rest, &RestApiClient::downloadProgress);
    QSignalSpy progress(&client.updater, &UpdaterRepository::downloadPackageProgress);
    QSignalSpy succeeded(&client.updater, &UpdaterRepository::downloadPackageSucceeded);
    QSignalSpy failed(&client.updater, &UpdaterRepository::requestUpdateFailed);
    client.updater.downloadPackage(base(peer) + QStringLiteral("/dl/setup_4.2.exe"), target);
    ASSERT_TRUE(waitForOne(succeeded, failed));
    // The text of the failure is added to the message only if there is one, since at(0) on an
    // empty spy is out of range.
    ASSERT_EQ(succeeded.size(), 1) << (failed.isEmpty() ? "" : failed.at(0).at(0).toString().toStdString());
    EXPECT_EQ(succeeded.at(0).at(0).toString(), target);
    EXPECT_EQ(QFileInfo(target).size(), 200000);
    // Equal counts can be expected because this REST client has run no other download. Its signal
    // has the request id first, so its numbers are arguments 1 and 2, whereas the updater drops
    // the id and has them at 0 and 1.
    ASSERT_EQ(progress.size(), restProgress.size());
    for (int i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress.at(i).at(0).toLongLong(), restProgress.at(i).at(1).toLongLong());
        EXPECT_EQ(progress.at(i).at(1).toLongLong(), restProgress.at(i).at(2).toLongLong());
    }

    // Failures reach the receiver with their text, and nothing new lies at the target.
    struct Row
    {
        const char* name;
        QString url;
    } rows[] = {{"not found", base(peer) + QStringLiteral("/dl/missing.exe")},
                {"redirected to http", base(peer) + QStringLiteral("/dl/moved.exe")},
                {"an http address", QStringLiteral("http://127.0.0.1:%1/dl/a.exe").arg(peer.httpPort())}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The spies live through all rows and still hold the first download's result. Without
        // clearing them, the wait for one failure and the check for no success would see old
        // entries.
        failed.clear();
        succeeded.clear();
        // Clearing the peer limits the requests examined at the end to those of this row; the
        // routes are set again after it.
        peer.clear();
        peer.route("GET", "/dl/missing.exe", {{"status", 404}, {"body", "not here"}});
        peer.route("GET", "/dl/moved.exe",
                   {{"status", 302},
                    {"location", QStringLiteral("http://127.0.0.1:%1/dl/a.exe").arg(peer.httpPort())}});
        peer.route("GET", "/dl/a.exe", {{"status", 200}, {"body", "insecure"}});
        // A separate name, because the first download already lies at target. It is the same in
        // each row, so a file left behind by one row would also fail the next.
        const QString other = folder.filePath(QStringLiteral("other.exe"));
        client.updater.downloadPackage(row.url, other);
        // Waits for the failure alone: a download that wrongly succeeds runs into the timeout and
        // fails here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return failed.size() == 1; }, 30000));
        EXPECT_EQ(succeeded.size(), 0);
        EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
        EXPECT_FALSE(QFile::exists(other));
        // The redirect has to be stopped before it is followed, and the plain http address before
        // anything is sent. In that last case the list may be empty, and the loop then has nothing
        // to object to.
        for (const webpeer::Request& request : peer.requests())
            EXPECT_NE(request.listener, "http") << "nothing was fetched in the clear";
    }
}

} // namespace
