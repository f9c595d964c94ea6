// Opening a chat of 100,000 stored messages in the main window through the model manager, until
// its newest page is shown and the send-time maps of the date scroller are filled, beside the
// same two storage reads (the newest page and every send time) made directly on the caller's
// thread. A 1 ms timer on the main thread measures its longest stall while the opening runs.
#include "managers/DBManager.h"
#include "managers/ModelManager.h"

#include "engine/TKELDAgentPrefPool.h"
#include "storage/TSQLite_ChatDB.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <stdexcept>

// Reaches the manager's private opening steps and makes an instance outside the singleton.
class ModelManagerTestAccess
{
public:
    static ModelManager* make(DBManager* aDB) { return new ModelManager(aDB, nullptr); }
    // This only starts the opening and reports no completion. The caller finds the end by polling
    // the list and positions() from the event loop.
    static void open(ModelManager& m, int aChat)
    {
        m.pendingChatOpens.insert(aChat, false);
        m.createMessageListForChat(aChat);
        emit m.loadChatFromDB(aChat);
    }
    // A chat without an entry yields a default value, so the count reads 0 and the lookup adds
    // nothing to the map.
    static int positions(const ModelManager& m, int aChat) { return m.messagePositions.value(aChat).size(); }
    static void forgetPositions(ModelManager& m) { m.messagePositions.clear(); }
};

namespace {

const std::string kServerId = "sys-bench";
const std::string kServerAddress = "keld.example";
const std::string kUser = "alice";
// The worker gets this token through FixedSecrets and the direct connection gets it as an
// argument. Both open the same database file, so the two must stay equal.
const std::string kToken(64, 'a');
constexpr int kOwner = 42;
constexpr int kPeer = 7;
constexpr int kMessages = 100000;

class FixedSecrets : public SecretStore
{
public:
    std::string loadSecret(const std::string& aKey) const override
    {
        return aKey == "cipher_token" ? kToken : std::string();
    }
    bool containsSecret(const std::string& aKey) const override { return aKey == "cipher_token"; }
};

class SignedInState : public StateManagerKeldInterface
{
public:
    SignedInState()
        : owner(std::make_shared<Contact>(kOwner, QStringLiteral("Alice"), QString(),
                                          QString::fromStdString(kUser), 1, false, QString(), QString(),
                                          false, false, 0, QString(), QString(), QString()))
    {
    }
    int personalDBID() const override { return kOwner; }
    Contact* currentUser() const override { return owner.get(); }
    QString currentUsername() const override { return owner->username(); }
    bool isEngineConnected() const override { return false; }
    bool isAppActiveAndChatViewVisible() const override { return true; }
    void sendSearchReqMessage(QString, int, int) override {}
    std::shared_ptr<Contact> owner;
};

// Blocks the caller until aCall has run on the worker's thread, which is why capturing it by
// reference is enough. Calling this from the worker's own thread would deadlock, and the thread's
// event loop must already be running.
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
        // QCoreApplication keeps references to argc and argv, so they need storage that outlives
        // the constructor.
        static int argc = 1;
        static char name[] = "managers_modelmanager_bench";
        static char* argv[] = {name, nullptr};
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        // Set before the application and the worker exist, so that data paths looked up later
        // through XDG_DATA_HOME fall inside the temporary folder.
        qputenv("XDG_DATA_HOME", folder.path().toUtf8());
        app = std::make_unique<QCoreApplication>(argc, argv);
        basePath = (folder.path() + "/user.sqlite").toStdString();
        ShellServices::setStateManager(&state);

        // Created without a parent, because Qt refuses to move an object with a parent to another
        // thread. The finished signal then deletes it.
        worker = new DBManager(std::make_shared<FixedSecrets>(), basePath);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();

