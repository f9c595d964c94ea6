#pragma once
// What the shell's tests share: a private home with its own XDG folders (so the settings store,
// the autostart entry and the key files are the test's own), an application object on the
// offscreen platform, and a capture of the log lines of the default logger.
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>

namespace plugintest {

inline void usePrivateHome(const QString& aHome)
{
    qputenv("HOME", aHome.toUtf8());
    qputenv("XDG_CONFIG_HOME", (aHome + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (aHome + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (aHome + QStringLiteral("/.cache")).toUtf8());
    qputenv("TMPDIR", (aHome + QStringLiteral("/tmp")).toUtf8());
    QDir().mkpath(aHome + QStringLiteral("/.config"));
    QDir().mkpath(aHome + QStringLiteral("/tmp"));
}

// One application object of type App for the whole test program, created after the private home
// is in place (QSettings takes its folders once per process).
template <typename App> class ShellEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mHome = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(mHome->isValid());
        usePrivateHome(mHome->path());
        static int argc = 1;
        static char name[] = "plugin_tests";
        static char* argv[] = {name, nullptr};
        mApp = std::make_unique<App>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationName(QStringLiteral("Sendaro"));
    }
    void TearDown() override
    {
        mApp.reset();
        mHome.reset();
    }

    static QString home() { return qEnvironmentVariable("HOME"); }

private:
    std::unique_ptr<QTemporaryDir> mHome;
    std::unique_ptr<App> mApp;
};

// Empties the process's settings store.
inline void clearStore()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

// The sink through which captures see the default logger's lines: attached to the logger once,
// because its sink list has no lock of its own and other threads (the database worker, the
// engine's I/O thread) log while a test adds or removes a capture; the hub's list has one.
inline std::shared_ptr<spdlog::sinks::dist_sink_mt> captureHub()
{
    static std::shared_ptr<spdlog::sinks::dist_sink_mt> hub = std::make_shared<spdlog::sinks::dist_sink_mt>();
    static std::shared_ptr<spdlog::logger> attachedTo;
    if (attachedTo != spdlog::default_logger()) {
        attachedTo = spdlog::default_logger();
        attachedTo->sinks().push_back(hub);
    }
    return hub;
}

// The lines the default logger writes while the capture lives, at every level.
class LogCapture
{
public:
    LogCapture() : mSink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256))
    {
        mSink->set_pattern("%l %v");
        mLevel = spdlog::default_logger()->level();
        captureHub()->add_sink(mSink);
        spdlog::default_logger()->set_level(spdlog::level::trace);
    }
    ~LogCapture()
    {
        captureHub()->remove_sink(mSink);
        spdlog::default_logger()->set_level(mLevel);
    }
    // How many lines hold the text.
    int count(const std::string& aText) const
    {
        const auto lines = mSink->last_formatted();
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& aLine) {
            return aLine.find(aText) != std::string::npos;
        }));
    }
    bool contains(const std::string& aText) const { return count(aText) > 0; }
    std::string all() const
    {
        std::string text;
        for (const std::string& line : mSink->last_formatted())
            text += line + "\n";
        return text;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> mSink;
    spdlog::level::level_enum mLevel;
};

} // namespace plugintest
