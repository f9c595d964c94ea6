#pragma once
// Support of the bridge's tests: one QCoreApplication for the process, a bridge that shows its
// engine, a recorder of every signal taken by queued delivery on the main thread, and the
// plug-in log captured in memory.
#include "bridge/KeldEngineInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVariant>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace bridgetest {

inline QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "bridge_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = [] {
        auto* a = new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationVersion("4.5.6");
        return a;
    }();
    return instance;
}

// The bridge, with its engine and its listener part open to the tests.
class TestBridge : public KeldEngineInterface
{
public:
    explicit TestBridge(const QString& aDeviceId = "device-1") : KeldEngineInterface(aDeviceId) {}
    using KeldEngineInterface::engine;
    using KeldEngineInterface::listener;
};

// One received signal: its name, the thread its receiver ran on and its arguments.
struct Received
{
    std::string name;
    QThread* thread = nullptr;
    std::vector<QVariant> args;
};

// Takes every signal of the bridge by queued delivery onto the main thread (a queued connection
// copies each argument through its meta-type) and keeps the name, the thread the receiver ran on
// and the arguments.
class SignalRecorder
{
public:
    explicit SignalRecorder(KeldEngineInterface& aBridge) : mBridge(aBridge)
    {
        using B = KeldEngineInterface;
        record("AuthReplyReceived", &B::AuthReplyReceived);
        record("UpdateContactsReceived", &B::UpdateContactsReceived);
        record("UpdateGroupsReceived", &B::UpdateGroupsReceived);
        record("InviteReqReceived", &B::InviteReqReceived);
        record("ChatSyncReplyReceived", &B::ChatSyncReplyReceived);
        record("ChatEventReceived", &B::ChatEventReceived);
        record("ChatNotifyEventReceived", &B::ChatNotifyEventReceived);
        record("RecvFileEventReceived", &B::RecvFileEventReceived);
        record("ForceStatusReceived", &B::ForceStatusReceived);
        record("StopCallReceived", &B::StopCallReceived);
        record("ProfileReplyReceived", &B::ProfileReplyReceived);
        record("CallJoinReceived", &B::CallJoinReceived);
        record("CallReplyReceived", &B::CallReplyReceived);
        record("SearchReplyReceived", &B::SearchReplyReceived);
        record("MngGroupChatDetailsReceived", &B::MngGroupChatDetailsReceived);
        record("ManageSessionReceived", &B::ManageSessionReceived);
        record("UpdateDuplicateReceived", &B::UpdateDuplicateReceived);
        record("DisconnectionErrorReceived", &B::DisconnectionErrorReceived);
        record("ChatSendFailed", &B::ChatSendFailed);
    }

    // Runs the main loop until aDone or the time is up.
    bool waitUntil(const std::function<bool()>& aDone,
                   std::chrono::milliseconds aTimeout = std::chrono::seconds(20))
    {
        QElapsedTimer timer;
        timer.start();
        while (!aDone()) {
            if (timer.elapsed() > aTimeout.count())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }
    std::vector<Received> named(const std::string& aName) const
    {
        std::vector<Received> out;
        for (const Received& r : mReceived)
            if (r.name == aName)
                out.push_back(r);
        return out;
    }
    const std::vector<Received>& all() const { return mReceived; }
    void clear() { mReceived.clear(); }

private:
    template <typename... Args> void record(const char* aName, void (KeldEngineInterface::*aSignal)(Args...))
    {
        QObject::connect(
            &mBridge, aSignal, &mContext,
            [this, aName](Args... aArgs) {
                mReceived.push_back({aName, QThread::currentThread(), {QVariant::fromValue(aArgs)...}});
            },
            Qt::QueuedConnection);
    }

    KeldEngineInterface& mBridge;
    QObject mContext; // lives on the main thread
    std::vector<Received> mReceived;
};

// The plug-in log in memory, at debug level. The engine's I/O thread logs while the test
// reads, so the lines are kept and read under the capture's own lock.
class LogCapture
{
public:
    LogCapture() : mSink(std::make_shared<LineSink>())
    {
        mSink->set_pattern("%v");
        mPrevious = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("chat", mSink);
        logger->set_level(spdlog::level::trace);
        logger->flush_on(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(mPrevious); }
    std::vector<std::string> lines() const { return mSink->lines(); }
    bool contains(const std::string& aLine) const
    {
        for (const std::string& l : lines())
            if (l == aLine)
                return true;
        return false;
    }
    void clear() { mSink->clear(); }

private:
    class LineSink : public spdlog::sinks::base_sink<std::mutex>
    {
    public:
        std::vector<std::string> lines()
        {
            std::lock_guard lock(mutex_);
            return mLines;
        }
        void clear()
        {
            std::lock_guard lock(mutex_);
            mLines.clear();
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& aMessage) override
        {
            spdlog::memory_buf_t formatted;
            formatter_->format(aMessage, formatted);
            std::string line(formatted.data(), formatted.size());
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            mLines.push_back(line);
        }
        void flush_() override {}

    private:
        std::vector<std::string> mLines;
    };

    std::shared_ptr<LineSink> mSink;
    std::shared_ptr<spdlog::logger> mPrevious;
};

} // namespace bridgetest
