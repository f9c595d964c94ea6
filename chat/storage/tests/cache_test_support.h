#pragma once
// Helpers of the cache database tests: an application object for Qt's SQL plug-ins and event
// loop, and the sqlite3 command-line tool as the independent reader and writer of cache files.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace cache_test {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "cache_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// Output of `sqlite3 -batch <file> <sql>`, trailing new line removed; "ERROR: ..." on failure.
inline QString sqlite3(const QString& aFile, const QString& aSql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), aFile, aSql});
    if (!process.waitForFinished(30000))
        return QStringLiteral("ERROR: sqlite3 did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("ERROR: ") + QString::fromUtf8(process.readAllStandardError()).trimmed();
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

// Runs the event loop until aDone holds or aMilliseconds pass; returns aDone's last answer.
inline bool waitFor(const std::function<bool()>& aDone, int aMilliseconds = 10000)
{
    application();
    QDeadlineTimer deadline(aMilliseconds);
    while (!aDone()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace cache_test
