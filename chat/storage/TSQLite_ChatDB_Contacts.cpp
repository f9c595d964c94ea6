// Contacts and the chat list: the engine's contacts stored in one transaction, single contacts
// and the contact list read back, the chat list with each chat's last visible message and unread
// count, the state columns of contacts and the drafts.
#include "storage/TSQLite_ChatDB.h"

#include "storage/TSQLite_ChatDB_RowReading.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"

#include <sqlite3.h>

#include <exception>

namespace {

// A newly stored group is touched this many days back (about a hundred years), so that it is in
// the chat list at once, below every chat that has been touched for real.
constexpr int kNewGroupTouchDays = 36524;

// The contact row's values, copied out of the engine's record. Texts are bound without a copy,
// so they live here until the statement has run.
struct ContactValues
{
    explicit ContactValues(const TKELDAgentPref& aContact)
        : db_id(aContact.GetDbId()), username(aContact.GetUser()), name(aContact.GetNameUNI()),
          surname(aContact.GetSurnameUNI()), email(aContact.GetMail()), sigla_h323(aContact.GetSiglaH323()),
          company(aContact.GetUserCompany()), company_role(aContact.GetUserCompanyRole()),
          department(aContact.GetUserDepartmentNameUNI()), department_id(aContact.GetUserDepartmentId()),
          phone_office(aContact.GetUserTelUff()), phone_personal(aContact.GetUserTelPer()),
          image_uid(aContact.GetImageID()), time_last_update(aContact.GetLastUpdate()),
          user_group(aContact.GetUserGroup()), pref_pf(aContact.GetPrefPf())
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
    std::int64_t time_last_update;
    int user_group;
    int pref_pf;
};

const char* const kContactColumns =
    "db_id, username, name, surname, email, sigla_h323, company, company_role, department, department_id, "
    "phone_office, phone_personal, image_uid, time_last_update, time_last_group_update, time_last_active, "
    "time_touch, time_until_muted, user_group, pref_pf, archived, eliminated ";

// Columns 0 to 21: the contact part of every contact and chat row.
void readContact(sqlite3_stmt* aStatement, TSQLite_Contact& aContact)
{
    using chatdb_rows::text;
    aContact.db_id = sqlite3_column_int(aStatement, 0);
    aContact.username = text(aStatement, 1);
    aContact.name = text(aStatement, 2);
    aContact.surname = text(aStatement, 3);
    aContact.email = text(aStatement, 4);
    aContact.sigla_h323 = text(aStatement, 5);
    aContact.company = text(aStatement, 6);
    aContact.company_role = text(aStatement, 7);
    aContact.department = text(aStatement, 8);
    aContact.department_id = sqlite3_column_int(aStatement, 9);
    aContact.phone_office = text(aStatement, 10);
    aContact.phone_personal = text(aStatement, 11);
    aContact.image_uid = text(aStatement, 12);
    aContact.time_last_update = sqlite3_column_int64(aStatement, 13);
    aContact.time_last_group_update = sqlite3_column_int64(aStatement, 14);
    aContact.time_last_active = text(aStatement, 15);
    aContact.time_touch = text(aStatement, 16);
    aContact.time_until_muted = text(aStatement, 17);
    aContact.user_group = sqlite3_column_int(aStatement, 18);
    aContact.pref_pf = sqlite3_column_int(aStatement, 19);
    aContact.archived = sqlite3_column_int(aStatement, 20);
    aContact.eliminated = sqlite3_column_int(aStatement, 21);
}

} // namespace

