// TKeldEngine: the connection state machine. Preparation and the user-requested disconnection
// run on the signing-in thread; every transport callback runs on the I/O thread.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/texts/Texts.h"
#include "engine/TKeldEngine.h"
#include "engine/TKeldEngineIo.h"
#include "keldcodec/password_mechanism.h"
#include "win32/WinErrors.h"

#include <asio/post.hpp>

#include <chrono>
#include <exception>
#include <functional>

// Connection text rows shown to the user.
namespace {
constexpr std::int32_t ROW_DISCONNECTED_BY_SERVER = 28;
constexpr std::int32_t ROW_SERVER_NOT_REACHABLE = 29;
constexpr std::int32_t ROW_NETWORK_FAILURE = 30;
constexpr std::int32_t ROW_CANNOT_RESOLVE = 32;
constexpr std::int32_t ROW_AFTER_SUSPENSION = 34;
constexpr std::int32_t ROW_PROXY_CANNOT_CONNECT = 35;
constexpr std::int32_t ROW_PROXY_NOT_SET_UP = 36;
constexpr std::int32_t SECURITY_ROW_TLS_PROBLEM = 11;
} // namespace

std::string TKeldEngine::ConnectionText(std::int32_t aRow) const
{
    return connectionText(aRow, FLanguage);
}

void TKeldEngine::DumpCurrent()
{
    LogTrace(std::string("Curr ConnectionStatus: ") + keldConnectionStatusName(FConnectionStatus.load()));
    LogTrace(std::string("Curr ConnectionError: ") + keldDisconnectionReasonName(FConnectionError));
}

void TKeldEngine::DumpNew()
{
    LogTrace(std::string("New ConnectionStatus: ") + keldConnectionStatusName(FConnectionStatus.load()));
    LogTrace(std::string("New ConnectionError: ") + keldDisconnectionReasonName(FConnectionError));
}

void TKeldEngine::Transition(std::int32_t aStatus, std::int32_t aReason, const std::string& aBetween)
{
    DumpCurrent();
    if (!aBetween.empty())
        LogTrace(aBetween);
    FConnectionStatus.exchange(aStatus);
    FConnectionError = aReason;
    DumpNew();
}

void TKeldEngine::Report(std::int32_t aReason, const std::string& aText)
{
    if (FListener)
        FListener->OnDisconnectionErrorEvent(aReason, aText);
}

void TKeldEngine::ClearRedirect()
{
    FRedirectPending.exchange(false);
    FRedirectCookie.clear();
}

