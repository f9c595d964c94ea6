// In-app updates end to end: the real state manager makes its REST client and update client,
// which check the web peer playing the update service over TLS, download the offered package and
// its signature, and hand only a validly signed package to the launcher. Packages are signed by
// Debian's PyNaCl with a key pair made at test time.
#include "plugin_test_support.h"

#include "codesign_test_support.h"

#include "TestCertificates.h"
#include "WebPeer.h"

#include "host/TlApplication.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/SystemTrayManager.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

class StateManagerKeldTestAccess
{
public:
    static UpdaterRepository* updater(StateManagerKeld& aState) { return aState.mUpdater; }
    static void setVerifier(StateManagerKeld& aState,
                            std::shared_ptr<const codesign::PackageVerifier> aVerifier)
    {
        aState.mPackageVerifier = std::move(aVerifier);
    }
    static void setLauncher(StateManagerKeld& aState, StateManagerKeld::PackageLauncher aLauncher)
    {
        aState.mPackageLauncher = std::move(aLauncher);
    }
    static void useRealLauncher(StateManagerKeld& aState)
    {
        aState.mPackageLauncher = &StateManagerKeld::startPackageDetached;
    }
};

namespace {

using transport_test::TempDir;
using transport_test::TestCertificates;
using webpeer::WebPeer;

class Environment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        ::umask(022);
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
        QCoreApplication::setApplicationVersion(QStringLiteral("4.1.0"));
        certificatesFolder = std::make_unique<TempDir>();
        certificates =
            std::make_unique<TestCertificates>(TestCertificates::Create(certificatesFolder->path()));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QString::fromStdString(certificates->path("ca_cert.pem")));
        QSslConfiguration::setDefaultConfiguration(tls);

        const QString base = home() + QStringLiteral("/database");
        ASSERT_TRUE(QDir().mkpath(base));
        thread = std::make_unique<QThread>();
        worker = new DBManager(std::make_shared<SecUtility>(),
                               (base + QStringLiteral("/user.sqlite")).toStdString());
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);
        StateManagerKeld::init(worker);
    }
    void TearDown() override
    {
        thread->quit();
        thread->wait();
        certificates.reset();
        certificatesFolder.reset();
        plugintest::ShellEnvironment<Tl::Application>::TearDown();
    }

    std::unique_ptr<TempDir> certificatesFolder;
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<QThread> thread;
    DBManager* worker = nullptr;
};

Environment* const environment =
    static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

StateManagerKeld& state()
{
    return *StateManagerKeld::getInstance();
}

// The bytes the peer generates for a body of aSize bytes.
QByteArray generatedBody(int aSize)
{
    QByteArray bytes(aSize, Qt::Uninitialized);
    for (int i = 0; i < aSize; ++i)
        bytes[i] = char(i % 256);
    return bytes;
}

// A signature of the publisher over aContent as aVersion, as hexadecimal text.
QString signatureHex(const codesigntest::Publisher& aPublisher, const QByteArray& aContent,
                     const QString& aVersion)
{
    QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("package"));
    codesigntest::writeFile(package, aContent);
    aPublisher.sign(package, aVersion);
    QFile signature(package + QStringLiteral(".sig"));
    if (!signature.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(signature.readAll().toHex());
}

struct Row
{
    const char* name;
    // Routes of the peer for the package and its signature, given its ports.
    std::function<void(WebPeer& aPeer, const QString& aSignedHex)> routes;
    bool offeredOverHttp; // the offer names an http package
    bool started;
};

