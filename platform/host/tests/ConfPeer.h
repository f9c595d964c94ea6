#pragma once
// The conference application's stand-in (tlconf) in a child process, for the tests of the host
// and of the plug-in that talk to it over IPC: it holds the "conf" lock in the given folder,
// records what reaches it into a file and sends events on command.
#include "HostTestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

class ConfPeer
{
public:
    ConfPeer(const QString& aProgram, const QString& aLockFolder, const QString& aRecord) : mRecord(aRecord)
    {
        mProcess.setProgram(aProgram);
        mProcess.setArguments({QStringLiteral("--lock-folder"), aLockFolder, QStringLiteral("--record"),
                               aRecord, QStringLiteral("--heartbeat-ms"), QStringLiteral("100")});
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mProcess.start();
    }
    ~ConfPeer()
    {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished(10000);
        }
    }
    bool ready()
    {
        return waitUntil(
            [&] { return mOutput.contains("ready\n") || (readOutput(), mOutput.contains("ready\n")); });
    }
    // Ends the peer as a crash would, leaving its lock file behind.
    void kill()
    {
        mProcess.kill();
        mProcess.waitForFinished(20000);
    }
    void command(const QByteArray& aLine) { mProcess.write(aLine + '\n'); }
    bool quit()
    {
        command("quit");
        return mProcess.waitForFinished(20000) && mProcess.exitCode() == 0;
    }
    QByteArray output()
    {
        readOutput();
        return mOutput;
    }
    QList<QByteArray> record() const
    {
        QFile file(mRecord);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().split('\n');
    }
    bool recordHas(const QByteArray& aLine) const { return record().contains(aLine); }

private:
    void readOutput() { mOutput += mProcess.readAllStandardOutput(); }

    QProcess mProcess;
    QString mRecord;
    QByteArray mOutput;
};
