// The chat database's schema as a new file gets it (schema version 15): tables, indexes, the
// full-text index over message texts and file names, the triggers, and the one data-filling step
// that the migrations use. Every CREATE says IF NOT EXISTS, so running a step again on a file that
// has its object changes nothing.
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_ChatDB_Values.h"

#include "base/StringUtils.h"

#include <sqlite3.h>

namespace {

using namespace chatdb_values;

// Stored as db_ver when create_t_db_info adds its row. Raising it has no effect on a file that
// already has that row, and a column added to a CREATE below reaches only files without the table,
// because IF NOT EXISTS does not compare columns.
constexpr int kSchemaVersion = 15;

} // namespace

void TSQLite_ChatDB::create_t_db_info()
{
    requireOpenForCreate();
    // The CHECK and the primary key together allow a single row, the one with id 1, so a reader of
    // the version never has to choose between rows.
    execSQL("CREATE TABLE IF NOT EXISTS `t_db_info` ( "
            "`id` INTEGER CHECK(id = 1), "
            "`db_ver` INTEGER NOT NULL, "
            "`last_update` TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, "
            "PRIMARY KEY(`id`) ); ",
            "TSQLite_DB::create_t_db_info, Info -> ");
    // OR IGNORE keeps an existing row with its version: a file whose row says 14 still says 14
    // after this step, so running it cannot pass an older file off as current.
    execSQL("INSERT OR IGNORE INTO t_db_info(id, db_ver) VALUES(1, " + IntToStr(kSchemaVersion) + "); ",
            "TSQLite_DB::create_t_db_info, Info Insert -> ");
}

void TSQLite_ChatDB::create_t_server()
{
    requireOpenForCreate();
    // With ON CONFLICT IGNORE a second row with the same system_id is skipped without an error, so
    // a successful insert does not prove that a row was added. Left out of an INSERT, id is
    // assigned by SQLite, as an INTEGER primary key stands for the rowid.
    execSQL("CREATE TABLE IF NOT EXISTS `t_server` ( "
            "`id` INTEGER, "
            "`system_id` TEXT NOT NULL UNIQUE ON CONFLICT IGNORE, "
            "`address` TEXT NOT NULL, "
            "`tz` TEXT NOT NULL DEFAULT '+00:00', "
            "PRIMARY KEY(`id`) ); ",
            "TSQLite_DB::create_t_server, Servers -> ");
}

void TSQLite_ChatDB::create_t_account()
{
    requireOpenForCreate();
    // The UNIQUE pair does two jobs. It makes a repeated insert of an account a no-op, and it is
    // the parent key that the foreign keys of t_contacts and t_calls point to. SQLite accepts only
    // a primary key or a unique column set as a parent key, so dropping or reordering it into
    // another set breaks writes to those tables.
    execSQL("CREATE TABLE IF NOT EXISTS `t_account` ( "
            "`id` INTEGER, "
            "`server_id` INTEGER NOT NULL, "
            "`db_id` INTEGER NOT NULL, "
            "`username` TEXT NOT NULL, "
            "`name` TEXT NOT NULL DEFAULT '', "
            "`surname` TEXT NOT NULL DEFAULT '', "
            "`email` TEXT NOT NULL DEFAULT '', "
            "`sigla_h323` TEXT NOT NULL DEFAULT '', "
            "`company` TEXT NOT NULL DEFAULT '', "
            "`company_role` TEXT NOT NULL DEFAULT '', "
            "`department` TEXT NOT NULL DEFAULT '', "
            "`department_id` INTEGER NOT NULL DEFAULT -1, "
            "`phone_office` TEXT NOT NULL DEFAULT '', "
            "`phone_personal` TEXT NOT NULL DEFAULT '', "
            "`image_uid` TEXT NOT NULL DEFAULT '', "
            "PRIMARY KEY(`id`), "
            "FOREIGN KEY(`server_id`) REFERENCES `t_server`(`id`) ON UPDATE CASCADE ON DELETE CASCADE, "
            "UNIQUE(`server_id`, `db_id`) ON CONFLICT IGNORE ); ",
            "TSQLite_DB::create_t_account, Accounts -> ");
}

