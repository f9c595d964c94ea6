#pragma once
// Watches the peer applications: every interval it probes each watched peer (the peer runs while
// it holds its lock file) and emits heartBeated while the peer is alive, and heartStopped once
// when a peer that was alive is gone.
//
// Threading: lives on the application object's thread; the probes run from its timers.
#include "host/TlExport.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class TL_HOST_EXPORT HeartBeater : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultIntervalMs = 2000;
    using Probe = std::function<bool()>;

    explicit HeartBeater(QObject* aParent = nullptr);
    ~HeartBeater() override;

    // Starts probing aApp every aIntervalMs with aProbe (a second call for the name replaces it).
    void watch(const QString& aApp, Probe aProbe, int aIntervalMs = DefaultIntervalMs);
    // One probe of aApp now, as the timer does.
    void beat(const QString& aApp);

signals:
    void heartBeated(QString aTargetApp);
    void heartStopped(QString aDeadApp);

private:
    class Watch;
    // Per application: its timer, and the watch holding the probe and the last known state.
    QMap<QString, QObject*> mTimers;
    QMap<QString, QObject*> mWatches;
};
