/*
 * Runs .ivc session files through the media library one at a time. enqueue() checks a path or
 * lists a folder, and add() files each operation in both a queue and a table keyed by path;
 * processNext() hands the queue's head to the library with SetProperties. The library answers
 * through four callbacks, which post to the main thread, where the handlers look the operation up
 * by its path bytes, move its status on and emit a signal. An end or an error takes the operation
 * out and lets the next one start. A conversion counts as ended only after its output has been
 * read and found to hold packets.
 */
#include "SessionTool.h"

#include "talvoro.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThread>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

// Set before the callbacks are registered and not reset afterwards, so the callbacks can use it
// without a null check.
SessionTool* g_instance = nullptr;

// Type 2 and any unknown number give "audio".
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
    const QByteArray path(source ? source : "");
    // Queued calls posted from one thread to one object run in the order they were posted, so a
    // start is handled before the progress and end that follow it.
    QMetaObject::invokeMethod(
        g_instance, [path] { g_instance->onStarted(path); }, Qt::QueuedConnection);
}

void onToolEnd(const char* source, const char* output)
{
    const QByteArray path(source ? source : "");
    // A null output becomes an empty path, which checkOutput() treats as no file produced.
    const QByteArray produced(output ? output : "");
    QMetaObject::invokeMethod(
        g_instance, [path, produced] { g_instance->onOperationEnded(path, produced); }, Qt::QueuedConnection);
}

void onToolProgress(const char* source, const char* text)
{
    const QByteArray path(source ? source : "");
    const QString value = QString::fromUtf8(text ? text : "");
    QMetaObject::invokeMethod(
        g_instance, [path, value] { g_instance->onProgressed(path, value); }, Qt::QueuedConnection);
}

void onToolError(const char* source, const char* message)
{
    const QByteArray path(source ? source : "");
    // Logged here because the message goes no further: the handler receives only the path and
    // status 101.
    qCritical().noquote() << "Received components operation error:" << QFile::decodeName(path)
                          << QString::fromUtf8(message ? message : "");
    QMetaObject::invokeMethod(
        g_instance, [path] { g_instance->onOperationError(path, 101); }, Qt::QueuedConnection);
}

// A path as a value of the command language: '?' would end the item and start another, so it is
// written "%3F", and '%' itself "%25"; the library undoes both. Every other byte goes as it is.
QByteArray CommandValue(const QByteArray& path)
{
    QByteArray value;
    value.reserve(path.size());
    for (const char c : path) {
        // Escaping '%' too keeps a name that really contains "%3F" from being decoded to '?'. For
        // example, "a%3F?.ivc" is sent as "a%253F%3F.ivc".
        if (c == '%')
            value += "%25";
        else if (c == '?')
            value += "%3F";
        else
            value += c;
    }
    return value;
}

// The recorded length in milliseconds, from bytes 8 to 11 of the header, lowest byte first: 10 27
// 00 00 (hex) is 10000, or 10 s. Returns 0 when the file is unreadable, too short or lacks the
// leading mark.
uint32_t SessionDuration(const QByteArray& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    unsigned char header[12] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, "ZEVS", 4) != 0)
        return 0;
    // The top byte is made unsigned before the shift; as a promoted int, a value of 0x80 or more
    // would run into the sign bit.
    return header[8] | header[9] << 8 | header[10] << 16 | static_cast<uint32_t>(header[11]) << 24;
}

// Packets and length in seconds of what a file holds, read by the media libraries.
struct Content
{
    // Tells a file that could not be opened from one that opened but held no packets.
    bool opened = false;
    int64_t packets = 0;
    // The latest packet end found in any stream, not a sum.
    double seconds = 0;
};

