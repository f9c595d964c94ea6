/*
 * Composes the SQL of a chat file as a given version held it and writes it through a raw
 * connection, without the storage code that migrates such files. One version number runs through
 * all the parts: each tests it and adds the columns, indexes or rows that version had. The parts
 * are joined as tables, trigger, indexes and rows, so the trigger and the unique indexes already
 * act on the inserted rows. Every part ends its statements with a semicolon and a space, which
 * lets them be joined as plain strings.
 */
#pragma once
// Chat files in the schema of older versions, written by hand from what each version held (the
// migrations' starting points), with the same rows at every version: the owner 100 on server 1,
// contacts 200 and 201, the group 300, and messages of each kind of chat.
#include "storage_test_support.h"

#include <string>

namespace version_fixtures {

using storage_test::kKey;
using storage_test::RawDb;

// Bit 30, the highest that keeps a signed 32-bit number positive. It is combined into msg_flag for
// attachments from version 14 on.
inline constexpr int kFileLocal = 0x40000000;

// --- Files of older versions, written from what each version held ------------------------------

inline std::string dbInfo(int aVersion)
{
    // The CHECK and the primary key together limit the table to one row, with id 1. last_update is
    // left to its default.
    return "CREATE TABLE `t_db_info` (`id` INTEGER CHECK(id = 1), `db_ver` INTEGER NOT NULL, "
           "`last_update` TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY(`id`)); "
           "INSERT INTO t_db_info(id, db_ver) VALUES (1, " +
           std::to_string(aVersion) + "); ";
}

// ON CONFLICT IGNORE makes a second insert with a known system_id a silent no-op instead of an
// error. The rows below leave out tz and so get '+00:00'.
inline const char* const kServerTable =
    "CREATE TABLE `t_server` (`id` INTEGER, `system_id` TEXT NOT NULL UNIQUE ON CONFLICT "
    "IGNORE, `address` TEXT NOT NULL, `tz` TEXT NOT NULL DEFAULT '+00:00', PRIMARY "
    "KEY(`id`)); ";

// Kept apart from the keys because SQL wants all columns before the table constraints, and version
// 5 adds columns between the two. The closing comma is needed by whichever part follows.
inline const char* const kAccountColumns =
    "`id` INTEGER, `server_id` INTEGER NOT NULL, `db_id` INTEGER NOT NULL, "
    "`username` TEXT NOT NULL, `name` TEXT NOT NULL DEFAULT '', `surname` TEXT NOT NULL "
    "DEFAULT '', `email` TEXT NOT NULL DEFAULT '', `sigla_h323` TEXT NOT NULL DEFAULT "
    "'', `company` TEXT NOT NULL DEFAULT '', `company_role` TEXT NOT NULL DEFAULT '', "
    "`department` TEXT NOT NULL DEFAULT '', ";
// The UNIQUE pair is more than a guard against duplicates: the contacts and calls refer to
// (server_id, db_id), and SQLite accepts only a primary key or unique columns as the target of a
// foreign key.
inline const char* const kAccountKeys =
    "PRIMARY KEY(`id`), FOREIGN KEY(`server_id`) REFERENCES `t_server`(`id`) ON UPDATE "
    "CASCADE ON DELETE CASCADE, UNIQUE(`server_id`, `db_id`) ON CONFLICT IGNORE); ";

inline std::string accountTable(int aVersion)
{
    std::string sql = std::string("CREATE TABLE `t_account` (") + kAccountColumns;
    // Version 5 brought four account columns, all with defaults, so the one INSERT in rows fits
    // every version from 2 up.
    if (aVersion >= 5)
        sql += "`department_id` INTEGER NOT NULL DEFAULT -1, `phone_office` TEXT NOT NULL DEFAULT '', "
               "`phone_personal` TEXT NOT NULL DEFAULT '', `image_uid` TEXT NOT NULL DEFAULT '', ";
    return sql + kAccountKeys;
}

inline std::string contactsTable(int aVersion)
{
    std::string sql =
        "CREATE TABLE `t_contacts` (`id` INTEGER, `server_id` INTEGER NOT NULL, `owner_id` INTEGER "
        "NOT NULL, `db_id` INTEGER NOT NULL, `username` TEXT NOT NULL, `name` TEXT NOT NULL "
        "DEFAULT '', `surname` TEXT NOT NULL DEFAULT '', `email` TEXT NOT NULL DEFAULT '', "
        "`sigla_h323` TEXT NOT NULL DEFAULT '', `company` TEXT NOT NULL DEFAULT '', "
        "`company_role` TEXT NOT NULL DEFAULT '', `department` TEXT NOT NULL DEFAULT '', "
        "`user_group` INTEGER NOT NULL DEFAULT 0, `blocked` INTEGER NOT NULL DEFAULT 0, ";
    // The ten contact columns of version 5. time_touch is among them, which is why the touch
    // trigger cannot exist in earlier files.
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
    // UNIQUE over server, owner and db_id is the target of the messages' foreign key. Through the
    // cascades, with foreign keys enforced, deleting an account takes its contacts and their
    // messages with it.
    return sql +
           "PRIMARY KEY(`id`), FOREIGN KEY(`server_id`, `owner_id`) REFERENCES `t_account`(`server_id`, "
           "`db_id`) ON UPDATE CASCADE ON DELETE CASCADE, UNIQUE(`server_id`, `owner_id`, `db_id`) ON "
           "CONFLICT IGNORE); ";
}

inline std::string msgTable(int aVersion)
{
    // The table itself has no uniqueness rule for messages; from version 11 on that is left to an
    // index.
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
    // Replies arrived with version 11; the default -1 stands for a message without a parent.
    if (aVersion >= 11)
        sql += "`parent_sn` INTEGER NOT NULL DEFAULT -1, ";
    // The peer must exist as a contact of the same owner and server, so rows inserts contacts
    // before messages.
    return sql + "PRIMARY KEY(`id`), FOREIGN KEY(`server_id`, `owner_id`, `peer_id`) REFERENCES "
                 "`t_contacts`(`server_id`, `owner_id`, `db_id`) ON UPDATE CASCADE ON DELETE CASCADE); ";
}

// Joined in from version 7 on and left empty, since rows inserts no calls. A repeated req_id of
// the same owner and server would be ignored.
inline const char* const kCallsTable =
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
inline const char* const kOldTouchTrigger =
    "CREATE TRIGGER `trig_msg_insert_contact_touch` AFTER INSERT ON `t_msg` FOR EACH ROW "
    "BEGIN UPDATE t_contacts SET time_touch = NEW.time_send WHERE server_id = "
    "NEW.server_id AND owner_id = NEW.owner_id AND db_id = NEW.peer_id; END; ";
// Skips just the owner's own messages with option bit 2. With owner 100 and msg_opt 2, a message
// from 100 leaves the contact alone, while one from 200 sets time_touch and takes the chat out of
// the archive. The rows here have msg_opt 0, so all of them touch.
inline const char* const kTouchTrigger =
    "CREATE TRIGGER `trig_msg_insert_contact_touch` AFTER INSERT ON `t_msg` FOR EACH ROW "
    "WHEN NEW.owner_id <> NEW.src_id OR (NEW.msg_opt & 2) = 0 BEGIN UPDATE t_contacts SET "
    "time_touch = NEW.time_send, archived = 0 WHERE server_id = NEW.server_id AND owner_id = "
    "NEW.owner_id AND db_id = NEW.peer_id; END; ";

// The same index name can cover other columns at another version: IX_t_msg_time is time_send alone
// at 3, but server, owner and time_send at 4 and 5. Finding a name in a file therefore doesn't
// show that the index has its later form. Version 2 matches no branch and gets none of these
// indexes.
inline std::string indexes(int aVersion)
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
    // Comes on top of the four indexes that versions 4 and 5 share.
    if (aVersion == 5)
        sql += "CREATE INDEX `IX_t_server` ON `t_server` (`system_id`); "
               "CREATE INDEX `IX_t_msg_tag` ON `t_msg` (`tag`); "
               "CREATE INDEX `IX_t_msg_flag_read` ON `t_msg` (`flag_read`); "
               "CREATE INDEX `IX_t_msg_peer_id` ON `t_msg` (`peer_id`); ";
    // None of these lists starts with server_id; version 12 reuses the four names with server_id
    // and owner_id in front.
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
    // From here on a tag is unique per server and owner, so the repeated tag that rows adds at
    // version 11 would make the insert fail in a later file.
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
    // Same name as at version 12, now with peer_id before sn and msg_opt at the end.
    if (aVersion >= 13)
        sql +=
            "CREATE INDEX `IX_t_msg_sn` ON `t_msg` (`server_id`, `owner_id`, `peer_id`, `sn`, `msg_opt`); ";
    return sql;
}

