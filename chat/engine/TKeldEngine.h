#pragma once
// TKeldEngine: the client side of the KELD protocol. One object per signed-in client holds the
// session state (connection settings, the values of the sign-in reply, presence, the pools, the
// current call and invitation, the transport session and its I/O thread) and reports through
// one listener (TKeldEngineInterface).
//
// Threading contract:
// - Two kinds of threads run engine code: the caller's thread (sign-in, requests, disconnection,
//   settings; normally the application's main thread through the Qt bridge) and the transport's
//   I/O thread (every transport callback, the receive dispatch and every handler). The sign-in
//   after a REDIRECT runs on a thread of its own that the engine starts (the I/O thread cannot
//   tear down and join itself); the old session is finalised there.
// - One recursive engine mutex serialises all of it: every public operation, every transport
//   callback and the redirect sign-in hold it from start to end. Listener calls happen under it;
//   that is safe because the listener (the Qt bridge) only emits queued signals and never waits
//   for the engine's threads.
// - A transport event raised on the I/O thread is handled as an I/O handler of its own, after
//   the transport's handler that raised it (the transport raises some events while it holds
//   its queue lock, which requests take under the engine mutex); events keep their order.
// - A callback that arrives while its session is being torn down gives up waiting for the mutex
//   instead of blocking the join; its event is dropped.
// - The I/O thread is started at most once per transport session (by the first send). The
//   engine must never be destroyed on its I/O thread or from a listener call.
// - FConnectionStatus and FRedirectPending are atomics written by exchange; the pools lock
//   themselves. Members written directly by the owner must be written from the caller's thread
//   while no sign-in is in progress, or under Lock().
//
// Chats accepted are never dropped in silence: a chat that SendChatNormMessage,
// SendChatFileMessage or SendChatVCardMessage accepts (result 0) is either acknowledged by the
// server, or reported to the listener as failed with its tag (OnChatSendFailedEvent), never both
// and never neither. A chat still queued or unacknowledged when its session ends is sent again,
// in the order the chats were accepted, right after the next accepted sign-in of the same account
// (the server drops a chat whose tag it already has); one that no such sign-in carries within
// FChatResendWindowMs of the end (the transport's 40 s reconnection window), or that another
// account's sign-in finds, is reported failed. Chats held when the engine is destroyed are not
// reported (the listener is detached first).
//
// Secrets: FPassword, FToken, FCookie, FRedirectCookie, FStorTmpPass and the TLS key passphrase
// never reach a log line. Received and sent bodies are never logged here, only type names, but
// for the contact-edit answer (SAVE_PREF_REPLY), which holds ids, presence and aliases only.
#include "base/TDateTime.h"
#include "base/TObject.h"
#include "base/TObjectList.h"
#include "base/TStringList.h"
#include "base/TwspSSLConfig.h"
#include "engine/TKELDAgentCallLostPool.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefDiffPool.h"
#include "engine/TKELDAgentPrefPool.h"
#include "engine/TKeldChatOutbox.h"
#include "engine/TKeldEngineInterface.h"
#include "engine/TKeldTalkSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TKeldFrame;
class msg_keld_chat_sync_small;
class TMessageKELD_AUTH_REPLY;
class TMessageKELD_AUTH_REPLY_API;
class TMessageKELD_BLOCK_CONTACT;
class TMessageKELD_CALL_JOIN;
class TMessageKELD_CALL_REPLY;
class TMessageKELD_CALL_REPORT;
class TMessageKELD_CHAT;
class TMessageKELD_CHAT_CHAIN;
class TMessageKELD_CHAT_SYNC_REPLY;
class TMessageKELD_DEP_REPLY;
class TMessageKELD_ENTER_BY_BACKDOOR;
class TMessageKELD_FORCE_PREF;
class TMessageKELD_FORCE_STATUS;
class TMessageKELD_GENERIC;
class TMessageKELD_INVITE_REFUSED_TIMEOUT;
class TMessageKELD_INVITE_REQ;
class TMessageKELD_KILL_CLIENTMM;
class TMessageKELD_MANAGE_SESSION;
class TMessageKELD_MNG_GROUP;
class TMessageKELD_MNG_GROUP_CHAT;
class TMessageKELD_PREF_REFRESH;
class TMessageKELD_PROFILE_REPLY;
class TMessageKELD_RECV_FILE;
class TMessageKELD_RECV_MSG;
class TMessageKELD_REDIRECT;
class TMessageKELD_SAVE_PREF_DIFF;
class TMessageKELD_SAVE_PREF_REPLY;
class TMessageKELD_SEARCH_REPLY;
class TMessageKELD_SEND_FILE;
class TMessageKELD_SEND_GEOPOS;
class TMessageKELD_SEND_VCARD;
class TMessageKELD_STOP_CALL;
class TMessageKELD_UPDATE_DUPLICATE;
class TMessageKELD_UPDATE_INFO;
class TMessageKELD_VALIDATE_PWD;
class TMessageKELD_VAR_SIZE;

