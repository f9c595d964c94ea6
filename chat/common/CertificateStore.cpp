/*
 * Picks the folder the client's TLS files are read from and fills one itself when no other serves.
 * certificatePaths() takes the preferred folder or the one beside the application only if it is
 * complete; otherwise it copies the embedded files into the temporary folder and arranges their
 * removal at quit. The folder's path and the extracted flag are shared by the whole process, so
 * later fallbacks return the same folder without copying again. The application name has to be set
 * before the first use, because it becomes part of the fixed path.
 */
#include "common/CertificateStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUuid>

#include <array>
#include <cstdint>

Q_LOGGING_CATEGORY(lcCertificates, "zev.qt.certs", QtDebugMsg)

namespace {

// A folder needs the execute right as well, or its owner could not reach the files inside.
constexpr QFile::Permissions kOwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// Set once a full extraction succeeded; read and written on the main thread only.
bool gExtracted = false;

// A version 7 UUID: 48 bits of Unix time in milliseconds, then random bits, with the version and
// variant fields set (Qt 6.4 has no generator of its own for it).
QUuid timeOrderedUuid()
{
    std::array<std::uint8_t, 16> bytes{};
    const auto now = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    // The highest byte goes first (shift 40 for i = 0, shift 0 for i = 5), so later ids sort after
    // earlier ones.
    for (int i = 0; i < 6; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(now >> (8 * (5 - i)));
    QRandomGenerator* random = QRandomGenerator::system();
    for (std::size_t i = 6; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(random->generate());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x70);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Makes aPath and its missing parents; each folder made here is private to the user, since the
// last one receives a private key.
bool makePrivatePath(const QString& aPath)
{
    // Cleaning drops a trailing slash, with which path() below would return the folder itself
    // instead of its parent.
    const QString clean = QDir::cleanPath(aPath);
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    // The recursion ends at the first existing folder, or at a path that is its own parent.
    if (parent != clean && !makePrivatePath(parent))
        return false;
    if (QDir().mkdir(clean, kOwnerOnlyFolder))
        return true;
    return QFileInfo(clean).isDir(); // made by another thread in between
}

} // namespace

QString CertificateStore::tempFolder()
{
    // A function-local static is initialised once, whichever thread asks first.
    static const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/" +
                                  QCoreApplication::applicationName() + "/" +
                                  timeOrderedUuid().toString(QUuid::WithoutBraces);
    return folder;
}

bool CertificateStore::hasCertificates(const QString& aFolder)
{
    const QDir folder(aFolder);
    // An empty path makes QDir stand for the current directory, which exists, so it is refused
    // explicitly.
    if (aFolder.isEmpty() || !folder.exists())
        return false;
    for (const char* name : {CaFile, CertFile, KeyFile}) {
        if (!QFileInfo::exists(folder.filePath(QString::fromLatin1(name))))
            return false;
    }
    return true;
}

QString CertificateStore::extractFile(const QString& aResourceFolder, const QString& aFileName)
{
    if (!makePrivatePath(tempFolder()))
        return {};
    const QString targetPath = tempFolder() + "/" + aFileName;
    if (!makePrivatePath(QFileInfo(targetPath).path()))
        return {};

    QFile target(targetPath);
    // The rights are given with the open, so a newly created key file is not readable by others
    // even for a moment.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnlyFile))
        return {};
    QFile source(aResourceFolder + "/" + aFileName);
    if (!source.open(QIODevice::ReadOnly)) {
        target.close();
        target.remove(); // no empty stand-in for a file the resources lack
        return {};
    }
    const QByteArray bytes = source.readAll();
    // The flush brings a full disk to light here, while the failure can still be reported.
    if (target.write(bytes) != bytes.size() || !target.flush()) {
        qCCritical(lcCertificates) << "Fail to store" << targetPath;
        source.close();
        target.close();
        return {};
    }
    source.close();
    target.close();
    return targetPath;
}

void CertificateStore::removeExtracted(const QString& aCaPath, const QString& aCertPath,
                                       const QString& aKeyPath)
{
    // Each failure is only logged and the next step still runs, so one stuck file does not keep
    // the others in place.
    if (!QFile::remove(aCaPath))
        qCWarning(lcCertificates) << "Fail to remove ca file";
    if (!QFile::remove(aCertPath))
        qCWarning(lcCertificates) << "Fail to remove cert file";
    if (!QFile::remove(aKeyPath))
        qCWarning(lcCertificates) << "Fail to remove key file";
    if (!QDir(tempFolder()).removeRecursively())
        qCWarning(lcCertificates) << "Fail to remove temp cert dir";
}

QString CertificateStore::certificatePaths(const QString& aPreferred)
{
    if (!aPreferred.isEmpty() && hasCertificates(aPreferred)) {
        qCDebug(lcCertificates) << "Using certificates at" << aPreferred;
        return aPreferred;
    }
    const QString besideApplication = QCoreApplication::applicationDirPath() + "/certs";
    if (hasCertificates(besideApplication)) {
        qCDebug(lcCertificates) << "Using certificates at" << besideApplication;
        return besideApplication;
    }
    // The two fixed folders are checked again on each call and come first even after an
    // extraction.
    if (gExtracted) {
        qCDebug(lcCertificates) << "Certificates already extracted";
        return tempFolder();
    }

    qCDebug(lcCertificates) << "Falling back to embedded certificates";
    const QString resources = QString::fromLatin1(ResourceFolder);
    const QString caPath = extractFile(resources, QString::fromLatin1(CaFile));
    const QString certPath = extractFile(resources, QString::fromLatin1(CertFile));
    const QString keyPath = extractFile(resources, QString::fromLatin1(KeyFile));
    if (!caPath.isEmpty() && !certPath.isEmpty() && !keyPath.isEmpty() && hasCertificates(tempFolder())) {
        qCDebug(lcCertificates) << "Using extracted certificates in" << QFileInfo(caPath).path();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The direct connection runs the clean-up while the signal is being emitted, without
            // relying on an event loop that is about to end. The paths are captured by value
            // because they are locals.
            QObject::connect(
                app, &QCoreApplication::aboutToQuit, app,
                [caPath, certPath, keyPath] { removeExtracted(caPath, certPath, keyPath); },
                Qt::DirectConnection);
        }
        // Set only after success, so a failed extraction is tried again on the next call and the
        // clean-up is connected just once.
        gExtracted = true;
        return tempFolder();
    }
    qCCritical(lcCertificates) << "Failed to extract certificates to temporary location";
    return {};
}
