#pragma once
// The certificate material of the shell's TLS tests. The engine bridge reads its files from
// "certs" beside the program, a folder every test process of this directory shares; so they share
// one set too: the first process installs its own (the transport tests' CA, client and server
// files), later ones use it while it is fresh. A set is replaced only when older than a day (the
// certificates are valid for 30), under a lock, each file written whole and renamed into place.
#include "KeldPeer.h"
#include "TlsFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>

namespace shelltest {

// Needs the application object (without it the program's folder is not known).
inline QString certificateFolder()
{
    EXPECT_NE(QCoreApplication::instance(), nullptr);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/certs");
}

// Installs the shared set when needed and gives the server's options that match it.
inline keldpeer::PeerOptions sharedCertificates()
{
    static const char* const names[] = {"ca_cert.pem", "client_cert.pem", "client_key.pem", "server_cert.pem",
                                        "server_key.pem"};
    const QString folder = certificateFolder();
    EXPECT_TRUE(QDir().mkpath(folder));
    QLockFile lock(folder + QStringLiteral("/.install.lock"));
    EXPECT_TRUE(lock.lock());
    bool fresh = true;
    for (const char* name : names) {
        const QFileInfo info(folder + '/' + QLatin1String(name));
        fresh =
            fresh && info.exists() && info.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 3600;
    }
    if (!fresh) {
        for (const char* name : names) {
            const QString target = folder + '/' + QLatin1String(name);
            const QString partial = target + QStringLiteral(".part");
            QFile::remove(partial);
            EXPECT_TRUE(QFile::copy(QString::fromStdString(tlsfixture::file(name)), partial)) << name;
            EXPECT_TRUE(QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            EXPECT_EQ(::rename(partial.toLocal8Bit().constData(), target.toLocal8Bit().constData()), 0)
                << name;
        }
    }
    keldpeer::PeerOptions options;
    options.certificateFile = (folder + QStringLiteral("/server_cert.pem")).toStdString();
    options.privateKeyFile = (folder + QStringLiteral("/server_key.pem")).toStdString();
    options.caFile = (folder + QStringLiteral("/ca_cert.pem")).toStdString();
    return options;
}

} // namespace shelltest
