// Chat database messages: storing 100000 messages through insert_Msg, a full-text search over
// 100000 messages of one chat, and reading a chat list of 1000 chats, each beside the same
// statement prepared and run by hand on a raw SQLCipher connection, in the same run, on
// encrypted files in a temporary folder.
//
// A jump into the same 100000-message chat, to its newest message and to one at its start: the
// bounded window the message list asks for (the hit, a page of newer messages, the 20 before
// it), beside the same rows read by hand through the sequence-number index.
//
// The inserts of both sides run inside one transaction (ours opened with execSQL around the
// operation, which has none of its own), so that the figure is the statement work and not one
// file sync per message. The search reports its median latency per call as the counter
// "median_us" beside the mean time.
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "storage/TSQLite_ChatDB.h"
#include "storage_raw_messages.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using raw_messages::bindInt;
using raw_messages::bindText;
using raw_messages::check;

// Both sides share this key: the database is created under it through openDatabase and opened
// again under it by openRaw, so the two uses must stay equal.
const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr int kOwner = 7;
// Keep this a multiple of 100: textOf marks every 100th message, and both search benchmarks expect
// exactly kMessages / 100 hits, here 1000.
constexpr int kMessages = 100000;
constexpr int kChats = 1000;
constexpr int kMessagesPerChat = 10;
// Also the id of the first contact: Database numbers contacts upward from here and messagesFor
// addresses them by the same offset.
constexpr int kSearchPeer = 10;

// Owns one temporary directory for its lifetime. Copying is disabled because two owners would both
// delete the same directory.
class Folder
{
public:
    Folder()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and path_ can be taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "storage-messages-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() { fs::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // A base path, not the file the raw side opens: openRaw appends "4" to it.
    std::string base() const { return (path_ / "user.sqlite").string(); }

private:
    fs::path path_;
};

// Turns a count of seconds into a timestamp. Months are cut to 28 days so that each date exists,
// and the zero-padded fields make text order equal time order for the range used here. Second
// 99999 gives "2026-01-02 03:46:39.000".
std::string timeAt(int aSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "2026-%02d-%02d %02d:%02d:%02d.000", 1 + aSecond / (28 * 86400) % 12,
                  1 + aSecond / 86400 % 28, aSecond / 3600 % 24, aSecond / 60 % 60, aSecond % 60);
    return text;
}

// A text of a few words from a small vocabulary; every 100th message speaks of the budget.
std::string textOf(int aIndex)
{
    // The step of 5 shares no factor with the 12 words, so the six words of one text all differ.
    // Index 0 picks entries 0, 5, 10, 3, 8 and 1: "meeting project numbers lunch slides tomorrow".
    // No entry starts with "budget", otherwise the expected number of search hits would be wrong.
    static const char* const words[] = {"meeting", "tomorrow", "report", "lunch",  "call",    "project",
                                        "review",  "draft",    "slides", "agenda", "numbers", "later"};
    std::string text;
    for (int word = 0; word < 6; ++word) {
        if (!text.empty())
            text += ' ';
        text += words[(aIndex * 7 + word * 5) % 12];
    }
    if (aIndex % 100 == 0)
        text += " budget";
    return text;
}

// Builds one message purely from its index, so both sides of a comparison store identical rows.
// Even indexes go from the owner to the peer, odd ones the other way.
std::shared_ptr<TSQLite_Msg> messageOf(int aServer, int aPeer, int aIndex)
{
    auto msg = std::make_shared<TSQLite_Msg>();
    msg->server_id = aServer;
    msg->owner_id = kOwner;
    msg->peer_id = aPeer;
    msg->src_id = aIndex % 2 ? aPeer : kOwner;
    msg->dst_id = aIndex % 2 ? kOwner : aPeer;
    // With a single peer this numbers the chat 1 to kMessages without gaps, which jumpHit and
    // jumpRows rely on. With several peers the numbers within one chat have gaps.
    msg->sn = aIndex + 1;
    // Counting from a twelve-digit number keeps the last group at twelve digits for every index,
    // so the tags are unique and all of the same length.
    msg->tag = "00000000-0000-4000-8000-" + std::to_string(100000000000 + aIndex);
    msg->msg = textOf(aIndex);
    msg->time_send = timeAt(aIndex);
    msg->time_deliv = msg->time_send;
    msg->time_read = msg->time_send;
    msg->msg_flag = aIndex % 3 ? 7 : 3;
    msg->file_size = "0";
    return msg;
}

