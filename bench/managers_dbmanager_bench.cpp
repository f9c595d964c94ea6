// A chat's first page of 50 messages through the database worker (the request queued to its
// thread, the answer received on the caller's thread) beside the same read made directly on a
// chat database opened on the caller's thread. The difference is the cost of crossing threads
// twice and of the queued signal's copies.
//
// A backlog of 10,000 received messages stored through the worker as the model manager sends
// them (one queued insert request each, then a request that reads the chat, whose answer ends
// the figure) beside the same rows stored by hand through the same upsert on a raw SQLCipher
// connection in one transaction: the plainest way of storing them.
#include "managers/DBManager.h"

#include "engine/TKELDAgentPrefPool.h"
#include "storage/TSQLite_ChatDB.h"
#include "storage_raw_messages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

const std::string kServerId = "sys-bench";
const std::string kServerAddress = "keld.example";
const std::string kUser = "alice";
const std::string kToken(64, 'a');
constexpr int kOwner = 42;
constexpr int kPeer = 7;
constexpr int kMessages = 500;
constexpr int kBacklogPeer = 8;
constexpr int kBacklog = 10000;
const std::string kReferenceKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The messages of one backlog, fresh tags for every round so that each is a new row.
std::vector<std::shared_ptr<TSQLite_Msg>> backlog(int aRound, int aServerId)
{
    std::vector<std::shared_ptr<TSQLite_Msg>> messages;
    messages.reserve(kBacklog);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
    for (int i = 0; i < kBacklog; ++i) {
        auto m = std::make_shared<TSQLite_Msg>();
        m->server_id = aServerId;
        m->owner_id = kOwner;
        m->peer_id = kBacklogPeer;
        m->src_id = kBacklogPeer;
        m->dst_id = kOwner;
        m->sn = aRound * kBacklog + i + 1;
        m->parent_sn = 0;
        m->tag = "backlog-" + std::to_string(aRound) + "-" + std::to_string(i);
        m->msg = "backlog message " + std::to_string(i) + " with a line of ordinary chat text";
        m->time_send = start.addMSecs(m->sn).toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
        m->time_deliv = m->time_send;
        m->time_read = m->time_send;
        m->msg_flag = 1;
        m->file_size = "0";
        messages.push_back(std::move(m));
    }
    return messages;
}

class FixedSecrets : public SecretStore
{
public:
    std::string loadSecret(const std::string& aKey) const override
    {
        return aKey == "cipher_token" ? kToken : std::string();
    }
    bool containsSecret(const std::string& aKey) const override { return aKey == "cipher_token"; }
};

// Runs on the database thread and waits for it: the worker is then idle.
template <typename F> void onWorker(DBManager* aWorker, F&& aCall)
{
    QMetaObject::invokeMethod(
        aWorker, [aWorker, &aCall] { aCall(*aWorker); }, Qt::BlockingQueuedConnection);
}

struct Setup
{
    Setup()
    {
        spdlog::set_level(std::getenv("BENCH_LOG") ? spdlog::level::debug : spdlog::level::off);
        static int argc = 1;
        static char name[] = "managers_dbmanager_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        basePath = (folder.path() + "/user.sqlite").toStdString();

        worker = new DBManager(std::make_shared<FixedSecrets>(), basePath);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();

        bool opened = false;
        QObject::connect(
            worker, &DBManager::openDBResult, worker, [&opened](bool aOk) { opened = aOk; },
            Qt::DirectConnection);
        onWorker(worker, [](DBManager& w) {
            // The first sign-in on a device, as the state manager sends it.
            w.onLogin(kServerAddress, kUser, "bench password");
            w.onOwnerChanged(kOwner, kUser);
            w.onUpdateCredentialsAfterLogin(kToken);
            w.onServerChanged(QString::fromStdString(kServerId), QString::fromStdString(kServerAddress),
                              "+00:00");
            w.onOpen(true);
            w.onServerChanged(QString::fromStdString(kServerId), QString::fromStdString(kServerAddress),
                              "+00:00");
            auto account = std::make_shared<TKELDAgentPref>();
            account->SetDbId(kOwner);
            account->SetUser(kUser);
            w.onUpdateAccount(account);
            auto pool = std::make_shared<TKELDAgentPrefPool>();
            for (const auto& [id, name] : {std::pair{kPeer, "bob"}, std::pair{kBacklogPeer, "carol"}}) {
                auto peer = std::make_shared<TKELDAgentPref>();
                peer->SetDbId(id);
                peer->SetUser(name);
                pool->Add(peer);
            }
            w.onInsertContactsInDB(pool);
            const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
            for (int i = 1; i <= kMessages; ++i) {
                auto m = std::make_shared<TSQLite_Msg>();
                m->peer_id = kPeer;
                m->src_id = i % 2 ? kPeer : kOwner;
                m->dst_id = i % 2 ? kOwner : kPeer;
                m->sn = i;
                m->parent_sn = 0;
                m->tag = "tag-" + std::to_string(i);
                m->msg = "message number " + std::to_string(i) + " with a line of ordinary chat text";
                m->time_send = start.addSecs(i).toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
                m->msg_flag = 1;
                w.onInsertMessageInDB(m);
            }
        });
        if (!opened)
            throw std::runtime_error("the worker did not open the chat database");
        // The inserts above are written by a call the worker queued behind them.
        onWorker(worker, [](DBManager&) {});

        // The reference opens the same file under the same key, after the worker is idle.
        if (direct.openWithKeyStore(basePath, kServerAddress, kUser, kToken, true, "", false, false) != 0)
            throw std::runtime_error("the direct open failed");
        serverId = direct.select_Server_bySystemID(kServerId)->id;

        // The reference's file: the same schema, server, account and contact, its own key.
        referenceBase = (folder.path() + "/reference/user.sqlite").toStdString();
        QDir().mkpath(folder.path() + "/reference");
        {
            TSQLite_ChatDB made;
            if (made.openDatabase(referenceBase, kReferenceKey) != 0)
                throw std::runtime_error("the reference file did not open");
            referenceServerId = made.ensure_Server(kServerId, kServerAddress, "+00:00")->id;
            auto account = std::make_shared<TKELDAgentPref>();
            account->SetDbId(kOwner);
            account->SetUser(kUser);
            made.insert_Account(referenceServerId, account);
            auto pool = std::make_shared<TKELDAgentPrefPool>();
            auto peer = std::make_shared<TKELDAgentPref>();
            peer->SetDbId(kBacklogPeer);
            peer->SetUser("carol");
            pool->Add(peer);
            made.insert_Contacts(referenceServerId, kOwner, pool);
        }
        raw = raw_messages::openRaw(referenceBase + "4", kReferenceKey);
    }

