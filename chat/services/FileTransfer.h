#pragma once
// The attachment transfer service as the shell uses it: made after each successful sign-in, it
// queues uploads and downloads on a worker thread of its own and reports their progress.
// StorageFileTransfer implements it against the file storage server; tests install stand-ins
// through FileTransferFactory.
//
// Threading: the object belongs to the main thread; the transfers run on its own thread, so its
// signals arrive queued.
#include "managers/FileTransferTypes.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>

class FileTransfer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~FileTransfer() override = default;

public slots:
    // The model manager's requests of the same names.
    virtual void uploadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath,
                                 QVariant aFileData) = 0;
    virtual void downloadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath, QString aFileUID,
                                   qlonglong aFileSize, QString aFileDate, int aSN) = 0;

signals:
    void uploadStarted(UploadIdentifier aId);
    void uploadProgressed(qlonglong aSent, qlonglong aTotal, UploadIdentifier aId);
    void uploadFinished(QString aFileUid, UploadIdentifier aId);
    void uploadErrorOccurred(int aCode, QString aMessage, UploadIdentifier aId);
    void downloadStarted(DownloadIdentifier aId);
    void downloadProgressed(qlonglong aReceived, qlonglong aTotal, DownloadIdentifier aId);
    void downloadFinished(QString aFileUid, DownloadIdentifier aId);
    void downloadErrorOccurred(int aCode, QString aMessage, DownloadIdentifier aId);
};

// The service of an account whose server names no file storage: every request ends at once with
// NoStorageErrorCode, so that the message is marked failed and can be retried instead of waiting
// for a transfer that never starts.
class UnavailableFileTransfer : public FileTransfer
{
public:
    static constexpr int NoStorageErrorCode = 40;
    using FileTransfer::FileTransfer;
    void uploadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath,
                         QVariant aFileData) override;
    void downloadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath, QString aFileUID,
                           qlonglong aFileSize, QString aFileDate, int aSN) override;
};

namespace FileTransferFactory {

// What a transfer service is made with after a sign-in.
struct Settings
{
    std::string storageAddress;
    std::string user;
    std::string storageCredential;
    bool flag = false;
    bool iisRun = false;
    int maxFileSizeMB = 0;
    int fileThreshold = 0;
    std::string caFile;
    std::string certificateFile;
    std::string keyFile;
    std::string keyPassPhrase;
};

using Factory = std::function<FileTransfer*(const Settings& aSettings, QObject* aParent)>;
// An empty factory restores the default.
void install(Factory aFactory);
// The installed factory's service; without one, a StorageFileTransfer.
FileTransfer* make(const Settings& aSettings, QObject* aParent);

} // namespace FileTransferFactory