bool TKeldEngine::PrepareForConnection()
{
    std::lock_guard lock(FEngineMutex);
    try {
        if (FConnectionStatus.load() != NotConnected) {
            Log("TKeldEngine::PrepareForConnection not in NotConnected status, returning.", 5);
            return false;
        }
        if (!FRedirectPending.load()) {
            ResetSessionState();
            FUseTls = keldStripScheme(FServerUrl);
            FServerPort = FUseTls ? FTlsPort : FTcpPort;
            if (FCommMode == 1)
                FTunnelMarker = FUseTls ? 6 : 3;
        }
        if (!FUseTls) {
            // Plain TCP carries the sign-in under the password mechanism only: a deployment has
            // to allow it explicitly.
            if (!FAllowUnencrypted) {
                const std::string text = "Unencrypted connections to the server are not allowed";
                Log("TKeldEngine::PrepareForConnection => " + text + " (plain tcp:// server refused)", 5);
                Report(DISCONNECTING_BY_TLS_FAILURE, text);
                return false;
            }
            Log("TKeldEngine::PrepareForConnection => warning: signing in over an unencrypted connection", 4);
        }
        FConnectionStatus.exchange(Connecting);
        FConnectionError = 0;
        if (FLocalAddress.empty() || FLocalAddress == "127.0.0.1")
            FLocalAddress = DefaultLocalIP();
        FTlsSettings.checkHostName = false;
        FTlsSettings.expectedHostName.clear();

        TalkInitialize(FUseTls ? &FTlsSettings : nullptr);
        if (!FTalk) {
            // Without a session nothing can carry the sign-in: the preparation fails.
            Transition(NotConnected, DISCONNECTING_BY_UNKNOWN, "No transport session");
            Log("TKeldEngine::PrepareForConnection => no transport session", 5);
            Report(DISCONNECTING_BY_UNKNOWN, std::string());
            return false;
        }
        FTalk->SetConnectionMode(FCommMode);
        FTalk->SetTunnelMarker(FTunnelMarker);
        FTalk->SetTunnelPort(FTunnelPort);
        if (FUseProxy)
            FTalk->SetConnectionMode(2);

        if (FCommMode == 1 && FUseProxy && FListener) {
            TKeldProxySettings proxy;
            if (FListener->OnGetProxySettings(&proxy)) {
                FTalk->SetProxyHost(proxy.host);
                FTalk->SetProxyPort(proxy.port);
                FTalk->SetProxyUser(proxy.user);
                FTalk->SetProxyPassword(proxy.password);
            } else {
                Transition(NotConnected, DISCONNECTING_BY_PROXY_ERROR, "Can't get proxy settings");
                const std::string text = ConnectionText(ROW_PROXY_NOT_SET_UP);
                Log(text, 5);
                Report(DISCONNECTING_BY_PROXY_ERROR, text);
                return false;
            }
        }
        if (!FRedirectPending.load()) {
            FConnHost = FServerUrl;
            FConnPort = FServerPort;
        }
        // The certificate is checked against the name as configured, not the address it gives.
        const std::string configuredHost = FConnHost;
        const int resolved = GetHostIPAddress(FConnHost);
        if (resolved == KELD_RESOLVE_OK) {
            if (!UpdateTalkInfo(FConnHost, FConnPort))
                return false;
            FTalk->SetCertificateHostName(configuredHost);
            FRedirectPending.exchange(false);
            return true;
        }
        Transition(NotConnected, resolved, "Can't get info from addr: " + FConnHost);
        const std::int32_t row = resolved == KELD_RESOLVE_HOST_NOT_FOUND ? ROW_SERVER_NOT_REACHABLE
                                 : resolved == KELD_RESOLVE_FAILED       ? ROW_NETWORK_FAILURE
                                                                         : ROW_CANNOT_RESOLVE;
        const std::string text = ConnectionText(row);
        Log(text, 5);
        Report(resolved, text);
        return false;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::PrepareForConnection => raised: ") + e.what(), 6);
        return false;
    }
}

void TKeldEngine::TalkInitialize(const TwspSSLConfig* aSettings)
{
    std::lock_guard lock(FEngineMutex);
    if (FDestroying)
        return; // shut down: no new session (the caller finds none)
    try {
        TalkFinalize();
        FIoHolder = std::make_unique<TIoHolder>();
        TwspSSLConfig settings;
        if (aSettings) {
            settings = *aSettings;
            settings.keyPassphrase = PasswordMechanism::transportKeyPassphrase();
        }
        if (!FTalkFactory)
            throw Exception("no transport session available");
        FTalk = FTalkFactory(FIoHolder->ioContext, aSettings ? &settings : nullptr);
        if (!FTalk)
            throw Exception("the transport session could not be created");
        // The transport raises some events while it holds its queue lock, which a request takes
        // under the engine mutex: an event raised on the I/O thread therefore runs as a handler
        // of its own, after the transport's handler has let go of its locks (in the order the
        // events came). An event raised on a requesting thread (a TLS set-up failure inside
        // Send) runs at once, under the mutex that thread holds.
        TIoHolder* holder = FIoHolder.get();
        auto deliver = [holder](std::function<void()> aEvent) {
            if (holder->ioContext.get_executor().running_in_this_thread())
                asio::post(holder->ioContext, std::move(aEvent));
            else
                aEvent();
        };
        FTalk->FOnTalkHandle = [this, deliver](void* s, TwspChan* c, int ms, TwspCommHand ev) {
            // An acknowledgement only makes a trace line: relayed here, it costs the I/O thread
            // no handler and no wait for the engine mutex.
            if (ev == wspCommHandACK) {
                RelayTransportLine("TKeldEngine::OnTalkHandle => wspCommHandACK (Delivery OK)", 1,
                                   KELD_LOG_TAG_ENGINE);
                return;
            }
            deliver([=, this] { OnTalkHandle(s, c, ms, ev); });
        };
        FTalk->FOnTalkReceive = [this, deliver](const TwspRXPacket& p) {
            deliver([this, p] { OnTalkReceive(p); });
        };
        FTalk->FOnTalkDisconnect = [this, deliver](void* s, const std::string& h, int p, int id) {
            deliver([=, this] { OnTalkDisconnect(s, h, p, id); });
        };
        FTalk->FOnTalkConnect = [this, deliver](void* s, const std::string& h, int p, int id) {
            deliver([=, this] { OnTalkConnect(s, h, p, id); });
        };
        FTalk->FOnTalkError = [this, deliver](void* s, int code, const std::string& h, int p) {
            deliver([=, this] { OnTalkError(s, code, h, p); });
        };
        FTalk->FOnTalkPingFailed = [this, deliver](void* s, const std::string& h, int p, int id) {
            deliver([=, this] { OnTalkPingFailed(s, h, p, id); });
        };
        // Log lines are filtered by level and relayed at once, on the thread that made them.
        FTalk->FOnTalkLog = [this](void* s, const std::string& line, int level) {
            OnTalkLog(s, line, level);
        };
        // A delivery report only takes the chat out of the outbox, which locks itself.
        FTalk->FOnTalkDelivered = [this](void*, std::uint64_t id) { FHeldChats.Remove(id); };
        FLogRelay.store(FListener);
    } catch (const std::exception& e) {
        FTalk.reset();
        ReportError("TalkInitialize", e.what());
    }
}

