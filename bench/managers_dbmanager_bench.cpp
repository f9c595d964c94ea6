// A chat's first page of 50 messages through the database worker (the request queued to its
// thread, the answer received on the caller's thread) beside the same read made directly on a
// chat database opened on the caller's thread. The difference is the cost of crossing threads
// twice and of the queued signal's copies.
#include "managers/DBManager.h"

#include "engine/TKELDAgentPrefPool.h"
#include "storage/TSQLite_ChatDB.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace {

const std::string kServerId = "sys-bench";
const std::string kServerAddress = "keld.example";
const std::string kUser = "alice";
const std::string kToken(64, 'a');
constexpr int kOwner = 42;
constexpr int kPeer = 7;
constexpr int kMessages = 500;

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
            auto peer = std::make_shared<TKELDAgentPref>();
            peer->SetDbId(kPeer);
            peer->SetUser("bob");
            pool->Add(peer);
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

        // The reference opens the same file under the same key, after the worker is idle.
        if (direct.openWithKeyStore(basePath, kServerAddress, kUser, kToken, true, "", false, false) != 0)
            throw std::runtime_error("the direct open failed");
        serverId = direct.select_Server_bySystemID(kServerId)->id;
    }

    ~Setup()
    {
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

} // namespace

BENCHMARK(BM_ChatPageThroughWorker)
    ->Name("dbmanager_chat_page_50:ours")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_ChatPageDirect)
    ->Name("dbmanager_chat_page_50:reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_MAIN();
