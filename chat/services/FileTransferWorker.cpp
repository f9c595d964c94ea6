#include "services/FileTransferWorker.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <limits>

namespace {

// The signed requests carry sizes and lengths as 32-bit signed numbers.
constexpr qint64 LargestSignableSize = std::numeric_limits<qint32>::max();
// An error text that quotes a server's body keeps at most this many characters of it: the text
// reaches logs and views.
constexpr qsizetype QuotedBodyLimit = 200;

bool isFileIdentifier(const QString& aText)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-fA-F0-9]{64}$"));
    return pattern.match(aText).hasMatch();
}

// Makes the missing folders of aPath, each private to the user whatever the umask.
bool makePrivateFolder(const QString& aPath)
{
    const QString absolute = QDir::cleanPath(QFileInfo(aPath).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    QStringList missing;
    QString at = absolute;
    while (!QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : missing)
        if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
            !QFileInfo(folder).isDir())
            return false;
    return QFileInfo(absolute).isDir();
}

} // namespace

FileTransferWorker::FileTransferWorker(QString aAddress, QString aUserName, QString aSecret,
                                       bool aDynamicScheme, bool aIisMode, qint64 aMaxFileSize,
                                       int aMaxFileAgeDays, QString aCaFile, QString aCertFile,
                                       QString aKeyFile, QString aKeyPassphrase, QObject* aParent)
    : QObject(aParent), mCurl(new QCurl(this)), mAddress(aAddress.toStdString()),
      mUserName(aUserName.toStdString()), mSecret(aSecret.toStdString()), mDynamicScheme(aDynamicScheme),
      mIisMode(aIisMode), mMaxFileSize(aMaxFileSize), mMaxFileAgeDays(aMaxFileAgeDays),
      mClock([] { return QDateTime::currentDateTime(); })
{
    mSslOptions.caFile = aCaFile;
    mSslOptions.certificateFile = aCertFile;
    mSslOptions.keyFile = aKeyFile;
    mSslOptions.keyPassphrase = aKeyPassphrase;
    mSslOptions.verifyPeer = true;
    mSslOptions.verifyHost = true;
    mSslOptions.protocol = 2;
    mCurl->setSslOptions(mSslOptions);
    connect(mCurl, &QCurl::downloadProgress, this, &FileTransferWorker::onQCurlDownloadProgressed);
    connect(mCurl, &QCurl::uploadProgress, this, &FileTransferWorker::onQCurlUploadProgressed);
}

FileTransferWorker::FileTransferWorker(const std::string& aAddress, const std::string& aUserName,
                                       const std::string& aSecret, bool aDynamicScheme, bool aIisMode,
                                       qint64 aMaxFileSize, int aMaxFileAgeDays, const std::string& aCaFile,
                                       const std::string& aCertFile, const std::string& aKeyFile,
                                       const std::string& aKeyPassphrase, QObject* aParent)
    : FileTransferWorker(QString::fromStdString(aAddress), QString::fromStdString(aUserName),
                         QString::fromStdString(aSecret), aDynamicScheme, aIisMode, aMaxFileSize,
                         aMaxFileAgeDays, QString::fromStdString(aCaFile), QString::fromStdString(aCertFile),
                         QString::fromStdString(aKeyFile), QString::fromStdString(aKeyPassphrase), aParent)
{
}

FileTransferWorker::~FileTransferWorker()
{
    QMutexLocker lock(&mMutex);
    mQueue.clear();
    mCurrentTask.clear();
}

void FileTransferWorker::stop()
{
    mStopping.store(true);
    {
        QMutexLocker lock(&mMutex);
        mQueue.clear();
        if (mCurrentTask)
            mCurrentTask->setStopped();
    }
    mCurl->abort();
}

void FileTransferWorker::setClock(std::function<QDateTime()> aClock)
{
    mClock = std::move(aClock);
}

void FileTransferWorker::setTimeouts(long aConnectTimeoutMs, long aLowSpeedBytesPerSecond,
                                     long aLowSpeedSeconds)
{
    mCurl->setTimeouts(aConnectTimeoutMs, aLowSpeedBytesPerSecond, aLowSpeedSeconds);
}

