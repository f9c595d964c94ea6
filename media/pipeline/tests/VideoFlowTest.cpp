// The video sender and receivers: pictures of a numbered camera through a real VP8 encoder, RTP
// over loopback UDP and real decoders, read on the wire and from the receivers' rings.
#include "PipelineTestSupport.h"
#include "VideoTestSupport.h"

#include "codecs/CZEV_VideoEncoder.h"
#include "core/Configuration.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using pipetest::CameraConnection;
using pipetest::Contains;
using pipetest::FreeEvenPort;
using pipetest::PictureDrain;
using pipetest::RtpCollector;
using pipetest::TestConnection;
using pipetest::WaitFor;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint8_t kVp8PayloadType = 119;

std::string Status(CZEV_TLConnection& connection)
{
    std::ostringstream out;
    connection.WriteStatus(out);
    return out.str();
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string SenderItems(uint16_t port)
{
    return "video_codec_idx=6?s_image_width=" + std::to_string(kWidth) +
           "?s_image_height=" + std::to_string(kHeight) +
           "?s_image_fps=20?s_bitrate=100?s_dest_address=127.0.0.1?s_dest_port=" + std::to_string(port);
}

std::string ReceiverItems(uint16_t port, int channels = 1)
{
    return "video_codec_idx=6?conference_channels=" + std::to_string(channels) +
           "?r_local_address=127.0.0.1?r_source_address=127.0.0.1?r_image_width=" + std::to_string(kWidth) +
           "?r_image_height=" + std::to_string(kHeight) +
           "?r_image_fourcc=" + std::to_string(ZEV_Fourcc("I420")) + "?r_local_port=1 " +
           std::to_string(port);
}

std::string Int32Text(uint32_t value)
{
    return std::to_string(static_cast<int32_t>(value));
}

} // namespace

// ---- sender ----

class VideoSenderRate : public testing::TestWithParam<int>
{
};

TEST_P(VideoSenderRate, ThirtyFramesASecondAreThinnedToTheConfiguredTwenty)
{
    const uint16_t port = FreeEvenPort();
    TestConnection receiver;
    receiver.Set(ReceiverItems(port));
    receiver.StartVideoReceivers();
    ASSERT_TRUE(receiver.VideoReceiverThread(0)) << testing::PrintToString(receiver.Errors());
    PictureDrain drain(receiver, 0, kWidth);

    CameraConnection sender;
    sender.Set(SenderItems(port) + "?s_throughput=" + std::to_string(GetParam()));
    sender.StartCamera(kWidth, kHeight, 30);
    sender.StartVideoSender();
    EXPECT_TRUE(Has(Status(sender), "Video sender : OK")) << testing::PrintToString(sender.Errors());
    EXPECT_EQ(sender.GetVideoFramePeriod(), 50u);
    ASSERT_TRUE(WaitFor([&] { return drain.Pictures().size() >= 90; }));
    sender.StopVideoSender();
    sender.StopCamera();
    drain.Stop();
    EXPECT_TRUE(Has(Status(sender), "Video sender : NO"));
    EXPECT_TRUE(Contains(sender.Logs(), "[096] Talvoro video sender stopped."));

    // Past the first second: about 20 pictures a second, two of every three frame numbers.
    const auto pictures = drain.Pictures();
    const auto start = pictures.front().arrival + milliseconds(1500);
    std::set<uint32_t> numbers;
    Clock::time_point first{};
    Clock::time_point last{};
    for (const auto& picture : pictures) {
        if (picture.arrival < start)
            continue;
        if (numbers.empty())
            first = picture.arrival;
        last = picture.arrival;
        numbers.insert(picture.number);
    }
    ASSERT_GE(numbers.size(), 30u);
    const double seconds = std::chrono::duration<double>(last - first).count();
    const double perSecond = static_cast<double>(numbers.size() - 1) / seconds;
    // The camera's own rate over the same pictures: their frame numbers count every frame it
    // captured meanwhile. A loaded machine slows both; the sender never sends more than twenty a
    // second, nor more than the camera gave.
    const double cameraPerSecond = static_cast<double>(*numbers.rbegin() - *numbers.begin()) / seconds;
    std::printf("sent %.1f a second of the camera's %.1f\n", perSecond, cameraPerSecond);
    EXPECT_LT(perSecond, 24.0);
    EXPECT_LE(perSecond, cameraPerSecond * 1.05);
    // About two of every three frame numbers while the camera gives its thirty (a camera sent
    // whole would give a share of 1); a camera slowed below twenty-four is sent nearly whole.
    const double share = perSecond / cameraPerSecond;
    if (cameraPerSecond >= 27.0) {
        EXPECT_LT(share, 0.8) << cameraPerSecond;
    }
    // No floor on the rate: the sender thread's cycle is its frame period plus what its step
    // takes (the wait for the camera's picture, the encoding), so a loaded machine sends fewer
    // (3 a second seen in the dev build). That pictures keep coming is the 90 waited for above.
}

