// The four table copies of the import: servers, accounts, contacts and messages, each run inside
// one transaction of the new database by migrate().
#include "migration/WindowsDbMigrator.h"

#include "storage/TSQLite_Exception.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <cctype>
#include <memory>
#include <set>
#include <unordered_map>

namespace {

struct StatementFinalizer
{
    void operator()(sqlite3_stmt* aStatement) const { sqlite3_finalize(aStatement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(sqlite3* aDb, const char* aSql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(aDb, aSql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// A step that cannot read its old table, or cannot write its new one, would report an empty
// history as imported: it ends the import instead.
Statement prepareOrThrow(sqlite3* aDb, const char* aSql, const std::string& aWhat)
{
    Statement statement = prepare(aDb, aSql);
    if (!statement) {
        spdlog::error("{}: {}", aWhat, sqlite3_errmsg(aDb));
        throw TSQLite_Exception(aWhat + ": " + sqlite3_errmsg(aDb));
    }
    return statement;
}

// A column the steps read from the previous client's tables. Older layouts of that client lack
// some columns; where the new row has a sound value without it, the column reads as that value
// (an SQL literal); a column without one (nullptr) is needed, and a layout lacking it is refused.
struct OldColumn
{
    const char* name;
    const char* fallback;
};

std::string lowered(std::string aText)
{
    for (char& c : aText)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return aText;
}

// The column names of an old table, lower case (SQLite's names ignore ASCII case).
std::set<std::string> columnsOf(sqlite3* aDb, const char* aTable)
{
    std::set<std::string> names;
    const std::string sql = std::string("PRAGMA table_info(") + aTable + ");";
    Statement info = prepare(aDb, sql.c_str());
    if (!info)
        return names;
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        if (const auto* name = sqlite3_column_text(info.get(), 1))
            names.insert(lowered(reinterpret_cast<const char*>(name)));
    }
    return names;
}

// The select of an old table, in the given column order, whatever layout the table has.
Statement selectOld(sqlite3* aDb, const char* aTable, std::initializer_list<OldColumn> aColumns,
                    const std::string& aWhat)
{
    const std::set<std::string> present = columnsOf(aDb, aTable);
    std::string sql = "SELECT ";
    bool first = true;
    for (const OldColumn& column : aColumns) {
        if (!first)
            sql += ", ";
        first = false;
        if (column.fallback && !present.count(lowered(column.name))) {
            spdlog::info("WindowsDbMigrator - The old {} table has no column {}: read as {}", aTable,
                         column.name, column.fallback);
            sql += std::string(column.fallback) + " AS " + column.name;
        } else {
            sql += column.name;
        }
    }
    sql += std::string(" FROM ") + aTable + ";";
    return prepareOrThrow(aDb, sql.c_str(), aWhat);
}

bool hasColumn(sqlite3* aDb, const char* aTable, const char* aColumn)
{
    return columnsOf(aDb, aTable).count(lowered(aColumn)) > 0;
}

// A NULL reads as the empty text.
std::string text(sqlite3_stmt* aStatement, int aColumn)
{
    const auto* value = sqlite3_column_text(aStatement, aColumn);
    if (!value)
        return std::string();
    return std::string(reinterpret_cast<const char*>(value),
                       static_cast<std::size_t>(sqlite3_column_bytes(aStatement, aColumn)));
}

// The text must live until the statement has been stepped. (Not named bind: with a std::string
// argument, lookup would also find std::bind.)
void bindValue(sqlite3_stmt* aStatement, int aIndex, const std::string& aText)
{
    sqlite3_bind_text(aStatement, aIndex, aText.data(), static_cast<int>(aText.size()), SQLITE_STATIC);
}

void bindValue(sqlite3_stmt* aStatement, int aIndex, int64_t aValue)
{
    sqlite3_bind_int64(aStatement, aIndex, aValue);
}

// A read that stops before the end of an old table would lose its remaining rows while the
// import reports success: it ends the import instead.
void checkReadEnded(int aCode, sqlite3* aDb, const char* aTable)
{
    if (aCode != SQLITE_DONE)
        throw TSQLite_Exception(std::string("WindowsDbMigrator - Reading the old ") + aTable +
                                " table stopped: " + sqlite3_errmsg(aDb));
}

std::string contactKey(int32_t aServerId, int32_t aOwnerId, const std::string& aTail)
{
    return std::to_string(aServerId) + "_" + std::to_string(aOwnerId) + "_" + aTail;
}

// Old kinds that are renumbered; any other is written as it is.
const std::unordered_map<int, int>& kindTable()
{
    static const std::unordered_map<int, int> table = {{0, 0},   {2, 5},   {3, 6},  {101, 1},
                                                       {102, 2}, {103, 3}, {104, 4}};
    return table;
}

// The separator before the attachment path in the text of the kinds that carry one.
const char* separatorOf(int aOldKind)
{
    switch (aOldKind) {
    case 2:
        return "__<*?*>__";
    case 3:
        return "__>*?*<__";
    case 101:
    case 102:
    case 103:
    case 104:
        return "__<?*?>__";
    default:
        return nullptr;
    }
}

const std::string kEndMarker = "__>?*?<__";

// Slashes for backslashes, ASCII lower case: the form in which paths are compared.
std::string normalisedPath(std::string aPath)
{
    for (char& c : aPath) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return aPath;
}

} // namespace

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

void WindowsDbMigrator::migrateServer()
{
    spdlog::debug("WindowsDbMigrator::migrateServer");
    Statement select = selectOld(
        oldDb, "t_server",
        {{"id", nullptr}, {"server_name", nullptr}, {"server_tz", "'+00:00'"}, {"system_id", nullptr}},
        "WindowsDbMigrator::migrateServer - Failed to fetch data from old t_server table");
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        ServerInfoStruct server;
        server.id = sqlite3_column_int(select.get(), 0);
        server.server_name = text(select.get(), 1);
        server.server_tz = text(select.get(), 2);
        server.system_id = text(select.get(), 3);
        serversById[server.id] = server;
        if (server.system_id.empty())
            continue;
        serversBySystemId.try_emplace(server.system_id, server);
    }
    checkReadEnded(rc, oldDb, "t_server");

    Statement insert =
        prepareOrThrow(newDb, "INSERT INTO t_server(id, system_id, address, tz) VALUES (?, ?, ?, ?);",
                       "WindowsDbMigrator::migrateServer - Failed to prepare the insert");
    for (const auto& [systemId, server] : serversBySystemId) {
        bindValue(insert.get(), 1, server.id);
        bindValue(insert.get(), 2, server.system_id);
        bindValue(insert.get(), 3, server.server_name);
        bindValue(insert.get(), 4, server.server_tz);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            spdlog::error("WindowsDbMigrator::migrateServer - Error inserting data: {}",
                          sqlite3_errmsg(newDb));
        sqlite3_reset(insert.get());
        sqlite3_clear_bindings(insert.get());
    }
}

void WindowsDbMigrator::migrateAccounts()
{
    spdlog::debug("WindowsDbMigrator::migrateAccounts");
    Statement select =
        selectOld(oldDb, "t_account",
                  {{"id", nullptr},
                   {"server_id", nullptr},
                   {"dbid", nullptr},
                   {"username", nullptr},
                   {"name", "''"},
                   {"surname", "''"},
                   {"email", "''"},
                   {"sigla_h323", "''"},
                   {"company", "''"},
                   {"company_role", "''"},
                   {"department", "''"},
                   {"department_id", "-1"},
                   {"phone_office", "''"},
                   {"phone_personal", "''"},
                   {"image_uid", "''"}},
                  "WindowsDbMigrator::migrateAccounts - Failed to fetch data from old t_account table");
    Statement insert = prepareOrThrow(newDb,
                                      "INSERT INTO t_account (id, server_id, db_id, username, name, surname, "
                                      "email, sigla_h323, company, company_role, department, department_id, "
                                      "phone_office, phone_personal, image_uid) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                      "?, ?, ?, ?, ?, ?, ?, ?)",
                                      "WindowsDbMigrator::migrateAccounts - Failed to prepare the insert");
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = select.get();
        AccountInfoStruct account;
        account.id = sqlite3_column_int(row, 0);
        account.server_id = sqlite3_column_int(row, 1);
        account.db_id = sqlite3_column_int(row, 2);
        account.username = text(row, 3);
        account.name = text(row, 4);
        account.surname = text(row, 5);
        account.email = text(row, 6);
        account.sigla_h323 = text(row, 7);
        account.company = text(row, 8);
        account.company_role = text(row, 9);
        account.department = text(row, 10);
        account.department_id = sqlite3_column_int(row, 11);
        account.phone_office = text(row, 12);
        account.phone_personal = text(row, 13);
        account.image_uid = text(row, 14);

        const auto oldServer = serversById.find(account.server_id);
        const std::string systemId =
            oldServer == serversById.end() ? std::string() : oldServer->second.system_id;
        const auto server = serversBySystemId.find(systemId);
        if (server == serversBySystemId.end())
            continue;
        // Accounts of a repeated server row move to the row that was written.
        account.server_id = server->second.id;
        accountsById[account.id] = account;
        accountsByKey.try_emplace(makeKey(account.server_id, account.db_id), account);
    }
    checkReadEnded(rc, oldDb, "t_account");

