#include "PulseServer.h"

#include "ChildExit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// The environment the server and pactl run in: everything inside the folder, nothing started on
// demand. Made before the fork: the child of a process with threads only calls what is safe there.
std::vector<std::string> PrivateEnvironment(const std::string& folder)
{
    std::vector<std::string> variables{
        "HOME=" + folder,
        "XDG_RUNTIME_DIR=" + folder + "/runtime",
        "XDG_CONFIG_HOME=" + folder + "/config",
        "PULSE_RUNTIME_PATH=" + folder + "/runtime/pulse",
        "PULSE_STATE_PATH=" + folder + "/state",
        "PULSE_CLIENTCONFIG=" + folder + "/client.conf",
    };
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name != "HOME" && name != "PULSE_SERVER" && name.rfind("XDG_", 0) != 0 && name.rfind("PULSE_", 0) != 0)
            variables.push_back(text);
    }
    return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts `command` in the private environment with its output going to `outputFd`.
pid_t Spawn(const std::string& folder, std::vector<std::string> command, int outputFd, int closeFd)
{
    std::vector<std::string> environment = PrivateEnvironment(folder);
    std::vector<char*> argv = Pointers(command);
    std::vector<char*> envp = Pointers(environment);
    const pid_t pid = fork();
    if (pid == 0) {
        // Ends with the test process, whatever ends that.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
        if (closeFd >= 0)
            close(closeFd);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Runs a program in the private environment; its exit code, or -1 when it did not end in time
// (it is killed then).
int Run(const std::string& folder, const std::vector<std::string>& command, std::string* output, int timeoutMs)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = Spawn(folder, command, pipeFds[1], pipeFds[0]);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return -1;
    }
    std::string text;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The output is read until the child closes its end (it ends), then the child is reaped.
    pollfd entry{pipeFds[0], POLLIN, 0};
    while (true) {
        const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // the bound passed
        char buffer[4096];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break; // the child's end of the pipe is closed
        text.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    int code = -1;
    if (WaitForChildExit(pid, deadline, status)) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(pipeFds[0]);
    if (output)
        *output = text;
    return code;
}

std::string MakeFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/talvoro-capture-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return {};
    return buffer.data();
}

} // namespace

TestFolder::TestFolder() : m_path(MakeFolder()) {}

TestFolder::~TestFolder()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

PulseServer::PulseServer()
{
    m_folder = MakeFolder();
    if (m_folder.empty()) {
        m_error = "no temporary folder";
        return;
    }
    for (const char* sub : {"/runtime", "/runtime/pulse", "/config", "/state"})
        mkdir((m_folder + sub).c_str(), 0700);
    WriteFile(m_folder + "/client.conf", "autospawn = no\n");
    WriteFile(m_folder + "/server.pa",
              "load-module module-native-protocol-unix socket=" + m_folder +
                  "/native auth-anonymous=1\n"
                  "load-module module-null-sink sink_name=speaker format=s16le rate=44100 channels=2\n"
                  "load-module module-sine-source source_name=mic rate=48000 frequency=440\n");

    const int log = open((m_folder + "/pulseaudio.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(m_folder,
                            {"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                             "--disable-shm=yes", "--realtime=no", "--high-priority=no", "--log-target=stderr", "-F",
                             m_folder + "/server.pa"},
                            log, -1);
    if (log >= 0)
        close(log);
    if (pid < 0) {
        m_error = "fork failed";
        return;
    }
    m_pid = pid;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "pulseaudio ended; see " + m_folder + "/pulseaudio.log";
            return;
        }
        if (access((m_folder + "/native").c_str(), F_OK) == 0 && Pactl({"info"}) == 0) {
            m_ready = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_error = "pulseaudio did not answer";
}

PulseServer::~PulseServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        if (!WaitForChildExit(m_pid, Clock::now() + std::chrono::seconds(5), status)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

int PulseServer::Pactl(const std::vector<std::string>& arguments, std::string* output)
{
    std::vector<std::string> command{"pactl", "-s", Address()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Run(m_folder, command, output, 15000);
}

int PulseServer::LoadModule(const std::string& name, const std::string& arguments)
{
    std::string output;
    if (Pactl({"load-module", name, arguments}, &output) != 0)
        return -1;
    return std::atoi(output.c_str());
}

bool PulseServer::UnloadModule(int index)
{
    return Pactl({"unload-module", std::to_string(index)}) == 0;
}

bool PulseServer::HasSource(const std::string& name)
{
    std::string output;
    if (Pactl({"list", "short", "sources"}, &output) != 0)
        return false;
    return output.find("\t" + name + "\t") != std::string::npos;
}

int PulseServer::ModuleIndexOf(const std::string& part)
{
    std::string output;
    if (Pactl({"list", "short", "modules"}, &output) != 0)
        return -1;
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find(part) != std::string::npos)
            return std::atoi(line.c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return -1;
}

int PulseServer::Percent(const std::vector<std::string>& arguments)
{
    std::string output;
    if (Pactl(arguments, &output) != 0)
        return -1;
    const size_t percent = output.find('%');
    if (percent == std::string::npos)
        return -1;
    size_t begin = percent;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(output[begin - 1])))
        --begin;
    return std::atoi(output.substr(begin, percent - begin).c_str());
}
