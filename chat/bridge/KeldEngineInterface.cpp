/*
 * Passes application requests down to the engine and engine events up as Qt signals. A request
 * wrapper hands its arguments to the engine method that does the work; events come back through
 * mForwarder, which the constructor attaches once the engine is configured, and leave as signals
 * carrying converted strings or shared pointers. Direct access to the engine's plain fields goes
 * through engineLock, whose empty result also stands for a missing engine, while the connection
 * state is read with an atomic load. The destructor ends the engine first, while the rest of the
 * bridge still exists.
 */
#include "bridge/KeldEngineInterface.h"

#include "base/StringUtils.h"
#include "common/CertificateStore.h"
#include "common/Logger.h"
#include "common/RestApiClient.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "models/Contact.h"
#include "models/ZevUtility.h"

#include <QCoreApplication>
#include <QDebug>

#include <fmt/format.h>

// A queued connection stores copies of the signal's arguments, which Qt can do only for types it
// knows at run time; a queued signal with an unregistered type is dropped with a warning. A new
// signal with a new argument type therefore needs a line here. Registering a type again is
// harmless, so each bridge may call this.
void registerKeldEngineMetaTypes()
{
    qRegisterMetaType<std::string>();
    qRegisterMetaType<std::shared_ptr<TStringList>>();
    qRegisterMetaType<std::shared_ptr<TKELDAgentPref>>();
    qRegisterMetaType<std::shared_ptr<TKELDAgentPrefPool>>();
    qRegisterMetaType<std::shared_ptr<const std::vector<msg_keld_chat_sync>>>();
    qRegisterMetaType<std::shared_ptr<TObjectList<msg_device_token*>>>();
    qRegisterMetaType<std::shared_ptr<TMessageKELD_CHAT>>();
    qRegisterMetaType<std::shared_ptr<TMessageKELD_CHAT_NOTIFY>>();
    qRegisterMetaType<std::shared_ptr<TSharedObjectList>>();
    qRegisterMetaType<DisconnectionReason>();
    // The integer aliases the signals name: the presence, the call result, the session operation.
    qRegisterMetaType<KeldAgentStatus>("KeldAgentStatus");
    qRegisterMetaType<CallJoinResult>("CallJoinResult");
    qRegisterMetaType<ManageSessionType>("ManageSessionType");
    // The name must match the spelling in the signal's declaration: MngGroupChatDetailsReceived
    // declares its last argument as int64_t, without the std prefix.
    qRegisterMetaType<int64_t>("int64_t");
}

namespace {

// Called from listener operations as well as from request wrappers, so it can run on the engine's
// I/O thread and on the main thread.
void pluginLog(const std::string& aLine)
{
    Logger::getInstance()->debug(aLine);
}

// Decodes the text as UTF-8 into a QString with its own storage, so a queued signal does not
// depend on the engine's string after the callback returns.
QString text(const std::string& aText)
{
    return QString::fromStdString(aText);
}

} // namespace

// Members are built in the order of their declaration, so mForwarder exists before the engine and
// is destroyed after it. The listener pointer stored in the engine thus stays valid for the
// engine's whole life.
KeldEngineInterface::KeldEngineInterface(const QString& aDeviceId, QObject* aParent)
    : QObject(aParent), mEngine(std::make_unique<TKeldEngine>())
{
    // Comes before the listener is attached, so the argument types are known before the first
    // event can become a signal.
    registerKeldEngineMetaTypes();
    mEngine->FLogLevel = 1;
    mEngine->FOsDescription = RestApiClient::getUserAgent();
    mEngine->FClientKind = 1;
    mEngine->FBuildDate = ZevUtility::buildDate().toStdString();
    mEngine->FClientType = "SDD";
    mEngine->FDeviceId = aDeviceId.toStdString();
    mEngine->FAppVersion = QCoreApplication::applicationVersion().toStdString();
    PasswordMechanism::Initialise();

    // The settings are completed in a local object and then assigned as a whole. The same helper,
    // given an empty certificate path, supplies the fallback of GetTlsOptions.
    TwspSSLConfig settings;
    keldDefaultTlsSettings(settings, CertificateStore::certificatePaths(QString()).toStdString());
    mEngine->FTlsSettings = settings;

    // Last: from here on the engine reports to the bridge.
    mEngine->FListener = &mForwarder;
}

