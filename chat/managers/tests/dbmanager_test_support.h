/*
 * Drives a database worker from a test through queued calls and collects what it emits. The
 * fixture prepares the folder, the secrets and the log capture, starts the worker on its thread
 * and connects its signals to a receiver that lives on the test's thread. A test queues work with
 * request(), waits with settle() and then reads the answers, which are therefore touched by the
 * test's thread alone. The secrets are used from both threads and carry their own lock. Stopping
 * the worker deletes it on its own thread, and a restart builds a new one over the same files and
 * secrets.
 */
#pragma once
// A database worker on its own thread over real chat files in a temporary folder, an in-memory
// secure storage, the answers it sends back to the test's thread in arrival order, and the log
// lines it writes.
#include "managers/DBManager.h"

#include "storage/TSQLite_ChatDB.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/crypto.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace dbm_test {

// Creates the application object on the first call unless one exists already, in which case that
// one is returned. It is deliberately not deleted here and lasts until the process ends.
inline QCoreApplication& application()
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char name[] = "dbmanager_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// The test changes values while the worker may be reading them on its thread, so each access takes
// the lock.
class MemorySecrets : public SecretStore
{
public:
    std::string loadSecret(const std::string& aKey) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = values.find(aKey);
        // A missing key and a stored empty value both come back as an empty string;
        // containsSecret() tells them apart.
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
    void erase(const std::string& aKey)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.erase(aKey);
    }

private:
    // Mutable because the const lookups have to lock it too.
    mutable std::mutex mutex;
    std::map<std::string, std::string> values;
};

// The worker with a way to break its database underneath it: closing the chat database while
// the worker believes it open makes every storage call throw.
class ProbedDBManager : public DBManager
{
public:
    using DBManager::DBManager;
    // request() passes its callable a ProbedDBManager, so this can be queued between other calls
    // and run on the worker's thread, where the database is in use.
    void breakDatabase() { chatDatabase()->closeDB(); }
};

// One answer as the test's thread received it.
struct Answer
{
    std::string signal;
    int chat = -1;
    // Holds 1 or 0 for yes/no results, the code for loginResult, the sn for "status" and "read",
    // and the option value for "edited" and "remotelyDeleted".
    int number = 0;
    // Separates a null result from an empty list, since both have a count of 0. It is filled for
    // list, reply parent and undelivered tag answers; elsewhere it stays true and says nothing.
    bool isNull = true;
    int count = 0;
    std::string text;
    std::shared_ptr<TObjectList<TObject*>> list;
    std::shared_ptr<TSQLite_Msg> message;
    std::shared_ptr<TStringList> tags;
    int maxSent = 0;
    int maxReceived = 0;
};

inline const std::string kServerId = "sys-1";
inline const std::string kServerAddress = "keld.example";
inline const std::string kUser = "alice";
inline constexpr int kOwner = 42;
inline const std::string kPassword = "correct horse";
inline const std::string kCipherToken(64, 'c');

// The offset counts backwards: at 12:00:00.000, nowUtc(60) gives 11:59:00.000 of the same day.
// With fixed-width fields from year to millisecond, the order of the texts is also the order of
// the times.
inline std::string nowUtc(int aSecondsAgo = 0)
{
    return QDateTime::currentDateTimeUtc()
        .addSecs(-aSecondsAgo)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        .toStdString();
}

class WorkerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Answers reach the test as posted events, which need an application object, so it is
        // created before anything else.
        application();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("database")));
        // Just the folder is created here; the file is no more than a path handed to the worker.
        basePath = (folder.path() + QStringLiteral("/database/user.sqlite")).toStdString();
        secrets = std::make_shared<MemorySecrets>();
        secrets->set("token", "server-token");

        // Remembered because the default logger is global to the process and has to be put back
        // after the test.
        previousLogger = spdlog::default_logger();
        // The sink variant with a lock, since the worker's thread and the test's thread may both
        // log.
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logStream);
        auto logger = std::make_shared<spdlog::logger>("dbmanager_test", sink);
        logger->set_level(spdlog::level::trace);
        // Lines hold the level and the text without a time, for example "error Not open", so tests
        // can search for fixed strings.
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(logger);

        startWorker();
    }

    void TearDown() override
    {
        // The worker stops while the capture is still in place, so its closing lines are kept. The
        // logger is swapped back afterwards, because its sink refers to a stream that dies with
        // the fixture.
        stopWorker();
        spdlog::set_default_logger(previousLogger);
        if (HasFailure())
            std::cerr << "--- log of the worker ---\n" << logStream.str();
    }

    void startWorker()
    {
        thread = std::make_unique<QThread>();
        // Created without a parent, as an object with a parent cannot be moved to another thread.
        // The fixture does not own it through this pointer; the connection to finished deletes it.
        worker = new ProbedDBManager(secrets, basePath);
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        // wait() returns once the thread has finished, while its system thread may still be
        // running the destructors of its thread-local data: the thread's OpenSSL state (the
        // database's random generators) is freed on the thread before wait() returns, so that a
        // program ending right after a stop has nothing of it left for the leak check. It is
        // freed once the worker is gone: the worker is deleted on its thread after `finished`,
        // and closing its database writes pages, which makes new generators.
        QObject::connect(
            worker, &QObject::destroyed, worker, [] { OPENSSL_thread_stop(); }, Qt::DirectConnection);
        // Connected before the thread starts, so that no early answer is lost.
        connectAnswers();
        thread->start();
    }

    void stopWorker()
    {
        // Makes a second stop harmless, for example when a test has already stopped the worker
        // before TearDown.
        if (!thread)
            return;
        // Ends the event loop without a promise that everything queued has run; call settle()
        // first if pending work must be finished.
        thread->quit();
        thread->wait();
        thread.reset();
        worker = nullptr;
        QCoreApplication::sendPostedEvents(); // drop answers still addressed to the old worker's receiver
    }

    void restartWorker()
    {
        stopWorker();
        // Keeps last() from returning an answer of the previous worker. The log is not cleared and
        // goes on growing across a restart.
        answers.clear();
        startWorker();
    }

    // Queues a call on the database thread, as a queued signal would.
    template <typename F> void request(F&& aCall)
    {
        // The callable runs later, so it must own what it captures or refer to things that live
        // long enough. The worker is also the context object: if it is deleted first, the call is
        // dropped.
        ProbedDBManager* target = worker;
        QMetaObject::invokeMethod(
            target, [target, call = std::forward<F>(aCall)]() mutable { call(*target); },
            Qt::QueuedConnection);
    }

    // Waits until the database thread has run everything queued before, then takes the answers.
    void settle()
    {
        // Twice: the inserts queued before are written by a call the worker queued behind them.
        for (int round = 0; round < 2; ++round)
            QMetaObject::invokeMethod(
                worker, [] {}, Qt::BlockingQueuedConnection);
        // The worker has posted its answers by now; they are delivered here, on the calling
        // thread, and appended to the vector. Without this step a test would still see the old
        // answers.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Gives the order of arrival as plain names, which a test can compare with an expected
    // sequence in one step.
    std::vector<std::string> signalNames() const
    {
        std::vector<std::string> names;
        for (const Answer& a : answers)
            names.push_back(a.signal);
        return names;
    }

    // Searches from the newest answer backwards and returns null if there is none of that name.
    // The pointer leads into the vector, so it is valid until the next settle() that adds answers,
    // or until a restart.
    const Answer* last(const std::string& aSignal) const
    {
        for (auto it = answers.rbegin(); it != answers.rend(); ++it)
            if (it->signal == aSignal)
                return &*it;
        return nullptr;
    }

    bool logged(const std::string& aText)
    {
        // Flushed first so that buffered lines are in the stream. The search covers everything
        // since the last clearLog(), not just the latest step.
        spdlog::default_logger()->flush();
        return logStream.str().find(aText) != std::string::npos;
    }
    void clearLog() { logStream.str({}); }

    // The start-up order of a first sign-in on this device, up to the loaded data set.
    void signIn()
    {
        // The same token is handed to the worker in onUpdateCredentialsAfterLogin below, so the
        // stored value and the announced one agree.
        secrets->set("cipher_token", kCipherToken);
        request([](DBManager& w) { w.onLogin(kServerAddress, kUser, kPassword); });
        request([](DBManager& w) { w.onOwnerChanged(kOwner, kUser); });
        request([](DBManager& w) { w.onUpdateCredentialsAfterLogin(kCipherToken); });
        request([](DBManager& w) {
            w.onServerChanged(QString::fromStdString(kServerId), QString::fromStdString(kServerAddress),
                              "+01:00");
        });
        request([](DBManager& w) { w.onOpen(true); });
        request([](DBManager& w) {
            w.onServerChanged(QString::fromStdString(kServerId), QString::fromStdString(kServerAddress),
                              "+01:00");
        });
        request([](DBManager& w) {
            // Built inside the callable, so the account object is created on the worker's thread
            // and not shared with the test.
            auto account = std::make_shared<TKELDAgentPref>();
            account->SetDbId(kOwner);
            account->SetUser(kUser);
            w.onUpdateAccount(account);
        });
        request([](DBManager& w) { w.onMigrationCleanup(); });
        request([](DBManager& w) { w.onLoadDataFromDB(); });
        // One wait is enough, as the calls run in the order they were queued. All start-up answers
        // are in the vector afterwards; clear it if a test wants to look at later ones alone.
        settle();
    }

    // The start-up order with a remembered sign-in.
    void startUp()
    {
        // Stores no secrets and loads no data set: it relies on what signIn() or the test put in
        // place before, often ahead of a restart, and onLoadDataFromDB has to be queued
        // separately.
        request([](DBManager& w) {
            w.onServerChanged(QString::fromStdString(kServerId), QString::fromStdString(kServerAddress),
                              "+01:00");
        });
        request([](DBManager& w) { w.onOwnerChanged(kOwner, kUser); });
        request([](DBManager& w) { w.onOpen(false); });
        settle();
    }

    std::shared_ptr<TSQLite_Msg> message(int aPeer, int aSrc, int aDst, int aSn, const std::string& aTag,
                                         const std::string& aText, int aKind = 0) const
    {
        auto m = std::make_shared<TSQLite_Msg>();
        m->peer_id = aPeer;
        m->src_id = aSrc;
        m->dst_id = aDst;
        m->sn = aSn;
        m->parent_sn = 0;
        m->tag = aTag;
        m->msg = aText;
        m->kind = aKind;
        // A higher sn gives a later time: sn 3 is dated 597 seconds ago and sn 10 is dated 590
        // seconds ago. From 601 on the time would lie in the future.
        m->time_send = nowUtc(600 - aSn);
        // Set to 1 for a positive sn and to 0 for zero or a negative one.
        m->msg_flag = aSn > 0 ? 1 : 0;
        return m;
    }

    // Blocks until the worker has answered, which is why the result can be a local variable;
    // calling it on the worker's own thread would deadlock. After inserts call settle() first,
    // because their writing is queued behind them.
    std::shared_ptr<TSQLite_Msg> readMessage(int aChat, int aSn)
    {
        std::shared_ptr<TSQLite_Msg> result;
        ProbedDBManager* target = worker;
        QMetaObject::invokeMethod(
            target, [target, aChat, aSn] { return target->loadMessageWithSN(aChat, aSn); },
            Qt::BlockingQueuedConnection, &result);
        return result;
    }

    // Declared first and so destroyed last; it removes the folder with the database files, which
    // the worker has closed by then.
    QTemporaryDir folder;
    std::string basePath;
    std::shared_ptr<MemorySecrets> secrets;
    std::unique_ptr<QThread> thread;
    ProbedDBManager* worker = nullptr;
    std::vector<Answer> answers;
    // Replaced for each worker. Destroying the old one also cuts its connections.
    std::unique_ptr<QObject> receiver;
    std::ostringstream logStream;
    std::shared_ptr<spdlog::logger> previousLogger;

private:
    void connectAnswers();
};