// Values of FConnectionStatus.
enum KeldConnectionStatus : std::int32_t
{
    NotConnected = 0,
    Connecting = 1,
    Connected = 2,
    Disconnecting = 3,
};

// Values of FConnectionError and of the reason of OnDisconnectionErrorEvent.
enum DisconnectionReason : std::int32_t
{
    DISCONNECTING_BY_USER = 0,
    DISCONNECTING_BY_SERVER = 1,
    DISCONNECTING_BY_WRONG_SERVER = 2,
    DISCONNECTING_BY_WRONG_PORT = 3,
    DISCONNECTING_BY_NETWORK_FAILURE = 4,
    DISCONNECTING_BY_NO_NETWORK = 5,
    DISCONNECTING_BY_SUSPENSION = 6,
    DISCONNECTING_BY_PROXY_ERROR = 7,
    DISCONNECTING_BY_TOO_MANY_TRIES = 8,
    DISCONNECTING_BY_PING_FAILED = 9,
    DISCONNECTING_BY_TLS_FAILURE = 10,
    DISCONNECTING_BY_NETWORK_CHANGE = 11,
    DISCONNECTING_BY_UNKNOWN = 12,
};

// Names printed by the log lines; "unknown" outside the tables.
const char* keldConnectionStatusName(std::int32_t aStatus);
const char* keldDisconnectionReasonName(std::int32_t aReason);
// The name of a message type code for log lines: the name table's entry, or "unknown" for a
// code outside it.
std::string keldMessageTypeName(int aCode);

// Origin tags of OnLogEvent.
enum : int
{
    KELD_LOG_TAG_ENGINE = 42,
    KELD_LOG_TAG_RECEIVE = 107,
    KELD_LOG_TAG_TRANSPORT = 117,
};

// The scheduler login page the scheduler link starts from has no built-in address: the
// application sets FSchedulerLinkConfigured from its settings.

// The engine's recursive mutex. The I/O thread goes first: while a transport callback waits
// for it, an application thread that does not hold it yet lets it pass before taking it, so
// that requests sent back to back cannot starve the receive path (and the acknowledgements
// and writes queued behind it on the I/O thread).
class TKeldEngineMutex
{
public:
    void lock()
    {
        if (FOwner.load(std::memory_order_acquire) != std::this_thread::get_id()) {
            while (FIoWaiting.load(std::memory_order_acquire) > 0)
                std::this_thread::yield();
        }
        FMutex.lock();
        Enter();
    }
    bool try_lock()
    {
        if (!FMutex.try_lock())
            return false;
        Enter();
        return true;
    }
    void unlock()
    {
        if (--FDepth == 0)
            FOwner.store(std::thread::id(), std::memory_order_release);
        FMutex.unlock();
    }
    // Marks a transport callback waiting for the mutex (a count: one per waiting callback).
    void IoWaiting(bool aWaiting) { FIoWaiting.fetch_add(aWaiting ? 1 : -1, std::memory_order_acq_rel); }

private:
    void Enter()
    {
        if (FDepth++ == 0)
            FOwner.store(std::this_thread::get_id(), std::memory_order_release);
    }

