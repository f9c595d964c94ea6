#pragma once
// Owned buffers that carry media between the library's threads: packets, received RTP packets,
// growable buffers and rings.
//
// Threading: CZEV_Packet and ZEV_RTPData have no lock (their owners guard
// them). CZEV_DynamicBuffer locks only in Set and SetWithPrefix. CZEV_CircularBuffer serialises
// all its operations: one thread may push while another pops.

#include "core/Aligned.h"
#include "core/Sync.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One media frame or packet with its timing fields.
class CZEV_Packet
{
public:
    CZEV_Packet() = default;
    CZEV_Packet(const CZEV_Packet& other) { *this = other; }
    CZEV_Packet& operator=(const CZEV_Packet& other);
    virtual ~CZEV_Packet() = default;

    // Keeps data and fields when the size fits the capacity; otherwise reallocates exactly `size`
    // bytes (content not kept) and resets timestamp, extended sequence number, loss flag and
    // payload type. Afterwards the data holds at least `size` bytes, or is null with size 0 when
    // the allocation failed.
    void SetSize(uint32_t size);

    uint8_t* GetData() { return m_data.get(); }
    const uint8_t* GetData() const { return m_data.get(); }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetSize() const { return m_size; }

    uint32_t timestamp = 0;
    uint32_t extendedSequenceNumber = 0;
    uint32_t lossFlag = 0;
    uint8_t payloadType = 0;

private:
    bool Allocate(uint32_t size);

    ZEV_AlignedBytes m_data{nullptr, ZEV_AlignedDeleter{16}};
    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
};

// The RTP reader's result for one received packet; the payload points into the reader's buffer.
struct RTPHeaderData
{
    uint32_t ssrc = 0;
    uint32_t timestamp = 0;
    uint16_t sequenceNumber = 0;
    uint32_t extendedSequenceNumber = 0;
    uint8_t payloadType = 0;
    uint8_t marker = 0;
    const uint8_t* payload = nullptr;
    int32_t paylen = 0;
};

// A received RTP packet kept aside (reordering, recording), with a private copy of its payload.
class ZEV_RTPData
{
public:
    explicit ZEV_RTPData(const RTPHeaderData& header);
    virtual ~ZEV_RTPData() = default;
    ZEV_RTPData(const ZEV_RTPData&) = delete;
    ZEV_RTPData& operator=(const ZEV_RTPData&) = delete;

    uint32_t ssrc;
    uint32_t timestamp;
    uint16_t sequenceNumber;
    uint32_t extendedSequenceNumber;
    uint8_t payloadType;
    uint8_t marker;
    std::unique_ptr<uint8_t[]> payload;
    int32_t payloadLength = 0;
    int64_t arrivalTime = 0;
};

// A growable aligned byte buffer with a caller's tag.
class CZEV_DynamicBuffer
{
public:
    // 0 means the default alignment of 16.
    explicit CZEV_DynamicBuffer(size_t alignment = 0);
    virtual ~CZEV_DynamicBuffer() = default;
    CZEV_DynamicBuffer(const CZEV_DynamicBuffer&) = delete;
    CZEV_DynamicBuffer& operator=(const CZEV_DynamicBuffer&) = delete;

    // A size that fits (0 included) only clears the tag; a larger one allocates exactly `size`
    // new bytes (content not kept) and clears length and tag. Not locked.
    void Reserve(uint32_t size);
    // Under the lock: reserves `length` and copies the data in; true when it was copied.
    bool Set(const uint8_t* data, uint32_t length, uint64_t tag);
    // Under the lock: copies the data behind two bytes left for the caller's prefix.
    bool SetWithPrefix(const uint8_t* data, uint32_t length);

    uint8_t* GetData() { return m_data.get(); }
    const uint8_t* GetData() const { return m_data.get(); }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetLength() const { return m_length; }
    void SetLength(uint32_t length) { m_length = length <= m_capacity ? length : m_capacity; }
    uint64_t GetTag() const { return m_tag; }
    size_t GetAlignment() const { return m_alignment; }
    CZEV_CriticalSection& Lock() { return m_lock; }

private:
    CZEV_CriticalSection m_lock;
    size_t m_alignment;
    ZEV_AlignedBytes m_data;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    uint64_t m_tag = 0;
};

// The interface of every ring of the library.
class IZEV_CircularBuffer
{
public:
    virtual ~IZEV_CircularBuffer() = default;
};

// A ring of buffers that drops the oldest entry when full.
class CZEV_CircularBuffer : public IZEV_CircularBuffer
{
public:
    // A ring asked for 0 slots gets 1.
    explicit CZEV_CircularBuffer(uint32_t slots);
    ~CZEV_CircularBuffer() override = default;

    // 0 and nothing changed for 0 or the current slot count; otherwise 1 and the ring is emptied.
    int Resize(uint32_t slots);
    // 1 when stored (the oldest entry dropped when full), 0 without data.
    int Push(const uint8_t* data, uint32_t length, uint64_t tag);
    // 1 with the oldest entry copied out; 0 when empty or without destination, or when `length`
    // is smaller than the entry, which is then dropped all the same (length left unchanged).
    int Pop(uint8_t* destination, uint32_t& length, uint64_t& tag);
    // Like Pop, with the newest entry; the older ones are dropped (their count in `dropped`).
    int PopNewest(uint8_t* destination, uint32_t& length, uint64_t& tag, uint32_t* dropped = nullptr);

    uint32_t GetCount();
    bool IsFull();
    bool IsEmpty();
    uint32_t GetSlotCount();

private:
    // The entry at the read index, under the lock.
    int TakeOldest(uint8_t* destination, uint32_t& length, uint64_t& tag);

    CZEV_CriticalSection m_lock;
    uint32_t m_slotCount = 0;
    uint32_t m_readIndex = 0;
    uint32_t m_writeIndex = 0;
    uint32_t m_count = 0;
    bool m_full = false;
    bool m_empty = true;
    std::vector<std::unique_ptr<CZEV_DynamicBuffer>> m_slots;
};
