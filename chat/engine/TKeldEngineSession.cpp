// TKeldEngine: the server's session control messages (other sessions of the account, changes
// of the own profile, password checks, the order to close, the move to another server, the
// answers to session management) and the session-management request.
#include "base/Exception.h"
#include "engine/TKeldEngine.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_GENERIC.h"
#include "keldmessages/TMessageKELD_UPDATE_INFO.h"
#include "keldmessages/TMessageKELD_VAR_SIZE.h"

#include <exception>
#include <memory>

namespace {
// The highest session-management operation the engine passes on.
constexpr int MANAGE_SESSION_LAST_OPERATION = 5;
} // namespace

// The frame of every handler here but the redirect: entry line, the Connected test, the
// handler's work, its exceptions logged at level 6.
#define KELD_SESSION_HANDLER_BEGIN(HANDLER, CLASS)                                                           \
    std::lock_guard lock(FEngineMutex);                                                                      \
    const char* handlerName = #HANDLER;                                                                      \
    try {                                                                                                    \
        LogHandlerEntry(handlerName, #CLASS);                                                                \
        if (!HandlerMayRun(handlerName))                                                                     \
            return false;

#define KELD_SESSION_HANDLER_END                                                                             \
    }                                                                                                        \
    catch (const std::exception& e)                                                                          \
    {                                                                                                        \
        Log(std::string("TKeldEngine::") + handlerName + " => raised: " + e.what(), 6);                      \
        return false;                                                                                        \
    }

bool TKeldEngine::ReceivedUpdateDuplicate(const TMessageKELD_UPDATE_DUPLICATE& aMessage)
{
    KELD_SESSION_HANDLER_BEGIN(ReceivedUpdateDuplicate, TMessageKELD_UPDATE_DUPLICATE)
    if (FListener) {
        auto sessions = std::make_shared<TObjectList<msg_device_token*>>(aMessage.SessList.get(), true);
        FListener->OnUpdateDuplicateEvent(aMessage.TotAgent.get(), aMessage.ListIP.get(), sessions);
    }
    return true;
    KELD_SESSION_HANDLER_END
}

bool TKeldEngine::ReceivedUpdateInfo(const TMessageKELD_UPDATE_INFO& aMessage)
{
    KELD_SESSION_HANDLER_BEGIN(ReceivedUpdateInfo, TMessageKELD_UPDATE_INFO)
    if (!FMyAgentPref)
        FMyAgentPref = std::make_shared<TKELDAgentPref>();
    const bool updated = aMessage.Updated.get();
    if (updated) {
        FMyAgentPref->SetDbId(FMyDbId);
        FMyAgentPref->SetNameUNI(aMessage.Name.get());
        FMyAgentPref->SetSurnameUNI(aMessage.Surname.get());
        FMyAgentPref->SetMail(aMessage.Email.get());
        FMyAgentPref->SetUserTelPer(aMessage.PhoneNumber.get());
        FMyAgentPref->SetImageID(aMessage.ImageId.get());
    }
    if (FListener)
        FListener->OnUpdateInfoEvent(FMyAgentPref, updated);
    return true;
    KELD_SESSION_HANDLER_END
}

bool TKeldEngine::ReceivedValidatePwd(const TMessageKELD_VALIDATE_PWD& aMessage)
{
    KELD_SESSION_HANDLER_BEGIN(ReceivedValidatePwd, TMessageKELD_VALIDATE_PWD)
    if (FListener) {
        const std::string result = aMessage.Res.get();
        FListener->OnValidatePwdEvent(result);
    }
    return true;
    KELD_SESSION_HANDLER_END
}

bool TKeldEngine::ReceivedVarSize(const TMessageKELD_VAR_SIZE& /*aMessage*/)
{
    KELD_SESSION_HANDLER_BEGIN(ReceivedVarSize, TMessageKELD_VAR_SIZE)
    return true;
    KELD_SESSION_HANDLER_END
}

bool TKeldEngine::ReceivedGeneric(const TMessageKELD_GENERIC& /*aMessage*/)
{
    KELD_SESSION_HANDLER_BEGIN(ReceivedGeneric, TMessageKELD_GENERIC)
    return true;
    KELD_SESSION_HANDLER_END
}

// The listener decides what the order means; the connection stays as it is.
bool TKeldEngine::ReceivedKillClient(const TMessageKELD_KILL_CLIENTMM& /*aMessage*/)
{
    KELD_SESSION_HANDLER_BEGIN(ReceivedKillClient, TMessageKELD_KILL_CLIENTMM)
    if (FListener)
        FListener->OnKillClientEvent();
    return true;
    KELD_SESSION_HANDLER_END
}

bool TKeldEngine::ReceivedManageSession(const TMessageKELD_MANAGE_SESSION& aMessage)
{
    KELD_SESSION_HANDLER_BEGIN(ReceivedManageSession, TMessageKELD_MANAGE_SESSION)
    const int operation = aMessage.OpType.get();
    if (operation < 0 || operation > MANAGE_SESSION_LAST_OPERATION) {
        Log("TKeldEngine::ReceivedManageSession => OpType not recognized: " + std::to_string(operation), 5);
        return false;
    }
    if (FListener) {
        auto sessions = std::make_shared<TObjectList<msg_device_token*>>(aMessage.SessList.get(), true);
        FListener->OnManageSessionEvent(operation, aMessage.OpResult.get(), sessions,
                                        aMessage.DeviceID.get());
    }
    return true;
    KELD_SESSION_HANDLER_END
}

#undef KELD_SESSION_HANDLER_BEGIN
#undef KELD_SESSION_HANDLER_END

// A redirect moves the session to another server: accepted only on a session that is being
// signed in or is signed in, and only towards a usable address. The new connection keeps the
// current scheme (TLS stays TLS), and the redirect's cookie goes with the next sign-in only.
bool TKeldEngine::ReceivedRedirect(const TMessageKELD_REDIRECT& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedRedirect", "TMessageKELD_REDIRECT");
        if (!FTalk) {
            Log("TKeldEngine::ReceivedRedirect => FTalk==nullptr !!!", 5);
            return true;
        }
        const std::int32_t status = FConnectionStatus.load();
        if (status != Connecting && status != Connected) {
            Log(std::string("TKeldEngine::ReceivedRedirect => ignored while ") +
                    keldConnectionStatusName(status),
                5);
            return false;
        }
        const std::string host = aMessage.SrvHost.get();
        const int port = aMessage.SrvPort.get();
        if (host.empty()) {
            Log("TKeldEngine::ReceivedRedirect => ignored: no host", 5);
            return false;
        }
        // In tunnel mode the port is kept, so only a port that will be used is checked.
        if (FCommMode != 1 && (port < 1 || port > 65535)) {
            Log("TKeldEngine::ReceivedRedirect => ignored: port " + std::to_string(port) + " out of range",
                5);
            return false;
        }
        FConnectionStatus.exchange(Connected);
        FRedirectPending.exchange(true);
        FConnHost = host;
        if (FCommMode != 1)
            FConnPort = port;
        FRedirectCookie = aMessage.Cookie.get();
        FTalk->Stop();
        FinishRedirectedSession();
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedRedirect => raised: ") + e.what(), 6);
        return false;
    }
}

void TKeldEngine::SendManageSessionMessage(int aOperation, const std::string& aDeviceId)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_MANAGE_SESSION message");
        TMessageKELD_MANAGE_SESSION request;
        request.DbId = FMyDbId;
        request.Cookie = FCookie;
        request.OpType = aOperation;
        request.DeviceID = aDeviceId;
        if (SendBaseMessage(request.Encode(), MSGT_KELD_MANAGE_SESSION) == 0)
            LogTrace("Posted to send => TMessageKELD_MANAGE_SESSION: ");
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendManageSessionMessage(): impossible to encode the "
                        "MSGT_KELD_MANAGE_SESSION message with: ") +
                e.what(),
            5);
    }
}