// s_throughput 0: the plain sender sends at once; otherwise the paced sender thread.
INSTANTIATE_TEST_SUITE_P(PlainAndPaced, VideoSenderRate, testing::Values(0, 1));

// The sender thread's frame ticks keep their period when a step takes a good share of it (as
// encoding a 640x480 VP8 picture does): the step's time is part of the period, not added to it.
// Played in simulated time, so that a loaded machine cannot decide the outcome; with the step's
// time added to the period, 35 ms steps at a 40 ms period made 13 ticks a second instead of 25.
TEST(VideoSender, FrameTicksKeepTheirPeriodWhateverAStepTakes)
{
    struct Case
    {
        int64_t stepMs;
        int ticksInASecond;
    };
    for (const Case row : {Case{0, 25}, Case{35, 25}, Case{39, 25}, Case{60, 17}}) {
        int64_t now = 1000;
        int64_t next = 0;
        int ticks = 0;
        int64_t firstTick = -1;
        while (true) {
            const ZEV_FrameTick tick = ZEV_NextFrameTick(now, next, 40);
            now += tick.waitMs;
            if (firstTick < 0)
                firstTick = now;
            if (now - firstTick >= 1000)
                break;
            ++ticks;
            next = tick.nextTick;
            now += row.stepMs;
        }
        EXPECT_EQ(ticks, row.ticksInASecond) << "steps of " << row.stepMs << " ms";
    }
    // The first tick waits a whole period; a step late by more than a period starts again from
    // now rather than sending a burst to catch up.
    EXPECT_EQ(ZEV_NextFrameTick(500, 0, 40).waitMs, 40);
    const ZEV_FrameTick late = ZEV_NextFrameTick(700, 540, 40);
    EXPECT_EQ(late.waitMs, 0);
    EXPECT_EQ(late.nextTick, 740);
}

