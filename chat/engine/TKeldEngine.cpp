// TKeldEngine: construction, teardown, reset groups, logging and the small owner operations.
#include "engine/TKeldEngine.h"

#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "engine/TKeldEngineIo.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"

#include <exception>

const char* keldConnectionStatusName(std::int32_t aStatus)
{
    switch (aStatus) {
    case NotConnected:
        return "NotConnected";
    case Connecting:
        return "Connecting";
    case Connected:
        return "Connected";
    case Disconnecting:
        return "Disconnecting";
    // The status arrives as a plain integer, so a value outside the enum still needs a printable
    // name.
    default:
        return "unknown";
    }
}

const char* keldDisconnectionReasonName(std::int32_t aReason)
{
    // Indexed by DisconnectionReason, so the order must follow the enum and a new reason needs its
    // name at the same position. The 13 entries cover 0 to 12: reason 9 gives the ping failure, 13
    // gives "unknown".
    static constexpr const char* names[] = {
        "DISCONNECTING_BY_USER/OK",         "DISCONNECTING_BY_SERVER",
        "DISCONNECTING_BY_WRONG_SERVER",    "DISCONNECTING_BY_WRONG_PORT",
        "DISCONNECTING_BY_NETWORK_FAILURE", "DISCONNECTING_BY_NO_NETWORK",
        "DISCONNECTING_BY_SUSPENSION",      "DISCONNECTING_BY_PROXY_ERROR",
        "DISCONNECTING_BY_TOO_MANY_TRIES",  "DISCONNECTING_BY_PING_FAILED",
        "DISCONNECTING_BY_TLS_FAILURE",     "DISCONNECTING_BY_NETWORK_CHANGE/OK",
        "DISCONNECTING_BY_UNKNOWN",
    };
    if (aReason < 0 || aReason >= static_cast<std::int32_t>(std::size(names)))
        return "unknown";
    return names[aReason];
}

std::string keldMessageTypeName(int aCode)
{
    if (aCode < 0 || static_cast<std::size_t>(aCode) >= keldMessageTypeNames.size())
        return "unknown";
    return std::string(keldMessageTypeNames[aCode]);
}

TKeldEngine::TKeldEngine()
    : FMyAgentPref(std::make_shared<TKELDAgentPref>()), FAgentList(std::make_shared<TKELDAgentPrefPool>()),
      FAgentDiffList(std::make_shared<TKELDAgentPrefDiffPool>()),
      FAgentForceList(std::make_shared<TKELDAgentPrefPool>()),
      FAgentSearchList(std::make_shared<TKELDAgentPrefPool>()),
      FAgentChatList(std::make_shared<TKELDAgentPrefPool>()),
      FAgentLostCallsList(std::make_shared<TKELDAgentCallLostPool>()),
      FGroupsList(std::make_shared<TKELDAgentPrefPool>()), FTalkFactory(keldDefaultTalkFactory())
{
    // The starting values come from the same reset groups that ReInit runs, so both give these
    // members the same values. InitFilledLists is not needed here because the pools have just been
    // made.
    ResetConnectionSettings();
    ResetAccountData();
    ResetSessionState();
    ResetCallData();
}

TKeldEngine::~TKeldEngine()
{
    // The owner may have called Shutdown already, so its steps must bear being run twice.
    Shutdown();
}

void TKeldEngine::Shutdown()
{
    {
        std::lock_guard lock(FEngineMutex);
        // Detached before any thread is joined, so that the rest of the teardown finds no listener
        // to call.
        FListener = nullptr;
        FLogRelay.store(nullptr);
        FDestroying = true;
    }
    // Called after the mutex is released: joining a thread that waits for the mutex while this one
    // holds it would never end.
    StopHeldChatWatch();
    // A redirect sign-in may be under way on its own thread; it needs the mutex to finish.
    JoinRedirectThread();
    {
        std::lock_guard lock(FEngineMutex);
        try {
            TalkFinalize();
        } catch (const std::exception&) {
            // Nobody is listening any more, and the members go anyway.
        }
    }
    // Joins again in case a redirect thread was started after the first join. A std::thread that
    // is still joinable when it is destroyed ends the process.
    JoinRedirectThread();
}

