/*
 * Runs an openssl s_server child on loopback, with pipes to its input and its merged stdout and
 * stderr. The constructor returns only once the listening port has been read from that output, and
 * throws otherwise. Its failure paths after the spawn and the destructor share stop() for cleanup.
 */
#include "OpenSslServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace transport_test {

OpenSslServer::OpenSslServer(const std::vector<std::string>& aArgs)
{
    // Port 0 lets the system pick a free port.
    std::vector<std::string> args{"openssl", "s_server", "-accept", "127.0.0.1:0"};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    // These pointers refer into args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2];
    int out[2];
    if (pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = posix_spawnp(&FPid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of out[1] closed, read() can report end of file if the child exits
    // early.
    close(in[0]);
    close(out[1]);
    FInput = in[1];
    FOutput = out[0];
    if (rc != 0) {
        // The destructor does not run when a constructor throws, so stop() must be called here; -1
        // makes it skip the kill.
        FPid = -1;
        stop();
        throw std::runtime_error("cannot start openssl s_server");
    }

    // The server prints "ACCEPT 127.0.0.1:<port>" once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen;
    while (FPort == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{FOutput, POLLIN, 0};
        char chunk[512];
        ssize_t n = 0;
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0 ||
            (n = read(FOutput, chunk, sizeof chunk)) <= 0) {
            stop();
            throw std::runtime_error("openssl s_server did not start: " + seen);
        }
        seen.append(chunk, std::size_t(n));
        const auto at = seen.find("ACCEPT 127.0.0.1:");
        // Waiting for the newline avoids a truncated port: "43" then "817\n" parses once, as
        // 43817.
        const auto end = at == std::string::npos ? at : seen.find('\n', at);
        if (end != std::string::npos)
            FPort = static_cast<unsigned short>(std::stoi(seen.substr(at + 17, end - at - 17)));
    }
}

OpenSslServer::~OpenSslServer()
{
    stop();
}

void OpenSslServer::stop()
{
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int status = 0;
        while (waitpid(FPid, &status, 0) < 0) {
        }
        FPid = -1;
    }
    if (FInput >= 0)
        close(FInput);
    if (FOutput >= 0)
        close(FOutput);
    // Resetting the descriptors makes a repeated stop() harmless.
    FInput = FOutput = -1;
}

} // namespace transport_test
