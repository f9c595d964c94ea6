// A seek on a 2-hour session file: the player's road at the start of a run with a seek pending
// (the file opened, header and index read and checked, the pending slot applied, the file
// positioned and the slot's first record read), beside a plain reference doing the same reads
// with pread: the header, the external header, the index and the record at the slot's entry.
#include "net/SessionReader.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDurationMs = 2 * 3600 * 1000;
constexpr uint32_t kRecordEveryMs = 1000;
constexpr int kRecordBytes = 1200;
// An index slot covers 5,000 ms, and the very end needs one too: 7,200,000 / 5000 + 1 = 1441, so
// the record stamped 7,200,000 goes into slot 1440.
constexpr uint32_t kSlots = kDurationMs / 5000 + 1;

// Writes the low count bytes, least significant first, whatever the machine's byte order: 6010 in
// 4 bytes becomes 7A 17 00 00. count must not exceed 8.
void Put(std::vector<uint8_t>& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t Get(const uint8_t* at, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// One record a second for two hours, and the index of a closed recording.
const std::string& SessionFile()
{
    // Built once, on the first call, and shared by both benchmarks outside their timed loops. The
    // process id in the name keeps simultaneous runs apart.
    static const std::string path = [] {
        const std::string name = (std::filesystem::temp_directory_path() /
                                  ("talvoro-bench-" + std::to_string(::getpid()) + "-2h.ivc"))
                                     .string();
        // Room for the 32-byte header, filled in last because it holds the index position and the
        // file size. With the next 16 bytes, records start at offset 48.
        std::vector<uint8_t> out(32, 0);
        Put(out, 2, 4);
        Put(out, 0, 4);
        Put(out, 0xFFFFFFFFu, 4);
        Put(out, 0, 4);
        std::vector<uint64_t> index(kSlots, 0);
        const std::vector<uint8_t> payload(kRecordBytes, 0x5A);
        for (uint32_t time = 0; time <= kDurationMs; time += kRecordEveryMs) {
            // A slot holds the file offset of the record at its start. Five records of 16 + 1200
            // bytes lie between slots, so slot 1 is 48 + 5 x 1216 = 6128.
            if (time % 5000 == 0)
                index[time / 5000] = out.size();
            Put(out, 0, 4);
            Put(out, time, 4);
            Put(out, 6010, 4);
            Put(out, kRecordBytes, 4);
            out.insert(out.end(), payload.begin(), payload.end());
        }
        const uint64_t indexAt = out.size();
        Put(out, 3, 4);
        Put(out, kDurationMs, 4);
        Put(out, 0xFFFFFFFFu, 4);
        Put(out, kSlots * 8, 4);
        for (const uint64_t entry : index)
            Put(out, entry, 8);
        std::vector<uint8_t> header = {'Z', 'E', 'V', 'S'};
        Put(header, 3, 4);
        Put(header, kDurationMs, 4);
        Put(header, 0, 4);
        Put(header, indexAt, 8);
        Put(header, out.size(), 8);
        std::memcpy(out.data(), header.data(), 32);
        std::FILE* file = std::fopen(name.c_str(), "wb");
        if (file) {
            std::fwrite(out.data(), 1, out.size(), file);
            std::fclose(file);
        }
        return name;
    }();
    return path;
}

// A step of 7919 slots is 719 modulo 1440, which shares no factor with 1440, so 1440 successive
// seeks hit different slots: 0, 719, 1438, 717 and so on. The 2500 ms aims at a slot's middle.
int64_t SeekTarget(int64_t i)
{
    return (i * 7919 * 5000 + 2500) % kDurationMs;
}

void BM_PlayerSeek(benchmark::State& state)
{
    const std::string& path = SessionFile();
    CZEV_SessionReader reader;
    if (!reader.Open(path)) {
        state.SkipWithError(reader.lastError.c_str());
        return;
    }
    int64_t i = 0;
    for (auto _ : state) {
        IVCRecordHeader record;
        // The file is opened anew for every seek, so each pass pays for header and index again;
        // the chain stops at the first step that fails.
        if (!reader.OpenFile(path) || !reader.ReadHeader() || !reader.Seek(SeekTarget(i++)) ||
            !reader.ApplyPendingSeek() || !reader.ReadPacket(record)) {
            state.SkipWithError("the seek failed");
            break;
        }
        benchmark::DoNotOptimize(record);
        reader.CloseFile();
    }
}

void BM_PreadSeek(benchmark::State& state)
{
    const std::string& path = SessionFile();
    std::vector<uint8_t> index(kSlots * 8);
    std::vector<uint8_t> data(kRecordBytes);
    int64_t i = 0;
    for (auto _ : state) {
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t header[32];
        uint8_t record[16];
        // ok carries the first failure forward: later reads are skipped and values derived from
        // them become 0, so control still reaches the close below.
        bool ok = file >= 0 && ::pread(file, header, 32, 0) == 32 && std::memcmp(header, "ZEVS", 4) == 0 &&
                  ::pread(file, record, 16, 32) == 16;
        const uint64_t indexAt = ok ? Get(header + 16, 8) : 0;
        ok = ok && ::pread(file, record, 16, static_cast<off_t>(indexAt)) == 16 && Get(record, 4) == 3;
        const auto indexLength = static_cast<size_t>(ok ? Get(record + 12, 4) : 0);
        // The stored length must equal the buffer's 1441 x 8 = 11,528 bytes before it serves as a
        // read size, or pread could write past the vector.
        ok = ok && indexLength == index.size() &&
             ::pread(file, index.data(), indexLength, static_cast<off_t>(indexAt + 16)) ==
                 static_cast<ssize_t>(indexLength);
        const int64_t slot = SeekTarget(i++) / 5000;
        const uint64_t entry = ok ? Get(index.data() + slot * 8, 8) : 0;
        ok = ok && ::pread(file, record, 16, static_cast<off_t>(entry)) == 16 &&
             ::pread(file, data.data(), kRecordBytes, static_cast<off_t>(entry + 16)) == kRecordBytes;
        if (file >= 0)
            ::close(file);
        if (!ok) {
            state.SkipWithError("the reference read failed");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
}

} // namespace

BENCHMARK(BM_PlayerSeek)->Name("session_seek_2h:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreadSeek)->Name("session_seek_2h:reference")->Unit(benchmark::kMicrosecond);

// Written out instead of BENCHMARK_MAIN so that the file can be removed after the last benchmark.
// If a filter ran neither, SessionFile() builds the file just before its removal.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(SessionFile());
    return 0;
}
