#pragma once
// The test server's own reading and writing of transport frames, kept apart from the client's
// frame code on purpose: the two sides must be able to disagree, so that a fault in one shows
// up against the other.
//
// A frame is a 16-byte little-endian header (checksum, flags, type, length) and the payload.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldpeer {

constexpr std::int32_t kMessage = 0;
constexpr std::int32_t kAck = -1;
constexpr std::int32_t kPing = -2;
constexpr std::int32_t kRestart = -4;
constexpr std::int32_t kDisconnect = -5;

constexpr std::uint32_t kCompressedBit = 0x80000000u;
constexpr std::uint32_t kSequenceMask = 0x78000000u;
constexpr std::size_t kHeaderSize = 16;

struct Frame
{
    std::uint32_t checksum = 0; // as received
    std::uint32_t flags = 0;
    std::int32_t type = 0;
    std::string payload; // as on the wire (still compressed when the bit is set)
    std::string raw;     // the whole frame

    unsigned sequence() const { return (flags & kSequenceMask) >> 27; }
    bool compressed() const { return (flags & kCompressedBit) != 0; }
    // The checksum the frame should carry, over bytes 4 to the end.
    bool checksumValid() const;
};

// Byte sum modulo 256 times 256, plus the xor of the bytes.
std::uint32_t checksum(std::string_view bytes);

// Header and payload exactly as given (the payload is not compressed here).
std::string encodeFrame(std::uint32_t flags, std::int32_t type, std::string_view payload);

// The acknowledgement of a received frame: its flags kept, type -1, the given payload.
std::string encodeAck(const Frame& answered, std::string_view payload);

// zlib stream (RFC 1950) at level 9, and its inflation (nothing when the stream is not whole).
std::string zlibCompress(std::string_view data);
std::optional<std::string> zlibInflate(std::string_view stream);

// Cuts a byte stream into frames.
class FrameReader
{
public:
    enum class Result
    {
        Frame,
        NeedMore,
        BadLength
    };

    void append(std::string_view bytes) { buffer_.append(bytes); }
    Result next(Frame& out);
    std::size_t buffered() const { return buffer_.size(); }

private:
    std::string buffer_;
};

} // namespace keldpeer
