// The audio device's streams over the in-memory sound system: every open step's failure, the
// format rules, the capture and render passes and the stops.
#include "AudioTestOwner.h"
#include "FakeAudioSystem.h"
#include "capture/CZEV_WinAudioDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

const std::wstring kMic = L"mic-a";
const std::wstring kMic2 = L"mic-b";
const std::wstring kSpeaker = L"speaker-a";

ZEV_WaveFormat Requested(uint32_t rate, uint16_t bits = 16)
{
    return ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, rate, bits);
}

ZEV_WaveFormat MonoS16(uint32_t rate)
{
    return ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, rate, 16);
}

struct Rig
{
    Rig()
    {
        system->AddEndpoint(ZEV_AudioFlow::Capture, kMic);
        system->AddEndpoint(ZEV_AudioFlow::Capture, kMic2);
        system->AddEndpoint(ZEV_AudioFlow::Render, kSpeaker);
    }
    std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
    AudioTestOwner owner;
    std::unique_ptr<CZEV_WinAudioDevice> device = std::make_unique<CZEV_WinAudioDevice>(&owner, 0, system);

    HRESULT Start(ZEV_AudioFlow flow, uint32_t rate = 8000, const std::wstring& id = {})
    {
        if (flow == ZEV_AudioFlow::Capture)
            return device->StartCapture(Requested(rate), id.empty() ? kMic : id, true);
        return device->StartRender(Requested(rate), id.empty() ? kSpeaker : id, true);
    }
    bool Running(ZEV_AudioFlow flow)
    {
        return flow == ZEV_AudioFlow::Capture ? device->IsCaptureRunning() : device->IsRenderRunning();
    }
    std::wstring Id(ZEV_AudioFlow flow)
    {
        return flow == ZEV_AudioFlow::Capture ? device->GetCaptureEndpointId() : device->GetRenderEndpointId();
    }
};

struct OpenFailure
{
    FakeStep step;
    ZEV_AudioFlow flow;
    const char* text; // nullptr: the start succeeds
    HRESULT result;
};

constexpr HRESULT kFail = FakeAudioSystem::kFailure;

const OpenFailure kOpenFailures[] = {
    {FakeStep::Connect, ZEV_AudioFlow::Capture, "No enumerator for audio endpoint devices.", kFail},
    {FakeStep::GetDevice, ZEV_AudioFlow::Capture, "Microphone Id was not found", kFail},
    {FakeStep::Activate, ZEV_AudioFlow::Capture, "Microphone Activate IAudioClient error", kFail},
    {FakeStep::GetMixFormat, ZEV_AudioFlow::Capture, "Microphone no mix format retrived", ZEV_E_FAIL},
    {FakeStep::IsFormatSupported, ZEV_AudioFlow::Capture, "Microphone unsupported input engine format", ZEV_E_FAIL},
    {FakeStep::GetSharedModeEnginePeriod, ZEV_AudioFlow::Capture, "Microphone client get shared mode period failed",
     kFail},
    {FakeStep::Initialize, ZEV_AudioFlow::Capture, "Microphone client Initialize failed", kFail},
    {FakeStep::GetSessionControl, ZEV_AudioFlow::Capture, "Microphone GetService IAudioSessionControl error", kFail},
    {FakeStep::RegisterSessionNotification, ZEV_AudioFlow::Capture, "Microphone RegisterAudioSessionNotification error",
     kFail},
    {FakeStep::GetBufferSize, ZEV_AudioFlow::Capture, "Microphone client GetBufferSize failed", kFail},
    {FakeStep::SetEventHandle, ZEV_AudioFlow::Capture, "Microphone client SetEventHandle failed", kFail},
    {FakeStep::GetService, ZEV_AudioFlow::Capture, "Microphone client GetService failed", kFail},
    {FakeStep::Connect, ZEV_AudioFlow::Render, "No enumerator for audio endpoint devices.", kFail},
    {FakeStep::GetDevice, ZEV_AudioFlow::Render, "Speaker Id was not found", kFail},
    {FakeStep::Activate, ZEV_AudioFlow::Render, "Speaker Activate error", kFail},
    {FakeStep::GetMixFormat, ZEV_AudioFlow::Render, "Speaker no mix format retrived", ZEV_E_FAIL},
    {FakeStep::IsFormatSupported, ZEV_AudioFlow::Render, "Speaker unsupported output engine format", ZEV_E_FAIL},
    // The render open has no engine-period step.
    {FakeStep::GetSharedModeEnginePeriod, ZEV_AudioFlow::Render, nullptr, ZEV_S_OK},
    {FakeStep::Initialize, ZEV_AudioFlow::Render, "Speaker client Initialize failed", kFail},
    {FakeStep::GetSessionControl, ZEV_AudioFlow::Render, "Speaker GetService IAudioSessionControl error", kFail},
    {FakeStep::RegisterSessionNotification, ZEV_AudioFlow::Render, "Speaker RegisterAudioSessionNotification error",
     kFail},
    {FakeStep::GetBufferSize, ZEV_AudioFlow::Render, "Speaker client GetBufferSize failed", kFail},
    {FakeStep::SetEventHandle, ZEV_AudioFlow::Render, "Speaker client SetEventHandle failed", kFail},
    {FakeStep::GetService, ZEV_AudioFlow::Render, "Speaker client GetService failed", kFail},
};