void FileTransferWorker::onFileUploadEnqueueRequested(QVariant identifier, int srcID, int dstID,
                                                      QString filePath, QVariant fileSizeOrData)
{
    enqueueTask(TaskPtr::create(identifier, srcID, dstID, filePath, fileSizeOrData));
}

void FileTransferWorker::onFileDownloadEnqueueRequested(QVariant identifier, int srcID, int dstID,
                                                        QString filePath, qlonglong fileSize, QString fileUID,
                                                        QString fileDate)
{
    enqueueTask(TaskPtr::create(identifier, srcID, dstID, filePath, fileSize, fileUID, fileDate));
}

void FileTransferWorker::enqueueTask(const TaskPtr& aTask)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // After a stop nothing new starts: the service is going away.
    if (mStopping.load())
        return;
    {
        QMutexLocker lock(&mMutex);
        mQueue.append(aTask);
    }
    if (!mWorking) {
        mWorking = true;
        processTasks();
    }
}

FileTransferWorker::TaskPtr FileTransferWorker::takeNextTask()
{
    QMutexLocker lock(&mMutex);
    if (mQueue.isEmpty()) {
        mCurrentTask.clear();
        return {};
    }
    mCurrentTask = mQueue.takeFirst();
    return mCurrentTask;
}

FileTransferWorker::TaskPtr FileTransferWorker::runningTask()
{
    // Only this thread changes the current task; stop() reads it under the lock.
    return mCurrentTask;
}

void FileTransferWorker::processTasks()
{
    while (const TaskPtr task = takeNextTask()) {
        spdlog::trace("FileTransferWorker: {} of {} bytes starts", task->isUpload() ? "upload" : "download",
                      task->fileSize());
        if (task->isUpload())
            runUpload(task);
        else
            runDownload(task);
        if (task->isStopped() && !task->errorReported()) {
            task->setErrorReported();
            emit errorOccurred(31, QStringLiteral("Task stopped"), task->identifier());
        }
    }
    mCurl->setCancelFlag(nullptr);
    mWorking = false;
}

void FileTransferWorker::failTask(const TaskPtr& aTask, int aCode, const QString& aText)
{
    aTask->setStopped();
    aTask->setErrorReported();
    spdlog::trace("FileTransferWorker: task failed with {}", aCode);
    emit errorOccurred(aCode, aText, aTask->identifier());
}

void FileTransferWorker::failTransfer(const TaskPtr& aTask)
{
    const int code = mCurl->errorCode();
    const bool transport = code < 0;
    failTask(aTask, transport ? 32 : 33,
             QStringLiteral("%1 Error: %2 - '%3'")
                 .arg(transport ? QStringLiteral("CURL") : QStringLiteral("HTTP"))
                 .arg(code)
                 .arg(mCurl->errorString()));
}

// --- Uploads ---

void FileTransferWorker::runUpload(const TaskPtr& aTask)
{
    if (aTask->fileSize() < 1) {
        failTask(aTask, 11, QStringLiteral("File is empty"));
        return;
    }
    // A file the signed numbers cannot describe is refused like one above the limit.
    if (aTask->fileSize() > mMaxFileSize || aTask->fileSize() > LargestSignableSize) {
        failTask(aTask, 10, QStringLiteral("File is greater than max file permitted"));
        return;
    }
    emit uploadStarted(aTask->identifier());
    while (!aTask->isComplete() && !aTask->isStopped())
        uploadChunk(aTask);
    if (aTask->isComplete())
        emit uploadFinished(aTask->currentFileUid(), aTask->identifier());
}