TEST(VideoSender, EachPartitionOfAPictureGoesOutAsAFrameAndTheReceiverJoinsThem)
{
    const uint16_t port = FreeEvenPort();
    TestConnection receiver;
    receiver.Set(ReceiverItems(port) + "?video_codec_idx=12");
    receiver.StartVideoReceivers();
    ASSERT_NE(receiver.VideoReceiverThread(0), nullptr);
    PictureDrain drain(receiver, 0, kWidth);
    CameraConnection sender;
    sender.Set(SenderItems(port) + "?video_codec_idx=12");
    sender.StartCamera(kWidth, kHeight, 30);
    sender.StartVideoSender();
    ASSERT_TRUE(WaitFor([&] { return drain.Pictures().size() >= 20; }));
    sender.StopVideoSender();
    drain.Stop();
    const auto pictures = drain.Pictures();
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_GT(pictures[i].number, pictures[i - 1].number);
    EXPECT_LT(pictures.back().number, sender.FramesCaptured());

    // On the wire: each picture is several frames of one timestamp (payload type 124), each
    // with the marker on its last fragment and a partition marker word first: "more follow"
    // on all but the last.
    RtpCollector wire;
    sender.Set("s_dest_port=" + std::to_string(wire.Port()));
    sender.StartVideoSender();
    ASSERT_TRUE(WaitFor([&] { return wire.Datagrams().size() >= 60; }));
    sender.StopVideoSender();
    std::map<uint32_t, std::vector<uint32_t>> markers; // timestamp: the marker word of each partition
    bool partitionStart = true;
    for (const auto& datagram : wire.Datagrams()) {
        ASSERT_EQ(datagram.payloadType, 124);
        if (partitionStart && datagram.payload.size() >= 4)
            markers[datagram.timestamp & ~1u].push_back(ZEV_ReadMarker(datagram.payload.data()));
        partitionStart = datagram.marker;
    }
    ASSERT_GE(markers.size(), 5u);
    for (const auto& [timestamp, words] : markers) {
        if (timestamp == markers.rbegin()->first)
            continue; // may be cut short by the stop
        ASSERT_GE(words.size(), 2u) << timestamp;
        for (size_t i = 0; i + 1 < words.size(); ++i)
            EXPECT_EQ(words[i], kZEV_MarkerMorePartitions);
        EXPECT_EQ(words.back(), kZEV_MarkerKeyFrame);
    }
}

TEST(VideoSender, SlowPictureModeSendsOneFrameEveryHundredMsPerRateUnit)
{
    RtpCollector wire;
    CameraConnection sender;
    // Top bit set, low bits 10: one frame every 1000 ms.
    sender.Set(SenderItems(wire.Port()) + "?s_image_fps=" + Int32Text(0x80000000u | 10u));
    sender.StartCamera(kWidth, kHeight, 30);
    sender.StartVideoSender();
    ASSERT_TRUE(WaitFor([&] { return wire.Frames(kVp8PayloadType).size() >= 4; }));
    sender.StopVideoSender();
    const auto frames = wire.Frames(kVp8PayloadType);
    // Arrival times carry the collector's own scheduling delays: a late arrival shortens one gap
    // by as much as it lengthens the one before. So the frames' whole span is held to the pace,
    // and each gap only to not being a burst.
    ASSERT_GE(frames.size(), 4u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(frames[i].first - frames[i - 1].first, milliseconds(300)) << i;
    EXPECT_GE(frames.back().first - frames.front().first, milliseconds(900) * (frames.size() - 1));
    // The camera kept delivering 30 a second meanwhile.
    EXPECT_GT(sender.FramesCaptured(), 80u);
}

TEST(VideoSender, BitRatePacingSpacesEachFrameByItsOwnSize)
{
    RtpCollector wire;
    CameraConnection sender;
    // The encoder aims at 100 kbit/s; the pacing allows 12 kbit/s (top bit of video_bitrate), so
    // that its frames of a few hundred bytes are due several periods apart.
    constexpr uint32_t kKbits = 12;
    sender.Set(SenderItems(wire.Port()) + "?video_bitrate=" + Int32Text(0x80000000u | kKbits));
    sender.StartCamera(kWidth, kHeight, 30);
    sender.StartVideoSender();
    ASSERT_TRUE(WaitFor([&] { return wire.Frames(kVp8PayloadType).size() >= 12; }));
    sender.StopVideoSender();
    const auto frames = wire.Frames(kVp8PayloadType);
    // A frame of n bytes holds the next one back by n x 8 / 12 ms: by the time frame i + 1 goes
    // out, the time since the first covers the bits of all frames before it (with 300 ms for the
    // encoding times, which the arrivals include and the schedule does not, and for a busy
    // collector reading the first frame late).
    double bits = 0;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        bits += frames[i].bytes * 8.0;
        const double elapsed =
            std::chrono::duration<double, std::milli>(frames[i + 1].first - frames[0].first).count();
        EXPECT_GE(elapsed + 300.0, bits / kKbits) << "frame " << i + 1;
    }
    // ... and the pacing keeps to the rate rather than far below it.
    const double elapsed =
        std::chrono::duration<double, std::milli>(frames.back().first - frames.front().first).count();
    EXPECT_GT(bits / kKbits / elapsed, 0.8);
    // Without the pacing these frames would go out every 50 ms.
    EXPECT_GT(elapsed / static_cast<double>(frames.size() - 1), 75.0);
}

