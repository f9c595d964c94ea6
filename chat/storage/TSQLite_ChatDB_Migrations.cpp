// Migrations of the chat database: updateVersion raises a file of an older schema version step
// by step to the current one (15), each step protected by a transaction, a savepoint or nothing.
// Every step but the first ends by writing its new version into t_db_info and into db_ver.
// A failing step leaves no transaction open and foreign keys as they were before it.
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_ChatDB_Values.h"

#include "base/StringUtils.h"

#include <sqlite3.h>

namespace {

using namespace chatdb_values;

// A new schema version needs this constant raised, a step added to the table in updateVersion, and
// the create methods brought to the same form, because migrateFrom1 builds its tables with them
// and then sets this number in memory.
constexpr int kCurrentVersion = 15;

// Builds the prefix that tells which statement of a step failed; "Begin transaction" becomes
// "TSQLite_ChatDB::updateVersion, Begin transaction -> ".
std::string context(const std::string& aWords)
{
    return "TSQLite_ChatDB::updateVersion, " + aWords + " -> ";
}

} // namespace

bool TSQLite_ChatDB::hasColumn(const std::string& aTable, const std::string& aColumn)
{
    // Both names are this file's own constants, never outside input.
    return queryInt("SELECT count(*) FROM pragma_table_info('" + aTable + "') WHERE name = '" + aColumn +
                        "';",
                    context("Check column " + aColumn + " of " + aTable)) > 0;
}

// Called after a step's schema and data changes. If one of those fails, the old number is still in
// the file and the step is due again at the next updateVersion. Inside a savepoint the new number
// is undone along with the rest.
void TSQLite_ChatDB::setSchemaVersion(int aVersion)
{
    execSQL("UPDATE t_db_info SET db_ver = " + IntToStr(aVersion) + "; ",
            context("Update version to " + IntToStr(aVersion)));
    // Set after the file has accepted the number, so a failed UPDATE leaves the version in memory
    // unchanged.
    db_ver = aVersion;
}

// SQLite has no way to replace a trigger in place, so the one stored in the file is dropped and
// created again from the present definition.
void TSQLite_ChatDB::recreateTouchTrigger()
{
    execSQL("DROP TRIGGER IF EXISTS trig_msg_insert_contact_touch; ", context("Drop trigger"));
    create_trig_msg_insert_contact_touch();
}

void TSQLite_ChatDB::migrateFrom1()
{
    // Dropping and rebuilding share one transaction, so a failure in between brings the old tables
    // back instead of leaving the file without any.
    execSQL("BEGIN TRANSACTION; ", context("Begin transaction"));
    execSQL("DROP INDEX IF EXISTS IX_t_msg_tag; "
            "DROP INDEX IF EXISTS IX_t_msg_time_read; "
            "DROP INDEX IF EXISTS IX_t_msg_time_deliv; "
            "DROP INDEX IF EXISTS IX_t_msg_time_send; "
            "DROP INDEX IF EXISTS IX_t_msg_src_id; "
            "DROP INDEX IF EXISTS IX_t_msg_dst_id; "
            "DROP TRIGGER IF EXISTS trig_t_msg_sn_server_id_i; "
            "DROP TRIGGER IF EXISTS trig_t_server_server_not_dup_i; ",
            context("Drop indices and trigger"));
    // The messages of a version-1 file are not kept.
    execSQL("DROP TABLE IF EXISTS t_db_info; "
            "DROP TABLE IF EXISTS t_server; "
            "DROP TABLE IF EXISTS t_msg; ",
            context("Drop t_db_info, t_server, t_msg"));
    create_tables_all();
    // The version row just written already says 15.
    db_ver = kCurrentVersion;
    execSQL("COMMIT TRANSACTION; ", context("Commit transaction"));
}

void TSQLite_ChatDB::migrateFrom2()
{
    execSQL("DROP TABLE IF EXISTS t_server_old; "
            "DROP TABLE IF EXISTS t_msg_old; ",
            context("Drop t_server_old, t_msg_old"));
    setSchemaVersion(3);
}

