// Lifecycle of the chat database: opening either format, the one-time conversion of the older
// format, closing, the small query helpers and the shared statement helpers of the row operations.
#include "storage/TSQLite_ChatDB.h"

#include "base/StringUtils.h"
#include "keldcodec/password_mechanism.h"
#include "storage/PrivateFiles.h"
#include "storage/TSQLite_ChatDB_RowReading.h"
#include "storage/WipedText.h"

#include <sqlite3.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kMinimumReadyVersion = 15;
// The page cache's bound, as the engine takes it: negative, in KiB.
constexpr int kPageCacheKiB = -16384;

bool passes(int aResult)
{
    return aResult == SQLITE_OK || aResult == SQLITE_ROW || aResult == SQLITE_DONE;
}

// The engine's raw-key form: the key's hexadecimal digits in upper case, quoted, so that the
// engine uses them as the key itself and derives nothing. Built in place, so that no temporary
// copy of the key is left unwiped; the caller wipes the result.
WipedText rawKeyText(const std::string& aKey)
{
    WipedText keyText;
    keyText.text.reserve(aKey.size() + 3);
    keyText.text += "x'";
    for (const char digit : aKey)
        keyText.text += static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    keyText.text += '\'';
    return keyText;
}

// Makes a rename in the folder durable before the older file it replaces is deleted.
void syncFolderOf(const std::string& aFile)
{
    const std::string folder = std::filesystem::path(aFile).parent_path().string();
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

TSQLite_ChatDB::~TSQLite_ChatDB()
{
    try {
        closeDB();
    } catch (...) {
        // Nobody is left to hear of it; release what the failed close left behind.
        releaseConnection();
    }
}

// --- Result checks ------------------------------------------------------------------------------

void TSQLite_ChatDB::raiseResult(int aResult, const std::string& aContext)
{
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(aResult);
    throw TSQLite_Exception(aContext + "Code: " + sqlite3_errstr(aResult) + "; Error: " + message +
                            "; SQL: ");
}

void TSQLite_ChatDB::checkResult(int aResult, const std::string& aContext)
{
    if (!passes(aResult))
        raiseResult(aResult, aContext);
}

void TSQLite_ChatDB::checkResult(int aResult, sqlite3_stmt* /*aStatement*/, const std::string& aContext)
{
    checkResult(aResult, aContext);
}

void TSQLite_ChatDB::requireReady() const
{
    if (!is_ready)
        throw TSQLite_Exception("the database \"" + db_name + "\" is not ready");
}

void TSQLite_ChatDB::requireOpenForCreate() const
{
    if (!is_open)
        throw TSQLite_Exception("the database \"" + db_name + "\" is not open");
}

void TSQLite_ChatDB::requireOpen() const
{
    if (!is_open)
        throw TSQLite_Exception("The database \"" + db_name + "\" is not open");
}

// --- Statement helpers --------------------------------------------------------------------------

std::string TSQLite_ChatDB::contextOf(const std::string& aOperation, const char* aCall, const char* aTail)
{
    return "TSQLite_ChatDB::" + aOperation + " " + aCall + aTail;
}

void TSQLite_ChatDB::prepareSlot(sqlite3_stmt*& aSlot, const std::string& aSql, const std::string& aOperation,
                                 const char* aTail)
{
    if (aSlot)
        return;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, aSql.c_str(), static_cast<int>(aSql.size()), &statement, nullptr);
    if (!passes(rc)) {
        sqlite3_finalize(statement);
        raiseResult(rc, contextOf(aOperation, "sqlite3_prepare_v2", aTail));
    }
    aSlot = statement;
}

void TSQLite_ChatDB::bindInt(sqlite3_stmt* aStatement, const char* aName, int aValue,
                             const std::string& aOperation, const char* aTail)
{
    const int rc = sqlite3_bind_int(aStatement, sqlite3_bind_parameter_index(aStatement, aName), aValue);
    if (!passes(rc))
        raiseResult(rc, contextOf(aOperation, "sqlite3_bind_int", aTail));
}

