// The legacy import of a generated previous-client folder of 100,000 messages (200 contacts, 20
// groups with 50 named senders each, 10 of them none of the contacts, every tenth message an
// attachment behind its separator).
//
// legacy_import_messages_100k: the importer's message step (as the import runs it, after the
//   server, account and contact steps) beside a plain copy of the same rows into the same schema
//   (full-text table and triggers included): one SELECT, one prepared INSERT with the columns
//   bound as read, one transaction. Both also report peak_bytes, the most heap (C++ and SQLite's
//   own) in use above the level at the step's start.
// legacy_import_whole_100k: the whole import (migrateAll) beside the same work by the plainest
//   means: the key read from a copy of the key file, the database copied and converted, the
//   schema, the plain copy of the four tables, and the token added to the key store.
#include "migration/WindowsDbMigrator.h"
#include "migration/fixtures/LegacyFolderGenerator.h"
#include "storage/KeyStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// --- Heap use -------------------------------------------------------------------------------------

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted_allocation(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    const std::size_t now = live_bytes.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return block;
}

void counted_release(void* block) noexcept
{
    if (block != nullptr) {
        live_bytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
        std::free(block);
    }
}

// The most heap (C++ allocations and SQLite's own) in use during a measured part, above the level
// at which the meter was made: made before a side opens anything, started when the measured part
// starts, so that a side whose connections were opened before the measured part counts their
// memory too.
class PeakMeter
{
public:
    PeakMeter() : mStart(live_bytes.load())
    {
        sqlite3_int64 highwater = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &mSqliteStart, &highwater, 0);
        start();
    }
    void start()
    {
        peak_bytes.store(live_bytes.load());
        sqlite3_int64 current = 0;
        sqlite3_int64 highwater = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highwater, 1);
    }
    std::size_t peak() const
    {
        sqlite3_int64 current = 0;
        sqlite3_int64 highwater = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highwater, 0);
        const std::size_t cxx = peak_bytes.load() > mStart ? peak_bytes.load() - mStart : 0;
        return cxx + static_cast<std::size_t>(std::max<sqlite3_int64>(0, highwater - mSqliteStart));
    }

private:
    std::size_t mStart;
    sqlite3_int64 mSqliteStart = 0;
};

} // namespace

