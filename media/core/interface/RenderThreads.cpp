#include "core/interface/RenderThreads.h"

#include "pipeline/CZEV_TLEndPoint.h"
#include "pipeline/LightRenderThread.h"

std::unique_ptr<CZEV_VideoRenderThread> ZEV_CreateVideoRenderThread(int, std::shared_ptr<CZEV_TLEndPoint>,
                                                                    std::shared_ptr<CZEV_AudioCaptureRender>,
                                                                    IZEV_VideoRender2*)
{
    return nullptr;
}

namespace {

// The command layer's handle on the light render thread.
class LightRenderHandle final : public CZEV_LightRenderThread
{
public:
    LightRenderHandle(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_VideoRender2* record)
        : m_thread(std::move(endpoint), record)
    {
    }
    void SetSenderPort(uint32_t port) override { m_thread.SetSenderPort(static_cast<int32_t>(port)); }
    void ClearChannel(int channel, bool clear) override { m_thread.ClearChannel(channel, clear); }

private:
    CZEV_VideoRLRenderThread m_thread;
};

} // namespace

std::unique_ptr<CZEV_LightRenderThread> ZEV_CreateLightRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                                                    IZEV_VideoRender2* record)
{
    return std::make_unique<LightRenderHandle>(std::move(endpoint), record);
}

std::unique_ptr<CZEV_ScreenRenderThread> ZEV_CreateScreenRenderThread(std::shared_ptr<CZEV_TLEndPoint>,
                                                                      IZEV_ScreenReceiver*)
{
    return nullptr;
}
