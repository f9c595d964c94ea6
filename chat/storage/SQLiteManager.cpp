/*
 * Opens a SQLite file of sealed account keys, brings its schema to version 1 and reads or writes
 * one row per server and user name. The constructor does all schema work, so the other methods can
 * name the newest columns. Each query prepares, binds, steps and finalizes its own statement
 * within one call; FDb is the only state they share. SQLite codes pass through checkResult, which
 * turns failures into zevException, and the query methods add their own name through
 * finalizeAndRethrow. Rows travel as KeyRecord: writeUser joins the salt and the two levels into
 * one column, and readRecord splits them again.
 */
#include "storage/SQLiteManager.h"

#include "base/StringUtils.h"
#include "storage/PrivateFiles.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Each busy attempt is followed by one wait, so a file that stays busy fails after at least 11 x
// 10 = 110 ms.
constexpr int kOpenAttempts = 11;
constexpr auto kBusyWait = std::chrono::milliseconds(10);

// No constraint limits the table to one row; that holds because the constructor calls CreateInfo
// once per file.
constexpr const char* kCreateInfoTable = "CREATE TABLE `t_db_info` (`db_ver` INTEGER NOT NULL); ";

// `check` is an SQL keyword: every column name is quoted.
constexpr const char* kCreateKeysTable = "CREATE TABLE `t_keys` ("
                                         "`id` INTEGER, "
                                         "`server` TEXT NOT NULL, "
                                         "`username` TEXT NOT NULL, "
                                         "`salt` TEXT NOT NULL DEFAULT '', "
                                         "`check` TEXT NOT NULL DEFAULT '', "
                                         "`noncedb` TEXT NOT NULL DEFAULT '', "
                                         "`dbpwd` TEXT NOT NULL DEFAULT '', "
                                         "`noncepri` TEXT NOT NULL DEFAULT '', "
                                         "`keypri` TEXT NOT NULL DEFAULT '', "
                                         "`noncepub` TEXT NOT NULL DEFAULT '', "
                                         "`keypub` TEXT NOT NULL DEFAULT '', "
                                         "`noncecert` TEXT NOT NULL DEFAULT '', "
                                         "`cert` TEXT NOT NULL DEFAULT '', "
                                         "`tcheck` TEXT NOT NULL DEFAULT '', "
                                         "`noncee_key` TEXT NOT NULL DEFAULT '', "
                                         "`e_key` TEXT NOT NULL DEFAULT '', "
                                         "`noncete_key` TEXT NOT NULL DEFAULT '', "
                                         "`te_key` TEXT NOT NULL DEFAULT '', "
                                         "`row_ver` INTEGER NOT NULL DEFAULT 0, "
                                         "PRIMARY KEY(`id`), "
                                         "UNIQUE(`server`, `username`) ON CONFLICT IGNORE); ";

// readRecord fetches these columns by position, `salt` as 0 up to `row_ver` as 15. A column added
// or moved here must be added or moved there too, or values land in the wrong fields without an
// error.
constexpr const char* kColumnList =
    "SELECT `salt`, `check`, `noncedb`, `dbpwd`, `noncepri`, `keypri`, `noncepub`, `keypub`, `noncecert`, "
    "`cert`, `tcheck`, `noncee_key`, `e_key`, `noncete_key`, `te_key`, `row_ver` ";

// The table ignores conflicts on server and user name, so inserting a pair that already exists
// keeps the old row and still ends without an error.
constexpr const char* kInsertUser =
    "INSERT INTO `t_keys` (`server`, `username`, `salt`, `check`, `noncedb`, `dbpwd`, `noncepri`, `keypri`, "
    "`noncepub`, `keypub`, `noncecert`, `cert`, `tcheck`, `noncee_key`, `e_key`, `noncete_key`, `te_key`, "
    "`row_ver`) "
    "VALUES (:server, :username, :salt, :check, :noncedb, :dbpwd, :noncepri, :keypri, :noncepub, :keypub, "
    ":noncecert, :cert, :tcheck, :noncee_key, :e_key, :noncete_key, :te_key, :row_ver)";