// A chat database with its server, the owner's account and aContacts persons (ids from 10).
struct Database
{
    // Leaves the database open with its people in place but no messages. Contacts get the ids 10
    // to 10 + aContacts - 1, clear of the owner's 7, and messagesFor must be given the same number
    // of peers for each message to have its contact.
    explicit Database(int aContacts)
    {
        db.openDatabase(folder.base(), kKey);
        // The id given here is kept because each message and each query has to carry it.
        serverId = db.ensure_Server("sys-1", "chat.example", "+00:00")->id;
        auto owner = std::make_shared<TKELDAgentPref>();
        owner->SetDbId(kOwner);
        owner->SetUser("owner");
        db.insert_Account(serverId, owner);
        auto pool = std::make_shared<TKELDAgentPrefPool>();
        for (int contact = 0; contact < aContacts; ++contact) {
            auto person = std::make_shared<TKELDAgentPref>();
            person->SetDbId(kSearchPeer + contact);
            person->SetUser("user" + std::to_string(contact));
            pool->Add(person);
        }
        db.insert_Contacts(serverId, kOwner, pool);
    }

    // With the chat database's page cache (16 MiB), so that the figure compares the statement work.
    sqlite3* openRaw()
    {
        // The caller owns the returned handle and closes it before this Database goes away, since
        // the folder is deleted with it.
        sqlite3* raw = raw_messages::openRaw(folder.base() + "4", kKey);
        // A negative cache_size is a size in KiB; a positive one would be a number of pages.
        check(sqlite3_exec(raw, "PRAGMA cache_size = -16384;", nullptr, nullptr, nullptr), raw);
        return raw;
    }

    void insertAll(const std::vector<std::shared_ptr<TSQLite_Msg>>& aMessages)
    {
        // One transaction brackets the whole list, so another connection sees these rows only
        // after the COMMIT. The call must not be made with a transaction already open, as SQLite
        // does not nest BEGIN.
        db.execSQL("BEGIN TRANSACTION;", "bench");
        for (const auto& msg : aMessages)
            db.insert_Msg(msg);
        db.execSQL("COMMIT TRANSACTION;", "bench");
    }

    // Declared before db on purpose: members are destroyed in reverse order, so the database
    // object goes first and its directory is removed afterwards.
    Folder folder;
    TSQLite_ChatDB db;
    int serverId = -1;
};

// Deals the messages out to the peers in turn; aPeers must be at least 1. With 100 peers, index
// 123 goes to contact 23, id 33. For an even number of peers above one, the index and the contact
// share parity, so a given chat holds messages from one sender only: the owner in even contacts,
// the peer in odd ones.
std::vector<std::shared_ptr<TSQLite_Msg>> messagesFor(int aServer, int aPeers, int aCount)
{
    std::vector<std::shared_ptr<TSQLite_Msg>> messages;
    messages.reserve(static_cast<std::size_t>(aCount));
    for (int index = 0; index < aCount; ++index)
        messages.push_back(messageOf(aServer, kSearchPeer + index % aPeers, index));
    return messages;
}

// Copies the column, because SQLite's pointer is valid only until the next step, reset or
// finalize. NULL becomes an empty string. The text is fetched before its byte count so that the
// count refers to the UTF-8 form.
std::string text(sqlite3_stmt* aStatement, int aColumn)
{
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(aStatement, aColumn));
    return value ? std::string(value, static_cast<std::size_t>(sqlite3_column_bytes(aStatement, aColumn)))
                 : std::string();
}

// --- Inserting 100000 messages ---------------------------------------------------------------------

constexpr int kInsertPeers = 100;