Content ContentOf(const QByteArray& path)
{
    Content content;
    // This level is global to the process, so it silences the libraries' other log output as well.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* format = nullptr;
    // On failure avformat_open_input() frees the context itself, so there is nothing to close.
    if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
        return content;
    content.opened = true;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        while (packet && av_read_frame(format, packet) >= 0) {
            ++content.packets;
            const AVStream* stream = format->streams[packet->stream_index];
            // The presentation time is preferred; packets with neither stamp are counted but add
            // nothing to the length.
            const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (stamp != AV_NOPTS_VALUE) {
                const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
                // Measured from the stream's own start, so an initial offset does not lengthen it.
                // With a time base of 1/1000, start 500, stamp 10480 and duration 20, the end is
                // 10000 ticks, or 10 s.
                const double end =
                    static_cast<double>(stamp - start + packet->duration) * av_q2d(stream->time_base);
                // Streams interleave and presentation times can go backwards, so the last packet
                // read need not end last.
                content.seconds = std::max(content.seconds, end);
            }
            // Each read hands over a new reference, which must be dropped before the packet is
            // reused.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return content;
}

} // namespace

SessionTool::SessionTool()
{
    qRegisterMetaType<SessionTool::Operation>();
}

// The first call must come from the main thread: the object belongs to the thread that creates it,
// and the queued callbacks run there.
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

// Table and queue share one Operation, so a status set through the table shows in the queue too.
// The path must be spelled exactly as the library will report it, since the handlers find the
// operation by those bytes.
void SessionTool::add(const QByteArray& path, int type)
{
    auto operation = QSharedPointer<Operation>::create();
    operation->source = QFileInfo(QFile::decodeName(path));
    operation->path = path;
    operation->type = type;
    m_table.insert(path, operation);
    m_queue.append(operation);
}

void SessionTool::enqueue(const QString& path, int type)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QFileInfo input(path);
    if (!input.exists()) {
        // Named here: the error handling below knows no operation for it.
        qWarning() << "enqueue() called with a path that does not exist:" << path;
        // With nothing running, this goes on to processNext(), so a single refused path still ends
        // in allOperationsFinished.
        onOperationError(QFile::encodeName(path), 100);
        return;
    }
    if (input.isDir()) {
        // Listed by the file system's own bytes: a name that is not UTF-8 is a file like any other.
        namespace fs = std::filesystem;
        const QByteArray folder = QFile::encodeName(QDir(path).absolutePath());
        std::vector<std::string> names;
        std::error_code error;
        // The error_code forms do not throw: a folder that cannot be read ends the loop, and names
        // found before an error are still queued.
        for (fs::directory_iterator it(folder.toStdString(), error), end; !error && it != end;
             it.increment(error)) {
            std::error_code ignored;
            const std::string name = it->path().filename().string();
            const bool ivc = name.size() >= 4 && [&] {
                std::string suffix = name.substr(name.size() - 4);
                // tolower() is undefined for negative values, hence the unsigned char parameter
                // for bytes above 0x7F.
                std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                return suffix == ".ivc";
            }();
            // symlink_status() does not follow links, so symbolic links in a folder are skipped,
            // as are subfolders named like sessions.
            if (ivc && it->symlink_status(ignored).type() == fs::file_type::regular)
                names.push_back(name);
        }
        // Directory order is unspecified; sorting by bytes makes the order of conversion
        // repeatable.
        std::sort(names.begin(), names.end());
        if (names.empty())
            qWarning() << "No .ivc files found in directory:" << path;
        // The root folder already ends in a slash, so its files become "/a.ivc" and not "//a.ivc".
        for (const std::string& name : names)
            add(folder + (folder.endsWith('/') ? "" : "/") + QByteArray::fromStdString(name), type);
    } else {
        if (input.suffix().compare(QLatin1String("ivc"), Qt::CaseInsensitive) != 0) {
            qWarning() << "enqueue() called with unsupported file type:" << path;
            onOperationError(QFile::encodeName(path), 100);
            return;
        }
        add(QFile::encodeName(input.absoluteFilePath()), type);
    }
    // While a conversion runs, the handler of its end or error picks up the new entries. An empty
    // folder on an idle tool leads straight to allOperationsFinished, without counting as a
    // failure.
    if (!m_busy)
        processNext();
}

