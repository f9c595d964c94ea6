// The light receivers and their render thread: small VP8 pictures sent over loopback RTP to
// three light channels, decoded on demand and delivered through the light receiver record.
#include "PipelineTestSupport.h"
#include "TunnelEventsRecorder.h"
#include "WireHelpers.h"

#include "codecs/CZEV_VideoEncoder.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"
#include "net/StreamEndpoints.h"
#include "pipeline/LightRenderThread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using pipetest::Contains;
using pipetest::TestConnection;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

uint32_t Fourcc(const char (&code)[5])
{
    return static_cast<uint32_t>(ZEV_Fourcc(code));
}

// What the light receiver record was given, per channel (callbacks are plain functions).
struct Delivered
{
    std::mutex lock;
    std::array<int, 21> count{};
    std::array<int, 21> meanLuma{};
    std::array<uint32_t, 21> format{};
    int wrongSize = 0;

    static Delivered& Get()
    {
        static Delivered delivered;
        return delivered;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        count.fill(0);
        meanLuma.fill(0);
        wrongSize = 0;
    }
    int Count(int channel)
    {
        std::lock_guard<std::mutex> guard(lock);
        return count[static_cast<size_t>(channel)];
    }
    int Luma(int channel)
    {
        std::lock_guard<std::mutex> guard(lock);
        return meanLuma[static_cast<size_t>(channel)];
    }
};

void OnRender2(int32_t channel, const uint8_t** planes, const int32_t* strides, int32_t width, int32_t height,
               uint32_t fourcc)
{
    auto& d = Delivered::Get();
    std::lock_guard<std::mutex> guard(d.lock);
    if (channel < 1 || channel > 20)
        return;
    if (width != kWidth || height != kHeight) {
        ++d.wrongSize;
        return;
    }
    uint64_t sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sum += planes[0][y * strides[0] + x];
    d.meanLuma[static_cast<size_t>(channel)] = static_cast<int>(sum / static_cast<uint64_t>(width * height));
    d.format[static_cast<size_t>(channel)] = fourcc;
    ++d.count[static_cast<size_t>(channel)];
}

// One light channel's far side: a VP8 encoder of 160 x 120 I420 pictures of one grey level and an
// RTP sender to the channel's port. Like the library's own light sender, it makes every picture a
// key frame: the render thread decodes only a channel's newest picture at each pass, and a decoder
// that has never been given a key frame decodes nothing.
class PictureSender
{
public:
    PictureSender(uint16_t port, uint8_t luma, int width = kWidth, int height = kHeight) : m_luma(luma)
    {
        ZEV_BitmapInfoHeader format;
        format.biWidth = width;
        format.biHeight = height;
        format.biBitCount = 12;
        format.biCompression = Fourcc("I420");
        format.biSizeImage = static_cast<uint32_t>(width * height * 3 / 2);
        m_encoder.m_codecIndex = VIDEO_CODEC_VP8;
        m_encoder.m_keyFrameInterval = 1;
        EXPECT_EQ(m_encoder.SetInputFormat(format), ZEV_S_OK);
        EXPECT_EQ(m_encoder.Init(), ZEV_S_OK);
        m_size = ZEV_AllocPlanes(m_planes, m_strides, width, height, Fourcc("I420"));
        std::memset(m_planes[0], luma, static_cast<size_t>(m_strides[0] * height));
        std::memset(m_planes[1], 128, static_cast<size_t>(m_strides[1] * height / 2));
        std::memset(m_planes[2], 128, static_cast<size_t>(m_strides[2] * height / 2));
        EXPECT_EQ(m_sender.Create(0, "127.0.0.1", true), 0);
        m_sender.Connection().AddDestination("127.0.0.1", port);
    }
    ~PictureSender() { ZEV_FreePlanes(m_planes[0]); }

