// The engine object: defaults, reset groups, ReInit, the log rule with its tags, the small
// owner operations and the teardown of a running session.
#include "engine_fake_session.h"

#include "engine/TKELDAgentCallLost.h"
#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"

#include "engine/tests/engine_test_access.h"
#include <gtest/gtest.h>

namespace {

// Each fixture test drives one engine directly, with sessions coming from a fake factory and
// everything the engine reports kept by a recording listener. A test sets the engine's public
// fields, calls one operation and then reads back either the fields or the listener's lines. The
// teardown test builds its own engine instead, because it has to watch the destructor run. The
// engine keeps a plain pointer to the listener, so it is declared last: members are destroyed in
// reverse order, and the listener and the wire outlive it.
struct EngineFixture : ::testing::Test
{
    void SetUp() override
    {
        PasswordMechanism::Initialise();
        engine.FTalkFactory = fakeFactory(wire);
        engine.FListener = &listener;
        // Level 0 lets every line from 0 up through; under the default of 2, lines of level 0 and
        // 1 would not reach the listener.
        engine.FLogLevel = 0;
    }

    std::shared_ptr<FakeWire> wire = std::make_shared<FakeWire>();
    RecordingListener listener;
    TKeldEngine engine;
};

using EngineObject = EngineFixture;

// Shared by the construction and ReInit tests, so a new engine and a reset one are held to the
// same values. A field that ReInit must put back belongs here; one that it must keep does not.
void expectAfterReInitDefaults(TKeldEngine& e)
{
    EXPECT_EQ(e.FCommMode, 0);
    EXPECT_EQ(e.FTcpPort, 8010);
    EXPECT_EQ(e.FTunnelPort, 443);
    EXPECT_EQ(e.FTlsPort, 9010);
    EXPECT_FALSE(e.FUseTls);
    EXPECT_EQ(e.FTunnelMarker, 0);
    EXPECT_FALSE(e.FUseProxy);
    EXPECT_EQ(e.FServerUrl, "");
    EXPECT_EQ(e.FServerPort, 0);
    EXPECT_EQ(e.FUserName, "");
    EXPECT_EQ(e.FPassword, "");
    EXPECT_EQ(e.FToken, "");
    EXPECT_EQ(e.FServerVersion, "");
    EXPECT_EQ(e.FMyDbId, -1);
    EXPECT_EQ(e.FCookie, "");
    EXPECT_FALSE(e.GetHasProfile());
    EXPECT_EQ(e.GetServerTZ(), "+00:00");
    // Compared with the configured link rather than a literal, because the reset copies back
    // whatever was configured.
    EXPECT_EQ(e.FSchedulerLinkBase, e.FSchedulerLinkConfigured);
    EXPECT_EQ(e.FConnectionStatus.load(), NotConnected);
    EXPECT_EQ(e.FConnectionError, 0);
    EXPECT_FALSE(e.FRedirectPending.load());
    EXPECT_EQ(e.FRedirectCookie, "");
    EXPECT_EQ(e.FInviteFromDbId, -1);
    EXPECT_EQ(e.FInviteLength, -1);
    EXPECT_TRUE(e.FInviteVideoEnabled);
    EXPECT_EQ(e.FDelayedChats, nullptr);
    EXPECT_EQ(e.FCallReqId, -1);
    EXPECT_EQ(e.FCallProfile, "standard.");
    EXPECT_TRUE(e.FCallVideoEnabled);
    EXPECT_FALSE(e.FBackDoorLogged);
    EXPECT_EQ(e.FAgentList->Count(), 0);
    EXPECT_EQ(e.FAgentSearchList->Count(), 0);
    EXPECT_EQ(e.FGroupsList->Count(), 0);
    EXPECT_EQ(e.FAgentDiffList->Count(), 0);
    // 5 is the caller id that the ReInit test adds, so a null result there shows that the entry is
    // gone.
    EXPECT_EQ(e.FAgentLostCallsList->Find(5, false), nullptr);
}

TEST_F(EngineObject, ConstructionGivesTheDefaultsAndTheIdentityValues)
{
    // A separate object is needed: SetUp has already changed the factory, listener and log level
    // of the fixture's engine.
    TKeldEngine fresh;
    expectAfterReInitDefaults(fresh);
    EXPECT_EQ(fresh.FAppVersion, "20100108");
    EXPECT_EQ(fresh.FClientKind, 46);
    EXPECT_EQ(fresh.FClientType, "NX");
    EXPECT_EQ(fresh.FLogLevel, 2);
    EXPECT_EQ(fresh.FInviteWindowTimeout, 30);
    EXPECT_EQ(fresh.FChatWindowTimeout, 30);
    EXPECT_EQ(fresh.FListener, nullptr);
    EXPECT_EQ(fresh.FTalk, nullptr);
    EXPECT_EQ(fresh.FIoHolder, nullptr);
    EXPECT_FALSE(fresh.FAllowUnencrypted);
}

TEST_F(EngineObject, ReInitPutsEveryGroupBackAndKeepsIdentityAndLastDbId)
{
    // Each plain value set from here to FBackDoorLogged differs from the default checked later, so
    // a field that ReInit skips fails the test. A new line here must keep to that.
    engine.FCommMode = 1;
    engine.FTcpPort = 1;
    engine.FTunnelPort = 2;
    engine.FTlsPort = 3;
    engine.FUseTls = true;
    engine.FTunnelMarker = 6;
    engine.FUseProxy = true;
    engine.FServerUrl = "tls://x";
    engine.FServerPort = 9;
    engine.FUserName = "u";
    engine.FPassword = "p";
    engine.FToken = "t";
    engine.FServerVersion = "20250101";
    engine.FMyDbId = 12;
    engine.FCookie = "c";
    TKeldEngineTestAccess::SetHasProfile(engine, true);
    TKeldEngineTestAccess::SetServerTZ(engine, "+02:00");
    engine.FSchedulerLinkBase = "https://elsewhere";
    engine.FConnectionStatus = Connected;
    engine.FConnectionError = 4;
    engine.FRedirectPending = true;
    engine.FRedirectCookie = "r";
    engine.FInviteFromDbId = 3;
    engine.FInviteLength = 5;
    engine.FInviteVideoEnabled = false;
    engine.FCallReqId = 8;
    engine.FCallProfile = "other";
    engine.FCallVideoEnabled = false;
    engine.FBackDoorLogged = true;
    // The same id as FMyDbId above: after ReInit that one is -1 while this one is still 12.
    engine.FLastDbId = 12;
    engine.FClientType = "SDD";
    engine.FAgentList->Add(std::make_shared<TKELDAgentPref>());
    engine.FGroupsList->Add(std::make_shared<TKELDAgentPref>());
    auto* lost = new TKELDAgentCallLost();
    lost->SetDbIdCalling(5);
    engine.FAgentLostCallsList->Add(lost);

    engine.ReInit();

    expectAfterReInitDefaults(engine);
    EXPECT_EQ(engine.FLastDbId, 12);
    EXPECT_EQ(engine.FClientType, "SDD");
    EXPECT_EQ(engine.FListener, &listener);
    // 0 comes from SetUp and is not the default 2, so this shows that ReInit leaves the log level
    // alone.
    EXPECT_EQ(engine.FLogLevel, 0);
}

TEST_F(EngineObject, LogLinesReachTheListenerFromTheLogLevelUp)
{
    struct Row
    {
        int logLevel;
        int level;
        bool delivered;
    };
    // A line is delivered when its level is at least the log level: with 2, level 1 is dropped and
    // level 2 passes.
    const Row rows[] = {{2, 1, false}, {2, 2, true}, {1, 0, false}, {1, 1, true}, {6, 6, true}, {0, 0, true}};
    for (const Row& r : rows) {
        // Without this, lines from earlier rows would be counted in the exact size check below.
        listener.Clear();
        engine.FLogLevel = r.logLevel;
        engine.Log("TKeldEngine::Test => line", r.level);
        const auto logs = listener.Logs();
        ASSERT_EQ(logs.size(), r.delivered ? 1u : 0u) << r.logLevel << "/" << r.level;
        if (r.delivered) {
            EXPECT_EQ(logs[0].level, r.level);
            EXPECT_EQ(logs[0].tag, 42);
        }
    }
    listener.Clear();
    engine.FLogLevel = 2;
    engine.LogTrace("TKeldEngine::Test => trace");
    EXPECT_TRUE(listener.Logs().empty());
}

TEST_F(EngineObject, TransportLinesKeepTheirLevelAndCarryTag117AndReceiveFailuresTag107)
{
    // At level 1 the first line (0) is dropped and the second (5) passes, which is why exactly one
    // is found.
    engine.FLogLevel = 1;
    engine.OnTalkLog(nullptr, "TwspChan::OnRead() a line", 0);
    engine.OnTalkLog(nullptr, "TwspChan::OnRead() an error", 5);
    auto lines = listener.Find("TwspChan::OnRead()");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 5);
    EXPECT_EQ(lines[0].tag, 117);

