// In-app updates through the real state manager: the announcement on the banner, the package's
// target, its signature fetched after it, and a table of packages of which only the validly
// signed one is started; the progress of large packages; the beta programme.
#include "updates_ai_test_support.h"

#include "codesign_test_support.h"

#include "plugin/SettingsManager.h"
#include "plugin/SystemTrayManager.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

namespace {

using updatestest::environment;
using updatestest::state;

struct Launch
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

class UpdatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugintest::clearStore();
        ASSERT_NE(environment->updater, nullptr) << "the state manager made its update client";
        updater().checks.clear();
        updater().downloads.clear();
        StateManagerKeldTestAccess::forgetDownloads(state());
        StateManagerKeldTestAccess::setVerifier(
            state(), std::make_shared<codesign::Ed25519PackageVerifier>(publisher().publicKey()));
        StateManagerKeldTestAccess::setLauncher(
            state(), [this](const QString& aProgram, const QStringList& aArguments, const QString& aFolder) {
                launches.append({aProgram, aArguments, aFolder});
                return true;
            });
        QDir(packagesFolder()).removeRecursively();
    }
    void TearDown() override { StateManagerKeldTestAccess::setLauncher(state(), nullptr); }

    static updatestest::RecordingUpdater& updater() { return *environment->updater; }
    static const codesigntest::Publisher& publisher()
    {
        static const codesigntest::Publisher key;
        return key;
    }
    static const codesigntest::Publisher& otherPublisher()
    {
        static const codesigntest::Publisher key;
        return key;
    }
    static QString packagesFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
               QStringLiteral("/packages");
    }

    static void offer(const QString& aUrl, const QString& aVersion,
                      const QString& aCreatedAt = QStringLiteral("2026-05-19T16:26:00.000Z"))
    {
        emit updater().updateAvailable(
            {aUrl, aVersion, QStringLiteral("release"), aCreatedAt, QStringLiteral("Fixes and speed")});
    }

    // Asks for the package, and completes its download with the given content.
    static QString fetchPackage(const QString& aUrl, const QByteArray& aContent)
    {
        const qsizetype before = updater().downloads.size();
        state().downloadNewPackage(aUrl);
        if (updater().downloads.size() != before + 1 || updater().downloads.last().url != aUrl) {
            ADD_FAILURE() << "the package was not asked for";
            return {};
        }
        const QString path = updater().downloads.last().path;
        codesigntest::writeFile(path, aContent);
        emit updater().downloadPackageSucceeded(path);
        return path;
    }

    QList<Launch> launches;
};

TEST_F(UpdatesTest, TheAnnouncementReachesTheBannerWithItsLocalDate)
{
    // The test runs in UTC+14, so the day moves.
    struct Row
    {
        const char* createdAt;
        const char* shown;
    } rows[] = {
        {"2026-05-19T16:26:00.000Z", "20 May 2026"},
        {"2026-05-19T09:00:00.000Z", "19 May 2026"},
        {"2026-05-19T16:26:00.000+02:00", "20 May 2026"},
        {"not a date", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.createdAt);
        QSignalSpy available(&state(), &StateManagerKeld::packageAvailable);
        offer(QStringLiteral("https://updates.invalid/dl/setup_4.2.exe"), QStringLiteral("4.2.0"),
              QString::fromLatin1(row.createdAt));
        ASSERT_EQ(available.size(), 1);
        EXPECT_EQ(available.at(0),
                  (QVariantList{QStringLiteral("https://updates.invalid/dl/setup_4.2.exe"),
                                QStringLiteral("4.2.0"), QString::fromLatin1(row.shown),
                                QStringLiteral("Fixes and speed"), QStringLiteral("release")}));
    }
}