TEST(VideoSender, AFrameRateAboveAThousandReportsAPeriodOfZeroAndUsesFifty)
{
    RtpCollector wire;
    CameraConnection sender;
    sender.Set(SenderItems(wire.Port()) + "?s_image_fps=2000");
    sender.StartCamera(kWidth, kHeight, 30);
    sender.StartVideoSender();
    EXPECT_TRUE(Contains(sender.Errors(), "ERROR : [095] Running Talvoro video sender, period = 0."));
    EXPECT_TRUE(Contains(sender.Logs(), "[095] Running Talvoro video sender."));
    EXPECT_EQ(sender.GetVideoFramePeriod(), 50u);
    ASSERT_NE(sender.VideoSenderThread(), nullptr);
    EXPECT_EQ(sender.VideoSenderThread()->Period(), 50u);
    ASSERT_TRUE(WaitFor([&] { return wire.Frames(kVp8PayloadType).size() >= 10; }));
}

TEST(VideoSender, SendVideoOffSendsNothingAfterItsWarning)
{
    RtpCollector wire;
    CameraConnection sender;
    sender.Set(SenderItems(wire.Port()) + "?s_send_video=0");
    sender.StartCamera(kWidth, kHeight, 30);
    sender.StartVideoSender();
    EXPECT_TRUE(Contains(sender.Logs(), "WARNING : Video sender creation with sender_enable_video = false"));
    EXPECT_TRUE(Has(Status(sender), "Video sender : OK"));
    // The sender keeps taking and encoding pictures; none reaches the wire.
    ASSERT_TRUE(WaitFor([&] { return sender.FramesTaken() >= 20; }));
    sender.StopVideoSender();
    EXPECT_TRUE(wire.Datagrams().empty());
}

TEST(VideoSender, LeftoversOfAnEarlierSenderRefuseASecondCreation)
{
    CameraConnection sender;
    sender.Set(SenderItems(FreeEvenPort()));
    EXPECT_TRUE(sender.CreateVideoSender());
    EXPECT_FALSE(sender.CreateVideoSender());
    EXPECT_TRUE(
        Contains(sender.Errors(), "ERROR : [045] Video sender creation error: DeInit must be called first"));
}

struct CreationFailure
{
    const char* name;
    std::function<void(CameraConnection&)> spoil;
    const char* error;
    bool runs; // the error is reported and the sender runs all the same
};

class VideoSenderCreation : public testing::TestWithParam<CreationFailure>
{
};

