/*
 * Exercises the packet ring, the paced sender threads and the audio and video receivers over real
 * UDP sockets on the local machine. A sender test queues frames, sets the queue's event and reads
 * the datagrams from a plain socket; a receiver test sends hand-built RTP packets to the
 * receiver's port and looks at what reached its hook or frame. Receivers are driven in two ways:
 * Step called on the test's own thread, where one pass must be observed exactly, or Start, where
 * the result is polled until it appears. Sockets are opened before either, because the tests need
 * the port that was bound.
 */
#include "WireHelpers.h"
#include "core/Results.h"
#include "core/tests/TestWaits.h"
#include "net/NetworkSenderThread.h"
#include "net/StreamEndpoints.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the wall clock cannot bend a measured wait. The cast cuts
// to whole milliseconds: 199.9 ms reads as 199.
int64_t MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using mediatest::Eventually;

// The endpoints here are opened without a fixed port, so the system picks one and it has to be
// read back from the socket. Call it only after a successful Create or Open.
uint16_t LocalPort(CZEV_Network& network)
{
    std::string address;
    uint16_t port = 0;
    network.Connection().Socket().GetLocalEndpoint(address, port);
    return port;
}

TEST(ZevNetworkBuffer, KeepsTheNewestTenAndCopiesPackets)
{
    CZEV_NetworkBuffer ring(10);
    // Values 0 to 10 go into ten places. The eleventh push still succeeds and costs the oldest
    // entry, so the pops below start at 1.
    for (uint32_t i = 0; i < 11; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        ASSERT_EQ(ring.Push(&byte, 1, i, 113), 1);
    }
    EXPECT_TRUE(ring.IsFull());
    CZEV_Packet packet;
    for (uint32_t i = 1; i <= 10; ++i) {
        ASSERT_EQ(ring.Pop(packet), 1);
        EXPECT_EQ(packet.timestamp, i);
        EXPECT_EQ(packet.GetData()[0], i);
        EXPECT_EQ(packet.payloadType, 113);
    }
    // A marker value: a pop from the empty ring must return 0 and leave the caller's packet as it
    // was.
    packet.timestamp = 77;
    EXPECT_EQ(ring.Pop(packet), 0);
    EXPECT_EQ(packet.timestamp, 77u);
    // Null data is refused and takes no place in the ring; the next pop therefore gives the packet
    // stamped 77.
    EXPECT_EQ(ring.Push(nullptr, 1, 0, 0), 0);
    EXPECT_EQ(ring.PushPacket(packet), 1);
    CZEV_Packet copy;
    ASSERT_EQ(ring.Pop(copy), 1);
    EXPECT_EQ(copy.timestamp, 77u);

    // With no capacity there is no oldest entry to replace, so pushes fail instead of dropping
    // something.
    CZEV_NetworkBuffer none(0);
    const uint8_t byte = 0;
    EXPECT_EQ(none.Push(&byte, 1, 0, 0), 0);
    EXPECT_EQ(none.PushPacket(packet), 0);
    EXPECT_EQ(none.Pop(packet), 0);
}

TEST(ZevNetworkSenderThread, BitRateGivesThePacketInterval)
{
    CZEV_NetworkSenderThread sender;
    ASSERT_EQ(sender.Create(0, nullptr, true), 0);
    // One bit below 8704, which is a 1088-byte fragment in bits. Start refuses the rate and leaves
    // no thread running, and the same object can still start once the rate is raised.
    sender.SetBitRate(8703);
    EXPECT_FALSE(sender.Start());
    EXPECT_FALSE(sender.IsRunning());
    sender.SetBitRate(350000);
    ASSERT_TRUE(sender.Start());
    // At 350000 bits a second, 40 whole fragments of 8704 bits fit into a second, and 1000 / 40 is
    // 25 ms.
    EXPECT_EQ(sender.GetPacketInterval(), 25u);
    EXPECT_TRUE(sender.Stop());
}