// Uses the same parameter names as kInsertUser, because writeUser binds one fixed list for both. A
// pair that is not in the table changes no row and raises no error.
constexpr const char* kUpdateUser =
    "UPDATE `t_keys` SET `salt` = :salt, `check` = :check, `noncedb` = :noncedb, `dbpwd` = :dbpwd, "
    "`noncepri` = :noncepri, `keypri` = :keypri, `noncepub` = :noncepub, `keypub` = :keypub, "
    "`noncecert` = :noncecert, `cert` = :cert, `tcheck` = :tcheck, `noncee_key` = :noncee_key, "
    "`e_key` = :e_key, `noncete_key` = :noncete_key, `te_key` = :te_key, `row_ver` = :row_ver "
    "WHERE `server` = :server AND `username` = :username";

// A NULL column gives an empty string, since a std::string must not be built from a null pointer.
// The text is copied because SQLite's buffer is valid only until the next step or finalize.
std::string columnText(sqlite3_stmt* aStmt, int aColumn)
{
    // Read up to the first NUL: verifiers are stored with their NUL padding.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(aStmt, aColumn));
    return text ? std::string(text) : std::string();
}

// The statement must stand on a row and must have been prepared from kColumnList.
KeyRecord readRecord(sqlite3_stmt* aStmt)
{
    KeyRecord record;
    record.salt = columnText(aStmt, 0);
    record.check = columnText(aStmt, 1);
    record.noncedb = columnText(aStmt, 2);
    record.dbpwd = columnText(aStmt, 3);
    record.noncepri = columnText(aStmt, 4);
    record.keypri = columnText(aStmt, 5);
    record.noncepub = columnText(aStmt, 6);
    record.keypub = columnText(aStmt, 7);
    record.noncecert = columnText(aStmt, 8);
    record.cert = columnText(aStmt, 9);
    record.tcheck = columnText(aStmt, 10);
    record.noncee_key = columnText(aStmt, 11);
    record.e_key = columnText(aStmt, 12);
    record.noncete_key = columnText(aStmt, 13);
    record.te_key = columnText(aStmt, 14);
    record.row_ver = sqlite3_column_int(aStmt, 15);

    // The salt column holds "<salt hex> <password level> <token level>"; older rows hold fewer words.
    const std::vector<std::string> words = splitWords(record.salt);
    record.salt = words.empty() ? std::string() : words[0];
    // "ab12 3 5" gives salt "ab12", password level 3 and token level 5. "ab12 3" gives 3 for both
    // levels, and "ab12" alone leaves both at 0.
    if (words.size() >= 2) {
        record.passwordLevel = static_cast<std::uint8_t>(StrToInt(words[1]));
        record.tokenLevel = record.passwordLevel;
    }
    if (words.size() >= 3)
        record.tokenLevel = static_cast<std::uint8_t>(StrToInt(words[2]));
    return record;
}

} // namespace

