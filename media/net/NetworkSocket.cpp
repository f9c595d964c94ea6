/*
 * Wraps one UDP socket and a pair of TCP sockets behind calls that answer with byte counts or
 * status codes. A socket is opened first, then bound or connected, then used for transfers; in the
 * TCP pair the first connects and carries the data, while the second is the one that gets bound.
 * Receives that wait answer 0 when nothing came in time, so the end of a stream has to be reported
 * as an error. Failures may leave a text, guarded by its own lock, and an errno value, but not
 * every path sets both.
 */
#include "net/NetworkSocket.h"

#include "core/Results.h"

#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/multicast.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

// Errno value of an asio error; the peer's orderly close (end of stream) counts as a reset.
int ErrnoOf(const std::error_code& error)
{
    if (error == asio::error::eof)
        return ECONNRESET;
    return error.value();
}

// 1 when the descriptor is ready, 0 on time-out, -1 when the wait failed.
int WaitReady(int fd, short events, uint32_t timeoutMs)
{
    pollfd entry{fd, events, 0};
    // poll takes a negative time-out as endless, so large values are clamped: 3000000000 becomes
    // 2147483647 and does not wrap below zero.
    const int timeout = timeoutMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
    for (;;) {
        const int ready = ::poll(&entry, 1, timeout);
        // A signal restarts the wait with the full time-out, so timeoutMs bounds each poll and not
        // their sum.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        // An error or hang-up on the descriptor also counts as ready; the read, write or SO_ERROR
        // query that follows brings out the cause.
        return ready > 0 ? 1 : 0;
    }
}

asio::ip::address ParseLocal(const char* address, std::error_code& error)
{
    // Null means the IPv4 wildcard, which also makes OpenUDP and OpenTCP choose an IPv4 socket.
    // The result may be used only when error is clear.
    return asio::ip::make_address(address ? address : "0.0.0.0", error);
}

} // namespace

CZEV_NetworkSocket::CZEV_NetworkSocket() = default;

CZEV_NetworkSocket::~CZEV_NetworkSocket()
{
    // Close() does not touch the TCP pair retired by OpenTCP, so that pair is released separately.
    Close();
    m_retiredTcp.reset();
    m_retiredTcpSecond.reset();
}

// Records a failure for later queries. The lock covers the text alone and is released before the
// code is written; with setCode false the code of an earlier failure stays in place.
void CZEV_NetworkSocket::Fail(const std::string& text, const std::error_code& error, bool setCode)
{
    {
        std::lock_guard<std::mutex> guard(m_errorLock);
        m_errorText = text;
    }
    if (setCode)
        m_errorCode = ErrnoOf(error);
}

void CZEV_NetworkSocket::SetErrorTextLocked(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    m_errorText = text;
}

std::string CZEV_NetworkSocket::GetErrorText() const
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    return m_errorText;
}

// Puts the name of the failed step before the system's message, as in "set_option: Invalid
// argument", and returns the failure code for the caller to pass on. The stored error code is left
// as it was.
int CZEV_NetworkSocket::FailStep(const char* step, const std::error_code& error)
{
    {
        std::lock_guard<std::mutex> guard(m_errorLock);
        m_errorText = std::string(step) + ": " + error.message();
    }
    return ZEV_E_FAIL;
}

// Answers calls made without the needed socket. Only the code changes, to EBADF; the text still
// describes whatever failed before.
int CZEV_NetworkSocket::FailMissing()
{
    m_errorCode = EBADF;
    return ZEV_E_FAIL;
}

bool CZEV_NetworkSocket::IsValidAddress(const char* address)
{
    if (!address)
        return false;
    std::error_code error;
    asio::ip::make_address(address, error);
    return !error;
}

bool CZEV_NetworkSocket::IsMulticastAddress(const char* address)
{
    if (!address)
        return false;
    std::error_code error;
    const asio::ip::address parsed = asio::ip::make_address(address, error);
    if (error)
        return false;
    // IPv6 multicast addresses are those whose first byte is 0xFF.
    if (parsed.is_v6())
        return parsed.to_v6().to_bytes()[0] == 0xFF;
    return (parsed.to_v4().to_uint() >> 28) == 0xE;
}

