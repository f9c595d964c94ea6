// The framed channel against the loopback test server, over plain TCP and over TLS: queueing,
// stop-and-wait with acknowledgements, the token handshake, restarts, both ends' disconnects,
// read and write failures, received messages and the channel's log lines.
#include "ChannelHarness.h"
#include "TlsFixture.h"

#include "KeldPeer.h"

#include <gtest/gtest.h>

#include <future>
#include <random>

namespace {

using namespace harness;
using keldpeer::KeldPeer;
using keldpeer::PeerConnection;
using keldpeer::PeerOptions;
using keldpeer::ReceivedFrame;

// Every line the channel logs carries its identifier, -1, in hexadecimal.
void expectPrefixedLogs(ChannelHarness& h)
{
    const auto lines = h.logLines();
    EXPECT_FALSE(lines.empty());
    for (const auto& l : lines)
        EXPECT_EQ(l.text.rfind("[ffffffff] ", 0), 0u) << l.function << ": " << l.text;
}

class ChannelTest : public ::testing::TestWithParam<bool>
{
protected:
    bool tls() const { return GetParam(); }

    PeerOptions peerOptions(bool autoAck = true)
    {
        PeerOptions o = tls() ? tlsfixture::peerOptions() : PeerOptions{};
        o.sendTokenOnConnect = false; // the tests send the token when they want the handshake
        o.autoAck = autoAck;
        return o;
    }

    std::unique_ptr<ChannelHarness> makeHarness()
    {
        return std::make_unique<ChannelHarness>(tls() ? &tlsfixture::clientSettings() : nullptr);
    }

    std::uint16_t portOf(KeldPeer& peer) { return tls() ? peer.tlsPort() : peer.plainPort(); }

    // Connects with a first message, waits for it and returns the connection.
    std::shared_ptr<PeerConnection> connect(KeldPeer& peer, ChannelHarness& h,
                                            const std::string& first = "first")
    {
        h.connect(portOf(peer), message(first));
        auto c = peer.waitForConnection(peer.connectionCount() == 0 ? 0 : peer.connectionCount() - 1);
        EXPECT_TRUE(c);
        EXPECT_TRUE(c->waitForType(keldpeer::kMessage));
        return c;
    }

    // The token ping and the client's answer: the handshake is complete afterwards.
    void handshake(PeerConnection& c, ChannelHarness& h)
    {
        const std::size_t from = c.received().size();
        c.sendToken();
        // The answer to the token ping; acknowledgements of earlier frames may come first.
        const auto answer = c.waitForFrame(
            [](const ReceivedFrame& f) { return f.frame.type == keldpeer::kAck && f.payload.size() == 32; },
            5s, from);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->payload, tlsfixture::token());
        h.settle();
        ASSERT_TRUE(h.chan->SessionEstablished());
    }
};

TEST_P(ChannelTest, SendIsRefusedWhileClosedAndWhenTheQueueIsFull)
{
    auto h = makeHarness();
    EXPECT_EQ(h->chan->Send(message("x"), true, false), -2);
    EXPECT_EQ(h->chan->QueueSize(), 0u);

    h->chan->SetState(READY);
    for (std::size_t i = 0; i < TwspChan::MaxQueuedPackets; ++i)
        ASSERT_EQ(h->chan->Send(message("x"), false, false), 0);
    EXPECT_EQ(h->chan->Send(message("one too many"), false, true), -3);
    EXPECT_EQ(h->chan->QueueSize(), TwspChan::MaxQueuedPackets);
}

