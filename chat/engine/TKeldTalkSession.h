#pragma once
// The transport session as the engine drives it: one object per connection to the KELD server,
// created by TKeldEngine::TalkInitialize on the engine's I/O context and deleted only after that
// context has stopped and its thread has been joined.
//
// The engine binds the seven callbacks right after creation; the session raises them on the
// I/O thread (and FOnTalkHandle with wspTLSError also from inside Send when its TLS set-up
// failed). The production session is the secure transport's TwspTalk behind
// TKeldTwspTalkSession; tests may hand the engine another factory.
#include "transport/TwspPackets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace asio {
class io_context;
}
class TwspChan;
struct TwspSSLConfig;

// Host and port of the KELD server, handed with every Send: the transport's own record.
using TKeldServerAddress = TwspServerAddress;

class TKeldTalkSession
{
public:
    virtual ~TKeldTalkSession() = default;

    // 0 when the packet was queued or an attempt that carries it was started; negative on failure.
    // With aMayConnect false the packet belongs to the session that is up (or resuming) and
    // is refused rather than starting a connection of its own.
    virtual std::int32_t Send(const TKeldServerAddress& aAddress, const TwspTXPacket& aPacket,
                              bool aMayConnect) = 0;
    virtual void Stop() = 0;

    // Take effect at the next connection attempt.
    virtual void SetConnectionMode(std::int32_t aMode) = 0; // 0 direct, 1 tunnel, 2 proxy
    virtual void SetTunnelMarker(std::uint8_t aMarker) = 0;
    virtual void SetTunnelPort(std::int32_t aPort) = 0;
    virtual void SetProxyHost(const std::string& aHost) = 0;
    virtual void SetProxyPort(std::int32_t aPort) = 0;
    virtual void SetProxyUser(const std::string& aUser) = 0;
    virtual void SetProxyPassword(const std::string& aPassword) = 0;
    // The host name as configured, before the engine resolved it: the server's certificate must
    // name it.
    virtual void SetCertificateHostName(const std::string& /*aName*/) {}

    std::function<void(void* aSender, TwspChan* aChannel, int aElapsedMs, TwspCommHand aEvent)> FOnTalkHandle;
    std::function<void(const TwspRXPacket& aPacket)> FOnTalkReceive;
    std::function<void(void* aSender, const std::string& aHost, int aPort, int aChannelId)> FOnTalkDisconnect;
    std::function<void(void* aSender, const std::string& aHost, int aPort, int aChannelId)> FOnTalkConnect;
    std::function<void(void* aSender, int aErrorCode, const std::string& aHost, int aPort)> FOnTalkError;
    std::function<void(void* aSender, const std::string& aHost, int aPort, int aChannelId)> FOnTalkPingFailed;
    std::function<void(void* aSender, const std::string& aLine, int aLevel)> FOnTalkLog;
    // The server acknowledged the packet sent with this id (TwspTXPacket::id); raised on the I/O
    // thread.
    std::function<void(void* aSender, std::uint64_t aId)> FOnTalkDelivered;
};

// Creates the session of one connection: TLS with the settings, plain TCP without them.
using TKeldTalkFactory = std::function<std::unique_ptr<TKeldTalkSession>(asio::io_context& aIoContext,
                                                                         const TwspSSLConfig* aSettings)>;
