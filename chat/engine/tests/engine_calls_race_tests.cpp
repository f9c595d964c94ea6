// Call and invitation requests from the caller's thread racing the call, invitation and call-log
// messages that the I/O thread hands to the handlers: the engine mutex serialises them, so the
// status and call members are never written by both at once (run under ThreadSanitizer by the
// tsan preset).
#include "engine_fake_session.h"

#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"
#include "keldcodec/zev_base_cipher.h"
#include "keldmessages/CallReplies.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

// Sends five kinds of server message through the fake session's I/O thread while the test thread
// cycles through four kinds of request and a status query. packetOf wraps an encoded body in a
// KELD frame, the form in which the receive callback gets it. A shared counter tells the test when
// the last message has been handled, and only then does it check the final status.
TwspRXPacket packetOf(int aCode, const std::string& aBody)
{
    TKeldFrame frame;
    frame.Type = aCode;
    frame.Body = aBody;
    TwspRXPacket packet;
    packet.payload = frame.Encode();
    return packet;
}

TEST(EngineRace, CallRequestsAndCallMessagesInterleaveCleanly)
{
    PasswordMechanism::Initialise();
    auto wire = std::make_shared<FakeWire>();
    FakeTalk* talk = nullptr;
    // Declared before the engine, so the engine is destroyed first and cannot call a listener that
    // is gone.
    RecordingListener listener;
    TKeldEngine engine;
    engine.FTalkFactory = fakeFactory(wire, &talk);
    engine.FListener = &listener;
    engine.FLogLevel = 0;
    engine.FServerUrl = "127.0.0.1";
    ASSERT_TRUE(engine.SendAuthReqMessage());
    {
        // The test sets the connected, online state itself instead of waiting for a sign-in reply,
        // and holds the mutex because the session already exists. Contact 7 is the one the
        // requests below invite.
        auto lock = engine.Lock();
        engine.FConnectionStatus = Connected;
        engine.FCurrentStatus = 1;
        engine.FStatusBeforeCall = 1;
        auto contact = std::make_shared<TKELDAgentPref>();
        contact->SetDbId(7);
        contact->SetStatus(1);
        engine.FAgentList->Add(contact);
    }

    TMessageKELD_CALL_REPLY reply;
    reply.ReqId = 42;
    reply.Room = "Room-42";
    msg_keld_agent_call_join join;
    join.ReqId = 42;
    join.Conference = "Room-42";
    msg_keld_agent_invite invite;
    invite.FromDbId = 4;
    invite.Room = "room-4";
    invite.Len = 60;
    invite.ReqId = 8;
    msg_keld_agent_call_lost lost;
    lost.DbIdCalling = 5;
    lost.EndTimeConf = 10;
    TMessageKELD_STOP_CALL stop;
    stop.InvRes = 0;
    // Encoded once before the threads start; from here on the packets are only read.
    const std::vector<TwspRXPacket> packets = {
        packetOf(MSGT_KELD_CALL_REPLY, reply.Encode()),
        packetOf(MSGT_KELD_CALL_JOIN, "CallJoin=" + keld_to_hex(join.Encode())),
        packetOf(MSGT_KELD_INVITE_REQ, "Invite=" + keld_to_hex(invite.Encode())),
        packetOf(MSGT_KELD_INVITE_REFUSED_TIMEOUT, "CallLost=" + keld_to_hex(lost.Encode())),
        packetOf(MSGT_KELD_STOP_CALL, stop.Encode()),
    };

    constexpr int rounds = 200;
    std::atomic<int> delivered{0};
    std::thread poster([&] {
        for (int i = 0; i < rounds; ++i) {
            // The index is copied because the posted call may run after the loop has moved on. The
            // rest is captured by reference, which holds because the test waits for the full count
            // before its locals go away.
            talk->Post([&, i] {
                talk->FOnTalkReceive(packets[static_cast<std::size_t>(i) % packets.size()]);
                ++delivered;
            });
        }
    });
    for (int i = 0; i < rounds; ++i) {
        // With 200 rounds each request gets 40 turns, as does each of the five packets.
        switch (i % 5) {
        case 0:
            engine.SendCallReqMessage(30, "Plan", "standard.",
                                      std::make_shared<TStringList>(std::vector<int>{7}), nullptr, true);
            break;
        case 1:
            // Here i runs 1, 6, 11 and so on, so the result alternates between 1 (refuse) and 0
            // (accept).
            engine.SendInviteReplyMessage(i % 2, 8);
            break;
        case 2:
            engine.SendPostInviteMessage(std::make_shared<TStringList>(std::vector<int>{7}), nullptr);
            break;
        case 3:
            engine.SendCallStopMessage(42);
            break;
        default:
            engine.GetMyStatus();
            break;
        }
    }
    // The join shows that everything has been posted, the wait after it that everything has run.
    poster.join();
    ASSERT_TRUE(waitUntil([&] { return delivered.load() == rounds; }));
    auto lock = engine.Lock();
    // Whatever the order, the status is one the call side can leave again.
    EXPECT_TRUE((std::set<int>{1, 5, 6, 7}.count(engine.FCurrentStatus)));
    EXPECT_EQ(engine.FStatusBeforeCall, 1);
    EXPECT_TRUE(listener.Find("raised").empty());
}

} // namespace