TEST_P(ChannelTest, PacketsGoOneAtATimeEachConfirmedByItsAcknowledgement)
{
    KeldPeer peer(peerOptions(false));
    auto h = makeHarness();
    h->connect(portOf(peer), message("one", 12345));
    auto c = peer.waitForConnection();
    ASSERT_TRUE(c);
    const auto first = c->waitForType(keldpeer::kMessage);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, "one");
    EXPECT_TRUE(first->frame.compressed());
    EXPECT_EQ(first->frame.flags & keldpeer::kSequenceMask, 0u); // no sequence bits before the token
    EXPECT_EQ(h->chan->OpTimeout(), 12345u);                     // the packet's timeout is adopted
    ASSERT_TRUE(h->waitState(WAIT_ACK));

    h->chan->Send(message("two"), true, false);
    h->settle();
    // The channel answers a ping with an acknowledgement: whatever it wrote before that is in
    // the stream ahead of it. Nothing but that answer follows "one" until the acknowledgement.
    c->sendPing("");
    ASSERT_TRUE(c->waitForType(keldpeer::kAck, 20s, 1));
    {
        const auto frames = c->received();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].frame.type, keldpeer::kAck);
    }
    EXPECT_EQ(h->chan->QueueSize(), 2u);

    c->sendRaw(keldpeer::encodeAck(first->frame, "WSP_ACK"));
    ASSERT_TRUE(h->waitFor("hnd:1"));
    const auto second = c->waitForType(keldpeer::kMessage, 5s, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->payload, "two");
    // The event's record comes from the acknowledgement frame: flags and checksum low bytes
    // (signed), the frame from byte 8 on.
    const std::string ack = keldpeer::encodeFrame(0x000000F3, keldpeer::kAck, "WSP_ACK");
    c->sendRaw(ack);
    ASSERT_TRUE(h->waitFor("hnd:1", 5s, 2));
    {
        std::lock_guard lock(h->mutex);
        EXPECT_EQ(h->lastHnd.flagsLow, -13);
        EXPECT_EQ(h->lastHnd.checksumLow, static_cast<std::int8_t>(ack[0]));
        EXPECT_EQ(h->lastHnd.data, ack.substr(8));
        EXPECT_NE(h->lastHnd.tick, 0u);
    }
    ASSERT_TRUE(h->waitState(READY));
    EXPECT_EQ(h->chan->QueueSize(), 0u);
    expectPrefixedLogs(*h);
}

// A packet of type -6 makes no frame: it is taken off the queue and nothing waits for it.
TEST_P(ChannelTest, PacketWithoutFrameIsNotWaitedFor)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    ASSERT_TRUE(h->waitFor("hnd:1"));
    ASSERT_TRUE(h->waitState(READY));
    h->chan->Send(TwspTXPacket{30000, "never framed", wspFrameNone, 0}, false, false);
    h->chan->Send(message("after it"), true, false);
    const auto next = c->waitForType(keldpeer::kMessage, 5s, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->payload, "after it");
    ASSERT_TRUE(h->waitFor("hnd:1", 5s, 2));
    EXPECT_TRUE(h->waitState(READY));
    EXPECT_EQ(h->chan->QueueSize(), 0u);
}

TEST_P(ChannelTest, TokenHandshakeKeepsTheFirstTokenAndNumbersMessages)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    EXPECT_FALSE(h->chan->SessionEstablished());
    EXPECT_TRUE(h->chan->SessionClosed());

    handshake(*c, *h);
    EXPECT_FALSE(h->chan->SessionClosed());
    EXPECT_EQ(h->chan->HandshakeState(), 2u);
    EXPECT_TRUE(h->logged("Received a ping with token"));

    // A later token ping with another token is answered with the first one.
    std::size_t from = c->received().size();
    c->sendRaw(keldpeer::encodeFrame(0, keldpeer::kPing, std::string(32, 'Z')));
    auto answer = c->waitForType(keldpeer::kAck, 5s, from);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload, tlsfixture::token());

    // Pings of 31 and 33 bytes are no handshake: "WSP_ACK", flags kept.
    for (std::size_t size : {31u, 33u}) {
        from = c->received().size();
        c->sendRaw(keldpeer::encodeFrame(0x00000123, keldpeer::kPing, std::string(size, 'p')));
        answer = c->waitForType(keldpeer::kAck, 5s, from);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->payload, "WSP_ACK");
        EXPECT_EQ(answer->frame.flags, 0x00000123u);
    }

    // Message frames now carry the send counter, 0 then 1.
    from = c->received().size();
    h->chan->Send(message("a"), true, false);
    h->chan->Send(message("b"), true, false);
    const auto a = c->waitForFrame([](const ReceivedFrame& f) { return f.payload == "a"; }, 5s, from);
    const auto b = c->waitForFrame([](const ReceivedFrame& f) { return f.payload == "b"; }, 5s, from);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->frame.sequence(), 0u);
    EXPECT_EQ(b->frame.sequence(), 1u);
    expectPrefixedLogs(*h);
}

TEST_P(ChannelTest, PingIsSentAsSixteenBytesAndItsAcknowledgementConfirmsIt)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    ASSERT_TRUE(h->waitFor("hnd:1"));
    ASSERT_TRUE(h->waitState(READY));
    h->onIo([&] {
        h->chan->SendPing(true);
        return 0;
    });
    const auto ping = c->waitForType(keldpeer::kPing);
    ASSERT_TRUE(ping);
    const unsigned char expected[16] = {0x01, 0xFB, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(ping->frame.raw, std::string(reinterpret_cast<const char*>(expected), 16));
    ASSERT_TRUE(h->waitFor("hnd:1", 5s, 2));
    EXPECT_TRUE(h->logged("Received ack for ping", 1));
    EXPECT_TRUE(h->waitState(READY));
}

