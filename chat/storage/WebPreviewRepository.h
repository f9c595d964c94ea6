#pragma once
// Link previews of messages: a request is answered from the cache table web_preview, or the
// page is fetched, stored and announced.
//
// Threading: the repository lives on the thread that creates it (the main thread), where the
// fetcher also lives and `webPreviewResult` is emitted. Lookups run on a worker thread of the
// repository's own, which takes requests from a queue (at most 26; a newer request pushes out
// the oldest waiting one) and has one fetch open at a time. The worker never blocks inside the
// fetcher: it starts a fetch on the fetcher's thread and waits on its own condition for the
// result, and stopping wakes that wait. The destructor stops the worker, joins its thread and
// deletes worker and fetcher, so nothing touches the cache database afterwards: destroy the
// repository before its ExternalDatabase.
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class ExternalDatabase;
class QThread;
class WebMetadataFetcherInterface;

struct WebPreview
{
    QString link;
    QString title;
    QString description;
    QString image_url;
};

Q_DECLARE_METATYPE(std::shared_ptr<WebPreview>)

namespace webpreview {

class Worker : public QObject
{
    Q_OBJECT

public:
    Worker(ExternalDatabase* aDatabase, std::unique_ptr<WebMetadataFetcherInterface> aFetcher);
    ~Worker() override;

    // Caller's thread: queue a request and wake the worker.
    void enqueue(const QString& aLink, const QString& aTag);
    // Any thread: clear the running flag and wake every wait of the worker.
    void requestStop();

    static constexpr int MaxWaiting = 26;

signals:
    void workerResult(std::shared_ptr<WebPreview> webPreview, QString tag = QString());

public slots:
    void process();
    void stop();
    void onMetadataFetched(QString aLink, QString aTag, QString aTitle, QString aDescription, QString aImage);

private:
    std::shared_ptr<WebPreview> getWebPreviewByLinkFromDatabase(const QString& aLink);

    ExternalDatabase* mDatabase;
    std::unique_ptr<WebMetadataFetcherInterface> mFetcher;
    bool mRunning = true;
    bool mFetchOpen = false;
    // Standard primitives, whose locking ThreadSanitizer sees.
    std::mutex mMutex;
    std::condition_variable mWake;
    QList<QPair<QString, QString>> mQueue;
};

} // namespace webpreview

class WebPreviewRepository : public QObject
{
    Q_OBJECT

public:
    WebPreviewRepository(ExternalDatabase* aDatabase, std::unique_ptr<WebMetadataFetcherInterface> aFetcher,
                         QObject* aParent = nullptr);
    ~WebPreviewRepository() override;

    // Returns at once. A link with a scheme other than http or https is dropped (one without a
    // scheme passes): previews are only fetched from web pages.
    void requestWebPreview(QString aLink, QString aTag);

    static bool isPreviewableLink(const QString& aLink);

signals:
    void webPreviewResult(std::shared_ptr<WebPreview> webPreview, QString tag = QString());

public slots:
    void onWorkerResult(std::shared_ptr<WebPreview> webPreview, QString tag = QString());

private:
    QThread* mThread;
    webpreview::Worker* mWorker;
};
