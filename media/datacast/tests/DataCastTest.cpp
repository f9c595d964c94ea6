// The datacast records against bytes written by hand, the packet numbering and the identifier.
#include "datacast/DataCast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Values are given as ints and cut to their low byte, so an expected datagram can mix decimal and
// hex, one entry for each byte on the wire.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(ZevDataCastRecords, TheDataHeaderInWireOrder)
{
    DataCastPacketHeader header;
    header.packetIndex = 0x01020304;
    header.packetCount = 9;
    header.chunkSize = 950;
    // Both 32-bit halves are non-zero (7 and 4000), so swapped or truncated halves would show in
    // the bytes.
    header.transferId = 0x0000000700000FA0LL;
    const uint8_t address[4] = {127, 0, 0, 1};
    std::copy(address, address + 4, header.senderAddress);
    std::vector<uint8_t> wire(32);
    header.Encode(wire.data());
    // Integers go low byte first: 950 is 0x3B6, hence 0xB6, 3. The address keeps its array order,
    // and bytes 12 to 15 and 28 to 31 are zero.
    EXPECT_EQ(wire, Bytes({4, 3, 2, 1, 9, 0, 0, 0, 0xB6, 3, 0, 0, 0, 0, 0, 0, 0xA0, 0x0F, 0, 0, 7, 0, 0, 0, 127, 0, 0,
                           1, 0, 0, 0, 0}));
    // Decoding alone would not pin the layout, since Encode and Decode could share one mistake;
    // the byte comparison above does that.
    const DataCastPacketHeader back = DataCastPacketHeader::Decode(wire.data());
    EXPECT_EQ(back.packetIndex, header.packetIndex);
    EXPECT_EQ(back.packetCount, 9u);
    EXPECT_EQ(back.chunkSize, 950u);
    EXPECT_EQ(back.transferId, header.transferId);
    EXPECT_EQ(back.senderAddress[0], 127);
    EXPECT_EQ(back.senderAddress[3], 1);
}

TEST(ZevDataCastRecords, BothAnswerKindsInWireOrderAndTheKindFromTheFirstByte)
{
    DataCastAnswer range;
    range.answerKind = ZEV_DATACAST_MISSING_RANGE;
    range.transferId = 5;
    range.firstMissing = 3;
    range.lastMissing = 0x0100;
    std::vector<uint8_t> wire(32);
    range.Encode(wire.data());
    EXPECT_EQ(wire, Bytes({1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1,
                           0, 0}));
    DataCastAnswer end;
    end.answerKind = ZEV_DATACAST_CLIENT_END;
    end.transferId = 5;
    end.clientId = -2;
    // The buffer still holds the range answer, so Encode must also write the unused fields: the
    // old 3 and 0x0100 at bytes 24 to 31 have to become zero.
    end.Encode(wire.data());
    EXPECT_EQ(wire, Bytes({2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(DataCastAnswer::Decode(wire.data()).clientId, -2);
    wire[3] = 0x55; // the kind's other bytes do not count
    EXPECT_EQ(DataCastAnswer::KindOf(wire.data()), ZEV_DATACAST_CLIENT_END);
}

TEST(ZevDataCastRecords, PacketCountsAndChunkLengths)
{
    struct Case
    {
        uint32_t size;
        int32_t count;
        std::vector<uint32_t> chunks; // of the data packets
    };
    // The count is the size divided by 950, rounded up, plus one for the name packet: 951 bytes
    // give chunks of 950 and 1 and a count of 3, while an empty file still has its name packet.
    const std::vector<Case> cases = {
        {0, 1, {}}, {1, 2, {1}}, {949, 2, {949}}, {950, 2, {950}}, {951, 3, {950, 1}}, {1900, 3, {950, 950}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(ZEV_DataCastPacketCount(c.size), c.count);
        for (int32_t i = 0; i < c.count - 1; ++i)
            EXPECT_EQ(ZEV_DataCastChunkLength(i, c.count, c.size), c.chunks[static_cast<size_t>(i)]);
        EXPECT_EQ(ZEV_DataCastChunkLength(c.count - 1, c.count, c.size), 0u) << "the name packet";
    }
    EXPECT_EQ(ZEV_DataCastPacketCount(kZEV_DataCastLargestFile), 2260510); // (2^31 - 1) / 950 + 1
}

TEST(ZevDataCastRecords, TheTransferIdentifierAndTheFileName)
{
    // The user id fills the high 32 bits and the clock the low ones: 7 * 2^32 + 1000 =
    // 30064772072.
    EXPECT_EQ(ZEV_DataCastTransferId(7, 1000), 30064772072LL);
    EXPECT_EQ(std::to_string(ZEV_DataCastTransferId(7, 1000)), "30064772072");
    // Only the clock's low 32 bits count.
    EXPECT_EQ(ZEV_DataCastTransferId(7, (5LL << 32) + 1000), 30064772072LL);
    // The user id's top bit becomes the identifier's sign bit, so identifiers can be negative and
    // must stay signed.
    EXPECT_LT(ZEV_DataCastTransferId(static_cast<int32_t>(0x80000000u), 1), 0) << "a user id of 2^31";
    EXPECT_EQ(ZEV_DataCastFileName("/home/a/report.pdf"), "report.pdf");
    EXPECT_EQ(ZEV_DataCastFileName("C:\\Users\\a\\report.pdf"), "report.pdf");
    // The last separator of either kind ends the folder part.
    EXPECT_EQ(ZEV_DataCastFileName("relative/dir\\mixed.txt"), "mixed.txt");
    // A path without a separator gives this fixed text, not the path itself.
    EXPECT_EQ(ZEV_DataCastFileName("report.pdf"), "NoFileName");
}

} // namespace
