#include "KeldPeer.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <deque>

namespace keldpeer {

using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

struct KeldPeer::Shared
{
    explicit Shared(PeerOptions o) : options(std::move(o)) {}

    PeerOptions options;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
    std::optional<asio::ssl::context> tls;
    tcp::acceptor plainAcceptor{io};
    tcp::acceptor tlsAcceptor{io};
    tcp::acceptor tunnelAcceptor{io};

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<PeerConnection>> connections;
    // Every connection, handshaking or refused ones too, so that stop() can close them all.
    std::vector<std::weak_ptr<PeerConnection>> everyConnection;
    std::size_t refusedTunnels = 0;
    std::size_t failedHandshakes = 0;
    std::string lastHandshakeError;
    std::function<void(PeerConnection&, const ReceivedFrame&)> messageHandler;
    bool stopping = false;

    // One client session: its token, the send side's counter (it starts once the token has
    // been sent), the last sequence bits received and the messages counted for restarts.
    struct Session
    {
        std::string token;
        bool tokenSent = false;
        unsigned sendSequence = 0;
        std::uint32_t lastReceived = kSequenceMask; // sequence 15: nothing received yet
        std::size_t messages = 0;
        // sessionDelivery: payloads waiting, the head's frame once built, and whether it awaits
        // its acknowledgement.
        std::deque<std::string> outgoing;
        std::string headFrame;
        bool awaitingAck = false;
    };
    std::vector<Session> sessions;
    NewConnections newConnections = NewConnections::Accept;
    bool acknowledging = true;
    std::size_t duplicates = 0;
    std::size_t refusedConnections = 0;
    // Stalled connections, held open until stop().
    std::vector<std::shared_ptr<PeerConnection>> stalled;

    // A session with a token of its own (under mutex).
    std::size_t newSession()
    {
        Session session;
        session.token = options.token;
        if (!sessions.empty()) {
            // The first session keeps the configured token; later ones differ in the last bytes.
            char tail[9];
            std::snprintf(tail, sizeof tail, "%08zx", sessions.size());
            session.token.replace(session.token.size() - 8, 8, tail);
        }
        sessions.push_back(session);
        return sessions.size() - 1;
    }
};

struct PeerConnection::Impl
{
    struct Out
    {
        enum class Action
        {
            Write,
            Close,
            Reset
        } action = Action::Write;
        std::string bytes;
        bool pauseBefore = false;
    };

    Impl(std::shared_ptr<KeldPeer::Shared> s, Kind k, tcp::socket socket)
        : shared(std::move(s)), kind(k), timer(shared->io), keepAlive(shared->io)
    {
        if (kind == Kind::Plain)
            plain.emplace(std::move(socket));
        else
            tls.emplace(std::move(socket), *shared->tls);
        autoAck = shared->options.autoAck;
        splitSize = shared->options.splitWriteSize;
    }

    tcp::socket& lowest() { return tls ? tls->next_layer() : *plain; }

    std::shared_ptr<KeldPeer::Shared> shared;
    Kind kind;
    std::optional<tcp::socket> plain;
    std::optional<TlsStream> tls;
    asio::steady_timer timer;
    asio::steady_timer keepAlive;
    FrameReader reader;
    char buffer[65536];

    // Written on the peer's thread only.
    std::deque<Out> outgoing;
    Out current;
    bool writing = false;

