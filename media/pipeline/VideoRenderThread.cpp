/*
 * Turns the newest received picture of one channel into a paced host callback. The constructor
 * copies the channel's settings and allocates a single set of planes; each pass of Step refills
 * those planes, derives a display time from the audio position, waits one period and then
 * delivers. Because the next pass writes into the same planes, a picture's pixels hold still only
 * until the callback returns.
 */
#include "pipeline/VideoRenderThread.h"

#include "core/CallbackRecords.h"
#include "core/Clock.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <cstdlib>

using namespace zev::cfg;

namespace {

constexpr int32_t kFallbackPeriodMs = 50;
constexpr int64_t kSyncWindowMs = 1000;
constexpr int64_t kLateMarginMs = 5;

} // namespace

CZEV_VideoRenderThread::CZEV_VideoRenderThread(int channelIndex, std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                               std::shared_ptr<IZEV_PlaybackPosition> audio,
                                               IZEV_VideoRender2* record)
    : m_owner(std::move(endpoint)), m_audio(std::move(audio)), m_record(record),
      m_channel(static_cast<uint32_t>(channelIndex))
{
    if (!m_owner)
        return;
    const CZEV_Configuration& configuration = m_owner->Configuration();
    // Ports are looked up by one-based channel, so index 0 asks for channel 1.
    m_localPort = configuration.GetLocalPort(channelIndex + 1);
    m_height = configuration.GetInt(r_image_height);
    m_width = configuration.GetInt(r_image_width);
    // A frame rate of 0 gets the senders' fallback period rather than a division by 0.
    const int32_t fps = configuration.GetInt(r_image_fps);
    // Integer division: 30 fps gives 33 ms. Above 1000 fps it gives 0, which the next check turns
    // into 50 ms.
    m_period = fps > 0 ? 1000 / fps : kFallbackPeriodMs;
    if (m_period <= 0)
        m_period = kFallbackPeriodMs;
    m_fourcc = static_cast<uint32_t>(configuration.GetInt(r_image_fourcc));
    m_size = ZEV_AllocPlanes(m_planes, m_strides, m_width, m_height, m_fourcc);
    // Starting comes last because Step reads the plain fields set above from another thread. A
    // null endpoint returns before this, so Step can use m_owner unchecked.
    if (m_size != 0)
        Start();
}

CZEV_VideoRenderThread::~CZEV_VideoRenderThread()
{
    // The thread has to end before the planes it writes into are freed.
    Stop();
    ZEV_FreePlanes(m_planes[0]);
}

int CZEV_VideoRenderThread::Step()
{
    uint64_t timestamp = 0;
    // The endpoint writes pictures of the current r_image_fourcc: once that differs from the
    // format this picture was made for, nothing is fetched (it would not fit the planes).
    const bool sameFormat =
        static_cast<uint32_t>(m_owner->Configuration().GetInt(r_image_fourcc)) == m_fourcc;
    const bool fresh =
        sameFormat && m_owner->GetReceiverFrame(static_cast<int>(m_channel), m_planes, m_strides,
                                                static_cast<uint32_t>(m_width),
                                                static_cast<uint32_t>(m_height), timestamp) == 1;
    const int64_t now = zev::MonotonicMs();
    // Without a fresh picture, the time predicted by the previous pass stands.
    int64_t renderTime = m_renderTime.load();
    if (fresh) {
        const auto t = static_cast<int64_t>(timestamp);
        renderTime = t;
        int64_t offset = m_syncOffset.load();
        if (m_audio) {
            uint64_t audioTimestamp = 0;
            uint64_t clock = 0;
            m_audio->GetPlaybackPosition(static_cast<int>(m_channel), audioTimestamp, clock);
            const auto a = static_cast<int64_t>(audioTimestamp);
            const auto k = static_cast<int64_t>(clock);
            // A position far from the picture belongs to another time line (or none yet).
            if (a != 0 && std::llabs(t - a) < kSyncWindowMs) {
                // The offset maps picture timestamps to monotonic time, and moves only when it is
                // off by more than a period, so small audio jitter does not shift it. With a =
                // 1000, k = 5000 and offset 0 the error is -4000, so the offset becomes 4000 and a
                // picture stamped 1040 gets 5040.
                const int64_t error = offset - k + a;
                if (std::llabs(error) > m_period)
                    offset = k - a;
            }
        }
        m_syncOffset.store(offset);
        renderTime = t + offset;
    }
    // Keeps the time between 5 ms and two periods ahead: at now = 5000 with a 33 ms period, 5005
    // to 5066. A late picture also costs a 5 ms sleep.
    if (renderTime < now + kLateMarginMs) {
        renderTime = now + kLateMarginMs;
        CZEV_Time::Sleep(kLateMarginMs);
    } else if (renderTime > now + 2 * static_cast<int64_t>(m_period)) {
        renderTime = now + 2 * static_cast<int64_t>(m_period);
    }
    if (renderTime < 0)
        renderTime = 0;
    const int32_t period = m_period;
    m_pacer.WaitPeriod(static_cast<uint64_t>(period));
    {
        CZEV_AutoLock lock(m_frameLock);
        // Each pointer is loaded once, so the one tested is the one called even if the host
        // changes the record meanwhile.
        const ZEV_VideoOnRender2Func render2 = m_record ? m_record->OnRender2.load() : nullptr;
        const ZEV_VideoOnRenderFunc render = m_record ? m_record->OnRender.load() : nullptr;
        if (fresh && (render2 || render) && !m_clear.load()) {
            const CZEV_Configuration& configuration = m_owner->Configuration();
            const uint32_t fourcc = m_fourcc;
            const auto code = static_cast<int32_t>(fourcc);
            // This side's own picture, coming back on the sender port, is shown as the preview
            // shows it; a media file being sent is shown as it is.
            if (m_mirror && m_senderPort.load() == m_localPort &&
                (code == ZEV_Fourcc("RGBA") || code == ZEV_Fourcc("BGRA")) &&
                configuration.GetInt(ms_enable_sender) == 0)
                CZEV_ImageResize::MirrorHorizontal(m_planes[0], m_strides[0], m_width, m_height);
            const auto channel = static_cast<int32_t>(m_channel + 1);
            // OnRender2 wins when both are set, so a picture is delivered once.
            if (render2) {
                const uint8_t* planes[3] = {m_planes[0], m_planes[1], m_planes[2]};
                render2(channel, planes, m_strides, m_width, m_height, fourcc);
            } else {
                render(channel, m_planes[0], static_cast<int32_t>(m_size), m_width, m_height, m_strides[0],
                       fourcc);
            }
        }
    }
    // One period on is the estimate the next pass starts from.
    m_renderTime.store(renderTime + period);
    return 0;
}