// Each iteration fills a new database, as a second pass over the same one would meet rows that
// already exist. Building the people and the message objects happens with the timer paused.
void BM_InsertMessages(benchmark::State& aState)
{
    for (auto _ : aState) {
        aState.PauseTiming();
        auto database = std::make_unique<Database>(kInsertPeers);
        const auto messages = messagesFor(database->serverId, kInsertPeers, kMessages);
        aState.ResumeTiming();
        database->insertAll(messages);
        aState.PauseTiming();
        // Destroyed while the timer is paused, so closing the database and deleting its folder
        // stay out of the figure.
        database.reset();
        aState.ResumeTiming();
    }
    // Lets the library report messages per second: 2 iterations count as 200000 items.
    aState.SetItemsProcessed(aState.iterations() * kMessages);
}

// The same rows through the same statement, prepared once, in one transaction.
void BM_RawInsertMessages(benchmark::State& aState)
{
    for (auto _ : aState) {
        aState.PauseTiming();
        auto database = std::make_unique<Database>(kInsertPeers);
        const auto messages = messagesFor(database->serverId, kInsertPeers, kMessages);
        // The tables and contacts are already written, so the connection is given up here and the
        // raw one works on the file alone. The Database object has to live on, because it owns the
        // folder.
        database->db.closeDB();
        sqlite3* raw = database->openRaw();
        aState.ResumeTiming();
        // Preparing and finalizing the statement lie inside the timed part, but over 100000 rows
        // they happen once.
        sqlite3_stmt* upsert = nullptr;
        check(sqlite3_prepare_v2(raw, raw_messages::kUpsert, -1, &upsert, nullptr), raw);
        check(sqlite3_exec(raw, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr));
        for (const auto& record : messages)
            raw_messages::upsert(raw, upsert, *record);
        check(sqlite3_exec(raw, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr));
        sqlite3_finalize(upsert);
        aState.PauseTiming();
        // Close the raw handle first; the reset on the next line deletes the directory that holds
        // its file.
        sqlite3_close_v2(raw);
        database.reset();
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * kMessages);
}

// --- Searching 100000 messages ---------------------------------------------------------------------

// One file of 100000 messages in one chat, built once and shared by both sides.
Database& searchDatabase()
{
    // Destroyed at exit, which removes its folder.
    static const std::unique_ptr<Database> database = [] {
        // Runs on the first call only, so whichever benchmark comes first pays for it, before its
        // timed loop. With one contact, all messages land in the chat of kSearchPeer.
        auto made = std::make_unique<Database>(1);
        made->insertAll(messagesFor(made->serverId, 1, kMessages));
        // Closed so that each benchmark opens a connection of its own; afterwards the object
        // serves for its folder and server id.
        made->db.closeDB();
        return made;
    }();
    return *database;
}

// Reorders the samples it is given, and sets no counter when there are none.
void reportMedian(benchmark::State& aState, std::vector<double>& aMicros)
{
    if (aMicros.empty())
        return;
    // nth_element places just the middle value, without a full sort. For an even count this is the
    // upper of the two middle values: with 4 samples, the third smallest.
    std::nth_element(aMicros.begin(), aMicros.begin() + static_cast<long>(aMicros.size() / 2), aMicros.end());
    aState.counters["median_us"] = aMicros[aMicros.size() / 2];
}

// Times each call by hand, so the check of the result and the release of the found list are not
// measured. The connection is opened before the loop and kept, so later iterations find its page
// cache warm.
void BM_SearchMessages(benchmark::State& aState)
{
    Database& database = searchDatabase();
    TSQLite_ChatDB db;
    db.openDatabase(database.folder.base(), kKey);
    const auto keywords = std::make_shared<TStringList>(std::vector<std::string>{"budget"});
    std::vector<double> micros;
    for (auto _ : aState) {
        const auto start = std::chrono::steady_clock::now();
        auto found = db.select_Msg_SearchWithPeer(database.serverId, kOwner, kSearchPeer, keywords);
        // In seconds, the unit SetIterationTime expects; the samples for the median are scaled to
        // microseconds.
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A wrong count stops the run, so that a fast but incomplete search cannot pass as a good
        // figure.
        if (found->Count() != kMessages / 100)
            throw std::runtime_error("unexpected search result");
        benchmark::DoNotOptimize(found);
        aState.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
    }
    reportMedian(aState, micros);
}