// Arrival times of the datagrams on a plain socket, until `count` arrived.
std::vector<std::pair<int64_t, std::vector<uint8_t>>> Arrivals(PlainUdp& wire, size_t count,
                                                               Clock::time_point start)
{
    // Each time is taken when the read returns, so it includes any delay of the reader. An empty
    // read ends the loop early; callers must check the size before they index the result.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> arrivals;
    while (arrivals.size() < count) {
        auto packet = wire.Read(5000);
        if (packet.empty())
            break;
        arrivals.emplace_back(MsSince(start), std::move(packet));
    }
    return arrivals;
}

TEST(ZevNetworkSenderThread, FragmentsAreSpreadOverTheFrameInterval)
{
    PlainUdp wire;
    CZEV_NetworkSenderThread sender;
    ASSERT_EQ(sender.Create(0, "127.0.0.1", true), 0);
    sender.Connection().AddDestination("127.0.0.1", wire.Port());
    sender.SetBitRate(350000);
    sender.SetFrameInterval(50);
    ASSERT_TRUE(sender.Start());
    // 4352 bytes make four fragments of 1088. Three gaps of 12.5 ms put the last one about 37.5 ms
    // after the first, which leaves some slack above the 30 ms checked below.
    std::vector<uint8_t> frame(4352, 3);
    const auto start = Clock::now();
    // The frame is queued before the event is set, so a sender woken by the event finds it.
    sender.Queue().Push(frame.data(), 4352, 1000, 117);
    sender.FrameQueuedEvent().Set();
    const auto arrivals = Arrivals(wire, 4, start);
    ASSERT_EQ(arrivals.size(), 4u);
    // Four fragments over a 50 ms interval leave about 12.5 ms between sends. A reader that was
    // descheduled on a loaded machine takes datagrams late and in a bunch, which shortens the gaps
    // it sees but can never make the last fragment arrive early: so the spread is checked from the
    // push to the last arrival, and each gap only against an upper bound.
    EXPECT_GE(arrivals[3].first, 30);
    for (size_t i = 1; i < arrivals.size(); ++i) {
        const int64_t gap = arrivals[i].first - arrivals[i - 1].first;
        EXPECT_LT(gap, 250) << i;
        EXPECT_EQ(WireTimestamp(arrivals[i].second), 1001u);
    }
    // Only the first fragment carries the frame's own timestamp; the later ones carry it plus one,
    // as the loop above checks.
    EXPECT_EQ(WireTimestamp(arrivals[0].second), 1000u);
    // In the second byte of an RTP header the top bit is the marker and the low seven bits are the
    // payload type. The marker is set on the frame's last fragment.
    EXPECT_NE(arrivals[3].second[1] & 0x80, 0);
    EXPECT_EQ(arrivals[0].second[1] & 0x7F, 117);

    // A small frame goes out at once.
    std::vector<uint8_t> small(100, 4);
    const auto smallStart = Clock::now();
    sender.Queue().Push(small.data(), 100, 2000, 117);
    sender.FrameQueuedEvent().Set();
    const auto one = Arrivals(wire, 1, smallStart);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_LT(one[0].first, 40);
    // 12 bytes of RTP header and the 100 bytes of payload.
    EXPECT_EQ(one[0].second.size(), 112u);
    EXPECT_TRUE(sender.Stop());
}

TEST(ZevNetworkSenderThread, StopDuringAFrameEndsBeforeTheNextFragment)
{
    PlainUdp wire;
    CZEV_NetworkSenderThread sender;
    ASSERT_EQ(sender.Create(0, "127.0.0.1", true), 0);
    sender.Connection().AddDestination("127.0.0.1", wire.Port());
    sender.SetBitRate(350000);
    sender.SetFrameInterval(8000); // 2 s a fragment
    ASSERT_TRUE(sender.Start());
    std::vector<uint8_t> frame(4352, 3);
    sender.Queue().Push(frame.data(), 4352, 1000, 117);
    sender.FrameQueuedEvent().Set();
    // Once the first fragment has arrived, the sender has about 2 s to go before the second, so
    // the stop below falls into that pause.
    ASSERT_FALSE(wire.Read().empty());
    const auto stopping = Clock::now();
    EXPECT_TRUE(sender.Stop());
    // The bound is shorter than the pause between fragments, so a Stop that sat the pause out
    // would fail here.
    EXPECT_LT(MsSince(stopping), 1500);
    EXPECT_TRUE(wire.Read(100).empty());
}