TEST(UpdateEndToEnd, OnlyACompleteValidlySignedPackageOfferedOverHttpsIsStarted)
{
    constexpr int size = 150000;
    const QString version = QStringLiteral("4.2.0");
    const codesigntest::Publisher publisher;
    const QString signedHex = signatureHex(publisher, generatedBody(size), version);
    ASSERT_EQ(signedHex.size(), 128);

    const auto package = [](WebPeer& aPeer, QJsonObject aRoute) {
        aPeer.route("GET", "/dl/setup_4.2.exe", aRoute);
    };
    const auto signature = [](WebPeer& aPeer, const QString& aHex) {
        aPeer.route("GET", "/dl/setup_4.2.exe.sig", {{"status", 200}, {"body_hex", aHex}});
    };
    const Row rows[] = {
        {"validly signed",
         [&](WebPeer& aPeer, const QString& aHex) {
             package(aPeer, {{"status", 200}, {"body_size", size}});
             signature(aPeer, aHex);
         },
         false, true},
        {"tampered",
         [&](WebPeer& aPeer, const QString& aHex) {
             package(aPeer, {{"status", 200}, {"body_size", size + 1}});
             signature(aPeer, aHex);
         },
         false, false},
        {"unsigned",
         [&](WebPeer& aPeer, const QString&) {
             package(aPeer, {{"status", 200}, {"body_size", size}});
             aPeer.route("GET", "/dl/setup_4.2.exe.sig", {{"status", 404}, {"body", "none"}});
         },
         false, false},
        {"cut short",
         [&](WebPeer& aPeer, const QString& aHex) {
             package(aPeer, {{"status", 200}, {"body_size", size}, {"close_after", size / 2}});
             signature(aPeer, aHex);
         },
         false, false},
        {"redirected to http",
         [&](WebPeer& aPeer, const QString& aHex) {
             package(aPeer,
                     {{"status", 302},
                      {"location",
                       QStringLiteral("http://127.0.0.1:%1/plain/setup_4.2.exe").arg(aPeer.httpPort())}});
             aPeer.route("GET", "/plain/setup_4.2.exe", {{"status", 200}, {"body_size", size}});
             signature(aPeer, aHex);
         },
         false, false},
        {"offered over http",
         [&](WebPeer& aPeer, const QString& aHex) {
             package(aPeer, {{"status", 200}, {"body_size", size}});
             signature(aPeer, aHex);
         },
         true, false},
    };

    QList<QStringList> launches;
    StateManagerKeldTestAccess::setVerifier(
        state(), std::make_shared<codesign::Ed25519PackageVerifier>(publisher.publicKey()));
    StateManagerKeldTestAccess::setLauncher(
        state(), [&](const QString& aProgram, const QStringList& aArguments, const QString& aFolder) {
            launches.append(QStringList{aProgram} + aArguments + QStringList{aFolder});
            return true;
        });
    UpdaterRepository* updater = StateManagerKeldTestAccess::updater(state());
    ASSERT_NE(updater, nullptr);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        webpeer::Options options;
        options.certificateFile = environment->certificates->path("server_cert.pem");
        options.keyFile = environment->certificates->path("server_key.pem");
        WebPeer peer(options);
        updater->setServiceAddress(QStringLiteral("https://127.0.0.1:%1").arg(peer.httpsPort()));
        const QString packageUrl =
            QStringLiteral("%1://127.0.0.1:%2/dl/setup_4.2.exe")
                .arg(row.offeredOverHttp ? QStringLiteral("http") : QStringLiteral("https"))
                .arg(row.offeredOverHttp ? peer.httpPort() : peer.httpsPort());
        const QString offer =
            QStringLiteral(R"({"artifactUrl":"%1","artifactVersion":"%2","artifactKind":"release",)"
                           R"("artifactCreatedAt":"2026-05-19T16:26:00.000Z","artifactNotes":"n"})")
                .arg(packageUrl, version);
        peer.route("GET", "/api/v1/update", {{"status", 200}, {"body", offer}});
        row.routes(peer, signedHex);
        launches.clear();

        plugintest::LogCapture log;
        QSignalSpy available(&state(), &StateManagerKeld::packageAvailable);
        emit SystemTrayManager::getInstance()->checkUpdates();
        const auto failures = [&] {
            return log.count("error StateManagerKeld::onRequestUpdateFailed") +
                   log.count("The package is not started");
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return available.size() == 1 || failures() > 0; }, 30000));
        if (row.offeredOverHttp) {
            EXPECT_EQ(available.size(), 0) << "an http package is no offer";
            EXPECT_EQ(failures(), 1);
            continue;
        }
        ASSERT_EQ(available.size(), 1);
        QSignalSpy downloadFailed(&state(), &StateManagerKeld::packageDownloadFailed);
        state().downloadNewPackage(available.at(0).at(0).toString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !launches.isEmpty() || failures() > 0; }, 30000))
            << log.all();
        // A second launch or a failure after the first outcome has no later event to wait
        // for: only a bounded wait can show that none comes.
        QTest::qWait(100);
        if (row.started) {
            ASSERT_EQ(launches.size(), 1);
            const QString target = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                   QStringLiteral("/packages/new_version.exe");
            EXPECT_EQ(launches.at(0), (QStringList{target, QStringLiteral("/SILENT"), QString()}));
            EXPECT_EQ(failures(), 0);
            EXPECT_EQ(downloadFailed.size(), 0);
        } else {
            EXPECT_TRUE(launches.isEmpty());
            EXPECT_EQ(failures(), 1) << log.all();
            // Cut short, refused or unsigned: the banner is told and offers the install again.
            EXPECT_EQ(downloadFailed.size(), 1);
        }
        for (const webpeer::Request& request : peer.requests())
            EXPECT_NE(request.listener, "http") << "nothing was fetched in the clear";
    }
}

