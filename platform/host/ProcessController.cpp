#include "host/ProcessController.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes all of aBytes to aDescriptor; false when the reader went away first.
bool writeAll(int aDescriptor, const QByteArray& aBytes)
{
    qsizetype written = 0;
    while (written < aBytes.size()) {
        const ssize_t n = ::write(aDescriptor, aBytes.constData() + written, size_t(aBytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

ProcessController::ProcessController(QObject* aParent)
    : QObject(aParent),
      mEnvironment(std::make_unique<QProcessEnvironment>(QProcessEnvironment::systemEnvironment()))
{
}

ProcessController::~ProcessController() = default;

qint64 ProcessController::start(const QString& aProgram, const QStringList& aArguments,
                                const QByteArray& aStandardInput)
{
    QProcess process;
    process.setProgram(aProgram);
    process.setArguments(aArguments);
    process.setProcessEnvironment(*mEnvironment);
    // The pipe's ends are closed on exec: the child opens the reading end anew as its standard
    // input, and no other process started meanwhile inherits either end.
    int pipe[2] = {-1, -1};
    if (!aStandardInput.isEmpty()) {
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return 0;
        process.setStandardInputFile(QStringLiteral("/dev/fd/%1").arg(pipe[0]));
    }
    qint64 pid = 0;
    const bool started = process.startDetached(&pid);
    if (pipe[0] >= 0) {
        ::close(pipe[0]);
        // The conference string is far below a pipe's capacity: the write does not wait for the
        // child to read.
        if (started)
            writeAll(pipe[1], aStandardInput);
        ::close(pipe[1]);
    }
    if (!started)
        return 0;
    mPrograms.insert(pid, aProgram);
    return pid;
}
