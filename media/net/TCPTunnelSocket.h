#pragma once
// The tunnel's TCP transport: one TCP connection to the tunnel server, directly or through an
// HTTP proxy (CONNECT, with Basic or NTLM credentials), carrying tunnel packets as frames of a
// signed 16-bit little-endian length followed by one form A or form B packet. The client's stream
// starts with the tunnel marker byte.
//
// Threading: three threads share it. The connect thread (this object's own thread; one run per
// Start) opens the socket, logs in to the proxy and writes the marker byte while the transport
// does not count as connected, so nobody else touches that connection meanwhile. The tunnel's
// sender thread writes packets under the send lock; its receiver thread reads the stream and takes
// frames under the receive lock. A lost connection (or a broken stream) restarts the connect
// thread; the restart happens after those locks are released, so a connect thread never waits on
// a thread that waits for it. Each new connection is a new socket object, published under the
// socket lock: a reader or writer still busy on the old one keeps it alive until it returns.

#include "core/MediaThread.h"
#include "core/Packet.h"
#include "core/Sync.h"
#include "net/NetworkSocket.h"
#include "net/TunnelCrypto.h"
#include "net/TunnelEvents.h"
#include "net/TunnelStack.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint32_t ZEV_TUNNEL_MAX_TCP_BUFFER_SIZE = 0x1fffe;

class CZEV_TCPTunnelSocket : public CZEV_TunnelCrypto, public CZEV_MediaThread
{
public:
    static constexpr int kEncryptError = -2;
    static constexpr int kDigestError = -3;
    // The largest frame the signed prefix can announce.
    static constexpr uint32_t kMaxFrame = 32767;
    static constexpr int64_t kConnectWindowMs = 300000;
    static constexpr uint64_t kRetryPauseMs = 2000;
    static constexpr uint32_t kProxyReadWaitMs = 3000;
    static constexpr uint32_t kNtlmChallengeMax = 1076;
    // A write that the peer takes nothing of for this long gives the connection up.
    static constexpr int64_t kSendStallMs = 3000;
    // Schemes offered by a proxy's Proxy-Authenticate headers.
    static constexpr uint32_t kSchemeNegotiate = 0x1;
    static constexpr uint32_t kSchemeBasic = 0x20;
    static constexpr uint32_t kSchemeNtlm = 0x400;
    static constexpr uint32_t kSchemeKerberos = 0x8000;

    explicit CZEV_TCPTunnelSocket(IZEV_TunnelEvents2* events);
    ~CZEV_TCPTunnelSocket() override;

    // The connect thread: one run of attempts (at most 300 s), then the marker byte and the
    // OnConnect or OnDisconnect report.
    int Step() override;
    bool Start() override;
    bool Stop() override;

    // Proxy host, port and credentials; "DOMAIN\user" or "DOMAIN+user" splits off the domain.
    void SetProxy(const char* host, uint16_t port, const char* user, const char* password);
    bool IsConnected() const { return m_connected.load(); }

    // Form A: 1, or -1 for a frame the prefix cannot carry. Form B: what SendAll gives, -1 for an
    // oversized frame, -2 when encipherment gives nothing, -3 without authentication key.
    // Any frame a direct write left unfinished is completed first.
    int WritePacket(const uint8_t* data, uint32_t length, uint32_t port, uint8_t kind);
    // As WritePacket, without any wait: kBusy (nothing done, nothing consumed) while another
    // writer holds the send lock, a frame is unfinished or the transport is not connected.
    // Otherwise the frame is built and handed to the socket as far as it takes it now; what it does
    // not take stays as the unfinished frame, which the next WritePacket or FlushPending writes
    // (HasPending tells the tunnel's sender to call it).
    int TryWritePacket(const uint8_t* data, uint32_t length, uint32_t port, uint8_t kind);
    bool HasPending() const { return m_hasPending.load(); }
    // Writes the unfinished frame (as SendAll, bounded by kSendStallMs and AbortSends); one of an
    // older connection is dropped.
    void FlushPending();
    static constexpr int kBusy = -100;
    // Writes the bytes whole: the count written, 0 (after 200 ms) when not connected, the restart's
    // result after a lost connection or after kSendStallMs without progress (a peer that stopped
    // reading), what was written when another thread declared the connection lost meanwhile, or 0
    // at once while sends are aborted.
    // `generation` (when not 0) is the connection the bytes belong to: on any other nothing is
    // written; `midFrame` says the bytes continue a frame already partly written, so that giving
    // up before the first of them also ends the connection.
    int SendAll(const uint8_t* data, uint32_t length, uint32_t generation = 0, bool midFrame = false);
    // While set, writes give up within one 200 ms wait (the tunnel stopping its threads).
    void AbortSends(bool on) { m_abortSends = on; }
    // Reads what the socket has (at most 200 ms): the buffered count, 0 when not connected, the
    // restart's result after a lost connection, another negative socket result unchanged.
    int ReadStream();
    // One frame off the front of the stream buffer: 1 with the frame copied out (capacity becomes
    // its length), 0 while no whole frame is buffered, -1 for a frame dropped (longer than the
    // capacity) or a broken stream (prefix 0x8000 or more: buffer dropped, reconnect).
    int ExtractFrame(uint8_t* out, uint32_t& capacity);
    // 1 with a packet, 0 while no whole frame is buffered, -1 for a frame consumed without packet.
    int TakePacket(CZEV_TunnelPacket& packet);
    // Appends bytes as if they had come from the connection (the fuzz targets); the count taken.
    uint32_t FeedStream(const uint8_t* data, uint32_t length);
    bool ReadPacket(CZEV_TunnelPacket& packet) { return TakePacket(packet) == 1; }

