#pragma once
// Paced sending: the encoder queues whole frames into a small ring, and a thread of the sender's
// own sends their fragments spread over the frame interval.
//
// Threading: producers push from the encoding thread; the sender thread pops and sends. The ring's
// lock covers every ring operation; the frame-queued and stop events are the other shared state.

#include "core/MediaThread.h"
#include "core/Packet.h"
#include "net/Network.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZEV_NetworkBuffer : public IZEV_CircularBuffer
{
public:
    // A ring of 0 slots does nothing and answers 0.
    explicit CZEV_NetworkBuffer(uint32_t slots);
    ~CZEV_NetworkBuffer() override = default;

    // 1 when stored (the oldest dropped when full); 0 without slots or data.
    int Push(const uint8_t* data, uint32_t length, uint32_t timestamp, uint8_t payloadType);
    int PushPacket(const CZEV_Packet& packet);
    // 1 with the oldest packet copied into `packet`; 0 (packet unchanged) when empty.
    int Pop(CZEV_Packet& packet);
    bool IsFull();
    bool IsEmpty();
    uint32_t GetCount();

private:
    void Advance();

    CZEV_CriticalSection m_lock;
    uint32_t m_slotCount;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    uint32_t m_count = 0;
    bool m_full = false;
    bool m_empty = true;
    std::vector<std::unique_ptr<CZEV_Packet>> m_slots;
};

class CZEV_NetworkSenderThread : public CZEV_NetworkSender, public CZEV_MediaThread
{
public:
    CZEV_NetworkSenderThread();
    ~CZEV_NetworkSenderThread() override;

    // False when the bit rate does not give one packet a second; otherwise the thread's start.
    bool Start() override;
    bool Stop() override;
    int Step() override;

    void SetBitRate(uint32_t bitsPerSecond) { m_bitRate = bitsPerSecond; }
    void SetFrameInterval(uint64_t ms) { m_frameInterval = ms; }
    uint64_t GetPacketInterval() const { return m_packetInterval; }
    CZEV_NetworkBuffer& Queue() { return m_queue; }
    CZEV_Event& FrameQueuedEvent() { return m_frameQueued; }
    CZEV_Event& StopEvent() { return m_stopEvent; }

private:
    uint32_t m_bitRate = 0;
    uint64_t m_packetInterval = 0;
    uint64_t m_frameInterval = 50;
    CZEV_Packet m_frame;
    CZEV_NetworkBuffer m_queue{10};
    CZEV_Event m_frameQueued{false, false};
    CZEV_Event m_stopEvent{true, false};
};
