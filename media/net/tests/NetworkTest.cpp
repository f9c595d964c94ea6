#include "net/Network.h"
#include "UdpRelay.h"
#include "WireHelpers.h"
#include "core/Results.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint16_t LocalPort(CZEV_Network& network)
{
    std::string address;
    uint16_t port = 0;
    network.Connection().Socket().GetLocalEndpoint(address, port);
    return port;
}

TEST(ZevNetworkSender, FramesAreCutIntoFragmentsSharingTheTimestamp)
{
    PlainUdp wire;
    CZEV_NetworkSender sender;
    ASSERT_EQ(sender.Create(0, "127.0.0.1", true), 0);
    sender.Connection().AddDestination("127.0.0.1", wire.Port());
    struct Case
    {
        uint32_t size;
        std::vector<size_t> fragments;
    };
    const Case cases[] = {{2176, {1088, 1088}}, {2177, {1088, 1088, 1}}, {1, {1}}, {1088, {1088}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> frame(c.size, 0x5A);
        ASSERT_EQ(sender.Send(frame.data(), c.size, 0x1001, 113), 0);
        uint16_t previous = 0;
        for (size_t i = 0; i < c.fragments.size(); ++i) {
            const auto packet = wire.Read();
            ASSERT_EQ(packet.size(), 12 + c.fragments[i]) << c.size << " fragment " << i;
            EXPECT_EQ(WireTimestamp(packet), i == 0 ? 0x1000u : 0x1001u);
            EXPECT_EQ((packet[1] & 0x80) != 0, i + 1 == c.fragments.size());
            EXPECT_EQ(packet[1] & 0x7F, 113);
            if (i > 0) {
                EXPECT_EQ(WireSequence(packet), static_cast<uint16_t>(previous + 1));
            }
            previous = WireSequence(packet);
        }
    }
    EXPECT_TRUE(wire.Read(50).empty());
    EXPECT_EQ(sender.Send(nullptr, 0, 1, 113), 0);
    CZEV_NetworkSender uncreated;
    const uint8_t byte = 0;
    EXPECT_EQ(uncreated.Send(&byte, 1, 1, 113), -25);
}

TEST(ZevNetworkSender, FecTakesTwelveBytesAndSendsParity)
{
    PlainUdp wire;
    CZEV_NetworkSender sender;
    ASSERT_EQ(sender.Create(0, "127.0.0.1", true), 0);
    sender.Connection().AddDestination("127.0.0.1", wire.Port());
    sender.SetFEC(4);
    EXPECT_EQ(sender.GetPayloadSize(), 1076u);
    EXPECT_EQ(sender.Connection().GetMaxPacketSize(), 1100u);
    EXPECT_EQ(sender.Connection().Fec().GetGroupSize(), 4u);
    std::vector<uint8_t> frame(1076 * 4, 1);
    ASSERT_EQ(sender.Send(frame.data(), 1076, 10, 113), 0);
    EXPECT_EQ(wire.Read().size(), 1088u); // one fragment
    ASSERT_EQ(sender.Send(frame.data(), 1076 * 3, 12, 113), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(wire.Read().size(), 1088u);
    const auto parity = wire.Read();
    ASSERT_EQ(parity.size(), 24u + 1076u);
    EXPECT_EQ(parity[1] & 0x7F, 127);
    EXPECT_EQ(WireSequence(parity), 1);
    // Each further call takes 12 more bytes; the clamps of the group size.
    sender.SetFEC(30);
    EXPECT_EQ(sender.GetPayloadSize(), 1064u);
    EXPECT_EQ(sender.Connection().Fec().GetGroupSize(), 24u);
    sender.SetFEC(1);
    EXPECT_EQ(sender.Connection().Fec().GetGroupSize(), 2u);
    sender.SetFEC(0);
    EXPECT_FALSE(sender.Connection().IsFEC());
    EXPECT_EQ(sender.GetPayloadSize(), 1052u);
}

TEST(ZevNetwork, PortAbove65535IsRefused)
{
    CZEV_Network network;
    EXPECT_EQ(network.Create(70000, nullptr, false), -7);
    EXPECT_EQ(network.GetErrorText(), "Invalid local port.");
    EXPECT_FALSE(network.IsCreated());
    EXPECT_EQ(network.Create(0, nullptr, false), 0);
    EXPECT_EQ(network.Create(0, nullptr, false), -26);
}

class ZevNetworkReceive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(receiver.Create(0, "127.0.0.1", false), 0);
        port = LocalPort(receiver);
        frame.SetSize(8192);
    }
    void Send(uint16_t sequence, uint32_t timestamp, bool marker, std::vector<uint8_t> payload,
              uint8_t pt = 113, uint32_t ssrc = 0xABCD)
    {
        wire.SendTo(port, RtpPacket(pt, marker, sequence, timestamp, ssrc, payload));
    }
    int Receive(uint32_t timeoutMs = 5000, uint8_t pt = 113)
    {
        frame.payloadType = pt;
        return receiver.Receive(frame, timeoutMs);
    }
    uint8_t FirstByte() const { return frame.GetData()[0]; }

    CZEV_NetworkReceiver receiver;
    uint16_t port = 0;
    PlainUdp wire;
    CZEV_Packet frame;
};