// Each failure leaves the status at "NO"; the next start, with the setting mended, replaces the
// idle thread object and runs.
TEST_P(VideoSenderCreation, FailureIsReportedAndTheNextStartRuns)
{
    const CreationFailure& failure = GetParam();
    RtpCollector wire;
    CameraConnection sender;
    sender.Set(SenderItems(wire.Port()));
    failure.spoil(sender);
    sender.StartVideoSender();
    const auto errors = sender.Errors();
    EXPECT_TRUE(Contains(errors, failure.error)) << testing::PrintToString(errors);
    EXPECT_EQ(Has(Status(sender), "Video sender : OK"), failure.runs);
    ASSERT_NE(sender.VideoSenderThread(), nullptr);

    sender.Set(SenderItems(wire.Port()) + "?enable_tunnel=0");
    sender.Configuration().SetComponentInt(zev::cfg::s_local_port, 0);
    if (!failure.runs)
        sender.StartVideoSender();
    EXPECT_TRUE(Has(Status(sender), "Video sender : OK")) << testing::PrintToString(sender.Errors());
    sender.StartCamera(kWidth, kHeight, 30);
    EXPECT_TRUE(WaitFor([&] { return wire.Frames(kVp8PayloadType).size() >= 5; }));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, VideoSenderCreation,
    testing::Values(CreationFailure{"encoder", [](CameraConnection& c) { c.Set("video_codec_idx=5"); },
                                    "ERROR : [045] Video encoder VC1 creation error.", false},
                    CreationFailure{"rtp",
                                    [](CameraConnection& c) {
                                        c.Configuration().SetComponentInt(zev::cfg::s_local_port, 70000);
                                    },
                                    "ERROR : [046] Video sender creation error : Illegal port number", false},
                    // A negative height is taken by the encoder as its size, but no picture of it exists.
                    CreationFailure{"alloc", [](CameraConnection& c) { c.Set("s_image_height=-240"); },
                                    "ERROR : Video sender creation error : alloc memory failed", false},
                    CreationFailure{"tunnel", [](CameraConnection& c) { c.Set("enable_tunnel=1"); },
                                    "ERROR : Audio Receivers : Tunnel enabled but not initialized.", true}),
    [](const testing::TestParamInfo<CreationFailure>& info) { return std::string(info.param.name); });

// ---- receivers ----

namespace {

constexpr uint32_t kI420 = static_cast<uint32_t>(ZEV_Fourcc("I420"));
constexpr int32_t kPictureStride = 320; // the ring's I420 rows: the width rounded up to 64

uint32_t NumberOf(const std::vector<uint8_t>& picture)
{
    return pipetest::ReadPictureNumber(picture.data(), kPictureStride);
}

// Pops every picture of the ring: (frame number, timestamp).
std::vector<std::pair<uint32_t, uint64_t>> Drain(CZEV_TLVideoReceiverThread& thread)
{
    std::vector<std::pair<uint32_t, uint64_t>> pictures;
    std::vector<uint8_t> buffer(thread.GetFrameSize());
    for (;;) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        uint64_t timestamp = 0;
        if (thread.GetFrame(buffer.data(), size, timestamp) != 1)
            break;
        pictures.emplace_back(NumberOf(buffer), timestamp);
    }
    return pictures;
}

} // namespace

TEST(VideoReceivers, TheDefaultNoneFourccIsRefused)
{
    TestConnection receiver;
    receiver.Set(ReceiverItems(FreeEvenPort()) + "?r_image_fourcc=" + std::to_string(ZEV_Fourcc("NONE")));
    receiver.StartVideoReceivers();
    EXPECT_EQ(receiver.VideoReceiverThread(0), nullptr);
    const auto errors = receiver.Errors();
    EXPECT_TRUE(Contains(errors, "ERROR : [047] Video decoder creation error. Invalid output image format."));
    EXPECT_FALSE(Contains(receiver.Logs(), "[097] Running TalvoroVideoReceivers."));
    EXPECT_TRUE(Has(Status(receiver), "Video receivers : 1 NO"));
}

// Pictures decoded faster than they are rendered wait in the ring; the renderer takes the newest
// and the older ones go, so the lag never grows past one picture.
TEST(VideoReceivers, TheRendererTakesTheNewestPictureAndDropsTheOlderOnes)
{
    pipetest::NumberedEncoder encoder(VIDEO_CODEC_VP8, kWidth, kHeight);
    CZEV_TLVideoReceiverThread thread(pipetest::MakeDecoder(VIDEO_CODEC_VP8, kWidth, kHeight, kI420), 15);
    uint32_t n = 0;
    for (const uint32_t burst : {20u, 3u, 1u}) {
        SCOPED_TRACE(burst);
        for (uint32_t i = 0; i < burst; ++i, ++n) {
            CZEV_Packet packet = pipetest::MakePacket(encoder.Encode(n).front(), 1000 + 50 * n);
            thread.OnVideoFrame(packet);
        }
        EXPECT_EQ(thread.GetFrameCount(), std::min(burst, 15u));
        const auto pictures = Drain(thread);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0].first, n - 1);
        EXPECT_EQ(pictures[0].second, 1000 + 50 * (n - 1));
        EXPECT_EQ(thread.GetFrameCount(), 0u);
    }
}