TEST(AudioDeviceOpen, EachFailingStepReportsItsTextAndLeavesTheDirectionClosed)
{
    for (const OpenFailure& row : kOpenFailures) {
        SCOPED_TRACE(std::string(row.text ? row.text : "render engine period") + " / " +
                     (row.flow == ZEV_AudioFlow::Capture ? "capture" : "render"));
        Rig rig;
        rig.system->FailAt(row.step);
        EXPECT_EQ(rig.Start(row.flow), row.result);
        if (!row.text) {
            EXPECT_TRUE(rig.Running(row.flow));
            EXPECT_EQ(rig.device->GetLastError(), "");
            continue;
        }
        EXPECT_EQ(rig.device->GetLastError(), row.text);
        EXPECT_FALSE(rig.Running(row.flow));
        EXPECT_EQ(rig.Id(row.flow), L"");
        // A failed open kept nothing: the registration it made is taken back, and the next start
        // opens afresh.
        if (auto client = rig.system->LastClient(row.flow)) {
            EXPECT_EQ(client->registrations.load(), client->unregistrations.load());
        }
        rig.system->FailAt(FakeStep::None);
        const int clientsBefore = rig.system->clients;
        EXPECT_EQ(rig.Start(row.flow), ZEV_S_OK);
        EXPECT_TRUE(rig.Running(row.flow));
        EXPECT_EQ(rig.system->clients, clientsBefore + 1);
    }
}

TEST(AudioDeviceOpen, UnlistedOrEmptyEndpointsFailWithoutNewText)
{
    Rig rig;
    rig.system->FailAt(FakeStep::GetMixFormat);
    ASSERT_LT(rig.Start(ZEV_AudioFlow::Capture), 0);
    const std::string before = rig.device->GetLastError();
    rig.system->FailAt(FakeStep::None);

    // No list entry has that name (nothing has been listed), and an empty id is no endpoint.
    EXPECT_EQ(rig.device->StartCapture(Requested(8000), L"Built-in Microphone", false), ZEV_E_FAIL);
    EXPECT_EQ(rig.device->StartCapture(Requested(8000), L"", true), ZEV_E_FAIL);
    EXPECT_EQ(rig.device->StartRender(Requested(8000), L"", false), ZEV_E_FAIL);
    EXPECT_EQ(rig.device->GetLastError(), before);
    EXPECT_FALSE(rig.device->IsCaptureRunning());
    // An endpoint the system does not know fails at the device look-up.
    EXPECT_LT(rig.device->StartCapture(Requested(8000), L"nowhere", true), 0);
    EXPECT_EQ(rig.device->GetLastError(), "Microphone Id was not found");
}

