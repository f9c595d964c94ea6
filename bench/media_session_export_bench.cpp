// The session tool's conversions beside the ffmpeg command line doing the same transcode of the
// same encoded streams (session_export_fixture.h):
// - session_audio_10min: a 10-minute two-channel Opus session through Audio (format "mp4": the
//   channels decoded, summed and encoded to AAC) beside ffmpeg mixing the two Ogg files with amix
//   (no normalisation, as our mix sums) into mono AAC at the same 64 kbit/s;
// - session_save_1min: a 1-minute one-channel VP8 and Opus session through Save (".mp4": H.264 and
//   AAC) beside ffmpeg turning the WebM file into libx264 at the same bit rate and key-frame
//   interval with AAC audio.
// ffmpeg runs with its default threading, as our encoders are opened with FFmpeg's defaults (so
// libx264 picks its thread count itself on both sides). Real time, as the reference runs in a
// process of its own.
#include "session_export_fixture.h"

#include "sessiontool/SessionTool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFps = 20;
constexpr uint32_t kVideoKbps = 350; // the save writes 350 x 4000 bit/s

struct Fixture : sessionexport::ScratchFolder
{
    Fixture() : ScratchFolder("session-export-bench")
    {
        sessionexport::MakeAudioFixture(folder, 600.0);
        sessionexport::MakeSaveFixture(folder, 60.0, kWidth, kHeight, kFps, kVideoKbps);
    }
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

void RunFfmpeg(benchmark::State& state, const std::string& arguments)
{
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " </dev/null";
    if (std::system(command.c_str()) != 0)
        state.SkipWithError("ffmpeg failed");
}

void BM_AudioOurs(benchmark::State& state)
{
    const fs::path source = Files().folder / "meeting.ivc";
    for (auto _ : state) {
        CZEV_SessionTool tool(nullptr);
        tool.Audio(source.string(), "mp4", 0, kZEV_SessionNoEnd);
    }
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(Files().folder / "meeting.mp4"));
}

void BM_AudioReference(benchmark::State& state)
{
    const fs::path& f = Files().folder;
    for (auto _ : state)
        RunFfmpeg(state, "-i " + (f / "a.ogg").string() + " -i " + (f / "b.ogg").string() +
                             " -filter_complex amix=inputs=2:normalize=0 -ac 1 -ar 48000 "
                             "-c:a aac -b:a 64k " +
                             (f / "reference-audio.mp4").string());
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(f / "reference-audio.mp4"));
}

void BM_SaveOurs(benchmark::State& state)
{
    const fs::path source = Files().folder / "camera.ivc";
    const fs::path out = Files().folder / "saved.mp4";
    for (auto _ : state) {
        CZEV_SessionTool tool(nullptr);
        tool.Save(source.string(), out.string(), 0, 0, kZEV_SessionNoEnd);
    }
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(out));
}

void BM_SaveReference(benchmark::State& state)
{
    const fs::path& f = Files().folder;
    for (auto _ : state)
        RunFfmpeg(state, "-i " + (f / "camera.webm").string() + " -c:v libx264 -b:v " +
                             std::to_string(kVideoKbps * 4) + "k -g " + std::to_string(kFps) +
                             " -pix_fmt yuv420p -c:a aac -b:a 64k -ac 1 -ar 48000 " +
                             (f / "reference-save.mp4").string());
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(f / "reference-save.mp4"));
}

BENCHMARK(BM_AudioOurs)
    ->Name("session_audio_10min:ours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_AudioReference)
    ->Name("session_audio_10min:reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_SaveOurs)
    ->Name("session_save_1min:ours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_SaveReference)
    ->Name("session_save_1min:reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