    ~Setup()
    {
        sqlite3_close_v2(raw);
        direct.closeDB();
        thread.quit();
        thread.wait();
    }

    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir folder;
    std::string basePath;
    QThread thread;
    DBManager* worker = nullptr;
    TSQLite_ChatDB direct;
    int serverId = -1;
    std::string referenceBase;
    int referenceServerId = -1;
    sqlite3* raw = nullptr;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_ChatPageThroughWorker(benchmark::State& state)
{
    Setup& s = setup();
    QEventLoop loop;
    int received = 0;
    QObject receiver;
    QObject::connect(s.worker, &DBManager::chatLoadedFromDB, &receiver,
                     [&](int, std::shared_ptr<TObjectList<TObject*>> aMessages) {
                         received = aMessages ? aMessages->Count() : -1;
                         loop.quit();
                     });
    for (auto _ : state) {
        DBManager* worker = s.worker;
        QMetaObject::invokeMethod(
            worker, [worker] { worker->onLoadChatFromDB(kPeer); }, Qt::QueuedConnection);
        loop.exec();
        if (received != 50)
            state.SkipWithError("the page did not hold 50 messages");
    }
}

void BM_ChatPageDirect(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        auto page = s.direct.select_Msg_LastNMsgs(s.serverId, kOwner, kPeer, 50, 0);
        if (page->Count() != 50)
            state.SkipWithError("the page did not hold 50 messages");
        benchmark::DoNotOptimize(page);
    }
}

void BM_BacklogThroughWorker(benchmark::State& state)
{
    Setup& s = setup();
    QEventLoop loop;
    int received = -1;
    QObject receiver;
    QObject::connect(s.worker, &DBManager::messagesLoadedFromDB, &receiver,
                     [&](int, std::shared_ptr<TObjectList<TObject*>> aMessages) {
                         received = aMessages ? aMessages->Count() : -1;
                         loop.quit();
                     });
    // (Counted across the case's repetitions: each round's messages are new to the database.)
    static int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto messages = backlog(round++, s.serverId);
        state.ResumeTiming();
        DBManager* worker = s.worker;
        for (const auto& message : messages)
            QMetaObject::invokeMethod(
                worker, [worker, message] { worker->onInsertMessageInDB(message); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            worker, [worker] { worker->onLoadMessagesFromDB(kBacklogPeer, 1, 0); }, Qt::QueuedConnection);
        loop.exec();
        if (received != 1)
            state.SkipWithError("the backlog was not stored");
    }
    state.SetItemsProcessed(state.iterations() * kBacklog);
}

void BM_BacklogRawInsert(benchmark::State& state)
{
    Setup& s = setup();
    sqlite3_stmt* upsert = nullptr;
    raw_messages::check(sqlite3_prepare_v2(s.raw, raw_messages::kUpsert, -1, &upsert, nullptr), s.raw);
    // (Counted across the case's repetitions: each round's messages are new to the database.)
    static int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto messages = backlog(round++, s.referenceServerId);
        state.ResumeTiming();
        raw_messages::check(sqlite3_exec(s.raw, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr), s.raw);
        for (const auto& message : messages)
            raw_messages::upsert(s.raw, upsert, *message);
        raw_messages::check(sqlite3_exec(s.raw, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr), s.raw);
    }
    sqlite3_finalize(upsert);
    state.SetItemsProcessed(state.iterations() * kBacklog);
}

} // namespace

BENCHMARK(BM_ChatPageThroughWorker)
    ->Name("dbmanager_chat_page_50:ours")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_ChatPageDirect)
    ->Name("dbmanager_chat_page_50:reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK(BM_BacklogThroughWorker)
    ->Name("dbmanager_backlog_10000:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_BacklogRawInsert)
    ->Name("dbmanager_backlog_10000:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

BENCHMARK_MAIN();
