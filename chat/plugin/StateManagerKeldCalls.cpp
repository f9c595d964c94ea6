// StateManagerKeld: calls and conferences.
// What is not filled in yet says so once in the log and does nothing.
#include "plugin/StateManagerKeld.h"

#include "bridge/KeldEngineInterface.h"
#include "managers/ModelManager.h"
#include "models/Call.h"
#include "models/ZevUtility.h"
#include "plugin/CallManager.h"

#include <QDebug>
#include <QEvent>

namespace {

constexpr int kStatusInKeldConference = 3;
constexpr int kStatusInConference = 4;
// Invitation answers sent here, and the outcome of an invitation not answered yet.
constexpr int kInviteRefused = 1;
constexpr int kInviteBusy = 3;
constexpr int kOutcomeNotAnswered = 2;

} // namespace

void StateManagerKeld::receivedInviteReq(int aFromDBID, QString aFromName, QString aTitle, QString aConf,
                                         bool aVideoEnable, int aLen, int aReqID)
{
    Q_UNUSED(aLen);
    const int current = mCurrentUser ? mCurrentUser->status() : -1;
    if (current == kStatusInKeldConference) {
        if (mEngine)
            mEngine->SendInviteReplyMessage(kInviteBusy, aReqID);
        return;
    }
    if (keldStatusIsUnavailable(current)) {
        if (mEngine)
            mEngine->SendInviteReplyMessage(kInviteRefused, aReqID);
        return;
    }
    ModelManager* models = ModelManager::getInstance();
    std::shared_ptr<Contact> caller = models ? models->getPossibleContactWithDBID(aFromDBID) : nullptr;
    if (!caller) {
        // A caller outside the contact list is kept as a peer, and rung by the name it sent.
        if (models)
            models->upsertContact(aFromDBID, aFromName, true);
        caller = std::make_shared<Contact>();
        caller->setDBID(aFromDBID);
        caller->setDisplayName(aFromName);
    }
    auto call =
        std::make_shared<Call>(caller, aReqID, kOutcomeNotAnswered, aFromDBID, aConf, aTitle, aVideoEnable,
                               false, ZevUtility::getCurrentUtcTimestamp(), QString(), QList<Contact*>{});
    if (mCalling) {
        mCalling = false;
        emit callingChanged(false);
    }
    mCallStop = false;
    mCallVideo = aVideoEnable;
    if (models)
        models->receivedNewCall(call);
    CallManager::getInstance()->incomingCall(call);
}

void StateManagerKeld::receivedStopCall(int aDBID, CallJoinResult aInvRes, int aReqID)
{
    CallManager::getInstance()->stopIncomingCall(aDBID, aInvRes, aReqID);
}

void StateManagerKeld::receivedCallJoin(int aResult, int aReqID, QString aConf, QString aConfTitle,
                                        bool aVideoEnabled)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aResult), QVariant::fromValue(aReqID), QVariant::fromValue(aConf),
                     QVariant::fromValue(aConfTitle), QVariant::fromValue(aVideoEnabled)});
}

void StateManagerKeld::receivedCallReply(int aResult, int aReqID, QString aConf, int aIsRespoToCallReq)
{
    notYetAvailable(__func__, {QVariant::fromValue(aResult), QVariant::fromValue(aReqID),
                               QVariant::fromValue(aConf), QVariant::fromValue(aIsRespoToCallReq)});
}

void StateManagerKeld::callSelectedContacts(bool aVideoEnabled)
{
    notYetAvailable(__func__, {QVariant::fromValue(aVideoEnabled)});
}

void StateManagerKeld::callContactWithDBID(int aDBID, bool aVideoEnabled)
{
    notYetAvailable(__func__, {QVariant::fromValue(aDBID), QVariant::fromValue(aVideoEnabled)});
}

void StateManagerKeld::callGroupWithDBID(int aDBID, bool aVideoEnabled)
{
    notYetAvailable(__func__, {QVariant::fromValue(aDBID), QVariant::fromValue(aVideoEnabled)});
}

void StateManagerKeld::createConferenceWithContactsIDs(ContactsListPtr aContacts, bool aVideoEnabled,
                                                       bool aUseDefaultProfile)
{
    notYetAvailable(__func__, {QVariant::fromValue(aContacts), QVariant::fromValue(aVideoEnabled),
                               QVariant::fromValue(aUseDefaultProfile)});
}

void StateManagerKeld::openCallInfo(int aReqID)
{
    if (aReqID == mOpenCallInfo)
        return;
    mOpenCallInfo = aReqID;
    if (ModelManager* models = ModelManager::getInstance())
        models->openCallInfo(aReqID);
    emit callInfoOpened();
}

void StateManagerKeld::closeCallInfo(bool aFromUser)
{
    mOpenCallInfo = -1;
    if (aFromUser)
        emit callInfoClosed();
}

void StateManagerKeld::callingHangUp()
{
    notYetAvailable(__func__);
}

bool StateManagerKeld::canCall()
{
    const int current = mCurrentUser ? mCurrentUser->status() : -1;
    const bool allowed = !mCurrentUser ||
                         (current != kStatusInKeldConference && current != kStatusInConference) ||
                         mConfSupervisor;
    qDebug().noquote() << "StateManagerKeld::canCall - " + QString::fromLatin1(allowed ? "YES" : "NO");
    return allowed;
}

bool StateManagerKeld::enterInConference(QString aName, QString aTitle, int aRole, QString aPin,
                                         int aOutgoing, bool aVideoEnabled, bool aKeld)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aName), QVariant::fromValue(aTitle), QVariant::fromValue(aRole),
                     QVariant::fromValue(aPin), QVariant::fromValue(aOutgoing),
                     QVariant::fromValue(aVideoEnabled), QVariant::fromValue(aKeld)});
    return false;
}

void StateManagerKeld::sendInviteReply(int aResult, int aReqID)
{
    if (mEngine)
        mEngine->SendInviteReplyMessage(aResult, aReqID);
}