    std::recursive_mutex FMutex;
    std::atomic<std::thread::id> FOwner{};
    int FDepth = 0; // under FMutex
    std::atomic<int> FIoWaiting{0};
};

class TKeldEngine : public TObject
{
public:
    TKeldEngine();
    // Must not run on the engine's own I/O thread: it stops and joins it.
    ~TKeldEngine() override;
    // Ends the engine for good while the object stays: the listener is detached, the held-chat
    // watch and a redirect sign-in are joined, the transport session and its I/O thread end, and
    // no new session is made. The owner calls it before the process goes, so that no engine
    // thread runs while the process's static objects are destroyed. Not on the I/O thread.
    void Shutdown();
    TKeldEngine(const TKeldEngine&) = delete;
    TKeldEngine& operator=(const TKeldEngine&) = delete;

    // How long transport callbacks have waited for the engine mutex in all, for measurements.
    std::uint64_t IoWaitNanoseconds() const { return FIoWaitNanoseconds.load(std::memory_order_relaxed); }

    // The engine mutex, for an owner that reads or writes members while a session runs.
    std::unique_lock<TKeldEngineMutex> Lock() { return std::unique_lock(FEngineMutex); }

    // Reset groups.
    void ResetConnectionSettings();
    void ResetAccountData();
    void ResetSessionState();
    void ResetCallData();
    void InitFilledLists();
    void ReInit();

    // Logging: a line reaches the listener when its level is at least FLogLevel. Transport lines
    // below it are dropped on the I/O thread before anything else is done with them.
    void LogTrace(const std::string& aLine);
    void Log(const std::string& aLine, int aLevel);

    // Small operations of the owner.
    std::int32_t GetMyStatus();
    void SetUserName(const std::string& aName);
    void SetRunningConference(const std::string& aConference, const std::string& aTitle,
                              std::int32_t aEndTime, bool aVideo);

    // Connection state machine.
    bool PrepareForConnection();
    void TalkInitialize(const TwspSSLConfig* aSettings);
    void TalkFinalize();
    bool UpdateTalkInfo(const std::string& aHost, std::int32_t aPort);
    void OnTalkConnect(void* aSender, const std::string& aHost, std::int32_t aPort, std::int32_t aChannelId);
    void OnTalkHandle(void* aSender, TwspChan* aChannel, std::int32_t aElapsedMs, TwspCommHand aEvent);
    void OnTalkError(void* aSender, std::int32_t aErrorCode, const std::string& aHost, std::int32_t aPort);
    void OnTalkDisconnect(void* aSender, const std::string& aHost, std::int32_t aPort,
                          std::int32_t aChannelId);
    void OnTalkPingFailed(void* aSender, const std::string& aHost, std::int32_t aPort,
                          std::int32_t aChannelId);
    // Runs on the I/O thread without the engine mutex.
    void OnTalkLog(void* aSender, const std::string& aLine, int aLevel);
    void OnTalkCleanupBeforeEnd();
    // Ends a session that a REDIRECT stopped, as its disconnect would (see the definition).
    void FinishRedirectedSession();

    // Receive dispatch and send path.
    void OnTalkReceive(const TwspRXPacket& aPacket);
    void ManageBaseMessage(const std::string& aPayload);
    void ManageReceivedMessage(const TKeldFrame& aFrame);
    std::int32_t SendBaseMessage(const std::string& aBody, std::int32_t aCode);
    // The same for a packet the transport reports by this id once the server acknowledged it.
    std::int32_t SendBaseMessage(const std::string& aBody, std::int32_t aCode, std::uint64_t aId);

    // The user's disconnection (the state machine's side of it).
    void SendQuitMessage();

