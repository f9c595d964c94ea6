// The audio device's endpoint lists, look-ups, restarts and notifications over the in-memory
// sound system.
#include "AudioTestOwner.h"
#include "FakeAudioSystem.h"
#include "capture/CZEV_WinAudioDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

ZEV_WaveFormat Requested()
{
    return ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, 8000, 16);
}

using Table = std::array<std::string, 10>;

Table Stale()
{
    Table table;
    table.fill("stale");
    return table;
}

struct NamesCase
{
    const char* what;
    std::vector<std::pair<std::wstring, std::wstring>> endpoints; // id, friendly name
    std::wstring defaultId;
    std::vector<std::wstring> list; // display names in list order
    std::vector<std::string> table; // the first entries; the rest are empty
};

std::vector<std::pair<std::wstring, std::wstring>> Eleven()
{
    std::vector<std::pair<std::wstring, std::wstring>> endpoints;
    for (int i = 0; i < 11; ++i)
        endpoints.push_back({L"id" + std::to_wstring(i), L"Mic " + std::to_wstring(i)});
    return endpoints;
}

TEST(AudioEndpointList, NamesListAndTable)
{
    const NamesCase cases[] = {
        {"two alike, the later one the default",
         {{L"a", L"Headset Microphone"}, {L"b", L"Headset Microphone"}},
         L"b",
         {L"Headset Microphone(2)", L"Headset Microphone"},
         {"Headset Microphone(2)", "Headset Microphone"}},
        {"three alike, the default last",
         {{L"a", L"Mic"}, {L"b", L"Mic"}, {L"c", L"Mic"}},
         L"c",
         {L"Mic(3)", L"Mic", L"Mic(2)"},
         {"Mic(3)", "Mic", "Mic(2)"}},
        {"two names each repeated: one counter for all",
         {{L"a", L"X"}, {L"b", L"Y"}, {L"c", L"X"}, {L"d", L"Y"}},
         L"a",
         {L"X", L"Y", L"X(2)", L"Y(3)"},
         {"X", "Y", "X(2)", "Y(3)"}},
        {"a name already ending in a bracketed number",
         {{L"a", L"Mic"}, {L"b", L"Mic"}, {L"c", L"Mic(2)"}},
         L"a",
         {L"Mic", L"Mic(2)", L"Mic(2)(3)"},
         {"Mic", "Mic(2)", "Mic(2)(3)"}},
        {"eleven endpoints: ten examined, the default among them not",
         Eleven(),
         L"id10",
         {L"Mic 0", L"Mic 1", L"Mic 2", L"Mic 3", L"Mic 4", L"Mic 5", L"Mic 6", L"Mic 7", L"Mic 8", L"Mic 9"},
         {"", "Mic 0", "Mic 1", "Mic 2", "Mic 3", "Mic 4", "Mic 5", "Mic 6", "Mic 7", "Mic 8"}},
        {"no default", {{L"a", L"Mic"}}, L"", {}, {}},
        {"UTF-8 names", {{L"a", L"Mikrofon \u00e4\u00f6"}}, L"a", {L"Mikrofon \u00e4\u00f6"},
         {"Mikrofon \xc3\xa4\xc3\xb6"}},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool capture : {true, false}) {
            const ZEV_AudioFlow flow = capture ? ZEV_AudioFlow::Capture : ZEV_AudioFlow::Render;
            auto system = std::make_shared<FakeAudioSystem>();
            for (const auto& [id, name] : c.endpoints)
                system->AddEndpoint(flow, id, name);
            system->SetDefault(flow, c.defaultId);
            AudioTestOwner owner;
            CZEV_WinAudioDevice device(&owner, 0, system);
            Table table = Stale();
            EXPECT_EQ(device.EnumerateDevices(capture, table.data()), ZEV_S_OK);
            std::vector<std::wstring> names;
            for (const auto& entry : device.GetDeviceList(capture))
                names.push_back(entry.displayName);
            EXPECT_EQ(names, c.list);
            EXPECT_EQ(device.GetDeviceCount(capture), c.list.size());
            for (size_t i = 0; i < table.size(); ++i)
                EXPECT_EQ(table[i], i < c.table.size() ? c.table[i] : "") << "entry " << i;
            // The other direction's list is not touched.
            EXPECT_EQ(device.GetDeviceCount(!capture), 0u);
        }
    }
}