// An acknowledgement confirms the packet in flight, not one that Send put at the front
// meanwhile: that one is sent next, and nothing is sent twice.
TEST_P(ChannelTest, AcknowledgementConfirmsThePacketInFlightNotTheNewFront)
{
    KeldPeer peer(peerOptions(false));
    auto h = makeHarness();
    h->connect(portOf(peer), message("in flight"));
    auto c = peer.waitForConnection();
    ASSERT_TRUE(c);
    const auto inFlight = c->waitForType(keldpeer::kMessage);
    ASSERT_TRUE(inFlight);
    ASSERT_TRUE(h->waitState(WAIT_ACK));

    h->chan->Send(message("urgent"), true, true);
    c->sendRaw(keldpeer::encodeAck(inFlight->frame, "WSP_ACK"));
    const auto next = c->waitForType(keldpeer::kMessage, 5s, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->payload, "urgent");
    c->sendRaw(keldpeer::encodeAck(next->frame, "WSP_ACK"));
    ASSERT_TRUE(h->waitFor("hnd:1", 5s, 2));
    ASSERT_TRUE(h->waitState(READY));
    h->settle();
    EXPECT_EQ(h->chan->QueueSize(), 0u);
    // A ping's acknowledgement comes after anything the channel wrote before it.
    const std::size_t before = c->received().size();
    c->sendPing("");
    ASSERT_TRUE(c->waitForType(keldpeer::kAck, 20s, before));
    std::size_t messages = 0;
    for (const auto& f : c->received())
        messages += f.frame.type == keldpeer::kMessage;
    EXPECT_EQ(messages, 2u);
}

TEST_P(ChannelTest, RestartMakesTheChannelReadyAndResendsTheHead)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    handshake(*c, *h);
    c->setAutoAck(false);

    const std::size_t from = c->received().size();
    h->chan->Send(message("again"), true, false);
    const auto sent = c->waitForType(keldpeer::kMessage, 5s, from);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(h->waitState(WAIT_ACK));

    c->sendRestart();
    const auto restartAck = c->waitForType(keldpeer::kAck, 5s, from);
    ASSERT_TRUE(restartAck);
    EXPECT_EQ(restartAck->payload, "WSP_ACK");
    const auto resent = c->waitForType(keldpeer::kMessage, 5s, from + 1);
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->payload, "again");
    // A packet sent again keeps its sequence number, so that the peer's duplicate rule can drop
    // it when the first copy arrived; the next packet takes the next number.
    EXPECT_EQ(resent->frame.sequence(), sent->frame.sequence());
    c->setAutoAck(true);
    c->sendRaw(keldpeer::encodeAck(resent->frame, "WSP_ACK"));
    ASSERT_TRUE(h->waitState(READY));
    h->chan->Send(message("next"), true, false);
    const auto next = c->waitForFrame([](const keldpeer::ReceivedFrame& f) {
        return f.frame.type == keldpeer::kMessage && f.payload == "next";
    });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->frame.sequence(), (sent->frame.sequence() + 1) % 16);
    EXPECT_TRUE(h->logged("Restart received"));
}

// The owner learns which of its packets the server confirmed: the id of the packet in flight
// when each acknowledgement comes, once, and nothing for packets without one.
TEST_P(ChannelTest, AnAcknowledgementReportsTheIdOfThePacketItConfirms)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    handshake(*c, *h);
    c->setAutoAck(false);
    auto withId = [](const std::string& aPayload, std::uint64_t aId) {
        TwspTXPacket packet = message(aPayload);
        packet.id = aId;
        return packet;
    };

    const std::size_t from = c->received().size();
    h->chan->Send(withId("first", 7), true, false);
    const auto first = c->waitForType(keldpeer::kMessage, 5s, from);
    ASSERT_TRUE(first);
    ASSERT_TRUE(h->waitState(WAIT_ACK));
    h->chan->Send(withId("second", 9), true, true); // at the front, behind the one in flight
    h->chan->Send(message("third"), true, false);

    // The restart makes the front go first; each acknowledgement confirms what is in flight.
    c->setAutoAck(true);
    c->sendRestart();
    const auto third = c->waitForFrame([](const keldpeer::ReceivedFrame& f) {
        return f.frame.type == keldpeer::kMessage && f.payload == "third";
    });
    ASSERT_TRUE(third);
    ASSERT_TRUE(h->waitState(READY));
    h->settle();
    std::vector<std::string> delivered;
    for (const auto& e : h->takeEvents())
        if (e.rfind("delivered:", 0) == 0)
            delivered.push_back(e);
    EXPECT_EQ(delivered, (std::vector<std::string>{"delivered:9", "delivered:7"}));
}