// The pointer is cleared before the engine is deleted, so a getter reached on this thread during
// the teardown finds no engine and returns its fallback.
KeldEngineInterface::~KeldEngineInterface()
{
    try {
        // Detaches the listener, stops the I/O context and joins the I/O thread.
        mEngine.reset();
    } catch (...) {
        // Nothing is left to report to while the bridge goes.
    }
    mEngine = nullptr;
}

// ---- Requests -------------------------------------------------------------------------------

bool KeldEngineInterface::SendAuthReqMessage(const QString& aUrl, const QString& aUser,
                                             const QString& aPassword, const QString& aToken)
{
    {
        // All sign-in values change under one lock, so a reader holding the same lock cannot see
        // the new user with the old password. The inner block releases it before the request is
        // sent.
        auto lock = engineLock();
        // The whole address is stored in small letters, scheme and host included.
        mEngine->FServerUrl = LowerCase(aUrl.toStdString());
        mEngine->SetUserName(aUser.toStdString());
        mEngine->FPassword = aPassword.toStdString();
        mEngine->FToken = aToken.toStdString();
        // Drops an address left over from an earlier sign-in.
        mEngine->FLocalAddress.clear();
    }
    // Runs after the block above has ended, so the bridge does not hold the engine's lock during
    // the call.
    return mEngine->SendAuthReqMessage();
}

// Copying the list pointers does not copy the lists: the engine is handed the caller's own
// objects. The call relies on mEngine being set, which holds from the constructor until the
// destructor.
void KeldEngineInterface::SendCallReqMessage(int aLength, std::string aTitle, std::string aProfile,
                                             std::shared_ptr<TStringList> aInviteList,
                                             std::shared_ptr<TStringList> aAnonymousList, bool aVideo)
{
    mEngine->SendCallReqMessage(aLength, aTitle, aProfile, aInviteList, aAnonymousList, aVideo);
}

void KeldEngineInterface::SendStopCallMessage(int aRequestId)
{
    mEngine->SendCallStopMessage(aRequestId);
}

void KeldEngineInterface::SendChangeStReqMessage(int aStatus, bool aForced)
{
    pluginLog("KeldEngineInterface::SendChangeStReqMessage");
    mEngine->SendChangeStReqMessage(aStatus, aForced);
}

void KeldEngineInterface::SendChatMessage(int aDestination, std::string aTag, std::string aMessage,
                                          int aReplyTo)
{
    mEngine->SendChatNormMessage(aDestination, aTag, aMessage, aReplyTo);
}

void KeldEngineInterface::SendChatFileMessage(int aDestination, std::string aTag, std::string aMessage,
                                              int aReplyTo, std::string aFileUid, std::string aFileName,
                                              std::int64_t aFileSize, std::string aFileDate,
                                              std::string aThumbnail)
{
    // The order differs from this method's own: the reply id is fourth here and last in the
    // engine's call. File id, name, date and thumbnail are all strings, so swapping two of them
    // would still compile.
    mEngine->SendChatFileMessage(aDestination, aTag, aMessage, aFileUid, aFileName, aFileSize, aFileDate,
                                 aThumbnail, aReplyTo);
}

void KeldEngineInterface::SendChatVCardMessage(int aDestination, std::string aTag, std::string aMessage,
                                               int aReplyTo, std::string aVCard)
{
    // Here too the reply id moves from the middle to the end.
    mEngine->SendChatVCardMessage(aDestination, aTag, aMessage, aVCard, aReplyTo);
}

