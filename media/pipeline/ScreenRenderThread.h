#pragma once
// The render thread of a viewed shared screen: it follows the shared screen's size and format,
// and delivers each new picture with the remote pointer position to the host's screen receiver
// record (OnRender2, else OnRender) on its own thread.
//
// Threading: made, asked and deleted on the host's command thread; Step runs on the thread and
// reads the endpoint's screen receiver under the endpoint's screen receiver lock. Deleting it
// also deletes the endpoint's remote-control sender, which only a viewer has.
#include "core/CallbackRecords.h"
#include "core/MediaThread.h"

#include <cstdint>
#include <memory>

class CZEV_TLEndPoint;

class CZEV_ScreenRenderThread : public CZEV_MediaThread
{
public:
    // Paced at 1000 / sr_fps (50 ms for 0) and started at once.
    CZEV_ScreenRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_ScreenReceiver* record);
    ~CZEV_ScreenRenderThread() override;
    // 1 when a new size could not be allocated (the current one stays), else 0.
    int Step() override;

private:
    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    IZEV_ScreenReceiver* m_record;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_fourcc;
    uint8_t* m_planes[3] = {nullptr, nullptr, nullptr};
    int m_strides[3] = {0, 0, 0};
    size_t m_size = 0;
    uint16_t m_pointerX = 0;
    uint16_t m_pointerY = 0;
};

std::unique_ptr<CZEV_ScreenRenderThread>
ZEV_CreateScreenRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_ScreenReceiver* record);
