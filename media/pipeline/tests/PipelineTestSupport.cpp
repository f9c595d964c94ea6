/*
 * Feeds a connection under test with a synthetic signal and measures what arrives at the other
 * end. GetInputAudio fills capture requests from atomics that a test can change while audio runs,
 * and keeps its phase and noise state between calls. CollectReceived polls a receiver for blocks,
 * and ToneShare reduces such samples to one ratio that a test can compare with a bound.
 */
#include "PipelineTestSupport.h"

#include "../../../tests/support/HeldPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace pipetest {

bool TestConnection::GetInputAudio(int16_t* buffer, uint32_t sampleCount, uint32_t channelCount,
                                   uint32_t sampleRate)
{
    const uint32_t channels = channelCount == 2 ? 2 : 1;
    const double noiseLevel = noise.load();
    // sampleCount covers both channels of a stereo request, so 1280 samples give 640 pairs. The
    // phase moves once per pair and carries over to the next call, which keeps the tone free of
    // jumps between blocks.
    for (uint32_t i = 0; i + channels <= sampleCount; i += channels, ++m_phase) {
        for (uint32_t c = 0; c < channels; ++c) {
            const double hz = c == 0 ? toneHz.load() : rightToneHz.load();
            const double level = c == 0 ? amplitude.load() : rightAmplitude.load();
            double value =
                level * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(m_phase) / sampleRate);
            if (noiseLevel > 0) {
                // The unsigned arithmetic wraps by design. The fixed start seed gives fresh
                // connections the same noise, on which the payload comparisons between senders
                // depend.
                m_seed = m_seed * 1103515245u + 12345u;
                value += noiseLevel * (static_cast<double>((m_seed >> 8) & 0xFFFF) / 32768.0 - 1.0);
            }
            // Tone and noise can add up beyond 16 bits, and converting an out-of-range double to
            // int16_t is undefined.
            buffer[i + c] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
    }
    ++periodsServed;
    return true;
}

void TestConnection::Set(const std::string& items)
{
    // A failed ASSERT leaves only this method; the calling test goes on with its next statement.
    ASSERT_EQ(Configuration().SetValue(items.c_str()), 0) << items << ": " << Configuration().GetLastError();
}

std::vector<std::string> TestConnection::Errors()
{
    std::vector<std::string> texts;
    std::string text;
    while (Messages().GetError(text))
        texts.push_back(text);
    return texts;
}

std::vector<std::string> TestConnection::Logs()
{
    std::vector<std::string> texts;
    std::string text;
    while (Messages().GetLog(text))
        texts.push_back(text);
    return texts;
}

std::vector<int16_t> CollectReceived(TestConnection& receiver, uint32_t n, int blocks,
                                     std::vector<uint64_t>* stamps, std::chrono::milliseconds wait)
{
    std::vector<int16_t> collected;
    std::vector<int16_t> block(n);
    int16_t* out[1] = {block.data()};
    uint8_t flags[1] = {};
    uint64_t timestamps[1] = {};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int got = 0;
    // On a timeout the result is shorter than n * blocks, so callers have to check its size.
    while (got < blocks && std::chrono::steady_clock::now() < deadline) {
        if (receiver.GetReceivedAudio(out, n, flags, timestamps)) {
            EXPECT_EQ(flags[0], 1);
            collected.insert(collected.end(), block.begin(), block.end());
            if (stamps)
                stamps->push_back(timestamps[0]);
            ++got;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return collected;
}

double ToneShare(const std::vector<int16_t>& samples, double hz, uint32_t sampleRate)
{
    if (samples.empty())
        return 0.0;
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (int16_t sample : samples) {
        const double s = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += static_cast<double>(sample) * sample;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    if (energy <= 0)
        return 0.0;
    // A pure tone of amplitude A over N samples has power near (A * N / 2)^2 and energy near N *
    // A^2 / 2, so the quotient comes to about 1.
    return 2.0 * power / (static_cast<double>(samples.size()) * energy);
}

uint16_t FreeEvenPort()
{
    // The port 2 below is a channel's base (its video port), the ports above its audio ports.
    const uint16_t base = heldports::ReservePorts(10, 2);
    if (base == 0) {
        ADD_FAILURE() << "no even port";
        return 0;
    }
    // A base of 40000 gives 40002, with 40000 to 40009 reserved.
    return static_cast<uint16_t>(base + 2);
}

bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace pipetest