    // Message handlers, one per code of the dispatch table.
    void ReceivedCallReply(const TMessageKELD_CALL_REPLY& aMessage);
    void ReceivedCallJoin(const TMessageKELD_CALL_JOIN& aMessage);
    void ReceivedInviteReq(const TMessageKELD_INVITE_REQ& aMessage);
    void ReceivedRecvMsg(const TMessageKELD_RECV_MSG& aMessage);
    void ReceivedInviteRefusedTimeout(const TMessageKELD_INVITE_REFUSED_TIMEOUT& aMessage);
    void ReceivedEnterByBackdoor(const TMessageKELD_ENTER_BY_BACKDOOR& aMessage);
    void ReceivedStopCall(const TMessageKELD_STOP_CALL& aMessage);
    void ReceivedSendFile(const TMessageKELD_SEND_FILE& aMessage);
    void ReceivedRecvFile(const TMessageKELD_RECV_FILE& aMessage);
    void ReceivedSendGeopos(const TMessageKELD_SEND_GEOPOS& aMessage);
    void ReceivedSendVCard(const TMessageKELD_SEND_VCARD& aMessage);
    void ReceivedChatNotify(const TMessageKELD_CHAT_NOTIFY& aMessage);
    void ReceivedChat(const TMessageKELD_CHAT& aMessage, bool aFromChain);
    // The same for a chat decoded into an object of its own, which is handed on as it is.
    void ReceivedChat(std::shared_ptr<TMessageKELD_CHAT> aMessage, bool aFromChain);
    void ReceivedChatSyncReply(const TMessageKELD_CHAT_SYNC_REPLY& aMessage);
    void ReceivedChatChain(const TMessageKELD_CHAT_CHAIN& aMessage);
    void ReceivedCallReport(const TMessageKELD_CALL_REPORT& aMessage);

    // --- Chats, chat synchronisation and chat chains (TKeldEngineChats.cpp, TKeldEngineChatSync.cpp).
    // Results of the chat send operations: 0 when the message was handed to the transport,
    // otherwise the send path's refusal (1 to 4, see SendBaseMessage) or one of these.
    static constexpr std::int32_t KELD_CHAT_TEXT_TOO_LONG = 5;
    static constexpr std::int32_t KELD_CHAT_SEND_RAISED = 6;
    // The longest text a text chat carries, in bytes.
    static constexpr std::size_t KELD_CHAT_TEXT_LIMIT = 65536;
    std::int32_t SendChatNormMessage(std::int32_t aDestination, const std::string& aTag,
                                     const std::string& aText, std::int32_t aReplyTo,
                                     std::int32_t aOption = 0);
    std::int32_t SendChatFileMessage(std::int32_t aDestination, const std::string& aTag,
                                     const std::string& aText, const std::string& aFileUid,
                                     const std::string& aFileName, std::int64_t aFileSize,
                                     const std::string& aFileDate, const std::string& aFileThumb,
                                     std::int32_t aReplyTo, std::int32_t aOption = 0);
    std::int32_t SendChatVCardMessage(std::int32_t aDestination, const std::string& aTag,
                                      const std::string& aText, const std::string& aVCard,
                                      std::int32_t aReplyTo, std::int32_t aOption = 0);
    // The three texts between the serial number and the flag are not used (the bridge passes
    // empty ones).
    std::int32_t SendChatNotifyMessage(std::int32_t aDbId, const std::string& aTag, std::int32_t aSN,
                                       const std::string& aUnused1, const std::string& aUnused2,
                                       const std::string& aUnused3, std::int32_t aFlag);
    std::int32_t SendRecvFileMessage(std::int32_t aDestination, const std::string& aFileUid,
                                     const std::string& aFileName);
    // True when the request was handed to the transport; only then does the synchronisation run.
    bool SendChatSyncReqMessage(std::shared_ptr<TStringList> aTags,
                                std::shared_ptr<TStringList> aSerialNumbers,
                                std::shared_ptr<TObjectList<msg_keld_chat_sync_small*>> aFlags,
                                std::int32_t aHighestSent, std::int32_t aHighestReceived);
    // Ends a running synchronisation and hands its held chats to the listener in arrival order,
    // whatever the connection's state (a reset, a disconnect or the timeout would lose them
    // otherwise).
    void DeliverDelayedChats(const std::string& aWhy);
    // How long a synchronisation waits for its reply before the held chats are delivered.
    std::int32_t FChatSyncTimeoutMs = 30000;
    // How long accepted chats that their session left unacknowledged wait for the next sign-in
    // before they are reported failed: as long as the transport keeps an interrupted session.
    std::atomic<std::int32_t> FChatResendWindowMs{40000};
    // Chats accepted and not yet acknowledged by the server.
    std::size_t UnacknowledgedChatCount() const { return FHeldChats.Size(); }
    // --- End of the chats block.