// People and groups share this table: t_group_members refers to it once for the group and once for
// the member. Contacts are kept per signed-in account, so the same db_id can appear under two
// owners as two separate rows with their own draft, mute and archive state.
void TSQLite_ChatDB::create_t_contacts()
{
    requireOpenForCreate();
    // The UNIQUE triple is the parent key for t_group_members and t_msg, so it has to stay as long
    // as they refer to it. Where foreign keys are enabled on the connection, deleting an account
    // removes its contacts, and through them the memberships and messages.
    execSQL("CREATE TABLE IF NOT EXISTS `t_contacts` ( "
            "`id` INTEGER, "
            "`server_id` INTEGER NOT NULL, "
            "`owner_id` INTEGER NOT NULL, "
            "`db_id` INTEGER NOT NULL, "
            "`username` TEXT NOT NULL, "
            "`name` TEXT NOT NULL DEFAULT '', "
            "`surname` TEXT NOT NULL DEFAULT '', "
            "`email` TEXT NOT NULL DEFAULT '', "
            "`sigla_h323` TEXT NOT NULL DEFAULT '', "
            "`company` TEXT NOT NULL DEFAULT '', "
            "`company_role` TEXT NOT NULL DEFAULT '', "
            "`department` TEXT NOT NULL DEFAULT '', "
            "`department_id` INTEGER NOT NULL DEFAULT -1, "
            "`phone_office` TEXT NOT NULL DEFAULT '', "
            "`phone_personal` TEXT NOT NULL DEFAULT '', "
            "`image_uid` TEXT NOT NULL DEFAULT '', "
            "`time_last_update` INTEGER NOT NULL DEFAULT 0, "
            "`time_last_group_update` INTEGER NOT NULL DEFAULT 0, "
            "`time_last_active` TEXT NOT NULL DEFAULT '', "
            "`time_touch` TEXT NOT NULL DEFAULT '', "
            "`time_until_muted` TEXT NOT NULL DEFAULT '', "
            "`user_group` INTEGER NOT NULL DEFAULT 0, "
            "`pref_pf` INTEGER NOT NULL DEFAULT 0, "
            "`archived` INTEGER NOT NULL DEFAULT 0, "
            "`eliminated` INTEGER NOT NULL DEFAULT 0, "
            "`draft` TEXT NOT NULL DEFAULT '', "
            "PRIMARY KEY(`id`), "
            "FOREIGN KEY(`server_id`, `owner_id`) REFERENCES `t_account`(`server_id`, `db_id`) "
            "ON UPDATE CASCADE ON DELETE CASCADE, "
            "UNIQUE(`server_id`, `owner_id`, `db_id`) ON CONFLICT IGNORE ); ",
            "TSQLite_DB::create_t_contacts, Contacts -> ");
    // With server and owner fixed, the entries lie in time_touch order, so the chat list of one
    // account can be read by last activity without a sort.
    execSQL("CREATE INDEX IF NOT EXISTS `IX_t_contacts_t_touch` ON `t_contacts` (`server_id`, `owner_id`, "
            "`time_touch`); ",
            "TSQLite_DB::create_t_contacts, Indexes for Contacts -> ");
}

void TSQLite_ChatDB::create_t_group_members()
{
    requireOpenForCreate();
    // Both ends of a membership must be contacts of the same owner. With foreign keys enforced, a
    // member who is not yet in t_contacts is rejected, while a membership that is already stored
    // is silently skipped by the UNIQUE clause.
    execSQL(
        "CREATE TABLE IF NOT EXISTS `t_group_members` ( "
        "`id` INTEGER, "
        "`server_id` INTEGER NOT NULL, "
        "`owner_id` INTEGER NOT NULL, "
        "`group_id` INTEGER NOT NULL, "
        "`member_id` INTEGER NOT NULL, "
        "`pref_pf` INTEGER NOT NULL DEFAULT 0, "
        "PRIMARY KEY(`id`), "
        "FOREIGN KEY(`server_id`, `owner_id`, `group_id`) REFERENCES `t_contacts`(`server_id`, `owner_id`, "
        "`db_id`) ON UPDATE CASCADE ON DELETE CASCADE, "
        "FOREIGN KEY(`server_id`, `owner_id`, `member_id`) REFERENCES `t_contacts`(`server_id`, `owner_id`, "
        "`db_id`) ON UPDATE CASCADE ON DELETE CASCADE, "
        "UNIQUE(`server_id`, `owner_id`, `group_id`, `member_id`) ON CONFLICT IGNORE ); ",
        "TSQLite_DB::create_t_group_members, Contacts -> ");
    execSQL("CREATE INDEX IF NOT EXISTS `IX_t_group_members_group_id` ON `t_group_members` (`server_id`, "
            "`owner_id`, `group_id`); ",
            "TSQLite_DB::create_t_group_members, Indexes for Contacts -> ");
}