void TSQLite_ChatDB::bindInt64(sqlite3_stmt* aStatement, const char* aName, std::int64_t aValue,
                               const std::string& aOperation, const char* aTail)
{
    const int rc = sqlite3_bind_int64(aStatement, sqlite3_bind_parameter_index(aStatement, aName),
                                      static_cast<sqlite3_int64>(aValue));
    if (!passes(rc))
        raiseResult(rc, contextOf(aOperation, "sqlite3_bind_int64", aTail));
}

void TSQLite_ChatDB::bindText(sqlite3_stmt* aStatement, const char* aName, const std::string& aValue,
                              const std::string& aOperation, const char* aTail)
{
    // data() of an empty string is a valid pointer, so an empty value is an empty text, not NULL.
    const int rc = sqlite3_bind_text(aStatement, sqlite3_bind_parameter_index(aStatement, aName),
                                     aValue.data(), static_cast<int>(aValue.size()), SQLITE_STATIC);
    if (!passes(rc))
        raiseResult(rc, contextOf(aOperation, "sqlite3_bind_text", aTail));
}

bool TSQLite_ChatDB::stepStatement(sqlite3_stmt* aStatement, const std::string& aOperation, const char* aTail)
{
    const int rc = sqlite3_step(aStatement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    raiseResult(rc, contextOf(aOperation, "sqlite3_step", aTail));
}

void TSQLite_ChatDB::resetStatement(sqlite3_stmt* aStatement, const std::string& aOperation,
                                    const char* aTail)
{
    const int reset = sqlite3_reset(aStatement);
    if (!passes(reset))
        raiseResult(reset, contextOf(aOperation, "sqlite3_reset", aTail));
    const int cleared = sqlite3_clear_bindings(aStatement);
    if (!passes(cleared))
        raiseResult(cleared, contextOf(aOperation, "sqlite3_clear_bindings", aTail));
}

void TSQLite_ChatDB::recoverStatement(sqlite3_stmt* aStatement, const std::string& aOperation,
                                      const char* aTail)
{
    if (!aStatement)
        return;
    const int reset = sqlite3_reset(aStatement);
    const int cleared = sqlite3_clear_bindings(aStatement);
    if (!passes(reset))
        raiseResult(reset, contextOf(aOperation, "sqlite3_reset", aTail));
    if (!passes(cleared))
        raiseResult(cleared, contextOf(aOperation, "sqlite3_clear_bindings", aTail));
}

// --- Transactions -------------------------------------------------------------------------------

void TSQLite_ChatDB::runInTransaction(const std::string& aOperation, const std::function<void()>& aBody,
                                      const std::function<void()>& aTidy, const char* aRollbackLabel)
{
    const std::string prefix = "TSQLite_ChatDB::" + aOperation;
    bool began = false;
    try {
        execSQL("BEGIN TRANSACTION; ", prefix + ", Begin transaction -> ");
        began = true;
        aBody();
        execSQL("COMMIT TRANSACTION; ", prefix + ", Commit transaction -> ");
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        // Only our own transaction is rolled back, and only while it is still open: the engine
        // ends a transaction by itself on some failures (a full disk, an interrupt), and a
        // rollback then would put "no transaction is active" in place of the real cause.
        if (began && !sqlite3_get_autocommit(db)) {
            try {
                execSQL("ROLLBACK TRANSACTION; ", prefix + ", " + aRollbackLabel + " -> ");
            } catch (...) {
                failure = std::current_exception();
            }
        }
        try {
            aTidy();
        } catch (...) {
            failure = std::current_exception();
        }
        std::rethrow_exception(failure);
    }
}

// --- One-off statements -------------------------------------------------------------------------

int TSQLite_ChatDB::queryInt(const std::string& aSql, const std::string& aContext)
{
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, aSql.c_str(), static_cast<int>(aSql.size()), &statement, nullptr);
    if (!passes(rc)) {
        sqlite3_finalize(statement);
        raiseResult(rc, aContext + " queryInt prepare -> ");
    }
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const int value = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }
    sqlite3_finalize(statement);
    throw TSQLite_Exception(aContext + " queryInt -> no row returned");
}