TEST(AudioEndpointList, FailuresLeaveThePartialListAndReturnTheirCode)
{
    auto system = std::make_shared<FakeAudioSystem>();
    for (const wchar_t* id : {L"a", L"b", L"c", L"d"})
        system->AddEndpoint(ZEV_AudioFlow::Capture, id);
    system->SetDefault(ZEV_AudioFlow::Capture, L"a");
    AudioTestOwner owner;
    CZEV_WinAudioDevice device(&owner, 0, system);
    Table table = Stale();
    ASSERT_EQ(device.EnumerateDevices(true, table.data()), ZEV_S_OK);
    EXPECT_EQ(device.GetDeviceCount(true), 4u);

    system->FailFriendlyNameOf(L"c");
    table = Stale();
    EXPECT_EQ(device.EnumerateDevices(true, table.data()), FakeAudioSystem::kFailure);
    EXPECT_EQ(device.GetDeviceCount(true), 2u);
    EXPECT_EQ(table[0], "a");
    EXPECT_EQ(table[1], "b");
    EXPECT_EQ(table[2], "");

    // Without the system nothing is rebuilt; the table holds no names of an earlier list.
    system->FailFriendlyNameOf(L"");
    system->FailAt(FakeStep::Connect);
    table = Stale();
    EXPECT_EQ(device.EnumerateDevices(true, table.data()), FakeAudioSystem::kFailure);
    EXPECT_EQ(device.GetDeviceCount(true), 2u);
    EXPECT_EQ(table[0], "");
}

TEST(AudioEndpointList, LookUps)
{
    auto system = std::make_shared<FakeAudioSystem>();
    system->AddEndpoint(ZEV_AudioFlow::Capture, L"id-headset", L"Headset Microphone");
    system->AddEndpoint(ZEV_AudioFlow::Capture, L"id-internal", L"Internal Microphone");
    system->SetDefault(ZEV_AudioFlow::Capture, L"id-internal");
    AudioTestOwner owner;
    CZEV_WinAudioDevice device(&owner, 0, system);

    // Before any enumeration no name is listed.
    EXPECT_EQ(device.FindDeviceId(true, L"Headset Microphone"), L"");
    EXPECT_EQ(device.StartCapture(Requested(), L"Headset Microphone", false), ZEV_E_FAIL);

    ASSERT_EQ(device.EnumerateDevices(true, Stale().data()), ZEV_S_OK);
    EXPECT_EQ(device.FindDeviceId(true, L"Headset Microphone"), L"id-headset");
    EXPECT_EQ(device.FindDeviceId(true, L"headset microphone"), L"");
    EXPECT_EQ(device.FindDeviceId(false, L"Headset Microphone"), L"");
    EXPECT_EQ(device.GetDefaultDeviceId(true), L"id-internal");
    EXPECT_EQ(device.GetDefaultDeviceId(false), L"");
    EXPECT_EQ(device.GetDeviceFriendlyName(L"id-headset"), L"Headset Microphone");
    EXPECT_EQ(device.GetDeviceFriendlyName(L"id-unknown"), L"");
    EXPECT_EQ(device.GetLastError(), "Device Id was not found");

    // A start by name finds the id; a start by id names the endpoint by its friendly name.
    ASSERT_EQ(device.StartCapture(Requested(), L"Headset Microphone", false), ZEV_S_OK);
    EXPECT_EQ(device.GetCaptureEndpointId(), L"id-headset");
    ASSERT_EQ(device.StartCapture(Requested(), L"id-internal", true), ZEV_S_OK);
    EXPECT_EQ(device.GetCaptureEndpointName(), L"Internal Microphone");
}

TEST(AudioEndpointVolume, ClosedOrUnlistedDirectionsHaveNoVolume)
{
    auto system = std::make_shared<FakeAudioSystem>();
    system->AddEndpoint(ZEV_AudioFlow::Capture, L"mic");
    system->AddEndpoint(ZEV_AudioFlow::Render, L"speaker");
    system->SetDefault(ZEV_AudioFlow::Capture, L"mic");
    system->SetDefault(ZEV_AudioFlow::Render, L"speaker");
    AudioTestOwner owner;
    CZEV_WinAudioDevice device(&owner, 0, system);
    const auto closed = [&] {
        EXPECT_FLOAT_EQ(device.GetCaptureVolume(), -1.0f);
        EXPECT_FLOAT_EQ(device.GetRenderVolume(), -1.0f);
        EXPECT_FLOAT_EQ(device.GetSpeakerVolume(), -1.0f);
        device.SetCaptureVolume(0.3f);
        device.SetRenderVolume(0.3f);
        device.SetSpeakerVolume(0.3f);
    };
    closed();
    // Open but not listed yet: the volume operations find no entry.
    ASSERT_EQ(device.StartCapture(Requested(), L"mic", true), ZEV_S_OK);
    ASSERT_EQ(device.StartRender(Requested(), L"speaker", true), ZEV_S_OK);
    closed();
    EXPECT_FLOAT_EQ(system->LastClient(ZEV_AudioFlow::Capture)->sessionVolume, 1.0f);
    // Listed: they reach the endpoint and the stream.
    device.EnumerateDevices(true, Stale().data());
    device.EnumerateDevices(false, Stale().data());
    device.SetCaptureVolume(1.5f);
    EXPECT_FLOAT_EQ(system->LastClient(ZEV_AudioFlow::Capture)->sessionVolume, 1.0f);
    device.SetCaptureVolume(0.5f);
    EXPECT_FLOAT_EQ(system->LastClient(ZEV_AudioFlow::Capture)->sessionVolume, 0.5f);
    EXPECT_FLOAT_EQ(device.GetCaptureVolume(), 1.0f);
    device.StopCapture();
    device.StopRender();
    closed();
}

