// A child process for the benchmarks that drive programs from outside (tlhost, keldserver): its
// standard output and error read through one pipe, a text handed to its standard input.
#pragma once

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

struct Child
{
    pid_t pid = -1;
    int out = -1; // read end of its standard output and error
    std::thread drain;

    // Reads lines until one starts with aPrefix; the line, or nothing when the child ends first.
    std::optional<std::string> waitFor(const std::string& aPrefix)
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.rfind(aPrefix, 0) == 0)
                    return line;
            }
        }
    }

    // Keeps reading what the child writes, so that it never blocks on a full pipe.
    void keepDraining()
    {
        drain = std::thread([fd = out] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
    }

    // Ends the child (SIGTERM when aStop, else it ends by itself), reads what is left and reaps it;
    // its exit code.
    int finish(bool aStop = false)
    {
        if (pid <= 0)
            return -1;
        if (aStop)
            ::kill(pid, SIGTERM);
        if (!drain.joinable())
            keepDraining();
        drain.join();
        ::close(out);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Starts aArguments[0] with this process's environment and aEnvironment added.
inline std::unique_ptr<Child> spawn(const std::vector<std::string>& aArguments,
                                    const std::vector<std::string>& aEnvironment,
                                    const std::string& aStdin = {})
{
    int output[2];
    int input[2];
    if (::pipe(output) != 0 || ::pipe(input) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    std::vector<char*> argv;
    for (const std::string& a : aArguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.insert(environment.end(), aEnvironment.begin(), aEnvironment.end());
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    auto child = std::make_unique<Child>();
    const int rc = posix_spawn(&child->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[0]);
    if (rc != 0)
        throw std::runtime_error("cannot start " + aArguments[0]);
    if (!aStdin.empty())
        (void)!::write(input[1], aStdin.data(), aStdin.size());
    ::close(input[1]);
    child->out = output[0];
    return child;
}

} // namespace bench
