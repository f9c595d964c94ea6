// The secure storage over a real settings store and a real key file in a private home, the
// database keys it generates, the attachment crypto's stubs and configured key, and the clipboard
// helper without a GUI application.
#include "plugin/ClipboardHelper.h"
#include "plugin/CryptoManager.h"
#include "plugin/SecUtility.h"
#include "plugin_test_support.h"

#include "dataprotection/DataProtection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using plugintest::LogCapture;

namespace {

// The initializer registers the environment before main runs, and googletest then owns and deletes
// it. The variable exists only so that the call happens.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new plugintest::ShellEnvironment<QCoreApplication>);

// Reads the raw settings entry past SecUtility, so the cases can compare what is stored with what
// loadSecret returns. The default QSettings finds its store through the application's names, so
// the application object must be set up first.
QString storedText(const QString& aKey)
{
    return QSettings().value(QStringLiteral("LoginData/") + aKey).toString();
}

class SecUtilityTest : public ::testing::Test
{
protected:
    void SetUp() override { plugintest::clearStore(); }
    // The permissions are restored here as well, because a failed assertion in the case that opens
    // the key file to others would leave it unusable for the cases after it.
    void TearDown() override
    {
        QFile::setPermissions(QString::fromStdString(dataprotection::keyFilePath()),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        plugintest::clearStore();
    }

    SecUtility mSecrets;
};

TEST_F(SecUtilityTest, SavedSecretIsStoredProtectedAndLoadsBack)
{
    const std::string key = SecUtilityBase::generateCipherToken();
    ASSERT_TRUE(mSecrets.saveSecret("cipher_token", key));
    EXPECT_TRUE(mSecrets.containsSecret("cipher_token"));
    EXPECT_TRUE(mSecrets.loadSecret("cipher_token") == key);

    // The stored text must be padded Base64, so its length is a multiple of four. The key must not
    // appear in the text or in its decoded bytes, which rules out a value that was merely encoded.
    const QString text = storedText(QStringLiteral("cipher_token"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$")).match(text).hasMatch());
    EXPECT_EQ(text.size() % 4, 0);
    EXPECT_NE(text.toStdString(), key);
    EXPECT_FALSE(text.contains(QString::fromStdString(key)));
    EXPECT_FALSE(QByteArray::fromBase64(text.toLatin1()).contains(QByteArray::fromStdString(key)));

    // Through the database worker's interface.
    const SecretStore& store = mSecrets;
    EXPECT_TRUE(store.containsSecret("cipher_token"));
    EXPECT_TRUE(store.loadSecret("cipher_token") == key);

    // Another value replaces it.
    ASSERT_TRUE(mSecrets.saveSecret("cipher_token", "second"));
    EXPECT_EQ(mSecrets.loadSecret("cipher_token"), "second");
    // An empty value is a stored value: containsSecret is true for it, while loadSecret gives the
    // same empty string as for an absent entry. Only containsSecret tells the two apart.
    ASSERT_TRUE(mSecrets.saveSecret("token", ""));
    EXPECT_TRUE(mSecrets.containsSecret("token"));
    EXPECT_EQ(mSecrets.loadSecret("token"), "");
}

TEST_F(SecUtilityTest, AbsentRemovedAndUndecodableSecretsLoadEmpty)
{
    EXPECT_EQ(mSecrets.loadSecret("token"), "");
    EXPECT_FALSE(mSecrets.containsSecret("token"));

    ASSERT_TRUE(mSecrets.saveSecret("token", "issued by the server"));
    mSecrets.removeSecret("token");
    EXPECT_FALSE(mSecrets.containsSecret("token"));
    EXPECT_EQ(mSecrets.loadSecret("token"), "");
    EXPECT_FALSE(QSettings().contains(QStringLiteral("LoginData/token")));

    // Whatever text stands under the key, containsSecret answers true and loadSecret gives an
    // empty string. A true answer therefore promises an entry, not one that can be read back.
    for (const char* text : {"", "not base64 at all!", "AAAA", "VExEUAEMemV2X3VzZXJfZHBs"}) {
        QSettings().setValue(QStringLiteral("LoginData/token"), QString::fromLatin1(text));
        EXPECT_TRUE(mSecrets.containsSecret("token"));
        EXPECT_EQ(mSecrets.loadSecret("token"), "") << text;
    }
    EXPECT_EQ(SecUtility::decodeSecret("garbage"), "");
}

TEST_F(SecUtilityTest, FailedProtectionKeepsTheStoredValue)
{
    ASSERT_TRUE(mSecrets.saveSecret("cipher_token", "the only database key"));
    // The raw text is kept so that the failed save can be shown to leave the entry as it was, byte
    // for byte. Overwriting it would lose the only copy of the database key.
    const QString before = storedText(QStringLiteral("cipher_token"));

    // A key file that others may read cannot be used.
    ASSERT_TRUE(
        QFile::setPermissions(QString::fromStdString(dataprotection::keyFilePath()),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    // The capture starts after the first save, so it holds what the failing save logs. That
    // message names the entry but carries neither the old nor the new value.
    LogCapture log;
    EXPECT_FALSE(mSecrets.saveSecret("cipher_token", "a replacement key"));
    EXPECT_EQ(storedText(QStringLiteral("cipher_token")), before);
    EXPECT_TRUE(log.contains("error SecUtility::saveSecret - the value of cipher_token cannot be protected"))
        << log.all();
    EXPECT_FALSE(log.contains("a replacement key"));
    EXPECT_FALSE(log.contains("the only database key"));
    // encodeSecret signals failure by an empty string, which a caller must check before storing
    // the result.
    EXPECT_EQ(SecUtility::encodeSecret("x"), "");

    // With the modes back in place the old value loads again, so the refused save changed neither
    // the entry nor the key it depends on.
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(dataprotection::keyFilePath()),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(mSecrets.loadSecret("cipher_token"), "the only database key");
}

// Two SecUtility objects share one settings store and one key file, but each thread writes an
// entry of its own. A value that does not read back at once was therefore disturbed by the other
// thread's work.
TEST_F(SecUtilityTest, SavesFromTheMainAndTheDatabaseThreadAtOnce)
{
    constexpr int rounds = 40;
    std::atomic<bool> go{false};
    std::atomic<int> mismatches{0};
    std::thread database([&] {
        SecUtility secrets;
        const SecretStore& store = secrets;
        // The worker spins until the main thread sets the flag, so that the two loops overlap and
        // one does not finish before the other starts.
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < rounds; ++i) {
            const std::string value = "database " + std::to_string(i);
            if (!secrets.saveSecret("cipher_token", value) || store.loadSecret("cipher_token") != value)
                ++mismatches;
        }
    });
    go = true;
    for (int i = 0; i < rounds; ++i) {
        const std::string value = "main " + std::to_string(i);
        if (!mSecrets.saveSecret("token", value) || mSecrets.loadSecret("token") != value)
            ++mismatches;
    }
    // The join comes before the final checks, so the last database value is written by then. With
    // 40 rounds the entries must end as "main 39" and "database 39".
    database.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(mSecrets.loadSecret("token"), "main " + std::to_string(rounds - 1));
    EXPECT_EQ(mSecrets.loadSecret("cipher_token"), "database " + std::to_string(rounds - 1));
}

// A token is 64 lowercase hex digits, which is 32 bytes. The set drops duplicates, so a size of 64
// after 64 rounds means that no token came twice. The argument of generateSecureRandomBytes counts
// bytes, not digits.
TEST(SecUtilityBaseTest, CipherTokensAreFreshHexKeys)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string token = SecUtilityBase::generateCipherToken();
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(SecUtilityBase::generateSecureRandomBytes(16).size(), 16u);
}

// Debug lines of Qt's logging while the capture lives.
class QtMessages
{
public:
    // Qt takes a plain function pointer as its handler, so the lambda cannot capture the object
    // and reaches the list through a static pointer. For that reason only one capture may live at
    // a time.
    QtMessages()
    {
        sLines = &mLines;
        mPrevious = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& aText) { sLines->append(aText); });
    }
    // The previous handler returns before the pointer is cleared. In the opposite order a message
    // arriving in between would go through a null pointer.
    ~QtMessages()
    {
        qInstallMessageHandler(mPrevious);
        sLines = nullptr;
    }
    // Hands over the collected lines and leaves an empty list, so a second call returns only what
    // came after the first.
    QStringList take() { return std::exchange(mLines, QStringList()); }

private:
    static inline QStringList* sLines = nullptr;
    QStringList mLines;
    QtMessageHandler mPrevious;
};

// Writes a secrets file with the given modes into a temporary folder and names it in the
// environment variable while the object lives. The variable belongs to the whole process, so two
// of these objects must not overlap.
class SecretsFile
{
public:
    explicit SecretsFile(const QByteArray& aContent,
                         QFileDevice::Permissions aModes = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
    {
        mPath = mFolder.path() + QStringLiteral("/keld-secrets.conf");
        QFile file(mPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(aContent);
        file.close();
        // The modes are set after the content is written and closed, so a case can choose modes
        // that differ from those the file was created with.
        QFile::setPermissions(mPath, aModes);
        qputenv("TALVORO_KELD_SECRETS_FILE", mPath.toUtf8());
    }
    ~SecretsFile() { qunsetenv("TALVORO_KELD_SECRETS_FILE"); }

private:
    QTemporaryDir mFolder;
    QString mPath;
};

// 64 hex digits in mixed case. The letters must come back as written, since the cases compare the
// configured key with this text exactly.
const QByteArray attachmentKey = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

TEST(CryptoManagerTest, ConfiguredKeyComesFromTheSecretsFile)
{
    qunsetenv("TALVORO_KELD_SECRETS_FILE");
    EXPECT_EQ(CryptoManager::configuredKeyFromSecrets(), QString()) << "no secrets file";
    struct Case
    {
        QByteArray content;
        QFileDevice::Permissions modes;
        QString key;
    };
    const auto privateModes = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Only the first row yields a key. The others fail one condition each: no attachment_key
    // entry, 63 digits instead of 64, a last character that is not hex, a file others may read,
    // and a misspelled entry name.
    const Case cases[] = {
        {"attachment_key=" + attachmentKey + "\n", privateModes, QString::fromLatin1(attachmentKey)},
        {"mechanism_key=abc\n", privateModes, QString()},
        {"attachment_key=" + attachmentKey.left(63) + "\n", privateModes, QString()},
        {"attachment_key=" + attachmentKey.left(63) + "g\n", privateModes, QString()},
        {"attachment_key=" + attachmentKey + "\n", privateModes | QFileDevice::ReadOther, QString()},
        {"attachment_kee=" + attachmentKey + "\n", privateModes, QString()},
    };
    for (const Case& c : cases) {
        SecretsFile file(c.content, c.modes);
        QtMessages messages;
        EXPECT_EQ(CryptoManager::configuredKeyFromSecrets(), c.key) << c.content.toStdString();
        // The first 40 digits also occur in the rows with a cut or altered key, so this catches a
        // message that quotes a rejected value.
        EXPECT_FALSE(messages.take().join('\n').contains(QString::fromLatin1(attachmentKey.left(40))));
    }
}

// The manager is one object for the process and logout keeps its key, so the empty key expected
// before login holds only while no earlier case in the same process has logged in.
TEST(CryptoManagerTest, LoginCopiesTheConfiguredKeyAndLogoutLeavesIt)
{
    SecretsFile file("attachment_key=" + attachmentKey + "\n");
    CryptoManager* crypto = CryptoManager::getInstance();
    EXPECT_EQ(crypto, CryptoManager::getInstance());
    QtMessages messages;
    EXPECT_EQ(crypto->currentKey(), QString());
    crypto->login(QStringLiteral("device_7"));
    EXPECT_EQ(crypto->currentKey(), QString::fromLatin1(attachmentKey));
    crypto->logout(QStringLiteral("device_7"));
    EXPECT_EQ(crypto->currentKey(), QString::fromLatin1(attachmentKey));
    EXPECT_EQ(
        messages.take(),
        (QStringList{QStringLiteral("Crypto login calling the action: 4"), QStringLiteral("Success"),
                     QStringLiteral("Crypto logout calling the action: 5"), QStringLiteral("Success")}));
}

// Both calls must return false and log "Error". The key id, the recipients, the source and the
// target folder are compared afterwards, so a partial effect would show too.
TEST(CryptoManagerTest, EncryptAndDecryptFailAndTouchNothing)
{
    QTemporaryDir folder;
    const QString source = folder.path() + QStringLiteral("/photo.jpg");
    const QString target = folder.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(target));
    {
        // The inner block closes the file, so its bytes are on disk before the calls below read
        // the path.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("JPEG bytes");
    }
    CryptoManagerInterface* crypto = CryptoManager::getInstance();
    QString keyId = QStringLiteral("device_7");
    QList<int> recipients{3, 4};
    QtMessages messages;
    EXPECT_FALSE(crypto->encrypt(keyId, 7, recipients, source, target));
    EXPECT_FALSE(crypto->decrypt(keyId, 7, recipients, source, target));
    EXPECT_EQ(messages.take(),
              (QStringList{QStringLiteral("Crypto encrypt calling the action: 0"), QStringLiteral("Error"),
                           QStringLiteral("Crypto decrypt calling the action: 1"), QStringLiteral("Error")}));
    EXPECT_EQ(keyId, QStringLiteral("device_7"));
    EXPECT_EQ(recipients, (QList<int>{3, 4}));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("JPEG bytes"));
    EXPECT_TRUE(QDir(target).isEmpty());
    // The two entries are photo.jpg and out, so no temporary or output file was left beside the
    // source.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
}

// This program's application object has no GUI, so there is no system clipboard: a copy says it
// did not happen (the call information pane shows its notice only after a real copy).
TEST(ClipboardHelperWithoutClipboard, CopyReportsNothingCopied)
{
    ClipboardHelper helper;
    EXPECT_FALSE(helper.copyText(QStringLiteral("conf-room")));
    // Reading without a clipboard gives an empty string, the same answer as for an empty
    // clipboard.
    EXPECT_EQ(helper.getText(), QString());
}

} // namespace
