#pragma once
// Carries out attachment uploads and downloads against the file storage server, one task at a
// time in arrival order, each file in chunks of 8 MiB sent as signed requests: a chained PUT per
// upload chunk, a GET per download chunk. A download is written to "<identifier>.part" in the
// target's folder and renamed to "<identifier>" only once complete; a failed or stopped download
// leaves nothing behind. Every outcome is a signal carrying the caller's identifier.
//
// Threading: lives on the transfer thread (moved there by the service); requests arrive as queued
// slot calls and the whole queue is worked through inside one of them. stop() is the one call
// made from another thread: it empties the queue under the lock, marks the running task stopped
// and ends its running request at once.
#include "services/FileTransferTask.h"
#include "services/QCurl.h"
#include "services/StorageRequestSigner.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <string>

class FileTransferWorker : public QObject
{
    Q_OBJECT

public:
    FileTransferWorker(QString aAddress, QString aUserName, QString aSecret, bool aDynamicScheme,
                       bool aIisMode, qint64 aMaxFileSize, int aMaxFileAgeDays, QString aCaFile,
                       QString aCertFile, QString aKeyFile, QString aKeyPassphrase,
                       QObject* aParent = nullptr);
    FileTransferWorker(const std::string& aAddress, const std::string& aUserName, const std::string& aSecret,
                       bool aDynamicScheme, bool aIisMode, qint64 aMaxFileSize, int aMaxFileAgeDays,
                       const std::string& aCaFile, const std::string& aCertFile, const std::string& aKeyFile,
                       const std::string& aKeyPassphrase, QObject* aParent = nullptr);
    ~FileTransferWorker() override;

    // Drops the waiting tasks without a signal and ends the running one (with "Task stopped").
    // Requests that arrive afterwards are dropped too. Safe from any thread.
    void stop();

    // The local date and time the download age limit is measured from; tests set a fixed one.
    void setClock(std::function<QDateTime()> aClock);
    // The same limits as QCurl::setTimeouts, for every request of this worker.
    void setTimeouts(long aConnectTimeoutMs, long aLowSpeedBytesPerSecond, long aLowSpeedSeconds);

signals:
    void uploadStarted(QVariant identifier);
    void uploadProgressed(qlonglong bytesSent, qlonglong bytesTotal, QVariant identifier = QVariant());
    void uploadFinished(QString fileUID, QVariant identifier = QVariant());
    void downloadStarted(QVariant identifier);
    void downloadProgressed(qlonglong bytesReceived, qlonglong bytesTotal, QVariant identifier = QVariant());
    void downloadFinished(QString fileUID, QVariant identifier = QVariant());
    void errorOccurred(int errorCode, QString errorMessage, QVariant identifier = QVariant());

public slots:
    void onFileUploadEnqueueRequested(QVariant identifier, int srcID, int dstID, QString filePath,
                                      QVariant fileSizeOrData);
    void onFileDownloadEnqueueRequested(QVariant identifier, int srcID, int dstID, QString filePath,
                                        qlonglong fileSize, QString fileUID, QString fileDate);

private slots:
    void processTasks();
    void onQCurlDownloadProgressed(qlonglong bytes, qlonglong bytesTotal);
    void onQCurlUploadProgressed(qlonglong bytes, qlonglong bytesTotal);

private:
    using TaskPtr = QSharedPointer<FileTransferTask>;

    void enqueueTask(const TaskPtr& aTask);
    TaskPtr takeNextTask();
    void failTask(const TaskPtr& aTask, int aCode, const QString& aText);
    void failTransfer(const TaskPtr& aTask);
    void runUpload(const TaskPtr& aTask);
    void uploadChunk(const TaskPtr& aTask);
    void runDownload(const TaskPtr& aTask);
    void downloadChunk(const TaskPtr& aTask);
    void finishDownload(const TaskPtr& aTask);
    QString partPath(const TaskPtr& aTask) const;
    void removePart(const TaskPtr& aTask) const;
    TaskPtr runningTask();

    QCurl* mCurl = nullptr;
    QCurlSslOptions mSslOptions;
    std::string mAddress;
    std::string mUserName;
    std::string mSecret;
    bool mDynamicScheme = true;
    bool mIisMode = false;
    qint64 mMaxFileSize = 0;
    int mMaxFileAgeDays = 0;
    bool mWorking = false;
    StorageRequestSigner mSigner;
    std::function<QDateTime()> mClock;

    // Guards the queue and the current task against stop() from another thread.
    QMutex mMutex;
    TaskPtr mCurrentTask;
    QList<TaskPtr> mQueue;
    std::atomic<bool> mStopping{false};
};