void* operator new(std::size_t size)
{
    return counted_allocation(size);
}
void* operator new[](std::size_t size)
{
    return counted_allocation(size);
}
void operator delete(void* block) noexcept
{
    counted_release(block);
}
void operator delete[](void* block) noexcept
{
    counted_release(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    counted_release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    counted_release(block);
}

namespace {

// --- The folder ----------------------------------------------------------------------------------

void check(int aCode, sqlite3* aDb, const char* aWhat)
{
    if (aCode != SQLITE_OK && aCode != SQLITE_ROW && aCode != SQLITE_DONE)
        throw std::runtime_error(std::string(aWhat) + ": " +
                                 (aDb ? sqlite3_errmsg(aDb) : sqlite3_errstr(aCode)));
}

void exec(sqlite3* aDb, const std::string& aSql)
{
    check(sqlite3_exec(aDb, aSql.c_str(), nullptr, nullptr, nullptr), aDb, aSql.c_str());
}

std::string rawKeyText(const std::string& aHexKey)
{
    std::string text = "x'";
    for (const char c : aHexKey)
        text += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    return text + "'";
}

// One generated folder for the whole run, in a private temporary folder.
struct Fixture
{
    Fixture()
    {
        char pattern[] = "/tmp/legacy-import-bench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        root = pattern;
        // The data-protection stand-in keeps its user key here, not in the user's own folder.
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        from = (root / "Talvoro" / "Meetvane").string();
        spec.messages = 100000;
        spec.contacts = 200;
        spec.groups = 20;
        spec.namedSenders = 50;
        spec.unknownSenders = 10;
        spec.attachmentEvery = 10;
        written = legacyfixture::writeFolder(from, account, spec, key);
        work = root / "work";
        fs::create_directories(work);
        // The importer reads a converted copy; the message step's runs share one.
        converted = (work / "converted.sqlite").string();
        fs::copy_file(from + "/user_zev.sqlite", converted);
        sqlite3* db = nullptr;
        check(sqlite3_open(converted.c_str(), &db), db, "open");
        check(sqlite3_key(db, key.data(), static_cast<int>(key.size())), db, "key");
        exec(db, "PRAGMA cipher_migrate;");
        sqlite3_close(db);
        // The schema's statements as the importer writes them, for the reference to replay.
        {
            WindowsDbMigrator migrator({}, &legacyfixture::unprotect);
            const std::string probe = (work / "schema.sqlite").string();
            if (migrator.open(key, {converted, probe}) != 0)
                throw std::runtime_error("no schema probe");
            migrator.create_tables_in_transaction();
        }
        sqlite3* probe = nullptr;
        check(sqlite3_open((work / "schema.sqlite").c_str(), &probe), probe, "open");
        const std::string raw = rawKeyText(key);
        check(sqlite3_key(probe, raw.data(), static_cast<int>(raw.size())), probe, "key");
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(probe,
                                 "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE "
                                 "'t_msg_fts5_%' ORDER BY rowid;",
                                 -1, &statement, nullptr),
              probe, "schema");
        schema = "BEGIN;";
        while (sqlite3_step(statement) == SQLITE_ROW)
            schema += std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) + ";";
        schema += "INSERT INTO t_db_info (db_ver) VALUES (15); COMMIT;";
        sqlite3_finalize(statement);
        sqlite3_close(probe);
    }
    ~Fixture()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    fs::path work;
    std::string from;
    std::string converted;
    std::string key;
    std::string schema;
    legacyfixture::Account account;
    legacyfixture::FolderSpec spec;
    legacyfixture::Written written;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The plug-in's secure storage with its cipher token already stored, as after a first run.
MigrationSecrets storedToken()
{
    static const std::string token(64, 'c');
    return {[](const std::string&) { return true; }, [](const std::string&) { return token; },
            [](const std::string&, const std::string&) { return true; }};
}

int countOf(sqlite3* aDb, const char* aSql)
{
    sqlite3_stmt* statement = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(aDb, aSql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

int messagesIn(const std::string& aNewDb)
{
    sqlite3* db = nullptr;
    sqlite3_open(aNewDb.c_str(), &db);
    const std::string raw = rawKeyText(fixture().key);
    sqlite3_key(db, raw.data(), static_cast<int>(raw.size()));
    const int count = countOf(db, "SELECT count(*) FROM t_msg_fts5_docsize;");
    sqlite3_close(db);
    return count;
}

// The plain copy of one table: the SELECT's columns bound as read to the prepared INSERT.
void plainCopy(sqlite3* aOld, sqlite3* aNew, const char* aSelect, const char* aInsert,
               const std::vector<int>& aConstants = {})
{
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(aOld, aSelect, -1, &select, nullptr), aOld, aSelect);
    check(sqlite3_prepare_v2(aNew, aInsert, -1, &insert, nullptr), aNew, aInsert);
    const int columns = sqlite3_column_count(select);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        int parameter = 1;
        for (const int constant : aConstants)
            sqlite3_bind_int(insert, parameter++, constant);
        for (int column = 0; column < columns; ++column)
            sqlite3_bind_value(insert, parameter++, sqlite3_column_value(select, column));
        check(sqlite3_step(insert), aNew, aInsert);
        sqlite3_reset(insert);
    }
    check(rc, aOld, aSelect);
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
}

const char* const kMessageSelect =
    "SELECT peer_id, sn, src_id, dst_id, parent_id, tag, msg, kind, time_send, time_deliv, time_read, "
    "msg_flag, "
    "geopos_lat, geopos_long, geopos_elev, geopos_poslink, geopos_thumb, vcard_body, file_name, file_uid, "
    "file_size, file_thumb, file_upDate, file_downDate, msg_opt, msg_flag & 4 FROM t_msg;";
const char* const kMessageInsert =
    "INSERT INTO t_msg (server_id, owner_id, peer_id, sn, src_id, dst_id, parent_sn, tag, msg, kind, "
    "time_send, "
    "time_deliv, time_read, msg_flag, geopos_lat, geopos_long, geopos_elev, geopos_poslink, geopos_thumb, "
    "vcard_body, file_name, file_uid, file_size, file_thumb, file_upDate, file_downDate, msg_opt, flag_read) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

void plainMessageCopy(sqlite3* aOld, sqlite3* aNew)
{
    exec(aNew, "BEGIN;");
    // The one server and account of the folder: their new ids are constants of the copy.
    plainCopy(aOld, aNew, kMessageSelect, kMessageInsert, {1, fixture().account.ownerDbId});
    exec(aNew, "COMMIT;");
}

void report(benchmark::State& aState, std::size_t aPeak)
{
    aState.counters["peak_bytes"] = static_cast<double>(aPeak);
    aState.SetItemsProcessed(aState.iterations() * fixture().spec.messages);
}

// A new database with the schema and the server, account and contact steps done, as the
// importer leaves it before its message step.
std::unique_ptr<WindowsDbMigrator> beforeMessageStep(const std::string& aNewDb)
{
    fs::remove(aNewDb);
    auto migrator = std::make_unique<WindowsDbMigrator>(storedToken(), &legacyfixture::unprotect);
    if (migrator->open(fixture().key, {fixture().converted, aNewDb}) != 0)
        throw std::runtime_error("open");
    migrator->create_tables_in_transaction();
    migrator->beginTables(fixture().from);
    for (int step = 0; step < 3; ++step)
        migrator->migrate(step);
    return migrator;
}

void BM_ImportMessages(benchmark::State& aState)
{
    const std::string newDb = (fixture().work / "messages.sqlite4").string();
    std::size_t peak = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        PeakMeter meter;
        auto migrator = beforeMessageStep(newDb);
        meter.start();
        aState.ResumeTiming();
        migrator->migrate(3);
        peak = meter.peak();
        aState.PauseTiming();
        migrator.reset();
        if (messagesIn(newDb) != fixture().written.messages)
            aState.SkipWithError("messages lost");
        aState.ResumeTiming();
    }
    report(aState, peak);
}

