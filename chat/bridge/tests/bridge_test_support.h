#pragma once
// Support of the bridge's tests: one QCoreApplication for the process, a bridge that shows its
// engine, a recorder of every signal taken by queued delivery on the main thread, and the
// plug-in log captured in memory.
#include "bridge/KeldEngineInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVariant>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <memory>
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
    }

    // Runs the main loop until aDone or the time is up.
    bool waitUntil(const std::function<bool()>& aDone,
                   std::chrono::milliseconds aTimeout = std::chrono::seconds(10))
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

// The plug-in log in memory, at debug level.
class LogCapture
{
public:
    LogCapture()
    {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(mStream);
        sink->set_pattern("%v");
        mPrevious = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("chat", sink);
        logger->set_level(spdlog::level::trace);
        logger->flush_on(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(mPrevious); }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::istringstream in(mStream.str());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool contains(const std::string& aLine) const
    {
        for (const std::string& l : lines())
            if (l == aLine)
                return true;
        return false;
    }
    void clear() { mStream.str({}); }

private:
    std::ostringstream mStream;
    std::shared_ptr<spdlog::logger> mPrevious;
};

} // namespace bridgetest
