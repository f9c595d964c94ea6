// Opening, converting and closing chat database files, on real SQLCipher files in a temporary
// folder. Fixtures of either format are written by hand through a connection of the test's own.
// Keys are compared, never printed.
#include "storage/TSQLite_ChatDB.h"

#include "keldcodec/password_mechanism.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace storage_test;

// The older format's pass phrase comes from the password mechanism's built-in secrets; the
// developer's own secrets file is kept out of the way.
class LegacyKeyEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // The environment is changed before Initialise runs, so whatever it looks up there already
        // meets the changed values. The folder name is only composed here; no such folder is
        // created.
        unsetenv("TALVORO_KELD_SECRETS_FILE");
        setenv("XDG_CONFIG_HOME", (fs::temp_directory_path() / "chat-storage-no-config").c_str(), 1);
        PasswordMechanism::Initialise();
    }
};
// GoogleTest takes ownership of the environment and deletes it, so nothing here may. The variable
// exists so that the registration runs during static initialisation, before the tests start.
const auto* const gLegacyKeyEnvironment = testing::AddGlobalTestEnvironment(new LegacyKeyEnvironment);

std::string upper(std::string aText)
{
    // The cast to unsigned char is needed because toupper has undefined behaviour for negative
    // values, and char may be signed.
    for (char& c : aText)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return aText;
}

// Whether a failure message quotes the key, in either case; such a message is never printed.
bool holdsKey(const std::string& aMessage, const std::string& aKey)
{
    // The key is looked for as given and in upper case; a mixed-case quotation would not be found.
    // An empty key counts as held, because find returns 0 for it.
    return aMessage.find(aKey) != std::string::npos || aMessage.find(upper(aKey)) != std::string::npos;
}
std::string shown(const std::string& aMessage, const std::string& aKey)
{
    return holdsKey(aMessage, aKey) ? std::string("<withheld: the message quotes the key>") : aMessage;
}

// An older-format file: cipher_compatibility 3 under the legacy pass phrase, schema built, a
// server row and a message-like table with non-ASCII text.
void writeLegacyFile(const std::string& aPath, int aDbVer = 15)
{
    // A failed ASSERT leaves this helper only. The calling test runs on and then fails at its own
    // open.
    ASSERT_FALSE(PasswordMechanism::legacyDatabaseKey().empty());
    RawDb legacy(aPath);
    legacy.key(PasswordMechanism::legacyDatabaseKey(), 3);
    // The rows are what the tests look for later: server id 7, and two notes with rowids 1 and 2.
    // The full-text table keeps no copy of the text, so without the 'rebuild' command its index
    // would stay empty and a MATCH would find nothing.
    legacy.exec(
        "CREATE TABLE t_db_info (id INTEGER CHECK(id = 1), db_ver INTEGER NOT NULL, "
        "last_update TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY(id));"
        "INSERT INTO t_db_info(id, db_ver) VALUES (1, " +
        std::to_string(aDbVer) +
        ");"
        "CREATE TABLE t_server (id INTEGER, system_id TEXT NOT NULL UNIQUE ON CONFLICT IGNORE, "
        "address TEXT NOT NULL, tz TEXT NOT NULL DEFAULT '+00:00', PRIMARY KEY(id));"
        "INSERT INTO t_server (id, system_id, address) VALUES (7, 'sys-old', 'old.example');"
        "CREATE TABLE t_notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL);"
        "INSERT INTO t_notes (text) VALUES ('Grüße aus Zürich'), ('日本語のメッセージ');"
        "CREATE VIRTUAL TABLE t_notes_fts USING fts5(text, content = 't_notes', content_rowid = 'id');"
        "INSERT INTO t_notes_fts(t_notes_fts) VALUES ('rebuild');"
        "PRAGMA user_version = 1;");
}

// A working-format file with the given schema version and nothing else.
void writeVersion4File(const std::string& aPath, int aDbVer)
{
    RawDb file(aPath);
    file.keyRaw(kKey);
    file.exec("CREATE TABLE t_db_info (id INTEGER CHECK(id = 1), db_ver INTEGER NOT NULL, "
              "last_update TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY(id));"
              "INSERT INTO t_db_info(id, db_ver) VALUES (1, " +
              std::to_string(aDbVer) + "); PRAGMA user_version = 1;");
}