void KeldEngineInterface::SendChatNotifyMessage(int aDbId, std::string aTag, int aSN, int aFlag)
{
    // The engine's call takes three more strings between the serial number and the flag; this
    // bridge has nothing to put there and leaves them empty.
    mEngine->SendChatNotifyMessage(aDbId, aTag, aSN, std::string(), std::string(), std::string(), aFlag);
}

bool KeldEngineInterface::SendChatSyncReqMessage(
    std::shared_ptr<TStringList> aTags, std::shared_ptr<TStringList> aSerialNumbers,
    std::shared_ptr<TObjectList<msg_keld_chat_sync_small*>> aFlags, int aHighestSent, int aHighestReceived)
{
    return mEngine->SendChatSyncReqMessage(aTags, aSerialNumbers, aFlags, aHighestSent, aHighestReceived);
}

void KeldEngineInterface::SendRecvFileMessage(int aDestination, std::string aFileUid, std::string aFileName)
{
    mEngine->SendRecvFileMessage(aDestination, aFileUid, aFileName);
}

void KeldEngineInterface::SendMngGroupChatMessage(int aOperation, int aGroupId, std::string aGroupName,
                                                  std::shared_ptr<TStringList> aMemberIds,
                                                  std::int64_t aLastUpdate)
{
    mEngine->SendMngGroupChatMessage(aOperation, aGroupId, aGroupName, aMemberIds, aLastUpdate);
}

void KeldEngineInterface::SendInviteReplyMessage(int aResult, int aRequestId)
{
    mEngine->SendInviteReplyMessage(aResult, aRequestId);
}

void KeldEngineInterface::SendPostInviteMessage(std::shared_ptr<TStringList> aInviteList,
                                                std::shared_ptr<TStringList> aAnonymousList)
{
    mEngine->SendPostInviteMessage(aInviteList, aAnonymousList);
}

void KeldEngineInterface::SendManageSessionMessage(int aOperation, std::string aArgument)
{
    mEngine->SendManageSessionMessage(aOperation, aArgument);
}

// The engine object stays in place: mEngine is not reset, so wrappers and getters called
// afterwards still have an engine to reach. Only the destructor deletes it.
void KeldEngineInterface::Shutdown()
{
    if (mEngine)
        mEngine->Shutdown();
}

// Goes through the engine's quit message and, unlike Shutdown, does not call for the engine's end;
// the listener stays attached.
void KeldEngineInterface::Disconnect()
{
    mEngine->SendQuitMessage();
}

void KeldEngineInterface::SendProfileReqMessage()
{
    mEngine->SendProfileReqMessage();
}

void KeldEngineInterface::SendSavePrefDiffMessage(std::shared_ptr<TSharedObjectList> aContacts, bool aAdd)
{
    mEngine->SendSavePrefDiffMessage(aContacts, aAdd);
}

void KeldEngineInterface::SendSearchReqMessage(std::string aText, int aLimit, int aDepartment)
{
    mEngine->SendSearchReqMessage(aText, aLimit, aDepartment);
}

void KeldEngineInterface::SetRunningConference(std::string aConference, std::string aTitle, int aEndTime,
                                               bool aVideo)
{
    if (mEngine)
        mEngine->SetRunningConference(aConference, aTitle, aEndTime, aVideo);
}

// ---- Connection settings --------------------------------------------------------------------
// The engine's members are shared with its I/O thread: every setter and getter holds the
// engine's lock while it touches them.

void KeldEngineInterface::SetCommMode(int aMode)
{
    // The condition does two jobs: it is false when there is no engine, and otherwise the lock
    // lives until the end of the if statement, so the assignment is covered. The other connection
    // setters work the same way.
    if (auto lock = engineLock())
        mEngine->FCommMode = aMode;
}

void KeldEngineInterface::SetTcpPort(int aPort)
{
    if (auto lock = engineLock())
        mEngine->FTcpPort = aPort;
}

void KeldEngineInterface::SetTunnelPort(int aPort)
{
    if (auto lock = engineLock())
        mEngine->FTunnelPort = aPort;
}

