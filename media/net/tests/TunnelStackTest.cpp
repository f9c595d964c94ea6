/*
 * Checks the packet queue on its own first, then the packet type that fills it, then the stack
 * that pairs a send and a receive queue with an event for each. The last part sends RTP frames
 * through two stacks, with an in-memory tunnel moving packets from one stack's send queue to
 * another's receive queue, and finally runs a producer and a consumer against one queue. The port
 * often doubles as a packet's serial number, so a popped port shows which packets were dropped and
 * in what order the rest came out.
 */
#include "net/TunnelStack.h"
#include "core/Results.h"
#include "net/Network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(size_t size, uint8_t fill)
{
    return std::vector<uint8_t>(size, fill);
}

TEST(ZevTunnelStackBuffer, FourHundredAndOneKeepsTheNewest400)
{
    CZEV_TunnelStackBuffer queue;
    for (uint32_t i = 0; i < 401; ++i) {
        const auto data = Bytes(4, static_cast<uint8_t>(i));
        // Pushing into a full queue still returns true: the oldest packet gives way and the new
        // one is accepted. With 400 slots, push 401 (i = 400, port 1400) evicts port 1000, so port
        // 1001 with fill byte 1 is next out.
        ASSERT_TRUE(queue.PushData(data.data(), 4, ZEV_TunnelAddress{"", 1000 + i}));
    }
    EXPECT_TRUE(queue.IsFull());
    EXPECT_EQ(queue.GetCount(), 400u);
    CZEV_TunnelPacket packet;
    ASSERT_EQ(queue.PopPacket(packet), 1);
    EXPECT_EQ(packet.port, 1001u); // the first was dropped
    EXPECT_EQ(packet.GetData()[0], 1);
    EXPECT_FALSE(queue.IsFull());
    EXPECT_FALSE(queue.PushData(nullptr, 4, {}));
}

// A flood of large packets is bounded in bytes (the oldest go, newest kept) and leaves no large
// buffers behind once taken; a packet above the bound alone still passes.
TEST(ZevTunnelStackBuffer, AFloodIsBoundedInBytesAndItsBuffersShrink)
{
    constexpr uint64_t kLimit = CZEV_TunnelStackBuffer::kDefaultByteLimit;
    // Slots may hold on to small buffers between packets, so the memory held can exceed the queued
    // bytes by up to this much.
    constexpr uint64_t kSmallHeld =
        uint64_t{CZEV_TunnelStackBuffer::kSlots} * CZEV_TunnelStackBuffer::kKeptCapacity;
    enum class Way
    {
        Data,
        Packet,
        Batch
    };
    for (const Way way : {Way::Data, Way::Packet, Way::Batch}) {
        SCOPED_TRACE(way == Way::Data ? "PushData" : way == Way::Packet ? "PushPacket" : "PushPackets");
        CZEV_TunnelStackBuffer queue;
        // Batches of 8 packets, as a receive loop queues what one read brought.
        std::vector<CZEV_TunnelPacket> batch(8);
        std::vector<const CZEV_TunnelPacket*> pointers;
        for (const auto& packet : batch)
            pointers.push_back(&packet);
        // 1000 is a multiple of 8, so the batch way ends on a complete batch (i = 992 to 999) and
        // the final counts match those of the other two ways.
        for (uint32_t i = 0; i < 1000; ++i) {
            const auto data = Bytes(60000, static_cast<uint8_t>(i));
            if (way == Way::Batch) {
                batch[i % 8].Set(data.data(), 60000, ZEV_TunnelAddress{"", i});
                if (i % 8 != 7)
                    continue;
                ASSERT_TRUE(queue.PushPackets(pointers.data(), 8));
            } else if (way == Way::Packet) {
                CZEV_TunnelPacket packet;
                packet.Set(data.data(), 60000, ZEV_TunnelAddress{"", i});
                queue.PushPacket(packet);
            } else {
                queue.PushData(data.data(), 60000, ZEV_TunnelAddress{"", i});
            }
            ASSERT_LE(queue.GetQueuedBytes(), kLimit);
            ASSERT_LE(queue.GetHeldBytes(), kLimit + kSmallHeld);
        }
        // Integer division gives the number of whole packets that fit under the limit. The last
        // port is 999, so with n packets kept the oldest is 1000 - n; were n 10, ports 990 to 999
        // would remain.
        EXPECT_EQ(queue.GetCount(), kLimit / 60000);
        CZEV_TunnelPacket packet;
        ASSERT_EQ(queue.PopPacket(packet), 1);
        EXPECT_EQ(packet.port, 1000u - kLimit / 60000) << "the newest are kept";
        while (queue.PopPacket(packet) == 1) {
        }
        EXPECT_EQ(queue.GetQueuedBytes(), 0u);
        EXPECT_EQ(queue.GetHeldBytes(), 0u);
        // Ordinary traffic afterwards keeps its small buffers.
        for (uint32_t i = 0; i < 500; ++i) {
            const auto data = Bytes(1200, 7);
            queue.PushData(data.data(), 1200, ZEV_TunnelAddress{"", i});
        }
        // Here the slot count is the bound that applies, not the bytes: of 500 packets the newest
        // 400 stay, 480,000 bytes in all.
        EXPECT_EQ(queue.GetCount(), 400u);
        EXPECT_EQ(queue.GetQueuedBytes(), 400u * 1200);
        // Larger than the whole byte limit, this packet pushes out all 400 others and is still
        // queued, alone. Refusing it would make such a packet impossible to deliver.
        const auto huge = Bytes(kLimit + 10, 9);
        queue.PushData(huge.data(), static_cast<uint32_t>(huge.size()), ZEV_TunnelAddress{"", 1});
        EXPECT_EQ(queue.GetCount(), 1u);
        queue.Clear();
        // Clear may leave small buffers in the slots for reuse, so the check is an upper bound and
        // not zero.
        EXPECT_LE(queue.GetHeldBytes(), kSmallHeld);
    }
}