// The receiver lives on the test's thread and the worker emits on its own, so Qt queues each
// delivery. The lambdas thus run inside settle() and need no lock.
inline void WorkerFixture::connectAnswers()
{
    receiver = std::make_unique<QObject>();
    QObject* r = receiver.get();
    // Shared by the signals that carry a list; each connection holds its own copy of this lambda.
    // A null list is recorded with isNull true and count 0, an empty one with isNull false and
    // count 0.
    auto listAnswer = [this](const char* aName, int aChat,
                             const std::shared_ptr<TObjectList<TObject*>>& aList) {
        Answer a;
        a.signal = aName;
        a.chat = aChat;
        a.isNull = !aList;
        a.count = aList ? aList->Count() : 0;
        a.list = aList;
        answers.push_back(a);
    };
    QObject::connect(worker, &DBManager::openDBResult, r, [this](bool ok) {
        Answer a;
        a.signal = "openDBResult";
        a.number = ok ? 1 : 0;
        answers.push_back(a);
    });
    QObject::connect(worker, &DBManager::loginResult, r, [this](ChatDbSec::OpenResult code) {
        Answer a;
        a.signal = "loginResult";
        a.number = code;
        answers.push_back(a);
    });
    QObject::connect(worker, &DBManager::requireOldPassword, r, [this] {
        Answer a;
        a.signal = "requireOldPassword";
        answers.push_back(a);
    });
    QObject::connect(worker, &DBManager::dataLoadedFromDB, r, [this](bool ok) {
        Answer a;
        a.signal = "dataLoadedFromDB";
        a.number = ok ? 1 : 0;
        answers.push_back(a);
    });
    // The recorded names are short labels, not the signal names: search with last("contacts"), not
    // last("contactsLoadedFromDB"). Lists that belong to no single chat are stored with chat -1.
    QObject::connect(worker, &DBManager::contactsLoadedFromDB, r,
                     [listAnswer](auto l) { listAnswer("contacts", -1, l); });
    QObject::connect(worker, &DBManager::chatsLoadedFromDB, r,
                     [listAnswer](auto l) { listAnswer("chats", -1, l); });
    QObject::connect(worker, &DBManager::callsLoadedFromDB, r,
                     [listAnswer](auto l) { listAnswer("calls", -1, l); });
    QObject::connect(worker, &DBManager::chatLoadedFromDB, r,
                     [listAnswer](int c, auto l) { listAnswer("chat", c, l); });
    QObject::connect(worker, &DBManager::messagesLoadedFromDB, r,
                     [listAnswer](int c, auto l) { listAnswer("messages", c, l); });
    QObject::connect(worker, &DBManager::messagesDateTimeLoadedFromDB, r,
                     [listAnswer](int c, auto l) { listAnswer("dates", c, l); });
    QObject::connect(worker, &DBManager::chatSearchResultsFromDB, r,
                     [listAnswer](int c, auto l) { listAnswer("search", c, l); });
    QObject::connect(worker, &DBManager::unsentMessagesLoadedFromDB, r,
                     [listAnswer](auto l) { listAnswer("unsent", -1, l); });
    QObject::connect(worker, &DBManager::unreadSnFlagsLoadedFromDB, r,
                     [listAnswer](auto l) { listAnswer("unreadFlags", -1, l); });
    // Records just the chat and the list; the signal's sn and its final flag are not kept.
    QObject::connect(worker, &DBManager::messagesInRangeLoadedFromDB, r,
                     [listAnswer](int c, int sn, auto l, bool) {
                         listAnswer("range", c, l);
                         (void)sn;
                     });
    QObject::connect(worker, &DBManager::draftUpdated, r, [this](int c, std::string d) {
        Answer a;
        a.signal = "draft";
        a.chat = c;
        a.text = d;
        answers.push_back(a);
    });
    QObject::connect(worker, &DBManager::replyMessageParentLoadedFromDB, r, [this](int c, auto m) {
        Answer a;
        a.signal = "replyParent";
        a.chat = c;
        a.isNull = !m;
        a.message = m;
        answers.push_back(a);
    });
    // The tags are stored as they come and count stays 0, so a test has to ask the tag list for
    // its size.
    QObject::connect(worker, &DBManager::undeliveredMessagesTagsLoadedFromDB, r, [this](auto t) {
        Answer a;
        a.signal = "undeliveredTags";
        a.isNull = !t;
        a.tags = t;
        answers.push_back(a);
    });
    // Leaves isNull and count at their defaults even when a list arrives; check list and tags
    // directly.
    QObject::connect(worker, &DBManager::syncReqDataLoadedFromDB, r,
                     [this](int maxSent, int maxRecv, auto t, auto l) {
                         Answer a;
                         a.signal = "sync";
                         a.maxSent = maxSent;
                         a.maxReceived = maxRecv;
                         a.tags = t;
                         a.list = l;
                         answers.push_back(a);
                     });
    // Keeps the chat, the sn and the tag; the status value and the remaining texts are dropped.
    QObject::connect(worker, &DBManager::messageStatusUpdatedInDB, r,
                     [this](int c, int sn, std::string tag, int, std::string, std::string, std::string) {
                         Answer a;
                         a.signal = "status";
                         a.chat = c;
                         a.number = sn;
                         a.text = tag;
                         answers.push_back(a);
                     });
    QObject::connect(worker, &DBManager::messageMarkedAsReadInDB, r, [this](int c, int sn, std::string) {
        Answer a;
        a.signal = "read";
        a.chat = c;
        a.number = sn;
        answers.push_back(a);
    });
    // Tag and new text share one field, divided by a bar: tag "t1" with text "hi" is recorded as
    // "t1|hi". The number is the option value here, not an sn.
    QObject::connect(worker, &DBManager::messageEditedInDB, r,
                     [this](int c, std::string tag, int opt, std::string text) {
                         Answer a;
                         a.signal = "edited";
                         a.chat = c;
                         a.number = opt;
                         a.text = tag + "|" + text;
                         answers.push_back(a);
                     });
    // Same layout as for edits, with the file in place of the text; an empty file name leaves the
    // bar at the end, as in "t1|".
    QObject::connect(worker, &DBManager::messageMarkedAsRemotelyDeletedInDB, r,
                     [this](int c, std::string tag, int opt, std::string file) {
                         Answer a;
                         a.signal = "remotelyDeleted";
                         a.chat = c;
                         a.number = opt;
                         a.text = tag + "|" + file;
                         answers.push_back(a);
                     });
}

} // namespace dbm_test
