// The conference application's stand-in: holds the "conf" lock and serves "conf" while it runs,
// answers the host's heartbeat, records every event it receives into a file, and on a command
// from its standard input sends an event to the host ("chat").
//
// Commands, one a line: "send <type> [argument ...]" (the type by number or name), "quit".
// Each command answers on standard output ("sent true", "sent false"); "ready" is printed once
// the lock is held and the server listens.
// Record lines: "bytes <hex>" for each IPC message as it arrived, then
// "event <type> <name> <argument count>" for the event delivered from it.
#include "host/TlApplication.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

class Recorder : public Tl::EventDispatcher
{
public:
    explicit Recorder(QFile* aFile) : mFile(aFile) {}
    void record(const QByteArray& aLine)
    {
        if (!mFile->isOpen())
            return;
        mFile->write(aLine + '\n');
        mFile->flush();
    }

protected:
    void customEvent(QEvent* aEvent) override
    {
        auto* event = dynamic_cast<Tl::Event*>(aEvent);
        if (!event)
            return;
        record(QStringLiteral("event %1 %2 %3")
                   .arg(static_cast<int>(event->type()))
                   .arg(Tl::Event::typeName(event->type()))
                   .arg(event->args().size())
                   .toUtf8());
    }

private:
    QFile* mFile;
};

int parseType(const QString& aText)
{
    bool ok = false;
    const int number = aText.toInt(&ok);
    if (ok)
        return number;
    for (int type = Tl::Event::Test; type <= Tl::Event::None; ++type) {
        if (Tl::Event::typeName(type) == aText)
            return type;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const auto options = Tl::Application::Options::fromArguments(argc, argv, 100);
    Tl::Application app(argc, argv, options);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("lock-folder"), QStringLiteral("Folder of the lock files and sockets."),
                      QStringLiteral("folder")});
    parser.addOption(
        {QStringLiteral("heartbeat-ms"), QStringLiteral("Interval of the heartbeat."), QStringLiteral("ms")});
    parser.addOption({QStringLiteral("record"), QStringLiteral("File receiving the record of what arrives."),
                      QStringLiteral("file")});
    parser.process(app);

    QFile recordFile(parser.value(QStringLiteral("record")));
    if (!recordFile.fileName().isEmpty() &&
        !recordFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "tlconf: cannot write %s\n", qPrintable(recordFile.fileName()));
        return 2;
    }
    recordFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    Recorder recorder(&recordFile);
    for (int type = Tl::Event::Test; type <= Tl::Event::None; ++type) {
        if (!Tl::Event::typeName(type).isEmpty())
            recorder.registerEventHandler(static_cast<quint16>(type), &recorder);
    }
    app.setEventDispatcher(&recorder);
    QObject::connect(app.ipcHandler(), &IPCHandler::dataReceived, &recorder,
                     [&recorder](const QByteArray& aData) { recorder.record("bytes " + aData.toHex()); });

    QString error;
    if (!app.startHost(&error)) {
        std::fprintf(stderr, "tlconf: %s\n", qPrintable(error));
        return 2;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QStringList words =
                QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            if (words.isEmpty())
                continue;
            if (words.first() == QLatin1String("quit")) {
                app.quit();
                return;
            }
            if (words.first() == QLatin1String("send") && words.size() >= 2) {
                QList<QVariant> args;
                for (qsizetype i = 2; i < words.size(); ++i)
                    args.append(words.at(i));
                const bool sent = app.sendIpcEvent(1, static_cast<quint16>(parseType(words.at(1))), args);
                std::printf("sent %s\n", sent ? "true" : "false");
                std::fflush(stdout);
            }
        }
    });

    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
