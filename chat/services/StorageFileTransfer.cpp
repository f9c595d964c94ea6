/*
 * Runs attachment uploads and downloads on a separate thread and reports them on the thread that
 * owns the service. A request is packed into an identifier record, noted in mPending and sent to
 * the worker by a queued signal; the worker's reports bring the record back, and the onWorker
 * slots unpack it and emit the typed signal. mPending is touched only on the owner's side, so it
 * has no lock. An entry leaves it through ended() when a finish or an error arrives, and the
 * destructor reports whatever is left as stopped.
 */
#include "services/StorageFileTransfer.h"

#include "services/FileTransferWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

constexpr qint64 BytesPerMegabyte = 1048576;
// How long the destructor waits for the transfer thread once its request is aborted: an aborted
// transfer ends within a second; a thread held elsewhere (a name lookup that hangs) must not hold
// the quit for long.
constexpr int StopWaitMs = 2000;

template <typename Identifier> Identifier identifierOf(const QVariant& aIdentifier)
{
    // The stored type must match exactly; convertibility alone would also accept a variant of
    // another type and yield a converted value.
    if (aIdentifier.canConvert<Identifier>() && aIdentifier.metaType() == QMetaType::fromType<Identifier>())
        return aIdentifier.value<Identifier>();
    qWarning().noquote() << "FileTransfer was unable to retrieve identifier - " + aIdentifier.toString();
    // Callers do not check for this case: they still emit their signal, then with a
    // value-initialised record.
    return Identifier{};
}

} // namespace

StorageFileTransfer::StorageFileTransfer(std::string address, std::string userName, std::string secret,
                                         bool dynamicScheme, bool iisMode, int maxFileSizeMB,
                                         int maxFileAgeDays, std::string caFile, std::string certFile,
                                         std::string keyFile, std::string keyPassphrase, QObject* parent)
    : FileTransfer(parent)
{
    qRegisterMetaType<UploadIdentifier>();
    qRegisterMetaType<DownloadIdentifier>();
    // The limit in bytes as a 64-bit number: 2048 MB and more do not fit 32 bits.
    mWorker = new FileTransferWorker(address, userName, secret, dynamicScheme, iisMode,
                                     qint64(maxFileSizeMB) * BytesPerMegabyte, maxFileAgeDays, caFile,
                                     certFile, keyFile, keyPassphrase, nullptr);
    // Created without a parent, because destroying a QThread that is still running aborts the
    // process; as a child it would go down with this object even after the wait in the destructor
    // timed out.
    mThread = new QThread;
    // Qt refuses to move an object that has a parent, hence the nullptr at the end of the worker's
    // arguments.
    mWorker->moveToThread(mThread);

    // Queued in both directions: the arguments are copied into an event and the slot runs in the
    // receiver's event loop. Reports posted by the worker thread arrive in the order they were
    // emitted, so a start is seen before its finish.
    connect(this, &StorageFileTransfer::fileUploadEnqueueRequested, mWorker,
            &FileTransferWorker::onFileUploadEnqueueRequested, Qt::QueuedConnection);
    connect(this, &StorageFileTransfer::fileDownloadEnqueueRequested, mWorker,
            &FileTransferWorker::onFileDownloadEnqueueRequested, Qt::QueuedConnection);
    connect(mWorker, &FileTransferWorker::uploadStarted, this, &StorageFileTransfer::onWorkerUploadStarted,
            Qt::QueuedConnection);
    connect(mWorker, &FileTransferWorker::uploadProgressed, this,
            &StorageFileTransfer::onWorkerUploadProgressed, Qt::QueuedConnection);
    connect(mWorker, &FileTransferWorker::uploadFinished, this, &StorageFileTransfer::onWorkerUploadFinished,
            Qt::QueuedConnection);
    connect(mWorker, &FileTransferWorker::downloadStarted, this,
            &StorageFileTransfer::onWorkerDownloadStarted, Qt::QueuedConnection);
    connect(mWorker, &FileTransferWorker::downloadProgressed, this,
            &StorageFileTransfer::onWorkerDownloadProgressed, Qt::QueuedConnection);
    connect(mWorker, &FileTransferWorker::downloadFinished, this,
            &StorageFileTransfer::onWorkerDownloadFinished, Qt::QueuedConnection);
    connect(mWorker, &FileTransferWorker::errorOccurred, this, &StorageFileTransfer::onWorkerErrorOccurred,
            Qt::QueuedConnection);
    // Deferred deletions of objects living on a finishing thread are still carried out by that
    // thread, so the worker is destroyed where it ran.
    connect(mThread, &QThread::finished, mWorker, &QObject::deleteLater);
    // The thread object itself lives on the creating thread, so its deletion waits for that
    // thread's event loop. That keeps mThread valid for the wait() in the destructor.
    connect(mThread, &QThread::finished, mThread, &QObject::deleteLater);

    // Set before start(), since Qt takes the system's thread name from the object name at that
    // moment.
    mThread->setObjectName(QStringLiteral("FileTransfer Thread"));
    mThread->start(QThread::currentThread()->priority());
}