TEST_P(ChannelTest, PeerDisconnectEndsTheSessionOnTheNextTick)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    handshake(*c, *h);
    const std::size_t from = c->received().size();
    c->sendDisconnect();
    ASSERT_TRUE(c->waitForType(keldpeer::kAck, 5s, from)); // acknowledged like any frame
    ASSERT_TRUE(h->waitForLog("Received Disconnect packet"));
    EXPECT_TRUE(h->chan->SessionClosed());
    EXPECT_EQ(h->count("disconnect"), 0u);

    EXPECT_TRUE(h->tick(GetTickCount()));
    EXPECT_TRUE(h->logged("Disconnected by peer"));
    EXPECT_EQ(h->count("disconnect"), 1u);
    EXPECT_EQ(h->state(), CLOSED);
}

// Our Close: a disconnect frame at the front; its acknowledgement shuts the link down, frames
// that came with it in the same read are not handled, and the next tick ends the session.
TEST_P(ChannelTest, AcknowledgedCloseShutsDownAndIgnoresLaterFrames)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    handshake(*c, *h);
    c->setAutoAck(false);

    const std::size_t from = c->received().size();
    h->onIo([&] {
        h->chan->Close();
        return 0;
    });
    const auto disconnect = c->waitForType(keldpeer::kDisconnect, 5s, from);
    ASSERT_TRUE(disconnect);
    EXPECT_TRUE(disconnect->frame.compressed());
    EXPECT_EQ(disconnect->payload, "");

    c->sendRaw(keldpeer::encodeAck(disconnect->frame, "WSP_ACK") + c->buildMessage("too late"));
    EXPECT_TRUE(c->waitClosed());
    ASSERT_TRUE(h->waitState(CLOSED));
    h->settle();
    EXPECT_TRUE(h->logged("Received ack for disconnect"));
    EXPECT_EQ(h->count("receive:too late"), 0u);
    EXPECT_EQ(h->count("hnd:1"), 1u); // the first packet's only: no event for the disconnect
    EXPECT_TRUE(h->chan->SocketClosed());

    EXPECT_TRUE(h->tick(GetTickCount()));
    EXPECT_TRUE(h->logged("Disconnected by peer"));
    EXPECT_EQ(h->count("disconnect"), 1u);
}

TEST_P(ChannelTest, CloseBeforeTheHandshakeDropsTheLinkAtOnce)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    h->onIo([&] {
        h->chan->Close();
        return 0;
    });
    EXPECT_TRUE(c->waitClosed());
    ASSERT_TRUE(h->waitState(CLOSED));
    EXPECT_FALSE(c->waitForType(keldpeer::kDisconnect, 100ms));
}

TEST_P(ChannelTest, ReceivedMessagesAreDeliveredOnceEach)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);

    // Before the handshake there is no duplicate rule.
    c->sendMessage("early", 0, 0x15);
    c->resendLastMessage();
    ASSERT_TRUE(h->waitFor("receive:early", 5s, 2));
    {
        std::lock_guard lock(h->mutex);
        EXPECT_EQ(h->received.front().flags, 0x15);
        EXPECT_EQ(h->received.front().type, 0);
        EXPECT_EQ(h->received.front().tls, tls());
        EXPECT_EQ(h->received.front().channelId, -1);
    }

    handshake(*c, *h);
    // The first numbered message carries 0; sent twice, it is delivered once.
    c->sendMessage("numbered");
    c->resendLastMessage();
    c->sendMessage("next");
    ASSERT_TRUE(h->waitFor("receive:next"));
    EXPECT_EQ(h->count("receive:numbered"), 1u);
    EXPECT_TRUE(h->logged("The Message has already been received, skipping", 1));

    // Written in 5-byte pieces, and two frames in one write.
    c->setSplitWrites(5);
    c->sendMessage("in pieces");
    ASSERT_TRUE(h->waitFor("receive:in pieces"));
    c->setSplitWrites(0);
    c->sendRaw(c->buildMessage("pair one") + c->buildMessage("pair two"));
    ASSERT_TRUE(h->waitFor("receive:pair two"));
    EXPECT_EQ(h->count("receive:pair one"), 1u);

    // An unknown type is a message; a stream cut short arrives empty.
    c->sendMessage("typed", 42);
    ASSERT_TRUE(h->waitFor("receive:typed"));
    std::string cut = keldpeer::zlibCompress("will not inflate");
    cut.resize(cut.size() - 4);
    c->sendRaw(keldpeer::encodeFrame(keldpeer::kCompressedBit | (5u << 27), keldpeer::kMessage, cut));
    ASSERT_TRUE(h->waitFor("receive:"));
    {
        std::lock_guard lock(h->mutex);
        const auto typed = std::find_if(h->received.begin(), h->received.end(),
                                        [](const TwspRXPacket& p) { return p.payload == "typed"; });
        ASSERT_NE(typed, h->received.end());
        EXPECT_EQ(typed->type, 42);
    }
    // Every one of them was acknowledged, the duplicate included.
    std::size_t acks = 0;
    for (const auto& f : c->received())
        acks += f.frame.type == keldpeer::kAck;
    EXPECT_GE(acks, 9u);
    expectPrefixedLogs(*h);
}