TEST_F(ZevNetworkReceive, FragmentsAreJoinedIntoOneFrame)
{
    Send(100, 4000, false, {1, 2, 3});
    Send(101, 4001, false, {4, 5});
    Send(102, 4001, true, {6});
    ASSERT_EQ(Receive(), kZEV_Delivered);
    ASSERT_EQ(frame.GetSize(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(frame.GetData(), frame.GetData() + 6),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(frame.timestamp, 4001u);
    EXPECT_EQ(frame.payloadType, 113);
    EXPECT_EQ(frame.lossFlag, 0u);
    EXPECT_EQ(receiver.PacketsReceived(), 3u);
}

TEST_F(ZevNetworkReceive, SequenceNumbersAreExtended)
{
    struct Step
    {
        uint16_t sequence;
        uint32_t extended;
    };
    // From 0: numbers start at 65536. Then a late packet keeps the highest.
    const Step fromZero[] = {{0, 65536}, {1, 65537}, {0, 65536}, {2, 65538}};
    for (const Step& step : fromZero) {
        Send(step.sequence, 0, true, {9});
        uint32_t length = 65535;
        std::vector<uint8_t> buffer(65535);
        RTPHeaderData header;
        ASSERT_EQ(receiver.ReceiveRTP(buffer.data(), &length, header, 5000), kZEV_Delivered);
        EXPECT_EQ(header.extendedSequenceNumber, step.extended) << step.sequence;
    }
    // A new SSRC starts over; a jump from 65535 to 0 continues one cycle up.
    const Step wrap[] = {{65534, 65534}, {65535, 65535}, {0, 65536}, {1, 65537}};
    for (const Step& step : wrap) {
        Send(step.sequence, 0, true, {9}, 113, 0x5555);
        uint32_t length = 65535;
        std::vector<uint8_t> buffer(65535);
        RTPHeaderData header;
        ASSERT_EQ(receiver.ReceiveRTP(buffer.data(), &length, header, 5000), kZEV_Delivered);
        EXPECT_EQ(header.extendedSequenceNumber, step.extended) << step.sequence;
    }
}

// Late and doubled packets around the wrap keep their cycle; a far jump is taken once the packet
// after it follows.
TEST_F(ZevNetworkReceive, SequenceExtensionFollowsTheRtpRuleAcrossTheWrap)
{
    struct Step
    {
        uint16_t sequence;
        int result;
        uint32_t extended;
    };
    const Step steps[] = {
        {65533, kZEV_Delivered, 65533},
        {65535, kZEV_Delivered, 65535},
        {1, kZEV_Delivered, 65537},
        {65534, kZEV_Delivered, 65534},
        {65535, kZEV_Delivered, 65535},
        {0, kZEV_Delivered, 65536},
        {2, kZEV_Delivered, 65538},
        {1, kZEV_Delivered, 65537},
        {30000, -14, 0},
        {3, kZEV_Delivered, 65539},
        {30000, -14, 0},
        {30001, kZEV_Delivered, 95537},
        {30002, kZEV_Delivered, 95538},
    };
    for (const Step& step : steps) {
        Send(step.sequence, 0, true, {9}, 113, 0x7777);
        uint32_t length = 65535;
        std::vector<uint8_t> buffer(65535);
        RTPHeaderData header;
        ASSERT_EQ(receiver.ReceiveRTP(buffer.data(), &length, header, 5000), step.result) << step.sequence;
        if (step.result == kZEV_Delivered) {
            EXPECT_EQ(header.extendedSequenceNumber, step.extended) << step.sequence;
        }
    }
}

// One late and one doubled packet across the wrap cost no more than their own count in losses.
TEST_F(ZevNetworkReceive, ALatePacketAcrossTheWrapCountsNoCycleOfLosses)
{
    receiver.SetReorderEnabled(false);
    const uint16_t order[] = {65533, 65534, 0, 65535, 1, 1, 2};
    for (const uint16_t sequence : order)
        Send(sequence, 100u * sequence, true, {static_cast<uint8_t>(sequence)});
    int delivered = 0;
    for (int i = 0; i < 7; ++i)
        delivered += Receive(2000) == kZEV_Delivered;
    EXPECT_EQ(delivered, 7);
    EXPECT_LE(receiver.PacketsLost(), 4u);
}

TEST_F(ZevNetworkReceive, ReorderedPacketsAreDeliveredInOrder)
{
    Send(10, 100, true, {10});
    Send(12, 120, true, {12});
    Send(11, 110, true, {11});
    for (uint8_t expected : {10, 11, 12}) {
        ASSERT_EQ(Receive(), kZEV_Delivered);
        EXPECT_EQ(FirstByte(), expected);
        EXPECT_EQ(frame.lossFlag, 0u);
    }
    EXPECT_EQ(receiver.PacketsLost(), 0u);
    // A late duplicate of what was delivered is dropped silently.
    Send(12, 120, true, {12});
    EXPECT_EQ(Receive(200), -14);
    EXPECT_EQ(receiver.QueuedPackets(), 0u);
}

TEST_F(ZevNetworkReceive, AMissingPacketHoldsTheNextOnesForAbout100Ms)
{
    Send(20, 200, true, {20});
    ASSERT_EQ(Receive(), kZEV_Delivered);
    Send(22, 220, true, {22});
    const auto start = Clock::now();
    int result = Receive(1000);
    while (result == -14 && Clock::now() - start < std::chrono::seconds(10))
        result = Receive(50);
    ASSERT_EQ(result, kZEV_Delivered);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, 95);
    EXPECT_EQ(FirstByte(), 22);
    EXPECT_EQ(frame.lossFlag, 1u);
    EXPECT_EQ(receiver.TakePacketsLost(), 1u);
    EXPECT_EQ(receiver.PacketsLost(), 0u);
}

TEST_F(ZevNetworkReceive, FortyQueuedPacketsReleaseTheHeadAtOnce)
{
    Send(30, 300, true, {30});
    ASSERT_EQ(Receive(), kZEV_Delivered);
    for (uint16_t s = 32; s < 32 + 40; ++s)
        Send(s, s * 10u, true, {static_cast<uint8_t>(s)});
    const auto start = Clock::now();
    ASSERT_EQ(Receive(), kZEV_Delivered);
    EXPECT_EQ(FirstByte(), 32);
    // The list filled up before the 100 ms were over (on a loaded machine, allow for slowness).
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(frame.lossFlag, 1u);
}

TEST_F(ZevNetworkReceive, ResultCodes)
{
    // A continuation fragment without its start.
    Send(40, 401, true, {1});
    EXPECT_EQ(Receive(), kZEV_FrameStartMissing);
    // Not for payload type 112: every packet may start a frame.
    Send(41, 411, true, {2}, 112);
    EXPECT_EQ(Receive(5000, 112), kZEV_Delivered);
    // The wrong payload type.
    Send(42, 420, true, {3}, 119);
    EXPECT_EQ(Receive(), kZEV_WrongPayloadType);
    // Nothing arrived.
    EXPECT_EQ(Receive(0), -14);
}

TEST_F(ZevNetworkReceive, FrameTooLargeCountsALoss)
{
    frame = CZEV_Packet();
    frame.SetSize(4);
    Send(50, 500, false, {1, 2, 3});
    Send(51, 501, true, {4, 5, 6});
    EXPECT_EQ(Receive(), kZEV_FrameTooLarge);
    EXPECT_EQ(receiver.PacketsLost(), 1u);
    // The next frame start is taken in full again.
    Send(52, 520, true, {7});
    EXPECT_EQ(Receive(), kZEV_Delivered);
    EXPECT_EQ(frame.GetSize(), 1u);
    EXPECT_EQ(FirstByte(), 7);
}

TEST_F(ZevNetworkReceive, AnSsrcChangeStartsAFreshFrame)
{
    Send(60, 600, false, {1});
    EXPECT_EQ(Receive(200), -14); // half a frame kept
    Send(9000, 700, true, {2}, 113, 0x7777);
    ASSERT_EQ(Receive(), kZEV_Delivered);
    EXPECT_EQ(frame.GetSize(), 1u);
    EXPECT_EQ(FirstByte(), 2);
}

TEST_F(ZevNetworkReceive, AReceiveEndingMidFrameKeepsItsBytes)
{
    Send(70, 700, false, {1, 2});
    EXPECT_EQ(Receive(100), -14);
    Send(71, 701, true, {3});
    ASSERT_EQ(Receive(), kZEV_Delivered);
    EXPECT_EQ(std::vector<uint8_t>(frame.GetData(), frame.GetData() + frame.GetSize()),
              (std::vector<uint8_t>{1, 2, 3}));
}

// Through the relay: what arrives and what is counted lost match what the relay let through.
TEST(ZevNetworkThroughRelay, LossesAreCountedAndDuplicatesAndReorderingAbsorbed)
{
    struct Case
    {
        UdpRelay::Faults faults;
        bool countsLosses;
    };
    const Case cases[] = {
        {{0.1, 0.0, 0.0, 0, 7}, true},
        {{0.0, 0.2, 0.2, 0, 11}, false},
        {{0.0, 0.0, 0.0, 30, 3}, false},
    };
    for (const Case& c : cases) {
        CZEV_NetworkReceiver receiver;
        ASSERT_EQ(receiver.Create(0, "127.0.0.1", false), 0);
        std::string address;
        uint16_t port = 0;
        receiver.Connection().Socket().GetLocalEndpoint(address, port);
        UdpRelay relay(port, c.faults);
        relay.Start();
        CZEV_NetworkSender sender;
        ASSERT_EQ(sender.Create(0, "127.0.0.1", true), 0);
        sender.Connection().AddDestination("127.0.0.1", relay.Port());
        // The stream starts with a frame sent straight to the receiver, so that the first relayed
        // frame is already an expected one (a frame older than a stream's start is dropped).
        CZEV_Packet frame;
        frame.SetSize(64);
        {
            PlainUdp direct;
            direct.SendTo(port, RtpPacket(113, true, sender.NextSequenceNumber(), 0,
                                          sender.Connection().GetSSRC(), {0xFE, 0xFF}));
            frame.payloadType = 113;
            ASSERT_EQ(receiver.Receive(frame, 5000), kZEV_Delivered);
        }
        constexpr int kFrames = 150;
        std::atomic<bool> sent{false};
        std::thread sending([&] {
            for (int i = 0; i < kFrames; ++i) {
                const uint8_t bytes[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
                sender.Send(bytes, 2, static_cast<uint32_t>(i + 1) * 2, 113);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Once the relay has read every datagram, whatever it still holds goes out now.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (relay.Received() < static_cast<uint64_t>(kFrames) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            relay.Stop();
            sent = true;
        });
        std::vector<int> delivered;
        int idle = 0;
        while (!sent || idle < 10) {
            frame.payloadType = 113;
            const int result = receiver.Receive(frame, 100);
            if (result == kZEV_Delivered) {
                delivered.push_back(frame.GetData()[0] | frame.GetData()[1] << 8);
                idle = 0;
            } else if (sent) {
                ++idle;
            }
        }
        sending.join();
        // The last frame goes straight to the receiver, so a drop at the end is counted too.
        PlainUdp direct;
        direct.SendTo(port, RtpPacket(113, true, static_cast<uint16_t>(sender.NextSequenceNumber()),
                                      (kFrames + 1) * 2, sender.Connection().GetSSRC(), {0xFF, 0xFF}));
        // A gap before it keeps it queued for 100 ms; short receives let the queue release it.
        int last = -14;
        for (int turn = 0; turn < 100 && last != kZEV_Delivered; ++turn) {
            frame.payloadType = 113;
            last = receiver.Receive(frame, 100);
        }
        ASSERT_EQ(last, kZEV_Delivered);
        SCOPED_TRACE(testing::Message() << "drop " << c.faults.drop << " dup " << c.faults.duplicate
                                        << " reorder " << c.faults.reorder << " delay " << c.faults.delayMs);
        for (size_t i = 1; i < delivered.size(); ++i)
            ASSERT_LT(delivered[i - 1], delivered[i]); // in order, none twice
        const uint64_t through = relay.Received() - relay.Dropped();
        EXPECT_EQ(delivered.size(), through);
        EXPECT_EQ(receiver.PacketsLost(), relay.Dropped());
        EXPECT_EQ(relay.Received(), static_cast<uint64_t>(kFrames));
        if (c.countsLosses) {
            EXPECT_GT(relay.Dropped(), 0u);
        }
    }
}

} // namespace
