#pragma once
// The signed-in account's device sessions: this device's own (the personal replica) and those of
// the account's other devices, as the KELD server reports them in its manage-session and
// duplicate sign-in messages. A copy is kept in the cache database so that the list is there at
// the next start; a device not seen before raises a service notice; the requests to end one or
// every other session go to the server through the state manager. The QML singleton
// "SessionsManager" of "velkora.sessionsManager" 1.0.
//
// Threading: main thread only. The engine bridge's signals reach setSessions queued (and
// updateSessions through the model manager); QML calls arrive there too. No locks.
#include "base/TObjectList.h"
#include "bridge/KeldEngineMetaTypes.h"
#include "keldmessages/DeviceSessions.h"
#include "managers/ShellServices.h"
#include "storage/Replica.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QQmlListProperty>
#include <QString>

#include <functional>
#include <memory>

class SessionsRepository;

class SessionsManager : public QObject, public SessionsManagerInterface
{
    Q_OBJECT
    Q_CLASSINFO("QML.Singleton", "true")
    Q_CLASSINFO("QML.ListPropertyAssignBehavior", "ReplaceIfNotDefault")
    Q_PROPERTY(QQmlListProperty<Replica> replica READ replica NOTIFY replicasListChanged)
    Q_PROPERTY(int replicasCount READ replicasCount NOTIFY replicasCountChanged)
    Q_PROPERTY(const Replica* personalReplica READ personalReplica NOTIFY personalReplicaChanged)

public:
    // The one instance, made on first use without parent; also the QML singleton's provider.
    static SessionsManager* getInstance();

    // Loads the owner's stored sessions, unless that owner's are loaded already. Before this the
    // lists are not stored.
    void init(SessionsRepository* aRepository, int aOwnerDBID) override;

    QQmlListProperty<Replica> replica();
    int replicasCount() const { return int(mByDevice.size()); }
    const Replica* personalReplica() const;

    // The other devices' session at a position (0 up to replicasCount - 1), null when none.
    Replica* replicaAt(int aPosition) const;
    int ownerDBID() const { return mOwnerDBID; }

    // Where the notice of a new device goes (the notification manager's service notice).
    using ServiceNotifier = std::function<void(QString aTitle, QString aText)>;
    void setServiceNotifier(ServiceNotifier aNotifier) { mNotifier = std::move(aNotifier); }

    // Asks the server to end every other device's session, in device-id order; this device's
    // own is kept.
    Q_INVOKABLE void deleteAllSessions();
    // Asks the server to end that device's session; the list changes when the server answers.
    // Returns whether the request was sent (nothing is sent while disconnected), so that a view
    // hides its button only for a request on its way.
    Q_INVOKABLE bool deleteSession(QString aID);

signals:
    void personalReplicaChanged();
    void replicasListChanged();
    void replicasCountChanged();

public slots:
    // The server's report that the account is signed in on these devices: a notice for each
    // device not known, then the list is replaced. aListIp is not used.
    void updateSessions(QString aListIp, std::shared_ptr<TObjectList<msg_device_token*>> aSessList) override;
    // The server's manage-session message: type 1 replaces the list (aDeviceId names this
    // device's session), type 4 removes aDeviceId's session; other types are only logged.
    void setSessions(ManageSessionType aOpType, QString aOpResult,
                     std::shared_ptr<TObjectList<msg_device_token*>> aSessList, QString aDeviceId);
    void clearReplicas();
    // Sign-out: everything goes, and the next init loads again.
    void clearSessionsManager();

public:
    // The item of a server record; its three times are 100 ns ticks since 1970 UTC.
    static std::shared_ptr<Replica> replicaFromRecord(msg_device_token& aRecord);
    // Ticks of 100 ns since 1970 UTC as a moment (to whole milliseconds, truncated).
    static QDateTime momentFromTicks(KeldTimePoint aTicks);

private:
    SessionsManager() = default;

    void append(const std::shared_ptr<Replica>& aReplica);
    void setPersonal(const std::shared_ptr<Replica>& aReplica);
    void emptyLists();
    QString thisDeviceId() const;

    static qsizetype countReplicas(QQmlListProperty<Replica>* aList);
    static Replica* replicaAtPosition(QQmlListProperty<Replica>* aList, qsizetype aIndex);

    // The other devices: by device id (with the position) and by position.
    QMap<QString, QPair<std::shared_ptr<Replica>, int>> mByDevice;
    QMap<int, std::shared_ptr<Replica>> mByPosition;
    std::shared_ptr<Replica> mPersonal;
    int mOwnerDBID = -1;
    SessionsRepository* mRepository = nullptr;
    ServiceNotifier mNotifier;
};
