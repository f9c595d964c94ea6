// 256 MiB through datacast at 100 Mbit/s over a loopback relay without faults: from
// CFileSender::Start until the file receiver's OnEnd (the received file's SHA-256 compared
// afterwards, outside the timing), beside a plain copy over the same relay at the same rate: the
// same datagrams read with pread and sent with sendto, paced by the clock, taken with recvfrom
// and written with pwrite until every packet is in.
//
// datacast_256mib_loss: the same through relays that drop 1% of the datagrams and hold 1% back
// behind the next one (the answers' relay too), beside the plain copy over such a relay, which
// after each paced pass sends again, at the same rate, the packets its receiver still misses
// until it has them all. The receiver's resident memory gained during the transfer is reported
// beside it (counter rss_gain_mib).
#include "datacast/DataCast.h"
#include "datacast/FileReceiver.h"
#include "datacast/FileSender.h"

#include "UdpRelay.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 256 MiB is 268,435,456 bytes, which still fits the uint32_t that BM_PlainCopy casts it to for
// the packet count. At 100,000 kbit/s the payload alone takes about 21.5 s per iteration.
constexpr uint64_t kFileSize = uint64_t{256} << 20;
constexpr uint32_t kBitRate = 100000; // kbit/s

// The process id in the name keeps parallel runs apart. create_directories accepts a folder that
// already exists, so callers ask for the path again instead of storing it.
fs::path Folder()
{
    const fs::path path = fs::temp_directory_path() / ("zev-datacast-bench-" + std::to_string(::getpid()));
    fs::create_directories(path / "in");
    return path;
}

// Its static instance removes the folder at normal process exit, including the 256 MiB source. The
// error_code form of remove_all reports a failure without throwing from the destructor.
struct Cleanup
{
    ~Cleanup()
    {
        std::error_code ignored;
        fs::remove_all(Folder(), ignored);
    }
} g_cleanup;

// The file is written on the first call and shared by the later ones. The path is a function-local
// static, so the initializer runs once even though both benchmarks ask for it.
const fs::path& Source()
{
    static const fs::path path = [] {
        const fs::path file = Folder() / "source.bin";
        std::ofstream out(file, std::ios::binary);
        // 1 << 17 words of 8 bytes make a 1 MiB block, so 256 rounds give exactly kFileSize. A
        // size that the block does not divide would come out rounded up.
        std::vector<uint64_t> block(1 << 17);
        // A fixed start value makes the content the same in each run. It must not be zero, because
        // the shifts and xors below would then yield only zeros. The varied content lets a chunk
        // written at the wrong offset show up in the digest.
        uint64_t state = 0x243F6A8885A308D3ull;
        for (uint64_t written = 0; written < kFileSize; written += block.size() * sizeof(uint64_t)) {
            for (uint64_t& word : block) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 8));
        }
        return file;
    }();
    return path;
}

