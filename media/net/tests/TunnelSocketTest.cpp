#include "net/TunnelSocket.h"

#include "WireHelpers.h"
#include "core/Results.h"
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::vector<uint8_t> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const std::vector<uint8_t> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// A transport of the given crypto type, keyed as the tunnel keys it, sending to `port`.
std::unique_ptr<CZEV_TunnelSocket> Transport(uint32_t type, uint16_t port,
                                             uint64_t tag = 0x1122334455667788ULL)
{
    auto socket = std::make_unique<CZEV_TunnelSocket>();
    socket->cryptoType = type;
    socket->sourceTag = tag;
    socket->destinationAddress = "127.0.0.1";
    socket->destinationPort = port;
    if (type >= 1 && type <= 7) {
        socket->sendCipher.SetKey(std::string("a tunnel key text"), type);
        socket->receiveCipher.SetKey(std::string("a tunnel key text"), type);
    }
    if (type == 8)
        socket->AddCryptoContext(3, kKey.data(), 16, kSalt.data(), 14, 0);
    return socket;
}

TEST(ZevTunnelSocket, KeepAliveAndDataInFormAAgainstHandWrittenBytes)
{
    PlainUdp wire;
    auto socket = Transport(0, wire.Port());
    const uint8_t zero = 0;
    EXPECT_EQ(socket->WritePacket(&zero, 1, 0x1389, 1), 13);
    EXPECT_EQ(wire.Read(), (std::vector<uint8_t>{0x00, 0x03, 0x00, 0x00, 0x88, 0x77, 0x66, 0x55, 0x13, 0x89,
                                                 0x01, 0x00, 0x00}));
    const std::vector<uint8_t> payload = {'a', 'b', 'c'};
    EXPECT_EQ(socket->WritePacket(payload.data(), 3, 5004, 0), 15);
    EXPECT_EQ(wire.Read(), (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x00, 0x88, 0x77, 0x66, 0x55, 0x13, 0x8C,
                                                 0x03, 0x00, 'a', 'b', 'c'}));
}

// Sends with one transport and reads with another over loopback.
struct Pair
{
    std::unique_ptr<CZEV_TunnelSocket> receiver;
    std::unique_ptr<CZEV_TunnelSocket> sender;
    explicit Pair(uint32_t type)
    {
        receiver = Transport(type, 0, 0x99);
        receiver->Bind("127.0.0.1", 0);
        std::string address;
        uint16_t port = 0;
        receiver->Network().GetLocalEndpoint(address, port);
        sender = Transport(type, port);
    }
};

TEST(ZevTunnelSocket, EveryFormTravelsAndReadsBack)
{
    struct Case
    {
        uint32_t type;
        uint32_t payload;
        int wireLength;
    };
    const Case cases[] = {
        {0, 100, 112},        {2, 17, 48},          {4, 5, 12 + 8 + 4},
        {1, 9, 12 + 16 + 4},  {6, 8, 12 + 8 + 4},   {3, 1, 12 + 8 + 4},
        {5, 30, 12 + 32 + 4}, {7, 13, 12 + 13 + 4}, {8, 100, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        Pair pair(c.type);
        std::vector<uint8_t> payload(c.payload);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i * 3 + c.type);
        EXPECT_EQ(pair.sender->WritePacket(payload.data(), c.payload, 6010, 0), c.wireLength);
        CZEV_TunnelPacket packet;
        ASSERT_EQ(pair.receiver->ReadPacket(packet), static_cast<int>(c.payload));
        EXPECT_EQ(packet.port, 6010u);
        EXPECT_EQ(packet.kind, 2);
        EXPECT_EQ(std::vector<uint8_t>(packet.GetData(), packet.GetData() + packet.GetLength()), payload);
    }
}

// Form B packets as a sender writes them, captured off the wire.
std::vector<std::vector<uint8_t>> SealedPackets(CZEV_TunnelSocket& sender, PlainUdp& wire, int count)
{
    std::vector<std::vector<uint8_t>> packets;
    const uint8_t payload[] = {'r', 't', 'p'};
    for (int i = 0; i < count; ++i) {
        EXPECT_GT(sender.WritePacket(payload, 3, 6010, 0), 0);
        packets.push_back(wire.Read());
    }
    return packets;
}

