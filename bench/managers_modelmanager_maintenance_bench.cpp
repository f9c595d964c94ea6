// Two model-manager paths beside the bare work they wrap, measured in the same run:
// - merging a group's 1,000 members (none of them in the contact list) and opening their list,
//   each iteration for a group new to the manager, against a fresh ContactList given the same
//   1,000 contacts by setContacts, converted from the same member records inside the timed loop
//   (both sides convert every member and fill a new list once). Ours keeps what the manager
//   keeps (every group's list, its contacts and its sorted view, whose row count the case
//   reads), and the reference keeps every list it made until the process ends, as ours does; the
//   sorted view orders its rows when a view first reads one, which neither side does here. The
//   groups reach the manager as a group sync does, all of the user's groups in one list: a list
//   of the next 1,000 groups (with every earlier one) is given, outside the timed part, whenever
//   the groups known so far are used up, and the database worker has stored it before the timing
//   goes on. (A list of one group before each iteration, as this case gave before, retired every
//   other group and rebuilt the forward targets over all the chats each time, and the merge
//   timed after it grew slower with every group; in a session the groups come in one sync);
// - one message search over 100,000 messages of a chat, from the expiry of the typing pause to
//   the hit counter on the main thread, against the chat database's search call alone, made on
//   the database thread.
#include "managers/DBManager.h"
#include "managers/ModelManager.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "models/ModelConverter.h"
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_Record.h"

#include "base/TStringList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

// Reaches the debounce step, so that the fixed typing pause is not part of the figure.
class ModelManagerTestAccess
{
public:
    static void executeSearch(ModelManager& aManager, int aChat) { aManager.executeSearch(aChat); }
};

namespace {

const std::string kServerId = "sys-bench";
const std::string kServerAddress = "keld.example";
const std::string kUser = "alice";
const std::string kToken(64, 'a');
constexpr int kOwner = 42;
constexpr int kPeer = 7;
constexpr int kGroup = 900;
constexpr int kMembers = 1000;
constexpr int kGroupsPerSync = 1000;
constexpr int kMessages = 100000;
constexpr int kHitEvery = 1000;

class FixedSecrets : public SecretStore
{
public:
    std::string loadSecret(const std::string& aKey) const override
    {
        return aKey == "cipher_token" ? kToken : std::string();
    }
    bool containsSecret(const std::string& aKey) const override { return aKey == "cipher_token"; }
};

class BenchWorker : public DBManager
{
public:
    using DBManager::chatDatabase;
    using DBManager::DBManager;
};

class OwnerState : public StateManagerKeldInterface
{
public:
    OwnerState() { owner.setDBID(kOwner); }
    int personalDBID() const override { return kOwner; }
    Contact* currentUser() const override { return const_cast<Contact*>(&owner); }
    QString currentUsername() const override { return QString::fromStdString(kUser); }
    bool isEngineConnected() const override { return false; }
    bool isAppActiveAndChatViewVisible() const override { return false; }
    void sendSearchReqMessage(QString, int, int) override {}
    Contact owner;
};

template <typename F> void onWorker(DBManager* aWorker, F&& aCall)
{
    QMetaObject::invokeMethod(
        aWorker, [aWorker, &aCall] { aCall(*static_cast<BenchWorker*>(aWorker)); },
        Qt::BlockingQueuedConnection);
}

std::shared_ptr<TKELDAgentPref> agent(int aId, bool aGroup)
{
    auto record = std::make_shared<TKELDAgentPref>();
    record->SetDbId(aId);
    record->SetUser("user" + std::to_string(aId));
    record->SetNameUNI("Name " + std::to_string(aId));
    record->SetUserGroup(aGroup ? 1 : 0);
    return record;
}

struct Setup
{
    Setup()
    {
        spdlog::set_level(std::getenv("BENCH_LOG") ? spdlog::level::debug : spdlog::level::off);
        static int argc = 1;
        static char name[] = "managers_modelmanager_maintenance_bench";
        static char* argv[] = {name, nullptr};
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
        app = std::make_unique<QCoreApplication>(argc, argv);
        basePath = (folder.path() + "/user.sqlite").toStdString();
        ShellServices::setStateManager(&state);

        worker = new BenchWorker(std::make_shared<FixedSecrets>(), basePath);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();

        onWorker(worker, [this](BenchWorker& w) {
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
            pool->Add(agent(kPeer, false));
            w.onInsertContactsInDB(pool);

            TSQLite_ChatDB* db = w.chatDatabase();
            if (!db)
                return;
            serverId = db->select_Server_bySystemID(kServerId)->id;
            const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-200);
            db->execSQL("BEGIN TRANSACTION;", "bench");
            for (int i = 1; i <= kMessages; ++i) {
                auto m = std::make_shared<TSQLite_Msg>();
                m->server_id = serverId;
                m->owner_id = kOwner;
                m->peer_id = kPeer;
                m->src_id = i % 2 ? kPeer : kOwner;
                m->dst_id = i % 2 ? kOwner : kPeer;
                m->sn = i;
                m->parent_sn = -1;
                m->tag = "tag-" + std::to_string(i);
                m->msg = "message number " + std::to_string(i) +
                         (i % kHitEvery == 0 ? " about the quarterly budget" : " with ordinary chat text");
                m->time_send = start.addSecs(i * 60).toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
                m->msg_flag = 1;
                db->insert_Msg(m);
            }
            db->execSQL("COMMIT TRANSACTION;", "bench");
        });
        if (serverId < 0)
            throw std::runtime_error("the worker did not open the chat database");