// Holds every activation of one endpoint until released.
struct ActivationGate
{
    void Hold(FakeAudioSystem& system, const std::wstring& id)
    {
        system.onActivate = [this, id](const std::wstring& activated) {
            if (activated != id)
                return;
            std::unique_lock guard(lock);
            ++held;
            changed.notify_all();
            changed.wait(guard, [this] { return released; });
        };
    }
    bool WaitHeld()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [this] { return held > 0; });
    }
    void Release()
    {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
};

struct RestartRig
{
    RestartRig()
    {
        for (const wchar_t* id : {L"mic-a", L"mic-b", L"mic-c"})
            system->AddEndpoint(ZEV_AudioFlow::Capture, id);
        for (const wchar_t* id : {L"speaker-a", L"speaker-b"})
            system->AddEndpoint(ZEV_AudioFlow::Render, id);
        system->SetDefault(ZEV_AudioFlow::Capture, L"mic-c");
        system->SetDefault(ZEV_AudioFlow::Render, L"speaker-a");
    }
    ~RestartRig()
    {
        gate.Release();
        device.reset();
    }
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) { return WaitUntilTrue(done, timeoutMs); }
    std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
    AudioTestOwner owner;
    ActivationGate gate;
    std::unique_ptr<CZEV_WinAudioDevice> device = std::make_unique<CZEV_WinAudioDevice>(&owner, 0, system);
};

TEST(AudioDeviceRestart, RestartRules)
{
    RestartRig rig;
    // A direction that is not running is not restarted.
    EXPECT_EQ(rig.device->RestartCapture(Requested(), L"mic-b"), ZEV_E_FAIL);
    EXPECT_EQ(rig.system->clients, 0);

    ASSERT_EQ(rig.device->StartCapture(Requested(), L"mic-a", true), ZEV_S_OK);
    EXPECT_EQ(rig.device->RestartCapture(Requested(), L"mic-b"), ZEV_S_OK);
    EXPECT_EQ(rig.device->GetCaptureEndpointId(), L"mic-b");
    // An empty id restarts on the default.
    EXPECT_EQ(rig.device->RestartCapture(Requested(), L""), ZEV_S_OK);
    EXPECT_EQ(rig.device->GetCaptureEndpointId(), L"mic-c");

    // Two at once: the second finds the gate held and gives up.
    rig.gate.Hold(*rig.system, L"mic-a");
    HRESULT first = ZEV_E_UNEXPECTED;
    std::thread restart([&] { first = rig.device->RestartCapture(Requested(), L"mic-a"); });
    ASSERT_TRUE(rig.gate.WaitHeld());
    EXPECT_EQ(rig.device->RestartCapture(Requested(), L"mic-b"), ZEV_S_FALSE);
    EXPECT_EQ(rig.device->GetLastError(), "Restarting procces already active");
    rig.gate.Release();
    restart.join();
    EXPECT_EQ(first, ZEV_S_OK);
    EXPECT_EQ(rig.device->GetCaptureEndpointId(), L"mic-a");
}

