#include "transport/TwspTalk.h"

#include "transport/TwspErrorLine.h"
#include "win32/WinErrors.h"
#include "win32/WinTick.h"

#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/ip/address.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/stream_base.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <iostream>

namespace {

bool isAborted(const std::error_code& aError)
{
    return WinErrorNumber(aError) == WIN_ERROR_OPERATION_ABORTED;
}

// A numeric address, tried as IPv6 first and then as IPv4.
bool numericAddress(const std::string& aHost, asio::ip::address& aAddress)
{
    std::error_code error;
    const auto v6 = asio::ip::make_address_v6(aHost, error);
    if (!error) {
        aAddress = v6;
        return true;
    }
    const auto v4 = asio::ip::make_address_v4(aHost, error);
    if (!error) {
        aAddress = v4;
        return true;
    }
    return false;
}

// Why the server's certificate was refused, or OpenSSL's reason for another TLS failure.
std::string tlsFailureText(TwspSocket& aSocket)
{
    try {
        const long result = SSL_get_verify_result(aSocket.GetSSL().native_handle());
        if (result != X509_V_OK)
            return X509_verify_cert_error_string(result);
    } catch (const std::string&) {
    }
    return "the TLS negotiation failed";
}

} // namespace

TwspTalk::TwspTalk(asio::io_context& aIoContext, const TwspSSLConfig* aSettings)
    : channel(aIoContext, false), socketHolder(aIoContext, aSettings), tickTimer(aIoContext),
      resolver(aIoContext), useTls(aSettings != nullptr)
{
    channel.useTls = useTls;
    channel.FOnReceive = [this](TwspChan* aChannel, TwspRXPacket aPacket) {
        OnChanReceive(aChannel, aPacket);
    };
    channel.FOnSockHND = [this](TwspChan* aChannel, int aElapsedMs, TwspCommHand aEvent, TwspHNDPacket,
                                std::string, int, int) { OnChanSockHND(aChannel, aElapsedMs, aEvent); };
    channel.FOnPingFailed = [this](TwspChan* aChannel, std::string aAddress, int aPort, int aId) {
        OnChanPingFailed(aChannel, aAddress, aPort, aId);
    };
    channel.FOnSendError = [this](TwspChan* aChannel, int aCode, std::string aAddress, int aPort) {
        OnChanSendError(aChannel, aCode, aAddress, aPort);
    };
    channel.FOnDisconnect = [this](TwspChan* aChannel, std::string aAddress, int aPort, int aId) {
        OnChanDisconnect(aChannel, aAddress, aPort, aId);
    };
    channel.FOnLog = [this](const std::string& aSource, const std::string& aText, int aLevel) {
        OnChanLog(aSource, aText, aLevel);
    };
    channel.FOnReconnect = [this] { OnChanReconnect(); };
    channel.FOnDelivered = [this](TwspChan*, std::uint64_t aId) {
        if (FOnTalkDelivered)
            FOnTalkDelivered(this, aId);
    };
    channel.SetSendPings(false);
    channel.SetCompression(true);
    channel.SetSocketClosed(true);
}

TwspTalk::~TwspTalk()
{
    FOnTalkHandle = nullptr;
    FOnTalkReceive = nullptr;
    FOnTalkDisconnect = nullptr;
    FOnTalkConnect = nullptr;
    FOnTalkError = nullptr;
    FOnTalkPingFailed = nullptr;
    FOnTalkLog = nullptr;
    FOnTalkDelivered = nullptr;
    proxy.reset();
    if (channel.GetState() != CLOSED)
        tickTimer.cancel();
    try {
        auto& tcp = socketHolder.GetSocket();
        if (tcp.is_open()) {
            std::error_code ignored;
            tcp.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            tcp.cancel(ignored);
            tcp.close(ignored);
        }
    } catch (...) {
        std::cerr << "Unknown error in ~TwspTalk" << std::endl;
    }
    // The channel refers to the socket holder only; it does not own it.
    channel.FOnReceive = nullptr;
    channel.FOnSockHND = nullptr;
    channel.FOnPingFailed = nullptr;
    channel.FOnSendError = nullptr;
    channel.FOnDisconnect = nullptr;
    channel.FOnLog = nullptr;
    channel.FOnReconnect = nullptr;
    channel.FOnDelivered = nullptr;
    proxyPassword.assign(proxyPassword.size(), '\0');
}

