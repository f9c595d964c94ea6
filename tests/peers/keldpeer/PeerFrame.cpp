#include "PeerFrame.h"

#include <zlib.h>

#include <cstring>

namespace keldpeer {

namespace {

void putLe32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}

std::uint32_t getLe32(std::string_view in, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    return v;
}

} // namespace

std::uint32_t checksum(std::string_view bytes)
{
    unsigned sum = 0;
    unsigned x = 0;
    for (unsigned char c : bytes) {
        sum = (sum + c) & 0xFFu;
        x ^= c;
    }
    return (sum << 8) | x;
}

bool Frame::checksumValid() const
{
    return raw.size() >= kHeaderSize && keldpeer::checksum(std::string_view(raw).substr(4)) == checksum;
}

std::string encodeFrame(std::uint32_t flags, std::int32_t type, std::string_view payload)
{
    std::string out(kHeaderSize, '\0');
    putLe32(out, 4, flags);
    putLe32(out, 8, static_cast<std::uint32_t>(type));
    putLe32(out, 12, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    putLe32(out, 0, checksum(std::string_view(out).substr(4)));
    return out;
}

std::string encodeAck(const Frame& answered, std::string_view payload)
{
    return encodeFrame(answered.flags, kAck, payload);
}

std::string zlibCompress(std::string_view data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

std::optional<std::string> zlibInflate(std::string_view stream)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break; // input ended before the stream did
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

FrameReader::Result FrameReader::next(Frame& out)
{
    if (buffer_.size() < kHeaderSize)
        return Result::NeedMore;
    const auto length = static_cast<std::int32_t>(getLe32(buffer_, 12));
    if (length < 0)
        return Result::BadLength;
    const std::size_t total = kHeaderSize + static_cast<std::size_t>(length);
    if (buffer_.size() < total)
        return Result::NeedMore;
    out.raw = buffer_.substr(0, total);
    out.checksum = getLe32(buffer_, 0);
    out.flags = getLe32(buffer_, 4);
    out.type = static_cast<std::int32_t>(getLe32(buffer_, 8));
    out.payload = buffer_.substr(kHeaderSize, static_cast<std::size_t>(length));
    buffer_.erase(0, total);
    return Result::Frame;
}

} // namespace keldpeer