std::string TSQLite_ChatDB::queryStr(const std::string& aSql, const std::string& aContext)
{
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, aSql.c_str(), static_cast<int>(aSql.size()), &statement, nullptr);
    if (!passes(rc)) {
        sqlite3_finalize(statement);
        raiseResult(rc, aContext + " queryStr prepare -> ");
    }
    if (sqlite3_step(statement) == SQLITE_ROW) {
        std::string value = chatdb_rows::text(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }
    sqlite3_finalize(statement);
    throw TSQLite_Exception(aContext + " queryStr -> no row returned");
}

void TSQLite_ChatDB::execSQL(const std::string& aSql, const std::string& aContext)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db, aSql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) {
        sqlite3_free(message);
        return;
    }
    const std::string error = message ? message : (db ? sqlite3_errmsg(db) : "");
    sqlite3_free(message);
    throw TSQLite_Exception(aContext + "Code: " + sqlite3_errstr(rc) + "; Error: " + error +
                            "; SQL: " + aSql);
}

std::string TSQLite_ChatDB::getTargetDate(int aDays)
{
    requireReady();
    // A negative count reaches as far ahead; the engine knows no "--n days".
    const std::int64_t days = aDays;
    std::string sql = "SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', '";
    sql += days >= 0 ? '-' : '+';
    sql += IntToStr(days >= 0 ? days : -days);
    sql += " days'); ";
    sqlite3_stmt* statement = nullptr;
    std::string result;
    try {
        const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
        if (!passes(rc))
            raiseResult(rc, "TSQLite_ChatDB::getTargetDate sqlite3_prepare_v2 -> ");
        while (true) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW)
                raiseResult(step, "TSQLite_ChatDB::getTargetDate sqlite3_step -> ");
            result = chatdb_rows::text(statement, 0);
        }
    } catch (...) {
        result.clear();
        if (statement)
            checkResult(sqlite3_finalize(statement), "TSQLite_ChatDB::getTargetDate sqlite3_finalize -> ");
        throw;
    }
    checkResult(sqlite3_finalize(statement), "TSQLite_ChatDB::getTargetDate sqlite3_finalize -> ");
    return result;
}

// --- Opening ------------------------------------------------------------------------------------

int TSQLite_ChatDB::openDatabase(const std::string& aPath, const std::string& aKey)
{
    if (is_open)
        throw TSQLite_Exception("the database \"" + db_name + "\" is already open");
    db_name = aPath;
    db_name_v4 = aPath + "4";
    // A conversion that did not finish left only its temporary file: it is not the working
    // file, and the older file, still complete, is converted again.
    removeConversionLeftover();
    const bool hasVersion3 = FileExists(db_name);
    const bool hasVersion4 = FileExists(db_name_v4);
    const bool legacy = hasVersion3 && !hasVersion4;
    int code = legacy ? openDB() : openDB_V4(aKey);
    is_legacy = legacy;
    if (legacy) {
        if (code == 0)
            code = 4;
        else if (code == 3)
            code = 5;
    }
    return code;
}

int TSQLite_ChatDB::openDB()
{
    return openSequence(true, std::string());
}

int TSQLite_ChatDB::openDB_V4(const std::string& aKey)
{
    return openSequence(false, aKey);
}