void TwspTalk::Log(const char* aSource, const std::string& aText, int aLevel)
{
    if (FOnTalkLog)
        FOnTalkLog(this, std::string(aSource) + " " + aText, aLevel);
}

void TwspTalk::RaiseError()
{
    if (FOnTalkError)
        FOnTalkError(this, 0, channel.peerAddress, channel.peerPort);
}

// ---- sending and connecting

std::int32_t TwspTalk::Send(const TwspServerAddress& aAddress, const TwspTXPacket& aPacket, bool aMayConnect)
{
    if (channel.GetState() != CLOSED)
        return channel.Send(aPacket, true, false);
    if (!aMayConnect)
        return -2;
    try {
        // A holder whose TLS set-up failed has no socket; renewing it would make a plain socket
        // for a session that expects TLS, so it is left as it is and the failure shows again.
        if (startedOnce && socketHolder.HasSocket())
            socketHolder.Recreate();
        startedOnce = true;

        channel.ArmTimeout(static_cast<std::uint32_t>(aPacket.timeout));
        channel.SetState(CONNECTING);
        channel.SetSocketClosed(false);
        channel.peerAddress = aAddress.host;
        channel.peerPort = aAddress.port;
        serverHost = certificateHostName.empty() ? aAddress.host : certificateHostName;

        // Fails with the holder's text before anything is started when it has no socket.
        socketHolder.GetSocket();
        ArmTick();

        std::string targetHost = aAddress.host;
        std::int32_t targetPort = aAddress.port;
        if (connectionMode == 2) {
            CreateProxy(aAddress.host, aPacket);
            targetHost = proxyHost;
            targetPort = proxyPort;
        } else if (connectionMode == 1) {
            targetPort = tunnelPort;
        }

        asio::ip::address address;
        if (numericAddress(targetHost, address)) {
            endpoint = asio::ip::tcp::endpoint(address, static_cast<unsigned short>(targetPort));
            ConnectTo(endpoint, aPacket);
        } else {
            resolver.async_resolve(targetHost, std::to_string(targetPort),
                                   [this, aPacket](const std::error_code& aError,
                                                   const asio::ip::tcp::resolver::results_type& aResults) {
                                       Async_Resolve(aError, aResults, aPacket);
                                   });
        }
        return 0;
    } catch (const std::string& text) {
        std::cerr << "Error in async_connect: " << text << std::endl;
        tickTimer.cancel();
        channel.SetState(CLOSED);
        channel.SetSocketClosed(true);
        if (FOnTalkHandle)
            FOnTalkHandle(this, nullptr, 0, wspTLSError);
        return -1;
    } catch (const std::exception& e) {
        std::cerr << "Eccezione standard catturata: " << e.what() << std::endl;
        return -1;
    } catch (...) {
        std::cerr << "Unknown error in async_connect" << std::endl;
        return -1;
    }
}

void TwspTalk::CreateProxy(const std::string& aDestinationHost, const TwspTXPacket& aPacket)
{
    proxy.reset();
    proxy =
        std::make_unique<TwspProxy>(&socketHolder, aDestinationHost, tunnelPort, proxyUser, proxyPassword);
    proxy->onResult = [this, aPacket](int aCode, const std::string& aText) {
        ProxyOnResult(aCode, aText, aPacket);
    };
    proxy->onLog = [this](const std::string& aSource, const std::string& aText, int aLevel) {
        OnChanLog(aSource, aText, aLevel);
    };
}

void TwspTalk::ConnectTo(const asio::ip::tcp::endpoint& aEndpoint, const TwspTXPacket& aPacket)
{
    auto& tcp = socketHolder.GetSocket();
    if (!tcp.is_open())
        tcp.open(aEndpoint.protocol());
    tcp.async_connect(aEndpoint,
                      [this, aPacket, generation = socketHolder.Generation(), lease = socketHolder.Lease()](
                          const std::error_code& aError) { Async_Connect(generation, aError, aPacket); });
}

