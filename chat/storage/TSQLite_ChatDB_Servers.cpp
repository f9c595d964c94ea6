// Server rows: the row of every KELD server the user signs in to. Its id is the server_id of all
// data stored for that server.
#include "storage/TSQLite_ChatDB.h"

#include <sqlite3.h>

std::shared_ptr<TSQLite_Server> TSQLite_ChatDB::insert_Server(std::shared_ptr<TSQLite_Server> aServer)
{
    static const std::string operation = "insert_Server";
    requireReady();
    if (!aServer)
        return aServer;
    prepareSlot(stmt_update_Server,
                "UPDATE t_server SET system_id = :system_id, address = :address, tz = :tz "
                "WHERE id = :server_id; ",
                operation, " UPDATE -> ");
    prepareSlot(stmt_insert_Server,
                "INSERT INTO t_server (system_id, address, tz) VALUES (:system_id, :address, "
                ":tz); ",
                operation, " INSERT -> ");

    // A stored record is written over its row; a new one (id -1) is inserted.
    const bool isNew = aServer->id < 0;
    sqlite3_stmt* statement = isNew ? stmt_insert_Server : stmt_update_Server;
    try {
        bindText(statement, ":system_id", aServer->system_id, operation);
        bindText(statement, ":address", aServer->address, operation);
        bindText(statement, ":tz", aServer->tz, operation);
        if (!isNew)
            bindInt(statement, ":server_id", aServer->id, operation);
        while (stepStatement(statement, operation)) {
        }
        if (isNew)
            aServer->id = static_cast<int>(sqlite3_last_insert_rowid(db));
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return aServer;
}

std::shared_ptr<TSQLite_Server> TSQLite_ChatDB::select_Server_bySystemID(const std::string& aSystemId)
{
    static const std::string operation = "select_Server_bySystemID";
    requireReady();
    prepareSlot(stmt_select_Server_bySystemID,
                "SELECT id, system_id, address, tz FROM t_server WHERE system_id = :system_id; ", operation);
    std::shared_ptr<TSQLite_Server> found;
    try {
        bindText(stmt_select_Server_bySystemID, ":system_id", aSystemId, operation);
        while (stepStatement(stmt_select_Server_bySystemID, operation)) {
            auto server = std::make_shared<TSQLite_Server>();
            server->id = sqlite3_column_int(stmt_select_Server_bySystemID, 0);
            server->system_id = columnText(stmt_select_Server_bySystemID, 1);
            server->address = columnText(stmt_select_Server_bySystemID, 2);
            server->tz = columnText(stmt_select_Server_bySystemID, 3);
            found = std::move(server);
        }
        resetStatement(stmt_select_Server_bySystemID, operation);
    } catch (...) {
        recoverStatement(stmt_select_Server_bySystemID, operation);
        throw;
    }
    return found;
}

std::shared_ptr<TSQLite_Server> TSQLite_ChatDB::ensure_Server(const std::string& aSystemId,
                                                              const std::string& aAddress,
                                                              const std::string& aTimeZone)
{
    requireReady();
    // A known server is returned as stored: its address and zone are not rewritten.
    if (auto known = select_Server_bySystemID(aSystemId))
        return known;
    // A row filed under the server's address takes the system id and keeps its id, so that
    // everything stored under that id stays with the server.
    auto server = select_Server_bySystemID(aAddress);
    if (server) {
        server->system_id = aSystemId;
    } else {
        server = std::make_shared<TSQLite_Server>();
        server->system_id = aSystemId;
        server->address = aAddress;
        server->tz = aTimeZone;
    }
    return insert_Server(server);
}
