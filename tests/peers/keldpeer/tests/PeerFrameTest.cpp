// The test server's frame layer against byte vectors written by hand from the wire format.
#include "PeerFrame.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using namespace keldpeer;

std::string bytes(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

TEST(PeerFrame, ChecksumIsByteSumTimes256PlusXor)
{
    EXPECT_EQ(checksum("abc"), 0x2660u);
    EXPECT_EQ(checksum(""), 0u);
    EXPECT_EQ(checksum("cba"), 0x2660u); // order does not matter
    EXPECT_EQ(checksum(std::string(256, '\x01')), 0x0000u);
}

TEST(PeerFrame, EncodesTheHandWrittenFrames)
{
    // The client's ping: type -2, flags 0, nothing after the header.
    EXPECT_EQ(encodeFrame(0, kPing, ""),
              bytes({0x01, 0xFB, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

    // The compressed disconnect frame: the empty payload as an 8-byte zlib stream.
    const std::string emptyStream = bytes({0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(zlibCompress(""), emptyStream);
    EXPECT_EQ(encodeFrame(kCompressedBit, kDisconnect, emptyStream),
              bytes({0x2C, 0xD6, 0, 0, 0, 0, 0, 0x80, 0xFB, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0}) + emptyStream);

    // The acknowledgement of a compressed message with sequence 3 keeps its flags.
    Frame message;
    message.flags = 0x98000000u;
    message.type = kMessage;
    const std::string ack = encodeAck(message, "WSP_ACK");
    EXPECT_EQ(ack, bytes({0xDD, 0xC3, 0, 0, 0, 0, 0, 0x98, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}) + "WSP_ACK");
}

TEST(PeerFrame, ReaderCutsFramesAcrossAndWithinReads)
{
    const std::string first = encodeFrame(0, kMessage, "hello");
    const std::string second = encodeFrame(0x1234, 7, "");
    FrameReader reader;
    Frame frame;

    // Header in one read, payload in the next.
    reader.append(first.substr(0, 16));
    EXPECT_EQ(reader.next(frame), FrameReader::Result::NeedMore);
    reader.append(first.substr(16) + second);
    ASSERT_EQ(reader.next(frame), FrameReader::Result::Frame);
    EXPECT_EQ(frame.payload, "hello");
    EXPECT_EQ(frame.type, kMessage);
    EXPECT_TRUE(frame.checksumValid());
    // A frame of exactly 16 bytes is complete and leaves nothing behind.
    ASSERT_EQ(reader.next(frame), FrameReader::Result::Frame);
    EXPECT_EQ(frame.type, 7);
    EXPECT_EQ(frame.flags, 0x1234u);
    EXPECT_EQ(reader.buffered(), 0u);
    EXPECT_EQ(reader.next(frame), FrameReader::Result::NeedMore);
}

TEST(PeerFrame, ReaderRefusesNegativeLengthsAndWaitsForHugeOnes)
{
    FrameReader bad;
    Frame frame;
    bad.append(bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bad.next(frame), FrameReader::Result::BadLength);

    FrameReader huge;
    huge.append(bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(huge.next(frame), FrameReader::Result::NeedMore);
}

TEST(PeerFrame, InflateRoundTripsAndRefusesCutStreams)
{
    const std::string text(5000, 'k');
    const std::string stream = zlibCompress(text);
    ASSERT_LT(stream.size(), text.size());
    EXPECT_EQ(zlibInflate(stream), text);
    EXPECT_FALSE(zlibInflate(stream.substr(0, stream.size() - 3)).has_value());
    EXPECT_FALSE(zlibInflate("not zlib").has_value());
}

} // namespace