// The owner 100 on server 1 with contacts 200 and 201 and the group 300; messages of each kind of
// chat, one of them an attachment (kind 1), one a file of kind 4 in the group.
inline std::string rows(int aVersion)
{
    // Parents come before children: server, account, contacts, then messages, as the foreign keys
    // require. The contacts differ on purpose: 200 is blocked, 201 is a plain person, and 300 is
    // the group.
    std::string sql =
        "INSERT INTO t_server(id, system_id, address) VALUES (1, 'sys-1', 'keld.example'); "
        "INSERT INTO t_account(server_id, db_id, username, name) VALUES (1, 100, 'owner', 'Olga'); "
        "INSERT INTO t_contacts(server_id, owner_id, db_id, username, name, user_group, blocked) "
        "VALUES (1, 100, 200, 'anna', 'Anna', 0, 1), (1, 100, 201, 'bert', 'Bert', 0, 0), "
        "(1, 100, 300, 'team', 'Team', 1, 0); ";
    // flag_read exists from version 5 on; the column list and the value list below both depend on
    // this, so they stay equally long.
    const bool readColumn = aVersion >= 5;
    const std::string columns =
        std::string("id, server_id, owner_id, peer_id, sn, src_id, dst_id, tag, msg, kind, "
                    "time_send, msg_flag, file_name") +
        (readColumn ? ", flag_read" : "");
    // From version 14 on, attachments carry the mark of a file kept on this device.
    auto flagOf = [&](int aKind, int aFlag) {
        // At version 14 the flag 3 of message 2 (kind 1) becomes 0x40000003, while at 13 it stays
        // 3. Message 5 has kind 5, outside the range, and keeps its 1.
        return aVersion >= 14 && aKind >= 1 && aKind <= 4 ? aFlag | kFileLocal : aFlag;
    };
    // Builds one INSERT with server 1 and owner 100 fixed; the values must follow the order of
    // columns. Texts are put between quotes as they are, so they must not contain a single quote.
    auto msg = [&](int aId, int aPeer, int aSn, int aSrc, int aDst, const std::string& aTag,
                   const std::string& aText, int aKind, const std::string& aTime, int aFlag,
                   const std::string& aFile) {
        return "INSERT INTO t_msg(" + columns + ") VALUES (" + std::to_string(aId) + ", 1, 100, " +
               std::to_string(aPeer) + ", " + std::to_string(aSn) + ", " + std::to_string(aSrc) + ", " +
               std::to_string(aDst) + ", '" + aTag + "', '" + aText + "', " + std::to_string(aKind) + ", '" +
               aTime + "', " + std::to_string(flagOf(aKind, aFlag)) + ", '" + aFile + "'" +
               (readColumn ? ", " + std::to_string(aFlag & 4) : "") + "); ";
    };
    // From version 5 on, each insert fires the touch trigger for the peer, not the sender. Contact
    // 200 ends at 11:00 on 1 January and the group at 10:00 on 2 January, while 201 stays
    // untouched although it wrote message 4.
    sql += msg(1, 200, 11, 200, 100, "tag-1", "hello alpha", 0, "2024-01-01 10:00:00.000", 7, "");
    sql += msg(2, 200, 12, 100, 200, "tag-2", "", 1, "2024-01-01 11:00:00.000", 3, "report.pdf");
    sql += msg(3, 300, 13, 200, 300, "tag-3", "group hello", 0, "2024-01-02 09:00:00.000", 1, "");
    sql += msg(4, 300, 14, 201, 300, "tag-4", "", 4, "2024-01-02 09:30:00.000", 8, "song.mp3");
    sql += msg(5, 300, 15, 100, 300, "tag-5", "", 5, "2024-01-02 10:00:00.000", 1, "");
    // At version 11 serial numbers 11 and 16 differ, so the unique index of that version lets both
    // rows in. The later time also moves the touch time of contact 200 to 3 January.
    if (aVersion == 11)
        // The same tag a second time, under another serial number: removed, the first one stays.
        sql += msg(6, 200, 16, 200, 100, "tag-1", "hello again", 0, "2024-01-03 10:00:00.000", 1, "");
    return sql;
}

