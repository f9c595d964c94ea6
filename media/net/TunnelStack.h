#pragma once
// The virtual sockets of the media tunnel: packet records, the 400-packet queues between a stack's
// user and the tunnel, and the stack itself.
//
// Threading: each queue has its own lock. The user's thread pushes into the send queue (or, with
// nothing queued, may hand the packet to the transport itself under the stack's dispatch lock,
// which it only tries) while the tunnel's sender thread pops from it; the tunnel's receiver thread pushes
// into the receive queue while the user's thread pops. A queue's attached event is set exactly while it holds
// packets.

#include "core/Aligned.h"
#include "core/Packet.h"
#include "core/Sync.h"
#include "net/SocketStack.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CZEV_TunnelPacket
{
public:
    CZEV_TunnelPacket() = default;
    CZEV_TunnelPacket(const CZEV_TunnelPacket& other) { *this = other; }
    CZEV_TunnelPacket& operator=(const CZEV_TunnelPacket& other);
    virtual ~CZEV_TunnelPacket();

    // Copies `length` bytes in (the buffer grows to exactly the length when too small); kind 2.
    void Set(const uint8_t* data, uint32_t length, const ZEV_TunnelAddress& address);
    // Points the packet at a buffer it does not own (a player's packets); it is not freed here.
    void Borrow(uint8_t* data, uint32_t length, const ZEV_TunnelAddress& address);
    // Lets an own buffer larger than `keep` bytes go (the packet is then empty).
    void Shrink(uint32_t keep);

    const uint8_t* GetData() const { return m_data; }
    uint8_t* GetData() { return m_data; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetLength() const { return m_length; }
    bool OwnsBuffer() const { return m_ownsBuffer; }

    uint32_t port = 0;
    std::string address;
    uint8_t kind = 2;

private:
    void Free();

    uint8_t* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    bool m_ownsBuffer = true;
};

// Bounded in slots and in bytes: the oldest packets go when either bound is passed (one packet
// larger than the byte bound stays alone). A slot's buffer above kKeptCapacity is let go when the
// packet leaves, so a flood of large packets leaves no memory held behind it.
class CZEV_TunnelStackBuffer : public IZEV_CircularBuffer
{
public:
    static constexpr uint32_t kSlots = 400;
    // Room for 400 RTP packets of the usual size (media packets stay under 1,500 bytes).
    static constexpr uint64_t kDefaultByteLimit = 1u << 20;
    static constexpr uint32_t kKeptCapacity = 2048;

    explicit CZEV_TunnelStackBuffer(uint64_t byteLimit = kDefaultByteLimit) : m_byteLimit(byteLimit) {}
    ~CZEV_TunnelStackBuffer() override = default;

    void Attach(std::shared_ptr<CZEV_Event> event);
    // False for null data; the oldest packet is dropped when full.
    bool PushData(const uint8_t* data, uint32_t length, const ZEV_TunnelAddress& address);
    bool PushPacket(const CZEV_TunnelPacket& packet);
    // As PushPacket for each of `count` packets, under one lock: the reader is woken once.
    bool PushPackets(const CZEV_TunnelPacket* const* packets, uint32_t count);
    // 1 with the oldest packet copied out; 0 (and the packet stays) when empty, without buffer or
    // when `length` is shorter than the packet.
    int PopData(uint8_t* buffer, uint32_t& length, uint32_t& port, ZEV_TunnelAddress& address, uint8_t& kind);
    int PopPacket(CZEV_TunnelPacket& packet);
    void Clear();

    bool IsFull();
    bool IsEmpty();
    uint32_t GetCount();
    // Payload bytes queued, and bytes the slots' buffers hold.
    uint64_t GetQueuedBytes();
    uint64_t GetHeldBytes();

private:
    // Without `signal` the caller sets the event before the lock is let go.
    void AdvanceWrite(bool signal = true);
    void AdvanceRead();
    // Accounting around storing into the write slot, then the byte bound.
    void BeforeStore();
    void AfterStore(bool signal = true);
    void DropOldest();

    CZEV_CriticalSection m_lock;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    uint32_t m_count = 0;
    bool m_full = false;
    bool m_empty = true;
    std::shared_ptr<CZEV_Event> m_event;
    uint64_t m_byteLimit;
    uint64_t m_bytes = 0;
    std::array<CZEV_TunnelPacket, kSlots> m_slots;
};

// What lets a stack hand a packet to the tunnel's transport on its user's own thread, when that
// needs no wait: true when the packet was dealt with (sent, or dropped as the send loop would drop
// it), false when it is to be queued for the send loop instead.
class IZEV_TunnelDirectSender
{
public:
    virtual ~IZEV_TunnelDirectSender() = default;
    virtual bool SendNow(const uint8_t* data, uint32_t length, const ZEV_TunnelAddress& to) = 0;
};

class CZEV_TunnelStack : public IZEV_SocketStack
{
public:
    CZEV_TunnelStack();
    ~CZEV_TunnelStack() override = default;

    int Receive(uint8_t* buffer, uint32_t length) override;
    // The payload length of the oldest received packet, 0 when none fits; E_INVALIDARG without buffer.
    int ReceiveFrom(uint8_t* buffer, uint32_t length, ZEV_TunnelAddress& from) override;
    int Send(const uint8_t* buffer, uint32_t length) override;
    // Hands the packet to the tunnel and gives its length; 0 (nothing queued) without data or for
    // port 0. With a direct sender and nothing queued before it, the packet goes out on the
    // caller's thread when the transport takes it without waiting; otherwise it is queued for the
    // tunnel's send loop.
    int SendTo(const uint8_t* buffer, uint32_t length, const ZEV_TunnelAddress& to) override;
    std::shared_ptr<CZEV_Event> GetReceiveEvent() override { return m_receiveEvent; }
    bool IsLoopback() override { return m_loopback.load(); }
    void SetLoopback(bool on) override { m_loopback = on; }
    bool IsSendBufferFull() override { return m_sendQueue.IsFull(); }
    bool IsReceiveBufferFull() override { return m_receiveQueue.IsFull(); }

    // The tunnel's side.
    CZEV_TunnelStackBuffer& ReceiveQueue() { return m_receiveQueue; }
    CZEV_TunnelStackBuffer& SendQueue() { return m_sendQueue; }
    std::shared_ptr<CZEV_Event> GetSendEvent() { return m_sendEvent; }
    // Also set by every queued send: one event that wakes the tunnel's sender for all its stacks.
    // Set before the stack is handed out.
    void SetSendNotifier(std::shared_ptr<CZEV_Event> notifier) { m_sendNotifier = std::move(notifier); }
    // Set before the stack is handed out.
    void SetDirectSender(std::weak_ptr<IZEV_TunnelDirectSender> sender)
    {
        m_directSender = std::move(sender);
    }
    // Held by whoever takes a packet of this stack to the transport (the send loop from pop to
    // dispatch, a direct send), so that the stack's packets leave in the order they were sent.
    CZEV_CriticalSection& DispatchLock() { return m_dispatchLock; }

private:
    std::shared_ptr<CZEV_Event> m_sendEvent = std::make_shared<CZEV_Event>(true, false);
    std::shared_ptr<CZEV_Event> m_receiveEvent = std::make_shared<CZEV_Event>(true, false);
    ZEV_TunnelAddress m_destination;
    CZEV_TunnelStackBuffer m_receiveQueue;
    CZEV_TunnelStackBuffer m_sendQueue;
    std::atomic<bool> m_loopback{false};
    std::shared_ptr<CZEV_Event> m_sendNotifier;
    std::weak_ptr<IZEV_TunnelDirectSender> m_directSender;
    CZEV_CriticalSection m_dispatchLock;
};
