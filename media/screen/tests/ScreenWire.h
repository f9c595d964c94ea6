#pragma once
// The screen stream as a plain socket sees it: RTP packets read and written by hand (RFC 3550's
// fixed 12-byte header) and the 29-byte screen header written from the format, not by the
// library's own classes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace screenwire {

inline int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct RtpPacket
{
    uint8_t payloadType = 0;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    std::vector<uint8_t> payload;
    // When the kernel took the datagram in (wall clock, milliseconds): the spacing of packets is
    // the sender's, not how late the reading thread came to them.
    int64_t arrivalMs = 0;
};

// One frame: the payloads of packets up to and including the one with the marker.
struct RtpFrame
{
    std::vector<RtpPacket> packets;
    std::vector<uint8_t> bytes;
};

// The screen header of a frame as written on the wire.
struct Header
{
    uint8_t mode = 0;
    uint8_t bytesPerPixel = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t imageSize = 0;
    uint16_t cursorX = 0;
    uint16_t cursorY = 0;
    uint16_t blockIndex = 0;
    uint16_t payloadLength = 0;
};

inline uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// False unless the frame starts with a whole header ("ZV", reserved fields 0, byte 24 = 1).
inline bool ReadHeader(const std::vector<uint8_t>& frame, Header& header)
{
    if (frame.size() < 29 || frame[0] != 'Z' || frame[1] != 'V' || frame[24] != 1 || Get16(&frame[4]) != 0 ||
        Get32(&frame[10]) != 0 || Get16(&frame[18]) != 0)
        return false;
    header.mode = frame[2];
    header.bytesPerPixel = frame[3];
    header.width = Get16(&frame[6]);
    header.height = Get16(&frame[8]);
    header.imageSize = Get32(&frame[14]);
    header.cursorX = Get16(&frame[20]);
    header.cursorY = Get16(&frame[22]);
    header.blockIndex = Get16(&frame[25]);
    header.payloadLength = Get16(&frame[27]);
    return true;
}

inline std::vector<uint8_t> MakeFrame(const Header& h, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame(29 + payload.size(), 0);
    frame[0] = 'Z';
    frame[1] = 'V';
    frame[2] = h.mode;
    frame[3] = h.bytesPerPixel;
    auto put16 = [&](size_t at, uint16_t v) {
        frame[at] = static_cast<uint8_t>(v);
        frame[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(6, h.width);
    put16(8, h.height);
    for (int i = 0; i < 4; ++i)
        frame[14 + i] = static_cast<uint8_t>(h.imageSize >> (8 * i));
    put16(20, h.cursorX);
    put16(22, h.cursorY);
    frame[24] = 1;
    put16(25, h.blockIndex);
    put16(27, static_cast<uint16_t>(payload.size()));
    if (!payload.empty())
        std::memcpy(frame.data() + 29, payload.data(), payload.size());
    return frame;
}

// A UDP socket on 127.0.0.1 (an ephemeral port unless one is given).
class Socket
{
public:
    explicit Socket(uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            socklen_t length = sizeof sa;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length);
            m_port = ntohs(sa.sin_port);
        }
    }
    ~Socket() { ::close(m_fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    uint16_t Port() const { return m_port; }

    // The next RTP packet within `ms` (false on time-out or a datagram that is no RTP packet).
    bool Next(RtpPacket& packet, int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        std::vector<uint8_t> buffer(70000);
        iovec data{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(m_fd, &message, 0);
        if (got < 12 || (buffer[0] >> 6) != 2)
            return false;
        packet.arrivalMs = 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                packet.arrivalMs = static_cast<int64_t>(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000;
            }
        const size_t csrc = (buffer[0] & 0x0F) * 4u;
        if (static_cast<size_t>(got) < 12 + csrc)
            return false;
        packet.marker = (buffer[1] & 0x80) != 0;
        packet.payloadType = buffer[1] & 0x7F;
        packet.sequence = static_cast<uint16_t>(buffer[2] << 8 | buffer[3]);
        packet.timestamp = static_cast<uint32_t>(buffer[4]) << 24 | static_cast<uint32_t>(buffer[5]) << 16 |
                           static_cast<uint32_t>(buffer[6]) << 8 | buffer[7];
        packet.ssrc = static_cast<uint32_t>(buffer[8]) << 24 | static_cast<uint32_t>(buffer[9]) << 16 |
                      static_cast<uint32_t>(buffer[10]) << 8 | buffer[11];
        packet.payload.assign(buffer.begin() + static_cast<long>(12 + csrc), buffer.begin() + got);
        return true;
    }

    // The next whole frame within `ms`: from a frame's first packet (bit 0 of its timestamp clear)
    // to its marker, every packet of that timestamp. A wait that ends inside a frame keeps what
    // came for the next call, so a slow reader never takes the rest of a frame for a frame; the
    // packets of a frame whose first packet was missed are passed over.
    bool NextFrame(RtpFrame& frame, int ms)
    {
        frame = RtpFrame{};
        const int64_t until = NowMs() + ms;
        RtpPacket packet;
        while (NowMs() < until) {
            if (!Next(packet, static_cast<int>(until - NowMs())))
                continue;
            if ((packet.timestamp & 1u) == 0)
                m_partial = RtpFrame{};
            else if (m_partial.packets.empty() ||
                     (m_partial.packets.back().timestamp >> 1) != (packet.timestamp >> 1))
                continue;
            m_partial.bytes.insert(m_partial.bytes.end(), packet.payload.begin(), packet.payload.end());
            m_partial.packets.push_back(packet);
            if (packet.marker) {
                frame = std::move(m_partial);
                m_partial = RtpFrame{};
                return true;
            }
        }
        return false;
    }

    void SendRtp(uint16_t port, const uint8_t* payload, size_t length, uint8_t payloadType, bool marker,
                 uint16_t sequence, uint32_t timestamp, uint32_t ssrc = 0x5C5C5C5Cu)
    {
        std::vector<uint8_t> datagram(12 + length);
        datagram[0] = 0x80;
        datagram[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F));
        datagram[2] = static_cast<uint8_t>(sequence >> 8);
        datagram[3] = static_cast<uint8_t>(sequence);
        for (int i = 0; i < 4; ++i) {
            datagram[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
            datagram[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
        }
        if (length > 0)
            std::memcpy(datagram.data() + 12, payload, length);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }

    // One frame as RTP packets of at most 1088 payload bytes: the timestamp's bit 0 clear on the
    // first only, the marker on the last.
    void SendFrame(uint16_t port, const std::vector<uint8_t>& frame, uint32_t timestamp, uint8_t payloadType = 113)
    {
        size_t offset = 0;
        do {
            const size_t chunk = std::min<size_t>(1088, frame.size() - offset);
            const uint32_t stamp = offset == 0 ? (timestamp & ~1u) : (timestamp | 1u);
            SendRtp(port, frame.data() + offset, chunk, payloadType, offset + chunk >= frame.size(), m_sequence++,
                    stamp);
            offset += chunk;
        } while (offset < frame.size());
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    RtpFrame m_partial;
    uint16_t m_sequence = 100;
};

} // namespace screenwire
