#pragma once
// keldserver: the KELD message layer of the loopback test server. It runs on keldpeer (which
// keeps its own transport frame layer) and reads and writes KELD frames itself: on a TLS or
// tunnel connection the transport payload is the frame, on a plain connection it is the frame
// enciphered by the password mechanism as hexadecimal text. Bodies are read and written with
// the catalogue's classes.
//
// A test scripts it: a reply per message type (the default answers a sign-in with an accepted
// reply), pushes of any message, delays, dropped types, disconnects, resets and redirects, on
// as many instances as it likes (each on its own ephemeral ports). Every received message is
// kept, in arrival order, for assertions.
//
// Threading: the replies run on the peer's thread; every public call may be made from any
// thread. Delayed sends are written by a thread of the server's own.
#include "KeldPeer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace keldserver {

using namespace std::chrono_literals;

// A KELD message as the server received it.
struct KeldMessage
{
    std::size_t connection = 0; // index of the connection at the peer
    std::size_t session = 0;    // the client's transport session, across its connections
    bool plain = false;         // arrived on a plain TCP connection (enciphered hex text)
    int version = 0;
    int code = -1;
    std::string body;
    std::string payload; // the transport payload as received
};

// A message to send: a KELD type code and its body.
struct Outgoing
{
    int code = 0;
    std::string body;
};

class KeldServer
{
public:
    using Reply = std::function<std::vector<Outgoing>(const KeldMessage&)>;

    explicit KeldServer(keldpeer::PeerOptions options = {});
    ~KeldServer();
    KeldServer(const KeldServer&) = delete;
    KeldServer& operator=(const KeldServer&) = delete;

    keldpeer::KeldPeer& peer() { return *peer_; }
    std::uint16_t plainPort() const { return peer_->plainPort(); }
    std::uint16_t tlsPort() const { return peer_->tlsPort(); }
    std::uint16_t tunnelPort() const { return peer_->tunnelPort(); }

    // The answer to every message of that type (an empty answer: nothing is sent back).
    void onMessage(int code, Reply reply);
    // Answers are sent this long after the message arrived.
    void setReplyDelay(std::chrono::milliseconds delay);
    // Messages of that type are kept but never answered.
    void dropType(int code);

    void push(std::size_t connection, int code, const std::string& body);
    // To a client's session, on whichever connection it has now (see keldpeer's
    // sessionDelivery for what happens while it has none).
    void pushToSession(std::size_t session, int code, const std::string& body);
    // Any transport payload, such as a frame of the wrong version.
    void pushPayload(std::size_t connection, const std::string& payload);
    void redirect(std::size_t connection, const std::string& host, int port, const std::string& cookie);
    void disconnect(std::size_t connection); // the transport's disconnect frame
    void reset(std::size_t connection);      // an abortive close

    std::vector<KeldMessage> received() const;
    std::optional<KeldMessage> waitFor(int code, std::chrono::milliseconds timeout = 5s,
                                       std::size_t from = 0);
    std::size_t count(int code) const;

    // A KELD frame's bytes, and the payload of one for a connection of that kind.
    static std::string frame(int code, const std::string& body, int version = 3);
    std::string payloadFor(std::size_t connection, const std::string& frameBytes);

    // The body of a sign-in reply.
    static std::string authReplyBody(int result, int dbId, const std::string& cookie,
                                     const std::string& name = {});

    void stop();

private:
    void handle(keldpeer::PeerConnection& connection, const keldpeer::ReceivedFrame& frame);
    std::size_t indexOf(const keldpeer::PeerConnection& connection);
    void send(std::size_t connection, const std::vector<Outgoing>& messages, std::chrono::milliseconds delay);
    void runTimer();

    bool sessionPlain(std::size_t session) const
    {
        std::lock_guard lock(mutex_);
        auto it = sessionPlain_.find(session);
        return it != sessionPlain_.end() && it->second;
    }

    keldpeer::PeerOptions peerOptions_;
    std::unique_ptr<keldpeer::KeldPeer> peer_;
    std::map<std::size_t, bool> sessionPlain_; // under mutex_
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<KeldMessage> received_;
    std::map<int, Reply> replies_;
    std::set<int> dropped_;
    std::chrono::milliseconds delay_{0};

    struct Timed
    {
        std::chrono::steady_clock::time_point at;
        std::size_t connection;
        std::string payload;
    };
    std::vector<Timed> timed_;
    bool stopping_ = false;
    std::thread timer_;
};

} // namespace keldserver
