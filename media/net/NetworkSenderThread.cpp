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
        const uint32_t size = m_frame.GetSize();
        const uint32_t fragments = m_payloadSize == 0 ? 0 : size / m_payloadSize;
        const uint64_t delay = fragments == 0 ? 1 : m_frameInterval / fragments;
        uint32_t offset = 0;
        while (offset < size) {
            if (m_stopEvent.IsSet())
                return kZEV_ThreadEnd;
            if (!m_sessionCreated)
                return -25;
            const int64_t started = zev::MonotonicMs();
            const uint32_t remaining = size - offset;
            const uint32_t chunk = std::min(remaining, m_payloadSize);
            const uint32_t stamp = offset == 0 ? (m_frame.timestamp & ~1u) : (m_frame.timestamp | 1u);
            const int sent =
                m_connection.SendRTPData(m_frame.GetData() + offset, chunk, m_frame.payloadType,
                                         remaining <= m_payloadSize, NextSequenceNumber(), stamp);
            if (sent < 0)
                return sent;
            offset += chunk;
            // Sleep out the fragment's share of the frame interval; a stop cuts it short.
            const int64_t due = started + static_cast<int64_t>(delay);
            for (int64_t now = zev::MonotonicMs(); now < due; now = zev::MonotonicMs()) {
                if (m_stopEvent.Wait(static_cast<uint64_t>(due - now)) == 1)
                    break;
            }
        }
    }
    m_frameQueued.Reset();
    return m_stopEvent.IsSet() ? kZEV_ThreadEnd : 0;
}