void TSQLite_ChatDB::create_t_msg()
{
    requireOpenForCreate();
    // A message belongs to a chat through peer_id, so the contact row has to exist before its
    // first message. The default sn of 0 marks a message without a server sequence number, which
    // the synchronisation queries test for. Times are TEXT, so they are compared and sorted as
    // strings and need one sortable layout throughout.
    execSQL(
        "CREATE TABLE IF NOT EXISTS `t_msg` ( "
        "`id` INTEGER, "
        "`server_id` INTEGER NOT NULL, "
        "`owner_id` INTEGER NOT NULL, "
        "`peer_id` INTEGER NOT NULL, "
        "`sn` INTEGER NOT NULL DEFAULT 0, "
        "`src_id` INTEGER NOT NULL, "
        "`dst_id` INTEGER NOT NULL, "
        "`parent_sn` INTEGER NOT NULL DEFAULT -1, "
        "`tag` TEXT NOT NULL, "
        "`msg` TEXT NOT NULL DEFAULT '', "
        "`kind` INTEGER NOT NULL DEFAULT 0, "
        "`time_send` TEXT NOT NULL DEFAULT '', "
        "`time_deliv` TEXT NOT NULL DEFAULT '', "
        "`time_read` TEXT NOT NULL DEFAULT '', "
        "`msg_flag` INTEGER NOT NULL DEFAULT 0, "
        "`geopos_lat` TEXT NOT NULL DEFAULT '0.0', "
        "`geopos_long` TEXT NOT NULL DEFAULT '0.0', "
        "`geopos_elev` TEXT NOT NULL DEFAULT '0.0', "
        "`geopos_poslink` TEXT NOT NULL DEFAULT '', "
        "`geopos_thumb` TEXT NOT NULL DEFAULT '', "
        "`vcard_body` TEXT NOT NULL DEFAULT '', "
        "`file_name` TEXT NOT NULL DEFAULT '', "
        "`file_uid` TEXT NOT NULL DEFAULT '', "
        "`file_size` TEXT NOT NULL DEFAULT '0', "
        "`file_thumb` TEXT NOT NULL DEFAULT '', "
        "`file_upDate` TEXT NOT NULL DEFAULT '', "
        "`file_downDate` TEXT NOT NULL DEFAULT '', "
        "`msg_opt` INTEGER NOT NULL DEFAULT 0, "
        "`flag_read` INTEGER NOT NULL DEFAULT 0, "
        "PRIMARY KEY(`id`), "
        "FOREIGN KEY(`server_id`, `owner_id`, `peer_id`) REFERENCES `t_contacts`(`server_id`, `owner_id`, "
        "`db_id`) ON UPDATE CASCADE ON DELETE CASCADE ); ",
        "TSQLite_DB::create_t_msg, Messages -> ");
    // IX_t_msg_src_id_sn is named in an INDEXED BY clause by select_Msg_RecvMaxSn, so that query
    // can no longer be prepared if the index is dropped or renamed. IX_t_msg_unique allows a tag
    // once per owner, and unlike the UNIQUE clauses of the other tables it has no IGNORE: a plain
    // INSERT of a duplicate tag fails.
    execSQL(
        "CREATE INDEX IF NOT EXISTS `IX_t_msg_f_read_p_id` ON `t_msg` (`server_id`, `owner_id`, `flag_read`, "
        "`peer_id`); "
        "CREATE INDEX IF NOT EXISTS `IX_t_msg_m_opt_p_id` ON `t_msg` (`server_id`, `owner_id`, `msg_opt`, "
        "`peer_id` ); "
        "CREATE INDEX IF NOT EXISTS `IX_t_msg_p_id_m_opt_t_send` ON `t_msg` (`server_id`, `owner_id`, "
        "`peer_id`, `msg_opt`, `time_send`); "
        "CREATE INDEX IF NOT EXISTS `IX_t_msg_src_id_sn` ON `t_msg` (`server_id`, `owner_id`, `src_id`, "
        "`sn`); "
        "CREATE INDEX IF NOT EXISTS `IX_t_msg_t_send_sn` ON `t_msg` (`server_id`, `owner_id`, `time_send`, "
        "`sn` ); "
        "CREATE UNIQUE INDEX IF NOT EXISTS `IX_t_msg_unique` ON `t_msg` (`server_id`, `owner_id`, `tag`); "
        "CREATE INDEX IF NOT EXISTS `IX_t_msg_sn` ON `t_msg` (`server_id`, `owner_id`, `peer_id`, `sn`, "
        "`msg_opt`); ",
        "TSQLite_DB::create_t_msg, Indexes for Messages -> ");
}