// A verified packet is taken once per context and source tag: a replay, or one older than the
// window, is dropped; reordering inside the window is not; the index may wrap.
TEST(ZevTunnelSocket, FormBReplaysAreDroppedByASlidingWindow)
{
    PlainUdp wire;
    auto receiver = Transport(8, 0, 0x99);
    auto sender = Transport(8, wire.Port(), 0xA1);
    auto other = Transport(8, wire.Port(), 0xB2);
    const uint64_t start = CZEV_TunnelCrypto::kIndexMask - 2; // three before the wrap
    sender->RestartPacketIndexForTest(start);
    other->RestartPacketIndexForTest(start);
    const auto packets = SealedPackets(*sender, wire, 8);
    const auto others = SealedPackets(*other, wire, 2);
    CZEV_TunnelPacket packet;
    const auto parse = [&](const std::vector<uint8_t>& bytes) {
        return receiver->ParsePacket(bytes.data(), static_cast<uint32_t>(bytes.size()), packet);
    };
    struct Step
    {
        const std::vector<uint8_t>& bytes;
        int expected;
        const char* what;
    };
    const Step steps[] = {
        {packets[0], 3, "first"},
        {packets[0], 0, "the same again"},
        {packets[0], 0, "and again"},
        {packets[2], 3, "one ahead of a gap"},
        {packets[4], 3, "past the wrap"},
        {packets[1], 3, "the gap filled late"},
        {packets[3], 3, "the last before the wrap, late"},
        {packets[3], 0, "that one again"},
        {packets[4], 0, "past the wrap again"},
        {others[0], 3, "another tag with the same index"},
        {others[0], 0, "and its replay"},
        {packets[7], 3, "ahead"},
        {packets[5], 3, "behind, inside the window"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(parse(step.bytes), step.expected) << step.what;
    // Once the sender is a window ahead, what it sent before is too old, seen or not.
    const auto later = SealedPackets(*sender, wire, static_cast<int>(CZEV_TunnelCrypto::kReplayWindow) + 2);
    EXPECT_EQ(parse(later.back()), 3);
    EXPECT_EQ(parse(packets[6]), 0) << "never seen but older than the window";
    EXPECT_EQ(parse(later[later.size() - 3]), 3) << "inside the window";
}

// What is queued at the socket is taken in reads of at most a batch, in the order it came; each
// datagram keeps its own sender, and the checks of a single read (authentication, replays) hold
// for each datagram of a batch.
TEST(ZevTunnelSocket, ABatchReadKeepsEachDatagramsOrderSenderAndChecks)
{
    PlainUdp wire;
    auto receiver = Transport(8, 0, 0x99);
    receiver->Bind("127.0.0.1", 0);
    std::string address;
    uint16_t port = 0;
    receiver->Network().GetLocalEndpoint(address, port);
    auto sender = Transport(8, wire.Port(), 0xA1);
    // Sealed by the sender, replayed and forged by a stranger.
    const auto sealed = SealedPackets(*sender, wire, CZEV_TunnelSocket::kBatch + 3);
    PlainUdp peer;
    PlainUdp stranger;
    auto forged = sealed[1];
    forged[30] ^= 1;
    const std::vector<uint8_t> empty;
    struct Datagram
    {
        PlainUdp& from;
        const std::vector<uint8_t>& bytes;
        int payload;
    };
    std::vector<Datagram> sent = {{peer, sealed[0], 3},
                                  {stranger, sealed[0], 0},
                                  {stranger, forged, 0},
                                  {peer, empty, 0},
                                  {stranger, sealed[1], 3}};
    for (int i = 2; i < static_cast<int>(sealed.size()); ++i)
        sent.push_back({peer, sealed[i], 3});
    for (const Datagram& datagram : sent)
        datagram.from.SendTo(port, datagram.bytes); // on loopback queued at once

    std::vector<CZEV_TunnelPacket> packets(CZEV_TunnelSocket::kBatch);
    std::vector<int> lengths(CZEV_TunnelSocket::kBatch, -1);
    size_t next = 0;
    while (next < sent.size()) {
        const int read = receiver->ReadPackets(packets.data(), lengths.data(), CZEV_TunnelSocket::kBatch);
        ASSERT_GT(read, 0) << "datagram " << next << " not read";
        ASSERT_LE(read, CZEV_TunnelSocket::kBatch);
        for (int i = 0; i < read; ++i, ++next) {
            SCOPED_TRACE(testing::Message() << "datagram " << next);
            ASSERT_LT(next, sent.size());
            EXPECT_EQ(lengths[i], sent[next].payload);
            receiver->SelectSender(i);
            EXPECT_EQ(receiver->SenderAddress(), "127.0.0.1");
            EXPECT_EQ(receiver->SenderPort(), sent[next].from.Port());
            if (sent[next].payload > 0) {
                EXPECT_EQ(packets[i].port, 6010u);
                EXPECT_EQ(std::string(packets[i].GetData(), packets[i].GetData() + packets[i].GetLength()),
                          "rtp");
            }
        }
    }
    EXPECT_EQ(next, sent.size());
    // A batch holds fewer than was queued: the rest came by a second read.
    EXPECT_GT(sent.size(), static_cast<size_t>(CZEV_TunnelSocket::kBatch));
}

TEST(ZevTunnelSocket, AnyChangedByteOfAFormBPacketIsDropped)
{
    PlainUdp wire;
    auto sender = Transport(8, wire.Port());
    const std::vector<uint8_t> payload(100, 0x41);
    ASSERT_EQ(sender->WritePacket(payload.data(), 100, 7000, 0), 170);
    const auto packet = wire.Read();
    ASSERT_EQ(packet.size(), 170u);
    EXPECT_EQ(packet[0], 2);
    EXPECT_EQ(packet[1], 2);
    EXPECT_EQ(packet[2], 3); // the context id
    auto reader = Transport(8, 0);
    CZEV_TunnelPacket out;
    EXPECT_EQ(reader->ParsePacket(packet.data(), 170, out), 100);
    for (size_t at = 0; at < packet.size(); ++at) {
        auto changed = packet;
        changed[at] ^= 0x20;
        EXPECT_EQ(reader->ParsePacket(changed.data(), 170, out), 0) << at;
    }
    // A reader that knows another key, or no context of that id, drops it too.
    auto stranger = std::make_unique<CZEV_TunnelSocket>();
    stranger->cryptoType = 8;
    const std::vector<uint8_t> otherKey(16, 0x5A);
    stranger->AddCryptoContext(3, otherKey.data(), 16, kSalt.data(), 14, 0);
    EXPECT_EQ(stranger->ParsePacket(packet.data(), 170, out), 0);
    auto unknown = std::make_unique<CZEV_TunnelSocket>();
    unknown->cryptoType = 8;
    unknown->AddCryptoContext(4, kKey.data(), 16, kSalt.data(), 14, 0);
    EXPECT_EQ(unknown->ParsePacket(packet.data(), 170, out), 0);
}

// A form B reader and writer of Debian's python3-cryptography (/usr/bin/python3), written from the
// packet layout: it derives the keys from the master key and salt itself (r = 0), checks the
// HMAC-SHA256 with the authentication key, opens the AES-256-GCM body with the packet IV and prints
// "kind context port payload"; "seal" makes a packet the same way. "badmac"/"badtag" when refused.
const char* const kFormBOracle = R"(import sys
from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.exceptions import InvalidSignature, InvalidTag
mode, master, salt = sys.argv[1], bytes.fromhex(sys.argv[2]).ljust(32, b'\0'), bytes.fromhex(sys.argv[3]).ljust(16, b'\0')
def derive(label, n):
    x = bytearray(salt); x[7] ^= label
    return AESGCM(master).encrypt(b'\0\0' + bytes(x[:14]), bytes(x[:n]), None)[:n]
ek, ak, sk = derive(0, 16), derive(1, 16), derive(2, 14)
def iv(tag, index):
    raw = tag.to_bytes(8, 'big') + (index & (2**48 - 1)).to_bytes(6, 'big')
    return bytes(a ^ b for a, b in zip(raw, sk)) + b'\0\0'
def mac(data):
    h = hmac.HMAC(ak, hashes.SHA256()); h.update(data); return h
gcm = AESGCM(ek + bytes(16))
if mode == 'open':
    p = bytes.fromhex(sys.argv[4])
    tag, index = int.from_bytes(p[4:12], 'little'), int.from_bytes(p[12:20], 'little')
    try:
        mac(p[:-32]).verify(p[-32:])
    except InvalidSignature:
        print('badmac'); sys.exit()
    try:
        body = gcm.decrypt(iv(tag, index), p[20:-32], None)
    except InvalidTag:
        print('badtag'); sys.exit()
    print(p[1] - 2, int.from_bytes(p[2:4], 'little'), int.from_bytes(body[:2], 'big'), body[2:].hex())
else:
    context, tag, index, port, kind = [int(a) for a in sys.argv[4:9]]
    head = bytes([2, kind + 2]) + context.to_bytes(2, 'little') + tag.to_bytes(8, 'little') + index.to_bytes(8, 'little')
    p = head + gcm.encrypt(iv(tag, index), port.to_bytes(2, 'big') + bytes.fromhex(sys.argv[9]), None)
    print((p + mac(p).finalize()).hex())
)";

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string RunFormBOracle(const std::string& arguments)
{
    const std::string script = testing::TempDir() + "formb_oracle_" + std::to_string(::getpid()) + ".py";
    std::ofstream(script) << kFormBOracle;
    const std::string command = "/usr/bin/python3 " + script + " " + arguments;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    std::remove(script.c_str());
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

TEST(ZevTunnelSocket, FormBPacketsAgreeWithTheOracleOnBothTagsAndTheBody)
{
    const std::string keys = Hex(kKey) + " " + Hex(kSalt) + " ";
    PlainUdp wire;
    auto sender = Transport(8, wire.Port());
    sender->RestartPacketIndexForTest(0x0000123456789aULL);
    std::vector<uint8_t> payload(100);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(sender->WritePacket(payload.data(), 100, 7000, 1), 170);
    auto packet = wire.Read();
    ASSERT_EQ(packet.size(), 170u);
    EXPECT_EQ(RunFormBOracle("open " + keys + Hex(packet)), "1 3 7000 " + Hex(payload));
    // A changed MAC byte is refused by the oracle as by our reader.
    packet[169] ^= 0x01;
    EXPECT_EQ(RunFormBOracle("open " + keys + Hex(packet)), "badmac");

    // A packet the oracle made is accepted by our reader, port, kind and payload intact.
    const auto theirs = Bytes(RunFormBOracle("seal " + keys + "3 " + std::to_string(0x0102030405060708ULL) +
                                             " 4242 5004 0 " + Hex(payload)));
    ASSERT_EQ(theirs.size(), 170u);
    auto reader = Transport(8, 0);
    CZEV_TunnelPacket out;
    ASSERT_EQ(reader->ParsePacket(theirs.data(), 170, out), 100);
    EXPECT_EQ(out.port, 5004u);
    EXPECT_EQ(out.kind, 2);
    EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength()), payload);
}

