// Migrations of the chat database: files written by hand in the schema of older versions are
// raised to the current one and end with the tables, columns, indexes, foreign keys and triggers
// of a fresh file, their data transformed on the way; a failing step rolls back and names itself.
#include "storage/TSQLite_ChatDB.h"

#include "chatdb_version_fixtures.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace storage_test;
using namespace version_fixtures;

namespace {

// --- The shape of a file ------------------------------------------------------------------------------

struct Shape
{
    std::map<std::string, std::string> objects;           // name -> type and table
    std::map<std::string, std::set<std::string>> columns; // table -> "name type notnull default pk"
    std::map<std::string, std::string> indexColumns;      // index -> unique flag and its columns in order
    std::map<std::string, std::set<std::string>> foreignKeys;
};

Shape shapeOf(RawDb& aDb)
{
    Shape shape;
    for (const std::string& row :
         aDb.column("SELECT type || ' ' || name || ' on ' || tbl_name FROM sqlite_master "
                    "WHERE name NOT LIKE 'sqlite_%' AND name NOT LIKE 't_msg_fts5_%'")) {
        const std::string name = row.substr(row.find(' ') + 1, row.find(" on ") - row.find(' ') - 1);
        shape.objects[name] = row;
    }
    for (const std::string& table :
         aDb.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                    "LIKE 'sqlite_%' AND name NOT LIKE 't_msg_fts5%'")) {
        for (const std::string& c : aDb.column("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                                               "ifnull(dflt_value, 'NULL') || ' ' "
                                               "|| pk FROM pragma_table_info('" +
                                               table + "')"))
            shape.columns[table].insert(c);
        for (const std::string& fk :
             aDb.column("SELECT \"table\" || '(' || \"from\" || '->' || ifnull(\"to\", '') || "
                        "') ' || on_update || ' ' || on_delete FROM pragma_foreign_key_list('" +
                        table + "')"))
            shape.foreignKeys[table].insert(fk);
        for (const std::string& index :
             aDb.column("SELECT name FROM pragma_index_list('" + table + "') WHERE origin = 'c'")) {
            std::string description = aDb.value("SELECT \"unique\" FROM pragma_index_list('" + table +
                                                "') WHERE name = '" + index + "'");
            for (const std::string& c :
                 aDb.column("SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno"))
                description += " " + c;
            shape.indexColumns[index] = description;
        }
    }
    return shape;
}

class Migrations : public testing::Test
{
protected:
    // The shape of a file that the current schema built.
    static Shape freshShape()
    {
        TempFolder folder;
        {
            TSQLite_ChatDB db;
            EXPECT_EQ(db.openDatabase(folder.base(), kKey), 0);
        }
        RawDb raw(folder.base() + "4");
        raw.keyRaw(kKey);
        return shapeOf(raw);
    }

    TempFolder FFolder;
};

void expectSameShape(const Shape& aActual, const Shape& aExpected)
{
    EXPECT_EQ(aActual.objects, aExpected.objects);
    EXPECT_EQ(aActual.columns, aExpected.columns);
    EXPECT_EQ(aActual.indexColumns, aExpected.indexColumns);
    EXPECT_EQ(aActual.foreignKeys, aExpected.foreignKeys);
}