// The acknowledgements of the frames of one read go out once those frames are handled, so a
// delivery never waits for a write; none is lost, and they keep the frames' order and flags.
TEST_P(ChannelTest, AcknowledgementsOfOneReadFollowItsDeliveries)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    handshake(*c, *h);

    const auto acksReceived = [&c] {
        std::size_t acks = 0;
        for (const auto& f : c->received())
            acks += f.frame.type == keldpeer::kAck;
        return acks;
    };
    std::mutex seenMutex;
    std::vector<std::size_t> acksAtDelivery;
    h->onIo([&] {
        auto record = h->chan->FOnReceive;
        h->chan->FOnReceive = [&, record](TwspChan* aChannel, TwspRXPacket aPacket) {
            {
                std::lock_guard lock(seenMutex);
                acksAtDelivery.push_back(acksReceived());
            }
            record(aChannel, std::move(aPacket));
        };
        return 0;
    });

    const std::size_t before = acksReceived();
    const std::string three =
        c->buildMessage("one of three") + c->buildMessage("two of three") + c->buildMessage("three of three");
    c->sendRaw(three); // one write: the channel finds all three in one read
    ASSERT_TRUE(h->waitFor("receive:three of three"));
    ASSERT_TRUE(eventually([&] { return acksReceived() >= before + 3; }));
    ASSERT_EQ(acksReceived(), before + 3);
    {
        std::lock_guard lock(seenMutex);
        ASSERT_EQ(acksAtDelivery.size(), 3u);
        // Written after the deliveries of their read: none had reached the peer before them.
        for (const std::size_t seen : acksAtDelivery)
            EXPECT_EQ(seen, before);
    }
    // Three acknowledgements, in the frames' order, each with its frame's flags.
    std::vector<std::uint32_t> ackFlags;
    for (const auto& f : c->received())
        if (f.frame.type == keldpeer::kAck)
            ackFlags.push_back(f.frame.flags);
    ASSERT_EQ(ackFlags.size(), before + 3);
    keldpeer::FrameReader reader;
    reader.append(three);
    keldpeer::Frame frame;
    std::vector<std::uint32_t> sentFlags;
    while (reader.next(frame) == keldpeer::FrameReader::Result::Frame)
        sentFlags.push_back(frame.flags);
    EXPECT_EQ(std::vector<std::uint32_t>(ackFlags.end() - 3, ackFlags.end()), sentFlags);
    EXPECT_EQ(h->count("receive:one of three"), 1u);
    EXPECT_EQ(h->count("receive:two of three"), 1u);
}