// Runs of white space count as one separator, and white space at either end adds nothing: " ab12
// 3 " gives "ab12" and "3". Empty or blank text gives an empty list.
std::vector<std::string> splitWords(const std::string& aText)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : aText) {
        // The cast is needed because std::isspace is undefined for negative values, which a plain
        // char can hold for bytes above 127.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no white space after it to trigger the push in the loop.
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// Leaves by one of three ways: a new file gets the full schema at version 1, a file with a
// non-zero version is used as it is, and a file at version 0 or without t_db_info goes through the
// upgrade. Any exception closes the connection and is passed on.
SQLiteManager::SQLiteManager(const std::string& aPath)
{
    try {
        checkResult(sqlite3_initialize(), "SQLiteManager::SQLiteManager sqlite3_initialize -> ");
        FPath = aPath;
        // Any failure to examine the path other than "not found" is a filesystem_error, on purpose:
        // it is not a key-store failure.
        const bool existed = std::filesystem::exists(std::filesystem::path(FPath));

        int rc = SQLITE_BUSY;
        for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
            // sqlite3_open normally hands out a connection even when it fails, so the one from the
            // previous attempt is closed before the pointer is overwritten.
            if (FDb) {
                sqlite3_close_v2(FDb);
                FDb = nullptr;
            }
            rc = sqlite3_open(FPath.c_str(), &FDb);
            if (rc != SQLITE_BUSY)
                break;
            std::this_thread::sleep_for(kBusyWait);
        }
        checkResult(rc, "SQLiteManager::SQLiteManager sqlite3_open -> ");
        // The key store is the user's alone, whatever the umask; its journals take its mode.
        private_files::tightenFile(FPath);
        // SQLite keeps this setting per connection, not in the file, and ignores it inside a
        // transaction, so it is sent on each open and before the first BEGIN.
        exec("PRAGMA foreign_keys = ON;", "SQLiteManager::SQLiteManager.PRAGMA foreign_keys -> ");

        // This relies on `existed` being read before sqlite3_open, which creates a missing file;
        // read afterwards it would be true for new files too and no tables would be made.
        if (!existed) {
            exec("BEGIN TRANSACTION; ", "SQLiteManager::SQLiteManager, Begin transaction -> ");
            createInfoTable();
            // Starts at 1, not 0: kCreateKeysTable already holds the columns that
            // upgradeToVersion1 adds, and adding them twice would fail.
            CreateInfo(1);
            createKeysTable();
            exec("COMMIT TRANSACTION; ", "SQLiteManager::SQLiteManager, Commit transaction -> ");
            return;
        }
        if (hasInfoTable()) {
            if (GetVersion() != 0)
                return;
        } else {
            exec("BEGIN TRANSACTION; ", "SQLiteManager::SQLiteManager, Begin transaction -> ");
            createInfoTable();
            // A file without t_db_info is recorded as version 0 and committed before the upgrade
            // starts. If the upgrade does not succeed, the next open finds version 0 and tries
            // again.
            CreateInfo(0);
            exec("COMMIT TRANSACTION; ", "SQLiteManager::SQLiteManager, Commit transaction -> ");
        }
        upgradeToVersion1();
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        if (FDb)
            sqlite3_close_v2(FDb);
        FDb = nullptr;
        throw;
    }
}

SQLiteManager::~SQLiteManager()
{
    if (!FDb)
        return;
    // Every statement is finalized by the method that made it, so closing fails only on misuse;
    // close_v2 then still releases the connection once nothing uses it, and a destructor must not
    // throw, so the failure ends here.
    try {
        checkResult(sqlite3_close_v2(FDb), "SQLiteManager::~SQLiteManager sqlite3_close -> ");
    } catch (const zevException&) {
    }
    FDb = nullptr;
}

// Throws for SQLite's primary error codes, 1 to 26. SQLITE_OK (0), SQLITE_ROW (100) and
// SQLITE_DONE (101) fall outside the range and pass. Call it straight after the SQLite call it
// checks: sqlite3_errmsg describes the latest call on the connection, so another call in between
// could replace the text.
void SQLiteManager::checkResult(int aCode, const std::string& aContext)
{
    if (aCode < 1 || aCode > 26)
        return;
    throw zevException(aContext + "Code: " + sqlite3_errstr(aCode) + "; Error: " + sqlite3_errmsg(FDb) +
                       "; SQL: ");
}

// For statements without parameters or wanted rows. No error string is requested from
// sqlite3_exec, so there is none to free; checkResult takes the text from the connection.
void SQLiteManager::exec(const std::string& aSql, const std::string& aContext)
{
    checkResult(sqlite3_exec(FDb, aSql.c_str(), nullptr, nullptr, nullptr), aContext);
}

void SQLiteManager::createInfoTable()
{
    exec(kCreateInfoTable, "SQLiteManager::SQLiteManager, Create table -> ");
}

void SQLiteManager::createKeysTable()
{
    exec(kCreateKeysTable, "SQLiteManager::SQLiteManager, Create table -> ");
}

