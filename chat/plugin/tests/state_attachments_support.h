#pragma once
// What the state manager's attachment, voice-message and group tests share: the real database
// worker on its thread over a real (encrypted) chat database, the real model manager and state
// manager singletons, a signed-in user, the people and the group the model manager knows, and the
// transfer service wired to both managers as a sign-in wires it.
//
// The sign-in itself belongs to other tests: here the database is opened by asking the worker
// directly and the engine bridge is signed in directly when a test needs a connection, so the
// state manager's sign-in slots are detached from the engine's reply and disconnection and from
// the worker's answers.
#include "FakeFileTransfer.h"
#include "StateManagerKeldTestAccess.h"
#include "plugin_test_support.h"

#include "bridge/KeldEngineInterface.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/AudioRecorder.h"
#include "models/Contact.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"
#include "storage/TSQLite_Record.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace attachtest {

// The signed-in user, as the test server's sign-in reply names it.
inline constexpr int kOwner = 3;
inline const QString kOwnerLogin = QStringLiteral("me");
// People the model manager knows: one with the id 0 and the peer 42; and a group.
inline constexpr int kZero = 0;
inline constexpr int kPeer = 42;
inline constexpr int kGroup = 900;

// The default logger's lines, at every level, while a capture lives. The sink is put in once,
// before the worker's and the engine's threads start, and never taken out: those threads log at
// any time, and the logger's list of sinks may not change under them.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    static CaptureSink& instance()
    {
        static const std::shared_ptr<CaptureSink> sink = [] {
            auto made = std::make_shared<CaptureSink>();
            made->set_pattern("%l %v");
            spdlog::default_logger()->sinks().push_back(made);
            return made;
        }();
        return *sink;
    }
    void begin()
    {
        std::lock_guard lock(mutex_);
        lines.clear();
        active = true;
    }
    void end()
    {
        std::lock_guard lock(mutex_);
        active = false;
    }
    std::vector<std::string> taken()
    {
        std::lock_guard lock(mutex_);
        return lines;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& aMessage) override
    {
        if (!active)
            return;
        spdlog::memory_buf_t formatted;
        formatter_->format(aMessage, formatted);
        std::string line(formatted.data(), formatted.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(std::move(line));
    }
    void flush_() override {}

private:
    bool active = false;
    std::vector<std::string> lines;
};

class LogCapture
{
public:
    LogCapture() : mLevel(spdlog::default_logger()->level())
    {
        CaptureSink::instance().begin();
        spdlog::default_logger()->set_level(spdlog::level::trace);
    }
    ~LogCapture()
    {
        spdlog::default_logger()->set_level(mLevel);
        CaptureSink::instance().end();
    }
    int count(const std::string& aText) const
    {
        const auto lines = CaptureSink::instance().taken();
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& aLine) {
            return aLine.find(aText) != std::string::npos;
        }));
    }
    bool contains(const std::string& aText) const { return count(aText) > 0; }
    std::string all() const
    {
        std::string text;
        for (const std::string& line : CaptureSink::instance().taken())
            text += line + "\n";
        return text;
    }

private:
    spdlog::level::level_enum mLevel;
};