void FileTransferWorker::uploadChunk(const TaskPtr& aTask)
{
    const QString fileName = aTask->fileName();
    const qint64 start = aTask->chunkSize() * qint64(aTask->currentChunk());
    QByteArray chunk;
    if (aTask->dataInMemory()) {
        if (aTask->data().isEmpty()) {
            failTask(aTask, 3, QStringLiteral("Null or empty content"));
            return;
        }
        if (start >= aTask->data().size()) {
            failTask(aTask, 3, QStringLiteral("Requested chunk is out of bounds"));
            return;
        }
        chunk = aTask->data().mid(start, aTask->chunkSize());
    } else {
        QFile file(QStringLiteral("%1/%2").arg(aTask->folder(), fileName));
        if (!file.open(QIODevice::ReadOnly)) {
            failTask(aTask, 0, QStringLiteral("Open file error on '%1'").arg(fileName));
            return;
        }
        file.seek(start);
        chunk = file.read(aTask->chunkSize());
        file.close();
    }
    if (chunk.isEmpty()) {
        failTask(aTask, 11, QStringLiteral("Uploading empty size error"));
        return;
    }

    std::string url;
    std::string lastHash = aTask->previousChunkHash().toStdString();
    const auto headers =
        mSigner.signRequest(mIisMode, mAddress, "put", url, mUserName, aTask->srcID(), aTask->dstID(),
                            int(aTask->currentChunk() + 1), int(chunk.size()), int(aTask->fileSize()),
                            int(aTask->chunkSize()), aTask->previousFileUid().toStdString(),
                            fileName.toStdString(), chunk.constData(), lastHash, mSecret, mDynamicScheme);
    spdlog::trace("FileTransferWorker: upload chunk {} of {} ({} bytes)", aTask->currentChunk() + 1,
                  aTask->chunkCount(), chunk.size());
    mCurl->setUrl(QString::fromStdString(url));
    mCurl->setHeaders(headers);
    mCurl->setCancelFlag(aTask->stopFlag());
    if (!mCurl->put(&chunk)) {
        // A stopped task ends with "Task stopped", not with the aborted request's error.
        if (!aTask->isStopped())
            failTransfer(aTask);
        return;
    }

    const QByteArray body = mCurl->response();
    QString fileUid = QString::fromUtf8(body);
    fileUid.remove(QLatin1Char('"'));
    if (fileUid.isEmpty() || !isFileIdentifier(fileUid)) {
        failTask(aTask, 30,
                 QStringLiteral("Malformed Server Response: '%1'")
                     .arg(QString::fromUtf8(body).left(QuotedBodyLimit)));
        return;
    }
    aTask->finishChunk(QString::fromStdString(lastHash), fileUid);
}

// --- Downloads ---

QString FileTransferWorker::partPath(const TaskPtr& aTask) const
{
    return QStringLiteral("%1/%2.part").arg(aTask->folder(), aTask->currentFileUid());
}

void FileTransferWorker::removePart(const TaskPtr& aTask) const
{
    QFile::remove(partPath(aTask));
}

void FileTransferWorker::runDownload(const TaskPtr& aTask)
{
    // Sizes come from a peer's message too; the signed numbers carry 1 .. 2^31 - 1.
    if (aTask->fileSize() < 1 || aTask->fileSize() > LargestSignableSize) {
        failTask(aTask, 34, QStringLiteral("Unexpected Error: invalid file size"));
        return;
    }
    // The identifier comes from a peer's message and becomes a file name and a signed path
    // element: only the storage server's 64 hexadecimal digits are taken.
    const QString fileUid = aTask->currentFileUid();
    if (fileUid.isEmpty()) {
        failTask(aTask, 34, QStringLiteral("Unexpected Error: empty temp filename"));
        return;
    }
    if (!isFileIdentifier(fileUid)) {
        failTask(aTask, 34, QStringLiteral("Unexpected Error: invalid file identifier"));
        return;
    }

    const QDateTime limit = mClock().addDays(-mMaxFileAgeDays);
    const QDateTime date = QDateTime::fromString(aTask->fileDate(), Qt::ISODateWithMs);
    if (date.isValid()) {
        if (date < limit) {
            failTask(aTask, 21,
                     QStringLiteral("This file is too old and is no longer available for download"));
            return;
        }
    } else {
        qDebug() << "WARN: FileTransfer task - date is invalid, trying download anyway.";
    }

    emit downloadStarted(aTask->identifier());
    while (!aTask->isComplete() && !aTask->isStopped())
        downloadChunk(aTask);
    if (aTask->isComplete())
        finishDownload(aTask);
    else
        removePart(aTask);
}