TEST(ZevTunnelStackBuffer, TooShortABufferLeavesThePacketQueued)
{
    CZEV_TunnelStackBuffer queue;
    const auto data = Bytes(10, 7);
    queue.PushData(data.data(), 10, ZEV_TunnelAddress{"peer", 5004});
    std::vector<uint8_t> out(10);
    // The length goes in as the room in the buffer and comes out as the packet's size. Nine bytes
    // of room for a ten-byte packet returns 0 and must not consume or truncate it.
    uint32_t length = 9;
    uint32_t port = 0;
    ZEV_TunnelAddress from;
    uint8_t kind = 0;
    EXPECT_EQ(queue.PopData(out.data(), length, port, from, kind), 0);
    EXPECT_EQ(queue.GetCount(), 1u);
    length = 10;
    EXPECT_EQ(queue.PopData(nullptr, length, port, from, kind), 0);
    // The length is not set again after the refused null buffer, so that refusal has to leave it
    // usable for this call.
    ASSERT_EQ(queue.PopData(out.data(), length, port, from, kind), 1);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(port, 5004u);
    EXPECT_EQ(from.address, "peer");
    EXPECT_EQ(kind, 2);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(ZevTunnelStackBuffer, ClearInTheMiddleOfTheRing)
{
    auto event = std::make_shared<CZEV_Event>(true, false);
    CZEV_TunnelStackBuffer queue;
    queue.Attach(event);
    const auto data = Bytes(3, 1);
    CZEV_TunnelPacket packet;
    // Five push and pop pairs move the ring's position on, so the three packets below do not start
    // where a new queue would. If Clear reset the count but left the read and write positions
    // apart, the pop after it would return an old packet instead of port 99.
    for (int i = 0; i < 5; ++i) {
        queue.PushData(data.data(), 3, {});
        queue.PopPacket(packet);
    }
    for (uint32_t p = 5; p <= 7; ++p)
        queue.PushData(data.data(), 3, ZEV_TunnelAddress{"", p});
    EXPECT_TRUE(event->IsSet());
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(event->IsSet());
    queue.PushData(data.data(), 3, ZEV_TunnelAddress{"", 99});
    ASSERT_EQ(queue.PopPacket(packet), 1);
    EXPECT_EQ(packet.port, 99u);
    EXPECT_EQ(queue.PopPacket(packet), 0);
}

TEST(ZevTunnelPacket, CopiesOwnTheirBytesAndBorrowedBuffersAreNotFreed)
{
    std::vector<uint8_t> playerBuffer = Bytes(32, 9);
    {
        CZEV_TunnelPacket borrowed;
        borrowed.Borrow(playerBuffer.data(), 32, ZEV_TunnelAddress{"", 7});
        EXPECT_FALSE(borrowed.OwnsBuffer());
        CZEV_TunnelPacket copy;
        // The copy must have its own memory, since a borrowed buffer belongs to someone else and
        // may go before the copy does.
        copy = borrowed;
        EXPECT_TRUE(copy.OwnsBuffer());
        EXPECT_NE(copy.GetData(), playerBuffer.data());
        EXPECT_EQ(copy.GetLength(), 32u);
        EXPECT_EQ(copy.GetData()[31], 9);
        // Setting bytes into a borrowed packet gives it a buffer of its own.
        const auto other = Bytes(4, 1);
        borrowed.Set(other.data(), 4, {});
        EXPECT_TRUE(borrowed.OwnsBuffer());
    }
    EXPECT_EQ(playerBuffer[0], 9); // still ours, untouched (ASan would report a free)
    CZEV_TunnelPacket packet;
    const auto big = Bytes(100, 2);
    packet.Set(big.data(), 100, {});
    // A shorter Set keeps the existing allocation: the capacity stays 100 while the length drops
    // to 10. Readers must therefore go by the length, not the capacity.
    packet.Set(big.data(), 10, {});
    EXPECT_EQ(packet.GetCapacity(), 100u);
    EXPECT_EQ(packet.GetLength(), 10u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(packet.GetData()) % 16, 0u);
}

TEST(ZevTunnelStack, ReceiveEventIsSetExactlyWhilePacketsWait)
{
    CZEV_TunnelStack stack;
    const auto event = stack.GetReceiveEvent();
    EXPECT_EQ(event, stack.GetReceiveEvent());
    EXPECT_FALSE(event->IsSet());
    const auto data = Bytes(8, 3);
    stack.ReceiveQueue().PushData(data.data(), 8, ZEV_TunnelAddress{"", 6000});
    stack.ReceiveQueue().PushData(data.data(), 8, ZEV_TunnelAddress{"", 6000});
    EXPECT_TRUE(event->IsSet());
    std::vector<uint8_t> out(64);
    EXPECT_EQ(stack.Receive(out.data(), 64), 8);
    // One of the two packets is still queued, so taking the first must not reset the event; a
    // consumer waiting on it would otherwise miss the second.
    EXPECT_TRUE(event->IsSet());
    ZEV_TunnelAddress from;
    EXPECT_EQ(stack.ReceiveFrom(out.data(), 64, from), 8);
    EXPECT_EQ(from.port, 6000u);
    EXPECT_FALSE(event->IsSet());
    EXPECT_EQ(stack.Receive(out.data(), 64), 0);
    // A null buffer is an error code even with nothing queued, which callers can tell from the 0
    // that means no packet.
    EXPECT_EQ(stack.ReceiveFrom(nullptr, 64, from), ZEV_E_INVALIDARG);
    // A batch sets it once it is queued; an empty one leaves it clear.
    CZEV_TunnelPacket first;
    CZEV_TunnelPacket second;
    first.Set(data.data(), 8, ZEV_TunnelAddress{"", 6001});
    second.Set(data.data(), 4, ZEV_TunnelAddress{"", 6002});
    const CZEV_TunnelPacket* both[] = {&first, &second};
    EXPECT_TRUE(stack.ReceiveQueue().PushPackets(both, 0));
    EXPECT_FALSE(event->IsSet());
    EXPECT_TRUE(stack.ReceiveQueue().PushPackets(both, 2));
    EXPECT_TRUE(event->IsSet());
    EXPECT_EQ(stack.ReceiveFrom(out.data(), 64, from), 8);
    EXPECT_EQ(from.port, 6001u);
    EXPECT_TRUE(event->IsSet());
    EXPECT_EQ(stack.ReceiveFrom(out.data(), 64, from), 4);
    EXPECT_EQ(from.port, 6002u);
    EXPECT_FALSE(event->IsSet());
}

TEST(ZevTunnelStack, SendToRefusalsAndTheOwnDestination)
{
    CZEV_TunnelStack stack;
    const auto data = Bytes(8, 3);
    // Refused sends return 0 bytes and must neither queue anything nor set the send event, or a
    // sending thread would wake for nothing.
    EXPECT_EQ(stack.SendTo(data.data(), 8, ZEV_TunnelAddress{"", 0}), 0);
    EXPECT_EQ(stack.SendTo(nullptr, 8, ZEV_TunnelAddress{"", 5}), 0);
    EXPECT_EQ(stack.SendTo(data.data(), 0, ZEV_TunnelAddress{"", 5}), 0);
    EXPECT_EQ(stack.Send(data.data(), 8), 0); // its own destination has port 0
    EXPECT_TRUE(stack.SendQueue().IsEmpty());
    EXPECT_FALSE(stack.GetSendEvent()->IsSet());
    EXPECT_EQ(stack.SendTo(data.data(), 8, ZEV_TunnelAddress{"", 5}), 8);
    EXPECT_TRUE(stack.GetSendEvent()->IsSet());
    // With the packet sent above this makes 400, exactly the slot count. No tunnel drains the
    // stack here, so the send queue stays full while the receive queue is unaffected.
    for (int i = 0; i < 399; ++i)
        stack.SendTo(data.data(), 8, ZEV_TunnelAddress{"", 5});
    EXPECT_TRUE(stack.IsSendBufferFull());
    EXPECT_FALSE(stack.IsReceiveBufferFull());
    EXPECT_FALSE(stack.IsLoopback());
    stack.SetLoopback(true);
    EXPECT_TRUE(stack.IsLoopback());
}

// The tunnel's part, played by the test: stacks by port, and packets moved from a stack's send
// queue into the receive queue of the stack of their destination port.
class LoopTunnel : public IZEV_SocketStackFactory
{
public:
    // Stacks are keyed by port alone and the address text is ignored. Port 0 asks for the next
    // number from 40000 up. Creating a stack on a port already in the map replaces the entry, and
    // Pump then no longer reaches the earlier stack.
    void CreateSocketStack(std::shared_ptr<IZEV_SocketStack>& stack,
                           const ZEV_TunnelAddress& address) override
    {
        auto created = std::make_shared<CZEV_TunnelStack>();
        std::lock_guard<std::mutex> guard(lock);
        const uint32_t port = address.port != 0 ? address.port : nextPort++;
        stacks[port] = created;
        stack = created;
    }
    // Finds the stack by identity, not by port, and returns false for one it does not hold.
    // Erasing invalidates the iterator, so the method returns straight after it.
    bool ReleaseSocketStack(const std::shared_ptr<IZEV_SocketStack>& stack) override
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = stacks.begin(); it != stacks.end(); ++it) {
            if (it->second == stack) {
                it->second->SendQueue().Clear();
                it->second->ReceiveQueue().Clear();
                stacks.erase(it);
                return true;
            }
        }
        return false;
    }
    // Moves every queued packet once.
    void Pump()
    {
        // Held for the whole pass, so no stack can be added or released while the map is being
        // walked.
        std::lock_guard<std::mutex> guard(lock);
        for (auto& [port, stack] : stacks) {
            CZEV_TunnelPacket packet;
            while (stack->SendQueue().PopPacket(packet) == 1) {
                const auto target = stacks.find(packet.port);
                // A packet for a port without a stack is dropped, having already left the send
                // queue.
                if (target != stacks.end())
                    target->second->ReceiveQueue().PushPacket(packet);
            }
        }
    }

    std::mutex lock;
    uint32_t nextPort = 40000;
    std::map<uint32_t, std::shared_ptr<CZEV_TunnelStack>> stacks;
};