// The running version is 4.1.0: only a newer release reaches the banner, compared number by number.
TEST_F(UpdatesTest, OnlyANewerVersionThanTheRunningOneIsOffered)
{
    struct Row
    {
        const char* version;
        bool offered;
    } rows[] = {
        {"4.1.1", true},  {"4.10.0", true},   {"5", true}, {"4.1.0", false}, {"4.1", false},
        {"4.0.9", false}, {"3.99.99", false}, {"", false}, {"new", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        plugintest::LogCapture log;
        QSignalSpy available(&state(), &StateManagerKeld::packageAvailable);
        offer(QStringLiteral("https://updates.invalid/v/setup.exe"), QString::fromLatin1(row.version));
        EXPECT_EQ(available.size(), row.offered ? 1 : 0);
        EXPECT_EQ(log.count("is not newer than the running 4.1.0"), row.offered ? 0 : 1) << log.all();
    }
}

TEST_F(UpdatesTest, TheTargetFollowsTheSuffixOfTheUrlsFileAndItsSignatureComesAfterIt)
{
    struct Row
    {
        const char* url;
        const char* target;
        const char* signatureUrl;
    } rows[] = {
        {"https://updates.invalid/dl/setup_4.2.exe", "new_version.exe",
         "https://updates.invalid/dl/setup_4.2.exe.sig"},
        {"https://updates.invalid/dl/installer", "new_version.", "https://updates.invalid/dl/installer.sig"},
        {"https://updates.invalid/dl/setup%204.2.msi?channel=beta", "new_version.msi",
         "https://updates.invalid/dl/setup%204.2.msi.sig?channel=beta"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        updater().downloads.clear();
        const QString path = fetchPackage(QString::fromLatin1(row.url), "package");
        EXPECT_EQ(path, packagesFolder() + QStringLiteral("/") + QString::fromLatin1(row.target));
        ASSERT_EQ(updater().downloads.size(), 2) << "the signature is fetched once the package is complete";
        EXPECT_EQ(updater().downloads.at(1).url.toStdString(), row.signatureUrl);
        EXPECT_EQ(updater().downloads.at(1).path, path + QStringLiteral(".sig"));
    }
    struct stat folder
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(packagesFolder()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the packages folder is the user's own under umask 022";
    EXPECT_TRUE(launches.isEmpty()) << "no signature arrived";
}

// One package as the download leaves it and what the state manager must do with it.
struct PackageRow
{
    const char* name;
    const char* url;
    const char* announced; // version announced for the URL; null: never announced
    const char* signedFor; // version the signature covers; null: no signature file
    bool byOtherPublisher;
    bool tamperedAfterSigning;
    enum class Check
    {
        TestKey,
        BuildSetting,
        None
    } check;
    bool signatureDownloadFails;
    bool started;
};

TEST_F(UpdatesTest, OnlyAValidlySignedPackageOfTheAnnouncedVersionIsStarted)
{
    using Check = PackageRow::Check;
    const PackageRow rows[] = {
        {"validly signed", "https://updates.invalid/a/setup_4.2.exe", "4.2.0", "4.2.0", false, false,
         Check::TestKey, false, true},
        {"no signature on the server", "https://updates.invalid/b/setup_4.2.exe", "4.2.0", nullptr, false,
         false, Check::TestKey, true, false},
        {"an empty signature", "https://updates.invalid/c/setup_4.2.exe", "4.2.0", nullptr, false, false,
         Check::TestKey, false, false},
        {"tampered", "https://updates.invalid/d/setup_4.2.exe", "4.2.0", "4.2.0", false, true, Check::TestKey,
         false, false},
        {"signed by another key", "https://updates.invalid/e/setup_4.2.exe", "4.2.0", "4.2.0", true, false,
         Check::TestKey, false, false},
        {"signed for another version", "https://updates.invalid/f/setup_4.2.exe", "4.2.1", "4.2.0", false,
         false, Check::TestKey, false, false},
        {"never announced", "https://updates.invalid/g/setup_4.2.exe", nullptr, "4.2.0", false, false,
         Check::TestKey, false, false},
        {"no key in the build", "https://updates.invalid/h/setup_4.2.exe", "4.2.0", "4.2.0", false, false,
         Check::BuildSetting, false, false},
        {"no signature check at all", "https://updates.invalid/i/setup_4.2.exe", "4.2.0", "4.2.0", false,
         false, Check::None, false, false},
        {"an older release validly signed", "https://updates.invalid/j/setup_4.0.exe", "4.0.9", "4.0.9",
         false, false, Check::TestKey, false, false},
        {"the running release validly signed", "https://updates.invalid/k/setup_4.1.exe", "4.1.0", "4.1.0",
         false, false, Check::TestKey, false, false},
    };
    const QByteArray content(100000, 'P');
    for (const PackageRow& row : rows) {
        SCOPED_TRACE(row.name);
        launches.clear();
        if (row.check == Check::BuildSetting)
            StateManagerKeldTestAccess::setVerifier(state(), codesign::buildVerifier());
        else if (row.check == Check::None)
            StateManagerKeldTestAccess::setVerifier(state(), nullptr);
        const QString url = QString::fromLatin1(row.url);
        if (row.announced)
            offer(url, QString::fromLatin1(row.announced));
        plugintest::LogCapture log;
        QSignalSpy failed(&state(), &StateManagerKeld::packageDownloadFailed);
        const QString path = fetchPackage(url, content);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(launches.isEmpty()) << "nothing starts before the signature is in";

        const QString signature = path + QStringLiteral(".sig");
        if (row.signatureDownloadFails) {
            emit updater().requestUpdateFailed(QStringLiteral("404 - Not Found"));
        } else {
            if (row.signedFor)
                (row.byOtherPublisher ? otherPublisher() : publisher())
                    .sign(path, QString::fromLatin1(row.signedFor), signature);
            else
                codesigntest::writeFile(signature, QByteArray());
            if (row.tamperedAfterSigning) {
                QByteArray tampered = content;
                tampered[50000] = 'Q';
                codesigntest::writeFile(path, tampered);
            }
            emit updater().downloadPackageSucceeded(signature);
        }

        // A package that does not start is reported, so the banner offers the install again.
        EXPECT_EQ(failed.size(), row.started ? 0 : 1);
        if (row.started) {
            ASSERT_EQ(launches.size(), 1);
            EXPECT_EQ(launches.at(0).program, path);
            EXPECT_EQ(launches.at(0).arguments, QStringList{QStringLiteral("/SILENT")});
            EXPECT_TRUE(launches.at(0).workingDirectory.isEmpty());
            EXPECT_EQ(log.count("not started"), 0);
        } else {
            EXPECT_TRUE(launches.isEmpty());
            if (row.signatureDownloadFails) {
                EXPECT_EQ(log.count("error StateManagerKeld::onRequestUpdateFailed"), 1);
            } else {
                EXPECT_EQ(
                    log.count(
                        "error StateManagerKeld::onDownloadPackageSucceeded | The package is not started"),
                    1)
                    << log.all();
            }
        }
        StateManagerKeldTestAccess::setVerifier(
            state(), std::make_shared<codesign::Ed25519PackageVerifier>(publisher().publicKey()));
    }
}

TEST_F(UpdatesTest, ACompletedFileThatWasNeverAskedForIsNotStarted)
{
    const QString url = QStringLiteral("https://updates.invalid/dl/setup_4.2.exe");
    offer(url, QStringLiteral("4.2.0"));
    QDir().mkpath(packagesFolder());
    const QString stray = packagesFolder() + QStringLiteral("/other.exe");
    codesigntest::writeFile(stray, "payload");
    publisher().sign(stray, QStringLiteral("4.2.0"));
    plugintest::LogCapture log;
    emit updater().downloadPackageSucceeded(stray + QStringLiteral(".sig"));
    emit updater().downloadPackageSucceeded(stray);
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_EQ(log.count("Not a requested download"), 2);
    EXPECT_EQ(updater().downloads.size(), 0) << "no signature is fetched for it";
}

TEST_F(UpdatesTest, ProgressFitsTheBannersIntsAndKeepsItsRatio)
{
    constexpr qlonglong GiB = 1024LL * 1024 * 1024;
    struct Row
    {
        qlonglong sent;
        qlonglong total;
    } rows[] = {{1000, 2000}, {3 * GiB / 2, 3 * GiB}, {3 * GiB, 3 * GiB}, {0, 3 * GiB},
                {500, -1},    {5 * GiB, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent);
        QSignalSpy progress(&state(), &StateManagerKeld::packageProgress);
        emit updater().downloadPackageProgress(row.sent, row.total);
        ASSERT_EQ(progress.size(), 1);
        const int sent = progress.at(0).at(0).toInt();
        const int total = progress.at(0).at(1).toInt();
        EXPECT_GE(sent, 0);
        if (row.total < 0) {
            EXPECT_EQ(total, -1) << "an unknown total stays unknown";
        } else if (row.total <= std::numeric_limits<int>::max()) {
            EXPECT_EQ(sent, row.sent);
            EXPECT_EQ(total, row.total);
        } else {
            EXPECT_GT(total, 0);
            EXPECT_NEAR(double(sent) / total, double(row.sent) / double(row.total), 1e-6);
        }
    }
}

TEST_F(UpdatesTest, JoiningTheBetaStoresStage2AndChecksLeavingStores0WithoutACheck)
{
    state().registerForBeta(true);
    EXPECT_EQ(QSettings().value(QStringLiteral("Preferences/stage")).toInt(), 2);
    ASSERT_EQ(updater().checks.size(), 1);
    EXPECT_EQ(updater().checks.at(0).version, QStringLiteral("4.1.0"));
    EXPECT_EQ(updater().checks.at(0).stage, 2);
    EXPECT_TRUE(state().isBetaTester());

    state().registerForBeta(false);
    EXPECT_EQ(QSettings().value(QStringLiteral("Preferences/stage")).toInt(), 0);
    EXPECT_EQ(updater().checks.size(), 1);
    EXPECT_FALSE(state().isBetaTester());
}

TEST_F(UpdatesTest, TheOlderBetaKeyAloneMakesABetaTester)
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("LoginData/beta_tester"), true);
    }
    EXPECT_TRUE(state().isBetaTester());
    plugintest::clearStore();
    EXPECT_FALSE(state().isBetaTester());
}

