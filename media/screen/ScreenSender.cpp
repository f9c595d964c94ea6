#include "screen/ScreenSender.h"

#include "core/Clock.h"

#include <algorithm>

namespace {

uint32_t Side(int32_t value)
{
    return static_cast<uint32_t>(value < 0 ? -static_cast<int64_t>(value) : value);
}

uint32_t NowMs()
{
    return static_cast<uint32_t>(zev::MonotonicMs());
}

} // namespace

void CZEV_ScreenSender::SetCursor(uint16_t x, uint16_t y)
{
    CZEV_AutoLock lock(m_packetLock);
    m_packet.cursorX = x;
    m_packet.cursorY = y;
}

void CZEV_ScreenSender::WritePacket(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex,
                                    const uint8_t* data, uint32_t length)
{
    m_packet.magic[0] = 'Z';
    m_packet.magic[1] = 'V';
    m_packet.mode = static_cast<uint8_t>(mode);
    m_packet.bytesPerPixel = static_cast<uint8_t>(format.biBitCount / 8u);
    m_packet.reserved1 = 0;
    m_packet.width = static_cast<uint16_t>(Side(format.biWidth));
    m_packet.height = static_cast<uint16_t>(Side(format.biHeight));
    m_packet.reserved2 = 0;
    m_packet.imageSize = format.biSizeImage;
    m_packet.reserved3 = 0;
    m_packet.one = 1;
    m_packet.blockIndex = static_cast<uint16_t>(blockIndex);
    m_packet.Build(data, length);
}

int CZEV_ScreenSender::SendPacket(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex, const uint8_t* data,
                                  uint32_t length, uint32_t timestampMs)
{
    CZEV_AutoLock lock(m_packetLock);
    WritePacket(format, blockIndex, data, length);
    return Send(m_packet.GetData(), m_packet.GetSize(), timestampMs, kZEV_ScreenPayloadType);
}

CZEV_ScreenSenderThread::CZEV_ScreenSenderThread(uint32_t ringSlots)
    : m_ringSlots(ringSlots), m_ring(std::make_unique<CZEV_NetworkBuffer>(ringSlots))
{
}

CZEV_ScreenSenderThread::~CZEV_ScreenSenderThread()
{
    CZEV_AutoLock lock(m_threadLock);
    m_stopEvent.Set();
    m_dataEvent.Set();
    CZEV_MediaThread::Stop();
}

void CZEV_ScreenSenderThread::QueueBlock(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex,
                                         const uint8_t* data, uint32_t length)
{
    Queue(format, blockIndex, data, length);
}

void CZEV_ScreenSenderThread::QueueFrame(const ZEV_BitmapInfoHeader& format, const uint8_t* data, uint32_t length)
{
    Queue(format, 0, data, length);
}

void CZEV_ScreenSenderThread::Queue(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex, const uint8_t* data,
                                    uint32_t length)
{
    CZEV_AutoLock lock(m_packetLock);
    WritePacket(format, blockIndex, data, length);
    while (m_ring->IsFull()) {
        if (m_stopEvent.Wait(std::max<uint64_t>(m_packetInterval, 1)) == 1)
            return;
    }
    m_packet.payloadType = kZEV_ScreenPayloadType;
    m_packet.timestamp = NowMs();
    m_ring->PushPacket(m_packet);
    m_dataEvent.Set();
}

bool CZEV_ScreenSenderThread::Start()
{
    CZEV_AutoLock lock(m_threadLock);
    const uint32_t packetsPerSecond = m_payloadSize == 0 ? 0 : (bitRate * 1000 / 8) / m_payloadSize;
    if (packetsPerSecond == 0)
        return false;
    m_packetInterval = std::max<uint64_t>(1000 / packetsPerSecond, 1);
    constexpr uint32_t kBlockModeSlots = 20;
    if (mode < 3 && m_ringSlots != kBlockModeSlots) {
        m_ringSlots = kBlockModeSlots;
        m_ring = std::make_unique<CZEV_NetworkBuffer>(kBlockModeSlots);
    }
    m_dataEvent.Reset();
    m_stopEvent.Reset();
    return CZEV_MediaThread::Start();
}

bool CZEV_ScreenSenderThread::Stop()
{
    CZEV_AutoLock lock(m_threadLock);
    m_stopEvent.Set();
    m_dataEvent.Set();
    return CZEV_MediaThread::Stop();
}

int CZEV_ScreenSenderThread::Step()
{
    m_dataEvent.Wait(5000);
    // Cleared before the ring is emptied: a packet queued meanwhile sets it again and is not left
    // waiting for the next time-out.
    m_dataEvent.Reset();
    while (m_ring->Pop(m_sendPacket) == 1) {
        const int result = SendSpread(m_sendPacket, framePeriod, m_stopEvent);
        if (result != 0)
            return result;
    }
    return m_stopEvent.IsSet() ? kZEV_ThreadEnd : 0;
}

CZEV_ScreenReceiver::CZEV_ScreenReceiver()
{
    packet.SetSize(kFrameCapacity);
}

CZEV_ScreenReceiver::~CZEV_ScreenReceiver()
{
    Clear();
}