void TwspTalk::ArmTick()
{
    tickTimer.cancel();
    tickTimer.expires_after(std::chrono::milliseconds(TickMs));
    tickTimer.async_wait([this](const std::error_code& aError) { ThrTimTimer(aError); });
}

void TwspTalk::Async_Resolve(const std::error_code& aError,
                             const asio::ip::tcp::resolver::results_type& aResults,
                             const TwspTXPacket& aPacket)
{
    try {
        if (aError) {
            channel.SetState(CLOSED);
            Log("TwspTalk::Async_Resolve()", errorLine(aError), 5);
            OnChanDisconnect(&channel, channel.peerAddress, channel.peerPort, channel.channelId);
            return;
        }
        endpoint = aResults.begin()->endpoint();
        for (const auto& result : aResults)
            Log("TwspTalk::Async_Resolve()", "endpoint : " + result.endpoint().address().to_string(), 1);
        // Only the first resolved address is tried.
        ConnectTo(endpoint, aPacket);
    } catch (const std::exception& e) {
        Log("Twsp::Async_Resolve", std::string("Exception raised") + e.what(), 0);
        RaiseError();
    } catch (const std::string& text) {
        Log("Twsp::Async_Resolve", "Exception raised" + text, 0);
        RaiseError();
    }
}

bool TwspTalk::IsCurrent(std::uint32_t aGeneration, const char* aSource)
{
    if (aGeneration == socketHolder.Generation())
        return true;
    Log(aSource, "Completion of an abandoned connection ignored", 1);
    return false;
}

void TwspTalk::Async_Connect(std::uint32_t aGeneration, const std::error_code& aError,
                             const TwspTXPacket& aPacket)
{
    if (!IsCurrent(aGeneration, "TwspTalk::Async_Connect()"))
        return;
    try {
        if (!aError) {
            Log("TwspTalk::Async_Connect()", "OK", 0);
            if (connectionMode == 2 && proxy)
                proxy->Start();
            else
                PrepareStream(aPacket);
            return;
        }
        Log("TwspTalk::Async_Connect()", errorLine(aError), 5);
        if (channel.GetState() == RECONNECTING) {
            channel.SetState(DELAYED); // the channel's reconnect window asks again
            return;
        }
        channel.SetState(CLOSED);
        if (isAborted(aError))
            return;
        OnChanDisconnect(&channel, channel.peerAddress, channel.peerPort, channel.channelId);
    } catch (const std::exception& e) {
        Log("Twsp::Async_Connect", std::string("Exception raised") + e.what(), 0);
        RaiseError();
    } catch (const std::string& text) {
        Log("Twsp::Async_Connect", "Exception raised" + text, 0);
        RaiseError();
    }
}

bool TwspTalk::WriteTunnelMarker()
{
    auto& tcp = socketHolder.GetSocket();
    const char marker = static_cast<char>(tunnelMarker);
    for (;;) {
        std::error_code error;
        const std::size_t written = tcp.write_some(asio::buffer(&marker, 1), error);
        if (written == 1)
            return true;
        if (error && WinErrorNumber(error) != WIN_WSAEWOULDBLOCK) {
            Log("TwspTalk::PrepareStream()", errorLine(error), 5);
            return false;
        }
    }
}

void TwspTalk::ApplyHostCheck()
{
    SSL* ssl = socketHolder.GetSSL().native_handle();
    if (!verifyHostName) {
        Log("TwspTalk::PrepareStream()",
            "Warning: the server certificate's name is not checked against " + serverHost, 5);
        return;
    }
    asio::ip::address address;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    bool set;
    if (numericAddress(serverHost, address)) {
        set = X509_VERIFY_PARAM_set1_ip_asc(param, serverHost.c_str()) == 1;
    } else {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        set = SSL_set1_host(ssl, serverHost.c_str()) == 1;
    }
    if (!set)
        throw std::runtime_error("the server host name cannot be checked: " + serverHost);
}

