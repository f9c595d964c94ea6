#include "net/Rtp.h"

#include "core/Results.h"
#include "core/Sync.h"

#include <algorithm>
#include <cstring>

namespace {

struct ErrorEntry
{
    int code;
    const char* text;
};

// Searched in this order; the table's texts as the hosts have always read them.
constexpr ErrorEntry kErrors[] = {
    {-1, "Out of memory"},
    {-2, "Connection already created"},
    {-3, "Specified portbase not even"},
    {-4, "Can't create a socket"},
    {-5, "Can't bind a socket"},
    {-10, "Entry not in list of destinations"},
    {-6, "Invalid receive mode"},
    {-7, "Illegal port number"},
    {-8, "IP entry already exists"},
    {-9, "IP entry was not found"},
    {-11, "Data won't fit within the current RTP packet size"},
    {-12, "Sockets not opened"},
    {-13, "The specified maximum packet size is too small"},
    {-14, "No RTP data available"},
    {-15, "No RTCP data available"},
    {-16, "Specified SSRC not the list"},
    {-17, "SDES index out of range"},
    {-18, "The CSRC was not found in the list"},
    {-19, "Function argument may not be null"},
    {-20, "Packet processor was not initialized"},
    {-21, "Error while inserting packet: ssrc's don't match"},
    {-22, "Source table not initialized"},
    {-23, "Collision between two SSRCs"},
    {-24, "RTCP module not initialized"},
    {-25, "Session was not created"},
    {-26, "Session already initialized"},
    {-27, "No default values set"},
    {-28, "Contributing sources not initialized"},
    {-29, "Can't set a socket buffer"},
    {-30, "No default timestamp increment set"},
    {-31, "Maximum packet size to large"},
    {-32, "Can't get the send socket's port number"},
    {-33, "Can't get the local IP address"},
    {-34, "Multicasting not supported in this library"},
    {-35, "Can't set the IP Time To Live field for multicast datagrams"},
    {-36, "Not a multicast address"},
    {-37, "Already in specified multicast group"},
    {-38, "Not in the specified multicast group"},
    {-39, "Unable to join multicast group"},
    {-40, "Specified subtype value too large (maximum is 31)"},
    {-41, "Unable to set the IP ToS (Type of Service) field"},
    {0, "No error"},
};

void Put16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void Put32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint16_t Get16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t Get32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

uint16_t ToNetwork16(uint16_t value)
{
    return static_cast<uint16_t>(value << 8 | value >> 8);
}

} // namespace

const char* RTPGetErrorString(int code)
{
    if (code >= 0)
        return "No error";
    for (const ErrorEntry& entry : kErrors)
        if (entry.code == code)
            return entry.text;
    return "Unknown error";
}

CRTPRandom::CRTPRandom()
{
    std::random_device source;
    m_generator.seed(source());
}

uint8_t CRTPRandom::RandomByte()
{
    // A 15-bit draw, as the byte formula expects.
    const uint32_t r = static_cast<uint32_t>(m_generator()) & 0x7FFFu;
    return static_cast<uint8_t>(r * 256u / 32768u);
}

uint16_t CRTPRandom::Random16()
{
    ++m_counter;
    const uint8_t low = RandomByte();
    const uint8_t high = RandomByte();
    return static_cast<uint16_t>(high << 8 | low);
}

int RTPDestList::Add(const char* address, uint16_t rtpPort)
{
    if (!address)
        return -19;
    m_entries.push_front(
        RTPDestination{address, ToNetwork16(rtpPort), ToNetwork16(static_cast<uint16_t>(rtpPort + 1))});
    return 0;
}

void RTPFec::Reset()
{
    std::fill(m_accumulator.begin(), m_accumulator.begin() + m_covered, 0);
    m_covered = 0;
    m_packets = 0;
    m_longest = 0;
    m_ssrc = 0;
    m_snBase = 0;
    m_mask = 0;
}

