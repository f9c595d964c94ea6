/*
 * Gives tests a loopback UDP endpoint and byte-level helpers for RTP headers. PlainUdp binds a
 * port that the system picks, which a test learns from Port(); Read and SendTo then carry raw
 * datagrams in and out. RtpPacket builds the bytes for SendTo, and the two Wire functions pick
 * header fields out of what Read returned. They check no length, so a test has to rule out an
 * empty or short result first.
 */
#pragma once
// A plain UDP socket of the test: reads the wire as it is and writes packets made by hand, so that
// no check goes through the library's own parser.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

class PlainUdp
{
public:
    PlainUdp()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Port 0 lets the system choose a free port, so tests that run side by side do not
        // collide.
        sockaddr_in address = Loopback(0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("plain socket");
        // Overwrites the 0 in `address` with the port that bind chose.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        int size = 1 << 21;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~PlainUdp() { ::close(m_fd); }
    PlainUdp(const PlainUdp&) = delete;
    PlainUdp& operator=(const PlainUdp&) = delete;

    uint16_t Port() const { return m_port; }

    // One datagram, or an empty vector after the time-out.
    std::vector<uint8_t> Read(int timeoutMs = 5000)
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            return {};
        // Larger than any UDP payload over IPv4 (65507 bytes), so recv cuts nothing off.
        std::vector<uint8_t> bytes(65536);
        const ssize_t got = ::recv(m_fd, bytes.data(), bytes.size(), 0);
        // An empty datagram or a failed recv also ends as an empty vector, just like the time-out.
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }

    void SendTo(uint16_t port, const std::vector<uint8_t>& bytes)
    {
        const sockaddr_in address = Loopback(port);
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address);
    }

    static sockaddr_in Loopback(uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// An RTP packet written by hand: 12-byte header (version 2, no CSRC) and the payload.
inline std::vector<uint8_t> RtpPacket(uint8_t payloadType, bool marker, uint16_t sequence, uint32_t timestamp,
                                      uint32_t ssrc, const std::vector<uint8_t>& payload)
{
    // The payload type must stay below 128, or it would set the marker bit: type 111 with the
    // marker gives 0x80 | 0x6F = 0xEF. Multi-byte fields go out high byte first.
    std::vector<uint8_t> packet = {0x80,
                                   static_cast<uint8_t>((marker ? 0x80 : 0) | payloadType),
                                   static_cast<uint8_t>(sequence >> 8),
                                   static_cast<uint8_t>(sequence),
                                   static_cast<uint8_t>(timestamp >> 24),
                                   static_cast<uint8_t>(timestamp >> 16),
                                   static_cast<uint8_t>(timestamp >> 8),
                                   static_cast<uint8_t>(timestamp),
                                   static_cast<uint8_t>(ssrc >> 24),
                                   static_cast<uint8_t>(ssrc >> 16),
                                   static_cast<uint8_t>(ssrc >> 8),
                                   static_cast<uint8_t>(ssrc)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

inline uint16_t WireSequence(const std::vector<uint8_t>& packet)
{
    // Needs at least 4 bytes; 0x12, 0x34 give 0x1234.
    return static_cast<uint16_t>(packet[2] << 8 | packet[3]);
}

inline uint32_t WireTimestamp(const std::vector<uint8_t>& packet)
{
    // Needs at least 8 bytes. The casts come before the shifts because a byte of 0x80 or more,
    // shifted by 24 as an int, would reach the sign bit.
    return static_cast<uint32_t>(packet[4]) << 24 | static_cast<uint32_t>(packet[5]) << 16 |
           static_cast<uint32_t>(packet[6]) << 8 | packet[7];
}