    for (const auto& [key, account] : accountsByKey) {
        sqlite3_stmt* statement = insert.get();
        bindValue(statement, 1, account.id);
        bindValue(statement, 2, account.server_id);
        bindValue(statement, 3, account.db_id);
        bindValue(statement, 4, account.username);
        bindValue(statement, 5, account.name);
        bindValue(statement, 6, account.surname);
        bindValue(statement, 7, account.email);
        bindValue(statement, 8, account.sigla_h323);
        bindValue(statement, 9, account.company);
        bindValue(statement, 10, account.company_role);
        bindValue(statement, 11, account.department);
        bindValue(statement, 12, account.department_id);
        bindValue(statement, 13, account.phone_office);
        bindValue(statement, 14, account.phone_personal);
        bindValue(statement, 15, account.image_uid);
        if (sqlite3_step(statement) != SQLITE_DONE)
            spdlog::error("WindowsDbMigrator::migrateAccounts - Error inserting data account {}: {}",
                          account.db_id, sqlite3_errmsg(newDb));
        sqlite3_reset(statement);
    }
}

void WindowsDbMigrator::migrateContacts()
{
    spdlog::debug("WindowsDbMigrator::migrateContacts");
    // A layout that does not record removed contacts has none: eliminated reads as 0 there, not
    // as the record's default 1, which would hide every contact.
    Statement select = selectOld(
        oldDb, "t_contacts",
        {{"id", nullptr},        {"owner_id", nullptr},     {"dbid", nullptr},    {"username", nullptr},
         {"name", "''"},         {"surname", "''"},         {"email", "''"},      {"sigla_h323", "''"},
         {"company", "''"},      {"company_role", "''"},    {"department", "''"}, {"department_id", "-1"},
         {"phone_office", "''"}, {"phone_personal", "''"},  {"image_uid", "''"},  {"user_group", "0"},
         {"archived", "0"},      {"blocked", "0"},          {"eliminated", "0"},  {"prefpf", "0"},
         {"draft", "''"},        {"time_until_muted", "''"}},
        "WindowsDbMigrator::migrateContacts - Failed to fetch data from old t_contacts table");
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = select.get();
        ContactInfoStruct contact;
        contact.id = sqlite3_column_int(row, 0);
        contact.owner_id = sqlite3_column_int(row, 1);
        contact.db_id = sqlite3_column_int(row, 2);
        contact.username = text(row, 3);
        contact.name = text(row, 4);
        contact.surname = text(row, 5);
        contact.email = text(row, 6);
        contact.sigla_h323 = text(row, 7);
        contact.company = text(row, 8);
        contact.company_role = text(row, 9);
        contact.department = text(row, 10);
        contact.department_id = sqlite3_column_int(row, 11);
        contact.phone_office = text(row, 12);
        contact.phone_personal = text(row, 13);
        contact.image_uid = text(row, 14);
        contact.user_group = sqlite3_column_int(row, 15);
        contact.archived = sqlite3_column_int(row, 16);
        contact.blocked = sqlite3_column_int(row, 17);
        contact.eliminated = sqlite3_column_int(row, 18);
        contact.pref_pf = sqlite3_column_int(row, 19);
        contact.draft = text(row, 20);
        contact.time_until_muted = text(row, 21);

        if (contact.username == "Temporary" || contact.archived != 0)
            continue;
        const auto ownerRow = accountsById.find(contact.owner_id);
        if (ownerRow == accountsById.end())
            continue;
        const auto owner = accountsByKey.find(makeKey(ownerRow->second.server_id, ownerRow->second.db_id));
        if (owner == accountsByKey.end())
            continue;
        contactsByOldOwner[makeKey(contact.owner_id, contact.db_id)] = contact;
        contact.owner_id = owner->second.db_id;
        contact.server_id = owner->second.server_id;
        contactsByKey.try_emplace(
            contactKey(contact.server_id, contact.owner_id, std::to_string(contact.db_id)), contact);
        contactsByName.try_emplace(
            contactKey(contact.server_id, contact.owner_id, trimmed(contact.name + " " + contact.surname)),
            contact);
    }
    checkReadEnded(rc, oldDb, "t_contacts");

