#include "net/TunnelStack.h"

#include "core/Results.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {
constexpr size_t kPacketAlignment = 16;
}

CZEV_TunnelPacket::~CZEV_TunnelPacket()
{
    Free();
}

void CZEV_TunnelPacket::Free()
{
    if (m_data && m_ownsBuffer)
        ::operator delete[](m_data, std::align_val_t(kPacketAlignment));
    m_data = nullptr;
    m_capacity = 0;
    m_ownsBuffer = true;
}

void CZEV_TunnelPacket::Set(const uint8_t* data, uint32_t length, const ZEV_TunnelAddress& to)
{
    if (length > m_capacity || !m_ownsBuffer) {
        Free();
        m_data =
            static_cast<uint8_t*>(::operator new[](length, std::align_val_t(kPacketAlignment), std::nothrow));
        m_capacity = m_data ? length : 0;
    }
    m_length = m_data ? length : 0;
    if (data && m_length > 0)
        std::memcpy(m_data, data, m_length);
    port = to.port;
    address = to.address;
    kind = 2;
}

void CZEV_TunnelPacket::Shrink(uint32_t keep)
{
    if (m_ownsBuffer && m_capacity > keep) {
        Free();
        m_length = 0;
    }
}

void CZEV_TunnelPacket::Borrow(uint8_t* data, uint32_t length, const ZEV_TunnelAddress& to)
{
    Free();
    m_data = data;
    m_capacity = length;
    m_length = length;
    m_ownsBuffer = false;
    port = to.port;
    address = to.address;
    kind = 2;
}

CZEV_TunnelPacket& CZEV_TunnelPacket::operator=(const CZEV_TunnelPacket& other)
{
    if (this == &other)
        return *this;
    if (other.m_data && other.m_length > 0) {
        // A copy always owns what it holds.
        if (other.m_length > m_capacity || !m_ownsBuffer) {
            Free();
            m_data = static_cast<uint8_t*>(
                ::operator new[](other.m_length, std::align_val_t(kPacketAlignment), std::nothrow));
            m_capacity = m_data ? other.m_length : 0;
        }
        if (m_data)
            std::memcpy(m_data, other.m_data, other.m_length);
    }
    m_length = m_data ? other.m_length : 0;
    port = other.port;
    address = other.address;
    kind = other.kind;
    return *this;
}

void CZEV_TunnelStackBuffer::Attach(std::shared_ptr<CZEV_Event> event)
{
    CZEV_AutoLock guard(m_lock);
    m_event = std::move(event);
}

void CZEV_TunnelStackBuffer::AdvanceWrite(bool signal)
{
    if (m_full) {
        m_read = (m_read + 1) % kSlots;
        --m_count;
        m_full = false;
    }
    m_write = (m_write + 1) % kSlots;
    if (m_count < kSlots)
        ++m_count;
    m_full = m_count == kSlots;
    m_empty = false;
    if (signal && m_event)
        m_event->Set();
}

void CZEV_TunnelStackBuffer::BeforeStore()
{
    // Full: the oldest packet is overwritten.
    if (m_full)
        m_bytes -= m_slots[m_write].GetLength();
}

void CZEV_TunnelStackBuffer::AfterStore(bool signal)
{
    m_bytes += m_slots[m_write].GetLength();
    AdvanceWrite(signal);
    while (m_bytes > m_byteLimit && m_count > 1)
        DropOldest();
}

void CZEV_TunnelStackBuffer::DropOldest()
{
    CZEV_TunnelPacket& oldest = m_slots[m_read];
    m_bytes -= oldest.GetLength();
    oldest.Shrink(kKeptCapacity);
    AdvanceRead();
}

void CZEV_TunnelStackBuffer::AdvanceRead()
{
    m_read = (m_read + 1) % kSlots;
    --m_count;
    m_empty = m_count == 0;
    m_full = false;
    if (m_empty && m_event)
        m_event->Reset();
}

bool CZEV_TunnelStackBuffer::PushData(const uint8_t* data, uint32_t length, const ZEV_TunnelAddress& address)
{
    CZEV_AutoLock guard(m_lock);
    if (!data)
        return false;
    BeforeStore();
    m_slots[m_write].Set(data, length, address);
    AfterStore();
    return true;
}

bool CZEV_TunnelStackBuffer::PushPacket(const CZEV_TunnelPacket& packet)
{
    CZEV_AutoLock guard(m_lock);
    BeforeStore();
    m_slots[m_write] = packet;
    AfterStore();
    return true;
}

