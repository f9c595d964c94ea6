#include "SessionTool.h"

#include "talvoro.h"

#include <QDebug>
#include <QDir>
#include <QThread>

namespace {

SessionTool* g_instance = nullptr;

const char* CommandWord(int type)
{
    switch (type) {
    case 0:
        return "convert";
    case 1:
        return "save";
    default:
        return "audio";
    }
}

// The library owns the texts only for the duration of the call: they are copied here, on its
// thread, and the work runs on the main thread.
void onToolStart(const char* source)
{
    const QString path = QString::fromUtf8(source ? source : "");
    QMetaObject::invokeMethod(
        g_instance, [path] { g_instance->onStarted(path); }, Qt::QueuedConnection);
}

void onToolEnd(const char* source, const char* output)
{
    const QString path = QString::fromUtf8(source ? source : "");
    const QString produced = QString::fromUtf8(output ? output : "");
    QMetaObject::invokeMethod(
        g_instance, [path, produced] { g_instance->onOperationEnded(path, produced); }, Qt::QueuedConnection);
}

void onToolProgress(const char* source, const char* text)
{
    const QString path = QString::fromUtf8(source ? source : "");
    const QString value = QString::fromUtf8(text ? text : "");
    QMetaObject::invokeMethod(
        g_instance, [path, value] { g_instance->onProgressed(path, value); }, Qt::QueuedConnection);
}

void onToolError(const char* source, const char* message)
{
    const QString path = QString::fromUtf8(source ? source : "");
    qCritical().noquote() << "Received components operation error:" << path
                          << QString::fromUtf8(message ? message : "");
    QMetaObject::invokeMethod(
        g_instance, [path] { g_instance->onOperationError(path, 101); }, Qt::QueuedConnection);
}

} // namespace

SessionTool::SessionTool()
{
    qRegisterMetaType<SessionTool::Operation>();
}

SessionTool* SessionTool::instance()
{
    if (!g_instance) {
        g_instance = new SessionTool; // stays for the life of the process, as the callbacks do
        SetSessionToolOnStart(onToolStart);
        SetSessionToolOnEnd(onToolEnd);
        SetSessionToolOnProgress(onToolProgress);
        SetSessionToolOnError(onToolError);
    }
    return g_instance;
}

void SessionTool::enqueue(const QString& path, int type)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QFileInfo input(path);
    auto add = [&](const QFileInfo& source) {
        auto operation = QSharedPointer<Operation>::create();
        operation->source = source;
        operation->type = type;
        m_table.insert(source.absoluteFilePath(), operation);
        m_queue.append(operation);
    };
    if (!input.exists()) {
        // Named here: the error handling below knows no operation for it.
        qWarning() << "enqueue() called with a path that does not exist:" << path;
        onOperationError(path, 100);
        return;
    }
    if (input.isDir()) {
        const QFileInfoList entries =
            QDir(path).entryInfoList({QStringLiteral("*.ivc")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
        if (entries.isEmpty())
            qWarning() << "No .ivc files found in directory:" << path;
        for (const QFileInfo& entry : entries)
            add(entry);
    } else {
        if (input.suffix().compare(QLatin1String("ivc"), Qt::CaseInsensitive) != 0) {
            qWarning() << "enqueue() called with unsupported file type:" << path;
            onOperationError(path, 100);
            return;
        }
        add(input);
    }
    if (!m_busy)
        processNext();
}

void SessionTool::processNext()
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_busy = true;
    if (!m_queue.isEmpty()) {
        const QSharedPointer<Operation> head = m_queue.first();
        m_running = head;
        SetProperties(
            QStringLiteral("tl_st_source_file=%1").arg(head->source.absoluteFilePath()).toUtf8().constData());
        SetProperties(QStringLiteral("tl_st_start=%1")
                          .arg(QLatin1String(CommandWord(head->type)))
                          .toUtf8()
                          .constData());
        return;
    }
    qDebug() << "All operations finished.";
    m_running.reset();
    m_busy = false;
    emit allOperationsFinished();
}

QSharedPointer<SessionTool::Operation> SessionTool::take(const QString& source)
{
    const QSharedPointer<Operation> operation = m_table.take(source);
    if (operation)
        m_queue.removeAll(operation);
    return operation;
}

void SessionTool::nextUnlessRunning(const QSharedPointer<Operation>& finished)
{
    // A report for another source leaves the running conversion alone: starting the head again
    // would run a second conversion of the same file into the same output.
    if (!m_running || finished == m_running)
        processNext();
}

void SessionTool::onStarted(const QString& source)
{
    const QSharedPointer<Operation> operation = m_table.value(source);
    if (!operation || operation->status != 0) {
        qWarning() << "Received unexpected operation started";
        return;
    }
    operation->status = 1;
    emit operationStarted(*operation);
}

void SessionTool::onProgressed(const QString& source, const QString& text)
{
    const float value = text.toFloat();
    const QSharedPointer<Operation> operation = m_table.value(source);
    if (!operation || operation->status != 1) {
        qWarning() << "Received unexpected operation progressed";
        return;
    }
    operation->progress = value;
    emit operationProgressed(*operation);
}

void SessionTool::onOperationEnded(const QString& source, const QString& output)
{
    const QSharedPointer<Operation> operation = take(source);
    if (operation && operation->status == 1) {
        operation->status = 2;
        operation->output = QFileInfo(output);
        emit operationEnded(*operation);
    } else {
        qWarning() << "Received unexpected operation ended";
    }
    nextUnlessRunning(operation);
}

void SessionTool::onOperationError(const QString& source, int status)
{
    const QSharedPointer<Operation> operation = take(source);
    // A refused path counts even though no operation was made for it.
    if (operation || status == 100)
        m_failed = true;
    if (operation) {
        operation->status = status;
        emit operationErrorOccurred(*operation);
    } else {
        qWarning() << "Received unexpected operation error";
    }
    nextUnlessRunning(operation);
}
