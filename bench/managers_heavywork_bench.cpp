// Building a page of 50 mixed message items (texts with and without links, files, a video, a voice
// message, contact cards) through the model manager, with the background work each item schedules,
// beside building the same 50 items from their records without scheduling. A second pair takes the
// blocking roads the first skips: a group page whose senders the database does not know and whose
// messages answer older ones that are not loaded (each a blocking read on the database thread).
// Our side builds each page as a loaded page is built (ModelManager::messagesOfPage); both
// measure the main thread only; the pool's work is drained outside the timing.
#include "managers/DBManager.h"
#include "managers/ModelManager.h"

#include "models/ModelConverter.h"
#include "storage/TSQLite_Record.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

// Makes an instance outside the singleton and gives it the one chat of the page.
class ModelManagerTestAccess
{
public:
    static ModelManager* make(DBManager* aDB) { return new ModelManager(aDB, nullptr); }
    static void addChat(ModelManager& m, const std::shared_ptr<Contact>& aContact)
    {
        m.chatsByDBID.insert(aContact->DBID(), std::make_shared<ContactChat>(aContact));
    }
    static QThreadPool& pool(ModelManager& m) { return m.heavyWorkPool; }
    static void addList(ModelManager& m, int aChat) { m.createMessageListForChat(aChat); }
    static QList<MessagePtr> page(ModelManager& m, int aChat,
                                  const std::shared_ptr<TObjectList<TObject*>>& aRecords)
    {
        return m.messagesOfPage(aChat, aRecords);
    }
};

namespace {

constexpr int kOwner = 42;
constexpr int kPeer = 7;
constexpr int kPage = 50;
constexpr int kGroup = 90;

class NoSecrets : public SecretStore
{
public:
    std::string loadSecret(const std::string&) const override { return {}; }
    bool containsSecret(const std::string&) const override { return false; }
};

std::shared_ptr<Contact> person(int aDBID, const QString& aName, const QString& aUser)
{
    return std::make_shared<Contact>(aDBID, aName, QString(), aUser, 1, false, QString(), QString(), false,
                                     false, 0, QString(), QString(), QString());
}

class SignedInState : public StateManagerKeldInterface
{
public:
    int personalDBID() const override { return kOwner; }
    Contact* currentUser() const override { return owner.get(); }
    QString currentUsername() const override { return owner->username(); }
    bool isEngineConnected() const override { return false; }
    bool isAppActiveAndChatViewVisible() const override { return true; }
    void sendSearchReqMessage(QString, int, int) override {}
    std::shared_ptr<Contact> owner = person(kOwner, QStringLiteral("Alice"), QStringLiteral("alice"));
};

std::vector<std::shared_ptr<TSQLite_Msg>> page()
{
    std::vector<std::shared_ptr<TSQLite_Msg>> records;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < kPage; ++i) {
        auto r = std::make_shared<TSQLite_Msg>();
        r->peer_id = kPeer;
        r->src_id = i % 2 ? kPeer : kOwner;
        r->dst_id = i % 2 ? kOwner : kPeer;
        r->sn = i + 1;
        r->parent_sn = -1;
        r->tag = "tag-" + std::to_string(i);
        r->time_send = start.addSecs(i * 30).toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
        r->msg_flag = 5;
        switch (i % 5) {
        case 0:
            r->msg = "see https://www.example.com/page?id=" + std::to_string(i) + "&x=1 and more words";
            break;
        case 1:
            r->msg = "an ordinary line of chat text without any link, number " + std::to_string(i);
            break;
        case 2:
            r->kind = 1 + (i / 5) % 4;
            r->file_name = "file-" + std::to_string(i) +
                           (r->kind == 2   ? ".mp4"
                            : r->kind == 3 ? ".m4a"
                                           : ".pdf");
            r->file_size = "1000";
            break;
        case 3:
            r->kind = 6;
            r->vcard_body =
                "BEGIN:VCARD\nVERSION:3.0\nFN:Person " + std::to_string(i) + "\nTEL:+1 555 0100\nEND:VCARD\n";
            r->file_name = "card-" + std::to_string(i) + ".vcf";
            break;
        default:
            r->kind = 4;
            r->file_name = "report-" + std::to_string(i) + ".txt";
            r->file_size = "10";
            break;
        }
        records.push_back(r);
    }
    return records;
}

// The group page: the same mix, from senders 1000.. unknown everywhere, each message answering
// an older one that is not loaded.
std::vector<std::shared_ptr<TSQLite_Msg>> groupPage()
{
    auto records = page();
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto& r = records[i];
        r->peer_id = kGroup;
        r->dst_id = kGroup;
        r->src_id = 1000 + static_cast<int>(i);
        r->sn = 1000 + static_cast<int>(i);
        r->parent_sn = static_cast<int>(i) + 1;
    }
    return records;
}

