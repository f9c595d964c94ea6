#pragma once
// The check an update package passes before the client starts it: what the platform's
// code-signature check does on Windows, done here with a detached Ed25519 signature (libsodium)
// from the update packages' publisher (see README.md).
//
// Threading: no shared state; a verifier is immutable once made and may be used from any thread.
#include <QByteArray>
#include <QString>

#include <memory>

namespace codesign {

// Binds a signature to update packages of this client, so that no other signed text of the same
// publisher passes for one.
inline constexpr char packageSignatureDomain[] = "talvoro update package v1";
// A detached Ed25519 signature, raw bytes.
inline constexpr int signatureSize = 64;
inline constexpr int publicKeySize = 32;
inline constexpr int packageDigestSize = 64;

// Every check a package must pass before it may run. A platform may add its own behind this.
class PackageVerifier
{
public:
    virtual ~PackageVerifier() = default;

    // True only when the package at aPackagePath is the release announced as aVersion and comes
    // from the trusted publisher. Otherwise false, with the reason in aReason (never key material).
    virtual bool verify(const QString& aPackagePath, const QString& aVersion, QString* aReason) const = 0;
};

// The package's signature is the file aPackagePath + ".sig": the 64 bytes of an Ed25519
// signature over signedMessage(aVersion, SHA-512 of the package).
class Ed25519PackageVerifier : public PackageVerifier
{
public:
    // aPublicKey: the publisher's 32-byte key. Any other length (none configured) makes a
    // verifier that refuses every package.
    explicit Ed25519PackageVerifier(QByteArray aPublicKey);

    bool verify(const QString& aPackagePath, const QString& aVersion, QString* aReason) const override;

    // The signed bytes: the domain text and its terminating zero byte, the version's UTF-8 length
    // as 32-bit big-endian, the version's UTF-8 bytes, then the 64-byte SHA-512 of the package.
    static QByteArray signedMessage(const QString& aVersion, const QByteArray& aPackageDigest);
    // The SHA-512 of a file, read in pieces; empty when it cannot be read.
    static QByteArray fileDigest(const QString& aPath);

private:
    QByteArray mPublicKey;
};

// The trusted key this build was configured with (a build setting); empty when none was given.
QByteArray buildTrustedPublicKey();
// The verifier of this build: the publisher's key from the build setting. A build without one
// refuses every package.
std::shared_ptr<const PackageVerifier> buildVerifier();

} // namespace codesign