// Maps settings to parameters by position, and some names differ: flag becomes dynamicScheme,
// iisRun becomes iisMode and fileThreshold becomes maxFileAgeDays.
StorageFileTransfer::StorageFileTransfer(const FileTransferFactory::Settings& aSettings, QObject* aParent)
    : StorageFileTransfer(aSettings.storageAddress, aSettings.user, aSettings.storageCredential,
                          aSettings.flag, aSettings.iisRun, aSettings.maxFileSizeMB, aSettings.fileThreshold,
                          aSettings.caFile, aSettings.certificateFile, aSettings.keyFile,
                          aSettings.keyPassPhrase, aParent)
{
}

// The order matters: stop the worker, end the event loop, wait, deliver results already posted,
// and only then report the rest. Reporting earlier would call a request stopped although its
// result was already waiting in the queue.
StorageFileTransfer::~StorageFileTransfer()
{
    // The running request ends at once and the queue is dropped. The thread is then waited for,
    // briefly: a thread still inside the TLS library when the process ends runs into the library's
    // own clean-up at exit and crashes there.
    mWorker->stop();
    // quit() only asks the event loop to end, which happens after the running slot returns;
    // without the stop() before it, a long transfer would use up the wait.
    mThread->quit();
    if (!mThread->wait(QDeadlineTimer(StopWaitMs)))
        qWarning() << "StorageFileTransfer: the transfer thread did not end within" << StopWaitMs << "ms";
    // Results the worker has already sent are taken before the rest is declared stopped.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Entries whose results were just delivered have been removed by ended(). The list is emptied
    // before the first emission, so a handler that reaches back into this object cannot change the
    // list being walked.
    const QList<Pending> unfinished = std::exchange(mPending, {});
    for (const Pending& request : unfinished) {
        // The flag tells which record type the variant holds, and so which signal fits.
        if (request.upload)
            emit uploadErrorOccurred(31, QStringLiteral("Task stopped"),
                                     request.identifier.value<UploadIdentifier>());
        else
            emit downloadErrorOccurred(31, QStringLiteral("Task stopped"),
                                       request.identifier.value<DownloadIdentifier>());
    }
}

// Removes the first entry with this direction and tag, so an upload and a download may share a
// tag. If two uploads carry the same tag, one result clears the older entry and leaves the other.
// An unknown tag changes nothing.
void StorageFileTransfer::ended(bool aUpload, const QString& aTag)
{
    for (auto it = mPending.begin(); it != mPending.end(); ++it) {
        if (it->upload == aUpload && it->tag == aTag) {
            // erase() invalidates the iterator, so the loop must be left here.
            mPending.erase(it);
            return;
        }
    }
}

