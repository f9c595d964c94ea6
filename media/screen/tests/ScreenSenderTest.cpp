// The sharing side's wire, read by a plain socket: one RTP frame of payload type 113 per packet,
// at most 1088 payload bytes per RTP packet, the marker on the last and the timestamp's bit 0
// clear on the first only; the 29-byte header; the paced sender's spreading, its ring and its
// stop; the refused paced start.
#include "ScreenWire.h"
#include "core/tests/TestWaits.h"
#include "core/Configuration.h"
#include "core/Results.h"
#include "screen/ScreenSharing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace {

using screenwire::Header;
using screenwire::RtpFrame;

std::unique_ptr<CZEV_ScreenSharing> Sharer(uint16_t sinkPort, uint32_t mode, bool paced)
{
    auto engine = std::make_unique<CZEV_ScreenSharing>(true);
    engine->bindAddress = "127.0.0.1";
    engine->destinationAddress = "127.0.0.1";
    engine->destinationPort = sinkPort;
    engine->mode = mode;
    engine->pacedSending = paced;
    return engine;
}

// Checks the RTP side of one frame: one payload type, consecutive sequence numbers, one
// timestamp (bit 0 clear on the first packet only), the marker on the last only.
void ExpectRtpFrame(const RtpFrame& frame)
{
    ASSERT_FALSE(frame.packets.empty());
    const uint32_t stamp = frame.packets.front().timestamp;
    EXPECT_EQ(stamp & 1u, 0u);
    for (size_t i = 0; i < frame.packets.size(); ++i) {
        const auto& packet = frame.packets[i];
        EXPECT_EQ(packet.payloadType, 113);
        EXPECT_LE(packet.payload.size(), 1088u);
        EXPECT_EQ(packet.marker, i + 1 == frame.packets.size()) << i;
        EXPECT_EQ(packet.sequence, static_cast<uint16_t>(frame.packets.front().sequence + i));
        EXPECT_EQ(packet.timestamp, i == 0 ? stamp : (stamp | 1u)) << i;
    }
}

// Puts `length` bytes of a pattern into the engine's work buffer.
void FillWork(CZEV_ScreenSharing& engine, uint32_t length)
{
    ASSERT_TRUE(engine.ReserveWorkBuffer(length));
    for (uint32_t i = 0; i < length; ++i)
        engine.WorkBuffer()[i] = static_cast<uint8_t>(i * 31 + 7);
}

} // namespace

TEST(ScreenSenderWire, EncodedFramesAsRtpFramesWithTheirHeader)
{
    screenwire::Socket sink;
    auto engine = Sharer(sink.Port(), 5, false);
    ASSERT_EQ(engine->Init(), 0);
    ASSERT_NE(engine->DirectSender(), nullptr);
    EXPECT_EQ(engine->PacedSender(), nullptr);

    // A frame above 65535 bytes; a sender never told a position sends 65504 for both.
    FillWork(*engine, 70000);
    ASSERT_TRUE(engine->SendEncodedFrame(1280, 720, 70000));
    RtpFrame frame;
    ASSERT_TRUE(sink.NextFrame(frame, 10000));
    ExpectRtpFrame(frame);
    EXPECT_EQ(frame.packets.size(), (70029u + 1087u) / 1088u);
    ASSERT_EQ(frame.bytes.size(), 70029u);
    Header header;
    ASSERT_TRUE(screenwire::ReadHeader(frame.bytes, header));
    EXPECT_EQ(header.mode, 5);
    EXPECT_EQ(header.bytesPerPixel, 4);
    EXPECT_EQ(header.width, 1280);
    EXPECT_EQ(header.height, 720);
    EXPECT_EQ(header.imageSize, 1280u * 720u * 4u);
    EXPECT_EQ(header.cursorX, 65504);
    EXPECT_EQ(header.cursorY, 65504);
    EXPECT_EQ(header.blockIndex, 0);
    EXPECT_EQ(header.payloadLength, 70000 - 65536);
    for (uint32_t i = 0; i < 70000; ++i)
        ASSERT_EQ(frame.bytes[29 + i], static_cast<uint8_t>(i * 31 + 7)) << i;

    // The pointer in force when the packet is made; a length of 0 sends nothing.
    engine->SetCursor(12, 34);
    FillWork(*engine, 1000);
    EXPECT_FALSE(engine->SendEncodedFrame(640, 360, 0));
    ASSERT_TRUE(engine->SendEncodedFrame(640, 360, 1000));
    ASSERT_TRUE(sink.NextFrame(frame, 10000));
    ExpectRtpFrame(frame);
    EXPECT_EQ(frame.packets.size(), 1u);
    ASSERT_TRUE(screenwire::ReadHeader(frame.bytes, header));
    EXPECT_EQ(header.cursorX, 12);
    EXPECT_EQ(header.cursorY, 34);
    EXPECT_EQ(header.payloadLength, 1000);
    EXPECT_EQ(header.width, 640);
}