// A burst the channel finds waiting, over TLS one record a frame, is handled whole before its
// acknowledgements go out: every delivery of the burst comes before the first of them, and all
// of them arrive, in order.
TEST_P(ChannelTest, BurstOfRecordsIsAcknowledgedAfterItsLastDelivery)
{
    PeerOptions options = peerOptions();
    options.tlsVersions = 3; // a TLS 1.3 record adds 22 bytes: the burst's size on the wire is known
    KeldPeer peer(options);
    auto h = makeHarness();
    auto c = connect(peer, *h);
    handshake(*c, *h);

    const auto acksReceived = [&c] {
        std::size_t acks = 0;
        for (const auto& f : c->received())
            acks += f.frame.type == keldpeer::kAck;
        return acks;
    };
    constexpr std::size_t burst = 5;
    std::vector<std::string> payloads;
    std::vector<std::string> frames;
    std::size_t onTheWire = 0;
    for (std::size_t i = 0; i < burst; ++i) {
        payloads.push_back("burst " + std::to_string(i));
        frames.push_back(c->buildMessage(payloads.back()));
        onTheWire += frames.back().size() + (tls() ? 22 : 0);
    }
    const std::size_t before = acksReceived();
    std::vector<std::size_t> acksAtDelivery;
    h->onIo([&] {
        auto record = h->chan->FOnReceive;
        h->chan->FOnReceive = [&, record](TwspChan* aChannel, TwspRXPacket aPacket) {
            if (acksAtDelivery.size() + 1 == burst) {
                // An acknowledgement written before this last delivery has time to arrive. It
                // would be written by this very thread, so nothing after it can be waited for
                // here: only a bounded wait can show that none is on its way.
                const auto end = std::chrono::steady_clock::now() + 200ms;
                while (acksReceived() == before && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(2ms);
            }
            acksAtDelivery.push_back(acksReceived());
            record(aChannel, std::move(aPacket));
        };
        return 0;
    });

    // Each frame a write of its own (a record of its own over TLS), all in the socket's buffer
    // before the I/O thread looks at them.
    const bool arrived = h->onIo([&] {
        for (const auto& f : frames)
            c->sendRaw(f);
        return eventually([&] { return h->socket->GetSocket().available() >= onTheWire; });
    });
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(h->waitFor("receive:" + payloads.back()));
    ASSERT_TRUE(eventually([&] { return acksReceived() >= before + burst; }));
    ASSERT_EQ(acksReceived(), before + burst);
    EXPECT_EQ(h->onIo([&] { return acksAtDelivery; }), std::vector<std::size_t>(burst, before));
    for (const auto& p : payloads)
        EXPECT_EQ(h->count("receive:" + p), 1u) << p;
    std::vector<std::uint32_t> ackFlags;
    for (const auto& f : c->received())
        if (f.frame.type == keldpeer::kAck)
            ackFlags.push_back(f.frame.flags);
    std::vector<std::uint32_t> sentFlags;
    for (const auto& f : frames) {
        keldpeer::FrameReader reader;
        reader.append(f);
        keldpeer::Frame frame;
        ASSERT_EQ(reader.next(frame), keldpeer::FrameReader::Result::Frame);
        sentFlags.push_back(frame.flags);
    }
    EXPECT_EQ(std::vector<std::uint32_t>(ackFlags.end() - burst, ackFlags.end()), sentFlags);
}

TEST_P(ChannelTest, ReadErrorBeforeTheHandshakeDisconnects)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    ASSERT_TRUE(h->waitFor("hnd:1"));
    c->reset();
    ASSERT_TRUE(h->waitFor("disconnect"));
    ASSERT_TRUE(h->waitState(CLOSED));
    EXPECT_TRUE(h->logged("Error occurred [", 5));
    // A reset reads as a reset, or, through TLS, as the stream's end.
    EXPECT_TRUE(h->logged(", 10054]") || h->logged("0 Bytes received"));
}

TEST_P(ChannelTest, EndOfDataWhileWaitingForAnAcknowledgementIsANak)
{
    KeldPeer peer(peerOptions(false));
    auto h = makeHarness();
    h->connect(portOf(peer), message("unanswered"));
    auto c = peer.waitForConnection();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->waitForType(keldpeer::kMessage));
    ASSERT_TRUE(h->waitState(WAIT_ACK));
    c->close();
    ASSERT_TRUE(h->waitFor("disconnect"));
    EXPECT_EQ(h->count("hnd:2"), 1u);
    EXPECT_TRUE(h->logged("0 Bytes received", 1));
    ASSERT_TRUE(h->waitState(CLOSED));
}