int TSQLite_ChatDB::openSequence(bool aLegacy, const std::string& aKey)
{
    const std::string prefix = aLegacy ? "TSQLite_ChatDB::openDB" : "TSQLite_ChatDB::openDB_V4";
    const std::string& path = aLegacy ? db_name : db_name_v4;

    checkResult(sqlite3_initialize(), prefix + " sqlite3_initialize -> ");

    for (int attempt = 1;; ++attempt) {
        const int rc = sqlite3_open(path.c_str(), &db);
        if (rc == SQLITE_OK)
            break;
        if (rc == SQLITE_BUSY)
            std::this_thread::sleep_for(open_busy_wait);
        if (rc != SQLITE_BUSY || attempt >= open_attempts) {
            // The message is taken before the failed handle is released, so nothing leaks and
            // the next open starts afresh.
            const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close_v2(db);
            db = nullptr;
            throw TSQLite_Exception(prefix + " sqlite3_open -> Code: " + sqlite3_errstr(rc) +
                                    "; Error: " + message + "; SQL: ");
        }
        sqlite3_close_v2(db);
        db = nullptr;
    }
    is_open = true;
    // The engine made the file (still empty) with the umask's mode, or it comes from a build
    // that did; its journals take its mode.
    private_files::tightenFile(path);

    if (queryStr("PRAGMA cipher_version;", prefix + " PRAGMA cipher_version -> ").empty()) {
        closeDB();
        return 2;
    }

    if (aLegacy) {
        // The older format's pass phrase, as the password mechanism provides it, unchanged.
        const std::string& passphrase = PasswordMechanism::legacyDatabaseKey();
        checkResult(sqlite3_key(db, passphrase.data(), static_cast<int>(passphrase.size())),
                    prefix + " key -> ");
    } else {
        const WipedText keyText = rawKeyText(aKey);
        checkResult(sqlite3_key(db, keyText.text.data(), static_cast<int>(keyText.text.size())),
                    prefix + " key -> ");
    }
    execSQL(aLegacy ? "PRAGMA cipher_compatibility = 3;" : "PRAGMA cipher_compatibility = 4;",
            prefix + " PRAGMA cipher_compatibility -> ");
    // The first read of the file: a wrong key or a damaged file fails here.
    queryInt("SELECT count(*) FROM sqlite_master;", prefix + " count sqlite_master -> ");
    execSQL("PRAGMA foreign_keys = ON;", prefix + " PRAGMA foreign_keys -> ");
    // After the first read, which a wrong key fails. The page cache holds decrypted pages: with
    // the engine's default (2 MiB) a search or a large write decrypts the same pages again and
    // again. At most 16 MiB for the one connection, taken only as pages are read; a search over
    // a chat of 100,000 messages keeps about 4.4 MiB of it.
    execSQL("PRAGMA cache_size = " + IntToStr(kPageCacheKiB) + ";", prefix + " PRAGMA cache_size -> ");
    // user_version only tells an empty file from a built one; the schema version is db_ver.
    if (queryInt("PRAGMA user_version;", prefix + " PRAGMA user_version -> ") == 0)
        create_tables_in_transaction();

    db_ver = select_DbVerInfo();
    is_ready = db_ver >= kMinimumReadyVersion;
    return is_ready ? 0 : 3;
}

int TSQLite_ChatDB::select_DbVerInfo()
{
    requireOpen();
    static const std::string operation = "select_DbVerInfo";
    try {
        prepareSlot(stmt_select_DbVerInfo, "SELECT db_ver FROM t_db_info; ", operation);
        int version = -1;
        while (stepStatement(stmt_select_DbVerInfo, operation))
            version = sqlite3_column_int(stmt_select_DbVerInfo, 0);
        resetStatement(stmt_select_DbVerInfo, operation);
        return version;
    } catch (...) {
        recoverStatement(stmt_select_DbVerInfo, operation);
        throw;
    }
}

// --- Conversion of the older format --------------------------------------------------------------

bool TSQLite_ChatDB::upgradeSQLiteVersion3to4(const std::string& aKey)
{
    requireOpen();
    // The export is written under a name of its own and takes the working file's name only when
    // it is complete and closed: a conversion cut short at any moment (a crash, a kill, a full
    // disk) leaves no working file, and the next open finds the older file alone and converts
    // again. A leftover of the temporary name is removed by the next open.
    const std::string converting = conversionPath();
    removeConversionLeftover();
    const WipedText keyText = rawKeyText(aKey);
    attachVersion4(converting, keyText.text);
    try {
        private_files::tightenFile(converting);
        execSQL("BEGIN TRANSACTION; ", "TSQLite_ChatDB::upgradeSQLiteVersion3to4, BEGIN -> ");
        execSQL("SELECT sqlcipher_export('sqlite4'); ",
                "TSQLite_ChatDB::upgradeSQLiteVersion3to4, SELECT -> ");
        execSQL("COMMIT TRANSACTION; ", "TSQLite_ChatDB::upgradeSQLiteVersion3to4, COMMIT -> ");
        execSQL("DETACH DATABASE sqlite4; ", "TSQLite_ChatDB::upgradeSQLiteVersion3to4, DETACH -> ");
    } catch (...) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK TRANSACTION; ", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "DETACH DATABASE sqlite4; ", nullptr, nullptr, nullptr);
        removeConversionLeftover();
        throw;
    }
    closeDB();

    // Only a complete, closed export becomes the working file, and only then does the older
    // file go. A crash between the two leaves both, and the complete working file is opened.
    if (std::rename(converting.c_str(), db_name_v4.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        removeConversionLeftover();
        throw TSQLite_Exception("TSQLite_ChatDB::upgradeSQLiteVersion3to4, RENAME -> " + reason);
    }
    syncFolderOf(db_name_v4);
    std::remove(db_name.c_str());
    openDB_V4(aKey);
    is_legacy = false;
    return true;
}

