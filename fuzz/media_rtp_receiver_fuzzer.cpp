// A frame receiver fed an arbitrary sequence of datagrams (each led by a two-byte length) through
// an in-memory socket stack: whatever arrives, frames stay within their buffer, results are the
// receiver's own codes and nothing hangs.
#include "net/Network.h"
#include "net/SocketStack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// Socket stack whose incoming side is a queue in memory. The event is kept in step with the queue:
// set by the fuzz entry once datagrams are queued, reset here when the last one is taken.
class FeedStack : public IZEV_SocketStack
{
public:
    std::deque<std::vector<uint8_t>> packets;
    std::shared_ptr<CZEV_Event> event = std::make_shared<CZEV_Event>(true, false);

    int Receive(uint8_t* buffer, uint32_t length) override
    {
        ZEV_TunnelAddress from;
        return ReceiveFrom(buffer, length, from);
    }
    int ReceiveFrom(uint8_t* buffer, uint32_t length, ZEV_TunnelAddress&) override
    {
        // A datagram longer than the caller's buffer stays at the head of the queue, and the
        // caller gets 0, just as for an empty queue.
        if (packets.empty() || packets.front().size() > length)
            return 0;
        const auto packet = std::move(packets.front());
        packets.pop_front();
        if (packets.empty())
            event->Reset();
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!packet.empty())
            std::memcpy(buffer, packet.data(), packet.size());
        return static_cast<int>(packet.size());
    }
    int Send(const uint8_t*, uint32_t) override { return 0; }
    int SendTo(const uint8_t*, uint32_t length, const ZEV_TunnelAddress&) override
    {
        return static_cast<int>(length);
    }
    std::shared_ptr<CZEV_Event> GetReceiveEvent() override { return event; }
    bool IsLoopback() override { return false; }
    void SetLoopback(bool) override {}
    bool IsSendBufferFull() override { return false; }
    bool IsReceiveBufferFull() override { return false; }
};

class FeedFactory : public IZEV_SocketStackFactory
{
public:
    // One stack for every request, so the receiver reads the very queue the fuzz entry filled
    // before Create.
    std::shared_ptr<FeedStack> stack = std::make_shared<FeedStack>();
    void CreateSocketStack(std::shared_ptr<IZEV_SocketStack>& out, const ZEV_TunnelAddress&) override
    {
        out = stack;
    }
    bool ReleaseSocketStack(const std::shared_ptr<IZEV_SocketStack>&) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t options = data[0];
    // 0 to 16320 bytes in steps of 64; with 0 the frame keeps its initial state, as SetSize is
    // skipped below.
    const uint32_t capacity = static_cast<uint32_t>(data[1]) * 64;
    auto factory = std::make_shared<FeedFactory>();
    for (size_t at = 2; at + 2 <= size;) {
        // High byte first: 0x01 0x02 announces 258 bytes. If only 10 remain, the datagram is cut
        // to those 10.
        const size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        factory->stack->packets.emplace_back(data + at, data + at + take);
        at += take;
    }
    if (!factory->stack->packets.empty())
        factory->stack->event->Set();

    CZEV_NetworkReceiver receiver;
    receiver.SetSocketStackFactory(factory);
    if (receiver.Create(0, nullptr, false) != 0)
        return 0;
    // Options 0x65, for example, give FEC value 5, reordering on and payload type 112.
    receiver.SetFEC(options & 0x1F);
    receiver.SetReorderEnabled((options & 0x20) != 0);
    CZEV_Packet frame;
    if (capacity > 0)
        frame.SetSize(capacity);
    // The turn limit ends the run even when the queue never empties, as with a datagram too long
    // for the reader's buffer.
    for (int turns = 0; turns < 10000; ++turns) {
        frame.payloadType = (options & 0x40) ? 112 : 113;
        const int result = receiver.Receive(frame, 0);
        check(result == kZEV_Delivered || result == kZEV_WrongPayloadType || result == kZEV_FrameTooLarge ||
              result == kZEV_FrameStartMissing || result == -14);
        if (result == kZEV_Delivered)
            check(frame.GetSize() <= frame.GetCapacity());
        // -14 alone does not end the run, since datagrams may still be queued.
        if (result == -14 && factory->stack->packets.empty())
            break;
    }
    return 0;
}
