// StateManagerKeld: calls and conferences.
// What is not filled in yet says so once in the log and does nothing.
#include "plugin/StateManagerKeld.h"

#include "bridge/KeldEngineInterface.h"
#include "managers/ModelManager.h"
#include "models/Call.h"
#include "models/ContactProxyList.h"
#include "models/ZevUtility.h"
#include "plugin/CallManager.h"
#include "plugin/NotificationManager.h"

#include <QDebug>
#include <QEvent>

#include <spdlog/spdlog.h>

namespace {

constexpr int kStatusOnline = 1;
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
    spdlog::debug("StateManagerKeld::callSelectedContacts");
    ModelManager* models = ModelManager::getInstance();
    ContactsListPtr selected =
        models && models->contacts() ? models->contacts()->selectedContacts() : nullptr;
    if (!selected || selected->isEmpty())
        return;
    QDebug line = qDebug().noquote();
    line << "StateManagerKeld::callSelectedContacts --> ";
    for (const std::shared_ptr<Contact>& contact : *selected)
        line << (contact ? contact->displayName() : QString());
    createConferenceWithContactsIDs(selected, aVideoEnabled, false);
}

void StateManagerKeld::callContactWithDBID(int aDBID, bool aVideoEnabled)
{
    ModelManager* models = ModelManager::getInstance();
    std::shared_ptr<Contact> contact = models ? models->getPossibleContactWithDBID(aDBID) : nullptr;
    if (!contact) {
        qWarning() << "StateManagerKeld::callContactWithDBID Trying to call contact with invalid DBID";
        return;
    }
    auto contacts = std::make_shared<QList<std::shared_ptr<Contact>>>();
    contacts->append(contact);
    createConferenceWithContactsIDs(contacts, aVideoEnabled, false);
}

void StateManagerKeld::callGroupWithDBID(int aDBID, bool aVideoEnabled)
{
    ModelManager* models = ModelManager::getInstance();
    if (!models || !models->getPossibleContactWithDBID(aDBID)) {
        qWarning() << "StateManagerKeld::callGroupWithDBID Missing group with given DBID";
        return;
    }
    const int own = personalDBID();
    auto contacts = std::make_shared<QList<std::shared_ptr<Contact>>>();
    for (int member : models->groupMembersDBIDs(aDBID)) {
        if (member == own)
            continue;
        std::shared_ptr<Contact> contact = models->getPossibleContactWithDBID(member);
        if (contact && contact->status() == kStatusOnline)
            contacts->append(contact);
    }
    createConferenceWithContactsIDs(contacts, aVideoEnabled, false);
}

void StateManagerKeld::createConferenceWithContactsIDs(ContactsListPtr aContacts, bool aVideoEnabled,
                                                       bool aUseDefaultProfile)
{
    Q_UNUSED(aUseDefaultProfile);
    spdlog::debug("StateManagerKeld::createConferenceWithContactsIDs");
    if (mCalling && mEngine && mEngine->HasProfile() && !mProfileRequested) {
        spdlog::debug(
            "StateManagerKeld::createConferenceWithContactsIDs Bad state, calling : {} callStop {}, "
            "profile {}",
            mCalling, mEngine->HasProfile(), mProfileRequested);
        return;
    }
    if (!aContacts || aContacts->isEmpty()) {
        spdlog::debug("StateManagerKeld::createConferenceWithContactsIDs Error contacts list");
        return;
    }
    const int current = mCurrentUser ? mCurrentUser->status() : -1;
    if (current == kStatusInKeldConference || current == kStatusInConference) {
        if (!mConfSupervisor)
            return;
        spdlog::debug("StateManagerKeld::createConferenceWithContactsIDs - Post Invite");
        if (mCallContacts)
            mCallContacts->append(*aContacts);
        else
            mCallContacts = aContacts;
        sendPostIviteToContactNodes(aContacts, nullptr);
        return;
    }
    mCallContacts = aContacts;
    if (!mCalling) {
        mCalling = true;
        emit callingChanged(true);
    }
    mCallVideo = aVideoEnabled;
    mCallStop = false;
    if (!mProfileRequested) {
        mProfileRequested = true;
        spdlog::debug("StateManagerKeld::sendProfileReqMessage");
        if (isEngineConnected())
            mEngine->SendProfileReqMessage();
    }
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
    // Only a call the server accepted can be given up.
    if (!mCalling || !mEngine || !mEngine->HasProfile() || !mCallStop)
        return;
    mCalling = false;
    emit callingChanged(false);
    mCallStop = false;
    if (isEngineConnected())
        mEngine->SendStopCallMessage(-1);
    NotificationManager::getInstance()->dismissNotificationWithID(NotificationManager::outgoingCallID);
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

void StateManagerKeld::sendPostIviteToContactNodes(ContactsListPtr aContacts,
                                                   std::shared_ptr<QStringList> aAnonymousEmails)
{
    spdlog::debug("StateManagerKeld::sendPostIviteToContactNodes:anonymouseEmails:");
    auto anonymous = std::make_shared<TStringList>();
    if (aAnonymousEmails) {
        for (const QString& address : *aAnonymousEmails)
            anonymous->Add(address.toStdString());
    }
    sendPostInviteMessage(contactIdsToStringList(aContacts), anonymous);
}

void StateManagerKeld::sendPostInviteMessage(std::shared_ptr<TStringList> aInviteList,
                                             std::shared_ptr<TStringList> aAnonymousList)
{
    spdlog::debug("StateManagerKeld::sendPostInviteMessage");
    if (isEngineConnected())
        mEngine->SendPostInviteMessage(aInviteList, aAnonymousList);
}

void StateManagerKeld::setRunningConference(QString aConfString)
{
    notYetAvailable(__func__, {QVariant::fromValue(aConfString)});
}

void StateManagerKeld::sendCallReqWithTitle(QString aTitle, QString aProfile, ContactsListPtr aContacts,
                                            std::shared_ptr<QStringList> aAnonymousEmails, bool aVideoEnabled)
{
    notYetAvailable(__func__, {QVariant::fromValue(aTitle), QVariant::fromValue(aProfile),
                               QVariant::fromValue(aContacts), QVariant::fromValue(bool(aAnonymousEmails)),
                               QVariant::fromValue(aVideoEnabled)});
}
