// Checks that the SQLCipher we build has what the chat storage relies on: keyed files,
// FTS5 with the diacritics-folding tokenizer, UPSERT and DROP COLUMN.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with all its contents on destruction. Declare it before the
// Db that uses it: locals are destroyed in reverse order, so the connection then closes before its
// file is deleted.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "sqlcipher-test-XXXXXX").string();
        // mkdtemp() replaces the X's in place, so it needs the string's writable buffer, and
        // pattern holds the real folder name afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A connection that closes itself; exec() reports SQLite's own error text on failure.
class Db
{
public:
    explicit Db(const fs::path& file)
    {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("open failed");
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Must be the first call on a connection, before any SQL touches the file. SQLCipher accepts a
    // wrong passphrase here without complaint; the mismatch shows only when the first statement
    // reads a page.
    void key(const std::string& passphrase)
    {
        ASSERT_EQ(sqlite3_key(db_, passphrase.data(), static_cast<int>(passphrase.size())), SQLITE_OK);
    }

    int exec(const std::string& sql, std::string* error = nullptr)
    {
        char* message = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        // SQLite leaves message null on success, which becomes an empty string. The text is copied
        // before it is freed, and sqlite3_free() accepts null.
        if (error)
            *error = message ? message : "";
        sqlite3_free(message);
        return rc;
    }

    // Returns the first column of each row as text; further columns are ignored. SQL that does not
    // compile throws with SQLite's message.
    std::vector<std::string> column(const std::string& sql)
    {
        std::vector<std::string> values;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        // The text pointer is valid only until the next step or finalize, so each value is copied
        // into the vector at once.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return values;
    }

private:
    sqlite3* db_ = nullptr;
};

const std::string kPassphrase = "correct horse battery staple";

TEST(SqlCipherBuild, KeyedFileWithFtsUpsertAndDropColumnSurvivesReopen)
{
    TempFolder folder;
    const fs::path file = folder.path() / "keyed.sqlite";
    {
        Db db(file);
        db.key(kPassphrase);
        std::string error;
        ASSERT_EQ(db.exec("CREATE TABLE contact(id INTEGER PRIMARY KEY, name TEXT, obsolete TEXT);", &error),
                  SQLITE_OK)
            << error;
        ASSERT_EQ(db.exec("CREATE VIRTUAL TABLE message_fts USING fts5(body, "
                          "tokenize = \"unicode61 remove_diacritics 2\");",
                          &error),
                  SQLITE_OK)
            << error;
        // The second insert collides on id 1 and takes the UPSERT branch, which sets only the
        // name: the row becomes (1, 'Ada Lovelace', 'x').
        ASSERT_EQ(db.exec("INSERT INTO contact VALUES (1, 'Ada', 'x');"
                          "INSERT INTO contact VALUES (1, 'Ada Lovelace', 'y') "
                          "ON CONFLICT(id) DO UPDATE SET name = excluded.name;",
                          &error),
                  SQLITE_OK)
            << error;
        ASSERT_EQ(db.exec("ALTER TABLE contact DROP COLUMN obsolete;", &error), SQLITE_OK) << error;
        ASSERT_EQ(db.exec("INSERT INTO message_fts(body) VALUES ('Rendez-vous au café à midi');", &error),
                  SQLITE_OK)
            << error;
    }

    // The first connection closed with the block above, so what follows is read back from the file
    // with a newly derived key.
    Db db(file);
    db.key(kPassphrase);
    EXPECT_EQ(db.column("SELECT name FROM contact;"), std::vector<std::string>{"Ada Lovelace"});
    EXPECT_EQ(db.column("SELECT count(*) FROM pragma_table_info('contact') WHERE name = 'obsolete';"),
              std::vector<std::string>{"0"});
    // The tokenizer folds the accents away, so a plain-letter search finds the accented word.
    EXPECT_EQ(db.column("SELECT body FROM message_fts WHERE message_fts MATCH 'cafe';"),
              std::vector<std::string>{"Rendez-vous au café à midi"});
}

TEST(SqlCipherBuild, KeyedFileCannotBeReadWithoutOrWithWrongKey)
{
    TempFolder folder;
    const fs::path file = folder.path() / "keyed.sqlite";
    {
        Db db(file);
        db.key(kPassphrase);
        // Writing a row puts real pages on disk; without them there would be nothing to decrypt or
        // to search for below.
        ASSERT_EQ(db.exec("CREATE TABLE t(x); INSERT INTO t VALUES ('secret row');"), SQLITE_OK);
    }
    {
        Db db(file);
        // Opening succeeds even without the key, because SQLite reads the header only when a
        // statement needs it. The encrypted bytes are then not recognised as a database.
        EXPECT_EQ(db.exec("SELECT * FROM t;"), SQLITE_NOTADB);
    }
    {
        Db db(file);
        db.key("not the passphrase");
        EXPECT_EQ(db.exec("SELECT * FROM t;"), SQLITE_NOTADB);
    }
    // Nothing of the content is on disk in the clear.
    std::FILE* raw = std::fopen(file.c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    std::string bytes;
    char buffer[4096];
    // The count is passed to append() because encrypted pages contain zero bytes, which would cut
    // a C string short.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, raw)) > 0;)
        bytes.append(buffer, n);
    std::fclose(raw);
    EXPECT_EQ(bytes.find("secret row"), std::string::npos);
    // A plain database begins with this text; SQLCipher keeps its random salt in that place.
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
}

// The system's own sqlite3 tool, which knows nothing of keys, must not be able to open it.
TEST(SqlCipherBuild, SystemSqliteToolSeesNoDatabase)
{
    TempFolder folder;
    const fs::path file = folder.path() / "keyed.sqlite";
    {
        Db db(file);
        db.key(kPassphrase);
        // The table exists, so the query below is valid and cannot fail merely for want of t.
        ASSERT_EQ(db.exec("CREATE TABLE t(x);"), SQLITE_OK);
    }
    const std::string command = "sqlite3 '" + file.string() + "' 'SELECT count(*) FROM t;' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    // system() returns -1 when no child could be started; otherwise it returns a wait status,
    // which WEXITSTATUS decodes: an exit code of 1 arrives as 256.
    ASSERT_NE(status, -1);
    EXPECT_NE(WEXITSTATUS(status), 0);
}

} // namespace
