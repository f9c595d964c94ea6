#pragma once
// The render threads the receiver commands create: one per conference channel, one for the light
// receivers and one for a shared screen. The render side of the pipeline builds them; until it
// does, the factories give no thread and the commands keep their slots empty.
//
// Threading: created, told and deleted on the host's command thread.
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

// The thread that renders a shared screen this side views.
class CZEV_ScreenRenderThread
{
public:
    virtual ~CZEV_ScreenRenderThread() = default;
    virtual bool IsRunning() = 0;
};

std::unique_ptr<CZEV_VideoRenderThread>
ZEV_CreateVideoRenderThread(int channelIndex, std::shared_ptr<CZEV_TLEndPoint> endpoint,
                            std::shared_ptr<CZEV_AudioCaptureRender> audio, IZEV_VideoRender2* record);
std::unique_ptr<CZEV_LightRenderThread> ZEV_CreateLightRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                                                    IZEV_VideoRender2* record);
std::unique_ptr<CZEV_ScreenRenderThread>
ZEV_CreateScreenRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_ScreenReceiver* record);