// The order of the selected columns is a contract with readMessage, which reads them by position 0
// to 26. BM_RawJumpWindow also cuts this text at " FROM t_msg m", so that spelling must stay. The
// full-text table is joined by rowid to the message id, and rows with the lowest bit of msg_opt
// set are left out.
const char* const kSearch =
    "SELECT m.owner_id, m.peer_id, m.sn, m.src_id, m.dst_id, m.parent_sn, m.tag, m.msg, m.kind, m.time_send, "
    "m.time_deliv, m.time_read, m.msg_flag, m.server_id, m.geopos_lat, m.geopos_long, m.geopos_elev, "
    "m.geopos_poslink, m.geopos_thumb, m.vcard_body, m.file_name, m.file_uid, m.file_size, m.file_thumb, "
    "m.file_upDate, m.file_downDate, m.msg_opt FROM t_msg m INNER JOIN t_msg_fts5 fts ON fts.rowid = m.id "
    "WHERE (fts.server_id = :server_id) AND (fts.owner_id = :owner_id) AND (fts.peer_id = :peer_id) "
    "AND ((m.msg_opt & 1) = 0) AND ((m.kind = 0) OR (m.kind = 4)) AND (t_msg_fts5 MATCH :keyword) "
    "ORDER BY m.time_send ASC, m.sn ASC; ";

// Needs a statement that has just returned SQLITE_ROW and whose columns are those of kSearch. A
// new object is allocated per row, and the callers add it to their result list.
TSQLite_Msg* readMessage(sqlite3_stmt* aStatement)
{
    auto* msg = new TSQLite_Msg();
    msg->owner_id = sqlite3_column_int(aStatement, 0);
    msg->peer_id = sqlite3_column_int(aStatement, 1);
    msg->sn = sqlite3_column_int(aStatement, 2);
    msg->src_id = sqlite3_column_int(aStatement, 3);
    msg->dst_id = sqlite3_column_int(aStatement, 4);
    msg->parent_sn = sqlite3_column_int(aStatement, 5);
    msg->tag = text(aStatement, 6);
    msg->msg = text(aStatement, 7);
    msg->kind = sqlite3_column_int(aStatement, 8);
    msg->time_send = text(aStatement, 9);
    msg->time_deliv = text(aStatement, 10);
    msg->time_read = text(aStatement, 11);
    msg->msg_flag = sqlite3_column_int(aStatement, 12);
    msg->server_id = sqlite3_column_int(aStatement, 13);
    msg->geopos_lat = text(aStatement, 14);
    msg->geopos_long = text(aStatement, 15);
    msg->geopos_elev = text(aStatement, 16);
    msg->geopos_poslink = text(aStatement, 17);
    msg->geopos_thumb = text(aStatement, 18);
    msg->vcard_body = text(aStatement, 19);
    msg->file_name = text(aStatement, 20);
    msg->file_uid = text(aStatement, 21);
    msg->file_size = text(aStatement, 22);
    msg->file_thumb = text(aStatement, 23);
    msg->file_upDate = text(aStatement, 24);
    msg->file_downDate = text(aStatement, 25);
    msg->msg_opt = sqlite3_column_int(aStatement, 26);
    return msg;
}