void TKeldEngine::TalkFinalize()
{
    std::lock_guard lock(FEngineMutex);
    if (FIoHolder) {
        FIoHolder->ioContext.stop();
        if (FIoHolder->thread.joinable()) {
            if (FIoHolder->thread.get_id() == std::this_thread::get_id())
                throw Exception("the transport session cannot be finalised on its own I/O thread");
            // Callbacks waiting for the mutex give up while the thread is joined.
            FTearingDown.exchange(true);
            FIoHolder->thread.join();
            FTearingDown.exchange(false);
        }
    }
    FLogRelay.store(nullptr);
    FTalk.reset();
    FIoHolder.reset();
}

bool TKeldEngine::UpdateTalkInfo(const std::string& aHost, std::int32_t aPort)
{
    std::lock_guard lock(FEngineMutex);
    LogTrace("TKeldEngine::UpdateTalkInfo " + aHost + ":" + std::to_string(aPort));
    if (aHost.empty())
        return false;
    FTalkAddress.host = aHost;
    if (aPort < 0)
        return false;
    FTalkAddress.port = aPort;
    return true;
}

void TKeldEngine::OnTalkConnect(void* /*aSender*/, const std::string& /*aHost*/, std::int32_t /*aPort*/,
                                std::int32_t /*aChannelId*/)
{
    CallbackLock lock(*this);
    if (!lock)
        return;
    LogTrace("TKeldEngine::OnTalkConnect");
}