// Adds the columns that version 0 lacks and raises the stored version inside one savepoint, so the
// file never shows some of the columns without the others, or version 1 without all of them.
void SQLiteManager::upgradeToVersion1()
{
    try {
        exec("SAVEPOINT upgrade_v0; ", "SQLiteManager::SQLiteManager, Savepoint V0 -> ");
        // SQLite accepts a NOT NULL column in ALTER TABLE only with a non-null default. Existing
        // rows then read as an empty string, or 0 for `row_ver`.
        const std::string alter = "ALTER TABLE `t_keys` ADD COLUMN ";
        exec(alter + "`tcheck` TEXT NOT NULL DEFAULT ''", "SQLiteManager::SQLiteManager, Update table 1 -> ");
        exec(alter + "`noncee_key` TEXT NOT NULL DEFAULT ''",
             "SQLiteManager::SQLiteManager, Update table 2 -> ");
        exec(alter + "`e_key` TEXT NOT NULL DEFAULT ''", "SQLiteManager::SQLiteManager, Update table 2 -> ");
        exec(alter + "`noncete_key` TEXT NOT NULL DEFAULT ''",
             "SQLiteManager::SQLiteManager, Update table 3 -> ");
        exec(alter + "`te_key` TEXT NOT NULL DEFAULT ''", "SQLiteManager::SQLiteManager, Update table 3 -> ");
        exec(alter + "`row_ver` INTEGER NOT NULL DEFAULT 0",
             "SQLiteManager::SQLiteManager, Update table 4 -> ");
        UpdateInfo(1);
        exec("RELEASE SAVEPOINT upgrade_v0; ", "SQLiteManager::SQLiteManager, Release Savepoint V0 -> ");
    } catch (const std::exception&) {
        // The file stays at version 0; statements that name the new columns fail later.
        exec("ROLLBACK TO SAVEPOINT upgrade_v0; ",
             "SQLiteManager::SQLiteManager, Rollback To Savepoint V0 -> ");
    }
}

// Ends the catch blocks of the query methods and always throws. The statement is released first,
// because nobody else holds it. A null aStmt means that prepare failed or that the statement was
// already finalized.
void SQLiteManager::finalizeAndRethrow(sqlite3_stmt* aStmt, const std::string& aMethod,
                                       const std::string& aFinalizeText, const zevException& aError)
{
    // sqlite3_finalize returns the error of a failed last step again, so after such a step the
    // exception comes from here with aFinalizeText. The wrapped message below serves failures of
    // prepare, bind and finalize.
    if (aStmt)
        checkResult(sqlite3_finalize(aStmt), aFinalizeText);
    throw zevException("SQLiteManager::" + aMethod + " ->" + aError.what());
}

// A name that is not in the SQL gets index 0, which SQLite rejects with SQLITE_RANGE (25), so a
// misspelt or missing parameter throws instead of being left NULL.
void SQLiteManager::bindText(sqlite3_stmt* aStmt, const char* aName, const std::string& aValue,
                             const std::string& aMethod)
{
    // The full stored length, so that the NUL padding of a verifier is written too. The caller keeps
    // the text alive until the statement has run.
    checkResult(sqlite3_bind_text(aStmt, sqlite3_bind_parameter_index(aStmt, aName), aValue.data(),
                                  static_cast<int>(aValue.size()), SQLITE_STATIC),
                "SQLiteManager::" + aMethod + " sqlite3_bind_text -> ");
}

void SQLiteManager::bindInt(sqlite3_stmt* aStmt, const char* aName, int aValue, const std::string& aMethod)
{
    checkResult(sqlite3_bind_int(aStmt, sqlite3_bind_parameter_index(aStmt, aName), aValue),
                "SQLiteManager::" + aMethod + " sqlite3_bind_int -> ");
}

// Runs a query without parameters and returns the first column of its first row as an int, or -1
// when there is no row. Callers decide what -1 means. aMethod names the method in the rethrown
// message, aMethodInText in the inner one.
int SQLiteManager::countQuery(const char* aSql, const std::string& aMethod, const std::string& aMethodInText)
{
    sqlite3_stmt* stmt = nullptr;
    const std::string prefix = "SQLiteManager::" + aMethodInText;
    try {
        checkResult(sqlite3_prepare_v2(FDb, aSql, -1, &stmt, nullptr), prefix + " sqlite3_prepare_v2 -> ");
        // -1: no row came back.
        int value = -1;
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            value = sqlite3_column_int(stmt, 0);
        else
            checkResult(rc, prefix + " sqlite3_step -> ");
        // The member-wide pattern for finalizing: the pointer is cleared before the result is
        // checked, so that a throw from checkResult reaches the catch block with null and the
        // statement is not finalized twice.
        sqlite3_stmt* done = stmt;
        stmt = nullptr;
        checkResult(sqlite3_finalize(done), prefix + " sqlite3_finalize ->");
        return value;
    } catch (const zevException& error) {
        finalizeAndRethrow(stmt, aMethod, prefix + " sqlite3_finalize ->", error);
    }
    // Not reached, since finalizeAndRethrow always throws; it is not declared noreturn, so the
    // function still needs a return value here.
    return -1;
}

