#pragma once
// A transfer service for tests: the shell's FileTransfer with the storage server replaced by
// memory. Uploads read the local file and keep its bytes under a new file id ("uid-1", "uid-2",
// ...); downloads of a kept (or served) id write the bytes into a temporary file of the service's
// own and report it in the download identifier. Each transfer reports started, its progress in
// steps and finished, or an error, as the real service does.
//
// Switches for faults: the next upload or download fails with a given code and message, a file
// id can be made unknown (the download fails with 404), and transfers can be held until
// released, so that a test can act while one is under way.
//
// Threading: the object belongs to the thread that made it (the main thread); the transfers run
// on a thread of its own, so its signals reach main-thread receivers queued. Every public call
// may be made from any thread.
#include "services/FileTransfer.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>

#include <memory>
#include <optional>
#include <vector>

class FakeFileTransfer : public FileTransfer
{
    Q_OBJECT

public:
    struct Request
    {
        bool upload = true;
        int srcId = -1;
        int dstId = -1;
        QString tag;
        QString filePath;
        QString fileUid;
        QThread* thread = nullptr;
    };

    explicit FakeFileTransfer(FileTransferFactory::Settings aSettings = {}, QObject* aParent = nullptr);
    ~FakeFileTransfer() override;

    // Makes every FileTransferFactory::make give a new fake; the last one made is kept in
    // lastMade until it is destroyed.
    static void installFactory();
    static FakeFileTransfer* lastMade();

    const FileTransferFactory::Settings& settings() const { return mSettings; }
    QThread* transferThread() const { return mThread; }

    void failNextUpload(int aCode, QString aMessage);
    void failNextDownload(int aCode, QString aMessage);
    // Bytes a download of that id receives.
    void serve(const QString& aFileUid, const QByteArray& aBytes);
    // Progress reports per transfer (at least 1).
    void setProgressSteps(int aSteps);
    // While held, transfers wait after their start until release.
    void hold();
    void release();

    std::vector<Request> requests() const;
    // The bytes kept for an uploaded file id.
    std::optional<QByteArray> uploaded(const QString& aFileUid) const;

public slots:
    void uploadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath,
                         QVariant aFileData) override;
    void downloadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath, QString aFileUID,
                           qlonglong aFileSize, QString aFileDate, int aSN) override;

private:
    void runUpload(int aSrcID, int aDstID, QString aTag, QString aFilePath);
    void runDownload(int aSrcID, int aDstID, QString aTag, QString aFilePath, QString aFileUID, int aSN);
    void waitWhileHeld();
    std::optional<std::pair<int, QString>> takeFailure(std::optional<std::pair<int, QString>>& aSlot);

    FileTransferFactory::Settings mSettings;
    QThread* mThread = nullptr;
    QObject* mWorker = nullptr;
    QTemporaryDir mDownloads;

    mutable QMutex mMutex;
    QWaitCondition mReleased;
    bool mHeld = false;
    int mSteps = 4;
    int mNextUid = 1;
    std::optional<std::pair<int, QString>> mUploadFailure;
    std::optional<std::pair<int, QString>> mDownloadFailure;
    QMap<QString, QByteArray> mFiles;
    std::vector<Request> mRequests;
};