void TKeldEngine::OnTalkHandle(void* /*aSender*/, TwspChan* /*aChannel*/, std::int32_t /*aElapsedMs*/,
                               TwspCommHand aEvent)
{
    CallbackLock lock(*this);
    if (!lock)
        return;
    try {
        switch (aEvent) {
        case wspCommHandNIL:
            Log("TKeldEngine::OnTalkHandle => wspCommHandNIL (Hanshake not initialized)", 5);
            ClearRedirect();
            break;
        case wspCommHandACK:
            LogTrace("TKeldEngine::OnTalkHandle => wspCommHandACK (Delivery OK)");
            break;
        case wspCommHandNAK:
            Log("TKeldEngine::OnTalkHandle => wspCommHandNAK (Delivery not even started or other problems)",
                5);
            if (FRedirectPending.load()) {
                ClearRedirect();
                break;
            }
            switch (FConnectionStatus.load()) {
            case Connected:
                Transition(Disconnecting, DISCONNECTING_BY_USER);
                break;
            case Connecting:
                Transition(Disconnecting, DISCONNECTING_BY_WRONG_SERVER);
                Log(ConnectionText(ROW_SERVER_NOT_REACHABLE), 4);
                break;
            case Disconnecting:
                FConnectionStatus.exchange(NotConnected);
                FConnectionError = DISCONNECTING_BY_UNKNOWN;
                break;
            default:
                break;
            }
            ClearRedirect();
            break;
        case wspCommHandTIM:
            Log("TKeldEngine::OnTalkHandle => wspCommHandTIM (Timeout fired before receiving confirmation)",
                5);
            Transition(Disconnecting, DISCONNECTING_BY_PING_FAILED);
            ClearRedirect();
            break;
        case wspConnectTIM:
            Log("TKeldEngine::OnTalkHandle => wspConnectTIM (Timeout fired before connecting)", 5);
            Transition(Disconnecting, DISCONNECTING_BY_WRONG_SERVER);
            ClearRedirect();
            break;
        case wspTLSError:
            Log("TKeldEngine::OnTalkHandle => wspTLSError (TLS Error do to wrong cert or wrong datetime)", 5);
            Transition(Disconnecting, DISCONNECTING_BY_TLS_FAILURE);
            Report(DISCONNECTING_BY_TLS_FAILURE, securityText(SECURITY_ROW_TLS_PROBLEM, FLanguage));
            ClearRedirect();
            break;
        default:
            Log("TKeldEngine::OnTalkHandle => unknown error", 5);
            break;
        }
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::OnTalkHandle => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::OnTalkError(void* /*aSender*/, std::int32_t aErrorCode, const std::string& aHost,
                              std::int32_t aPort)
{
    CallbackLock lock(*this);
    if (!lock)
        return;
    try {
        Log("TKeldEngine::OnTalkError from: " + aHost + ":" + std::to_string(aPort) +
                ", ErrorMsg:" + std::to_string(aErrorCode),
            5);
        DumpCurrent();
        const std::int32_t before = FConnectionStatus.load();
        if (before != NotConnected)
            ClearRedirect();
        // The transport hands Windows error numbers (its one mapping, WinErrorNumber): compared
        // by value, never by digits of their text.
        std::int32_t reason = FConnectionError;
        std::string text;
        switch (before) {
        case Connecting:
            if (aErrorCode == WIN_WSAENOTCONN) {
                reason = DISCONNECTING_BY_WRONG_PORT;
                text = ConnectionText(ROW_SERVER_NOT_REACHABLE);
            } else {
                reason = DISCONNECTING_BY_UNKNOWN;
            }
            break;
        case Connected:
            if (aErrorCode == WIN_WSAEADDRNOTAVAIL) {
                reason = DISCONNECTING_BY_SUSPENSION;
                text = ConnectionText(ROW_AFTER_SUSPENSION);
            } else if (aErrorCode == WIN_WSAENOTCONN) {
                reason = DISCONNECTING_BY_SERVER;
                text = ConnectionText(ROW_DISCONNECTED_BY_SERVER);
            } else if (aErrorCode == WIN_WSAECONNRESET) {
                reason = DISCONNECTING_BY_NETWORK_FAILURE;
                text = ConnectionText(ROW_NETWORK_FAILURE);
            } else {
                reason = DISCONNECTING_BY_UNKNOWN;
            }
            break;
        case Disconnecting:
            reason = DISCONNECTING_BY_UNKNOWN;
            break;
        default:
            break;
        }
        FConnectionStatus.exchange(NotConnected);
        FConnectionError = reason;
        DumpNew();
        if (before != NotConnected)
            Report(reason, text);
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::OnTalkError => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::OnTalkDisconnect(void* /*aSender*/, const std::string& aHost, std::int32_t aPort,
                                   std::int32_t /*aChannelId*/)
{
    CallbackLock lock(*this);
    if (!lock)
        return;
    try {
        Log("TKeldEngine::OnTalkDisconnect from: " + aHost + ":" + std::to_string(aPort), 3);
        DumpCurrent();
        const std::int32_t before = FConnectionStatus.load();
        std::string text;
        switch (before) {
        case Connected:
            FConnectionError = DISCONNECTING_BY_SERVER;
            text = ConnectionText(ROW_DISCONNECTED_BY_SERVER);
            break;
        case Connecting:
            if (FCommMode == 1 && FUseProxy) {
                FConnectionError = DISCONNECTING_BY_PROXY_ERROR;
                text = ConnectionText(ROW_PROXY_CANNOT_CONNECT);
            } else {
                FConnectionError = DISCONNECTING_BY_WRONG_PORT;
                text = ConnectionText(ROW_SERVER_NOT_REACHABLE);
            }
            break;
        default:
            break;
        }
        // A refused TLS handshake was reported with its reason as it happened; the disconnect
        // that follows it is the same failure.
        const bool reportedTlsFailure =
            before == Disconnecting && FConnectionError == DISCONNECTING_BY_TLS_FAILURE;
        FConnectionStatus.exchange(NotConnected);
        DumpNew();
        if (before != NotConnected && !FRedirectPending.load() && !reportedTlsFailure)
            Report(FConnectionError, text);
        OnTalkCleanupBeforeEnd();
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::OnTalkDisconnect => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::OnTalkPingFailed(void* /*aSender*/, const std::string& aHost, std::int32_t aPort,
                                   std::int32_t /*aChannelId*/)
{
    CallbackLock lock(*this);
    if (!lock)
        return;
    try {
        Log("TKeldEngine::OnTalkPingFailed from: " + aHost + ":" + std::to_string(aPort) +
                ", logoff the interface",
            4);
        DumpCurrent();
        FConnectionStatus.exchange(Disconnecting);
        FConnectionError = FConnectionError == 0 ? DISCONNECTING_BY_PING_FAILED : DISCONNECTING_BY_UNKNOWN;
        DumpNew();
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::OnTalkPingFailed => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::OnTalkCleanupBeforeEnd()
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::OnTalkCleanupBeforeEnd");
        // No synchronisation reply comes over an ended connection: held chats go out now.
        DeliverDelayedChats("the connection ended");
        if (FRedirectPending.load()) {
            FConnectionStatus.exchange(NotConnected);
            StartRedirectSignIn();
        } else if (FConnectionStatus.load() != Connected) {
            FRedirectCookie.clear();
            FCookie.clear();
            FStorTmpPass.clear();
        }
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::OnTalkCleanupBeforeEnd => raised: ") + e.what(), 6);
    }
}

// The sign-in to the redirect's server replaces the session whose I/O thread is running this
// callback; that thread cannot join itself, so the sign-in goes to a thread of its own.
void TKeldEngine::StartRedirectSignIn()
{
    // One sign-in per redirect, however many ends of the old session are reported.
    if (FDestroying || FRedirectSignInScheduled)
        return;
    FRedirectSignInScheduled = true;
    if (FRedirectThread.joinable()) {
        // The previous redirect's sign-in ended before this session could exist.
        FRedirectThread.join();
    }
    FRedirectThread = std::thread([this] {
        std::lock_guard lock(FEngineMutex);
        FRedirectSignInScheduled = false;
        if (!FDestroying)
            SendAuthReqMessage();
    });
}

// A stopped transport session closes its channel and ends its supervision tick, so no
// disconnect event follows the stop that a REDIRECT makes. The engine therefore ends that
// session itself exactly as the disconnect would: status 0 with reason 1, not reported (a
// redirect is pending), then the cleanup's sign-in to the new server. Should the transport
// still report the disconnect, it finds the status 0 and the sign-in already under way.
void TKeldEngine::FinishRedirectedSession()
{
    std::lock_guard lock(FEngineMutex);
    if (!FRedirectPending.load())
        return;
    Transition(NotConnected, DISCONNECTING_BY_SERVER);
    OnTalkCleanupBeforeEnd();
}

void TKeldEngine::JoinRedirectThread()
{
    std::thread thread;
    {
        std::lock_guard lock(FEngineMutex);
        thread = std::move(FRedirectThread);
    }
    if (thread.joinable())
        thread.join();
}

void TKeldEngine::SendQuitMessage()
{
    std::lock_guard lock(FEngineMutex);
    try {
        DumpCurrent();
        const std::int32_t before = FConnectionStatus.load();
        LogTrace("User disconnecting");
        if (FTalk)
            FTalk->Stop();
        ReInit();
        DumpNew();
        if (before != NotConnected)
            Report(DISCONNECTING_BY_USER, std::string());
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendQuitMessage => raised: ") + e.what(), 5);
    }
}