void TSQLite_ChatDB::migrateFrom3()
{
    // IF NOT EXISTS looks at the name alone. Without the drops, an index already called
    // IX_t_msg_time or IX_t_msg_peer would stay with its old columns and the new definition would
    // be passed over silently.
    execSQL("DROP INDEX IF EXISTS `IX_t_msg_owner`; "
            "DROP INDEX IF EXISTS `IX_t_msg_time`; "
            "DROP INDEX IF EXISTS `IX_t_msg_peer`; "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_time` ON `t_msg` (`server_id`, `owner_id`, `time_send` ); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_peer` ON `t_msg` (`server_id`, `owner_id`, `peer_id` ); ",
            context("Removing old index and creating new ones on t_msg"));
    setSchemaVersion(4);
}

void TSQLite_ChatDB::migrateFrom4()
{
    execSQL("PRAGMA foreign_keys = OFF; ", context("Foreign_keys OFF"));
    // Opened outside a transaction, a savepoint starts one itself, and releasing it commits. All
    // changes to tables and data up to the RELEASE therefore take effect together or not at all.
    execSQL("SAVEPOINT upgrade_v4; ", context("Savepoint"));
    // Renaming a table rewrites the foreign keys of the tables that reference it, unless the
    // legacy rule is on: t_msg would end up referencing t_contacts_old, which is dropped below,
    // and every later message insert would fail. A failure switches the rule off again in
    // runMigrationStep.
    execSQL("PRAGMA legacy_alter_table = ON; ", context("Legacy alter table ON"));
    // A renamed table keeps its indexes under their names. They are dropped first so that the
    // names are free for the tables created below.
    execSQL("DROP INDEX IF EXISTS `IX_t_account`; "
            "DROP INDEX IF EXISTS `IX_t_contacts_owner`; ",
            context("Removing old index on t_account & t_contacts"));
    execSQL("ALTER TABLE t_account RENAME TO t_account_old; "
            "ALTER TABLE t_contacts RENAME TO t_contacts_old; ",
            context("Backuping t_account & t_contacts as _old"));
    create_t_account();
    create_t_contacts();
    // Columns are listed by name on both sides, since the new table need not have the old one's
    // columns or order. Columns left out of the list take the defaults of the new definition.
    execSQL("INSERT INTO t_account (server_id, db_id, username, name, surname, email, sigla_h323, "
            "company, company_role, department) "
            "SELECT server_id, db_id, username, name, surname, email, sigla_h323, company, company_role, "
            "department FROM t_account_old; ",
            context("Inserting rows from t_account_old to t_account"));
    // The touch time is not among the copied columns; it is worked out from the messages further
    // down, which is why the contacts must be in place before that update.
    execSQL("INSERT INTO t_contacts (server_id, owner_id, db_id, username, name, surname, email, "
            "sigla_h323, company, company_role, department, user_group) "
            "SELECT server_id, owner_id, db_id, username, name, surname, email, sigla_h323, company, "
            "company_role, department, user_group FROM t_contacts_old; ",
            context("Inserting rows from t_contacts_old to t_contacts"));
    execSQL("DROP TABLE IF EXISTS t_account_old; "
            "DROP TABLE IF EXISTS t_contacts_old; ",
            context("Drop t_account_old, t_contacts_old"));
    execSQL("PRAGMA legacy_alter_table = OFF; ", context("Legacy alter table OFF"));
    // SQLite adds a NOT NULL column to an existing table only with a default that is not NULL. The
    // 0 is provisional: the update below gives each stored message its value from msg_flag.
    execSQL("ALTER TABLE t_msg ADD COLUMN `flag_read` INTEGER NOT NULL DEFAULT 0; ",
            context("Alter t_msg by adding flag_read column"));
    execSQL("DROP INDEX IF EXISTS `IX_t_msg_flag_read`; "
            "DROP INDEX IF EXISTS `IX_t_msg_peer_id`; "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_flag_read` ON `t_msg` (`flag_read`); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_peer_id` ON `t_msg` (`peer_id`); ",
            context("Removing old index and creating new ones on t_msg"));
    execSQL("UPDATE t_msg SET flag_read = (msg_flag & " + IntToStr(kMsgFlagRead) + "); ",
            context("Update t_msg by setting flag_read value"));
    // Per peer over the whole table, the message with the highest id gives its contact's touch
    // time; a contact without one gets ''.
    execSQL("WITH last_msg AS ("
            "SELECT m.server_id, m.owner_id, m.peer_id, m.time_send FROM t_msg m "
            "WHERE m.id = (SELECT MAX(l.id) FROM t_msg l WHERE l.peer_id = m.peer_id)) "
            "UPDATE t_contacts SET time_touch = COALESCE((SELECT last_msg.time_send FROM last_msg "
            "WHERE last_msg.server_id = t_contacts.server_id AND last_msg.owner_id = t_contacts.owner_id "
            "AND last_msg.peer_id = t_contacts.db_id), ''); ",
            context("Update t_contacts by setting time_touch to time_send value"));
    create_trig_msg_insert_contact_touch();
    // Written before the release, so the new number and the converted tables are committed in one
    // go.
    setSchemaVersion(5);
    execSQL("RELEASE SAVEPOINT upgrade_v4; ", context("Release Savepoint"));
    execSQL("PRAGMA foreign_keys = ON; ", context("Foreign_keys ON"));
}

