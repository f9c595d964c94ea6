/*
 * Connects the pipeline's render threads to the command layer. A conference channel's thread is
 * built from the endpoint and, when there is an audio device, an adapter that answers its position
 * queries from the speaker. The light thread sits inside a handle that forwards each call to it,
 * so callers depend on the abstract class alone.
 */
#include "core/interface/RenderThreads.h"

#include "capture/CZEV_AudioCaptureRender.h"
#include "pipeline/CZEV_TLEndPoint.h"
#include "pipeline/LightRenderThread.h"

namespace {

// The speaker's play position, as the video render thread asks for it; holds the device.
class SpeakerPosition final : public IZEV_PlaybackPosition
{
public:
    explicit SpeakerPosition(std::shared_ptr<CZEV_AudioCaptureRender> audio) : m_audio(std::move(audio)) {}
    void GetPlaybackPosition(int channel, uint64_t& timestampMs, uint64_t& clockMs) override
    {
        // Both start at zero, so a device call that leaves them untouched reports position 0 at
        // clock 0.
        uint64_t position = 0;
        int64_t endTime = 0;
        m_audio->GetRenderPosition(channel, position, endTime);
        timestampMs = position;
        // The device's end time is signed and the interface's clock is not: -1 becomes 0 here
        // instead of wrapping to a huge number.
        clockMs = endTime > 0 ? static_cast<uint64_t>(endTime) : 0;
    }

private:
    std::shared_ptr<CZEV_AudioCaptureRender> m_audio;
};

} // namespace

std::unique_ptr<CZEV_VideoRenderThread>
ZEV_CreateVideoRenderThread(int channelIndex, std::shared_ptr<CZEV_TLEndPoint> endpoint,
                            std::shared_ptr<CZEV_AudioCaptureRender> audio, IZEV_VideoRender2* record)
{
    // Stays null without an audio device; the thread is then created with no speaker position to
    // ask for.
    std::shared_ptr<IZEV_PlaybackPosition> position;
    if (audio)
        position = std::make_shared<SpeakerPosition>(std::move(audio));
    return std::make_unique<CZEV_VideoRenderThread>(channelIndex, std::move(endpoint), std::move(position),
                                                    record);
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
    // Held by value, so deleting the handle through its base class destroys the thread object with
    // it.
    CZEV_VideoRLRenderThread m_thread;
};

} // namespace

std::unique_ptr<CZEV_LightRenderThread> ZEV_CreateLightRenderThread(std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                                                    IZEV_VideoRender2* record)
{
    return std::make_unique<LightRenderHandle>(std::move(endpoint), record);
}