// Only msg and file_name are searchable; the UNINDEXED columns are there to be read back or
// filtered on. The tokenizer stems words and drops accents, so a search for "connect" also finds
// "connections". Creating the table indexes nothing that t_msg already holds: the triggers only
// follow later changes, which is enough for a new file whose t_msg is still empty.
void TSQLite_ChatDB::create_t_msg_fts5()
{
    requireOpenForCreate();
    // External content: the index keeps no copy of the texts, its rowid is t_msg.id.
    execSQL("CREATE VIRTUAL TABLE IF NOT EXISTS `t_msg_fts5` USING fts5( "
            "`id` UNINDEXED, "
            "`server_id` UNINDEXED, "
            "`owner_id` UNINDEXED, "
            "`peer_id` UNINDEXED, "
            "`msg`, "
            "`file_name`, "
            "tokenize = `porter unicode61 remove_diacritics 2`, "
            "content = `t_msg`, content_rowid = `id` "
            ");",
            "TSQLite_DB::create_t_msg_fts5, Messages FTS5 -> ");
    // Every change of a message row replaces its entry, whatever the columns changed.
    const std::string insertEntry =
        "    INSERT INTO t_msg_fts5(rowid, server_id, owner_id, peer_id, msg, file_name) "
        "VALUES (new.id, new.server_id, new.owner_id, new.peer_id, new.msg, "
        "new.file_name); ";
    // An entry of an external-content index is removed by inserting the command 'delete' into the
    // column named after the table. FTS5 cannot look up what it indexed, so the command must carry
    // exactly the old texts; other values would leave words behind that point to a row without
    // them.
    const std::string deleteEntry =
        "    INSERT INTO t_msg_fts5(t_msg_fts5, rowid, server_id, owner_id, peer_id, "
        "msg, file_name) VALUES('delete', old.id, old.server_id, old.owner_id, "
        "old.peer_id, old.msg, old.file_name); ";
    // In the update trigger the old entry is removed before the new one is written, since both use
    // the same rowid. Rows deleted by a foreign key cascade fire the delete trigger too. Rows
    // displaced by INSERT OR REPLACE fire it only with recursive_triggers switched on, so a
    // statement of that kind on t_msg needs care.
    execSQL("CREATE TRIGGER IF NOT EXISTS t_msg_ai AFTER INSERT ON t_msg BEGIN " + insertEntry + "END; " +
                "CREATE TRIGGER IF NOT EXISTS t_msg_ad AFTER DELETE ON t_msg BEGIN " + deleteEntry + "END; " +
                "CREATE TRIGGER IF NOT EXISTS t_msg_au AFTER UPDATE ON t_msg BEGIN " + deleteEntry +
                insertEntry + "END; ",
            "TSQLite_DB::create_t_msg_fts5, Triggers for Messages FTS5 -> ");
}

