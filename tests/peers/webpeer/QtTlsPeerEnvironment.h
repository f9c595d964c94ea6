#pragma once
// For Qt test programs that talk TLS to the web peer: a test environment that makes the
// application object and a temporary folder with test certificates, and adds the test CA to the
// process's default TLS configuration (for this process only; the system's trust store is left
// as it is), and the peer's options with one of those certificates.
#include "TestCertificates.h"
#include "WebPeer.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace webpeer {

class QtTlsPeerEnvironment : public ::testing::Environment
{
public:
    explicit QtTlsPeerEnvironment(std::string aProgram) : mProgram(std::move(aProgram)) { current() = this; }

    void SetUp() override
    {
        mArgv[0] = mProgram.data();
        mApp = std::make_unique<QCoreApplication>(mArgc, mArgv);
        QCoreApplication::setApplicationName(QStringLiteral("Sendaro"));
        QCoreApplication::setApplicationVersion(QStringLiteral("4.1.0"));
        mFolder = std::make_unique<transport_test::TempDir>();
        mCertificates = std::make_unique<transport_test::TestCertificates>(
            transport_test::TestCertificates::Create(mFolder->path()));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QString::fromStdString(mCertificates->path("ca_cert.pem")));
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    void TearDown() override
    {
        mCertificates.reset();
        mFolder.reset();
        mApp.reset();
    }

    // The peer serving aCertificate (signed by the test CA unless a test made another) and the
    // server key.
    static Options peerOptions(const std::string& aCertificate = "server_cert.pem")
    {
        Options options;
        options.certificateFile = current()->mCertificates->path(aCertificate);
        options.keyFile = current()->mCertificates->path("server_key.pem");
        return options;
    }

private:
    static QtTlsPeerEnvironment*& current()
    {
        static QtTlsPeerEnvironment* environment = nullptr;
        return environment;
    }

    std::string mProgram;
    int mArgc = 1;
    char* mArgv[2] = {nullptr, nullptr};
    std::unique_ptr<QCoreApplication> mApp;
    std::unique_ptr<transport_test::TempDir> mFolder;
    std::unique_ptr<transport_test::TestCertificates> mCertificates;
};

} // namespace webpeer
