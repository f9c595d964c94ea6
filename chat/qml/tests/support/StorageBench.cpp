/*
 * Connects the QML cases to the storage role of the web peer and runs a second user's uploads
 * against it. The factory installed at construction makes the client's transfer service and keeps
 * a copy of its settings; bob's service is made from that copy, so his uploads need the client's
 * service first. Fault switches are passed to the peer as small JSON objects. Results of bob's
 * uploads arrive by signal and wait in a map until a case asks for them by handle.
 */
#include "StorageBench.h"

#include "WebPeer.h"

#include "services/StorageFileTransfer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

StorageBench::StorageBench(webpeer::WebPeer* aPeer, QObject* aParent) : QObject(aParent), mPeer(aPeer)
{
    // Without a peer no factory is installed, and the destructor then leaves the factory alone
    // too.
    if (!mPeer)
        return;
    FileTransferFactory::install([this](const FileTransferFactory::Settings& aSettings, QObject* aOwner) {
        mSettings = aSettings;
        mMade = true;
        auto* service = new StorageFileTransfer(aSettings, aOwner);
        // The thread is noted separately because it outlives its service; both pointers clear
        // themselves when their object is deleted.
        mServices.append(
            {QPointer<StorageFileTransfer>(service), QPointer<QThread>(service->transferThread())});
        return service;
    });
}

StorageBench::~StorageBench()
{
    // The factory's function holds this bench, so it must go before the bench does.
    if (mPeer)
        FileTransferFactory::install({});
    // Bob's service goes before the wait, so that its thread is among those waited for.
    mBob.reset();
    // A service ends its thread without waiting for it; the thread is deleted on this one once
    // it has finished, which the run's end would not wait for. Only the threads of services
    // already gone are waited for.
    const auto left = [this] {
        for (const auto& [service, thread] : mServices)
            if (!service && thread)
                return true;
        return false;
    };
    // At most 20 seconds, so a thread that does not finish cannot hang the end of the run.
    QDeadlineTimer deadline(20000);
    while (left() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents leaves deferred deletions alone here, so they are sent by hand; without
        // this the thread pointers would not clear.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool StorageBench::ready() const
{
    return mPeer && mMade;
}

void StorageBench::refuseUploads(int aCount, int aStatus)
{
    if (mPeer)
        mPeer->storageFaults(QJsonObject{{"refuse_uploads", aCount}, {"upload_status", aStatus}});
}

void StorageBench::failDownloads(int aCount, int aStatus)
{
    if (mPeer)
        mPeer->storageFaults(QJsonObject{{"fail_downloads", aCount}, {"download_status", aStatus}});
}

void StorageBench::serveDownloadsAt(int aBytesPerSecond)
{
    if (mPeer)
        mPeer->storageFaults(QJsonObject{{"download_rate", aBytesPerSecond}});
}

void StorageBench::serveDownloadsInSteps(int aSteps)
{
    if (mPeer)
        mPeer->storageFaults(QJsonObject{{"download_steps", aSteps}});
}

void StorageBench::releaseDownloadStep()
{
    if (mPeer)
        mPeer->storageFaults(QJsonObject{{"release_download_steps", 1}});
}

void StorageBench::holdUploads(bool aHeld)
{
    if (mPeer)
        mPeer->storageFaults(QJsonObject{{"hold_uploads", aHeld}});
}

QVariantMap StorageBench::state()
{
    return mPeer ? mPeer->storageState().toVariantMap() : QVariantMap();
}

int StorageBench::requests(const QString& aMethod)
{
    if (!mPeer)
        return 0;
    int found = 0;
    // The search from position 0 is a prefix test: "/st/a" counts, "/x/st/a" does not.
    for (const webpeer::Request& request : mPeer->requests())
        found += request.method == aMethod.toStdString() && request.target.rfind("/st/", 0) == 0 ? 1 : 0;
    return found;
}

QString StorageBench::bobUploads(const QString& aPath, int aTo)
{
    if (!ready() || !QFileInfo(aPath).isFile())
        return QString();
    // Made once and used for all later uploads, directly rather than through the factory, so
    // mSettings keeps the client's values.
    if (!mBob) {
        FileTransferFactory::Settings bob = mSettings;
        bob.user = "bob";
        mBob = std::make_unique<StorageFileTransfer>(bob);
        mServices.append(
            {QPointer<StorageFileTransfer>(mBob.get()), QPointer<QThread>(mBob->transferThread())});
        connect(mBob.get(), &FileTransfer::uploadFinished, this,
                [this](QString aUid, UploadIdentifier aId) { mResults[aId.tag] = aUid; });
        connect(mBob.get(), &FileTransfer::uploadErrorOccurred, this,
                [this](int aCode, QString aText, UploadIdentifier aId) {
                    mResults[aId.tag] = QStringLiteral("error: %1 %2").arg(aCode).arg(aText);
                });
    }
    const QString handle = QStringLiteral("bob-upload-%1").arg(mNextHandle++);
    // Entered before the upload is asked for, so that a result reported during that call is not
    // overwritten by the empty one.
    mResults.insert(handle, QString());
    // Bob is 102 in the views' directory.
    mBob->uploadRequested(102, aTo, handle, aPath, QVariant());
    return handle;
}

QString StorageBench::uploadedUid(const QString& aHandle) const
{
    // An unknown handle also gives an empty string, like an upload still running.
    return mResults.value(aHandle);
}
