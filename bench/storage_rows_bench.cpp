// Chat database rows: the account write and the server lookup of the chat database beside the
// same statement prepared once and run by hand on a raw SQLCipher connection, in the same run,
// each on an encrypted file of its own in a temporary folder.
#include "engine/TKELDAgentPref.h"
#include "keldmessages/ContactList.h"
#include "storage/TSQLite_ChatDB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// 64 hex digits, that is 32 bytes. The chat database creates the file with it and openRaw opens
// the file again with it, so both must use this one constant.
const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Parsed once per Database into the account that both the chat database and the raw statement
// write, so the two sides store the same values.
const std::string kAccountRecord = "7~zoe~Zoe~Unal~zoe@example.org~1~h323-zoe~Acme~Lead~Sales~0~0~"
                                   "Wm/Dqw==~w5xuYWw=~U2FsZXM=~+33 1~+33 6~4~img-7~6000000000~-1";

// Owns a fresh temporary folder and deletes it with its contents at the end, so each Database
// starts from an empty file.
class Folder
{
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "storage-bench-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the string's writable buffer;
        // pattern holds the real name only after this call.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() { fs::remove_all(path_); }
    std::string base() const { return (path_ / "user.sqlite").string(); }

private:
    fs::path path_;
};

void check(int aResult)
{
    if (aResult != SQLITE_OK && aResult != SQLITE_ROW && aResult != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errstr(aResult));
}

// A chat database with its server and account rows; the reference side opens the same kind of
// file again through a raw connection.
struct Database
{
    // The server row goes first because the account is stored under its id. All of this runs
    // before a benchmark's loop starts and is therefore not timed.
    Database()
    {
        db.openDatabase(folder.base(), kKey);
        serverId = db.ensure_Server("sys-1", "chat.example", "+00:00")->id;
        db.insert_Account(serverId, account);
    }

    // Gives the rows the constructor wrote to a raw connection, which the caller must close. The
    // chat database is closed first and must not be used afterwards through this object.
    sqlite3* openRaw()
    {
        db.closeDB();
        sqlite3* raw = nullptr;
        // The working file's name is the base name with a 4 added: user.sqlite becomes
        // user.sqlite4.
        check(sqlite3_open((folder.base() + "4").c_str(), &raw));
        const std::string keyText = "x'" + kKey + "'";
        check(sqlite3_key(raw, keyText.data(), static_cast<int>(keyText.size())));
        check(sqlite3_exec(raw, "PRAGMA cipher_compatibility = 4; PRAGMA foreign_keys = ON;", nullptr,
                           nullptr, nullptr));
        return raw;
    }

    // Declared before db so that it is destroyed after it: the folder is deleted only once the
    // database object is gone.
    Folder folder;
    TSQLite_ChatDB db;
    std::shared_ptr<TKELDAgentPref> account =
        std::make_shared<TKELDAgentPref>(msg_keld_agent_pref(kAccountRecord));
    int serverId = -1;
};

// The constructor of Database has already stored this account, so each iteration writes a row that
// exists, as the UPDATE of the reference does.
void BM_AccountUpdate(benchmark::State& aState)
{
    Database database;
    for (auto _ : aState)
        database.db.insert_Account(database.serverId, database.account);
}

void bindText(sqlite3_stmt* aStatement, const char* aName, const std::string& aValue)
{
    // The text is bound without a copy, so aValue must outlive the step. An unknown parameter name
    // gives index 0, which the bind refuses and check turns into an exception.
    check(sqlite3_bind_text(aStatement, sqlite3_bind_parameter_index(aStatement, aName), aValue.data(),
                            static_cast<int>(aValue.size()), SQLITE_STATIC));
}

void bindInt(sqlite3_stmt* aStatement, const char* aName, int aValue)
{
    check(sqlite3_bind_int(aStatement, sqlite3_bind_parameter_index(aStatement, aName), aValue));
}

