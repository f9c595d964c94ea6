#pragma once
// Reading back what the conversion commands wrote: the callbacks' log of a run, ffprobe's view of
// a stream, the decoded pictures and samples through the ffmpeg command line.
#include "core/Exceptions.h"
#include "sessiontool/SessionTool.h"

#include "../../codecs/tests/CodecTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sessioncheck {

namespace fs = std::filesystem;

// What the callbacks of the runs in this process reported, as "kind|text" lines.
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> lines;
    return lines;
}

inline ZEV_SessionToolEvents& Events()
{
    static ZEV_SessionToolEvents events;
    events.OnStart = [](const char*) { Log().push_back("start"); };
    events.OnEnd = [](const char*, const char* output) { Log().push_back(std::string("end|") + output); };
    events.OnProgress = [](const char*, const char*) {};
    events.OnError = [](const char*, const char* text) { Log().push_back(std::string("error|") + text); };
    return events;
}

// Runs a command as the thread does: an escaping error becomes the error report's first line.
inline std::string RunCommand(const std::function<void(CZEV_SessionTool&)>& command)
{
    Log().clear();
    CZEV_SessionTool tool(&Events());
    try {
        command(tool);
    } catch (const base_exception& e) {
        Log().push_back(std::string("error|") + (e.GetMessageText() ? e.GetMessageText() : ""));
    }
    return Log().empty() ? "" : Log().back();
}

// Mono 48 kHz samples of a file's audio, through ffmpeg.
inline std::vector<int16_t> DecodedAudio(const fs::path& file, const fs::path& raw)
{
    if (codectest::RunTool("ffmpeg",
                           "-y -i " + file.string() + " -f s16le -ac 1 -ar 48000 " + raw.string()) != 0)
        return {};
    return codectest::ReadSamples(raw);
}

// The share of a stretch's energy at `frequency` (Goertzel), 0 to 1.
inline double ToneShare(const std::vector<int16_t>& samples, size_t from, size_t count, double frequency,
                        uint32_t rate = 48000)
{
    count = std::min(count, samples.size() > from ? samples.size() - from : 0);
    if (count == 0)
        return 0;
    const double w = 2 * M_PI * frequency / rate;
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = 0; i < count; ++i) {
        const double x = samples[from + i];
        energy += x * x;
        const double s = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return energy > 0 ? 2 * power / (count * energy) : 0;
}

inline double Rms(const std::vector<int16_t>& samples, size_t from, size_t count)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < std::min(samples.size(), from + count); ++i, ++n)
        sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / n) : 0;
}

struct Probed
{
    std::string codec;
    int width = 0;
    int height = 0;
    int frames = 0;
    double duration = 0;
};

// The first stream of a kind ("v" or "a") as ffprobe reads it, frames counted by decoding.
inline Probed Probe(const fs::path& file, const char* kind)
{
    std::string out;
    codectest::RunTool("ffprobe",
                       std::string("-count_frames -select_streams ") + kind +
                           ":0 -show_entries stream=codec_name,width,height,nb_read_frames,duration -of "
                           "default=noprint_wrappers=1 " +
                           file.string(),
                       &out);
    Probed p;
    std::map<std::string, std::string> values;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    p.codec = values["codec_name"];
    p.width = std::atoi(values["width"].c_str());
    p.height = std::atoi(values["height"].c_str());
    p.frames = std::atoi(values["nb_read_frames"].c_str());
    p.duration = std::atof(values["duration"].c_str());
    return p;
}

// Every decoded picture's luma plane (width x height bytes each), through ffmpeg.
inline std::vector<std::vector<uint8_t>> LumaFrames(const fs::path& file, const fs::path& raw, int width,
                                                    int height)
{
    std::vector<std::vector<uint8_t>> frames;
    if (codectest::RunTool("ffmpeg", "-y -i " + file.string() + " -map 0:v:0 -f rawvideo -pix_fmt gray " +
                                         raw.string()) != 0)
        return frames;
    const std::vector<uint8_t> bytes = codectest::ReadFile(raw);
    const size_t size = static_cast<size_t>(width * height);
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return frames;
}

// The colour number of a luma level (the fixture's colours are 30 + 20 n; black is below 0).
inline int NumberOfLuma(double luma)
{
    return static_cast<int>(std::lround((luma - 30) / 20));
}

// The colour number of every decoded picture of a file (its mean luma).
inline std::vector<int> PictureNumbers(const fs::path& file, const fs::path& raw, int width, int height)
{
    std::vector<int> numbers;
    for (const std::vector<uint8_t>& frame : LumaFrames(file, raw, width, height)) {
        double sum = 0;
        for (uint8_t v : frame)
            sum += v;
        numbers.push_back(NumberOfLuma(sum / static_cast<double>(frame.size())));
    }
    return numbers;
}

} // namespace sessioncheck
