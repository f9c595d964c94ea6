// Opening, sign-in, re-keying and closing of the database worker on real chat and key-store
// files.
#include "dbmanager_test_support.h"

#include "keldcodec/password_mechanism.h"
#include "models/ZevUtility.h"
#include "storage/ExternalDatabase.h"
#include "storage/KeyStoreCrypto.h"
#include "storage/KeyStoreSession.h"
#include "storage/SQLiteManager.h"
#include "storage/ReadBadgeRepository.h"
#include "storage/tests/chatdb_version_fixtures.h"

#include <QFile>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

using namespace dbm_test;
namespace fs = std::filesystem;

using DBManagerLifecycle = WorkerFixture;

TEST_F(DBManagerLifecycle, SignInKeysTheStoreToTheCipherTokenAndARestartOpensUnderIt)
{
    signIn();
    EXPECT_EQ(signalNames(), (std::vector<std::string>{"loginResult", "openDBResult", "contacts", "chats",
                                                       "calls", "dataLoadedFromDB"}));
    EXPECT_EQ(answers[0].number, 0);
    EXPECT_EQ(answers[1].number, 1);
    EXPECT_EQ(answers[5].number, 1);
    EXPECT_TRUE(fs::exists(basePath + "4"));
    EXPECT_TRUE(fs::exists(basePath + "4_encrypt"));
    EXPECT_FALSE(logged(kPassword)) << "the password never reaches the log";
    EXPECT_FALSE(logged(kCipherToken));

    // Start-up with the remembered sign-in: the server row is found by the stored system id.
    request([](DBManager& w) { w.onInsertMessageInDB(nullptr); }); // ignored
    request([](DBManager& w) { w.onSaveDraft(7, "draft"); });
    settle();
    restartWorker();
    startUp();
    EXPECT_EQ(signalNames(), std::vector<std::string>{"openDBResult"});
    EXPECT_EQ(answers[0].number, 1);
    request([](DBManager& w) { w.onLoadChatFromDB(7); });
    settle();
    ASSERT_NE(last("chat"), nullptr) << "the worker is ready: the server row came back";
    EXPECT_FALSE(last("chat")->isNull);
    stopWorker();

    // The key store now opens the file under the cipher token alone; the old one is refused.
    TSQLite_ChatDB direct;
    EXPECT_EQ(direct.openWithKeyStore(basePath, kServerAddress, kUser, kCipherToken, true, "", false, false),
              0);
    direct.closeDB();
    EXPECT_EQ(direct.openWithKeyStore(basePath, kServerAddress, kUser, std::string(64, 'd'), true, "", false,
                                      false),
              103);
    // The record made at the first sign-in keeps the password's slot beside the token's.
    EXPECT_EQ(direct.openWithKeyStore(basePath, kServerAddress, kUser, kPassword, false, "", false, false), 0);
    direct.closeDB();
}

// The first sign-in's key-store record waits for the password's key alone: it is written without
// the password's verifier, which is made once the synchronisation has ended and then written into
// the record. The record opens under the password and the cipher token before and after.
TEST_F(DBManagerLifecycle, FirstRecordGetsItsPasswordVerifierAfterTheSynchronisation)
{
    const auto storedVerifier = [this] {
        SQLiteManager keys(basePath + "4_encrypt");
        KeyRecord row;
        EXPECT_TRUE(keys.FindUser(kServerAddress, kUser, row));
        return row.check.substr(0, row.check.find('\0'));
    };
    const auto opensUnder = [this](const std::string& aCredential, bool aIsToken) {
        TSQLite_ChatDB direct;
        const int code =
            direct.openWithKeyStore(basePath, kServerAddress, kUser, aCredential, aIsToken, "", false, false);
        direct.closeDB();
        return code;
    };
    signIn();
    ASSERT_EQ(answers[1].number, 1);
    EXPECT_EQ(storedVerifier(), "");
    request([](DBManager& w) { w.onSyncStatus(true); });
    settle();
    EXPECT_EQ(storedVerifier(), "") << "not while the synchronisation runs";

    request([](DBManager& w) { w.onSyncStatus(false); });
    // The verifier is made on a thread of its own, then written on the worker's; the file is read
    // once the worker says so (the key store is the worker's alone while it writes).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!logged("the key store's record has its verifier") && std::chrono::steady_clock::now() < deadline) {
        QThread::yieldCurrentThread();
        settle();
    }
    const std::string verifier = storedVerifier();
    EXPECT_TRUE(verifyCredential(kPassword, verifier));
    EXPECT_FALSE(verifyCredential("incorrect horse", verifier));
    stopWorker();
    EXPECT_EQ(opensUnder(kCipherToken, true), 0);
    EXPECT_EQ(opensUnder(kPassword, false), 0);
}

