#include "FakeFileTransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>

namespace {

QMutex gLastMadeMutex;
QPointer<FakeFileTransfer> gLastMade;

} // namespace

FakeFileTransfer::FakeFileTransfer(FileTransferFactory::Settings aSettings, QObject* aParent)
    : FileTransfer(aParent), mSettings(std::move(aSettings))
{
    mThread = new QThread;
    mThread->setObjectName(QStringLiteral("FakeFileTransfer"));
    mWorker = new QObject;
    mWorker->moveToThread(mThread);
    QObject::connect(mThread, &QThread::finished, mWorker, &QObject::deleteLater);
    mThread->start();
}

FakeFileTransfer::~FakeFileTransfer()
{
    release();
    mThread->quit();
    mThread->wait();
    delete mThread;
}

void FakeFileTransfer::installFactory()
{
    FileTransferFactory::install([](const FileTransferFactory::Settings& aSettings, QObject* aParent) {
        auto* transfer = new FakeFileTransfer(aSettings, aParent);
        QMutexLocker lock(&gLastMadeMutex);
        gLastMade = transfer;
        return transfer;
    });
}

FakeFileTransfer* FakeFileTransfer::lastMade()
{
    QMutexLocker lock(&gLastMadeMutex);
    return gLastMade.data();
}

void FakeFileTransfer::failNextUpload(int aCode, QString aMessage)
{
    QMutexLocker lock(&mMutex);
    mUploadFailure = std::make_pair(aCode, std::move(aMessage));
}

void FakeFileTransfer::failNextDownload(int aCode, QString aMessage)
{
    QMutexLocker lock(&mMutex);
    mDownloadFailure = std::make_pair(aCode, std::move(aMessage));
}

void FakeFileTransfer::serve(const QString& aFileUid, const QByteArray& aBytes)
{
    QMutexLocker lock(&mMutex);
    mFiles.insert(aFileUid, aBytes);
}

void FakeFileTransfer::setProgressSteps(int aSteps)
{
    QMutexLocker lock(&mMutex);
    mSteps = std::max(1, aSteps);
}

void FakeFileTransfer::hold()
{
    QMutexLocker lock(&mMutex);
    mHeld = true;
}

void FakeFileTransfer::release()
{
    QMutexLocker lock(&mMutex);
    mHeld = false;
    mReleased.wakeAll();
}

std::vector<FakeFileTransfer::Request> FakeFileTransfer::requests() const
{
    QMutexLocker lock(&mMutex);
    return mRequests;
}

std::optional<QByteArray> FakeFileTransfer::uploaded(const QString& aFileUid) const
{
    QMutexLocker lock(&mMutex);
    const auto it = mFiles.constFind(aFileUid);
    if (it == mFiles.constEnd())
        return std::nullopt;
    return it.value();
}

void FakeFileTransfer::uploadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath, QVariant)
{
    QMetaObject::invokeMethod(
        mWorker, [=, this] { runUpload(aSrcID, aDstID, aTag, aFilePath); }, Qt::QueuedConnection);
}

void FakeFileTransfer::downloadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath,
                                         QString aFileUID, qlonglong, QString, int aSN)
{
    QMetaObject::invokeMethod(
        mWorker, [=, this] { runDownload(aSrcID, aDstID, aTag, aFilePath, aFileUID, aSN); },
        Qt::QueuedConnection);
}

std::optional<std::pair<int, QString>>
FakeFileTransfer::takeFailure(std::optional<std::pair<int, QString>>& aSlot)
{
    QMutexLocker lock(&mMutex);
    auto failure = std::move(aSlot);
    aSlot.reset();
    return failure;
}

void FakeFileTransfer::waitWhileHeld()
{
    QMutexLocker lock(&mMutex);
    while (mHeld)
        mReleased.wait(&mMutex);
}

void FakeFileTransfer::runUpload(int aSrcID, int aDstID, QString aTag, QString aFilePath)
{
    {
        QMutexLocker lock(&mMutex);
        mRequests.push_back({true, aSrcID, aDstID, aTag, aFilePath, QString(), QThread::currentThread()});
    }
    const UploadIdentifier id{aTag, aSrcID, aDstID};
    emit uploadStarted(id);
    waitWhileHeld();
    if (auto failure = takeFailure(mUploadFailure)) {
        emit uploadErrorOccurred(failure->first, failure->second, id);
        return;
    }
    QFile file(aFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        emit uploadErrorOccurred(2, QStringLiteral("Cannot read the file"), id);
        return;
    }
    const QByteArray bytes = file.readAll();
    int steps = 0;
    QString uid;
    {
        QMutexLocker lock(&mMutex);
        steps = mSteps;
        uid = QStringLiteral("uid-%1").arg(mNextUid++);
        mFiles.insert(uid, bytes);
    }
    const qlonglong total = bytes.size();
    for (int step = 1; step <= steps; ++step)
        emit uploadProgressed(total * step / steps, total, id);
    emit uploadFinished(uid, id);
}

void FakeFileTransfer::runDownload(int aSrcID, int aDstID, QString aTag, QString aFilePath, QString aFileUID,
                                   int aSN)
{
    {
        QMutexLocker lock(&mMutex);
        mRequests.push_back({false, aSrcID, aDstID, aTag, aFilePath, aFileUID, QThread::currentThread()});
    }
    DownloadIdentifier id;
    id.tag = aTag;
    id.srcId = aSrcID;
    id.dstId = aDstID;
    id.fileName = QFileInfo(aFilePath).fileName();
    id.sn = aSN;
    id.tempFilePath = mDownloads.filePath(aTag + QStringLiteral(".part"));
    emit downloadStarted(id);
    waitWhileHeld();
    if (auto failure = takeFailure(mDownloadFailure)) {
        emit downloadErrorOccurred(failure->first, failure->second, id);
        return;
    }
    std::optional<QByteArray> bytes;
    int steps = 0;
    {
        QMutexLocker lock(&mMutex);
        steps = mSteps;
        if (mFiles.contains(aFileUID))
            bytes = mFiles.value(aFileUID);
    }
    if (!bytes) {
        emit downloadErrorOccurred(404, QStringLiteral("File not found"), id);
        return;
    }
    QFile part(id.tempFilePath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) || part.write(*bytes) != bytes->size()) {
        emit downloadErrorOccurred(5, QStringLiteral("Cannot write the download"), id);
        return;
    }
    part.close();
    const qlonglong total = bytes->size();
    for (int step = 1; step <= steps; ++step)
        emit downloadProgressed(total * step / steps, total, id);
    emit downloadFinished(aFileUID, id);
}
