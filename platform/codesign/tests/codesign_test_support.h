#pragma once
// A package publisher for tests: a key pair made at test time by Debian's PyNaCl, and signatures
// of that key written by the independent signer (sign_package.py), never by our own code.
// Needs CODESIGN_TEST_PYTHON and CODESIGN_TEST_SIGNER defined by the build.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace codesigntest {

class Publisher
{
public:
    Publisher()
    {
        const QList<QByteArray> parts = run({QStringLiteral("keygen")}).trimmed().split(' ');
        if (parts.size() != 2)
            throw std::runtime_error("sign_package.py keygen gave no key pair");
        mSeed = QString::fromLatin1(parts.at(0));
        mPublicKey = QByteArray::fromHex(parts.at(1));
    }

    QByteArray publicKey() const { return mPublicKey; }

    // Writes the signature of the package as aVersion to aOut (by default the package's ".sig").
    void sign(const QString& aPackage, const QString& aVersion, const QString& aOut = QString(),
              const QString& aDomain = QString()) const
    {
        QStringList arguments{QStringLiteral("sign"), mSeed, aPackage, aVersion};
        if (!aOut.isEmpty())
            arguments << QStringLiteral("--out") << aOut;
        if (!aDomain.isEmpty())
            arguments << QStringLiteral("--domain") << aDomain;
        run(arguments);
    }

private:
    static QByteArray run(const QStringList& aArguments)
    {
        QProcess signer;
        signer.start(QStringLiteral(CODESIGN_TEST_PYTHON),
                     QStringList{QStringLiteral(CODESIGN_TEST_SIGNER)} + aArguments);
        if (!signer.waitForFinished(60000) || signer.exitStatus() != QProcess::NormalExit ||
            signer.exitCode() != 0)
            throw std::runtime_error("sign_package.py failed: " +
                                     signer.readAllStandardError().toStdString());
        return signer.readAllStandardOutput();
    }

    QString mSeed;
    QByteArray mPublicKey;
};

inline void writeFile(const QString& aPath, const QByteArray& aContent)
{
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(aContent) != aContent.size())
        throw std::runtime_error("cannot write " + aPath.toStdString());
}

} // namespace codesigntest
