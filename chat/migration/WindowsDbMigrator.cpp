#include "migration/WindowsDbMigrator.h"

#include "keldcodec/password_mechanism.h"
#include "storage/KeyStore.h"
#include "storage/PrivateFiles.h"
#include "storage/TSQLite_Exception.h"
#include "storage/WipedText.h"

// Values are taken as the UTF-8 bytes they are; names compare without regard to ASCII case.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifndef TALVORO_DEFAULT_KELD_SERVER
#define TALVORO_DEFAULT_KELD_SERVER ""
#endif

namespace fs = std::filesystem;

namespace {

const std::string defaultServerAddress = TALVORO_DEFAULT_KELD_SERVER;
const char* const kCipherTokenKey = "cipher_token";

// What the new folder holds while an import runs; everything here goes when it ends either way.
const char* const kNewDbTemporary = "/user.sqlite4.importing";
const char* const kNewKeyStoreTemporary = "/user.sqlite4_encrypt.importing";
const char* const kWorkFolder = "/legacy-import.work";
const char* const kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// A failure the user is told of, in a plain sentence without secrets.
class ImportFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

bool exists(const std::string& aPath)
{
    std::error_code error;
    const bool present = fs::exists(aPath, error);
    if (error)
        throw fs::filesystem_error("exists", aPath, error);
    return present;
}

void removeIfPresent(const std::string& aPath)
{
    std::error_code error;
    fs::remove(aPath, error);
    if (error)
        throw fs::filesystem_error("remove", aPath, error);
}

void removeWithJournals(const std::string& aPath)
{
    removeIfPresent(aPath);
    for (const char* suffix : kJournalSuffixes)
        removeIfPresent(aPath + suffix);
}

// A private copy (0600) that leaves the source's contents and times as they were.
void copyPrivate(const std::string& aSource, const std::string& aTarget)
{
    std::error_code error;
    fs::copy_file(aSource, aTarget, fs::copy_options::overwrite_existing, error);
    if (error)
        throw fs::filesystem_error("copy", aSource, aTarget, error);
    fs::permissions(aTarget, fs::perms::owner_read | fs::perms::owner_write, error);
}

void copyWithJournals(const std::string& aSource, const std::string& aTarget)
{
    copyPrivate(aSource, aTarget);
    for (const char* suffix : kJournalSuffixes) {
        if (exists(aSource + suffix))
            copyPrivate(aSource + suffix, aTarget + suffix);
    }
}

void renameInto(const std::string& aFrom, const std::string& aTo)
{
    std::error_code error;
    fs::rename(aFrom, aTo, error);
    if (error)
        throw fs::filesystem_error("rename", aFrom, aTo, error);
}

// The files an earlier, unfinished import left in the new folder.
void removeLeftovers(const std::string& aTo)
{
    removeWithJournals(aTo + kNewDbTemporary);
    removeWithJournals(aTo + kNewKeyStoreTemporary);
    std::error_code error;
    fs::remove_all(aTo + kWorkFolder, error);
    if (error)
        throw fs::filesystem_error("remove", aTo + kWorkFolder, error);
}

// The raw-key text form in which the plug-in opens its chat database: x'<64 upper-case digits>'.
WipedText rawKeyText(const std::string& aHexKey)
{
    WipedText text;
    text.text.reserve(aHexKey.size() + 3);
    text.text += "x'";
    for (const char c : aHexKey)
        text.text += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    text.text += '\'';
    return text;
}

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string iniValue(const CSimpleIniA& aIni, const char* aSection, const char* aKey,
                     const std::string& aDefault)
{
    const char* value = aIni.GetValue(aSection, aKey, nullptr);
    return value ? std::string(value) : aDefault;
}

} // namespace

WindowsDbMigrator::WindowsDbMigrator(MigrationSecrets aSecrets, UnprotectFunction aUnprotect,
                                     QObject* aParent)
    : DbMigrator(aParent), userInfo(std::make_shared<UserInfoStruct>()), mSecrets(std::move(aSecrets)),
      mUnprotect(aUnprotect)
{
}

WindowsDbMigrator::~WindowsDbMigrator()
{
    closeDatabases();
    wipePassword();
}

