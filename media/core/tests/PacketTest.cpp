#include "core/Packet.h"
#include "core/RemoteControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool Aligned(const void* p, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

TEST(ZevPacket, SetSizeKeepsOrResetsTheFields)
{
    CZEV_Packet packet;
    packet.SetSize(100);
    ASSERT_NE(packet.GetData(), nullptr);
    EXPECT_TRUE(Aligned(packet.GetData(), 16));
    EXPECT_EQ(packet.GetCapacity(), 100u);
    std::memset(packet.GetData(), 0xAB, 100);
    packet.timestamp = 7;
    packet.extendedSequenceNumber = 8;
    packet.lossFlag = 1;
    packet.payloadType = 96;

    packet.SetSize(40); // fits: data and fields stay
    EXPECT_EQ(packet.GetSize(), 40u);
    EXPECT_EQ(packet.GetCapacity(), 100u);
    EXPECT_EQ(packet.GetData()[39], 0xAB);
    EXPECT_EQ(packet.timestamp, 7u);
    EXPECT_EQ(packet.extendedSequenceNumber, 8u);
    EXPECT_EQ(packet.lossFlag, 1u);
    EXPECT_EQ(packet.payloadType, 96);

    packet.SetSize(101); // larger: reallocated, the four fields reset
    EXPECT_EQ(packet.GetSize(), 101u);
    EXPECT_EQ(packet.GetCapacity(), 101u);
    EXPECT_EQ(packet.timestamp, 0u);
    EXPECT_EQ(packet.extendedSequenceNumber, 0u);
    EXPECT_EQ(packet.lossFlag, 0u);
    EXPECT_EQ(packet.payloadType, 0);
    std::memset(packet.GetData(), 1, 101); // the data holds the size (ASan checks)

    CZEV_Packet empty;
    empty.SetSize(0);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetSize(), 0u);
}

TEST(ZevPacket, CopyTakesBytesAndFields)
{
    CZEV_Packet source;
    source.SetSize(64);
    for (int i = 0; i < 64; ++i)
        source.GetData()[i] = static_cast<uint8_t>(i);
    source.timestamp = 3000;
    source.payloadType = 97;
    source.lossFlag = 1;

    CZEV_Packet copy;
    copy = source;
    ASSERT_EQ(copy.GetSize(), 64u);
    EXPECT_EQ(std::memcmp(copy.GetData(), source.GetData(), 64), 0);
    EXPECT_EQ(copy.timestamp, 3000u);
    EXPECT_EQ(copy.payloadType, 97);
    EXPECT_EQ(copy.lossFlag, 1u);
    copy = copy; // itself: nothing
    EXPECT_EQ(copy.GetSize(), 64u);

    // An empty source with room: the copy gets at least that room.
    CZEV_Packet roomy;
    roomy.SetSize(500);
    roomy.SetSize(0);
    roomy.timestamp = 5;
    CZEV_Packet target;
    target = roomy;
    EXPECT_EQ(target.GetSize(), 0u);
    EXPECT_EQ(target.GetCapacity(), 500u);
    ASSERT_NE(target.GetData(), nullptr);
    std::memset(target.GetData(), 0, 500);
    EXPECT_EQ(target.timestamp, 5u);
}

TEST(ZevRTPData, CopiesThePayloadOrHoldsNone)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    RTPHeaderData header;
    header.ssrc = 0x11223344;
    header.timestamp = 90000;
    header.sequenceNumber = 65535;
    header.extendedSequenceNumber = 0x1FFFF;
    header.payloadType = 96;
    header.marker = 1;
    header.payload = bytes;
    header.paylen = 4;
    ZEV_RTPData data(header);
    EXPECT_EQ(data.ssrc, 0x11223344u);
    EXPECT_EQ(data.sequenceNumber, 65535);
    EXPECT_EQ(data.extendedSequenceNumber, 0x1FFFFu);
    EXPECT_EQ(data.marker, 1);
    ASSERT_EQ(data.payloadLength, 4);
    EXPECT_NE(data.payload.get(), bytes);
    EXPECT_EQ(std::memcmp(data.payload.get(), bytes, 4), 0);
    EXPECT_EQ(data.arrivalTime, 0);

    header.paylen = 0;
    ZEV_RTPData none(header);
    EXPECT_EQ(none.payload, nullptr);
    EXPECT_EQ(none.payloadLength, 0);
}

