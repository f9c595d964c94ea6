#pragma once
// The tunnel's UDP transport: the small socket class and the packet writer and reader of the two
// forms (form A for crypto types 0 to 7, form B for type 8).
//
// Form A: 00, kind + 2, 00 00, source tag (low 32 bits, LE), port (BE), payload length (LE), body.
// Form B: 02, kind + 2, context id (LE 16), source tag (LE 64), packet index (LE 64), GCM
// ciphertext of port (BE) and payload, the GCM tag, and an HMAC-SHA256 of everything before it.
//
// Threading: the reader runs on the tunnel's receiver thread only; writers may be called from
// several threads and send one packet at a time under the send lock (the crypto lock inside).

#include "core/Exceptions.h"
#include "core/Packet.h"
#include "core/Sync.h"
#include "net/NetworkSocket.h"
#include "net/TunnelCrypto.h"
#include "net/TunnelStack.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZEV_Socket
{
public:
    // Throws exc_ZEVSocket "Creating socket." when no UDP socket can be opened.
    CZEV_Socket();
    virtual ~CZEV_Socket();
    CZEV_Socket(const CZEV_Socket&) = delete;
    CZEV_Socket& operator=(const CZEV_Socket&) = delete;

    // One datagram within 200 ms: its byte count (the sender remembered), else 0.
    int ReceiveFrom(uint8_t* buffer, uint32_t length);
    int ReceivePacket(CZEV_TunnelPacket& packet);
    void Bind(const char* address, uint16_t port);
    void SetMulticastInterface(const char* address);
    void JoinMulticastGroup(const char* group);
    void DisableMulticastLoop();
    void SetReceiveBufferSize(int bytes);
    void SetSendBufferSize(int bytes);

    CZEV_NetworkSocket& Network() { return m_socket; }
    const std::string& SenderAddress() const { return m_senderAddress; }
    uint16_t SenderPort() const { return m_senderPort; }

protected:
    [[noreturn]] void Throw(uint32_t line, const char* message);

    CZEV_NetworkSocket m_socket;
    std::string m_senderAddress;
    uint16_t m_senderPort = 0;
};

class CZEV_TunnelSocket : public CZEV_Socket, public CZEV_TunnelCrypto
{
public:
    static constexpr int kEncryptError = -2; // "sslEncrypt error"
    static constexpr int kDigestError = -3;  // "SSL_Digest error"

    CZEV_TunnelSocket();
    ~CZEV_TunnelSocket() override = default;

    // Bytes sent; 0 when nothing was sent; -2 or -3 for a form-B encipherment or signing failure.
    int WritePacket(const uint8_t* payload, uint32_t length, uint32_t port, uint8_t kind);
    // As WritePacket without any wait: kBusy (nothing sent) while another writer holds the send
    // lock, for the connected transport, or when the socket has no room now.
    // A given destination replaces the stored one first (as SetDestination would).
    int TryWritePacket(const uint8_t* payload, uint32_t length, uint32_t port, uint8_t kind,
                       const std::string* address = nullptr, uint32_t destination = 0);
    static constexpr int kBusy = -100;
    // The payload length of one valid packet stored in `packet`, or 0.
    int ReadPacket(CZEV_TunnelPacket& packet);
    // The most datagrams one ReadPackets takes.
    static constexpr int kBatch = 16;
    // As ReadPacket for what one read brings: unconnected, the datagrams already queued behind
    // the first (one call; the wait of 200 ms is for the first only), each parsed into
    // `packets[i]` with its payload length, or 0 when it is no valid packet, in `lengths[i]`;
    // connected, one packet. The count read (at most `count` and kBatch), 0 when nothing came, or
    // a connected read's failure. SelectSender(i) makes datagram i's the sender remembered.
    int ReadPackets(CZEV_TunnelPacket* packets, int* lengths, int count);
    void SelectSender(int index);
    // The parse of one received datagram (the reader's checks without the socket).
    int ParsePacket(const uint8_t* data, uint32_t length, CZEV_TunnelPacket& packet);
    // Connected transport: a TCP connection to the destination carries one packet per send,
    // unframed. Form A packets are taken apart again by their header lengths; form B has no length
    // field, so each read is taken as one packet (a peer must not merge or split them). A failed
    // connect is returned and the transport stays unconnected.
    int ConnectTo(const char* address, uint16_t port);
    bool IsConnected() const { return m_connected; }
    // The destination of unconnected sends, changed under the send lock (the tunnel's threads copy
    // it in while others send).
    void SetDestination(const std::string& address, uint32_t port);

    uint32_t destinationPort = 0;
    std::string destinationAddress;
    std::string multicastGroup;
    std::string lastSendError;

private:
    int Send(const uint8_t* data, uint32_t length);
    int WriteLocked(const uint8_t* payload, uint32_t length, uint32_t port, uint8_t kind,
                    bool noWait = false);
    int ReadConnected(CZEV_TunnelPacket& packet);
    // Bytes of the form A packet at the front of the stream, 0 while its header is incomplete,
    // -1 when the front is no packet at all.
    int64_t FormALength(const uint8_t* data, size_t available) const;

    bool m_connected = false;
    std::vector<uint8_t> m_stream; // connected form A bytes not yet taken apart

    CZEV_CriticalSection m_sendLock;
    CZEV_DynamicBuffer m_sendBuffer{64};
    CZEV_DynamicBuffer m_bodyBuffer{64};
    CZEV_DynamicBuffer m_receiveBuffer{64};
    // The datagrams of one batch read, each with room for the largest; the last sender's text is
    // kept, as the next datagrams mostly come from the same peer.
    std::unique_ptr<uint8_t[]> m_batchRoom;
    std::array<ZEV_Datagram, kBatch> m_batch{};
    sockaddr_storage m_lastSender{};
    socklen_t m_lastSenderLength = 0;
};
