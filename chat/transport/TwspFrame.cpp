#include "transport/TwspFrame.h"

#include <zlib.h>

#include <climits>
#include <cstring>

namespace {

constexpr std::size_t ZlibChunk = 32768;

std::uint32_t readLE32(const std::string& aBytes, std::size_t aOffset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(aBytes.data()) + aOffset;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void writeLE32(std::string& aBytes, std::size_t aOffset, std::uint32_t aValue)
{
    for (int i = 0; i < 4; ++i)
        aBytes[aOffset + i] = static_cast<char>((aValue >> (8 * i)) & 0xFF);
}

// Header in front of aPayload, checksum over bytes 4 to the end.
std::string assembleFrame(std::uint32_t aFlags, std::int32_t aType, const std::string& aPayload)
{
    std::string frame(wspFrame::HeaderSize, '\0');
    writeLE32(frame, 4, aFlags);
    writeLE32(frame, 8, static_cast<std::uint32_t>(aType));
    writeLE32(frame, 12, static_cast<std::uint32_t>(aPayload.size()));
    frame += aPayload;
    writeLE32(frame, 0, frameChecksum(frame.data() + 4, static_cast<std::int32_t>(frame.size() - 4)));
    return frame;
}

} // namespace

namespace wspFrame {
std::uint32_t readChecksum(const std::string& aFrame)
{
    return readLE32(aFrame, 0);
}
std::uint32_t readFlags(const std::string& aFrame)
{
    return readLE32(aFrame, 4);
}
std::int32_t readType(const std::string& aFrame)
{
    return static_cast<std::int32_t>(readLE32(aFrame, 8));
}
std::int32_t readLength(const std::string& aFrame)
{
    return static_cast<std::int32_t>(readLE32(aFrame, 12));
}
} // namespace wspFrame

std::uint32_t frameChecksum(const unsigned char* aData, std::int32_t aCount)
{
    std::uint8_t sum = 0;
    std::uint8_t parity = 0;
    for (std::int32_t i = 0; i < aCount; ++i) {
        sum = static_cast<std::uint8_t>(sum + aData[i]);
        parity = static_cast<std::uint8_t>(parity ^ aData[i]);
    }
    return (std::uint32_t(sum) << 8) | parity;
}

std::uint32_t frameChecksum(const char* aData, std::int32_t aCount)
{
    return frameChecksum(reinterpret_cast<const unsigned char*>(aData), aCount);
}

std::string buildFrame(std::int32_t aType, std::int32_t aFlags, const std::string& aPayload,
                       bool aCompression, bool aHandshakeComplete, std::uint8_t& aSendSeq,
                       int aCompressionLevel)
{
    if (aType == wspFrameNone)
        return {};
    auto flags = static_cast<std::uint32_t>(aFlags);
    const std::string* payload = &aPayload;
    std::string compressed;
    if (aCompression && aType != wspFrameAck && aType != wspFramePing) {
        compressed = deflatePayload(aPayload, aCompressionLevel);
        // A zlib stream is never empty: an empty result is a failure, and the payload then goes
        // out as it is rather than being lost behind a compression bit.
        if (!compressed.empty()) {
            payload = &compressed;
            flags |= wspFrame::CompressedBit;
        }
    }
    if (aType == wspFrameMessage && aHandshakeComplete) {
        flags |= std::uint32_t(aSendSeq & 0x0F) << wspFrame::SequenceShift;
        aSendSeq = static_cast<std::uint8_t>((aSendSeq + 1) & 0x0F);
    }
    return assembleFrame(flags, aType, *payload);
}

std::string buildAckReply(const std::string& aReceivedFrame, const std::string& aReplyPayload)
{
    return assembleFrame(wspFrame::readFlags(aReceivedFrame), wspFrameAck, aReplyPayload);
}

std::string answerFrame(const std::string& aReceivedFrame, wspFrame::Token& aToken,
                        std::uint32_t& aHandshakeState, bool& aTokenPing)
{
    aTokenPing = wspFrame::readType(aReceivedFrame) == wspFramePing &&
                 wspFrame::readLength(aReceivedFrame) == static_cast<std::int32_t>(wspFrame::TokenSize) &&
                 aReceivedFrame.size() >= wspFrame::HeaderSize + wspFrame::TokenSize;
    if (!aTokenPing)
        return buildAckReply(aReceivedFrame, wspFrame::AckText);
    // The first token is kept for the channel's whole life; later token pings get it back.
    if (aHandshakeState == 0) {
        std::memcpy(aToken.data(), aReceivedFrame.data() + wspFrame::HeaderSize, wspFrame::TokenSize);
        aHandshakeState = 1;
    }
    std::string reply = buildAckReply(
        aReceivedFrame, std::string(reinterpret_cast<const char*>(aToken.data()), wspFrame::TokenSize));
    aHandshakeState = 2;
    return reply;
}

bool isDuplicateMessage(std::uint32_t aFlags, std::uint32_t& aLastReceivedSequence)
{
    const std::uint32_t sequence = aFlags & wspFrame::SequenceMask;
    if (sequence == aLastReceivedSequence)
        return true;
    aLastReceivedSequence = sequence;
    return false;
}

bool receivedPayload(const std::string& aFrame, std::string& aPayload)
{
    aPayload.assign(aFrame, wspFrame::HeaderSize);
    if ((wspFrame::readFlags(aFrame) & wspFrame::CompressedBit) == 0)
        return true;
    std::string inflated;
    const bool ok = inflatePayload(aPayload, inflated);
    aPayload = std::move(inflated);
    return ok;
}

namespace {
// One zlib stream per thread and direction, reset between payloads instead of set up and torn
// down each time: zlib documents a reset as equal to an end followed by a new set-up, so the
// bytes are the same, without allocating and clearing the level-9 state (about 256 KiB) for
// every frame.
struct ZlibStreams
{
    z_stream deflater{};
    bool deflaterReady = false;
    int deflaterLevel = 0;
    z_stream inflater{};
    bool inflaterReady = false;

