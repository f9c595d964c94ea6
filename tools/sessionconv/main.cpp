// sessionconv: converts recorded session files, one file or every ".ivc" file of a folder, with the
// media library's session tool, one after the other.
#include "SessionTool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

// Options are settled first, and a missing input or unsupported type ends with 1 before the tool
// is touched. After that the signals are connected, the input is enqueued and the event loop runs
// until the tool reports that everything has finished.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sessionconv"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("sessionconv"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption input(
        {QStringLiteral("i"), QStringLiteral("input")},
        QStringLiteral("Input path to a .ivc file or a directory containing .ivc files."),
        QStringLiteral("path"));
    const QCommandLineOption type({QStringLiteral("t"), QStringLiteral("type")},
                                  QStringLiteral("Operation type (only 'audio' supported for now)."),
                                  QStringLiteral("type"), QStringLiteral("audio"));
    parser.addOption(input);
    parser.addOption(type);
    // For --help, --version or an unknown option, process() prints its text and exits here, so the
    // checks below see only well-formed options.
    parser.process(app);

    if (!parser.isSet(input)) {
        qCritical() << "Error: --path must be specified.";
        // showHelp() ends the process with the given code and does not return.
        parser.showHelp(1);
    }
    // Case is ignored, so "AUDIO" passes, and an omitted option passes through its default value.
    if (parser.value(type).toLower() != QLatin1String("audio")) {
        qCritical() << "Error: Unsupported type. Only 'audio' is currently supported.";
        return 1;
    }

    SessionTool* tool = SessionTool::instance();
    // The connection is queued because quit() does nothing before exec() runs. If the signal comes
    // while enqueue() is still working, the posted call waits for the loop and ends it then.
    QObject::connect(tool, &SessionTool::allOperationsFinished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // With no context object, this lambda and the ones below run directly in whichever thread
    // emits the signal.
    QObject::connect(tool, &SessionTool::operationStarted, [](const SessionTool::Operation& operation) {
        qInfo() << "[Started]" << operation.source.fileName();
    });
    QObject::connect(tool, &SessionTool::operationEnded, [](const SessionTool::Operation& operation) {
        qInfo() << "[Ended]" << operation.source.fileName();
    });
    QObject::connect(tool, &SessionTool::operationProgressed, [](const SessionTool::Operation& operation) {
        qInfo() << "[Progress]" << operation.source.fileName() << ":" << operation.progress << "%";
    });
    QObject::connect(tool, &SessionTool::operationErrorOccurred, [](const SessionTool::Operation& operation) {
        qWarning() << "[Error]" << operation.source.fileName() << "Status:" << operation.status;
    });

    // This comes after the connections, since a signal emitted during the call would otherwise
    // reach no handler.
    tool->enqueue(parser.value(input), 2);
    const int result = app.exec();
    // Scripts are told whether the work was done: a refused path or a failed conversion is 2.
    return result != 0 ? result : tool->anyFailed() ? 2 : 0;
}
