// SetProperties of an 8-item configuration text, as a host sends it, beside the configuration's
// own SetValue of the same text (the floor: the items parsed and stored, nothing dispatched).
#include "core/Configuration.h"
#include "talvoro.h"

#include <benchmark/benchmark.h>

namespace {

constexpr const char* kText = "s_image_width=640?s_image_height=480?s_image_fps=25?video_bitrate=500"
                              "?audio_codec_idx=5?r_local_port=1 60010?s_dest_address=127.0.0.1?enable_aec=1";

void BM_SetProperties(benchmark::State& state)
{
    SetProperties("video_bitrate=350"); // the library objects exist before the first measured call
    for (auto _ : state)
        benchmark::DoNotOptimize(SetProperties(kText));
}

void BM_ConfigurationSetValue(benchmark::State& state)
{
    CZEV_Configuration configuration;
    for (auto _ : state)
        benchmark::DoNotOptimize(configuration.SetValue(kText));
}

} // namespace

BENCHMARK(BM_SetProperties)->Name("media_set_properties_8_items:ours");
BENCHMARK(BM_ConfigurationSetValue)->Name("media_set_properties_8_items:reference");
BENCHMARK_MAIN();
