#pragma once
// The one incoming call invitation the user can still answer: it rings for the configured time
// (announced by receivingCall, which the notification manager turns into a call notification
// with a ring tone), and the user's accept or refuse, or the lapse of the ring time, becomes the
// invitation reply to the KELD server. Accepting joins the invited conference. One instance per
// process, the QML singleton "CallManager" of "velkora.callManager" 1.0.
//
// Threading: main thread only. The state manager's slots (which receive the engine's events
// queued), QML and the ring timer all call it there; no locks.
#include "base/KeldHelpers.h"
#include "models/Call.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

class CallManager : public QObject
{
    Q_OBJECT

public:
    // Made on the first call, without a parent; never destroyed.
    static CallManager* getInstance();

    // The PIN that joining an invited conference passes: "invitation_pin" of the deployment's
    // secrets file, four lower-case letters. Empty, with a warning, when the file has none or a
    // value of another form. Read anew on every call; the manager keeps what it read when made.
    static QString invitationPinFromSecrets();
    QString invitationPin() const { return mInvitationPin; }

    // A new invitation (from the state manager).
    void incomingCall(std::shared_ptr<Call> aCall);
    // The server withdrew an invitation; only aReqID is used (-1 matches the pending call).
    void stopIncomingCall(int aDBID, CallJoinResult aInvRes, int aReqID);

    // What the manager holds, for the views and the state manager.
    bool isIncomingCallPending() const { return mIncomingCall; }
    std::shared_ptr<Call> currentCall() const { return mCurrentCall; }
    int ringTimeoutMs() const { return mRingTimeoutMs; }
    bool isRinging() const;
    const QTimer* ringTimer() const { return mRingTimer; }

    Q_INVOKABLE void acceptIncomingCall();
    Q_INVOKABLE void refuseIncomingCall();

signals:
    void receivingCall(std::shared_ptr<Call> aCurrentCall);

public slots:
    void incomingCallTimeout();
    void callsTimeoutChanged(int aTimeout);

private:
    CallManager();

    void dismissNotification(int aReqID);
    void sendReply(int aResult, int aReqID);
    // The current call is let go without an answer: dismissed, answered "not in time".
    void answerNotInTime(const std::shared_ptr<Call>& aCall);

    bool mIncomingCall = false;
    std::shared_ptr<Call> mCurrentCall;
    int mRingTimeoutMs = 0;
    QTimer* mRingTimer = nullptr;
    QString mInvitationPin;
};