void TSQLite_ChatDB::create_t_calls()
{
    requireOpenForCreate();
    // Calls hang on the account and not on a contact, so a call with someone outside the contact
    // list can be stored. The same req_id arriving again for an owner is ignored, and the row
    // stored first stays unchanged.
    execSQL("CREATE TABLE IF NOT EXISTS `t_calls` ( "
            "`id` INTEGER, "
            "`server_id` INTEGER NOT NULL, "
            "`owner_id` INTEGER NOT NULL, "
            "`req_id` INTEGER NOT NULL, "
            "`src_id` INTEGER NOT NULL, "
            "`dst_ids` TEXT NOT NULL DEFAULT '', "
            "`conf_name` TEXT NOT NULL DEFAULT '', "
            "`conf_title` TEXT NOT NULL DEFAULT '', "
            "`video_enable` INTEGER NOT NULL DEFAULT 0, "
            "`outcome` INTEGER NOT NULL DEFAULT 0, "
            "`backdoor` INTEGER NOT NULL DEFAULT 0, "
            "`time_start` TEXT NOT NULL DEFAULT '', "
            "`time_end` TEXT NOT NULL DEFAULT '', "
            "`duration` INTEGER NOT NULL DEFAULT 0, "
            "PRIMARY KEY(`id`), "
            "FOREIGN KEY(`server_id`, `owner_id`) REFERENCES `t_account`(`server_id`, `db_id`) "
            "ON UPDATE CASCADE ON DELETE CASCADE, "
            "UNIQUE(`server_id`, `owner_id`, `req_id`) ON CONFLICT IGNORE ); ",
            "TSQLite_DB::create_t_calls, Contacts -> ");
}

// For owner 7, a message from 9 touches the chat whatever its bits are, while one from 7 does so
// only with the bit clear. The touch also takes the chat out of the archive, and it uses the
// message's own send time, not the time of the insert. The bit's value becomes part of the stored
// trigger text, so changing the constant leaves the triggers of existing files as they were.
void TSQLite_ChatDB::create_trig_msg_insert_contact_touch()
{
    requireOpenForCreate();
    // A new message moves its chat up the chat list, unless it is the owner's own with the
    // server's option bit set.
    execSQL("CREATE TRIGGER IF NOT EXISTS `trig_msg_insert_contact_touch` AFTER INSERT ON `t_msg` "
            "FOR EACH ROW "
            "WHEN NEW.owner_id <> NEW.src_id OR (NEW.msg_opt & " +
                IntToStr(kMsgOptServerOption) +
                ") = 0 "
                "BEGIN "
                "    UPDATE t_contacts "
                "    SET time_touch = NEW.time_send, archived = 0 "
                "    WHERE server_id = NEW.server_id AND owner_id = NEW.owner_id AND db_id = NEW.peer_id; "
                "END; ",
            "TSQLite_DB::create_trig_msg_insert_contact_touch, Trigger for Contacts touch -> ");
}

// Runs without a transaction of its own, so a failure midway leaves the earlier objects in place
// unless the caller has opened one, as create_tables_in_transaction does.
void TSQLite_ChatDB::create_tables_all()
{
    // Referenced tables come before the tables that reference them.
    create_t_db_info();
    create_t_server();
    create_t_account();
    create_t_contacts();
    create_t_group_members();
    create_t_msg();
    // Must follow create_t_msg: its triggers are attached to t_msg, and SQLite refuses a trigger
    // on a table that does not exist.
    create_t_msg_fts5();
    create_t_calls();
    create_trig_msg_insert_contact_touch();
    // Set last, so the mark is reached only after every object above was created. It lives in the
    // file header, is 0 in a new file, and is undone by a rollback like the tables. It is separate
    // from db_ver in t_db_info, which holds 15.
    execSQL("PRAGMA user_version = 1;", "TSQLite_ChatDB::create_tables_all PRAGMA user_version -> ");
}

void TSQLite_ChatDB::create_tables_in_transaction()
{
    requireOpenForCreate();
    // Stays outside the try. BEGIN fails when a transaction is already open, and a rollback at
    // that point would throw away the work of whoever opened it. For the same reason this method
    // cannot be called from within a transaction.
    execSQL("BEGIN TRANSACTION; ", "TSQLite_DB::create_tables_in_transaction, Begin transaction -> ");
    try {
        create_tables_all();
        // Inside the try, because a COMMIT that fails, for example on a busy file, can leave the
        // transaction open and then needs the rollback as well.
        execSQL("COMMIT TRANSACTION; ", "TSQLite_DB::create_tables_in_transaction, Commit transaction -> ");
    } catch (...) {
        // No half-built schema, and no transaction left open on the connection.
        char* ignored = nullptr;
        // Called directly and with its result dropped: after some errors SQLite has already rolled
        // back by itself and this statement fails, which must not replace the exception being
        // handled.
        sqlite3_exec(db, "ROLLBACK TRANSACTION; ", nullptr, nullptr, &ignored);
        sqlite3_free(ignored);
        throw;
    }
}