TEST(ZevNetworkSenderThread, TenOfElevenQueuedFramesAreSent)
{
    PlainUdp wire;
    CZEV_NetworkSenderThread sender;
    ASSERT_EQ(sender.Create(0, "127.0.0.1", true), 0);
    sender.Connection().AddDestination("127.0.0.1", wire.Port());
    sender.SetBitRate(350000);
    sender.SetFrameInterval(10);
    // The queue is filled before the thread starts, so nothing can drain it meanwhile and the
    // overflow is certain. The stamps run 0, 2, ... 20, and the frame stamped 0 is the one lost.
    for (uint32_t i = 0; i < 11; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        sender.Queue().Push(&byte, 1, i * 2, 113);
    }
    ASSERT_TRUE(sender.Start());
    // Set once for ten queued frames: a single wake-up has to be enough to send them all.
    sender.FrameQueuedEvent().Set();
    std::vector<uint32_t> stamps;
    for (int i = 0; i < 10; ++i) {
        const auto packet = wire.Read();
        ASSERT_FALSE(packet.empty());
        stamps.push_back(WireTimestamp(packet));
    }
    EXPECT_EQ(stamps.front(), 2u); // the first frame was dropped
    EXPECT_EQ(stamps.back(), 20u);
    EXPECT_TRUE(wire.Read(100).empty());
    EXPECT_TRUE(sender.Stop());
}

TEST(ZevVideoSenderThread, PutFrameWaitsForRoomAndGivesUpOnStop)
{
    CZEV_VideoSenderThread sender;
    sender.localAddress = "0.0.0.0";
    ASSERT_EQ(sender.Open(), 0);
    std::string address;
    uint16_t port = 0;
    sender.Connection().Socket().GetLocalEndpoint(address, port);
    EXPECT_EQ(address, "0.0.0.0"); // any address
    sender.SetBitRate(350000);
    sender.SetFrameInterval(10);
    // No thread is running yet, so these ten frames fill the queue and the next PutFrame has to
    // wait.
    const uint8_t byte = 1;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(sender.PutFrame(&byte, 1, 0), 1);
    // PutFrame gives 1 or 0 in this test, so -1 means that the call has not returned.
    std::atomic<int> result{-1};
    std::atomic<pid_t> producerTask{0};
    std::thread producer([&] {
        // Published before the call that blocks, so that the test can watch this task fall asleep.
        producerTask = mediatest::ThisTask();
        result = sender.PutFrame(&byte, 1, 0);
    });
    // The producer is asleep in the wait for room, as the kernel reports its task, not on its way.
    ASSERT_TRUE(mediatest::EventuallyAsleep(producerTask));
    EXPECT_EQ(result.load(), -1); // still waiting for room
    ASSERT_TRUE(sender.Start());  // the sender thread makes room
    ASSERT_TRUE(Eventually([&] { return result != -1; }));
    EXPECT_EQ(result.load(), 1);
    producer.join();
    EXPECT_TRUE(sender.Stop());
    // Stopped with a full queue: PutFrame gives up at once.
    for (int i = 0; i < 10; ++i)
        sender.Queue().Push(&byte, 1, 0, 113);
    const auto start = Clock::now();
    EXPECT_EQ(sender.PutFrame(&byte, 1, 0), 0);
    EXPECT_LT(MsSince(start), 1000);
}

TEST(ZevPayloadTypes, Table)
{
    // Indexes outside the table, such as -1 and 7, fall back to 112.
    const std::pair<int, int> audio[] = {{0, 112}, {1, 112}, {2, 112}, {3, 112}, {4, 114},
                                         {5, 115}, {6, 122}, {7, 112}, {-1, 112}};
    for (auto [index, pt] : audio)
        EXPECT_EQ(ZEV_AudioPayloadType(index), pt) << index;
    // Here 0 means that the index has no payload type. Index 9 is used further down for a receiver
    // that opens without a socket.
    const std::pair<int, int> video[] = {{0, 113},  {1, 113},  {2, 113},  {3, 116}, {4, 117},
                                         {5, 118},  {6, 119},  {7, 120},  {8, 121}, {9, 0},
                                         {10, 123}, {11, 123}, {12, 124}, {13, 0}};
    for (auto [index, pt] : video)
        EXPECT_EQ(ZEV_VideoPayloadType(index), pt) << index;
}