        bool opened = false;
        // The direct connection runs the lambda inside the emit, so a result emitted during the
        // blocking call below is in the flag before that call returns.
        QObject::connect(
            worker, &DBManager::openDBResult, worker, [&opened](bool aOk) { opened = aOk; },
            Qt::DirectConnection);
        onWorker(worker, [](DBManager& w) {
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
            peer->SetNameUNI("Bob");
            pool->Add(peer);
            w.onInsertContactsInDB(pool);
            // Message i is sent i * 50 seconds after the start: the last one falls 5,000,000
            // seconds, about 57.9 days, after it. Starting 60 days back therefore keeps every send
            // time in the past.
            const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-60);
            for (int i = 1; i <= kMessages; ++i) {
                auto m = std::make_shared<TSQLite_Msg>();
                m->peer_id = kPeer;
                // Odd messages go from the peer to the owner and even ones back: number 1 is 7 to
                // 42, number 2 is 42 to 7. peer_id stays 7 in both directions, which keeps them in
                // one chat.
                m->src_id = i % 2 ? kPeer : kOwner;
                m->dst_id = i % 2 ? kOwner : kPeer;
                m->sn = i;
                m->parent_sn = -1;
                m->tag = "tag-" + std::to_string(i);
                m->msg = "message number " + std::to_string(i) + " with a line of ordinary chat text";
                m->time_send = start.addSecs(i * 50).toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
                m->msg_flag = 5;
                w.onInsertMessageInDB(m);
            }
            w.onLoadDataFromDB();
        });
        if (!opened)
            throw std::runtime_error("the worker did not open the chat database");
        // Made after the seeding, so signals emitted during the 100,000 inserts do not reach the
        // manager.
        manager = ModelManagerTestAccess::make(worker);
        QCoreApplication::processEvents();

        // A second connection to the file the worker has filled, used from the main thread; 0
        // means success.
        if (direct.openWithKeyStore(basePath, kServerAddress, kUser, kToken, true, "", false, false) != 0)
            throw std::runtime_error("the direct open failed");
        // The direct reads take the numeric row id, not the system id string.
        serverId = direct.select_Server_bySystemID(kServerId)->id;
    }

    ~Setup()
    {
        // The thread is stopped and waited for before the state manager is withdrawn, so no worker
        // code is still running at that point.
        direct.closeDB();
        thread.quit();
        thread.wait();
        ShellServices::setStateManager(nullptr);
    }

    // Members are destroyed in reverse order, so the folder, declared first, is removed only after
    // the database object, the thread and the application are gone.
    QTemporaryDir folder;
    std::unique_ptr<QCoreApplication> app;
    std::string basePath;
    SignedInState state;
    QThread thread;
    DBManager* worker = nullptr;
    ModelManager* manager = nullptr;
    TSQLite_ChatDB direct;
    int serverId = -1;
};

// Both cases share one seeded chat. The first call builds it before that case's timed loop begins,
// so seeding is not in the figures.
Setup& setup()
{
    static Setup instance;
    return instance;
}

// Runs aStep, then the event loop until aDone, with a 1 ms timer; the longest gap between two of
// its ticks beyond its period is the stall.
template <typename Step, typename Done> double runWithStallTimer(Step&& aStep, Done&& aDone)
{
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    // Gaps are recorded whole: ticks at 3 ms and 45 ms give 42 ms, and an idle loop still shows
    // about 1 ms. Completion is noticed only on a tick.
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (aDone())
            loop.quit();
    });
    clock.start();
    ticker.start();
    aStep();
    // No tick can fire while aStep holds the thread, so its duration is recorded by hand. Moving
    // last forward keeps the first tick from counting that time again.
    const qint64 afterStep = clock.nsecsElapsed();
    longest = std::max(longest, afterStep - last);
    last = afterStep;
    loop.exec();
    return static_cast<double>(longest) / 1e6;
}

void BM_OpenChatThroughManager(benchmark::State& state)
{
    Setup& s = setup();
    double longestStall = 0;
    for (auto _ : state) {
        // Without this, the 100,000 positions of the preceding iteration would already satisfy the
        // second half of the end condition.
        ModelManagerTestAccess::forgetPositions(*s.manager);
        const double stall =
            runWithStallTimer([&] { ModelManagerTestAccess::open(*s.manager, kPeer); },
                              [&] {
                                  // Both parts are required: the 50 rows of the newest page and a
                                  // position for every stored message, matching the two direct
                                  // reads.
                                  MessageList* list = s.manager->messages();
                                  return list && list->rowCount() == 50 &&
                                         ModelManagerTestAccess::positions(*s.manager, kPeer) == kMessages;
                              });
        longestStall = std::max(longestStall, stall);
    }
    state.counters["longest_stall_ms"] = longestStall;
}

void BM_OpenChatDirect(benchmark::State& state)
{
    Setup& s = setup();
    double longestStall = 0;
    for (auto _ : state) {
        bool done = false;
        const double stall = runWithStallTimer(
            [&] {
                auto page = s.direct.select_Msg_LastNMsgs(s.serverId, kOwner, kPeer, 50, 0);
                auto dates = s.direct.select_Msg_Date(s.serverId, kOwner, kPeer);
                // A short read is reported as an error instead of passing as a fast result. done
                // is set even then, so the event loop can still end.
                if (page->Count() != 50 || dates->Count() != kMessages)
                    state.SkipWithError("the reads did not hold the chat");
                benchmark::DoNotOptimize(page);
                benchmark::DoNotOptimize(dates);
                done = true;
            },
            [&] { return done; });
        longestStall = std::max(longestStall, stall);
    }
    state.counters["longest_stall_ms"] = longestStall;
}

} // namespace

// Wall-clock time is used because the main thread's CPU time would leave out work done on the
// worker's thread.
BENCHMARK(BM_OpenChatThroughManager)
    ->Name("modelmanager_open_chat_100k:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenChatDirect)
    ->Name("modelmanager_open_chat_100k:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
