#include "managers/DatabaseQueueDrain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>
#include <QThread>

#include <spdlog/spdlog.h>

namespace {

// Posted behind the queued requests: the worker's thread reaches it once it has taken them all.
const QEvent::Type kQueueEnd = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

DatabaseQueueDrain::DatabaseQueueDrain(QObject* aWorker) : mWorker(aWorker), mReached(new QSemaphore)
{
    moveToThread(aWorker->thread());
    aWorker->installEventFilter(this);
}

DatabaseQueueDrain::~DatabaseQueueDrain()
{
    delete mReached;
}

bool DatabaseQueueDrain::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (aEvent->type() == kQueueEnd) {
        mReached->release();
        return true;
    }
    // Past the limit, the requests still queued are dropped rather than run.
    if (mDropping.load() && aEvent->type() == QEvent::MetaCall) {
        ++mDropped;
        return true;
    }
    return QObject::eventFilter(aWatched, aEvent);
}

bool DatabaseQueueDrain::finish(QThread* aThread, std::chrono::milliseconds aLimit,
                                std::chrono::milliseconds aGrace)
{
    if (!aThread->isRunning())
        return true;
    QCoreApplication::postEvent(mWorker, new QEvent(kQueueEnd));
    if (!mReached->tryAcquire(1, static_cast<int>(aLimit.count()))) {
        mDropping.store(true);
        QCoreApplication::postEvent(mWorker, new QEvent(kQueueEnd));
        // Both marks: the first once the slow request has returned, the second behind the rest.
        if (!mReached->tryAcquire(2, static_cast<int>(aGrace.count()))) {
            spdlog::error("Database: the worker has not taken the requests queued at quit within {} ms; "
                          "the requests still queued are not written",
                          (aLimit + aGrace).count());
            aThread->quit();
            return false;
        }
        spdlog::error("Database: {} requests queued at quit were not written within {} ms", mDropped.load(),
                      aLimit.count());
    }
    // The worker writes what it still holds (inserts waiting for their transaction) as it is
    // deleted, when the thread ends.
    aThread->quit();
    aThread->wait();
    return true;
}