TEST_F(Migrations, OlderFilesReachTheCurrentSchemaWithTheirDataTransformed)
{
    const Shape fresh = freshShape();
    for (const int version : {1, 2, 3, 4, 5, 8, 11, 12, 13, 14}) {
        SCOPED_TRACE("from version " + std::to_string(version));
        TempFolder folder;
        writeFixture(folder.base() + "4", schemaOf(version));
        {
            TSQLite_ChatDB db;
            ASSERT_EQ(db.openDatabase(folder.base(), kKey), 3);
            EXPECT_FALSE(db.isReady());
            ASSERT_EQ(db.tryUpdateVersion(), 0) << messageOf([&] { db.updateVersion(); });
            EXPECT_TRUE(db.isReady());
            EXPECT_EQ(db.dbVersion(), 15);
        }
        RawDb raw(folder.base() + "4");
        raw.keyRaw(kKey);
        expectSameShape(shapeOf(raw), fresh);
        EXPECT_EQ(raw.value("SELECT db_ver FROM t_db_info WHERE id = 1"), "15");
        EXPECT_EQ(raw.value("SELECT count(*) FROM pragma_foreign_key_check"), "0");

        if (version == 1) {
            EXPECT_EQ(raw.value("SELECT count(*) FROM t_msg"), "0")
                << "the first format's messages are not kept";
            continue;
        }
        // Every message is still there (a repeated tag excepted), with the read bit in flag_read, the
        // attachment kinds marked as kept on this device and their text found by the full-text index.
        EXPECT_EQ(raw.column("SELECT id || ':' || msg_flag || ':' || flag_read FROM t_msg ORDER BY id"),
                  (std::vector<std::string>{"1:7:4", "2:" + std::to_string(3 | kFileLocal) + ":0", "3:1:0",
                                            "4:" + std::to_string(8 | kFileLocal) + ":0", "5:1:0"}));
        EXPECT_EQ(raw.column(
                      "SELECT rowid FROM t_msg_fts5 WHERE t_msg_fts5 MATCH 'alpha OR report' ORDER BY rowid"),
                  (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(
            raw.column("SELECT group_id || '/' || member_id || '/' || pref_pf FROM t_group_members ORDER BY "
                       "member_id"),
            (std::vector<std::string>{"300/200/0", "300/201/0"}));
        EXPECT_EQ(
            raw.column(
                "SELECT db_id || ':' || name || ':' || time_last_update FROM t_contacts ORDER BY db_id"),
            (std::vector<std::string>{"200:Anna:0", "201:Bert:0", "300:Team:0"}));
        if (version <= 4) {
            EXPECT_EQ(raw.column("SELECT db_id || '=' || time_touch FROM t_contacts ORDER BY db_id"),
                      (std::vector<std::string>{"200=2024-01-01 11:00:00.000",
                                                "201=", "300=2024-01-02 10:00:00.000"}));
        }

        // The migrated file takes new messages: the foreign keys name live tables and the touch
        // trigger is the current one.
        raw.exec(
            "PRAGMA foreign_keys = ON; UPDATE t_contacts SET archived = 1 WHERE db_id = 201; "
            "INSERT INTO t_msg(server_id, owner_id, peer_id, src_id, dst_id, tag, msg, time_send) VALUES "
            "(1, 100, 201, 201, 100, 'tag-new', 'omega', '2024-02-01 08:00:00.000');");
        EXPECT_EQ(raw.value("SELECT time_touch || ':' || archived FROM t_contacts WHERE db_id = 201"),
                  "2024-02-01 08:00:00.000:0");
        EXPECT_EQ(raw.value("SELECT count(*) FROM t_msg_fts5 WHERE t_msg_fts5 MATCH 'omega'"), "1");
    }
}

TEST_F(Migrations, StepFromElevenKeepsTheOldestMessageOfARepeatedTag)
{
    writeFixture(FFolder.base() + "4", schemaOf(11));
    {
        TSQLite_ChatDB db;
        ASSERT_EQ(db.openDatabase(FFolder.base(), kKey), 3);
        ASSERT_EQ(db.tryUpdateVersion(), 0);
    }
    RawDb raw(FFolder.base() + "4");
    raw.keyRaw(kKey);
    EXPECT_EQ(raw.column("SELECT id || ':' || msg FROM t_msg WHERE tag = 'tag-1'"),
              std::vector<std::string>{"1:hello alpha"});
}

TEST_F(Migrations, VersionsNoStepStartsFromAreMarkedReadyUnchanged)
{
    struct Case
    {
        const char* name;
        std::string versionRow;
        int expectedVersion;
    };
    const Case cases[] = {
        {"version 0", "INSERT INTO t_db_info(id, db_ver) VALUES (1, 0); ", 0},
        {"no version row", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        writeFixture(
            folder.base() + "4",
            "CREATE TABLE t_db_info (id INTEGER CHECK(id = 1), db_ver INTEGER NOT NULL, PRIMARY KEY(id)); " +
                c.versionRow + "CREATE TABLE t_keep (x INTEGER); ");
        TSQLite_ChatDB db;
        ASSERT_EQ(db.openDatabase(folder.base(), kKey), 3);
        EXPECT_EQ(db.dbVersion(), c.expectedVersion);
        EXPECT_EQ(db.tryUpdateVersion(), 0);
        EXPECT_TRUE(db.isReady());
        EXPECT_EQ(db.dbVersion(), c.expectedVersion);
        EXPECT_EQ(db.queryInt("SELECT count(*) FROM sqlite_master", "test"), 2);
    }
}

TEST_F(Migrations, FailingStepRollsBackToItsSavepointAndNamesItself)
{
    // An index on the column that the step from 14 drops makes the drop fail, after the step has
    // created the full-text and membership tables and added two columns.
    writeFixture(FFolder.base() + "4",
                 schemaOf(14) + "CREATE INDEX `IX_t_contacts_blocked` ON `t_contacts` (`blocked`); ");
    TSQLite_ChatDB db;
    ASSERT_EQ(db.openDatabase(FFolder.base(), kKey), 3);
    EXPECT_EQ(
        messageOf([&] { db.updateVersion(); }),
        "Upgrade to version 15 failed due to: TSQLite_ChatDB::updateVersion, Alter t_contacts by droppig "
        "blocked column -> Code: SQL logic error; Error: error in index IX_t_contacts_blocked after drop "
        "column: no such column: blocked; SQL: ALTER TABLE t_contacts DROP COLUMN `blocked`; ");
    EXPECT_FALSE(db.isReady());
    EXPECT_EQ(db.dbVersion(), 14);
    EXPECT_EQ(db.tryUpdateVersion(), 1);
    db.closeDB();

    RawDb raw(FFolder.base() + "4");
    raw.keyRaw(kKey);
    EXPECT_EQ(raw.value("SELECT db_ver FROM t_db_info"), "14");
    EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name IN ('t_group_members', 't_msg_fts5')"),
              "0");
    EXPECT_EQ(
        raw.value("SELECT count(*) FROM pragma_table_info('t_contacts') WHERE name IN ('time_last_update', "
                  "'time_last_group_update')"),
        "0");
}

// A failing step leaves the connection as it found it: no transaction or savepoint open (a
// BEGIN succeeds), foreign keys on, the legacy rename rule off, the version that of the file;
// once the cause is gone the same call raises the file all the way.
TEST_F(Migrations, FailingStepLeavesNoTransactionOpenAndForeignKeysOn)
{
    struct Case
    {
        int version;
        std::string stray;
    };
    const Case cases[] = {
        // The step from 4 renames t_account to a name already taken.
        {4, "CREATE TABLE t_account_old (x INTEGER); "},
        // The step from 11 cannot make an index under the name of a table.
        {11, "CREATE TABLE IX_t_msg_t_send_sn (x INTEGER); "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TempFolder folder;
        writeFixture(folder.base() + "4", schemaOf(c.version) + c.stray);
        TSQLite_ChatDB db;
        ASSERT_EQ(db.openDatabase(folder.base(), kKey), 3);
        EXPECT_EQ(db.tryUpdateVersion(), 1);
        EXPECT_FALSE(db.isReady());
        EXPECT_EQ(db.dbVersion(), c.version);
        EXPECT_EQ(messageOf([&] { db.execSQL("BEGIN TRANSACTION; ROLLBACK TRANSACTION; ", "autocommit "); }),
                  "<none>");
        EXPECT_EQ(db.queryInt("PRAGMA foreign_keys;", "test"), 1);
        EXPECT_EQ(db.queryInt("PRAGMA legacy_alter_table;", "test"), 0);
        EXPECT_EQ(db.queryInt("SELECT db_ver FROM t_db_info;", "test"), c.version);

        db.execSQL(c.version == 4 ? "DROP TABLE t_account_old; " : "DROP TABLE IX_t_msg_t_send_sn; ",
                   "test ");
        EXPECT_EQ(db.tryUpdateVersion(), 0);
        EXPECT_TRUE(db.isReady());
        EXPECT_EQ(db.dbVersion(), 15);
        EXPECT_EQ(db.queryInt("PRAGMA foreign_keys;", "test"), 1);
    }
}

TEST_F(Migrations, ClosedDatabaseIsRefused)
{
    TSQLite_ChatDB db;
    EXPECT_EQ(messageOf([&] { db.updateVersion(); }), "The database \"\" is not open");
    EXPECT_EQ(db.tryUpdateVersion(), 1);
}

} // namespace