TEST(ZevTunnelSocket, MalformedPacketsAreDropped)
{
    CZEV_TunnelPacket out;
    auto plain = Transport(0, 0);
    // Kind byte 4, in either form.
    std::vector<uint8_t> formA = {0, 4, 0, 0, 1, 2, 3, 4, 0x13, 0x88, 1, 0, 7};
    EXPECT_EQ(plain->ParsePacket(formA.data(), 13, out), 0);
    formA[1] = 2;
    EXPECT_EQ(plain->ParsePacket(formA.data(), 13, out), 1);
    // A length field that claims more than arrived; a header cut short.
    formA[10] = 2;
    EXPECT_EQ(plain->ParsePacket(formA.data(), 13, out), 0);
    EXPECT_EQ(plain->ParsePacket(formA.data(), 11, out), 0);
    // The wrong form for the crypto type.
    formA[0] = 2;
    EXPECT_EQ(plain->ParsePacket(formA.data(), 13, out), 0);

    // Legacy bodies: a length beyond the body, a last block outside the datagram, a 13-byte packet.
    auto legacy = Transport(4, 0);
    std::vector<uint8_t> body = {0, 2, 0, 0, 1, 2, 3, 4, 0x13, 0x88, 0, 0,
                                 9, 0, 1, 2, 3, 4, 5, 6, 7,    8,    0, 0};
    EXPECT_EQ(legacy->ParsePacket(body.data(), static_cast<uint32_t>(body.size()), out), 0); // 9 > 8
    body[12] = 8;
    EXPECT_EQ(legacy->ParsePacket(body.data(), static_cast<uint32_t>(body.size()), out), 8);
    EXPECT_EQ(legacy->ParsePacket(body.data(), 21, out), 0); // the last block cut
    EXPECT_EQ(legacy->ParsePacket(body.data(), 13, out), 0);
    body[12] = 0;
    EXPECT_EQ(legacy->ParsePacket(body.data(), static_cast<uint32_t>(body.size()), out), 0);

    // Form B: authenticated packets below 70 bytes, clear ones below 22.
    auto sealed = Transport(8, 0);
    std::vector<uint8_t> formB(69, 0);
    formB[0] = 2;
    formB[1] = 2;
    EXPECT_EQ(sealed->ParsePacket(formB.data(), 69, out), 0);
    formB[1] = 3;
    EXPECT_EQ(sealed->ParsePacket(formB.data(), 21, out), 0);
    formB[20] = 0x13;
    formB[21] = 0x88;
    EXPECT_EQ(sealed->ParsePacket(formB.data(), 23, out), 1);
    EXPECT_EQ(out.port, 5000u);
    EXPECT_EQ(out.kind, 3);
    // Found by the reader's fuzz target: eight bytes of form B, whose source tag lies beyond them.
    const std::vector<uint8_t> cut = {0x02, 0x00, 0x80, 0x13, 0x88, 0x03, 0x00, 0x01};
    EXPECT_EQ(sealed->ParsePacket(cut.data(), static_cast<uint32_t>(cut.size()), out), 0);
}

