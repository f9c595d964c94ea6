// The session tool's composed conversion beside the ffmpeg command line doing the same work on the
// same encoded streams (session_export_fixture.h):
// - session_convert_layout1_1min: a 1-minute two-channel VP8 and Opus session through Convert in
//   layout 1 (".mp4": both cameras decoded and scaled side by side into 704 x 576, the channels'
//   audio decoded and summed, H.264 and AAC) beside ffmpeg decoding the two WebM files, stacking
//   the pictures (hstack, then pad to 704 x 576 with the row centred), mixing the audio (amix
//   without normalisation) and encoding with libx264 at the same bit rate and key-frame interval
//   and AAC at 64 kbit/s.
// ffmpeg runs with its default threading, as our encoders are opened with FFmpeg's defaults. Real
// time, as the reference runs in a process of its own.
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
constexpr uint32_t kVideoKbps = 350; // the conversion writes 350 x 4000 bit/s

struct Fixture : sessionexport::ScratchFolder
{
    Fixture() : ScratchFolder("session-convert-bench")
    {
        sessionexport::MakeConvertFixture(folder, 60.0, kWidth, kHeight, kFps, kVideoKbps);
    }
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

void BM_ConvertOurs(benchmark::State& state)
{
    const fs::path source = Files().folder / "meeting-av.ivc";
    const fs::path out = Files().folder / "converted.mp4";
    for (auto _ : state) {
        CZEV_SessionTool tool(nullptr);
        tool.Convert(source.string(), out.string(), 1, 0, kZEV_SessionNoEnd);
    }
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(out));
}

void BM_ConvertReference(benchmark::State& state)
{
    const fs::path& f = Files().folder;
    const fs::path out = f / "reference-convert.mp4";
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + (f / "channel0.webm").string() + " -i " +
        (f / "channel1.webm").string() +
        " -filter_complex \"[0:v][1:v]hstack=inputs=2,pad=" + std::to_string(2 * kWidth) + ":" +
        std::to_string(2 * kHeight) + ":0:" + std::to_string(kHeight / 2) +
        "[v];[0:a][1:a]amix=inputs=2:normalize=0[a]\" -map [v] -map [a] -c:v libx264 -b:v " +
        std::to_string(kVideoKbps * 4) + "k -g " + std::to_string(kFps) +
        " -pix_fmt yuv420p -c:a aac -b:a 64k -ac 1 -ar 48000 " + out.string() + " </dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(out));
}

BENCHMARK(BM_ConvertOurs)
    ->Name("session_convert_layout1_1min:ours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ConvertReference)
    ->Name("session_convert_layout1_1min:reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