TEST(AudioDeviceOpen, FormatRules)
{
    struct Case
    {
        const char* what;
        ZEV_WaveFormat engine;
        ZEV_WaveFormat requested;
        const char* captureText;
        const char* renderText;
    };
    const Case cases[] = {
        {"24-bit engine", ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 2, 48000, 24), Requested(8000),
         "Microphone unsupported audio format(bits per sample)", "Speaker unsupported audio format(bits per sample)"},
        {"24-bit request", ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 2, 48000, 16), Requested(8000, 24),
         "Microphone unsupported audio format(bits per sample)", "Speaker unsupported audio format(bits per sample)"},
        {"another wave format", ZEV_MakeWaveFormat(2, 2, 48000, 16), Requested(8000),
         "Microphone unsupported wave format", "Speaker unsupported wave format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (ZEV_AudioFlow flow : {ZEV_AudioFlow::Capture, ZEV_AudioFlow::Render}) {
            Rig rig;
            rig.system->SetMixFormat(flow, c.engine);
            const HRESULT result = flow == ZEV_AudioFlow::Capture
                                       ? rig.device->StartCapture(c.requested, kMic, true)
                                       : rig.device->StartRender(c.requested, kSpeaker, true);
            EXPECT_EQ(result, ZEV_E_FAIL);
            EXPECT_EQ(rig.device->GetLastError(), flow == ZEV_AudioFlow::Capture ? c.captureText : c.renderText);
            EXPECT_FALSE(rig.Running(flow));
        }
    }

    // The closest match replaces a mix format the engine would not take as it is; 32-bit float
    // and extensible engines are taken.
    Rig rig;
    const ZEV_WaveFormat closest = ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_EXTENSIBLE, 2, 44100, 32);
    rig.system->SetFormatAnswer(ZEV_S_FALSE, closest);
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 32000), ZEV_S_OK);
    EXPECT_EQ(rig.device->GetCaptureEngineFormat(), closest);
    EXPECT_EQ(rig.system->LastClient(ZEV_AudioFlow::Capture)->initFormat, closest);
    EXPECT_EQ(rig.system->LastClient(ZEV_AudioFlow::Capture)->initFlags, ZEV_AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
    EXPECT_EQ(rig.system->LastClient(ZEV_AudioFlow::Capture)->initDuration, 100000);
    EXPECT_EQ(rig.device->GetCaptureRequestedFormat(), Requested(32000));
    EXPECT_EQ(rig.device->GetCaptureRequestedSampleType(), 1);

    // A rate the converters refuse fails without a text of its own.
    Rig zero;
    EXPECT_EQ(zero.Start(ZEV_AudioFlow::Render, 0), ZEV_E_FAIL);
    EXPECT_EQ(zero.device->GetLastError(), "");
    EXPECT_FALSE(zero.device->IsRenderRunning());
}

TEST(AudioDeviceCapture, SilentPacketsReachTheOwnerAsZeros)
{
    Rig rig;
    rig.system->SetMixFormat(ZEV_AudioFlow::Capture, MonoS16(48000));
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 48000), ZEV_S_OK);
    auto client = rig.system->LastClient(ZEV_AudioFlow::Capture);
    std::vector<int16_t> loud(480, 12000);
    client->PushPacket(loud.data(), 480, true);
    ASSERT_TRUE(rig.owner.WaitFor([&] { return rig.owner.captured.size() >= 480; }));
    client->PushPacket(loud.data(), 480, false);
    ASSERT_TRUE(rig.owner.WaitFor([&] { return rig.owner.captured.size() >= 960; }));
    rig.device->StopCapture();
    const auto& got = rig.owner.captured;
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 480, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::any_of(got.begin() + 480, got.begin() + 960, [](int16_t v) { return v != 0; }));
}

TEST(AudioDeviceCapture, FloatStereoEngineGivesTheOwner80FramesPerBlockAt8000Hz)
{
    Rig rig; // the fake's engines are 44.1 kHz float stereo
    rig.system->SetBufferFrames(441);
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 8000), ZEV_S_OK);
    EXPECT_EQ(rig.device->GetCaptureEngineFormat(), ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    auto client = rig.system->LastClient(ZEV_AudioFlow::Capture);
    std::vector<float> packet(441 * 2);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = 0.25f * std::sin(static_cast<float>(i / 2) * 0.05f);
    // One packet per wake-up: the next is pushed only once the stream has found the queue empty
    // again, so two packets never fall into one wake-up's reading.
    for (int i = 0; i < 12; ++i) {
        const int before = client->emptyPolls;
        client->PushPacket(packet.data(), 441);
        ASSERT_TRUE(client->WaitFor([&] { return client->emptyPolls > before; }, 30000)) << i;
    }
    ASSERT_TRUE(rig.owner.WaitFor([&] { return rig.owner.captureCounts.size() >= 10; }));
    rig.device->StopCapture();
    const auto counts = rig.owner.captureCounts;
    // The first block may come short while the converters fill; every later one is 80 frames.
    for (size_t i = 1; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], 80u) << "block " << i;
}

TEST(AudioDeviceCapture, AtMostEightBlocksPassPerWakeUp)
{
    Rig rig;
    rig.system->SetMixFormat(ZEV_AudioFlow::Capture, MonoS16(48000));
    rig.system->SetBufferFrames(4800); // room for everything at once on the owner's side
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 48000), ZEV_S_OK);
    auto client = rig.system->LastClient(ZEV_AudioFlow::Capture);
    std::vector<int16_t> packet(12 * 480, 1000);
    client->PushPacket(packet.data(), static_cast<uint32_t>(packet.size()));
    ASSERT_TRUE(rig.owner.WaitFor([&] { return rig.owner.captureCounts.size() >= 1; }));
    EXPECT_EQ(rig.owner.Locked([&] { return rig.owner.captureCounts[0]; }), 8u * 480u);
    // The rest waits in the converter for the next wake-up.
    client->Wake();
    ASSERT_TRUE(rig.owner.WaitFor([&] { return rig.owner.captureCounts.size() >= 2; }));
    EXPECT_EQ(rig.owner.Locked([&] { return rig.owner.captureCounts[1]; }), 4u * 480u);
}

