// 256 MiB through datacast at 100 Mbit/s over a loopback relay without faults: from
// CFileSender::Start until the file receiver's OnEnd (the received file's SHA-256 compared
// afterwards, outside the timing), beside a plain copy over the same relay at the same rate: the
// same datagrams read with pread and sent with sendto, paced by the clock, taken with recvfrom
// and written with pwrite until every packet is in.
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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kFileSize = uint64_t{256} << 20;
constexpr uint32_t kBitRate = 100000; // kbit/s

fs::path Folder()
{
    const fs::path path = fs::temp_directory_path() / ("zev-datacast-bench-" + std::to_string(::getpid()));
    fs::create_directories(path / "in");
    return path;
}

struct Cleanup
{
    ~Cleanup()
    {
        std::error_code ignored;
        fs::remove_all(Folder(), ignored);
    }
} g_cleanup;

const fs::path& Source()
{
    static const fs::path path = [] {
        const fs::path file = Folder() / "source.bin";
        std::ofstream out(file, std::ios::binary);
        std::vector<uint64_t> block(1 << 17);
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

std::string Sha256(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> block(1 << 20);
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
    int size = CFileReceiver::kSocketBufferSize;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return fd;
}

uint16_t FreePort()
{
    uint16_t port = 0;
    ::close(BoundUdp(port));
    return port;
}

std::atomic<int> g_ends{0};

void BM_DataCast(benchmark::State& state)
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
        UdpRelay data(dataPort, UdpRelay::Faults{});
        UdpRelay answers(answerPort, UdpRelay::Faults{});
        data.Start();
        answers.Start();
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
        const int ends = g_ends.load();
        state.ResumeTiming();

        sender.Start(2);
        while (g_ends.load() == ends)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        state.PauseTiming();
        sender.Stop();
        receiver.Stop();
        data.Stop();
        answers.Stop();
        const fs::path received = Folder() / "in" / std::to_string(sender.TransferId());
        if (Sha256(received) != digest)
            state.SkipWithError("the received file differs");
        fs::remove(received);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// The same datagrams by the plainest means.
void BM_PlainCopy(benchmark::State& state)
{
    const fs::path source = Source();
    const std::string digest = Sha256(source);
    const auto n = ZEV_DataCastPacketCount(static_cast<uint32_t>(kFileSize));
    for (auto _ : state) {
        state.PauseTiming();
        uint16_t dataPort = 0;
        const int in = BoundUdp(dataPort);
        UdpRelay relay(dataPort, UdpRelay::Faults{});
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
        state.ResumeTiming();

        std::thread receiving([&] {
            std::vector<bool> have(static_cast<size_t>(n), false);
            int32_t count = 0;
            std::vector<uint8_t> buffer(65536);
            while (count < n) {
                pollfd entry{in, POLLIN, 0};
                if (::poll(&entry, 1, 2000) <= 0) {
                    lost = true;
                    return;
                }
                const ssize_t got = ::recvfrom(in, buffer.data(), buffer.size(), 0, nullptr, nullptr);
                if (got < 32)
                    continue;
                uint32_t index = 0;
                std::memcpy(&index, buffer.data(), 4);
                if (index >= static_cast<uint32_t>(n) || have[index])
                    continue;
                have[index] = true;
                ++count;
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
        for (int32_t i = 0; i < n; ++i) {
            header.packetIndex = static_cast<uint32_t>(i);
            header.Encode(datagram.data());
            size_t length = 4; // the name packet: "name"
            if (i + 1 < n)
                length = static_cast<size_t>(::pread(file, datagram.data() + 32, kZEV_DataCastChunkSize,
                                                     static_cast<off_t>(i) * kZEV_DataCastChunkSize));
            else
                std::memcpy(datagram.data() + 32, "name", 4);
            ::sendto(out, datagram.data(), 32 + length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            bytes += 32 + length;
            const auto due = start + std::chrono::microseconds(bytes * 8 * 1000 / kBitRate);
            if (due > Clock::now())
                std::this_thread::sleep_until(due);
        }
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

BENCHMARK(BM_DataCast)->Name("datacast_256mib:ours")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PlainCopy)
    ->Name("datacast_256mib:reference")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