void KeldEngineInterface::SetTlsPort(int aPort)
{
    if (auto lock = engineLock())
        mEngine->FTlsPort = aPort;
}

void KeldEngineInterface::SetUseProxy(bool aUseProxy)
{
    if (auto lock = engineLock())
        mEngine->FUseProxy = aUseProxy;
}

// ---- Getters --------------------------------------------------------------------------------

std::unique_lock<TKeldEngineMutex> KeldEngineInterface::engineLock() const
{
    // The lock is moved out to the caller and released when the caller's variable goes out of
    // scope, so the result must be kept in a named variable. A default-constructed lock owns no
    // mutex and tests false, which callers use as their check for a missing engine.
    return mEngine ? mEngine->Lock() : std::unique_lock<TKeldEngineMutex>();
}

std::shared_ptr<TKELDAgentPref> KeldEngineInterface::GetMyAgentPref() const
{
    auto lock = engineLock();
    // The pointer is copied under the lock, so the object survives even if the engine replaces its
    // own pointer later. The object itself is shared, and reading its fields afterwards is no
    // longer covered by this lock.
    return lock ? mEngine->FMyAgentPref : nullptr;
}

bool KeldEngineInterface::HasProfile() const
{
    return mEngine && mEngine->GetHasProfile();
}

int KeldEngineInterface::GetAgentFileThreshold() const
{
    // -1 stands for a missing engine, as it does in GetMyStatus and GetMaxFileSize.
    return mEngine ? mEngine->GetAgentFileThreshold() : -1;
}

bool KeldEngineInterface::GetIISRun() const
{
    return mEngine && mEngine->GetIISRun();
}

int KeldEngineInterface::GetMyStatus() const
{
    return mEngine ? mEngine->GetMyStatus() : -1;
}

int KeldEngineInterface::GetMaxFileSize() const
{
    return mEngine ? mEngine->GetMaxFileSize() : -1;
}

std::string KeldEngineInterface::GetServerUrl() const
{
    auto lock = engineLock();
    // The returned copy is built before the local lock is destroyed, so the I/O thread cannot
    // change the string halfway through. GetToken and GetUserName depend on the same order.
    return lock ? mEngine->FServerUrl : std::string();
}

std::string KeldEngineInterface::GetServerTZ() const
{
    // An empty result can mean a missing engine as well as an empty value; callers cannot tell the
    // two apart.
    return mEngine ? mEngine->GetServerTZ() : std::string();
}

std::string KeldEngineInterface::GetSystemId() const
{
    return mEngine ? mEngine->GetSystemId() : std::string();
}

TwspSSLConfig KeldEngineInterface::GetTlsOptions() const
{
    // Returns a copy, so the caller can change the settings without touching the engine's.
    if (auto lock = engineLock())
        return mEngine->FTlsSettings;
    // Without an engine the caller still gets filled-in defaults, but with no certificate path.
    TwspSSLConfig settings;
    keldDefaultTlsSettings(settings, std::string());
    return settings;
}

std::string KeldEngineInterface::GetToken() const
{
    auto lock = engineLock();
    return lock ? mEngine->FToken : std::string();
}

std::string KeldEngineInterface::GetUserName() const
{
    auto lock = engineLock();
    return lock ? mEngine->FUserName : std::string();
}

std::string KeldEngineInterface::GetWebStorage() const
{
    return mEngine ? mEngine->GetWebStorage() : std::string();
}

std::string KeldEngineInterface::GetStorTmpPass() const
{
    return mEngine ? mEngine->GetStorTmpPass() : std::string();
}

bool KeldEngineInterface::IsConnected() const
{
    // The status is read with an atomic load, so no lock is needed. It may change right after the
    // call, so the answer holds only for the moment of reading.
    return mEngine && mEngine->FConnectionStatus.load() == Connected;
}

bool KeldEngineInterface::IsConnectionActive() const
{
    // Wider than IsConnected: a status that is neither Connected nor NotConnected gives true here
    // and false there.
    return mEngine && mEngine->FConnectionStatus.load() != NotConnected;
}

