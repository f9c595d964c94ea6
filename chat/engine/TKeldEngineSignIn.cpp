// TKeldEngine: the sign-in exchange. The request opens every connection; the reply either ends
// the session with the reason for the user or fills the account values every later request
// relies on. A reply that never comes ends the session after FAuthReplyTimeoutMs.
//
// Secrets: the password, the token, the cookies, the file-storage credential and the scheduler
// link (which carries the credentials) never reach a log line.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/texts/Texts.h"
#include "engine/TKeldEngine.h"
#include "engine/TKeldEngineIo.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"

#include <asio/steady_timer.hpp>

#include <cctype>
#include <chrono>
#include <climits>
#include <exception>
#include <memory>

namespace {
// Result before decoding: a reply whose body has no Result item keeps it.
constexpr int RESULT_ABSENT = INT_MIN;
// Servers from this version on issue sign-in tokens.
constexpr const char* TOKEN_SERVER_VERSION = "20191128";
// Servers from this version on know departments.
constexpr const char* DEPARTMENT_SERVER_VERSION = "20170315";

bool isHttpsAddress(const std::string& aAddress)
{
    static constexpr std::string_view scheme = "https://";
    if (aAddress.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(aAddress[i])) != scheme[i])
            return false;
    return true;
}

// Keeps the recorded window timeout when it lies in [min, max], else takes the recommended one.
void applyWindowTimeout(TKeldEngine& aEngine, std::int32_t& aTimeout, const char* aWhich, int aRec, int aMin,
                        int aMax)
{
    if (aTimeout >= aMin && aTimeout <= aMax)
        return;
    aEngine.Log(std::string("TKeldEngine::ReceivedAuthReply => Current window ") + aWhich + " timeout (" +
                    std::to_string(aTimeout) + ") is out of range [" + std::to_string(aMin) + "..." +
                    std::to_string(aMax) + "]",
                4);
    aEngine.Log(std::string("TKeldEngine::ReceivedAuthReply => New window ") + aWhich +
                    " timeout: " + std::to_string(aRec),
                2);
    aTimeout = aRec;
}
} // namespace

bool TKeldEngine::SendAuthReqMessage()
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_AUTH_REQ message");
        if (!PrepareForConnection())
            return false;
        // Every sign-in starts a chat synchronisation.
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
        // The client announces capabilities 0, 1 and 4: "13" in the sending form.
        std::string capabilities = keldCapabilitiesCopy(std::string());
        keldCapabilitySet(capabilities, 0, true);
        keldCapabilitySet(capabilities, 1, true);
        keldCapabilitySet(capabilities, 4, true);
        request.Capabilities = keldCapabilitiesFrom(capabilities);
        if (SendBaseMessage(request.Encode(), MSGT_KELD_AUTH_REQ) != 0)
            return false;
        LogTrace("Posted to send => TMessageKELD_AUTH_REQ: ");
        StartAuthReplyTimer();
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendAuthReqMessage => raised: ") + e.what(), 6);
        return false;
    }
}

// The timer runs on the session's I/O context, which is running by now (the request's send
// started its thread). It is not cancelled: it acts only while this very attempt is still
// Connecting, and a finalised session's context destroys it unrun.
void TKeldEngine::StartAuthReplyTimer()
{
    const std::uint64_t attempt = ++FSignInAttempt;
    if (!FIoHolder || FAuthReplyTimeoutMs <= 0)
        return;
    auto timer = std::make_shared<asio::steady_timer>(FIoHolder->ioContext,
                                                      std::chrono::milliseconds(FAuthReplyTimeoutMs));
    timer->async_wait([this, timer, attempt](const std::error_code& aError) {
        if (!aError)
            OnAuthReplyTimeout(attempt);
    });
}

void TKeldEngine::OnAuthReplyTimeout(std::uint64_t aAttempt)
{
    CallbackLock lock(*this);
    if (!lock)
        return;
    if (aAttempt != FSignInAttempt || FConnectionStatus.load() != Connecting)
        return;
    Log("TKeldEngine::ReceivedAuthReply => no sign-in reply within " + std::to_string(FAuthReplyTimeoutMs) +
            " ms",
        5);
    AbandonSignIn("Sign-in reply timeout");
}