void WindowsDbMigrator::migrateAll(std::string from, std::string to)
{
    spdlog::debug("WindowsDbMigrator::migrateAll From: {}   To: {}", from, to);
    oldDataPath = from;
    const std::string newDbPath = to + "/user.sqlite4";
    const std::string newKeyStorePath = to + "/user.sqlite4_encrypt";
    const std::string newDbTemporary = to + kNewDbTemporary;
    const std::string newKeyStoreTemporary = to + kNewKeyStoreTemporary;
    const std::string workFolder = to + kWorkFolder;
    bool newFolderTouched = false;
    QString reason = QStringLiteral("The previous client's data could not be imported.");

    try {
        const std::string iniPath = from + "/Relaydesk.ini";
        spdlog::debug("WindowsDbMigrator::migrateAll - Get agent path : {}", iniPath);
        if (!exists(iniPath)) {
            spdlog::debug("Failed to get the relay desk file");
            throw ImportFailure("The previous client's settings file was not found.");
        }
        spdlog::debug("Set user info");
        setUserInfo(iniPath);
        spdlog::debug("Decrypt password");
        decryptPass();

        const std::string keyFilePath = from + "/cipher.sqlite";
        if (!exists(keyFilePath)) {
            spdlog::debug("Failed to open the old cipher: {}", keyFilePath);
            throw ImportFailure("The previous client's key file was not found.");
        }
        const std::string oldDbPath = from + "/user_zev.sqlite";
        if (!exists(oldDbPath)) {
            spdlog::debug("Failed to open the old db: {}", oldDbPath);
            throw ImportFailure("The previous client's database was not found.");
        }
        if (mUnprotectFailed)
            throw ImportFailure("The previous client's saved password cannot be read on this computer.");

        // From here on the new folder changes; the previous client's files are only copied.
        newFolderTouched = true;
        if (!private_files::makeFolder(to))
            throw fs::filesystem_error("create_directory", to, std::make_error_code(std::errc::io_error));
        removeLeftovers(to);
        removeWithJournals(newDbPath);
        removeIfPresent(newKeyStorePath);
        if (!private_files::makeFolder(workFolder))
            throw fs::filesystem_error("create_directory", workFolder,
                                       std::make_error_code(std::errc::io_error));

        reached("copies");
        // The key store may bring a row of an older format up to date when it opens it: it reads
        // the copy that becomes the new key store, never the previous client's file.
        copyPrivate(keyFilePath, newKeyStoreTemporary);
        WipedText key(getOldDbPassword(newKeyStoreTemporary));
        if (key.text.empty())
            throw ImportFailure("The previous client's password does not open its key file.");

        const std::string oldDbCopy = workFolder + "/user_zev.sqlite";
        copyWithJournals(oldDbPath, oldDbCopy);
        if (const int rc = updateCipherCompatibilityFrom3To4(key.text, oldDbCopy); rc != 0)
            throw ImportFailure("The previous client's database cannot be opened.");
        private_files::makeFile(newDbTemporary);
        if (const int rc = open(key.text, {oldDbCopy, newDbTemporary}); rc != 0)
            throw ImportFailure("The previous client's database cannot be opened.");
        key.wipe();

        // A wrong key or a damaged file shows on the first read.
        if (sqlite3_exec(oldDb, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            throw ImportFailure("The previous client's database cannot be read with its key.");
        // A cut or damaged file, or one without the tables the steps read, is refused before
        // anything is written.
        if (!oldDatabaseIsWhole())
            throw ImportFailure("The previous client's database is damaged or incomplete.");

        createNewDb();
        migrateTables(from);
        addCipherToken(newKeyStoreTemporary);
        spdlog::debug("FAKE CONTACTS: {}", fakeContactsCount);
        closeDatabases();

        reached("renames");
        // Key store first: the chat database's presence is what says the import is done.
        renameInto(newKeyStoreTemporary, newKeyStorePath);
        renameInto(newDbTemporary, newDbPath);
        reached("renamed");
        std::error_code ignored;
        fs::remove_all(workFolder, ignored);
        wipePassword();
        emit migrateFinished();
        return;
    } catch (const ImportFailure& failure) {
        spdlog::error("WindowsDbMigrator::migrateAll - Import failed: {}", failure.what());
        reason = QString::fromUtf8(failure.what());
    } catch (const std::exception& error) {
        // SQL texts and file names, never a key: the log takes them, the user gets a sentence.
        spdlog::error("WindowsDbMigrator::migrateAll - Import failed: {}", error.what());
    } catch (...) {
        spdlog::error("WindowsDbMigrator::migrateAll - Import failed");
    }
    closeDatabases();
    wipePassword();
    if (newFolderTouched) {
        try {
            removeLeftovers(to);
            removeWithJournals(newDbPath);
            removeIfPresent(newKeyStorePath);
        } catch (const std::exception& error) {
            spdlog::error("WindowsDbMigrator::migrateAll - Couldn't clean the new folder: {}", error.what());
        }
    }
    emit migrateFailed(reason);
}

int WindowsDbMigrator::setUserInfo(const std::string& aIniPath)
{
    spdlog::debug("WindowsDbMigrator::setUserInfo");
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    const SI_Error rc = ini.LoadFile(aIniPath.c_str());
    if (rc < 0) {
        spdlog::error("WindowsDbMigrator::setUserInfo - Couldn't read ini file");
        return rc;
    }
    userInfo->userPass = iniValue(ini, "user", "user_pass", "default");
    userInfo->userName = iniValue(ini, "user", "user_name", "default");
    userInfo->serverAddress = iniValue(ini, "ht", "talk_server_address", defaultServerAddress);
    const char* authToken = ini.GetValue("ht", "auth_token", nullptr);
    userInfo->isToken = !authToken || std::string(authToken) != "0";
    return 0;
}

int WindowsDbMigrator::decryptPass()
{
    spdlog::debug("WindowsDbMigrator::decryptPass");
    wipePassword();
    userInfo->password = Base64Decode(userInfo->userPass);
    mUnprotectFailed = true;
    if (!mUnprotect || userInfo->password.empty())
        return 0;
    const auto* input = reinterpret_cast<const unsigned char*>(userInfo->password.data());
    const auto inputLength = static_cast<uint32_t>(userInfo->password.size());
    uint32_t needed = 0;
    if (mUnprotect(input, inputLength, nullptr, &needed) != 2)
        return 0;
    std::vector<unsigned char> clear(needed);
    uint32_t length = needed;
    if (mUnprotect(input, inputLength, clear.data(), &length) != 0 || length > clear.size()) {
        spdlog::error("WindowsDbMigrator::decryptPass - Something went wrong");
    } else {
        wipePassword();
        userInfo->password.assign(reinterpret_cast<const char*>(clear.data()), length);
        mUnprotectFailed = false;
    }
    if (!clear.empty())
        sodium_memzero(clear.data(), clear.size());
    return 0;
}

std::string WindowsDbMigrator::getOldDbPassword(const std::string& aKeyFilePath)
{
    spdlog::debug("WindowsDbMigrator::getOldDbPassword");
    std::string result;
    keyStoreInit(aKeyFilePath.c_str());
    // No certificate text: a user without a row is refused, never given a new random key.
    (void)keyStoreLogin(userInfo->serverAddress, userInfo->userName, userInfo->isToken, userInfo->password,
                        false, std::string(), std::string(), false);
    const int rc = keyStoreGetDbPassword(userInfo->password, result);
    if (rc != 0) {
        spdlog::error("WindowsDbMigrator::getOldDbPassword - Failed with error code {}", rc);
        result.clear();
    }
    keyStoreClear();
    return result;
}

void WindowsDbMigrator::addCipherToken(const std::string& aKeyStorePath)
{
    spdlog::debug("WindowsDbMigrator::addCipherToken");
    WipedText token;
    if (mSecrets.contains && mSecrets.contains(kCipherTokenKey) && mSecrets.load)
        token.text = mSecrets.load(kCipherTokenKey);
    if (token.text.empty()) {
        if (sodium_init() < 0)
            throw std::runtime_error("Cannot initialize libsodium");
        unsigned char bytes[32];
        randombytes_buf(bytes, sizeof bytes);
        token.text.resize(2 * sizeof bytes + 1);
        sodium_bin2hex(token.text.data(), token.text.size(), bytes, sizeof bytes);
        token.text.pop_back();
        sodium_memzero(bytes, sizeof bytes);
        if (!mSecrets.save || !mSecrets.save(kCipherTokenKey, token.text))
            throw ImportFailure("The new key could not be saved in the secure storage.");
    }
    keyStoreInit(aKeyStorePath.c_str());
    const int rc = keyStoreLogin(userInfo->serverAddress, userInfo->userName, true, token.text,
                                 userInfo->isToken, userInfo->password, std::string(), true);
    keyStoreClear();
    if (rc != 0)
        spdlog::error("WindowsDbMigrator::addCipherToken - Failed with error code {}", rc);
}

int WindowsDbMigrator::updateCipherCompatibilityFrom3To4(const std::string& aKey, const std::string& aPath)
{
    spdlog::debug("WindowsDbMigrator::updateCipherCompatibilityFrom3To4");
    sqlite3_initialize();
    // The conversion writes a new file beside the old one: the connection may create files.
    int rc = sqlite3_open_v2(aPath.c_str(), &oldDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_key(oldDb, aKey.data(), static_cast<int>(aKey.size()));
    if (rc != SQLITE_OK) {
        spdlog::debug("WindowsDbMigrator::updateCipherCompatibilityFrom3To4 - Couldn't set database key. "
                      "Return code {}",
                      rc);
        sqlite3_close_v2(oldDb);
        oldDb = nullptr;
        return rc;
    }
    // Answers one row, "0" when the file was converted or already current; a file that does not
    // open shows on the first read after open.
    char* error = nullptr;
    if (sqlite3_exec(
            oldDb, "PRAGMA cipher_migrate;",
            [](void*, int aColumns, char** aValues, char**) {
                spdlog::debug("WindowsDbMigrator::updateCipherCompatibilityFrom3To4 - Result {}",
                              aColumns > 0 && aValues[0] ? aValues[0] : "");
                return 0;
            },
            nullptr, &error) == SQLITE_OK)
        spdlog::debug("WindowsDbMigrator::updateCipherCompatibilityFrom3To4 - Done");
    else
        spdlog::debug("WindowsDbMigrator::updateCipherCompatibilityFrom3To4 - {}", error ? error : "");
    sqlite3_free(error);
    sqlite3_close_v2(oldDb);
    oldDb = nullptr;
    return 0;
}

int WindowsDbMigrator::open(const std::string& aKey, const std::vector<std::string>& aPaths)
{
    spdlog::debug("WindowsDbMigrator::open");
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    for (std::size_t index = 0; index < aPaths.size() && index < 2; ++index) {
        sqlite3*& target = index == 0 ? oldDb : newDb;
        sqlite3_initialize();
        int rc = sqlite3_open_v2(aPaths[index].c_str(), &target, flags, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_exec(target, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                spdlog::debug("WindowsDbMigrator::open - Couldn't set foreign_keys pragma. Return code {}",
                              rc);
        }
        if (rc == SQLITE_OK) {
            rc = sqlite3_exec(target, "PRAGMA cipher_compatibility = 4;", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                spdlog::debug(
                    "WindowsDbMigrator::open - Couldn't set cipher_compatibility pragma. Return code {}", rc);
        }
        if (rc == SQLITE_OK && index == 0) {
            rc = sqlite3_key(target, aKey.data(), static_cast<int>(aKey.size()));
            if (rc != SQLITE_OK)
                spdlog::debug("WindowsDbMigrator::open - Couldn't set key pragma. Return code {}", rc);
        } else if (rc == SQLITE_OK) {
            const WipedText keyText = rawKeyText(aKey);
            rc = sqlite3_key(target, keyText.text.data(), static_cast<int>(keyText.text.size()));
            if (rc != SQLITE_OK)
                spdlog::debug("WindowsDbMigrator::open - Couldn't set database key. Return code {}", rc);
        }
        if (rc != SQLITE_OK) {
            closeDatabases();
            return rc;
        }
    }
    return 0;
}

void WindowsDbMigrator::execChecked(const char* aSql, const std::string& aLabel)
{
    checkSqlResult(sqlite3_exec(newDb, aSql, nullptr, nullptr, nullptr), nullptr, aLabel);
}

void WindowsDbMigrator::create_tables_in_transaction()
{
    execChecked("BEGIN TRANSACTION; ", "TSQLite_DB::create_tables_in_transaction, Begin transaction -> ");
    execChecked("CREATE TABLE t_db_info (id INTEGER PRIMARY KEY CHECK (id = 1), db_ver INTEGER NOT NULL, "
                "last_update TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);",
                "TSQLite_DB::create_t_db_info, Info -> ");
    execChecked("INSERT INTO t_db_info (db_ver) VALUES (15);",
                "TSQLite_DB::create_t_db_info, Info Insert -> ");
    execChecked(
        "CREATE TABLE t_server (id INTEGER PRIMARY KEY, system_id TEXT NOT NULL, address TEXT NOT NULL, "
        "tz TEXT NOT NULL DEFAULT '+00:00', UNIQUE (system_id) ON CONFLICT IGNORE);",
        "TSQLite_DB::create_t_server, Servers -> ");
    execChecked("CREATE TABLE t_account (id INTEGER PRIMARY KEY, server_id INTEGER NOT NULL, "
                "db_id INTEGER NOT NULL, username TEXT NOT NULL, name TEXT NOT NULL DEFAULT '', "
                "surname TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', "
                "sigla_h323 TEXT NOT NULL DEFAULT '', company TEXT NOT NULL DEFAULT '', "
                "company_role TEXT NOT NULL DEFAULT '', department TEXT NOT NULL DEFAULT '', "
                "department_id INTEGER NOT NULL DEFAULT -1, phone_office TEXT NOT NULL DEFAULT '', "
                "phone_personal TEXT NOT NULL DEFAULT '', image_uid TEXT NOT NULL DEFAULT '', "
                "FOREIGN KEY (server_id) REFERENCES t_server (id) ON UPDATE CASCADE ON DELETE CASCADE, "
                "UNIQUE (server_id, db_id) ON CONFLICT IGNORE);",
                "TSQLite_DB::create_t_account, Accounts -> ");
    execChecked(
        "CREATE TABLE t_contacts (id INTEGER PRIMARY KEY, server_id INTEGER NOT NULL, "
        "owner_id INTEGER NOT NULL, db_id INTEGER NOT NULL, username TEXT NOT NULL, "
        "name TEXT NOT NULL DEFAULT '', surname TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', "
        "sigla_h323 TEXT NOT NULL DEFAULT '', company TEXT NOT NULL DEFAULT '', "
        "company_role TEXT NOT NULL DEFAULT '', department TEXT NOT NULL DEFAULT '', "
        "department_id INTEGER NOT NULL DEFAULT -1, phone_office TEXT NOT NULL DEFAULT '', "
        "phone_personal TEXT NOT NULL DEFAULT '', image_uid TEXT NOT NULL DEFAULT '', "
        "time_last_update INTEGER NOT NULL DEFAULT 0, time_last_group_update INTEGER NOT NULL DEFAULT 0, "
        "time_last_active TEXT NOT NULL DEFAULT '', time_touch TEXT NOT NULL DEFAULT '', "
        "time_until_muted TEXT NOT NULL DEFAULT '', user_group INTEGER NOT NULL DEFAULT 0, "
        "pref_pf INTEGER NOT NULL DEFAULT 0, archived INTEGER NOT NULL DEFAULT 0, "
        "blocked INTEGER NOT NULL DEFAULT 0, eliminated INTEGER NOT NULL DEFAULT 0, "
        "draft TEXT NOT NULL DEFAULT '', "
        "FOREIGN KEY (server_id, owner_id) REFERENCES t_account (server_id, db_id) "
        "ON UPDATE CASCADE ON DELETE CASCADE, "
        "UNIQUE (server_id, owner_id, db_id) ON CONFLICT IGNORE);",
        "TSQLite_DB::create_t_contacts, Contacts -> ");
    execChecked("CREATE INDEX IX_t_contacts_t_touch ON t_contacts (server_id, owner_id, time_touch);",
                "TSQLite_DB::create_t_contacts, Indexes for Contacts -> ");
    execChecked(
        "CREATE TABLE t_group_members (id INTEGER PRIMARY KEY, server_id INTEGER NOT NULL, "
        "owner_id INTEGER NOT NULL, group_id INTEGER NOT NULL, member_id INTEGER NOT NULL, "
        "pref_pf INTEGER NOT NULL DEFAULT 0, "
        "FOREIGN KEY (server_id, owner_id, group_id) REFERENCES t_contacts (server_id, owner_id, db_id) "
        "ON UPDATE CASCADE ON DELETE CASCADE, "
        "FOREIGN KEY (server_id, owner_id, member_id) REFERENCES t_contacts (server_id, owner_id, db_id) "
        "ON UPDATE CASCADE ON DELETE CASCADE, "
        "UNIQUE (server_id, owner_id, group_id, member_id) ON CONFLICT IGNORE);",
        "TSQLite_DB::create_t_group_members, Contacts -> ");
    execChecked(
        "CREATE INDEX IX_t_group_members_group_id ON t_group_members (server_id, owner_id, group_id);",
        "TSQLite_DB::create_t_group_members, Indexes for Contacts -> ");
    execChecked(
        "CREATE TABLE t_msg (id INTEGER PRIMARY KEY, server_id INTEGER NOT NULL, "
        "owner_id INTEGER NOT NULL, peer_id INTEGER NOT NULL, sn INTEGER NOT NULL DEFAULT 0, "
        "src_id INTEGER NOT NULL, dst_id INTEGER NOT NULL, parent_sn INTEGER NOT NULL DEFAULT -1, "
        "tag TEXT NOT NULL, msg TEXT NOT NULL DEFAULT '', kind INTEGER NOT NULL DEFAULT 0, "
        "time_send TEXT NOT NULL DEFAULT '', time_deliv TEXT NOT NULL DEFAULT '', "
        "time_read TEXT NOT NULL DEFAULT '', msg_flag INTEGER NOT NULL DEFAULT 0, "
        "geopos_lat TEXT NOT NULL DEFAULT '0.0', geopos_long TEXT NOT NULL DEFAULT '0.0', "
        "geopos_elev TEXT NOT NULL DEFAULT '0.0', geopos_poslink TEXT NOT NULL DEFAULT '', "
        "geopos_thumb TEXT NOT NULL DEFAULT '', vcard_body TEXT NOT NULL DEFAULT '', "
        "file_name TEXT NOT NULL DEFAULT '', file_uid TEXT NOT NULL DEFAULT '', "
        "file_size TEXT NOT NULL DEFAULT '0', file_thumb TEXT NOT NULL DEFAULT '', "
        "file_upDate TEXT NOT NULL DEFAULT '', file_downDate TEXT NOT NULL DEFAULT '', "
        "msg_opt INTEGER NOT NULL DEFAULT 0, flag_read INTEGER NOT NULL DEFAULT 0, "
        "FOREIGN KEY (server_id, owner_id, peer_id) REFERENCES t_contacts (server_id, owner_id, db_id) "
        "ON UPDATE CASCADE ON DELETE CASCADE);",
        "TSQLite_DB::create_t_msg, Messages -> ");
    execChecked("CREATE INDEX IX_t_msg_f_read_p_id ON t_msg (server_id, owner_id, flag_read, peer_id); "
                "CREATE INDEX IX_t_msg_m_opt_p_id ON t_msg (server_id, owner_id, msg_opt, peer_id); "
                "CREATE INDEX IX_t_msg_p_id_m_opt_t_send ON t_msg (server_id, owner_id, peer_id, msg_opt, "
                "time_send); "
                "CREATE INDEX IX_t_msg_src_id_sn ON t_msg (server_id, owner_id, src_id, sn); "
                "CREATE INDEX IX_t_msg_t_send_sn ON t_msg (server_id, owner_id, time_send, sn); "
                "CREATE UNIQUE INDEX IX_t_msg_unique ON t_msg (server_id, owner_id, tag); "
                "CREATE INDEX IX_t_msg_sn ON t_msg (server_id, owner_id, peer_id, sn, msg_opt);",
                "TSQLite_DB::create_t_msg, Indexes for Messages -> ");
    execChecked(
        "CREATE VIRTUAL TABLE t_msg_fts5 USING fts5 (id UNINDEXED, server_id UNINDEXED, "
        "owner_id UNINDEXED, peer_id UNINDEXED, msg, file_name, "
        "tokenize = 'porter unicode61 remove_diacritics 2', content = 't_msg', content_rowid = 'id');",
        "TSQLite_DB::create_t_msg_fts5, Messages FTS5 -> ");
    execChecked(
        "CREATE TRIGGER t_msg_ai AFTER INSERT ON t_msg BEGIN "
        "INSERT INTO t_msg_fts5 (rowid, id, server_id, owner_id, peer_id, msg, file_name) "
        "VALUES (new.id, new.id, new.server_id, new.owner_id, new.peer_id, new.msg, new.file_name); END; "
        "CREATE TRIGGER t_msg_ad AFTER DELETE ON t_msg BEGIN "
        "INSERT INTO t_msg_fts5 (t_msg_fts5, rowid, id, server_id, owner_id, peer_id, msg, file_name) "
        "VALUES ('delete', old.id, old.id, old.server_id, old.owner_id, old.peer_id, old.msg, "
        "old.file_name); END; "
        "CREATE TRIGGER t_msg_au AFTER UPDATE ON t_msg BEGIN "
        "INSERT INTO t_msg_fts5 (t_msg_fts5, rowid, id, server_id, owner_id, peer_id, msg, file_name) "
        "VALUES ('delete', old.id, old.id, old.server_id, old.owner_id, old.peer_id, old.msg, "
        "old.file_name); "
        "INSERT INTO t_msg_fts5 (rowid, id, server_id, owner_id, peer_id, msg, file_name) "
        "VALUES (new.id, new.id, new.server_id, new.owner_id, new.peer_id, new.msg, new.file_name); END;",
        "TSQLite_DB::create_t_msg_fts5, Triggers for Messages FTS5 -> ");
    execChecked("CREATE TABLE t_calls (id INTEGER PRIMARY KEY, server_id INTEGER NOT NULL, "
                "owner_id INTEGER NOT NULL, req_id INTEGER NOT NULL, src_id INTEGER NOT NULL, "
                "dst_ids TEXT NOT NULL DEFAULT '', conf_name TEXT NOT NULL DEFAULT '', "
                "conf_title TEXT NOT NULL DEFAULT '', video_enable INTEGER NOT NULL DEFAULT 0, "
                "outcome INTEGER NOT NULL DEFAULT 0, backdoor INTEGER NOT NULL DEFAULT 0, "
                "time_start TEXT NOT NULL DEFAULT '', time_end TEXT NOT NULL DEFAULT '', "
                "duration INTEGER NOT NULL DEFAULT 0, "
                "FOREIGN KEY (server_id, owner_id) REFERENCES t_account (server_id, db_id) "
                "ON UPDATE CASCADE ON DELETE CASCADE, "
                "UNIQUE (server_id, owner_id, req_id) ON CONFLICT IGNORE);",
                "TSQLite_DB::create_t_calls, Contacts -> ");
    execChecked("CREATE TRIGGER trig_msg_insert_contact_touch AFTER INSERT ON t_msg "
                "WHEN new.owner_id <> new.src_id OR (new.msg_opt & 2) = 0 BEGIN "
                "UPDATE t_contacts SET time_touch = new.time_send, archived = 0 "
                "WHERE server_id = new.server_id AND owner_id = new.owner_id AND db_id = new.peer_id; END;",
                "TSQLite_DB::create_trig_msg_insert_contact_touch, Trigger for Contacts -> ");
    execChecked("COMMIT TRANSACTION; ", "TSQLite_DB::create_tables_in_transaction, Commit transaction -> ");
}

int WindowsDbMigrator::select_DbVerInfo()
{
    sqlite3_stmt* statement = nullptr;
    checkSqlResult(sqlite3_prepare_v2(newDb, "SELECT db_ver FROM t_db_info; ", -1, &statement, nullptr),
                   nullptr, "TSQLite_ChatDB::select_DbVerInfo sqlite3_prepare_v2 -> ");
    int version = -1;
    try {
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                checkSqlResult(rc, statement, "TSQLite_ChatDB::select_DbVerInfo sqlite3_step -> ");
                break;
            }
            version = sqlite3_column_int(statement, 0);
        }
        checkSqlResult(sqlite3_reset(statement), statement,
                       "TSQLite_ChatDB::select_DbVerInfo sqlite3_reset -> ");
        checkSqlResult(sqlite3_clear_bindings(statement), statement,
                       "TSQLite_ChatDB::select_DbVerInfo sqlite3_clear_bindings -> ");
    } catch (...) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        sqlite3_finalize(statement);
        throw;
    }
    sqlite3_finalize(statement);
    return version;
}

void WindowsDbMigrator::checkSqlResult(int aCode, sqlite3_stmt* aStatement, const std::string& aLabel)
{
    if (aCode < 1 || aCode > 26)
        return;
    std::string sql;
    if (aStatement) {
        if (char* expanded = sqlite3_expanded_sql(aStatement)) {
            sql = expanded;
            sqlite3_free(expanded);
        }
    }
    throw TSQLite_Exception(aLabel + "Code: " + sqlite3_errstr(aCode) +
                            "; Error: " + (newDb ? sqlite3_errmsg(newDb) : "") + "; SQL: " + sql);
}

bool WindowsDbMigrator::oldDatabaseIsWhole()
{
    sqlite3_stmt* statement = nullptr;
    bool whole = sqlite3_prepare_v2(oldDb, "PRAGMA quick_check;", -1, &statement, nullptr) == SQLITE_OK &&
                 sqlite3_step(statement) == SQLITE_ROW &&
                 std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) == "ok";
    sqlite3_finalize(statement);
    for (const char* table : {"t_server", "t_account", "t_contacts", "t_msg"}) {
        if (!whole)
            break;
        const std::string sql = std::string("SELECT count(*) FROM ") + table + ";";
        whole = sqlite3_exec(oldDb, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!whole)
            spdlog::error("WindowsDbMigrator::migrateAll - Table {} cannot be read: {}", table,
                          sqlite3_errmsg(oldDb));
    }
    return whole;
}

void WindowsDbMigrator::createNewDb()
{
    spdlog::debug("WindowsDbMigrator::createNewDb");
    if (!newDb)
        return;
    create_tables_in_transaction();
    spdlog::debug("WindowsDbMigrator::createNewDb Creation result: {}", select_DbVerInfo());
}

void WindowsDbMigrator::migrate(int aStep)
{
    spdlog::debug("WindowsDbMigrator::migrate");
    const auto started = std::chrono::steady_clock::now();
    // A step's rows are committed together or not at all.
    execChecked("BEGIN TRANSACTION;", "WindowsDbMigrator::migrate, Begin transaction -> ");
    const char* name = "Default";
    reached("step " + std::to_string(aStep));
    switch (aStep) {
    case 0:
        migrateServer();
        name = "Server";
        break;
    case 1:
        migrateAccounts();
        name = "Accounts";
        break;
    case 2:
        migrateContacts();
        name = "Contacts";
        break;
    case 3:
        migrateMsg();
        name = "Messages";
        break;
    default:
        break;
    }
    execChecked("COMMIT;", "WindowsDbMigrator::migrate, Commit transaction -> ");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    mLastStepMilliseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000;
    spdlog::debug("{} migration took {} milliseconds", name, mLastStepMilliseconds);
}

void WindowsDbMigrator::beginTables(const std::string& aOldDataFolder)
{
    oldDataPath = aOldDataFolder;
    totalMsgsCount = getTotalMsgsCount();
}

void WindowsDbMigrator::migrateTables(const std::string& aOldDataFolder)
{
    beginTables(aOldDataFolder);
    for (int step = 0; step < 4; ++step)
        migrate(step);
}

std::string WindowsDbMigrator::makeKey(int a, int b)
{
    return std::to_string(a) + "_" + std::to_string(b);
}

void WindowsDbMigrator::trim(std::string& aText)
{
    std::size_t end = aText.size();
    while (end > 0 && isSpace(static_cast<unsigned char>(aText[end - 1])))
        --end;
    std::size_t begin = 0;
    while (begin < end && isSpace(static_cast<unsigned char>(aText[begin])))
        ++begin;
    aText = aText.substr(begin, end - begin);
}

std::string WindowsDbMigrator::trimmed(std::string aText)
{
    trim(aText);
    return aText;
}

void WindowsDbMigrator::closeDatabases()
{
    if (newDb)
        sqlite3_close_v2(newDb);
    if (oldDb)
        sqlite3_close_v2(oldDb);
    newDb = nullptr;
    oldDb = nullptr;
}

void WindowsDbMigrator::wipePassword()
{
    if (!userInfo->password.empty())
        sodium_memzero(userInfo->password.data(), userInfo->password.size());
    userInfo->password.clear();
}

bool removeUnfinishedImport(const std::string& aNewDatabaseFolder)
{
    try {
        if (!exists(aNewDatabaseFolder))
            return true;
        removeLeftovers(aNewDatabaseFolder);
        return true;
    } catch (const std::exception& error) {
        spdlog::error("removeUnfinishedImport - Couldn't clean the new folder: {}", error.what());
        return false;
    }
}

void installWindowsDbMigrator(MigrationSecrets aSecrets, UnprotectFunction aUnprotect)
{
    DbMigratorFactory::install([aSecrets = std::move(aSecrets), aUnprotect](QObject* aParent) -> DbMigrator* {
        return new WindowsDbMigrator(aSecrets, aUnprotect, aParent);
    });
}
