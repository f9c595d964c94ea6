// The key-store file: creation, the upgrade of an older file, the row statements and their errors.
#include "keystore_test_support.h"

#include "storage/SQLiteManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace keystore_test;

namespace {

// The order counts: the tests compare this list as a whole with the columns read from the file.
// The first 13 names, up to cert, are those of a version 0 file; the upgrade appends the last six,
// so new and upgraded files end up with the same layout.
const std::vector<std::string> kAllColumns = {"id",      "server",      "username", "salt",   "check",
                                              "noncedb", "dbpwd",       "noncepri", "keypri", "noncepub",
                                              "keypub",  "noncecert",   "cert",     "tcheck", "noncee_key",
                                              "e_key",   "noncete_key", "te_key",   "row_ver"};

// Apart from the salt, each text field mixes its own name with the tag, so a value bound to the
// wrong column or taken from the wrong row shows up as a mismatch.
KeyRecord sampleRecord(const std::string& aTag)
{
    KeyRecord r;
    r.salt = "00112233445566778899aabbccddeeff";
    r.check = "check-" + aTag;
    // The text is padded with NULs to 128 characters. The file keeps the padding but FindUser
    // gives the text only up to the first NUL, so a test must shorten this field before comparing.
    r.check.resize(128, '\0');
    r.noncedb = "noncedb-" + aTag;
    r.dbpwd = "dbpwd-" + aTag;
    r.noncepub = "noncepub-" + aTag;
    r.keypub = "keypub-" + aTag;
    r.noncepri = "noncepri-" + aTag;
    r.keypri = "keypri-" + aTag;
    r.noncecert = "noncecert-" + aTag;
    r.cert = "cert-" + aTag;
    r.tcheck = "tcheck-" + aTag;
    r.noncee_key = "noncee-" + aTag;
    r.e_key = "ekey-" + aTag;
    r.noncete_key = "noncete-" + aTag;
    r.te_key = "tekey-" + aTag;
    // The two levels differ so that swapping them would be noticed. They have no columns of their
    // own and travel in the salt text, here as "<salt> 3 1".
    r.passwordLevel = 3;
    r.tokenLevel = 1;
    r.row_ver = 1;
    return r;
}

// EXPECT rather than ASSERT lets one run report every differing field. The strings compare by full
// length, so leftover NUL padding in check counts as a difference.
void expectSameRecord(const KeyRecord& a, const KeyRecord& b)
{
    EXPECT_EQ(a.salt, b.salt);
    EXPECT_EQ(a.check, b.check);
    EXPECT_EQ(a.noncedb, b.noncedb);
    EXPECT_EQ(a.dbpwd, b.dbpwd);
    EXPECT_EQ(a.noncepub, b.noncepub);
    EXPECT_EQ(a.keypub, b.keypub);
    EXPECT_EQ(a.noncepri, b.noncepri);
    EXPECT_EQ(a.keypri, b.keypri);
    EXPECT_EQ(a.noncecert, b.noncecert);
    EXPECT_EQ(a.cert, b.cert);
    EXPECT_EQ(a.tcheck, b.tcheck);
    EXPECT_EQ(a.noncee_key, b.noncee_key);
    EXPECT_EQ(a.e_key, b.e_key);
    EXPECT_EQ(a.noncete_key, b.noncete_key);
    EXPECT_EQ(a.te_key, b.te_key);
    EXPECT_EQ(a.passwordLevel, b.passwordLevel);
    EXPECT_EQ(a.tokenLevel, b.tokenLevel);
    EXPECT_EQ(a.row_ver, b.row_ver);
}

TEST(SQLiteManager, NewFileGetsVersionOneAndEveryColumn)
{
    TempFolder folder;
    const std::string path = folder.file("user.sqlite4_encrypt");
    {
        // The inner scope closes the manager before the raw connection looks at the same file.
        SQLiteManager db(path);
        EXPECT_TRUE(db.hasInfoTable());
        EXPECT_TRUE(db.isEmpty());
        EXPECT_EQ(db.GetVersion(), 1);
    }
    RawFile raw(path);
    // Count and maximum are joined in one text, so a second version row would show as "2:1"
    // instead of passing unnoticed.
    EXPECT_EQ(raw.value("SELECT count(*) || ':' || max(db_ver) FROM t_db_info"), "1:1");
    EXPECT_EQ(columnsOf(raw, "t_keys"), kAllColumns);
    EXPECT_EQ(raw.value("SELECT count(*) FROM t_keys"), "0");
}

TEST(SQLiteManager, FileOfVersionZeroGetsTheSlotColumnsWithTheirDefaults)
{
    TempFolder folder;
    const std::string path = folder.file("old.sqlite4_encrypt");
    // A file written before the slots: t_keys with its first 13 columns and no t_db_info.
    reference(Request("write_row")
                  .add("path", path)
                  .add("file_version", 0)
                  .add("format", 0)
                  .add("server", "keld.example")
                  .add("username", "alice")
                  .add("password", "pw")
                  .add("password_level", 1)
                  .add("salt_words", 2)
                  .add("db_password", std::string(64, 'a')));
    {
        RawFile before(path);
        // These are preconditions: if the file already had the later columns or the version table,
        // the checks below would pass without any upgrade having run.
        ASSERT_EQ(columnsOf(before, "t_keys").size(), 13u);
        ASSERT_EQ(before.value("SELECT count(*) FROM sqlite_master WHERE name = 't_db_info'"), "0");
    }
    KeyRecord row;
    {
        // Constructing the manager is enough to upgrade the file; no further call is needed before
        // the version reads 1.
        SQLiteManager db(path);
        EXPECT_EQ(db.GetVersion(), 1);
        ASSERT_TRUE(db.FindUser("keld.example", "alice", row));
    }
    // The row's version is separate from the file's: the file is now at 1, while a row written
    // earlier stays at 0.
    EXPECT_EQ(row.row_ver, 0);
    EXPECT_EQ(row.tcheck, "");
    EXPECT_EQ(row.e_key, "");
    EXPECT_EQ(row.passwordLevel, 1);
    EXPECT_EQ(row.tokenLevel, 1);
    RawFile after(path);
    EXPECT_EQ(columnsOf(after, "t_keys"), kAllColumns);
    EXPECT_EQ(after.value("SELECT db_ver FROM t_db_info"), "1");
    // In SQL, joining with NULL gives NULL. The result "|0" therefore proves that all five text
    // columns hold empty text and not NULL.
    EXPECT_EQ(after.value("SELECT tcheck || noncee_key || e_key || noncete_key || te_key || '|' || row_ver "
                          "FROM t_keys"),
              "|0");
}

TEST(SQLiteManager, EmptyExistingFileRollsTheUpgradeBackAndRowStatementsFail)
{
    TempFolder folder;
    const std::string path = folder.file("empty");
    // This leaves a file of zero bytes. It exists, so it is handled as an older file to upgrade
    // and not as a new one to create.
    std::ofstream(path).close();
    SQLiteManager db(path);
    // The version table is reported as present although the version stays 0 and t_keys is missing,
    // so hasInfoTable alone doesn't tell that rows can be read.
    EXPECT_TRUE(db.hasInfoTable());
    EXPECT_EQ(db.GetVersion(), 0);
    KeyRecord row;
    try {
        db.FindUser("s", "u", row);
        FAIL() << "FindUser on a file without t_keys must fail";
    } catch (const zevException& error) {
        EXPECT_EQ(
            std::string(error.what()),
            "SQLiteManager::FindUser ->SQLiteManager::FindUser sqlite3_prepare_v2 -> Code: SQL logic error; "
            "Error: no such table: t_keys; SQL: ");
    }
    try {
        db.isEmpty();
        FAIL() << "isEmpty on a file without t_keys must fail";
    } catch (const zevException& error) {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix check that leaves the SQLite part of the text open.
        EXPECT_EQ(std::string(error.what())
                      .rfind("SQLiteManager::isEmpty() ->SQLiteManager::isEmpty sqlite3_prepare_v2 -> ", 0),
                  0u);
    }
}

TEST(SQLiteManager, RowsRoundTripByNameAndADuplicateInsertChangesNothing)
{
    TempFolder folder;
    SQLiteManager db(folder.file("keys"));
    const KeyRecord first = sampleRecord("one");
    db.CreateUser("keld.example", "alice", first);
    // Same server and user name as the row before: the call raises no error and the first row
    // stays. The next insert differs only in its server and gets a row of its own.
    db.CreateUser("keld.example", "alice", sampleRecord("two"));
    db.CreateUser("other.example", "alice", sampleRecord("three"));
    EXPECT_FALSE(db.isEmpty());

    KeyRecord read;
    ASSERT_TRUE(db.FindUser("keld.example", "alice", read));
    KeyRecord expected = first;
    expected.check = "check-one"; // read back up to its NUL padding
    expectSameRecord(read, expected);
    EXPECT_FALSE(db.FindUser("keld.example", "bob", read));

    KeyRecord changed = sampleRecord("four");
    // Zeros are used on purpose, to show that the update writes them as values and doesn't treat
    // them as "not set".
    changed.passwordLevel = 0;
    changed.tokenLevel = 2;
    changed.row_ver = 0;
    db.UpdateUser("keld.example", "alice", changed);
    ASSERT_TRUE(db.FindUser("keld.example", "alice", read));
    changed.check = "check-four";
    expectSameRecord(read, changed);

    std::vector<KeyRecord> all;
    db.FindUser(all);
    // Two rows from three inserts confirm that the duplicate added nothing. The updated row keeps
    // its place ahead of the later one.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].cert, "cert-four");
    EXPECT_EQ(all[1].cert, "cert-three");

    // The padding is stored: 128 characters in the file.
    RawFile raw(folder.file("keys"));
    // The cast is needed because length() on text stops at the first NUL and would give 11 for
    // "check-three".
    EXPECT_EQ(raw.value("SELECT length(CAST(`check` AS BLOB)) FROM t_keys WHERE server = 'other.example'"),
              "128");
    EXPECT_EQ(raw.value("SELECT salt FROM t_keys WHERE server = 'keld.example'"),
              "00112233445566778899aabbccddeeff 0 2");
}

TEST(SQLiteManager, SaltTextGivesTheRecordedLevels)
{
    struct Case
    {
        std::string text;
        std::string salt;
        int passwordLevel;
        int tokenLevel;
    };
    const std::string hex = "00112233445566778899aabbccddeeff";
    // A single number serves for both levels, so "<hex> 3" gives 3 and 3, while no number gives 0
    // and 0. Blanks and tabs around or between the parts don't matter, and blank text gives an
    // empty salt.
    const Case cases[] = {
        {hex + " 3 1", hex, 3, 1},
        {hex + " 3", hex, 3, 3},
        {hex, hex, 0, 0},
        {"  " + hex + "\t2   1 ", hex, 2, 1},
        {"", "", 0, 0},
        {"   ", "", 0, 0},
    };
    TempFolder folder;
    const std::string path = folder.file("keys");
    {
        SQLiteManager db(path);
        db.CreateUser("s", "u", sampleRecord("x"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("salt text '" + c.text + "'");
        {
            RawFile raw(path);
            // No WHERE is needed, as the table holds just the one row created above. The raw
            // connection closes at the end of this scope, before the manager reopens the file.
            raw.exec("UPDATE t_keys SET salt = '" + c.text + "'");
        }
        SQLiteManager db(path);
        KeyRecord read;
        ASSERT_TRUE(db.FindUser("s", "u", read));
        EXPECT_EQ(read.salt, c.salt);
        EXPECT_EQ(read.passwordLevel, c.passwordLevel);
        EXPECT_EQ(read.tokenLevel, c.tokenLevel);
    }
}

TEST(SQLiteManager, StatementFailuresNameTheMethodAndTheCall)
{
    TempFolder folder;
    const std::string path = folder.file("keys");
    SQLiteManager db(path);
    {
        // Another connection holds the write lock: the insert fails in its step, and the finalize
        // that follows repeats the step's error under its own name.
        RawFile other(path);
        other.exec("BEGIN EXCLUSIVE");
        try {
            db.CreateUser("s", "u", sampleRecord("x"));
            FAIL() << "CreateUser under another writer's lock must fail";
        } catch (const zevException& error) {
            EXPECT_EQ(
                std::string(error.what()),
                "SQLiteManager::CreateUser sqlite3_finalize ->Code: database is locked; Error: database "
                "is locked; SQL: ");
        }
        // The lock has to go before the insert is tried again on the same manager. That insert
        // succeeding shows that the failed statement left nothing behind that blocks later ones.
        other.exec("ROLLBACK");
    }
    db.CreateUser("s", "u", sampleRecord("x"));
    EXPECT_FALSE(db.isEmpty());
}

TEST(SQLiteManager, UnexaminablePathIsAFilesystemErrorNotAKeyStoreFailure)
{
    TempFolder folder;
    // A name longer than any file system allows cannot even be looked up.
    const std::string path = folder.file(std::string(300, 'k'));
    // The braces matter: with parentheses the statement would declare a variable named path
    // instead of constructing a manager from it. Code that catches only zevException doesn't catch
    // this error.
    EXPECT_THROW(SQLiteManager{path}, fs::filesystem_error);
}

} // namespace
