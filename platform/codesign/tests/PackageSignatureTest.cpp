// The package signature check against signatures of an independent Ed25519 (PyNaCl) with a key
// pair made at test time: the format's bytes by hand, then a table of packages that must and
// must not pass.
#include "codesign/PackageSignature.h"
#include "codesign_test_support.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using codesign::Ed25519PackageVerifier;

// Builds the expected bytes from literals instead of the header's constants, so a changed domain
// text or layout fails here even if the signer were changed to match.
TEST(PackageSignatureFormat, SignedBytesAreDomainVersionLengthVersionAndDigest)
{
    const QByteArray digest(64, char(0xAB));
    QByteArray expected("talvoro update package v1");
    // The constructor from a C string stops before the terminator, so the zero byte is added by
    // hand.
    expected.append('\0');
    // Decoded from hex because a C string holding these bytes would end at its first zero.
    expected.append(QByteArray::fromHex("00000006"));
    expected.append("4.2.\xC3\xA9"); // "4.2.é": six UTF-8 bytes for five characters
    expected.append(digest);
    EXPECT_EQ(Ed25519PackageVerifier::signedMessage(QString::fromUtf8("4.2.\xC3\xA9"), digest), expected);
}

TEST(PackageSignatureFormat, FileDigestIsSha512OfTheWholeFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString small = folder.filePath(QStringLiteral("abc"));
    codesigntest::writeFile(small, "abc");
    // FIPS 180-2's SHA-512 vector for "abc".
    EXPECT_EQ(Ed25519PackageVerifier::fileDigest(small).toHex(),
              QByteArray("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"));
    // Larger than one read, so the pieces are joined in order.
    const QString large = folder.filePath(QStringLiteral("large"));
    // With fileDigest's 65536-byte buffer this takes three full pieces and a last one of 3392
    // bytes.
    codesigntest::writeFile(large, QByteArray(200000, 'a'));
    EXPECT_EQ(Ed25519PackageVerifier::fileDigest(large).size(), 64);
    EXPECT_NE(Ed25519PackageVerifier::fileDigest(large), Ed25519PackageVerifier::fileDigest(small));
    EXPECT_TRUE(Ed25519PackageVerifier::fileDigest(folder.filePath(QStringLiteral("missing"))).isEmpty());
}

// One package as the download leaves it, and what the check must say of it.
struct PackageCase
{
    const char* name;
    // Runs after the package is written and before the check. It signs, alters or leaves alone the
    // package and its ".sig" file.
    std::function<void(const codesigntest::Publisher& aPublisher, const codesigntest::Publisher& aOther,
                       const QString& aPackage)>
        prepare;
    bool trustedKey; // the verifier holds the publisher's key (otherwise none)
    // Passed to verify; it may differ from the version that prepare signed.
    QString checkedVersion;
    bool accepted;
};

QByteArray packageBytes()
{
    QByteArray bytes;
    // The pattern repeats every 251 bytes, which does not divide 65536, so successive read pieces
    // differ and a repeated or swapped piece would change the digest.
    for (int i = 0; i < 150000; ++i)
        bytes.append(char(i * 31 % 251));
    return bytes;
}