// Signed out (or closed) before the synchronisation ended, the record is given its verifier
// before the worker lets it go.
TEST_F(DBManagerLifecycle, FirstRecordGetsItsPasswordVerifierWhenTheWorkerCloses)
{
    signIn();
    request([](DBManager& w) { w.onClose(); });
    settle();
    SQLiteManager keys(basePath + "4_encrypt");
    KeyRecord row;
    ASSERT_TRUE(keys.FindUser(kServerAddress, kUser, row));
    EXPECT_TRUE(verifyCredential(kPassword, row.check));
}

TEST_F(DBManagerLifecycle, EmptyDatabaseFileIsRemovedWithTheKeyStoreAndReportedAsFailure)
{
    {
        std::ofstream(basePath + "4").flush();
    }
    {
        std::ofstream(basePath + "4_encrypt") << "key store";
    }
    startUp();
    EXPECT_EQ(signalNames(), std::vector<std::string>{"openDBResult"});
    EXPECT_EQ(answers[0].number, 0);
    EXPECT_TRUE(logged("DBManager::onOpen - ERROR: Empty database; restart required."));
    EXPECT_FALSE(fs::exists(basePath + "4"));
    EXPECT_FALSE(fs::exists(basePath + "4_encrypt"));
    clearLog();
    request([](DBManager& w) { w.onServerChanged("sys-1", "keld.example", ""); });
    settle();
    EXPECT_TRUE(logged("DBManager::onServerChanged - DB not open yet"));
}

TEST_F(DBManagerLifecycle, OpenWithoutWriteAndWithoutAFileCreatesNothingAndFails)
{
    startUp();
    EXPECT_EQ(signalNames(), std::vector<std::string>{"openDBResult"});
    EXPECT_EQ(answers[0].number, 0);
    EXPECT_TRUE(logged("DBManager::onOpen | open db result code : 0"));
    EXPECT_TRUE(logged("DBManager::onOpen Exception: "));
    EXPECT_FALSE(fs::exists(basePath + "4"));
    EXPECT_FALSE(fs::exists(basePath + "4_encrypt"));
    // Nothing was opened, so the worker does not count itself open.
    clearLog();
    request([](DBManager& w) { w.onServerChanged("sys-1", "keld.example", ""); });
    settle();
    EXPECT_TRUE(logged("DBManager::onServerChanged - DB not open yet"));
}