    // Calls, invitations, conference entry and the call log (calls block).
    // Requests of the application; each takes the engine mutex, so they are serialised with the
    // handlers that run on the I/O thread. The invitee lists hold contact DbIds as decimal
    // texts, the anonymous lists texts passed on unread; either may be null.
    void SendCallReqMessage(std::int32_t aLength, const std::string& aTitle, const std::string& aProfile,
                            std::shared_ptr<TStringList> AInviteList,
                            std::shared_ptr<TStringList> AAnonymouseList, bool aVideoEnabled);
    void SendCallStopMessage(std::int32_t aRequestId);
    void SendInviteReplyMessage(std::int32_t aResult, std::int32_t aRequestId);
    void SendPostInviteMessage(std::shared_ptr<TStringList> AInviteList,
                               std::shared_ptr<TStringList> AAnonymouseList);
    // The call log: aMinutes is how long the conference still runs.
    void AppendLostCall(std::int32_t aDbIdCalling, const std::string& aName, const std::string& aNameConf,
                        const std::string& aTitleConf, std::int32_t aMinutes, bool aVideoEnabled,
                        bool aBackDoor, bool aAttended);
    void AppendBackDoorCall();
    void AppendBackDoorInviteCall();
    // The clock of call end times and call-log times; tests put a clock of their own here
    // before the first sign-in.
    std::function<TDateTime()> FClock = [] { return TDateTime::Now(); };
    // End of the calls block.

    // --- Sign-in, session control messages and presence ---
    // Sign-in: posts the request; the replies come through the dispatch table.
    bool SendAuthReqMessage();
    bool ReceivedAuthReply(const TMessageKELD_AUTH_REPLY& aMessage);
    bool ReceivedAuthReplyApi(const TMessageKELD_AUTH_REPLY_API& aMessage);
    // Decodes a sign-in reply's body so that a reply without a Result item can be told from an
    // accepted one, then applies it.
    void ReceivedAuthReplyBody(const std::string& aBody);
    // The scheduler link for the signed-in user: the token form as built at sign-in, or the
    // password form, built on each call and kept nowhere. Empty unless the base is https.
    std::string BuildSchedulerLink();
    // Session control.
    bool ReceivedUpdateDuplicate(const TMessageKELD_UPDATE_DUPLICATE& aMessage);
    bool ReceivedUpdateInfo(const TMessageKELD_UPDATE_INFO& aMessage);
    bool ReceivedValidatePwd(const TMessageKELD_VALIDATE_PWD& aMessage);
    bool ReceivedVarSize(const TMessageKELD_VAR_SIZE& aMessage);
    bool ReceivedGeneric(const TMessageKELD_GENERIC& aMessage);
    bool ReceivedKillClient(const TMessageKELD_KILL_CLIENTMM& aMessage);
    bool ReceivedRedirect(const TMessageKELD_REDIRECT& aMessage);
    bool ReceivedManageSession(const TMessageKELD_MANAGE_SESSION& aMessage);
    void SendManageSessionMessage(int aOperation, const std::string& aDeviceId);
    // Presence.
    void SendChangeStReqMessage(int aStatus, bool aForced);
    bool ReceivedForceStatus(const TMessageKELD_FORCE_STATUS& aMessage);

    // How long a sign-in waits for its reply before the session is given up (a setting).
    std::int32_t FAuthReplyTimeoutMs = 60000;
    // --- end of sign-in, session control messages and presence ---