void TSQLite_ChatDB::migrateFrom5()
{
    // Some of these were created by earlier steps: a file coming from version 3 gets IX_t_msg_time
    // there, and IX_t_msg_flag_read and IX_t_msg_peer_id in the step from 4, only to lose them
    // here. Each step assumes just the state left by the one before it, so none can be shortened
    // with a view to a later one.
    execSQL("DROP INDEX IF EXISTS `IX_t_server`; "
            "DROP INDEX IF EXISTS `IX_t_account`; "
            "DROP INDEX IF EXISTS `IX_t_contacts_owner`; "
            "DROP INDEX IF EXISTS `IX_t_msg_tag`; "
            "DROP INDEX IF EXISTS `IX_t_msg_time`; "
            "DROP INDEX IF EXISTS `IX_t_msg_peer`; "
            "DROP INDEX IF EXISTS `IX_t_msg_flag_read`; "
            "DROP INDEX IF EXISTS `IX_t_msg_peer_id`; ",
            context("Removing old indexes"));
    // This step runs without a transaction. The drops before the creates let it be repeated from
    // the start if it broke off halfway.
    execSQL("DROP INDEX IF EXISTS `IX_t_contacts_t_touch`; "
            "DROP INDEX IF EXISTS `IX_t_msg_f_read_p_id`; "
            "DROP INDEX IF EXISTS `IX_t_msg_m_opt_p_id`; "
            "DROP INDEX IF EXISTS `IX_t_msg_p_id_m_opt_t_send`; "
            "CREATE INDEX IF NOT EXISTS `IX_t_contacts_t_touch` ON `t_contacts` (`owner_id`, `server_id`, "
            "`time_touch`); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_f_read_p_id` ON `t_msg` (`flag_read`, `owner_id`, "
            "`server_id`, `peer_id`); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_m_opt_p_id` ON `t_msg` (`msg_opt`, `owner_id`, "
            "`server_id`, "
            "`peer_id` ); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_p_id_m_opt_t_send` ON `t_msg` (`peer_id`, msg_opt, "
            "`owner_id`, `server_id`, `time_send`); ",
            context("Creating new indexes"));
    setSchemaVersion(6);
}

void TSQLite_ChatDB::migrateFrom6()
{
    create_t_calls();
    setSchemaVersion(7);
}

// Goes straight to 9. The trigger renewal of the step from 8 is not lost, because the step from 9
// does the same work.
void TSQLite_ChatDB::migrateFrom7()
{
    // A file that passed the step from 4 got t_contacts in its current form, draft included.
    if (!hasColumn("t_contacts", "draft"))
        execSQL("ALTER TABLE t_contacts ADD COLUMN `draft` TEXT NOT NULL DEFAULT ''; ",
                context("Alter t_contacts by adding draft column"));
    setSchemaVersion(9);
}

void TSQLite_ChatDB::migrateFrom8()
{
    recreateTouchTrigger();
    setSchemaVersion(9);
}

void TSQLite_ChatDB::migrateFrom9()
{
    recreateTouchTrigger();
    setSchemaVersion(10);
}

