/*
 * Queues whole frames in a fixed ring and drains them on a thread that sends each one spread over
 * the frame interval. Producers fill the ring and signal the frame-queued event; Step wakes on it,
 * empties the ring and sleeps again. Start works out the pacing and clears both events before the
 * thread runs, while Stop sets both so that a waiting or sending Step can end.
 */
#include "net/NetworkSenderThread.h"

#include "core/Clock.h"

#include <algorithm>
#include <cstring>

CZEV_NetworkBuffer::CZEV_NetworkBuffer(uint32_t slots) : m_slotCount(slots)
{
    m_slots.resize(slots);
}

void CZEV_NetworkBuffer::Advance()
{
    // When full, read and write stand on the same slot, so the oldest frame gives way first. With
    // 10 slots and both at 3, read moves to 4 and the count to 9, then write moves to 4 and the
    // count returns to 10.
    if (m_full) {
        m_read = (m_read + 1) % m_slotCount;
        --m_count;
        m_empty = m_count == 0;
        m_full = false;
    }
    m_write = (m_write + 1) % m_slotCount;
    m_count = std::min(m_count + 1, m_slotCount);
    m_full = m_count == m_slotCount;
    m_empty = false;
}

int CZEV_NetworkBuffer::Push(const uint8_t* data, uint32_t length, uint32_t timestamp, uint8_t payloadType)
{
    CZEV_AutoLock guard(m_lock);
    if (m_slotCount == 0 || !data)
        return 0;
    auto& slot = m_slots[m_write];
    if (!slot)
        slot = std::make_unique<CZEV_Packet>();
    slot->SetSize(length);
    if (length > 0 && slot->GetData())
        std::memcpy(slot->GetData(), data, length);
    slot->timestamp = timestamp;
    slot->payloadType = payloadType;
    Advance();
    return 1;
}

int CZEV_NetworkBuffer::PushPacket(const CZEV_Packet& packet)
{
    CZEV_AutoLock guard(m_lock);
    if (m_slotCount == 0)
        return 0;
    auto& slot = m_slots[m_write];
    if (!slot)
        slot = std::make_unique<CZEV_Packet>();
    *slot = packet;
    Advance();
    return 1;
}

int CZEV_NetworkBuffer::Pop(CZEV_Packet& packet)
{
    CZEV_AutoLock guard(m_lock);
    if (m_slotCount == 0 || m_empty)
        return 0;
    if (m_slots[m_read])
        packet = *m_slots[m_read];
    m_read = (m_read + 1) % m_slotCount;
    --m_count;
    m_empty = m_count == 0;
    m_full = false;
    return 1;
}

bool CZEV_NetworkBuffer::IsFull()
{
    CZEV_AutoLock guard(m_lock);
    return m_full;
}

bool CZEV_NetworkBuffer::IsEmpty()
{
    CZEV_AutoLock guard(m_lock);
    return m_empty;
}

uint32_t CZEV_NetworkBuffer::GetCount()
{
    CZEV_AutoLock guard(m_lock);
    return m_count;
}

CZEV_NetworkSenderThread::CZEV_NetworkSenderThread()
{
    m_frame.SetSize(65536);
}

CZEV_NetworkSenderThread::~CZEV_NetworkSenderThread()
{
    m_stopEvent.Set();
    m_frameQueued.Set();
    CZEV_MediaThread::Stop();
}

bool CZEV_NetworkSenderThread::Start()
{
    // Integer steps: 1000000 bits a second with a 1000-byte payload is 125 packets a second, so
    // the interval becomes 8 ms. Above 1000 packets a second the division gives 0 and is raised to
    // 1.
    const uint32_t packetsPerSecond = m_payloadSize == 0 ? 0 : (m_bitRate / 8) / m_payloadSize;
    if (packetsPerSecond == 0)
        return false;
    m_packetInterval = std::max<uint64_t>(1000 / packetsPerSecond, 1);
    m_frameQueued.Reset();
    m_stopEvent.Reset();
    return CZEV_MediaThread::Start();
}

bool CZEV_NetworkSenderThread::Stop()
{
    m_stopEvent.Set();
    m_frameQueued.Set();
    return CZEV_MediaThread::Stop();
}

int CZEV_NetworkSenderThread::Step()
{
    m_frameQueued.Wait(5000);
    while (m_queue.Pop(m_frame) == 1) {
        // A non-zero result ends the step at once and leaves the remaining frames in the ring.
        const int result = SendSpread(m_frame, m_frameInterval, m_stopEvent);
        if (result != 0)
            return result;
    }
    m_frameQueued.Reset();
    return m_stopEvent.IsSet() ? kZEV_ThreadEnd : 0;
}