// Collects what the receivers hand to the meeting connection's hooks.
class CollectingAudioReceiver : public CZEV_AudioReceiver
{
public:
    // Stops the thread while the override and the members it uses still exist; by the time the
    // base destructor runs, both are gone.
    ~CollectingAudioReceiver() override { Stop(); }
    int OnAudioPacket(CZEV_Packet& frame) override
    {
        // The hook may run on the receiver's thread while the test polls Count, so both take the
        // lock. The bytes are copied so that they can be compared after the hook has returned.
        std::lock_guard<std::mutex> guard(lock);
        frames.emplace_back(frame.GetData(), frame.GetData() + frame.GetSize());
        return 0;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return frames.size();
    }
    std::mutex lock;
    std::vector<std::vector<uint8_t>> frames;
};

uint16_t OpenChannel(CollectingAudioReceiver& receiver, int channel)
{
    CZEV_NetworkReceiver& network = receiver.Channel(channel);
    network.SetFEC(0);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(network.Create(0, "127.0.0.1", false), 0);
    network.SetActive(true);
    receiver.Frame(channel).SetSize(2048);
    return LocalPort(network);
}

TEST(ZevAudioReceiver, ChannelFourEndsTheThread)
{
    CollectingAudioReceiver receiver;
    receiver.currentChannel = 4;
    EXPECT_EQ(receiver.Step(), kZEV_ThreadEnd);
}

TEST(ZevAudioReceiver, OpusChannelTakesOnlyItsPayloadTypeAndOthersAreDrained)
{
    CollectingAudioReceiver receiver;
    // Index 5 maps to payload type 115, so the packet of type 112 sent first is rejected.
    receiver.codecIndex = 5;
    receiver.timeoutMs = 2000;
    const uint16_t current = OpenChannel(receiver, 0);
    const uint16_t other = OpenChannel(receiver, 1);
    PlainUdp wire;
    wire.SendTo(current, RtpPacket(112, true, 1, 10, 9, {1}));
    EXPECT_EQ(receiver.Step(), kZEV_WrongPayloadType);
    wire.SendTo(other, RtpPacket(115, true, 1, 10, 8, {7}));
    wire.SendTo(current, RtpPacket(115, true, 2, 20, 9, {2, 3}));
    // Once both datagrams wait at their sockets, one step delivers and drains.
    ASSERT_TRUE(Eventually([&] { return mediatest::UdpQueuedBytes(other) > 0 && mediatest::UdpQueuedBytes(current) > 0; }));
    EXPECT_EQ(receiver.Step(), 0);
    ASSERT_EQ(receiver.Count(), 1u);
    EXPECT_EQ(receiver.frames[0], (std::vector<uint8_t>{2, 3}));
    // The other channel's packet was read and dropped.
    std::vector<uint8_t> buffer(65535);
    // Reads the other channel's socket directly: a datagram the step had left there would turn up
    // here.
    uint32_t length = 65535;
    RTPHeaderData header;
    EXPECT_EQ(receiver.Channel(1).ReceiveRTP(buffer.data(), &length, header, 0), -14);
}

TEST(ZevAudioReceiver, ThreadDeliversFramesAndStops)
{
    CollectingAudioReceiver receiver;
    receiver.codecIndex = 3;
    receiver.frameBytes = 640;
    receiver.timeoutMs = 50;
    const uint16_t port = OpenChannel(receiver, 0);
    ASSERT_TRUE(receiver.Start());
    PlainUdp wire;
    for (uint16_t s = 0; s < 5; ++s)
        wire.SendTo(port, RtpPacket(112, true, static_cast<uint16_t>(100 + s), s * 160u + 1, 4, {1, 2, 3}));
    ASSERT_TRUE(Eventually([&] { return receiver.Count() == 5; }));
    EXPECT_TRUE(receiver.Stop());
}