std::string TSQLite_ChatDB::conversionPath() const
{
    return db_name_v4 + "-converting";
}

void TSQLite_ChatDB::removeConversionLeftover()
{
    const std::string converting = conversionPath();
    ::unlink(converting.c_str());
    ::unlink((converting + "-journal").c_str());
}

void TSQLite_ChatDB::attachVersion4(const std::string& aPath, const std::string& aKeyText)
{
    // The path and the key are bound as values: neither can change the statement, and the key
    // never appears in a statement text that a failure message would quote.
    static const std::string context = "TSQLite_ChatDB::upgradeSQLiteVersion3to4, ATTACH -> ";
    static const std::string sql = "ATTACH DATABASE ?1 AS sqlite4 KEY ?2; ";
    sqlite3_stmt* attach = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &attach, nullptr);
    if (passes(rc))
        rc = sqlite3_bind_text(attach, 1, aPath.data(), static_cast<int>(aPath.size()), SQLITE_STATIC);
    if (passes(rc))
        rc = sqlite3_bind_text(attach, 2, aKeyText.data(), static_cast<int>(aKeyText.size()), SQLITE_STATIC);
    if (passes(rc))
        rc = sqlite3_step(attach);
    if (!passes(rc)) {
        // The connection's message is taken before the finalize.
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(attach);
        throw TSQLite_Exception(context + "Code: " + sqlite3_errstr(rc) + "; Error: " + message + "; SQL: ");
    }
    checkResult(sqlite3_finalize(attach), context);
}

// --- Closing -------------------------------------------------------------------------------------

