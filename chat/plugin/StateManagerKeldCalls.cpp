// StateManagerKeld: calls and conferences.
#include "plugin/StateManagerKeld.h"

#include "bridge/KeldEngineInterface.h"
#include "managers/ModelManager.h"
#include "models/Call.h"
#include "models/ContactProxyList.h"
#include "models/ZevUtility.h"
#include "plugin/CallManager.h"
#include "plugin/ConferenceString.h"
#include "plugin/NotificationManager.h"
#include "plugin/SecUtility.h"
#include "plugin/SettingsManager.h"

#include "host/TlEvent.h"
#include "keldcodec/password_mechanism.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QSettings>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

constexpr int kStatusOnline = 1;
constexpr int kStatusInKeldConference = 3;
constexpr int kStatusInConference = 4;
// Invitation answers sent here, and the outcome of an invitation not answered yet.
constexpr int kInviteRefused = 1;
constexpr int kInviteBusy = 3;
constexpr int kOutcomeNotAnswered = 2;
// Outcomes of an outgoing call.
constexpr int kOutcomeRefused = 1;
constexpr int kOutcomeJoined = 4;
constexpr int kRoleSupervisor = 2;
// Minutes the server keeps a requested conference open.
constexpr int kConferenceLength = 2880;
// The end time handed to the engine for the running conference: two days on.
constexpr qint64 kRunningConferenceSpanSecs = 172800;
// The fields of a conference string that setRunningConference reads: role (0), name (3) and the
// audio flag (9).
constexpr int kRunningConferenceMinFields = 10;

const QString kOtherGroup = QStringLiteral("Other");
constexpr char kConfStringKey[] = "KeldConfString";
constexpr char kTokenKey[] = "token";

SecUtility& secrets()
{
    static SecUtility store;
    return store;
}

// The conference text of the KELD conference entered last: the protected entry, or the plain one
// an earlier version left in the settings.
QString storedConferenceText()
{
    if (secrets().containsSecret(kConfStringKey))
        return QString::fromStdString(secrets().loadSecret(kConfStringKey));
    return SettingsManager::getInstance()->getString(QString::fromLatin1(kConfStringKey), kOtherGroup);
}

void storeConferenceText(const QString& aText)
{
    secrets().saveSecret(kConfStringKey, aText.toStdString());
    QSettings plain;
    plain.beginGroup(kOtherGroup);
    if (plain.contains(QString::fromLatin1(kConfStringKey)))
        plain.remove(QString::fromLatin1(kConfStringKey));
    plain.endGroup();
}

QString invitationPin()
{
    CallManager* calls = CallManager::getInstance();
    return calls ? calls->invitationPin() : QString();
}

// The anonymous addresses of a request, in order.
std::shared_ptr<TStringList> anonymousList(const std::shared_ptr<QStringList>& aAddresses)
{
    auto list = std::make_shared<TStringList>();
    if (aAddresses) {
        for (const QString& address : *aAddresses)
            list->Add(address.toStdString());
    }
    return list;
}

bool isDecimal(const QString& aField)
{
    bool ok = false;
    aField.toInt(&ok, 10);
    return ok;
}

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
    spdlog::debug("StateManagerKeld::receivedCallJoin {} for request {}", aResult, aReqID);
    const int engineStatus = mEngine ? mEngine->GetMyStatus() : -1;
    if (mCurrentUser && mCurrentUser->status() != engineStatus)
        updateOwnStatus(engineStatus, true);
    if (aResult == 0)
        enterInConference(aConf, aConfTitle, kRoleSupervisor, invitationPin(), 1, aVideoEnabled, true);
    if (mCalling) {
        mCalling = false;
        emit callingChanged(false);
    }
    mCallStop = false;
    mCallVideo = aVideoEnabled;

    std::shared_ptr<Contact> peer;
    if (mCallContacts && mCallContacts->size() > 1) {
        peer = std::make_shared<Contact>();
        peer->setDBID(-1);
        peer->setDisplayName(QStringLiteral("Conference call"));
    } else if (mCallContacts && mCallContacts->size() == 1 && mCallContacts->first()) {
        peer = mCallContacts->first();
    } else {
        peer = std::make_shared<Contact>();
    }
    QList<Contact*> participants;
    if (mCallContacts) {
        for (const std::shared_ptr<Contact>& contact : *mCallContacts)
            participants.append(contact.get());
    }
    const int outcome =
        aResult == 0 ? kOutcomeJoined : (aResult == 1 ? kOutcomeRefused : kOutcomeNotAnswered);
    auto call = std::make_shared<Call>(peer, aReqID, outcome, mCurrentUser ? mCurrentUser->DBID() : -1, aConf,
                                       aConfTitle, mCallVideo, false, ZevUtility::getCurrentUtcTimestamp(),
                                       QString(), participants);
    NotificationManager::getInstance()->dismissNotificationWithID(NotificationManager::outgoingCallID);
    if (ModelManager* models = ModelManager::getInstance())
        models->receivedNewCall(call);
}