std::set<std::string> names(RawDb& aDb, const std::string& aType)
{
    // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY constraints are left out, as
    // they would upset the exact comparison of index names. The type is pasted into the SQL, so
    // pass plain literals.
    const auto values = aDb.column("SELECT name FROM sqlite_master WHERE type = '" + aType +
                                   "' AND name NOT LIKE 'sqlite_autoindex%';");
    return std::set<std::string>(values.begin(), values.end());
}

TEST(ChatDbOpen, EmptyFolderGetsAnEncryptedFileWithTheWholeSchema)
{
    TempFolder folder;
    {
        TSQLite_ChatDB db;
        EXPECT_EQ(db.openDatabase(folder.base(), kKey), 0);
        EXPECT_TRUE(db.isOpen());
        EXPECT_TRUE(db.isReady());
        EXPECT_FALSE(db.isLegacy());
        EXPECT_EQ(db.dbVersion(), 15);
        db.closeDB();
        EXPECT_FALSE(db.isOpen());
        EXPECT_FALSE(db.isReady());
    }
    // The given path is the older format's place. A new database goes to that path with "4"
    // appended, and the path itself stays unused.
    EXPECT_FALSE(fs::exists(folder.base()));
    const std::string file = folder.base() + "4";
    ASSERT_TRUE(fs::exists(file));
    // A plain SQLite file begins with these 16 bytes, the last being a NUL. The explicit length
    // keeps that NUL: without it the string would end after 15 characters, could not equal the 16
    // read from the file, and the check would pass even for an unencrypted file.
    EXPECT_NE(readBytes(file).substr(0, 16), std::string("SQLite format 3\0", 16));

    // Opened from outside with the same key (in the engine's raw-key form).
    RawDb raw(file);
    raw.keyRaw(upper(kKey));
    const std::set<std::string> expectedTables = {"t_db_info",       "t_server", "t_account",  "t_contacts",
                                                  "t_group_members", "t_msg",    "t_msg_fts5", "t_calls"};
    const std::set<std::string> tables = names(raw, "table");
    // Tables are checked for presence only, since the full-text table brings shadow tables of its
    // own. Indexes and triggers are compared as complete sets, so adding one to the schema means
    // adding it here.
    for (const std::string& table : expectedTables)
        EXPECT_TRUE(tables.count(table)) << table;
    EXPECT_EQ(
        names(raw, "index"),
        (std::set<std::string>{"IX_t_contacts_t_touch", "IX_t_group_members_group_id", "IX_t_msg_f_read_p_id",
                               "IX_t_msg_m_opt_p_id", "IX_t_msg_p_id_m_opt_t_send", "IX_t_msg_src_id_sn",
                               "IX_t_msg_t_send_sn", "IX_t_msg_unique", "IX_t_msg_sn"}));
    EXPECT_EQ(names(raw, "trigger"),
              (std::set<std::string>{"t_msg_ai", "t_msg_ad", "t_msg_au", "trig_msg_insert_contact_touch"}));
    EXPECT_EQ(raw.value("SELECT count(*) FROM t_db_info;"), "1");
    EXPECT_EQ(raw.value("SELECT id || ',' || db_ver FROM t_db_info;"), "1,15");
    EXPECT_EQ(raw.value("SELECT length(last_update) FROM t_db_info;"), "19"); // "YYYY-MM-DD HH:MM:SS"
    EXPECT_EQ(raw.value("PRAGMA user_version;"), "1");
    EXPECT_EQ(raw.value("SELECT sql LIKE '%porter unicode61 remove_diacritics 2%' FROM sqlite_master "
                        "WHERE name = 't_msg_fts5';"),
              "1");
}

TEST(ChatDbOpen, ReopeningABuiltFileKeepsItsSchemaRow)
{
    TempFolder folder;
    std::string created;
    {
        TSQLite_ChatDB db;
        ASSERT_EQ(db.openDatabase(folder.base(), kKey), 0);
        // The marker cannot be mistaken for a timestamp, so if the second open inserted or
        // refreshed the row, the comparison at the end would fail.
        db.execSQL("UPDATE t_db_info SET last_update = 'marker';", "test ");
    }
    TSQLite_ChatDB db;
    EXPECT_EQ(db.openDatabase(folder.base(), kKey), 0);
    EXPECT_EQ(db.queryStr("SELECT last_update FROM t_db_info;", "test"), "marker");
}

