// The transport frame: byte vectors written by hand from the wire format, the token and
// duplicate rules, compression and the cutting of the received stream.
#include "transport/TwspFrame.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

std::string bytes(std::initializer_list<unsigned> aValues)
{
    std::string result;
    for (unsigned v : aValues)
        result.push_back(static_cast<char>(v));
    return result;
}

// A received frame written field by field, independent of the code under test.
std::string rawFrame(std::uint32_t aFlags, std::int32_t aType, const std::string& aPayload,
                     std::uint32_t aChecksum = 0xDEADBEEF, std::optional<std::int32_t> aLength = std::nullopt)
{
    const auto length = static_cast<std::uint32_t>(aLength.value_or(std::int32_t(aPayload.size())));
    std::string frame;
    for (std::uint32_t word : {aChecksum, aFlags, static_cast<std::uint32_t>(aType), length})
        for (int i = 0; i < 4; ++i)
            frame.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    return frame + aPayload;
}

// zlib's own one-shot compressor, as the peer's sender would produce a stream.
std::string zlibCompress(const std::string& aData)
{
    uLongf size = compressBound(aData.size());
    std::string out(size, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                              reinterpret_cast<const Bytef*>(aData.data()), aData.size(), 6));
    out.resize(size);
    return out;
}

std::string randomBytes(std::size_t aCount, unsigned aSeed)
{
    std::mt19937 gen(aSeed);
    std::string out(aCount, '\0');
    for (auto& c : out)
        c = static_cast<char>(gen() & 0xFF);
    return out;
}

std::string tokenText(const wspFrame::Token& aToken)
{
    return std::string(reinterpret_cast<const char*>(aToken.data()), aToken.size());
}

} // namespace

TEST(TwspFrameChecksum, SumAndXorOfTheBytes)
{
    EXPECT_EQ(0x2660u, frameChecksum("abc", 3));
    EXPECT_EQ(0u, frameChecksum("abc", 0));
    // The order of the bytes does not matter.
    EXPECT_EQ(frameChecksum("cab", 3), frameChecksum("abc", 3));
    // 256 bytes of 0xFF: sum wraps to 0, xor of an even count is 0.
    const std::string ones(256, '\xFF');
    EXPECT_EQ(0u, frameChecksum(ones.data(), 256));
    EXPECT_EQ(0xFFFFu, frameChecksum(ones.data(), 1));
}

