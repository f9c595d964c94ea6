// The engine's default transport session: the secure transport's TwspTalk, its callbacks
// relayed to the ones the engine binds.
#include "engine/TKeldEngineIo.h"
#include "transport/TwspTalk.h"

namespace {

// Adapts a TwspTalk held by value to the interface the engine drives. Requests go down by plain
// forwarding: the overrides hand their arguments on unchanged, and the result of Send comes back
// as it is. Events come up through lambdas that the constructor stores in the member; they hold
// this session's address, so the object must stay where it was built for as long as the member can
// raise an event. The factory at the end hands the session out behind a unique_ptr, whose moves
// leave the object itself in place.
class TKeldTwspTalkSession : public TKeldTalkSession
{
public:
    // The settings pointer is passed on as it comes; a null one stands for plain TCP by the
    // contract of TKeldTalkFactory.
    TKeldTwspTalkSession(asio::io_context& aIoContext, const TwspSSLConfig* aSettings)
        : FTalk(aIoContext, aSettings)
    {
        // Each relay reads the engine's callback when the event comes, so binding order does not
        // matter; the sender the engine sees is this session.
        FTalk.FOnTalkHandle = [this](void*, TwspChan* c, int ms, TwspCommHand ev) {
            // Calling an empty std::function throws, so an event the engine has not bound is
            // dropped here instead.
            if (FOnTalkHandle)
                FOnTalkHandle(this, c, ms, ev);
        };
        FTalk.FOnTalkReceive = [this](const TwspRXPacket& p) {
            if (FOnTalkReceive)
                FOnTalkReceive(p);
        };
        FTalk.FOnTalkDisconnect = [this](void*, const std::string& h, int p, int id) {
            if (FOnTalkDisconnect)
                FOnTalkDisconnect(this, h, p, id);
        };
        FTalk.FOnTalkConnect = [this](void*, const std::string& h, int p, int id) {
            if (FOnTalkConnect)
                FOnTalkConnect(this, h, p, id);
        };
        FTalk.FOnTalkError = [this](void*, int code, const std::string& h, int p) {
            if (FOnTalkError)
                FOnTalkError(this, code, h, p);
        };
        FTalk.FOnTalkPingFailed = [this](void*, const std::string& h, int p, int id) {
            if (FOnTalkPingFailed)
                FOnTalkPingFailed(this, h, p, id);
        };
        FTalk.FOnTalkLog = [this](void*, const std::string& line, int level) {
            if (FOnTalkLog)
                FOnTalkLog(this, line, level);
        };
        FTalk.FOnTalkDelivered = [this](void*, std::uint64_t id) {
            if (FOnTalkDelivered)
                FOnTalkDelivered(this, id);
        };
    }

    std::int32_t Send(const TKeldServerAddress& aAddress, const TwspTXPacket& aPacket,
                      bool aMayConnect) override
    {
        return FTalk.Send(aAddress, aPacket, aMayConnect);
    }
    void Stop() override { FTalk.Stop(); }
    void SetConnectionMode(std::int32_t aMode) override { FTalk.SetConnectionMode(aMode); }
    void SetTunnelMarker(std::uint8_t aMarker) override { FTalk.SetTunnelMarker(aMarker); }
    void SetTunnelPort(std::int32_t aPort) override { FTalk.SetTunnelPort(aPort); }
    void SetProxyHost(const std::string& aHost) override { FTalk.SetProxyHost(aHost); }
    void SetProxyPort(std::int32_t aPort) override { FTalk.SetProxyPort(aPort); }
    void SetProxyUser(const std::string& aUser) override { FTalk.SetProxyUser(aUser); }
    void SetProxyPassword(const std::string& aPassword) override { FTalk.SetProxyPassword(aPassword); }
    void SetCertificateHostName(const std::string& aName) override { FTalk.SetCertificateHostName(aName); }

private:
    // As a member of the derived class it is destroyed before the callbacks of the base class, so
    // the relays stored in it go before the functions they read.
    TwspTalk FTalk;
};

} // namespace

TKeldTalkFactory keldDefaultTalkFactory()
{
    // Captures nothing, so the factory can be copied and called repeatedly; each call makes a new
    // session that the caller owns.
    return [](asio::io_context& aIoContext,
              const TwspSSLConfig* aSettings) -> std::unique_ptr<TKeldTalkSession> {
        return std::make_unique<TKeldTwspTalkSession>(aIoContext, aSettings);
    };
}
