#include "core/Packet.h"

#include <cstring>

namespace {
constexpr size_t kPacketAlignment = 16;
constexpr size_t kRingAlignment = 64;
} // namespace

bool CZEV_Packet::Allocate(uint32_t size)
{
    m_data = ZEV_AllocAligned(size, kPacketAlignment);
    m_capacity = m_data ? size : 0;
    return m_data != nullptr;
}

void CZEV_Packet::SetSize(uint32_t size)
{
    if (m_data && size <= m_capacity) {
        m_size = size;
        return;
    }
    const bool hadData = m_data != nullptr;
    m_data.reset();
    if (hadData || size > m_capacity) {
        m_capacity = 0;
        if (!Allocate(size))
            size = 0;
    }
    timestamp = 0;
    extendedSequenceNumber = 0;
    lossFlag = 0;
    payloadType = 0;
    m_size = size;
}

CZEV_Packet& CZEV_Packet::operator=(const CZEV_Packet& other)
{
    if (this == &other)
        return *this;
    if (other.m_size == 0) {
        if (!m_data || m_capacity < other.m_capacity) {
            if (other.m_capacity > 0 && !Allocate(other.m_capacity))
                return *this;
        }
        m_capacity = m_data ? other.m_capacity : 0;
    } else {
        if (!m_data || m_capacity < other.m_size) {
            if (!Allocate(other.m_size))
                return *this;
        }
        std::memcpy(m_data.get(), other.m_data.get(), other.m_size);
    }
    m_size = other.m_size;
    timestamp = other.timestamp;
    extendedSequenceNumber = other.extendedSequenceNumber;
    lossFlag = other.lossFlag;
    payloadType = other.payloadType;
    return *this;
}

ZEV_RTPData::ZEV_RTPData(const RTPHeaderData& header)
    : ssrc(header.ssrc), timestamp(header.timestamp), sequenceNumber(header.sequenceNumber),
      extendedSequenceNumber(header.extendedSequenceNumber), payloadType(header.payloadType),
      marker(header.marker)
{
    if (header.paylen >= 1) {
        payload = std::make_unique<uint8_t[]>(static_cast<size_t>(header.paylen));
        if (header.payload)
            std::memcpy(payload.get(), header.payload, static_cast<size_t>(header.paylen));
        payloadLength = header.paylen;
    }
}

CZEV_DynamicBuffer::CZEV_DynamicBuffer(size_t alignment)
    : m_alignment(alignment == 0 ? 16 : alignment), m_data(nullptr, ZEV_AlignedDeleter{m_alignment})
{
}

void CZEV_DynamicBuffer::Reserve(uint32_t size)
{
    if (size <= m_capacity) {
        m_tag = 0;
        return;
    }
    m_data = ZEV_AllocAligned(size, m_alignment);
    m_capacity = m_data ? size : 0;
    m_length = 0;
    m_tag = 0;
}

bool CZEV_DynamicBuffer::Set(const uint8_t* data, uint32_t length, uint64_t tag)
{
    CZEV_AutoLock guard(m_lock);
    Reserve(length);
    if (!m_data || !data)
        return false;
    std::memcpy(m_data.get(), data, length);
    m_length = length;
    m_tag = tag;
    return true;
}

bool CZEV_DynamicBuffer::SetWithPrefix(const uint8_t* data, uint32_t length)
{
    CZEV_AutoLock guard(m_lock);
    if (length > UINT32_MAX - 2)
        return false;
    Reserve(length + 2);
    if (!m_data || !data)
        return false;
    std::memcpy(m_data.get() + 2, data, length);
    m_length = length + 2;
    m_tag = 0;
    return true;
}

CZEV_CircularBuffer::CZEV_CircularBuffer(uint32_t slots)
{
    m_slotCount = slots == 0 ? 1 : slots;
    m_slots.resize(m_slotCount);
}

int CZEV_CircularBuffer::Resize(uint32_t slots)
{
    CZEV_AutoLock guard(m_lock);
    if (slots == 0 || slots == m_slotCount)
        return 0;
    m_slots.clear();
    m_slots.resize(slots);
    m_slotCount = slots;
    m_readIndex = m_writeIndex = m_count = 0;
    m_empty = true;
    m_full = false;
    return 1;
}

int CZEV_CircularBuffer::Push(const uint8_t* data, uint32_t length, uint64_t tag)
{
    CZEV_AutoLock guard(m_lock);
    if (m_slots.empty() || !data)
        return 0;
    auto& slot = m_slots[m_writeIndex];
    if (!slot)
        slot = std::make_unique<CZEV_DynamicBuffer>(kRingAlignment);
    slot->Set(data, length, tag);
    if (m_full) {
        m_readIndex = (m_readIndex + 1) % m_slotCount;
        --m_count;
        m_full = false;
    }
    m_writeIndex = (m_writeIndex + 1) % m_slotCount;
    ++m_count;
    m_full = m_count >= m_slotCount;
    if (m_full)
        m_count = m_slotCount;
    m_empty = false;
    return 1;
}

int CZEV_CircularBuffer::Pop(uint8_t* destination, uint32_t& length, uint64_t& tag)
{
    CZEV_AutoLock guard(m_lock);
    if (m_empty || m_slots.empty() || !destination)
        return 0;
    return TakeOldest(destination, length, tag);
}

int CZEV_CircularBuffer::TakeOldest(uint8_t* destination, uint32_t& length, uint64_t& tag)
{
    int result = 0;
    if (auto& slot = m_slots[m_readIndex]) {
        CZEV_AutoLock slotGuard(slot->Lock());
        if (length >= slot->GetLength()) {
            if (slot->GetLength() > 0)
                std::memcpy(destination, slot->GetData(), slot->GetLength());
            length = slot->GetLength();
            tag = slot->GetTag();
            result = 1;
        }
    }
    m_readIndex = (m_readIndex + 1) % m_slotCount;
    --m_count;
    m_empty = m_count == 0;
    m_full = false;
    return result;
}

int CZEV_CircularBuffer::PopNewest(uint8_t* destination, uint32_t& length, uint64_t& tag, uint32_t* dropped)
{
    CZEV_AutoLock guard(m_lock);
    if (dropped)
        *dropped = 0;
    if (m_empty || m_slots.empty() || !destination)
        return 0;
    if (dropped)
        *dropped = m_count - 1;
    // Every older entry goes with the newest one.
    m_readIndex = (m_writeIndex + m_slotCount - 1) % m_slotCount;
    m_count = 1;
    return TakeOldest(destination, length, tag);
}

uint32_t CZEV_CircularBuffer::GetCount()
{
    CZEV_AutoLock guard(m_lock);
    return m_count;
}

bool CZEV_CircularBuffer::IsFull()
{
    CZEV_AutoLock guard(m_lock);
    return m_full;
}

bool CZEV_CircularBuffer::IsEmpty()
{
    CZEV_AutoLock guard(m_lock);
    return m_empty;
}

uint32_t CZEV_CircularBuffer::GetSlotCount()
{
    CZEV_AutoLock guard(m_lock);
    return m_slotCount;
}
