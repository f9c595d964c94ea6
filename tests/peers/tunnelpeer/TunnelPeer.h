#pragma once
// tunnelpeer: a loopback stand-in for the media tunnel server (see README.md).
//
// It listens on 127.0.0.1 on an ephemeral UDP port and an ephemeral TCP port. A UDP client is
// known by its address and port, a TCP client by its connection; a TCP client's stream starts
// with one marker byte, then frames of a 16-bit little-endian length and one packet. Every packet
// read is recorded; form A packets of crypto type 0 are also taken apart (kind, port, payload)
// by the peer's own reader. Keep-alives (kind byte 3) are answered; data packets are relayed
// unchanged to every other client, or echoed to their sender.
//
// Threading: one thread for UDP, one for accepting and one per TCP connection; every public call
// may be made from any thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tunnelpeer {

using namespace std::chrono_literals;

struct Packet
{
    int client = 0; // UDP clients count from 1000, TCP connections from 0
    bool tcp = false;
    std::string bytes;  // the packet as read
    bool formA = false; // taken apart:
    uint8_t kind = 0;   // the byte on the wire (the sender's kind + 2)
    uint32_t tag = 0;
    uint16_t port = 0;
    std::string payload;
};

// The peer's own form A writer (crypto type 0).
std::string formAPacket(uint8_t wireKind, uint16_t port, const std::string& payload,
                        uint32_t tag = 0x7e7e7e7e);
// A frame of the TCP stream around a packet.
std::string frame(const std::string& packet);

enum class Mode
{
    Relay, // to every other client
    Echo,  // back to the sender
};

class TunnelPeer
{
public:
    explicit TunnelPeer(Mode mode = Mode::Echo);
    ~TunnelPeer();
    TunnelPeer(const TunnelPeer&) = delete;
    TunnelPeer& operator=(const TunnelPeer&) = delete;

    uint16_t udpPort() const;
    uint16_t tcpPort() const;

    std::vector<Packet> packets() const;
    size_t packetCount() const;
    bool waitForPackets(size_t count, std::chrono::milliseconds timeout = 10s) const;
    // Data packets (kind byte 2) and keep-alives (3) read so far.
    size_t countKind(uint8_t wireKind) const;
    size_t tcpConnectionCount() const;
    bool waitForTcpConnections(size_t count, std::chrono::milliseconds timeout = 10s) const;
    // The first byte each TCP connection sent (-1 while none).
    std::vector<int> markers() const;
    size_t openTcpClients() const;

    // Switches.
    void setSilent(bool on);               // reads and records, answers and relays nothing
    void setShortKeepAliveAnswer(bool on); // a keep-alive is answered by one byte 0
    void setSplitWrites(size_t bytes);     // TCP writes in pieces of this many bytes (0: whole)
    void setRefuseTcp(bool on);            // accepted connections are closed at once
    void setPausedTcp(bool on);            // TCP connections are not read meanwhile
    void closeTcpClients();                // orderly close of every TCP connection
    void resetTcpClients();                // abortive close (the client sees a reset)

    // Writes to every TCP client, or to every UDP client that has sent something.
    void sendTcpRaw(const std::string& bytes);
    void sendTcpPacket(const std::string& packet) { sendTcpRaw(frame(packet)); }
    void sendUdp(const std::string& packet);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace tunnelpeer
