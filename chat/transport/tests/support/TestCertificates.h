#pragma once
// Test certificates made at test time with the `openssl` command, in a folder of the test's own.
// Nothing here is committed key material: every key is generated afresh for each test run.
//
// TestCertificates::Create(folder) writes (RSA 2048 / SHA-256 unless said, PEM unless named .der):
//   ca_cert.pem, ca_key.pem            the test CA "Talvoro Test CA"
//   server_cert.pem, server_key.pem    CN and SAN localhost / 127.0.0.1, serverAuth, by the CA
//   client_cert.pem, client_key.pem    CN "Talvoro Test Client", clientAuth, by the CA
//   client_key_encrypted.pem           client_key.pem under AES-256 with passphrase()
//   other_key.pem                      a key that belongs to no certificate here
//   expired_cert.pem                   like the server's (server_key.pem), ended yesterday
//   not_yet_valid_cert.pem             like the server's, valid from tomorrow
//   wrong_host_cert.pem                by the CA, server_key.pem, CN and SAN "elsewhere.invalid"
//   client_purpose_server_cert.pem     server_key.pem, by the CA, clientAuth only
//   self_signed_cert.pem               server_key.pem, self-signed localhost
//   foreign_ca_cert.pem                another CA; foreign_server_cert.pem (server_key.pem) by it
//   weak_cert.pem, weak_key.pem        RSA 1024 by the CA: below the TLS security level
//   revoked_cert.pem                   server_key.pem, by the CA, revoked in crl.pem
//   crl.pem                            the CA's CRL; crl_repository/ holds it hashed,
//                                      der_crl_repository/ hashed in DER
//   ca_repository/                     ca_cert.pem hashed for directory lookups
//   ca_cert.der, client_cert.der, client_key.der   DER forms
//   dhparam/dh_2048_1.pem              DH parameters (the ffdhe2048 group)
//
// Threading: plain functions; each test runs them on its own folder.
#include <filesystem>
#include <string>
#include <vector>

namespace transport_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return FPath; }
    // The folder as a base directory text: ends in a separator.
    std::string base() const { return FPath.string() + "/"; }

private:
    std::filesystem::path FPath;
};

// Runs the openssl command with the arguments and extra environment entries ("NAME=value");
// its output goes to openssl.log in aLogFolder, never to the test's output. Throws
// std::runtime_error naming the first arguments when the command fails.
void runOpenssl(const std::vector<std::string>& aArgs, const std::filesystem::path& aLogFolder,
                const std::vector<std::string>& aEnvironment = {});

// Whether this OpenSSL library has the cipher suite of that name (builds may leave some out, the
// finite-field DHE suites among them).
bool libraryOffersCipher(const std::string& aName);

// The TLS 1.2 cipher the tests give the server role: the settings' default,
// DHE-RSA-AES256-GCM-SHA384, where the library has it, else its ECDHE form.
std::string serverCipherOfThisLibrary();

class TestCertificates
{
public:
    // Throws std::runtime_error when a step of the openssl command fails.
    static TestCertificates Create(const std::filesystem::path& aFolder);

    const std::filesystem::path& folder() const { return FFolder; }
    std::string path(const std::string& aName) const { return (FFolder / aName).string(); }
    // Passphrase of client_key_encrypted.pem: random for each run, never to be printed.
    const std::string& passphrase() const { return FPassphrase; }

private:
    std::filesystem::path FFolder;
    std::string FPassphrase;
};

} // namespace transport_test
