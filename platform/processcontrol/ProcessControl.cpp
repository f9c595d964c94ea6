#include "processcontrol/ProcessControl.h"

#include <QList>
#include <QProcess>
#include <QStringList>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace processcontrol {

namespace {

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

#ifndef Q_OS_WIN
// pgrep's arguments for the current user's processes of exactly this name.
QStringList pgrepArguments(const QString& aImage)
{
    return {QStringLiteral("-x"), QStringLiteral("-u"), QString::number(::getuid()), QStringLiteral("--"),
            aImage};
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

RunState SystemProcessControl::isRunning(const QString& aImage)
{
    const ToolResult result =
        runTool(QStringLiteral("tasklist.exe"),
                {QStringLiteral("/FI"), QStringLiteral("IMAGENAME eq ") + aImage.toLower(),
                 QStringLiteral("/FO"), QStringLiteral("CSV")},
                mWaitMs);
    if (!result.finished)
        return RunState::Unknown;
    return taskListNamesImage(result.output, aImage) ? RunState::Running : RunState::NotRunning;
}

bool SystemProcessControl::killAll(const QString& aImage)
{
    return runTool(QStringLiteral("taskkill.exe"), {QStringLiteral("/F"), QStringLiteral("/IM"), aImage},
                   mWaitMs)
        .finished;
}

bool SystemProcessControl::start(const QString& aProgram)
{
    return runTool(QStringLiteral("explorer.exe"), {aProgram}, mWaitMs).finished;
}

#else

RunState SystemProcessControl::isRunning(const QString& aImage)
{
    const ToolResult result = runTool(QStringLiteral("pgrep"), pgrepArguments(aImage), mWaitMs);
    if (!result.finished)
        return RunState::Unknown;
    // 0: some matched, 1: none; anything else is pgrep's own error.
    if (result.exitCode == 0)
        return RunState::Running;
    return result.exitCode == 1 ? RunState::NotRunning : RunState::Unknown;
}

bool SystemProcessControl::killAll(const QString& aImage)
{
    const ToolResult listed = runTool(QStringLiteral("pgrep"), pgrepArguments(aImage), mWaitMs);
    if (!listed.finished)
        return false;
    QStringList arguments{QStringLiteral("-KILL"), QStringLiteral("--")};
    for (const QByteArray& line : listed.output.split('\n')) {
        const QByteArray pid = line.trimmed();
        if (!pid.isEmpty())
            arguments.append(QString::fromLatin1(pid));
    }
    if (arguments.size() == 2)
        return true;
    // A process that ended by itself meanwhile makes kill fail for its id only: the others are
    // still ended.
    return runTool(QStringLiteral("kill"), arguments, mWaitMs).finished;
}

bool SystemProcessControl::start(const QString& aProgram)
{
    return QProcess::startDetached(aProgram, {});
}

#endif

} // namespace processcontrol
