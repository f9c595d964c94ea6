/*
 * Keeps one repeating timer and one stored probe result per name; each timeout runs beat, which
 * picks the signal by comparing the new result with the stored one.
 */
#include "host/HeartBeater.h"

#include <QTimer>

class HeartBeater::Watch : public QObject
{
public:
    Watch(Probe aProbe) : probe(std::move(aProbe)) {}
    Probe probe;
    bool alive = false;
};

HeartBeater::HeartBeater(QObject* aParent) : QObject(aParent) {}

HeartBeater::~HeartBeater()
{
    qDeleteAll(mTimers);
    qDeleteAll(mWatches);
    mTimers.clear();
    mWatches.clear();
}

void HeartBeater::watch(const QString& aApp, Probe aProbe, int aIntervalMs)
{
    // take gives null for a new name, and deleting null does nothing.
    delete mTimers.take(aApp);
    delete mWatches.take(aApp);
    mWatches.insert(aApp, new Watch(std::move(aProbe)));
    auto* timer = new QTimer;
    timer->setInterval(aIntervalMs);
    connect(timer, &QTimer::timeout, this, [this, aApp] { beat(aApp); });
    mTimers.insert(aApp, timer);
    timer->start();
}

void HeartBeater::beat(const QString& aApp)
{
    auto* watch = static_cast<Watch*>(mWatches.value(aApp));
    if (!watch)
        return;
    const bool alive = watch->probe();
    const bool wasAlive = watch->alive;
    // Stored before emitting, so a receiver that calls beat again compares with this result.
    watch->alive = alive;
    if (alive)
        emit heartBeated(aApp);
    else if (wasAlive)
        emit heartStopped(aApp);
}
