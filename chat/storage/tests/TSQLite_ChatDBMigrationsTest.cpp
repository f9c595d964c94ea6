// Migrations of the chat database: files written by hand in the schema of older versions are
// raised to the current one and end with the tables, columns, indexes, foreign keys and triggers
// of a fresh file, their data transformed on the way; a failing step rolls back and names itself.
#include "storage/TSQLite_ChatDB.h"

#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace storage_test;

namespace {

constexpr int kFileLocal = 0x40000000;

// --- Files of older versions, written from what each version held ------------------------------

std::string dbInfo(int aVersion)
{
    return "CREATE TABLE `t_db_info` (`id` INTEGER CHECK(id = 1), `db_ver` INTEGER NOT NULL, "
           "`last_update` TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY(`id`)); "
           "INSERT INTO t_db_info(id, db_ver) VALUES (1, " +
           std::to_string(aVersion) + "); ";
}

const char* kServerTable =
    "CREATE TABLE `t_server` (`id` INTEGER, `system_id` TEXT NOT NULL UNIQUE ON CONFLICT "
    "IGNORE, `address` TEXT NOT NULL, `tz` TEXT NOT NULL DEFAULT '+00:00', PRIMARY "
    "KEY(`id`)); ";

const char* kAccountColumns =
    "`id` INTEGER, `server_id` INTEGER NOT NULL, `db_id` INTEGER NOT NULL, "
    "`username` TEXT NOT NULL, `name` TEXT NOT NULL DEFAULT '', `surname` TEXT NOT NULL "
    "DEFAULT '', `email` TEXT NOT NULL DEFAULT '', `sigla_h323` TEXT NOT NULL DEFAULT "
    "'', `company` TEXT NOT NULL DEFAULT '', `company_role` TEXT NOT NULL DEFAULT '', "
    "`department` TEXT NOT NULL DEFAULT '', ";
const char* kAccountKeys =
    "PRIMARY KEY(`id`), FOREIGN KEY(`server_id`) REFERENCES `t_server`(`id`) ON UPDATE "
    "CASCADE ON DELETE CASCADE, UNIQUE(`server_id`, `db_id`) ON CONFLICT IGNORE); ";

std::string accountTable(int aVersion)
{
    std::string sql = std::string("CREATE TABLE `t_account` (") + kAccountColumns;
    if (aVersion >= 5)
        sql += "`department_id` INTEGER NOT NULL DEFAULT -1, `phone_office` TEXT NOT NULL DEFAULT '', "
               "`phone_personal` TEXT NOT NULL DEFAULT '', `image_uid` TEXT NOT NULL DEFAULT '', ";
    return sql + kAccountKeys;
}

std::string contactsTable(int aVersion)
{
    std::string sql =
        "CREATE TABLE `t_contacts` (`id` INTEGER, `server_id` INTEGER NOT NULL, `owner_id` INTEGER "
        "NOT NULL, `db_id` INTEGER NOT NULL, `username` TEXT NOT NULL, `name` TEXT NOT NULL "
        "DEFAULT '', `surname` TEXT NOT NULL DEFAULT '', `email` TEXT NOT NULL DEFAULT '', "
        "`sigla_h323` TEXT NOT NULL DEFAULT '', `company` TEXT NOT NULL DEFAULT '', "
        "`company_role` TEXT NOT NULL DEFAULT '', `department` TEXT NOT NULL DEFAULT '', "
        "`user_group` INTEGER NOT NULL DEFAULT 0, `blocked` INTEGER NOT NULL DEFAULT 0, ";
    if (aVersion >= 5)
        sql +=
            "`department_id` INTEGER NOT NULL DEFAULT -1, `phone_office` TEXT NOT NULL DEFAULT '', "
            "`phone_personal` TEXT NOT NULL DEFAULT '', `image_uid` TEXT NOT NULL DEFAULT '', "
            "`time_last_active` TEXT NOT NULL DEFAULT '', `time_touch` TEXT NOT NULL DEFAULT '', "
            "`time_until_muted` TEXT NOT NULL DEFAULT '', `pref_pf` INTEGER NOT NULL DEFAULT 0, `archived` "
            "INTEGER NOT NULL DEFAULT 0, `eliminated` INTEGER NOT NULL DEFAULT 0, ";
    // No step leads to 8: a file at 8 was written with the drafts already there.
    if (aVersion >= 8)
        sql += "`draft` TEXT NOT NULL DEFAULT '', ";
    return sql +
           "PRIMARY KEY(`id`), FOREIGN KEY(`server_id`, `owner_id`) REFERENCES `t_account`(`server_id`, "
           "`db_id`) ON UPDATE CASCADE ON DELETE CASCADE, UNIQUE(`server_id`, `owner_id`, `db_id`) ON "
           "CONFLICT IGNORE); ";
}

std::string msgTable(int aVersion)
{
    std::string sql =
        "CREATE TABLE `t_msg` (`id` INTEGER, `server_id` INTEGER NOT NULL, `owner_id` INTEGER NOT NULL, "
        "`peer_id` INTEGER NOT NULL, `sn` INTEGER NOT NULL DEFAULT 0, `src_id` INTEGER NOT NULL, `dst_id` "
        "INTEGER "
        "NOT NULL, `tag` TEXT NOT NULL, `msg` TEXT NOT NULL DEFAULT '', `kind` INTEGER NOT NULL DEFAULT 0, "
        "`time_send` TEXT NOT NULL DEFAULT '', `time_deliv` TEXT NOT NULL DEFAULT '', `time_read` TEXT NOT "
        "NULL "
        "DEFAULT '', `msg_flag` INTEGER NOT NULL DEFAULT 0, `geopos_lat` TEXT NOT NULL DEFAULT '0.0', "
        "`geopos_long` TEXT NOT NULL DEFAULT '0.0', `geopos_elev` TEXT NOT NULL DEFAULT '0.0', "
        "`geopos_poslink` "
        "TEXT NOT NULL DEFAULT '', `geopos_thumb` TEXT NOT NULL DEFAULT '', `vcard_body` TEXT NOT NULL "
        "DEFAULT "
        "'', `file_name` TEXT NOT NULL DEFAULT '', `file_uid` TEXT NOT NULL DEFAULT '', `file_size` TEXT NOT "
        "NULL "
        "DEFAULT '0', `file_thumb` TEXT NOT NULL DEFAULT '', `file_upDate` TEXT NOT NULL DEFAULT '', "
        "`file_downDate` TEXT NOT NULL DEFAULT '', `msg_opt` INTEGER NOT NULL DEFAULT 0, ";
    if (aVersion >= 5)
        sql += "`flag_read` INTEGER NOT NULL DEFAULT 0, ";
    if (aVersion >= 11)
        sql += "`parent_sn` INTEGER NOT NULL DEFAULT -1, ";
    return sql + "PRIMARY KEY(`id`), FOREIGN KEY(`server_id`, `owner_id`, `peer_id`) REFERENCES "
                 "`t_contacts`(`server_id`, `owner_id`, `db_id`) ON UPDATE CASCADE ON DELETE CASCADE); ";
}

const char* kCallsTable =
    "CREATE TABLE `t_calls` (`id` INTEGER, `server_id` INTEGER NOT NULL, `owner_id` INTEGER NOT NULL, "
    "`req_id` "
    "INTEGER NOT NULL, `src_id` INTEGER NOT NULL, `dst_ids` TEXT NOT NULL DEFAULT '', `conf_name` TEXT NOT "
    "NULL "
    "DEFAULT '', `conf_title` TEXT NOT NULL DEFAULT '', `video_enable` INTEGER NOT NULL DEFAULT 0, `outcome` "
    "INTEGER NOT NULL DEFAULT 0, `backdoor` INTEGER NOT NULL DEFAULT 0, `time_start` TEXT NOT NULL DEFAULT "
    "'', "
    "`time_end` TEXT NOT NULL DEFAULT '', `duration` INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(`id`), FOREIGN "
    "KEY(`server_id`, `owner_id`) REFERENCES `t_account`(`server_id`, `db_id`) ON UPDATE CASCADE ON DELETE "
    "CASCADE, UNIQUE(`server_id`, `owner_id`, `req_id`) ON CONFLICT IGNORE); ";

// The touch trigger as versions before 10 wrote it: without the option test and the archive reset.
const char* kOldTouchTrigger =
    "CREATE TRIGGER `trig_msg_insert_contact_touch` AFTER INSERT ON `t_msg` FOR EACH ROW "
    "BEGIN UPDATE t_contacts SET time_touch = NEW.time_send WHERE server_id = "
    "NEW.server_id AND owner_id = NEW.owner_id AND db_id = NEW.peer_id; END; ";
const char* kTouchTrigger =
    "CREATE TRIGGER `trig_msg_insert_contact_touch` AFTER INSERT ON `t_msg` FOR EACH ROW "
    "WHEN NEW.owner_id <> NEW.src_id OR (NEW.msg_opt & 2) = 0 BEGIN UPDATE t_contacts SET "
    "time_touch = NEW.time_send, archived = 0 WHERE server_id = NEW.server_id AND owner_id = "
    "NEW.owner_id AND db_id = NEW.peer_id; END; ";

std::string indexes(int aVersion)
{
    std::string sql;
    if (aVersion == 3)
        sql += "CREATE INDEX `IX_t_msg_owner` ON `t_msg` (`owner_id`); "
               "CREATE INDEX `IX_t_msg_time` ON `t_msg` (`time_send`); "
               "CREATE INDEX `IX_t_msg_peer` ON `t_msg` (`peer_id`); ";
    if (aVersion == 4 || aVersion == 5)
        sql += "CREATE INDEX `IX_t_msg_time` ON `t_msg` (`server_id`, `owner_id`, `time_send`); "
               "CREATE INDEX `IX_t_msg_peer` ON `t_msg` (`server_id`, `owner_id`, `peer_id`); "
               "CREATE INDEX `IX_t_account` ON `t_account` (`server_id`, `db_id`); "
               "CREATE INDEX `IX_t_contacts_owner` ON `t_contacts` (`server_id`, `owner_id`); ";
    if (aVersion == 5)
        sql += "CREATE INDEX `IX_t_server` ON `t_server` (`system_id`); "
               "CREATE INDEX `IX_t_msg_tag` ON `t_msg` (`tag`); "
               "CREATE INDEX `IX_t_msg_flag_read` ON `t_msg` (`flag_read`); "
               "CREATE INDEX `IX_t_msg_peer_id` ON `t_msg` (`peer_id`); ";
    if (aVersion >= 6 && aVersion <= 11)
        sql +=
            "CREATE INDEX `IX_t_contacts_t_touch` ON `t_contacts` (`owner_id`, `server_id`, `time_touch`); "
            "CREATE INDEX `IX_t_msg_f_read_p_id` ON `t_msg` (`flag_read`, `owner_id`, `server_id`, "
            "`peer_id`); "
            "CREATE INDEX `IX_t_msg_m_opt_p_id` ON `t_msg` (`msg_opt`, `owner_id`, `server_id`, `peer_id`); "
            "CREATE INDEX `IX_t_msg_p_id_m_opt_t_send` ON `t_msg` (`peer_id`, `msg_opt`, `owner_id`, "
            "`server_id`, `time_send`); ";
    if (aVersion == 11)
        // Unique per serial number then, not per tag: a tag could come twice.
        sql +=
            "CREATE UNIQUE INDEX `IX_t_msg_unique` ON `t_msg` (`server_id`, `owner_id`, `peer_id`, `sn`); ";
    if (aVersion >= 12)
        sql +=
            "CREATE INDEX `IX_t_contacts_t_touch` ON `t_contacts` (`server_id`, `owner_id`, `time_touch`); "
            "CREATE INDEX `IX_t_msg_f_read_p_id` ON `t_msg` (`server_id`, `owner_id`, `flag_read`, "
            "`peer_id`); "
            "CREATE INDEX `IX_t_msg_m_opt_p_id` ON `t_msg` (`server_id`, `owner_id`, `msg_opt`, `peer_id`); "
            "CREATE INDEX `IX_t_msg_p_id_m_opt_t_send` ON `t_msg` (`server_id`, `owner_id`, `peer_id`, "
            "`msg_opt`, `time_send`); "
            "CREATE INDEX `IX_t_msg_src_id_sn` ON `t_msg` (`server_id`, `owner_id`, `src_id`, `sn`); "
            "CREATE INDEX `IX_t_msg_t_send_sn` ON `t_msg` (`server_id`, `owner_id`, `time_send`, `sn`); "
            "CREATE UNIQUE INDEX `IX_t_msg_unique` ON `t_msg` (`server_id`, `owner_id`, `tag`); ";
    if (aVersion == 12)
        sql += "CREATE INDEX `IX_t_msg_sn` ON `t_msg` (`server_id`, `owner_id`, `sn`); ";
    if (aVersion >= 13)
        sql +=
            "CREATE INDEX `IX_t_msg_sn` ON `t_msg` (`server_id`, `owner_id`, `peer_id`, `sn`, `msg_opt`); ";
    return sql;
}

// The owner 100 on server 1 with contacts 200 and 201 and the group 300; messages of each kind of
// chat, one of them an attachment (kind 1), one a file of kind 4 in the group.
std::string rows(int aVersion)
{
    std::string sql =
        "INSERT INTO t_server(id, system_id, address) VALUES (1, 'sys-1', 'keld.example'); "
        "INSERT INTO t_account(server_id, db_id, username, name) VALUES (1, 100, 'owner', 'Olga'); "
        "INSERT INTO t_contacts(server_id, owner_id, db_id, username, name, user_group, blocked) "
        "VALUES (1, 100, 200, 'anna', 'Anna', 0, 1), (1, 100, 201, 'bert', 'Bert', 0, 0), "
        "(1, 100, 300, 'team', 'Team', 1, 0); ";
    const bool readColumn = aVersion >= 5;
    const std::string columns =
        std::string("id, server_id, owner_id, peer_id, sn, src_id, dst_id, tag, msg, kind, "
                    "time_send, msg_flag, file_name") +
        (readColumn ? ", flag_read" : "");
    // From version 14 on, attachments carry the mark of a file kept on this device.
    auto flagOf = [&](int aKind, int aFlag) {
        return aVersion >= 14 && aKind >= 1 && aKind <= 4 ? aFlag | kFileLocal : aFlag;
    };
    auto msg = [&](int aId, int aPeer, int aSn, int aSrc, int aDst, const std::string& aTag,
                   const std::string& aText, int aKind, const std::string& aTime, int aFlag,
                   const std::string& aFile) {
        return "INSERT INTO t_msg(" + columns + ") VALUES (" + std::to_string(aId) + ", 1, 100, " +
               std::to_string(aPeer) + ", " + std::to_string(aSn) + ", " + std::to_string(aSrc) + ", " +
               std::to_string(aDst) + ", '" + aTag + "', '" + aText + "', " + std::to_string(aKind) + ", '" +
               aTime + "', " + std::to_string(flagOf(aKind, aFlag)) + ", '" + aFile + "'" +
               (readColumn ? ", " + std::to_string(aFlag & 4) : "") + "); ";
    };
    sql += msg(1, 200, 11, 200, 100, "tag-1", "hello alpha", 0, "2024-01-01 10:00:00.000", 7, "");
    sql += msg(2, 200, 12, 100, 200, "tag-2", "", 1, "2024-01-01 11:00:00.000", 3, "report.pdf");
    sql += msg(3, 300, 13, 200, 300, "tag-3", "group hello", 0, "2024-01-02 09:00:00.000", 1, "");
    sql += msg(4, 300, 14, 201, 300, "tag-4", "", 4, "2024-01-02 09:30:00.000", 8, "song.mp3");
    sql += msg(5, 300, 15, 100, 300, "tag-5", "", 5, "2024-01-02 10:00:00.000", 1, "");
    if (aVersion == 11)
        // The same tag a second time, under another serial number: removed, the first one stays.
        sql += msg(6, 200, 16, 200, 100, "tag-1", "hello again", 0, "2024-01-03 10:00:00.000", 1, "");
    return sql;
}

// A working-format file at a version from 2 up, with its rows; 1 has a form of its own.
std::string schemaOf(int aVersion)
{
    if (aVersion == 1)
        return "CREATE TABLE t_db_info (db_ver INTEGER NOT NULL); INSERT INTO t_db_info VALUES (1); "
               "CREATE TABLE t_server (id INTEGER PRIMARY KEY, name TEXT); "
               "CREATE TABLE t_msg (id INTEGER PRIMARY KEY, server_id INTEGER, tag TEXT, msg TEXT, time_send "
               "TEXT, "
               "time_read TEXT, time_deliv TEXT, src_id INTEGER, dst_id INTEGER); "
               "CREATE INDEX IX_t_msg_tag ON t_msg (tag); CREATE INDEX IX_t_msg_time_send ON t_msg "
               "(time_send); "
               "CREATE INDEX IX_t_msg_src_id ON t_msg (src_id); "
               "CREATE TRIGGER trig_t_msg_sn_server_id_i AFTER INSERT ON t_msg BEGIN SELECT 1; END; "
               "CREATE TRIGGER trig_t_server_server_not_dup_i AFTER INSERT ON t_server BEGIN SELECT 1; END; "
               "INSERT INTO t_server VALUES (1, 'old'); INSERT INTO t_msg(tag, msg) VALUES ('t', 'gone'); ";
    std::string sql = dbInfo(aVersion) + kServerTable + accountTable(aVersion) + contactsTable(aVersion) +
                      msgTable(aVersion);
    if (aVersion == 2)
        sql += "CREATE TABLE t_server_old (id INTEGER); CREATE TABLE t_msg_old (id INTEGER); ";
    if (aVersion >= 7)
        sql += kCallsTable;
    if (aVersion >= 5)
        sql += aVersion >= 10 ? kTouchTrigger : kOldTouchTrigger;
    return sql + indexes(aVersion) + rows(aVersion);
}

void writeFixture(const std::string& aFile, const std::string& aSql)
{
    RawDb raw(aFile);
    raw.keyRaw(kKey);
    raw.exec("BEGIN; " + aSql + "PRAGMA user_version = 1; COMMIT;");
}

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

TEST_F(Migrations, ClosedDatabaseIsRefused)
{
    TSQLite_ChatDB db;
    EXPECT_EQ(messageOf([&] { db.updateVersion(); }), "The database \"\" is not open");
    EXPECT_EQ(db.tryUpdateVersion(), 1);
}

} // namespace