std::span<const TSQLite_ChatDB::StatementSlot> TSQLite_ChatDB::statementSlots()
{
#define TSQLITE_SLOT(name)                                                                                   \
    StatementSlot                                                                                            \
    {                                                                                                        \
#name, &TSQLite_ChatDB::name                                                                         \
    }
    static const std::array slots = {
        TSQLITE_SLOT(stmt_select_ServerOld_byName),
        TSQLITE_SLOT(stmt_select_Server_bySystemID),
        TSQLITE_SLOT(stmt_insert_Server),
        TSQLITE_SLOT(stmt_update_Server),
        TSQLITE_SLOT(stmt_insert_Account),
        TSQLITE_SLOT(stmt_update_Account),
        TSQLITE_SLOT(stmt_insert_Contact),
        TSQLITE_SLOT(stmt_update_Contact),
        TSQLITE_SLOT(stmt_update_Contact_Flags),
        TSQLITE_SLOT(stmt_select_Contact),
        TSQLITE_SLOT(stmt_select_Contacts_Muted),
        TSQLITE_SLOT(stmt_upsert_Msg),
        TSQLITE_SLOT(stmt_update_Call),
        TSQLITE_SLOT(stmt_insert_Call),
        TSQLITE_SLOT(stmt_clean_MediaMsgs),
        TSQLITE_SLOT(stmt_update_Msg_Status),
        TSQLITE_SLOT(stmt_update_Msg_Flags),
        TSQLITE_SLOT(stmt_update_Msg_Opt),
        TSQLITE_SLOT(stmt_update_Msg_SupportFields),
        TSQLITE_SLOT(stmt_update_Msg_Draft),
        TSQLITE_SLOT(stmt_update_Msg_ChatMsg),
        TSQLITE_SLOT(stmt_update_Msgs_Invisible),
        TSQLITE_SLOT(stmt_update_Msg_File),
        TSQLITE_SLOT(stmt_update_Msg_Geopos),
        TSQLITE_SLOT(stmt_update_Msg_Vcard),
        TSQLITE_SLOT(stmt_update_Msg_PutFileDown),
        TSQLITE_SLOT(stmt_update_AllInvisible),
        TSQLITE_SLOT(stmt_update_Msg_MediaFilename),
        TSQLITE_SLOT(stmt_select_Msg_CountUnreadMsg),
        TSQLITE_SLOT(stmt_update_Msg_StatusReadOwner),
        TSQLITE_SLOT(stmt_update_Msg_StatusRead),
        TSQLITE_SLOT(stmt_select_Msg_FromSN),
        TSQLITE_SLOT(stmt_select_Msg_FromTag),
        TSQLITE_SLOT(stmt_select_Msg_LastNMsgs),
        TSQLITE_SLOT(stmt_select_Msg_FromSNtoLast),
        TSQLITE_SLOT(stmt_select_Msg_AroundSN),
        TSQLITE_SLOT(stmt_select_Msg_Date),
        TSQLITE_SLOT(stmt_select_Chats_Unread),
        TSQLITE_SLOT(stmt_select_Msg_Media),
        TSQLITE_SLOT(stmt_select_Msg_File),
        TSQLITE_SLOT(stmt_select_Msg_Link),
        TSQLITE_SLOT(stmt_select_Msg_Audio),
        TSQLITE_SLOT(stmt_select_All_File),
        TSQLITE_SLOT(stmt_select_All_File_withType),
        TSQLITE_SLOT(stmt_select_Contacts),
        TSQLITE_SLOT(stmt_select_Chats_By_Id),
        TSQLITE_SLOT(stmt_select_Chats),
        TSQLITE_SLOT(stmt_select_Calls),
        TSQLITE_SLOT(stmt_select_Msg_Tag),
        TSQLITE_SLOT(stmt_select_Msg_Draft),
        TSQLITE_SLOT(stmt_select_Msg_UnreadSNFlags),
        TSQLITE_SLOT(stmt_select_Msg_SentMaxSn),
        TSQLITE_SLOT(stmt_select_Msg_RecvMaxSn),
        TSQLITE_SLOT(stmt_select_Msg_UnsentMsg),
        TSQLITE_SLOT(stmt_select_Msg_TopPopularContacts),
        TSQLITE_SLOT(stmt_delete_Calls),
        TSQLITE_SLOT(stmt_select_DbVerInfo),
    };
#undef TSQLITE_SLOT
    static_assert(slots.size() == 57);
    return slots;
}

void TSQLite_ChatDB::closeDB()
{
    if (!is_open)
        return;
    if (is_ready) {
        execSQL("PRAGMA analysis_limit=500; PRAGMA optimize;", "TSQLite_ChatDB::closeDB, Optimize -> ");
        is_ready = false;
    }
    for (const StatementSlot& slot : statementSlots()) {
        sqlite3_stmt*& statement = this->*slot.slot;
        if (!statement)
            continue;
        // The engine frees the statement whatever finalize reports, so the slot is emptied
        // first: a close that failed here and runs again never finalizes it twice.
        sqlite3_stmt* finalized = statement;
        statement = nullptr;
        checkResult(sqlite3_finalize(finalized),
                    std::string("TSQLite_ChatDB::closeDB sqlite3_finalize(") + slot.name + ") -> ");
    }
    checkResult(sqlite3_close_v2(db), "TSQLite_ChatDB::finalizeStateDB sqlite3_close_v2 -> ");
    db = nullptr;
    is_open = false;
}

void TSQLite_ChatDB::releaseConnection() noexcept
{
    for (const StatementSlot& slot : statementSlots()) {
        sqlite3_stmt*& statement = this->*slot.slot;
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
    is_open = false;
    is_ready = false;
}
