#include "services/FileTransferTask.h"

#include <QDebug>
#include <QFileInfo>

#include <limits>

namespace {

// The signed requests carry sizes as 32-bit signed numbers: a size outside 1 .. 2^31 - 1 gets no
// chunk entries (the worker refuses such a task before any request), so a size a peer made up
// cannot make billions of them.
qsizetype chunkCountOf(qint64 aFileSize, qint64 aChunkSize)
{
    if (aFileSize < 1 || aFileSize > std::numeric_limits<qint32>::max())
        return 0;
    return qsizetype((aFileSize + aChunkSize - 1) / aChunkSize);
}

} // namespace

FileTransferTask::FileTransferTask(QVariant aIdentifier, int aSrcID, int aDstID, QString aFilePath,
                                   QVariant aFileSizeOrData, QObject* aParent)
    : QObject(aParent), mIdentifier(std::move(aIdentifier)), mIsUpload(1), mFilePath(std::move(aFilePath)),
      mSrcID(aSrcID), mDstID(aDstID)
{
    if (aFileSizeOrData.metaType() == QMetaType::fromType<QByteArray>()) {
        mDataInMemory = 1;
        mData = aFileSizeOrData.toByteArray();
        mFileSize = mData.size();
    } else if (aFileSizeOrData.metaType() == QMetaType::fromType<qlonglong>()) {
        mFileSize = aFileSizeOrData.toLongLong();
    }
    initChunks(QString());
}

FileTransferTask::FileTransferTask(QVariant aIdentifier, int aSrcID, int aDstID, QString aFilePath,
                                   qlonglong aFileSize, QString aFileUID, QString aFileDate, QObject* aParent)
    : QObject(aParent), mIdentifier(std::move(aIdentifier)), mIsUpload(0), mFilePath(std::move(aFilePath)),
      mFileSize(aFileSize), mFileDate(std::move(aFileDate)), mSrcID(aSrcID), mDstID(aDstID)
{
    initChunks(aFileUID);
}

void FileTransferTask::initChunks(const QString& aUid)
{
    mProgressStep = mFileSize > 0 ? mFileSize / 100 : 0;
    const qsizetype count = chunkCountOf(mFileSize, mChunkSize);
    mFileUids.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        mFileUids.append(aUid);
}

bool FileTransferTask::isComplete() const
{
    return mCurrentChunk >= quint32(mFileUids.size());
}

void FileTransferTask::finishChunk(QString aChunkHash, QString aFileUid)
{
    if (isComplete())
        return;
    mChunkHashes.append(std::move(aChunkHash));
    if (isUpload()) {
        if (aFileUid.isEmpty())
            qDebug() << "TransferTask::finishChunk Empty fileUID on Upload";
        mFileUids[qsizetype(mCurrentChunk)] = std::move(aFileUid);
    }
    ++mCurrentChunk;
    mLastReportedBytes = 0;
}

QString FileTransferTask::currentFileUid() const
{
    if (mFileUids.isEmpty())
        return {};
    if (mCurrentChunk >= quint32(mFileUids.size()))
        return mFileUids.last();
    return mFileUids.at(qsizetype(mCurrentChunk));
}

QString FileTransferTask::previousFileUid() const
{
    if (mFileUids.isEmpty())
        return {};
    return mFileUids.at(mCurrentChunk == 0 ? 0 : qsizetype(mCurrentChunk - 1));
}

QString FileTransferTask::previousChunkHash() const
{
    if (mChunkHashes.isEmpty())
        return {};
    return mChunkHashes.at(mCurrentChunk == 0 ? 0 : qsizetype(mCurrentChunk - 1));
}

bool FileTransferTask::shouldReportProgress(qint64 aBytes)
{
    if (aBytes < 1 || aBytes <= mLastReportedBytes || aBytes - mLastReportedBytes < mProgressStep)
        return false;
    mLastReportedBytes = aBytes;
    return true;
}

QString FileTransferTask::fileName() const
{
    return QFileInfo(mFilePath).fileName();
}

QString FileTransferTask::folder() const
{
    return QFileInfo(mFilePath).absolutePath();
}