void SessionTool::processNext()
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_busy = true;
    if (!m_queue.isEmpty()) {
        // The head stays in the queue while it runs; take() removes it when the library reports
        // its end or error.
        const QSharedPointer<Operation> head = m_queue.first();
        m_running = head;
        // The source has to be set before the start command, which names only the kind of work,
        // such as "tl_st_start=convert" for type 0.
        SetProperties(QByteArray("tl_st_source_file=" + CommandValue(head->path)).constData());
        SetProperties(QStringLiteral("tl_st_start=%1")
                          .arg(QLatin1String(CommandWord(head->type)))
                          .toUtf8()
                          .constData());
        return;
    }
    qDebug() << "All operations finished.";
    // The state is back to idle before the signal, so a slot that calls enqueue() starts a new run
    // at once.
    m_running.reset();
    m_busy = false;
    emit allOperationsFinished();
}

// Removes the operation from both table and queue and returns it, or null for an unknown source. A
// repeated report for a source already taken therefore finds nothing.
QSharedPointer<SessionTool::Operation> SessionTool::take(const QByteArray& source)
{
    const QSharedPointer<Operation> operation = m_table.take(source);
    if (operation)
        m_queue.removeAll(operation);
    return operation;
}

// finished is null when the report matched no operation; it then differs from a running one, and
// nothing is started.
void SessionTool::nextUnlessRunning(const QSharedPointer<Operation>& finished)
{
    // A report for another source leaves the running conversion alone: starting the head again
    // would run a second conversion of the same file into the same output.
    if (!m_running || finished == m_running)
        processNext();
}

void SessionTool::onStarted(const QByteArray& source)
{
    const QSharedPointer<Operation> operation = m_table.value(source);
    // Only a queued operation can start; a repeated or unknown start is logged and dropped.
    if (!operation || operation->status != 0) {
        qWarning() << "Received unexpected operation started";
        return;
    }
    operation->status = 1;
    emit operationStarted(*operation);
}

void SessionTool::onProgressed(const QByteArray& source, const QString& text)
{
    // Text that is not a number gives 0.
    const float value = text.toFloat();
    const QSharedPointer<Operation> operation = m_table.value(source);
    if (!operation || operation->status != 1) {
        qWarning() << "Received unexpected operation progressed";
        return;
    }
    operation->progress = value;
    emit operationProgressed(*operation);
}

void SessionTool::onOperationEnded(const QByteArray& source, const QByteArray& output)
{
    const QSharedPointer<Operation> operation = take(source);
    // Only a started operation can end. Any other has still been taken out above, and gets a
    // warning instead of a signal.
    if (operation && operation->status == 1) {
        operation->output = QFileInfo(QFile::decodeName(output));
        if (checkOutput(*operation, output)) {
            operation->status = 2;
            emit operationEnded(*operation);
        } else {
            m_failed = true;
            // Shares the status of library errors, so listeners see an unusable output as a failed
            // operation.
            operation->status = 101;
            emit operationErrorOccurred(*operation);
        }
    } else {
        qWarning() << "Received unexpected operation ended";
    }
    nextUnlessRunning(operation);
}

void SessionTool::onOperationError(const QByteArray& source, int status)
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
    // Comes after the signal, so directly connected slots have seen this result before the next
    // conversion starts.
    nextUnlessRunning(operation);
}

bool SessionTool::checkOutput(const Operation& operation, const QByteArray& output)
{
    // The library ends a run that found nothing to convert as it ends one that did; a file that
    // holds no media is no conversion.
    const Content content = output.isEmpty() ? Content{} : ContentOf(output);
    if (!content.opened || content.packets == 0) {
        qCritical().noquote() << "Error: no stream was written for" << QFile::decodeName(operation.path)
                              << (content.opened ? "into " + QFile::decodeName(output)
                                                 : QStringLiteral("(no output file)"));
        return false;
    }
    // For a 10000 ms session this is 10.0, and an output under 5.0 s draws the warning but still
    // passes. An unknown duration gives 0, which no length falls below, so there is no warning.
    const double expected = SessionDuration(operation.path) / 1000.0;
    if (content.seconds < expected / 2)
        qWarning().noquote() << "Warning:" << QFile::decodeName(operation.path) << "recorded"
                             << QString::number(expected, 'f', 2) << "s but" << QFile::decodeName(output)
                             << "lasts" << QString::number(content.seconds, 'f', 2) << "s";
    return true;
}
