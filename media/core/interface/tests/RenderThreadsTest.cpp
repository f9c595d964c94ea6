// The video render thread as the receiver commands make it: with the scripted speaker's play
// position as its audio clock. One connection sends a tone and another a camera into the
// endpoint's receivers over loopback UDP, the tone through a relay that holds it back by 300 ms;
// the speaker mixes the received audio.
#include "PipelineTestSupport.h"
#include "VideoTestSupport.h"

#include "core/CallbackRecords.h"
#include "core/Configuration.h"
#include "core/interface/RenderThreads.h"
#include "capture/CZEV_AudioCaptureRender.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <UdpRelay.h>
#include <gtest/gtest.h>

#include <array>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

std::atomic<int> g_pictures{0};

void OnRender2(int32_t, const uint8_t**, const int32_t*, int32_t, int32_t, uint32_t)
{
    ++g_pictures;
}

} // namespace

TEST(VideoRenderThreadOfTheCommands, TheSyncOffsetFollowsTheSpeakersPlayPosition)
{
    const uint16_t port = pipetest::FreeEvenPort();
    auto endpoint = std::make_shared<CZEV_TLEndPoint>();
    const std::string items =
        "audio_codec_idx=6?video_codec_idx=6?conference_channels=1"
        "?r_local_address=127.0.0.1?r_source_address=127.0.0.1?r_image_width=320?r_image_height=240?r_image_fourcc=" +
        std::to_string(ZEV_Fourcc("I420")) + "?r_local_port=1 " + std::to_string(port);
    ASSERT_EQ(endpoint->SetProperty(items.c_str()), 0);
    endpoint->StartAudioReceivers();
    endpoint->StartVideoReceivers();
    auto speaker = std::make_shared<CZEV_AudioCaptureRender>(endpoint);
    std::array<std::string, 10> speakers;
    ASSERT_EQ(speaker->GetRenderDeviceCount(speakers.data()), 1u);
    ASSERT_TRUE(speaker->StartRender(speakers[0])) << speaker->GetLastError();

    UdpRelay::Faults late;
    late.delayMs = 300;
    UdpRelay relay(static_cast<uint16_t>(port + 2), late);
    relay.Start();
    pipetest::TestConnection microphone;
    microphone.Set("audio_codec_idx=6?s_dest_address=127.0.0.1?s_dest_port=" +
                   std::to_string(relay.Port() - 2));
    microphone.StartAudioSender();
    microphone.AudioInputEvent().Set(); // as the capture input does once a period is buffered
    pipetest::CameraConnection camera;
    camera.Set(
        "video_codec_idx=6?s_image_width=320?s_image_height=240?s_dest_address=127.0.0.1?s_dest_port=" +
        std::to_string(port));
    camera.StartCamera(320, 240, 30);
    camera.StartVideoSender();

    IZEV_VideoRender2 record;
    record.OnRender2.store(&OnRender2);
    std::unique_ptr<CZEV_VideoRenderThread> thread =
        ZEV_CreateVideoRenderThread(0, endpoint, speaker, &record);
    ASSERT_NE(thread, nullptr);
    thread->SetClear(false);
    ASSERT_TRUE(pipetest::WaitFor([] { return g_pictures.load() >= 30; }));

    // The offset is the speaker's end of play minus the channel's audio time (about 320 ms here),
    // kept within one period of it: read both a few times while the stream runs.
    const int64_t period = thread->GetRenderPeriod();
    // (A mix that found no samples of the channel reports no position.)
    // Ten readings 50 ms apart, with a generous bound rather than a number of tries: a loaded
    // machine's mix finds the channel's samples less often.
    int close = 0;
    int read = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read < 10 && std::chrono::steady_clock::now() < until) {
        uint64_t audio = 0;
        int64_t clock = 0;
        speaker->GetRenderPosition(0, audio, clock);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (audio == 0)
            continue;
        ++read;
        const int64_t expected = clock - static_cast<int64_t>(audio);
        const int64_t offset = thread->GetSyncOffset();
        EXPECT_GT(expected, 250);
        if (std::llabs(offset - expected) <= period + 30)
            ++close;
    }
    ASSERT_GE(read, 8);
    EXPECT_GE(close, read - 2);

    thread.reset();
    camera.StopVideoSender();
    microphone.StopAudioSender();
    speaker->StopRender();
    relay.Stop();
    endpoint->StopAll();
}
