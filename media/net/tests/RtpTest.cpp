#include "net/Rtp.h"
#include "WireHelpers.h"
#include "core/Results.h"
#include "net/Network.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

uint16_t LocalPort(RTPConnection& connection)
{
    std::string address;
    uint16_t port = 0;
    connection.Socket().GetLocalEndpoint(address, port);
    return port;
}

std::vector<uint8_t> Filled(size_t size, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(ZevRtpConnection, SentHeaderMatchesTheHandWrittenPacket)
{
    PlainUdp wire;
    RTPConnection connection;
    connection.SetFixedSSRC(0x11223344);
    ASSERT_EQ(connection.Create(0, "127.0.0.1", true), 0);
    connection.DrawSSRC();
    ASSERT_EQ(connection.AddDestination("127.0.0.1", wire.Port()), 0);
    const std::vector<uint8_t> payload = {'a', 'b', 'c'};
    EXPECT_EQ(connection.SendRTPData(payload.data(), 3, 0xE0, true, 0x1234, 0xAABBCCDD), 15);
    const std::vector<uint8_t> expected = {0x80, 0x80 | 0x60, 0x12, 0x34, 0xAA, 0xBB, 0xCC, 0xDD,
                                           0x11, 0x22,        0x33, 0x44, 'a',  'b',  'c'};
    EXPECT_EQ(wire.Read(), expected);
    EXPECT_EQ(connection.SendRTPData(payload.data(), 3, 96, false, 0xFFFF, 1), 15);
    const std::vector<uint8_t> second = {0x80, 96,   0xFF, 0xFF, 0,   0,   0,  1,
                                         0x11, 0x22, 0x33, 0x44, 'a', 'b', 'c'};
    EXPECT_EQ(wire.Read(), second);
}

TEST(ZevRtpConnection, PayloadLimitsAndCodes)
{
    PlainUdp wire;
    RTPConnection connection;
    const auto payload = Filled(1089);
    EXPECT_EQ(connection.SendRTPData(payload.data(), 10, 96, true, 1, 1), -12);
    ASSERT_EQ(connection.Create(0, nullptr, true), 0);
    EXPECT_EQ(connection.Create(0, nullptr, true), -2);
    connection.AddDestination("127.0.0.1", wire.Port());
    EXPECT_EQ(connection.SendRTPData(payload.data(), 1088, 96, true, 1, 1), 1100);
    EXPECT_EQ(wire.Read().size(), 1100u);
    EXPECT_EQ(connection.SendRTPData(payload.data(), 1089, 96, true, 1, 1), -11);
    EXPECT_EQ(connection.SendRTPData(payload.data(), 0, 96, true, 1, 1), 0);
    EXPECT_EQ(connection.AddDestination(nullptr, 5000), -19);
    EXPECT_EQ(connection.JoinMulticastGroup("127.0.0.1"), -36);
    // A multicast group this IPv4 socket cannot join.
    EXPECT_EQ(connection.JoinMulticastGroup("ff02::1:42"), -39);

    RTPConnection odd;
    EXPECT_EQ(odd.Create(5001, nullptr, false), -3);
    RTPConnection v6;
    EXPECT_EQ(v6.Create(0, "::1", false), -5);
    EXPECT_EQ(RTPConnection().JoinMulticastGroup("239.1.1.1"), -12);
}

TEST(ZevRtpConnection, PortBoundElsewhereIsRefused)
{
    // A plain socket holds an even port without address reuse.
    std::vector<std::unique_ptr<PlainUdp>> holders;
    while (holders.empty() || holders.back()->Port() % 2 != 0)
        holders.push_back(std::make_unique<PlainUdp>());
    RTPConnection connection;
    EXPECT_EQ(connection.Create(holders.back()->Port(), "127.0.0.1", false), -5);
}

TEST(ZevRtpConnection, ErrorTexts)
{
    const std::pair<int, const char*> cases[] = {
        {0, "No error"},
        {7, "No error"},
        {-1, "Out of memory"},
        {-3, "Specified portbase not even"},
        {-5, "Can't bind a socket"},
        {-11, "Data won't fit within the current RTP packet size"},
        {-12, "Sockets not opened"},
        {-19, "Function argument may not be null"},
        {-26, "Session already initialized"},
        {-31, "Maximum packet size to large"},
        {-36, "Not a multicast address"},
        {-39, "Unable to join multicast group"},
        {-41, "Unable to set the IP ToS (Type of Service) field"},
        {-42, "Unknown error"},
        {-1000, "Unknown error"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_STREQ(RTPGetErrorString(code), text) << code;
}

class ZevRtpReceive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(receiver.Create(0, "127.0.0.1", false), 0);
        port = LocalPort(receiver);
    }
    int Receive(RTPHeaderData& header, uint32_t timeoutMs = 5000)
    {
        uint32_t length = static_cast<uint32_t>(buffer.size());
        return receiver.ReceiveRTPData(buffer.data(), &length, header, timeoutMs);
    }

    RTPConnection receiver;
    uint16_t port = 0;
    PlainUdp wire;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(65535);
};

TEST_F(ZevRtpReceive, ParsesCsrcsExtensionAndPadding)
{
    // Two CSRCs, a one-word extension, two bytes of padding.
    std::vector<uint8_t> packet = {0xB2, 0x60, 0x00, 0x07, 0, 0, 0x10, 0x00, 0xCA, 0xFE, 0xBA, 0xBE};
    packet.insert(packet.end(), {1, 1, 1, 1, 2, 2, 2, 2});             // CSRCs
    packet.insert(packet.end(), {0xBE, 0xDE, 0x00, 0x01, 9, 9, 9, 9}); // extension header and word
    packet.insert(packet.end(), {'p', 'a', 'y', 'l', 0, 2});           // payload, padding count 2
    wire.SendTo(port, packet);
    RTPHeaderData header;
    ASSERT_EQ(Receive(header), static_cast<int>(packet.size()));
    EXPECT_EQ(header.payload, buffer.data() + 28);
    EXPECT_EQ(header.paylen, 4);
    EXPECT_EQ(header.ssrc, 0xCAFEBABEu);
    EXPECT_EQ(header.sequenceNumber, 7);
    EXPECT_EQ(header.extendedSequenceNumber, 7u);
    EXPECT_EQ(header.timestamp, 0x1000u);
    EXPECT_EQ(header.payloadType, 0x60);
    EXPECT_EQ(header.marker, 0);
}

TEST_F(ZevRtpReceive, MalformedPacketsAreRefused)
{
    RTPHeaderData header;
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(10, 0x80),                             // short
        RtpPacket(96, true, 1, 1, 1, {1, 2}),                       // version 1 below
        {0x83, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2},             // 3 CSRCs missing
        {0x90, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xBE, 0xDE},       // extension cut
        {0x90, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xBE, 0xDE, 0, 9}, // extension too long
        {0xA0, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},                   // padding, nothing left
        {0xA0, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 9},             // padding longer than left
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        std::vector<uint8_t> packet = bad[i];
        if (i == 1)
            packet[0] = 0x40;
        wire.SendTo(port, packet);
        EXPECT_EQ(Receive(header), -1) << i;
    }
    uint32_t small = 100;
    EXPECT_EQ(receiver.ReceiveRTPData(buffer.data(), &small, header, 0), -1);
    EXPECT_EQ(Receive(header, 0), 0); // nothing waiting
}

