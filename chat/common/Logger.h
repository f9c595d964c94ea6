#pragma once
// The plug-in's two logs: the main log "chat" (the logging library's default logger, which every
// formatted log line of the plug-in reaches) and the SIEM log "log_siem", which receives the few
// security events a monitoring system collects. Each writes a daily file ("<name>_YYYY-MM-DD.log"
// in its folder, appended to on a restart the same day) and echoes to standard output.
//
// Threading: `getInstance` is safe from any thread. `initMainLog` and `initSiemLog` run once at
// start-up on the main thread, before other threads write; the writers may then be called from
// any thread (the sinks serialise their own writes).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

class Logger
{
public:
    // Level numbers of the logging library: 0 trace ... 5 critical, 6 off.
    static constexpr int LevelTrace = 0;
    static constexpr int LevelDebug = 1;
    static constexpr int LevelInfo = 2;
    static constexpr int LevelWarning = 3;
    static constexpr int LevelError = 4;
    static constexpr int LevelCritical = 5;
    static constexpr int LevelOff = 6;

    static Logger* getInstance();

    // The level of one of the settings' level names ("Critical", "Error", "Warning", "Info");
    // any other name gives Info, with the warning "Invalid log level preference (<name>)...
    // Setting to default".
    static int levelFromName(std::string_view aName);
    // The level of one of those four names, nothing for any other name (no warning).
    static std::optional<int> findLevel(std::string_view aName);

    // Creates the main logger in aFolder (made with its missing parents, private to the user)
    // and makes it the default logger. When the folder or the day's file cannot be used, the
    // logger writes to the console only, one warning says why, and the result is false.
    bool initMainLog(const std::string& aName, int aLevel, const std::string& aFolder);
    // Creates the SIEM logger "log_siem" at info in aFolder; aName and aLevel are not used. Falls
    // back to the console like initMainLog.
    bool initSiemLog(const std::string& aName, int aLevel, const std::string& aFolder);

    // Prepared messages to the default logger at trace, debug, warning and error.
    void trace(const std::string& aMessage);
    void debug(const std::string& aMessage);
    void warn(const std::string& aMessage);
    void error(const std::string& aMessage);
    // To the SIEM log at info; dropped while there is no SIEM logger.
    void siem(const std::string& aMessage);

private:
    Logger() = default;

    std::shared_ptr<spdlog::logger> mSiemLogger;
};
