#pragma once
// The context object "notificationBench" of the views' QML tests: what reaches the notification
// manager from outside the views, driven from a case. A received chat message and a call
// invitation enter through the state manager's own signal and slot (the engine's road after the
// wire), the outgoing call and the device notice through the manager's native entry points.
//
// Threading: GUI thread only, like the views.
#include <QObject>
#include <QString>

class QQuickWindow;

class NotificationBench : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A chat message as the engine hands it over: serial aSN (−1 for a notice of the server),
    // from aFrom (named aName) to aTo (the signed-in user, or a group).
    Q_INVOKABLE void receiveMessage(int aSN, int aFrom, int aTo, const QString& aName, const QString& aText);
    // An invitation to a call from aFrom.
    Q_INVOKABLE void receiveInvite(int aFrom, const QString& aName, int aReqID, bool aVideo);
    // The server's acceptance of the user's own call to aCallee.
    Q_INVOKABLE void placeOutgoingCall(int aCallee, const QString& aName, bool aVideo);
    // The new-device notice as the sessions manager sends it.
    Q_INVOKABLE void notifyService(const QString& aTitle, const QString& aBody);
    // The manager's notifications window (null until it made it).
    Q_INVOKABLE QQuickWindow* notificationsWindow() const;
};
