/*
 * Receives transport payloads from the peer, turns each into a KELD message, records it and
 * answers it with the reply registered for its type. A message goes through handle, which looks up
 * the reply, and send, which either writes the answer at once or queues it for the timer thread.
 * Pushes skip the reply table and the reply delay. One mutex guards the received messages, the
 * reply table and the timed queue, and one condition variable wakes both the tests waiting for a
 * message and the timer.
 */
#include "KeldServer.h"

#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"

#include <algorithm>
#include <exception>

namespace keldserver {

KeldServer::KeldServer(keldpeer::PeerOptions options)
{
    PasswordMechanism::Initialise();
    // The KELD layer answers; the transport layer only acknowledges.
    options.echoMessages = false;
    // Copied before the move below, because send and pushToSession consult sessionDelivery for as
    // long as the server lives.
    peerOptions_ = options;
    peer_ = std::make_unique<keldpeer::KeldPeer>(std::move(options));
    // Only a default: onMessage for the same code overwrites this entry.
    replies_[MSGT_KELD_AUTH_REQ] = [](const KeldMessage&) {
        return std::vector<Outgoing>{{MSGT_KELD_AUTH_REPLY, authReplyBody(0, 1, "cookie-1")}};
    };
    peer_->setMessageHandler(
        [this](keldpeer::PeerConnection& c, const keldpeer::ReceivedFrame& f) { handle(c, f); });
    // Started last, when the peer that the timer thread writes to exists.
    timer_ = std::thread([this] { runTimer(); });
}

KeldServer::~KeldServer()
{
    stop();
}

// Ends the timer thread before the peer, since that thread sends through the peer. Delayed
// messages still queued are discarded. A second call, such as the destructor's after an explicit
// stop, finds the timer no longer joinable and skips the join.
void KeldServer::stop()
{
    {
        // Set under the lock so that runTimer cannot check the flag, miss the notification and
        // then wait forever. The lock must be released before the join, as runTimer needs it to
        // leave its loop.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (timer_.joinable())
        timer_.join();
    if (peer_)
        peer_->stop();
}

std::string KeldServer::frame(int code, const std::string& body, int version)
{
    TKeldFrame f;
    f.Version = version;
    f.Type = code;
    f.Body = body;
    return f.Encode();
}

std::string KeldServer::authReplyBody(int result, int dbId, const std::string& cookie,
                                      const std::string& name)
{
    TMessageKELD_AUTH_REPLY reply;
    reply.Result = result;
    reply.DbId = dbId;
    reply.Cookie = cookie;
    reply.NameUNI = name;
    reply.Version = "22082025";
    return reply.Encode();
}

// Finds the connection by address among those the peer lists. Without a match the result is the
// count, one past the last index searched.
std::size_t KeldServer::indexOf(const keldpeer::PeerConnection& connection)
{
    const std::size_t n = peer_->connectionCount();
    for (std::size_t i = 0; i < n; ++i)
        if (peer_->waitForConnection(i, 0ms).get() == &connection)
            return i;
    return n;
}

std::string KeldServer::payloadFor(std::size_t connection, const std::string& frameBytes)
{
    auto c = peer_->waitForConnection(connection, 0ms);
    if (c && c->kind() == keldpeer::PeerConnection::Kind::Plain)
        return PasswordMechanism::EncryptToHex(frameBytes);
    return frameBytes;
}

void KeldServer::handle(keldpeer::PeerConnection& connection, const keldpeer::ReceivedFrame& received)
{
    if (received.frame.type != keldpeer::kMessage || !received.inflated)
        return;
    KeldMessage message;
    message.connection = indexOf(connection);
    message.session = connection.session();
    message.plain = connection.kind() == keldpeer::PeerConnection::Kind::Plain;
    message.payload = received.payload;
    // Fields are filled only once the whole frame has been read, so a failure leaves version 0,
    // code -1 and an empty body beside the raw payload.
    try {
        const std::string bytes =
            message.plain ? PasswordMechanism::Decrypt(received.payload) : received.payload;
        TKeldFrame f(bytes);
        message.version = f.FVersion;
        message.code = f.FType;
        message.body = f.FBody;
    } catch (const std::exception&) {
        // Kept with code -1: a test may look at what did not read as a KELD frame.
    }
    Reply reply;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        // Remembered so that pushToSession can still choose the encoding while the session has no
        // connection.
        sessionPlain_[message.session] = message.plain;
        received_.push_back(message);
        // A dropped type wins over a registered reply, but the message has already been recorded.
        if (!dropped_.count(message.code)) {
            auto it = replies_.find(message.code);
            if (it != replies_.end())
                reply = it->second;
        }
        delay = delay_;
    }
    changed_.notify_all();
    // The reply was copied out and runs without the lock: it may call back into the server, for
    // example pushToSession, which takes the same non-recursive mutex. The message is recorded
    // first, so waitFor can return before its answer is sent.
    if (reply)
        send(message.connection, reply(message), delay);
}

void KeldServer::send(std::size_t connection, const std::vector<Outgoing>& messages,
                      std::chrono::milliseconds delay)
{
    for (const Outgoing& m : messages) {
        const std::string payload = payloadFor(connection, frame(m.code, m.body));
        if (delay.count() == 0 && peerOptions_.sessionDelivery) {
            // Answers go to the session, so that one that meets a reconnection is not lost.
            if (auto c = peer_->waitForConnection(connection, 0ms))
                peer_->sendToSession(c->session(), payload);
            continue;
        }
        if (delay.count() == 0) {
            if (auto c = peer_->waitForConnection(connection, 0ms))
                c->sendMessage(payload);
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // The payload is encoded now and stays bound to this connection index. Messages with
            // equal due times keep their order, because min_element picks the first of equals.
            timed_.push_back({std::chrono::steady_clock::now() + delay, connection, payload});
        }
        changed_.notify_all();
    }
}

// Sleeps until the earliest queued message is due. A notification restarts the loop: while it
// waits for a message due in 500 ms, one queued for 100 ms wakes it and becomes the next target.
void KeldServer::runTimer()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timed_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto next = std::min_element(timed_.begin(), timed_.end(),
                                     [](const Timed& a, const Timed& b) { return a.at < b.at; });
        if (changed_.wait_until(lock, next->at) == std::cv_status::timeout) {
            // Searched again because the lock was released during the wait, and a message queued
            // meanwhile may be earlier or have moved the elements.
            next = std::min_element(timed_.begin(), timed_.end(),
                                    [](const Timed& a, const Timed& b) { return a.at < b.at; });
            if (next == timed_.end() || next->at > std::chrono::steady_clock::now())
                continue;
            Timed t = *next;
            timed_.erase(next);
            // Sends without the lock, from a copy already taken off the queue, so receiving and
            // queueing go on meanwhile.
            lock.unlock();
            if (auto c = peer_->waitForConnection(t.connection, 0ms))
                c->sendMessage(t.payload);
            lock.lock();
        }
    }
}

