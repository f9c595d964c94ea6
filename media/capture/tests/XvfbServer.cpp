/*
 * Starts an Xvfb child process with its cookie file and log in a temporary folder, and ends it
 * again. The constructor makes the folder, the cookie and the pipe in that order and then forks;
 * when one of these steps fails, m_error is set and m_ready stays false. The child reports its
 * display number through the pipe, and m_display is built from it. Stop ends the child, and the
 * destructor calls it before removing the folder the server uses.
 */
#include "XvfbServer.h"

#include "ChildExit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartBound = std::chrono::seconds(30);
constexpr auto kStopBound = std::chrono::seconds(10);

std::string MakeFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/talvoro-xvfb-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return {};
    return buffer.data();
}

// One MIT-MAGIC-COOKIE-1 entry for any display of any address (family "wild"): the display
// number is known only once the server runs.
bool WriteAuthority(const std::string& path)
{
    unsigned char cookie[16];
    if (getrandom(cookie, sizeof cookie, 0) != static_cast<ssize_t>(sizeof cookie))
        return false;
    const std::string name = "MIT-MAGIC-COOKIE-1";
    std::string entry;
    // A field is a 16-bit length, high byte first, and then the bytes: the 18 characters of the
    // cookie's name follow 00 12 in hex.
    auto field = [&entry](const std::string& bytes) {
        entry.push_back(static_cast<char>(bytes.size() >> 8));
        entry.push_back(static_cast<char>(bytes.size() & 0xff));
        entry += bytes;
    };
    entry += std::string("\xff\xff", 2);
    field("");
    field("");
    field(name);
    field(std::string(reinterpret_cast<const char*>(cookie), sizeof cookie));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    close(fd);
    return written;
}

// Reads the display number Xvfb writes when it is ready, within `deadline`.
std::string ReadDisplayNumber(int fd, Clock::time_point deadline)
{
    std::string text;
    while (text.find('\n') == std::string::npos) {
        // Computed anew on each turn, so an interrupted poll or a partial read does not lengthen
        // the whole wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return {};
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[32];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return {}; // the server ended before it was ready
        text.append(buffer, static_cast<size_t>(got));
    }
    // The number can arrive in pieces; what precedes the newline counts, so "99\n" gives "99".
    text.resize(text.find('\n'));
    return text;
}

} // namespace

XvfbServer::XvfbServer(const std::string& screen)
{
    m_folder = MakeFolder();
    if (m_folder.empty()) {
        m_error = "no temporary folder";
        return;
    }
    if (!WriteAuthority(Authority())) {
        m_error = "no cookie";
        return;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        m_error = "no pipe";
        return;
    }
    // Everything the child needs is made before the fork: in a process with threads the child only
    // calls what is safe there.
    std::vector<std::string> command{"Xvfb",      "-displayfd", std::to_string(ready[1]),
                                     "-nolisten", "tcp",        "-auth",
                                     Authority(), "-noreset",   "-screen",
                                     "0",         screen};
    // These pointers lead into the strings of `command`, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string logPath = m_folder + "/xvfb.log";
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = fork();
    if (pid == 0) {
        // Linux ties this signal to the thread that forked, so the thread that constructs the
        // server must outlive it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        // Only the write end of the pipe stays open across exec.
        fcntl(ready[1], F_SETFD, 0);
        execvp(argv[0], argv.data());
        // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers
        // copied from the parent.
        _exit(127);
    }
    if (log >= 0)
        close(log);
    // With the parent's write end closed, a child that dies leaves none open, and
    // ReadDisplayNumber sees the end of the pipe instead of waiting out its deadline.
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        m_error = "fork failed";
        return;
    }
    // Stored before the wait, so that Stop can end a child that never reported.
    m_pid = pid;
    const std::string number = ReadDisplayNumber(ready[0], Clock::now() + kStartBound);
    close(ready[0]);
    if (number.empty()) {
        m_error = "Xvfb did not start; see " + logPath;
        Stop();
        return;
    }
    m_display = ":" + number;
    m_ready = true;
}

XvfbServer::~XvfbServer()
{
    Stop();
    if (!m_folder.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

void XvfbServer::Export() const
{
    setenv("DISPLAY", m_display.c_str(), 1);
    setenv("XAUTHORITY", Authority().c_str(), 1);
}

// True also when no server is running; false when SIGTERM did not end it within kStopBound and
// SIGKILL had to follow.
bool XvfbServer::Stop()
{
    if (m_pid <= 0)
        return true;
    kill(m_pid, SIGTERM);
    int status = 0;
    const bool ended = WaitForChildExit(m_pid, Clock::now() + kStopBound, status);
    if (!ended) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    // Makes a second Stop do nothing, rather than signal a number the system may have given to
    // another process.
    m_pid = -1;
    m_ready = false;
    return ended;
}