    // Client identity.
    std::string FLocalAddress;
    std::string FAppVersion = "20100108";
    std::string FBuildDate;
    std::string FOsDescription;
    std::int32_t FClientKind = 46;
    std::string FClientType = "NX";
    std::string FDeviceId;
    std::int32_t FLanguage = 0;

    // Logging and windows.
    std::atomic<std::int32_t> FLogLevel{2};
    std::int32_t FInviteWindowTimeout = 30;
    std::int32_t FChatWindowTimeout = 30;

    // Connection settings.
    std::int32_t FCommMode = 0;
    std::int32_t FTcpPort = 8010;
    std::int32_t FTunnelPort = 443;
    std::int32_t FTlsPort = 9010;
    bool FUseTls = false;
    TwspSSLConfig FTlsSettings;
    std::uint8_t FTunnelMarker = 0;
    bool FUseProxy = false;
    std::string FServerUrl;
    std::int32_t FServerPort = 0;
    std::string FUserName;
    std::string FPassword; // secret
    std::string FToken;    // secret
    // Plain "tcp://" servers are refused unless this is set (the passwords then travel under
    // the password mechanism only); each sign-in over plain TCP logs a warning.
    bool FAllowUnencrypted = false;

    // Values of the sign-in reply and the own account. The ones the application reads while the
    // I/O thread may be writing them are private, behind these getters, which take the lock.
    bool GetHasProfile();
    std::string GetWebStorage();
    std::string GetStorTmpPass();
    bool GetIISRun();
    std::int32_t GetMaxFileSize();
    std::int32_t GetAgentFileThreshold();
    std::string GetServerTZ();
    std::string GetSystemId();
    std::string FServerVersion;
    std::shared_ptr<TKELDAgentPref> FMyAgentPref;
    std::string FMyDisplayName;
    std::int32_t FMyDbId = -1;
    std::string FCookie; // secret
    std::string FFixedGroup;
    bool FUseSurname = false;
    bool FEnableCompUseH323GW = false;
    TDateTime FServerTime;
    bool FHasDept = false;
    // The configured scheduler login page; the account group puts FSchedulerLinkBase back to it.
    std::string FSchedulerLinkConfigured;
    std::string FSchedulerLinkBase;
    std::string FSchedulerLink;

    // Session state.
    std::string FConnHost;
    std::int32_t FConnPort = 0;
    std::atomic<std::int32_t> FConnectionStatus{0};
    std::int32_t FConnectionError = 0;
    std::int32_t FLastDbId = 0;
    std::int32_t FCurrentStatus = 0;
    std::int32_t FStatusBeforeCall = 0;
    std::atomic<bool> FRedirectPending{false};
    std::string FRedirectCookie; // secret
    const bool FSyncAtSignIn = true;
    bool FSyncInProgress = false;
    std::unique_ptr<TMessageKELD_CHAT_CHAIN> FDelayedChats;
    std::int32_t FPrefReplyChunk = 0;
    std::int32_t FForcePrefChunk = 0;
    bool FGroupsExtracted = false;
    std::int32_t FInviteFromDbId = -1;
    std::string FInviteFromName;
    std::string FInviteConference;
    std::string FInviteTitle;
    std::int32_t FInviteLength = -1;
    bool FInviteVideoEnabled = true;

    // Current call.
    std::int32_t FCallReqId = -1;
    std::string FCallConference;
    std::string FCallTitle;
    TDateTime FCallEnd;
    std::string FCallProfile = "standard.";
    bool FCallVideoEnabled = true;
    bool FBackDoorLogged = false;

