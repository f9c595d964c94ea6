#include "core/interface/RenderThreads.h"

#include "media/AudioCaptureRender.h"

namespace {

// The speaker's play position, as the video render thread asks for it; holds the device.
class SpeakerPosition final : public IZEV_PlaybackPosition
{
public:
    explicit SpeakerPosition(std::shared_ptr<CZEV_AudioCaptureRender> audio) : m_audio(std::move(audio)) {}
    void GetPlaybackPosition(int channel, uint64_t& timestampMs, uint64_t& clockMs) override
    {
        m_audio->GetPlaybackPosition(channel, timestampMs, clockMs);
    }

private:
    std::shared_ptr<CZEV_AudioCaptureRender> m_audio;
};

} // namespace

std::unique_ptr<CZEV_VideoRenderThread>
ZEV_CreateVideoRenderThread(int channelIndex, std::shared_ptr<CZEV_TLEndPoint> endpoint,
                            std::shared_ptr<CZEV_AudioCaptureRender> audio, IZEV_VideoRender2* record)
{
    std::shared_ptr<IZEV_PlaybackPosition> position;
    if (audio)
        position = std::make_shared<SpeakerPosition>(std::move(audio));
    return std::make_unique<CZEV_VideoRenderThread>(channelIndex, std::move(endpoint), std::move(position),
                                                    record);
}

std::unique_ptr<CZEV_LightRenderThread> ZEV_CreateLightRenderThread(std::shared_ptr<CZEV_TLEndPoint>,
                                                                    IZEV_VideoRender2*)
{
    return nullptr;
}

std::unique_ptr<CZEV_ScreenRenderThread> ZEV_CreateScreenRenderThread(std::shared_ptr<CZEV_TLEndPoint>,
                                                                      IZEV_ScreenReceiver*)
{
    return nullptr;
}