    std::string GetErrorText();
    void SetErrorText(const std::string& text);
    uint32_t GetBufferedCount();
    // Writes without the tunnel (tests and keep-alives use WritePacket).
    int GetLastSocketError();

    // Proxy login (connect thread only).
    bool ProxyLogin();
    bool SendConnectRequest();
    bool SendBasicConnectRequest();
    bool NtlmLogin(const char* user, const char* password, const char* domain);
    bool BuildNtlmNegotiateRequest(const char* user, const char* domain, std::string& request);
    bool BuildNtlmAuthenticateRequest(const char* user, const char* password, const std::string& answer,
                                      std::string& request);
    bool ReadProxyResponse(std::string& answer, std::string& status, std::string& reason);
    static int GetContentLength(const std::string& text, size_t length);
    static bool GetNtlmChallenge(const std::string& text, std::string& challenge);
    static uint32_t ParseProxyAuthenticate(const std::string& text, size_t length);
    static bool EqualsNoCase(const std::string& a, const std::string& b);
    // Text length, or all ones when text and its terminating zero do not fit.
    static uint32_t Base64Encode(const uint8_t* data, uint32_t length, char* out, uint32_t capacity);
    // The proxy answer parsers without a socket (as ReadProxyResponse applies them).
    static bool ParseProxyStatus(const std::string& answer, std::string& status, std::string& reason);
    // Bytes of a header read so far that complete the answer: 0 while more is needed.
    static size_t ProxyAnswerLength(const std::string& text);

    uint32_t sendBufferSize = 0;
    uint32_t receiveBufferSize = 0;
    uint8_t tunnelMarker = 0;
    // Written by the tunnel while the connect thread does not run.
    std::string destinationHost;
    uint16_t destinationPort = 0;

    const std::string& ProxyHost() const { return m_proxyHost; }
    uint16_t ProxyPort() const { return m_proxyPort; }
    const std::string& ProxyUser() const { return m_proxyUser; }
    const std::string& ProxyDomain() const { return m_proxyDomain; }
    bool UsesProxy() const { return m_useProxy; }

private:
    bool OpenSocket(const std::string& host);
    bool ConnectAttempt();
    bool WriteRequest(const std::string& text);
    bool WriteWhole(CZEV_NetworkSocket& socket, const uint8_t* data, uint32_t length);
    std::shared_ptr<CZEV_NetworkSocket> CurrentSocket();
    std::shared_ptr<CZEV_NetworkSocket> ConnectedSocket(uint32_t& generation);
    int Restart();
    void DropStream();
    // Builds the frame of a packet in m_frameBuffer (send lock held): its whole length, or the
    // WritePacket result of a refusal (negative).
    int BuildFrame(const uint8_t* data, uint32_t length, uint32_t port, uint8_t kind);
    void FlushPendingLocked();
    // The stream buffer (receive lock held): the frame at its front (1; -1 for a broken stream,
    // dropped and the connection renewed; 0 while incomplete), its removal, and moving what is
    // left to the front.
    int FrontFrame(const uint8_t*& frame, uint32_t& length);
    void DropFrontFrame(uint32_t length);
    void CompactStream();
    bool StopRequested() const { return m_stopRequested.load(); }
    std::string ProxyAddress() const;

    CZEV_CriticalSection m_sendLock;
    CZEV_CriticalSection m_socketLock;
    std::shared_ptr<CZEV_NetworkSocket> m_socket;
    // Bytes the proxy sent after its 200 answer: the start of the tunnel stream.
    std::string m_proxyLeftover;
    CZEV_CriticalSection m_receiveLock;
    std::array<uint8_t, ZEV_TUNNEL_MAX_TCP_BUFFER_SIZE> m_stream{};
    uint32_t m_buffered = 0; // bytes not yet taken, from m_streamStart on
    uint32_t m_streamStart = 0;
    // Bumped by each new socket; the reader drops bytes of an older one.
    uint32_t m_generation = 0;          // under the socket lock
    uint32_t m_connectedGeneration = 0; // the socket the connect thread finished with
    uint32_t m_readGeneration = 0;
    std::atomic<bool> m_connected{false};

    std::string m_proxyHost;
    uint16_t m_proxyPort = 0;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    std::string m_proxyDomain;
    bool m_useProxy = false;

    CZEV_DynamicBuffer m_frameBuffer{64};
    // The unfinished frame of a direct write (under the send lock) and its connection.
    std::vector<uint8_t> m_pending;
    uint32_t m_pendingGeneration = 0;
    std::atomic<bool> m_hasPending{false};
    CZEV_DynamicBuffer m_plainBuffer{64};

    CZEV_CriticalSection m_errorLock;
    std::string m_errorText;
    IZEV_TunnelEvents2* m_events = nullptr;

    CZEV_CriticalSection m_restartLock;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_abortSends{false};
    CZEV_Event m_wake{true, false};
};