// Messages stored before this step all get -1 in parent_sn through the column's default.
void TSQLite_ChatDB::migrateFrom10()
{
    execSQL("ALTER TABLE t_msg ADD COLUMN `parent_sn` INTEGER NOT NULL DEFAULT -1; ",
            context("Alter t_msg by adding parent_sn column"));
    setSchemaVersion(11);
}

// Makes the tag unique per server and owner, which the upsert in insert_Msg relies on. The order
// is fixed: the unique index cannot be created while duplicates remain.
void TSQLite_ChatDB::migrateFrom11()
{
    execSQL("PRAGMA foreign_keys = OFF; ", context("Foreign_keys OFF"));
    execSQL("SAVEPOINT upgrade_v12; ", context("Savepoint"));
    // The oldest row of each tag stays.
    execSQL("DELETE FROM t_msg WHERE rowid NOT IN "
            "(SELECT MIN(rowid) FROM t_msg GROUP BY server_id, owner_id, tag); ",
            context("Remove possible duplicates of tag from messages table"));
    execSQL("DROP INDEX IF EXISTS `IX_t_msg_unique`; ", context("Drop unique indexe IX_t_msg_unique"));
    execSQL("CREATE UNIQUE INDEX IF NOT EXISTS `IX_t_msg_unique` ON `t_msg` (`server_id`, `owner_id`, "
            "`tag`); ",
            context("Recreate the IX_t_msg_unique index with tag"));
    // The first four names were already used by the step from 5 with other column orders, so they
    // must be dropped for the new definitions to be taken up. The new indexes all lead with
    // server_id and owner_id, which suits queries that fix those two first.
    execSQL("DROP INDEX IF EXISTS `IX_t_contacts_t_touch`; "
            "DROP INDEX IF EXISTS `IX_t_msg_f_read_p_id`; "
            "DROP INDEX IF EXISTS `IX_t_msg_m_opt_p_id`; "
            "DROP INDEX IF EXISTS `IX_t_msg_p_id_m_opt_t_send`; "
            "DROP INDEX IF EXISTS `IX_t_msg_src_id_sn`; "
            "DROP INDEX IF EXISTS `IX_t_msg_t_send_sn`; ",
            context("Removing old indexes"));
    execSQL("CREATE INDEX IF NOT EXISTS `IX_t_contacts_t_touch` ON `t_contacts` (`server_id`, `owner_id`, "
            "`time_touch`); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_f_read_p_id` ON `t_msg` (`server_id`, `owner_id`, "
            "`flag_read`, `peer_id`); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_m_opt_p_id` ON `t_msg` (`server_id`, `owner_id`, "
            "`msg_opt`, "
            "`peer_id` ); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_p_id_m_opt_t_send` ON `t_msg` (`server_id`, `owner_id`, "
            "`peer_id`, `msg_opt`, `time_send`); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_src_id_sn` ON `t_msg` (`server_id`, `owner_id`, `src_id`, "
            "`sn`); "
            "CREATE INDEX IF NOT EXISTS `IX_t_msg_t_send_sn` ON `t_msg` (`server_id`, `owner_id`, "
            "`time_send`, `sn` ); ",
            context("Creating new indexes"));
    setSchemaVersion(12);
    execSQL("RELEASE SAVEPOINT upgrade_v12; ", context("Release Savepoint"));
    execSQL("PRAGMA foreign_keys = ON; ", context("Foreign_keys ON"));
}

// Rebuilds a single index, so foreign keys stay on; the savepoint keeps the drop, the new index
// and the version number together.
void TSQLite_ChatDB::migrateFrom12()
{
    execSQL("SAVEPOINT upgrade_v13; ", context("Savepoint"));
    execSQL("DROP INDEX IF EXISTS `IX_t_msg_sn`; ", context("Drop index IX_t_msg_sn"));
    execSQL("CREATE INDEX IF NOT EXISTS `IX_t_msg_sn` ON `t_msg` (`server_id`, `owner_id`, `peer_id`, `sn`, "
            "`msg_opt`); ",
            context("Create new index"));
    setSchemaVersion(13);
    execSQL("RELEASE SAVEPOINT upgrade_v13; ", context("Release Savepoint"));
}

