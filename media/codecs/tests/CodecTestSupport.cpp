/*
 * Generates deterministic test signals, scores decoded audio against its source and moves bytes,
 * 16-bit samples and command output between the tests and the disk. ReadSamples and WriteSamples
 * build on ReadFile and WriteFile and fix the byte order as little-endian, whatever the host uses.
 * The functions share no state; TempDir alone owns something, a folder that lives exactly as long
 * as the object.
 */
#include "CodecTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace codectest {

std::vector<int16_t> Tone(uint32_t sampleRate, double seconds, double frequency, double amplitude,
                          double noise)
{
    // The fixed seed gives the same noise on each run, so a failing threshold can be reproduced.
    std::mt19937 random(7);
    // A normal distribution needs a positive deviation, so 1.0 is passed for a clean tone; gauss
    // is then never drawn from.
    std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
    const size_t count = static_cast<size_t>(sampleRate * seconds);
    std::vector<int16_t> samples(count);
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double value = amplitude * std::sin(2 * pi * frequency * t) +
                             amplitude / 3 * std::sin(2 * pi * frequency * 2.5 * t + 0.7) +
                             (noise > 0 ? gauss(random) : 0.0);
        // Clamping after rounding saturates loud peaks instead of wrapping them: 40000 becomes
        // 32767, not a negative sample.
        samples[i] = static_cast<int16_t>(std::clamp<long>(std::lround(value), -32768, 32767));
    }
    return samples;
}

double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, size_t maxLag,
             size_t skip)
{
    // Stays the answer when no lag leaves samples beyond skip, so an empty decode scores far below
    // a usual threshold.
    double best = -1000;
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        if (decoded.size() <= lag) {
            break;
        }
        const size_t length = std::min(reference.size(), decoded.size() - lag);
        if (length <= skip) {
            break;
        }
        double signal = 0;
        double noise = 0;
        for (size_t i = skip; i < length; ++i) {
            const double r = reference[i];
            const double d = decoded[i + lag];
            signal += r * r;
            noise += (r - d) * (r - d);
        }
        // The floor under the noise avoids a division by zero for identical signals. A silent
        // reference gives minus infinity, which never replaces best.
        const double snr = 10 * std::log10(signal / std::max(noise, 1e-9));
        best = std::max(best, snr);
    }
    return best;
}

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and m_path
    // is taken from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "codectest-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload reports instead of throwing; an exception leaving a destructor would
    // end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void WriteFile(const std::filesystem::path& path, const void* data, size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<int16_t> ReadSamples(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    // An odd trailing byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

void WriteSamples(const std::filesystem::path& path, const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(samples[i]) >> 8) & 0xFF);
    }
    WriteFile(path, bytes.data(), bytes.size());
}

int RunTool(const std::string& tool, const std::string& arguments, std::string* output)
{
    // The arguments are the test's own paths and options; nothing comes from outside.
    const std::string command =
        tool + " -hide_banner -loglevel error " + arguments + (output ? " 2>/dev/null" : " </dev/null");
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    char buffer[4096];
    size_t read = 0;
    // The pipe is drained even when no output is wanted, so the tool cannot stall on a full pipe.
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (output) {
            output->append(buffer, read);
        }
    }
    return ::pclose(pipe);
}

} // namespace codectest
