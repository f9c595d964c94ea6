#pragma once
// The context object "storageBench" of the views' QML tests run with the views' storage peer
// (VIEW_STORAGE_PEER=1): the web peer's storage role that the directory's storage line names,
// its faults switched from a case, and bob's side of an attachment: his file uploaded through a
// real transfer service of his own (made with the settings the signed-in client's service got,
// his user name in place of hers), whose identifier the server's message then announces.
//
// Threading: GUI thread only; the transfer services report on it.
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <memory>

#include "services/FileTransfer.h"

namespace webpeer {
class WebPeer;
}

class StorageFileTransfer;

class StorageBench : public QObject
{
    Q_OBJECT

public:
    // Installs the transfer services' factory: before the state starts, as the service is made
    // after the sign-in.
    explicit StorageBench(webpeer::WebPeer* aPeer, QObject* aParent = nullptr);
    ~StorageBench() override;

    // Whether the run has a storage peer and the signed-in client has made its transfer service.
    Q_INVOKABLE bool ready() const;

    // The peer's faults (see WebPeer::storageFaults): the next aCount upload chunks refused with
    // aStatus; the next aCount download chunks failed with aStatus; downloads written at
    // aBytesPerSecond (0: at once), or in aSteps equal pieces, each after the first written once
    // releaseDownloadStep lets it go (0: whole again); upload chunks held before their answer
    // while aHeld.
    Q_INVOKABLE void refuseUploads(int aCount, int aStatus);
    Q_INVOKABLE void failDownloads(int aCount, int aStatus);
    Q_INVOKABLE void serveDownloadsAt(int aBytesPerSecond);
    Q_INVOKABLE void serveDownloadsInSteps(int aSteps);
    Q_INVOKABLE void releaseDownloadStep();
    Q_INVOKABLE void holdUploads(bool aHeld);
    // The peer's counters: "held_uploads", "refused_uploads", "failed_downloads", "files".
    Q_INVOKABLE QVariantMap state();
    // How many requests of aMethod ("PUT", "GET") reached the storage role's paths.
    Q_INVOKABLE int requests(const QString& aMethod);

    // Bob uploads the file aPath to the storage (for the chat with aTo) through his own transfer
    // service; a handle for uploadedUid.
    Q_INVOKABLE QString bobUploads(const QString& aPath, int aTo);
    // The storage's identifier of that upload once it has finished, "error: <code> <text>" when it
    // failed, "" while it runs.
    Q_INVOKABLE QString uploadedUid(const QString& aHandle) const;

private:
    webpeer::WebPeer* mPeer;
    bool mMade = false;
    FileTransferFactory::Settings mSettings;
    std::unique_ptr<StorageFileTransfer> mBob;
    // Every service made, with its thread: a service gone leaves its thread to be deleted later.
    QList<QPair<QPointer<StorageFileTransfer>, QPointer<QThread>>> mServices;
    int mNextHandle = 1;
    QMap<QString, QString> mResults;
};