TEST_F(DBManagerLifecycle, RefusedSignInsAskForThePreviousPasswordOnlyWhereItHelps)
{
    signIn();
    request([](DBManager& w) { w.onClose(); });
    settle();

    struct Case
    {
        const char* name;
        std::string user;
        std::string password;
        bool forgetCipherToken;
        int expectedCode;
        bool asksForOldPassword;
    };
    const Case cases[] = {
        {"another user, no previous credential", "carol", "pw-c", true, 107, true},
        {"no user name", "", "pw", false, 102, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        if (c.forgetCipherToken)
            secrets->erase("cipher_token");
        else
            secrets->set("cipher_token", kCipherToken);
        request([&c](DBManager& w) { w.onLogin(kServerAddress, c.user, c.password); });
        settle();
        if (c.asksForOldPassword)
            EXPECT_EQ(signalNames(), (std::vector<std::string>{"requireOldPassword", "loginResult"}));
        else
            EXPECT_EQ(signalNames(), std::vector<std::string>{"loginResult"});
        ASSERT_NE(last("loginResult"), nullptr);
        EXPECT_EQ(last("loginResult")->number, c.expectedCode);
    }

    // After the refusals the right credential still opens: nothing was left open.
    secrets->set("cipher_token", kCipherToken);
    answers.clear();
    request([](DBManager& w) { w.onLogin(kServerAddress, kUser, kPassword); });
    settle();
    ASSERT_NE(last("loginResult"), nullptr);
    EXPECT_EQ(last("loginResult")->number, 0);
}

TEST_F(DBManagerLifecycle, FailedOpenIsClosedSoThatTheNextOpenSucceeds)
{
    signIn();
    request([](DBManager& w) { w.onClose(); });
    settle();
    const std::string good = basePath + "4.good";
    fs::copy_file(basePath + "4", good);
    {
        std::ofstream garbage(basePath + "4", std::ios::binary | std::ios::trunc);
        garbage << std::string(4096, 'x');
    }
    answers.clear();
    startUp();
    ASSERT_EQ(signalNames(), std::vector<std::string>{"openDBResult"});
    EXPECT_EQ(answers[0].number, 0);

    fs::copy_file(good, basePath + "4", fs::copy_options::overwrite_existing);
    answers.clear();
    request([](DBManager& w) { w.onOpen(false); });
    settle();
    ASSERT_EQ(signalNames(), std::vector<std::string>{"openDBResult"});
    EXPECT_EQ(answers[0].number, 1) << "the failed open did not leave its connection behind";
}

TEST_F(DBManagerLifecycle, OpenWhileOpenAnswersAtOnceAndCloseEndsEveryRequest)
{
    signIn();
    answers.clear();
    request([](DBManager& w) { w.onOpen(true); });
    settle();
    EXPECT_TRUE(logged("DBManager::onOpen | db already opened"));
    ASSERT_EQ(signalNames(), std::vector<std::string>{"openDBResult"});
    EXPECT_EQ(answers[0].number, 1);

    request([](DBManager& w) { w.onClose(); });
    settle(); // the log is cleared only once the worker no longer writes to it
    clearLog();
    answers.clear();
    request([](DBManager& w) { w.onLoadChatFromDB(7); });
    request([](DBManager& w) { w.onSaveDraft(7, "x"); });
    request([](DBManager& w) { w.onLoadDataFromDB(); });
    settle();
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(logged("error DBManager::ready No server DBID!"));
    EXPECT_EQ(readMessage(7, 1), nullptr);
}

TEST_F(DBManagerLifecycle, SavingNewCredentialsRekeysFromTheGivenOldToken)
{
    signIn();
    const std::string next(64, 'e');
    request([next](DBManager& w) { w.onSaveNewCredentials(next, kCipherToken); });
    // A re-key from a token the store does not hold is refused and logged at error level.
    request([](DBManager& w) { w.onSaveNewCredentials(std::string(64, 'f'), std::string(64, '0')); });
    request([](DBManager& w) { w.onClose(); });
    settle();
    EXPECT_TRUE(logged("error DBManager::onSaveNewCredentials - Key store refused the re-key: "));
    stopWorker();

    TSQLite_ChatDB direct;
    EXPECT_EQ(direct.openWithKeyStore(basePath, kServerAddress, kUser, next, true, "", false, false), 0);
    direct.closeDB();
    EXPECT_EQ(direct.openWithKeyStore(basePath, kServerAddress, kUser, kCipherToken, true, "", false, false),
              103);
}

TEST_F(DBManagerLifecycle, WithoutAGivenPathTheFilesGoToTheApplicationsDatabaseFolder)
{
    const QString data = folder.path() + QStringLiteral("/xdg");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    basePath.clear();
    restartWorker();
    signIn();
    ASSERT_EQ(signalNames(), (std::vector<std::string>{"loginResult", "openDBResult", "contacts", "chats",
                                                       "calls", "dataLoadedFromDB"}));
    const std::string expected = ZevUtility::getDatabasePath().toStdString();
    EXPECT_EQ(expected.rfind(data.toStdString(), 0), 0u) << expected;
    EXPECT_TRUE(fs::exists(expected + "4"));
    EXPECT_TRUE(fs::exists(expected + "4_encrypt"));
}

// The cache goes through Qt's SQLite driver (the system library), the chat database through
// the built-in SQLCipher: both in one process, each reading its own file.
TEST_F(DBManagerLifecycle, CacheDatabaseAndChatDatabaseWorkSideBySide)
{
    signIn();
    ExternalDatabase cache(folder.path());
    ReadBadgeRepository badges(&cache);
    badges.insertReadBadge("tag-1", 7, 3);
    request([](DBManager& w) { w.onSaveDraft(7, "draft"); });
    request([](DBManager& w) { w.onLoadChatFromDB(7); });
    settle();
    ASSERT_NE(last("chat"), nullptr);
    EXPECT_FALSE(last("chat")->isNull);
    const auto taken = badges.getAllAndDeleteReadBadge();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0]->sn, 3);

    QSqlQuery version(QSqlDatabase::database(QSqlDatabase::connectionNames().constFirst()));
    ASSERT_TRUE(version.exec("PRAGMA cipher_version"));
    EXPECT_FALSE(version.next()) << "the cache runs on the system SQLite, which knows no cipher";
    stopWorker();
    TSQLite_ChatDB direct;
    ASSERT_EQ(direct.openWithKeyStore(basePath, kServerAddress, kUser, kCipherToken, true, "", false, false),
              0);
    EXPECT_FALSE(direct.queryStr("PRAGMA cipher_version", "test").empty());
}

