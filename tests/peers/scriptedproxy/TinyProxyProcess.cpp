#include "TinyProxyProcess.h"

#include "../../support/HeldPorts.h"

#include <asio.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace scriptedproxy {

namespace {

// tinyproxy takes a port number, not port 0: one reserved for this process.
std::uint16_t freePort()
{
    return heldports::ReservePorts();
}

bool accepts(std::uint16_t aPort)
{
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    std::error_code error;
    socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), aPort), error);
    return !error;
}

} // namespace

TinyProxyProcess::TinyProxyProcess(const std::filesystem::path& aFolder, const std::string& aUser,
                                   const std::string& aPassword)
    : FFolder(aFolder)
{
    for (int attempt = 0; attempt < 5; ++attempt)
        if (tryStart(freePort(), aUser, aPassword))
            return;
    throw std::runtime_error("tinyproxy did not start; its log:\n" + log());
}

TinyProxyProcess::~TinyProxyProcess()
{
    stop();
}

bool TinyProxyProcess::tryStart(std::uint16_t aPort, const std::string& aUser, const std::string& aPassword)
{
    const auto config = FFolder / "tinyproxy.conf";
    {
        std::ofstream out(config);
        out << "Port " << aPort << "\n"
            << "Listen 127.0.0.1\n"
            << "Timeout 30\n"
            << "MaxClients 20\n"
            << "LogLevel Info\n"
            << "LogFile \"" << (FFolder / "tinyproxy.log").string() << "\"\n"
            << "PidFile \"" << (FFolder / "tinyproxy.pid").string() << "\"\n"
            << "Allow 127.0.0.1\n";
        if (!aUser.empty())
            out << "BasicAuth " << aUser << " " << aPassword << "\n";
    }
    std::filesystem::permissions(config,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::string configPath = config.string();
    std::vector<char*> argv{const_cast<char*>("tinyproxy"), const_cast<char*>("-d"), const_cast<char*>("-c"),
                            const_cast<char*>(configPath.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (FFolder / "tinyproxy.out").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, "/usr/bin/tinyproxy", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return false;
    FPid = pid;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1; // it ended: the port was taken meanwhile, or the set-up failed
            return false;
        }
        if (accepts(aPort)) {
            FPort = aPort;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

void TinyProxyProcess::stop()
{
    if (FPid <= 0)
        return;
    kill(FPid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(FPid, SIGKILL);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
}

std::string TinyProxyProcess::log() const
{
    std::ostringstream text;
    for (const char* name : {"tinyproxy.out", "tinyproxy.log"}) {
        std::ifstream in(FFolder / name);
        text << in.rdbuf();
    }
    return text.str();
}

} // namespace scriptedproxy
