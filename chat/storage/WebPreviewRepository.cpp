#include "storage/WebPreviewRepository.h"

#include "storage/ExternalDatabase.h"
#include "storage/WebMetadataFetcherInterface.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace webpreview {

Worker::Worker(ExternalDatabase* aDatabase, std::unique_ptr<WebMetadataFetcherInterface> aFetcher)
    : mDatabase(aDatabase), mFetcher(std::move(aFetcher))
{
    // Direct: the slot runs on the fetcher's thread, as the fetcher emits.
    connect(mFetcher.get(), &WebMetadataFetcherInterface::metadataFetched, this, &Worker::onMetadataFetched,
            Qt::DirectConnection);
}

Worker::~Worker() = default;

void Worker::enqueue(const QString& aLink, const QString& aTag)
{
    std::lock_guard<std::mutex> locker(mMutex);
    if (mQueue.size() >= MaxWaiting)
        mQueue.removeFirst();
    mQueue.append({aLink, aTag});
    mWake.notify_all();
}

void Worker::requestStop()
{
    std::lock_guard<std::mutex> locker(mMutex);
    mRunning = false;
    mWake.notify_all();
}

void Worker::stop()
{
    requestStop();
}

void Worker::process()
{
    for (;;) {
        std::unique_lock<std::mutex> locker(mMutex);
        mWake.wait(locker, [this] { return !mRunning || !mQueue.isEmpty(); });
        if (!mRunning)
            break;
        const QPair<QString, QString> request = mQueue.takeFirst();
        const QString link = request.first;
        const QString tag = request.second;
        locker.unlock();

        if (std::shared_ptr<WebPreview> stored = getWebPreviewByLinkFromDatabase(link)) {
            emit workerResult(stored, tag);
            continue;
        }

        locker.lock();
        mFetchOpen = true;
        locker.unlock();
        WebMetadataFetcherInterface* fetcher = mFetcher.get();
        QMetaObject::invokeMethod(
            fetcher, [fetcher, link, tag] { fetcher->fetch(link, tag); }, Qt::QueuedConnection);
        locker.lock();
        mWake.wait(locker, [this] { return !mRunning || !mFetchOpen; });
        if (!mRunning)
            break;
    }
    // The connection of this thread goes with it.
    mDatabase->releaseThreadConnection();
}

void Worker::onMetadataFetched(QString aLink, QString aTag, QString aTitle, QString aDescription,
                               QString aImage)
{
    // A page that gave nothing is not stored, so that a later request tries it again.
    if (!aTitle.isEmpty() || !aDescription.isEmpty() || !aImage.isEmpty())
        mDatabase->insertWebPreview(aLink, aTitle, aDescription, aImage);
    if (!aTitle.isEmpty()) {
        auto preview = std::make_shared<WebPreview>(WebPreview{aLink, aTitle, aDescription, aImage});
        emit workerResult(preview, aTag);
    }
    std::lock_guard<std::mutex> locker(mMutex);
    mFetchOpen = false;
    mWake.notify_all();
}

std::shared_ptr<WebPreview> Worker::getWebPreviewByLinkFromDatabase(const QString& aLink)
{
    const QList<std::shared_ptr<WebPreview>> rows = mDatabase->select<WebPreview>(
        ExternalDatabase::WebPreviewTable, QStringLiteral("link = :link"), {{QStringLiteral(":link"), aLink}},
        1, [](QSqlQuery& aQuery) -> std::shared_ptr<WebPreview> {
            if (!aQuery.isValid() && !aQuery.first())
                return {};
            return std::make_shared<WebPreview>(
                WebPreview{aQuery.value(QStringLiteral("link")).toString(),
                           aQuery.value(QStringLiteral("title")).toString(),
                           aQuery.value(QStringLiteral("description")).toString(),
                           aQuery.value(QStringLiteral("image_url")).toString()});
        });
    return rows.isEmpty() ? nullptr : rows.first();
}

} // namespace webpreview

WebPreviewRepository::WebPreviewRepository(ExternalDatabase* aDatabase,
                                           std::unique_ptr<WebMetadataFetcherInterface> aFetcher,
                                           QObject* aParent)
    : QObject(aParent), mThread(new QThread), mWorker(new webpreview::Worker(aDatabase, std::move(aFetcher)))
{
    qRegisterMetaType<std::shared_ptr<WebPreview>>();
    mWorker->moveToThread(mThread);
    connect(mThread, &QThread::started, mWorker, &webpreview::Worker::process);
    // Queued when the worker thread emits (a cached answer), direct when the fetcher's does.
    connect(mWorker, &webpreview::Worker::workerResult, this, &WebPreviewRepository::onWorkerResult);
    mThread->start();
}

WebPreviewRepository::~WebPreviewRepository()
{
    mWorker->requestStop();
    mThread->quit();
    mThread->wait();
    // The thread has ended: nothing runs in the worker any more, and deleting it here also
    // deletes the fetcher on its own thread, so no late result reaches the cache.
    delete mWorker;
    delete mThread;
}

bool WebPreviewRepository::isPreviewableLink(const QString& aLink)
{
    static const QRegularExpression scheme(QStringLiteral("^\\s*([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch match = scheme.match(aLink);
    if (!match.hasMatch())
        return true;
    const QString name = match.captured(1).toLower();
    return name == QLatin1String("http") || name == QLatin1String("https");
}

void WebPreviewRepository::requestWebPreview(QString aLink, QString aTag)
{
    if (!isPreviewableLink(aLink))
        return;
    mWorker->enqueue(aLink, aTag);
}

void WebPreviewRepository::onWorkerResult(std::shared_ptr<WebPreview> webPreview, QString tag)
{
    emit webPreviewResult(webPreview, tag);
}