TEST(VideoReceivers, BadPayloadsKeepThePreviousPictureAndShortBuffersGetNothing)
{
    pipetest::NumberedEncoder encoder(VIDEO_CODEC_VP8, kWidth, kHeight);
    CZEV_TLVideoReceiverThread thread(pipetest::MakeDecoder(VIDEO_CODEC_VP8, kWidth, kHeight, kI420), 15);
    CZEV_Packet good = pipetest::MakePacket(encoder.Encode(7).front(), 100);
    thread.OnVideoFrame(good);
    // Garbage, a truncated payload and an empty one decode to nothing: no picture is pushed.
    std::vector<uint8_t> payload = encoder.Encode(8).front();
    for (const std::vector<uint8_t>& bad :
         {std::vector<uint8_t>(64, 0x5A), std::vector<uint8_t>(payload.begin(), payload.begin() + 6),
          std::vector<uint8_t>{}}) {
        CZEV_Packet packet = pipetest::MakePacket(bad, 150);
        thread.OnVideoFrame(packet);
    }
    EXPECT_EQ(thread.GetFrameCount(), 1u);
    // A buffer smaller than a picture takes nothing and is not written to; the picture is dropped.
    std::vector<uint8_t> small(100 + 16, 0xEE);
    uint32_t size = 100;
    uint64_t timestamp = 99;
    EXPECT_EQ(thread.GetFrame(small.data(), size, timestamp), 0);
    EXPECT_EQ(size, 100u);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(thread.GetFrameCount(), 0u);
}

TEST(VideoReceivers, APartitionedPictureIsDecodedWhenTheNextOnesFirstPartitionArrives)
{
    pipetest::NumberedEncoder encoder(VIDEO_CODEC_VP8_PARTITIONS, kWidth, kHeight);
    CZEV_TLVideoReceiverThread thread(
        pipetest::MakeDecoder(VIDEO_CODEC_VP8_PARTITIONS, kWidth, kHeight, kI420), 15);
    const auto first = encoder.Encode(3);
    ASSERT_GE(first.size(), 2u);
    // The partitions of one picture share its timestamp (bit 0 set on all but the first).
    for (size_t i = 0; i < first.size(); ++i) {
        CZEV_Packet packet = pipetest::MakePacket(first[i], i == 0 ? 1000 : 1001);
        thread.OnVideoFrame(packet);
        // A piece shorter than its marker is dropped, not gathered with a negative length.
        CZEV_Packet shortPiece = pipetest::MakePacket({0x01, 0x00}, 1001);
        thread.OnVideoFrame(shortPiece);
    }
    EXPECT_EQ(thread.GetFrameCount(), 0u);
    const auto second = encoder.Encode(4);
    CZEV_Packet next = pipetest::MakePacket(second.front(), 1050);
    thread.OnVideoFrame(next);
    auto pictures = Drain(thread);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].first, 3u);
    EXPECT_EQ(pictures[0].second, 1050u); // the ring stores the time of the frame that completed it
    for (size_t i = 1; i < second.size(); ++i) {
        CZEV_Packet packet = pipetest::MakePacket(second[i], 1051);
        thread.OnVideoFrame(packet);
    }
    CZEV_Packet third = pipetest::MakePacket(encoder.Encode(5).front(), 1100);
    thread.OnVideoFrame(third);
    pictures = Drain(thread);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].first, 4u);
}

