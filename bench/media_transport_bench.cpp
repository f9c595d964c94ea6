// 10,000 frames of 4,352 bytes from a network sender to a network receiver over loopback (four
// fragments each), beside the same 40,000 datagrams of 1,100 bytes between two bare UDP sockets;
// and the same frames with parity packets after every four fragments. Both sides keep at most 16
// frames in flight, so that the socket buffers drop nothing and every frame is delivered.
#include "net/Network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each iteration of both benchmarks moves this many frames. The bare one sends four datagrams for
// each, so it counts delivery in groups of four.
constexpr int kFrames = 10000;
// 4 x 1,088 bytes. The bare benchmark's 1,100-byte datagrams are 12 bytes longer than each such
// quarter.
constexpr uint32_t kFrameSize = 4352;
// The sending loops wait while i - delivered >= 16. With nothing delivered yet, frames 0 to 15 go
// out and frame 16 waits for the first delivery.
constexpr int kWindow = 16;

// The parity setting is a template argument, so each registration below picks its variant at
// compile time. Every iteration builds a new receiver and sender, which keeps loss counts and
// ports of one run out of the next. Only the setup is excluded from the timing; starting and
// joining the thread is inside it.
template <bool fec> void BM_NetworkFrames(benchmark::State& state)
{
    // Both totals run over all iterations; the counters at the end divide them by the iteration
    // count.
    uint64_t lost = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CZEV_NetworkReceiver receiver;
        receiver.Create(0, "127.0.0.1", false);
        if (fec)
            receiver.SetFEC(4);
        std::string address;
        uint16_t port = 0;
        // The receiver was created with port 0, so its real port has to be read back before the
        // sender can be given a destination.
        receiver.Connection().Socket().GetLocalEndpoint(address, port);
        CZEV_NetworkSender sender;
        sender.Create(0, "127.0.0.1", true);
        if (fec) {
            // Keep four fragments a frame with the parity header's room.
            sender.SetFEC(4);
        }
        sender.Connection().AddDestination("127.0.0.1", port);
        std::vector<uint8_t> frame(kFrameSize, 0x33);
        // Asked only after SetFEC, because the parity header takes room from each fragment. With
        // parity on, Send reads fragment * 4 bytes from a buffer of kFrameSize bytes, so a
        // fragment must not exceed 1,088 bytes.
        const uint32_t fragment = sender.GetPayloadSize();
        const uint32_t size = fec ? fragment * 4 : kFrameSize;
        // The two threads share only these flags and the receiver. The receiving thread raises
        // delivered, which opens the window for the sending loop; done frees that loop when the
        // receiver gives up, as it would otherwise spin on a window that no longer moves.
        std::atomic<int> delivered{0};
        std::atomic<bool> done{false};
        state.ResumeTiming();
        std::thread receiving([&] {
            CZEV_Packet packet;
            packet.SetSize(8192);
            // A second without a frame ends the run (a dropped datagram shows in the lost count);
            // an absorbed parity packet also answers "nothing usable".
            auto last = std::chrono::steady_clock::now();
            while (delivered < kFrames) {
                // Set again before each call, since Receive fills in this same packet. The value
                // matches the one given to Send.
                packet.payloadType = 117;
                if (receiver.Receive(packet, 200) == kZEV_Delivered) {
                    ++delivered;
                    last = std::chrono::steady_clock::now();
                } else if (std::chrono::steady_clock::now() - last > std::chrono::seconds(1)) {
                    break;
                }
            }
            done = true;
        });
        for (int i = 0; i < kFrames && !done; ++i) {
            while (i - delivered.load() >= kWindow && !done)
                std::this_thread::yield();
            sender.Send(frame.data(), size, static_cast<uint32_t>(i) * 2, 117);
        }
        // The thread uses the receiver and the counters, so it must have ended before the totals
        // are read.
        receiving.join();
        lost += receiver.PacketsLost();
        frames += delivered.load();
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["lost"] =
        benchmark::Counter(static_cast<double>(lost), benchmark::Counter::kAvgIterations);
    // Items are the frames offered, whatever arrived. The rate compares with the bare one when the
    // frames counter shows 10,000.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Binding with port 0 lets the kernel choose a free port, which getsockname then reports in host
// order through the reference. The caller owns the descriptor and closes it.
int BareSocket(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname reads this as the room available and writes back the size used.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Mirrors the frame benchmark with plain sockets: one thread receives, the calling thread sends,
// and the window is again counted in frames rather than datagrams.
void BM_BareDatagrams(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        uint16_t receiverPort = 0;
        uint16_t senderPort = 0;
        const int receiverFd = BareSocket(receiverPort);
        const int senderFd = BareSocket(senderPort);
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(receiverPort);
        destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<uint8_t> datagram(1100, 0x33);
        std::atomic<int> delivered{0};
        state.ResumeTiming();
        std::thread receiving([&] {
            std::vector<uint8_t> buffer(65535);
            int datagrams = 0;
            while (datagrams < kFrames * 4) {
                pollfd entry{receiverFd, POLLIN, 0};
                if (::poll(&entry, 1, 1000) <= 0)
                    break;
                // The count rises only when recv returned data, and each fourth datagram completes
                // a frame: datagrams 1 to 3 leave delivered at 0, the fourth makes it 1.
                if (::recv(receiverFd, buffer.data(), buffer.size(), 0) > 0 && ++datagrams % 4 == 0)
                    ++delivered;
            }
        });
        for (int i = 0; i < kFrames; ++i) {
            // 16 frames are 64 datagrams, or 70,400 bytes of payload waiting at most.
            while (i - delivered.load() >= kWindow)
                std::this_thread::yield();
            for (int f = 0; f < 4; ++f)
                ::sendto(senderFd, datagram.data(), datagram.size(), 0,
                         reinterpret_cast<sockaddr*>(&destination), sizeof destination);
        }
        // The thread polls receiverFd, so the descriptors may be closed only after it has ended.
        receiving.join();
        ::close(receiverFd);
        ::close(senderFd);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

// The names pair up by the part before the colon. Real time is measured because the work is split
// over two threads, and the CPU time of the calling thread would leave out the receiving side.
BENCHMARK(BM_NetworkFrames<false>)
    ->Name("rtp_frames_10000x4352:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareDatagrams)
    ->Name("rtp_frames_10000x4352:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Parity on beside off, both through the library.
BENCHMARK(BM_NetworkFrames<true>)
    ->Name("rtp_frames_fec4_vs_off:ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The parity-off benchmark is registered a second time under this name, so that the parity run has
// its own baseline next to it.
BENCHMARK(BM_NetworkFrames<false>)
    ->Name("rtp_frames_fec4_vs_off:reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