bool SQLiteManager::hasInfoTable()
{
    const int count = countQuery("SELECT count(*) FROM sqlite_master WHERE type='table' and name='t_db_info'",
                                 "isEmpty()", "isEmpty");
    return count != 0;
}

bool SQLiteManager::isEmpty()
{
    const int count = countQuery("SELECT COUNT(*) FROM t_keys", "isEmpty()", "isEmpty");
    return count == 0 || count == -1;
}

int SQLiteManager::GetVersion()
{
    const int version = countQuery("SELECT db_ver FROM t_db_info", "GetVersion()", "GetVersion");
    // A t_db_info without a row counts as version 0, which sends the constructor into the upgrade.
    return version == -1 ? 0 : version;
}

// Runs an INSERT or UPDATE whose single parameter is :db_ver. Rows are skipped and the loop runs
// until SQLITE_DONE.
void SQLiteManager::versionStatement(const char* aSql, int aVersion, const std::string& aMethod)
{
    sqlite3_stmt* stmt = nullptr;
    const std::string prefix = "SQLiteManager::" + aMethod;
    try {
        checkResult(sqlite3_prepare_v2(FDb, aSql, -1, &stmt, nullptr), prefix + " sqlite3_prepare_v2 -> ");
        bindInt(stmt, ":db_ver", aVersion, aMethod);
        int rc;
        while ((rc = sqlite3_step(stmt)) != SQLITE_DONE) {
            if (rc != SQLITE_ROW) {
                checkResult(rc, prefix + " sqlite3_step -> ");
                // Reached only for a code that checkResult lets pass; without the break the loop
                // would step again after it.
                break;
            }
        }
        sqlite3_stmt* done = stmt;
        stmt = nullptr;
        checkResult(sqlite3_finalize(done), prefix + " sqlite3_finalize ->");
    } catch (const zevException& error) {
        finalizeAndRethrow(stmt, aMethod, prefix + " sqlite3_finalize ->", error);
    }
}

// Adds a row at each call, while GetVersion reads only the first row returned, so call it once,
// right after creating the table.
void SQLiteManager::CreateInfo(int aVersion)
{
    versionStatement("INSERT INTO `t_db_info` (`db_ver`) VALUES (:db_ver)", aVersion, "CreateInfo");
}

// Without a WHERE clause this sets every row; on an empty table it changes nothing and reports no
// error.
void SQLiteManager::UpdateInfo(int aVersion)
{
    versionStatement("UPDATE t_db_info set `db_ver` = :db_ver", aVersion, "UpdateInfo");
}

// Returns false and leaves aRecord untouched when no row matches. The match is exact, including
// upper and lower case, under SQLite's default text comparison. Should several rows match, the
// last one read stays in aRecord; the UNIQUE rule in kCreateKeysTable allows just one.
bool SQLiteManager::FindUser(const std::string& aServer, const std::string& aUsername, KeyRecord& aRecord)
{
    const std::string method = "FindUser";
    const std::string prefix = "SQLiteManager::" + method;
    const std::string sql =
        std::string(kColumnList) + "FROM t_keys WHERE `server` = :server AND `username` = :username";
    sqlite3_stmt* stmt = nullptr;
    bool found = false;
    try {
        checkResult(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr),
                    prefix + " sqlite3_prepare_v2 -> ");
        bindText(stmt, ":server", aServer, method);
        bindText(stmt, ":username", aUsername, method);
        int rc;
        while ((rc = sqlite3_step(stmt)) != SQLITE_DONE) {
            if (rc == SQLITE_ROW) {
                aRecord = readRecord(stmt);
                found = true;
            } else {
                checkResult(rc, prefix + " sqlite3_step -> ");
                break;
            }
        }
        sqlite3_stmt* done = stmt;
        stmt = nullptr;
        checkResult(sqlite3_finalize(done), prefix + " sqlite3_finalize ->");
    } catch (const zevException& error) {
        finalizeAndRethrow(stmt, method, prefix + " sqlite3_finalize ->", error);
    }
    return found;
}