TEST(TwspFrameBuild, ClientControlFramesAreTheKnownBytes)
{
    std::uint8_t seq = 0;
    EXPECT_EQ(bytes({0x01, 0xFB, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
              buildFrame(wspFramePing, 0, "", true, true, seq));
    EXPECT_EQ(bytes({0x2C, 0xD6, 0, 0, 0,    0,    0,    0x80, 0xFB, 0xFF, 0xFF, 0xFF,
                     0x08, 0,    0, 0, 0x78, 0xDA, 0x03, 0,    0,    0,    0,    0x01}),
              buildFrame(wspFrameDisconnect, 0, "", true, true, seq));
    EXPECT_EQ(0, seq) << "only message frames advance the sequence counter";
    // Without compression the disconnect frame is the bare header.
    EXPECT_EQ(bytes({0x04, 0xF8, 0, 0, 0, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
              buildFrame(wspFrameDisconnect, 0, "", false, true, seq));
}

TEST(TwspFrameBuild, AckOfCompressedMessageWithSequenceThree)
{
    const std::string received = rawFrame(0x98000000u, wspFrameMessage, zlibCompress("hello"));
    const std::string ack = buildAckReply(received, wspFrame::AckText);
    EXPECT_EQ(bytes({0xDD, 0xC3, 0, 0, 0, 0, 0, 0x98, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}) + "WSP_ACK", ack);
}

TEST(TwspFrameBuild, NoFrameForTypeNone)
{
    std::uint8_t seq = 5;
    EXPECT_EQ("", buildFrame(wspFrameNone, 0, "payload", true, true, seq));
    EXPECT_EQ(5, seq);
}

TEST(TwspFrameBuild, MessageCarriesCompressedPayloadOwnFlagsAndChecksum)
{
    std::uint8_t seq = 0;
    const std::string payload = randomBytes(100000, 1) + std::string(100000, 'x');
    const std::string frame = buildFrame(wspFrameMessage, 0x07FFFFFF, payload, true, false, seq);
    ASSERT_GE(frame.size(), wspFrame::HeaderSize);
    EXPECT_EQ(0x87FFFFFFu, wspFrame::readFlags(frame)) << "no sequence bits before the handshake";
    EXPECT_EQ(wspFrameMessage, wspFrame::readType(frame));
    EXPECT_EQ(frame.size() - 16, std::size_t(wspFrame::readLength(frame)));
    EXPECT_EQ(frameChecksum(frame.data() + 4, std::int32_t(frame.size() - 4)), wspFrame::readChecksum(frame));
    std::string inflated;
    ASSERT_TRUE(inflatePayload(frame.substr(16), inflated));
    EXPECT_EQ(payload, inflated);
    EXPECT_EQ(0, seq);
}

TEST(TwspFrameBuild, WhatIsCompressedByType)
{
    struct Case
    {
        std::int32_t type;
        bool compression;
        bool compressed;
    };
    const Case cases[] = {
        {wspFrameMessage, true, true},    {wspFrameRestart, true, true},
        {wspFrameDisconnect, true, true}, {42, true, true},
        {wspFrameAck, true, false},       {wspFramePing, true, false},
        {wspFrameMessage, false, false},
    };
    for (const auto& c : cases) {
        std::uint8_t seq = 0;
        const std::string frame = buildFrame(c.type, 0, "abcabcabc", c.compression, false, seq);
        EXPECT_EQ(c.compressed, (wspFrame::readFlags(frame) & wspFrame::CompressedBit) != 0) << c.type;
        std::string payload;
        EXPECT_TRUE(receivedPayload(frame, payload));
        EXPECT_EQ("abcabcabc", payload) << c.type;
    }
}

TEST(TwspFrameBuild, CompressionFailureSendsThePayloadUncompressed)
{
    std::uint8_t seq = 0;
    const std::string frame =
        buildFrame(wspFrameMessage, 0, "keep me", true, false, seq, /*invalid level*/ 42);
    EXPECT_EQ(0u, wspFrame::readFlags(frame) & wspFrame::CompressedBit);
    EXPECT_EQ(7, wspFrame::readLength(frame));
    EXPECT_EQ("keep me", frame.substr(16));
    EXPECT_EQ("", deflatePayload("keep me", 42));
}

TEST(TwspFrameBuild, SequenceBitsAfterHandshakeWrapFrom15To0)
{
    std::uint8_t seq = 0;
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 18; ++i) {
        const std::string frame = buildFrame(wspFrameMessage, 0x5, "m", false, true, seq);
        seen.push_back(wspFrame::readFlags(frame));
    }
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ((std::uint32_t(i % 16) << 27) | 0x5u, seen[i]) << i;
    // Only message frames carry them.
    const std::string ping = buildFrame(wspFramePing, 0, "", false, true, seq);
    EXPECT_EQ(0u, wspFrame::readFlags(ping));
    EXPECT_EQ(2, seq);
}

TEST(TwspFrameAck, CopiesTheFlagsWordAndSetsTypeAndLength)
{
    const std::string received = rawFrame(0xFFFFFFFFu, 7, "whatever");
    const std::string ack = buildAckReply(received, "XYZ");
    EXPECT_EQ(0xFFFFFFFFu, wspFrame::readFlags(ack));
    EXPECT_EQ(wspFrameAck, wspFrame::readType(ack));
    EXPECT_EQ(3, wspFrame::readLength(ack));
    EXPECT_EQ("XYZ", ack.substr(16));
    EXPECT_EQ(frameChecksum(ack.data() + 4, std::int32_t(ack.size() - 4)), wspFrame::readChecksum(ack));
}

TEST(TwspFrameToken, FirstTokenIsKeptAndAnsweredForEveryTokenPing)
{
    const std::string first = randomBytes(32, 7);
    const std::string second = randomBytes(32, 8);
    wspFrame::Token token{};
    std::uint32_t state = 0;
    bool tokenPing = false;

    std::string ack = answerFrame(rawFrame(0, wspFramePing, first), token, state, tokenPing);
    EXPECT_TRUE(tokenPing);
    EXPECT_EQ(2u, state);
    EXPECT_EQ(first, tokenText(token));
    EXPECT_EQ(wspFrameAck, wspFrame::readType(ack));
    EXPECT_EQ(first, ack.substr(16));

    ack = answerFrame(rawFrame(0, wspFramePing, second), token, state, tokenPing);
    EXPECT_TRUE(tokenPing);
    EXPECT_EQ(2u, state);
    EXPECT_EQ(first, ack.substr(16)) << "a later token ping is answered with the first token";
    EXPECT_EQ(first, tokenText(token));
}

TEST(TwspFrameToken, OtherFramesAreAnsweredWspAck)
{
    struct Case
    {
        std::int32_t type;
        std::size_t size;
    };
    const Case cases[] = {{wspFramePing, 31},    {wspFramePing, 33},    {wspFramePing, 0},
                          {wspFrameMessage, 32}, {wspFrameRestart, 32}, {wspFrameDisconnect, 0}};
    for (const auto& c : cases) {
        wspFrame::Token token{};
        std::uint32_t state = 0;
        bool tokenPing = true;
        const std::string ack =
            answerFrame(rawFrame(0x98000000u, c.type, randomBytes(c.size, 3)), token, state, tokenPing);
        EXPECT_FALSE(tokenPing) << c.type << "/" << c.size;
        EXPECT_EQ(0u, state) << c.type << "/" << c.size;
        EXPECT_EQ(wspFrame::AckText, ack.substr(16));
        EXPECT_EQ(0x98000000u, wspFrame::readFlags(ack));
        EXPECT_EQ(wspFrame::Token{}, token);
    }
}

TEST(TwspFrameDuplicate, OneRememberedValueStartingAtSequence15)
{
    std::uint32_t last = wspFrame::InitialReceivedSequence;
    // {sequence, duplicate}
    const std::pair<std::uint32_t, bool> steps[] = {
        {15, true}, // the first frame with sequence 15 is dropped
        {0, false}, {0, true}, {1, false}, {0, false}, {15, false}, {15, true}, {14, false},
    };
    for (const auto& [sequence, duplicate] : steps) {
        // Compression bit and own flags do not take part.
        const std::uint32_t flags = (sequence << 27) | 0x80000000u | (sequence * 3);
        EXPECT_EQ(duplicate, isDuplicateMessage(flags, last)) << sequence;
        EXPECT_EQ(sequence << 27, last);
    }
}

TEST(TwspFramePayload, ReceivedPayloadInflatesOnlyWithBit31)
{
    std::string payload;
    EXPECT_TRUE(receivedPayload(rawFrame(0, 0, "plain"), payload));
    EXPECT_EQ("plain", payload);

    const std::string content = randomBytes(70000, 11);
    EXPECT_TRUE(receivedPayload(rawFrame(0x80000000u, 0, zlibCompress(content)), payload));
    EXPECT_EQ(content, payload);

    // A stream cut short, corrupt data and a raw deflate stream without the zlib wrapper fail
    // with an empty payload.
    const std::string stream = zlibCompress(content);
    std::string raw = stream.substr(2);
    std::string corrupt = stream;
    corrupt[stream.size() / 2] = static_cast<char>(corrupt[stream.size() / 2] ^ 0x55);
    for (const std::string& bad : {stream.substr(0, stream.size() - 5), corrupt, raw, std::string()}) {
        payload = "stale";
        EXPECT_FALSE(receivedPayload(rawFrame(0x80000000u, 0, bad), payload));
        EXPECT_EQ("", payload);
        EXPECT_EQ("", inflatePayload(bad));
    }
}

TEST(TwspFramePayload, InflatedSizeIsCapped)
{
    // 64 MiB + 1 of zeros is a few tens of kilobytes compressed.
    const std::string bomb = zlibCompress(std::string(wspFrame::MaxInflatedSize + 1, '\0'));
    std::string inflated;
    EXPECT_FALSE(inflatePayload(bomb, inflated));
    EXPECT_TRUE(inflated.empty());
    const std::string atCap = zlibCompress(std::string(wspFrame::MaxInflatedSize, '\0'));
    EXPECT_TRUE(inflatePayload(atCap, inflated));
    EXPECT_EQ(wspFrame::MaxInflatedSize, inflated.size());
}

TEST(TwspFramePayload, DeflateRoundTripAndEmptyStream)
{
    EXPECT_EQ(bytes({0x78, 0xDA, 0x03, 0, 0, 0, 0, 0x01}), deflatePayload("", 9));
    std::string inflated = "stale";
    EXPECT_TRUE(inflatePayload(deflatePayload("", 9), inflated));
    EXPECT_EQ("", inflated);
    for (std::size_t size : {1u, 32767u, 32768u, 32769u, 300000u}) {
        const std::string data = randomBytes(size, unsigned(size));
        const std::string stream = deflatePayload(data, 9);
        // zlib's own decompressor reads our stream.
        uLongf outSize = size;
        std::string out(size, '\0');
        ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize,
                                   reinterpret_cast<const Bytef*>(stream.data()), stream.size()));
        EXPECT_EQ(data, out);
        EXPECT_EQ(data, inflatePayload(stream));
    }
}

// The streams are kept per thread and reset between payloads: each payload must still come out
// as a freshly set-up zlib stream makes it, also after another level, a failed call, a large
// payload and an inflation that failed half-way.
TEST(TwspFramePayload, ReusedStreamsGiveWhatAFreshStreamGives)
{
    const auto fresh = [](const std::string& data, int level) {
        uLongf size = compressBound(data.size());
        std::string out(size, '\0');
        EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                                  reinterpret_cast<const Bytef*>(data.data()), data.size(), level));
        out.resize(size);
        return out;
    };
    const std::string big = randomBytes(300000, 7);
    const std::string text(5000, 'k');
    std::string cut = deflatePayload(text, 9);
    cut.resize(cut.size() / 2);
    struct Step
    {
        std::string data;
        int level;
        bool spoilInflaterFirst;
    };
    const Step steps[] = {{"short", 9, false},
                          {text, 9, false},
                          {"short", 1, false},
                          {big, 9, false},
                          {"", 9, false},
                          {text, 9, true},
                          {"keep me", 42, false},
                          {"after a bad level", 9, false},
                          {big.substr(0, 16384), 9, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.data.substr(0, 20) + " at level " + std::to_string(step.level));
        if (step.spoilInflaterFirst) {
            std::string ignored;
            EXPECT_FALSE(inflatePayload(cut, ignored));
        }
        const std::string ours = deflatePayload(step.data, step.level);
        if (step.level > 9) {
            EXPECT_EQ("", ours);
            continue;
        }
        EXPECT_EQ(fresh(step.data, step.level), ours);
        EXPECT_EQ(step.data, inflatePayload(ours));
    }
}

