// sessionconv as a user runs it, on the 10-minute two-channel Opus session of the session-export
// fixture maker (session_export_fixture.h), beside the ffmpeg command line doing the same audio
// transcode of the same encoded streams: the two channels' Ogg files mixed with amix (no
// normalisation, as the session tool's mix sums) into mono AAC at 64 kbit/s in MP4. Both are
// processes of their own, so the figures are real time, start-up included on both sides.
#include "session_export_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Fixture : sessionexport::ScratchFolder
{
    Fixture() : ScratchFolder("sessionconv-bench")
    {
        sessionexport::MakeAudioFixture(folder, 600.0);
    }
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

void Run(benchmark::State& state, const std::string& command)
{
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
        state.SkipWithError(("failed: " + command).c_str());
}

void BM_Ours(benchmark::State& state)
{
    const fs::path source = Files().folder / "meeting.ivc";
    for (auto _ : state)
        Run(state, std::string(SESSIONCONV_PATH) + " -i '" + source.string() + "'");
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(Files().folder / "meeting.mp4"));
}

void BM_Reference(benchmark::State& state)
{
    const fs::path& f = Files().folder;
    for (auto _ : state)
        Run(state, "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + (f / "a.ogg").string() +
                       "' -i '" + (f / "b.ogg").string() +
                       "' -filter_complex amix=inputs=2:normalize=0 -ac 1 -ar 48000 -c:a aac -b:a 64k '" +
                       (f / "reference.mp4").string() + "'");
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(f / "reference.mp4"));
}

BENCHMARK(BM_Ours)
    ->Name("sessionconv_audio_10min:ours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Reference)
    ->Name("sessionconv_audio_10min:reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