TEST(ZevTunnelStack, RtpFramesTravelOverStacks)
{
    auto tunnel = std::make_shared<LoopTunnel>();
    CZEV_NetworkReceiver receiver;
    // The factory has to be in place before Create, which is where the connection obtains its
    // stack.
    receiver.SetSocketStackFactory(tunnel);
    ASSERT_EQ(receiver.Create(5010, nullptr, false), 0);
    ASSERT_TRUE(receiver.Connection().HasSocketStack());
    EXPECT_EQ(receiver.Connection().JoinMulticastGroup("239.1.2.3"), 0); // no effect over the tunnel
    CZEV_NetworkSender sender;
    sender.SetSocketStackFactory(tunnel);
    ASSERT_EQ(sender.Create(0, nullptr, true), 0);
    sender.Connection().AddDestination("", 5010);
    const auto frame = Bytes(3000, 0x42);
    ASSERT_EQ(sender.Send(frame.data(), 3000, 800, 119), 0);
    // Nothing moves between the stacks by itself; without this call the receiver would find no
    // packets and time out.
    tunnel->Pump();
    CZEV_Packet received;
    // The size set here is the room for the frame; after a successful Receive it is the frame's
    // own size, 3000.
    received.SetSize(8192);
    received.payloadType = 119;
    ASSERT_EQ(receiver.Receive(received, 1000), kZEV_Delivered);
    EXPECT_EQ(received.GetSize(), 3000u);
    EXPECT_EQ(received.GetData()[2999], 0x42);
    // Nothing waiting: the wait on the stack's event times out.
    received.payloadType = 119;
    EXPECT_EQ(receiver.Receive(received, 20), -14);
    // Closing hands the stack back to the tunnel.
    receiver.Connection().Close();
    EXPECT_EQ(tunnel->stacks.count(5010), 0u);
}