void TSQLite_ChatDB::insert_Contacts(int aServerId, int aOwnerId, std::shared_ptr<TKELDAgentPrefPool> aPool)
{
    static const std::string operation = "insert_Contacts";
    if (!aPool || aPool->Count() == 0)
        return;
    requireReady();
    prepareSlot(
        stmt_update_Contact,
        "UPDATE t_contacts SET username = :username, name = :name, surname = :surname, email = :email, "
        "sigla_h323 = :sigla_h323, company = :company, company_role = :company_role, "
        "department = :department, department_id = :department_id, phone_office = :phone_office, "
        "phone_personal = :phone_personal, image_uid = :image_uid, "
        "time_last_update = :time_last_update, user_group = :user_group, pref_pf = :pref_pf, "
        "eliminated = 0 "
        "WHERE server_id = :server_id AND owner_id = :owner_id AND db_id = :db_id; ",
        operation, " UPDATE -> ");
    prepareSlot(stmt_insert_Contact,
                "INSERT INTO t_contacts (server_id, owner_id, db_id, username, name, surname, email, "
                "sigla_h323, company, company_role, department, department_id, phone_office, phone_personal, "
                "image_uid, time_last_update, time_touch, user_group, pref_pf) "
                "VALUES (:server_id, :owner_id, :db_id, :username, :name, :surname, :email, :sigla_h323, "
                ":company, :company_role, :department, :department_id, :phone_office, :phone_personal, "
                ":image_uid, :time_last_update, :time_touch, :user_group, :pref_pf); ",
                operation, " INSERT -> ");

    const auto run = [&](sqlite3_stmt* aStatement, const char* aTail, const ContactValues& aValues,
                         const std::string* aTouch) {
        bindInt(aStatement, ":server_id", aServerId, operation, aTail);
        bindInt(aStatement, ":owner_id", aOwnerId, operation, aTail);
        bindInt(aStatement, ":db_id", aValues.db_id, operation, aTail);
        bindText(aStatement, ":username", aValues.username, operation, aTail);
        bindText(aStatement, ":name", aValues.name, operation, aTail);
        bindText(aStatement, ":surname", aValues.surname, operation, aTail);
        bindText(aStatement, ":email", aValues.email, operation, aTail);
        bindText(aStatement, ":sigla_h323", aValues.sigla_h323, operation, aTail);
        bindText(aStatement, ":company", aValues.company, operation, aTail);
        bindText(aStatement, ":company_role", aValues.company_role, operation, aTail);
        bindText(aStatement, ":department", aValues.department, operation, aTail);
        bindInt(aStatement, ":department_id", aValues.department_id, operation, aTail);
        bindText(aStatement, ":phone_office", aValues.phone_office, operation, aTail);
        bindText(aStatement, ":phone_personal", aValues.phone_personal, operation, aTail);
        bindText(aStatement, ":image_uid", aValues.image_uid, operation, aTail);
        bindInt64(aStatement, ":time_last_update", aValues.time_last_update, operation, aTail);
        if (aTouch)
            bindText(aStatement, ":time_touch", *aTouch, operation, aTail);
        bindInt(aStatement, ":user_group", aValues.user_group, operation, aTail);
        bindInt(aStatement, ":pref_pf", aValues.pref_pf, operation, aTail);
        while (stepStatement(aStatement, operation, aTail)) {
        }
        resetStatement(aStatement, operation, aTail);
    };

    static const std::string noTouch;
    runInTransaction(
        operation,
        [&] {
            const int count = aPool->Count();
            const std::string groupTouch = getTargetDate(kNewGroupTouchDays);
            for (int index = 0; index < count; ++index) {
                const std::shared_ptr<TKELDAgentPref> contact = aPool->GetItem(index);
                if (!contact)
                    continue;
                const ContactValues values(*contact);
                run(stmt_update_Contact, " UPDATE -> ", values, nullptr);
                if (sqlite3_changes(db) > 0)
                    continue;
                // A row that exists already makes the insert change nothing (the key ignores it).
                run(stmt_insert_Contact, " INSERT -> ", values,
                    values.user_group == 1 ? &groupTouch : &noTouch);
            }
        },
        [&] {
            recoverStatement(stmt_update_Contact, operation, " UPDATE -> ");
            recoverStatement(stmt_insert_Contact, operation, " INSERT -> ");
        },
        "Rollback Transaction");
}

