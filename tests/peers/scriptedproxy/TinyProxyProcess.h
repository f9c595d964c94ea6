#pragma once
// A real tinyproxy (Debian's /usr/bin/tinyproxy) for tests: started in the foreground on
// 127.0.0.1 on a free port, with its own configuration, log and pid file in a folder of the
// test's, optionally asking for Basic credentials; stopped (SIGTERM, then SIGKILL) and waited for
// by the destructor.
//
// Threading: construct, query and destroy on one thread.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace scriptedproxy {

class TinyProxyProcess
{
public:
    // Empty user: no authentication. Throws std::runtime_error when it does not come up.
    TinyProxyProcess(const std::filesystem::path& aFolder, const std::string& aUser,
                     const std::string& aPassword);
    ~TinyProxyProcess();
    TinyProxyProcess(const TinyProxyProcess&) = delete;
    TinyProxyProcess& operator=(const TinyProxyProcess&) = delete;

    std::uint16_t port() const { return FPort; }
    // tinyproxy's own log, for a failing test to show.
    std::string log() const;

private:
    bool tryStart(std::uint16_t aPort, const std::string& aUser, const std::string& aPassword);
    void stop();

    std::filesystem::path FFolder;
    std::uint16_t FPort = 0;
    pid_t FPid = -1;
};

} // namespace scriptedproxy