// The same statement prepared for each call, with the bare expression, rows read into records.
void BM_RawSearchMessages(benchmark::State& aState)
{
    Database& database = searchDatabase();
    sqlite3* raw = database.openRaw();
    const std::string keyword = "budget*";
    std::vector<double> micros;
    for (auto _ : aState) {
        const auto start = std::chrono::steady_clock::now();
        auto found = std::make_shared<TObjectList<TObject*>>();
        sqlite3_stmt* search = nullptr;
        check(sqlite3_prepare_v2(raw, kSearch, -1, &search, nullptr), raw);
        bindInt(search, ":server_id", database.serverId);
        bindInt(search, ":owner_id", kOwner);
        bindInt(search, ":peer_id", kSearchPeer);
        bindText(search, ":keyword", keyword);
        while (sqlite3_step(search) == SQLITE_ROW)
            found->Add(readMessage(search));
        // The loop above ends on an error as well as on the last row; sqlite3_finalize returns the
        // error of the last step, so this check is where a failed search shows up.
        check(sqlite3_finalize(search));
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (found->Count() != kMessages / 100)
            throw std::runtime_error("unexpected search result");
        benchmark::DoNotOptimize(found);
        aState.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
    }
    reportMedian(aState, micros);
    // What the warm page cache holds after the searches (both sides use the same bound).
    int cacheUsed = 0;
    int highwater = 0;
    // The value comes back in bytes and is divided by 1048576 for MiB. The final 0 asks SQLite not
    // to reset its high-water mark.
    sqlite3_db_status(raw, SQLITE_DBSTATUS_CACHE_USED, &cacheUsed, &highwater, 0);
    aState.counters["cache_MiB"] = cacheUsed / 1048576.0;
    sqlite3_close_v2(raw);
}

// --- Jumping to a message of a 100000-message chat ---------------------------------------------

constexpr int kJumpOlder = 20;
// Counts the hit itself, unlike kJumpOlder; hence the - 1 wherever an upper bound is worked out
// from it.
constexpr int kJumpNewer = 51; // the hit and a page of 50 newer messages, as the worker reads

// The hit of each case: the newest message, and the first one with 20 before it.
int jumpHit(const benchmark::State& aState)
{
    // The newest message has sequence number 100000. The other case is 21, the lowest number with
    // a full 20 messages before it.
    return aState.range(0) == 0 ? kMessages : kJumpOlder + 1;
}

// The number of rows a window must hold, clipped to the ends of the chat. Hit 100000 spans 99980
// to 100000, which is 21 rows; hit 21 spans 1 to 71, which is 71 rows.
int jumpRows(int aHit)
{
    return std::min(aHit + kJumpNewer - 1, kMessages) - std::max(aHit - kJumpOlder, 1) + 1;
}

void BM_JumpWindow(benchmark::State& aState)
{
    Database& database = searchDatabase();
    TSQLite_ChatDB db;
    db.openDatabase(database.folder.base(), kKey);
    const int hit = jumpHit(aState);
    for (auto _ : aState) {
        auto window =
            db.select_Msg_AroundSN(database.serverId, kOwner, kSearchPeer, hit, kJumpNewer, kJumpOlder);
        // Checked inside the measured loop, on both sides alike; its cost is one count and a
        // comparison.
        if (window->Count() != jumpRows(hit))
            throw std::runtime_error("unexpected window");
        benchmark::DoNotOptimize(window);
    }
}

void BM_RawJumpWindow(benchmark::State& aState)
{
    Database& database = searchDatabase();
    sqlite3* raw = database.openRaw();
    // Reuses the column list of kSearch so that readMessage fits these rows too. INDEXED BY makes
    // the prepare fail if that index cannot be used, so the reference cannot quietly turn into a
    // table scan.
    const std::string sql = std::string(kSearch).substr(0, std::string(kSearch).find(" FROM t_msg m")) +
                            " FROM t_msg m INDEXED BY IX_t_msg_sn WHERE m.server_id = :server_id AND "
                            "m.owner_id = :owner_id AND m.peer_id = :peer_id AND (m.msg_opt & 1) = 0 AND "
                            "m.sn >= :low AND "
                            "m.sn <= :high ORDER BY m.sn DESC;";
    sqlite3_stmt* window = nullptr;
    check(sqlite3_prepare_v2(raw, sql.c_str(), -1, &window, nullptr), raw);
    const int hit = jumpHit(aState);
    for (auto _ : aState) {
        auto found = std::make_shared<TObjectList<TObject*>>();
        bindInt(window, ":server_id", database.serverId);
        bindInt(window, ":owner_id", kOwner);
        bindInt(window, ":peer_id", kSearchPeer);
        bindInt(window, ":low", hit - kJumpOlder);
        // Near the end of the chat this lies past the last message, for hit 100000 at 100050; the
        // range then simply matches fewer rows, as jumpRows expects.
        bindInt(window, ":high", hit + kJumpNewer - 1);
        while (sqlite3_step(window) == SQLITE_ROW)
            found->Add(readMessage(window));
        // A statement must be reset before new values can be bound for the next round. The call
        // also returns the error of a failed step, which the loop above does not tell apart from
        // the end of the rows.
        check(sqlite3_reset(window));
        if (found->Count() != jumpRows(hit))
            throw std::runtime_error("unexpected window");
        benchmark::DoNotOptimize(found);
    }
    sqlite3_finalize(window);
    sqlite3_close_v2(raw);
}