void TKeldEngine::ResetConnectionSettings()
{
    std::lock_guard lock(FEngineMutex);
    // These values repeat the member initialisers in the header, so change both together.
    // FTlsSettings and FAllowUnencrypted are left as the owner set them.
    FCommMode = 0;
    FTcpPort = 8010;
    FTunnelPort = 443;
    FTlsPort = 9010;
    FUseTls = false;
    FTunnelMarker = 0;
    FUseProxy = false;
    FServerUrl.clear();
    FServerPort = 0;
    FUserName.clear();
    FPassword.clear();
    FToken.clear();
}

void TKeldEngine::ResetAccountData()
{
    std::lock_guard lock(FEngineMutex);
    FServerVersion.clear();
    // A new object instead of a cleared one: whoever still shares the old profile keeps it
    // unchanged.
    FMyAgentPref = std::make_shared<TKELDAgentPref>();
    FMyDisplayName.clear();
    FMyDbId = -1;
    FCookie.clear();
    FFixedGroup.clear();
    FUseSurname = false;
    FHasProfile = false;
    FEnableCompUseH323GW = false;
    FWebStorage.clear();
    FStorTmpPass.clear();
    FIISRun = false;
    FMaxFileSize = 0;
    FAgentFileThreshold = 0;
    FServerTime = TDateTime();
    FServerTZ = "+00:00";
    FSystemId.clear();
    FHasDept = false;
    // A sign-in may have replaced the base, so it returns to the configured page, and the link
    // built from it goes too.
    FSchedulerLinkBase = FSchedulerLinkConfigured;
    FSchedulerLink.clear();
}

void TKeldEngine::ResetSessionState()
{
    std::lock_guard lock(FEngineMutex);
    // The outbox FHeldChats is not cleared in this group: unacknowledged chats must outlive the
    // session to be sent again after the next sign-in.
    FConnHost.clear();
    FConnPort = 0;
    FConnectionStatus.exchange(NotConnected);
    FConnectionError = 0;
    FCurrentStatus = 0;
    FStatusBeforeCall = 0;
    FRedirectPending.exchange(false);
    FRedirectCookie.clear();
    // Chats held back by a synchronisation reach the listener before the state goes.
    DeliverDelayedChats("the session state is reset");
    FPrefReplyChunk = 0;
    FForcePrefChunk = 0;
    FGroupsExtracted = false;
    // The value -1 stands for no inviter, since 0 and above can be a DbId.
    FInviteFromDbId = -1;
    FInviteFromName.clear();
    FInviteConference.clear();
    FInviteTitle.clear();
    FInviteLength = -1;
    FInviteVideoEnabled = true;
}

void TKeldEngine::ResetCallData()
{
    std::lock_guard lock(FEngineMutex);
    FCallReqId = -1;
    FCallConference.clear();
    FCallTitle.clear();
    // Without a call the end time is the present moment, not an empty date.
    FCallEnd = CallClockNow();
    FCallProfile = "standard.";
    FCallVideoEnabled = true;
    FBackDoorLogged = false;
}

void TKeldEngine::InitFilledLists()
{
    std::lock_guard lock(FEngineMutex);
    try {
        // The pools are emptied in place, so everyone sharing one sees it empty. Contact records
        // still held elsewhere live on, but FAgentDiffList deletes its entries, and plain pointers
        // taken from its GetItem end here.
        if (FAgentList)
            FAgentList->Clear();
        if (FAgentDiffList)
            FAgentDiffList->Clear();
        if (FAgentForceList)
            FAgentForceList->Clear();
        if (FAgentChatList)
            FAgentChatList->Clear();
        if (FAgentSearchList)
            FAgentSearchList->Clear();
        if (FAgentLostCallsList)
            FAgentLostCallsList->Clear();
        if (FGroupsList)
            FGroupsList->Clear();
    } catch (const std::exception& e) {
        // An exception skips the pools after the one that raised it; the caller is not told, only
        // the listener.
        ReportError("InitFilledLists", e.what());
    }
}

void TKeldEngine::ReInit()
{
    // Each group takes the recursive mutex again. Holding it around all of them keeps another
    // thread from seeing, for example, cleared account data beside the old session state.
    std::lock_guard lock(FEngineMutex);
    try {
        ResetConnectionSettings();
        ResetAccountData();
        ResetSessionState();
        ResetCallData();
        InitFilledLists();
    } catch (const Exception& e) {
        ReportError("ReInit", e.what());
    }
}

void TKeldEngine::ReportError(const std::string& aOperation, const std::string& aText)
{
    // Takes no lock itself, so call it with the engine mutex held, as ReInit and InitFilledLists
    // do. Without a listener the text is dropped.
    if (FListener)
        FListener->OnErrorEvent("ERROR => TKeldEngine::" + aOperation + " => raised: " + aText);
}