TEST(ChatDbOpen, WrongKeyFailsAtTheFirstReadAndLeavesTheConnectionForTheCallerToClose)
{
    TempFolder folder;
    {
        TSQLite_ChatDB db;
        ASSERT_EQ(db.openDatabase(folder.base(), kKey), 0);
    }
    TSQLite_ChatDB db;
    // SQLCipher accepts a key without testing it; a wrong one shows when the first page is read.
    // That is why the error comes from counting sqlite_master and the connection is open by then.
    const std::string message = messageOf([&] { db.openDatabase(folder.base(), kOtherKey); });
    // Searching backwards from position 0 can match at the start alone, so this means "begins
    // with". The engine's own wording after the prefix is left unchecked. The other prefix checks
    // work the same way.
    EXPECT_EQ(
        message.rfind("TSQLite_ChatDB::openDB_V4 count sqlite_master ->  queryInt prepare -> Code: ", 0), 0)
        << shown(message, kOtherKey);
    EXPECT_FALSE(holdsKey(message, kOtherKey));
    EXPECT_TRUE(db.isOpen());
    EXPECT_FALSE(db.isReady());
    // Even the right key is refused while the failed connection is still open. A caller has to
    // close it before trying again.
    EXPECT_EQ(messageOf([&] { db.openDatabase(folder.base(), kKey); }),
              "the database \"" + folder.base() + "\" is already open");

    db.closeDB();
    EXPECT_EQ(db.openDatabase(folder.base(), kKey), 0);
}

TEST(ChatDbOpen, OlderSchemaVersionOpensNotReadyAndRowOperationsRefuse)
{
    TempFolder folder;
    writeVersion4File(folder.base() + "4", 14);
    TSQLite_ChatDB db;
    // The codes met in these tests: 0 is a working file at version 15, 3 a working file with
    // another version, 4 an older-format file at version 15, which can be converted, and 5 an
    // older-format file with an older version. Only 0 and 4 leave the database ready.
    EXPECT_EQ(db.openDatabase(folder.base(), kKey), 3);
    EXPECT_TRUE(db.isOpen());
    EXPECT_FALSE(db.isReady());
    EXPECT_EQ(db.dbVersion(), 14);
    const std::string notReady = "the database \"" + folder.base() + "\" is not ready";
    EXPECT_EQ(messageOf([&] { db.select_Server_bySystemID("x"); }), notReady);
    EXPECT_EQ(messageOf([&] { db.getTargetDate(1); }), notReady);
    // Not ready: the close skips the optimize and still closes.
    db.closeDB();
    EXPECT_FALSE(db.isOpen());
    // Closing a second time is allowed and does nothing harmful; an exception here would fail the
    // test.
    db.closeDB();
}

TEST(ChatDbOpen, BuiltFileWithoutAnInfoRowHasVersionMinusOne)
{
    TempFolder folder;
    writeVersion4File(folder.base() + "4", 15);
    {
        RawDb file(folder.base() + "4");
        file.keyRaw(kKey);
        // The table stays, but without its row, and user_version is still 1. The open does not put
        // the row back: it reads the version as -1, which differs from 15, and so answers 3.
        file.exec("DELETE FROM t_db_info;");
    }
    TSQLite_ChatDB db;
    EXPECT_EQ(db.openDatabase(folder.base(), kKey), 3);
    EXPECT_EQ(db.dbVersion(), -1);
    EXPECT_EQ(db.select_DbVerInfo(), -1);
}