// Chats, the key that opens them, the links found in them and the addresses of the user's
// devices are the user's alone, whatever the umask: folders 0700, files 0600, also those made
// by an earlier build with the umask's modes.
TEST_F(DBManagerLifecycle, StoresArePrivateToTheUserUnderUmask022)
{
    const mode_t previousMask = ::umask(022);
    const fs::path database = fs::path(basePath).parent_path();
    fs::permissions(database, fs::perms(0755));
    const fs::path cacheFolder = fs::path(folder.path().toStdString()) / "cache";
    fs::create_directory(cacheFolder);
    fs::permissions(cacheFolder, fs::perms(0755));
    std::ofstream(cacheFolder / "persistent_cache.db").close();
    fs::permissions(cacheFolder / "persistent_cache.db", fs::perms(0644));

    signIn();
    request([this](DBManager& w) { w.onInsertMessageInDB(message(7, 7, kOwner, 1, "t-1", "hello")); });
    settle();
    ExternalDatabase cache(folder.path());
    ReadBadgeRepository badges(&cache);
    badges.insertReadBadge("tag-1", 7, 3);
    ::umask(previousMask);

    const auto modeOf = [](const fs::path& aPath) {
        return static_cast<unsigned>(fs::status(aPath).permissions() & fs::perms::all);
    };
    EXPECT_EQ(modeOf(database), 0700u);
    EXPECT_EQ(modeOf(basePath + "4"), 0600u);
    EXPECT_EQ(modeOf(basePath + "4_encrypt"), 0600u);
    EXPECT_EQ(modeOf(cacheFolder), 0700u);
    EXPECT_EQ(modeOf(cacheFolder / "persistent_cache.db"), 0600u);

    // A first start makes them so too.
    const fs::path fresh = fs::path(folder.path().toStdString()) / "fresh";
    ::umask(022);
    {
        ExternalDatabase freshCache(QString::fromStdString(fresh.string()));
        ReadBadgeRepository freshBadges(&freshCache);
        freshBadges.insertReadBadge("tag-2", 7, 4);
    }
    ::umask(previousMask);
    EXPECT_EQ(modeOf(fresh / "cache"), 0700u);
    EXPECT_EQ(modeOf(fresh / "cache" / "persistent_cache.db"), 0600u);
}

