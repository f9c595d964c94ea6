// The certificate store: the completeness test in process, and the folder choices through the
// probe program, run as a process of its own with a private temporary location (TMPDIR) and, for
// the folder beside the application, copied into a folder of the test's.
#include "common/CertificateStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

namespace {

// The tests treat a folder as complete only when it holds all three names. The same list picks the
// fixtures to extract.
const QStringList kNames = {"ca_cert.pem", "client_cert.pem", "client_key.pem"};

// The text written is a placeholder, not a real certificate, so these files serve only tests that
// look at presence. A failed ASSERT leaves this helper, not the calling test, though the test is
// still marked as failed. Each QFile closes at the end of its round, so the contents are on file
// before a probe starts.
void writeFiles(const QString& aFolder, const QStringList& aNames)
{
    ASSERT_TRUE(QDir().mkpath(aFolder));
    for (const QString& name : aNames) {
        QFile file(aFolder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("installed " + name.toUtf8() + "\n");
    }
}

struct ProbeRun
{
    // Tests read these with at(), which throws for a key the probe did not print, so a missing
    // line fails the test instead of passing as an empty value.
    std::map<QString, QString> values; // "first", "second", "temp", ...
    QString log;                       // the store's log lines
};

// Runs the probe to its end and collects both output channels: standard output becomes the values,
// standard error the log. An empty aPreferred passes no argument at all rather than an empty one.
// The checks inside are EXPECTs because a function that returns a value cannot use ASSERT.
ProbeRun runProbe(const QString& aProgram, const QString& aTmpDir, const QString& aPreferred = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces an inherited TMPDIR in the child's copy of the environment only; the test process
    // keeps its own.
    env.insert("TMPDIR", aTmpDir);
    process.setProcessEnvironment(env);
    process.start(aProgram, aPreferred.isEmpty() ? QStringList{} : QStringList{aPreferred});
    // Also false when the program could not be started, not only after 30 seconds.
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    ProbeRun run;
    run.log = QString::fromLocal8Bit(process.readAllStandardError());
    for (const QString& line : QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n')) {
        // Only the first "=" separates, so "first=/a=b" gives the key "first" and the value
        // "/a=b". A line such as "first=" is kept with an empty value, which the test without any
        // certificates relies on; lines without a key are skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            run.values[line.left(eq)] = line.mid(eq + 1);
    }
    return run;
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readAll(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a root of its own, deleted with its contents afterwards. The probe's temporary
// location is a subfolder of it, so folders a test lays out beside it do not disturb the checks
// that the location stayed empty.
class CertificateStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir mRoot;
    QString tmp() const { return mRoot.filePath("tmp"); }
    void SetUp() override
    {
        ASSERT_TRUE(mRoot.isValid());
        ASSERT_TRUE(QDir().mkpath(tmp()));
    }
};

TEST_F(CertificateStoreTest, AFolderIsCompleteOnlyWithAllThreeFiles)
{
    writeFiles(mRoot.filePath("complete"), kNames);
    writeFiles(mRoot.filePath("no-key"), {"ca_cert.pem", "client_cert.pem"});
    writeFiles(mRoot.filePath("no-ca"), {"client_cert.pem", "client_key.pem"});
    // Besides the partly filled folders, a folder that does not exist and an empty path must both
    // count as incomplete.
    const struct
    {
        QString folder;
        bool complete;
    } cases[] = {
        {mRoot.filePath("complete"), true},
        {mRoot.filePath("no-key"), false},
        {mRoot.filePath("no-ca"), false},
        {mRoot.filePath("missing"), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CertificateStore::hasCertificates(c.folder), c.complete) << c.folder.toStdString();
}

TEST_F(CertificateStoreTest, ACompletePreferredFolderIsUsedAndNothingIsExtracted)
{
    const QString preferred = mRoot.filePath("preferred");
    writeFiles(preferred, kNames);
    const ProbeRun run = runProbe(CERT_PROBE, tmp(), preferred);
    EXPECT_EQ(run.values.at("first"), preferred);
    EXPECT_EQ(run.values.at("second"), preferred);
    EXPECT_TRUE(run.log.contains("Using certificates at")) << run.log.toStdString();
    EXPECT_FALSE(run.log.contains("embedded"));
    // Extraction would have left or needed something below TMPDIR; an empty location backs up what
    // the log says.
    EXPECT_TRUE(QDir(tmp()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(CertificateStoreTest, TheCertsFolderBesideTheApplicationIsUsedWhenComplete)
{
    const QString appFolder = mRoot.filePath("app");
    ASSERT_TRUE(QDir().mkpath(appFolder));
    const QString program = appFolder + "/probe";
    // The program is copied so that "beside the application" means a folder the test controls. The
    // copy keeps the file's permissions and so can be started.
    ASSERT_TRUE(QFile::copy(CERT_PROBE, program));
    writeFiles(appFolder + "/certs", kNames);

    // An incomplete preferred folder falls through to the installation's folder.
    const QString preferred = mRoot.filePath("partial");
    writeFiles(preferred, {"ca_cert.pem"});
    const ProbeRun run = runProbe(program, tmp(), preferred);
    EXPECT_EQ(run.values.at("first"), appFolder + "/certs");
    EXPECT_FALSE(run.log.contains("embedded"));
    EXPECT_TRUE(QDir(tmp()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(CertificateStoreTest, WithoutACompleteFolderTheResourcesAreExtractedOncePrivatelyAndRemovedAtQuit)
{
    // A "certs" folder beside the application that lacks the key does not count.
    const QString appFolder = mRoot.filePath("app");
    // Comes before the copy of the probe: creating "certs" with its parents also creates the
    // application folder, which QFile::copy would not do.
    writeFiles(appFolder + "/certs", {"ca_cert.pem", "client_cert.pem"});
    const QString program = appFolder + "/probe";
    ASSERT_TRUE(QFile::copy(CERT_PROBE, program));

    const ProbeRun run = runProbe(program, tmp());
    const QString temp = run.values.at("temp");
    EXPECT_TRUE(temp.startsWith(tmp() + "/talvoro-certs-probe/")) << temp.toStdString();
    EXPECT_EQ(run.values.at("first"), temp);
    EXPECT_EQ(run.values.at("second"), temp);
    // Two answers but one extraction: the fallback is logged once, and the second answer reuses
    // the copies and gives the same path.
    EXPECT_EQ(run.log.count("Falling back to embedded certificates"), 1) << run.log.toStdString();
    EXPECT_EQ(run.log.count("Using extracted certificates in"), 1);
    EXPECT_EQ(run.log.count("Certificates already extracted"), 1);
    // The folder holds a private key, so both modes shut out group and others. The probe reports
    // them itself, since the folder is gone by the time it has ended.
    EXPECT_EQ(run.values.at("folder_mode"), "700");
    EXPECT_EQ(run.values.at("key_mode"), "600");
    EXPECT_EQ(run.values.at("exists_after_quit"), "0");
    EXPECT_FALSE(QFileInfo::exists(temp));

    const QString last = QFileInfo(temp).fileName();
    EXPECT_FALSE(last.contains('{'));
    // fromString gives a null UUID for text it cannot parse, so this checks the form of the
    // folder's name.
    const QUuid uuid = QUuid::fromString(last);
    EXPECT_FALSE(uuid.isNull());
    // Qt 6.4 does not know version 7 by name: read the version digit itself.
    ASSERT_EQ(last.size(), 36);
    // In the 8-4-4-4-12 layout the third group starts at index 8 + 1 + 4 + 1 = 14, and its first
    // digit is the version. The size check above keeps the index in range.
    EXPECT_EQ(last.at(14), QChar('7'));
}

TEST_F(CertificateStoreTest, EveryProcessHasAFreshTemporaryFolder)
{
    const ProbeRun one = runProbe(CERT_PROBE, tmp());
    const ProbeRun two = runProbe(CERT_PROBE, tmp());
    // A version 7 UUID starts with its time in milliseconds as hexadecimal digits of fixed width,
    // so comparing the names as text compares the times.
    EXPECT_NE(one.values.at("temp"), two.values.at("temp"));
    // Time-ordered: the later process sorts after the earlier one.
    EXPECT_LT(QFileInfo(one.values.at("temp")).fileName(), QFileInfo(two.values.at("temp")).fileName());
}

TEST_F(CertificateStoreTest, TheExtractedCopiesHoldTheResourceBytes)
{
    if (QByteArray(CERT_PROBE_BARE).isEmpty())
        GTEST_SKIP() << "this build embeds its deployment's material";
    // Read the copies before the probe quits: extract in process instead.
    const QString source = QStringLiteral(TEST_FIXTURES);
    for (const QString& name : kNames) {
        // The result is the path of the copy, or an empty string when extraction fails.
        const QString copy = CertificateStore::extractFile(source, name);
        ASSERT_FALSE(copy.isEmpty());
        EXPECT_EQ(readAll(copy), readAll(source + "/" + name));
    }
    // The three separate calls filled one and the same folder, which is complete only now.
    EXPECT_TRUE(CertificateStore::hasCertificates(CertificateStore::tempFolder()));
    // A file the source lacks gives no copy.
    EXPECT_TRUE(CertificateStore::extractFile(source, "missing.pem").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(CertificateStore::tempFolder() + "/missing.pem"));
    // Extraction ran in the test's own process, so the copies are removed here explicitly; the
    // folder must go along with its files.
    CertificateStore::removeExtracted(CertificateStore::tempFolder() + "/ca_cert.pem",
                                      CertificateStore::tempFolder() + "/client_cert.pem",
                                      CertificateStore::tempFolder() + "/client_key.pem");
    EXPECT_FALSE(QFileInfo::exists(CertificateStore::tempFolder()));
}

TEST_F(CertificateStoreTest, NoFolderAndNoEmbeddedFilesGiveAnEmptyResult)
{
    if (QByteArray(CERT_PROBE_BARE).isEmpty())
        GTEST_SKIP() << "this build embeds its deployment's material";
    const ProbeRun run = runProbe(CERT_PROBE_BARE, tmp());
    EXPECT_TRUE(run.values.at("first").isEmpty());
    EXPECT_TRUE(run.values.at("second").isEmpty());
    // Two failures for two answers: a failed extraction is not remembered, and the second request
    // tries again.
    EXPECT_EQ(run.log.count("Failed to extract certificates to temporary location"), 2)
        << run.log.toStdString();
}

} // namespace