// The package the client saved is started by the real launcher: a validly signed script that
// records its argument beside itself. Saved as data, it becomes a program of the user's alone
// (0700) once its signature verifies.
TEST(UpdateEndToEnd, AValidlySignedPackageRunsThroughTheRealLauncher)
{
    const QString version = QStringLiteral("4.2.0");
    const codesigntest::Publisher publisher;
    const QByteArray script = "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.ran\"\n";
    webpeer::Options options;
    options.certificateFile = environment->certificates->path("server_cert.pem");
    options.keyFile = environment->certificates->path("server_key.pem");
    WebPeer peer(options);
    const QString packageUrl = QStringLiteral("https://127.0.0.1:%1/dl/setup_4.2.sh").arg(peer.httpsPort());
    peer.route(
        "GET", "/api/v1/update",
        {{"status", 200},
         {"body", QStringLiteral(R"({"artifactUrl":"%1","artifactVersion":"%2","artifactKind":"release",)"
                                 R"("artifactCreatedAt":"2026-05-19T16:26:00.000Z","artifactNotes":"n"})")
                      .arg(packageUrl, version)}});
    peer.route("GET", "/dl/setup_4.2.sh",
               {{"status", 200}, {"body_hex", QString::fromLatin1(script.toHex())}});
    peer.route("GET", "/dl/setup_4.2.sh.sig",
               {{"status", 200}, {"body_hex", signatureHex(publisher, script, version)}});
    StateManagerKeldTestAccess::setVerifier(
        state(), std::make_shared<codesign::Ed25519PackageVerifier>(publisher.publicKey()));
    StateManagerKeldTestAccess::useRealLauncher(state());
    UpdaterRepository* updater = StateManagerKeldTestAccess::updater(state());
    ASSERT_NE(updater, nullptr);
    updater->setServiceAddress(QStringLiteral("https://127.0.0.1:%1").arg(peer.httpsPort()));

    const QString target = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                           QStringLiteral("/packages/new_version.sh");
    QFile::remove(target + QStringLiteral(".ran"));
    plugintest::LogCapture log;
    QSignalSpy available(&state(), &StateManagerKeld::packageAvailable);
    emit SystemTrayManager::getInstance()->checkUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return available.size() == 1; }, 30000)) << log.all();
    state().downloadNewPackage(packageUrl);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFileInfo::exists(target + QStringLiteral(".ran")) || log.count("not started") > 0 ||
                   log.count("could not be started") > 0;
        },
        30000))
        << log.all();
    EXPECT_EQ(log.count("could not be started"), 0) << log.all();
    EXPECT_EQ(log.count("not started"), 0) << log.all();
    QFile ran(target + QStringLiteral(".ran"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(ran.fileName()).size() == 7; }, 30000));
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(ran.readAll(), QByteArray("/SILENT"));
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    StateManagerKeldTestAccess::setLauncher(state(), nullptr);
}

} // namespace
