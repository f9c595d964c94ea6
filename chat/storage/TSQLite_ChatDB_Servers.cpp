// Server and account rows: the row of every KELD server the user signs in to, whose id is the
// server_id of all data stored for that server, and the signed-in user's own account row.
#include "storage/TSQLite_ChatDB.h"

#include "storage/TSQLite_ChatDB_RowReading.h"

#include "engine/TKELDAgentPref.h"

#include <sqlite3.h>

namespace {

// The account row's values, copied out of the engine's record. The texts are bound without a
// copy, so they live here until the statement has run.
struct AccountValues
{
    explicit AccountValues(const TKELDAgentPref& aAccount)
        : db_id(aAccount.GetDbId()), username(aAccount.GetUser()), name(aAccount.GetNameUNI()),
          surname(aAccount.GetSurnameUNI()), email(aAccount.GetMail()), sigla_h323(aAccount.GetSiglaH323()),
          company(aAccount.GetUserCompany()), company_role(aAccount.GetUserCompanyRole()),
          department(aAccount.GetUserDepartmentNameUNI()), department_id(aAccount.GetUserDepartmentId()),
          phone_office(aAccount.GetUserTelUff()), phone_personal(aAccount.GetUserTelPer()),
          image_uid(aAccount.GetImageID())
    {
    }

    int db_id;
    std::string username;
    std::string name;
    std::string surname;
    std::string email;
    std::string sigla_h323;
    std::string company;
    std::string company_role;
    std::string department;
    int department_id;
    std::string phone_office;
    std::string phone_personal;
    std::string image_uid;
};

} // namespace

void TSQLite_ChatDB::insert_Account(int aServerId, std::shared_ptr<TKELDAgentPref> aAccount)
{
    static const std::string operation = "insert_Account";
    if (!aAccount)
        return;
    requireReady();
    prepareSlot(
        stmt_update_Account,
        "UPDATE t_account SET username = :username, name = :name, surname = :surname, email = :email, "
        "sigla_h323 = :sigla_h323, company = :company, company_role = :company_role, "
        "department = :department, department_id = :department_id, phone_office = :phone_office, "
        "phone_personal = :phone_personal, image_uid = :image_uid "
        "WHERE server_id = :server_id AND db_id = :db_id; ",
        operation, " UPDATE -> ");
    prepareSlot(
        stmt_insert_Account,
        "INSERT INTO t_account (server_id, db_id, username, name, surname, email, sigla_h323, company, "
        "company_role, department, department_id, phone_office, phone_personal, image_uid) "
        "VALUES (:server_id, :db_id, :username, :name, :surname, :email, :sigla_h323, :company, "
        ":company_role, :department, :department_id, :phone_office, :phone_personal, :image_uid); ",
        operation, " INSERT -> ");

    const auto run = [&](sqlite3_stmt* aStatement, const char* aTail) {
        const AccountValues values(*aAccount);
        try {
            bindInt(aStatement, ":server_id", aServerId, operation, aTail);
            bindInt(aStatement, ":db_id", values.db_id, operation, aTail);
            bindText(aStatement, ":username", values.username, operation, aTail);
            bindText(aStatement, ":name", values.name, operation, aTail);
            bindText(aStatement, ":surname", values.surname, operation, aTail);
            bindText(aStatement, ":email", values.email, operation, aTail);
            bindText(aStatement, ":sigla_h323", values.sigla_h323, operation, aTail);
            bindText(aStatement, ":company", values.company, operation, aTail);
            bindText(aStatement, ":company_role", values.company_role, operation, aTail);
            bindText(aStatement, ":department", values.department, operation, aTail);
            bindInt(aStatement, ":department_id", values.department_id, operation, aTail);
            bindText(aStatement, ":phone_office", values.phone_office, operation, aTail);
            bindText(aStatement, ":phone_personal", values.phone_personal, operation, aTail);
            bindText(aStatement, ":image_uid", values.image_uid, operation, aTail);
            while (stepStatement(aStatement, operation, aTail)) {
            }
            resetStatement(aStatement, operation, aTail);
        } catch (...) {
            recoverStatement(aStatement, operation, aTail);
            throw;
        }
    };

    // An UPDATE that writes the values already stored still counts its row, so the INSERT only
    // runs for an account that has no row yet; a duplicate INSERT is ignored by the table.
    run(stmt_update_Account, " UPDATE -> ");
    if (sqlite3_changes(db) > 0)
        return;
    run(stmt_insert_Account, " INSERT -> ");
}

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
            server->system_id = chatdb_rows::text(stmt_select_Server_bySystemID, 1);
            server->address = chatdb_rows::text(stmt_select_Server_bySystemID, 2);
            server->tz = chatdb_rows::text(stmt_select_Server_bySystemID, 3);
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