    engine.FUseTls = true;
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after two bytes. The failure is logged and does not leave the call as an exception.
    engine.ManageBaseMessage(std::string("\x03\x02\x00", 3)); // too short for a header
    lines = listener.Find("TKeldEngine::ManageBaseMessage => raised: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 6);
    EXPECT_EQ(lines[0].tag, 107);
}

TEST_F(EngineObject, NoListenerMeansNothingIsReportedAndEverythingStillRuns)
{
    engine.FListener = nullptr;
    engine.Log("TKeldEngine::Test => x", 6);
    // The .invalid domain is reserved and never resolves, so the preparation takes its failure
    // path with no listener to tell.
    engine.FServerUrl = "no-such-host.invalid";
    EXPECT_FALSE(engine.PrepareForConnection());
    EXPECT_EQ(engine.FConnectionStatus.load(), NotConnected);
    engine.ReInit();
    EXPECT_TRUE(listener.Logs().empty());
    EXPECT_TRUE(listener.Reports().empty());
}

TEST_F(EngineObject, SetUserNameEmptiesTheCallLogOnlyForAnotherName)
{
    // The name is set before the entry is added, because going from the empty name to "alice" is
    // itself a change and would empty the log.
    engine.SetUserName("alice");
    auto add = [&] {
        auto* lost = new TKELDAgentCallLost();
        lost->SetDbIdCalling(5);
        engine.FAgentLostCallsList->Add(lost);
    };
    add();
    engine.SetUserName("alice");
    EXPECT_NE(engine.FAgentLostCallsList->Find(5, false), nullptr);
    // The comparison is case-sensitive: "Alice" after "alice" counts as another name.
    engine.SetUserName("Alice");
    EXPECT_EQ(engine.FAgentLostCallsList->Find(5, false), nullptr);
    EXPECT_EQ(engine.FUserName, "Alice");
}

TEST_F(EngineObject, GetMyStatusGivesTheSavedStatusWhileACallIsSetUp)
{
    engine.FStatusBeforeCall = 3;
    for (int current : {0, 1, 2, 3, 4, 5, 6, 7, 101}) {
        engine.FCurrentStatus = current;
        // Only 5 to 7 give the saved status: 6 gives 3, while 4 and 101 come back unchanged.
        const bool waiting = current >= 5 && current <= 7;
        EXPECT_EQ(engine.GetMyStatus(), waiting ? 3 : current) << current;
    }
}

TEST_F(EngineObject, SetRunningConferenceStoresTheCall)
{
    engine.SetRunningConference("room", "title", 1700000000, false);
    EXPECT_EQ(engine.FCallConference, "room");
    EXPECT_EQ(engine.FCallTitle, "title");
    EXPECT_EQ(engine.FCallEnd.FSeconds, 1700000000);
    // The default is true, so false can only come from the call's last argument.
    EXPECT_FALSE(engine.FCallVideoEnabled);
}

TEST(EngineTeardown, DestroyingARunningEngineJoinsItsThreadBeforeTheMembersGo)
{
    PasswordMechanism::Initialise();
    auto wire = std::make_shared<FakeWire>();
    // Filled in when the factory makes the session, so it may be used only after the engine has
    // prepared its connection.
    FakeTalk* talk = nullptr;
    std::atomic<bool> handlerFinished{false};
    std::atomic<bool> handlerStarted{false};
    {
        TKeldEngine engine;
        engine.FTalkFactory = fakeFactory(wire, &talk);
        engine.FServerUrl = "127.0.0.1";
        ASSERT_TRUE(engine.PrepareForConnection());
        // Sending starts the I/O thread; the assertion ends the test before FIoHolder is
        // dereferenced if the send fails.
        ASSERT_EQ(engine.SendBaseMessage("body", 1), 0);
        ASSERT_TRUE(waitUntil([&] { return engine.FIoHolder->running.load(); }));
        talk->Post([&] {
            handlerStarted = true;
            // A handler that takes its time: the engine's end must wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            handlerFinished = true;
        });
        // The engine may go out of scope only once the handler is in its sleep; otherwise the
        // destructor might run before the handler had started, and there would be nothing to wait
        // for.
        ASSERT_TRUE(waitUntil([&] { return handlerStarted.load(); }));
    }
    // Read right after the destructor returns: had it not waited out the 200 ms, the flag would
    // still be false.
    EXPECT_TRUE(handlerFinished.load());
}

} // namespace
