// The channel's supervision tick with an injected `now`: connect, acknowledgement and receive
// timeouts before and after the handshake, the reconnect window, the read-error countdown, the
// queue pump, and tick counts that wrap past 2^32. The link itself is real (the loopback test
// server over TCP); only time is driven by the test.
#include "ChannelHarness.h"

#include "KeldPeer.h"

#include <gtest/gtest.h>

namespace {

using namespace harness;
using keldpeer::KeldPeer;
using keldpeer::PeerConnection;
using keldpeer::PeerOptions;
using Events = std::vector<std::string>;

PeerOptions quietPeer(bool autoAck = true)
{
    PeerOptions o;
    o.sendTokenOnConnect = false;
    o.autoAck = autoAck;
    return o;
}

// Runs each case twice: with the tick where it happens to be, and with the tick 20 s before it
// wraps past 2^32, so that every timeout and the whole reconnect window cross the wrap.
class SupervisionTest : public ::testing::TestWithParam<std::uint32_t>
{
protected:
    void SetUp() override
    {
        SetTickCountOffset(0);
        if (GetParam() != 0)
            SetTickCountOffset(GetParam() - GetTickCount());
        h = std::make_unique<ChannelHarness>();
    }
    void TearDown() override
    {
        h.reset();
        SetTickCountOffset(0);
    }

    std::shared_ptr<PeerConnection> connect(KeldPeer& peer, const std::string& first = "first")
    {
        h->connect(peer.plainPort(), message(first));
        auto c = peer.waitForConnection(peer.connectionCount() == 0 ? 0 : peer.connectionCount() - 1);
        EXPECT_TRUE(c);
        EXPECT_TRUE(c->waitForType(keldpeer::kMessage));
        return c;
    }

    void handshake(PeerConnection& c)
    {
        const std::size_t from = c.received().size();
        c.sendToken();
        // The answer to the token ping; acknowledgements of earlier frames may come first.
        ASSERT_TRUE(c.waitForFrame(
            [](const keldpeer::ReceivedFrame& f) {
                return f.frame.type == keldpeer::kAck && f.payload.size() == 32;
            },
            5s, from));
        h->settle();
        ASSERT_TRUE(h->chan->SessionEstablished());
    }

    // The reconnect window after a timeout at `start`: a reconnection is asked for on every
    // other tick while DELAYED and never while RECONNECTING; 40000 ms after the start it is
    // still open, 1 ms later it expires with the cause reported between two disconnects.
    void expectWindow(std::uint32_t start, const std::string& cause)
    {
        h->takeEvents();
        EXPECT_FALSE(h->tick(start + 500));
        EXPECT_FALSE(h->tick(start + 1000));
        EXPECT_FALSE(h->tick(start + 1500));
        EXPECT_FALSE(h->tick(start + 2000));
        EXPECT_EQ(h->takeEvents(), (Events{"reconnect", "reconnect"}));
        h->chan->SetState(RECONNECTING);
        EXPECT_FALSE(h->tick(start + 2500));
        EXPECT_FALSE(h->tick(start + 3000));
        EXPECT_EQ(h->takeEvents(), Events{});
        EXPECT_EQ(h->chan->QueueSize(), 1u); // the queue waits for the new link

        EXPECT_FALSE(h->tick(start + TwspChan::ReconnectWindowMs));
        EXPECT_EQ(h->takeEvents(), Events{});
        EXPECT_TRUE(h->tick(start + TwspChan::ReconnectWindowMs + 1));
        EXPECT_EQ(h->takeEvents(), (Events{"disconnect", cause, "disconnect"}));
        EXPECT_EQ(h->state(), CLOSED);
        EXPECT_EQ(h->chan->QueueSize(), 0u);
        EXPECT_TRUE(h->chan->SessionClosed());
    }