inline bool waitUntil(const std::function<bool()>& aDone, int aTimeoutMs = 20000)
{
    QDeadlineTimer deadline(aTimeoutMs);
    while (!aDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return aDone();
}

inline std::shared_ptr<TKELDAgentPref> person(int aId, const std::string& aLogin, bool aGroup = false)
{
    auto pref = std::make_shared<TKELDAgentPref>();
    pref->SetDbId(aId);
    pref->SetUser(aLogin);
    pref->SetNameUNI(aLogin);
    pref->SetUserGroup(aGroup ? 1 : 0);
    return pref;
}

// The database worker on its thread, the two manager singletons over it, a signed-in user and
// the people; made once per test program (each case runs in a process of its own).
class World
{
public:
    void start(const QString& aHome)
    {
        CaptureSink::instance();
        const QString base = aHome + QStringLiteral("/database");
        ASSERT_TRUE(QDir().mkpath(base));
        thread = std::make_unique<QThread>();
        secrets = std::make_shared<SecUtility>();
        worker = new DBManager(secrets, (base + QStringLiteral("/user.sqlite")).toStdString());
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);
        StateManagerKeld::init(worker);
        state = StateManagerKeld::getInstance();
        models = ModelManager::getInstance();
        ASSERT_NE(state, nullptr);
        ASSERT_NE(models, nullptr);
        StateManagerKeldTestAccess::detachSignIn(*state, worker);
        StateManagerKeldTestAccess::setCurrentUser(
            *state, std::make_shared<Contact>(kOwner, QStringLiteral("Me"), QStringLiteral("Myself"),
                                              kOwnerLogin, 1, false, QString(), QString(), false, false, 0,
                                              QString(), QString(), QString()));
        openDatabase();
        auto people = std::make_shared<TKELDAgentPrefPool>();
        people->Add(person(kZero, "zero"));
        people->Add(person(kPeer, "peer"));
        models->updateContacts(people);
        auto groups = std::make_shared<TKELDAgentPrefPool>();
        groups->Add(person(kGroup, "team", true));
        models->updateGroupContacts(groups);
        settle();
    }

    void stop()
    {
        if (!thread)
            return;
        thread->quit();
        thread->wait();
    }

    // Runs everything queued on the database thread so far, then what it answered.
    void settle()
    {
        for (int round = 0; round < 2; ++round)
            QMetaObject::invokeMethod(
                worker, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A transfer service made through the factory, wired as after a sign-in.
    FakeFileTransfer* makeTransfer()
    {
        FakeFileTransfer::installFactory();
        FileTransferFactory::Settings settings;
        settings.storageAddress = "https://127.0.0.1:1/storage";
        settings.user = kOwnerLogin.toStdString();
        settings.flag = true;
        FileTransfer* made = FileTransferFactory::make(settings, nullptr);
        auto* transfer = qobject_cast<FakeFileTransfer*>(made);
        if (transfer)
            StateManagerKeldTestAccess::wireTransfer(*state, models, transfer);
        return transfer;
    }

    // A file message received from aPeer, stored as the worker stores one.
    void storeReceivedFile(int aPeer, int aSn, const std::string& aTag, const std::string& aName,
                           const std::string& aFileUid, int aSize)
    {
        auto record = std::make_shared<TSQLite_Msg>();
        record->peer_id = aPeer;
        record->src_id = aPeer;
        record->dst_id = kOwner;
        record->sn = aSn;
        record->parent_sn = -1;
        record->tag = aTag;
        record->kind = 4;
        record->msg_flag = 1;
        record->time_send = QDateTime::currentDateTimeUtc()
                                .addSecs(-60)
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                .toStdString();
        record->file_name = aName;
        record->file_uid = aFileUid;
        record->file_size = std::to_string(aSize);
        request([record](DBManager& w) { w.onInsertMessageInDB(record); });
        settle();
    }

    std::unique_ptr<QThread> thread;
    std::shared_ptr<SecUtility> secrets;
    DBManager* worker = nullptr;
    StateManagerKeld* state = nullptr;
    ModelManager* models = nullptr;

private:
    template <typename F> void request(F&& aCall)
    {
        DBManager* target = worker;
        QMetaObject::invokeMethod(
            target, [target, call = std::forward<F>(aCall)]() mutable { call(*target); },
            Qt::QueuedConnection);
    }

    void openDatabase()
    {
        ASSERT_TRUE(secrets->saveSecret("cipher_token", std::string(64, 'c')));
        const std::string login = kOwnerLogin.toStdString();
        request(
            [login](DBManager& w) { w.onLogin("keld.example", login, "pass-word", std::string(), false); });
        request([login](DBManager& w) { w.onOwnerChanged(kOwner, login); });
        request([](DBManager& w) { w.onUpdateCredentialsAfterLogin(std::string(64, 'c')); });
        request([](DBManager& w) { w.onServerChanged("sys-1", "keld.example", "+01:00"); });
        request([](DBManager& w) { w.onOpen(true); });
        request([](DBManager& w) { w.onServerChanged("sys-1", "keld.example", "+01:00"); });
        request([login](DBManager& w) {
            auto account = std::make_shared<TKELDAgentPref>();
            account->SetDbId(kOwner);
            account->SetUser(login);
            w.onUpdateAccount(account);
        });
        request([](DBManager& w) { w.onLoadDataFromDB(); });
        settle();
    }
};

} // namespace attachtest
