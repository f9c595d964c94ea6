#pragma once
// The network ends of screen sharing. CZEV_ScreenSender sends each screen-sharing packet as one
// RTP frame (payload type 113) at once, in the caller's thread. CZEV_ScreenSenderThread queues
// the packets into a ring and spreads each one's RTP fragments over one frame period on a thread
// of its own. CZEV_ScreenReceiver receives whole frames for the viewing side.
//
// Threading: a direct sender is used by one producer at a time under its packet lock. On the
// paced sender the producers (QueueBlock, QueueFrame: the engine on the connection's screen
// thread) and the sender thread meet in the ring (its own lock) and the data and stop events;
// Start, Stop and destruction are serialised by the thread lock, and Start runs before the
// producers (it may remake the ring). A receiver is used by the engine's receive thread only.
#include "codecs/VideoCodecIndex.h"
#include "core/MediaThread.h"
#include "core/Sync.h"
#include "net/Network.h"
#include "net/NetworkSenderThread.h"
#include "screen/ScreenSharingPacket.h"

#include <cstdint>
#include <memory>

inline constexpr uint8_t kZEV_ScreenPayloadType = 113;

class CZEV_ScreenSender : public CZEV_NetworkSender
{
public:
    CZEV_ScreenSender() = default;
    ~CZEV_ScreenSender() override = default;

    // The pointer position written into every packet from now on (65504: outside the shared area).
    void SetCursor(uint16_t x, uint16_t y);
    // Direct sending: writes the header for `format` (bytes per pixel = its bit count / 8) and
    // `blockIndex`, builds the packet and sends it as one frame stamped `timestampMs`. Send's result.
    int SendPacket(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex, const uint8_t* data,
                   uint32_t length, uint32_t timestampMs);

    uint32_t mode = 1;

protected:
    // Under the packet lock: the header fields and Build.
    void WritePacket(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex, const uint8_t* data,
                     uint32_t length);

    CZEV_CriticalSection m_packetLock;
    CZEV_ScreenSharingPacket m_packet;
};

class CZEV_ScreenSenderThread : public CZEV_ScreenSender, public CZEV_MediaThread
{
public:
    explicit CZEV_ScreenSenderThread(uint32_t ringSlots);
    ~CZEV_ScreenSenderThread() override;

    // Queue one packet (stamped with the time of queueing). While the ring is full the producer
    // waits in steps of one packet interval (1 ms before a Start) and drops the packet once the
    // sender is stopped.
    void QueueBlock(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex, const uint8_t* data,
                    uint32_t length);
    void QueueFrame(const ZEV_BitmapInfoHeader& format, const uint8_t* data, uint32_t length);

    // False, and no thread, when the bit rate gives no whole packet a second (below 9 kbit/s).
    // Block modes (mode below 3) get a ring of 20 slots.
    bool Start() override;
    bool Stop() override;
    int Step() override;

    uint64_t PacketInterval() const { return m_packetInterval; }
    uint32_t RingSlots() const { return m_ringSlots; }
    uint32_t QueuedPackets() { return m_ring->GetCount(); }

    uint64_t framePeriod = 50; // ms
    uint32_t bitRate = 250;    // kbit/s

private:
    void Queue(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex, const uint8_t* data, uint32_t length);

    uint64_t m_packetInterval = 0;
    CZEV_ScreenSharingPacket m_sendPacket;
    CZEV_CriticalSection m_threadLock;
    uint32_t m_ringSlots;
    std::unique_ptr<CZEV_NetworkBuffer> m_ring;
    CZEV_Event m_dataEvent{true, false};
    CZEV_Event m_stopEvent{true, false};
};

class CZEV_ScreenReceiver : public CZEV_NetworkReceiver
{
public:
    static constexpr uint32_t kFrameCapacity = 600000;

    CZEV_ScreenReceiver();
    ~CZEV_ScreenReceiver() override;

    uint32_t mode = 0;
    // Receives whole frames (capacity kFrameCapacity).
    CZEV_ScreenSharingPacket packet;
};
