#pragma once
// The conversion queue of sessionconv: one operation per session file, run one after the other by
// the media library's session tool, followed through its four callbacks.
//
// Threading: the one instance lives on the main thread and all its state (table, queue, busy
// flag, the signals and the SetProperties calls) is touched there only. The library calls the
// callback entry points on its session-tool thread; they copy their texts and hand the work to
// the instance by a queued invocation.
#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class SessionTool : public QObject
{
    Q_OBJECT

public:
    struct Operation
    {
        QFileInfo source;
        QByteArray path;  // the source's absolute path as the file system spells it
        QFileInfo output; // empty until the operation ends
        int type = 2;     // 0 convert, 1 save, 2 audio
        int status = 0;   // 0 queued, 1 started, 2 ended, 100 bad input, 101 error reported by the library
        float progress = 0;
    };

    static SessionTool* instance();

    void enqueue(const QString& path, int type);
    void processNext();
    // Sources are the paths' bytes as the library reports them: a name need not be UTF-8.
    void onOperationEnded(const QByteArray& source, const QByteArray& output);
    void onOperationError(const QByteArray& source, int status);

    // Main-thread handling of the callbacks that the entry points hand over.
    void onStarted(const QByteArray& source);
    void onProgressed(const QByteArray& source, const QString& text);

    // Whether any path was refused or any operation failed (status 100 or 101) so far.
    bool anyFailed() const { return m_failed; }

signals:
    void operationStarted(SessionTool::Operation operation);
    void operationEnded(SessionTool::Operation operation);
    void operationProgressed(SessionTool::Operation operation);
    void operationErrorOccurred(SessionTool::Operation operation);
    void allOperationsFinished();

private:
    SessionTool();
    QSharedPointer<Operation> take(const QByteArray& source);
    void add(const QByteArray& path, int type);
    // Whether the produced file holds media; warns when it is much shorter than the session.
    bool checkOutput(const Operation& operation, const QByteArray& output);
    void nextUnlessRunning(const QSharedPointer<Operation>& finished);

    bool m_busy = false;
    QList<QSharedPointer<Operation>> m_queue;          // the head is the one running
    QHash<QByteArray, QSharedPointer<Operation>> m_table; // by the source's absolute path
    QSharedPointer<Operation> m_running; // the one handed to the library, until it ends or fails
    bool m_failed = false;
};

Q_DECLARE_METATYPE(SessionTool::Operation)