TEST(ScreenSenderWire, ChangedBlocksGoOutOncePerChangeWithTheirIndex)
{
    screenwire::Socket sink;
    auto engine = Sharer(sink.Port(), 1, false);
    ASSERT_EQ(engine->Init(), 0);
    // A 250 x 150 BGRA picture: 3 x 2 blocks of 100 x 100 in the padded 300 x 200 image.
    std::vector<uint8_t> pixels(250 * 150 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i % 251);
    const uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {250 * 4, 0, 0, 0};
    ZEV_BitmapInfoHeader format;
    format.biWidth = 250;
    format.biHeight = 150;
    format.biBitCount = 32;
    format.biCompression = static_cast<uint32_t>(ZEV_Fourcc("BGRA"));
    format.biSizeImage = 250 * 150 * 4;
    {
        CZEV_AutoLock lock(engine->MainLock());
        ASSERT_EQ(engine->ImageManager()->EncodeBlocks(format, planes, strides), 6u);
    }
    engine->SetCursor(3, 4);
    int sent = 0;
    while (engine->SendBlocks(250, 150, 4))
        ++sent;
    EXPECT_EQ(sent, 6);
    // Every block was sent once: the next round has none (until the picture changes).
    EXPECT_FALSE(engine->SendBlocks(250, 150, 4));
    std::set<uint16_t> indexes;
    for (int i = 0; i < 6; ++i) {
        RtpFrame frame;
        ASSERT_TRUE(sink.NextFrame(frame, 10000));
        ExpectRtpFrame(frame);
        Header header;
        ASSERT_TRUE(screenwire::ReadHeader(frame.bytes, header));
        EXPECT_EQ(header.mode, 1);
        EXPECT_EQ(header.bytesPerPixel, 4);
        EXPECT_EQ(header.imageSize, 250u * 150u * 4u);
        EXPECT_EQ(header.cursorX, 3);
        EXPECT_EQ(header.cursorY, 4);
        EXPECT_EQ(header.payloadLength, frame.bytes.size() - 29);
        indexes.insert(header.blockIndex);
        // Each payload is one zlib stream of one 32-bit block.
        std::vector<uint8_t> block(100 * 100 * 4 + 16);
        uLongf size = block.size();
        ASSERT_EQ(uncompress(block.data(), &size, frame.bytes.data() + 29, frame.bytes.size() - 29), Z_OK);
        EXPECT_EQ(size, 100u * 100u * 4u);
    }
    EXPECT_EQ(indexes, (std::set<uint16_t>{0, 1, 2, 3, 4, 5}));
}

