#pragma once
// Signals, measures and the ffmpeg command line for the codec tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace codectest {

// Two tones (the second at a third of the first's level) of `seconds` at `sampleRate`, with
// seeded Gaussian noise of `noise` standard deviation on top (a tone as a microphone takes it).
std::vector<int16_t> Tone(uint32_t sampleRate, double seconds, double frequency = 440.0,
                          double amplitude = 8000.0, double noise = 0.0);

// Signal-to-noise ratio in dB of `decoded` against `reference` over their common length, after
// shifting `decoded` by the lag (0 to maxLag samples) that matches best; the first `skip`
// samples of the reference are left out (codec start-up).
double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, size_t maxLag = 0,
             size_t skip = 0);

// A private temporary folder, removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void WriteFile(const std::filesystem::path& path, const void* data, size_t size);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
std::vector<int16_t> ReadSamples(const std::filesystem::path& path);
void WriteSamples(const std::filesystem::path& path, const std::vector<int16_t>& samples);

// Runs the ffmpeg or ffprobe command line `arguments` (quiet); answers its exit status and, for
// ffprobe, its standard output.
int RunTool(const std::string& tool, const std::string& arguments, std::string* output = nullptr);

} // namespace codectest
