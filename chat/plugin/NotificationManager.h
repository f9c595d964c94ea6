#pragma once
// Tells the user about incoming chat messages, incoming and outgoing calls and service events:
// decides what is shown, keeps the pending notifications in a list model (one per ID), owns the
// frameless notifications window on the primary screen and plays the sounds (a short one per
// message, a looping ring tone per call). One instance per process, the QML singleton
// "NotificationManager" of "velkora.notificationManager" 1.0, made by the start-up with the QML
// engine before the main window loads; the engine given to the first getInstance makes the
// window, and without one no window is ever made.
//
// Threading: main thread only. Its signal sources (the call manager, the state manager, the
// settings, the screens and the media devices) all live there. The stop of the ring tone is
// queued, so a stop asked for during a change of the list runs after it.
#include "base/SharedMetaTypes.h"
#include "models/Call.h"
#include "models/ContactList.h"
#include "models/Notification.h"
#include "models/NotificationProxyList.h"

#include <QAudioDevice>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

class Contact;
class NotificationList;
class QAudioOutput;
class QMediaDevices;
class QQmlEngine;
class QQuickWindow;
class QScreen;
class TMessageKELD_CHAT;

class NotificationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(NotificationProxyList* notifications READ notifications NOTIFY notificationsChanged)
    Q_PROPERTY(QRect primaryScreen READ primaryScreen NOTIFY primaryScreenChanged)
    // The call notifications alone, in the same order: the main window's in-app rows.
    Q_PROPERTY(NotificationProxyList* callNotifications READ callNotifications CONSTANT)

public:
    // The kinds of notification, as the delegates choose on the role "type" (the item's own
    // kinds, with the same values).
    enum NotifType
    {
        MessageType = Notification::MessageType,
        AudioCallType = Notification::AudioCallType,
        VideoCallType = Notification::VideoCallType,
        OutgoingCallType = Notification::OutgoingCallType,
        ServiceType = Notification::ServiceType,
    };
    Q_ENUM(NotifType)

    // The ID of the one outgoing call's notification.
    static const QString outgoingCallID;
    // The sound of an outgoing call while it rings.
    static const QString outgoingCallSound;
    // The notifications window's document.
    static const QString notificationsWindowUrl;

    // Made on the first call with the engine given then (no parent, never destroyed); later
    // calls ignore the argument.
    static NotificationManager* getInstance(QQmlEngine* aEngine = nullptr);
    // The instance once start-up made it, else null (never makes it).
    static NotificationManager* existingInstance();

    NotificationProxyList* notifications() const { return mProxy.get(); }
    NotificationProxyList* callNotifications() const { return mCallProxy.get(); }
    QRect primaryScreen() const;

    void notifyOutgoingCall(std::shared_ptr<Call> aCall, ContactsListPtr aContacts);
    void notifyService(QString aTitle, QString aText);
    void clearAllNotifications();

    void playMessageNotificationSound();
    void playCallSound(bool isOutgoing);

    // What the manager holds, for the start-up and the tests.
    QQmlEngine* engine() const { return mEngine; }
    NotificationList* notificationList() const { return mList.get(); }
    QQuickWindow* notificationsWindow() const;
    // The notifications window is made once aWindow has drawn its first frame (or at once when
    // it is hidden or minimised before), rather than on the event loop's next turn: the start's
    // first frame does not wait for it. Called before that turn.
    void makeWindowAfterFirstFrameOf(QQuickWindow* aWindow);
    // The message player and its output are made at their first use (loading the platform's
    // media back end is a large part of a start); these make them too. The ring's player lives
    // from a ring's start to its stop: null while nothing rings.
    QMediaPlayer* messagePlayer() { return ensurePlayers(), mMessagePlayer; }
    QAudioOutput* messageOutput() { return ensurePlayers(), mMessageOutput; }
    QMediaPlayer* callPlayer() const { return mCallPlayer; }
    QAudioOutput* callOutput() const { return mCallOutput; }
    bool isOutgoingRing() const { return mOutgoing; }
    QScreen* trackedScreen() const;

signals:
    void messageNotificationReceived(QString aSender, QString aMessage);
    void callNotificationReceived(QString aCaller);
    void notificationsChanged();
    void primaryScreenChanged();
    void availableGeometryChanged();
    void stopCallSoundRequested();

public slots:
    void stopCallSound();
    void notifyCall(std::shared_ptr<Call> aCall);
    void notifyMessage(std::shared_ptr<TMessageKELD_CHAT> aMessage);
    void onPrimaryScreenChanged(QScreen* aScreen);
    void onAvailableGeometryChanged(QRect aRect);
    void onAudioOutputsChanged();
    void ensureNotificationsWindow();
    void onNotificationsRowsChanged();

public:
    Q_INVOKABLE void dismissNotificationWithID(QString aID);
    Q_INVOKABLE void qmlListViewSettledCount(int aCount);

private:
    explicit NotificationManager(QQmlEngine* aEngine);

    void add(const std::shared_ptr<Notification>& aNotification);
    void trackScreen(QScreen* aScreen);
    void setWindowVisible(bool aVisible);
    void onMsgNotifSoundChanged(const QString& aSound);
    void onCallNotifSoundChanged(const QString& aSound);
    QMediaPlayer* makePlayer(const char* aName, QAudioOutput*& aOutput);
    void ensurePlayers();
    void startCallPlayer(const QString& aSound);
    void endCallPlayer();

    std::uint64_t mServiceCounter = 0;
    std::uint64_t mServerCounter = 0;
    QPointer<QQuickWindow> mWindow;
    // The window waits for another window's first frame (makeWindowAfterFirstFrameOf).
    bool mWindowWaitsForFrame = false;
    std::shared_ptr<NotificationList> mList;
    std::shared_ptr<NotificationProxyList> mProxy;
    std::shared_ptr<CallNotificationProxyList> mCallProxy;
    // Shown and raised for rows added in the current turn of the event loop.
    bool mShownInThisTurn = false;
    QPointer<QScreen> mPrimaryScreen;
    QMetaObject::Connection mScreenConnection;
    QQmlEngine* mEngine = nullptr;
    QMediaDevices* mMediaDevices = nullptr;
    QMediaPlayer* mMessagePlayer = nullptr;
    QAudioOutput* mMessageOutput = nullptr;
    QMediaPlayer* mCallPlayer = nullptr;
    QAudioOutput* mCallOutput = nullptr;
    bool mOutgoing = false;
};