    std::unique_ptr<ChannelHarness> h;
};

TEST_P(SupervisionTest, AcknowledgementTimeoutBeforeTheHandshakeGivesUp)
{
    struct Case
    {
        bool ping;
        const char* cause;
    };
    for (const Case& kase : {Case{false, "hnd:3"}, Case{true, "pingfailed"}}) {
        SCOPED_TRACE(kase.cause);
        SetUp();
        KeldPeer peer(quietPeer(false));
        h->connect(peer.plainPort(), message("first"));
        auto c = peer.waitForConnection();
        ASSERT_TRUE(c);
        auto first = c->waitForType(keldpeer::kMessage);
        ASSERT_TRUE(first);
        if (kase.ping) {
            c->sendRaw(keldpeer::encodeAck(first->frame, "WSP_ACK"));
            ASSERT_TRUE(h->waitFor("hnd:1"));
            ASSERT_TRUE(h->waitState(READY));
            h->onIo([&] {
                h->chan->SendPing(true);
                return 0;
            });
            ASSERT_TRUE(c->waitForType(keldpeer::kPing));
        }
        const std::uint32_t before = GetTickCount();
        ASSERT_TRUE(h->waitState(WAIT_ACK));
        h->settle();
        const std::uint32_t after = GetTickCount();
        const std::uint32_t timeout = h->chan->OpTimeout();
        h->takeEvents();

        EXPECT_FALSE(h->tick(before - 1000 + timeout)); // not yet
        EXPECT_TRUE(h->tick(after + timeout + 1));
        EXPECT_EQ(h->takeEvents(), (Events{kase.cause, "disconnect"}));
        EXPECT_EQ(h->state(), CLOSED);
        EXPECT_EQ(h->chan->QueueSize(), 0u);
        EXPECT_TRUE(c->waitClosed()); // shut down and closed
        TearDown();
    }
}

TEST_P(SupervisionTest, AcknowledgementTimeoutAfterTheHandshakeOpensTheReconnectWindow)
{
    KeldPeer peer(quietPeer());
    auto c = connect(peer);
    handshake(*c);
    c->setAutoAck(false);
    h->chan->Send(message("stuck"), true, false);
    ASSERT_TRUE(h->waitState(WAIT_ACK));
    h->settle();
    const std::uint32_t start = GetTickCount() + 30001;
    h->takeEvents();

    EXPECT_FALSE(h->tick(start));
    EXPECT_EQ(h->takeEvents(), Events{"reconnect"});
    EXPECT_EQ(h->state(), DELAYED);
    EXPECT_EQ(h->chan->DelayedReason(), 2u);
    EXPECT_EQ(h->chan->QueueSize(), 1u);
    expectWindow(start, "hnd:3");
}

TEST_P(SupervisionTest, ConnectTimeout)
{
    // Before any handshake: given up at once.
    // (Send adopts its packet's timeout, so the connect timeout is armed after it.)
    h->chan->SetState(CONNECTING);
    h->chan->Send(message("never sent"), false, false);
    const std::uint32_t before = GetTickCount();
    h->chan->ArmTimeout(1000);
    const std::uint32_t after = GetTickCount();
    h->chan->SetSocketClosed(false);
    EXPECT_FALSE(h->tick(before + 1000));
    EXPECT_TRUE(h->tick(after + 1001));
    EXPECT_EQ(h->takeEvents(), (Events{"hnd:4", "disconnect"}));
    EXPECT_EQ(h->state(), CLOSED);
    EXPECT_EQ(h->chan->QueueSize(), 0u);
    h->settle();
    EXPECT_TRUE(h->logged("TCPSocket == nullptr")); // no socket was ever attached
    h->onIo([&] {
        h->chan->Close();
        return 0;
    });
    EXPECT_TRUE(h->logged("fSocketClosed is true")); // nothing more is posted

    // After a handshake: a reconnection is asked for, and the window reports the timeout.
    h = std::make_unique<ChannelHarness>();
    KeldPeer peer(quietPeer());
    auto c = connect(peer);
    handshake(*c);
    ASSERT_TRUE(h->waitFor("hnd:1"));
    h->chan->Send(message("queued"), false, false);
    h->onIo([&] {
        h->chan->SetState(CONNECTING);
        h->chan->ArmTimeout(1000);
        return 0;
    });
    const std::uint32_t start = GetTickCount() + 1001;
    h->takeEvents();
    EXPECT_FALSE(h->tick(start));
    EXPECT_EQ(h->takeEvents(), Events{"reconnect"});
    EXPECT_EQ(h->state(), DELAYED);
    EXPECT_EQ(h->chan->DelayedReason(), 0u);
    expectWindow(start, "hnd:4");
}

TEST_P(SupervisionTest, ReceiveWatchdog)
{
    for (bool established : {false, true}) {
        SCOPED_TRACE(established ? "after the handshake" : "before the handshake");
        SetUp();
        KeldPeer peer(quietPeer());
        auto c = connect(peer);
        ASSERT_TRUE(h->waitFor("hnd:1"));
        ASSERT_TRUE(h->waitState(READY));

        // Not armed before a ping arrives, however long nothing comes.
        EXPECT_FALSE(h->tick(GetTickCount() + 1000000));
        EXPECT_FALSE(h->chan->PingReceived());

        const std::uint32_t pinged = GetTickCount();
        if (established)
            handshake(*c); // the token ping arms it too
        else
            c->sendPing("");
        ASSERT_TRUE(h->waitForLog("Ping received"));
        EXPECT_TRUE(h->chan->PingReceived());

        // Any data moves the watchdog on. The tick count has to move between the ping and the
        // data for that to show: the pause is that distance (at least 300 ms, more when busy).
        std::this_thread::sleep_for(300ms);
        const std::uint32_t later = GetTickCount();
        c->sendMessage("data");
        ASSERT_TRUE(h->waitFor("receive:data"));
        const std::uint32_t received = GetTickCount();
        EXPECT_GT(later + 89999 - pinged, 90000u);
        EXPECT_FALSE(h->tick(later + 89999));
        h->takeEvents();

        if (!established) {
            EXPECT_TRUE(h->tick(received + 90001));
            EXPECT_EQ(h->takeEvents(), (Events{"pingfailed", "disconnect"}));
            EXPECT_EQ(h->state(), CLOSED);
        } else {
            const std::uint32_t start = received + 90001;
            h->chan->Send(message("queued"), false, false);
            EXPECT_FALSE(h->tick(start));
            EXPECT_EQ(h->takeEvents(), Events{"reconnect"});
            EXPECT_EQ(h->chan->DelayedReason(), 1u);
            expectWindow(start, "pingfailed");
        }
        TearDown();
    }
}

// A read error in a live session waits four ticks, asks for a reconnection on the fifth, and
// the server's restart on the new link makes the channel send its queue again.
TEST_P(SupervisionTest, ReadErrorCountdownThenReconnectAndResend)
{
    KeldPeer peer(quietPeer());
    auto c = connect(peer);
    handshake(*c);
    c->reset();
    ASSERT_TRUE(h->waitState(READ_ERROR));
    h->chan->Send(message("after the break"), true, false);

    const std::uint32_t now = GetTickCount();
    h->takeEvents();
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(h->tick(now + 500 * i));
    EXPECT_EQ(h->takeEvents(), Events{});
    EXPECT_EQ(h->state(), READ_ERROR);
    EXPECT_FALSE(h->tick(now + 2500));
    EXPECT_EQ(h->takeEvents(), Events{"reconnect"});
    EXPECT_EQ(h->state(), DELAYED);

    h->reconnect(peer.plainPort());
    auto again = peer.waitForConnection(1);
    ASSERT_TRUE(again);
    again->sendRestart();
    const auto resent = again->waitForType(keldpeer::kMessage);
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->payload, "after the break");
    EXPECT_TRUE(h->waitFor("hnd:1")); // acknowledged on the new link
    EXPECT_TRUE(h->waitState(READY));
}

