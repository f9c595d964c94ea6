#pragma once
// Fetches a linked page for its link preview and extracts title, description and image.
//
// A link comes from a peer, so every fetch is bounded: http and https only, at most five
// redirects, each connection refused unless the address connected is public (checked on the
// socket itself, so a second name lookup cannot swap it), at most 1 MiB of decoded body (the part
// received is parsed), 10 s in all, only HTML (or an untyped body) read, no cookies. Any failure
// gives the empty result; there is no retry.
//
// Threading: the fetcher lives on the thread that made it, where `fetch` is invoked and
// `metadataFetched` is emitted, once per fetch and always later from its event loop. One transfer
// runs at a time on a thread of its own; later fetches wait in order. The destructor stops a
// running transfer and does not wait for its thread (a name lookup may hold it for seconds): the
// thread ends on its own and hands its result to nobody.
#include "storage/WebMetadataFetcherInterface.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class WebMetadataFetcher : public WebMetadataFetcherInterface
{
    Q_OBJECT

public:
    struct Limits
    {
        int maxRedirects = 5;
        qint64 maxBodyBytes = 1 << 20;
        int timeoutMs = 10000;
        // Tests only: 127.0.0.1 and ::1 are allowed too, and their CA file is trusted.
        bool allowLoopback = false;
        QString extraCaFile;
    };
    static Limits testLimits(const QString& aCaFile = QString());

    explicit WebMetadataFetcher(QObject* parent = nullptr);
    WebMetadataFetcher(const Limits& aLimits, QObject* parent);
    ~WebMetadataFetcher() override;

public slots:
    void fetch(QString aLink, QString aTag) override;

signals:
    // Internal hand-over of the next fetch to the fetcher's thread.
    void networkRequest(QString link);

private slots:
    void onNetworkLoadFinished(bool aLoaded, QByteArray aBody);
    void onNetworkRequest(QString link);

private:
    void startNext();

    Limits mLimits;
    QList<QPair<QString, QString>> mWaiting;
    QString mPendingLink;
    QString mPendingTag;
    bool mBusy = false;
    std::thread mTransfer;
    std::shared_ptr<std::atomic<bool>> mAbort;
    // Whether the fetcher still takes results, read by the transfer thread under its lock.
    struct Receiver
    {
        std::mutex lock;
        bool gone = false;
    };
    std::shared_ptr<Receiver> mReceiver = std::make_shared<Receiver>();
};