struct Setup
{
    Setup()
    {
        spdlog::set_level(spdlog::level::off);
        static int argc = 1;
        static char name[] = "managers_heavywork_bench";
        static char* argv[] = {name, nullptr};
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        qputenv("XDG_DATA_HOME", folder.path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
        ShellServices::setStateManager(&state);
        worker = new DBManager(std::make_shared<NoSecrets>(), (folder.path() + "/user.sqlite").toStdString());
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
        manager = ModelManagerTestAccess::make(worker);
        ModelManagerTestAccess::addChat(*manager,
                                        person(kPeer, QStringLiteral("Bob"), QStringLiteral("bob")));
        auto group = std::make_shared<Contact>(kGroup, QStringLiteral("Team"), QString(),
                                               QStringLiteral("team"), 1, true, QString(), QString(), false,
                                               false, 0, QString(), QString(), QString());
        ModelManagerTestAccess::addChat(*manager, group);
        ModelManagerTestAccess::addList(*manager, kGroup);
        records = page();
        groupRecords = groupPage();
        for (const auto& r : records)
            recordList->Add(new TSQLite_Msg(*r));
        for (const auto& r : groupRecords)
            groupRecordList->Add(new TSQLite_Msg(*r));
    }
    ~Setup()
    {
        thread.quit();
        thread.wait();
        ShellServices::setStateManager(nullptr);
    }

    // Lets the pool finish and its results reach the items. waitForDone also ends the pool's
    // threads, which a running client keeps between pages: they are started again here, outside
    // the timing, so that the next page does not pay for making them.
    void drain()
    {
        QThreadPool& pool = ModelManagerTestAccess::pool(*manager);
        pool.waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const int threads = pool.maxThreadCount();
        QSemaphore started;
        QSemaphore release;
        for (int i = 0; i < threads; ++i)
            pool.start([&] {
                started.release();
                release.acquire();
            });
        started.acquire(threads);
        release.release(threads);
        while (pool.activeThreadCount() > 0)
            QThread::yieldCurrentThread();
    }

    QTemporaryDir folder;
    std::unique_ptr<QGuiApplication> app;
    SignedInState state;
    QThread thread;
    DBManager* worker = nullptr;
    ModelManager* manager = nullptr;
    std::vector<std::shared_ptr<TSQLite_Msg>> records;
    std::vector<std::shared_ptr<TSQLite_Msg>> groupRecords;
    // The same records as the page road takes them, read from the database.
    std::shared_ptr<TObjectList<TObject*>> recordList = std::make_shared<TObjectList<TObject*>>();
    std::shared_ptr<TObjectList<TObject*>> groupRecordList = std::make_shared<TObjectList<TObject*>>();
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_PageWithScheduling(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        QList<std::shared_ptr<Message>> items = ModelManagerTestAccess::page(*s.manager, kPeer, s.recordList);
        if (items.size() != kPage || !items.front())
            state.SkipWithError("the page was not built");
        state.PauseTiming();
        s.drain();
        items.clear();
        state.ResumeTiming();
    }
}

void BM_PageWithoutScheduling(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        QList<std::shared_ptr<Message>> items;
        for (const auto& r : s.records)
            items.append(ModelConverter::sqliteMsgToMessage(std::make_shared<TSQLite_Msg>(*r), kOwner,
                                                            QStringLiteral("alice"), false, QString(),
                                                            QString(), QString(), QString(), 0, -1));
        if (items.size() != kPage || !items.front())
            state.SkipWithError("the page was not built");
        state.PauseTiming();
        items.clear();
        state.ResumeTiming();
    }
}

void BM_GroupPageWithBlockingReads(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        QList<std::shared_ptr<Message>> items =
            ModelManagerTestAccess::page(*s.manager, kGroup, s.groupRecordList);
        if (items.size() != kPage || !items.front())
            state.SkipWithError("the page was not built");
        state.PauseTiming();
        s.drain();
        items.clear();
        state.ResumeTiming();
    }
}

void BM_GroupPageReference(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        QList<std::shared_ptr<Message>> items;
        for (const auto& r : s.groupRecords)
            items.append(ModelConverter::sqliteMsgToMessage(std::make_shared<TSQLite_Msg>(*r), kOwner,
                                                            QStringLiteral("alice"), true, QString(),
                                                            QString(), QString(), QString(), 0, -1));
        if (items.size() != kPage || !items.front())
            state.SkipWithError("the page was not built");
        state.PauseTiming();
        items.clear();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_GroupPageWithBlockingReads)
    ->Name("modelmanager_page_50_group_unknown_senders_replies:ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupPageReference)
    ->Name("modelmanager_page_50_group_unknown_senders_replies:reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageWithScheduling)->Name("modelmanager_page_50_mixed:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageWithoutScheduling)
    ->Name("modelmanager_page_50_mixed:reference")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
