// The plug-in logger against real files: a private temporary folder per test, the day's file
// read back after each line (every line of debug level or higher is flushed at once).
#include "common/Logger.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The logging library keeps its loggers in one registry for the whole process, so a private folder
// alone does not separate the tests; TearDown must also undo what a test registered.
class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "talvoro-logger-XXXXXX").string();
        // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer, and
        // the pattern then holds the real path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
    }
    void TearDown() override
    {
        // Leave the library with a console default, so no sink keeps the folder's files open.
        spdlog::set_default_logger(spdlog::stdout_color_mt("console-" + std::to_string(++mRound)));
        // Done after the default was replaced, because dropping the logger that is still the
        // default can leave the library without one. Dropping a name that is not registered does
        // nothing.
        spdlog::drop("chat");
        spdlog::drop("log_siem");
        std::error_code ec;
        // The overload with an error code does not throw, so a failed removal cannot fail the
        // test.
        fs::remove_all(mRoot, ec);
    }

    // Local time, to match the date in the log's file name. The text takes 10 characters and a
    // terminator, which fit in 16.
    static std::string today()
    {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        return text;
    }

    // A file that cannot be opened gives an empty string, so a missing log shows up as a failed
    // search for its line.
    static std::string readAll(const fs::path& aFile)
    {
        std::ifstream in(aFile);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path mRoot;
    int mRound = 0;
};

} // namespace

TEST_F(LoggerTest, MainLogWritesTheDaysFileNamedWithTheDateInAPrivateFolder)
{
    // Two levels that do not exist yet, so the test covers the missing parent as well as the
    // folder itself.
    const fs::path folder = mRoot / "app" / "log";
    ASSERT_TRUE(Logger::getInstance()->initMainLog("chat", Logger::LevelInfo, folder.string()));
    spdlog::info("Logger initialized with level: {}", Logger::LevelInfo);
    Logger::getInstance()->warn("a prepared warning");

    const fs::path file = folder / ("chat_" + today() + ".log");
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::string content = readAll(file);
    EXPECT_NE(content.find("[chat] [info] Logger initialized with level: 2"), std::string::npos) << content;
    EXPECT_NE(content.find("[chat] [warning] a prepared warning"), std::string::npos) << content;
    // Both lines went to the one dated file, and nothing else was created beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    for (const fs::path& made : {mRoot / "app", folder}) {
        struct stat info
        {
        };
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries and leaves the permissions.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
}