void BM_PlainMessageCopy(benchmark::State& aState)
{
    const std::string newDb = (fixture().work / "messages.sqlite4").string();
    std::size_t peak = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        PeakMeter meter;
        beforeMessageStep(newDb).reset();
        sqlite3* oldDb = nullptr;
        sqlite3* db = nullptr;
        sqlite3_open(fixture().converted.c_str(), &oldDb);
        sqlite3_key(oldDb, fixture().key.data(), static_cast<int>(fixture().key.size()));
        sqlite3_open(newDb.c_str(), &db);
        const std::string raw = rawKeyText(fixture().key);
        sqlite3_key(db, raw.data(), static_cast<int>(raw.size()));
        exec(db, "PRAGMA foreign_keys = ON;");
        meter.start();
        aState.ResumeTiming();
        plainMessageCopy(oldDb, db);
        peak = meter.peak();
        aState.PauseTiming();
        sqlite3_close(db);
        sqlite3_close(oldDb);
        if (messagesIn(newDb) != fixture().written.messages)
            aState.SkipWithError("messages lost");
        aState.ResumeTiming();
    }
    report(aState, peak);
}

void BM_ImportWhole(benchmark::State& aState)
{
    const fs::path to = fixture().work / "whole";
    std::size_t peak = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        fs::remove_all(to);
        WindowsDbMigrator migrator(storedToken(), &legacyfixture::unprotect);
        int finished = 0;
        QObject::connect(&migrator, &DbMigrator::migrateFinished, [&finished] { ++finished; });
        aState.ResumeTiming();
        const PeakMeter meter;
        migrator.migrateAll(fixture().from, to.string());
        peak = meter.peak();
        aState.PauseTiming();
        if (finished != 1 || messagesIn((to / "user.sqlite4").string()) != fixture().written.messages)
            aState.SkipWithError("import incomplete");
        aState.ResumeTiming();
    }
    report(aState, peak);
}

