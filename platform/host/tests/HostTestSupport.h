#pragma once
// What the host library's tests share: a sink that captures the application logger's lines, a
// capture of Qt's log messages, and waiting for a condition with a generous bound.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CaptureSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    struct Line
    {
        spdlog::level::level_enum level;
        std::string text;
    };

    std::vector<Line> lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return mLines;
    }
    bool has(spdlog::level::level_enum aLevel, const std::string& aText)
    {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const Line& aLine) { return aLine.level == aLevel && aLine.text == aText; });
    }
    bool anyContains(const std::string& aPart)
    {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const Line& aLine) { return aLine.text.find(aPart) != std::string::npos; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& aMessage) override
    {
        mLines.push_back({aMessage.level, std::string(aMessage.payload.begin(), aMessage.payload.end())});
    }
    void flush_() override {}

private:
    std::vector<Line> mLines;
};

// Attaches a capturing sink to a logger for the lifetime of the object.
class AttachedSink
{
public:
    explicit AttachedSink(std::shared_ptr<spdlog::logger> aLogger)
        : mLogger(std::move(aLogger)), mSink(std::make_shared<CaptureSink>())
    {
        mLogger->sinks().push_back(mSink);
        mLevel = mLogger->level();
        mLogger->set_level(spdlog::level::trace);
    }
    ~AttachedSink()
    {
        auto& sinks = mLogger->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), mSink), sinks.end());
        mLogger->set_level(mLevel);
    }
    CaptureSink& operator*() { return *mSink; }
    CaptureSink* operator->() { return mSink.get(); }

private:
    std::shared_ptr<spdlog::logger> mLogger;
    std::shared_ptr<CaptureSink> mSink;
    spdlog::level::level_enum mLevel;
};

// Captures Qt's log messages (debug and warnings of the IPC category) while it lives.
class QtMessages
{
public:
    QtMessages()
    {
        sCurrent = this;
        mPrevious = qInstallMessageHandler(&QtMessages::handle);
    }
    ~QtMessages()
    {
        qInstallMessageHandler(mPrevious);
        sCurrent = nullptr;
    }
    QStringList all() const { return mMessages; }
    int count(const QString& aPart) const
    {
        return static_cast<int>(std::count_if(mMessages.begin(), mMessages.end(),
                                              [&](const QString& aText) { return aText.contains(aPart); }));
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& aText)
    {
        if (sCurrent)
            sCurrent->mMessages.append(aText);
    }
    static inline QtMessages* sCurrent = nullptr;
    QtMessageHandler mPrevious = nullptr;
    QStringList mMessages;
};

// Runs the event loop until aCondition holds or the bound passes; the condition's last value.
template <typename Condition> bool waitUntil(Condition aCondition, int aBoundMs = 20000)
{
    QDeadlineTimer deadline(aBoundMs);
    while (!aCondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}
