// The audio device's endpoint lists, volumes and restarts on a private sound server, with
// endpoints added, removed and made default through pactl.
#include "AudioTestOwner.h"
#include "PulseServer.h"
#include "capture/CZEV_PulseAudioSystem.h"
#include "capture/CZEV_WinAudioDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Mono 16-bit PCM. At the default 8000 Hz, the 800 samples that the tests wait for are 100 ms of
// sound.
ZEV_WaveFormat Requested(uint32_t rate = 8000)
{
    return ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, rate, 16);
}

// For conditions asked of the device, such as its endpoint id or pending restarts; counts of
// captured samples are waited for through the owner instead.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    return WaitUntilTrue(done, timeoutMs);
}

class PulseEndpoints : public ::testing::Test
{
protected:
    // A fatal failure here skips the test body, so no test runs against a server that did not come
    // up.
    void SetUp() override { ASSERT_TRUE(server.Ready()) << server.Error(); }

    // Returns the module index, negative on failure. The description sits in single quotes inside
    // double quotes so that its spaces survive the server's argument parsing: "Headset Microphone"
    // becomes source_properties="device.description='Headset Microphone'".
    int LoadSource(const std::string& name, const std::string& description = {})
    {
        std::string arguments = "source_name=" + name + " rate=48000 frequency=600";
        if (!description.empty())
            arguments += " source_properties=\"device.description='" + description + "'\"";
        return server.LoadModule("module-sine-source", arguments);
    }

    // Takes the count under the owner's lock, because the capture may still be appending.
    size_t Captured(AudioTestOwner& owner)
    {
        return owner.Locked([&] { return owner.captured.size(); });
    }

    // The order of these members matters. The system is built from the server's address, and the
    // device keeps a raw pointer to the owner; destruction runs in reverse, so the device goes
    // first, while owner, system and server still exist.
    PulseServer server;
    std::shared_ptr<CZEV_PulseAudioSystem> system = std::make_shared<CZEV_PulseAudioSystem>(server.Address());
    AudioTestOwner owner;
    std::unique_ptr<CZEV_WinAudioDevice> device = std::make_unique<CZEV_WinAudioDevice>(&owner, 0, system);
};

TEST_F(PulseEndpoints, ListsDescriptionsWithTheDefaultFirstAndNoMonitors)
{
    ASSERT_GE(LoadSource("headset1", "Headset Microphone"), 0);
    ASSERT_GE(LoadSource("headset2", "Headset Microphone"), 0);
    // A null sink brings a monitor source with it, which the microphone list below must leave out.
    ASSERT_GE(server.LoadModule("module-null-sink", "sink_name=other sink_properties=\"device.description='Other Speaker'\""), 0);
    ASSERT_EQ(server.Pactl({"set-default-source", "headset2"}), 0);
    ASSERT_EQ(server.Pactl({"set-default-sink", "speaker"}), 0);

    const std::wstring mic = device->GetDeviceFriendlyName(L"mic");
    ASSERT_FALSE(mic.empty());
    std::array<std::string, 10> table;
    // Filled beforehand so that the empty table[3] below proves that the enumeration clears slots
    // past the last endpoint.
    table.fill("stale");
    ASSERT_EQ(device->EnumerateDevices(true, table.data()), ZEV_S_OK);
    std::vector<std::pair<std::wstring, std::wstring>> listed;
    for (const auto& entry : device->GetDeviceList(true))
        listed.push_back({entry.displayName, entry.id});
    // Equal descriptions are numbered in load order, not list order: headset2, loaded second,
    // keeps its "(2)" although being the default puts it first.
    const std::vector<std::pair<std::wstring, std::wstring>> expected{
        {L"Headset Microphone(2)", L"headset2"}, {mic, L"mic"}, {L"Headset Microphone", L"headset1"}};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(table[0], "Headset Microphone(2)");
    EXPECT_EQ(table[1], ZEV_WideToUtf8(mic));
    EXPECT_EQ(table[2], "Headset Microphone");
    EXPECT_EQ(table[3], "");
    EXPECT_EQ(device->GetDefaultDeviceId(true), L"headset2");

    ASSERT_EQ(device->EnumerateDevices(false, table.data()), ZEV_S_OK);
    ASSERT_EQ(device->GetDeviceCount(false), 2u);
    EXPECT_EQ(device->GetDeviceList(false)[0].id, L"speaker");
    EXPECT_EQ(table[1], "Other Speaker");
    EXPECT_EQ(device->GetDeviceFriendlyName(L"nothing"), L"");
    EXPECT_EQ(device->GetLastError(), "Device Id was not found");

    // A start by the listed name opens that source.
    ASSERT_EQ(device->StartCapture(Requested(), L"Headset Microphone", false), ZEV_S_OK) << device->GetLastError();
    // The plain name matches headset1 only, since headset2 is listed with its suffix.
    EXPECT_EQ(device->GetCaptureEndpointId(), L"headset1");
}

