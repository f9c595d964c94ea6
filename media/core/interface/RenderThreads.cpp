#include "core/interface/RenderThreads.h"

std::unique_ptr<CZEV_VideoRenderThread> ZEV_CreateVideoRenderThread(int, std::shared_ptr<CZEV_TLEndPoint>,
                                                                    std::shared_ptr<CZEV_AudioCaptureRender>,
                                                                    IZEV_VideoRender2*)
{
    return nullptr;
}

std::unique_ptr<CZEV_LightRenderThread> ZEV_CreateLightRenderThread(std::shared_ptr<CZEV_TLEndPoint>,
                                                                    IZEV_VideoRender2*)
{
    return nullptr;
}
