#pragma once
// The host's application object, shared with the plug-in: the running mode (the first member;
// modes below 100 make the application "chat", from 100 on "conf"), the event-dispatcher hook,
// IPC to the peer applications and the heartbeat, and the settings object the views bind to.
//
// Host events posted to the application object are delivered to the receiver the installed
// dispatcher names for their type; the host itself answers Show, Start, Restart and Stopped.
// IPC data from a peer becomes a posted event only when it is one whole, sound event of a type
// peers send (Finished, Started ... Duplicated); anything else is dropped with a warning, so a
// local process cannot make the host quit or start a program with arguments of its choosing.
//
// Threading: everything runs on the main thread; a peer probe blocks it for at most 10 ms and
// opening an IPC connection for at most 500 ms.
#include "host/HeartBeater.h"
#include "host/IPCHandler.h"
#include "host/ProcessController.h"
#include "host/TlEvent.h"
#include "host/TlEventDispatcher.h"
#include "host/TlExport.h"
#include "host/TlSettings.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QLockFile;

namespace spdlog {
class logger;
}

namespace Tl {

class TL_HOST_EXPORT Application : public QApplication
{
    Q_OBJECT
    Q_PROPERTY(Tl::Settings* settings READ settings CONSTANT)

public:
    struct Options
    {
        quint8 runningMode = 0;
        // Where the peers keep their lock files and sockets; empty: the per-user default.
        QString lockFolder;
        int heartbeatIntervalMs = HeartBeater::DefaultIntervalMs;

        // The options "--lock-folder <folder>" and "--heartbeat-ms <ms>" of a command line, read
        // before the application object exists (it is built with them).
        static Options fromArguments(int aArgc, char** aArgv, quint8 aRunningMode);
    };
    // An event the host answered itself by recording it (Stopped, and Start without a command).
    struct HandledEvent
    {
        int type = 0;
        QList<QVariant> args;
    };

    Application(int& aArgc, char** aArgv);
    Application(int& aArgc, char** aArgv, const Options& aOptions);
    ~Application() override;

    quint8 runningMode() const { return mRunningMode; }
    // "chat" or "conf", by the running mode.
    QString ownName() const;
    // The peer table: 1 "chat", 2 "conf"; empty for any other id.
    static QString peerName(quint8 aId);
    // The per-user lock folder under the runtime location.
    static QString defaultLockFolder();
    // The types a peer may post to the host over IPC.
    static bool isPeerEventType(int aType);

    std::shared_ptr<spdlog::logger> logger() const { return mLogger; }
    Settings* settings() const { return mSettings; }
    IPCHandler* ipcHandler() const { return mIpcHandler; }
    HeartBeater* heartBeater() const { return mHeartBeater; }
    ProcessController* processController() const { return mProcessController; }
    QString lockFolder() const { return mLockFolder; }

    // Keeps the first dispatcher; a second one is refused with a warning.
    void setEventDispatcher(EventDispatcher* aDispatcher);
    EventDispatcher* eventDispatcher() const { return mEventDispatcher.data(); }

    // True when the event's bytes were handed to the peer's connection.
    bool sendIpcEvent(quint8 aDestination, quint16 aType, QList<QVariant> aArgs);
    // The peer runs while it holds its lock file; errors count as not running.
    bool isIpcPeerRunning(quint8 aId);

    // The host's start-up: holds the own lock file, serves the own name and watches the other
    // peers' heartbeats. False, with the reason, when another instance holds the lock or the
    // server cannot listen.
    bool startHost(QString* aError = nullptr);
    // The program Start runs with the event's arguments; without one Start is only recorded.
    void setStartCommand(const QString& aProgram) { mStartCommand = aProgram; }
    QList<HandledEvent> handledEvents() const { return mHandled; }

signals:
    void showMainWindowRequested();
    // One of the events the host answers itself (Show, Start, Restart, Stopped) arrived; the
    // number of its arguments only, since Start carries the sign-in token.
    void hostEventHandled(int aType, int aArgumentCount);

public slots:
    void onIpcHandlerDataReceived(QByteArray aData);
    void onHeartBeated(QString aAliveApp);
    void onHeartStopped(QString aDeadApp);

protected:
    void customEvent(QEvent* aEvent) override;

private:
    void handleHostEvent(const Event& aEvent);

    quint8 mRunningMode;
    std::shared_ptr<spdlog::logger> mLogger;
    // Guarded: events may still arrive while the plug-in object is being destroyed.
    QPointer<EventDispatcher> mEventDispatcher;
    Settings* mSettings = nullptr;
    IPCHandler* mIpcHandler = nullptr;
    QString mLockFolder;
    // Why the lock folder may not be used (empty when it may): no lock is taken, no server
    // listens and no peer is reached through a folder that someone else could change.
    QString mLockFolderRefusal;
    HeartBeater* mHeartBeater = nullptr;
    ProcessController* mProcessController = nullptr;
    int mHeartbeatIntervalMs;
    std::unique_ptr<QLockFile> mOwnLock;
    QString mStartCommand;
    QList<HandledEvent> mHandled;
};

} // namespace Tl