TEST(ZevDynamicBuffer, ReserveAndSet)
{
    CZEV_DynamicBuffer buffer;
    EXPECT_EQ(buffer.GetAlignment(), 16u);
    const auto text = Bytes("hello world");
    ASSERT_TRUE(buffer.Set(text.data(), 11, 42));
    EXPECT_TRUE(Aligned(buffer.GetData(), 16));
    EXPECT_EQ(buffer.GetLength(), 11u);
    EXPECT_EQ(buffer.GetTag(), 42u);

    buffer.Reserve(5); // fits: only the tag goes
    EXPECT_EQ(buffer.GetTag(), 0u);
    EXPECT_EQ(buffer.GetLength(), 11u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "hello", 5), 0);
    buffer.Reserve(0);
    EXPECT_EQ(buffer.GetLength(), 11u);

    buffer.Reserve(100); // larger: emptied
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 100u);

    EXPECT_FALSE(buffer.Set(nullptr, 4, 1));
    ASSERT_TRUE(buffer.SetWithPrefix(text.data(), 5));
    EXPECT_EQ(buffer.GetLength(), 7u);
    EXPECT_EQ(std::memcmp(buffer.GetData() + 2, "hello", 5), 0);

    CZEV_DynamicBuffer wide(64);
    ASSERT_TRUE(wide.Set(text.data(), 3, 0));
    EXPECT_TRUE(Aligned(wide.GetData(), 64));
}

std::string PopText(CZEV_CircularBuffer& ring, uint32_t room = 64, int* result = nullptr,
                    uint64_t* tag = nullptr)
{
    std::vector<uint8_t> out(room + 1);
    uint32_t length = room;
    uint64_t popped = 0;
    const int r = ring.Pop(out.data(), length, popped);
    if (result)
        *result = r;
    if (tag)
        *tag = popped;
    return r == 1 ? std::string(out.begin(), out.begin() + length) : std::string();
}

TEST(ZevCircularBuffer, FullRingDropsTheOldest)
{
    CZEV_CircularBuffer ring(3);
    for (const char* entry : {"e1", "e2", "e3", "e4"})
        EXPECT_EQ(ring.Push(reinterpret_cast<const uint8_t*>(entry), 2, entry[1]), 1);
    EXPECT_TRUE(ring.IsFull());
    EXPECT_EQ(ring.GetCount(), 3u);
    uint64_t tag = 0;
    EXPECT_EQ(PopText(ring, 64, nullptr, &tag), "e2");
    EXPECT_EQ(tag, static_cast<uint64_t>('2'));
    EXPECT_FALSE(ring.IsFull());
    EXPECT_EQ(PopText(ring), "e3");
    EXPECT_EQ(PopText(ring), "e4");
    EXPECT_TRUE(ring.IsEmpty());
    int result = -1;
    EXPECT_EQ(PopText(ring, 64, &result), "");
    EXPECT_EQ(result, 0);
}

TEST(ZevCircularBuffer, PopNewestTakesTheLastEntryAndDropsTheOthers)
{
    CZEV_CircularBuffer ring(3);
    struct Step
    {
        std::vector<std::string> pushed;
        std::string newest;
        uint32_t dropped;
    };
    const Step steps[] = {
        {{"e1", "e2", "e3", "e4", "e5"}, "e5", 2}, // full and wrapped
        {{"e6"}, "e6", 0},
        {{"e7", "e8"}, "e8", 1},
        {{}, "", 0},
    };
    for (const Step& step : steps) {
        for (const auto& entry : step.pushed)
            ring.Push(reinterpret_cast<const uint8_t*>(entry.data()), 2, static_cast<uint64_t>(entry[1]));
        std::vector<uint8_t> out(8);
        uint32_t length = 8;
        uint64_t tag = 0;
        uint32_t dropped = 99;
        const int result = ring.PopNewest(out.data(), length, tag, &dropped);
        EXPECT_EQ(result, step.newest.empty() ? 0 : 1);
        if (result == 1) {
            EXPECT_EQ(std::string(out.begin(), out.begin() + length), step.newest);
            EXPECT_EQ(tag, static_cast<uint64_t>(step.newest[1]));
        }
        EXPECT_EQ(dropped, step.dropped);
        EXPECT_TRUE(ring.IsEmpty());
        EXPECT_FALSE(ring.IsFull());
    }
    // Afterwards the ring runs as before.
    for (const char* entry : {"f1", "f2"})
        ring.Push(reinterpret_cast<const uint8_t*>(entry), 2, 0);
    EXPECT_EQ(PopText(ring), "f1");
    EXPECT_EQ(PopText(ring), "f2");
}

TEST(ZevCircularBuffer, PopIntoATooSmallBufferDropsTheEntry)
{
    CZEV_CircularBuffer ring(4);
    const auto big = Bytes("a long entry");
    const auto next = Bytes("next");
    ring.Push(big.data(), static_cast<uint32_t>(big.size()), 1);
    ring.Push(next.data(), 4, 2);
    std::vector<uint8_t> small(4);
    uint32_t length = 4;
    uint64_t tag = 99;
    EXPECT_EQ(ring.Pop(small.data(), length, tag), 0);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(tag, 99u);
    EXPECT_EQ(ring.GetCount(), 1u);
    EXPECT_EQ(PopText(ring), "next");
}

