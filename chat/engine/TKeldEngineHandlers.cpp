// TKeldEngine: the sign-in exchange and the redirect as far as the connection state machine
// needs them, and the common frame of every other handler (entry line, the Connected test).
// The handlers' own work is added beside them.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/texts/Texts.h"
#include "engine/TKeldEngine.h"
#include "keldmessages/CallReplies.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/Departments.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/FileMessages.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "keldmessages/TMessageKELD_CALL_REPORT.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "keldmessages/TMessageKELD_ENTER_BY_BACKDOOR.h"
#include "keldmessages/TMessageKELD_GENERIC.h"
#include "keldmessages/TMessageKELD_RECV_MSG.h"
#include "keldmessages/TMessageKELD_UPDATE_INFO.h"
#include "keldmessages/TMessageKELD_VAR_SIZE.h"

#include <exception>

void TKeldEngine::LogHandlerEntry(const std::string& aHandler, const std::string& aMessageClass)
{
    LogTrace("TKeldEngine::" + aHandler + " => " + aMessageClass + ": ");
}

bool TKeldEngine::HandlerMayRun(const std::string& aHandler)
{
    if (FConnectionStatus.load() == Connected)
        return true;
    Log("TKeldEngine::" + aHandler + " => Not connected!", 5);
    return false;
}

bool TKeldEngine::SendAuthReqMessage()
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_AUTH_REQ message");
        if (!PrepareForConnection())
            return false;
        FSyncInProgress = FSyncAtSignIn;
        TMessageKELD_AUTH_REQ request;
        request.UserName = FUserName;
        if (FToken.empty())
            request.UserPwd = FPassword;
        request.PckVersion = FAppVersion;
        request.Mode = 0;
        request.IpI = FLocalAddress;
        request.Lang = FLanguage;
        request.KindVersion = FClientType;
        request.OSVer = FOsDescription;
        request.PortI = FConnPort;
        request.ByPass = false;
        // A redirect cookie serves one request only.
        request.Cookie = FRedirectCookie;
        FRedirectCookie.clear();
        request.AgentType = FClientKind;
        request.KerbLenToken = 0;
        request.RepMode = 0;
        request.DeviceID = FDeviceId;
        request.UseToken = !FToken.empty();
        request.Token = FToken;
        std::string capabilities = keldCapabilitiesCopy(std::string());
        keldCapabilitySet(capabilities, 0, true);
        keldCapabilitySet(capabilities, 1, true);
        keldCapabilitySet(capabilities, 4, true);
        request.Capabilities = keldCapabilitiesFrom(capabilities);
        if (SendBaseMessage(request.Encode(), MSGT_KELD_AUTH_REQ) != 0)
            return false;
        LogTrace("Posted to send => TMessageKELD_AUTH_REQ: ");
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendAuthReqMessage => raised: ") + e.what(), 6);
        return false;
    }
}

bool TKeldEngine::ReceivedAuthReply(const TMessageKELD_AUTH_REPLY& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedAuthReply => TMessageKELD_AUTH_REPLY: ");
        if (FConnectionStatus.load() != Connecting) {
            Log("TKeldEngine::ReceivedAuthReply => FConnectionStatus != Connecting", 5);
            return false;
        }
        ResetAccountData();
        const int result = aMessage.Result.get();
        std::string text;
        switch (result) {
        case 0:
            Log("TKeldEngine::ReceivedAuthReply => Authentication OK", 2);
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            text = connectionText(result + 2, FLanguage);
            Log(connectionText(result + 2, 0), 5);
            break;
        case 7:
            text = aMessage.ErrorMsgUNI.get();
            Log(text, 5);
            break;
        default:
            Log("TKeldEngine::ReceivedAuthReply => response type #" + std::to_string(result) +
                    " not recognized !",
                6);
            return false;
        }
        if (result != 0) {
            FConnectionStatus.exchange(NotConnected);
            FConnectionError = 0;
            FCurrentStatus = 0;
            if (FListener)
                FListener->OnAuthReplyEvent(result, text, -1, 0, false);
            if (FTalk)
                FTalk->Stop();
            return true;
        }
        FConnectionStatus.exchange(Connected);
        FCurrentStatus = 1;
        FStatusBeforeCall = 1;
        FServerVersion = aMessage.Version.get();
        if (FServerVersion >= "20191128" && !aMessage.Token.get().empty()) {
            FToken = aMessage.Token.get();
            FPassword.clear();
        }
        if (!aMessage.UsernameClaims.get().empty())
            FUserName = aMessage.UsernameClaims.get();
        FMyDbId = aMessage.DbId.get();
        FCookie = aMessage.Cookie.get();
        FFixedGroup = aMessage.FixedGroup.get();
        if (FMyDbId != FLastDbId) {
            ResetCallData();
            InitFilledLists();
            FLastDbId = FMyDbId;
        }
        FUseSurname = aMessage.UseSurname.get();
        FHasProfile = true;
        FEnableCompUseH323GW = aMessage.EnableCompUseH323GW.get();
        FWebStorage = aMessage.WebStorage.get();
        FStorTmpPass = aMessage.StorTmpPass.get();
        FIISRun = aMessage.IISRun.get();
        FMaxFileSize = aMessage.MaxFileSize.get();
        FAgentFileThreshold = aMessage.AgentFileThreshold.get();
        FServerTZ = aMessage.ServerTZ.get();
        FSystemId = aMessage.SystemId.get().empty() ? FServerUrl : aMessage.SystemId.get();
        FHasDept = aMessage.HasDept.get() && FServerVersion >= "20170315";
        FServerCapabilities =
            std::make_unique<std::string>(keldCapabilitiesCopy(aMessage.Capabilities.get()));
        if (FListener)
            FListener->OnAuthReplyEvent(0, aMessage.NameUNI.get(), FMyDbId, aMessage.TotAgentConn.get(),
                                        true);
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedAuthReply => raised: ") + e.what(), 6);
        return false;
    }
}