    // One picture: its payload length (0 when the encoder gave nothing).
    uint32_t SendPicture()
    {
        uint8_t* const planes[4] = {m_planes[0], m_planes[1], m_planes[2], nullptr};
        const int strides[4] = {m_strides[0], m_strides[1], m_strides[2], 0};
        std::vector<uint8_t> payload(200000);
        uint32_t length = static_cast<uint32_t>(payload.size());
        bool key = false;
        if (m_encoder.Encode(planes, strides, payload.data(), &length, &key) != ZEV_S_OK || length == 0)
            return 0;
        m_timestamp += 4500;
        m_sender.Send(payload.data(), length, m_timestamp, ZEV_VideoPayloadType(VIDEO_CODEC_VP8));
        m_packets += (length + m_sender.GetPayloadSize() - 1) / m_sender.GetPayloadSize();
        return length;
    }
    // RTP packets sent so far (a picture larger than one payload goes out in several).
    uint32_t Packets() const { return m_packets; }
    void SendRaw(const std::vector<uint8_t>& bytes)
    {
        m_timestamp += 4500;
        m_sender.Send(bytes.data(), static_cast<uint32_t>(bytes.size()), m_timestamp,
                      ZEV_VideoPayloadType(VIDEO_CODEC_VP8));
    }

private:
    uint8_t m_luma;
    CZEV_VideoEncoder m_encoder;
    uint8_t* m_planes[3] = {nullptr, nullptr, nullptr};
    int m_strides[3] = {0, 0, 0};
    size_t m_size = 0;
    CZEV_NetworkSender m_sender;
    uint32_t m_timestamp = 0;
    uint32_t m_packets = 0;
};

class LightFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Delivered::Get().Clear();
        record.OnRender2.store(&OnRender2);
        for (int c = 0; c < 3; ++c)
            ports[static_cast<size_t>(c)] = pipetest::FreeEvenPort();
        connection->Set("rl_channels=3?video_codec_idx=6?r_local_address=127.0.0.1?r_source_address=127.0.0.1?rl_image_width=160"
                        "?rl_image_height=120?rl_image_fourcc=" +
                        std::to_string(Fourcc("I420")) + "?rl_local_port=1 " + std::to_string(ports[0]) +
                        "?rl_local_port=2 " + std::to_string(ports[1]) + "?rl_local_port=3 " +
                        std::to_string(ports[2]));
    }
    void TearDown() override { connection->Stop(); }

    // Sends pictures on every channel until each was delivered `count` times.
    bool DeliverAll(std::vector<std::unique_ptr<PictureSender>>& senders, int count)
    {
        return Eventually(
            [&] {
                for (auto& sender : senders)
                    sender->SendPicture();
                std::this_thread::sleep_for(30ms);
                for (int c = 1; c <= static_cast<int>(senders.size()); ++c)
                    if (Delivered::Get().Count(c) < count)
                        return false;
                return true;
            },
            30s);
    }

    std::array<uint16_t, 3> ports{};
    std::shared_ptr<TestConnection> connection = std::make_shared<TestConnection>();
    IZEV_VideoRender2 record;
};

