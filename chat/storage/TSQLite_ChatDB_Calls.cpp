// The call log: one t_calls row per call of the owner, keyed by its request id.
#include "storage/TSQLite_ChatDB.h"

#include "storage/TSQLite_ChatDB_RowReading.h"

#include <sqlite3.h>

void TSQLite_ChatDB::insert_Call(int aServerId, int aOwnerId, std::shared_ptr<TSQLite_Call> aCall)
{
    static const std::string operation = "insert_Call";
    if (!aCall || aCall->src_id == -1)
        return;
    requireReady();
    // An empty destination text keeps the stored destinations: a later report of the same call
    // may not carry them.
    prepareSlot(stmt_update_Call,
                "UPDATE t_calls SET src_id = :src_id, "
                "dst_ids = CASE WHEN :dst_ids <> '' THEN :dst_ids ELSE dst_ids END, "
                "conf_name = :conf_name, conf_title = :conf_title, video_enable = :video_enable, "
                "outcome = :outcome, backdoor = :backdoor, time_start = :time_start, time_end = :time_end, "
                "duration = :duration "
                "WHERE server_id = :server_id AND owner_id = :owner_id AND req_id = :req_id; ",
                operation, " UPDATE -> ");
    prepareSlot(stmt_insert_Call,
                "INSERT INTO t_calls (server_id, owner_id, req_id, src_id, dst_ids, conf_name, conf_title, "
                "video_enable, outcome, backdoor, time_start, time_end, duration) "
                "VALUES (:server_id, :owner_id, :req_id, :src_id, :dst_ids, :conf_name, :conf_title, "
                ":video_enable, :outcome, :backdoor, :time_start, :time_end, :duration); ",
                operation, " INSERT -> ");

    const TSQLite_Call& call = *aCall;
    const auto run = [&](sqlite3_stmt* aStatement, const char* aTail) {
        try {
            bindInt(aStatement, ":server_id", aServerId, operation, aTail);
            bindInt(aStatement, ":owner_id", aOwnerId, operation, aTail);
            bindInt(aStatement, ":req_id", call.req_id, operation, aTail);
            bindInt(aStatement, ":src_id", call.src_id, operation, aTail);
            bindText(aStatement, ":dst_ids", call.dst_ids, operation, aTail);
            bindText(aStatement, ":conf_name", call.conf_name, operation, aTail);
            bindText(aStatement, ":conf_title", call.conf_title, operation, aTail);
            bindInt(aStatement, ":video_enable", call.video_enable, operation, aTail);
            bindInt(aStatement, ":outcome", call.outcome, operation, aTail);
            bindInt(aStatement, ":backdoor", call.backdoor, operation, aTail);
            bindText(aStatement, ":time_start", call.time_start, operation, aTail);
            bindText(aStatement, ":time_end", call.time_end, operation, aTail);
            bindInt(aStatement, ":duration", call.duration, operation, aTail);
            while (stepStatement(aStatement, operation, aTail)) {
            }
            resetStatement(aStatement, operation, aTail);
        } catch (...) {
            recoverStatement(aStatement, operation, aTail);
            throw;
        }
    };

    // A call without a request id has no row to update. It is inserted, and since the key is
    // (server, owner, req_id), only the first such call of an owner is kept: the table ignores
    // the later ones. Stored files rely on that key, so it stays as it is.
    if (call.req_id != -1) {
        run(stmt_update_Call, " UPDATE -> ");
        if (sqlite3_changes(db) > 0)
            return;
    }
    run(stmt_insert_Call, " INSERT -> ");
}

std::shared_ptr<TObjectList<TObject*>> TSQLite_ChatDB::select_Calls(int aServerId, int aOwnerId)
{
    static const std::string operation = "select_Calls";
    requireReady();
    prepareSlot(stmt_select_Calls,
                "SELECT req_id, src_id, dst_ids, conf_name, conf_title, video_enable, outcome, backdoor, "
                "time_start, time_end, duration FROM t_calls "
                "WHERE (server_id = :server_id) AND (owner_id = :owner_id) ORDER BY time_start DESC; ",
                operation);
    sqlite3_stmt* const statement = stmt_select_Calls;
    auto calls = std::make_shared<TObjectList<TObject*>>();
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        while (stepStatement(statement, operation)) {
            auto call = std::make_unique<TSQLite_Call>();
            call->req_id = sqlite3_column_int(statement, 0);
            call->src_id = sqlite3_column_int(statement, 1);
            call->dst_ids = chatdb_rows::text(statement, 2);
            call->conf_name = chatdb_rows::text(statement, 3);
            call->conf_title = chatdb_rows::text(statement, 4);
            call->video_enable = sqlite3_column_int(statement, 5);
            call->outcome = sqlite3_column_int(statement, 6);
            call->backdoor = sqlite3_column_int(statement, 7);
            call->time_start = chatdb_rows::text(statement, 8);
            call->time_end = chatdb_rows::text(statement, 9);
            call->duration = sqlite3_column_int(statement, 10);
            chatdb_rows::appendOwned(*calls, std::move(call));
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return calls;
}