bool TKeldEngine::ReceivedAuthReplyApi(const TMessageKELD_AUTH_REPLY_API& /*aMessage*/)
{
    std::lock_guard lock(FEngineMutex);
    LogHandlerEntry("ReceivedAuthReplyApi", "TMessageKELD_AUTH_REPLY_API");
    return true;
}

bool TKeldEngine::ReceivedRedirect(const TMessageKELD_REDIRECT& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedRedirect", "TMessageKELD_REDIRECT");
        if (!FTalk) {
            Log("TKeldEngine::ReceivedRedirect => FTalk==nullptr !!!", 5);
            return true;
        }
        FConnectionStatus.exchange(Connected);
        FRedirectPending.exchange(true);
        FConnHost = aMessage.SrvHost.get();
        if (FCommMode != 1)
            FConnPort = aMessage.SrvPort.get();
        FRedirectCookie = aMessage.Cookie.get();
        FTalk->Stop();
        FinishRedirectedSession();
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedRedirect => raised: ") + e.what(), 6);
        return true;
    }
}

// The common frame: entry line, then the Connected test. What each handler does when connected
// is added beside this frame.
#define KELD_COMMON_HANDLER(HANDLER, CLASS)                                                                  \
    void TKeldEngine::HANDLER(const CLASS& /*aMessage*/)                                                     \
    {                                                                                                        \
        std::lock_guard lock(FEngineMutex);                                                                  \
        LogHandlerEntry(#HANDLER, #CLASS);                                                                   \
        HandlerMayRun(#HANDLER);                                                                             \
    }

KELD_COMMON_HANDLER(ReceivedUpdateDuplicate, TMessageKELD_UPDATE_DUPLICATE)
KELD_COMMON_HANDLER(ReceivedPrefRefresh, TMessageKELD_PREF_REFRESH)
KELD_COMMON_HANDLER(ReceivedSearchReply, TMessageKELD_SEARCH_REPLY)
KELD_COMMON_HANDLER(ReceivedSavePrefReply, TMessageKELD_SAVE_PREF_REPLY)
KELD_COMMON_HANDLER(ReceivedRecvMsg, TMessageKELD_RECV_MSG)
KELD_COMMON_HANDLER(ReceivedProfileReply, TMessageKELD_PROFILE_REPLY)
KELD_COMMON_HANDLER(ReceivedForceStatus, TMessageKELD_FORCE_STATUS)
KELD_COMMON_HANDLER(ReceivedKillClient, TMessageKELD_KILL_CLIENTMM)
KELD_COMMON_HANDLER(ReceivedForcePref, TMessageKELD_FORCE_PREF)
KELD_COMMON_HANDLER(ReceivedMngGroup, TMessageKELD_MNG_GROUP)
KELD_COMMON_HANDLER(ReceivedGeneric, TMessageKELD_GENERIC)
KELD_COMMON_HANDLER(ReceivedSendFile, TMessageKELD_SEND_FILE)
KELD_COMMON_HANDLER(ReceivedRecvFile, TMessageKELD_RECV_FILE)
KELD_COMMON_HANDLER(ReceivedSendGeopos, TMessageKELD_SEND_GEOPOS)
KELD_COMMON_HANDLER(ReceivedSendVCard, TMessageKELD_SEND_VCARD)
KELD_COMMON_HANDLER(ReceivedVarSize, TMessageKELD_VAR_SIZE)
KELD_COMMON_HANDLER(ReceivedChatNotify, TMessageKELD_CHAT_NOTIFY)
KELD_COMMON_HANDLER(ReceivedChatSyncReply, TMessageKELD_CHAT_SYNC_REPLY)
KELD_COMMON_HANDLER(ReceivedChatChain, TMessageKELD_CHAT_CHAIN)
KELD_COMMON_HANDLER(ReceivedSavePrefDiff, TMessageKELD_SAVE_PREF_DIFF)
KELD_COMMON_HANDLER(ReceivedDepReply, TMessageKELD_DEP_REPLY)
KELD_COMMON_HANDLER(ReceivedMngGroupChat, TMessageKELD_MNG_GROUP_CHAT)
KELD_COMMON_HANDLER(ReceivedUpdateInfo, TMessageKELD_UPDATE_INFO)
KELD_COMMON_HANDLER(ReceivedBlockContact, TMessageKELD_BLOCK_CONTACT)
KELD_COMMON_HANDLER(ReceivedValidatePwd, TMessageKELD_VALIDATE_PWD)
KELD_COMMON_HANDLER(ReceivedManageSession, TMessageKELD_MANAGE_SESSION)
#undef KELD_COMMON_HANDLER

void TKeldEngine::ReceivedChat(const TMessageKELD_CHAT& /*aMessage*/, bool /*aFromChain*/)
{
    std::lock_guard lock(FEngineMutex);
    LogHandlerEntry("ReceivedChat", "TMessageKELD_CHAT");
    HandlerMayRun("ReceivedChat");
}