TEST(AudioDeviceCapture, PacketTheConverterCannotTakeIsDroppedAndTheStreamGoesOn)
{
    Rig rig;
    rig.system->SetMixFormat(ZEV_AudioFlow::Capture, MonoS16(48000));
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 48000), ZEV_S_OK);
    auto client = rig.system->LastClient(ZEV_AudioFlow::Capture);
    // Far more than the converter holds (four times 160 ms), silent and not.
    std::vector<int16_t> huge(48000, 3000);
    client->PushPacket(huge.data(), 48000, false);
    client->PushPacket(huge.data(), 48000, true);
    std::vector<int16_t> block(480, 3000);
    client->PushPacket(block.data(), 480);
    client->PushPacket(block.data(), 480);
    ASSERT_TRUE(rig.owner.WaitFor([&] { return !rig.owner.captured.empty(); }));
    rig.device->StopCapture();
    // Nothing of the dropped packet came through; what did is at most the later blocks and what
    // the converter held when the dropped packet came.
    EXPECT_LE(rig.owner.captured.size(), 3u * 7680u * 4u);
}

TEST(AudioDeviceRender, FloatStereoEngineAsksTheOwnerFor80FramesPer10Ms)
{
    Rig rig;
    rig.system->SetBufferFrames(441);
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Render, 8000), ZEV_S_OK);
    auto client = rig.system->LastClient(ZEV_AudioFlow::Render);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(client->WaitFor([&] { return client->Padding() == 441; }, 30000)) << i;
        client->Play(441);
    }
    ASSERT_TRUE(client->WaitFor([&] { return client->RenderedFrames() >= 20 * 441; }, 30000));
    rig.device->StopRender();
    for (uint32_t ask : rig.owner.renderAsks)
        EXPECT_EQ(ask, 80u);
    for (uint32_t request : client->renderRequests)
        EXPECT_EQ(request, 441u);

    // Every frame released is the owner's tone or silence, never what the buffer held before.
    const std::vector<uint8_t> rendered = client->Rendered();
    const size_t frames = rendered.size() / 8;
    size_t stale = 0;
    size_t sounding = 0;
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* frame = rendered.data() + f * 8;
        stale += std::all_of(frame, frame + 8, [](uint8_t b) { return b == 0xA5; });
        float left = 0;
        float right = 0;
        std::memcpy(&left, frame, 4);
        std::memcpy(&right, frame + 4, 4);
        sounding += std::fabs(left) > 0.05f;
        EXPECT_FLOAT_EQ(left, right);
    }
    EXPECT_EQ(stale, 0u);
    EXPECT_GT(sounding, frames / 4);
}

TEST(AudioDeviceRender, OwnerWithoutAudioGetsNothingWritten)
{
    Rig rig;
    rig.owner.renderAnswer = false;
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Render, 32000), ZEV_S_OK);
    auto client = rig.system->LastClient(ZEV_AudioFlow::Render);
    for (int i = 0; i < 5; ++i) {
        const size_t asked = rig.owner.Locked([&] { return rig.owner.renderAsks.size(); });
        client->Play(480);
        ASSERT_TRUE(rig.owner.WaitFor([&] { return rig.owner.renderAsks.size() > asked; }));
    }
    rig.device->StopRender();
    EXPECT_TRUE(client->renderRequests.empty());
    EXPECT_EQ(client->RenderedFrames(), 0u);
}

TEST(AudioDeviceStop, StoppingTwiceIsHarmless)
{
    Rig rig;
    rig.device->StopCapture(); // never started
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture), ZEV_S_OK);
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Render), ZEV_S_OK);
    auto capture = rig.system->LastClient(ZEV_AudioFlow::Capture);
    auto render = rig.system->LastClient(ZEV_AudioFlow::Render);
    for (int i = 0; i < 2; ++i) {
        rig.device->StopCapture();
        rig.device->StopRender();
    }
    for (const auto& client : {capture, render}) {
        EXPECT_EQ(client->stops.load(), 1);
        EXPECT_EQ(client->resets.load(), 1);
        EXPECT_EQ(client->unregistrations.load(), 1);
    }
    EXPECT_FALSE(rig.device->IsCaptureRunning());
    EXPECT_EQ(rig.device->GetCaptureEndpointId(), L"");
    EXPECT_EQ(rig.device->GetCaptureRequestedFormat(), ZEV_WaveFormat{});
}