TEST(ScreenSenderPaced, FragmentsAreSpreadOverTheFramePeriod)
{
    screenwire::Socket sink;
    auto engine = Sharer(sink.Port(), 5, true);
    engine->frameRate = 20; // a frame period of 50 ms
    ASSERT_EQ(engine->Init(), 0);
    ASSERT_NE(engine->PacedSender(), nullptr);
    EXPECT_EQ(engine->PacedSender()->framePeriod, 50u);
    // 250 kbit/s: 28 packets a second, one every 35 ms.
    EXPECT_EQ(engine->PacedSender()->PacketInterval(), 35u);
    EXPECT_EQ(engine->PacedSender()->RingSlots(), 10u);

    // A packet of 30000 bytes (header included): 30000 / 1088 = 27 shares of the period, so a
    // fragment every 1 ms (50 / 27), 28 fragments.
    FillWork(*engine, 29971);
    ASSERT_TRUE(engine->SendEncodedFrame(640, 360, 29971));
    RtpFrame frame;
    ASSERT_TRUE(sink.NextFrame(frame, 20000));
    ExpectRtpFrame(frame);
    ASSERT_EQ(frame.packets.size(), 28u);
    EXPECT_EQ(frame.bytes.size(), 30000u);
    // Each fragment waits out its share after it is sent, to the next tick of the millisecond
    // clock: the first wait may end at once, each later one lasts a whole millisecond, so the 28
    // arrive over more than 26 ms (the arrival stamps are whole milliseconds of another clock).
    EXPECT_GE(frame.packets.back().arrivalMs - frame.packets.front().arrivalMs, 26);

    // 1000 bytes: one fragment, with the marker and bit 0 of the timestamp clear.
    FillWork(*engine, 971);
    ASSERT_TRUE(engine->SendEncodedFrame(640, 360, 971));
    ASSERT_TRUE(sink.NextFrame(frame, 20000));
    ExpectRtpFrame(frame);
    ASSERT_EQ(frame.packets.size(), 1u);
    EXPECT_TRUE(frame.packets[0].marker);
    EXPECT_EQ(frame.bytes.size(), 1000u);
    // Stop stops only the paced sender; the sharing side has no thread of its own.
    EXPECT_TRUE(engine->Start());
    EXPECT_FALSE(engine->IsRunning());
    EXPECT_TRUE(engine->Stop());
    EXPECT_FALSE(engine->PacedSender()->IsRunning());
}

TEST(ScreenSenderPaced, BlockModesGetARingOfTwentyWhateverTheSetting)
{
    for (const uint32_t mode : {0u, 1u, 2u, 5u, 9u}) {
        SCOPED_TRACE(mode);
        screenwire::Socket sink;
        auto engine = Sharer(sink.Port(), mode, true);
        engine->ringSlots = 7;
        ASSERT_EQ(engine->Init(), 0);
        EXPECT_EQ(engine->PacedSender()->RingSlots(), mode < 3 ? 20u : 7u);
    }
}

// Before, a paced sender whose start was refused left a ring that filled and a producer that then
// waited for good, freezing the connection's screen thread: Init now fails.
TEST(ScreenSenderPaced, ABitRateBelowNineKbitsMakesInitFail)
{
    struct Case
    {
        uint32_t bitRate;
        int32_t result;
    };
    for (const Case& c : {Case{8, ZEV_E_FAIL}, Case{0, ZEV_E_FAIL}, Case{9, ZEV_S_OK}}) {
        SCOPED_TRACE(c.bitRate);
        screenwire::Socket sink;
        auto engine = Sharer(sink.Port(), 5, true);
        engine->bitRate = c.bitRate;
        EXPECT_EQ(engine->Init(), c.result);
        ASSERT_NE(engine->PacedSender(), nullptr);
        EXPECT_EQ(engine->PacedSender()->IsRunning(), c.result == ZEV_S_OK);
    }
    CZEV_ScreenSenderThread sender(10);
    sender.bitRate = 8;
    EXPECT_FALSE(sender.Start());
    EXPECT_FALSE(sender.IsRunning());
}

TEST(ScreenSenderPaced, StopWhileAProducerWaitsForRoomDropsItsPacket)
{
    // Not started: nothing empties the ring of two.
    CZEV_ScreenSenderThread sender(2);
    ZEV_BitmapInfoHeader format;
    format.biWidth = 64;
    format.biHeight = 64;
    format.biBitCount = 32;
    format.biSizeImage = 64 * 64 * 4;
    const std::vector<uint8_t> data(500, 0x42);
    sender.QueueFrame(format, data.data(), 500);
    sender.QueueFrame(format, data.data(), 500);
    EXPECT_EQ(sender.QueuedPackets(), 2u);
    std::atomic<bool> returned{false};
    std::atomic<pid_t> producerTask{0};
    std::thread producer([&] {
        producerTask = mediatest::ThisTask();
        sender.QueueFrame(format, data.data(), 500);
        returned = true;
    });
    // The producer is asleep in the sender's wait for room, as the kernel reports its task, not on its way.
    ASSERT_TRUE(mediatest::EventuallyAsleep(producerTask));
    EXPECT_FALSE(returned.load());
    EXPECT_TRUE(sender.Stop());
    producer.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(sender.QueuedPackets(), 2u);
}