// --- Reading the chat list of 1000 chats -----------------------------------------------------------

Database& chatListDatabase()
{
    static const std::unique_ptr<Database> database = [] {
        auto made = std::make_unique<Database>(kChats);
        // 10000 messages dealt over 1000 contacts give each chat 10, and contact 0 gets indexes 0,
        // 1000 and so on up to 9000.
        made->insertAll(messagesFor(made->serverId, kChats, kChats * kMessagesPerChat));
        made->db.closeDB();
        return made;
    }();
    return *database;
}

// The connection stays open across iterations, while the list is read and its records are built
// anew in each one.
void BM_ChatList(benchmark::State& aState)
{
    Database& database = chatListDatabase();
    TSQLite_ChatDB db;
    db.openDatabase(database.folder.base(), kKey);
    for (auto _ : aState) {
        auto chats = db.select_Chats(database.serverId, kOwner, 0);
        if (chats->Count() != kChats)
            throw std::runtime_error("unexpected chat list");
        benchmark::DoNotOptimize(chats);
    }
}

// BM_RawChatList reads these columns by position 0 to 32, so both must change together. The last
// message of a chat is the one with the highest row id, not the latest time or sequence number.
// The left joins keep chats that have no message or no unread one, and contacts with an empty
// time_touch are dropped.
const char* const kChatList =
    "SELECT c.db_id, c.username, c.name, c.surname, c.email, c.sigla_h323, c.company, c.company_role, "
    "c.department, c.department_id, c.phone_office, c.phone_personal, c.image_uid, c.time_last_update, "
    "c.time_last_group_update, c.time_last_active, c.time_touch, c.time_until_muted, c.user_group, "
    "c.pref_pf, "
    "c.archived, c.eliminated, IFNULL(c.draft, '') as draft, m.sn, m.src_id, IFNULL(m.msg, '') as msg, "
    "m.kind, "
    "IFNULL(m.time_send, '') as time_send, m.msg_flag, m.msg_opt, IFNULL(m.tag, '') as tag, "
    "IFNULL(m.file_uid, '') as file_uid, mc.unread_cnt FROM t_contacts c "
    "LEFT JOIN (SELECT mi.server_id, mi.owner_id, mi.peer_id, mi.src_id, mi.msg, mi.kind, mi.time_send, "
    "mi.msg_flag, mi.msg_opt, mi.sn, mi.tag, mi.file_uid FROM t_msg mi WHERE mi.id IN (SELECT MAX(id) FROM "
    "t_msg "
    "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND ((msg_opt & 1) = 0) GROUP BY peer_id)) m "
    "ON c.server_id = m.server_id AND c.owner_id = m.owner_id AND c.db_id = m.peer_id "
    "LEFT JOIN (SELECT server_id, owner_id, peer_id, COUNT(*) AS unread_cnt FROM t_msg WHERE (server_id = "
    ":server_id) AND (owner_id = :owner_id) AND (flag_read = 0) AND (src_id <> :owner_id) AND ((msg_opt & 1) "
    "= 0) "
    "GROUP BY peer_id) mc ON c.server_id = mc.server_id AND c.owner_id = mc.owner_id AND c.db_id = "
    "mc.peer_id "
    "WHERE (c.server_id = :server_id) AND (c.owner_id = :owner_id) AND (c.time_touch <> '') AND (c.archived "
    "= "
    ":archived) ORDER BY c.time_touch DESC, c.db_id DESC; ";

