// Opening, sign-in, re-keying and closing of the database worker on real chat and key-store
// files.
#include "dbmanager_test_support.h"

#include "models/ZevUtility.h"
#include "storage/ExternalDatabase.h"
#include "storage/ReadBadgeRepository.h"

#include <QFile>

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

} // namespace