void StorageFileTransfer::uploadRequested(int srcID, int dstID, QString tag, QString filePath,
                                          QVariant fileData)
{
    const QVariant identifier = QVariant::fromValue(UploadIdentifier{tag, srcID, dstID});
    // Without data from the caller the worker is given the file's size instead, as a qlonglong; a
    // file that does not exist counts as 0 bytes.
    if (!fileData.isValid()) {
        const QFileInfo file(filePath);
        fileData = QVariant::fromValue<qlonglong>(file.exists() ? file.size() : 0);
    }
    mPending.append({true, tag, identifier});
    emit fileUploadEnqueueRequested(identifier, srcID, dstID, filePath, fileData);
}

// Splits the target path for the record. With filePath "/tmp/in/a.pdf" and fileUID "u7", fileName
// is "a.pdf" and tempFilePath is "/tmp/in/u7", in the same directory as the target. A relative
// path is resolved here, against the current directory at the time of the request.
void StorageFileTransfer::downloadRequested(int srcID, int dstID, QString tag, QString filePath,
                                            QString fileUID, qlonglong fileSize, QString fileDate, int SN)
{
    const QFileInfo target(filePath);
    DownloadIdentifier record;
    record.tag = tag;
    record.srcId = srcID;
    record.dstId = dstID;
    record.fileName = target.fileName();
    record.sn = SN;
    record.tempFilePath = QDir(target.absolutePath()).filePath(fileUID);
    mPending.append({false, tag, QVariant::fromValue(record)});
    emit fileDownloadEnqueueRequested(QVariant::fromValue(record), srcID, dstID, target.absoluteFilePath(),
                                      fileSize, fileUID, fileDate);
}

void StorageFileTransfer::onWorkerUploadStarted(QVariant identifier)
{
    emit uploadStarted(identifierOf<UploadIdentifier>(identifier));
}

void StorageFileTransfer::onWorkerUploadProgressed(qlonglong bytesSent, qlonglong bytesTotal,
                                                   QVariant identifier)
{
    emit uploadProgressed(bytesSent, bytesTotal, identifierOf<UploadIdentifier>(identifier));
}

void StorageFileTransfer::onWorkerUploadFinished(QString fileUID, QVariant identifier)
{
    const UploadIdentifier record = identifierOf<UploadIdentifier>(identifier);
    // Cleared before emitting: if a handler destroyed the service, its destructor would otherwise
    // report this finished request as stopped as well.
    ended(true, record.tag);
    emit uploadFinished(fileUID, record);
}

void StorageFileTransfer::onWorkerDownloadStarted(QVariant identifier)
{
    emit downloadStarted(identifierOf<DownloadIdentifier>(identifier));
}

void StorageFileTransfer::onWorkerDownloadProgressed(qlonglong bytesReceived, qlonglong bytesTotal,
                                                     QVariant identifier)
{
    emit downloadProgressed(bytesReceived, bytesTotal, identifierOf<DownloadIdentifier>(identifier));
}

void StorageFileTransfer::onWorkerDownloadFinished(QString fileUID, QVariant identifier)
{
    const DownloadIdentifier record = identifierOf<DownloadIdentifier>(identifier);
    ended(false, record.tag);
    emit downloadFinished(fileUID, record);
}

// Errors of both directions arrive here, and the type of the identifier alone decides which signal
// is emitted. Any other type is only logged, and mPending stays as it is.
void StorageFileTransfer::onWorkerErrorOccurred(int errorCode, QString errorMessage, QVariant identifier)
{
    if (identifier.metaType() == QMetaType::fromType<DownloadIdentifier>()) {
        const DownloadIdentifier record = identifier.value<DownloadIdentifier>();
        ended(false, record.tag);
        emit downloadErrorOccurred(errorCode, errorMessage, record);
    } else if (identifier.metaType() == QMetaType::fromType<UploadIdentifier>()) {
        const UploadIdentifier record = identifier.value<UploadIdentifier>();
        ended(true, record.tag);
        emit uploadErrorOccurred(errorCode, errorMessage, record);
    } else
        qWarning() << "FileTransfer::onWorkerErrorOccurred - Error with unkown operation";
}
