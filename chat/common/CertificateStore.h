#pragma once
// Finds the folder that holds the client's TLS files ("ca_cert.pem", "client_cert.pem",
// "client_key.pem") for the transport: a folder the caller prefers, the installation's "certs"
// folder beside the application, or, last, a private temporary copy of the files carried in the
// Qt resource folder ":/zev_qt/certificates" (filled at build time from the deployment's
// material, see the TALVORO_CERTIFICATE_DIR option; an ordinary build carries none).
//
// One store per process: the temporary folder's path is fixed on first use (thread-safe); the
// extracted flag and the clean-up at quit belong to the main thread, where the engine bridge asks
// while it is constructed. The temporary copy is removed when the application quits.
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcCertificates)

class CertificateStore
{
public:
    static constexpr const char* ResourceFolder = ":/zev_qt/certificates";
    static constexpr const char* CaFile = "ca_cert.pem";
    static constexpr const char* CertFile = "client_cert.pem";
    static constexpr const char* KeyFile = "client_key.pem";

    // The folder to use; empty when none could be provided (the transport then refuses TLS).
    static QString certificatePaths(const QString& aPreferred);
    // This process's temporary folder: the temporary location, the application name and a
    // time-ordered UUID (version 7) without braces.
    static QString tempFolder();
    // True when the folder exists and holds all three files.
    static bool hasCertificates(const QString& aFolder);
    // Copies aResourceFolder/aFileName into the temporary folder (made private to the user);
    // the copy's path, or an empty text on failure.
    static QString extractFile(const QString& aResourceFolder, const QString& aFileName);
    // The clean-up at quit: the three copies, then the temporary folder with all it holds.
    static void removeExtracted(const QString& aCaPath, const QString& aCertPath, const QString& aKeyPath);

private:
    CertificateStore() = delete;
};
