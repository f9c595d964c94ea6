// Building a page of 50 mixed message items (texts with and without links, files, a video, a voice
// message, contact cards) through the model manager, with the background work each item schedules,
// beside building the same 50 items from their records without scheduling. A second pair takes the
// blocking roads the first skips: a group page whose senders the database does not know and whose
// messages answer older ones that are not loaded (each a blocking read on the database thread).
// Our side builds each page as a loaded page is built (ModelManager::messagesOfPage); both
// measure the main thread only; the pool's work is drained outside the timing.
// The database worker is signed in on a real chat file, as at start-up, that holds the group's
// older messages the page answers and none of its senders; the group reference reads the same
// rows from the same file, one plain storage call each on the calling thread.
#include "managers/DBManager.h"
#include "managers/ModelManager.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "models/ModelConverter.h"
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_Record.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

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
// The senders of the group page are 1000.., the authors of the older messages they answer 1050..
constexpr int kFirstSender = 1000;
constexpr int kFirstAuthor = 1050;

const std::string kServerId = "sys-1";
const std::string kServerAddress = "keld.example";
const std::string kUser = "alice";
// The account of the bench's own scratch file, nobody's credentials.
const std::string kPassword = "bench password";
const std::string kCipherToken(64, 'c');

// The secure storage of the device, in memory.
class MemorySecrets : public SecretStore
{
public:
    std::string loadSecret(const std::string& aKey) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = values.find(aKey);
        return it == values.end() ? std::string() : it->second;
    }
    bool containsSecret(const std::string& aKey) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values.count(aKey) != 0;
    }
    void set(const std::string& aKey, const std::string& aValue)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values[aKey] = aValue;
    }

private:
    mutable std::mutex mutex;
    std::map<std::string, std::string> values;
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
        r->src_id = kFirstSender + static_cast<int>(i);
        r->sn = 1000 + static_cast<int>(i);
        r->parent_sn = static_cast<int>(i) + 1;
    }
    return records;
}

