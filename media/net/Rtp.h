#pragma once
// RTP version 2 over UDP (or a tunnel socket stack): the fixed 12-byte header, a destination list,
// random SSRC and first sequence number, and XOR parity packets.
//
// Threading: a connection is used by one thread at a time, its owner's (the network sender or
// receiver, whose locks cover the receive side).

#include "core/Packet.h"
#include "net/NetworkSocket.h"
#include "net/SocketStack.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The RTP error table's text for a code: "No error" for 0 and above, "Unknown error" for a code
// that is not in it.
const char* RTPGetErrorString(int code);

// Random bytes for SSRCs and first sequence numbers, from a generator of the connection's own
// (seeded from the system's random source): the host's rand() sequence is never touched.
class CRTPRandom
{
public:
    CRTPRandom();
    virtual ~CRTPRandom() = default;
    // 16 random bits: two bytes of r x 256 / 32768, low byte first.
    uint16_t Random16();
    // One byte from one 15-bit draw r: r x 256 / 32768.
    uint8_t RandomByte();

private:
    uint32_t m_counter = 0;
    std::minstd_rand m_generator;
};

struct RTPDestination
{
    std::string address;
    uint16_t rtpPort;  // network order
    uint16_t rtcpPort; // network order: the RTP port + 1, recorded only
};

// Destinations, newest first; one added twice is sent to twice.
class RTPDestList
{
public:
    int Add(const char* address, uint16_t rtpPort);
    void Clear() { m_entries.clear(); }
    const std::list<RTPDestination>& Entries() const { return m_entries; }

private:
    std::list<RTPDestination> m_entries;
};

// XOR parity packets (payload type 127) over groups of 2 to 24 media packets.
class RTPFec
{
public:
    static constexpr uint8_t kPayloadType = 127;
    static constexpr uint32_t kHeaderSize = 24;

    virtual ~RTPFec() = default;
    // Adds one sent packet; when it completes the group the parity packet is written over the
    // buffer and its length returned (-11 when it would not fit 65535 bytes), else 0.
    int AddPacket(uint8_t* packet, uint32_t* length, uint32_t timestamp);
    void SetGroupSize(uint32_t size) { m_groupSize = size; }
    uint32_t GetGroupSize() const { return m_groupSize; }
    uint16_t GetParityCounter() const { return m_parityCounter; }

private:
    void Reset();

    uint32_t m_groupSize = 0;
    uint32_t m_packets = 0;
    uint16_t m_snBase = 0;
    uint16_t m_parityCounter = 0;
    uint32_t m_ssrc = 0;
    uint32_t m_mask = 0;
    uint32_t m_longest = 0;
    uint32_t m_covered = 0;
    std::vector<uint8_t> m_accumulator = std::vector<uint8_t>(65536 + 8, 0);
};

class RTPConnection
{
public:
    static constexpr uint32_t kDefaultMaxPacketSize = 1100;
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kBufferSize = 65535;

    RTPConnection();
    virtual ~RTPConnection();
    RTPConnection(const RTPConnection&) = delete;
    RTPConnection& operator=(const RTPConnection&) = delete;

    int Create(uint32_t localPort, const char* localAddress, bool sender);
    void Close();
    int SendRTPData(const uint8_t* payload, uint32_t length, uint8_t payloadType, bool marker,
                    uint16_t sequence, uint32_t timestamp);
    int ReceiveRTPData(uint8_t* buffer, uint32_t* length, RTPHeaderData& header, uint32_t timeoutMs);
    // The reader's parse of one received packet: its size, 0 for a packet that is absorbed or
    // dropped (with parity on), -1 for one that does not parse. The payload points into `buffer`.
    static int ParseRTPPacket(const uint8_t* buffer, uint32_t size, bool fecEnabled, RTPHeaderData& header);
    // The header of any version-2 packet, parity packets included: its size, or -1 when the CSRC
    // list, the extension or the padding do not fit.
    static int ParseRTPHeader(const uint8_t* buffer, uint32_t size, RTPHeaderData& header);
    int JoinMulticastGroup(const char* group);
    void LeaveAllMulticastGroups();
    int AddDestination(const char* address, uint16_t port) { return m_destinations.Add(address, port); }

    // A new SSRC (the fixed one when set).
    void DrawSSRC();
    uint32_t GetSSRC() const { return m_ssrc; }
    void SetFixedSSRC(uint32_t ssrc) { m_fixedSsrc = ssrc; }
    bool IsCreated() const { return m_created; }
    bool HasSocketStack() const { return m_stack != nullptr; }
    const std::shared_ptr<IZEV_SocketStack>& GetSocketStack() const { return m_stack; }
    void SetSocketStackFactory(std::shared_ptr<IZEV_SocketStackFactory> factory)
    {
        m_factory = std::move(factory);
    }
    void SetFEC(bool on) { m_fecEnabled = on; }
    bool IsFEC() const { return m_fecEnabled; }
    RTPFec& Fec() { return m_fec; }
    uint32_t GetMaxPacketSize() const { return m_maxPacketSize; }
    void SetMaxPacketSize(uint32_t size) { m_maxPacketSize = size; }
    uint32_t GetSocketBufferSize() const { return m_socketBufferSize; }
    void SetSocketBufferSize(uint32_t size) { m_socketBufferSize = size; }
    uint32_t GetLocalPort() const { return m_localPort; }
    CRTPRandom& Random() { return m_random; }
    CZEV_NetworkSocket& Socket() { return m_socket; }
    const RTPDestList& Destinations() const { return m_destinations; }
    const std::vector<std::string>& MulticastGroups() const { return m_groups; }

private:
    int SendToAll(uint32_t length, bool queryStack);

    bool m_sender = true;
    bool m_created = false;
    bool m_fecEnabled = false;
    uint32_t m_localPort = 0;
    uint32_t m_maxPacketSize = kDefaultMaxPacketSize;
    uint32_t m_socketBufferSize = 565535;
    uint32_t m_fixedSsrc = 0;
    uint32_t m_ssrc = 0;
    CRTPRandom m_random;
    CZEV_NetworkSocket m_socket;
    RTPDestList m_destinations;
    std::vector<std::string> m_groups;
    RTPFec m_fec;
    std::shared_ptr<IZEV_SocketStackFactory> m_factory;
    std::shared_ptr<IZEV_SocketStack> m_stack;
    std::shared_ptr<CZEV_Event> m_receiveEvent;
    std::vector<uint8_t> m_packet = std::vector<uint8_t>(kBufferSize);
};