// Ends a sign-in that cannot complete: NotConnected with reason 12, the account values back to
// their defaults, the transport session stopped, the reason reported once.
void TKeldEngine::AbandonSignIn(const std::string& aWhy)
{
    ++FSignInAttempt;
    Transition(NotConnected, DISCONNECTING_BY_UNKNOWN, aWhy);
    FCurrentStatus = 0;
    ResetAccountData();
    if (FTalk)
        FTalk->Stop();
    Report(DISCONNECTING_BY_UNKNOWN, std::string());
}

void TKeldEngine::ReceivedAuthReplyBody(const std::string& aBody)
{
    TMessageKELD_AUTH_REPLY message;
    message.Result = RESULT_ABSENT;
    message.Decode(aBody);
    ReceivedAuthReply(message);
}

bool TKeldEngine::ReceivedAuthReply(const TMessageKELD_AUTH_REPLY& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    bool applying = false;
    try {
        LogTrace("TKeldEngine::ReceivedAuthReply => TMessageKELD_AUTH_REPLY: ");
        if (FConnectionStatus.load() != Connecting) {
            Log("TKeldEngine::ReceivedAuthReply => FConnectionStatus != Connecting", 5);
            return false;
        }
        applying = true;
        ResetAccountData();
        const int result = aMessage.Result.get();
        if (result == RESULT_ABSENT) {
            // Without a Result the reply would read as accepted.
            Log("TKeldEngine::ReceivedAuthReply => protocol error: the reply carries no Result", 6);
            AbandonSignIn("Sign-in reply without a result");
            return false;
        }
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
            ++FSignInAttempt;
            FConnectionStatus.exchange(NotConnected);
            FConnectionError = 0;
            FCurrentStatus = 0;
            if (FListener)
                FListener->OnAuthReplyEvent(result, text, -1, 0, false);
            if (FTalk)
                FTalk->Stop();
            return true;
        }
        const std::int32_t dbId = aMessage.DbId.get();
        if (dbId == -1) {
            // An account without an id cannot be signed in: every request would carry -1.
            Log("TKeldEngine::ReceivedAuthReply => protocol error: the accepted reply carries no DbId", 6);
            AbandonSignIn("Sign-in reply without an account");
            return false;
        }

        ++FSignInAttempt;
        FCurrentStatus = 1;
        FStatusBeforeCall = 1;
        FServerVersion = aMessage.Version.get();
        if (FServerVersion >= TOKEN_SERVER_VERSION && !aMessage.Token.get().empty()) {
            // From now on this engine signs in with the token.
            FToken = aMessage.Token.get();
            FPassword.clear();
        }
        if (!aMessage.UsernameClaims.get().empty())
            FUserName = aMessage.UsernameClaims.get();

        FMyAgentPref->SetDbId(dbId);
        FMyAgentPref->SetUser(FUserName);
        FMyAgentPref->SetNameUNI(aMessage.NameUNI.get());
        FMyAgentPref->SetSurnameUNI(aMessage.Surname.get());
        FMyAgentPref->SetMail(aMessage.Email.get());
        FMyAgentPref->SetUserDepartmentNameUNI(aMessage.Department.get());
        FMyAgentPref->SetUserTelPer(aMessage.PhoneNumber.get());
        FMyAgentPref->SetImageID(aMessage.ImageId.get());
        FMyDisplayName = keldDisplayName(FMyAgentPref->GetNameUNI(), FMyAgentPref->GetSurnameUNI(), true);

        FMyDbId = dbId;
        FCookie = aMessage.Cookie.get();
        FFixedGroup = aMessage.FixedGroup.get();
        if (FMyDbId != FLastDbId) {
            // Another account than last time: nothing of the previous one stays.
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
        FHasDept = aMessage.HasDept.get() && FServerVersion >= DEPARTMENT_SERVER_VERSION;
        FServerCapabilities =
            std::make_unique<std::string>(keldCapabilitiesCopy(aMessage.Capabilities.get()));
        // Connected only once the account values are in place: a reader that sees Connected
        // (IsConnected, on another thread) finds them written.
        FConnectionStatus.exchange(Connected);
        // What the last session left unacknowledged goes first, before anything the application
        // sends on this one.
        ResendHeldChats();

        if (FListener) {
            FListener->OnAuthReplyEvent(0, aMessage.NameUNI.get(), FMyDbId, aMessage.TotAgentConn.get(),
                                        true);
            FListener->OnUseSurnameEvent(FUseSurname, false);
        }

        const int invMin = aMessage.InvTimeoutMin.get();
        const int invMax = aMessage.InvTimeoutMax.get();
        const int chatMin = aMessage.ChatTimeoutMin.get();
        const int chatMax = aMessage.ChatTimeoutMax.get();
        applyWindowTimeout(*this, FInviteWindowTimeout, "invite", aMessage.InvTimeoutRec.get(), invMin,
                           invMax);
        applyWindowTimeout(*this, FChatWindowTimeout, "chat", aMessage.ChatTimeoutRec.get(), chatMin,
                           chatMax);
        if (FListener)
            FListener->OnWindowTimeoutsEvent(invMin, FInviteWindowTimeout, invMax, chatMin,
                                             FChatWindowTimeout, chatMax);

        FSchedulerLinkBase =
            aMessage.SchedulerLink.get().empty() ? FSchedulerLinkConfigured : aMessage.SchedulerLink.get();
        FSchedulerLink.clear();
        if (!isHttpsAddress(FSchedulerLinkBase)) {
            if (!FSchedulerLinkBase.empty())
                Log("TKeldEngine::ReceivedAuthReply => the scheduler address is not an https address: no "
                    "scheduler link",
                    4);
        } else if (FServerVersion >= TOKEN_SERVER_VERSION && !FToken.empty()) {
            // The token form. The password form is built only on request (BuildSchedulerLink),
            // so that no copy of the password lies in a member.
            const std::string r1 = RandomAlnumString(6 + RandomInt(2));
            std::string e;
            PasswordMechanism::EncryptToBase64(FToken, r1 + FSystemId, e);
            const std::string t = std::to_string(TDateTime().FSeconds);
            const std::string r2 = RandomAlnumString(8 + RandomInt(2));
            const std::string payload = FUserName + "$" + r1 + "$" + e + "$" + t + "$" + FDeviceId + "$" + r2;
            FSchedulerLink = FSchedulerLinkBase + "?TokenLink=" + ScrambleString(payload);
        }
        if (FListener)
            FListener->OnSchedulerLinkEvent(FSchedulerLink);

        FAgentChatList->Clear();
        FAgentDiffList->Clear();
        FAgentForceList->Clear();
        FAgentSearchList->Clear();
        if (FListener)
            FListener->OnUpdateLostCallsEvent(FAgentLostCallsList);
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedAuthReply => raised: ") + e.what(), 6);
        // A sign-in half applied is no sign-in: the session ends instead of staying up with
        // part of the account filled.
        if (applying && FConnectionStatus.load() != NotConnected) {
            try {
                AbandonSignIn("Sign-in reply could not be applied");
            } catch (const std::exception& inner) {
                Log(std::string("TKeldEngine::ReceivedAuthReply => raised: ") + inner.what(), 6);
            }
        }
        return false;
    }
}