void FileTransferWorker::downloadChunk(const TaskPtr& aTask)
{
    const quint32 chunkIndex = aTask->currentChunk();
    std::string url;
    std::string lastHash = chunkIndex == 0 ? std::string() : aTask->previousChunkHash().toStdString();
    const auto headers = mSigner.signRequest(
        mIisMode, mAddress, "get", url, mUserName, aTask->dstID(), -1, int(chunkIndex + 1), 0,
        int(aTask->fileSize()), int(aTask->chunkSize()), aTask->currentFileUid().toStdString(),
        aTask->fileName().toStdString(), nullptr, lastHash, mSecret, mDynamicScheme);
    spdlog::trace("FileTransferWorker: download chunk {} of {}", chunkIndex + 1, aTask->chunkCount());
    mCurl->setUrl(QString::fromStdString(url));
    mCurl->setHeaders(headers);
    mCurl->setCancelFlag(aTask->stopFlag());
    if (!mCurl->get()) {
        if (!aTask->isStopped())
            failTransfer(aTask);
        return;
    }

    const QByteArray body = mCurl->response();
    const qint64 start = aTask->chunkSize() * qint64(chunkIndex);
    const qint64 expected = std::min(aTask->chunkSize(), aTask->fileSize() - start);
    if (body.size() != expected) {
        failTask(aTask, 34, QStringLiteral("Unexpected Error: wrong chunk length"));
        return;
    }

    const QString path = partPath(aTask);
    if (!makePrivateFolder(aTask->folder())) {
        failTask(aTask, 0, QStringLiteral("Open file error on: '%1'").arg(path));
        return;
    }
    // A part left by an earlier attempt is never continued: every download starts at chunk 0.
    if (chunkIndex == 0)
        QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner)) {
        failTask(aTask, 0, QStringLiteral("Open file error on: '%1'").arg(path));
        return;
    }
    if (file.write(body) != body.size() || !file.flush()) {
        file.close();
        failTask(aTask, 2, QStringLiteral("Write file error on: '%1'").arg(path));
        return;
    }
    file.close();
    aTask->finishChunk(QString::fromStdString(lastHash), QString());
}

void FileTransferWorker::finishDownload(const TaskPtr& aTask)
{
    emit downloadProgressed(aTask->fileSize(), aTask->fileSize(), aTask->identifier());
    const QString part = partPath(aTask);
    const QString complete = QStringLiteral("%1/%2").arg(aTask->folder(), aTask->currentFileUid());
    if (!QFileInfo::exists(part)) {
        failTask(aTask, 34, QStringLiteral("Missing file after download completion"));
        return;
    }
    // Only a complete file bears the name the caller renames.
    QFile::remove(complete);
    if (!QFile::rename(part, complete)) {
        QFile::remove(part);
        failTask(aTask, 2, QStringLiteral("Write file error on: '%1'").arg(complete));
        return;
    }
    if (!QFileInfo::exists(complete)) {
        failTask(aTask, 34, QStringLiteral("Missing file after download completion"));
        return;
    }
    emit downloadFinished(aTask->currentFileUid(), aTask->identifier());
}

// --- Progress ---

void FileTransferWorker::onQCurlUploadProgressed(qlonglong bytes, qlonglong /*bytesTotal*/)
{
    const TaskPtr task = runningTask();
    if (!task || !task->shouldReportProgress(bytes))
        return;
    emit uploadProgressed(bytes + task->chunkSize() * qint64(task->currentChunk()), task->fileSize(),
                          task->identifier());
}

void FileTransferWorker::onQCurlDownloadProgressed(qlonglong bytes, qlonglong /*bytesTotal*/)
{
    const TaskPtr task = runningTask();
    if (!task)
        return;
    // The whole file is reported once, by finishDownload, just before it is announced.
    const qint64 count = bytes + task->chunkSize() * qint64(task->currentChunk());
    if (count >= task->fileSize() || !task->shouldReportProgress(bytes))
        return;
    emit downloadProgressed(count, task->fileSize(), task->identifier());
}