std::string CZEV_NetworkSocket::ResolveHostName(const char* name)
{
    if (!name)
        return {};
    std::error_code error;
    // Literal addresses are tried before any lookup, so they need no name server, and they come
    // back in asio's normal spelling.
    const asio::ip::address_v6 v6 = asio::ip::make_address_v6(name, error);
    if (!error)
        return v6.to_string();
    const asio::ip::address_v4 v4 = asio::ip::make_address_v4(name, error);
    if (!error)
        return v4.to_string();
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    // IPv4 results are preferred; the second lookup, open to any family, runs only when the first
    // finds none. The service name just fills in a port, which is dropped on return.
    auto results = resolver.resolve(asio::ip::tcp::v4(), name, "http", error);
    if (error || results.empty())
        results = resolver.resolve(name, "http", error);
    if (error || results.empty())
        return {};
    return results.begin()->endpoint().address().to_string();
}

std::string CZEV_NetworkSocket::GetLocalHostAddress()
{
    // A deployment (and the tests) may name the address: then nothing is looked up.
    if (const char* configured = std::getenv("TALVORO_LOCAL_HOST_ADDRESS"); configured && IsValidAddress(configured))
        return configured;
    // The array is zeroed and one byte longer than the length passed on, so the name stays
    // terminated even when it is cut to fit.
    char name[1025] = {};
    if (::gethostname(name, 1024) != 0)
        return {};
    return ResolveHostName(name);
}

bool CZEV_NetworkSocket::OpenUDP(const char* localAddress)
{
    m_udp.reset();
    // A new socket has no receive time-out, so the remembered one is forgotten. No 32-bit time-out
    // equals -1, which makes the next SetReceiveTimeout call set the option.
    m_receiveTimeoutMs = -1;
    std::error_code error;
    const asio::ip::address local = ParseLocal(localAddress, error);
    if (error) {
        Fail(error.message(), error, true);
        return false;
    }
    // The socket is held locally until it is open, so a failed open leaves m_udp null.
    auto socket = std::make_unique<asio::ip::udp::socket>(m_io);
    socket->open(local.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), error);
    if (error)
        return false;
    m_udp = std::move(socket);
    return true;
}

bool CZEV_NetworkSocket::OpenTCP(const char* localAddress)
{
    // The pair retired last time is closed now; the pair replaced now is shut down at once so
    // that its peer sees the end, and closed next time.
    m_retiredTcp.reset();
    m_retiredTcpSecond.reset();
    std::error_code ignored;
    for (auto* socket : {m_tcp.get(), m_tcpSecond.get()}) {
        if (socket && socket->is_open())
            socket->shutdown(asio::socket_base::shutdown_both, ignored);
    }
    // The move leaves both current pointers null, so a bad local address below ends with no TCP
    // pair at all. The old descriptors stay reserved until the next OpenTCP or the destructor.
    m_retiredTcp = std::move(m_tcp);
    m_retiredTcpSecond = std::move(m_tcpSecond);
    // The replacement sockets start without a receive time-out, so ReceiveTCP must set it again.
    m_tcpReceiveTimeoutMs = -1;

    std::error_code error;
    const asio::ip::address local = ParseLocal(localAddress, error);
    if (error) {
        Fail(error.message(), error, true);
        return false;
    }
    const auto family = local.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4();
    auto first = std::make_unique<Tcp>(m_io);
    auto second = std::make_unique<Tcp>(m_io);
    first->open(family, error);
    if (!error)
        second->open(family, error);
    // The two exist together or not at all.
    m_tcp = std::move(first);
    // Both objects are stored even when an open failed. Connect needs just the first object and
    // opens it itself when it is not open.
    m_tcpSecond = std::move(second);
    return !error;
}