TEST(AudioDeviceNotifications, DefaultChangesMoveOnlyToJustActivatedCommunicationsEndpoints)
{
    RestartRig rig;
    ASSERT_EQ(rig.device->StartCapture(Requested(), L"mic-a", true), ZEV_S_OK);
    ASSERT_EQ(rig.device->StartRender(Requested(), L"speaker-a", true), ZEV_S_OK);
    IZEV_MMNotificationClient* events = rig.system->Notifications();
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events, rig.device->NotificationClient());

    const std::wstring micB = L"mic-b";
    const std::wstring micC = L"mic-c";
    const std::wstring speakerB = L"speaker-b";
    EXPECT_EQ(events->OnDeviceStateChanged(micB, ZEV_DEVICE_STATE_ACTIVE), ZEV_S_OK);
    EXPECT_EQ(events->OnDeviceStateChanged(micC, 4), ZEV_S_OK); // unplugged: not remembered
    EXPECT_EQ(events->OnDeviceStateChanged(speakerB, ZEV_DEVICE_STATE_ACTIVE), ZEV_S_OK);
    // Console and multimedia defaults, a null id and a never-activated endpoint move nothing.
    events->OnDefaultDeviceChanged(ZEV_AudioFlow::Capture, ZEV_eConsole, &micB);
    events->OnDefaultDeviceChanged(ZEV_AudioFlow::Capture, ZEV_eMultimedia, &micB);
    events->OnDefaultDeviceChanged(ZEV_AudioFlow::Capture, ZEV_eCommunications, nullptr);
    events->OnDefaultDeviceChanged(ZEV_AudioFlow::Capture, ZEV_eCommunications, &micC);
    EXPECT_EQ(rig.device->PendingRestarts(), 0u);
    EXPECT_EQ(rig.device->NotificationClient()->ActivatedEndpoints(), (std::list<std::wstring>{micB, speakerB}));

    // The activated microphone made the communications default takes over the microphone only.
    events->OnDefaultDeviceChanged(ZEV_AudioFlow::Capture, ZEV_eCommunications, &micB);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.device->GetCaptureEndpointId() == micB; }));
    EXPECT_EQ(rig.device->GetRenderEndpointId(), L"speaker-a");
    EXPECT_EQ(rig.device->NotificationClient()->ActivatedEndpoints(), (std::list<std::wstring>{speakerB}));
    // Once taken over, the same id moves nothing again.
    rig.device->StartCapture(Requested(), L"mic-a", true);
    events->OnDefaultDeviceChanged(ZEV_AudioFlow::Capture, ZEV_eCommunications, &micB);
    EXPECT_EQ(rig.device->PendingRestarts(), 0u);

    events->OnDefaultDeviceChanged(ZEV_AudioFlow::Render, ZEV_eCommunications, &speakerB);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.device->GetRenderEndpointId() == speakerB; }));
    EXPECT_EQ(rig.device->GetCaptureEndpointId(), L"mic-a");
}

TEST(AudioDeviceNotifications, DisconnectRestartsOnTheDefaultASecondLater)
{
    RestartRig rig;
    ASSERT_EQ(rig.device->StartCapture(Requested(), L"mic-a", true), ZEV_S_OK);
    IZEV_AudioSessionEvents* events = rig.system->LastClient(ZEV_AudioFlow::Capture)->SessionEvents();
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events, rig.device->SessionEvents(true));
    EXPECT_EQ(rig.device->SessionEvents(true)->Kind(), 1);
    const auto before = Clock::now();
    events->OnSessionDisconnected(0);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.device->GetCaptureEndpointId() == L"mic-c"; }));
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_TRUE(rig.device->IsCaptureRunning());
    EXPECT_EQ(rig.device->GetCaptureRequestedFormat(), Requested());
}

TEST(AudioDeviceNotifications, StreamStoppedBeforeTheRestartStaysStopped)
{
    RestartRig rig;
    ASSERT_EQ(rig.device->StartRender(Requested(), L"speaker-b", true), ZEV_S_OK);
    rig.system->LastClient(ZEV_AudioFlow::Render)->SessionEvents()->OnSessionDisconnected(3);
    rig.device->StopRender();
    const int clients = rig.system->clients;
    ASSERT_TRUE(rig.WaitFor([&] { return rig.device->PendingRestarts() == 0; }));
    EXPECT_FALSE(rig.device->IsRenderRunning());
    EXPECT_EQ(rig.system->clients, clients);
}

TEST(AudioDeviceNotifications, SecondDisconnectFindsTheGateHeld)
{
    RestartRig rig;
    ASSERT_EQ(rig.device->StartCapture(Requested(), L"mic-a", true), ZEV_S_OK);
    IZEV_AudioSessionEvents* events = rig.system->LastClient(ZEV_AudioFlow::Capture)->SessionEvents();
    rig.gate.Hold(*rig.system, L"mic-c");
    events->OnSessionDisconnected(0);
    events->OnSessionDisconnected(0);
    ASSERT_TRUE(rig.gate.WaitHeld());
    ASSERT_TRUE(rig.WaitFor([&] { return rig.device->GetLastError() == "Restarting procces already active"; }));
    rig.gate.Release();
    ASSERT_TRUE(rig.WaitFor([&] { return rig.device->PendingRestarts() == 0; }));
    EXPECT_EQ(rig.device->GetCaptureEndpointId(), L"mic-c");
    EXPECT_EQ(rig.gate.held, 1);
}

TEST(AudioDeviceNotifications, DeviceDestroyedDuringAPendingRestartRestartsNothing)
{
    RestartRig rig;
    ASSERT_EQ(rig.device->StartCapture(Requested(), L"mic-a", true), ZEV_S_OK);
    rig.system->LastClient(ZEV_AudioFlow::Capture)->SessionEvents()->OnSessionDisconnected(0);
    ASSERT_EQ(rig.device->PendingRestarts(), 1u);
    const int clients = rig.system->clients;
    const auto before = Clock::now();
    rig.device.reset();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_EQ(rig.system->clients, clients);
}

} // namespace