// ---- Listener operations: each builds owned arguments and emits on the caller's thread ------

void KeldEngineInterface::OnAuthReplyEvent(int aResult, const std::string& aText, int aDbId,
                                           int aConnectedAgents, bool aSignedIn)
{
    // The last value comes in as aSignedIn and leaves as the signal's aGroupsOnServer; it is
    // passed on unchanged.
    emit AuthReplyReceived(aResult, text(aText), aDbId, aConnectedAgents, aSignedIn);
}

void KeldEngineInterface::OnAuthReplyApiEvent(int /*aResult*/, const std::string& /*aApiToken*/,
                                              const std::string& /*aAppsApiUrl*/)
{
    // Only the event's name is logged; the API token stays out of the log, and no signal follows.
    pluginLog("KeldEngineInterface::OnAuthReplyApiEvent");
}

void KeldEngineInterface::OnCallJoinEvent(int aJoinResult, int aRequestId, const std::string& aConference,
                                          const std::string& aTitle, bool aVideo)
{
    qDebug().noquote().nospace() << "KeldEngineInterface::OnCallJoinEvent ReqID: " << aRequestId
                                 << "  Result: " << aJoinResult;
    emit CallJoinReceived(aJoinResult, aRequestId, text(aConference), text(aTitle), aVideo);
}

void KeldEngineInterface::OnCallReplyEvent(int aResult, int aRequestId, const std::string& aConference,
                                           int aIsCallReqResp)
{
    qDebug().noquote().nospace() << "KeldEngineInterface::OnCallReplyEvent ReqID: " << aRequestId
                                 << "  Result: " << aResult;
    emit CallReplyReceived(aResult, aRequestId, text(aConference), aIsCallReqResp);
}

void KeldEngineInterface::OnChatNotifyEvent(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aNotify)
{
    // A queued signal holds its own reference, so the message lives until the last receiver is
    // done. Receivers share one object and see each other's changes.
    emit ChatNotifyEventReceived(aNotify);
}

void KeldEngineInterface::OnChatSyncReplyEvent(std::shared_ptr<const std::vector<msg_keld_chat_sync>> aList)
{
    // The vector is const, so receivers that share it can only read it.
    emit ChatSyncReplyReceived(aList);
}

void KeldEngineInterface::OnChatEvent(std::shared_ptr<TMessageKELD_CHAT> aChat)
{
    emit ChatEventReceived(aChat);
}

void KeldEngineInterface::OnDisconnectionErrorEvent(int aReason, const std::string& aText)
{
    // The cast does not check that the number matches an enumerator, so receivers need a default
    // branch for unknown reasons.
    emit DisconnectionErrorReceived(static_cast<DisconnectionReason>(aReason), text(aText));
}

void KeldEngineInterface::OnChatSendFailedEvent(const std::string& aTag, int aDestination)
{
    pluginLog("KeldEngineInterface::OnChatSendFailedEvent");
    emit ChatSendFailed(text(aTag), aDestination);
}

void KeldEngineInterface::OnForceStatusEvent(int aStatus, bool aForced)
{
    pluginLog("KeldEngineInterface::OnForceStatusEvent");
    emit ForceStatusReceived(aStatus, aForced);
}

void KeldEngineInterface::OnInviteReqEvent(int aFromDbId, const std::string& aFromName,
                                           const std::string& aTitle, const std::string& aConference,
                                           bool aVideo, int aLength, int aRequestId)
{
    emit InviteReqReceived(aFromDbId, text(aFromName), text(aTitle), text(aConference), aVideo, aLength,
                           aRequestId);
}

void KeldEngineInterface::OnManageSessionEvent(int aOperation, const std::string& aResult,
                                               std::shared_ptr<TObjectList<msg_device_token*>> aSessions,
                                               const std::string& aDeviceId)
{
    pluginLog("KeldEngineInterface::OnManageSessionEvent");
    emit ManageSessionReceived(aOperation, text(aResult), aSessions, text(aDeviceId));
}