// Log lines carry user names and chat activity: the day's files are the user's alone even when
// the umask would leave new files readable by others.
TEST_F(LoggerTest, TheDaysFilesArePrivateWhateverTheUmask)
{
    // With this umask a file created with 0666 would end up as 0644, readable by others; the test
    // expects 0600. The umask belongs to the whole process, so the results are kept and asserted
    // only after it is restored: a failing ASSERT in between would return with it still changed.
    const mode_t previous = ::umask(022);
    const bool mainOpened =
        Logger::getInstance()->initMainLog("chat", Logger::LevelInfo, (mRoot / "log").string());
    const bool siemOpened =
        Logger::getInstance()->initSiemLog("chat", Logger::LevelInfo, (mRoot / "siem").string());
    ::umask(previous);
    ASSERT_TRUE(mainOpened);
    ASSERT_TRUE(siemOpened);
    Logger::getInstance()->siem("Connected");
    for (const fs::path& file :
         {mRoot / "log" / ("chat_" + today() + ".log"), mRoot / "siem" / ("log_siem_" + today() + ".log")}) {
        struct stat info
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
}

TEST_F(LoggerTest, LevelNamesOfTheSettingsFilterTheLines)
{
    // The three flags say which lines must reach the file. A line passes when its level is at
    // least the logger's: with "Warning" (3) the info line (2) is dropped, while warning (3) and
    // error (4) are written. Debug (1) lies below every level in the table and critical (5) below
    // none, so those two need no flag. The "info" row shows that names are case-sensitive; it gets
    // Info only as the default.
    struct Case
    {
        const char* name;
        int level;
        bool infoWritten, warningWritten, errorWritten;
    };
    const Case cases[] = {
        {"Info", 2, true, true, true},    {"Warning", 3, false, true, true},
        {"Error", 4, false, false, true}, {"Critical", 5, false, false, false},
        {"Verbose", 2, true, true, true}, // unknown names fall back to the default
        {"info", 2, true, true, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int level = Logger::levelFromName(c.name);
        EXPECT_EQ(level, c.level);
        // A folder per round, because the day's file is appended to: in a shared one, lines of an
        // earlier round would be found again.
        const fs::path folder = mRoot / std::to_string(round++);
        ASSERT_TRUE(Logger::getInstance()->initMainLog("chat", level, folder.string()));
        Logger::getInstance()->debug("debug line");
        spdlog::info("info line");
        Logger::getInstance()->warn("warning line");
        Logger::getInstance()->error("error line");
        spdlog::critical("critical line");
        const std::string content = readAll(folder / ("chat_" + today() + ".log"));
        EXPECT_EQ(content.find("debug line"), std::string::npos);
        EXPECT_EQ(content.find("info line") != std::string::npos, c.infoWritten);
        EXPECT_EQ(content.find("warning line") != std::string::npos, c.warningWritten);
        EXPECT_EQ(content.find("error line") != std::string::npos, c.errorWritten);
        EXPECT_NE(content.find("critical line"), std::string::npos);
    }
}

TEST_F(LoggerTest, ASecondStartOnTheSameDayAppendsToTheDaysFile)
{
    const fs::path folder = mRoot / "log";
    const fs::path file = folder / ("chat_" + today() + ".log");
    ASSERT_TRUE(Logger::getInstance()->initMainLog("chat", Logger::LevelInfo, folder.string()));
    spdlog::info("first run");
    // Starting again within one process stands in for a restart: the same folder and day lead to
    // the same file.
    ASSERT_TRUE(Logger::getInstance()->initMainLog("chat", Logger::LevelInfo, folder.string()));
    spdlog::info("second run");

    const std::string content = readAll(file);
    const auto first = content.find("first run");
    ASSERT_NE(first, std::string::npos) << content;
    // Searching from the first line's position proves both that the file was not truncated and
    // that the new line follows the old one.
    EXPECT_NE(content.find("second run", first), std::string::npos) << content;
}

TEST_F(LoggerTest, SiemLinesAreWrittenOnlyAfterItsInitialisationAndAtInfoWhateverTheMainLevel)
{
    const fs::path siemFolder = mRoot / "siem";
    // Critical on the main log would drop an info line, so the SIEM line found below shows that
    // the two levels are independent.
    ASSERT_TRUE(Logger::getInstance()->initMainLog("chat", Logger::LevelCritical, (mRoot / "log").string()));
    Logger::getInstance()->siem("before initialisation");
    // The early message was dropped without creating anything; the folder appears only with
    // initSiemLog.
    EXPECT_FALSE(fs::exists(siemFolder));

    // Name and level are not used: the SIEM log is always "log_siem" at info.
    ASSERT_TRUE(Logger::getInstance()->initSiemLog("other", Logger::LevelOff, siemFolder.string()));
    Logger::getInstance()->siem("Connected");

    const fs::path file = siemFolder / ("log_siem_" + today() + ".log");
    const std::string content = readAll(file);
    EXPECT_NE(content.find("[log_siem] [info] Connected"), std::string::npos) << content;
    EXPECT_EQ(content.find("before initialisation"), std::string::npos);
    // The SIEM line must not be copied into the main log.
    EXPECT_EQ(readAll(mRoot / "log" / ("chat_" + today() + ".log")).find("Connected"), std::string::npos);
}

TEST_F(LoggerTest, AFolderThatCannotBeMadeFallsBackToTheConsole)
{
    // A regular file stands where the folder's parent should be.
    std::ofstream(mRoot / "occupied") << "x";
    // No folder can be created below a regular file, whatever rights the user has, so the failure
    // does not depend on permissions.
    const fs::path folder = mRoot / "occupied" / "log";
    EXPECT_FALSE(Logger::getInstance()->initMainLog("chat", Logger::LevelInfo, folder.string()));
    // The logger still works: it writes to the console alone.
    ASSERT_NE(spdlog::default_logger(), nullptr);
    EXPECT_EQ(spdlog::default_logger()->name(), "chat");
    // The console sink alone; a file sink would make it two.
    EXPECT_EQ(spdlog::default_logger()->sinks().size(), 1u);
    spdlog::info("still logged");
    EXPECT_FALSE(Logger::getInstance()->initSiemLog("log_siem", 2, folder.string()));
    // Must not throw or crash although the SIEM log has no file.
    Logger::getInstance()->siem("Wrong password");
    // The failed attempts must not have replaced the file that was in the way.
    EXPECT_TRUE(fs::is_regular_file(mRoot / "occupied"));
}