std::shared_ptr<TSQLite_Contact> TSQLite_ChatDB::select_Contact(int aServerId, int aOwnerId, int aDbId)
{
    static const std::string operation = "select_Contact";
    requireReady();
    prepareSlot(stmt_select_Contact,
                std::string("SELECT ") + kContactColumns +
                    "FROM t_contacts WHERE (server_id = :server_id) AND (owner_id = :owner_id) "
                    "AND (db_id = :db_id); ",
                operation);
    sqlite3_stmt* const statement = stmt_select_Contact;
    std::shared_ptr<TSQLite_Contact> found;
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindInt(statement, ":db_id", aDbId, operation);
        while (stepStatement(statement, operation)) {
            auto contact = std::make_shared<TSQLite_Contact>();
            readContact(statement, *contact);
            found = std::move(contact);
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return found;
}

std::shared_ptr<TObjectList<TObject*>> TSQLite_ChatDB::select_Contacts(int aServerId, int aOwnerId)
{
    static const std::string operation = "select_Contacts";
    requireReady();
    prepareSlot(stmt_select_Contacts,
                std::string("SELECT ") + kContactColumns +
                    "FROM t_contacts WHERE (server_id = :server_id) AND (owner_id = :owner_id) "
                    "AND (user_group = 0) AND (eliminated = 0); ",
                operation);
    sqlite3_stmt* const statement = stmt_select_Contacts;
    auto contacts = std::make_shared<TObjectList<TObject*>>();
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        while (stepStatement(statement, operation)) {
            auto contact = std::make_unique<TSQLite_Contact>();
            readContact(statement, *contact);
            chatdb_rows::appendOwned(*contacts, std::move(contact));
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return contacts;
}

std::shared_ptr<TObjectList<TObject*>> TSQLite_ChatDB::select_Chats(int aServerId, int aOwnerId,
                                                                    int aArchived)
{
    static const std::string operation = "select_Chats";
    requireReady();
    // The last message of a chat is the one stored last (greatest id), not the one with the
    // latest send time; only received messages count as unread. Hidden messages take no part.
    prepareSlot(
        stmt_select_Chats_By_Id,
        "SELECT c.db_id, c.username, c.name, c.surname, c.email, c.sigla_h323, c.company, "
        "c.company_role, c.department, c.department_id, c.phone_office, c.phone_personal, c.image_uid, "
        "c.time_last_update, c.time_last_group_update, c.time_last_active, c.time_touch, "
        "c.time_until_muted, c.user_group, c.pref_pf, c.archived, c.eliminated, "
        "IFNULL(c.draft, '') as draft, m.sn, m.src_id, IFNULL(m.msg, '') as msg, m.kind, "
        "IFNULL(m.time_send, '') as time_send, m.msg_flag, m.msg_opt, IFNULL(m.tag, '') as tag, "
        "IFNULL(m.file_uid, '') as file_uid, mc.unread_cnt "
        "FROM t_contacts c "
        "LEFT JOIN (SELECT mi.server_id, mi.owner_id, mi.peer_id, mi.src_id, mi.msg, mi.kind, "
        "mi.time_send, mi.msg_flag, mi.msg_opt, mi.sn, mi.tag, mi.file_uid FROM t_msg mi "
        "WHERE mi.id IN (SELECT MAX(id) FROM t_msg WHERE (server_id = :server_id) "
        "AND (owner_id = :owner_id) AND ((msg_opt & 1) = 0) GROUP BY peer_id)) m "
        "ON c.server_id = m.server_id AND c.owner_id = m.owner_id AND c.db_id = m.peer_id "
        "LEFT JOIN (SELECT server_id, owner_id, peer_id, COUNT(*) AS unread_cnt FROM t_msg "
        "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (flag_read = 0) "
        "AND (src_id <> :owner_id) AND ((msg_opt & 1) = 0) GROUP BY peer_id) mc "
        "ON c.server_id = mc.server_id AND c.owner_id = mc.owner_id AND c.db_id = mc.peer_id "
        "WHERE (c.server_id = :server_id) AND (c.owner_id = :owner_id) AND (c.time_touch <> '') "
        "AND (c.archived = :archived) "
        "ORDER BY c.time_touch DESC, c.db_id DESC; ",
        operation);
    sqlite3_stmt* const statement = stmt_select_Chats_By_Id;
    auto chats = std::make_shared<TObjectList<TObject*>>();
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindInt(statement, ":archived", aArchived, operation);
        while (stepStatement(statement, operation)) {
            using chatdb_rows::text;
            auto chat = std::make_unique<TSQLite_Chat>();
            readContact(statement, *chat);
            chat->draft = text(statement, 22);
            // A chat without a visible message reads zeros and empty texts here.
            chat->sn = sqlite3_column_int(statement, 23);
            chat->src_id = sqlite3_column_int(statement, 24);
            chat->msg = text(statement, 25);
            chat->kind = sqlite3_column_int(statement, 26);
            chat->time_send = text(statement, 27);
            chat->msg_flag = sqlite3_column_int(statement, 28);
            chat->msg_opt = sqlite3_column_int(statement, 29);
            chat->tag = text(statement, 30);
            chat->file_uid = text(statement, 31);
            chat->unread_cnt = sqlite3_column_int(statement, 32);
            chatdb_rows::appendOwned(*chats, std::move(chat));
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return chats;
}

void TSQLite_ChatDB::update_Contacts_Flags(int aServerId, int aOwnerId,
                                           std::shared_ptr<TObjectList<TObject*>> aContacts)
{
    static const std::string operation = "update_Contacts_Flags";
    if (!aContacts || aContacts->Count() == 0)
        return;
    requireReady();
    prepareSlot(stmt_update_Contact_Flags,
                "UPDATE t_contacts SET time_last_active = :time_last_active, time_touch = :time_touch, "
                "time_until_muted = :time_until_muted, pref_pf = :pref_pf, archived = :archived, "
                "eliminated = :eliminated "
                "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (db_id = :db_id); ",
                operation);
    sqlite3_stmt* const statement = stmt_update_Contact_Flags;
    runInTransaction(
        operation,
        [&] {
            const int count = aContacts->Count();
            for (int index = 0; index < count; ++index) {
                // The callers pass contact records (chat records are ones); anything else is
                // skipped rather than read as a contact.
                const auto* contact = dynamic_cast<const TSQLite_Contact*>(aContacts->Get(index));
                if (!contact)
                    continue;
                bindText(statement, ":time_last_active", contact->time_last_active, operation);
                bindText(statement, ":time_touch", contact->time_touch, operation);
                bindText(statement, ":time_until_muted", contact->time_until_muted, operation);
                bindInt(statement, ":pref_pf", contact->pref_pf, operation);
                bindInt(statement, ":archived", contact->archived, operation);
                bindInt(statement, ":eliminated", contact->eliminated, operation);
                bindInt(statement, ":server_id", aServerId, operation);
                bindInt(statement, ":owner_id", aOwnerId, operation);
                bindInt(statement, ":db_id", contact->db_id, operation);
                while (stepStatement(statement, operation)) {
                }
                resetStatement(statement, operation);
            }
        },
        [&] { recoverStatement(statement, operation); });
}

void TSQLite_ChatDB::update_Msg_Draft(int aServerId, int aOwnerId, int aDbId, const std::string& aDraft)
{
    static const std::string operation = "update_Msg_Draft";
    requireReady();
    prepareSlot(stmt_update_Msg_Draft,
                "UPDATE t_contacts SET draft = :draft "
                "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (db_id = :db_id); ",
                operation, " UPDATE -> ");
    sqlite3_stmt* const statement = stmt_update_Msg_Draft;
    try {
        bindText(statement, ":draft", aDraft, operation);
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindInt(statement, ":db_id", aDbId, operation);
        while (stepStatement(statement, operation)) {
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
}
