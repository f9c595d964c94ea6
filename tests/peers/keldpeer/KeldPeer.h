#pragma once
// keldpeer: the loopback stand-in for the KELD server's transport.
//
// It listens on 127.0.0.1 only, on ephemeral ports: a plain TCP listener, a TLS listener
// (TLS 1.2 and/or 1.3, a test CA, optionally asking for the client's certificate) and a tunnel
// listener that reads one marker byte before the TLS handshake. On every connection it speaks
// the transport frame protocol: it acknowledges every frame but acknowledgements, sends the
// 32-byte token ping, numbers its message frames after the token, compresses what the protocol
// compresses, and can be scripted from a test to send restarts, disconnects, duplicates,
// resets and writes split into small pieces.
//
// Threading: the peer runs its own io_context on one thread of its own. Every public call may
// be made from any thread; sends are queued in call order and written by that thread.
#include "PeerFrame.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keldpeer {

using namespace std::chrono_literals;

class KeldPeer;

inline constexpr const char* kKeepAlivePayload = "keep-alive";

// A frame as the peer received it, with its payload inflated.
struct ReceivedFrame
{
    Frame frame;
    std::string payload; // inflated when compressed; empty when it does not inflate
    bool inflated = true;
    bool duplicate = false; // dropped by the duplicate rule (acknowledged, never handled)
};

// What the peer does with a new connection.
enum class NewConnections
{
    Accept,
    Refuse, // accepted and reset at once
    Stall,  // accepted and left alone: no handshake, no token, nothing read
};

struct PeerOptions
{
    // TLS listener and tunnel listener; without a certificate only the plain listener runs.
    std::string certificateFile;
    std::string privateKeyFile;
    std::string caFile; // verifies client certificates
    bool requestClientCertificate = false;
    int tlsVersions = 4; // 2: TLS 1.2 only, 3: TLS 1.3 only, 4: both
    std::uint8_t tunnelMarker = 0x5A;
    // Send the token ping as soon as a connection is up (after the TLS handshake).
    bool sendTokenOnConnect = true;
    std::string token = std::string("0123456789abcdef0123456789ABCDEF");
    // Keeps an idle session alive as the server does: a ping (payload kKeepAlivePayload, never
    // the 32-byte token) every interval after the token, so the client's receive watchdog (one
    // and a half ping intervals of silence) never fires. 0: no pings after the token.
    std::chrono::milliseconds keepAliveInterval{0};
    bool autoAck = true;
    bool compress = true;
    // Answer every message frame with a message carrying the same payload.
    bool echoMessages = false;
    // Write every frame in pieces of this many bytes (0: whole), pausing between pieces.
    std::size_t splitWriteSize = 0;
    std::chrono::milliseconds splitWriteDelay = 2ms;
    // Send a restart frame when a client resumes a session on a new connection (as the server
    // does), so that it sends the head of its queue again.
    bool restartOnResume = false;
    // Every n-th message frame of a session (0: none) is handled but not acknowledged: a restart
    // frame goes out instead, and the client sends the frame again.
    std::size_t restartEveryMessages = 0;
    // sendToSession delivers as the server does: one message frame of a session in flight at a
    // time, the next after its acknowledgement, kept while the client is away and sent again
    // (the same frame) when it resumes the session.
    bool sessionDelivery = false;
};

class PeerConnection : public std::enable_shared_from_this<PeerConnection>
{
public:
    enum class Kind
    {
        Plain,
        Tls,
        Tunnel
    };
    struct Impl;

    explicit PeerConnection(std::unique_ptr<Impl> impl);
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    Kind kind() const;

    // Frames built by this peer: messages carry the peer's sequence bits once it has sent the
    // token ping (the counter belongs to the session and survives reconnections).
    std::string buildMessage(const std::string& payload, std::int32_t type = kMessage,
                             std::uint32_t lowFlags = 0);
    std::string buildMessageWithSequence(const std::string& payload, unsigned sequence);
    std::string buildControl(std::int32_t type, const std::string& payload = {});

    void sendRaw(const std::string& bytes);
    void sendToken(); // the peer's token, as a 32-byte ping
    void sendPing(const std::string& payload);
    void sendMessage(const std::string& payload, std::int32_t type = kMessage, std::uint32_t lowFlags = 0);
    void resendLastMessage(); // the same bytes again: a duplicate
    void sendRestart();
    void sendDisconnect();

    void setAutoAck(bool on);
    void setSplitWrites(std::size_t pieceSize);
    void reset(); // abortive close: the client sees a connection reset
    // Stop and resume reading from the client (its writes block once the buffers are full).
    void setReading(bool on);
    // Reading is stopped: the read under way when setReading(false) came has completed, and
    // nothing after it has been read.
    bool readingParked() const;
    // Reset the connection as soon as this many bytes have arrived in all (0: never).
    void resetAfterReceiving(std::size_t bytes);
    void close(); // orderly shutdown and close

    std::vector<ReceivedFrame> received() const;
    // The first received frame at or after index `from` that matches; nothing on timeout.
    std::optional<ReceivedFrame> waitForFrame(const std::function<bool(const ReceivedFrame&)>& match,
                                              std::chrono::milliseconds timeout = 5s, std::size_t from = 0);
    std::optional<ReceivedFrame> waitForType(std::int32_t type, std::chrono::milliseconds timeout = 5s,
                                             std::size_t from = 0);
    bool waitClosed(std::chrono::milliseconds timeout = 5s);
    bool isClosed() const;
    std::size_t receivedBytes() const;
    // Subject of the client's certificate when one was asked for and given.
    std::string clientCertificateSubject() const;
    // The session this connection belongs to: 0 for the first one the peer saw, and the number
    // of the resumed session once the client answered with an earlier connection's token.
    std::size_t session() const;

    // The peer's own state of the connection, used by its thread only.
    std::unique_ptr<Impl> impl_;
};

class KeldPeer
{
public:
    explicit KeldPeer(PeerOptions options = {});
    ~KeldPeer();
    KeldPeer(const KeldPeer&) = delete;
    KeldPeer& operator=(const KeldPeer&) = delete;

    std::uint16_t plainPort() const;
    std::uint16_t tlsPort() const;    // 0 without a certificate
    std::uint16_t tunnelPort() const; // 0 without a certificate

    // Called on the peer's thread for every accepted message frame (after its acknowledgement).
    void setMessageHandler(std::function<void(PeerConnection&, const ReceivedFrame&)> handler);

    std::shared_ptr<PeerConnection> waitForConnection(std::size_t index = 0,
                                                      std::chrono::milliseconds timeout = 5s);
    std::size_t connectionCount() const;
    // Tunnel connections refused for a wrong marker byte, and failed TLS handshakes.
    std::size_t refusedTunnels() const;
    std::size_t failedHandshakes() const;
    std::string lastHandshakeError() const;

    // Fault switches, for the connections that come next (and acknowledgements at once).
    void setNewConnections(NewConnections aMode);
    void setAcknowledging(bool aOn);
    // Connections refused while setNewConnections(Refuse) was on.
    std::size_t refusedConnections() const;
    // Connections taken and left alone while setNewConnections(Stall) was on.
    std::size_t stalledConnections() const;
    // Message frames dropped by the duplicate rule, over all sessions.
    std::size_t duplicatesDropped() const;
    // The newest connection of a session that is still open (null when none is).
    std::shared_ptr<PeerConnection> sessionConnection(std::size_t session) const;
    // A message frame for a session: with sessionDelivery queued and delivered as described
    // there, otherwise sent at once on the session's open connection (dropped without one).
    void sendToSession(std::size_t session, const std::string& payload);

    void stop();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace keldpeer