TEST(ZevTunnelSocket, OwnPacketsAreDroppedOnlyWithAGroup)
{
    auto socket = Transport(0, 0, 0x01020304);
    std::vector<uint8_t> own = {0, 2, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x13, 0x88, 1, 0, 7};
    CZEV_TunnelPacket out;
    EXPECT_EQ(socket->ParsePacket(own.data(), 13, out), 1);
    socket->multicastGroup = "239.1.1.1";
    EXPECT_EQ(socket->ParsePacket(own.data(), 13, out), 0);
    // Form A compares its 32-bit field: an own tag of 2^32 or more never matches.
    auto wide = Transport(0, 0, 0x100000001ULL);
    wide->multicastGroup = "239.1.1.1";
    own[4] = 1;
    own[5] = own[6] = own[7] = 0;
    EXPECT_EQ(wide->ParsePacket(own.data(), 13, out), 1);
}

TEST(ZevTunnelSocket, RefusedWritesSendNothing)
{
    PlainUdp wire;
    auto socket = Transport(0, wire.Port());
    std::vector<uint8_t> huge(65536, 1);
    EXPECT_EQ(socket->WritePacket(huge.data(), 65536, 5000, 0), 0);
    EXPECT_FALSE(socket->lastSendError.empty());
    auto legacy = Transport(2, wire.Port());
    EXPECT_EQ(legacy->WritePacket(huge.data(), 0, 5000, 0), 0);
    // An unkeyed legacy cipher sends nothing and reads nothing.
    auto unkeyed = std::make_unique<CZEV_TunnelSocket>();
    unkeyed->cryptoType = 3;
    unkeyed->destinationAddress = "127.0.0.1";
    unkeyed->destinationPort = wire.Port();
    EXPECT_EQ(unkeyed->WritePacket(huge.data(), 10, 5000, 0), 0);
    // Type 8 without a context: nothing to encipher with.
    auto noContext = std::make_unique<CZEV_TunnelSocket>();
    noContext->cryptoType = 8;
    noContext->destinationAddress = "127.0.0.1";
    noContext->destinationPort = wire.Port();
    EXPECT_EQ(noContext->WritePacket(huge.data(), 10, 5000, 0), CZEV_TunnelSocket::kEncryptError);
    EXPECT_TRUE(wire.Read(100).empty());
}