    // Guarded by shared->mutex.
    std::vector<ReceivedFrame> frames;
    bool closed = false;
    bool autoAck = true;
    std::size_t splitSize = 0;
    std::size_t bytesIn = 0;
    std::size_t resetAfter = 0;
    // Peer's thread only.
    bool readingPaused = false;
    // Read by readingParked() on any thread.
    std::atomic<bool> readParked{false};
    std::string lastMessage;
    std::string clientSubject;
    // Guarded by shared->mutex: the session, and whether the client answered this
    // connection's token (from then on its message frames carry sequence numbers).
    std::size_t session = 0;
    bool tokenAnswered = false;
};

namespace {

void startRead(const std::shared_ptr<PeerConnection>& c);
void pumpWrites(const std::shared_ptr<PeerConnection>& c);
void pumpSession(const std::shared_ptr<KeldPeer::Shared>& s, std::size_t session);

// The flags word of an encoded frame.
std::uint32_t decodeFlags(const std::string& frame)
{
    std::uint32_t flags = 0;
    for (int i = 3; i >= 0; --i)
        flags = (flags << 8) | static_cast<unsigned char>(frame[4 + i]);
    return flags;
}

} // namespace

PeerConnection::PeerConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PeerConnection::~PeerConnection() = default;

PeerConnection::Kind PeerConnection::kind() const
{
    return impl_->kind;
}

std::string PeerConnection::buildMessage(const std::string& payload, std::int32_t type,
                                         std::uint32_t lowFlags)
{
    auto& s = *impl_->shared;
    std::uint32_t flags = lowFlags & 0x07FFFFFFu;
    std::string body = payload;
    if (s.options.compress) {
        body = zlibCompress(payload);
        flags |= kCompressedBit;
    }
    std::lock_guard lock(s.mutex);
    auto& session = s.sessions[impl_->session];
    if (type == kMessage && session.tokenSent) {
        flags |= static_cast<std::uint32_t>(session.sendSequence) << 27;
        session.sendSequence = (session.sendSequence + 1) & 15u;
    }
    return encodeFrame(flags, type, body);
}

std::string PeerConnection::buildMessageWithSequence(const std::string& payload, unsigned sequence)
{
    std::uint32_t flags = (sequence & 15u) << 27;
    std::string body = payload;
    if (impl_->shared->options.compress) {
        body = zlibCompress(payload);
        flags |= kCompressedBit;
    }
    return encodeFrame(flags, kMessage, body);
}

std::string PeerConnection::buildControl(std::int32_t type, const std::string& payload)
{
    if (type == kPing || type == kAck || !impl_->shared->options.compress)
        return encodeFrame(0, type, payload);
    return encodeFrame(kCompressedBit, type, zlibCompress(payload));
}

void PeerConnection::sendRaw(const std::string& bytes)
{
    std::size_t piece;
    {
        std::lock_guard lock(impl_->shared->mutex);
        piece = impl_->splitSize;
    }
    auto self = shared_from_this();
    asio::post(impl_->shared->io, [self, bytes, piece] {
        auto& d = *self->impl_;
        if (piece == 0 || bytes.size() <= piece) {
            d.outgoing.push_back({Impl::Out::Action::Write, bytes, false});
        } else {
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                d.outgoing.push_back({Impl::Out::Action::Write, bytes.substr(at, piece), at != 0});
        }
        pumpWrites(self);
    });
}

void PeerConnection::sendToken()
{
    std::string token;
    {
        std::lock_guard lock(impl_->shared->mutex);
        auto& session = impl_->shared->sessions[impl_->session];
        session.tokenSent = true;
        token = session.token;
    }
    sendRaw(encodeFrame(0, kPing, token));
}

void PeerConnection::sendPing(const std::string& payload)
{
    sendRaw(encodeFrame(0, kPing, payload));
}

void PeerConnection::sendMessage(const std::string& payload, std::int32_t type, std::uint32_t lowFlags)
{
    std::string frame = buildMessage(payload, type, lowFlags);
    {
        std::lock_guard lock(impl_->shared->mutex);
        impl_->lastMessage = frame;
    }
    sendRaw(frame);
}

void PeerConnection::resendLastMessage()
{
    std::string frame;
    {
        std::lock_guard lock(impl_->shared->mutex);
        frame = impl_->lastMessage;
    }
    sendRaw(frame);
}

void PeerConnection::sendRestart()
{
    sendRaw(buildControl(kRestart));
}

void PeerConnection::sendDisconnect()
{
    sendRaw(buildControl(kDisconnect));
}

void PeerConnection::setAutoAck(bool on)
{
    std::lock_guard lock(impl_->shared->mutex);
    impl_->autoAck = on;
}

void PeerConnection::setSplitWrites(std::size_t pieceSize)
{
    std::lock_guard lock(impl_->shared->mutex);
    impl_->splitSize = pieceSize;
}

void PeerConnection::reset()
{
    auto self = shared_from_this();
    asio::post(impl_->shared->io, [self] {
        self->impl_->outgoing.push_back({Impl::Out::Action::Reset, {}, false});
        pumpWrites(self);
    });
}

void PeerConnection::setReading(bool on)
{
    auto self = shared_from_this();
    asio::post(impl_->shared->io, [self, on] {
        auto& d = *self->impl_;
        d.readingPaused = !on;
        if (on && d.readParked) {
            d.readParked = false;
            startRead(self);
        }
    });
}

bool PeerConnection::readingParked() const
{
    return impl_->readParked.load();
}

void PeerConnection::resetAfterReceiving(std::size_t bytes)
{
    std::lock_guard lock(impl_->shared->mutex);
    impl_->resetAfter = bytes;
}

void PeerConnection::close()
{
    auto self = shared_from_this();
    asio::post(impl_->shared->io, [self] {
        self->impl_->outgoing.push_back({Impl::Out::Action::Close, {}, false});
        pumpWrites(self);
    });
}

std::vector<ReceivedFrame> PeerConnection::received() const
{
    std::lock_guard lock(impl_->shared->mutex);
    return impl_->frames;
}

std::optional<ReceivedFrame>
PeerConnection::waitForFrame(const std::function<bool(const ReceivedFrame&)>& match,
                             std::chrono::milliseconds timeout, std::size_t from)
{
    std::unique_lock lock(impl_->shared->mutex);
    std::optional<ReceivedFrame> found;
    impl_->shared->changed.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < impl_->frames.size(); ++i) {
            if (match(impl_->frames[i])) {
                found = impl_->frames[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<ReceivedFrame> PeerConnection::waitForType(std::int32_t type, std::chrono::milliseconds timeout,
                                                         std::size_t from)
{
    return waitForFrame([type](const ReceivedFrame& f) { return f.frame.type == type; }, timeout, from);
}

bool PeerConnection::waitClosed(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(impl_->shared->mutex);
    return impl_->shared->changed.wait_for(lock, timeout, [&] { return impl_->closed; });
}

bool PeerConnection::isClosed() const
{
    std::lock_guard lock(impl_->shared->mutex);
    return impl_->closed;
}

std::size_t PeerConnection::receivedBytes() const
{
    std::lock_guard lock(impl_->shared->mutex);
    return impl_->bytesIn;
}

std::size_t PeerConnection::session() const
{
    std::lock_guard lock(impl_->shared->mutex);
    return impl_->session;
}

std::string PeerConnection::clientCertificateSubject() const
{
    std::lock_guard lock(impl_->shared->mutex);
    return impl_->clientSubject;
}

namespace {

// The next keep-alive ping of the connection; the timer holds the connection weakly, so a closed
// one (its timer cancelled) is let go.
void armKeepAlive(const std::shared_ptr<PeerConnection>& c)
{
    auto& d = *c->impl_;
    const auto interval = d.shared->options.keepAliveInterval;
    if (interval <= std::chrono::milliseconds::zero())
        return;
    d.keepAlive.expires_after(interval);
    d.keepAlive.async_wait([weak = std::weak_ptr<PeerConnection>(c)](const std::error_code& error) {
        auto connection = weak.lock();
        if (error || !connection)
            return;
        {
            std::lock_guard lock(connection->impl_->shared->mutex);
            if (connection->impl_->closed)
                return;
        }
        connection->sendPing(kKeepAlivePayload);
        armKeepAlive(connection);
    });
}

void markClosed(const std::shared_ptr<PeerConnection>& c, PeerConnection::Impl& d)
{
    std::error_code ignored;
    d.lowest().close(ignored);
    d.timer.cancel();
    d.keepAlive.cancel();
    d.outgoing.clear();
    {
        std::lock_guard lock(d.shared->mutex);
        d.closed = true;
    }
    d.shared->changed.notify_all();
    (void)c;
}

template <class Handler> void readSome(PeerConnection::Impl& d, Handler&& handler)
{
    auto buffer = asio::buffer(d.buffer, sizeof d.buffer);
    if (d.tls)
        d.tls->async_read_some(buffer, std::forward<Handler>(handler));
    else
        d.plain->async_read_some(buffer, std::forward<Handler>(handler));
}

template <class Handler> void writeAll(PeerConnection::Impl& d, Handler&& handler)
{
    auto buffer = asio::buffer(d.current.bytes);
    if (d.tls)
        asio::async_write(*d.tls, buffer, std::forward<Handler>(handler));
    else
        asio::async_write(*d.plain, buffer, std::forward<Handler>(handler));
}

void writeCurrent(const std::shared_ptr<PeerConnection>& c, PeerConnection::Impl& d)
{
    writeAll(d, [c](const std::error_code& error, std::size_t) {
        auto& dd = *c->impl_;
        dd.writing = false;
        if (error) {
            markClosed(c, dd);
            return;
        }
        pumpWrites(c);
    });
}

void pumpWrites(const std::shared_ptr<PeerConnection>& c)
{
    auto& d = *c->impl_;
    if (d.writing || d.outgoing.empty())
        return;
    {
        std::lock_guard lock(d.shared->mutex);
        if (d.closed) {
            d.outgoing.clear();
            return;
        }
    }
    d.current = std::move(d.outgoing.front());
    d.outgoing.pop_front();
    using Action = PeerConnection::Impl::Out::Action;
    if (d.current.action != Action::Write) {
        std::error_code ignored;
        if (d.current.action == Action::Reset)
            d.lowest().set_option(asio::socket_base::linger(true, 0), ignored);
        else
            d.lowest().shutdown(tcp::socket::shutdown_both, ignored);
        markClosed(c, d);
        return;
    }
    d.writing = true;
    if (d.current.pauseBefore) {
        d.timer.expires_after(d.shared->options.splitWriteDelay);
        d.timer.async_wait([c](const std::error_code& error) {
            auto& dd = *c->impl_;
            if (error) {
                dd.writing = false;
                return;
            }
            writeCurrent(c, dd);
        });
        return;
    }
    writeCurrent(c, d);
}

void handleFrame(const std::shared_ptr<PeerConnection>& c, Frame frame)
{
    auto& d = *c->impl_;
    auto& s = *d.shared;
    ReceivedFrame r;
    r.payload = frame.payload;
    // Acknowledgements carry the flags of the frame they answer, compression bit included, but
    // their own payload is never compressed; pings are never compressed either.
    if (frame.compressed() && frame.type != kAck && frame.type != kPing) {
        auto inflated = zlibInflate(frame.payload);
        r.inflated = inflated.has_value();
        r.payload = inflated.value_or(std::string());
    }
    r.frame = std::move(frame);
    const std::int32_t type = r.frame.type;
    const bool control = type == kAck || type == kPing || type == kRestart || type == kDisconnect;
    bool ack;
    bool resumed = false;
    bool restartInstead = false;
    std::function<void(PeerConnection&, const ReceivedFrame&)> handler;
    {
        std::lock_guard lock(s.mutex);
        if (type == kAck && r.payload.size() == 32 && !d.tokenAnswered) {
            // The answer to this connection's token: the client's token names its session.
            d.tokenAnswered = true;
            for (std::size_t i = 0; i < s.sessions.size(); ++i) {
                if (s.sessions[i].token == r.payload && i != d.session) {
                    d.session = i;
                    resumed = true;
                    break;
                }
            }
            // Whatever was in flight on the old connection goes again on this one.
            s.sessions[d.session].awaitingAck = false;
        } else if (type == kAck) {
            auto& session = s.sessions[d.session];
            if (session.awaitingAck && !session.headFrame.empty() &&
                decodeFlags(session.headFrame) == r.frame.flags) {
                session.awaitingAck = false;
                session.headFrame.clear();
                session.outgoing.pop_front();
            }
        }
        if (!control && d.tokenAnswered) {
            auto& session = s.sessions[d.session];
            const std::uint32_t sequence = r.frame.flags & kSequenceMask;
            if (sequence == session.lastReceived) {
                r.duplicate = true;
                ++s.duplicates;
            } else {
                session.lastReceived = sequence;
                ++session.messages;
                restartInstead = s.options.restartEveryMessages != 0 &&
                                 session.messages % s.options.restartEveryMessages == 0;
            }
        }
        d.frames.push_back(r);
        ack = d.autoAck && s.acknowledging;
        handler = s.messageHandler;
    }
    s.changed.notify_all();
    if (resumed && s.options.restartOnResume)
        c->sendRestart();
    if (type == kAck) {
        if (s.options.sessionDelivery) {
            std::size_t session;
            {
                std::lock_guard lock(s.mutex);
                session = d.session;
            }
            pumpSession(c->impl_->shared, session);
        }
        return;
    }
    if (ack && !restartInstead)
        c->sendRaw(encodeAck(r.frame, "WSP_ACK"));
    if (control || r.duplicate)
        return;
    if (s.options.echoMessages)
        c->sendMessage(r.payload, type);
    if (handler)
        handler(*c, r);
    if (restartInstead)
        c->sendRestart();
}

void pumpSession(const std::shared_ptr<KeldPeer::Shared>& s, std::size_t session)
{
    std::shared_ptr<PeerConnection> target;
    std::string frame;
    {
        std::lock_guard lock(s->mutex);
        auto& state = s->sessions[session];
        if (state.awaitingAck || state.outgoing.empty())
            return;
        for (auto it = s->connections.rbegin(); it != s->connections.rend(); ++it) {
            const auto& d = *(*it)->impl_;
            if (d.session == session && !d.closed && d.tokenAnswered) {
                target = *it;
                break;
            }
        }
        if (!target)
            return; // sent when the client comes back
        if (state.headFrame.empty()) {
            std::uint32_t flags = static_cast<std::uint32_t>(state.sendSequence) << 27;
            std::string body = state.outgoing.front();
            if (s->options.compress) {
                body = zlibCompress(body);
                flags |= kCompressedBit;
            }
            state.sendSequence = (state.sendSequence + 1) & 15u;
            state.headFrame = encodeFrame(flags, kMessage, body);
        }
        state.awaitingAck = true;
        frame = state.headFrame;
    }
    target->sendRaw(frame);
}

void startRead(const std::shared_ptr<PeerConnection>& c)
{
    readSome(*c->impl_, [c](const std::error_code& error, std::size_t n) {
        auto& d = *c->impl_;
        if (error) {
            markClosed(c, d);
            return;
        }
        bool resetNow;
        {
            std::lock_guard lock(d.shared->mutex);
            d.bytesIn += n;
            resetNow = d.resetAfter != 0 && d.bytesIn >= d.resetAfter;
        }
        if (resetNow) {
            std::error_code ignored;
            d.lowest().set_option(asio::socket_base::linger(true, 0), ignored);
            markClosed(c, d);
            return;
        }
        d.reader.append(std::string_view(d.buffer, n));
        for (;;) {
            Frame frame;
            const auto result = d.reader.next(frame);
            if (result == FrameReader::Result::NeedMore)
                break;
            if (result == FrameReader::Result::BadLength) {
                markClosed(c, d);
                return;
            }
            handleFrame(c, std::move(frame));
        }
        if (d.readingPaused) {
            d.readParked = true;
            return;
        }
        startRead(c);
    });
}

void registerConnection(const std::shared_ptr<PeerConnection>& c)
{
    auto& d = *c->impl_;
    if (d.tls) {
        if (X509* cert = SSL_get1_peer_certificate(d.tls->native_handle())) {
            char name[512];
            X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
            X509_free(cert);
            std::lock_guard lock(d.shared->mutex);
            d.clientSubject = name;
        }
    }
    {
        std::lock_guard lock(d.shared->mutex);
        d.shared->connections.push_back(c);
    }
    d.shared->changed.notify_all();
    if (d.shared->options.sendTokenOnConnect)
        c->sendToken();
    armKeepAlive(c);
    startRead(c);
}

void handshake(const std::shared_ptr<PeerConnection>& c)
{
    c->impl_->tls->async_handshake(asio::ssl::stream_base::server, [c](const std::error_code& error) {
        auto& d = *c->impl_;
        if (error) {
            {
                std::lock_guard lock(d.shared->mutex);
                ++d.shared->failedHandshakes;
                d.shared->lastHandshakeError = error.message();
            }
            markClosed(c, d);
            return;
        }
        registerConnection(c);
    });
}

std::shared_ptr<PeerConnection> makeConnection(const std::shared_ptr<KeldPeer::Shared>& s,
                                               PeerConnection::Kind kind, tcp::socket socket)
{
    auto c =
        std::make_shared<PeerConnection>(std::make_unique<PeerConnection::Impl>(s, kind, std::move(socket)));
    std::lock_guard lock(s->mutex);
    s->everyConnection.push_back(c);
    c->impl_->session = s->newSession();
    return c;
}

void accept(const std::shared_ptr<KeldPeer::Shared>& s, tcp::acceptor& acceptor, PeerConnection::Kind kind)
{
    acceptor.async_accept([s, &acceptor, kind](const std::error_code& error, tcp::socket socket) {
        if (error)
            return; // closed by stop()
        std::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        NewConnections mode;
        {
            std::lock_guard lock(s->mutex);
            mode = s->newConnections;
            s->refusedConnections += mode == NewConnections::Refuse;
        }
        if (mode == NewConnections::Refuse) {
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
            accept(s, acceptor, kind);
            return;
        }
        auto c = makeConnection(s, kind, std::move(socket));
        if (mode == NewConnections::Stall) {
            // Kept open (and closed by stop()), but nothing is done on it.
            {
                std::lock_guard lock(s->mutex);
                s->stalled.push_back(c);
            }
            accept(s, acceptor, kind);
            return;
        }
        if (kind == PeerConnection::Kind::Plain) {
            registerConnection(c);
        } else if (kind == PeerConnection::Kind::Tls) {
            handshake(c);
        } else {
            // The marker byte comes on the raw connection, before any TLS byte.
            auto marker = std::make_shared<char>(0);
            asio::async_read(c->impl_->lowest(), asio::buffer(marker.get(), 1),
                             [c, marker](const std::error_code& e, std::size_t) {
                                 auto& d = *c->impl_;
                                 if (e ||
                                     static_cast<std::uint8_t>(*marker) != d.shared->options.tunnelMarker) {
                                     {
                                         std::lock_guard lock(d.shared->mutex);
                                         ++d.shared->refusedTunnels;
                                     }
                                     markClosed(c, d);
                                     return;
                                 }
                                 handshake(c);
                             });
        }
        accept(s, acceptor, kind);
    });
}

void listen(tcp::acceptor& acceptor)
{
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor.open(loopback.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(loopback);
    acceptor.listen();
}

} // namespace

KeldPeer::KeldPeer(PeerOptions options) : shared_(std::make_shared<Shared>(std::move(options)))
{
    auto& s = *shared_;
    listen(s.plainAcceptor);
    if (!s.options.certificateFile.empty()) {
        s.tls.emplace(asio::ssl::context::tls_server);
        SSL_CTX* ctx = s.tls->native_handle();
        SSL_CTX_set_min_proto_version(ctx, s.options.tlsVersions == 3 ? TLS1_3_VERSION : TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(ctx, s.options.tlsVersions == 2 ? TLS1_2_VERSION : TLS1_3_VERSION);
        s.tls->use_certificate_chain_file(s.options.certificateFile);
        s.tls->use_private_key_file(s.options.privateKeyFile, asio::ssl::context::pem);
        if (s.options.requestClientCertificate) {
            s.tls->load_verify_file(s.options.caFile);
            s.tls->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
        } else {
            s.tls->set_verify_mode(asio::ssl::verify_none);
        }
        listen(s.tlsAcceptor);
        listen(s.tunnelAcceptor);
        accept(shared_, s.tlsAcceptor, PeerConnection::Kind::Tls);
        accept(shared_, s.tunnelAcceptor, PeerConnection::Kind::Tunnel);
    }
    accept(shared_, s.plainAcceptor, PeerConnection::Kind::Plain);
    thread_ = std::thread([shared = shared_] { shared->io.run(); });
}

KeldPeer::~KeldPeer()
{
    stop();
}

void KeldPeer::stop()
{
    if (!thread_.joinable())
        return;
    auto s = shared_;
    asio::post(s->io, [s] {
        std::error_code ignored;
        s->plainAcceptor.close(ignored);
        s->tlsAcceptor.close(ignored);
        s->tunnelAcceptor.close(ignored);
        std::vector<std::shared_ptr<PeerConnection>> all;
        {
            std::lock_guard lock(s->mutex);
            s->stopping = true;
            for (auto& weak : s->everyConnection)
                if (auto c = weak.lock())
                    all.push_back(c);
        }
        for (auto& c : all)
            markClosed(c, *c->impl_);
        s->guard.reset();
    });
    thread_.join();
    std::lock_guard lock(s->mutex);
    s->connections.clear();
    s->stalled.clear();
}

std::uint16_t KeldPeer::plainPort() const
{
    return shared_->plainAcceptor.local_endpoint().port();
}

std::uint16_t KeldPeer::tlsPort() const
{
    return shared_->tlsAcceptor.is_open() ? shared_->tlsAcceptor.local_endpoint().port() : 0;
}

std::uint16_t KeldPeer::tunnelPort() const
{
    return shared_->tunnelAcceptor.is_open() ? shared_->tunnelAcceptor.local_endpoint().port() : 0;
}

void KeldPeer::setMessageHandler(std::function<void(PeerConnection&, const ReceivedFrame&)> handler)
{
    std::lock_guard lock(shared_->mutex);
    shared_->messageHandler = std::move(handler);
}

std::shared_ptr<PeerConnection> KeldPeer::waitForConnection(std::size_t index,
                                                            std::chrono::milliseconds timeout)
{
    std::unique_lock lock(shared_->mutex);
    if (!shared_->changed.wait_for(lock, timeout, [&] { return shared_->connections.size() > index; }))
        return nullptr;
    return shared_->connections[index];
}

std::size_t KeldPeer::connectionCount() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->connections.size();
}

std::size_t KeldPeer::refusedTunnels() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->refusedTunnels;
}

std::size_t KeldPeer::failedHandshakes() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->failedHandshakes;
}

void KeldPeer::setNewConnections(NewConnections aMode)
{
    std::lock_guard lock(shared_->mutex);
    shared_->newConnections = aMode;
}

void KeldPeer::setAcknowledging(bool aOn)
{
    std::lock_guard lock(shared_->mutex);
    shared_->acknowledging = aOn;
}

std::size_t KeldPeer::refusedConnections() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->refusedConnections;
}

std::size_t KeldPeer::stalledConnections() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->stalled.size();
}

std::size_t KeldPeer::duplicatesDropped() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->duplicates;
}

void KeldPeer::sendToSession(std::size_t session, const std::string& payload)
{
    if (!shared_->options.sessionDelivery) {
        if (auto c = sessionConnection(session))
            c->sendMessage(payload);
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (session >= shared_->sessions.size())
            return;
        shared_->sessions[session].outgoing.push_back(payload);
    }
    auto s = shared_;
    asio::post(s->io, [s, session] { pumpSession(s, session); });
}

std::shared_ptr<PeerConnection> KeldPeer::sessionConnection(std::size_t session) const
{
    std::lock_guard lock(shared_->mutex);
    for (auto it = shared_->connections.rbegin(); it != shared_->connections.rend(); ++it)
        if ((*it)->impl_->session == session && !(*it)->impl_->closed)
            return *it;
    return nullptr;
}

std::string KeldPeer::lastHandshakeError() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->lastHandshakeError;
}

} // namespace keldpeer
