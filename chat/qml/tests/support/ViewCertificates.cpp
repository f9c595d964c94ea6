#include "ViewServer.h"

#include "TlsFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cstdio>
#include <stdexcept>

namespace {

// The transport tests' certificates beside the program. The programs of one folder share one set
// (a client reads the CA of the folder, whichever process made it): a set is replaced only when
// older than a day (they are valid for 30), under a lock, each file written whole and renamed.
keldpeer::PeerOptions installCertificates()
{
    static const char* const names[] = {"ca_cert.pem", "client_cert.pem", "client_key.pem", "server_cert.pem",
                                        "server_key.pem"};
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/certs");
    QDir().mkpath(folder);
    QLockFile lock(folder + QStringLiteral("/.install.lock"));
    lock.lock();
    bool fresh = true;
    for (const char* name : names) {
        const QFileInfo info(folder + QLatin1Char('/') + QLatin1String(name));
        fresh =
            fresh && info.exists() && info.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 3600;
    }
    for (const char* name : names) {
        if (fresh)
            break;
        const QString target = folder + QLatin1Char('/') + QLatin1String(name);
        const QString partial = target + QStringLiteral(".part");
        QFile::remove(partial);
        if (!QFile::copy(QString::fromStdString(tlsfixture::file(name)), partial))
            throw std::runtime_error("cannot copy the test certificate " + std::string(name));
        QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        std::rename(partial.toLocal8Bit().constData(), target.toLocal8Bit().constData());
    }
    keldpeer::PeerOptions options;
    options.certificateFile = (folder + QStringLiteral("/server_cert.pem")).toStdString();
    options.privateKeyFile = (folder + QStringLiteral("/server_key.pem")).toStdString();
    options.caFile = (folder + QStringLiteral("/ca_cert.pem")).toStdString();
    return options;
}

} // namespace

ViewServer::ViewServer(int aLongChatMessages) : ViewServer(aLongChatMessages, installCertificates()) {}