// Appends to aRecords without clearing it, so rows read before a failure stay in the list. A
// KeyRecord carries neither server nor user name, so the caller cannot tell from it whose row it
// is, and the query asks for no particular order.
void SQLiteManager::FindUser(std::vector<KeyRecord>& aRecords)
{
    const std::string method = "FindUser";
    const std::string prefix = "SQLiteManager::" + method;
    const std::string sql = std::string(kColumnList) + "FROM t_keys";
    sqlite3_stmt* stmt = nullptr;
    try {
        checkResult(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr),
                    prefix + " sqlite3_prepare_v2 -> ");
        int rc;
        while ((rc = sqlite3_step(stmt)) != SQLITE_DONE) {
            if (rc == SQLITE_ROW)
                aRecords.push_back(readRecord(stmt));
            else {
                checkResult(rc, prefix + " sqlite3_step -> ");
                break;
            }
        }
        sqlite3_stmt* done = stmt;
        stmt = nullptr;
        checkResult(sqlite3_finalize(done), prefix + " sqlite3_finalize ->");
    } catch (const zevException& error) {
        finalizeAndRethrow(stmt, method, prefix + " sqlite3_finalize ->", error);
    }
}

// Shared by insert and update: aSql must contain every parameter bound below, or bindText and
// bindInt throw. Each column is written from aRecord, so an update needs a fully filled record; a
// field left empty overwrites the stored value.
void SQLiteManager::writeUser(const std::string& aSql, const std::string& aMethod, const std::string& aServer,
                              const std::string& aUsername, const KeyRecord& aRecord)
{
    const std::string prefix = "SQLiteManager::" + aMethod;
    // Bound without a copy: kept alive until the statement is finalized.
    const std::string salt =
        aRecord.salt + " " + std::to_string(aRecord.passwordLevel) + " " + std::to_string(aRecord.tokenLevel);
    sqlite3_stmt* stmt = nullptr;
    try {
        checkResult(sqlite3_prepare_v2(FDb, aSql.c_str(), -1, &stmt, nullptr),
                    prefix + " sqlite3_prepare_v2 -> ");
        bindText(stmt, ":server", aServer, aMethod);
        bindText(stmt, ":username", aUsername, aMethod);
        bindText(stmt, ":salt", salt, aMethod);
        bindText(stmt, ":check", aRecord.check, aMethod);
        bindText(stmt, ":noncedb", aRecord.noncedb, aMethod);
        bindText(stmt, ":dbpwd", aRecord.dbpwd, aMethod);
        bindText(stmt, ":noncepri", aRecord.noncepri, aMethod);
        bindText(stmt, ":keypri", aRecord.keypri, aMethod);
        bindText(stmt, ":noncepub", aRecord.noncepub, aMethod);
        bindText(stmt, ":keypub", aRecord.keypub, aMethod);
        bindText(stmt, ":noncecert", aRecord.noncecert, aMethod);
        bindText(stmt, ":cert", aRecord.cert, aMethod);
        bindText(stmt, ":tcheck", aRecord.tcheck, aMethod);
        bindText(stmt, ":noncee_key", aRecord.noncee_key, aMethod);
        bindText(stmt, ":e_key", aRecord.e_key, aMethod);
        bindText(stmt, ":noncete_key", aRecord.noncete_key, aMethod);
        bindText(stmt, ":te_key", aRecord.te_key, aMethod);
        // Stored as the record gives it; nothing here raises the number.
        bindInt(stmt, ":row_ver", aRecord.row_ver, aMethod);
        int rc;
        while ((rc = sqlite3_step(stmt)) != SQLITE_DONE) {
            if (rc != SQLITE_ROW) {
                checkResult(rc, prefix + " sqlite3_step -> ");
                break;
            }
        }
        sqlite3_stmt* done = stmt;
        stmt = nullptr;
        checkResult(sqlite3_finalize(done), prefix + " sqlite3_finalize ->");
    } catch (const zevException& error) {
        finalizeAndRethrow(stmt, aMethod, prefix + " sqlite3_finalize ->", error);
    }
}

void SQLiteManager::CreateUser(const std::string& aServer, const std::string& aUsername,
                               const KeyRecord& aRecord)
{
    writeUser(kInsertUser, "CreateUser", aServer, aUsername, aRecord);
}

void SQLiteManager::UpdateUser(const std::string& aServer, const std::string& aUsername,
                               const KeyRecord& aRecord)
{
    writeUser(kUpdateUser, "UpdateUser", aServer, aUsername, aRecord);
}
