/*
 * Decides whether an update package is accepted, by checking its detached Ed25519 signature with
 * the configured public key. The check runs from cheap steps to costly ones: key length, version,
 * library start, signature file, and only then the digest of the whole package. The digest and the
 * version are joined into one message, so the signature covers both. The first step that fails
 * ends the check with its reason.
 */
#include "codesign/PackageSignature.h"

#include <QFile>

#include <sodium.h>

#include <utility>

#ifndef TALVORO_UPDATE_SIGNING_KEY
#define TALVORO_UPDATE_SIGNING_KEY ""
#endif

namespace codesign {

namespace {

void setReason(QString* aReason, const QString& aText)
{
    // A caller that needs only the verdict may pass null.
    if (aReason)
        *aReason = aText;
}

} // namespace

Ed25519PackageVerifier::Ed25519PackageVerifier(QByteArray aPublicKey) : mPublicKey(std::move(aPublicKey)) {}

QByteArray Ed25519PackageVerifier::signedMessage(const QString& aVersion, const QByteArray& aPackageDigest)
{
    const QByteArray version = aVersion.toUtf8();
    // The length counts UTF-8 bytes, not characters, and fixes where the version ends and the
    // digest begins. For "4.2.0" the message is 26 + 4 + 5 + 64 = 99 bytes.
    const auto length = quint32(version.size());
    QByteArray message(packageSignatureDomain, sizeof(packageSignatureDomain)); // with its zero byte
    // Shifting gives the same byte order on every host: 5 becomes 00 00 00 05.
    message.append(char((length >> 24) & 0xFF));
    message.append(char((length >> 16) & 0xFF));
    message.append(char((length >> 8) & 0xFF));
    message.append(char(length & 0xFF));
    message.append(version);
    message.append(aPackageDigest);
    return message;
}

QByteArray Ed25519PackageVerifier::fileDigest(const QString& aPath)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        // A read error must not end the loop like the end of the file does, or the digest of a
        // partial file would be returned.
        if (read < 0)
            return {};
        if (read == 0)
            break;
        crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()),
                                  static_cast<unsigned long long>(read));
    }
    QByteArray digest(crypto_hash_sha512_BYTES, Qt::Uninitialized);
    crypto_hash_sha512_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

bool Ed25519PackageVerifier::verify(const QString& aPackagePath, const QString& aVersion,
                                    QString* aReason) const
{
    // libsodium takes the key as a bare pointer and reads 32 bytes, so the length has to be
    // checked before the call.
    if (mPublicKey.size() != publicKeySize) {
        setReason(aReason, QStringLiteral("no trusted publisher key in this build"));
        return false;
    }
    // Without this, a signature made for an empty version would match an empty announcement.
    if (aVersion.isEmpty()) {
        setReason(aReason, QStringLiteral("no announced version for this package"));
        return false;
    }
    // Returns 1 when the library is already started, so only a negative result is a failure and
    // repeated calls are fine.
    if (sodium_init() < 0) {
        setReason(aReason, QStringLiteral("the signature library cannot start"));
        return false;
    }
    QFile signatureFile(aPackagePath + QStringLiteral(".sig"));
    if (!signatureFile.open(QIODevice::ReadOnly)) {
        setReason(aReason, QStringLiteral("no signature"));
        return false;
    }
    // One byte more than a signature tells a longer file from a valid one without reading it all.
    const QByteArray signature = signatureFile.read(signatureSize + 1);
    if (signature.size() != signatureSize) {
        setReason(aReason, QStringLiteral("the signature is malformed"));
        return false;
    }
    const QByteArray digest = fileDigest(aPackagePath);
    // fileDigest reports failure as an empty array, which this length test catches.
    if (digest.size() != packageDigestSize) {
        setReason(aReason, QStringLiteral("the package cannot be read"));
        return false;
    }
    const QByteArray message = signedMessage(aVersion, digest);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(message.constData()),
                                    static_cast<unsigned long long>(message.size()),
                                    reinterpret_cast<const unsigned char*>(mPublicKey.constData())) != 0) {
        setReason(aReason, QStringLiteral("the signature does not match the package, its version or the "
                                          "trusted publisher"));
        return false;
    }
    // aReason is left untouched on success, so a text from an earlier call stays in it.
    return true;
}

QByteArray buildTrustedPublicKey()
{
    // The build setting holds the key as 64 hexadecimal digits; the configuration refuses others.
    return QByteArray::fromHex(QByteArrayLiteral(TALVORO_UPDATE_SIGNING_KEY));
}

// Makes a new verifier on each call; 64 digits decode to the 32 bytes that verify demands.
std::shared_ptr<const PackageVerifier> buildVerifier()
{
    return std::make_shared<Ed25519PackageVerifier>(buildTrustedPublicKey());
}

} // namespace codesign
