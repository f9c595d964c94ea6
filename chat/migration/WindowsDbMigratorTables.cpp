#include "migration/WindowsDbMigrator.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

int WindowsDbMigrator::getTotalMsgsCount()
{
    spdlog::debug("WindowsDbMigrator::getTotalMsgsCount");
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(oldDb, "SELECT COUNT(*) FROM t_msg;", -1, &statement, nullptr) != SQLITE_OK) {
        spdlog::error("WindowsDbMigrator::getTotalMsgsCount - Failed get the number of messages. {}",
                      sqlite3_errmsg(oldDb));
        sqlite3_finalize(statement);
        return 0;
    }
    int count = 0;
    if (sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

// The row copies of the four tables come with the table steps; until then each step commits an
// empty transaction.
void WindowsDbMigrator::migrateServer() {}
void WindowsDbMigrator::migrateAccounts() {}
void WindowsDbMigrator::migrateContacts() {}
void WindowsDbMigrator::migrateMsg() {}
