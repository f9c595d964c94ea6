// The recording road of a session: 1,200-byte packets handed to the session writer under its
// recorder lock as the tunnel hands them, the writer's thread writing them out, then the close
// (index and final header); beside a plain loop writing the same records (16-byte header and
// data) with fwrite and fflush each into a file of its own. The figure is the process's CPU time:
// the writer's work is shared between the caller and its own thread, and on a busy machine the
// hand-over to that thread waits on the scheduler, which says nothing of what recording costs.
#include "net/IVCSaver.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPacketBytes = 1200;
constexpr int kPackets = 450; // one recording, below the queue's 500

const std::vector<uint8_t>& Payload()
{
    static const std::vector<uint8_t> payload = [] {
        std::vector<uint8_t> bytes(kPacketBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 31 + 5);
        return bytes;
    }();
    return payload;
}

std::string BenchFile(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            ("talvoro-bench-" + std::to_string(::getpid()) + "-" + name + ".ivc"))
        .string();
}

void BM_Recorder(benchmark::State& state)
{
    const std::string path = BenchFile("ours");
    const std::vector<uint8_t>& payload = Payload();
    CZEV_IVCSaver writer;
    for (auto _ : state) {
        if (!writer.Open(path) || !writer.BeginRecording()) {
            state.SkipWithError("the session file cannot be written");
            break;
        }
        for (int i = 0; i < kPackets; ++i) {
            CZEV_AutoLock guard(writer.RecorderLock());
            writer.AddPacket(0, 6010, kPacketBytes, payload.data());
        }
        CZEV_AutoLock guard(writer.RecorderLock());
        if (!writer.Close())
            state.SkipWithError("the close failed");
    }
    state.SetBytesProcessed(state.iterations() * kPackets * kPacketBytes);
    std::filesystem::remove(path);
}

void BM_PlainWrites(benchmark::State& state)
{
    const std::string path = BenchFile("reference");
    const std::vector<uint8_t>& payload = Payload();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            state.SkipWithError("the file cannot be written");
            break;
        }
        for (int i = 0; i < kPackets; ++i) {
            const uint32_t header[4] = {0, static_cast<uint32_t>(i), 6010, kPacketBytes};
            std::fwrite(header, sizeof header, 1, file);
            std::fwrite(payload.data(), 1, payload.size(), file);
            std::fflush(file);
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * kPackets * kPacketBytes);
    std::filesystem::remove(path);
}

} // namespace

BENCHMARK(BM_Recorder)->Name("session_record_1200:ours")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainWrites)
    ->Name("session_record_1200:reference")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_MAIN();