// Closes the current sockets; calling it again does nothing. The UDP socket is closed explicitly
// because its destructor would discard the error. The TCP pair goes at once, without the delayed
// closing OpenTCP uses.
void CZEV_NetworkSocket::Close()
{
    if (m_udp) {
        std::error_code error;
        m_udp->close(error);
        if (error)
            SetErrorTextLocked("close: " + error.message());
        m_udp.reset();
    }
    m_tcp.reset();
    m_tcpSecond.reset();
}

// Binds the UDP socket when one is open, otherwise the second TCP socket. With neither open it
// reports success and does nothing, so success alone does not prove that a port is held.
int CZEV_NetworkSocket::Bind(const char* localAddress, uint16_t port)
{
    std::error_code error;
    const asio::ip::address local = ParseLocal(localAddress, error);
    if (IsUdpOpen()) {
        // A parse error from above skips the bind and falls through to the shared failure branch,
        // which records it.
        if (!error)
            m_udp->bind(asio::ip::udp::endpoint(local, port), error);
    } else if (m_tcpSecond && m_tcpSecond->is_open()) {
        std::error_code option;
        m_tcpSecond->set_option(asio::socket_base::reuse_address(false), option);
        if (option)
            return FailStep("set_option", option);
        if (!error)
            m_tcpSecond->bind(asio::ip::tcp::endpoint(local, port), error);
    } else {
        return ZEV_S_OK;
    }
    if (error) {
        Fail(error.message(), error, true);
        return ZEV_E_FAIL;
    }
    return ZEV_S_OK;
}

