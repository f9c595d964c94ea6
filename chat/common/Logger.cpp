#include "common/Logger.h"

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace {

const std::string kSiemLoggerName = "log_siem";

// Makes aFolder and its missing parents, each new one readable by the user alone: log lines
// carry user names and chat activity. An existing folder is left as it is. Returns the reason
// of a failure, or an empty text.
std::string makePrivateFolder(const std::string& aFolder)
{
    if (aFolder.empty())
        return "no folder given";
    std::filesystem::path path(aFolder);
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto p = path; !p.empty(); p = p.parent_path()) {
        if (std::filesystem::exists(p, ec))
            break;
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return it->string() + ": " + std::strerror(errno);
    }
    if (!std::filesystem::is_directory(path, ec))
        return aFolder + ": not a folder";
    return {};
}

spdlog::level::level_enum toLevel(int aLevel)
{
    if (aLevel < spdlog::level::trace || aLevel > spdlog::level::off)
        return spdlog::level::info;
    return static_cast<spdlog::level::level_enum>(aLevel);
}

// Both logs are built alike: the daily file first, then the console. With aFileWanted false, or
// when the folder or the file cannot be used, the console alone; aFailure then tells why.
std::shared_ptr<spdlog::logger> createLogger(const std::string& aName, int aLevel, const std::string& aFolder,
                                             std::string& aFailure)
{
    std::vector<spdlog::sink_ptr> sinks;
    aFailure = makePrivateFolder(aFolder);
    if (aFailure.empty()) {
        try {
            // Each day's file is made private as it opens, whatever the umask.
            spdlog::file_event_handlers handlers;
            handlers.after_open = [](const spdlog::filename_t&, std::FILE* aFile) {
                if (aFile)
                    ::fchmod(::fileno(aFile), S_IRUSR | S_IWUSR);
            };
            sinks.push_back(std::make_shared<spdlog::sinks::daily_file_sink_mt>(
                aFolder + "/" + aName + ".log", 0, 0, false, 0, handlers));
        } catch (const spdlog::spdlog_ex& e) {
            aFailure = e.what();
        }
    }
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    auto logger = std::make_shared<spdlog::logger>(aName, sinks.begin(), sinks.end());
    // A second start-up in the same process replaces the logger of that name.
    spdlog::drop(aName);
    spdlog::initialize_logger(logger);
    logger->set_level(toLevel(aLevel));
    logger->flush_on(spdlog::level::debug);
    return logger;
}

} // namespace

Logger* Logger::getInstance()
{
    static Logger instance;
    return &instance;
}

std::optional<int> Logger::findLevel(std::string_view aName)
{
    if (aName == "Critical")
        return LevelCritical;
    if (aName == "Error")
        return LevelError;
    if (aName == "Warning")
        return LevelWarning;
    if (aName == "Info")
        return LevelInfo;
    return std::nullopt;
}

int Logger::levelFromName(std::string_view aName)
{
    if (auto level = findLevel(aName))
        return *level;
    spdlog::warn("Invalid log level preference ({})... Setting to default", aName);
    return LevelInfo;
}

bool Logger::initMainLog(const std::string& aName, int aLevel, const std::string& aFolder)
{
    std::string failure;
    auto logger = createLogger(aName, aLevel, aFolder, failure);
    spdlog::set_default_logger(logger);
    if (!failure.empty()) {
        logger->warn("Logger::initMainLog - Cannot write the log files, logging to the console only: {}",
                     failure);
        return false;
    }
    return true;
}

bool Logger::initSiemLog(const std::string& /*aName*/, int /*aLevel*/, const std::string& aFolder)
{
    std::string failure;
    mSiemLogger = createLogger(kSiemLoggerName, LevelInfo, aFolder, failure);
    if (!failure.empty()) {
        mSiemLogger->warn("Logger::initSiemLog - Cannot write the log files, logging to the console only: {}",
                          failure);
        return false;
    }
    return true;
}

void Logger::trace(const std::string& aMessage)
{
    spdlog::default_logger_raw()->trace(aMessage);
}

void Logger::debug(const std::string& aMessage)
{
    spdlog::default_logger_raw()->debug(aMessage);
}

void Logger::warn(const std::string& aMessage)
{
    spdlog::default_logger_raw()->warn(aMessage);
}

void Logger::error(const std::string& aMessage)
{
    spdlog::default_logger_raw()->error(aMessage);
}

void Logger::siem(const std::string& aMessage)
{
    if (mSiemLogger)
        mSiemLogger->info(aMessage);
}
