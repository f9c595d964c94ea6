#pragma once
// The render threads the receiver commands create: one per conference channel, one for the light
// receivers and one for a shared screen. The threads themselves live in the pipeline; the
// factories below make them for the command layer.
//
// Threading: created, told and deleted on the host's command thread.
#include "pipeline/ScreenRenderThread.h"
#include "pipeline/VideoRenderThread.h"

#include <cstdint>
#include <memory>

class CZEV_TLEndPoint;
class CZEV_AudioCaptureRender;
struct IZEV_VideoRender2;
struct IZEV_ScreenReceiver;

class CZEV_LightRenderThread
{
public:
    virtual ~CZEV_LightRenderThread() = default;
    virtual void SetSenderPort(uint32_t port) = 0;
    // Channels 1 to 20; a cleared channel is blanked and delivers nothing.
    virtual void ClearChannel(int channel, bool clear) = 0;
};

std::unique_ptr<CZEV_VideoRenderThread>
ZEV_CreateVideoRenderThread(int channelIndex, std::shared_ptr<CZEV_TLEndPoint> endpoint,
                            std::shared_ptr<CZEV_AudioCaptureRender> audio, IZEV_VideoRender2* record);
std::unique_ptr<CZEV_LightRenderThread> ZEV_CreateLightRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                                                    IZEV_VideoRender2* record);
std::unique_ptr<CZEV_ScreenRenderThread>
ZEV_CreateScreenRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_ScreenReceiver* record);
