#include "processcontrol/ProcessControl.h"

#include <QList>
#include <QProcess>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QFileInfo>
#else
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;
#endif

namespace processcontrol {

namespace {

#ifdef Q_OS_WIN
// What a tool did: finished is false when it did not start, crashed or did not end within the
// wait (it is then ended).
struct ToolResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

ToolResult runTool(const QString& aProgram, const QStringList& aArguments, int aWaitMs)
{
    ToolResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(aProgram, aArguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(aWaitMs))
        return result;
    if (!process.waitForFinished(aWaitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}
#endif

#ifdef Q_OS_WIN
QString imageOf(const QString& aProgram)
{
    return QFileInfo(aProgram).fileName();
}
#else
// The canonical path of a process's executable, empty when it cannot be read (gone, or not ours).
std::string executableOf(const std::string& aProcFolder)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(aProcFolder + "/exe", error);
    return error ? std::string() : target.string();
}

// The real user id of a process, -1 when unknown.
long realUserOf(const std::string& aProcFolder)
{
    std::ifstream status(aProcFolder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            long uid = -1;
            fields >> uid;
            return uid;
        }
    }
    return -1;
}

// The current user's processes whose executable is aProgram; false when the list cannot be read.
bool processesOf(const QString& aProgram, std::vector<pid_t>& aProcesses)
{
    std::error_code error;
    const fs::path program = fs::canonical(aProgram.toStdString(), error);
    if (error)
        return true; // no such file: nothing runs it
    const long user = static_cast<long>(::getuid());
    fs::directory_iterator entries("/proc", error);
    if (error)
        return false;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string folder = entry.path().string();
        if (realUserOf(folder) == user && executableOf(folder) == program.string())
            aProcesses.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return true;
}

// Ends the process through a descriptor that names it alone; the executable is checked again
// once the descriptor is held, so an id reused meanwhile is never signalled.
bool killProcess(pid_t aPid, const std::string& aProgram)
{
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, aPid, 0));
    if (descriptor < 0)
        return errno == ESRCH; // already gone
    const std::string folder = "/proc/" + std::to_string(aPid);
    bool ended = true;
    if (executableOf(folder) == aProgram && realUserOf(folder) == static_cast<long>(::getuid()))
        ended = ::syscall(SYS_pidfd_send_signal, descriptor, SIGKILL, nullptr, 0) == 0 || errno == ESRCH;
    ::close(descriptor);
    return ended;
}
#endif

} // namespace

bool taskListNamesImage(const QByteArray& aOutput, const QString& aImage)
{
    // The pieces a 1024-byte line buffer reads.
    constexpr qsizetype kPiece = 1023;
    if (aImage.isEmpty())
        return false;
    for (const QByteArray& line : aOutput.split('\n')) {
        for (qsizetype at = 0; at < line.size(); at += kPiece) {
            QByteArray piece = line.mid(at, kPiece);
            piece.replace('"', QByteArray());
            const qsizetype comma = piece.indexOf(',');
            QByteArray first = comma < 0 ? piece : piece.left(comma);
            if (first.endsWith('\r'))
                first.chop(1);
            if (QString::fromLocal8Bit(first) == aImage)
                return true;
        }
    }
    return false;
}

#ifdef Q_OS_WIN

RunState SystemProcessControl::isRunning(const QString& aProgram)
{
    const QString aImage = imageOf(aProgram);
    const ToolResult result =
        runTool(QStringLiteral("tasklist.exe"),
                {QStringLiteral("/FI"), QStringLiteral("IMAGENAME eq ") + aImage.toLower(),
                 QStringLiteral("/FO"), QStringLiteral("CSV")},
                mWaitMs);
    if (!result.finished)
        return RunState::Unknown;
    return taskListNamesImage(result.output, aImage) ? RunState::Running : RunState::NotRunning;
}

bool SystemProcessControl::killAll(const QString& aProgram)
{
    return runTool(QStringLiteral("taskkill.exe"),
                   {QStringLiteral("/F"), QStringLiteral("/IM"), imageOf(aProgram)}, mWaitMs)
        .finished;
}

bool SystemProcessControl::start(const QString& aProgram)
{
    return runTool(QStringLiteral("explorer.exe"), {aProgram}, mWaitMs).finished;
}

#else

RunState SystemProcessControl::isRunning(const QString& aProgram)
{
    std::vector<pid_t> processes;
    if (!processesOf(aProgram, processes))
        return RunState::Unknown;
    return processes.empty() ? RunState::NotRunning : RunState::Running;
}

bool SystemProcessControl::killAll(const QString& aProgram)
{
    std::vector<pid_t> processes;
    if (!processesOf(aProgram, processes))
        return false;
    std::error_code error;
    const std::string program = fs::canonical(aProgram.toStdString(), error).string();
    bool ended = true;
    for (const pid_t pid : processes)
        ended = killProcess(pid, program) && ended;
    return ended;
}

bool SystemProcessControl::start(const QString& aProgram)
{
    return QProcess::startDetached(aProgram, {});
}

#endif

} // namespace processcontrol
