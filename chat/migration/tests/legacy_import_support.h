#pragma once
// Fixtures of the import tests, written from the previous client's formats: its ini file by hand,
// its key file through the key store (checked against the independent reference), its database
// in the older cipher format under the key as a passphrase, and its credential as the
// data-protection stand-in protects it. Everything lives in a private temporary folder that also
// holds the stand-in's user key.
#include "dataprotection/DataProtection.h"
#include "keldcodec/password_mechanism.h"
#include "migration/WindowsDbMigrator.h"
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

inline const std::string kServer = "keld.example.test";
inline const std::string kUser = "mira";
inline const std::string kPassword = "s3cret 'pass";

// The platform's unprotect call over the stand-in, in the two-call form.
inline int unprotectForTest(const unsigned char* aInput, uint32_t aInputLength, unsigned char* aOutput,
                            uint32_t* aOutputLength)
{
    std::vector<unsigned char> clear;
    if (!aOutputLength || !dataprotection::unprotect(aInput, aInputLength, clear))
        return 1;
    if (!aOutput || *aOutputLength < clear.size()) {
        *aOutputLength = static_cast<uint32_t>(clear.size());
        return 2;
    }
    std::copy(clear.begin(), clear.end(), aOutput);
    *aOutputLength = static_cast<uint32_t>(clear.size());
    return 0;
}

inline std::string protectedBase64(const std::string& aClear)
{
    std::vector<unsigned char> sealed;
    if (!dataprotection::protect(reinterpret_cast<const unsigned char*>(aClear.data()), aClear.size(),
                                 dataprotection::userLabel, sealed))
        throw std::runtime_error("protect failed");
    return Base64Encode(std::string(sealed.begin(), sealed.end()));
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

// The four tables of the previous client's database that the import reads.
inline void createOldTables(sqlite3* aDb)
{
    exec(aDb,
         "CREATE TABLE t_server (id INTEGER PRIMARY KEY, server_name TEXT, server_tz TEXT, system_id "
         "TEXT);"
         "CREATE TABLE t_account (id INTEGER PRIMARY KEY, server_id INTEGER, dbid INTEGER, username TEXT,"
         " name TEXT, surname TEXT, email TEXT, sigla_h323 TEXT, company TEXT, company_role TEXT,"
         " department TEXT, department_id INTEGER, phone_office TEXT, phone_personal TEXT, image_uid "
         "TEXT);"
         "CREATE TABLE t_contacts (id INTEGER PRIMARY KEY, owner_id INTEGER, dbid INTEGER, username TEXT,"
         " name TEXT, surname TEXT, email TEXT, sigla_h323 TEXT, company TEXT, company_role TEXT,"
         " department TEXT, department_id INTEGER, phone_office TEXT, phone_personal TEXT, image_uid TEXT,"
         " user_group INTEGER, archived INTEGER, blocked INTEGER, eliminated INTEGER, prefpf INTEGER,"
         " draft TEXT, time_until_muted TEXT);"
         "CREATE TABLE t_msg (id INTEGER PRIMARY KEY, sn INTEGER, src_id INTEGER, dst_id INTEGER, tag "
         "TEXT,"
         " msg TEXT, kind INTEGER, time_send TEXT, time_deliv TEXT, time_read TEXT, msg_flag INTEGER,"
         " server_id INTEGER, geopos_lat TEXT, geopos_long TEXT, geopos_elev TEXT, geopos_poslink TEXT,"
         " geopos_thumb TEXT, vcard_body TEXT, file_name TEXT, file_uid TEXT, file_size TEXT,"
         " file_thumb TEXT, file_upDate TEXT, file_downDate TEXT, msg_opt INTEGER, owner_id INTEGER,"
         " peer_id INTEGER, parent_id INTEGER, srcname TEXT);");
}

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
        writeFile(ini(), "[user]\nuser_name=" + kUser + "\nuser_pass=" + protectedBase64(aPassword) +
                             "\n\n[ht]\ntalk_server_address=" + kServer + "\nauth_token=0\n");
    }

    // The key file: one row for the user's password, as the previous client made it.
    void writeKeyFile()
    {
        keyStoreInit(keyFile().c_str());
        ASSERT_EQ(keyStoreLogin(kServer, kUser, false, kPassword, false, std::string(), "CERTIFICATE", true),
                  0);
        ASSERT_EQ(keyStoreGetDbPassword(kPassword, dbKey), 0);
        keyStoreClear();
        // The independent reference opens the same row to the same key.
        auto row = keystore_test::reference(keystore_test::Request("read_row")
                                                .add("path", keyFile())
                                                .add("server", kServer)
                                                .add("username", kUser)
                                                .add("credential", kPassword));
        ASSERT_TRUE(row["db_password"] == dbKey);
    }

    // The old database in the older cipher format, the key as a passphrase.
    void writeOldDb(const std::string& aKey)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(oldDb().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_key(db, aKey.data(), static_cast<int>(aKey.size())), SQLITE_OK);
        exec(db, "PRAGMA cipher_compatibility = 3;");
        createOldTables(db);
        // Enough rows for the file to span many pages, so that a cut one loses some.
        exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                 "INSERT INTO t_msg (sn, tag, msg) SELECT i, 'tag' || i, printf('%.300c', 'm') FROM n;");
        sqlite3_close(db);
    }

    void writeAll()
    {
        writeIni();
        writeKeyFile();
        writeOldDb(dbKey);
        fs::create_directories(from / "XMLChat");
        writeFile((from / "XMLChat" / "chat.xml").string(), "<chat><msg>cut sh");
    }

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