// The older group messages the page answers (serial numbers 1..50), stored, from authors the
// database does not know either.
std::vector<std::shared_ptr<TSQLite_Msg>> groupParents()
{
    std::vector<std::shared_ptr<TSQLite_Msg>> records;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    for (int i = 0; i < kPage; ++i) {
        auto r = std::make_shared<TSQLite_Msg>();
        r->peer_id = kGroup;
        r->src_id = kFirstAuthor + i;
        r->dst_id = kGroup;
        r->sn = i + 1;
        r->parent_sn = -1;
        r->tag = "older-" + std::to_string(i);
        r->time_send = start.addSecs(i * 60).toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
        r->msg_flag = 5;
        r->msg = "an older question of the group, number " + std::to_string(i);
        records.push_back(r);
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
        if (!QDir(folder.path()).mkpath(QStringLiteral("database")))
            throw std::runtime_error("no database folder");
        basePath = (folder.path() + QStringLiteral("/database/user.sqlite")).toStdString();
        secrets->set("token", "server-token");
        worker = new DBManager(secrets, basePath);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
        signIn();
        storeGroupHistory();
        openPlainReader();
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
        plain.reset();
        thread.quit();
        thread.wait();
        ShellServices::setStateManager(nullptr);
    }

    // Runs a call on the database thread and waits for it, as a queued signal followed by the
    // next request would.
    template <typename F> void onWorker(F&& aCall)
    {
        DBManager* target = worker;
        QMetaObject::invokeMethod(
            target, [target, &aCall] { aCall(*target); }, Qt::BlockingQueuedConnection);
    }

    // The start-up order of a first sign-in on this device, up to the open chat database.
    void signIn()
    {
        secrets->set("cipher_token", kCipherToken);
        onWorker([](DBManager& w) { w.onLogin(kServerAddress, kUser, kPassword); });
        onWorker([](DBManager& w) { w.onOwnerChanged(kOwner, kUser); });
        onWorker([](DBManager& w) { w.onUpdateCredentialsAfterLogin(kCipherToken); });
        onWorker([](DBManager& w) {
            w.onServerChanged(QString::fromStdString(kServerId), QString::fromStdString(kServerAddress),
                              "+01:00");
        });
        onWorker([](DBManager& w) { w.onOpen(true); });
        onWorker([](DBManager& w) {
            w.onServerChanged(QString::fromStdString(kServerId), QString::fromStdString(kServerAddress),
                              "+01:00");
        });
        onWorker([](DBManager& w) {
            auto account = std::make_shared<TKELDAgentPref>();
            account->SetDbId(kOwner);
            account->SetUser(kUser);
            w.onUpdateAccount(account);
        });
    }

    // The group as a stored contact, its older messages and the page itself; none of the
    // senders or authors is stored.
    void storeGroupHistory()
    {
        onWorker([](DBManager& w) {
            auto pool = std::make_shared<TKELDAgentPrefPool>();
            auto team = std::make_shared<TKELDAgentPref>();
            team->SetDbId(kGroup);
            team->SetUser("team");
            team->SetNameUNI("Team");
            team->SetUserGroup(1);
            pool->Add(team);
            w.onInsertContactsInDB(pool);
        });
        std::vector<std::shared_ptr<TSQLite_Msg>> stored = groupParents();
        for (const auto& r : groupPage())
            stored.push_back(r);
        for (const auto& r : stored)
            onWorker([r](DBManager& w) { w.onInsertMessageInDB(std::make_shared<TSQLite_Msg>(*r)); });
        // A read sees every insert queued before it.
        std::shared_ptr<TSQLite_Msg> first;
        std::shared_ptr<TSQLite_Msg> last;
        onWorker([&](DBManager& w) {
            first = w.loadMessageWithSN(kGroup, 1);
            last = w.loadMessageWithSN(kGroup, kPage);
        });
        if (!first || !last)
            throw std::runtime_error("the group's older messages were not stored");
    }

    // The reference's own connection to the same file, opened with the same key.
    void openPlainReader()
    {
        plain = std::make_unique<TSQLite_ChatDB>();
        const int code =
            plain->openWithKeyStore(basePath, kServerAddress, kUser, kCipherToken, true, std::string(), false,
                                    false);
        if (code != ChatDbSec::Opened)
            throw std::runtime_error("the reference cannot open the chat database: " + std::to_string(code));
        const auto server = plain->select_Server_bySystemID(kServerId);
        if (!server)
            throw std::runtime_error("the chat database has no server row");
        plainServer = server->id;
        if (!plain->select_Msg_FromSN(plainServer, kOwner, kGroup, 1))
            throw std::runtime_error("the reference does not see the stored messages");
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
    std::string basePath;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    std::unique_ptr<QGuiApplication> app;
    SignedInState state;
    QThread thread;
    DBManager* worker = nullptr;
    std::unique_ptr<TSQLite_ChatDB> plain;
    int plainServer = -1;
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
        else if (items.front()->parentMsg().isEmpty() || items.back()->parentMsg().isEmpty())
            state.SkipWithError("the page did not read its reply parents");
        state.PauseTiming();
        s.drain();
        items.clear();
        state.ResumeTiming();
    }
}

// The same rows by the plainest means: for each record its sender, its parent and the parent's
// author, one storage call each on this thread, then the item.
void BM_GroupPageReference(benchmark::State& state)
{
    Setup& s = setup();
    TSQLite_ChatDB& db = *s.plain;
    auto nameOf = [](const std::shared_ptr<TSQLite_Contact>& aRecord) {
        const auto contact = aRecord ? ModelConverter::sqliteContactToContact(aRecord) : nullptr;
        return contact ? contact->displayName() : QString();
    };
    for (auto _ : state) {
        QList<std::shared_ptr<Message>> items;
        for (const auto& r : s.groupRecords) {
            const QString sender = nameOf(db.select_Contact(s.plainServer, kOwner, r->src_id));
            const auto parent = db.select_Msg_FromSN(s.plainServer, kOwner, kGroup, r->parent_sn);
            QString parentText;
            QString parentAuthor;
            int parentKind = 0;
            int parentAuthorDBID = -1;
            if (parent) {
                parentText = QString::fromStdString(parent->msg);
                parentKind = parent->kind;
                parentAuthorDBID = parent->src_id;
                parentAuthor = nameOf(db.select_Contact(s.plainServer, kOwner, parent->src_id));
            }
            items.append(ModelConverter::sqliteMsgToMessage(std::make_shared<TSQLite_Msg>(*r), kOwner,
                                                            QStringLiteral("alice"), true, sender, parentText,
                                                            QString(), parentAuthor, parentKind,
                                                            parentAuthorDBID));
        }
        if (items.size() != kPage || !items.front())
            state.SkipWithError("the page was not built");
        else if (items.front()->parentMsg().isEmpty() || items.back()->parentMsg().isEmpty())
            state.SkipWithError("the page did not read its reply parents");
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
