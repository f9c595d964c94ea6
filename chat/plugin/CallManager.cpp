#include "plugin/CallManager.h"

#include "keldcodec/secret_settings.h"
#include "models/Call.h"
#include "plugin/NotificationManager.h"
#include "plugin/SettingsManager.h"
#include "plugin/StateManagerKeld.h"

#include <QRegularExpression>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

// Invitation reply codes and the call outcomes the manager writes.
constexpr int kAccepted = 0;
constexpr int kRefused = 1;
constexpr int kNotAnsweredInTime = 2;
// Written by the call-join road when joining succeeded; such a call stays current after a stop.
constexpr int kJoinAccepted = 4;
// The role of an invited participant.
constexpr int kNormalParticipant = 1;

} // namespace

CallManager* CallManager::getInstance()
{
    static CallManager* const instance = new CallManager;
    return instance;
}

CallManager::CallManager() : QObject(nullptr), mInvitationPin(invitationPinFromSecrets())
{
    SettingsManager* settings = SettingsManager::getInstance();
    mRingTimeoutMs = settings->callsTimeout() * 1000;
    mRingTimer = new QTimer(this);
    mRingTimer->setSingleShot(true);
    connect(mRingTimer, &QTimer::timeout, this, &CallManager::incomingCallTimeout);
    connect(settings, &SettingsManager::callsTimeoutChanged, this, &CallManager::callsTimeoutChanged);
}

QString CallManager::invitationPinFromSecrets()
{
    keld_secret_settings secrets;
    read_keld_secret_settings(secrets);
    if (!secrets.problem.empty()) {
        spdlog::warn("CallManager: no invitation PIN: {}", secrets.problem);
        return QString();
    }
    if (!secrets.invitation_pin) {
        spdlog::warn("CallManager: no invitation_pin in the secrets file; invited conferences are joined "
                     "without a PIN");
        return QString();
    }
    const QString pin = QString::fromStdString(*secrets.invitation_pin);
    static const QRegularExpression form(QStringLiteral("^[a-z]{4}$"));
    if (!form.match(pin).hasMatch()) {
        spdlog::warn("CallManager: the invitation PIN of the secrets file is not four lower-case letters");
        return QString();
    }
    return pin;
}

bool CallManager::isRinging() const
{
    return mRingTimer->isActive();
}

void CallManager::dismissNotification(int aReqID)
{
    NotificationManager::getInstance()->dismissNotificationWithID(QString::number(aReqID));
}

void CallManager::sendReply(int aResult, int aReqID)
{
    if (StateManagerKeld* state = StateManagerKeld::getInstance())
        state->sendInviteReply(aResult, aReqID);
}

void CallManager::answerNotInTime(const std::shared_ptr<Call>& aCall)
{
    dismissNotification(aCall->reqID());
    sendReply(kNotAnsweredInTime, aCall->reqID());
    aCall->setCallOutcome(kNotAnsweredInTime);
}

void CallManager::incomingCall(std::shared_ptr<Call> aCall)
{
    spdlog::debug("CallManager::incomingCall");
    if (!aCall)
        return;
    mIncomingCall = true;
    if (!mCurrentCall || mCurrentCall->reqID() != aCall->reqID() || mCurrentCall->confName().isEmpty()) {
        // A ringing invitation that another one replaces would otherwise keep its notification,
        // whose buttons then answered the new caller, and its caller would wait for an answer
        // that never comes.
        if (mCurrentCall && mCurrentCall->reqID() != aCall->reqID() && mRingTimer->isActive()) {
            spdlog::info("CallManager::incomingCall: invitation {} replaces the ringing {}", aCall->reqID(),
                         mCurrentCall->reqID());
            mRingTimer->stop();
            answerNotInTime(mCurrentCall);
        }
        mCurrentCall = std::move(aCall);
    }
    if (!SettingsManager::getInstance()->autoAnswerCalls()) {
        emit receivingCall(mCurrentCall);
        mRingTimer->start(mRingTimeoutMs);
    } else {
        acceptIncomingCall();
    }
}

void CallManager::acceptIncomingCall()
{
    spdlog::debug("CallManager::acceptIncomingCall");
    if (!mCurrentCall) {
        spdlog::warn("Trying to accept incoming call, but there's no incoming call.");
        return;
    }
    mRingTimer->stop();
    const std::shared_ptr<Call> call = mCurrentCall;
    dismissNotification(call->reqID());
    sendReply(kAccepted, call->reqID());
    if (StateManagerKeld* state = StateManagerKeld::getInstance())
        state->enterInConference(call->confName(), call->confTitle(), kNormalParticipant, mInvitationPin, 0,
                                 call->isVideoEnabled(), true);
    call->setCallOutcome(kAccepted);
}

void CallManager::refuseIncomingCall()
{
    spdlog::debug("CallManager::refuseIncomingCall");
    if (!mCurrentCall) {
        spdlog::warn("Trying to refuse incoming call, but there's no incoming call.");
        return;
    }
    mRingTimer->stop();
    const std::shared_ptr<Call> call = mCurrentCall;
    dismissNotification(call->reqID());
    sendReply(kRefused, call->reqID());
    call->setCallOutcome(kRefused);
    mIncomingCall = false;
    mCurrentCall.reset();
}

void CallManager::incomingCallTimeout()
{
    spdlog::debug("CallManager::incomingCallTimeout");
    if (!mCurrentCall) {
        spdlog::warn("Trying to timeout incoming call, but there's no incoming call.");
        return;
    }
    const std::shared_ptr<Call> call = mCurrentCall;
    answerNotInTime(call);
    mIncomingCall = false;
    mCurrentCall.reset();
}

void CallManager::stopIncomingCall(int aDBID, CallJoinResult aInvRes, int aReqID)
{
    Q_UNUSED(aDBID);
    Q_UNUSED(aInvRes);
    if (!mIncomingCall) {
        spdlog::debug("CallManager::stopIncomingCall: not incomingCall");
        return;
    }
    if (!mCurrentCall) {
        spdlog::debug("CallManager::stopIncomingCall: currCall == nil");
        return;
    }
    if (aReqID != -1 && aReqID != mCurrentCall->reqID()) {
        spdlog::debug("CallManager::stopIncomingCall: aCall.reqID mismatch");
        return;
    }
    mRingTimer->stop();
    // -1 stands for whichever call is pending: its notification is the current call's.
    dismissNotification(aReqID == -1 ? mCurrentCall->reqID() : aReqID);
    mIncomingCall = false;
    if (mCurrentCall->callOutcome() != kJoinAccepted) {
        mCurrentCall.reset();
    } else {
        spdlog::debug("CallManager::stopIncomingCall: currCall.outcome == Accepted");
    }
}

void CallManager::callsTimeoutChanged(int aTimeout)
{
    mRingTimeoutMs = aTimeout * 1000;
}
