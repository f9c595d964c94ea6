#pragma once
// One queued attachment upload or download: where it stands in its chunks, the file identifiers
// and chunk signatures gathered so far, and its stop and error flags.
//
// Threading: made and worked on by the transfer worker's thread. stopped is the one field another
// thread touches (the service's stop during its destruction), so it is atomic.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>

class FileTransferTask : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 DefaultChunkSize = 8388608;

    // An upload: a byte array in aFileSizeOrData is uploaded from memory, a 64-bit number is the
    // size of the file at aFilePath; anything else gives size 0.
    FileTransferTask(QVariant aIdentifier, int aSrcID, int aDstID, QString aFilePath,
                     QVariant aFileSizeOrData, QObject* aParent = nullptr);
    // A download of aFileUID into the folder of aFilePath.
    FileTransferTask(QVariant aIdentifier, int aSrcID, int aDstID, QString aFilePath, qlonglong aFileSize,
                     QString aFileUID, QString aFileDate, QObject* aParent = nullptr);

    bool isComplete() const;
    // Records a finished chunk: its signature and, for an upload, the server's file identifier.
    void finishChunk(QString aChunkHash, QString aFileUid);
    QString currentFileUid() const;
    QString previousFileUid() const;
    QString previousChunkHash() const;
    // True when bytes of the running chunk moved on by at least a hundredth of the file since the
    // last report (every increase for a file under 100 bytes); the report is then remembered.
    bool shouldReportProgress(qint64 aBytes);

    const QVariant& identifier() const { return mIdentifier; }
    bool isUpload() const { return mIsUpload == 1; }
    bool dataInMemory() const { return mDataInMemory == 1; }
    const QString& filePath() const { return mFilePath; }
    QString fileName() const;
    QString folder() const;
    qint64 fileSize() const { return mFileSize; }
    const QString& fileDate() const { return mFileDate; }
    const QByteArray& data() const { return mData; }
    int srcID() const { return mSrcID; }
    int dstID() const { return mDstID; }
    qint64 chunkSize() const { return mChunkSize; }
    quint32 chunkCount() const { return quint32(mFileUids.size()); }
    quint32 currentChunk() const { return mCurrentChunk; }
    const QStringList& chunkHashes() const { return mChunkHashes; }

    bool isStopped() const { return mStopped.load(); }
    void setStopped() { mStopped.store(true); }
    // What a transfer in progress polls to end at once when the task is stopped.
    const std::atomic<bool>* stopFlag() const { return &mStopped; }
    bool errorReported() const { return mErrorReported; }
    void setErrorReported() { mErrorReported = true; }

private:
    void initChunks(const QString& aUid);

    QVariant mIdentifier;
    int mIsUpload = 0;
    int mDataInMemory = 0;
    QString mFilePath;
    qint64 mFileSize = 0;
    QString mFileDate;
    QByteArray mData;
    int mSrcID = -1;
    int mDstID = -1;
    qint64 mChunkSize = DefaultChunkSize;
    QStringList mFileUids;
    QStringList mChunkHashes;
    quint32 mCurrentChunk = 0;
    qint64 mLastReportedBytes = 0;
    qint64 mProgressStep = 0;
    std::atomic<bool> mStopped{false};
    bool mErrorReported = false;
};