TEST(TwspFrameCutter, FrameSplitAcrossReadsIsTakenOnceWhenComplete)
{
    const std::string frame = rawFrame(0, 0, "0123456789");
    TwspFrameCutter cutter;
    std::string out;
    cutter.Append(frame.substr(0, 16));
    EXPECT_EQ(TwspFrameCutter::Result::NeedMore, cutter.Next(out));
    cutter.Append(frame.substr(16, 4));
    EXPECT_EQ(TwspFrameCutter::Result::NeedMore, cutter.Next(out));
    cutter.Append(frame.substr(20));
    EXPECT_EQ(TwspFrameCutter::Result::Frame, cutter.Next(out));
    EXPECT_EQ(frame, out);
    EXPECT_EQ(TwspFrameCutter::Result::NeedMore, cutter.Next(out));
    EXPECT_EQ(0u, cutter.PendingSize());
}

TEST(TwspFrameCutter, ManyFramesInOneReadInOrderAndByteByByte)
{
    // Checksums are not verified: a wrong one is cut like any other.
    const std::vector<std::string> frames = {rawFrame(0, 0, "first", 0), rawFrame(0, -2, ""),
                                             rawFrame(0x80000000u, 0, randomBytes(70000, 2), 12345),
                                             rawFrame(0, -5, "")};
    std::string stream;
    for (const auto& f : frames)
        stream += f;
    stream += frames[0].substr(0, 10); // a partial frame at the end

    for (std::size_t piece : {stream.size(), std::size_t(1), std::size_t(7), std::size_t(65536)}) {
        TwspFrameCutter cutter;
        std::vector<std::string> cut;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            cutter.Append(stream.substr(at, piece));
            std::string out;
            while (cutter.Next(out) == TwspFrameCutter::Result::Frame)
                cut.push_back(out);
        }
        EXPECT_EQ(frames, cut) << "piece " << piece;
        EXPECT_EQ(10u, cutter.PendingSize());
        cutter.Clear();
        EXPECT_EQ(0u, cutter.PendingSize());
    }
}

