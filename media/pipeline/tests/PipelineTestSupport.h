#pragma once
// A connection whose capture input serves a tone or silence, and helpers to read its messages.
#include "pipeline/CZEV_TLConnection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace pipetest {

class TestConnection : public CZEV_TLConnection
{
public:
    // Receivers take their source as a unicast address: the configured default is a multicast
    // group (which the library leaves alone until the host names it). `defaults` keeps it.
    explicit TestConnection(bool defaults = false)
    {
        if (!defaults)
            Configuration().SetValue("r_source_address=127.0.0.1");
    }
    ~TestConnection() override { Stop(); }

    bool GetInputAudio(int16_t* buffer, uint32_t sampleCount, uint32_t channelCount,
                       uint32_t sampleRate) override;
    bool GetInputVideo(uint8_t* [3], int32_t[3], uint32_t, uint32_t, int32_t*, uint64_t*) override
    {
        return false;
    }
    bool GetInputScreen(uint8_t* [3], int32_t[3], uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                        uint32_t*) override
    {
        return false;
    }

    // Sets every configuration item or fails the test.
    void Set(const std::string& items);
    // Every queued error and log text (errors carry their "ERROR : " prefix).
    std::vector<std::string> Errors();
    std::vector<std::string> Logs();

    std::atomic<double> toneHz{1000.0};
    std::atomic<double> amplitude{8000.0};
    // The right channel of an interleaved stereo request; the left one takes the two above.
    std::atomic<double> rightToneHz{1000.0};
    std::atomic<double> rightAmplitude{8000.0};
    std::atomic<double> noise{0.0};
    std::atomic<uint32_t> periodsServed{0};

private:
    uint64_t m_phase = 0;
    uint32_t m_seed = 12345;
};

// Takes blocks of `n` samples of channel 0 of the receivers until `blocks` came or `wait` ran out.
std::vector<int16_t> CollectReceived(TestConnection& receiver, uint32_t n, int blocks,
                                     std::vector<uint64_t>* stamps = nullptr,
                                     std::chrono::milliseconds wait = std::chrono::seconds(20));
// Relative power of `hz` in the samples (Goertzel), 0 to about 1 for a pure tone of that pitch.
double ToneShare(const std::vector<int16_t>& samples, double hz, uint32_t sampleRate);
// An even UDP port of 127.0.0.1, with the port 2 below it and the seven above it, reserved for
// this test process (see HeldPorts.h): free when handed out, and handed to no other test.
uint16_t FreeEvenPort();
bool Contains(const std::vector<std::string>& texts, const std::string& text);

} // namespace pipetest