int RTPFec::AddPacket(uint8_t* packet, uint32_t* length, uint32_t timestamp)
{
    if (!packet || !length || *length < 1)
        return -19;
    if (m_groupSize == 0 || *length < 12)
        return 0;
    const uint32_t payloadLength = *length - 12;
    if (payloadLength + 8 > m_accumulator.size() - 4)
        return -11;
    if (m_packets == 0)
        m_snBase = Get16(packet + 2);
    m_ssrc = Get32(packet + 8);
    // The bit string: byte 0 without the version, byte 1, the payload length, the timestamp and
    // the payload, XORed in whole 32-bit words.
    uint8_t head[8];
    head[0] = packet[0] & 0x3F;
    head[1] = packet[1];
    Put16(head + 2, payloadLength);
    std::memcpy(head + 4, packet + 4, 4);
    for (int i = 0; i < 8; ++i)
        m_accumulator[static_cast<size_t>(i)] ^= head[i];
    for (uint32_t i = 0; i < payloadLength; ++i)
        m_accumulator[8 + i] ^= packet[12 + i];
    m_covered = std::max(m_covered, (payloadLength + 8 + 3) & ~3u);
    m_longest = std::max(m_longest, payloadLength);
    if (m_packets < 24)
        m_mask |= 1u << m_packets;
    ++m_packets;
    if (m_packets < m_groupSize)
        return 0;

    ++m_parityCounter;
    const uint32_t parityLength = m_longest + kHeaderSize;
    if (parityLength >= 65536) {
        Reset();
        return -11;
    }
    const uint8_t* acc = m_accumulator.data();
    packet[0] = static_cast<uint8_t>(0x80 | (acc[0] & 0x3F));
    packet[1] = static_cast<uint8_t>((acc[1] & 0x80) | kPayloadType);
    Put16(packet + 2, m_parityCounter);
    Put32(packet + 4, timestamp + 2);
    Put32(packet + 8, m_ssrc);
    Put16(packet + 12, m_snBase);
    packet[14] = acc[2];
    packet[15] = acc[3];
    // The payload types in the upper seven bits; the low 16 mask bits little-endian, as peers
    // read them.
    packet[16] = static_cast<uint8_t>(acc[1] << 1);
    packet[17] = static_cast<uint8_t>(m_mask >> 16);
    packet[18] = static_cast<uint8_t>(m_mask);
    packet[19] = static_cast<uint8_t>(m_mask >> 8);
    std::memcpy(packet + 20, acc + 4, 4);
    std::memcpy(packet + 24, acc + 8, m_longest);
    *length = parityLength;
    Reset();
    return static_cast<int>(parityLength);
}

RTPConnection::RTPConnection() = default;

RTPConnection::~RTPConnection()
{
    Close();
    m_receiveEvent.reset();
    m_stack.reset();
    m_factory.reset();
}

void RTPConnection::DrawSSRC()
{
    if (m_fixedSsrc != 0) {
        m_ssrc = m_fixedSsrc;
        return;
    }
    uint32_t ssrc = 0;
    for (int i = 0; i < 4; ++i)
        ssrc = ssrc << 8 | m_random.RandomByte();
    m_ssrc = ssrc;
}

int RTPConnection::Create(uint32_t localPort, const char* localAddress, bool sender)
{
    m_sender = sender;
    if (m_created)
        return -2;
    if (m_factory) {
        m_factory->CreateSocketStack(m_stack, ZEV_TunnelAddress{"", localPort});
        if (m_stack)
            m_receiveEvent = m_stack->GetReceiveEvent();
    } else {
        if (localPort % 2 != 0)
            return -3;
        if (!m_socket.OpenUDP(nullptr))
            return -4;
        const int sized = sender ? m_socket.SetSendBufferSize(static_cast<int>(m_socketBufferSize))
                                 : m_socket.SetReceiveBufferSize(static_cast<int>(m_socketBufferSize));
        if (sized != ZEV_S_OK) {
            m_socket.Close();
            return -29;
        }
        m_socket.SetReuseAddress();
        if (m_socket.Bind(localAddress, static_cast<uint16_t>(localPort)) != ZEV_S_OK) {
            m_socket.Close();
            return -5;
        }
        m_created = true;
        if (sender && m_socket.SetMulticastInterface(localAddress) != ZEV_S_OK)
            return -34;
    }
    m_localPort = localPort;
    return 0;
}

void RTPConnection::Close()
{
    if (m_stack) {
        if (m_factory)
            m_factory->ReleaseSocketStack(m_stack);
        m_stack.reset();
        m_receiveEvent.reset();
    }
    if (m_created) {
        LeaveAllMulticastGroups();
        m_created = false;
        m_socket.Close();
    }
    m_destinations.Clear();
    m_groups.clear();
    m_maxPacketSize = kDefaultMaxPacketSize;
}

int RTPConnection::SendToAll(uint32_t length, bool queryStack)
{
    int result = 0;
    for (const RTPDestination& destination : m_destinations.Entries()) {
        const uint16_t port = ToNetwork16(destination.rtpPort);
        if (m_stack) {
            m_stack->SendTo(m_packet.data(), length, ZEV_TunnelAddress{destination.address, port});
            if (queryStack && m_stack->IsSendBufferFull())
                result = -1;
        } else {
            result = m_socket.SendTo(destination.address.c_str(), port, m_packet.data(), length);
        }
    }
    return result;
}

