#pragma once
// The transport session: one connection to the KELD server. It resolves the server (or takes a
// numeric address as it is), connects directly, to the tunnel port with a marker byte, or through
// an HTTP CONNECT proxy, runs the TLS client handshake when it has TLS settings, hands the socket
// and the first packet to the framed channel, drives the channel's 500 ms supervision tick, relays
// the channel's events to its owner and reconnects when the channel asks for it.
//
// Threading: the session owns no thread. Every completion handler, the tick, every channel event
// and every callback to the owner run on the one thread that runs the owner's io_context. Send
// and Stop are called on the owner's thread; while the channel is not CLOSED, Send only queues
// on the channel (whose queue has its own lock); while it is CLOSED nothing is pending on the
// socket, resolver or endpoint, and Send sets them up before the first asynchronous step. The
// owner stops the io_context and joins its thread before it deletes the session.
#include "base/TwspSSLConfig.h"
#include "transport/TwspChan.h"
#include "transport/TwspPackets.h"
#include "transport/TwspProxy.h"
#include "transport/TwspSocket.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

class TwspTalk
{
public:
    static constexpr int TickMs = 500;

    // aSettings null: plain TCP.
    TwspTalk(asio::io_context& aIoContext, const TwspSSLConfig* aSettings);
    TwspTalk(const TwspTalk&) = delete;
    TwspTalk& operator=(const TwspTalk&) = delete;
    virtual ~TwspTalk();

    // Queues the packet, or (channel CLOSED) starts a connection attempt that carries it.
    // 0, or the channel's refusal (-2, -3) when it queued nothing, or -1 after a failure
    // caught here. With aMayConnect false the packet only joins a session that is up (or
    // resuming): while the channel is CLOSED it is refused with -2 and nothing is started, so
    // that a packet meant for a signed-in session never opens a connection of its own.
    std::int32_t Send(const TwspServerAddress& aAddress, const TwspTXPacket& aPacket,
                      bool aMayConnect = true);
    // Ends supervision and asks the channel to close.
    void Stop();

    void SetConnectionMode(std::int32_t aMode) { connectionMode = aMode; }
    void SetTunnelMarker(std::uint8_t aMarker) { tunnelMarker = aMarker; }
    void SetProxyHost(const std::string& aHost) { proxyHost = aHost; }
    void SetProxyPort(std::int32_t aPort) { proxyPort = aPort; }
    void SetProxyUser(const std::string& aUser) { proxyUser = aUser; }
    void SetProxyPassword(const std::string& aPassword) { proxyPassword = aPassword; }
    void SetTunnelPort(std::int32_t aPort) { tunnelPort = aPort; }
    // On by default: the server's certificate must name the host as configured (before it is
    // resolved). Off for servers whose certificates do not name their host; every TLS attempt
    // made with it off logs a warning. Chain verification stays on either way.
    void SetVerifyHostName(bool aOn) { verifyHostName = aOn; }
    // The name the server's certificate must carry when the caller resolved the configured name
    // itself and hands the address to Send; empty (the default): the host given to Send.
    void SetCertificateHostName(const std::string& aName) { certificateHostName = aName; }

    TwspChan& Channel() { return channel; }

    std::function<void(void* aSender, TwspChan* aChannel, int aElapsedMs, TwspCommHand aEvent)> FOnTalkHandle;
    std::function<void(const TwspRXPacket&)> FOnTalkReceive;
    std::function<void(void* aSender, const std::string& aPeerAddress, int aPeerPort, int aChannelId)>
        FOnTalkDisconnect;
    std::function<void(void* aSender, const std::string& aPeerAddress, int aPeerPort, int aChannelId)>
        FOnTalkConnect;
    std::function<void(void* aSender, int aErrorCode, const std::string& aPeerAddress, int aPeerPort)>
        FOnTalkError;
    std::function<void(void* aSender, const std::string& aPeerAddress, int aPeerPort, int aChannelId)>
        FOnTalkPingFailed;
    std::function<void(void* aSender, const std::string& aText, int aLevel)> FOnTalkLog;
    // The server acknowledged the packet the owner sent with this id (TwspTXPacket::id).
    std::function<void(void* aSender, std::uint64_t aId)> FOnTalkDelivered;

private:
    void Async_Resolve(const std::error_code& aError, const asio::ip::tcp::resolver::results_type& aResults,
                       const TwspTXPacket& aPacket);
    void Async_Connect(std::uint32_t aGeneration, const std::error_code& aError, const TwspTXPacket& aPacket);
    void Async_Handshake(std::uint32_t aGeneration, const std::error_code& aError,
                         const TwspTXPacket& aPacket);
    // False (and logged) for the completion of an attempt on a connection since abandoned.
    bool IsCurrent(std::uint32_t aGeneration, const char* aSource);
    void Async_Reconnect(const std::error_code& aError);
    void PrepareStream(const TwspTXPacket& aPacket);
    void StartOperation(const TwspTXPacket& aPacket);
    void ProxyOnResult(int aCode, const std::string& aText, const TwspTXPacket& aPacket);
    void ThrTimTimer(const std::error_code& aError);
    void ArmTick();
    void CreateProxy(const std::string& aDestinationHost, const TwspTXPacket& aPacket);
    void ConnectTo(const asio::ip::tcp::endpoint& aEndpoint, const TwspTXPacket& aPacket);
    bool WriteTunnelMarker();
    void ApplyHostCheck();

    void OnChanReceive(TwspChan* aChannel, const TwspRXPacket& aPacket);
    void OnChanSockHND(TwspChan* aChannel, int aElapsedMs, TwspCommHand aEvent);
    void OnChanPingFailed(TwspChan* aChannel, const std::string& aAddress, int aPort, int aId);
    void OnChanSendError(TwspChan* aChannel, int aErrorCode, const std::string& aAddress, int aPort);
    void OnChanDisconnect(TwspChan* aChannel, const std::string& aAddress, int aPort, int aId);
    void OnChanLog(const std::string& aSource, const std::string& aText, int aLevel);
    void OnChanReconnect();

    void Log(const char* aSource, const std::string& aText, int aLevel);
    void RaiseError();

    TwspChan channel;
    TwspSocket socketHolder;
    asio::steady_timer tickTimer;
    std::unique_ptr<TwspProxy> proxy;
    asio::ip::tcp::resolver resolver;
    asio::ip::tcp::endpoint endpoint;
    bool useTls;
    std::int32_t proxyPort = 3128;
    std::string proxyHost;
    std::string proxyUser;
    std::string proxyPassword; // secret: never logged
    std::int32_t connectionMode = 0;
    std::uint8_t tunnelMarker = 0;
    std::int32_t tunnelPort = 443;
    bool startedOnce = false;
    bool verifyHostName = true;
    // The server's host as configured, for the certificate's name check.
    std::string serverHost;
    std::string certificateHostName;
};