TEST_P(ChannelTest, EndOfDataInALiveSessionAsksForAReconnection)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    handshake(*c, *h);
    // The owner renews the socket on the request, as the session does, while the request is
    // raised; the channel must not start a read of its own on the new connection.
    const std::uint16_t port = GetParam() ? peer.tlsPort() : peer.plainPort();
    // Set on the I/O thread, which reads it while the handshake's last read completes.
    h->onIo([&] {
        h->chan->FOnReconnect = [&] {
            h->add("reconnect");
            h->reconnectHere(port);
        };
        return 0;
    });
    c->close();
    ASSERT_TRUE(h->waitFor("reconnect"));
    auto second = peer.waitForConnection(1);
    ASSERT_TRUE(second);
    h->settle();
    // The session is resumable: no disconnect, the queue and the state wait for the owner.
    EXPECT_EQ(h->count("disconnect"), 0u);
    EXPECT_TRUE(h->logged("0 Bytes received", 1));
    EXPECT_FALSE(h->chan->SessionClosed());
    EXPECT_EQ(h->state(), static_cast<std::uint32_t>(RECONNECTING));
    EXPECT_TRUE(h->onIo([&] { return h->chan->ReadPending(); }));
    // Everything the server sends on the resumed session arrives once, in order.
    handshake(*second, *h);
    EXPECT_EQ(second->session(), c->session());
    second->sendRestart();
    for (int i = 0; i < 20; ++i)
        second->sendMessage("m" + std::to_string(i));
    ASSERT_TRUE(h->waitFor("receive:m19"));
    h->settle();
    std::lock_guard lock(h->mutex);
    ASSERT_EQ(h->received.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(h->received[static_cast<std::size_t>(i)].payload, "m" + std::to_string(i));
    EXPECT_EQ(h->chan->GetState(), static_cast<std::uint32_t>(READY));
}

TEST_P(ChannelTest, NegativeLengthDropsTheLink)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    std::string bad(16, '\0');
    bad[12] = bad[13] = bad[14] = bad[15] = '\xFF';
    c->sendRaw(bad);
    ASSERT_TRUE(h->waitFor("disconnect"));
    EXPECT_TRUE(c->waitClosed());
    ASSERT_TRUE(h->waitState(CLOSED));
}

// A write that fails after part of the frame went out is a failed write: reported, and the
// channel does not wait for an acknowledgement of a frame the peer never got whole.
TEST_P(ChannelTest, WriteFailingHalfWayIsReportedAndNotAwaited)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    ASSERT_TRUE(h->waitFor("hnd:1"));
    h->chan->SetCompression(false);
    c->resetAfterReceiving(c->receivedBytes() + 256 * 1024);

    std::string big(24 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    for (auto& ch : big)
        ch = static_cast<char>(random());
    h->chan->Send(message(big), true, false);
    ASSERT_TRUE(c->waitClosed(20s));
    h->settle();
    const auto events = h->takeEvents();
    bool sendError = false;
    for (const auto& e : events)
        sendError = sendError || e.rfind("senderror:", 0) == 0;
    EXPECT_TRUE(sendError);
    EXPECT_NE(h->state(), WAIT_ACK);
    EXPECT_TRUE(h->logged("Error [", 5));
}

// A socket that would block is written again from where it stopped: the frame arrives whole
// once the peer reads again. When it stays blocked past 2 s with part of the frame out, the
// write has failed and is reported. Plain sockets only: the channel never makes a socket
// non-blocking, and a TLS record cut short by one could not be resumed at all.
class PlainChannelTest : public ChannelTest
{
};

TEST_P(PlainChannelTest, WriteThatWouldBlockResumesWhereItStopped)
{
    for (const bool resumes : {true, false}) {
        SCOPED_TRACE(resumes ? "the peer reads again" : "the peer stays stuck");
        KeldPeer peer(peerOptions());
        auto h = makeHarness();
        auto c = connect(peer, *h);
        ASSERT_TRUE(h->waitFor("hnd:1"));
        ASSERT_TRUE(h->waitState(READY));
        h->chan->SetCompression(false);
        h->onIo([&] {
            h->socket->GetSocket().non_blocking(true);
            return 0;
        });
        // Taken by the peer before any byte of the frame below: it reads at most one more
        // buffer, then parks.
        c->setReading(false);

        const std::string big(16 * 1024 * 1024, 'w');
        h->chan->Send(message(big), true, false);
        // The frame is far larger than both sockets' buffers: once the peer has parked, the
        // channel's write must meet a full buffer.
        ASSERT_TRUE(eventually([&] { return c->readingParked(); }, 20s));
        if (resumes) {
            // Lets the write run into the full buffer and try again a few times (every 50 ms)
            // before the peer reads again: the retries are what is tested.
            std::this_thread::sleep_for(400ms);
            c->setReading(true);
            const auto whole = c->waitForType(keldpeer::kMessage, 20s, 1);
            ASSERT_TRUE(whole);
            EXPECT_EQ(whole->payload.size(), big.size());
            EXPECT_TRUE(h->waitFor("hnd:1", 10s, 2));
        } else {
            EXPECT_TRUE(h->waitFor("senderror:10035", 10s));
            h->settle();
            EXPECT_EQ(h->state(), READY);
            // Not waited for, but not forgotten: tried again by the pump, and given up when its
            // timeout, counted from the first attempt, is over.
            const std::uint32_t firstAttempt = GetTickCount();
            h->takeEvents();
            for (int i = 1; i <= 5; ++i)
                EXPECT_FALSE(h->tick(firstAttempt + i));
            h->settle(); // the pump's attempt blocks for 2 s and gives up quietly
            EXPECT_EQ(h->state(), READY);
            h->takeEvents();
            EXPECT_TRUE(h->tick(firstAttempt + h->chan->OpTimeout() + 1));
            EXPECT_EQ(h->takeEvents(), (std::vector<std::string>{"hnd:3", "disconnect"}));
            EXPECT_EQ(h->chan->QueueSize(), 0u);
            c->setReading(true);
        }
    }
}