TEST(ZevCircularBuffer, ResizeAndRefusals)
{
    CZEV_CircularBuffer ring(2);
    const auto entry = Bytes("x");
    ring.Push(entry.data(), 1, 0);
    EXPECT_EQ(ring.Resize(2), 0);
    EXPECT_EQ(ring.Resize(0), 0);
    EXPECT_EQ(ring.GetCount(), 1u);
    EXPECT_EQ(ring.Resize(5), 1);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.GetSlotCount(), 5u);
    EXPECT_EQ(ring.Push(nullptr, 1, 0), 0);
    uint32_t length = 8;
    uint64_t tag = 0;
    ring.Push(entry.data(), 1, 0);
    EXPECT_EQ(ring.Pop(nullptr, length, tag), 0);
    EXPECT_EQ(ring.GetCount(), 1u);

    // A ring asked for no slot gets one.
    CZEV_CircularBuffer single(0);
    EXPECT_EQ(single.GetSlotCount(), 1u);
    EXPECT_EQ(single.Push(entry.data(), 1, 0), 1);
    EXPECT_TRUE(single.IsFull());
    EXPECT_EQ(PopText(single), "x");
}

TEST(ZevCircularBuffer, SlotsAre64ByteAlignedAndKeepTheirBuffers)
{
    CZEV_CircularBuffer ring(2);
    std::vector<uint8_t> frame(1000, 7);
    for (int i = 0; i < 10; ++i)
        ring.Push(frame.data(), static_cast<uint32_t>(frame.size() - i), static_cast<uint64_t>(i));
    std::vector<uint8_t> out(1000);
    uint32_t length = 1000;
    uint64_t tag = 0;
    ASSERT_EQ(ring.Pop(out.data(), length, tag), 1);
    EXPECT_EQ(tag, 8u);
    EXPECT_EQ(length, 992u);
}

// (kind, code, key code, data) to the 24 bytes, written by hand from the record's layout.
struct RemoteCase
{
    int32_t kind;
    uint32_t code;
    int32_t keyCode;
    uint32_t data;
    std::vector<uint8_t> bytes; // empty: dropped
};

TEST(ZevRemoteControlEvent, InputToRecordOrNothing)
{
    const RemoteCase cases[] = {
        // Mouse: x and y from the data's halves.
        {0, 16, 0, (80u << 16) | 64u, {64, 0, 0, 0, 80, 0, 0, 0, 16, 0, 0, 0,
                                       0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0}},
        {0, 1024, 0, 0xFFFFFFFFu, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 4, 0, 0,
                                   0,    0,    0, 0, 0,    0,    0, 0, 0, 0, 0, 0}},
        {0, 8, 0, 0, {}},
        {0, 3, 0, 0, {}},
        // Arrow keys with the default key data for data 4 and 8.
        {1, 37, 0, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 37, 0, 0, 0, 0x01, 0, 0x1E, 0}},
        {1, 40, 0, 8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 40, 0, 0, 0, 0x01, 0, 0x36, 0}},
        {1, 38, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 38, 0, 0, 0, 0, 0, 0, 0}},
        // Key presses: letters, digits, blanks and the like travel as characters.
        {1, 256, 65, 0, {}},
        {1, 256, 13, 0, {}},
        {1, 256, 186, 0, {}},
        {1, 256, 112, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 112, 0, 0, 0, 0, 0, 0, 0}},
        // Extended keys only with bit 24 of the data.
        {1, 257, 45, 0x00FFFFFFu, {}},
        {1, 257, 45, 0x01000000u, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 45, 0, 0, 0, 0, 0, 0, 1}},
        // Characters.
        {1, 258, 0x00E9, 8, {0, 0, 0,    0,    0,    0, 0, 0, 0, 0, 0, 0,
                             1, 0, 0x02, 0x01, 0xE9, 0, 0, 0, 0, 0, 0, 0}},
        {1, 259, 1, 0, {}},
        {2, 0, 0, 0, {}},
        {-1, 0, 0, 0, {}},
    };
    for (const RemoteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.code << " " << c.keyCode << " " << c.data);
        const auto event = ZEV_MakeRemoteControlEvent(c.kind, c.code, c.keyCode, c.data);
        if (c.bytes.empty()) {
            EXPECT_FALSE(event.has_value());
            continue;
        }
        ASSERT_TRUE(event.has_value());
        const auto bytes = event->ToBytes();
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.bytes);
        const RemoteControlEvent back = RemoteControlEvent::FromBytes(bytes.data());
        EXPECT_EQ(back.ToBytes(), bytes);
    }
}

} // namespace