// The same statement prepared once, rows read into chat records.
void BM_RawChatList(benchmark::State& aState)
{
    Database& database = chatListDatabase();
    sqlite3* raw = database.openRaw();
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(raw, kChatList, -1, &select, nullptr), raw);
    for (auto _ : aState) {
        auto chats = std::make_shared<TObjectList<TObject*>>();
        // The name occurs several times in the statement but is one parameter to SQLite, so a
        // single bind serves the outer query and both subqueries.
        bindInt(select, ":server_id", database.serverId);
        bindInt(select, ":owner_id", kOwner);
        bindInt(select, ":archived", 0);
        while (sqlite3_step(select) == SQLITE_ROW) {
            auto* chat = new TSQLite_Chat();
            chat->db_id = sqlite3_column_int(select, 0);
            chat->username = text(select, 1);
            chat->name = text(select, 2);
            chat->surname = text(select, 3);
            chat->email = text(select, 4);
            chat->sigla_h323 = text(select, 5);
            chat->company = text(select, 6);
            chat->company_role = text(select, 7);
            chat->department = text(select, 8);
            chat->department_id = sqlite3_column_int(select, 9);
            chat->phone_office = text(select, 10);
            chat->phone_personal = text(select, 11);
            chat->image_uid = text(select, 12);
            chat->time_last_update = sqlite3_column_int64(select, 13);
            chat->time_last_group_update = sqlite3_column_int64(select, 14);
            chat->time_last_active = text(select, 15);
            chat->time_touch = text(select, 16);
            chat->time_until_muted = text(select, 17);
            chat->user_group = sqlite3_column_int(select, 18);
            chat->pref_pf = sqlite3_column_int(select, 19);
            chat->archived = sqlite3_column_int(select, 20);
            chat->eliminated = sqlite3_column_int(select, 21);
            chat->draft = text(select, 22);
            chat->sn = sqlite3_column_int(select, 23);
            chat->src_id = sqlite3_column_int(select, 24);
            chat->msg = text(select, 25);
            chat->kind = sqlite3_column_int(select, 26);
            chat->time_send = text(select, 27);
            chat->msg_flag = sqlite3_column_int(select, 28);
            chat->msg_opt = sqlite3_column_int(select, 29);
            chat->tag = text(select, 30);
            chat->file_uid = text(select, 31);
            // NULL when the join finds no unread message, and sqlite3_column_int turns that into
            // 0. This is the case for every even contact here, whose messages all come from the
            // owner.
            chat->unread_cnt = sqlite3_column_int(select, 32);
            chats->Add(chat);
        }
        check(sqlite3_reset(select));
        // Resetting keeps the bound values, so they are cleared separately; the next iteration
        // binds all three again.
        check(sqlite3_clear_bindings(select));
        // Also confirms that each contact has a non-empty time_touch, since the statement would
        // leave out the others.
        if (chats->Count() != kChats)
            throw std::runtime_error("unexpected chat list");
        benchmark::DoNotOptimize(chats);
    }
    sqlite3_finalize(select);
    sqlite3_close_v2(raw);
}

} // namespace

// No iteration count is fixed, so the library chooses it and may call the function more than once.
BENCHMARK(BM_InsertMessages)->Name("chatdb_insert_100k_msgs:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsertMessages)->Name("chatdb_insert_100k_msgs:reference")->Unit(benchmark::kMillisecond);
// UseManualTime makes the library take the durations handed to SetIterationTime, which therefore
// has to be called in each iteration.
BENCHMARK(BM_SearchMessages)
    ->Name("chatdb_search_100k_msgs:ours")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_RawSearchMessages)
    ->Name("chatdb_search_100k_msgs:reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
// Argument 0: a jump to the newest message; 1: to one at the start of the chat.
BENCHMARK(BM_JumpWindow)
    ->Name("chatdb_jump_window_100k_msgs:ours")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
// Takes the same arguments as its counterpart, so the two can be compared case by case.
BENCHMARK(BM_RawJumpWindow)
    ->Name("chatdb_jump_window_100k_msgs:reference")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatList)->Name("chatdb_chat_list_1000:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawChatList)->Name("chatdb_chat_list_1000:reference")->Unit(benchmark::kMicrosecond);

// The shared databases are built on first use, so a run filtered to the chat list never creates
// the 100000-message one.
BENCHMARK_MAIN();