void KeldEngineInterface::OnMngGroupEvent(int /*aOp*/, int /*aGroupId*/, const std::string& /*aGroupName*/,
                                          int /*aUnused*/, std::shared_ptr<TStringList> /*aMembers*/)
{
    // The group list arrives through UpdateGroupsReceived; this event is not needed.
}

void KeldEngineInterface::OnMngGroupChatDetailsEvent(int aGroupId,
                                                     std::shared_ptr<TSharedObjectList> aMembers,
                                                     std::int64_t aLastUpdate)
{
    // A null member list is logged as 0 members but still emitted as null, so receivers must check
    // the pointer before they read it.
    Logger::getInstance()->debug(fmt::format("KeldEngineInterface::OnMngGroupChatDetailsEvent {} {} {}",
                                             aGroupId, aMembers ? aMembers->Count() : 0, aLastUpdate));
    emit MngGroupChatDetailsReceived(aGroupId, aMembers, aLastUpdate);
}

void KeldEngineInterface::OnProfileReplyEvent(std::shared_ptr<TStringList> aProfiles,
                                              const std::string& aDefault)
{
    emit ProfileReplyReceived(aProfiles, text(aDefault));
}

void KeldEngineInterface::OnRecvFileEvent(int aSender, int aDestination, const std::string& aFrom,
                                          const std::string& aFileUid, const std::string& aFileName)
{
    emit RecvFileEventReceived(aSender, aDestination, text(aFrom), text(aFileUid), text(aFileName));
}

void KeldEngineInterface::OnSearchReplyEvent(std::shared_ptr<TKELDAgentPrefPool> aResults, int aTotal)
{
    emit SearchReplyReceived(aResults, aTotal);
}

void KeldEngineInterface::OnStopCallEvent(int aDbId, int aResult, int aRequestId)
{
    emit StopCallReceived(aDbId, aResult, aRequestId);
}

void KeldEngineInterface::OnUpdateContactsEvent(std::shared_ptr<TKELDAgentPrefPool> aContacts)
{
    emit UpdateContactsReceived(aContacts);
}

void KeldEngineInterface::OnUpdateDuplicateEvent(int /*aTotAgent*/, const std::string& aListIP,
                                                 std::shared_ptr<TObjectList<msg_device_token*>> aSessions)
{
    pluginLog("KeldEngineInterface::OnUpdateDuplicateEvent");
    // The agent count is not passed on; the signal carries the address text and the session list.
    emit UpdateDuplicateReceived(text(aListIP), aSessions);
}

void KeldEngineInterface::OnUpdateGroupsEvent(std::shared_ptr<TKELDAgentPrefPool> aGroups)
{
    emit UpdateGroupsReceived(aGroups);
}

// The search matches anywhere in the line and respects case: a line containing "TwspChan" is
// dropped, one containing "twspchan" is kept. Level and tag are ignored, so every kept line is
// logged at debug level.
void KeldEngineInterface::OnLogEvent(const std::string& aLine, int /*aLevel*/, int /*aTag*/)
{
    // The framed channel's lines are too many for the plug-in log; its function names begin
    // with its class name, in exactly this case.
    if (aLine.find("TwspChan") != std::string::npos)
        return;
    pluginLog(aLine);
}

// ---- Invitation lists -----------------------------------------------------------------------

std::shared_ptr<TStringList>
contactIdsToStringList(std::shared_ptr<QList<std::shared_ptr<Contact>>> aContacts)
{
    // Created before the null check, so both exits return a valid list.
    auto ids = std::make_shared<TStringList>();
    if (!aContacts)
        return ids;
    // Since null entries are skipped, positions may shift: contacts with ids 7, null, 7 give "7",
    // "7", two texts for three entries.
    for (const std::shared_ptr<Contact>& contact : *aContacts) {
        // A null entry names nobody: it is left out rather than read.
        if (contact)
            ids->Add(std::to_string(contact->DBID()));
    }
    return ids;
}
