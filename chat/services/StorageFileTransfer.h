#pragma once
// The attachment transfer service against the file storage server: it owns the transfer thread
// ("FileTransfer Thread") with the worker on it, wraps each request's description into an
// identifier record that travels with it through the worker, and turns the worker's results back
// into signals typed with those records.
//
// Threading: belongs to the thread that makes it (the main thread), where its slots run and its
// signals are emitted. The worker runs on the transfer thread; the two talk only through queued
// connections. The destructor stops the worker directly (the running request ends at once) and
// ends the transfer thread without waiting for it (a name lookup may hold it for seconds): the
// thread and the worker are deleted once it has finished. Every request that got no result by then
// ends with error 31 "Task stopped", emitted by the destructor, so that no row waits for ever.
#include "services/FileTransfer.h"

#include <QList>
#include <QThread>

#include <string>

class FileTransferWorker;

class StorageFileTransfer : public FileTransfer
{
    Q_OBJECT

public:
    StorageFileTransfer(std::string address, std::string userName, std::string secret, bool dynamicScheme,
                        bool iisMode, int maxFileSizeMB, int maxFileAgeDays, std::string caFile,
                        std::string certFile, std::string keyFile, std::string keyPassphrase,
                        QObject* parent = nullptr);
    explicit StorageFileTransfer(const FileTransferFactory::Settings& aSettings, QObject* aParent = nullptr);
    ~StorageFileTransfer() override;

    // The worker, for tests that set its clock or time limits before the first request.
    FileTransferWorker* worker() const { return mWorker; }
    QThread* transferThread() { return mThread; }

signals:
    void fileUploadEnqueueRequested(QVariant identifier, int srcID, int dstID, QString filePath,
                                    QVariant fileDataOrSize);
    void fileDownloadEnqueueRequested(QVariant identifier, int srcID, int dstID, QString filePath,
                                      qlonglong fileSize, QString fileUID, QString fileDate);

public slots:
    void uploadRequested(int srcID, int dstID, QString tag, QString filePath,
                         QVariant fileData = QVariant()) override;
    void downloadRequested(int srcID, int dstID, QString tag, QString filePath, QString fileUID,
                           qlonglong fileSize, QString fileDate, int SN) override;

private slots:
    void onWorkerUploadStarted(QVariant identifier);
    void onWorkerUploadProgressed(qlonglong bytesSent, qlonglong bytesTotal,
                                  QVariant identifier = QVariant());
    void onWorkerUploadFinished(QString fileUID, QVariant identifier = QVariant());
    void onWorkerDownloadStarted(QVariant identifier);
    void onWorkerDownloadProgressed(qlonglong bytesReceived, qlonglong bytesTotal,
                                    QVariant identifier = QVariant());
    void onWorkerDownloadFinished(QString fileUID, QVariant identifier = QVariant());
    void onWorkerErrorOccurred(int errorCode, QString errorMessage, QVariant identifier = QVariant());

private:
    // A request that has not had its final result yet.
    struct Pending
    {
        bool upload = false;
        QString tag;
        QVariant identifier;
    };
    void ended(bool aUpload, const QString& aTag);

    // Deletes itself once it has finished.
    QThread* mThread = nullptr;
    // Deleted on the transfer thread as it finishes.
    FileTransferWorker* mWorker = nullptr;
    QList<Pending> mPending;
};