    // --- Contact list, contact edits, search, profiles, groups and group chats ---
    // The contact list pushed by the server, whole or partial, in numbered or unnumbered chunks.
    bool ReceivedForcePref(const TMessageKELD_FORCE_PREF& aMessage);
    void ForcePrefList(std::shared_ptr<TKELDAgentPrefPool> APrefPool, bool aPartial);
    // Presence changes of contacts, applied in place.
    bool ReceivedPrefRefresh(const TMessageKELD_PREF_REFRESH& aMessage);
    void UpdatePrefStatus(TKELDAgentPrefDiffPool* APrefDiffPool);
    // Rebuilds the contact list from an edit's answer: exactly the contacts the changes name.
    void UpdatePrefList(std::shared_ptr<TKELDAgentPrefDiffPool> APrefDiffPool);
    // Whether a message from that sender is passed on; remembers senders who are not contacts.
    bool CheckUserPresence(std::int32_t aDbId, const std::string& aUser, const std::string& aNameUNI,
                           const std::string& aMail, bool aGroup);
    // Runs of at most 50 items in order, each a std::shared_ptr<TStringList>; at least one.
    std::shared_ptr<TSharedObjectList> GetChunkedLists(std::shared_ptr<TStringList> aList);
    // Contact edits.
    void SendSavePrefDiffMessage(std::shared_ptr<TSharedObjectList> AUserList, bool aAdd);
    bool ReceivedSavePrefReply(const TMessageKELD_SAVE_PREF_REPLY& aMessage);
    bool ReceivedSavePrefDiff(const TMessageKELD_SAVE_PREF_DIFF& aMessage);
    // Directory search; the short form sends an empty surname and the account's fixed group.
    void SendSearchReqMessage(const std::string& aText, const std::string& aSurname,
                              const std::string& aGroup, std::int32_t aLimit, std::int32_t aDepartment);
    void SendSearchReqMessage(const std::string& aText, std::int32_t aLimit, std::int32_t aDepartment);
    bool ReceivedSearchReply(const TMessageKELD_SEARCH_REPLY& aMessage);
    // Conference profiles.
    void SendProfileReqMessage();
    bool ReceivedProfileReply(const TMessageKELD_PROFILE_REPLY& aMessage);
    // Server notices: blocked contacts, departments, contact groups.
    bool ReceivedBlockContact(const TMessageKELD_BLOCK_CONTACT& aMessage);
    bool ReceivedDepReply(const TMessageKELD_DEP_REPLY& aMessage);
    bool ReceivedMngGroup(const TMessageKELD_MNG_GROUP& aMessage);
    // Group chats: every operation, sent in chunks of 50 member ids; the details answer (Op 8).
    void SendMngGroupChatMessage(int aOp, int aGroupId, const std::string& aGroupName,
                                 std::shared_ptr<TStringList> aMembers, std::int64_t aLastUpdate);
    void ReceivedMngGroupChat(const TMessageKELD_MNG_GROUP_CHAT& aMessage);
    // --- end of contact list, contact edits, search, profiles, groups and group chats ---

    // Pools.
    std::shared_ptr<TKELDAgentPrefPool> FAgentList;
    std::shared_ptr<TKELDAgentPrefDiffPool> FAgentDiffList;
    std::shared_ptr<TKELDAgentPrefPool> FAgentForceList;
    std::shared_ptr<TKELDAgentPrefPool> FAgentSearchList;
    std::shared_ptr<TKELDAgentPrefPool> FAgentChatList;
    std::shared_ptr<TKELDAgentCallLostPool> FAgentLostCallsList;
    std::shared_ptr<TKELDAgentPrefPool> FGroupsList;

    // Transport and listener.
    struct TIoHolder;
    std::unique_ptr<TIoHolder> FIoHolder;
    std::unique_ptr<TKeldTalkSession> FTalk;
    TKeldServerAddress FTalkAddress;
    TKeldEngineInterface* FListener = nullptr;
    std::unique_ptr<std::string> FServerCapabilities;

    // Creates the transport session of each connection; the secure transport by default.
    TKeldTalkFactory FTalkFactory;

private:
    // Holds the engine mutex for a transport callback; gives up while a teardown joins the I/O
    // thread, so that the join cannot wait for a callback that waits for the mutex.
    class CallbackLock;