TEST(ZevTunnelSocket, SocketFailuresThrowTheirTextsAndCodes)
{
    CZEV_TunnelSocket first;
    first.Bind("127.0.0.1", 0);
    std::string address;
    uint16_t port = 0;
    first.Network().GetLocalEndpoint(address, port);
    // A plain socket holds its port without address reuse.
    PlainUdp holder;
    CZEV_TunnelSocket second;
    try {
        second.Bind("127.0.0.1", holder.Port());
        ADD_FAILURE() << "bound a port in use";
    } catch (const exc_ZEVSocket& e) {
        EXPECT_STREQ(e.GetName(), "ZEVSocket");
        EXPECT_STREQ(e.GetMessageText(), "Bind Error.");
        EXPECT_STREQ(e.GetFile(), "CTunnel_library/src/CZEVSocket");
        EXPECT_EQ(e.GetErrorCode(), EADDRINUSE);
    }
    try {
        second.JoinMulticastGroup("not a group");
        ADD_FAILURE() << "joined nothing";
    } catch (const base_exception& e) {
        EXPECT_STREQ(e.GetMessageText(), "Joining multicast address.");
    }
    CZEV_TunnelPacket packet;
    EXPECT_EQ(first.ReceivePacket(packet), 0); // 200 ms, nothing
    EXPECT_EQ(packet.port, port);
}