void TwspTalk::PrepareStream(const TwspTXPacket& aPacket)
{
    if (connectionMode != 0 && !WriteTunnelMarker()) {
        // Reported like the other failed steps rather than left connecting.
        if (channel.GetState() == RECONNECTING) {
            channel.SetState(DELAYED);
            return;
        }
        channel.SetState(CLOSED);
        OnChanDisconnect(&channel, channel.peerAddress, channel.peerPort, channel.channelId);
        return;
    }
    if (!useTls) {
        StartOperation(aPacket);
        return;
    }
    ApplyHostCheck();
    // No server name indication is sent.
    socketHolder.GetSSL().async_handshake(asio::ssl::stream_base::client,
                                          [this, aPacket, generation = socketHolder.Generation(),
                                           lease = socketHolder.Lease()](const std::error_code& aError) {
                                              Async_Handshake(generation, aError, aPacket);
                                          });
}

void TwspTalk::Async_Handshake(std::uint32_t aGeneration, const std::error_code& aError,
                               const TwspTXPacket& aPacket)
{
    if (!IsCurrent(aGeneration, "TwspTalk::Async_Handshake()"))
        return;
    try {
        if (!aError) {
            StartOperation(aPacket);
            return;
        }
        Log("TwspTalk::Async_Handshake()", errorLine(aError), 5);
        if (channel.GetState() == RECONNECTING) {
            channel.SetState(DELAYED);
            return;
        }
        // A refused certificate or a failed TLS negotiation is not a network outage: the owner
        // hears the TLS failure before the disconnect, so that it can tell the user which.
        if (aError.category() == asio::error::get_ssl_category()) {
            Log("TwspTalk::Async_Handshake()", "TLS failure: " + tlsFailureText(socketHolder), 5);
            if (FOnTalkHandle)
                FOnTalkHandle(this, &channel, 0, wspTLSError);
        }
        OnChanDisconnect(&channel, channel.peerAddress, channel.peerPort, channel.channelId);
    } catch (const std::exception& e) {
        Log("TwspTalk::Async_Handshake", std::string("Exception raised") + e.what(), 0);
        RaiseError();
    } catch (const std::string& text) {
        Log("TwspTalk::Async_Handshake", "Exception raised" + text, 0);
        RaiseError();
    }
}

void TwspTalk::StartOperation(const TwspTXPacket& aPacket)
{
    try {
        const bool restart = aPacket.type == wspFrameNone;
        if (!restart)
            channel.SetState(READY);
        channel.AttachSocket(&socketHolder, false);
        if (!restart)
            channel.Send(aPacket, true, false);
        channel.SetSocketClosed(false);
        if (!restart) {
            channel.ResetPingTimers();
            if (FOnTalkConnect)
                FOnTalkConnect(this, channel.peerAddress, channel.peerPort, channel.channelId);
        }
        channel.StartRead();
    } catch (const std::exception& e) {
        Log("Twsp::StartOperation", std::string("Exception raised") + e.what(), 0);
        RaiseError();
    }
}

void TwspTalk::ProxyOnResult(int aCode, const std::string& aText, const TwspTXPacket& aPacket)
{
    const char* const source = "TwspTalk::ProxyOnResult()";
    try {
        Log(source, "Starting Function", 0);
        static const char* const lines[] = {
            "Proxy Connected",
            "Proxy generic error",
            "AsyncRead read 0bytes, socket might be closed",
            "Asking Network Disconnection",
            "Reconnecting after Failed auth",
            "Asking Network Error",
            "OnRead Error",
            "AsyncRead received Error",
            "SafeSendText Error",
            "Failed to Create Auth message",
            "Exception ",
            "No authentication worked",
        };
        if (aCode < 0 || aCode > 11)
            return;
        Log(source, aCode == 10 ? std::string(lines[10]) + aText : std::string(lines[aCode]), 0);
        if (aCode == 0) {
            PrepareStream(aPacket);
        } else if (aCode == 4) {
            socketHolder.Recreate();
            auto& tcp = socketHolder.GetSocket();
            if (!tcp.is_open())
                tcp.open(endpoint.protocol());
            tcp.async_connect(endpoint, [this](const std::error_code& aError) { Async_Reconnect(aError); });
        } else {
            RaiseError();
        }
    } catch (const std::exception& e) {
        Log("Twsp::ProxyOnResult", std::string("Exception raised") + e.what(), 0);
    } catch (const std::string& text) {
        Log("Twsp::ProxyOnResult", "Exception raised" + text, 0);
    }
}

