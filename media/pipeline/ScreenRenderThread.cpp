#include "pipeline/ScreenRenderThread.h"

#include "core/MediaHelpers.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <cstdio>
#include <string>

namespace {

uint32_t RenderPeriod(CZEV_TLEndPoint& endpoint)
{
    const int32_t fps = endpoint.Configuration().GetInt(zev::cfg::sr_fps);
    return fps == 0 ? 50u : 1000u / static_cast<uint32_t>(fps);
}

} // namespace

CZEV_ScreenRenderThread::CZEV_ScreenRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                                 IZEV_ScreenReceiver* record)
    : CZEV_MediaThread(RenderPeriod(*endpoint)), m_endpoint(std::move(endpoint)), m_record(record),
      m_fourcc(static_cast<uint32_t>(ZEV_Fourcc("NONE")))
{
    Start();
}

CZEV_ScreenRenderThread::~CZEV_ScreenRenderThread()
{
    m_endpoint->DeleteRemoteControlSender();
    Stop();
    ZEV_FreePlanes(m_planes[0]);
}

int CZEV_ScreenRenderThread::Step()
{
    uint32_t width = m_width;
    uint32_t height = m_height;
    uint32_t fourcc = m_fourcc;
    const bool fresh = m_endpoint->GetScreenReceiverImage(m_planes, m_strides, width, height, fourcc);
    if ((width != 0 && width != m_width) || (height != 0 && height != m_height) || fourcc != m_fourcc) {
        // The new picture is made before the old one goes, so that a size that cannot be
        // allocated leaves the current picture in place (the engine copies into it when the
        // shared screen returns to the current size).
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        int strides[3] = {0, 0, 0};
        const size_t size =
            ZEV_AllocPlanes(planes, strides, static_cast<int>(width), static_cast<int>(height), fourcc);
        if (size == 0)
            return 1;
        ZEV_FreePlanes(m_planes[0]);
        for (int p = 0; p < 3; ++p) {
            m_planes[p] = planes[p];
            m_strides[p] = strides[p];
        }
        m_size = size;
        std::fputs("ScreenReceiverOnResize\n", stdout);
        std::fflush(stdout);
        m_endpoint->SetProperty(
            ("ss_width=" + std::to_string(width) + "?ss_height=" + std::to_string(height) + "\n").c_str());
        if (const auto onResize = m_record ? m_record->OnResize.load() : nullptr)
            onResize(static_cast<int32_t>(width), static_cast<int32_t>(height));
        m_width = width;
        m_height = height;
        m_fourcc = fourcc;
        return 0;
    }
    if (!fresh)
        return 0;
    m_endpoint->GetScreenReceiverPointer(m_pointerX, m_pointerY);
    if (!m_record)
        return 0;
    const auto w = static_cast<int32_t>(m_width);
    const auto h = static_cast<int32_t>(m_height);
    if (const auto onRender2 = m_record->OnRender2.load()) {
        const uint8_t* planes[3] = {m_planes[0], m_planes[1], m_planes[2]};
        const int32_t strides[3] = {m_strides[0], m_strides[1], m_strides[2]};
        onRender2(planes, strides, w, h, m_fourcc, m_pointerX, m_pointerY);
    } else if (const auto onRender = m_record->OnRender.load()) {
        onRender(m_planes[0], static_cast<int32_t>(m_size), w, h, m_strides[0], m_fourcc, m_pointerX,
                 m_pointerY);
    }
    return 0;
}

std::unique_ptr<CZEV_ScreenRenderThread>
ZEV_CreateScreenRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_ScreenReceiver* record)
{
    return std::make_unique<CZEV_ScreenRenderThread>(std::move(endpoint), record);
}
