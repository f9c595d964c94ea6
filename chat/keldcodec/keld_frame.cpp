/*
 * Packs a message body behind a fixed six-byte header and takes received bytes apart again. The
 * receiving constructor hands its bytes to Decode, which fills the public fields or throws; Encode
 * turns the same fields back into bytes. The input must be exactly one whole frame, since trailing
 * bytes are refused just like missing ones.
 */
#include "keldcodec/keld_frame.h"

#include "keldcodec/zev_exception.h"

#include <cstdint>

namespace {
constexpr std::size_t header_size = 6;
constexpr int accepted_version = 3;
} // namespace

TKeldFrame::TKeldFrame(const std::string& received)
{
    Decode(received);
}

TKeldFrame::TKeldFrame(const TKeldFrame& other)
    : FVersion(other.FVersion), FType(other.FType), FBody(other.FBody)
{
}

TKeldFrame& TKeldFrame::operator=(const TKeldFrame& other)
{
    FVersion = other.FVersion;
    FType = other.FType;
    FBody = other.FBody;
    return *this;
}

void TKeldFrame::Decode(const std::string& bytes)
{
    if (bytes.size() < header_size) {
        throw zev_exception("Bad size message to short", 2);
    }
    // char may be signed: without the cast a byte such as 0xC8 would widen to a negative number
    // and spoil the length.
    const auto byte = [&bytes](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
    FVersion = byte(0);
    FType = byte(1);
    // Bytes 00 00 01 02 give 258, so the whole text must then be 264 bytes long.
    const std::uint32_t length = (std::uint32_t{byte(2)} << 24) | (std::uint32_t{byte(3)} << 16) |
                                 (std::uint32_t{byte(4)} << 8) | std::uint32_t{byte(5)};
    if (FVersion != accepted_version) {
        throw zev_exception("Bad message version", 2);
    }
    // The length is a signed 32-bit value on the wire: one with its top bit set never matches.
    if (static_cast<std::int32_t>(length) < 0 || std::uint64_t{length} + header_size != bytes.size()) {
        throw zev_exception("Bad size the message is not correct", 2);
    }
    // Assigned after the checks, so a refused frame leaves the previous body in place.
    FBody.assign(bytes, header_size, std::string::npos);
}

std::string TKeldFrame::Encode() const
{
    const auto length = static_cast<std::uint32_t>(FBody.size());
    std::string bytes;
    bytes.reserve(header_size + FBody.size());
    bytes.push_back(static_cast<char>(FVersion & 0xFF));
    bytes.push_back(static_cast<char>(FType & 0xFF));
    bytes.push_back(static_cast<char>((length >> 24) & 0xFF));
    bytes.push_back(static_cast<char>((length >> 16) & 0xFF));
    bytes.push_back(static_cast<char>((length >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(length & 0xFF));
    bytes.append(FBody);
    return bytes;
}