// Flips the lowest bit of one byte, so the content surely changes while the size stays the same. A
// failed ASSERT leaves only this helper, not the test that called it.
void flipByte(const QString& aPath, qint64 aOffset)
{
    QFile file(aPath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray content = file.readAll();
    content[aOffset] = char(content[aOffset] ^ 0x01);
    // readAll left the position at the end; without the seek the content would be written a second
    // time behind the first.
    file.seek(0);
    file.write(content);
}

void truncateFile(const QString& aPath, qint64 aSize)
{
    QFile file(aPath);
    ASSERT_TRUE(file.resize(aSize));
}

TEST(PackageSignatureCheck, OnlyACompletePackageSignedByThePublisherForItsVersionPasses)
{
    // Each Publisher runs the external key generator, so the two pairs are made once and shared by
    // all rows.
    const codesigntest::Publisher publisher;
    const codesigntest::Publisher other;
    const QString announced = QStringLiteral("4.2.0");
    const auto signedAs = [](const QString& aVersion) {
        // Captures the version by value, because the returned function runs after signedAs has
        // ended and its reference parameter is gone.
        return [aVersion](const codesigntest::Publisher& aPublisher, const codesigntest::Publisher&,
                          const QString& aPackage) { aPublisher.sign(aPackage, aVersion); };
    };
    const PackageCase cases[] = {
        {"validly signed", signedAs(announced), true, announced, true},
        {"unsigned", [](auto&, auto&, const QString&) {}, true, announced, false},
        {"tampered after signing",
         [&](const codesigntest::Publisher& aPublisher, auto&, const QString& aPackage) {
             aPublisher.sign(aPackage, announced);
             // Offset 70000 lies past the first 65536-byte piece, so this row fails if only the
             // first read is hashed.
             flipByte(aPackage, 70000);
         },
         true, announced, false},
        {"cut short after signing",
         [&](const codesigntest::Publisher& aPublisher, auto&, const QString& aPackage) {
             aPublisher.sign(aPackage, announced);
             // Cuts exactly at the end of the first read piece, leaving a file that still reads
             // without error but has another digest.
             truncateFile(aPackage, 65536);
         },
         true, announced, false},
        {"signed by another key",
         [&](auto&, const codesigntest::Publisher& aOther, const QString& aPackage) {
             aOther.sign(aPackage, announced);
         },
         true, announced, false},
        {"signed for another version", signedAs(QStringLiteral("4.1.9")), true, announced, false},
        {"signed for a version that only starts alike", signedAs(QStringLiteral("4.2.0.1")), true, announced,
         false},
        {"signed under another domain text",
         [&](const codesigntest::Publisher& aPublisher, auto&, const QString& aPackage) {
             // The empty QString keeps the default ".sig" path, so only the domain text differs
             // from a valid signature.
             aPublisher.sign(aPackage, announced, QString(), QStringLiteral("some other document"));
         },
         true, announced, false},
        {"signature altered",
         [&](const codesigntest::Publisher& aPublisher, auto&, const QString& aPackage) {
             aPublisher.sign(aPackage, announced);
             // Changes a byte but not the length, so the refusal must come from the signature
             // calculation and not from the size check.
             flipByte(aPackage + QStringLiteral(".sig"), 10);
         },
         true, announced, false},
        {"signature cut short",
         [&](const codesigntest::Publisher& aPublisher, auto&, const QString& aPackage) {
             aPublisher.sign(aPackage, announced);
             truncateFile(aPackage + QStringLiteral(".sig"), 63);
         },
         true, announced, false},
        {"signature followed by more bytes",
         [&](const codesigntest::Publisher& aPublisher, auto&, const QString& aPackage) {
             aPublisher.sign(aPackage, announced);
             QFile signature(aPackage + QStringLiteral(".sig"));
             ASSERT_TRUE(signature.open(QIODevice::Append));
             // Makes the file 65 bytes long, and verify reads up to 65, so it sees the extra one.
             // The byte reaches the disk when the QFile is destroyed at the end of this function,
             // before the check.
             signature.write("x");
         },
         true, announced, false},
        {"no announced version", signedAs(QString()), true, QString(), false},
        {"no trusted key", signedAs(announced), false, announced, false},
    };
    for (const PackageCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh folder for each row keeps a ".sig" file of an earlier row from being found,
        // which the unsigned row depends on.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString package = folder.filePath(QStringLiteral("new_version.exe"));
        codesigntest::writeFile(package, packageBytes());
        row.prepare(publisher, other, package);
        const Ed25519PackageVerifier verifier(row.trustedKey ? publisher.publicKey() : QByteArray());
        QString reason;
        EXPECT_EQ(verifier.verify(package, row.checkedVersion, &reason), row.accepted)
            << reason.toStdString();
        // Ties the text to the verdict in both directions: a refusal must give a reason and an
        // accepted package must leave it empty.
        EXPECT_EQ(reason.isEmpty(), row.accepted) << "a refusal says why";
    }
}

TEST(PackageSignatureCheck, ThisBuildWithoutAConfiguredKeyRefusesEveryPackage)
{
    // The key pair is new, so a build with a configured key refuses this package as well, because
    // the signature is not from that key. The refusal is therefore expected in any build, and the
    // exact text is compared only when no key is configured.
    const codesigntest::Publisher publisher;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString package = folder.filePath(QStringLiteral("new_version.exe"));
    codesigntest::writeFile(package, packageBytes());
    publisher.sign(package, QStringLiteral("4.2.0"));
    QString reason;
    EXPECT_FALSE(codesign::buildVerifier()->verify(package, QStringLiteral("4.2.0"), &reason));
    if (codesign::buildTrustedPublicKey().isEmpty()) {
        EXPECT_EQ(reason.toStdString(), "no trusted publisher key in this build");
    }
}

} // namespace