TEST(LightImageFormat, TableByFourcc)
{
    struct Case
    {
        const char* code;
        uint32_t bits, lineSize, frameSize, alignment;
    };
    const Case cases[] = {
        {"RGBA", 32, 640, 76800, 32}, {"BGRA", 32, 640, 76800, 32}, {"ARGB", 32, 640, 76800, 32},
        {"ABGR", 32, 640, 76800, 32}, {"RGB3", 32, 640, 76800, 32}, {"RGB2", 24, 480, 57600, 8},
        {"YUY2", 16, 320, 38400, 16}, {"YUYV", 16, 320, 38400, 16}, {"UYVY", 16, 320, 38400, 16},
        {"I420", 12, 160, 28800, 16}, {"IYUV", 12, 160, 28800, 16}, {"YV12", 12, 160, 28800, 16},
        {"NV12", 12, 160, 28800, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const char code[5] = {c.code[0], c.code[1], c.code[2], c.code[3], 0};
        ZEV_LightImageFormat format;
        ASSERT_TRUE(ZEV_GetLightImageFormat(Fourcc(code), 160, 120, format));
        EXPECT_EQ(format.bitsPerPixel, c.bits);
        EXPECT_EQ(format.lineSize, c.lineSize);
        EXPECT_EQ(format.frameSize, c.frameSize);
        EXPECT_EQ(format.alignment, c.alignment);
    }
    ZEV_LightImageFormat format;
    EXPECT_FALSE(ZEV_GetLightImageFormat(Fourcc("MJPG"), 160, 120, format));
    EXPECT_FALSE(ZEV_GetLightImageFormat(kZEV_FourccNone, 160, 120, format));
}

TEST_F(LightFlow, RefusedFormatStartsNothing)
{
    connection->Set("rl_image_fourcc=" + std::to_string(Fourcc("MJPG")));
    EXPECT_FALSE(connection->StartVideoReceiverLight());
    EXPECT_EQ(
        connection->Errors(),
        std::vector<std::string>{"ERROR : [047] Video decoder creation error. Invalid output image format."});
    EXPECT_FALSE(connection->ReceiverLight());
    EXPECT_FALSE(connection->HasLightDecoder(0));
}

// No light channels: the starts do nothing and the render thread makes empty passes.
TEST_F(LightFlow, NoChannelsMakeNothingAndTheRenderThreadIdles)
{
    connection->Set("rl_channels=0");
    EXPECT_TRUE(connection->StartVideoReceiverLight());
    EXPECT_TRUE(connection->StartVideoReceiverLightChannel(2));
    EXPECT_FALSE(connection->ReceiverLight());
    EXPECT_FALSE(connection->HasLightDecoder(0));
    EXPECT_FALSE(connection->HasLightDecoder(2));
    CZEV_VideoRLRenderThread thread(connection, &record);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.ChannelCount(), 0);
    EXPECT_EQ(thread.ChannelPeriod(), 0);
    EXPECT_TRUE(thread.HasNoPicture(1));
    // Empty passes show nothing: the thread gets time to make some and must still run after them
    // (a slow machine only weakens the check).
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop());
}

