#include "services/FileTransfer.h"

#include "services/StorageFileTransfer.h"

#include <QFileInfo>
#include <QMetaObject>

#include <utility>

namespace {

FileTransferFactory::Factory& transferFactory()
{
    static FileTransferFactory::Factory factory;
    return factory;
}

const QString noStorageText = QStringLiteral("No file storage is configured for this account");

} // namespace

// Queued, as the storage service's own reports arrive: the caller finishes its bookkeeping of the
// request first.
void UnavailableFileTransfer::uploadRequested(int aSrcID, int aDstID, QString aTag, QString, QVariant)
{
    const UploadIdentifier id{aTag, aSrcID, aDstID};
    QMetaObject::invokeMethod(
        this, [this, id] { emit uploadErrorOccurred(NoStorageErrorCode, noStorageText, id); },
        Qt::QueuedConnection);
}

void UnavailableFileTransfer::downloadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath,
                                                QString, qlonglong, QString, int aSN)
{
    DownloadIdentifier id;
    id.tag = aTag;
    id.srcId = aSrcID;
    id.dstId = aDstID;
    id.fileName = QFileInfo(aFilePath).fileName();
    id.sn = aSN;
    QMetaObject::invokeMethod(
        this, [this, id] { emit downloadErrorOccurred(NoStorageErrorCode, noStorageText, id); },
        Qt::QueuedConnection);
}

namespace FileTransferFactory {

void install(Factory aFactory)
{
    transferFactory() = std::move(aFactory);
}

FileTransfer* make(const Settings& aSettings, QObject* aParent)
{
    if (transferFactory())
        return transferFactory()(aSettings, aParent);
    return new StorageFileTransfer(aSettings, aParent);
}

} // namespace FileTransferFactory