TEST_F(ZevRtpReceive, ParityPacketsAreNeverReturnedWhateverTheOwnFecSetting)
{
    // A sender's parity runs on its own counter: taken as media it would break the extension.
    RTPHeaderData header;
    wire.SendTo(port, RtpPacket(127, false, 40000, 1, 5, {1, 2, 3}));
    wire.SendTo(port, RtpPacket(127, true, 40001, 1, 5, {1, 2, 3}));
    EXPECT_EQ(Receive(header, 2000), 0);
    EXPECT_EQ(Receive(header, 2000), 0);
    wire.SendTo(port, RtpPacket(96, true, 3, 1, 5, {1}));
    EXPECT_EQ(Receive(header, 2000), 13);
    EXPECT_EQ(header.payloadType, 96);
}

TEST_F(ZevRtpReceive, WithFecParityAndWrongVersionsAreNeverReturned)
{
    receiver.SetFEC(true);
    receiver.Fec().SetGroupSize(2);
    RTPHeaderData header;
    wire.SendTo(port, RtpPacket(127, false, 1, 1, 5, {1, 2, 3}));
    EXPECT_EQ(Receive(header, 2000), 0);
    auto version1 = RtpPacket(96, false, 2, 1, 5, {1});
    version1[0] = 0x40;
    wire.SendTo(port, version1);
    EXPECT_EQ(Receive(header, 2000), 0);
    wire.SendTo(port, RtpPacket(96, true, 3, 1, 5, {1}));
    EXPECT_EQ(Receive(header, 2000), 13);
    EXPECT_EQ(header.payloadType, 96);
}

TEST(ZevRtpConnection, DestinationsNewestFirstAndDuplicatesSentTwice)
{
    PlainUdp wire;
    RTPConnection connection;
    ASSERT_EQ(connection.Create(0, nullptr, true), 0);
    connection.AddDestination("127.0.0.1", wire.Port());
    connection.AddDestination("127.0.0.2", 4000);
    connection.AddDestination("127.0.0.1", wire.Port());
    const auto& entries = connection.Destinations().Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.front().address, "127.0.0.1");
    EXPECT_EQ(std::next(entries.begin())->address, "127.0.0.2");
    // Ports in network order, the RTCP port recorded beside.
    EXPECT_EQ(std::next(entries.begin())->rtpPort, htons(4000));
    EXPECT_EQ(std::next(entries.begin())->rtcpPort, htons(4001));
    const uint8_t byte = 1;
    connection.SendRTPData(&byte, 1, 96, true, 9, 9);
    EXPECT_EQ(wire.Read().size(), 13u);
    EXPECT_EQ(wire.Read().size(), 13u);
    EXPECT_TRUE(wire.Read(100).empty());
}