    ZlibStreams() = default;
    ZlibStreams(const ZlibStreams&) = delete;
    ZlibStreams& operator=(const ZlibStreams&) = delete;
    ~ZlibStreams()
    {
        if (deflaterReady)
            deflateEnd(&deflater);
        if (inflaterReady)
            inflateEnd(&inflater);
    }

    z_stream* deflaterAt(int aLevel)
    {
        if (deflaterReady && deflaterLevel == aLevel && deflateReset(&deflater) == Z_OK)
            return &deflater;
        dropDeflater();
        deflater = z_stream{};
        if (deflateInit(&deflater, aLevel) != Z_OK)
            return nullptr;
        deflaterReady = true;
        deflaterLevel = aLevel;
        return &deflater;
    }
    void dropDeflater()
    {
        if (deflaterReady)
            deflateEnd(&deflater);
        deflaterReady = false;
    }
    z_stream* freshInflater()
    {
        if (inflaterReady && inflateReset(&inflater) == Z_OK)
            return &inflater;
        dropInflater();
        inflater = z_stream{};
        if (inflateInit(&inflater) != Z_OK)
            return nullptr;
        inflaterReady = true;
        return &inflater;
    }
    void dropInflater()
    {
        if (inflaterReady)
            inflateEnd(&inflater);
        inflaterReady = false;
    }
};

ZlibStreams& zlibStreams()
{
    thread_local ZlibStreams streams;
    return streams;
}
} // namespace

std::string deflatePayload(const std::string& aData, std::int32_t aLevel)
{
    if (aData.size() > UINT_MAX)
        return {};
    ZlibStreams& streams = zlibStreams();
    z_stream* deflater = streams.deflaterAt(aLevel);
    if (deflater == nullptr)
        return {};
    z_stream& stream = *deflater;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aData.data()));
    stream.avail_in = static_cast<uInt>(aData.size());
    std::string result;
    unsigned char chunk[ZlibChunk];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        stream.next_out = chunk;
        stream.avail_out = ZlibChunk;
        rc = deflate(&stream, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            streams.dropDeflater();
            return {};
        }
        result.append(reinterpret_cast<const char*>(chunk), ZlibChunk - stream.avail_out);
    }
    return result;
}

bool inflatePayload(const std::string& aData, std::string& aInflated)
{
    aInflated.clear();
    if (aData.size() > UINT_MAX)
        return false;
    ZlibStreams& streams = zlibStreams();
    z_stream* inflater = streams.freshInflater();
    if (inflater == nullptr)
        return false;
    z_stream& stream = *inflater;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aData.data()));
    stream.avail_in = static_cast<uInt>(aData.size());
    unsigned char chunk[ZlibChunk];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        stream.next_out = chunk;
        stream.avail_out = ZlibChunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR: no progress possible, the stream ended early.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            streams.dropInflater();
            aInflated.clear();
            return false;
        }
        const std::size_t produced = ZlibChunk - stream.avail_out;
        if (aInflated.size() + produced > wspFrame::MaxInflatedSize) {
            streams.dropInflater();
            aInflated.clear();
            return false;
        }
        aInflated.append(reinterpret_cast<const char*>(chunk), produced);
    }
    return true;
}

std::string inflatePayload(const std::string& aData)
{
    std::string inflated;
    inflatePayload(aData, inflated);
    return inflated;
}

void TwspFrameCutter::Append(const char* aData, std::size_t aCount)
{
    Compact();
    FBuffer.append(aData, aCount);
}

TwspFrameCutter::Result TwspFrameCutter::Next(std::string& aFrame)
{
    aFrame.clear();
    if (PendingSize() < wspFrame::HeaderSize)
        return Result::NeedMore;
    const auto* header = reinterpret_cast<const unsigned char*>(FBuffer.data()) + FStart;
    const auto length =
        static_cast<std::int32_t>(std::uint32_t(header[12]) | (std::uint32_t(header[13]) << 8) |
                                  (std::uint32_t(header[14]) << 16) | (std::uint32_t(header[15]) << 24));
    if (length < 0 || length > wspFrame::MaxPayloadLength)
        return Result::ProtocolError;
    const std::size_t frameSize = wspFrame::HeaderSize + static_cast<std::size_t>(length);
    if (PendingSize() < frameSize)
        return Result::NeedMore;
    aFrame.assign(FBuffer, FStart, frameSize);
    FStart += frameSize;
    if (FStart == FBuffer.size())
        Clear();
    return Result::Frame;
}

void TwspFrameCutter::Clear()
{
    FBuffer.clear();
    FStart = 0;
}

// Drops the frames already taken, so that many small frames in one read cost no repeated moves
// of the rest and a partial frame does not keep its predecessors alive.
void TwspFrameCutter::Compact()
{
    if (FStart == 0)
        return;
    FBuffer.erase(0, FStart);
    FStart = 0;
}
