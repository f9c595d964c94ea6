#pragma once
// Ends the database thread only once the worker has taken every request queued to it (messages,
// drafts, read marks, deletions), so that what the user did just before quitting is stored. The
// wait is bounded: a worker that has not taken its queue by then drops the rest, and the log says
// how many requests were not written.
//
// Threading: made on the thread that owns the database thread, with the worker not yet started
// or from the worker's own thread; it moves itself to the worker's thread and watches the
// worker's events there. finish() is called on the owning thread; the object is deleted there
// once finish() has ended the thread.
#include <QObject>

#include <atomic>
#include <chrono>

class QSemaphore;
class QThread;

class DatabaseQueueDrain : public QObject
{
    Q_OBJECT

public:
    explicit DatabaseQueueDrain(QObject* aWorker);
    ~DatabaseQueueDrain() override;

    // Waits at most aLimit for the worker to take every request queued before this call, then
    // ends aThread and waits for it; requests still queued at the limit are dropped and counted,
    // for at most aGrace more. False when the thread did not end within that (it is left running).
    bool finish(QThread* aThread, std::chrono::milliseconds aLimit,
                std::chrono::milliseconds aGrace = std::chrono::seconds(10));

    // Whether the limit has passed and the rest of the queue is being dropped.
    bool isDropping() const { return mDropping.load(); }

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    QObject* mWorker;
    QSemaphore* mReached;
    std::atomic<bool> mDropping{false};
    std::atomic<int> mDropped{0};
};
