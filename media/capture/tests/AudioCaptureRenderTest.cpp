// The audio front end over the in-memory sound system and a real endpoint: the level, the starts
// and their reports, and the speaker's blocks and play positions.
#include "AudioTestOwner.h"
#include "FakeAudioSystem.h"
#include "capture/CZEV_AudioCaptureRender.h"
#include "core/Clock.h"
#include "core/Message.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct FrontRig
{
    explicit FrontRig(const char* codec = "audio_codec_idx=3")
    {
        endpoint->SetProperty(codec);
        system->AddEndpoint(ZEV_AudioFlow::Capture, L"mic-id", L"Mic");
        system->AddEndpoint(ZEV_AudioFlow::Render, L"speaker-id", L"Speaker");
        system->SetDefault(ZEV_AudioFlow::Capture, L"mic-id");
        system->SetDefault(ZEV_AudioFlow::Render, L"speaker-id");
        system->SetMixFormat(ZEV_AudioFlow::Capture, ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, 48000, 16));
    }
    std::vector<std::string> Errors()
    {
        std::vector<std::string> texts;
        std::string text;
        while (endpoint->Messages().GetError(text))
            texts.push_back(text);
        return texts;
    }
    std::vector<std::string> Logs()
    {
        std::vector<std::string> texts;
        std::string text;
        while (endpoint->Messages().GetLog(text))
            texts.push_back(text);
        return texts;
    }
    std::shared_ptr<CZEV_TLEndPoint> endpoint = std::make_shared<CZEV_TLEndPoint>();
    std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
    std::shared_ptr<CZEV_AudioCaptureRender> front = std::make_shared<CZEV_AudioCaptureRender>(endpoint, system);
    std::array<std::string, 10> table;
};

TEST(AudioFrontEnd, MicrophoneLevel)
{
    struct Case
    {
        int16_t value;
        uint32_t level;
    };
    const Case cases[] = {{16384, 84}, {3277, 50}, {-32768, 100}, {32767, 99}, {0, 0}, {100, 0}, {-16384, 84}};
    FrontRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::vector<int16_t> block(480, c.value);
        EXPECT_EQ(CZEV_AudioCaptureRender::Level(block.data(), 480), c.level);
        rig.front->microphoneLevel = 77;
        rig.front->OnCapture(block.data(), 480);
        EXPECT_EQ(rig.front->microphoneLevel.load(), c.level);
    }
    // A block without samples.
    rig.front->microphoneLevel = 77;
    rig.front->OnCapture(nullptr, 0);
    EXPECT_EQ(rig.front->microphoneLevel.load(), 0u);
}

TEST(AudioFrontEnd, StartsOpenTheCodecRateAndReport)
{
    FrontRig rig;
    ASSERT_EQ(rig.front->GetCaptureDeviceCount(rig.table.data()), 1u);
    EXPECT_EQ(rig.table[0], "Mic");
    ASSERT_EQ(rig.front->GetRenderDeviceCount(rig.table.data()), 1u);
    EXPECT_EQ(rig.table[0], "Speaker");

    ASSERT_TRUE(rig.front->StartCapture("Mic"));
    EXPECT_TRUE(rig.front->captureStarted);
    EXPECT_EQ(rig.front->GetDevice().GetCaptureRequestedFormat(),
              ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, 32000, 16));
    EXPECT_EQ(rig.front->GetCaptureDeviceName(), "Mic");
    const std::vector<std::string> logs = rig.Logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Using audio capture feature"), logs.end());
    // A second start does not reach the device.
    const int clients = rig.system->clients;
    EXPECT_TRUE(rig.front->StartCapture("Mic"));
    EXPECT_EQ(rig.system->clients, clients);
    EXPECT_TRUE(rig.front->StopCapture());
    EXPECT_TRUE(rig.front->StopCapture());
    EXPECT_FALSE(rig.front->captureStarted);

    // An unlisted name fails with the device's text, none yet (and an empty text is not queued).
    EXPECT_FALSE(rig.front->StartRender("Headphones"));
    EXPECT_FALSE(rig.front->renderStarted);
    EXPECT_EQ(rig.front->GetLastError(), "");
    EXPECT_TRUE(rig.Errors().empty());

    // A failing open: its text is kept and posted.
    rig.system->FailAt(FakeStep::Initialize);
    EXPECT_FALSE(rig.front->StartRender("Speaker"));
    EXPECT_EQ(rig.front->GetLastError(), "Speaker client Initialize failed");
    EXPECT_EQ(rig.Errors(), (std::vector<std::string>{"ERROR : Speaker client Initialize failed"}));
}

TEST(AudioFrontEnd, CodecIndexWithoutARateFailsWithTheDevicesText)
{
    FrontRig rig("audio_codec_idx=7");
    rig.front->GetCaptureDeviceCount(rig.table.data());
    // The device's text of an earlier failure is what a start at rate 0 reports.
    rig.system->FailAt(FakeStep::GetMixFormat);
    rig.front->GetDevice().StartCapture(ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, 8000, 16), L"mic-id", true);
    rig.system->FailAt(FakeStep::None);
    rig.Errors();
    EXPECT_FALSE(rig.front->StartCapture("Mic"));
    EXPECT_EQ(rig.front->GetLastError(), "Microphone no mix format retrived");
    EXPECT_EQ(rig.Errors(), (std::vector<std::string>{"ERROR : Microphone no mix format retrived"}));
    // The speaker gets nothing and its end time stays.
    std::vector<int16_t> buffer(80, 5);
    EXPECT_FALSE(rig.front->OnRender(buffer.data(), 80));
    uint64_t position = 1;
    int64_t end = 1;
    rig.front->GetRenderPosition(0, position, end);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(end, 0);
}

TEST(AudioFrontEnd, SpeakerBlocksAndPlayPositions)
{
    FrontRig rig;
    std::vector<int16_t> buffer(320, 7);
    rig.front->SetRenderMute(true);
    const int64_t before = zev::MonotonicMs();
    EXPECT_FALSE(rig.front->OnRender(buffer.data(), 320));
    uint64_t position = 1;
    int64_t end = 0;
    rig.front->GetRenderPosition(0, position, end);
    // 320 frames at 32 kHz end 10 ms from now.
    EXPECT_GE(end, before + 10);
    EXPECT_EQ(position, 0u);
    const int64_t first = end;
    // The next render is measured from a later clock reading than the first one's (its end less
    // the block's 10 ms).
    ASSERT_TRUE(WaitUntilTrue([&] { return zev::MonotonicMs() > first - 10; }));
    EXPECT_FALSE(rig.front->OnRender(buffer.data(), 320));
    rig.front->GetRenderPosition(0, position, end);
    EXPECT_GT(end, first);

    // Unmuted with nothing received: the mix fills nothing; every channel is at 0, and so is one
    // outside the 20 positions.
    rig.front->SetRenderMute(false);
    EXPECT_FALSE(rig.front->OnRender(buffer.data(), 320));
    for (int32_t channel : {0, 19, 20, -1, 1000}) {
        position = 1;
        rig.front->GetRenderPosition(channel, position, end);
        EXPECT_EQ(position, 0u) << channel;
        EXPECT_GT(end, 0) << channel;
    }
}

} // namespace