    Statement insert = prepareOrThrow(
        newDb,
        "INSERT INTO t_contacts (id, server_id, owner_id, db_id, username, name, surname, email, "
        "sigla_h323, company, company_role, department, department_id, phone_office, "
        "phone_personal, image_uid, time_last_active, time_touch, time_until_muted, user_group, "
        "pref_pf, archived, blocked, eliminated, draft) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
        "WindowsDbMigrator::migrateContacts - Failed to prepare the insert");
    for (const auto& [key, contact] : contactsByKey) {
        sqlite3_stmt* statement = insert.get();
        bindValue(statement, 1, contact.id);
        bindValue(statement, 2, contact.server_id);
        bindValue(statement, 3, contact.owner_id);
        bindValue(statement, 4, contact.db_id);
        bindValue(statement, 5, contact.username);
        bindValue(statement, 6, contact.name);
        bindValue(statement, 7, contact.surname);
        bindValue(statement, 8, contact.email);
        bindValue(statement, 9, contact.sigla_h323);
        bindValue(statement, 10, contact.company);
        bindValue(statement, 11, contact.company_role);
        bindValue(statement, 12, contact.department);
        bindValue(statement, 13, contact.department_id);
        bindValue(statement, 14, contact.phone_office);
        bindValue(statement, 15, contact.phone_personal);
        bindValue(statement, 16, contact.image_uid);
        bindValue(statement, 17, contact.time_last_active);
        bindValue(statement, 18, contact.time_touch);
        bindValue(statement, 19, contact.time_until_muted);
        bindValue(statement, 20, contact.user_group);
        bindValue(statement, 21, contact.pref_pf);
        bindValue(statement, 22, contact.archived);
        bindValue(statement, 23, contact.blocked);
        bindValue(statement, 24, contact.eliminated);
        bindValue(statement, 25, contact.draft);
        if (sqlite3_step(statement) != SQLITE_DONE)
            spdlog::error(
                "WindowsDbMigrator::migrateContacts - Error inserting contact. owner_id {}, server_id {}, "
                "db_id {}. {}",
                contact.owner_id, contact.server_id, contact.db_id, sqlite3_errmsg(newDb));
        sqlite3_reset(statement);
    }
}