// The files an older build leaves behind, opened through the worker at start-up: a working file
// of an older schema (the open answers 3 and the worker raises it), an older-format file of the
// current schema (4: converted), one of an older schema (5: raised, then converted), and a
// working file whose raising fails (the open fails, nothing is left open, the file keeps its
// version and the next start-up fails the same way).
TEST_F(DBManagerLifecycle, OlderFilesAreRaisedAndConvertedAtStartUpAndAFailedRaiseOpensNothing)
{
    unsetenv("TALVORO_KELD_SECRETS_FILE");
    setenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/no-config")).toUtf8().constData(), 1);
    PasswordMechanism::Initialise();
    ASSERT_FALSE(PasswordMechanism::legacyDatabaseKey().empty());

    signIn();
    stopWorker();
    std::string key;
    {
        KeyStoreSession session(basePath + "4_encrypt");
        session.setAccount(kUser, kServerAddress);
        session.getDbKey(key, KeyStoreCredential{kCipherToken, 1}, KeyStoreCredential{});
    }
    ASSERT_EQ(key.size(), 64u);

    // The current schema as this build makes it, for an older-format file of version 15.
    std::string currentSchema;
    {
        const std::string scratch = folder.path().toStdString() + "/scratch.sqlite";
        TSQLite_ChatDB made;
        ASSERT_EQ(made.openDatabase(scratch, storage_test::kKey), 0);
        made.closeDB();
        storage_test::RawDb raw(scratch + "4");
        raw.keyRaw(storage_test::kKey);
        for (const std::string& sql : raw.column(
                 "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 't_msg_fts5_%' "
                 "ORDER BY type = 'table' DESC, rowid;"))
            currentSchema += sql + "; ";
        currentSchema += "INSERT INTO t_db_info (id, db_ver) VALUES (1, 15); ";
    }

    enum class Kind
    {
        Working,
        OlderFormat
    };
    struct Case
    {
        const char* name;
        Kind kind;
        std::string schema;
        bool opens;
    };
    const std::string server = "INSERT INTO t_server (id, system_id, address) VALUES (1, '" + kServerId +
                               "', '" + kServerAddress + "'); ";
    const Case cases[] = {
        {"older schema (3)", Kind::Working, version_fixtures::schemaOf(14), true},
        {"older format (4)", Kind::OlderFormat, currentSchema + server, true},
        {"older format and schema (5)", Kind::OlderFormat, version_fixtures::schemaOf(14), true},
        {"failing raise", Kind::Working,
         version_fixtures::schemaOf(14) +
             "CREATE INDEX `IX_t_contacts_blocked` ON `t_contacts` (`blocked`); ",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(basePath + "4");
        fs::remove(basePath);
        {
            storage_test::RawDb file(c.kind == Kind::Working ? basePath + "4" : basePath);
            if (c.kind == Kind::Working)
                file.keyRaw(key);
            else
                file.key(PasswordMechanism::legacyDatabaseKey(), 3);
            file.exec("BEGIN; " + c.schema + "PRAGMA user_version = 1; COMMIT;");
        }
        for (int start = 0; start < (c.opens ? 1 : 2); ++start) {
            restartWorker();
            request([](DBManager& w) { w.onOwnerChanged(kOwner, kUser); });
            request([](DBManager& w) {
                w.onServerChanged(QString::fromStdString(kServerId), QString::fromStdString(kServerAddress),
                                  "+01:00");
            });
            request([](DBManager& w) { w.onOpen(true); });
            request([](DBManager& w) { w.onLoadChatFromDB(7); });
            settle();
            // A request on a database that did not open is not answered.
            ASSERT_EQ(signalNames(), c.opens ? (std::vector<std::string>{"openDBResult", "chat"})
                                             : std::vector<std::string>{"openDBResult"});
            EXPECT_EQ(answers[0].number, c.opens ? 1 : 0);
            if (c.opens) {
                EXPECT_FALSE(answers[1].isNull);
            }
        }
        stopWorker();
        EXPECT_FALSE(fs::exists(basePath)) << "the older file is gone once converted";
        storage_test::RawDb file(basePath + "4");
        file.keyRaw(key);
        EXPECT_EQ(file.value("SELECT db_ver FROM t_db_info;"), c.opens ? "15" : "14");
    }
}

} // namespace