TEST(ChatDbOpen, FailedSchemaCreationRollsBackAndLeavesNoTransactionOpen)
{
    TempFolder folder;
    {
        // An object named t_msg that cannot be indexed: creating the schema fails half-way.
        RawDb file(folder.base() + "4");
        file.keyRaw(kKey);
        // SQLite refuses to create an index on a view, so the schema's index step for t_msg is
        // where the creation stops.
        file.exec("CREATE VIEW t_msg AS SELECT 1 AS x;");
    }
    TSQLite_ChatDB db;
    const std::string message = messageOf([&] { db.openDatabase(folder.base(), kKey); });
    EXPECT_EQ(message.rfind("TSQLite_DB::create_t_msg, Indexes for Messages -> Code: ", 0), 0) << message;
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.queryInt("SELECT count(*) FROM sqlite_master WHERE name = 't_server';", "test"), 0);
    // SQLite rejects a BEGIN inside an open transaction. That this one raises nothing proves that
    // the failed creation left none behind.
    EXPECT_EQ(messageOf([&] { db.execSQL("BEGIN TRANSACTION; ROLLBACK TRANSACTION;", "test "); }), "<none>");
}

TEST(ChatDbConversion, OlderFormatFileIsExportedIntoTheWorkingFileAndRemoved)
{
    TempFolder folder;
    // Quotes in the path cannot break the conversion: the path is a bound value.
    const std::string base = (folder.path() / "it's \"mine\"" / "user.sqlite").string();
    fs::create_directories(fs::path(base).parent_path());
    writeLegacyFile(base);

    TSQLite_ChatDB db;
    EXPECT_EQ(db.openDatabase(base, kKey), 4);
    EXPECT_TRUE(db.isLegacy());
    EXPECT_TRUE(db.isReady());
    // The conversion moves the same object over to the new file: it is ready and no longer legacy
    // without a second openDatabase. The older file is gone by the time the call returns.
    EXPECT_TRUE(db.upgradeSQLiteVersion3to4(kKey));
    EXPECT_FALSE(db.isLegacy());
    EXPECT_TRUE(db.isReady());
    EXPECT_EQ(db.dbVersion(), 15);
    EXPECT_FALSE(fs::exists(base));
    ASSERT_TRUE(fs::exists(base + "4"));
    const auto server = db.select_Server_bySystemID("sys-old");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->id, 7);
    db.closeDB();

    RawDb converted(base + "4");
    converted.keyRaw(kKey);
    EXPECT_EQ(converted.column("SELECT text FROM t_notes ORDER BY id;"),
              (std::vector<std::string>{"Grüße aus Zürich", "日本語のメッセージ"}));
    EXPECT_EQ(converted.value("SELECT db_ver FROM t_db_info;"), "15");
    // The match finds row 1, 'Grüße aus Zürich', from a lower-case word, so the full-text index
    // came across in working order and not just the table it indexes.
    EXPECT_EQ(converted.value("SELECT rowid FROM t_notes_fts WHERE t_notes_fts MATCH 'zürich';"), "1");
    EXPECT_NE(readBytes(base + "4").substr(0, 16), std::string("SQLite format 3\0", 16));
}

TEST(ChatDbConversion, OlderFormatFileWithAnOlderSchemaOpensAsCodeFive)
{
    TempFolder folder;
    writeLegacyFile(folder.base(), 14);
    TSQLite_ChatDB db;
    EXPECT_EQ(db.openDatabase(folder.base(), kKey), 5);
    EXPECT_TRUE(db.isLegacy());
    EXPECT_FALSE(db.isReady());
}

TEST(ChatDbConversion, WithBothFilesPresentTheWorkingFileIsOpenedAndTheOlderOneUntouched)
{
    TempFolder folder;
    {
        TSQLite_ChatDB db;
        ASSERT_EQ(db.openDatabase(folder.base(), kKey), 0);
    }
    writeLegacyFile(folder.base());
    // Content and time stamp are taken before the open and compared after closeDB, so a write made
    // during the close would be noticed too.
    const std::string before = readBytes(folder.base());
    const auto modified = fs::last_write_time(folder.base());

    TSQLite_ChatDB db;
    EXPECT_EQ(db.openDatabase(folder.base(), kKey), 0);
    EXPECT_FALSE(db.isLegacy());
    // The server row exists in the older file alone; not finding it shows which of the two files
    // was opened.
    EXPECT_FALSE(db.select_Server_bySystemID("sys-old"));
    db.closeDB();
    EXPECT_EQ(readBytes(folder.base()), before);
    EXPECT_EQ(fs::last_write_time(folder.base()), modified);
}