void StateManagerKeld::receivedCallReply(int aResult, int aReqID, QString aConf, int aIsRespoToCallReq)
{
    spdlog::debug("StateManagerKeld::receivedCallReply {} for request {}", aResult, aReqID);
    if (!mCurrentUser) {
        qWarning() << "StateManagerKeld::receivedCallReply currentUser is nullptr!";
        return;
    }
    if (aResult == 0) {
        if (aIsRespoToCallReq != 1 || !mEngine || !mEngine->HasProfile())
            return;
        std::shared_ptr<Contact> peer = mCallContacts && !mCallContacts->isEmpty() && mCallContacts->first()
                                            ? mCallContacts->first()
                                            : std::make_shared<Contact>();
        auto call = std::make_shared<Call>(peer, aReqID, kOutcomeRefused, -1, aConf, QString(), mCallVideo,
                                           false, QString(), QString(), QList<Contact*>{});
        mCallStop = true;
        NotificationManager::getInstance()->notifyOutgoingCall(call, mCallContacts);
        return;
    }
    if (mCalling) {
        mCalling = false;
        emit callingChanged(false);
    }
    mCallStop = false;
    mCallVideo = false;
    const int engineStatus = mEngine ? mEngine->GetMyStatus() : -1;
    if (engineStatus != mCurrentUser->status())
        updateOwnStatus(engineStatus, true);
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
        armProfileReplyWait();
    }
}

// The profile request is the first step of every call: without its answer no call request goes
// out, and the call buttons stay disabled. The wait is bounded so that a server that does not
// answer (or a request that could not go out) ends the attempt instead.
void StateManagerKeld::armProfileReplyWait()
{
    if (!mProfileReplyTimer) {
        mProfileReplyTimer = new QTimer(this);
        mProfileReplyTimer->setSingleShot(true);
        connect(mProfileReplyTimer, &QTimer::timeout, this, &StateManagerKeld::onProfileReplyTimedOut);
    }
    mProfileReplyTimer->start(mProfileReplyWaitMs);
}

void StateManagerKeld::stopProfileReplyWait()
{
    if (mProfileReplyTimer)
        mProfileReplyTimer->stop();
}