// Three channels of small VP8 pictures, each of its own grey level, reach the record in order of
// their channels; the light receiver decodes only what the render thread asks for.
TEST_F(LightFlow, LightReceiverDeliversEachChannelsPictures)
{
    ASSERT_TRUE(connection->StartVideoReceiverLight());
    EXPECT_TRUE(Contains(connection->Logs(), "Running TalVoroVideoReceiverLight."));
    ASSERT_TRUE(connection->ReceiverLight());
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(connection->HasLightDecoder(c));
    EXPECT_FALSE(connection->HasLightDecoder(3));
    // A second start while it runs changes nothing.
    EXPECT_TRUE(connection->StartVideoReceiverLight());

    CZEV_VideoRLRenderThread thread(connection, &record);
    ASSERT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.ChannelPeriod(), 333);
    EXPECT_TRUE(thread.HasNoPicture(1));
    EXPECT_FALSE(thread.HasNoPicture(2));
    EXPECT_TRUE(thread.HasNoPicture(4)); // above the count

    std::vector<std::unique_ptr<PictureSender>> senders;
    const uint8_t levels[3] = {40, 120, 200};
    for (int c = 0; c < 3; ++c)
        senders.push_back(std::make_unique<PictureSender>(ports[static_cast<size_t>(c)], levels[c]));
    ASSERT_TRUE(DeliverAll(senders, 2));
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(Delivered::Get().Luma(c), levels[c - 1], 12);
    }
    EXPECT_EQ(Delivered::Get().wrongSize, 0);
    EXPECT_FALSE(thread.HasNoPicture(1));

    // A cleared channel is skipped; a blanked one reads "no picture" until the next one comes.
    thread.ClearChannel(2, true);
    const int before = Delivered::Get().Count(2);
    thread.BlankChannel(3);
    EXPECT_TRUE(thread.HasNoPicture(3));
    ASSERT_TRUE(Eventually([&] {
        for (auto& sender : senders)
            sender->SendPicture();
        std::this_thread::sleep_for(30ms);
        return !thread.HasNoPicture(3) && Delivered::Get().Count(1) > 4;
    }));
    EXPECT_EQ(Delivered::Get().Count(2), before);
    thread.ClearChannel(2, false);
    const int resumed = Delivered::Get().Count(2);
    ASSERT_TRUE(Eventually([&] {
        senders[1]->SendPicture();
        std::this_thread::sleep_for(30ms);
        return Delivered::Get().Count(2) > resumed;
    }));

    std::vector<uint8_t> jpeg(100000);
    const uint32_t length = thread.Snapshot(1, jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    ASSERT_GT(length, 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(thread.Snapshot(9, jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0u);

    EXPECT_TRUE(thread.Stop());
    connection->Logs();
    connection->StopVideoReceiverLight();
    EXPECT_TRUE(Contains(connection->Logs(), "Stopping TalVoroVideoReceiverLight."));
    EXPECT_FALSE(connection->ReceiverLight());
    EXPECT_FALSE(connection->HasLightDecoder(0));
}

// Loss counters: channel n reads channel n - 1, 0 sums every channel, above 20 gives nothing;
// every read clears what it read.
TEST_F(LightFlow, PacketCountersByChannel)
{
    ASSERT_TRUE(connection->StartVideoReceiverLight());
    std::vector<std::unique_ptr<PictureSender>> senders;
    for (int c = 0; c < 3; ++c)
        senders.push_back(std::make_unique<PictureSender>(ports[static_cast<size_t>(c)], 90));
    CZEV_VideoRLRenderThread thread(connection, &record);
    ASSERT_TRUE(DeliverAll(senders, 1));
    // The receiver may still be taking in the last packets sent: the reads of a channel add up
    // to what was sent on it, and a read after that finds nothing. The loopback drops datagrams
    // while a starved receiver's buffer is full (a loaded machine); a gap counts in the total
    // too, so the total still adds up.
    const auto readsAddUpTo = [&](int channel, uint32_t sent) {
        uint32_t lostSum = 0;
        uint32_t totalSum = 0;
        const bool reached = Eventually([&] {
            uint32_t lost = 0;
            uint32_t total = 0;
            connection->GetReceiverLightPacketLost(channel, lost, total);
            lostSum += lost;
            totalSum += total;
            return totalSum >= sent;
        });
        EXPECT_EQ(totalSum, sent) << "channel " << channel;
        EXPECT_LE(lostSum, totalSum) << "channel " << channel;
        return reached;
    };
    ASSERT_TRUE(readsAddUpTo(2, senders[1]->Packets()));
    uint32_t lost = 0;
    uint32_t total = 0;
    connection->GetReceiverLightPacketLost(2, lost, total);
    EXPECT_EQ(total, 0u);
    connection->GetReceiverLightPacketLost(21, lost, total);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(lost, 0u);
    // 0 reads every channel: here channels 1 and 3.
    ASSERT_TRUE(readsAddUpTo(0, senders[0]->Packets() + senders[2]->Packets()));
    connection->GetReceiverLightPacketLost(1, lost, total);
    EXPECT_EQ(total, 0u);
    connection->GetReceiverLightPacketLost(3, lost, total);
    EXPECT_EQ(total, 0u);
}

// A frame larger than the light frame buffer is skipped; the next picture is decoded.
TEST_F(LightFlow, OversizedFrameIsSkipped)
{
    connection->Set("rl_image_width=16?rl_image_height=16");
    ASSERT_TRUE(connection->StartVideoReceiverLight());
    PictureSender sender(ports[0], 77, 16, 16);
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    const size_t size = ZEV_AllocPlanes(planes, strides, 16, 16, Fourcc("I420"));
    ASSERT_GT(size, 0u);
    const std::unique_ptr<uint8_t, void (*)(uint8_t*)> owner(planes[0], ZEV_FreePlanes);
    // 16 x 16 x 3 / 2 = 384 bytes of frame buffer; the receiver itself takes up to 1024.
    sender.SendRaw(std::vector<uint8_t>(900, 0x5a));
    CZEV_VideoReceiverLight* light = connection->ReceiverLight();
    ASSERT_TRUE(Eventually([&] {
        CZEV_AutoLock lock(light->ChannelLock(0));
        return light->FrameReady(0);
    }));
    EXPECT_FALSE(connection->GetVideoReceiverLightFrame(0, planes, strides, static_cast<uint32_t>(size)));
    bool decoded = false;
    ASSERT_TRUE(Eventually([&] {
        sender.SendPicture();
        std::this_thread::sleep_for(30ms);
        decoded = connection->GetVideoReceiverLightFrame(0, planes, strides, static_cast<uint32_t>(size)) ||
                  decoded;
        return decoded;
    }));
    EXPECT_NEAR(planes[0][8 * strides[0] + 8], 77, 12);
    // A destination smaller than one picture gets nothing.
    EXPECT_FALSE(connection->GetVideoReceiverLightFrame(0, planes, strides, 100));
}

// The second arrangement: one receiver thread per channel decoding as frames arrive.
TEST_F(LightFlow, PerChannelThreadsDeliverAndStopWithTheirText)
{
    for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(connection->StartVideoReceiverLightChannel(c)) << c;
    EXPECT_TRUE(connection->Errors().empty());
    EXPECT_FALSE(connection->ReceiverLight());
    // A running channel starts again as a no-op.
    EXPECT_TRUE(connection->StartVideoReceiverLightChannel(1));
    CZEV_VideoRLRenderThread thread(connection, &record);
    std::vector<std::unique_ptr<PictureSender>> senders;
    const uint8_t levels[3] = {60, 150, 220};
    for (int c = 0; c < 3; ++c)
        senders.push_back(std::make_unique<PictureSender>(ports[static_cast<size_t>(c)], levels[c]));
    ASSERT_TRUE(DeliverAll(senders, 2));
    for (int c = 1; c <= 3; ++c)
        EXPECT_NEAR(Delivered::Get().Luma(c), levels[c - 1], 12) << c;
    uint32_t lost = 0;
    uint32_t total = 0;
    connection->GetReceiverLightPacketLost(3, lost, total);
    EXPECT_GT(total, 0u);
    EXPECT_TRUE(thread.Stop());
    connection->Logs();
    connection->StopVideoReceiverLightChannel(2);
    EXPECT_EQ(connection->Logs(), std::vector<std::string>{"[098] Stopping TalVoroVideoReceiver 2"});
    EXPECT_FALSE(connection->HasLightDecoder(2));
    EXPECT_FALSE(connection->LightReceiverThread(2));
}

// The two arrangements take the same decoder slots: neither replaces the other's.
TEST_F(LightFlow, ArrangementsExcludeEachOtherBySlot)
{
    ASSERT_TRUE(connection->StartVideoReceiverLightChannel(1));
    EXPECT_FALSE(connection->StartVideoReceiverLight());
    EXPECT_FALSE(connection->ReceiverLight());
    EXPECT_FALSE(connection->HasLightDecoder(0)) << "a failed start left a decoder behind";
    EXPECT_TRUE(connection->HasLightDecoder(1));
    connection->StopVideoReceiverLight();
    connection->Errors();

    ASSERT_TRUE(connection->StartVideoReceiverLight());
    EXPECT_FALSE(connection->StartVideoReceiverLightChannel(2));
    EXPECT_EQ(connection->Errors(),
              std::vector<std::string>{
                  "ERROR : [047] Video receiver light creation error. DeInit must be called first."});
}

// A channel whose thread ended without a stop keeps its slot: starting it again is refused.
TEST_F(LightFlow, ChannelThreadThatEndedNeedsAStopFirst)
{
    ASSERT_TRUE(connection->StartVideoReceiverLightChannel(2));
    ASSERT_TRUE(connection->LightReceiverThread(2)->Stop());
    EXPECT_FALSE(connection->StartVideoReceiverLightChannel(2));
    EXPECT_EQ(connection->Errors(),
              std::vector<std::string>{
                  "ERROR : [047] Video receiver light creation error. DeInit must be called first."});
    connection->StopVideoReceiverLightChannel(2);
    EXPECT_TRUE(connection->StartVideoReceiverLightChannel(2));
}

// An open that fails (the port is held by another socket) reports the RTP text and the channel
// number, and leaves the slot empty.
TEST_F(LightFlow, FailedChannelOpenReportsTheChannel)
{
    PlainUdp holder;
    connection->Set("rl_local_port=4 " + std::to_string(holder.Port()));
    EXPECT_FALSE(connection->StartVideoReceiverLightChannel(3));
    const auto errors = connection->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("ERROR : [048] Video receiver light creation error : ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(" on channel 4"), std::string::npos) << errors[0];
    EXPECT_FALSE(connection->HasLightDecoder(3));
    EXPECT_FALSE(connection->LightReceiverThread(3));
    EXPECT_FALSE(connection->StartVideoReceiverLightChannel(20));
}

// The last channel: query channel 20 reads index 19, in the per-channel arrangement too.
TEST_F(LightFlow, CountersOfTheLastChannel)
{
    const uint16_t port = pipetest::FreeEvenPort();
    connection->Set("rl_channels=20?rl_local_port=20 " + std::to_string(port));
    ASSERT_TRUE(connection->StartVideoReceiverLightChannel(19));
    PictureSender sender(port, 100);
    uint32_t lost = 0;
    uint32_t total = 0;
    uint32_t seen = 0;
    ASSERT_TRUE(Eventually([&] {
        sender.SendPicture();
        std::this_thread::sleep_for(30ms);
        connection->GetReceiverLightPacketLost(20, lost, total);
        seen += total;
        return seen > 0;
    }));
    connection->GetReceiverLightPacketLost(19, lost, total);
    EXPECT_EQ(total, 0u);
}

// The reorder list: r_reordering_buffer_len when it is 1 to 40, else 100 on a per-channel thread
// and the receiver's own default on the light receiver.
TEST_F(LightFlow, ReorderLengthRule)
{
    struct Case
    {
        int32_t setting;
        uint32_t perChannel;
        uint32_t lightReceiver;
    };
    for (const Case c : {Case{5, 5, 5}, Case{40, 40, 40}, Case{41, 100, 40}, Case{0, 100, 40}}) {
        SCOPED_TRACE(c.setting);
        connection->Set("r_reordering_buffer_len=" + std::to_string(c.setting));
        ASSERT_TRUE(connection->StartVideoReceiverLightChannel(0));
        EXPECT_EQ(connection->LightReceiverThread(0)->GetReorderLimit(), c.perChannel);
        connection->StopVideoReceiverLight();
        ASSERT_TRUE(connection->StartVideoReceiverLight());
        EXPECT_EQ(connection->ReceiverLight()->Channel(1).GetReorderLimit(), c.lightReceiver);
        connection->StopVideoReceiverLight();
    }
}

TEST(LightRenderPaint, WhiteByFormat)
{
    struct Case
    {
        const char* code;
        std::vector<uint8_t> firstBytes;
    };
    const Case cases[] = {
        {"I420", {235, 235, 235, 235}},
        {"UYVY", {128, 255, 128, 255}},
        {"YUY2", {255, 128, 255, 128}},
        {"BGRA", {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const char code[5] = {c.code[0], c.code[1], c.code[2], c.code[3], 0};
        uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
        int strides[4] = {0, 0, 0, 0};
        ASSERT_GT(ZEV_AllocPlanes(planes, strides, 8, 4, Fourcc(code)), 0u);
        CZEV_VideoRLRenderThread::PaintWhite(planes, strides, 8, 4, Fourcc(code));
        EXPECT_EQ(std::vector<uint8_t>(planes[0], planes[0] + 4), c.firstBytes);
        if (std::string(c.code) == "I420") {
            EXPECT_EQ(planes[1][0], 128);
            EXPECT_EQ(planes[2][strides[2] + 3], 128);
            EXPECT_EQ(planes[0][3 * strides[0] + 7], 235);
        }
        ZEV_FreePlanes(planes[0]);
    }
}

} // namespace