TEST(ZevTunnelStack, ProducerAndConsumerOnTwoThreads)
{
    CZEV_TunnelStack stack;
    constexpr uint32_t kPackets = 20000;
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        std::vector<uint8_t> data(64);
        for (uint32_t i = 1; i <= kPackets; ++i) {
            std::fill(data.begin(), data.end(), static_cast<uint8_t>(i));
            // Both the length and the fill byte follow from the port, so the consumer can
            // recognise a mixed-up packet. Lengths run from 8 to 57 and fit the 64-byte buffers:
            // port 99 gives 57 bytes, port 100 gives 8.
            stack.ReceiveQueue().PushData(data.data(), 8 + i % 50, ZEV_TunnelAddress{"", i});
        }
        producing = false;
    });
    const auto event = stack.GetReceiveEvent();
    std::vector<uint8_t> out(64);
    uint32_t last = 0;
    int bad = 0;
    // The flag has to be read before the queue. Once it is false every push is done, so an empty
    // queue really is the end; in the other order, a last packet pushed between the two reads
    // could be left behind.
    while (producing || !stack.ReceiveQueue().IsEmpty()) {
        // The timeout brings the loop back to its condition if the producer finishes while this
        // thread waits.
        if (event->Wait(10) != 1)
            continue;
        ZEV_TunnelAddress from;
        const int length = stack.ReceiveFrom(out.data(), 64, from);
        if (length <= 0)
            continue;
        // Ports must rise but may skip, because a producer that runs ahead makes the full queue
        // drop its oldest packets.
        if (from.port <= last || static_cast<uint32_t>(length) != 8 + from.port % 50)
            ++bad;
        // The fill is the port's low eight bits, so port 300 is expected as bytes of 44.
        for (int b = 0; b < length; ++b)
            bad += out[static_cast<size_t>(b)] != static_cast<uint8_t>(from.port);
        last = from.port;
    }
    producer.join();
    EXPECT_EQ(bad, 0);
    // Holds even when packets were dropped, since the queue gives up the oldest and keeps the
    // newest.
    EXPECT_EQ(last, kPackets);
    EXPECT_FALSE(event->IsSet());
}

} // namespace