void KeldServer::onMessage(int code, Reply reply)
{
    std::lock_guard lock(mutex_);
    replies_[code] = std::move(reply);
}

// Applies to messages handled from now on; answers already queued keep their due time.
void KeldServer::setReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void KeldServer::dropType(int code)
{
    std::lock_guard lock(mutex_);
    dropped_.insert(code);
}

void KeldServer::push(std::size_t connection, int code, const std::string& body)
{
    send(connection, {{code, body}}, 0ms);
}

// With no current connection the message is given up unless sessionDelivery is on. In that case
// the encoding follows the session's last received message, and a session that has sent none
// counts as not plain.
void KeldServer::pushToSession(std::size_t session, int code, const std::string& body)
{
    const std::string bytes = frame(code, body);
    auto c = peer_->sessionConnection(session);
    if (!c && !peerOptions_.sessionDelivery)
        return;
    // Every connection of a session is of one kind: the client reconnects the way it connected.
    const bool plain = c ? c->kind() == keldpeer::PeerConnection::Kind::Plain : sessionPlain(session);
    peer_->sendToSession(session, plain ? PasswordMechanism::EncryptToHex(bytes) : bytes);
}

// Sent exactly as given, with neither framing nor enciphering, even on a plain connection.
void KeldServer::pushPayload(std::size_t connection, const std::string& payload)
{
    if (auto c = peer_->waitForConnection(connection, 0ms))
        c->sendMessage(payload);
}

void KeldServer::redirect(std::size_t connection, const std::string& host, int port,
                          const std::string& cookie)
{
    TMessageKELD_REDIRECT r;
    r.SrvHost = host;
    r.SrvPort = port;
    r.Cookie = cookie;
    push(connection, MSGT_KELD_REDIRECT, r.Encode());
}

void KeldServer::disconnect(std::size_t connection)
{
    if (auto c = peer_->waitForConnection(connection, 0ms))
        c->sendDisconnect();
}

void KeldServer::reset(std::size_t connection)
{
    if (auto c = peer_->waitForConnection(connection, 0ms))
        c->reset();
}

std::vector<KeldMessage> KeldServer::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

// Includes messages of dropped types, and with code -1 counts the payloads that did not read as a
// frame.
std::size_t KeldServer::count(int code) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(),
                                                  [code](const KeldMessage& m) { return m.code == code; }));
}

// Looks at what has already arrived before waiting, and returns the earliest match at or after
// index from, or nothing on timeout. With codes 5, 7, 5 received, waiting for 5 gives the first
// message, and with from 1 the third.
std::optional<KeldMessage> KeldServer::waitFor(int code, std::chrono::milliseconds timeout, std::size_t from)
{
    std::unique_lock lock(mutex_);
    std::optional<KeldMessage> found;
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < received_.size(); ++i)
            if (received_[i].code == code) {
                found = received_[i];
                return true;
            }
        return false;
    });
    return found;
}

} // namespace keldserver