void WindowsDbMigrator::insertFakeContact(int32_t aServerId, int32_t aOwnerId, int32_t aUserId,
                                          std::string aUsername, std::string aName, std::string aSurname)
{
    // A placeholder stands for a group sender only: it is written as eliminated, so that it never
    // shows in the contact list.
    Statement insert = prepare(newDb, "INSERT INTO t_contacts (server_id, owner_id, db_id, username, name, "
                                      "surname, eliminated) VALUES (?, ?, ?, ?, ?, ?, 1);");
    bindValue(insert.get(), 1, aServerId);
    bindValue(insert.get(), 2, aOwnerId);
    bindValue(insert.get(), 3, aUserId);
    bindValue(insert.get(), 4, aUsername);
    bindValue(insert.get(), 5, aName);
    bindValue(insert.get(), 6, aSurname);
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        spdlog::error("WindowsDbMigrator::insertFakeContact - Error inserting data: {}",
                      sqlite3_errmsg(newDb));
    sqlite3_reset(insert.get());
    ++fakeContactsCount;
}

void WindowsDbMigrator::migrateMsg()
{
    spdlog::debug("WindowsDbMigrator::migrateMsg");
    // Without the sender's name a group message keeps its old sender id: a placeholder made from
    // an empty name would merge every unknown sender into one.
    const bool sendersNamed = hasColumn(oldDb, "t_msg", "srcname");
    Statement select = selectOld(
        oldDb, "t_msg", {{"sn", nullptr},          {"src_id", nullptr},      {"dst_id", nullptr},
                         {"tag", nullptr},         {"msg", nullptr},         {"kind", nullptr},
                         {"time_send", nullptr},   {"time_deliv", "''"},     {"time_read", "''"},
                         {"msg_flag", "0"},        {"server_id", "0"},       {"geopos_lat", "'0.0'"},
                         {"geopos_long", "'0.0'"}, {"geopos_elev", "'0.0'"}, {"geopos_poslink", "''"},
                         {"geopos_thumb", "''"},   {"vcard_body", "''"},     {"file_name", "''"},
                         {"file_uid", "''"},       {"file_size", "'0'"},     {"file_thumb", "''"},
                         {"file_upDate", "''"},    {"file_downDate", "''"},  {"msg_opt", "0"},
                         {"owner_id", nullptr},    {"peer_id", nullptr},     {"parent_id", "-1"},
                         {"srcname", "''"}},
        "WindowsDbMigrator::migrateMsg - Failed to fetch data from old t_msg table");
    Statement insert = prepareOrThrow(
        newDb,
        "INSERT INTO t_msg (server_id, owner_id, peer_id, sn, src_id, dst_id, parent_sn, tag, msg, "
        "kind, time_send, time_deliv, time_read, msg_flag, geopos_lat, geopos_long, geopos_elev, "
        "geopos_poslink, geopos_thumb, vcard_body, file_name, file_uid, file_size, file_thumb, "
        "file_upDate, file_downDate, msg_opt, flag_read) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ",
        "WindowsDbMigrator::migrateMsg - Failed to prepare the insert");
    const std::string chatFolder = normalisedPath(oldDataPath + "/XMLChat/");

    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = select.get();
        const int64_t sn = sqlite3_column_int64(row, 0);
        if (sn == 0)
            continue;
        int64_t srcId = sqlite3_column_int(row, 1);
        const int32_t dstId = sqlite3_column_int(row, 2);
        // Every text column reads NULL as the empty text: the new columns refuse NULL.
        const std::string tag = text(row, 3);
        const std::string oldMsg = text(row, 4);
        const int oldKind = sqlite3_column_int(row, 5);
        const std::string timeSend = text(row, 6);
        const std::string timeDeliv = text(row, 7);
        const std::string timeRead = text(row, 8);
        const int64_t msgFlag = sqlite3_column_int64(row, 9);
        const std::string geoposLat = text(row, 11);
        const std::string geoposLong = text(row, 12);
        const std::string geoposElev = text(row, 13);
        const std::string geoposPoslink = text(row, 14);
        const std::string geoposThumb = text(row, 15);
        const std::string vcardBody = text(row, 16);
        const std::string oldFileName = text(row, 17);
        const std::string fileUid = text(row, 18);
        const std::string fileSize = text(row, 19);
        const std::string fileThumb = text(row, 20);
        const std::string fileUpDate = text(row, 21);
        const std::string fileDownDate = text(row, 22);
        const int64_t msgOpt = sqlite3_column_int64(row, 23);
        const int32_t oldOwnerId = sqlite3_column_int(row, 24);
        const int32_t peerId = sqlite3_column_int(row, 25);
        const int64_t parentId = sqlite3_column_int64(row, 26);
        const std::string senderName = trimmed(text(row, 27));

        const auto chat = contactsByOldOwner.find(makeKey(oldOwnerId, peerId));
        if (chat == contactsByOldOwner.end())
            continue;
        const auto ownerRow = accountsById.find(oldOwnerId);
        if (ownerRow == accountsById.end())
            continue;
        const auto owner = accountsByKey.find(makeKey(ownerRow->second.server_id, ownerRow->second.db_id));
        if (owner == accountsByKey.end())
            continue;
        const int32_t serverId = owner->second.server_id;
        const int32_t ownerId = owner->second.db_id;

        if (sendersNamed && chat->second.user_group == 1 && peerId != dstId) {
            const std::string nameKey = contactKey(serverId, ownerId, senderName);
            const auto sender = contactsByName.find(nameKey);
            if (sender != contactsByName.end()) {
                srcId = sender->second.db_id;
            } else {
                const int32_t fakeId = nextFakeContactId;
                ContactInfoStruct fake;
                fake.id = -1;
                fake.owner_id = ownerId;
                fake.db_id = fakeId;
                fake.server_id = serverId;
                fake.department_id = -1;
                fake.eliminated = 1;
                fake.username = senderName;
                fake.name = senderName;
                contactsByName.emplace(nameKey, fake);
                insertFakeContact(serverId, ownerId, fakeId, senderName, senderName, std::string());
                srcId = fakeId;
                --nextFakeContactId;
            }
        }

        std::string msg = oldMsg;
        std::string fileName = oldFileName;
        if (const char* separator = separatorOf(oldKind)) {
            msg.clear();
            const std::size_t found = oldMsg.find(separator);
            if (found == std::string::npos) {
                spdlog::debug("Separator not found for kind {}!", oldKind);
                spdlog::debug("{}", oldMsg);
            } else {
                const std::size_t begin = found + std::char_traits<char>::length(separator);
                const std::size_t end = oldMsg.find(kEndMarker, begin);
                std::string path =
                    oldMsg.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
                if (normalisedPath(path).find(chatFolder) == std::string::npos)
                    fileName = std::move(path);
            }
        }
        const auto converted = kindTable().find(oldKind);
        const int kind = converted == kindTable().end() ? oldKind : converted->second;

        sqlite3_stmt* statement = insert.get();
        bindValue(statement, 1, serverId);
        bindValue(statement, 2, ownerId);
        bindValue(statement, 3, peerId);
        bindValue(statement, 4, sn);
        bindValue(statement, 5, srcId);
        bindValue(statement, 6, dstId);
        bindValue(statement, 7, parentId);
        bindValue(statement, 8, tag);
        bindValue(statement, 9, msg);
        bindValue(statement, 10, kind);
        bindValue(statement, 11, timeSend);
        bindValue(statement, 12, timeDeliv);
        bindValue(statement, 13, timeRead);
        bindValue(statement, 14, msgFlag);
        bindValue(statement, 15, geoposLat);
        bindValue(statement, 16, geoposLong);
        bindValue(statement, 17, geoposElev);
        bindValue(statement, 18, geoposPoslink);
        bindValue(statement, 19, geoposThumb);
        bindValue(statement, 20, vcardBody);
        bindValue(statement, 21, fileName);
        bindValue(statement, 22, fileUid);
        bindValue(statement, 23, fileSize);
        bindValue(statement, 24, fileThumb);
        bindValue(statement, 25, fileUpDate);
        bindValue(statement, 26, fileDownDate);
        bindValue(statement, 27, msgOpt);
        bindValue(statement, 28, msgFlag & 4);
        if (sqlite3_step(statement) != SQLITE_DONE)
            spdlog::error(
                "WindowsDbMigrator::migrateMsg - Error inserting message with Kind {}, SN {}, TAG {}. {}",
                kind, sn, tag, sqlite3_errmsg(newDb));
        sqlite3_reset(statement);

        if (totalMsgsCount > 0) {
            ++migratedMsgsCount;
            const auto progress =
                static_cast<int32_t>(static_cast<int64_t>(migratedMsgsCount) * 100 / totalMsgsCount);
            if (progress != lastProgress) {
                emit migrateProgressed(progress);
                lastProgress = progress;
            }
        }
    }
    checkReadEnded(rc, oldDb, "t_msg");
}