// A working-format file at a version from 2 up, with its rows; 1 has a form of its own.
inline std::string schemaOf(int aVersion)
{
    // Returns early because nothing here matches the later layout: the info table has no id, and
    // the tables have other columns. The two triggers do no work; they are there as objects of
    // that file.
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
    // Two empty one-column tables with the suffix _old, present at version 2 alone.
    if (aVersion == 2)
        sql += "CREATE TABLE t_server_old (id INTEGER); CREATE TABLE t_msg_old (id INTEGER); ";
    if (aVersion >= 7)
        sql += kCallsTable;
    // The trigger must precede the rows, or time_touch would stay empty in the fixture. Versions 5
    // to 9 get the old form, 10 and later the new one.
    if (aVersion >= 5)
        sql += aVersion >= 10 ? kTouchTrigger : kOldTouchTrigger;
    return sql + indexes(aVersion) + rows(aVersion);
}

// A working-format file under kKey with the given statements, marked as built.
inline void writeFixture(const std::string& aFile, const std::string& aSql)
{
    RawDb raw(aFile);
    // The key comes before the first statement, so that everything is written under it.
    raw.keyRaw(kKey);
    // One transaction covers tables, rows and the mark, so a failing statement commits nothing.
    // aSql must therefore bring no transaction of its own and must end in a semicolon.
    // user_version is 1 whatever the schema; the version itself is db_ver in t_db_info.
    raw.exec("BEGIN; " + aSql + "PRAGMA user_version = 1; COMMIT;");
}

} // namespace version_fixtures
