#include "pipeline/LightRenderThread.h"

#include "core/Configuration.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "core/snapshot/CZEV_Snapshot.h"
#include "pipeline/CZEV_TLConnection.h"

#include <cstring>

using namespace zev::cfg;

CZEV_VideoRLRenderThread::CZEV_VideoRLRenderThread(std::shared_ptr<CZEV_TLConnection> owner,
                                                   IZEV_VideoRender2* record)
    : CZEV_MediaThread(kPassPeriodMs), m_owner(std::move(owner)), m_record(record)
{
    const CZEV_Configuration& configuration = m_owner->Configuration();
    const int32_t count = configuration.GetInt(rl_channels);
    m_channelCount = count < 0 ? 0 : (count > kChannels ? kChannels : count);
    m_width = configuration.GetInt(rl_image_width);
    m_height = configuration.GetInt(rl_image_height);
    m_fourcc = static_cast<uint32_t>(configuration.GetInt(rl_image_fourcc));
    for (int c = 0; c < kChannels; ++c)
        m_ports[static_cast<size_t>(c)] = configuration.GetLightLocalPort(c + 1);
    m_noPicture[0] = true;
    for (int c = 0; c < m_channelCount; ++c) {
        // The layout of the receiver threads' picture rings, whose pictures are copied in whole.
        int strides[4] = {0, 0, 0, 0};
        const size_t size = CZEV_ImageResize::AllocImage(m_planes[static_cast<size_t>(c)].data(), strides,
                                                         m_width, m_height, m_fourcc);
        if (size == 0)
            return;
        m_size = size;
        std::memcpy(m_strides, strides, sizeof strides);
    }
    // Without channels the passes run empty, every 500 ms, instead of dividing by a count of 0.
    m_channelPeriod = m_channelCount > 0 ? 1000 / m_channelCount : 0;
    m_snapshot = std::make_unique<CZEV_Snapshot>(static_cast<uint32_t>(m_width),
                                                 static_cast<uint32_t>(m_height), m_fourcc);
    Start();
}

CZEV_VideoRLRenderThread::~CZEV_VideoRLRenderThread()
{
    m_stopEvent.Set();
    CZEV_MediaThread::Stop();
    for (size_t c = 0; c < m_planes.size(); ++c) {
        CZEV_AutoLock lock(m_channelLocks[c]);
        if (m_planes[c][0])
            ZEV_FreePlanes(m_planes[c][0]);
        m_planes[c] = {};
    }
    m_snapshot.reset();
}

bool CZEV_VideoRLRenderThread::Stop()
{
    m_stopEvent.Set();
    return CZEV_MediaThread::Stop();
}

int CZEV_VideoRLRenderThread::Step()
{
    if (m_stopEvent.Wait(static_cast<uint64_t>(m_channelPeriod)))
        return kZEV_ThreadEnd;
    if (m_channelCount < 1)
        return 0;
    const CZEV_Configuration& configuration = m_owner->Configuration();
    for (int i = 0; i < m_channelCount; ++i) {
        const auto slot = static_cast<size_t>(i);
        CZEV_AutoLock lock(m_channelLocks[slot]);
        uint8_t* const* planes = m_planes[slot].data();
        const bool newPicture = planes[0] && m_owner->GetVideoReceiverLightFrame(
                                                 i, planes, m_strides, static_cast<uint32_t>(m_size));
        if (newPicture && !m_clear[slot]) {
            const auto onRender2 = m_record ? m_record->OnRender2.load() : nullptr;
            const auto onRender = m_record ? m_record->OnRender.load() : nullptr;
            if (onRender2 || onRender) {
                const auto format = static_cast<uint32_t>(configuration.GetInt(rl_image_fourcc));
                if (m_mirror.load() && m_senderPort.load() == m_ports[slot] &&
                    (format == static_cast<uint32_t>(ZEV_Fourcc("RGBA")) ||
                     format == static_cast<uint32_t>(ZEV_Fourcc("BGRA"))))
                    CZEV_ImageResize::MirrorHorizontal(planes[0], m_strides[0], m_width, m_height);
                if (onRender2)
                    onRender2(i + 1, const_cast<const uint8_t**>(planes), m_strides, m_width, m_height,
                              format);
                else
                    onRender(i + 1, planes[0], static_cast<int32_t>(m_size), m_width, m_height, m_strides[0],
                             format);
            }
            m_noPicture[slot] = false;
        }
        if (m_stopEvent.IsSet())
            return kZEV_ThreadEnd;
    }
    return 0;
}