// Send may be called from any thread while the I/O thread writes and acknowledges: nothing is
// lost and each sender's packets keep their order.
TEST_P(ChannelTest, SendersOnSeveralThreadsLoseNothing)
{
    KeldPeer peer(peerOptions());
    auto h = makeHarness();
    auto c = connect(peer, *h);
    constexpr int senders = 4;
    constexpr int perSender = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < senders; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < perSender; ++i)
                EXPECT_EQ(h->chan->Send(message(std::to_string(t) + ":" + std::to_string(i)), true, false),
                          0);
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(c->waitForFrame(
        [&](const ReceivedFrame& f) {
            return f.frame.type == keldpeer::kMessage && f.payload == std::to_string(senders - 1) + ":99";
        },
        30s));
    ASSERT_TRUE(h->waitFor("hnd:1", 30s, senders * perSender + 1));
    std::vector<int> next(senders, 0);
    for (const auto& f : c->received()) {
        if (f.frame.type != keldpeer::kMessage || f.payload == "first")
            continue;
        const auto colon = f.payload.find(':');
        const int t = std::stoi(f.payload.substr(0, colon));
        EXPECT_EQ(std::stoi(f.payload.substr(colon + 1)), next[t]);
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(senders, perSender));
    EXPECT_TRUE(h->waitState(READY));
    EXPECT_EQ(h->chan->QueueSize(), 0u);
}

// Packets queued back to back while one awaits its acknowledgement share the pumps waiting on
// the I/O thread: the I/O thread runs far fewer pumps than there were sends, and every packet
// still goes out, one at a time, in order, once the acknowledgements come.
TEST_P(ChannelTest, BackToBackSendsShareThePumpsWaitingOnTheIoThread)
{
    KeldPeer peer(peerOptions(false));
    auto h = makeHarness();
    h->connect(portOf(peer), message("first"));
    auto c = peer.waitForConnection();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->waitForType(keldpeer::kMessage));
    ASSERT_TRUE(h->waitState(WAIT_ACK));
    h->settle();
    const auto pumps = [&h] {
        std::size_t count = 0;
        for (const auto& l : h->logLines())
            count +=
                l.function == "TwspChan::CheckAndSend()" && l.text.find("ClientStat = ") != std::string::npos;
        return count;
    };
    const std::size_t before = pumps();
    constexpr int sends = 300;
    // The I/O thread is held while the sends are made, as a busy I/O thread would be.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    asio::post(h->io, [released] { released.wait(); });
    for (int i = 0; i < sends; ++i)
        ASSERT_EQ(h->chan->Send(message("m" + std::to_string(i)), true, false), 0);
    release.set_value();
    h->settle();
    EXPECT_LE(pumps() - before, 3u) << "one pump serves the sends made before it runs";

    // Every packet still goes, each after the acknowledgement of the one before.
    std::size_t from = 0;
    for (int i = -1; i < sends; ++i) {
        const auto sent = c->waitForType(keldpeer::kMessage, 5s, from);
        ASSERT_TRUE(sent) << i;
        EXPECT_EQ(sent->payload, i < 0 ? std::string("first") : "m" + std::to_string(i));
        from = c->received().size();
        c->sendRaw(keldpeer::encodeAck(sent->frame, "WSP_ACK"));
    }
    ASSERT_TRUE(h->waitFor("hnd:1", 10s, sends + 1));
    EXPECT_TRUE(h->waitState(READY));
    EXPECT_EQ(h->chan->QueueSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Plain, PlainChannelTest, ::testing::Values(false),
                         [](const auto&) { return "Plain"; });
INSTANTIATE_TEST_SUITE_P(PlainAndTls, ChannelTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

} // namespace
