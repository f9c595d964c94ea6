/*
 * Starts a program with its standard error on a pipe and its standard output in a file, and
 * gathers both with the exit code into one result that tests can search. RunProgram builds the
 * environment and arguments, spawns the child, splits the pipe into lines until it closes or the
 * time is up, then reaps the child and reads the file. The search methods work on standard error
 * only, and the positions they give let a test compare the order of lines. The temporary folder
 * gives a test a place for the output file and its inputs.
 */
#pragma once
// sessionconv run as a process: its exit code, its standard error line by line and its standard
// output, bounded in time.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace sessionconvtest {

struct Outcome
{
    int exitCode = -1;               // -1: it did not end by itself
    std::vector<std::string> errors; // standard error, one entry a line
    std::string output;              // standard output

    // Matches a whole line, not a part of one.
    bool Has(const std::string& line) const
    {
        return std::find(errors.begin(), errors.end(), line) != errors.end();
    }
    bool HasPrefix(const std::string& text) const
    {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const std::string& l) { return l.rfind(text, 0) == 0; });
    }
    // The first line equal to `line` from line `from` on, -1 for none.
    long Index(const std::string& line, long from = 0) const
    {
        // A start equal to the line count is allowed and finds nothing. A -1 from an earlier
        // search, passed on as the start, gives -1 again.
        if (from < 0 || from > static_cast<long>(errors.size()))
            return -1;
        const auto at = std::find(errors.begin() + from, errors.end(), line);
        // The position counts from the first line, not from the start of the search: in {"a", "b",
        // "a"}, searching "a" from 1 gives 2.
        return at == errors.end() ? -1 : static_cast<long>(at - errors.begin());
    }
    std::string All() const
    {
        std::string all = "exit code " + std::to_string(exitCode) + "\n";
        for (const std::string& l : errors)
            all += l + "\n";
        return all + output;
    }
};

// Runs `program` with `arguments`; `environment` entries ("NAME=value") are added to the test's
// own, from which the Qt message settings are removed so that the default format holds.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment,
                          const std::filesystem::path& outputFile,
                          std::chrono::seconds bound = std::chrono::seconds(180))
{
    // Returned as it is when the pipe or the spawn fails: exit code -1, no lines and no output.
    Outcome run;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The inherited library path goes too, so the child has one only if the caller passes it.
        // Other names are not filtered, and one that is both inherited and passed would appear
        // twice.
        if (entry.rfind("QT_LOGGING_RULES=", 0) == 0 || entry.rfind("QT_MESSAGE_PATTERN=", 0) == 0 ||
            entry.rfind("LD_LIBRARY_PATH=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    // These pointers lead into the strings of env, which must therefore neither grow nor go away
    // before the spawn. The same holds for args and argv below.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps the child from holding the pipe's own descriptors. The copy made on
    // descriptor 2 does not carry the flag and stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With standard output in a file, the loop below has a single pipe to drain, and the child
    // cannot block on a second one that nobody reads.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return run;
    }
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool killed = false;
    // The parent has closed its write end, so read() returns 0 once no other process holds one.
    // Without that close the loop would run to the deadline.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd entry{pipeFds[0], POLLIN, 0};
        // A timeout or an interrupted wait goes back to the top, where the remaining time is
        // worked out anew.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(got));
        // A read can end in the middle of a line, so only complete lines are taken off: "ab\ncd"
        // yields "ab" and leaves "cd" for the next read.
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            run.errors.push_back(pending.substr(0, end));
    }
    // Keeps a last line that had no line break.
    if (!pending.empty())
        run.errors.push_back(pending);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed at the deadline or ended by a signal keeps the -1.
    if (!killed && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    // Read only after the child has been reaped, when it can write no more.
    std::ifstream in(outputFile);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// A temporary folder of the test's own, removed at the end.
struct TempFolder
{
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sessionconv-XXXXXX").string();
        // mkdtemp() replaces the six X's in the string itself, so pattern then holds the real
        // name. On failure path stays empty.
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempFolder()
    {
        // The error code overload reports a failed removal without throwing, which would end the
        // program in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

} // namespace sessionconvtest
