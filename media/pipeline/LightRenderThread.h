#pragma once
// The render thread of the light receivers: pass after pass it asks the connection for every
// light channel's newest picture and hands each new one to the light receiver callback record.
//
// Threading: one media thread; the command layer calls the channel operations from its own
// thread. Each channel's picture is guarded by its channel lock, which the pass holds while it
// reads into the picture and while the callback runs; the connection's receiver-light lock is
// taken inside that (channel lock first). The sender port and the mirror flag are single values.
#include "core/CallbackRecords.h"
#include "core/MediaThread.h"
#include "core/Sync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class CZEV_TLConnection;
class CZEV_Snapshot;

class CZEV_VideoRLRenderThread : public CZEV_MediaThread
{
public:
    static constexpr int kChannels = 20;
    static constexpr uint32_t kPassPeriodMs = 500;

    // Reads the rl_ settings, allocates one zero-filled picture per channel and starts, unless a
    // picture cannot be allocated (then it does not start).
    CZEV_VideoRLRenderThread(std::shared_ptr<CZEV_TLConnection> owner, IZEV_VideoRender2* record);
    ~CZEV_VideoRLRenderThread() override;

    int Step() override;
    // Signals the stop event first, so that a pass in progress ends at its next channel.
    bool Stop() override;

    // Channels are 1-based; values outside 1 to the channel count are ignored.
    void ClearChannel(int channel, bool on);
    void BlankChannel(int channel);
    bool HasNoPicture(int channel);
    // A JPEG of the channel's picture into the buffer: its length, or 0.
    uint32_t Snapshot(int channel, uint8_t* buffer, uint32_t capacity);

    void SetSenderPort(int32_t port) { m_senderPort.store(port); }
    void SetMirror(bool on) { m_mirror.store(on); }
    int ChannelCount() const { return m_channelCount; }
    int ChannelPeriod() const { return m_channelPeriod; }
    uint32_t PictureSize() const { return static_cast<uint32_t>(m_size); }

    // Paints a picture white for its format (the light receivers' blank picture).
    static void PaintWhite(uint8_t* const planes[4], const int strides[4], int width, int height,
                           uint32_t fourcc);

private:
    bool InRange(int channel) const { return channel >= 1 && channel <= m_channelCount; }

    std::shared_ptr<CZEV_TLConnection> m_owner;
    IZEV_VideoRender2* m_record;
    std::atomic<bool> m_mirror{true};
    std::atomic<int32_t> m_senderPort{0};
    int m_channelCount = 0;
    int m_width = 0;
    int m_height = 0;
    uint32_t m_fourcc = 0;
    int m_channelPeriod = 0;
    std::array<std::array<uint8_t*, 4>, kChannels> m_planes{};
    int m_strides[4] = {0, 0, 0, 0};
    size_t m_size = 0;
    std::array<bool, kChannels> m_noPicture{};
    std::array<bool, kChannels> m_clear{};
    std::array<CZEV_CriticalSection, kChannels> m_channelLocks;
    std::array<int32_t, kChannels> m_ports{};
    CZEV_Event m_stopEvent{true, false};
    std::unique_ptr<CZEV_Snapshot> m_snapshot;
};