TEST(AudioDeviceStart, StartingElsewhereClosesFirstAndAFailedOpenLeavesItClosed)
{
    Rig rig;
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 8000, kMic), ZEV_S_OK);
    std::shared_ptr<FakeAudioClient> first = rig.system->LastClient(ZEV_AudioFlow::Capture);
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 8000, kMic2), ZEV_S_OK);
    EXPECT_EQ(rig.device->GetCaptureEndpointId(), kMic2);
    EXPECT_EQ(rig.device->GetCaptureEndpointName(), kMic2); // not listed: the id names it
    // The old stream was stopped, reset and released before the new one opened.
    EXPECT_EQ(first->stops.load(), 1);
    EXPECT_EQ(first->resets.load(), 1);
    EXPECT_EQ(first->unregistrations.load(), 1);
    EXPECT_EQ(first.use_count(), 1);
    std::shared_ptr<FakeAudioClient> second = rig.system->LastClient(ZEV_AudioFlow::Capture);

    rig.system->FailAt(FakeStep::Initialize);
    EXPECT_EQ(rig.Start(ZEV_AudioFlow::Capture, 8000, kMic), FakeAudioSystem::kFailure);
    EXPECT_FALSE(rig.device->IsCaptureRunning());
    EXPECT_EQ(rig.device->GetCaptureEndpointId(), L"");
    EXPECT_EQ(second->stops.load(), 1);
    EXPECT_EQ(second->resets.load(), 1);
    // The name of the endpoint started last stays after the close.
    EXPECT_EQ(rig.device->GetCaptureEndpointName(), kMic2);
}

TEST(AudioDeviceStart, ThreadThatEndsEarlyLeavesTheRunningFlagSet)
{
    Rig rig;
    rig.system->FailAt(FakeStep::Start);
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture), ZEV_S_OK);
    EXPECT_TRUE(rig.device->IsCaptureRunning());
    rig.system->FailAt(FakeStep::None);
    // The next start handles it as running: stopped, closed and opened again.
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 8000, kMic2), ZEV_S_OK);
    EXPECT_EQ(rig.device->GetCaptureEndpointId(), kMic2);
    rig.device->StopCapture();
    EXPECT_FALSE(rig.device->IsCaptureRunning());
}

TEST(AudioDeviceStop, ThreadHeldPastTheWaitKeepsItsStreamAndTheNextStartWorks)
{
    Rig rig;
    rig.system->SetMixFormat(ZEV_AudioFlow::Capture, MonoS16(48000));
    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 48000), ZEV_S_OK);
    auto first = rig.system->LastClient(ZEV_AudioFlow::Capture);
    rig.owner.Locked([&] { return rig.owner.holdCapture = true; });
    std::vector<int16_t> block(480, 2000);
    first->PushPacket(block.data(), 480);
    ASSERT_TRUE(rig.owner.WaitFor([&] { return rig.owner.holding; }));

    const auto before = std::chrono::steady_clock::now();
    rig.device->StopCapture();
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(CZEV_WinAudioDevice::kThreadEndWaitMs));
    EXPECT_FALSE(rig.device->IsCaptureRunning());
    // Not stopped nor reset under the thread that still runs.
    EXPECT_EQ(first->stops.load(), 0);
    EXPECT_EQ(first->resets.load(), 0);
    // Packets for the old stream are still taken from its client while it runs on.
    first->PushPacket(block.data(), 480);

    ASSERT_EQ(rig.Start(ZEV_AudioFlow::Capture, 48000), ZEV_S_OK);
    auto second = rig.system->LastClient(ZEV_AudioFlow::Capture);
    ASSERT_NE(first, second);
    rig.owner.Release();
    const size_t blocks = rig.owner.Locked([&] { return rig.owner.captureCounts.size(); });
    second->PushPacket(block.data(), 480);
    ASSERT_TRUE(rig.owner.WaitFor([&] { return rig.owner.captureCounts.size() > blocks; }));
    rig.device->StopCapture();
    EXPECT_EQ(second->stops.load(), 1);
    rig.device.reset(); // waits for the old thread; its client goes with it
    EXPECT_EQ(first.use_count(), 1);
}

} // namespace
