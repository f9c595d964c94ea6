#pragma once
// Fixtures of the import tests, written from the previous client's formats: its ini file by hand,
// its key file through the key store (checked against the independent reference), its database
// in the older cipher format under the key as a passphrase, and its credential as the
// data-protection stand-in protects it. Everything lives in a private temporary folder that also
// holds the stand-in's user key.
#include "dataprotection/DataProtection.h"
#include "keldcodec/password_mechanism.h"
#include "migration/WindowsDbMigrator.h"
#include "migration/fixtures/LegacyFolderGenerator.h"
#include "storage/KeyStore.h"

#include "../../storage/tests/keystore_test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace legacytest {

namespace fs = std::filesystem;
using keystore_test::TempFolder;

inline const legacyfixture::Account kAccount;
inline const std::string kServer = kAccount.server;
inline const std::string kUser = kAccount.user;
inline const std::string kPassword = kAccount.password;

// The previous client's folder of most tests: a few contacts, a group with known and unknown
// senders, and enough messages, some with attachments, for the file to span many pages.
inline legacyfixture::FolderSpec smallFolder()
{
    legacyfixture::FolderSpec spec;
    spec.messages = 200;
    spec.contacts = 3;
    spec.groups = 1;
    spec.namedSenders = 4;
    spec.unknownSenders = 1;
    spec.attachmentEvery = 10;
    return spec;
}

// The importer's unprotect call in these tests: the stand-in's.
inline int unprotectForTest(const unsigned char* aInput, uint32_t aInputLength, unsigned char* aOutput,
                            uint32_t* aOutputLength)
{
    return legacyfixture::unprotect(aInput, aInputLength, aOutput, aOutputLength);
}

inline void writeFile(const std::string& aPath, const std::string& aText)
{
    std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
    out << aText;
}

inline std::string readFile(const std::string& aPath)
{
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string sha256(const std::string& aPath)
{
    const std::string data = readFile(aPath);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

// What must not change in the previous client's folder: each file's digest and time.
inline std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& aFolder)
{
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(aFolder))
        if (entry.is_regular_file())
            files[entry.path().string()] = {sha256(entry.path().string()), entry.last_write_time()};
    return files;
}