// A plain loopback TCP peer of the test.
struct TcpPeer
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    uint16_t Port() const { return acceptor.local_endpoint().port(); }
};

TEST(ZevTunnelSocketConnected, FormAPacketsAreTakenApartByTheirLengths)
{
    TcpPeer peer;
    auto socket = Transport(4, 0);
    ASSERT_EQ(socket->ConnectTo("127.0.0.1", peer.Port()), ZEV_S_OK);
    ASSERT_TRUE(socket->IsConnected());
    asio::ip::tcp::socket server(peer.io);
    peer.acceptor.accept(server);

    // One packet a send, unframed: the peer reads exactly the form A bytes.
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
    ASSERT_EQ(socket->WritePacket(payload.data(), 5, 6000, 0), 24);
    std::vector<uint8_t> wire(24);
    asio::read(server, asio::buffer(wire));
    EXPECT_EQ(wire[0], 0);
    EXPECT_EQ(wire[12], 5);

    // Two packets in one write, then one split over two writes: three packets, in order.
    auto peerSide = Transport(4, 0);
    std::vector<uint8_t> stream;
    for (uint8_t n : {1, 2, 3}) {
        PlainUdp sink;
        peerSide->destinationPort = sink.Port();
        const std::vector<uint8_t> data(n * 3u, n);
        ASSERT_GT(peerSide->WritePacket(data.data(), static_cast<uint32_t>(data.size()), 6000u + n, 0), 0);
        const auto bytes = sink.Read();
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    const size_t firstTwo = 12 + 8 + 4 + 12 + 8 + 4;
    asio::write(server, asio::buffer(stream.data(), firstTwo + 5));
    for (uint8_t n : {1, 2}) {
        CZEV_TunnelPacket packet;
        ASSERT_EQ(socket->ReadPacket(packet), n * 3) << int(n);
        EXPECT_EQ(packet.port, 6000u + n);
        EXPECT_EQ(packet.GetData()[0], n);
    }
    asio::write(server, asio::buffer(stream.data() + firstTwo + 5, stream.size() - firstTwo - 5));
    CZEV_TunnelPacket third;
    ASSERT_EQ(socket->ReadPacket(third), 9);
    EXPECT_EQ(third.port, 6003u);
    // The peer goes: a failure counts as nothing received for form A.
    server.close();
    EXPECT_EQ(socket->ReadPacket(third), 0);
}

TEST(ZevTunnelSocketConnected, FormBReadsOnePacketAReadAndReturnsFailures)
{
    TcpPeer peer;
    auto socket = Transport(8, 0);
    ASSERT_EQ(socket->ConnectTo("127.0.0.1", peer.Port()), ZEV_S_OK);
    asio::ip::tcp::socket server(peer.io);
    peer.acceptor.accept(server);
    const std::vector<uint8_t> payload(40, 0x33);
    ASSERT_EQ(socket->WritePacket(payload.data(), 40, 6100, 0), 110);
    std::vector<uint8_t> wire(110);
    asio::read(server, asio::buffer(wire));
    asio::write(server, asio::buffer(wire));
    CZEV_TunnelPacket packet;
    ASSERT_EQ(socket->ReadPacket(packet), 40);
    EXPECT_EQ(packet.port, 6100u);
    server.close();
    EXPECT_EQ(socket->ReadPacket(packet), CZEV_NetworkSocket::kStreamError);
}

TEST(ZevTunnelSocketConnected, ARefusedConnectLeavesTheTransportUnconnected)
{
    uint16_t closed = 0;
    {
        TcpPeer gone;
        closed = gone.Port();
    }
    auto socket = Transport(0, 0);
    EXPECT_EQ(socket->ConnectTo("127.0.0.1", closed), ZEV_E_FAIL);
    EXPECT_FALSE(socket->IsConnected());
}

} // namespace