void TKeldEngine::LogTrace(const std::string& aLine)
{
    // Level 1 lies below the default FLogLevel of 2, so trace lines are dropped until the
    // threshold is lowered.
    Log(aLine, 1);
}

void TKeldEngine::Log(const std::string& aLine, int aLevel)
{
    std::lock_guard lock(FEngineMutex);
    if (FListener && aLevel >= FLogLevel)
        FListener->OnLogEvent(aLine, aLevel, KELD_LOG_TAG_ENGINE);
}

void TKeldEngine::OnTalkLog(void* /*aSender*/, const std::string& aLine, int aLevel)
{
    RelayTransportLine(aLine, aLevel, KELD_LOG_TAG_TRANSPORT);
}

void TKeldEngine::RelayTransportLine(const std::string& aLine, int aLevel, int aTag)
{
    if (aLevel < FLogLevel.load())
        return;
    try {
        // Loaded once into a local, so the test and the call use the same pointer even if Shutdown
        // stores null in between.
        if (TKeldEngineInterface* relay = FLogRelay.load()) {
            relay->OnLogEvent(aLine, aLevel, aTag);
            return;
        }
        // No session relays: a line from the owner's own thread goes out under the lock, when it
        // is free (never waiting, so that a teardown joining a thread is not held up).
        std::unique_lock lock(FEngineMutex, std::try_to_lock);
        // When another thread holds the mutex the line is lost rather than delayed.
        if (lock && FListener)
            FListener->OnLogEvent(aLine, aLevel, aTag);
    } catch (const std::exception&) {
        // A listener that cannot log has nobody to report that to.
    }
}

std::int32_t TKeldEngine::GetMyStatus()
{
    std::lock_guard lock(FEngineMutex);
    // A waiting status is temporary, so the caller gets the one from before the call: if that was
    // 1, the result stays 1 while the call is being set up.
    return keldStatusIsWaiting(FCurrentStatus) ? FStatusBeforeCall : FCurrentStatus;
}

void TKeldEngine::SetUserName(const std::string& aName)
{
    std::lock_guard lock(FEngineMutex);
    // The lost calls belong to one user, so the comparison must come before the assignment.
    // Setting the same name keeps them, but after ResetConnectionSettings has emptied FUserName
    // any non-empty name counts as a change.
    if (aName != FUserName)
        FAgentLostCallsList->Clear();
    FUserName = aName;
}

void TKeldEngine::SetRunningConference(const std::string& aConference, const std::string& aTitle,
                                       std::int32_t aEndTime, bool aVideo)
{
    std::lock_guard lock(FEngineMutex);
    FCallConference = aConference;
    FCallTitle = aTitle;
    // A point in time, not a duration: it replaces the seconds of the same field that
    // ResetCallData sets to the current time. The request id and the profile of the call stay as
    // they were.
    FCallEnd.FSeconds = aEndTime;
    FCallVideoEnabled = aVideo;
}

bool TKeldEngine::GetHasProfile()
{
    std::lock_guard lock(FEngineMutex);
    return FHasProfile;
}

std::string TKeldEngine::GetWebStorage()
{
    // The returned copy is made before the lock is released, so a sign-in or account reset that
    // rewrites the member cannot alter the caller's text.
    std::lock_guard lock(FEngineMutex);
    return FWebStorage;
}

std::string TKeldEngine::GetStorTmpPass()
{
    std::lock_guard lock(FEngineMutex);
    return FStorTmpPass;
}

bool TKeldEngine::GetIISRun()
{
    std::lock_guard lock(FEngineMutex);
    return FIISRun;
}

std::int32_t TKeldEngine::GetMaxFileSize()
{
    std::lock_guard lock(FEngineMutex);
    return FMaxFileSize;
}

std::int32_t TKeldEngine::GetAgentFileThreshold()
{
    std::lock_guard lock(FEngineMutex);
    return FAgentFileThreshold;
}

std::string TKeldEngine::GetServerTZ()
{
    // After an account reset this reads "+00:00", not an empty text.
    std::lock_guard lock(FEngineMutex);
    return FServerTZ;
}

std::string TKeldEngine::GetSystemId()
{
    // Empty again after ResetAccountData, so a caller must expect an empty text when no account
    // data is present.
    std::lock_guard lock(FEngineMutex);
    return FSystemId;
}