bool CZEV_TunnelStackBuffer::PushPackets(const CZEV_TunnelPacket* const* packets, uint32_t count)
{
    CZEV_AutoLock guard(m_lock);
    if (!packets)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        BeforeStore();
        m_slots[m_write] = *packets[i];
        AfterStore(false);
    }
    // Set while the lock is held, so that it is set exactly while packets wait.
    if (!m_empty && m_event)
        m_event->Set();
    return true;
}

int CZEV_TunnelStackBuffer::PopData(uint8_t* buffer, uint32_t& length, uint32_t& port,
                                    ZEV_TunnelAddress& address, uint8_t& kind)
{
    CZEV_AutoLock guard(m_lock);
    if (m_empty || !buffer)
        return 0;
    const CZEV_TunnelPacket& oldest = m_slots[m_read];
    if (length < oldest.GetLength())
        return 0;
    if (oldest.GetLength() > 0)
        std::memcpy(buffer, oldest.GetData(), oldest.GetLength());
    length = oldest.GetLength();
    port = oldest.port;
    address.address = oldest.address;
    address.port = oldest.port;
    kind = oldest.kind;
    m_bytes -= oldest.GetLength();
    m_slots[m_read].Shrink(kKeptCapacity);
    AdvanceRead();
    return 1;
}

int CZEV_TunnelStackBuffer::PopPacket(CZEV_TunnelPacket& packet)
{
    CZEV_AutoLock guard(m_lock);
    if (m_empty)
        return 0;
    packet = m_slots[m_read];
    m_bytes -= m_slots[m_read].GetLength();
    m_slots[m_read].Shrink(kKeptCapacity);
    AdvanceRead();
    return 1;
}

void CZEV_TunnelStackBuffer::Clear()
{
    CZEV_AutoLock guard(m_lock);
    m_read = m_write = m_count = 0;
    m_full = false;
    m_empty = true;
    m_bytes = 0;
    for (auto& slot : m_slots)
        slot.Shrink(kKeptCapacity);
    // The event means "packets wait": with none left it is cleared too.
    if (m_event)
        m_event->Reset();
}

bool CZEV_TunnelStackBuffer::IsFull()
{
    CZEV_AutoLock guard(m_lock);
    return m_full;
}

bool CZEV_TunnelStackBuffer::IsEmpty()
{
    CZEV_AutoLock guard(m_lock);
    return m_empty;
}

uint64_t CZEV_TunnelStackBuffer::GetQueuedBytes()
{
    CZEV_AutoLock guard(m_lock);
    return m_bytes;
}

uint64_t CZEV_TunnelStackBuffer::GetHeldBytes()
{
    CZEV_AutoLock guard(m_lock);
    uint64_t held = 0;
    for (const auto& slot : m_slots)
        held += slot.OwnsBuffer() ? slot.GetCapacity() : 0;
    return held;
}

uint32_t CZEV_TunnelStackBuffer::GetCount()
{
    CZEV_AutoLock guard(m_lock);
    return m_count;
}

CZEV_TunnelStack::CZEV_TunnelStack()
{
    m_receiveQueue.Attach(m_receiveEvent);
    m_sendQueue.Attach(m_sendEvent);
}

int CZEV_TunnelStack::ReceiveFrom(uint8_t* buffer, uint32_t length, ZEV_TunnelAddress& from)
{
    if (!buffer)
        return ZEV_E_INVALIDARG;
    uint32_t got = length;
    uint32_t port = 0;
    uint8_t kind = 0;
    if (m_receiveQueue.PopData(buffer, got, port, from, kind) != 1)
        return 0;
    return static_cast<int>(got);
}

int CZEV_TunnelStack::Receive(uint8_t* buffer, uint32_t length)
{
    ZEV_TunnelAddress discarded;
    return ReceiveFrom(buffer, length, discarded);
}

int CZEV_TunnelStack::SendTo(const uint8_t* buffer, uint32_t length, const ZEV_TunnelAddress& to)
{
    if (!buffer || length == 0 || to.port == 0)
        return 0;
    if (const auto direct = m_directSender.lock()) {
        // Only tried: while the send loop takes a packet of this stack out, this one queues
        // behind it.
        std::unique_lock<std::mutex> dispatch(m_dispatchLock.Native(), std::try_to_lock);
        if (dispatch.owns_lock() && m_sendQueue.IsEmpty() && direct->SendNow(buffer, length, to))
            return static_cast<int>(length);
    }
    m_sendQueue.PushData(buffer, length, to);
    if (m_sendNotifier)
        m_sendNotifier->Set();
    return static_cast<int>(length);
}

int CZEV_TunnelStack::Send(const uint8_t* buffer, uint32_t length)
{
    return SendTo(buffer, length, m_destination);
}