TEST(VideoReceivers, OnlyFramesOfTheirPayloadTypeReachTheDecoder)
{
    const uint16_t port = FreeEvenPort();
    TestConnection receiver;
    receiver.Set(ReceiverItems(port));
    receiver.StartVideoReceivers();
    CZEV_TLVideoReceiverThread* thread = receiver.VideoReceiverThread(0);
    ASSERT_NE(thread, nullptr);
    // Frames written by hand as the wire has them: RTP version 2, fragments of at most 1000
    // bytes with consecutive sequence numbers, the frame's timestamp (bit 0 cleared on the first
    // fragment, set on the others) and the marker on the last; then the VP8 key frame.
    pipetest::NumberedEncoder encoder(VIDEO_CODEC_VP8, kWidth, kHeight);
    const std::vector<uint8_t> payload = encoder.Encode(9).front();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint16_t sequence = 7;
    auto send = [&](uint8_t payloadType, uint32_t timestamp) {
        for (size_t offset = 0; offset < payload.size(); offset += 1000) {
            const size_t chunk = std::min<size_t>(1000, payload.size() - offset);
            const bool last = offset + chunk == payload.size();
            const uint32_t stamp = offset == 0 ? timestamp : timestamp | 1u;
            std::vector<uint8_t> datagram = {0x80,
                                             static_cast<uint8_t>((last ? 0x80 : 0) | payloadType),
                                             static_cast<uint8_t>(sequence >> 8),
                                             static_cast<uint8_t>(sequence),
                                             static_cast<uint8_t>(stamp >> 24),
                                             static_cast<uint8_t>(stamp >> 16),
                                             static_cast<uint8_t>(stamp >> 8),
                                             static_cast<uint8_t>(stamp),
                                             0x12,
                                             0x34,
                                             0x56,
                                             0x78};
            ++sequence;
            datagram.insert(datagram.end(), payload.begin() + static_cast<long>(offset),
                            payload.begin() + static_cast<long>(offset + chunk));
            sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    };
    send(99, 2000);
    send(kVp8PayloadType + 1, 2100);
    send(kVp8PayloadType, 2200);
    // Taken until the last frame sent came: a frame of another type that got through would be
    // in front of it.
    std::vector<std::pair<uint32_t, uint64_t>> pictures;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& picture : Drain(*thread))
            pictures.push_back(picture);
        return !pictures.empty() && (pictures.back().second & ~1ull) == 2200u;
    }));
    close(fd);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].first, 9u);
    EXPECT_EQ(pictures[0].second & ~1ull, 2200u); // bit 0 marks the later fragments
}

TEST(VideoReceivers, ChannelsStartAndStopOneByOneOrAllTogether)
{
    TestConnection receiver;
    receiver.Set(ReceiverItems(FreeEvenPort(), 2) + "?r_local_port=2 " + std::to_string(FreeEvenPort()));
    receiver.StartVideoReceiver(1);
    EXPECT_EQ(receiver.VideoReceiverThread(0), nullptr);
    ASSERT_NE(receiver.VideoReceiverThread(1), nullptr);
    EXPECT_TRUE(receiver.VideoReceiverThread(1)->IsRunning());
    EXPECT_TRUE(Contains(receiver.Logs(), "[097] Running TalvoroVideoReceiver."));
    EXPECT_TRUE(Has(Status(receiver), "Video receivers : 2 NO"));
    receiver.StartVideoReceivers();
    EXPECT_TRUE(Contains(receiver.Logs(), "[097] Running TalvoroVideoReceivers."));
    EXPECT_TRUE(Has(Status(receiver), "Video receivers : 2 OK"));
    receiver.StopVideoReceiver(1);
    EXPECT_EQ(receiver.VideoReceiverThread(1), nullptr);
    EXPECT_NE(receiver.VideoReceiverThread(0), nullptr);
    EXPECT_TRUE(Contains(receiver.Logs(), "[098] Stopping TalVoroVideoReceiver 1"));
    receiver.StopVideoReceivers();
    EXPECT_EQ(receiver.VideoReceiverThread(0), nullptr);
    EXPECT_TRUE(Has(Status(receiver), "Video receivers : 2 NO"));
    // Channels 20 and above have no receiver.
    EXPECT_FALSE(receiver.CreateVideoReceiver(20));
}