        ModelManager::init(worker, nullptr);
        manager = ModelManager::getInstance();
        manager->updateGroupContacts([] {
            auto pool = std::make_shared<TKELDAgentPrefPool>();
            pool->Add(agent(kGroup, true));
            return pool;
        }());

        members = std::make_shared<TSharedObjectList>();
        members->Add(agent(kOwner, false));
        for (int i = 1; i < kMembers; ++i)
            members->Add(agent(10000 + i, false));
    }

    ~Setup()
    {
        thread.quit();
        thread.wait();
        ShellServices::setStateManager(nullptr);
    }

    QTemporaryDir folder;
    std::unique_ptr<QCoreApplication> app;
    std::string basePath;
    OwnerState state;
    QThread thread;
    BenchWorker* worker = nullptr;
    ModelManager* manager = nullptr;
    int serverId = -1;
    std::shared_ptr<TSharedObjectList> members;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

// The user's groups as a group sync lists them: every group from kGroup to aLast.
std::shared_ptr<TKELDAgentPrefPool> groupsUpTo(int aLast)
{
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    for (int group = kGroup; group <= aLast; ++group)
        pool->Add(agent(group, true));
    return pool;
}

void BM_GroupMembers(benchmark::State& aState)
{
    Setup& s = setup();
    static int nextGroup = kGroup + 1;
    static int lastKnownGroup = kGroup;
    for (auto _ : aState) {
        // A group whose members the manager has not met: they are a first merge, not an update.
        const int group = nextGroup++;
        if (group > lastKnownGroup) {
            aState.PauseTiming();
            lastKnownGroup += kGroupsPerSync;
            s.manager->updateGroupContacts(groupsUpTo(lastKnownGroup));
            onWorker(s.worker, [](BenchWorker&) {});
            aState.ResumeTiming();
        }
        s.manager->updateChatGroupMembers(group, s.members);
        ContactProxyList* list = s.manager->groupChatMembers(group);
        if (!list || list->rowCount() != kMembers)
            aState.SkipWithError("the member list did not hold every member");
    }
}

void BM_ContactListSetContacts(benchmark::State& aState)
{
    Setup& s = setup();
    // Every list made is kept, as the manager keeps every group's: a list dropped at the end of
    // its iteration would hand its memory to the next one, which a holder of the groups cannot.
    static std::vector<std::unique_ptr<ContactList>> kept;
    for (auto _ : aState) {
        QList<std::shared_ptr<Contact>> contacts;
        contacts.reserve(s.members->Count());
        for (const std::shared_ptr<TObject>& member : s.members->FItems)
            contacts.append(
                ModelConverter::agentPrefToContact(std::dynamic_pointer_cast<TKELDAgentPref>(member)));
        auto& list = kept.emplace_back(std::make_unique<ContactList>(kGroup, nullptr));
        list->setContacts(contacts);
        if (list->rowCount() != kMembers)
            aState.SkipWithError("the list did not hold every contact");
    }
}

void BM_SearchToCounter(benchmark::State& aState)
{
    Setup& s = setup();
    QEventLoop loop;
    int total = -1;
    QObject receiver;
    QObject::connect(s.manager, &ModelManager::searchNumberChanged, &receiver, [&](int, int, int aTotal) {
        total = aTotal;
        loop.quit();
    });
    for (auto _ : aState) {
        total = -1;
        s.manager->search(QStringLiteral("quarterly budget"), kPeer);
        const auto start = std::chrono::steady_clock::now();
        ModelManagerTestAccess::executeSearch(*s.manager, kPeer);
        loop.exec();
        aState.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The range around the newest hit, asked for after the counter, is read before the next
        // search starts.
        onWorker(s.worker, [](BenchWorker&) {});
        QCoreApplication::processEvents();
        if (total != kMessages / kHitEvery)
            aState.SkipWithError("unexpected number of hits");
    }
}

void BM_StorageSearch(benchmark::State& aState)
{
    Setup& s = setup();
    const auto keywords = std::make_shared<TStringList>();
    keywords->Add("quarterly budget");
    for (auto _ : aState) {
        double seconds = 0;
        int count = -1;
        onWorker(s.worker, [&](BenchWorker& w) {
            const auto start = std::chrono::steady_clock::now();
            auto found = w.chatDatabase()->select_Msg_SearchWithPeer(s.serverId, kOwner, kPeer, keywords);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            count = found ? found->Count() : -1;
        });
        aState.SetIterationTime(seconds);
        if (count != kMessages / kHitEvery)
            aState.SkipWithError("unexpected number of hits");
    }
}

} // namespace

BENCHMARK(BM_GroupMembers)->Name("modelmanager_group_members_1000:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContactListSetContacts)
    ->Name("modelmanager_group_members_1000:reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchToCounter)
    ->Name("modelmanager_search_100k:ours")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_StorageSearch)
    ->Name("modelmanager_search_100k:reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

BENCHMARK_MAIN();