void TwspTalk::Async_Reconnect(const std::error_code& aError)
{
    try {
        if (!aError) {
            Log("TwspTalk::Async_Reconnect()", "OK", 0);
            if (proxy)
                proxy->Continue();
            return;
        }
        Log("TwspTalk::Async_Reconnect()", errorLine(aError), 5);
        if (channel.GetState() == RECONNECTING) {
            channel.SetState(DELAYED);
            return;
        }
        channel.SetState(CLOSED);
        OnChanDisconnect(&channel, channel.peerAddress, channel.peerPort, channel.channelId);
    } catch (const std::exception& e) {
        Log("Twsp::Async_Reconnect", std::string("Exception raised") + e.what(), 0);
        RaiseError();
    }
}

// ---- restart, tick, stop

void TwspTalk::OnChanReconnect()
{
    try {
        socketHolder.Recreate();
        const TwspTXPacket restart{0, std::string(), wspFrameNone, 0};
        if (connectionMode == 2)
            CreateProxy(channel.peerAddress, restart);
        channel.SetState(RECONNECTING);
        // The endpoint of the last attempt, without resolving again.
        ConnectTo(endpoint, restart);
    } catch (const std::exception& e) {
        Log("Twsp::OnChanReconnect", std::string("Exception raised") + e.what(), 0);
        RaiseError();
    } catch (const std::string& text) {
        Log("Twsp::OnChanReconnect", "Exception raised" + text, 0);
        RaiseError();
    }
}

void TwspTalk::ThrTimTimer(const std::error_code& aError)
{
    if (aError) {
        Log("TwspTalk::ThrTimTimer()", errorLine(aError), 5);
        if (isAborted(aError))
            return;
    } else if (channel.CheckTimeOut(GetTickCount(), true)) {
        return;
    }
    // Each wait ends 500 ms after it is set: ticks do not catch up.
    tickTimer.expires_after(std::chrono::milliseconds(TickMs));
    tickTimer.async_wait([this](const std::error_code& aNext) { ThrTimTimer(aNext); });
}

void TwspTalk::Stop()
{
    // The timer, resolver and channel belong to the I/O thread: run there (at once when called
    // on it).
    asio::dispatch(tickTimer.get_executor(), [this] {
        tickTimer.cancel();
        resolver.cancel();
        channel.Close();
    });
}

// ---- channel events

void TwspTalk::OnChanReceive(TwspChan*, const TwspRXPacket& aPacket)
{
    if (FOnTalkReceive)
        FOnTalkReceive(aPacket);
}

void TwspTalk::OnChanSockHND(TwspChan* aChannel, int aElapsedMs, TwspCommHand aEvent)
{
    // The pending connect or handshake then completes as aborted.
    if (aEvent == wspConnectTIM)
        socketHolder.Cancel();
    if (FOnTalkHandle)
        FOnTalkHandle(this, aChannel, aElapsedMs, aEvent);
}

void TwspTalk::OnChanPingFailed(TwspChan*, const std::string& aAddress, int aPort, int aId)
{
    if (FOnTalkPingFailed)
        FOnTalkPingFailed(this, aAddress, aPort, aId);
}

void TwspTalk::OnChanSendError(TwspChan*, int aErrorCode, const std::string& aAddress, int aPort)
{
    if (FOnTalkError)
        FOnTalkError(this, aErrorCode, aAddress, aPort);
}

void TwspTalk::OnChanDisconnect(TwspChan*, const std::string& aAddress, int aPort, int aId)
{
    tickTimer.cancel();
    channel.SetState(CLOSED);
    if (FOnTalkDisconnect)
        FOnTalkDisconnect(this, aAddress, aPort, aId);
}

void TwspTalk::OnChanLog(const std::string& aSource, const std::string& aText, int aLevel)
{
    if (FOnTalkLog)
        FOnTalkLog(this, aSource + " " + aText, aLevel);
}