class CollectingVideoReceiver : public CZEV_VideoReceiver
{
public:
    // As in the audio collector, the thread has to end before the override goes away.
    ~CollectingVideoReceiver() override { Stop(); }
    int OnVideoFrame(CZEV_Packet& frame) override
    {
        delivered += 1;
        lastSize = frame.GetSize();
        return 0;
    }
    std::atomic<int> delivered{0};
    std::atomic<uint32_t> lastSize{0};
};

TEST(ZevVideoReceiver, OpensDeliversAndStaysIdleWithoutPayloadType)
{
    CollectingVideoReceiver receiver;
    receiver.codecIndex = 6;
    receiver.localAddress = "127.0.0.1";
    receiver.frameBufferSize = 100000;
    receiver.timeoutMs = 50;
    ASSERT_EQ(receiver.Open(), 0);
    EXPECT_EQ(receiver.Open(), 0);
    EXPECT_EQ(receiver.Frame().payloadType, 119);
    EXPECT_EQ(receiver.Frame().GetCapacity(), 100000u);
    ASSERT_TRUE(receiver.Start());
    PlainUdp wire;
    // Two datagrams form one frame: the first has no marker, the second has it and completes the
    // frame. 1088 + 10 bytes give the 1098 expected below.
    wire.SendTo(LocalPort(receiver), RtpPacket(119, false, 5, 100, 1, std::vector<uint8_t>(1088, 1)));
    wire.SendTo(LocalPort(receiver), RtpPacket(119, true, 6, 101, 1, std::vector<uint8_t>(10, 2)));
    ASSERT_TRUE(Eventually([&] { return receiver.delivered == 1; }));
    EXPECT_EQ(receiver.lastSize.load(), 1098u);
    EXPECT_TRUE(receiver.Stop());

    CollectingVideoReceiver zlib;
    // An index without a payload type: Open reports success but creates no socket.
    zlib.codecIndex = 9;
    zlib.localAddress = "127.0.0.1";
    zlib.frameBufferSize = 1000;
    EXPECT_EQ(zlib.Open(), 0);
    EXPECT_FALSE(zlib.IsCreated());
    const auto start = Clock::now();
    EXPECT_EQ(zlib.Step(), 0); // sleeps, delivers nothing
    // With no socket to wait on, Step has to pause by itself, or a thread repeating it would spin.
    EXPECT_GE(MsSince(start), 199);
    EXPECT_EQ(zlib.delivered.load(), 0);
}

TEST(ZevVideoReceiverLight, OpenLimitsAndFrames)
{
    CZEV_VideoReceiverLight light;
    // Sized for the refused call too, which names 21 channels. That refusal leaves the object
    // usable, as the next Open shows.
    uint32_t ports[21] = {};
    EXPECT_EQ(light.Open(4, 21, ports), kZEV_TooManyLightChannels);
    light.localAddress = "127.0.0.1";
    light.frameBufferSize = 4096;
    light.timeoutMs = 20;
    ASSERT_EQ(light.Open(4, 2, ports), 0);
    EXPECT_EQ(light.GetChannelCount(), 2);
    EXPECT_TRUE(light.Channel(0).IsActive());
    EXPECT_EQ(light.Frame(1).payloadType, 117);
    // Opened already: nothing changes.
    EXPECT_EQ(light.Open(6, 5, ports), 0);
    // Still two channels of type 117 (index 4), not five of type 119 (index 6).
    EXPECT_EQ(light.GetChannelCount(), 2);
    EXPECT_EQ(light.Frame(1).payloadType, 117);

    PlainUdp wire;
    wire.SendTo(LocalPort(light.Channel(1)), RtpPacket(117, true, 1, 10, 3, {5, 6}));
    // No thread runs in this test, so the datagram must already be waiting at the socket for the
    // single Step to pick it up.
    ASSERT_TRUE(Eventually([&] { return mediatest::UdpQueuedBytes(LocalPort(light.Channel(1))) > 0; }));
    light.Step();
    CZEV_AutoLock guard(light.ChannelLock(1));
    EXPECT_TRUE(light.FrameReady(1));
    EXPECT_FALSE(light.FrameReady(0));
    EXPECT_EQ(light.Frame(1).GetSize(), 2u);
}

} // namespace