// Rebuilds memberships from who has written in each group. For owner 7, a message from 9 to group
// 40 in chat 40 gives member 9 of group 40, while one from 9 to 7 is a direct chat and gives
// nothing. Members who never wrote are not found, nor is the owner. A repeated run adds no
// duplicates.
void TSQLite_ChatDB::fill_group_members_from_messages()
{
    requireOpen();
    static const std::string prefix = "TSQLite_ChatDB::fill_group_members_from_messages";
    // A savepoint works both inside a caller's transaction and on its own, where it starts one,
    // unlike BEGIN. It is set before the try, so the handler never rolls back to a savepoint that
    // was not created.
    execSQL("SAVEPOINT fill_group_members_from_messages;", prefix + " BEGIN TRANSACTION -> ");

    // Both start as null because the handler finalizes them even when a prepare has failed, and
    // finalizing null does nothing.
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* insert = nullptr;
    try {
        // Every distinct (chat, sender) pair of the messages the owner neither sent nor received
        // directly, that is of group chats, whose sender is a known contact.
        const std::string selectSql =
            "SELECT DISTINCT server_id, owner_id, peer_id AS group_id, src_id AS member_id, 0 AS pref_pf "
            "FROM t_msg m WHERE NOT (m.src_id = m.owner_id OR m.dst_id = m.owner_id)   AND EXISTS (SELECT 1 "
            "FROM t_contacts c WHERE c.server_id = m.server_id AND c.owner_id = m.owner_id AND c.db_id = "
            "m.src_id); ";
        int rc = sqlite3_prepare_v2(db, selectSql.c_str(), -1, &select, nullptr);
        checkResult(rc, prefix + " SELECT PREPARE -> ");
        // DO NOTHING covers only uniqueness conflicts, not foreign key violations. That is why the
        // SELECT already limits the senders to known contacts.
        rc = sqlite3_prepare_v2(
            db,
            "INSERT INTO t_group_members (server_id, owner_id, group_id, member_id, pref_pf) "
            "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING;",
            -1, &insert, nullptr);
        checkResult(rc, prefix + " INSERT PREPARE -> ");

        while (true) {
            rc = sqlite3_step(select);
            if (rc == SQLITE_DONE)
                break;
            // A failing read is a failure here, before anything is released: the memberships
            // inserted so far are rolled back, not kept as if complete.
            if (rc != SQLITE_ROW)
                checkResult(rc, prefix + " SELECT STEP -> ");
            // Result columns count from 0 and parameters from 1, so group_id in column 2 goes to
            // parameter 3. The SELECT list and the INSERT columns must therefore keep the same
            // order.
            for (int column = 0; column < 5; ++column)
                sqlite3_bind_int(insert, column + 1, sqlite3_column_int(select, column));
            rc = sqlite3_step(insert);
            checkResult(rc, prefix + " INSERT STEP -> ");
            // A statement that has been stepped refuses new bindings until it is reset, so without
            // this the next pair could not be bound.
            checkResult(sqlite3_reset(insert), prefix + " INSERT RESET -> ");
        }
        // Ends the transaction with a commit if the savepoint started it; within a caller's
        // transaction the rows still depend on the caller's own commit.
        execSQL("RELEASE SAVEPOINT fill_group_members_from_messages;", prefix + " COMMIT -> ");
    } catch (...) {
        // Finalized before the rollback, so that no statement is still in progress when the
        // savepoint is released.
        sqlite3_finalize(select);
        sqlite3_finalize(insert);
        // Rolling back to a savepoint keeps it open, and with it the transaction it began:
        // release it as well, so that the connection is back in autocommit.
        char* ignored = nullptr;
        sqlite3_exec(db,
                     "ROLLBACK TO SAVEPOINT fill_group_members_from_messages; "
                     "RELEASE SAVEPOINT fill_group_members_from_messages;",
                     nullptr, nullptr, &ignored);
        sqlite3_free(ignored);
        throw;
    }
    // Outside the try, since the handler finalizes both statements as well and a second finalize
    // of the same statement is undefined.
    checkResult(sqlite3_finalize(select), prefix + " SELECT FINALIZE -> ");
    checkResult(sqlite3_finalize(insert), prefix + " INSERT FINALIZE -> ");
}