void StateManagerKeld::onProfileReplyTimedOut()
{
    if (!mProfileRequested)
        return;
    spdlog::warn(
        "StateManagerKeld::onProfileReplyTimedOut | no conference profiles within {} ms: the call is "
        "given up",
        mProfileReplyWaitMs);
    mProfileRequested = false;
    const int chat = mCallContacts && mCallContacts->size() == 1 && mCallContacts->first()
                         ? mCallContacts->first()->DBID()
                         : -1;
    if (mCalling) {
        mCalling = false;
        emit callingChanged(false);
    }
    mCallStop = false;
    mCallVideo = false;
    emit showInfoMessageInChat(chat,
                               QStringLiteral("The call could not be placed: the server did not answer. "
                                              "Try again later."));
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
    // The title is shown by the views only; the conference application does not need it.
    Q_UNUSED(aTitle);
    spdlog::debug("StateManagerKeld::enterInConference - withRole: {}  asCallCreator: {}  aKeld: {}", aRole,
                  aOutgoing, aKeld);
    const int current = mCurrentUser ? mCurrentUser->status() : -1;
    if (current == kStatusInKeldConference || current == kStatusInConference)
        return false;

    SettingsManager* values = SettingsManager::getInstance();
    ConferenceStringFields fields;
    fields.role = aRole;
    fields.user = values->getString(QStringLiteral("user"), QStringLiteral("LoginData"));
    fields.conference = aName;
    fields.pin = aPin;
    fields.server = values->server();
    fields.video = aVideoEnabled;
    fields.commMode = values->commModeValue();
    fields.token = secrets().loadSecret(kTokenKey);
    if (!fields.token.empty())
        fields.deviceId = values->getDeviceId();
    // Never logged: it carries the sign-in token in a reversible form.
    const QString scrambled = scrambledConferenceString(fields, invitationPin());
    const QList<QVariant> arguments{QStringLiteral("conf"), QStringLiteral("-q"), scrambled};

    const bool supervisor = aRole == kRoleSupervisor && aOutgoing != 0;
    if (supervisor != mConfSupervisor) {
        mConfSupervisor = supervisor;
        emit confSupervisorChanged(supervisor);
    }
    updateOwnStatus(aKeld ? kStatusInKeldConference : kStatusInConference, false);
    storeConferenceText(aKeld ? scrambled : QString());
    QCoreApplication::postEvent(QCoreApplication::instance(), new Tl::Event(Tl::Event::Start, arguments),
                                Qt::NormalEventPriority);
    return true;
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
    sendPostInviteMessage(contactIdsToStringList(aContacts), anonymousList(aAnonymousEmails));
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
    spdlog::debug("StateManagerKeld::setRunningConference");
    // The escaping is not undone: the fields are used as the conference application wrote them.
    const QStringList fields =
        QString::fromLatin1(UnscrambleString(aConfString.toStdString())).split(QLatin1Char(':'));
    // The text can come from another process: one that is not a conference string changes nothing
    // (and is not logged, it may carry credentials).
    if (fields.size() < kRunningConferenceMinFields || !isDecimal(fields.at(0)) || !isDecimal(fields.at(9))) {
        spdlog::warn("StateManagerKeld::setRunningConference ignores a text that is not a conference string");
        return;
    }
    const int role = fields.at(0).toInt(nullptr, 10);
    const QString name = fields.at(3);
    const bool video = fields.at(9).toInt(nullptr, 10) == 0;

    int status = kStatusInConference;
    if (aConfString == storedConferenceText()) {
        status = kStatusInKeldConference;
        const bool supervisor = role == kRoleSupervisor;
        if (supervisor != mConfSupervisor) {
            mConfSupervisor = supervisor;
            emit confSupervisorChanged(supervisor);
        }
    }
    updateOwnStatus(status, false);
    emit statusChanged(status);
    if (mEngine)
        mEngine->SetRunningConference(
            name.toStdString(), name.toStdString(),
            static_cast<int>(QDateTime::currentSecsSinceEpoch() + kRunningConferenceSpanSecs), video);
}

void StateManagerKeld::sendCallReqWithTitle(QString aTitle, QString aProfile, ContactsListPtr aContacts,
                                            std::shared_ptr<QStringList> aAnonymousEmails, bool aVideoEnabled)
{
    if (!mEngine) {
        spdlog::debug("StateManagerKeld::sendCallReqWithTitle Engine is nullptr, cannot start call!");
        return;
    }
    sendCallReqMessage(kConferenceLength, aTitle, aProfile, contactIdsToStringList(aContacts),
                       anonymousList(aAnonymousEmails), aVideoEnabled);
    // The flags follow the request even when it could not go out.
    mCallStop = false;
    mCallVideo = aVideoEnabled;
    if (!mCalling) {
        mCalling = true;
        emit callingChanged(true);
    }
}

void StateManagerKeld::sendCallReqMessage(int aLength, QString aTitle, QString aProfile,
                                          std::shared_ptr<TStringList> aInviteList,
                                          std::shared_ptr<TStringList> aAnonymousList, bool aVideoEnabled)
{
    if (isEngineConnected())
        mEngine->SendCallReqMessage(aLength, aTitle.toStdString(), aProfile.toStdString(), aInviteList,
                                    aAnonymousList, aVideoEnabled);
}