void CZEV_VideoRLRenderThread::PaintWhite(uint8_t* const planes[4], const int strides[4], int width,
                                          int height, uint32_t fourcc)
{
    if (!planes[0] || width <= 0 || height <= 0)
        return;
    const auto rows = [](uint8_t* plane, int stride, int rowBytes, int count, uint8_t value) {
        for (int y = 0; y < count; ++y)
            std::memset(plane + static_cast<ptrdiff_t>(y) * stride, value, static_cast<size_t>(rowBytes));
    };
    const auto code = static_cast<int32_t>(fourcc);
    if (code == ZEV_Fourcc("I420") || code == ZEV_Fourcc("YV12") || code == ZEV_Fourcc("IYUV")) {
        // Row by row: the planes' strides may be wider than the picture.
        rows(planes[0], strides[0], width, height, 235);
        for (int p = 1; p <= 2; ++p)
            if (planes[p])
                rows(planes[p], strides[p], width / 2, height / 2, 128);
        return;
    }
    if (code == ZEV_Fourcc("NV12")) {
        rows(planes[0], strides[0], width, height, 235);
        if (planes[1])
            rows(planes[1], strides[1], width, height / 2, 128);
        return;
    }
    const size_t bytes = static_cast<size_t>(strides[0]) * static_cast<size_t>(height);
    if (code == ZEV_Fourcc("UYVY") || code == ZEV_Fourcc("YUY2") || code == ZEV_Fourcc("YUYV")) {
        const bool uyvy = code == ZEV_Fourcc("UYVY");
        const uint8_t group[4] = {
            static_cast<uint8_t>(uyvy ? 128 : 255), static_cast<uint8_t>(uyvy ? 255 : 128),
            static_cast<uint8_t>(uyvy ? 128 : 255), static_cast<uint8_t>(uyvy ? 255 : 128)};
        for (size_t i = 0; i + 4 <= bytes; i += 4)
            std::memcpy(planes[0] + i, group, 4);
        return;
    }
    std::memset(planes[0], 255, bytes);
}

void CZEV_VideoRLRenderThread::ClearChannel(int channel, bool on)
{
    if (!InRange(channel))
        return;
    const auto slot = static_cast<size_t>(channel - 1);
    CZEV_AutoLock lock(m_channelLocks[slot]);
    m_clear[slot] = on;
    if (on)
        PaintWhite(m_planes[slot].data(), m_strides, m_width, m_height, m_fourcc);
}

void CZEV_VideoRLRenderThread::BlankChannel(int channel)
{
    if (!InRange(channel))
        return;
    const auto slot = static_cast<size_t>(channel - 1);
    CZEV_AutoLock lock(m_channelLocks[slot]);
    m_noPicture[slot] = true;
    PaintWhite(m_planes[slot].data(), m_strides, m_width, m_height, m_fourcc);
}

bool CZEV_VideoRLRenderThread::HasNoPicture(int channel)
{
    if (channel > m_channelCount)
        return true;
    if (channel < 1)
        return false;
    const auto slot = static_cast<size_t>(channel - 1);
    CZEV_AutoLock lock(m_channelLocks[slot]);
    return m_noPicture[slot];
}

uint32_t CZEV_VideoRLRenderThread::Snapshot(int channel, uint8_t* buffer, uint32_t capacity)
{
    if (!InRange(channel) || !m_snapshot || !buffer)
        return 0;
    const auto slot = static_cast<size_t>(channel - 1);
    CZEV_AutoLock lock(m_channelLocks[slot]);
    if (!m_planes[slot][0])
        return 0;
    return m_snapshot->Take(m_planes[slot].data(), m_strides, buffer, capacity,
                            static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height));
}