TEST_F(PulseEndpoints, VolumesReachTheSourceTheSinkAndTheStreams)
{
    ASSERT_EQ(server.Pactl({"set-sink-volume", "speaker", "100%"}), 0);
    device->EnumerateDevices(true, std::array<std::string, 10>{}.data());
    device->EnumerateDevices(false, std::array<std::string, 10>{}.data());
    // -1 stands for no running stream, even though the endpoints themselves exist and have
    // volumes.
    EXPECT_FLOAT_EQ(device->GetCaptureVolume(), -1.0f);
    EXPECT_FLOAT_EQ(device->GetSpeakerVolume(), -1.0f);
    ASSERT_EQ(device->StartCapture(Requested(), L"mic", true), ZEV_S_OK) << device->GetLastError();
    ASSERT_EQ(device->StartRender(Requested(), L"speaker", true), ZEV_S_OK) << device->GetLastError();

    // The capture setter writes this stream's level, the getter reads the source's.
    device->SetCaptureVolume(0.5f);
    EXPECT_EQ(server.Percent({"list", "source-outputs"}), 50);
    EXPECT_NEAR(device->GetCaptureVolume(), 1.0f, 0.01f);
    device->SetCaptureVolume(1.5f);
    // Above the range the stream's level is clamped to 100%, unlike the speaker setter below,
    // which ignores such a value.
    EXPECT_EQ(server.Percent({"list", "source-outputs"}), 100);

    device->SetSpeakerVolume(0.25f);
    EXPECT_EQ(server.Percent({"get-sink-volume", "speaker"}), 25);
    EXPECT_NEAR(device->GetSpeakerVolume(), 0.25f, 0.01f);
    device->SetSpeakerVolume(1.5f); // outside the endpoint's range: nothing changes
    EXPECT_EQ(server.Percent({"get-sink-volume", "speaker"}), 25);

    // Still full although the sink is at 25%: the render volume belongs to the stream, not to the
    // endpoint.
    EXPECT_NEAR(device->GetRenderVolume(), 1.0f, 0.01f);
    device->SetRenderVolume(0.5f);
    EXPECT_NEAR(device->GetRenderVolume(), 0.5f, 0.01f);
    EXPECT_EQ(server.Percent({"list", "sink-inputs"}), 50);

    device->StopCapture();
    device->StopRender();
    EXPECT_FLOAT_EQ(device->GetCaptureVolume(), -1.0f);
    EXPECT_FLOAT_EQ(device->GetRenderVolume(), -1.0f);
    EXPECT_FLOAT_EQ(device->GetSpeakerVolume(), -1.0f);
}

TEST_F(PulseEndpoints, NewSourceMadeDefaultTakesOverTheRunningCapture)
{
    ASSERT_EQ(device->StartCapture(Requested(), L"mic", true), ZEV_S_OK) << device->GetLastError();
    ASSERT_TRUE(owner.WaitFor([&] { return owner.captured.size() >= 800; }));
    ASSERT_GE(LoadSource("plugged", "Plugged Headset"), 0);
    ASSERT_EQ(server.Pactl({"set-default-source", "plugged"}), 0);
    ASSERT_TRUE(WaitFor([&] { return device->GetCaptureEndpointId() == L"plugged"; }));
    EXPECT_EQ(device->GetCaptureEndpointName(), L"Plugged Headset");
    // The captured samples accumulate across restarts, so the count is taken after the switch; 800
    // more show that the new stream delivers.
    const size_t had = Captured(owner);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.captured.size() >= had + 800; }));
    // A default change to an endpoint that was there before moves nothing.
    ASSERT_EQ(server.Pactl({"set-default-source", "mic"}), 0);
    // Both sources are known by now, so neither of these changes may schedule a restart.
    ASSERT_EQ(server.Pactl({"set-default-source", "plugged"}), 0);
    ASSERT_EQ(server.Pactl({"set-default-source", "mic"}), 0);
    // The server answers a query after the events it sent before: once it has, those were seen.
    EXPECT_EQ(device->GetDefaultDeviceId(true), L"mic");
    EXPECT_EQ(device->PendingRestarts(), 0u);
    EXPECT_EQ(device->GetCaptureEndpointId(), L"plugged");
}

