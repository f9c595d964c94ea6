// Requests from the caller's thread racing transport callbacks on the I/O thread: the engine
// mutex serialises them (run under ThreadSanitizer by the tsan preset). The callbacks come from
// a session that raises them on the engine's own I/O thread, as the transport does.
#include "engine_fake_session.h"

#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(EngineRace, CallerRequestsAndTransportCallbacksInterleaveCleanly)
{
    PasswordMechanism::Initialise();
    auto wire = std::make_shared<FakeWire>();
    FakeTalk* talk = nullptr;
    RecordingListener listener;
    TKeldEngine engine;
    engine.FTalkFactory = fakeFactory(wire, &talk);
    engine.FListener = &listener;
    engine.FLogLevel = 0;
    engine.FServerUrl = "127.0.0.1";
    ASSERT_TRUE(engine.SendAuthReqMessage());

    TKeldFrame unknown;
    unknown.Type = 4;
    TwspRXPacket packet;
    packet.payload = unknown.Encode();
    constexpr int rounds = 300;
    std::atomic<int> callbacks{0};
    std::thread poster([&] {
        for (int i = 0; i < rounds; ++i) {
            talk->Post([&, i] {
                talk->FOnTalkReceive(packet);
                talk->FOnTalkLog(talk, "TwspChan::OnRead() line", 1);
                talk->FOnTalkHandle(talk, nullptr, 0, i % 2 ? wspCommHandACK : wspCommHandNIL);
                talk->FOnTalkConnect(talk, "127.0.0.1", 9010, 0);
                ++callbacks;
            });
        }
    });
    for (int i = 0; i < rounds; ++i) {
        engine.SendBaseMessage("body", i % 2 ? 19 : 1);
        engine.GetMyStatus();
        engine.SetUserName(i % 3 ? "alice" : "bob");
        engine.Log("TKeldEngine::Race => caller", 2);
        auto lock = engine.Lock();
        engine.FCurrentStatus = i % 8;
    }
    poster.join();
    ASSERT_TRUE(waitUntil([&] { return callbacks.load() == rounds; }));
    // The engine handles each event after the transport's handler that raised it.
    EXPECT_TRUE(waitUntil(
        [&] { return listener.Find("Unknown message type #4").size() == static_cast<std::size_t>(rounds); }));
    EXPECT_EQ(listener.Find("TKeldEngine::SendBaseMessage: Starting thread").size(), 1u);
}

TEST(EngineRace, ARedirectRacingTheCallerEndsInOneNewSession)
{
    PasswordMechanism::Initialise();
    auto wire = std::make_shared<FakeWire>();
    wire->disconnectOnStop = true;
    FakeTalk* talk = nullptr;
    RecordingListener listener;
    {
        TKeldEngine engine;
        engine.FTalkFactory = fakeFactory(wire, &talk);
        engine.FListener = &listener;
        engine.FServerUrl = "127.0.0.1";
        ASSERT_TRUE(engine.SendAuthReqMessage());
        {
            auto lock = engine.Lock();
            engine.FConnectionStatus = Connected;
            engine.FRedirectPending = true;
            engine.FRedirectCookie = "redirect-cookie";
            engine.FConnHost = "127.0.0.1";
            engine.FConnPort = 9555;
        }
        talk->Post([t = talk] { t->FOnTalkDisconnect(t, "127.0.0.1", 9010, 0); });
        for (int i = 0; i < 200; ++i) {
            engine.GetMyStatus();
            engine.SendBaseMessage("body", 19);
        }
        auto toNewServer = [&] {
            std::lock_guard lock(wire->mutex);
            return std::count_if(wire->addresses.begin(), wire->addresses.end(),
                                 [](const TKeldServerAddress& a) { return a.port == 9555; });
        };
        ASSERT_TRUE(waitUntil([&] { return toNewServer() == 1; }));
        // A second session to the new server would come from the same race, with nothing
        // after it to wait for: only a bounded wait can show that it stays away.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(toNewServer(), 1);
        std::lock_guard lock(wire->mutex);
        EXPECT_EQ(wire->sessionsCreated, 2);
    }
    EXPECT_TRUE(listener.Reports().empty());
}

} // namespace
