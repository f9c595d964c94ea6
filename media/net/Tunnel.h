#pragma once
// The media tunnel: every UDP port of a meeting becomes a port inside one connection to a tunnel
// peer, either the UDP transport (one datagram per packet) or the TCP transport (frames on one
// stream, optionally through an HTTP proxy). RTP components get socket stacks from it (it is
// their socket-stack factory); listeners carry what local applications send to a UDP port; the
// host can send single external packets. Packets for a port without a receive stack are sent on
// as UDP datagrams to the internal destination (a loop-back address). Traffic in both directions
// is recorded into the embedded session writer while it records.
//
// Threading: always owned by a shared pointer, which its sender, receiver and listener threads
// share. While the send loop runs, a stack's user thread may send that stack's packet itself
// (SendNow: only when nothing of the stack is queued and the transport's send lock is free; the
// TCP transport then finishes on the sender thread a frame the socket took only part of). The tunnel lock
// covers Start and Stop; the listener lock the listener table; the stack lock the receive-stack table; the
// send-stack lock the send-stack list (the send loop copies the list under it and sends without it, so no
// lock of the tunnel is held while a write waits on the peer; the stack lock, the writer's lock, the
// transport's send lock and the crypto lock are taken in that order). Set-up runs on the owner's thread while
// the receive loop does not run. Flags and the destination are atomic values or guarded by the destination
// lock.

#include "core/Exceptions.h"
#include "core/MediaThread.h"
#include "core/Sync.h"
#include "net/IVCSaver.h"
#include "net/SocketStack.h"
#include "net/TCPTunnelSocket.h"
#include "net/TunnelEvents.h"
#include "net/TunnelSocket.h"
#include "net/TunnelStack.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

class CZEV_Tunnel;

// The send loop's thread; its stack part carries no traffic.
class CZEV_TunnelSenderThread : public CZEV_MediaThread, public CZEV_TunnelStack
{
public:
    explicit CZEV_TunnelSenderThread(std::shared_ptr<CZEV_Tunnel> tunnel);
    ~CZEV_TunnelSenderThread() override;
    int Step() override;

private:
    std::shared_ptr<CZEV_Tunnel> m_tunnel;
    bool m_raised = false;
};

class CZEV_TunnelReceiverThread : public CZEV_MediaThread
{
public:
    explicit CZEV_TunnelReceiverThread(std::shared_ptr<CZEV_Tunnel> tunnel);
    ~CZEV_TunnelReceiverThread() override;
    int Step() override;

private:
    std::shared_ptr<CZEV_Tunnel> m_tunnel;
    bool m_raised = false;
};

// One listener: a local UDP socket whose datagrams go through the tunnel to the same port.
class CZEV_TunnelSocketSenderThread : public CZEV_MediaThread
{
public:
    // Binds and sizes its socket; failures are reported through the tunnel and leave the thread
    // not started.
    CZEV_TunnelSocketSenderThread(std::shared_ptr<CZEV_Tunnel> tunnel, uint16_t port,
                                  const std::string& address);
    ~CZEV_TunnelSocketSenderThread() override;
    int Step() override;
    bool IsBound() const { return m_bound; }
    uint16_t Port() const { return m_port; }

private:
    std::shared_ptr<CZEV_Tunnel> m_tunnel;
    uint16_t m_port;
    std::string m_address;
    std::unique_ptr<CZEV_Socket> m_socket;
    CZEV_TunnelPacket m_packet;
    bool m_bound = false;
};