// Returns the raw 32 digest bytes, not hex text, which is enough for comparing. A file that cannot
// be opened skips the loop and gives the digest of no data, so a missing received file counts as
// different.
std::string Sha256(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> block(1 << 20);
    // The last read usually comes up short and puts the stream in a failed state, but gcount still
    // tells how many bytes arrived, so the tail is hashed before the loop ends.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        EVP_DigestUpdate(context, block.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The port goes in and out: 0 lets the kernel choose, and getsockname then reports the choice. The
// caller owns the returned descriptor and has to close it.
int BoundUdp(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("bind");
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    // The plain copy asks for the file receiver's own buffer size, so that its socket is not at a
    // disadvantage in absorbing bursts.
    int size = CFileReceiver::kSocketBufferSize;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return fd;
}

// Lets the kernel pick a port and releases it at once, because the code that is handed the number
// has to bind it itself.
uint16_t FreePort()
{
    uint16_t port = 0;
    ::close(BoundUdp(port));
    return port;
}

// VmRSS of this process, KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The tag "VmRSS:" is six characters long, so substr(6) leaves the padded number. stol skips
    // the leading blanks and stops at the unit. Without such a line the result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The fixed seed gives our transfer and the plain copy relays with the same fault settings.
// Without loss the defaults of UdpRelay::Faults stay in place.
UdpRelay::Faults Faults(bool lossy)
{
    UdpRelay::Faults faults;
    if (lossy) {
        faults.drop = 0.01;
        faults.reorder = 0.01;
        faults.seed = 7;
    }
    return faults;
}

// It has namespace scope because the OnEnd callback is a lambda without captures. It only counts
// up, so a waiter compares it with an earlier value instead of resetting it.
std::atomic<int> g_ends{0};

// Datagrams go from the sender to data.Port() and through that relay to dataPort, where the
// receiver listens. Answers go back through the second relay to answerPort. Setup, teardown and
// the digest check sit between PauseTiming and ResumeTiming, leaving only Start and the wait for
// the end in the measurement.
void BM_DataCast(benchmark::State& state, bool lossy)
{
    ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
    const fs::path source = Source();
    const std::string digest = Sha256(source);
    IDataCastEvents2 receiverEvents;
    receiverEvents.OnEnd.store([](const char*, const char*) { g_ends.fetch_add(1); });
    IDataCastEvents2 senderEvents;
    for (auto _ : state) {
        state.PauseTiming();
        const uint16_t dataPort = FreePort();
        const uint16_t answerPort = FreePort();
        UdpRelay data(dataPort, Faults(lossy));
        UdpRelay answers(answerPort, Faults(lossy));
        data.Start();
        answers.Start();
        // Taken before the receiver exists, so its buffers count as gain. The figure covers the
        // whole process, so memory the sender and relays take during the transfer is in it too.
        const long resident = ResidentKiB();
        CFileReceiver receiver(&receiverEvents);
        receiver.folder = (Folder() / "in").string();
        receiver.receivePort = dataPort;
        receiver.answerPort = answers.Port();
        receiver.Init(1);
        CFileSender sender(&senderEvents);
        sender.filePath = source.string();
        sender.bitRate = kBitRate;
        sender.destinationAddress = "127.0.0.1";
        sender.sendPort = data.Port();
        sender.answerPort = answerPort;
        // Read before Start, so that an end arriving before the wait loop begins is still seen as
        // a change.
        const int ends = g_ends.load();
        state.ResumeTiming();

        sender.Start(2);
        while (g_ends.load() == ends)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        state.PauseTiming();
        // Memory is read before the Stop calls, which could release part of it. The assignment
        // overwrites the counter, so the last iteration's value is the one reported.
        state.counters["rss_gain_mib"] = static_cast<double>(ResidentKiB() - resident) / 1024.0;
        // Both endpoints stop before the relays between them, so the relays are still running
        // while the endpoints shut down.
        sender.Stop();
        receiver.Stop();
        data.Stop();
        answers.Stop();
        // The received file is looked up under the transfer id in decimal. It is removed after the
        // check, so iterations do not pile up 256 MiB each.
        const fs::path received = Folder() / "in" / std::to_string(sender.TransferId());
        if (Sha256(received) != digest)
            state.SkipWithError("the received file differs");
        fs::remove(received);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// The same datagrams by the plainest means; over a lossy relay the packets still missing after
// a pass (the receiver idle for 200 ms) are sent again in the next.
void BM_PlainCopy(benchmark::State& state, bool lossy)
{
    // This thread sends and paces while a second one receives and writes. They share the `have`
    // bitmap under haveLock, and the atomics count, idlePasses and lost. The receiver ends when
    // count reaches n or it gives up, and the sender reads the same values to decide on another
    // pass.
    const fs::path source = Source();
    const std::string digest = Sha256(source);
    const auto n = ZEV_DataCastPacketCount(static_cast<uint32_t>(kFileSize));
    for (auto _ : state) {
        state.PauseTiming();
        uint16_t dataPort = 0;
        const int in = BoundUdp(dataPort);
        UdpRelay relay(dataPort, Faults(lossy));
        relay.Start();
        uint16_t any = 0;
        const int out = BoundUdp(any);
        const int file = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const fs::path received = Folder() / "in" / "plain";
        const int target = ::open(received.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(relay.Port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::atomic<bool> lost{false};
        std::mutex haveLock;
        std::vector<bool> have(static_cast<size_t>(n), false);
        std::atomic<int32_t> count{0};
        // Counts the receiver's poll timeouts. The sender watches it for a change to learn that
        // the datagrams of its pass have stopped arriving.
        std::atomic<int> idlePasses{0};
        state.ResumeTiming();

        std::thread receiving([&] {
            std::vector<uint8_t> buffer(65536);
            int idle = 0;
            while (count < n) {
                pollfd entry{in, POLLIN, 0};
                // Without faults, 2 s of silence means loss and ends the run. With faults the wait
                // is 200 ms, and the receiver gives up at the 101st silent wait in a row, after
                // about 20 s.
                if (::poll(&entry, 1, lossy ? 200 : 2000) <= 0) {
                    // Without faults nothing may be missing; with them the sender is told to go on.
                    if (!lossy || ++idle > 100) {
                        lost = true;
                        return;
                    }
                    idlePasses.fetch_add(1);
                    continue;
                }
                idle = 0;
                const ssize_t got = ::recvfrom(in, buffer.data(), buffer.size(), 0, nullptr, nullptr);
                // The first 32 bytes are the packet header, with the index in its first four.
                // Anything shorter cannot be a packet.
                if (got < 32)
                    continue;
                uint32_t index = 0;
                std::memcpy(&index, buffer.data(), 4);
                {
                    std::lock_guard<std::mutex> guard(haveLock);
                    // Duplicates and indexes out of range are dropped before counting, so count
                    // equals n only once each packet has arrived.
                    if (index >= static_cast<uint32_t>(n) || have[index])
                        continue;
                    have[index] = true;
                }
                ++count;
                // The last index is the name packet, which is counted but not written. Other
                // chunks go to index times chunk size, so packet 5 lands at five chunks whatever
                // the order of arrival.
                if (index + 1 < static_cast<uint32_t>(n))
                    ::pwrite(target, buffer.data() + 32, static_cast<size_t>(got) - 32,
                             static_cast<off_t>(index) * kZEV_DataCastChunkSize);
            }
        });
        std::vector<uint8_t> datagram(32 + kZEV_DataCastChunkSize);
        DataCastPacketHeader header;
        header.packetCount = static_cast<uint32_t>(n);
        header.chunkSize = kZEV_DataCastChunkSize;
        const auto start = Clock::now();
        uint64_t bytes = 0;
        // The first pass holds all indexes in order; later passes hold only the missing ones.
        std::vector<int32_t> order(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            order[static_cast<size_t>(i)] = i;
        for (;;) {
            for (const int32_t i : order) {
                header.packetIndex = static_cast<uint32_t>(i);
                header.Encode(datagram.data());
                size_t length = 4; // the name packet: "name"
                if (i + 1 < n)
                    length = static_cast<size_t>(::pread(file, datagram.data() + 32, kZEV_DataCastChunkSize,
                                                         static_cast<off_t>(i) * kZEV_DataCastChunkSize));
                else
                    std::memcpy(datagram.data() + 32, "name", 4);
                ::sendto(out, datagram.data(), 32 + length, 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to);
                bytes += 32 + length;
                // Bytes times 8 are bits, and dividing by kbit/s with the factor 1000 gives
                // microseconds: 1,250,000 bytes are due after 100,000 µs. Header bytes count too.
                // Due times are measured from the start, so one late wake-up does not push back
                // those that follow.
                const auto due = start + std::chrono::microseconds(bytes * 8 * 1000 / kBitRate);
                if (due > Clock::now())
                    std::this_thread::sleep_until(due);
            }
            if (!lossy)
                break;
            // Once the receiver has gone idle, the packets it still misses make the next pass.
            const int passes = idlePasses.load();
            // Waiting for a change from the value just read keeps timeouts counted earlier from
            // starting the next pass.
            while (count < n && !lost && idlePasses.load() == passes)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (count >= n || lost)
                break;
            order.clear();
            {
                // vector<bool> packs several flags into one word, so even reading one flag while
                // the receiver sets another needs the lock.
                std::lock_guard<std::mutex> guard(haveLock);
                for (int32_t i = 0; i < n; ++i)
                    if (!have[static_cast<size_t>(i)])
                        order.push_back(i);
            }
        }
        // The join belongs to the timed part, because the receiver may still be writing. It also
        // has to precede closing the descriptors that the thread uses.
        receiving.join();

        state.PauseTiming();
        relay.Stop();
        ::close(file);
        ::close(target);
        ::close(in);
        ::close(out);
        if (lost || Sha256(received) != digest)
            state.SkipWithError("the plain copy lost datagrams");
        fs::remove(received);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

} // namespace

// Two fixed iterations keep the run short, since one lasts over 20 s. Real time is used because
// the calling thread mostly sleeps, so its CPU time would say little about the transfer.
BENCHMARK_CAPTURE(BM_DataCast, plain, false)
    ->Name("datacast_256mib:ours")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_PlainCopy, plain, false)
    ->Name("datacast_256mib:reference")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_DataCast, loss, true)
    ->Name("datacast_256mib_loss:ours")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_PlainCopy, loss, true)
    ->Name("datacast_256mib_loss:reference")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