void TSQLite_ChatDB::migrateFrom13()
{
    // OR adds the one bit to messages of the attachment kinds and keeps the others, so running the
    // step twice gives the same result as running it once.
    execSQL("UPDATE t_msg SET msg_flag = (msg_flag | " + IntToStr(kMsgFlagFileLocal) + ")WHERE kind >= " +
                IntToStr(kFirstAttachmentKind) + " AND kind <= " + IntToStr(kLastAttachmentKind) + ";",
            context("Update t_msg by adding KELD_CHAT_FLAG_FILE_LOCAL to current msg_flag value"));
    setSchemaVersion(14);
}

void TSQLite_ChatDB::migrateFrom14()
{
    execSQL("SAVEPOINT upgrade_v15; ", context("Savepoint"));
    create_t_group_members();
    create_t_msg_fts5();
    // This adds no row. Writing 'rebuild' into the column named like the table is the FTS5 command
    // that builds the index anew from the table's content, so it can run only after the table
    // exists.
    execSQL("INSERT INTO t_msg_fts5(t_msg_fts5) VALUES('rebuild'); ", context("Rebuild t_msg_fts5"));
    // A file that passed the step from 4 has t_contacts in its current form already.
    if (!hasColumn("t_contacts", "time_last_update"))
        execSQL("ALTER TABLE t_contacts ADD COLUMN `time_last_update` INTEGER NOT NULL DEFAULT 0; ",
                context("Alter t_contacts by adding time_last_update column"));
    if (!hasColumn("t_contacts", "time_last_group_update"))
        execSQL("ALTER TABLE t_contacts ADD COLUMN `time_last_group_update` INTEGER NOT NULL DEFAULT 0; ",
                context("Alter t_contacts by adding time_last_group_update column"));
    // Checked first because SQLite has no IF EXISTS for dropping a column; on a table without it
    // the statement would fail and take the whole step back.
    if (hasColumn("t_contacts", "blocked"))
        execSQL("ALTER TABLE t_contacts DROP COLUMN `blocked`; ",
                context("Alter t_contacts by droppig blocked column"));
    // Runs after create_t_group_members has provided the table, and inside the savepoint, so a
    // failure here also undoes the new tables and columns.
    fill_group_members_from_messages();
    setSchemaVersion(15);
    execSQL("RELEASE SAVEPOINT upgrade_v15; ", context("Release Savepoint"));
}

namespace {

// How a step is protected: what a failure can undo.
enum class Protection
{
    // Each statement commits by itself, so those that ran before a failure stay in the file. Only
    // the version number is held back, which makes the step due again.
    None,
    Transaction,
    Savepoint,
};

struct MigrationStep
{
    int from;
    const char* failure;
    Protection protection;
    // Must match the name written in the SAVEPOINT and RELEASE texts of the step's method, since
    // the rollback in runMigrationStep is built from it.
    const char* savepoint; // for Protection::Savepoint
    // Has to agree with what the method really does: if it stays false for a step that switches
    // them off, a failure leaves the connection without foreign key checks.
    bool foreignKeysOff;   // the step switches foreign keys off while it runs
    void (TSQLite_ChatDB::*run)();
};

} // namespace

// Runs one step if it is due and tidies up if it fails. The protection arrives as an int because
// the enum exists only in this source file, so the declaration in the class header cannot name it.
void TSQLite_ChatDB::runMigrationStep(int aFrom, const char* aFailure, int aProtection,
                                      const char* aSavepoint, bool aForeignKeysOff,
                                      void (TSQLite_ChatDB::*aRun)())
{
    // This test alone decides which steps run. A file at version 7 skips the entries for 1 to 6,
    // runs 7, finds db_ver at 9, passes over 8 and goes on with 9.
    if (db_ver != aFrom)
        return;
    try {
        (this->*aRun)();
    } catch (const TSQLite_Exception& error) {
        // Whatever the step reached, the connection leaves it as it found it: the step's
        // transaction or savepoint rolled back and ended, the legacy rename rule off, foreign
        // keys on again, and the version in memory that of the file. A failure of this tidying
        // takes the place of the step's.
        const auto protection = static_cast<Protection>(aProtection);
        // Autocommit is off only while a transaction is open. The test is needed because a step
        // may fail before opening one, and because SQLite ends the transaction itself on some
        // errors; a rollback would then fail and hide the real cause.
        if (!sqlite3_get_autocommit(db)) {
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE is
            // needed to end the transaction it started.
            if (protection == Protection::Savepoint)
                execSQL(std::string("ROLLBACK TO SAVEPOINT ") + aSavepoint + "; RELEASE SAVEPOINT " +
                            aSavepoint + "; ",
                        context("Rollback To Savepoint"));
            else
                execSQL("ROLLBACK TRANSACTION; ", context("Rollback Transaction"));
        }
        // The step from 4 is the one that turns this rule on. Turning it off when it is already
        // off does no harm, so it does not matter how far the step got.
        if (aFrom == 4)
            execSQL("PRAGMA legacy_alter_table = OFF; ", context("Legacy alter table OFF"));
        if (aForeignKeysOff)
            execSQL("PRAGMA foreign_keys = ON; ", context("Foreign_keys ON"));
        // The step may have raised the number in memory already and then failed at its release or
        // commit.
        db_ver = aFrom;
        // The new exception puts the step's own words before the first message and ends the loop
        // in updateVersion. Steps finished earlier stay in the file, so a later call resumes at
        // the one that failed.
        throw TSQLite_Exception(std::string(aFailure) + error.what());
    }
}