// Sends one datagram and returns its length. With noWait a full send buffer gives 0 and the
// datagram is not sent; without it the call may block until there is room.
int CZEV_NetworkSocket::SendTo(const char* address, uint16_t port, const uint8_t* data, uint32_t length,
                               bool noWait)
{
    if (!IsUdpOpen())
        return FailMissing();
    std::error_code error;
    const asio::ip::address destination = asio::ip::make_address(address ? address : "", error);
    if (error)
        return FailStep("send_to", error);
    if (noWait) {
        // asio would wait for room on a blocking socket: the call is made here.
        const asio::ip::udp::endpoint to(destination, port);
        for (;;) {
            const ssize_t now =
                ::sendto(m_udp->native_handle(), data, data ? length : 0, MSG_DONTWAIT | MSG_NOSIGNAL,
                         to.data(), static_cast<socklen_t>(to.size()));
            if (now < 0 && errno == EINTR)
                continue;
            // No room is an ordinary outcome in this mode, so no error is recorded. A zero-length
            // datagram that was sent returns the same 0.
            if (now < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return 0;
            if (now < 0)
                return FailStep("send_to", std::error_code(errno, std::system_category()));
            return static_cast<uint32_t>(now) < length ? ZEV_E_FAIL : static_cast<int>(length);
        }
    }
    const size_t sent = m_udp->send_to(asio::buffer(data, data ? length : 0),
                                       asio::ip::udp::endpoint(destination, port), 0, error);
    if (error)
        return FailStep("send_to", error);
    if (sent < length)
        return ZEV_E_FAIL;
    return static_cast<int>(length);
}

// Returns the datagram's size, 0 on time-out and ZEV_E_FAIL otherwise. The sender's address and
// port are written only on success. A datagram longer than capacity is cut to fit and the rest is
// lost.
int CZEV_NetworkSocket::ReceiveFrom(std::string& senderAddress, uint16_t& senderPort, uint8_t* buffer,
                                    uint32_t capacity, uint32_t timeoutMs, bool timedRead)
{
    if (!IsUdpOpen())
        return FailMissing();
    const int fd = m_udp->native_handle();
    asio::ip::udp::endpoint sender;
    ssize_t received = -1;
    // The socket's own receive time-out is the wait: one call per datagram, none to poll.
    if (timedRead && timeoutMs > 0 && SetReceiveTimeout(timeoutMs)) {
        for (;;) {
            // The system reads this as the room for the address and overwrites it with the size
            // used, so it is set afresh on each pass.
            socklen_t length = static_cast<socklen_t>(sender.capacity());
            received = ::recvfrom(fd, buffer, buffer ? capacity : 0, 0, sender.data(), &length);
            if (received < 0 && errno == EINTR)
                continue;
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return 0;
            if (received >= 0)
                sender.resize(length);
            break;
        }
    } else {
        // Reached for untimed reads, for a time-out of 0, or when the option could not be set.
        // With 0 the poll just looks and returns at once.
        const int ready = WaitReady(fd, POLLIN, timeoutMs);
        if (ready < 0)
            return ZEV_E_FAIL;
        if (ready == 0)
            return 0;
        std::error_code error;
        const size_t taken =
            m_udp->receive_from(asio::buffer(buffer, buffer ? capacity : 0), sender, 0, error);
        received = error ? -1 : static_cast<ssize_t>(taken);
    }
    // An empty datagram also ends in ZEV_E_FAIL; this flag tells it from a real error. Time-outs
    // return earlier and leave the flag as it was.
    m_lastReceiveEmpty = received == 0;
    if (received <= 0)
        return ZEV_E_FAIL;
    senderAddress = sender.address().to_string();
    senderPort = sender.port();
    return static_cast<int>(received);
}

// Sets the UDP socket's receive time-out, skipping the system call when the value has not changed.
// The system takes a zero time-out as waiting without end, so callers must keep 0 away from here,
// as ReceiveFrom and ReceiveBatch do.
bool CZEV_NetworkSocket::SetReceiveTimeout(uint32_t timeoutMs)
{
    if (m_receiveTimeoutMs != static_cast<int64_t>(timeoutMs)) {
        timeval limit{};
        // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
        limit.tv_sec = static_cast<time_t>(timeoutMs / 1000);
        limit.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
        if (::setsockopt(m_udp->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
            return false;
        // Remembered only after the system accepted it, so a failed call is tried again next time.
        m_receiveTimeoutMs = timeoutMs;
    }
    return true;
}

// Takes up to 64 datagrams in one system call and returns how many came, or 0 on time-out. Unlike
// ReceiveFrom, an empty datagram counts as received and shows up with length 0.
int CZEV_NetworkSocket::ReceiveBatch(ZEV_Datagram* datagrams, uint32_t count, uint32_t timeoutMs)
{
    if (!IsUdpOpen())
        return FailMissing();
    if (!datagrams || count == 0)
        return 0;
    constexpr uint32_t kMostAtOnce = 64;
    // The arrays below live on the stack with a fixed size, so a request for 100 is served as one
    // for 64 and the caller has to call again for more.
    count = count > kMostAtOnce ? kMostAtOnce : count;
    if (timeoutMs == 0 || !SetReceiveTimeout(timeoutMs)) {
        // No time-out to wait in: a poll waits, then the queued datagrams are taken.
        const int ready = WaitReady(m_udp->native_handle(), POLLIN, timeoutMs);
        if (ready < 0)
            return ZEV_E_FAIL;
        if (ready == 0)
            return 0;
    }
    iovec pieces[kMostAtOnce];
    mmsghdr headers[kMostAtOnce];
    for (uint32_t i = 0; i < count; ++i) {
        // Each piece points straight at the caller's buffer, so nothing is copied afterwards. A
        // null buffer is given capacity 0.
        pieces[i] = iovec{datagrams[i].data, datagrams[i].data ? datagrams[i].capacity : 0};
        headers[i] = mmsghdr{};
        headers[i].msg_hdr.msg_name = &datagrams[i].sender;
        // In and out: the room offered for the address now, the size really used after the call.
        headers[i].msg_hdr.msg_namelen = sizeof datagrams[i].sender;
        headers[i].msg_hdr.msg_iov = &pieces[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
        // MSG_WAITFORONE: the first datagram is waited for, the rest only taken when queued.
        const int taken = ::recvmmsg(m_udp->native_handle(), headers, count,
                                     MSG_WAITFORONE | (timeoutMs == 0 ? MSG_DONTWAIT : 0), nullptr);
        if (taken < 0 && errno == EINTR)
            continue;
        if (taken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (taken < 0)
            return ZEV_E_FAIL;
        // Entries from taken onwards keep their old lengths, so the caller must stop at the
        // returned count.
        for (int i = 0; i < taken; ++i) {
            datagrams[i].length = headers[i].msg_len;
            datagrams[i].senderLength = headers[i].msg_hdr.msg_namelen;
        }
        return taken;
    }
}

// Turns the raw sender address of a batch entry into text and port. The family and the stored
// length are both checked before the bytes are read as a given structure; on false neither output
// has been changed.
bool CZEV_NetworkSocket::SenderOf(const ZEV_Datagram& datagram, std::string& address, uint16_t& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (datagram.sender.ss_family == AF_INET && datagram.senderLength >= sizeof(sockaddr_in)) {
        const auto& from = reinterpret_cast<const sockaddr_in&>(datagram.sender);
        if (!::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text))
            return false;
        // The port is stored in network byte order: the bytes 0x1F 0x90 become 8080.
        port = ntohs(from.sin_port);
    } else if (datagram.sender.ss_family == AF_INET6 && datagram.senderLength >= sizeof(sockaddr_in6)) {
        // Written as ReceiveFrom writes it (a link-local address with its scope).
        asio::ip::udp::endpoint from;
        std::memcpy(from.data(), &datagram.sender, sizeof(sockaddr_in6));
        from.resize(sizeof(sockaddr_in6));
        address = from.address().to_string();
        port = from.port();
        return true;
    } else {
        return false;
    }
    address = text;
    return true;
}

// Shared by the connect calls without a time limit, so it blocks for as long as the system's own
// connect does. namedOpenFailure decides whether a failed open leaves a text; the error code is
// not set in that case.
int CZEV_NetworkSocket::Connect(const char* address, uint16_t port, bool namedOpenFailure)
{
    if (!m_tcp)
        return FailMissing();
    std::error_code error;
    const asio::ip::address destination = asio::ip::make_address(address ? address : "", error);
    if (error) {
        Fail(error.message(), error, true);
        return ZEV_E_FAIL;
    }
    // The socket may be closed, for instance after a timed connect failed. It is then reopened in
    // the family of the destination, while a socket already open keeps the family it was opened
    // with.
    if (!m_tcp->is_open()) {
        m_tcp->open(destination.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), error);
        if (error) {
            if (namedOpenFailure)
                SetErrorTextLocked("open: " + error.message());
            return ZEV_E_FAIL;
        }
    }
    m_tcp->connect(asio::ip::tcp::endpoint(destination, port), error);
    if (error) {
        Fail(error.message(), error, true);
        return ZEV_E_FAIL;
    }
    return ZEV_S_OK;
}

int CZEV_NetworkSocket::ConnectTCP(const char* address, uint16_t port)
{
    return Connect(address, port, false);
}

// Connects within a time limit: the socket is made non-blocking, the connect is started, and
// WaitReady waits for its outcome. On success the socket is set back to blocking.
int CZEV_NetworkSocket::ConnectTCP(const char* address, uint16_t port, uint32_t timeoutMs)
{
    if (!m_tcp)
        return FailMissing();
    std::error_code error;
    const asio::ip::address destination = asio::ip::make_address(address ? address : "", error);
    if (error) {
        Fail(error.message(), error, true);
        return ZEV_E_FAIL;
    }
    if (!m_tcp->is_open())
        m_tcp->open(destination.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), error);
    if (!error)
        m_tcp->non_blocking(true, error);
    if (error) {
        Fail(error.message(), error, true);
        return ZEV_E_FAIL;
    }
    // The system's connect: asio's own waits for the outcome without a bound.
    const asio::ip::tcp::endpoint endpoint(destination, port);
    if (::connect(m_tcp->native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0)
        error = std::error_code(errno, asio::error::get_system_category());
    if (error == asio::error::in_progress || error == asio::error::would_block) {
        const int ready = WaitReady(m_tcp->native_handle(), POLLOUT, timeoutMs);
        if (ready <= 0) {
            // When the wait itself failed, errno still holds the reason from poll; a plain
            // time-out leaves no errno and needs its own code.
            error = ready == 0 ? asio::error::timed_out : std::error_code(errno, std::generic_category());
        } else {
            // Writable means the attempt has ended, not that it succeeded. SO_ERROR holds the
            // outcome: 0 when connected, otherwise the cause, such as ECONNREFUSED.
            int code = 0;
            socklen_t size = sizeof(code);
            if (::getsockopt(m_tcp->native_handle(), SOL_SOCKET, SO_ERROR, &code, &size) != 0)
                code = errno;
            error = code != 0 ? std::error_code(code, asio::error::get_system_category()) : std::error_code();
        }
    }
    if (error) {
        Fail(error.message(), error, true);
        // An unfinished attempt must not linger on the descriptor. The object is kept, so a later
        // connect can open it again.
        std::error_code ignored;
        m_tcp->close(ignored);
        return ZEV_E_FAIL;
    }
    m_tcp->non_blocking(false, error);
    return ZEV_S_OK;
}

int CZEV_NetworkSocket::OpenConnectTCP(const char* address, uint16_t port)
{
    return Connect(address, port, true);
}

// Sends the whole block, waiting as long as the peer needs to make room. An error part way returns
// an error code, so the caller does not learn how many bytes had already gone out.
int CZEV_NetworkSocket::SendTCP(const uint8_t* data, uint32_t length)
{
    if (!IsTcpOpen())
        return FailMissing();
    if (length == 0)
        return 0;
    if (!data)
        return ZEV_E_FAIL;
    uint32_t sent = 0;
    while (sent < length) {
        std::error_code error;
        // A send may take just part of the data: if 3000 of 5000 bytes are accepted, the next pass
        // sends 2000 from offset 3000.
        const size_t now = m_tcp->send(asio::buffer(data + sent, length - sent), 0, error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            // The wait is clamped to INT_MAX milliseconds. Running out of time simply leads to
            // another try; a failed wait ends the send.
            if (WaitReady(m_tcp->native_handle(), POLLOUT, UINT32_MAX) < 0)
                return ZEV_E_FAIL;
            continue;
        }
        if (error) {
            Fail(error.message(), error, true);
            return kStreamError;
        }
        sent += static_cast<uint32_t>(now);
    }
    return static_cast<int>(sent);
}

// Makes one write without waiting and returns what the system accepted, which may be less than
// length. The caller must offer the rest again; 0 means there was no room.
int CZEV_NetworkSocket::SendNowTCP(const uint8_t* data, uint32_t length)
{
    if (!IsTcpOpen())
        return FailMissing();
    if (length == 0)
        return 0;
    if (!data)
        return ZEV_E_FAIL;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error; otherwise SIGPIPE
        // could end the process.
        const ssize_t sent = ::send(m_tcp->native_handle(), data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        const std::error_code error(errno, std::system_category());
        Fail(error.message(), error, true);
        return kStreamError;
    }
}

int CZEV_NetworkSocket::TrySendTCP(const uint8_t* data, uint32_t length)
{
    // The write is tried first: a stream with room takes it without a wait (one call, not two).
    const int now = SendNowTCP(data, length);
    // A partial write or an error is returned at once. Length 0 is caught here as well, because
    // its 0 does not mean a full buffer and must not start a wait.
    if (now != 0 || length == 0)
        return now;
    // The stream is full, so it gets up to 200 ms to make room, then one more try. That try can
    // also return a partial count or 0.
    const int ready = WaitReady(m_tcp->native_handle(), POLLOUT, 200);
    if (ready < 0)
        return ZEV_E_FAIL;
    if (ready == 0)
        return 0;
    return SendNowTCP(data, length);
}

// Returns the bytes read, 0 when none came in time, and kStreamError when the stream ended or
// broke. The bytes are whatever has arrived, so a message may need several calls.
int CZEV_NetworkSocket::ReceiveTCP(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs)
{
    if (!IsTcpOpen())
        return FailMissing();
    const int fd = m_tcp->native_handle();
    if (buffer && capacity > 0 && timeoutMs > 0 && m_tcpReceiveTimeoutMs != static_cast<int64_t>(timeoutMs)) {
        timeval limit{};
        limit.tv_sec = static_cast<time_t>(timeoutMs / 1000);
        limit.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
        // If the option is refused, the remembered value still differs from timeoutMs. The test
        // below then fails and the read goes through the poll instead.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0)
            m_tcpReceiveTimeoutMs = timeoutMs;
    }
    if (buffer && capacity > 0 && timeoutMs > 0 && m_tcpReceiveTimeoutMs == static_cast<int64_t>(timeoutMs)) {
        // The socket's own receive time-out is the wait: one call per read, none to poll.
        for (;;) {
            const ssize_t now = ::recv(fd, buffer, capacity, 0);
            if (now < 0 && errno == EINTR)
                continue;
            if (now > 0)
                return static_cast<int>(now);
            // With room in the buffer, a read of 0 bytes is the peer's orderly close. Returning 0
            // would look like a time-out, so it is recorded as end of stream, which ErrnoOf stores
            // as ECONNRESET.
            if (now == 0) {
                Fail(asio::error::make_error_code(asio::error::eof).message(), asio::error::eof, true);
                return kStreamError;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;
            const std::error_code error(errno, std::system_category());
            Fail(error.message(), error, true);
            return kStreamError;
        }
    }
    // Used for a time-out of 0, where the poll returns at once, for a missing or empty buffer, and
    // when the receive time-out could not be set.
    const int ready = WaitReady(fd, POLLIN, timeoutMs);
    if (ready < 0)
        return ZEV_E_FAIL;
    if (ready == 0)
        return 0;
    std::error_code error;
    const size_t received = m_tcp->receive(asio::buffer(buffer, buffer ? capacity : 0), 0, error);
    if (error) {
        Fail(error.message(), error, true);
        return kStreamError;
    }
    if (received == 0 && capacity > 0 && buffer) {
        Fail(asio::error::make_error_code(asio::error::eof).message(), asio::error::eof, true);
        return kStreamError;
    }
    return static_cast<int>(received);
}

// Reports the address of the socket that Bind works on: UDP first, else the second TCP socket.
// After a bind to port 0 this is how to learn which port the system chose. The connecting TCP
// socket is not reported.
int CZEV_NetworkSocket::GetLocalEndpoint(std::string& address, uint16_t& port)
{
    std::error_code error;
    if (IsUdpOpen()) {
        const auto local = m_udp->local_endpoint(error);
        if (error)
            return FailStep("local_endpoint", error);
        address = local.address().to_string();
        port = local.port();
        return ZEV_S_OK;
    }
    if (m_tcpSecond && m_tcpSecond->is_open()) {
        const auto local = m_tcpSecond->local_endpoint(error);
        if (error)
            return FailStep("local_endpoint", error);
        address = local.address().to_string();
        port = local.port();
        return ZEV_S_OK;
    }
    return FailMissing();
}

// An open UDP socket takes precedence; otherwise the option goes to the TCP socket that carries
// data, and the second of the pair is left alone.
template <typename Option> int CZEV_NetworkSocket::SetBufferOption(int size)
{
    std::error_code error;
    if (IsUdpOpen())
        m_udp->set_option(Option(size), error);
    else if (IsTcpOpen())
        m_tcp->set_option(Option(size), error);
    else
        return FailMissing();
    return error ? FailStep("set_option", error) : ZEV_S_OK;
}

int CZEV_NetworkSocket::SetSendBufferSize(int size)
{
    return SetBufferOption<asio::socket_base::send_buffer_size>(size);
}

int CZEV_NetworkSocket::SetReceiveBufferSize(int size)
{
    return SetBufferOption<asio::socket_base::receive_buffer_size>(size);
}

int CZEV_NetworkSocket::SetNoDelay(bool on)
{
    if (!m_tcp || !m_tcp->is_open())
        return FailMissing();
    std::error_code error;
    m_tcp->set_option(asio::ip::tcp::no_delay(on), error);
    if (error) {
        // Passing false keeps the stored error code: a refused option changes the text but does
        // not hide the code of an earlier failure.
        Fail(error.message(), error, false);
        return ZEV_E_FAIL;
    }
    return ZEV_S_OK;
}

// Applies to the UDP socket, or else to each open socket of the TCP pair, stopping at the first
// refusal. With nothing open it succeeds without effect.
int CZEV_NetworkSocket::SetReuseAddress()
{
    std::error_code error;
    const asio::socket_base::reuse_address on(true);
    if (IsUdpOpen()) {
        m_udp->set_option(on, error);
        return error ? FailStep("set_option", error) : ZEV_S_OK;
    }
    for (auto* socket : {m_tcp.get(), m_tcpSecond.get()}) {
        if (socket && socket->is_open()) {
            socket->set_option(on, error);
            if (error)
                return FailStep("set_option", error);
        }
    }
    return ZEV_S_OK;
}

// Decides whether multicast sent from here is also delivered to this host. Without an open UDP
// socket it reports success and sets nothing, as do the other multicast calls.
int CZEV_NetworkSocket::SetMulticastLoop(bool on)
{
    if (!IsUdpOpen())
        return ZEV_S_OK;
    std::error_code error;
    m_udp->set_option(asio::ip::multicast::enable_loopback(on), error);
    return error ? FailStep("set_option", error) : ZEV_S_OK;
}

int CZEV_NetworkSocket::SetMulticastInterface(const char* localAddress)
{
    if (!IsUdpOpen())
        return ZEV_S_OK;
    std::error_code error;
    std::error_code family;
    // The socket's own family chooses the form of the option, not the text passed in. If the
    // endpoint cannot be read, asio returns an empty IPv4 one and the IPv4 branch is taken.
    const bool v6 = m_udp->local_endpoint(family).protocol() == asio::ip::udp::v6();
    if (v6) {
        // Interface index 0 leaves the choice to the system; localAddress plays no part for IPv6.
        m_udp->set_option(asio::ip::multicast::outbound_interface(0u), error);
    } else {
        const asio::ip::address_v4 local =
            asio::ip::make_address_v4(localAddress ? localAddress : "0.0.0.0", error);
        if (error)
            return ZEV_E_FAIL;
        m_udp->set_option(asio::ip::multicast::outbound_interface(local), error);
    }
    return error ? FailStep("set_option", error) : ZEV_S_OK;
}

// Joins or leaves a group given as a literal address; host names are not looked up and fail in the
// parse.
int CZEV_NetworkSocket::MulticastMembership(const char* group, bool join)
{
    if (!IsUdpOpen())
        return ZEV_S_OK;
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(group ? group : "", error);
    if (error)
        return FailStep("set_option", error);
    if (address.is_v6()) {
        // The scope selects the interface: ff02::1%3 joins on interface 3, and without a scope the
        // index is 0 and the system chooses. Leaving must name the same scope as joining to match
        // that membership.
        const asio::ip::address_v6 v6 = address.to_v6();
        if (join)
            m_udp->set_option(asio::ip::multicast::join_group(v6, static_cast<unsigned long>(v6.scope_id())),
                              error);
        else
            m_udp->set_option(asio::ip::multicast::leave_group(v6, static_cast<unsigned long>(v6.scope_id())),
                              error);
    } else if (join) {
        // No local interface is given for IPv4, so the system picks one by its own routing.
        m_udp->set_option(asio::ip::multicast::join_group(address.to_v4()), error);
    } else {
        m_udp->set_option(asio::ip::multicast::leave_group(address.to_v4()), error);
    }
    return error ? FailStep("set_option", error) : ZEV_S_OK;
}

int CZEV_NetworkSocket::JoinMulticastGroup(const char* group)
{
    return MulticastMembership(group, true);
}

int CZEV_NetworkSocket::LeaveMulticastGroup(const char* group)
{
    return MulticastMembership(group, false);
}
