#pragma once
// What the tlmedia tests share: running tlmedia and keeping its printed lines, and a tone's share
// of a signal.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace tlmediatest {

struct ScriptRun
{
    int status = -1;
    std::vector<std::string> lines;

    bool Has(const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
    }
    bool HasPrefix(const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(text, 0) == 0; });
    }
    size_t Count(const std::string& text) const
    {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
    }
    // The answers of "get" lines, in order.
    std::vector<std::string> Answers() const
    {
        std::vector<std::string> answers;
        for (const std::string& l : lines)
            if (l.rfind("get ", 0) == 0)
                answers.push_back(l.substr(4, l.find(" hex=") - 4));
        return answers;
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }
};

// Relative power of `hz` in the samples (Goertzel), 0 to about 1 for a pure tone of that pitch.
inline double ToneShare(const std::vector<int16_t>& samples, double hz, double rate)
{
    if (samples.empty())
        return 0.0;
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    double energy = 0.0;
    for (const int16_t sample : samples) {
        const double s0 = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += static_cast<double>(sample) * sample;
    }
    if (energy == 0.0)
        return 0.0;
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * power / (energy * static_cast<double>(samples.size()));
}

// Runs a shell command and keeps each line it prints (standard output) and its exit status.
inline ScriptRun RunCommand(const std::string& command)
{
    ScriptRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 65536> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe)) {
        std::string text(line.data());
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        run.lines.push_back(text);
    }
    run.status = pclose(pipe);
    return run;
}

} // namespace tlmediatest

using tlmediatest::ScriptRun;
using tlmediatest::ToneShare;