TEST(TwspFrameCutter, ExactHeaderWithLengthZeroIsOneFrame)
{
    TwspFrameCutter cutter;
    cutter.Append(rawFrame(0, -4, ""));
    std::string out;
    EXPECT_EQ(TwspFrameCutter::Result::Frame, cutter.Next(out));
    EXPECT_EQ(16u, out.size());
    EXPECT_EQ(0u, cutter.PendingSize());
}

TEST(TwspFrameCutter, LengthOutsideTheLimitIsAProtocolError)
{
    struct Case
    {
        std::int32_t length;
        TwspFrameCutter::Result result;
    };
    const Case cases[] = {
        {-1, TwspFrameCutter::Result::ProtocolError},
        {INT32_MIN, TwspFrameCutter::Result::ProtocolError},
        {0x7FFFFFFF, TwspFrameCutter::Result::ProtocolError},
        {wspFrame::MaxPayloadLength + 1, TwspFrameCutter::Result::ProtocolError},
        {wspFrame::MaxPayloadLength, TwspFrameCutter::Result::NeedMore},
    };
    for (const auto& c : cases) {
        TwspFrameCutter cutter;
        // A good frame in front is still taken.
        cutter.Append(rawFrame(0, 0, "ok") + rawFrame(0, 0, "", 0, c.length) + "tail");
        std::string out;
        EXPECT_EQ(TwspFrameCutter::Result::Frame, cutter.Next(out));
        EXPECT_EQ(c.result, cutter.Next(out)) << c.length;
        EXPECT_EQ("", out);
    }
}