void BM_PlainWhole(benchmark::State& aState)
{
    const fs::path to = fixture().work / "plain";
    const legacyfixture::Account& account = fixture().account;
    const std::string token(64, 'c');
    std::size_t peak = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        fs::remove_all(to);
        aState.ResumeTiming();
        const PeakMeter meter;
        fs::create_directories(to);
        const std::string keyStore = (to / "user.sqlite4_encrypt").string();
        const std::string oldCopy = (to / "old.sqlite").string();
        const std::string newDb = (to / "user.sqlite4").string();
        fs::copy_file(fixture().from + "/cipher.sqlite", keyStore);
        std::string key;
        keyStoreInit(keyStore.c_str());
        keyStoreLogin(account.server, account.user, false, account.password, false, std::string(),
                      std::string(), false);
        keyStoreGetDbPassword(account.password, key);
        keyStoreClear();
        fs::copy_file(fixture().from + "/user_zev.sqlite", oldCopy);

        sqlite3* oldDb = nullptr;
        sqlite3_open(oldCopy.c_str(), &oldDb);
        sqlite3_key(oldDb, key.data(), static_cast<int>(key.size()));
        exec(oldDb, "PRAGMA cipher_migrate;");
        sqlite3_close(oldDb);
        sqlite3_open(oldCopy.c_str(), &oldDb);
        sqlite3_key(oldDb, key.data(), static_cast<int>(key.size()));
        sqlite3* db = nullptr;
        sqlite3_open(newDb.c_str(), &db);
        const std::string raw = rawKeyText(key);
        sqlite3_key(db, raw.data(), static_cast<int>(raw.size()));
        exec(db, "PRAGMA foreign_keys = ON;");
        exec(db, fixture().schema);
        exec(db, "BEGIN;");
        plainCopy(oldDb, db, "SELECT id, system_id, server_name, server_tz FROM t_server;",
                  "INSERT INTO t_server (id, system_id, address, tz) VALUES (?, ?, ?, ?);");
        exec(db, "COMMIT; BEGIN;");
        plainCopy(
            oldDb, db,
            "SELECT id, server_id, dbid, username, name, surname, email, sigla_h323, company, company_role, "
            "department, department_id, phone_office, phone_personal, image_uid FROM t_account;",
            "INSERT INTO t_account (id, server_id, db_id, username, name, surname, email, sigla_h323, "
            "company, company_role, department, department_id, phone_office, phone_personal, image_uid) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
        exec(db, "COMMIT; BEGIN;");
        plainCopy(
            oldDb, db,
            "SELECT id, dbid, username, name, surname, email, sigla_h323, company, company_role, "
            "department, department_id, phone_office, phone_personal, image_uid, time_until_muted, "
            "user_group, prefpf, archived, blocked, eliminated, draft FROM t_contacts;",
            "INSERT INTO t_contacts (server_id, owner_id, id, db_id, username, name, surname, email, "
            "sigla_h323, company, company_role, department, department_id, phone_office, phone_personal, "
            "image_uid, time_until_muted, user_group, pref_pf, archived, blocked, eliminated, draft) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
            {1, account.ownerDbId});
        exec(db, "COMMIT;");
        plainMessageCopy(oldDb, db);
        sqlite3_close(db);
        sqlite3_close(oldDb);
        fs::remove(oldCopy);
        keyStoreInit(keyStore.c_str());
        keyStoreLogin(account.server, account.user, true, token, false, account.password, std::string(),
                      true);
        keyStoreClear();
        peak = meter.peak();
        aState.PauseTiming();
        if (messagesIn(newDb) != fixture().written.messages)
            aState.SkipWithError("messages lost");
        aState.ResumeTiming();
    }
    report(aState, peak);
}

} // namespace

// Each side's runs last many seconds on a shared machine: the repetitions of the four cases are
// interleaved in random order, so that a change of load falls on both sides alike.
BENCHMARK(BM_ImportMessages)->Name("legacy_import_messages_100k:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMessageCopy)->Name("legacy_import_messages_100k:reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWhole)->Name("legacy_import_whole_100k:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWhole)->Name("legacy_import_whole_100k:reference")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    static char interleaved[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleaved);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
