#pragma once
// The render thread of one receiver channel: it takes the channel's newest picture from the
// endpoint at the channel's frame rate, keeps the picture times loosely in step with the audio
// playback, and hands each new picture to the host's receiver callback record.
//
// Threading: the host's command thread constructs, tells (SetClear, SetSenderPort) and destroys
// it; Step runs on the thread itself and calls the host's callback there, under the frame lock.
// The clear flag and the sender port are single values written without a lock.
#include "core/MediaThread.h"
#include "core/Sync.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CZEV_TLEndPoint;
struct IZEV_VideoRender2;

// Where the speaker is in a receiver channel's audio: the timestamp of the channel's last audio
// block the mix took, and the monotonic time at which the last mixed block ends playing.
class IZEV_PlaybackPosition
{
public:
    virtual ~IZEV_PlaybackPosition() = default;
    virtual void GetPlaybackPosition(int channel, uint64_t& timestampMs, uint64_t& clockMs) = 0;
};

class CZEV_VideoRenderThread final : public CZEV_MediaThread
{
public:
    // Reads the channel's settings, allocates its picture and starts when the picture exists.
    // `audio` may be empty (no synchronisation).
    CZEV_VideoRenderThread(int channelIndex, std::shared_ptr<CZEV_TLEndPoint> endpoint,
                           std::shared_ptr<IZEV_PlaybackPosition> audio, IZEV_VideoRender2* record);
    ~CZEV_VideoRenderThread() override;
    int Step() override;

    // While set, no picture is delivered (set at construction).
    void SetClear(bool clear) { m_clear.store(clear); }
    // The port on which this side's own video comes back: that channel's RGB pictures are
    // mirrored like the camera preview.
    void SetSenderPort(uint32_t port) { m_senderPort.store(static_cast<int32_t>(port)); }

    // For the status and the tests.
    uint32_t GetRenderPeriod() const { return static_cast<uint32_t>(m_period); }
    int64_t GetSyncOffset() const { return m_syncOffset.load(); }
    int64_t GetRenderTime() const { return m_renderTime.load(); }
    bool HasPicture() const { return m_size != 0; }

private:
    std::shared_ptr<CZEV_TLEndPoint> m_owner;
    std::shared_ptr<IZEV_PlaybackPosition> m_audio;
    IZEV_VideoRender2* m_record;
    CZEV_CriticalSection m_frameLock;
    std::atomic<bool> m_clear{true};
    bool m_mirror = true;
    std::atomic<int32_t> m_senderPort{0};
    uint32_t m_channel;
    int32_t m_localPort = 0;
    int32_t m_height = 0;
    int32_t m_width = 0;
    int32_t m_period = 50;
    uint32_t m_fourcc = 0; // the picture's format, as it was allocated
    CZEV_Time m_pacer;
    uint8_t* m_planes[3] = {nullptr, nullptr, nullptr};
    int32_t m_strides[3] = {0, 0, 0};
    size_t m_size = 0;
    std::atomic<int64_t> m_renderTime{0};
    std::atomic<int64_t> m_syncOffset{0};
};