int RTPConnection::SendRTPData(const uint8_t* payload, uint32_t length, uint8_t payloadType, bool marker,
                               uint16_t sequence, uint32_t timestamp)
{
    if (!m_created && !m_stack)
        return -12;
    if (length < 1 || !payload)
        return 0;
    if (length + kHeaderSize > m_maxPacketSize || length + kHeaderSize > kBufferSize)
        return -11;
    uint8_t* packet = m_packet.data();
    packet[0] = 0x80;
    packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F));
    Put16(packet + 2, sequence);
    Put32(packet + 4, timestamp);
    Put32(packet + 8, m_ssrc);
    std::memcpy(packet + kHeaderSize, payload, length);
    const uint32_t packetLength = length + kHeaderSize;
    int result = SendToAll(packetLength, true);
    if (m_fecEnabled) {
        uint32_t parityLength = packetLength;
        if (m_fec.AddPacket(packet, &parityLength, timestamp) > 0) {
            const int parityResult = SendToAll(parityLength, false);
            if (!m_stack && !m_destinations.Entries().empty())
                result = parityResult;
        }
    }
    return result;
}

int RTPConnection::ReceiveRTPData(uint8_t* buffer, uint32_t* length, RTPHeaderData& header,
                                  uint32_t timeoutMs)
{
    if (!buffer || !length || *length < kBufferSize)
        return -1;
    int received = 0;
    if (m_stack && m_receiveEvent) {
        if (m_receiveEvent->Wait(timeoutMs) == 1) {
            ZEV_TunnelAddress from;
            received = m_stack->ReceiveFrom(buffer, kBufferSize, from);
        }
    } else if (m_factory || m_stack) {
        CZEV_Time::Sleep(timeoutMs);
        return -12;
    } else {
        if (!m_created)
            return -12;
        std::string from;
        uint16_t port = 0;
        received = m_socket.ReceiveFrom(from, port, buffer, kBufferSize, timeoutMs);
    }
    if (received <= 0)
        return 0;
    const int parsed = ParseRTPPacket(buffer, static_cast<uint32_t>(received), m_fecEnabled, header);
    if (parsed > 0)
        *length = static_cast<uint32_t>(parsed);
    return parsed;
}

int RTPConnection::ParseRTPPacket(const uint8_t* buffer, uint32_t size, bool fecEnabled,
                                  RTPHeaderData& header)
{
    if (!buffer || size == 0)
        return 0;
    if (fecEnabled && (buffer[0] >> 6) != 2)
        return 0;
    // Parity packets are absorbed whatever our own setting: they run on a counter of their own, so
    // taken as media they would break the sequence extension. Nothing is rebuilt from them.
    if (size >= 2 && (buffer[0] >> 6) == 2 && (buffer[1] & 0x7F) == RTPFec::kPayloadType)
        return 0;
    return ParseRTPHeader(buffer, size, header);
}

int RTPConnection::ParseRTPHeader(const uint8_t* buffer, uint32_t size, RTPHeaderData& header)
{
    if (!buffer || size < kHeaderSize || (buffer[0] >> 6) != 2)
        return -1;
    const uint32_t csrcCount = buffer[0] & 0x0F;
    int64_t offset = kHeaderSize + 4 * static_cast<int64_t>(csrcCount);
    int64_t remaining = static_cast<int64_t>(size) - offset;
    if (remaining < 0)
        return -1;
    if (buffer[0] & 0x10) {
        if (remaining < 4)
            return -1;
        const int64_t words = Get16(buffer + offset + 2);
        offset += 4 + 4 * words;
        remaining -= 4 + 4 * words;
        if (remaining < 0)
            return -1;
    }
    if (buffer[0] & 0x20) {
        if (remaining == 0)
            return -1;
        remaining -= buffer[size - 1];
        if (remaining < 0)
            return -1;
    }
    header.ssrc = Get32(buffer + 8);
    header.timestamp = Get32(buffer + 4);
    header.sequenceNumber = Get16(buffer + 2);
    header.extendedSequenceNumber = header.sequenceNumber;
    header.payloadType = buffer[1] & 0x7F;
    header.marker = buffer[1] >> 7;
    header.payload = buffer + offset;
    header.paylen = static_cast<int32_t>(remaining);
    return static_cast<int>(size);
}

int RTPConnection::JoinMulticastGroup(const char* group)
{
    if (m_factory || m_stack)
        return 0;
    if (!m_created)
        return -12;
    if (!CZEV_NetworkSocket::IsMulticastAddress(group))
        return -36;
    if (std::find(m_groups.begin(), m_groups.end(), group) != m_groups.end())
        return 0;
    if (m_socket.JoinMulticastGroup(group) != ZEV_S_OK)
        return -39;
    m_groups.emplace_back(group);
    return 0;
}

void RTPConnection::LeaveAllMulticastGroups()
{
    if (m_factory || m_stack)
        return;
    if (m_created) {
        for (const std::string& group : m_groups)
            m_socket.LeaveMulticastGroup(group.c_str());
    }
    m_groups.clear();
}