void TSQLite_ChatDB::updateVersion()
{
    // Asks for an open database, not a ready one, since readiness is what this method establishes.
    requireOpen();
    // A file with a number above 15 also takes this way: it is left unchanged and accepted as
    // ready.
    if (db_ver >= kCurrentVersion) {
        is_ready = true;
        return;
    }
    using P = Protection;
    // The entries must stand in rising order of their starting version, because the loop passes
    // over them once and cannot go back to an earlier one.
    static const MigrationStep steps[] = {
        {1, "Upgrade from version 1 failed due to: ", P::Transaction, nullptr, false,
         &TSQLite_ChatDB::migrateFrom1},
        {2, "Upgrade to version 3 failed due to: ", P::None, nullptr, false, &TSQLite_ChatDB::migrateFrom2},
        {3, "Upgrade to version 4 failed due to: ", P::None, nullptr, false, &TSQLite_ChatDB::migrateFrom3},
        {4, "Upgrade to version 5 failed due to: ", P::Savepoint, "upgrade_v4", true,
         &TSQLite_ChatDB::migrateFrom4},
        {5, "Upgrade to version 6 failed due to: ", P::None, nullptr, false, &TSQLite_ChatDB::migrateFrom5},
        {6, "Upgrade to version 7 failed due to: ", P::None, nullptr, false, &TSQLite_ChatDB::migrateFrom6},
        {7, "Upgrade to version 9 failed due to: ", P::None, nullptr, false, &TSQLite_ChatDB::migrateFrom7},
        {8, "Upgrade to version 9 failed due to: ", P::None, nullptr, false, &TSQLite_ChatDB::migrateFrom8},
        {9, "Upgrade to version 10 failed due to: ", P::None, nullptr, false, &TSQLite_ChatDB::migrateFrom9},
        {10, "Upgrade to version 11 failed due to: ", P::None, nullptr, false,
         &TSQLite_ChatDB::migrateFrom10},
        {11, "Upgrade to version 12 failed due to: ", P::Savepoint, "upgrade_v12", true,
         &TSQLite_ChatDB::migrateFrom11},
        {12, "Upgrade to version 13 failed due to: ", P::Savepoint, "upgrade_v13", false,
         &TSQLite_ChatDB::migrateFrom12},
        {13, "Upgrade to version 14 failed due to: ", P::None, nullptr, false,
         &TSQLite_ChatDB::migrateFrom13},
        {14, "Upgrade to version 15 failed due to: ", P::Savepoint, "upgrade_v15", false,
         &TSQLite_ChatDB::migrateFrom14},
    };
    // Each step runs when the version in memory is its own; every step moves it on to a later
    // step's (the one from 7 skips the one from 8), so one call raises the file all the way.
    for (const MigrationStep& step : steps)
        runMigrationStep(step.from, step.failure, static_cast<int>(step.protection), step.savepoint,
                         step.foreignKeysOff, step.run);
    // Reached only when no step threw; after a failure the flag keeps the value it had before the
    // call.
    is_ready = true;
}