class CZEV_Tunnel : public IZEV_SocketStackFactory,
                    public IZEV_TunnelDirectSender,
                    public std::enable_shared_from_this<CZEV_Tunnel>
{
public:
    static constexpr int kSocketBufferBytes = 2000000;
    static constexpr int64_t kKeepAliveMs = 9000;
    static constexpr int64_t kIdleSendMs = 9001;
    static constexpr uint16_t kDefaultTcpPort = 443;

    CZEV_Tunnel();
    ~CZEV_Tunnel() override;
    CZEV_Tunnel(const CZEV_Tunnel&) = delete;
    CZEV_Tunnel& operator=(const CZEV_Tunnel&) = delete;

    // Set by the connection before set-up.
    void SetEvents(IZEV_TunnelEvents2* events) { m_events = events; }
    void SetSourceTag(uint64_t tag);
    void SetConnectFlag(bool on) { m_connectFlag = on; }
    void SetMulticastInterfaceAddress(const std::string& address) { m_multicastInterface = address; }
    void SetListenAddress(const std::string& address);
    void SetInternalDestinationAddress(const std::string& address) { m_internalDestination = address; }

    // Throw exc_ZEVTunnel and exc_ZEVSocket; a refused buffer size is reported and set-up goes on.
    void SetupUDP(const char* destination, const char* receiveAddress, uint32_t destinationPort,
                  uint32_t cryptoType, const std::string& key, uint32_t localPort);
    void SetupTCP(const char* server, uint32_t serverPort, uint32_t cryptoType, const std::string& key,
                  const char* proxy, uint32_t proxyPort, const char* proxyUser, const char* proxyPassword);
    void SetCryptoContext(uint32_t id, const uint8_t* masterKey, uint32_t masterKeyLength,
                          const uint8_t* masterSalt, uint32_t masterSaltLength, uint32_t keyDerivationRate);

    bool Start();
    void Stop();
    // Stop, and every listener stopped and removed: listeners hold the tunnel, so an owner that
    // lets the tunnel go calls this for nothing of it to remain.
    void Shutdown();

    void AddSocketListener(uint16_t port, const char* address);
    void RemoveSocketListener(uint16_t port, const char* address);
    size_t ListenerCount();
    bool HasListener(const std::string& key);

    void CreateSocketStack(std::shared_ptr<IZEV_SocketStack>& stack,
                           const ZEV_TunnelAddress& address) override;
    bool ReleaseSocketStack(const std::shared_ptr<IZEV_SocketStack>& stack) override;
    void SetLoopback(bool on, uint32_t port);

    // A stack's packet on its user's thread, while the send loop runs and the transport takes it
    // without a wait (as DispatchPacket would send it); false leaves it to the send loop.
    bool SendNow(const uint8_t* data, uint32_t length, const ZEV_TunnelAddress& to) override;

    // 0, or 240 when the calling thread is to end.
    int SendPacket(const CZEV_TunnelPacket& packet, bool idle);
    bool DispatchPacket(const CZEV_TunnelPacket& packet);
    // The receive handling of one packet: data packets are recorded and handed to the port's
    // receive stack, else sent to the internal destination. A session player feeds it too; with
    // `onlyRegistered` (datagrams of the unicast UDP transport) a packet for a port that has no
    // stack and that the host did not register is dropped.
    void DeliverPacket(const CZEV_TunnelPacket& packet, bool onlyRegistered = false);
    // As DeliverPacket for each in turn; a run of packets for one port's stack is queued under
    // one lock, and its reader woken once.
    void DeliverPackets(const CZEV_TunnelPacket* const* packets, int count, bool onlyRegistered);
    // The host's ports for packets without a stack (the connection's extra ports); the ports of
    // listeners and of external packets sent count as registered too.
    void SetExternalPorts(const std::vector<int32_t>& ports);
    bool IsRegisteredPort(uint32_t port);
    void RecordPacket(uint32_t port, const uint8_t* payload, uint32_t length);
    // Closes the session writer's file under its recorder lock; the writer's result.
    bool StopRecording();
    // The export SendTunnelExternalPacket; E_INVALIDARG (nothing sent) for a length without data.
    int SendExternalPacket(const uint8_t* data, uint32_t length, uint32_t port);

    CZEV_IVCSaver& SessionWriter() { return m_writer; }
    CZEV_TunnelSocket* UdpTransport() { return m_udp.get(); }
    CZEV_TCPTunnelSocket* TcpTransport() { return m_tcp.get(); }
    bool CanSend() const { return m_canSend.load(); }
    bool IsReceiving() const { return m_receiving.load(); }
    bool GetConnectFlag() const { return m_connectFlag.load(); }
    // Whether the sender and the receiver thread exist and run (the connection's status).
    bool IsSenderThreadRunning();
    bool IsReceiverThreadRunning();
    std::string GetLastSendError();
    std::string DestinationAddress();
    uint32_t DestinationPort();
    const std::string& ListenAddress() const { return m_listenAddress; }

    // The loops, run by the threads.
    int SendLoop();
    int ReceiveLoop();

    // "Exception : ", "File : " and "Line : " lines.
    static std::string ExceptionText(const base_exception& e);
    void ReportError(const std::string& text);

private:
    static std::string ListenerKey(const std::string& address, uint16_t port);
    void CopyDestinationToUdp();
    // The loop-back copy and the recording of a packet that is sent.
    void LoopBackAndRecord(const CZEV_TunnelPacket& packet);
    void LoopBackAndRecord(const uint8_t* data, uint32_t length, const ZEV_TunnelAddress& to);
    // Whether the last datagram of the UDP transport came from the destination.
    bool FromDestination();
    // False when the TCP transport refused it.
    bool SendKeepAlive();
    void SetLastSendError(const std::string& text);

    std::string m_lastSendError;
    CZEV_CriticalSection m_lastSendErrorLock;
    CZEV_CriticalSection m_tunnelLock;
    std::atomic<bool> m_connectFlag{false};
    std::atomic<uint64_t> m_sourceTag{0};
    std::atomic<bool> m_receiving{false};
    std::string m_multicastInterface = "0.0.0.0";
    std::string m_listenAddress = "0.0.0.0";
    std::unique_ptr<CZEV_Socket> m_internalSocket;
    CZEV_CriticalSection m_internalSocketLock;
    std::unique_ptr<CZEV_TunnelSocket> m_udp;
    CZEV_CriticalSection m_listenerLock;
    std::map<std::string, std::unique_ptr<CZEV_TunnelSocketSenderThread>> m_listeners;
    CZEV_CriticalSection m_stackLock;
    std::map<std::pair<std::string, uint32_t>, std::shared_ptr<CZEV_TunnelStack>> m_receiveStacks;
    CZEV_CriticalSection m_sendStackLock;
    std::list<std::shared_ptr<CZEV_TunnelStack>> m_sendStacks;
    std::shared_ptr<CZEV_Event> m_sendWake = std::make_shared<CZEV_Event>(false, false);
    std::unique_ptr<CZEV_TCPTunnelSocket> m_tcp;
    std::string m_tcpDestination;
    uint32_t m_tcpDestinationPort = kDefaultTcpPort;
    CZEV_IVCSaver m_writer;
    std::unique_ptr<CZEV_TunnelSenderThread> m_sender;
    std::unique_ptr<CZEV_TunnelReceiverThread> m_receiver;
    std::atomic<bool> m_senderStop{false};
    std::atomic<bool> m_receiverStop{false};
    // Set while the send loop runs: stacks may send on their users' threads meanwhile.
    std::atomic<bool> m_directSend{false};
    std::shared_mutex m_directGate;
    std::atomic<int64_t> m_lastSend{0};
    std::atomic<bool> m_canSend{false};
    CZEV_CriticalSection m_destinationLock;
    uint32_t m_destinationPort = 0;
    std::string m_destinationAddress;
    std::string m_internalDestination = "127.0.0.1";
    // The destination as an address text, to tell the peer's datagrams from a stranger's.
    std::string m_destinationIp;
    std::atomic<bool> m_multicastDestination{false};
    CZEV_CriticalSection m_portsLock;
    std::set<uint32_t> m_externalPorts;
    std::set<uint32_t> m_sentExternalPorts;
    CZEV_CriticalSection m_externalLock;
    CZEV_TunnelPacket m_externalPacket;
    IZEV_TunnelEvents2* m_events = nullptr;
};
