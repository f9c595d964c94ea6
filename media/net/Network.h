#pragma once
// Frames over RTP: a session with extended sequence numbers, a sender that cuts frames into
// fragments sharing one timestamp, and a receiver that puts them back together with a small
// reordering list and loss counters.
//
// Fragment convention: consecutive sequence numbers and one payload type; the frame's timestamp
// with bit 0 cleared on the first fragment and set on the others; the marker on the last.
//
// Threading: a sender is used from one thread. CZEV_NetworkReceiver::Receive holds the receiver's
// lock for its whole run; the two counters are read and reset from other threads without it.

#include "core/Packet.h"
#include "core/Sync.h"
#include "net/Rtp.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kZEV_Delivered = 241;
inline constexpr int kZEV_WrongPayloadType = 244;
inline constexpr int kZEV_FrameTooLarge = 245;
inline constexpr int kZEV_FrameStartMissing = 246;
// Audio payload type whose every packet may start a frame.
inline constexpr uint8_t kZEV_AudioFramePayloadType = 112;

class CZEV_Network
{
public:
    CZEV_Network() = default;
    virtual ~CZEV_Network();
    CZEV_Network(const CZEV_Network&) = delete;
    CZEV_Network& operator=(const CZEV_Network&) = delete;

    // 0, or the RTP session's negative code; a port above 65535 is refused with -7 and the text
    // "Invalid local port.".
    int Create(uint32_t localPort, const char* localAddress, bool sender);
    // 241 with the extended sequence number filled in; -14 when nothing usable arrived.
    int ReceiveRTP(uint8_t* buffer, uint32_t* length, RTPHeaderData& header, uint32_t timeoutMs);

    RTPConnection& Connection() { return m_connection; }
    bool IsCreated() const { return m_created; }
    bool IsSessionCreated() const { return m_sessionCreated; }
    const std::string& GetErrorText() const { return m_errorText; }
    void SetSocketStackFactory(std::shared_ptr<IZEV_SocketStackFactory> factory)
    {
        m_factory = std::move(factory);
    }
    void SetLoopback(bool on) { m_loopback = on; }
    uint16_t NextSequenceNumber() { return m_nextSequence++; }

protected:
    void DestroySession();

    std::string m_errorText;
    std::shared_ptr<IZEV_SocketStackFactory> m_factory;
    bool m_loopback = false;
    bool m_sessionCreated = false;
    RTPConnection m_connection;
    uint16_t m_nextSequence = 0;
    uint32_t m_lastSsrc = 0;
    bool m_sequenceInitialised = false;
    uint32_t m_cycles = 0;
    uint32_t m_base = 0;
    uint32_t m_highest = 0;
    static constexpr uint16_t kMaxDropout = 3000;
    static constexpr uint16_t kMaxMisorder = 100;
    static constexpr uint32_t kNoBadSequence = 65536 + 1;
    uint32_t m_badSequence = kNoBadSequence;
    bool m_created = false;
};

class CZEV_NetworkSender : public CZEV_Network
{
public:
    static constexpr uint32_t kDefaultPayloadSize = 1088;

    // 0, the first negative send result, or -25 without a session.
    int Send(const uint8_t* data, uint32_t length, uint32_t timestamp, uint8_t payloadType);
    // Parity packets after every `groupSize` packets (1 counts as 2, above 24 as 24, 0 off); each
    // call with a group takes 12 more bytes off the payload for the parity header.
    void SetFEC(uint32_t groupSize);
    uint32_t GetPayloadSize() const { return m_payloadSize; }

protected:
    // A paced sender's send of one queued frame: its fragments (Send's convention) spread over
    // `frameIntervalMs`, each followed by its share of the interval (frame size / payload size
    // shares, or 1 ms when that is 0). kZEV_ThreadEnd once `stop` is set (checked before each
    // fragment and cutting a share short), -25 without a session, or the first negative send.
    int SendSpread(const CZEV_Packet& frame, uint64_t frameIntervalMs, CZEV_Event& stop);

    uint32_t m_payloadSize = kDefaultPayloadSize;
};

class CZEV_NetworkReceiver : public CZEV_Network
{
public:
    CZEV_NetworkReceiver();
    ~CZEV_NetworkReceiver() override;

    // 241 a whole frame in `frame`; 244, 245, 246; or ReceiveRTP's negative code. The caller sets
    // the expected payload type in the frame first.
    int Receive(CZEV_Packet& frame, uint32_t timeoutMs);
    void SetFEC(uint32_t groupSize);
    void Clear();
    void InsertPacket(const RTPHeaderData& header);
    std::unique_ptr<ZEV_RTPData> PopPacket();

    void SetReorderLimit(uint32_t limit) { m_reorderLimit = limit; }
    uint32_t GetReorderLimit() const { return m_reorderLimit; }
    void SetReorderEnabled(bool on) { m_reorderEnabled = on; }
    size_t QueuedPackets() const { return m_reorder.size(); }
    uint32_t TakePacketsReceived() { return m_packetsReceived.exchange(0); }
    uint32_t TakePacketsLost() { return m_packetsLost.exchange(0); }
    uint32_t PacketsReceived() const { return m_packetsReceived.load(); }
    uint32_t PacketsLost() const { return m_packetsLost.load(); }
    void SetActive(bool on) { m_active = on; }
    bool IsActive() const { return m_active.load(); }
    CZEV_CriticalSection& Lock() { return m_lock; }

private:
    static constexpr int64_t kReorderWaitMs = 100;

    std::list<std::unique_ptr<ZEV_RTPData>> m_reorder;
    uint32_t m_reorderLimit = 40;
    bool m_reorderEnabled = true;
    uint32_t m_currentSsrc = 0;
    bool m_resync = true;
    uint32_t m_expected = 0;
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(RTPConnection::kBufferSize);
    uint32_t m_gathered = 0;
    std::atomic<uint32_t> m_packetsReceived{0};
    std::atomic<uint32_t> m_packetsLost{0};
    CZEV_CriticalSection m_lock;
    std::atomic<bool> m_active{false};
};