    void Transition(std::int32_t aStatus, std::int32_t aReason, const std::string& aBetween = {});
    void RelayTransportLine(const std::string& aLine, int aLevel, int aTag);
    void DumpCurrent();
    void DumpNew();
    void Report(std::int32_t aReason, const std::string& aText);
    void ReportError(const std::string& aOperation, const std::string& aText);
    void ClearRedirect();
    void StartRedirectSignIn();
    void JoinRedirectThread();
    std::string ConnectionText(std::int32_t aRow) const;
    template <typename Message, typename Handler> void Dispatch(const TKeldFrame& aFrame, Handler aHandler);
    void LogHandlerEntry(const std::string& aHandler, const std::string& aMessageClass);
    bool HandlerMayRun(const std::string& aHandler);
    // Chats block: the delivery step of ReceivedChat, and the synchronisation's timer.
    void DeliverChat(const TMessageKELD_CHAT& aChat);
    void DeliverChat(std::shared_ptr<TMessageKELD_CHAT> aChat);
    void HoldBackChat(const TMessageKELD_CHAT& aChat);
    // Accepted chats until the server acknowledges them (TKeldEngineHeldChats.cpp).
    std::int32_t SendHeldChat(const std::string& aTag, std::int32_t aDestination, const std::string& aBody);
    void ResendHeldChats();
    void FailHeldChats(const std::string& aWhy);
    void ReportChatFailed(const TKeldHeldChat& aChat, const std::string& aWhy);
    void StartHeldChatWatch();
    void WatchHeldChats();
    void StopHeldChatWatch();
    TKeldChatOutbox FHeldChats;
    std::thread FHeldChatWatch;
    std::mutex FHeldChatWatchMutex;
    std::condition_variable FHeldChatWatchWake;
    bool FHeldChatWatchStop = false; // under FHeldChatWatchMutex
    void ArmChatSyncTimer();
    void OnChatSyncTimeout(std::uint64_t aGeneration);
    void EndOverdueChatSync();
    std::uint64_t FChatSyncGeneration = 0;
    bool FChatSyncTimerArmed = false;
    std::chrono::steady_clock::time_point FChatSyncStarted{};

    // Calls block: helpers.
    TDateTime CallClockNow() const;
    std::int32_t MinutesLeftOfCall() const;
    void ChangeCurrentStatus(const std::string& aPrefix, std::int32_t aStatus);
    // Sorts the invitees into the online, H.323 and anonymous lists; false when none is left.
    bool SortInvitees(const std::string& aPrefix, const std::string& aMessageName,
                      const std::shared_ptr<TStringList>& AInviteList,
                      const std::shared_ptr<TStringList>& AAnonymouseList, bool aGuardEachItem,
                      TStringList& aOnline, TStringList& aH323, TStringList& aAudio, TStringList& aAnonymous);
    // Sends an INVITE_REPLY as it stands, without touching the status.
    void PostInviteReply(std::int32_t aResult, std::int32_t aRequestId);
    // End of the calls block.

    // Sign-in helpers.
    void StartAuthReplyTimer();
    void OnAuthReplyTimeout(std::uint64_t aAttempt);
    void AbandonSignIn(const std::string& aWhy);
    std::string PasswordSchedulerLink();
    std::uint64_t FSignInAttempt = 0;

    // Values of the sign-in reply read through the getters above (written by the sign-in and
    // the account reset, under the lock).
    bool FHasProfile = false;
    std::string FWebStorage;
    std::string FStorTmpPass; // secret
    bool FIISRun = false;
    std::int32_t FMaxFileSize = 0;
    std::int32_t FAgentFileThreshold = 0;
    std::string FServerTZ = "+00:00";
    std::string FSystemId;
    // Tests set these values directly through it.
    friend struct TKeldEngineTestAccess;

    TKeldEngineMutex FEngineMutex;
    std::atomic<std::uint64_t> FIoWaitNanoseconds{0};
    // The listener as the transport's log relay sees it: set while a session runs, read on the
    // I/O thread without the engine mutex (a log line never waits for the application).
    std::atomic<TKeldEngineInterface*> FLogRelay{nullptr};
    std::atomic<bool> FTearingDown{false};
    bool FDestroying = false;
    bool FRedirectSignInScheduled = false;
    std::thread FRedirectThread;
};
