// Fix of a 1 GB session whose recording was never closed, as the session tool runs it (the source
// walked record by record, every record rewritten with its new time, the index kept, the index
// record and the header written at the end), beside a plain copy of the same bytes read and
// written in 64 KiB blocks.
#include "sessiontool/SessionTool.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSourceBytes = 1ull << 30;
constexpr uint32_t kRecordBytes = 1200; // one video packet
constexpr uint32_t kRecordEveryMs = 20;

std::string TempPath(const char* what)
{
    return (std::filesystem::temp_directory_path() /
            ("talvoro-bench-" + std::to_string(::getpid()) + "-" + what + ".ivc"))
        .string();
}

void Put(std::vector<uint8_t>& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void RemoveFiles()
{
    for (const char* what : {"source", "fixed", "copy"})
        std::remove(TempPath(what).c_str());
}

// A crashed recording: the recording header, the empty external header, the configuration's
// three external packets and then tunnel packets up to 1 GB.
const std::string& SourceFile()
{
    static const std::string path = [] {
        const std::string name = TempPath("source");
        std::FILE* file = std::fopen(name.c_str(), "wb");
        if (!file)
            return name;
        std::vector<uint8_t> out = {'Z', 'E', 'V', 'S'};
        Put(out, 3, 4);
        Put(out, 0, 4);
        Put(out, 0, 4);
        Put(out, 0, 8);
        Put(out, ~0ull, 8);
        Put(out, 2, 4);
        Put(out, 0, 4);
        Put(out, 0xFFFFFFFFu, 4);
        Put(out, 0, 4);
        for (int i = 0; i < 3; ++i) {
            Put(out, 1, 4);
            Put(out, 0, 4);
            Put(out, 0, 4);
            Put(out, 300, 4);
            out.insert(out.end(), 300, static_cast<uint8_t>('c' + i));
        }
        uint64_t written = 0;
        const std::vector<uint8_t> payload(kRecordBytes, 0x5A);
        for (uint32_t time = 0; written + out.size() < kSourceBytes; time += kRecordEveryMs) {
            Put(out, 0, 4);
            Put(out, time, 4);
            Put(out, 60010, 4);
            Put(out, kRecordBytes, 4);
            out.insert(out.end(), payload.begin(), payload.end());
            if (out.size() >= (1u << 20)) {
                written += std::fwrite(out.data(), 1, out.size(), file);
                out.clear();
            }
        }
        std::fwrite(out.data(), 1, out.size(), file);
        std::fclose(file);
        return name;
    }();
    return path;
}

void BM_SessionFix(benchmark::State& state)
{
    const std::string& source = SourceFile();
    const std::string destination = TempPath("fixed");
    CZEV_SessionTool tool(nullptr);
    for (auto _ : state) {
        try {
            tool.Fix(source, destination);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(source)));
}

void BM_PlainCopy(benchmark::State& state)
{
    const std::string& source = SourceFile();
    const std::string destination = TempPath("copy");
    std::vector<char> block(64 * 1024);
    for (auto _ : state) {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || out < 0) {
            state.SkipWithError("cannot open the files");
            break;
        }
        for (ssize_t got; (got = ::read(in, block.data(), block.size())) > 0;)
            if (::write(out, block.data(), static_cast<size_t>(got)) != got) {
                state.SkipWithError("the copy failed");
                break;
            }
        ::close(in);
        ::close(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(source)));
}

} // namespace

BENCHMARK(BM_SessionFix)
    ->Name("session_fix_1gb:ours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_PlainCopy)
    ->Name("session_fix_1gb:reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveFiles();
    return 0;
}