// The same UPDATE, prepared once, bound by name from the record and stepped.
void BM_RawAccountUpdate(benchmark::State& aState)
{
    Database database;
    sqlite3* raw = database.openRaw();
    sqlite3_stmt* update = nullptr;
    // Prepared outside the loop, so parsing and planning the SQL are not part of the figure. The
    // length -1 makes SQLite read up to the terminating zero.
    check(sqlite3_prepare_v2(raw,
                             "UPDATE t_account SET username = :username, name = :name, surname = :surname, "
                             "email = :email, sigla_h323 = :sigla_h323, company = :company, company_role = "
                             ":company_role, department = :department, department_id = :department_id, "
                             "phone_office = :phone_office, phone_personal = :phone_personal, image_uid = "
                             ":image_uid WHERE server_id = :server_id AND db_id = :db_id; ",
                             -1, &update, nullptr));
    const TKELDAgentPref& account = *database.account;
    for (auto _ : aState) {
        // The getters are called inside the loop so that reading the record is timed too. The
        // named strings are also needed for lifetime: the binds keep pointers into them until the
        // bindings are cleared at the end of the iteration.
        const std::string username = account.GetUser(), name = account.GetNameUNI(),
                          surname = account.GetSurnameUNI(), email = account.GetMail(),
                          sigla = account.GetSiglaH323(), company = account.GetUserCompany(),
                          role = account.GetUserCompanyRole(),
                          department = account.GetUserDepartmentNameUNI(), office = account.GetUserTelUff(),
                          personal = account.GetUserTelPer(), image = account.GetImageID();
        bindInt(update, ":server_id", database.serverId);
        bindInt(update, ":db_id", account.GetDbId());
        bindText(update, ":username", username);
        bindText(update, ":name", name);
        bindText(update, ":surname", surname);
        bindText(update, ":email", email);
        bindText(update, ":sigla_h323", sigla);
        bindText(update, ":company", company);
        bindText(update, ":company_role", role);
        bindText(update, ":department", department);
        bindInt(update, ":department_id", account.GetUserDepartmentId());
        bindText(update, ":phone_office", office);
        bindText(update, ":phone_personal", personal);
        bindText(update, ":image_uid", image);
        check(sqlite3_step(update));
        // Without the reset the binds of the next iteration would fail with SQLITE_MISUSE.
        check(sqlite3_reset(update));
        check(sqlite3_clear_bindings(update));
        benchmark::DoNotOptimize(sqlite3_changes(raw));
    }
    // Finalized before the connection is closed; sqlite3_close_v2 would otherwise keep the
    // connection open until its last statement is gone.
    sqlite3_finalize(update);
    sqlite3_close_v2(raw);
}

// Looks up the server row that the constructor of Database wrote, so the search finds a match.
void BM_ServerLookup(benchmark::State& aState)
{
    Database database;
    for (auto _ : aState)
        benchmark::DoNotOptimize(database.db.select_Server_bySystemID("sys-1"));
}

void BM_RawServerLookup(benchmark::State& aState)
{
    Database database;
    sqlite3* raw = database.openRaw();
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(raw,
                             "SELECT id, system_id, address, tz FROM t_server WHERE system_id = :system_id; ",
                             -1, &select, nullptr));
    const std::string systemId = "sys-1";
    for (auto _ : aState) {
        bindText(select, ":system_id", systemId);
        std::shared_ptr<TSQLite_Server> found;
        // Runs to the end of the result; if several rows matched, the last would stay in found,
        // and with none it stays null. A failing step ends the loop too, and its error then comes
        // back from sqlite3_reset, where check throws it.
        while (sqlite3_step(select) == SQLITE_ROW) {
            auto server = std::make_shared<TSQLite_Server>();
            server->id = sqlite3_column_int(select, 0);
            // SQLite returns text as unsigned char, hence the casts. The pointers are valid only
            // until the next step or reset, so the fields are filled before either.
            server->system_id = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
            server->address = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
            server->tz = reinterpret_cast<const char*>(sqlite3_column_text(select, 3));
            found = std::move(server);
        }
        check(sqlite3_reset(select));
        check(sqlite3_clear_bindings(select));
        benchmark::DoNotOptimize(found);
    }
    sqlite3_finalize(select);
    sqlite3_close_v2(raw);
}

} // namespace

// The part before the colon pairs a measurement with its reference; both names of a pair must keep
// it equal.
BENCHMARK(BM_AccountUpdate)->Name("chatdb_account_update:ours");
BENCHMARK(BM_RawAccountUpdate)->Name("chatdb_account_update:reference");
BENCHMARK(BM_ServerLookup)->Name("chatdb_server_lookup:ours");
BENCHMARK(BM_RawServerLookup)->Name("chatdb_server_lookup:reference");

BENCHMARK_MAIN();
