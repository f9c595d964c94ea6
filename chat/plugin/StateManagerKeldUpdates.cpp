// StateManagerKeld: in-app updates. The update client asks for and fetches a package and then its
// detached signature; only a package that passes the signature check for the version announced
// at its URL is started.
#include "plugin/StateManagerKeld.h"

#include "plugin/SettingsManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QVersionNumber>

#include <spdlog/spdlog.h>

#include <limits>

namespace {

constexpr int betaStage = 2;
constexpr int releaseStage = 0;

// The signature lies beside the package: the URL's path with ".sig" added (a query stays a query).
QString signatureUrl(const QString& aUrl)
{
    QUrl url(aUrl, QUrl::TolerantMode);
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

// Only a newer release than the one running is taken: an older one, however validly signed,
// would bring back the faults it had.
bool isNewerThanRunning(const QString& aVersion)
{
    const QVersionNumber offered = QVersionNumber::fromString(aVersion);
    return !offered.isNull() &&
           QVersionNumber::compare(offered,
                                   QVersionNumber::fromString(QCoreApplication::applicationVersion())) > 0;
}

bool fitsInInt(qlonglong aValue)
{
    return aValue >= std::numeric_limits<int>::min() && aValue <= std::numeric_limits<int>::max();
}

} // namespace

void StateManagerKeld::onCheckForUpdates()
{
    if (!mUpdater)
        return;
    mUpdater->checkForUpdates(QCoreApplication::applicationVersion(),
                              SettingsManager::getInstance()->stage());
}

void StateManagerKeld::onUpdateAvailable(UpdaterRepository::UpdateInfo aUpdateInfo)
{
    spdlog::debug("StateManagerKeld::onUpdateAvailable | {}", aUpdateInfo.kind.toStdString());
    if (!isNewerThanRunning(aUpdateInfo.version)) {
        spdlog::warn("StateManagerKeld::onUpdateAvailable | Version {} is not newer than the running {}: "
                     "no update is offered",
                     aUpdateInfo.version.toStdString(), QCoreApplication::applicationVersion().toStdString());
        return;
    }
    // The version the package at this URL must be signed for when it is downloaded.
    mAnnouncedVersions.insert(aUpdateInfo.url, aUpdateInfo.version);
    const QString createdAt = QDateTime::fromString(aUpdateInfo.createdAt, Qt::ISODateWithMs)
                                  .toLocalTime()
                                  .toString(QStringLiteral("dd MMM yyyy"));
    emit packageAvailable(aUpdateInfo.url, aUpdateInfo.version, createdAt, aUpdateInfo.notes,
                          aUpdateInfo.kind);
}

void StateManagerKeld::onRequestUpdateFailed(QString aError)
{
    if (aError == UpdaterRepository::notConfiguredError()) {
        // A build without an update service checks nothing: that is no failure, said once.
        if (!mUpdateServiceAbsenceLogged)
            spdlog::info("StateManagerKeld::onRequestUpdateFailed | No update service is configured: "
                         "updates are not checked");
        mUpdateServiceAbsenceLogged = true;
    } else {
        spdlog::error("StateManagerKeld::onRequestUpdateFailed");
        spdlog::debug("StateManagerKeld::onRequestUpdateFailed | {}", aError.toStdString());
    }
    // The client reports checks and downloads alike; while a download runs, the failure is its
    // own, and the banner offers the install again.
    if (!mPackageDownloads.isEmpty()) {
        mPackageDownloads.clear();
        emit packageDownloadFailed();
    }
}

void StateManagerKeld::downloadNewPackage(QString aUrl)
{
    spdlog::debug("StateManagerKeld::downloadNewPackage");
    const QString folder = QDir::cleanPath(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/packages"));
    if (!QDir().mkpath(folder)) {
        spdlog::error("StateManagerKeld::downloadNewPackage | Failed to create the path");
        return;
    }
    // The packages are the user's own, whatever the umask.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString fileName = QUrl(aUrl, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
    const QString target = folder + QStringLiteral("/new_version.") + QFileInfo(fileName).suffix();
    if (!mUpdater) {
        spdlog::error("StateManagerKeld::downloadNewPackage | No update client in this build");
        return;
    }
    // A signature left from an earlier download never stands for this package.
    QFile::remove(target + QStringLiteral(".sig"));
    mPackageDownloads.remove(target + QStringLiteral(".sig"));
    mPackageDownloads.insert(target, PackageDownload{target, aUrl, mAnnouncedVersions.value(aUrl), false});
    mUpdater->downloadPackage(aUrl, target);
}

void StateManagerKeld::onDownloadPackageProgress(qlonglong aSent, qlonglong aTotal)
{
    spdlog::debug("StateManagerKeld::onDownloadPackageProgress {}", aSent);
    // Packages beyond 2 GiB: both values are halved together until they fit, so the ratio holds
    // (an unknown total, -1, stays -1).
    while (!fitsInInt(aSent) || !fitsInInt(aTotal)) {
        aSent >>= 1;
        aTotal >>= 1;
    }
    emit packageProgress(int(aSent), int(aTotal));
}

void StateManagerKeld::onDownloadPackageSucceeded(QString aFilePath)
{
    spdlog::debug("StateManagerKeld::onDownloadPackageSucceeded");
    const auto found = mPackageDownloads.constFind(aFilePath);
    if (found == mPackageDownloads.constEnd()) {
        spdlog::error(
            "StateManagerKeld::onDownloadPackageSucceeded | Not a requested download: nothing is started");
        return;
    }
    const PackageDownload download = found.value();
    mPackageDownloads.erase(found);
    if (download.signature) {
        verifyAndStartPackage(download);
        return;
    }
    // The package is complete: its signature comes next, through the same client.
    const QString signaturePath = download.packagePath + QStringLiteral(".sig");
    PackageDownload signature = download;
    signature.signature = true;
    mPackageDownloads.insert(signaturePath, signature);
    if (mUpdater)
        mUpdater->downloadPackage(signatureUrl(download.url), signaturePath);
}

void StateManagerKeld::verifyAndStartPackage(const PackageDownload& aDownload)
{
    QString reason = QStringLiteral("no signature check in this build");
    if (!isNewerThanRunning(aDownload.version))
        reason = QStringLiteral("version \"%1\" is not newer than the running %2")
                     .arg(aDownload.version, QCoreApplication::applicationVersion());
    else if (mPackageVerifier && mPackageVerifier->verify(aDownload.packagePath, aDownload.version, &reason))
        reason.clear();
    // The download is saved as data; only a verified package becomes a program, the user's alone.
    if (reason.isEmpty() &&
        !QFile::setPermissions(aDownload.packagePath,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        reason = QStringLiteral("it cannot be made executable");
    if (!reason.isEmpty()) {
        spdlog::error("StateManagerKeld::onDownloadPackageSucceeded | The package is not started: {}",
                      reason.toStdString());
        emit packageDownloadFailed();
        return;
    }
    if (!mPackageLauncher || !mPackageLauncher(aDownload.packagePath, {QStringLiteral("/SILENT")}, QString()))
        spdlog::error("StateManagerKeld::onDownloadPackageSucceeded | The package could not be started");
}

bool StateManagerKeld::startPackageDetached(const QString& aProgram, const QStringList& aArguments,
                                            const QString& aWorkingDirectory)
{
    return QProcess::startDetached(aProgram, aArguments, aWorkingDirectory);
}

void StateManagerKeld::registerForBeta(bool aSubscribe)
{
    spdlog::debug("StateManagerKeld::registerForBeta");
    SettingsManager::getInstance()->setStage(aSubscribe ? betaStage : releaseStage);
    if (aSubscribe)
        onCheckForUpdates();
}

bool StateManagerKeld::isBetaTester()
{
    SettingsManager* settings = SettingsManager::getInstance();
    if (settings->stage() == betaStage)
        return true;
    // The key older versions kept.
    return settings->getBool(QStringLiteral("beta_tester"), QStringLiteral("LoginData"), false);
}
