#pragma once
// The media library's one socket wrapper: a UDP socket with unicast and multicast options, a TCP
// stream with connect, send and timed receive, and a few address functions. Synchronous, blocking
// sockets; nothing throws. Failures come back as result codes, and the last one is kept as a text
// and an errno value (a missing socket reports EBADF).
//
// Threading: one thread uses an object at a time (owners that share one serialise their calls),
// except that a stream's sending and receiving may run on two threads at once: the error state
// they both write has a lock of its own.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// One datagram of a batch read: the caller's room, then what arrived there and from whom.
struct ZEV_Datagram
{
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    sockaddr_storage sender{};
    socklen_t senderLength = 0;
};

class CZEV_NetworkSocket
{
public:
    // TCP stream operations report a failure on the stream with this result.
    static constexpr int kStreamError = -123;

    CZEV_NetworkSocket();
    virtual ~CZEV_NetworkSocket();
    CZEV_NetworkSocket(const CZEV_NetworkSocket&) = delete;
    CZEV_NetworkSocket& operator=(const CZEV_NetworkSocket&) = delete;

    static bool IsValidAddress(const char* address);
    // 224.0.0.0/4 and ff00::/8.
    static bool IsMulticastAddress(const char* address);
    // An address text as it is; a name through the system's look-up (IPv4 first, then any
    // family); empty on failure.
    static std::string ResolveHostName(const char* name);
    static std::string GetLocalHostAddress();

    // A null local address means "0.0.0.0"; its family decides the socket's.
    bool OpenUDP(const char* localAddress);
    // Opens a new pair of stream sockets. A pair this replaces is shut down at once (its peer sees
    // the close) and closed at the next OpenTCP or at destruction.
    bool OpenTCP(const char* localAddress);
    void Close();
    int Bind(const char* localAddress, uint16_t port);
    // With `noWait` a socket without room now sends nothing and gives 0.
    int SendTo(const char* address, uint16_t port, const uint8_t* data, uint32_t length, bool noWait = false);
    // Bytes received, 0 when nothing arrived within the time-out (0 returns at once), E_FAIL.
    // With `timedRead` the wait is the socket's receive time-out, set once: one call per datagram
    // for a loop that reads continuously (the one thread that reads the socket).
    int ReceiveFrom(std::string& senderAddress, uint16_t& senderPort, uint8_t* buffer, uint32_t capacity,
                    uint32_t timeoutMs, bool timedRead = false);
    // As a timed ReceiveFrom for up to `count` datagrams in one call: the wait (the socket's receive
    // time-out) is for the first only, the others are those already queued. The count taken, 0
    // when nothing arrived within the time-out, E_FAIL on a failed socket. An empty datagram
    // counts, with length 0.
    int ReceiveBatch(ZEV_Datagram* datagrams, uint32_t count, uint32_t timeoutMs);
    // A datagram's sender as address text and port; false for a family other than IPv4 or IPv6.
    static bool SenderOf(const ZEV_Datagram& datagram, std::string& address, uint16_t& port);
    // Whether the last ReceiveFrom's E_FAIL was an empty datagram rather than a socket error.
    bool LastReceiveWasEmpty() const { return m_lastReceiveEmpty.load(); }
    int ConnectTCP(const char* address, uint16_t port);
    int OpenConnectTCP(const char* address, uint16_t port);
    // As ConnectTCP, but gives up (E_FAIL, the socket closed) when the connection is not made
    // within the time-out.
    int ConnectTCP(const char* address, uint16_t port, uint32_t timeoutMs);
    int SendTCP(const uint8_t* data, uint32_t length);
    // One write of what the stream takes now, waiting (at most 200 ms) only when it takes
    // nothing at once: the count written, 0 after the wait, kStreamError on a failed stream.
    int TrySendTCP(const uint8_t* data, uint32_t length);
    // One write that never waits: the count written, 0 when the stream takes nothing now.
    int SendNowTCP(const uint8_t* data, uint32_t length);
    int ReceiveTCP(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs);
    int GetLocalEndpoint(std::string& address, uint16_t& port);
    int SetSendBufferSize(int size);
    int SetReceiveBufferSize(int size);
    int SetReuseAddress();
    // TCP only: each write goes out at once instead of waiting to be joined with the next.
    int SetNoDelay(bool on);
    int SetMulticastLoop(bool on);
    int SetMulticastInterface(const char* localAddress);
    int JoinMulticastGroup(const char* group);
    int LeaveMulticastGroup(const char* group);

    int GetErrorCode() const { return m_errorCode.load(); }
    std::string GetErrorText() const;
    bool IsUdpOpen() const { return m_udp && m_udp->is_open(); }
    bool IsTcpOpen() const { return m_tcp && m_tcp->is_open(); }

private:
    using Tcp = asio::ip::tcp::socket;
    int Connect(const char* address, uint16_t port, bool namedOpenFailure);
    int FailMissing();
    void Fail(const std::string& text, const std::error_code& error, bool setCode);
    int FailStep(const char* step, const std::error_code& error);
    int MulticastMembership(const char* group, bool join);
    template <typename Option> int SetBufferOption(int size);
    // SO_RCVTIMEO as a timed read wants it; false when the socket refused it.
    bool SetReceiveTimeout(uint32_t timeoutMs);

    void SetErrorTextLocked(const std::string& text);

    mutable std::mutex m_errorLock;
    std::string m_errorText;
    std::atomic<int> m_errorCode{0};
    std::atomic<bool> m_lastReceiveEmpty{false};
    int64_t m_receiveTimeoutMs = -1;    // SO_RCVTIMEO as set by a timed read; -1 while not set
    int64_t m_tcpReceiveTimeoutMs = -1; // the same for the stream
    asio::io_context m_io;
    std::unique_ptr<asio::ip::udp::socket> m_udp;
    std::unique_ptr<Tcp> m_tcp;
    std::unique_ptr<Tcp> m_tcpSecond;
    std::unique_ptr<Tcp> m_retiredTcp;
    std::unique_ptr<Tcp> m_retiredTcpSecond;
};