TEST(ChatDbConversion, FailedAttachKeepsTheOlderFileAndTheKeyOutOfTheMessage)
{
    TempFolder folder;
    writeLegacyFile(folder.base());
    TSQLite_ChatDB db;
    ASSERT_EQ(db.openDatabase(folder.base(), kKey), 4);
    // The place of the conversion's file is taken after the open chose the older file.
    fs::create_directory(folder.base() + "4-converting");

    // A directory cannot be opened as a database file, so the ATTACH fails before anything has
    // been exported.
    const std::string message = messageOf([&] { db.upgradeSQLiteVersion3to4(kKey); });
    // Failures of execSQL end with the text of their statement, so a key written into the ATTACH
    // statement would turn up in the message. This check comes first, and the next one prints
    // through shown(), which withholds such a message.
    EXPECT_FALSE(holdsKey(message, kKey));
    EXPECT_EQ(message.rfind("TSQLite_ChatDB::upgradeSQLiteVersion3to4, ATTACH -> Code: ", 0), 0)
        << shown(message, kKey);
    EXPECT_TRUE(fs::exists(folder.base()));
    EXPECT_FALSE(fs::exists(folder.base() + "4"));
    EXPECT_TRUE(db.isLegacy());
}

TEST(ChatDbConversion, FailedExportLeavesNoHalfWrittenWorkingFile)
{
    TempFolder folder;
    writeLegacyFile(folder.base());
    {
        // A table declared with a collation this build does not have: the older file still
        // opens (the schema is read without it), but the export cannot create the table anew.
        RawDb legacy(folder.base());
        legacy.key(PasswordMechanism::legacyDatabaseKey(), 3);
        // The collation is written into the stored definition afterwards because a CREATE TABLE
        // that names an unknown collation is refused at once, here just as in the export.
        legacy.exec(
            "CREATE TABLE t_foreign (x TEXT);"
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_master SET sql = 'CREATE TABLE t_foreign (x TEXT COLLATE nosuchcollation)' "
            "WHERE name = 't_foreign';");
    }
    TSQLite_ChatDB db;
    ASSERT_EQ(db.openDatabase(folder.base(), kKey), 4);
    const std::string message = messageOf([&] { db.upgradeSQLiteVersion3to4(kKey); });
    EXPECT_EQ(message.rfind("TSQLite_ChatDB::upgradeSQLiteVersion3to4, SELECT -> Code: ", 0), 0) << message;
    EXPECT_FALSE(fs::exists(folder.base() + "4"));
    EXPECT_TRUE(fs::exists(folder.base()));
    db.closeDB();

    // The next open takes the older file again, with its rows.
    TSQLite_ChatDB again;
    EXPECT_EQ(again.openDatabase(folder.base(), kKey), 4);
    EXPECT_TRUE(again.select_Server_bySystemID("sys-old"));
}