TEST_F(PulseEndpoints, UnloadedSourceRestartsOnTheDefaultASecondLater)
{
    const int module = LoadSource("gone");
    ASSERT_GE(module, 0);
    // Pins the default, so that the restart has a known target whatever the server chose when the
    // source was loaded.
    ASSERT_EQ(server.Pactl({"set-default-source", "mic"}), 0);
    ASSERT_EQ(device->StartCapture(Requested(), L"gone", true), ZEV_S_OK) << device->GetLastError();
    ASSERT_TRUE(owner.WaitFor([&] { return owner.captured.size() >= 800; }));
    // Taken before the unload, so the measured time covers the whole delay; a slow machine can
    // only lengthen it and cannot break the lower bound.
    const auto before = Clock::now();
    ASSERT_TRUE(server.UnloadModule(module));
    ASSERT_TRUE(WaitFor([&] { return device->GetCaptureEndpointId() == L"mic"; }));
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(1000));
    const size_t had = Captured(owner);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.captured.size() >= had + 800; }));
}

TEST_F(PulseEndpoints, UnloadedSourceStaysDeadWithoutAnotherMicrophone)
{
    const int module = LoadSource("gone");
    // The trailing space ends the name, so that a source whose name merely begins with "mic" does
    // not match.
    const int mic = server.ModuleIndexOf("source_name=mic ");
    ASSERT_GE(module, 0);
    ASSERT_GE(mic, 0);
    ASSERT_EQ(device->StartCapture(Requested(), L"gone", true), ZEV_S_OK) << device->GetLastError();
    // The idle microphone goes first. In the other order the restart could still find it during
    // its one-second wait.
    ASSERT_TRUE(server.UnloadModule(mic));
    ASSERT_TRUE(server.UnloadModule(module));
    // Waiting for the restart to appear comes first; a count of zero alone would also hold before
    // the loss was noticed.
    ASSERT_TRUE(WaitFor([&] { return device->PendingRestarts() > 0; }));
    ASSERT_TRUE(WaitFor([&] { return device->PendingRestarts() == 0; }));
    // The restart that found no endpoint leaves the old id in place.
    EXPECT_EQ(device->GetCaptureEndpointId(), L"gone");
    // The speaker's monitor is still a source on the server, but it is not offered as a default
    // microphone.
    EXPECT_EQ(device->GetDefaultDeviceId(true), L"");
    std::array<std::string, 10> table;
    // An empty list is a success, not an error.
    EXPECT_EQ(device->EnumerateDevices(true, table.data()), ZEV_S_OK);
    EXPECT_EQ(device->GetDeviceCount(true), 0u);
    device->StopCapture();
    EXPECT_FALSE(device->IsCaptureRunning());
}

TEST_F(PulseEndpoints, DeviceDestroyedDuringAPendingRestart)
{
    const int module = LoadSource("gone");
    ASSERT_EQ(device->StartCapture(Requested(), L"gone", true), ZEV_S_OK) << device->GetLastError();
    ASSERT_TRUE(server.UnloadModule(module));
    // Makes sure that the destruction below falls inside the restart's wait.
    ASSERT_TRUE(WaitFor([&] { return device->PendingRestarts() > 0; }));
    const auto before = Clock::now();
    device.reset();
    // Less than the restart's one-second delay, so the destructor must cut the wait short rather
    // than sit it out.
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));
    // Nothing of ours is left on the server.
    std::string outputs;
    ASSERT_EQ(server.Pactl({"list", "short", "source-outputs"}, &outputs), 0);
    EXPECT_EQ(outputs, "");
}

} // namespace