TEST_F(UpdatesTest, TheTraysCheckAsksForThisVersionAndStageAndAFailureShowsNothing)
{
    SettingsManager::getInstance()->setStage(2);
    emit SystemTrayManager::getInstance()->checkUpdates();
    ASSERT_EQ(updater().checks.size(), 1);
    EXPECT_EQ(updater().checks.at(0).version, QStringLiteral("4.1.0"));
    EXPECT_EQ(updater().checks.at(0).stage, 2);

    plugintest::LogCapture log;
    QSignalSpy available(&state(), &StateManagerKeld::packageAvailable);
    QSignalSpy downloadFailed(&state(), &StateManagerKeld::packageDownloadFailed);
    emit updater().requestUpdateFailed(QStringLiteral("204 - No updates available"));
    EXPECT_EQ(available.size(), 0);
    EXPECT_EQ(downloadFailed.size(), 0) << "a check that finds nothing is no failed download";
    EXPECT_EQ(log.count("error StateManagerKeld::onRequestUpdateFailed"), 1);
    EXPECT_EQ(log.count("debug StateManagerKeld::onRequestUpdateFailed | 204 - No updates available"), 1);
}

TEST_F(UpdatesTest, ABuildWithoutAnUpdateServiceSaysSoOnceAsInformation)
{
    plugintest::LogCapture log;
    // Every sign-in checks; the build names no service.
    for (int i = 0; i < 3; ++i)
        emit updater().requestUpdateFailed(UpdaterRepository::notConfiguredError());
    EXPECT_EQ(log.count("error StateManagerKeld::onRequestUpdateFailed"), 0);
    EXPECT_EQ(log.count("info StateManagerKeld::onRequestUpdateFailed | No update service is configured: "
                        "updates are not checked"),
              1);
}

} // namespace