std::string TKeldEngine::PasswordSchedulerLink()
{
    const std::string s = "User=" + FUserName + "&" + "Pass=" + FPassword;
    return FSchedulerLinkBase + "?linkid=" + ScrambleString(s + "&" + "Encoded=" + ScrambleString(s));
}

std::string TKeldEngine::BuildSchedulerLink()
{
    std::lock_guard lock(FEngineMutex);
    try {
        if (FConnectionStatus.load() != Connected || !FHasProfile || !isHttpsAddress(FSchedulerLinkBase))
            return std::string();
        if (!FSchedulerLink.empty())
            return FSchedulerLink;
        if (FServerVersion >= TOKEN_SERVER_VERSION && !FToken.empty())
            return std::string(); // the token form could not be built at sign-in
        return PasswordSchedulerLink();
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::BuildSchedulerLink => raised: ") + e.what(), 6);
        return std::string();
    }
}

bool TKeldEngine::ReceivedAuthReplyApi(const TMessageKELD_AUTH_REPLY_API& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        if (!FListener)
            return true;
        const int result = aMessage.Result.get();
        if (result == 0)
            FListener->OnAuthReplyApiEvent(0, aMessage.ApiToken.get(), aMessage.AppsApiUrl.get());
        else
            FListener->OnAuthReplyApiEvent(result, std::string(), std::string());
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedAuthReplyApi => raised: ") + e.what(), 6);
        return false;
    }
}