TEST(VideoReceivers, AnOccupiedChannelThatDoesNotRunMustBeStoppedFirst)
{
    TestConnection receiver;
    receiver.Set(ReceiverItems(FreeEvenPort()));
    receiver.StartVideoReceiver(0);
    ASSERT_NE(receiver.VideoReceiverThread(0), nullptr);
    // A thread that no longer runs keeps its channel's slots, as a failed thread start does.
    ASSERT_TRUE(receiver.VideoReceiverThread(0)->Stop());
    receiver.Errors();
    receiver.StartVideoReceiver(0);
    EXPECT_TRUE(Contains(receiver.Errors(),
                         "ERROR : [047] Video receivers creation error. DeInit must be called first."));
    receiver.StopVideoReceiver(0);
    receiver.StartVideoReceiver(0);
    ASSERT_NE(receiver.VideoReceiverThread(0), nullptr);
    EXPECT_TRUE(receiver.VideoReceiverThread(0)->IsRunning());
}

TEST(VideoReceivers, ATunnelSwitchedOnWithoutATunnelIsReportedAndTheChannelRuns)
{
    TestConnection receiver;
    receiver.Set(ReceiverItems(FreeEvenPort()) + "?enable_tunnel=1");
    receiver.StartVideoReceivers();
    EXPECT_TRUE(Contains(receiver.Errors(), "ERROR : Viedo Receivers : Tunnel enabled but not initialized."));
    ASSERT_NE(receiver.VideoReceiverThread(0), nullptr);
    EXPECT_TRUE(receiver.VideoReceiverThread(0)->IsRunning());
}

TEST(VideoReceivers, ADecoderWithoutBackEndIsReportedWithItsChannel)
{
    TestConnection receiver;
    receiver.Set(ReceiverItems(FreeEvenPort()) + "?video_codec_idx=5");
    receiver.StartVideoReceivers();
    EXPECT_TRUE(Contains(receiver.Errors(), "ERROR : [047] Video decoder VC1 creation error on channel 1"));
    EXPECT_EQ(receiver.VideoReceiverThread(0), nullptr);
}

// The endpoint's camera input as the sender's source: a size changed in the configuration while
// the sender runs does not make the fetch write a larger picture into the sender's image.
TEST(VideoSender, ASizeChangedWhileRunningKeepsTheImageItWasMadeFor)
{
    RtpCollector wire;
    CZEV_TLEndPoint endpoint;
    const std::string items = SenderItems(wire.Port());
    ASSERT_EQ(endpoint.SetProperty(items.c_str()), 0);
    ASSERT_TRUE(endpoint.InitInputVideoBuffer(kWidth, kHeight));
    std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2, 128);
    const uint8_t* planes[3] = {picture.data(), picture.data() + kWidth * kHeight,
                                picture.data() + kWidth * kHeight * 5 / 4};
    const int32_t strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    endpoint.StartVideoSender();
    std::atomic<bool> stop{false};
    std::thread camera([&] {
        for (uint32_t n = 0; !stop; ++n) {
            pipetest::PaintNumberedPicture(picture.data(), kWidth, kWidth, kHeight, n);
            endpoint.PutInputVideo(planes, strides);
            std::this_thread::sleep_for(milliseconds(33)); // a camera's pace
        }
    });
    ASSERT_TRUE(WaitFor([&] { return wire.Frames(kVp8PayloadType).size() >= 5; }));
    ASSERT_EQ(endpoint.SetProperty("s_image_width=1280?s_image_height=960"), 0);
    const size_t before = wire.Frames(kVp8PayloadType).size();
    EXPECT_TRUE(WaitFor([&] { return wire.Frames(kVp8PayloadType).size() >= before + 10; }));
    stop = true;
    camera.join();
    endpoint.StopVideoSender();
}