inline std::vector<std::string> entriesOf(const fs::path& aFolder)
{
    std::vector<std::string> names;
    if (fs::exists(aFolder))
        for (const auto& entry : fs::directory_iterator(aFolder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines the default logger writes while it lives.
class LogLines
{
public:
    LogLines() : mSink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512))
    {
        mSink->set_pattern("%v");
        mPrevious = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("legacy-import-test", mSink);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogLines() { spdlog::set_default_logger(mPrevious); }
    bool contains(const std::string& aText) const
    {
        for (const std::string& line : mSink->last_formatted())
            if (line.find(aText) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines() const { return mSink->last_formatted(); }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> mSink;
    std::shared_ptr<spdlog::logger> mPrevious;
};

// An in-memory secure storage.
struct FakeSecrets
{
    std::map<std::string, std::string> values;
    int saves = 0;
    MigrationSecrets bind()
    {
        return {[this](const std::string& aKey) { return values.count(aKey) > 0; },
                [this](const std::string& aKey) { return values.count(aKey) ? values[aKey] : std::string(); },
                [this](const std::string& aKey, const std::string& aValue) {
                    ++saves;
                    values[aKey] = aValue;
                    return true;
                }};
    }
};

inline void exec(sqlite3* aDb, const std::string& aSql)
{
    char* error = nullptr;
    if (sqlite3_exec(aDb, aSql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(text + " in " + aSql);
    }
}

using legacyfixture::createOldTables;

// The previous client's folder with its three files, and the import's new folder beside it.
class PreviousClient
{
public:
    PreviousClient()
    {
        // The stand-in's user key goes into this test's folder, never the user's own.
        setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
        fs::create_directories(from);
    }
    ~PreviousClient() { keyStoreClear(); }

    TempFolder folder;
    fs::path from = folder.path() / "local" / "Talvoro" / "Meetvane";
    fs::path to = folder.path() / "app" / "database";
    std::string dbKey;

    std::string ini() const { return (from / "Relaydesk.ini").string(); }
    std::string keyFile() const { return (from / "cipher.sqlite").string(); }
    std::string oldDb() const { return (from / "user_zev.sqlite").string(); }

    void writeIni(const std::string& aPassword = kPassword)
    {
        legacyfixture::writeIni(ini(), kAccount, aPassword);
    }

    // The key file: one row for the user's password, as the previous client made it.
    void writeKeyFile()
    {
        ASSERT_NO_THROW(dbKey = legacyfixture::writeKeyFile(keyFile(), kAccount));
        // The independent reference opens the same row to the same key.
        auto row = keystore_test::reference(keystore_test::Request("read_row")
                                                .add("path", keyFile())
                                                .add("server", kServer)
                                                .add("username", kUser)
                                                .add("credential", kPassword));
        ASSERT_TRUE(row["db_password"] == dbKey);
    }

    // The old database in the older cipher format, the key as a passphrase, holding the rows
    // the folder description asks for.
    void writeOldDb(const std::string& aKey, const legacyfixture::FolderSpec& aSpec = smallFolder())
    {
        sqlite3* db = legacyfixture::openOldDb(oldDb(), aKey);
        try {
            createOldTables(db);
            written = legacyfixture::writeRows(db, kAccount, aSpec, from.string());
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        sqlite3_close(db);
    }

    void writeAll(const legacyfixture::FolderSpec& aSpec = smallFolder())
    {
        writeIni();
        writeKeyFile();
        writeOldDb(dbKey, aSpec);
        fs::create_directories(from / "XMLChat");
        writeFile((from / "XMLChat" / "chat.xml").string(), "<chat><msg>cut sh");
    }

    // What a complete import of the generated rows writes.
    legacyfixture::Written written;

    std::string newDb() const { return (to / "user.sqlite4").string(); }
    std::string newKeyStore() const { return (to / "user.sqlite4_encrypt").string(); }
};

// The table steps alone, on an old database under a passphrase and a new one made by the
// importer's schema, without the key file: what the previous client's rows become.
class TableSteps
{
public:
    inline static const std::string kKey = std::string(64, 'b');

    TableSteps()
    {
        old = openDb(oldPath(), kKey);
        createOldTables(old);
    }
    ~TableSteps()
    {
        if (old)
            sqlite3_close(old);
    }

    // Rows of the previous client's tables, in SQL.
    void rows(const std::string& aSql) { exec(old, aSql); }

    // Runs the four steps as the driver does; the new database keeps a record of the order in
    // which its server, account and contact rows were written.
    void run(const std::string& aOldDataFolder = "/data/Talvoro/Meetvane")
    {
        sqlite3_close(old);
        old = nullptr;
        WindowsDbMigrator migrator(secrets.bind(), &unprotectForTest);
        QObject::connect(&migrator, &DbMigrator::migrateProgressed,
                         [this](int aProgress) { progress.push_back(aProgress); });
        ASSERT_EQ(migrator.open(kKey, {oldPath(), newPath()}), 0);
        migrator.create_tables_in_transaction();
        {
            sqlite3* db = openNew();
            exec(db,
                 "CREATE TABLE written (seq INTEGER PRIMARY KEY, what TEXT);"
                 "CREATE TRIGGER w_server AFTER INSERT ON t_server BEGIN "
                 "INSERT INTO written (what) VALUES ('server ' || new.system_id); END;"
                 "CREATE TRIGGER w_account AFTER INSERT ON t_account BEGIN "
                 "INSERT INTO written (what) VALUES ('account ' || new.server_id || '_' || new.db_id); END;"
                 "CREATE TRIGGER w_contact AFTER INSERT ON t_contacts BEGIN "
                 "INSERT INTO written (what) VALUES ('contact ' || new.db_id); END;");
            sqlite3_close(db);
        }
        migrator.migrateTables(aOldDataFolder);
        fakeContacts = migrator.fakeContacts();
        contactsByOldOwner = migrator.contactsOfOldOwners();
        contactsByName = migrator.contactsOfNames();
        accountsById = migrator.accountsOfOldIds();
    }

    // The rows a query gives on the new database, columns joined by "|".
    std::vector<std::string> query(const std::string& aSql)
    {
        sqlite3* db = openNew();
        sqlite3_stmt* statement = nullptr;
        std::vector<std::string> result;
        if (sqlite3_prepare_v2(db, aSql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db) << " in " << aSql;
        } else {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::string line;
                for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                    if (column > 0)
                        line += '|';
                    const auto* value = sqlite3_column_text(statement, column);
                    line += value ? reinterpret_cast<const char*>(value) : "NULL";
                }
                result.push_back(line);
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return result;
    }

    TempFolder folder;
    FakeSecrets secrets;
    std::vector<int> progress;
    int fakeContacts = 0;
    std::map<std::string, WindowsDbMigrator::ContactInfoStruct> contactsByOldOwner;
    std::map<std::string, WindowsDbMigrator::ContactInfoStruct> contactsByName;
    std::map<int32_t, WindowsDbMigrator::AccountInfoStruct> accountsById;

private:
    std::string oldPath() const { return folder.file("user_zev.sqlite"); }
    std::string newPath() const { return folder.file("user.sqlite4"); }

    static sqlite3* openDb(const std::string& aPath, const std::string& aKey)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open(aPath.c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot open " + aPath);
        sqlite3_key(db, aKey.data(), static_cast<int>(aKey.size()));
        return db;
    }
    sqlite3* openNew() const
    {
        std::string raw = "x'";
        for (const char c : kKey)
            raw += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        raw += "'";
        return openDb(newPath(), raw);
    }

    sqlite3* old = nullptr;
};

// The new chat database of a completed import, opened with the key the password unlocks in the
// new key store; null (with a failure) when it does not open.
inline sqlite3* openImported(const PreviousClient& aClient)
{
    keyStoreInit(aClient.newKeyStore().c_str());
    std::string key;
    const bool unlocked = keyStoreLogin(kServer, kUser, false, kPassword, false, "", "", false) == 0 &&
                          keyStoreGetDbPassword(kPassword, key) == 0;
    keyStoreClear();
    if (!unlocked) {
        ADD_FAILURE() << "the new key store refuses the password";
        return nullptr;
    }
    std::string raw = "x'";
    for (const char c : key)
        raw += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    raw += "'";
    sqlite3* db = nullptr;
    if (sqlite3_open(aClient.newDb().c_str(), &db) != SQLITE_OK ||
        sqlite3_key(db, raw.data(), static_cast<int>(raw.size())) != SQLITE_OK) {
        ADD_FAILURE() << "the new database does not open";
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// The one number a query gives (-1 when it gives none).
inline int countOf(sqlite3* aDb, const std::string& aSql)
{
    sqlite3_stmt* statement = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(aDb, aSql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int(statement, 0);
    else
        ADD_FAILURE() << sqlite3_errmsg(aDb) << " in " << aSql;
    sqlite3_finalize(statement);
    return value;
}

// The rows of a completed import equal those that a clean import of the generated folder
// writes: each table once, no tag twice, every message in the full-text index.
inline void expectCleanImport(const PreviousClient& aClient)
{
    sqlite3* db = openImported(aClient);
    if (!db)
        return;
    const legacyfixture::Written& w = aClient.written;
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_server;"), 1);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_account;"), 1);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_contacts WHERE db_id > 0;"), w.contacts);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_contacts WHERE db_id < 0 AND eliminated = 1;"),
              w.placeholders);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_msg;"), w.messages);
    EXPECT_EQ(countOf(db, "SELECT count(DISTINCT tag) FROM t_msg;"), w.messages);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_msg_fts5_docsize;"), w.messages);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_msg WHERE file_name <> '';"), w.attachments);
    sqlite3_close(db);
}

// One import, and what it said.
struct ImportRun
{
    int finished = 0;
    int failed = 0;
    QString reason;
};

inline ImportRun runImport(FakeSecrets& aSecrets, const PreviousClient& aClient)
{
    ImportRun run;
    WindowsDbMigrator migrator(aSecrets.bind(), &unprotectForTest);
    QObject::connect(&migrator, &DbMigrator::migrateFinished, [&run] { ++run.finished; });
    QObject::connect(&migrator, &DbMigrator::migrateFailed, [&run](const QString& aReason) {
        ++run.failed;
        run.reason = aReason;
    });
    migrator.migrateAll(aClient.from.string(), aClient.to.string());
    return run;
}

} // namespace legacytest