// Converts the older file in a forked child and kills the child aDelay after it started; the
// child tells the moment it starts through a pipe. True when the child was killed before it
// finished.
bool killConversionAfter(const std::string& aBase, std::chrono::microseconds aDelay)
{
    // The child writes to started[1] and the parent reads from started[0]; each closes the end it
    // does not use.
    int started[2];
    if (::pipe(started) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // The child leaves through _exit whatever happens, and swallows exceptions. Otherwise it would
    // return into a copy of the running test, and report results and flush buffers a second time.
    if (child == 0) {
        ::close(started[0]);
        int code = 1;
        try {
            TSQLite_ChatDB db;
            if (db.openDatabase(aBase, kKey) == 4) {
                const char go = 'g';
                // The byte is sent after the open and right before the conversion, so the parent's
                // delay does not include the time spent opening.
                if (::write(started[1], &go, 1) == 1 && db.upgradeSQLiteVersion3to4(kKey))
                    code = 0;
            }
        } catch (...) {
        }
        ::_exit(code);
    }
    ::close(started[1]);
    char go = 0;
    // The read waits for the byte, or returns 0 if the child ends without sending it. The latter
    // works because the parent has closed its own writing end; with that still open, the read
    // would block for good.
    const bool didStart = ::read(started[0], &go, 1) == 1;
    ::close(started[0]);
    // The kill lands aDelay into the conversion: the moment is what the callers vary.
    if (didStart)
        std::this_thread::sleep_for(aDelay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that has already finished keeps its process id until waitpid collects it, so the
    // kill cannot hit a stranger and leaves the exit status as it was. Once the wait returns, the
    // child's file locks are gone and the caller can open the file.
    return WIFSIGNALED(status);
}

TEST(ChatDbConversion, KilledConversionLeavesEveryLaterOpenWithAllRowsOrConvertingAgain)
{
    constexpr int kRows = 60000;
    TempFolder folder;
    const std::string pristine = (folder.path() / "pristine.sqlite").string();
    writeLegacyFile(pristine);
    {
        RawDb legacy(pristine);
        legacy.key(PasswordMechanism::legacyDatabaseKey(), 3);
        // writeLegacyFile has already put in 2 notes and the recursion adds numbers 1 to 59998,
        // which makes the 60000 rows counted below. One transaction spares a commit for each row.
        legacy.exec("BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(kRows - 2) +
                    ") INSERT INTO t_notes (text) SELECT 'note number ' || i || ' of a long history' FROM n; "
                    "INSERT INTO t_notes_fts(t_notes_fts) VALUES ('rebuild'); COMMIT;");
    }

    // From the first statements to the rename; the later moments find the conversion done.
    int killedMidway = 0;
    // Each moment works in its own folder on a fresh copy of the prepared file, so nothing a
    // killed attempt leaves behind reaches the next.
    for (const int delayMs : {0, 1, 3, 10, 30, 60, 100, 150, 250, 400, 700, 1500}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms in");
        const fs::path attempt = folder.path() / ("attempt-" + std::to_string(delayMs));
        fs::create_directory(attempt);
        const std::string base = (attempt / "user.sqlite").string();
        fs::copy_file(pristine, base);
        if (killConversionAfter(base, std::chrono::milliseconds(delayMs)))
            ++killedMidway;
        // A kill between the rename and the removal of the older file leaves both; the complete
        // working file is the one opened from then on.
        const bool renamedBeforeTheKill = fs::exists(base + "4");

        // Two opens in a row: neither may take a partial file for the database.
        for (int open = 0; open < 2; ++open) {
            // If the first open answers 4, the file is converted here and the second open meets
            // the finished working file. If it answers 0, the killed child had already put the
            // working file in place. Either way the full row count must be there.
            TSQLite_ChatDB db;
            const int code = db.openDatabase(base, kKey);
            ASSERT_TRUE(code == 0 || code == 4) << code;
            if (code == 4) {
                ASSERT_TRUE(db.upgradeSQLiteVersion3to4(kKey));
            }
            EXPECT_EQ(db.queryInt("SELECT count(*) FROM t_notes;", "count"), kRows);
            EXPECT_EQ(db.dbVersion(), 15);
            EXPECT_FALSE(fs::exists(base + "4-converting"));
        }
        // With no working file after the kill, the loop above did the conversion itself and must
        // have removed the older file. In the other case the older file may still be there, so
        // nothing is asked of it.
        if (!renamedBeforeTheKill) {
            EXPECT_FALSE(fs::exists(base)) << "converted again, the older file goes";
        }
    }
    // The moments above reach into the export, not only before or after it.
    EXPECT_GT(killedMidway, 0);
}

TEST(ChatDbFiles, NewAndConvertedFilesAreTheUsersAloneUnderUmask022)
{
    const auto modeOf = [](const std::string& aPath) {
        return static_cast<unsigned>(fs::status(aPath).permissions() & fs::perms::all);
    };
    TempFolder folder;
    // Under this mask a file requested with mode 0666 ends up as 0644, readable by everyone.
    // Finding 0600 below therefore shows that the storage code restricts the mode itself. The mask
    // belongs to the whole process, hence the restoring.
    const mode_t previousMask = ::umask(022);
    const fs::path created = folder.path() / "created";
    const fs::path converted = folder.path() / "converted";
    fs::create_directory(created);
    fs::create_directory(converted);
    {
        TSQLite_ChatDB db;
        EXPECT_EQ(db.openDatabase((created / "user.sqlite").string(), kKey), 0);
    }
    writeLegacyFile((converted / "user.sqlite").string());
    {
        TSQLite_ChatDB db;
        ASSERT_EQ(db.openDatabase((converted / "user.sqlite").string(), kKey), 4);
        EXPECT_TRUE(db.upgradeSQLiteVersion3to4(kKey));
    }
    ::umask(previousMask);
    EXPECT_EQ(modeOf((created / "user.sqlite4").string()), 0600u);
    EXPECT_EQ(modeOf((converted / "user.sqlite4").string()), 0600u);
}

// The engine's default file system with an open call that answers "busy" for the working file
// as often as the test says; every other call is the real one's.
class BusyFileSystem
{
public:
    // A copy of the default file system is registered as the new default, so connections that name
    // no file system go through it without the storage code knowing.
    BusyFileSystem() : real_(sqlite3_vfs_find(nullptr))
    {
        vfs_ = *real_;
        vfs_.zName = "chat-storage-busy";
        vfs_.pAppData = this;
        vfs_.xOpen = &BusyFileSystem::open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    // Connections keep a pointer to the file system they were opened with, so this object has to
    // outlive them. The original becomes the default again for later tests.
    ~BusyFileSystem()
    {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    // SQLite holds the address of vfs_, and pAppData that of this object; a copy would point back
    // at the original.
    BusyFileSystem(const BusyFileSystem&) = delete;
    BusyFileSystem& operator=(const BusyFileSystem&) = delete;

    // Above zero it is the number of busy answers still to give, counted down to 0; 0 lets the
    // opens through; a negative value is not counted down and answers busy without end.
    int busyAnswers = 0;
    int attempts = 0;

private:
    static int open(sqlite3_vfs* aVfs, sqlite3_filename aName, sqlite3_file* aFile, int aFlags,
                    int* aOutFlags)
    {
        auto* self = static_cast<BusyFileSystem*>(aVfs->pAppData);
        const std::string name = aName ? aName : "";
        // The flag limits this to the main database file, so journals pass through. The 12 is the
        // length of "user.sqlite4", and the size test keeps the subtraction from wrapping on
        // shorter names.
        if ((aFlags & SQLITE_OPEN_MAIN_DB) && name.size() >= 12 &&
            name.compare(name.size() - 12, 12, "user.sqlite4") == 0) {
            ++self->attempts;
            if (self->busyAnswers != 0) {
                if (self->busyAnswers > 0)
                    --self->busyAnswers;
                // SQLite calls xClose after a failed open if pMethods is set, so it must be null
                // for a file that was not opened.
                aFile->pMethods = nullptr;
                return SQLITE_BUSY;
            }
        }
        // The real file system is passed on, not the copy: the copy's pAppData now points to this
        // object, while the real open may rely on its own value.
        return self->real_->xOpen(self->real_, aName, aFile, aFlags, aOutFlags);
    }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
};

// While another process holds the file the open is tried again after a wait, up to its limit;
// at the limit it fails with nothing left open, and the next open starts afresh.
TEST(ChatDbOpen, BusyFileIsTriedAgainUpToTheLimitAndThenFailsWithNothingOpen)
{
    TempFolder folder;
    // Declared before the databases, so it is destroyed after them.
    BusyFileSystem busy;
    {
        TSQLite_ChatDB db;
        db.setOpenRetry(11, std::chrono::milliseconds(1));
        busy.busyAnswers = 2;
        EXPECT_EQ(db.openDatabase(folder.base(), kKey), 0);
        // Two busy answers and the open that succeeds make 3 attempts.
        EXPECT_EQ(busy.attempts, 3);
        EXPECT_TRUE(db.isReady());
    }
    TSQLite_ChatDB db;
    db.setOpenRetry(11, std::chrono::milliseconds(1));
    busy.attempts = 0;
    busy.busyAnswers = -1; // always
    const std::string message = messageOf([&] { db.openDatabase(folder.base(), kKey); });
    EXPECT_EQ(message.rfind("TSQLite_ChatDB::openDB_V4 sqlite3_open -> Code: database is locked", 0), 0u)
        << message;
    // The limit counts the first try as well: 11 opens in all, not 11 repeats after it.
    EXPECT_EQ(busy.attempts, 11);
    EXPECT_FALSE(db.isOpen());
    busy.busyAnswers = 0;
    EXPECT_EQ(db.openDatabase(folder.base(), kKey), 0);
    EXPECT_TRUE(db.isReady());
}

TEST(ChatDbConversion, WithoutAnOpenFileTheConversionRefuses)
{
    TSQLite_ChatDB db;
    EXPECT_EQ(messageOf([&] { db.upgradeSQLiteVersion3to4(kKey); }), "The database \"\" is not open");
    EXPECT_EQ(messageOf([&] { db.select_DbVerInfo(); }), "The database \"\" is not open");
    EXPECT_EQ(messageOf([&] { db.create_t_server(); }), "the database \"\" is not open");
}

TEST(ChatDbQueries, OneOffQueriesAndResultChecksReportInTheirForms)
{
    TempFolder folder;
    TSQLite_ChatDB db;
    ASSERT_EQ(db.openDatabase(folder.base(), kKey), 0);
    EXPECT_EQ(db.queryInt("SELECT 41 + 1;", "ctx"), 42);
    EXPECT_EQ(db.queryStr("SELECT 'ç';", "ctx"), "ç");
    // NULL comes back as an empty string and cannot be told from one, whereas a missing row is an
    // error.
    EXPECT_EQ(db.queryStr("SELECT NULL;", "ctx"), "");
    EXPECT_EQ(messageOf([&] { db.queryInt("SELECT 1 WHERE 0;", "ctx"); }), "ctx queryInt -> no row returned");
    EXPECT_EQ(messageOf([&] { db.queryStr("SELECT 1 WHERE 0;", "ctx"); }), "ctx queryStr -> no row returned");
    EXPECT_EQ(messageOf([&] { db.queryInt("SELEC 1;", "ctx"); }),
              "ctx queryInt prepare -> Code: SQL logic error; Error: near \"SELEC\": syntax error; SQL: ");
    EXPECT_EQ(messageOf([&] { db.execSQL("SELECT * FROM nowhere;", "ctx -> "); }),
              "ctx -> Code: SQL logic error; Error: no such table: nowhere; SQL: SELECT * FROM nowhere;");
    for (int passing : {SQLITE_OK, SQLITE_ROW, SQLITE_DONE})
        EXPECT_EQ(messageOf([&] { db.checkResult(passing, "ctx -> "); }), "<none>");
    // This form takes a connection, here null, so the text after "Error: " is left out of the
    // comparison.
    EXPECT_EQ(messageOf([&] {
                  db.checkResult(SQLITE_CONSTRAINT, nullptr, "ctx -> ");
              }).rfind("ctx -> Code: constraint failed; Error: ", 0),
              0);
}

TEST(ChatDbQueries, TargetDateIsUtcNowMinusTheDays)
{
    TempFolder folder;
    TSQLite_ChatDB db;
    ASSERT_EQ(db.openDatabase(folder.base(), kKey), 0);
    const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    const std::string now = db.getTargetDate(0);
    EXPECT_TRUE(std::regex_match(now, form)) << now;
    // The difference of two Julian days is in days, and times 86400 gives seconds. The range of 0
    // to 60 leaves room for a slow machine, yet a local time some hours from UTC would fall
    // outside it.
    const int secondsAgo = db.queryInt(
        "SELECT CAST(round((julianday('now') - julianday('" + now + "')) * 86400) AS INTEGER);", "t");
    EXPECT_GE(secondsAgo, 0);
    EXPECT_LE(secondsAgo, 60);

    // 36524 days are about a century: 100 × 365 + 24 leap days. The two dates come from separate
    // calls a moment apart, and rounding to whole days absorbs that gap.
    const std::string century = db.getTargetDate(36524);
    EXPECT_TRUE(std::regex_match(century, form)) << century;
    EXPECT_EQ(
        db.queryInt("SELECT CAST(round(julianday('" + now + "') - julianday('" + century + "')) AS INTEGER);",
                    "t"),
        36524);
    // A negative count is subtracted like any other, so -1 gives the same time tomorrow.
    const std::string tomorrow = db.getTargetDate(-1);
    EXPECT_EQ(db.queryInt("SELECT CAST(round(julianday('" + tomorrow + "') - julianday('" + now +
                              "')) AS INTEGER);",
                          "t"),
              1);
}

} // namespace
