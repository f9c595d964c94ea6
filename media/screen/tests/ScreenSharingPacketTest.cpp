// The screen-sharing packet: headers built as a table against bytes written by hand, and the
// reader's refusals.
#include "screen/ScreenSharingPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Assembles `bytes` little-endian bytes from `at`, starting with the highest: 0x20, 0x03 gives
// 0x03, then 0x0320. At most 4 bytes fit the result.
uint32_t Le(const uint8_t* at, int bytes)
{
    uint32_t value = 0;
    // The index is signed so that the loop can end at -1.
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

TEST(ZevScreenSharingPacket, AllFieldsAreZeroAfterConstruction)
{
    const CZEV_ScreenSharingPacket packet;
    // ORing the fields gives 0 only if each one is 0. `one` starts at 0 too, so whoever fills a
    // packet has to set it.
    EXPECT_EQ(packet.magic[0] | packet.magic[1] | packet.mode | packet.bytesPerPixel | packet.one, 0);
    EXPECT_EQ(packet.reserved1 | packet.width | packet.height | packet.reserved3 | packet.cursorX | packet.cursorY |
                  packet.blockIndex | packet.payloadLength,
              0);
    EXPECT_EQ(packet.reserved2 | packet.imageSize, 0u);
    // There is no frame until Build has run.
    EXPECT_EQ(packet.GetSize(), 0u);
}

TEST(ZevScreenSharingPacket, BuildWritesTheHeaderInWireOrder)
{
    CZEV_ScreenSharingPacket packet;
    packet.magic[0] = 'Z';
    packet.magic[1] = 'V';
    packet.mode = 5;
    packet.bytesPerPixel = 4;
    // The two bytes of 0x0320 differ, so a swapped byte order would show in the comparison: the
    // wire has 0x20, 0x03.
    packet.width = 0x0320;
    packet.height = 0x0258;
    packet.imageSize = 0x001D4C00;
    packet.cursorX = 65504;
    packet.cursorY = 0x0102;
    packet.one = 1;
    packet.blockIndex = 0x0A0B;
    const uint8_t payload[3] = {0xC1, 0xC2, 0xC3};
    packet.Build(payload, 3);
    // Width sits at offset 6, height at 8, image size at 14, the pointer at 20 and 22, `one` at
    // 24, the block index at 25, the length at 27 and the payload from 29. The zeros at 4-5, 10-13
    // and 18-19 are the reserved fields, left unset here.
    const std::vector<uint8_t> expected = {'Z',  'V',  5, 4,    0,    0,    0x20, 0x03, 0x58, 0x02, 0,
                                           0,    0,    0, 0x00, 0x4C, 0x1D, 0x00, 0,    0,    0xE0, 0xFF,
                                           0x02, 0x01, 1, 0x0B, 0x0A, 3,    0,    0xC1, 0xC2, 0xC3};
    ASSERT_EQ(packet.GetSize(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(packet.GetData(), packet.GetData() + 32), expected);
    // Build fills this field from its second argument; the caller doesn't set it.
    EXPECT_EQ(packet.payloadLength, 3);
}

struct BuildCase
{
    const char* name;
    uint8_t mode;
    uint16_t blockIndex;
    uint32_t payloadBytes;
    uint32_t imageSize;
    // The length as the 16-bit wire field holds it: 70000 - 65536 = 4464.
    uint16_t lengthField;
};

TEST(ZevScreenSharingPacket, BlockAndCodecPacketsAsTheSenderWritesThem)
{
    const std::vector<BuildCase> cases = {
        {"block mode, block 7 of 1280 x 720 x 4", 1, 7, 600, 3686400, 600},
        {"codec mode: block index 0", 5, 0, 600, 3686400, 600},
        {"a 70000-byte frame: the low 16 bits of its length", 5, 0, 70000, 3686400, 4464},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        CZEV_ScreenSharingPacket packet;
        packet.magic[0] = 'Z';
        packet.magic[1] = 'V';
        packet.mode = c.mode;
        packet.bytesPerPixel = 4;
        packet.width = 1280;
        packet.height = 720;
        packet.imageSize = 1280u * 720u * 4u;
        packet.cursorX = 65504;
        packet.cursorY = 65504;
        packet.one = 1;
        packet.blockIndex = c.blockIndex;
        std::vector<uint8_t> payload(c.payloadBytes);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i);
        packet.Build(payload.data(), c.payloadBytes);
        ASSERT_EQ(packet.GetSize(), c.payloadBytes + 29);
        const uint8_t* frame = packet.GetData();
        // Read at fixed offsets without the reader, so that a mistake shared by Build and the
        // reader can't hide.
        EXPECT_EQ(Le(frame + 14, 4), c.imageSize);
        EXPECT_EQ(Le(frame + 25, 2), c.blockIndex);
        EXPECT_EQ(Le(frame + 27, 2), c.lengthField);
        EXPECT_EQ(frame[24], 1);
        EXPECT_EQ(std::memcmp(frame + 29, payload.data(), payload.size()), 0);

        ZEV_ScreenSharingHeader header;
        ASSERT_TRUE(ZEV_ReadScreenSharingHeader(frame, packet.GetSize(), header));
        EXPECT_EQ(header.mode, c.mode);
        EXPECT_EQ(header.width, 1280);
        EXPECT_EQ(header.height, 720);
        EXPECT_EQ(header.BitsPerPixel(), 32u);
        EXPECT_EQ(header.imageSize, c.imageSize);
        EXPECT_EQ(header.blockIndex, c.blockIndex);
        EXPECT_EQ(header.cursorX, 65504);
        // For the 70000-byte case the field says 4464, but the reader takes 70029 - 29 = 70000.
        EXPECT_EQ(header.payloadLength, c.payloadBytes) << "from the frame's size";
        // The payload isn't copied: it points into the frame, which must outlive the header.
        EXPECT_EQ(header.payload, frame + 29);
    }
}

TEST(ZevScreenSharingPacket, TheReaderRefusesWhatIsNoScreenFrame)
{
    // The smallest header the reader accepts: magic and mode 9, the highest mode, with width,
    // height and image size all 0.
    std::vector<uint8_t> good(40, 0);
    good[0] = 'Z';
    good[1] = 'V';
    good[2] = 9;
    ZEV_ScreenSharingHeader header;
    EXPECT_TRUE(ZEV_ReadScreenSharingHeader(good.data(), 40, header));
    EXPECT_TRUE(ZEV_ReadScreenSharingHeader(good.data(), 29, header)) << "a header and no payload";
    EXPECT_EQ(header.payloadLength, 0u);

    // Returns true on a refusal, and checks that a refused frame leaves the caller's header alone:
    // the width set beforehand must still be 4242.
    auto refused = [&](std::vector<uint8_t> frame, uint32_t size) {
        ZEV_ScreenSharingHeader untouched;
        untouched.width = 4242;
        const bool read = ZEV_ReadScreenSharingHeader(frame.data(), size, untouched);
        EXPECT_EQ(untouched.width, 4242);
        return !read;
    };
    auto zw = good;
    zw[1] = 'W';
    EXPECT_TRUE(refused(zw, 40)) << "magic ZW";
    auto mode10 = good;
    mode10[2] = 10;
    EXPECT_TRUE(refused(mode10, 40)) << "mode 10";
    // The buffer still holds 40 bytes; only the size passed in is one short of the 29-byte header.
    EXPECT_TRUE(refused(good, 28)) << "a 28-byte frame";
    EXPECT_FALSE(ZEV_ReadScreenSharingHeader(nullptr, 40, header));
}

} // namespace