TEST(ZevRtpConnection, RandomSsrcAndSequencePerConnectionLeaveRandAlone)
{
    std::srand(42);
    const int expected = std::rand();
    std::srand(42);
    CZEV_NetworkSender first;
    CZEV_NetworkSender second;
    ASSERT_EQ(first.Create(0, nullptr, true), 0);
    ASSERT_EQ(second.Create(0, nullptr, true), 0);
    EXPECT_EQ(std::rand(), expected);
    EXPECT_NE(first.Connection().GetSSRC(), second.Connection().GetSSRC());
    EXPECT_NE(first.NextSequenceNumber(), second.NextSequenceNumber());
    // A fixed SSRC wins.
    CZEV_NetworkSender fixed;
    fixed.Connection().SetFixedSSRC(7);
    ASSERT_EQ(fixed.Create(0, nullptr, true), 0);
    EXPECT_EQ(fixed.Connection().GetSSRC(), 7u);
}

// A media packet for the parity encoder: header written by hand, payload of `size` bytes.
std::vector<uint8_t> MediaPacket(uint16_t sequence, bool marker, uint32_t timestamp, size_t size,
                                 uint8_t fill)
{
    std::vector<uint8_t> payload(size, fill);
    auto packet = RtpPacket(96, marker, sequence, timestamp, 0x01020304, payload);
    packet.resize(65535);
    return packet;
}

TEST(ZevRtpFec, ParityPacketOfTwoByteByByte)
{
    RTPFec fec;
    fec.SetGroupSize(2);
    auto first = MediaPacket(500, false, 0x1000, 100, 0xAA);
    uint32_t length = 112;
    EXPECT_EQ(fec.AddPacket(first.data(), &length, 0x1000), 0);
    auto second = MediaPacket(501, true, 0x1001, 60, 0x0F);
    length = 72;
    ASSERT_EQ(fec.AddPacket(second.data(), &length, 0x1001), 124);
    ASSERT_EQ(length, 124u);
    const uint8_t* p = second.data();
    EXPECT_EQ(p[0], 0x80);
    EXPECT_EQ(p[1], 0x80 | 127);                                   // marker XOR, payload type 127
    EXPECT_EQ(p[2] << 8 | p[3], 1);                                // the parity counter
    EXPECT_EQ(p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7], 0x1003); // completing timestamp + 2
    EXPECT_EQ(p[8], 0x01);
    EXPECT_EQ(p[11], 0x04);
    EXPECT_EQ(p[12] << 8 | p[13], 500);                 // SN base
    EXPECT_EQ(p[14] << 8 | p[15], 100 ^ 60);            // length recovery
    EXPECT_EQ(p[16], ((96 ^ (0x80 | 96)) << 1) & 0xFF); // PT recovery in the upper seven bits
    EXPECT_EQ(p[17], 0x00);
    EXPECT_EQ(p[18], 0x03);
    EXPECT_EQ(p[19], 0x00);
    EXPECT_EQ(p[20] << 24 | p[21] << 16 | p[22] << 8 | p[23], 0x1000 ^ 0x1001);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(p[24 + i], 0xAA ^ 0x0F) << i;
    for (int i = 60; i < 100; ++i)
        ASSERT_EQ(p[24 + i], 0xAA) << i;

    // The next group's parity is numbered 2, whatever the media numbers.
    auto third = MediaPacket(9000, false, 5, 10, 1);
    length = 22;
    fec.AddPacket(third.data(), &length, 5);
    auto fourth = MediaPacket(9001, false, 6, 10, 1);
    length = 22;
    ASSERT_EQ(fec.AddPacket(fourth.data(), &length, 6), 34);
    EXPECT_EQ(fourth[2] << 8 | fourth[3], 2);
    EXPECT_EQ(fourth[1], 127);
}

TEST(ZevRtpFec, MaskOfTwentyFourAndTheOffState)
{
    RTPFec fec;
    fec.SetGroupSize(24);
    std::vector<uint8_t> packet;
    int result = 0;
    for (uint16_t i = 0; i < 24; ++i) {
        packet = MediaPacket(static_cast<uint16_t>(100 + i), false, i, 4, static_cast<uint8_t>(i));
        uint32_t length = 16;
        result = fec.AddPacket(packet.data(), &length, i);
        if (i < 23) {
            ASSERT_EQ(result, 0);
        }
    }
    ASSERT_EQ(result, 28);
    EXPECT_EQ(packet[17], 0xFF);
    EXPECT_EQ(packet[18], 0xFF);
    EXPECT_EQ(packet[19], 0xFF);

    RTPFec off;
    auto media = MediaPacket(1, false, 1, 4, 1);
    uint32_t length = 16;
    EXPECT_EQ(off.AddPacket(media.data(), &length, 1), 0);
    EXPECT_EQ(off.GetParityCounter(), 0);
    EXPECT_EQ(off.AddPacket(nullptr, &length, 1), -19);
    length = 0;
    EXPECT_EQ(off.AddPacket(media.data(), &length, 1), -19);
}

} // namespace