TEST_P(SupervisionTest, QueuedPacketsAreSentWithinFiveTicks)
{
    KeldPeer peer(quietPeer(false));
    h->connect(peer.plainPort(), message("first"));
    auto c = peer.waitForConnection();
    ASSERT_TRUE(c);
    const auto first = c->waitForType(keldpeer::kMessage);
    ASSERT_TRUE(first);
    c->sendRaw(keldpeer::encodeAck(first->frame, "WSP_ACK"));
    ASSERT_TRUE(h->waitFor("hnd:1"));
    ASSERT_TRUE(h->waitState(READY));
    h->settle();

    // Queued without a pump: only the supervision tick sends it.
    h->chan->Send(message("pumped"), false, false);
    const std::uint32_t now = GetTickCount();
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(h->tick(now + i));
    h->settle();
    EXPECT_FALSE(c->waitForType(keldpeer::kMessage, 50ms, 1));
    EXPECT_FALSE(h->tick(now + 5));
    const auto pumped = c->waitForType(keldpeer::kMessage, 5s, 1);
    ASSERT_TRUE(pumped);
    EXPECT_EQ(pumped->payload, "pumped");

    // A restart before any handshake makes the channel ready without sending: the pump resends
    // the unacknowledged head.
    ASSERT_TRUE(h->waitState(WAIT_ACK));
    const std::size_t from = c->received().size();
    c->sendRestart();
    ASSERT_TRUE(h->waitForLog("Restart received"));
    EXPECT_EQ(h->state(), READY);
    EXPECT_FALSE(c->waitForType(keldpeer::kMessage, 100ms, from));
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(h->tick(now + 10 + i));
    const auto resent = c->waitForType(keldpeer::kMessage, 5s, from);
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->payload, "pumped");
}

// The client sends pings of its own only when asked to, after a quiet minute.
TEST_P(SupervisionTest, PingAfterAQuietMinuteWhenAskedFor)
{
    KeldPeer peer(quietPeer());
    const std::uint32_t before = GetTickCount();
    auto c = connect(peer);
    ASSERT_TRUE(h->waitFor("hnd:1"));
    ASSERT_TRUE(h->waitState(READY));
    h->settle();
    const std::uint32_t after = GetTickCount();

    EXPECT_FALSE(h->tick(after + 120000)); // switched off: nothing
    EXPECT_FALSE(c->waitForType(keldpeer::kPing, 50ms));
    h->chan->SetSendPings(true);
    EXPECT_FALSE(h->tick(before + 60000));
    EXPECT_FALSE(c->waitForType(keldpeer::kPing, 50ms));
    EXPECT_FALSE(h->tick(after + 60001));
    const auto ping = c->waitForType(keldpeer::kPing);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->payload, "");
    ASSERT_TRUE(h->waitForLog("Received ack for ping"));
}

TEST_P(SupervisionTest, ClosedSocketOutsideTheWindowStopsTheTick)
{
    h->chan->SetState(READY);
    EXPECT_TRUE(h->chan->SocketClosed());
    EXPECT_TRUE(h->tick(GetTickCount()));
    EXPECT_EQ(h->takeEvents(), Events{});
}

INSTANTIATE_TEST_SUITE_P(Tick, SupervisionTest, ::testing::Values(0u, 0xFFFFFFFFu - 20000u),
                         [](const auto& info) { return info.param == 0 ? "AsItIs" : "AcrossTheWrap"; });

} // namespace
