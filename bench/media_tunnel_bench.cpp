// 10,000 RTP frames (1,000-byte payloads) from an RTP sender on one tunnel to an RTP receiver on
// another, through the relaying tunnel peer: two authenticated UDP tunnels (type 8), and two TCP
// tunnels; beside the same frames as plain RTP over UDP from the same sender to the same receiver
// through the same relaying peer.
// At most 64 frames are in flight, so that no queue overflows; frames that do not arrive within
// 200 ms count as lost. The relay forwards each UDP datagram as it comes, and the frames of each
// TCP read in one write to the other client.
// Under a varying load, --benchmark_enable_random_interleaving=true runs the repetitions of the
// two sides alternately, so that a change of load does not fall on one side only.
#include "TunnelPeer.h"
#include "net/Rtp.h"
#include "net/Tunnel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 10000;
constexpr int kWindow = 64;
constexpr uint32_t kPayload = 1000;
constexpr uint16_t kPort = 6200;
const std::vector<uint8_t> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const std::vector<uint8_t> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// Sends the frames, keeping the window; the count that arrived.
int RunFrames(RTPConnection& sender, RTPConnection& receiver)
{
    std::vector<uint8_t> payload(kPayload, 0x41);
    std::vector<uint8_t> buffer(RTPConnection::kBufferSize);
    int sent = 0;
    int received = 0;
    int lost = 0;
    const auto receiveOne = [&] {
        RTPHeaderData header;
        uint32_t length = static_cast<uint32_t>(buffer.size());
        if (receiver.ReceiveRTPData(buffer.data(), &length, header, 200) > 0)
            ++received;
        else
            ++lost; // gave up waiting for one
    };
    while (sent < kFrames) {
        sender.SendRTPData(payload.data(), kPayload, 96, true, static_cast<uint16_t>(sent), sent * 3000u);
        ++sent;
        while (sent - received - lost > kWindow)
            receiveOne();
    }
    while (received + lost < kFrames)
        receiveOne();
    return received;
}

std::shared_ptr<CZEV_Tunnel> MakeTunnel(const tunnelpeer::TunnelPeer& relay, bool tcp, uint64_t tag)
{
    auto tunnel = std::make_shared<CZEV_Tunnel>();
    tunnel->SetSourceTag(tag);
    if (tcp)
        tunnel->SetupTCP("127.0.0.1", relay.tcpPort(), 8, "", nullptr, 0, nullptr, nullptr);
    else
        tunnel->SetupUDP("127.0.0.1", nullptr, relay.udpPort(), 8, "", 0);
    tunnel->SetCryptoContext(3, kKey.data(), 16, kSalt.data(), 14, 0);
    tunnel->Start();
    return tunnel;
}

void WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("the tunnels did not come up");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void BM_TunnelRtp(benchmark::State& state)
{
    const bool tcp = state.range(0) != 0;
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    auto a = MakeTunnel(relay, tcp, 0xA);
    auto b = MakeTunnel(relay, tcp, 0xB);
    if (tcp)
        WaitUntil([&] { return a->TcpTransport()->IsConnected() && b->TcpTransport()->IsConnected(); });
    else
        WaitUntil([&] { return relay.countKind(3) >= 2; }); // both known to the relay
    RTPConnection sender;
    RTPConnection receiver;
    sender.SetSocketStackFactory(a);
    receiver.SetSocketStackFactory(b);
    sender.Create(0, "127.0.0.1", true);
    receiver.Create(kPort, "127.0.0.1", false);
    sender.AddDestination("127.0.0.1", kPort);
    int arrived = 0;
    for (auto _ : state)
        arrived = RunFrames(sender, receiver);
    state.counters["arrived"] = arrived;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
    sender.Close();
    receiver.Close();
    a->Stop();
    b->Stop();
}

// The fair floor: the same frames as plain RTP, through the same relaying peer (one hop in user
// space, as the tunnels have), without tunnel, crypto or stacks.
void BM_PlainRtp(benchmark::State& state)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    RTPConnection sender;
    RTPConnection receiver;
    sender.Create(0, "127.0.0.1", true);
    receiver.Create(kPort, "127.0.0.1", false);
    // The receiver makes itself known to the relay (one byte, which is not relayed).
    const uint8_t hello = 0;
    receiver.Socket().SendTo("127.0.0.1", relay.udpPort(), &hello, 1);
    WaitUntil([&] { return relay.packetCount() >= 1; });
    sender.AddDestination("127.0.0.1", relay.udpPort());
    int arrived = 0;
    for (auto _ : state)
        arrived = RunFrames(sender, receiver);
    state.counters["arrived"] = arrived;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

} // namespace

BENCHMARK(BM_TunnelRtp)
    ->Name("tunnel_rtp_10k_udp:ours")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The reference takes the same argument (unused) so that each pair of runs has the same name.
BENCHMARK(BM_PlainRtp)
    ->Name("tunnel_rtp_10k_udp:reference")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TunnelRtp)
    ->Name("tunnel_rtp_10k_tcp:ours")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainRtp)
    ->Name("tunnel_rtp_10k_tcp:reference")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
