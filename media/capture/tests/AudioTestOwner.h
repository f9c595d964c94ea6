#pragma once
// The audio device's owner in the tests: it keeps what was captured, gives a tone (or nothing)
// to play, and can hold the capture thread inside its callback until released.

#include "capture/IZEV_AudioDevice.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Waits until `done` holds, up to `timeoutMs`. For states the device changes on threads of its
// own that signal nothing a test can wait on (restarts, endpoint switches): the state is looked at
// again after each short yield of the processor, never taken from a count of elapsed time.
inline bool WaitUntilTrue(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

class AudioTestOwner : public IZEV_AudioDevice
{
public:
    void OnCapture(const int16_t* samples, uint32_t frames) override
    {
        std::unique_lock guard(m_lock);
        captured.insert(captured.end(), samples, samples + static_cast<size_t>(frames) * channels);
        captureCounts.push_back(frames);
        m_changed.notify_all();
        if (holdCapture) {
            holding = true;
            m_changed.notify_all();
            m_changed.wait(guard, [this] { return !holdCapture; });
            holding = false;
        }
    }

    bool OnRender(int16_t* buffer, uint32_t frames) override
    {
        std::lock_guard guard(m_lock);
        renderAsks.push_back(frames);
        m_changed.notify_all();
        if (!renderAnswer)
            return false;
        for (uint32_t i = 0; i < frames; ++i) {
            const auto value = static_cast<int16_t>(
                toneAmplitude * std::sin(2.0 * M_PI * toneFrequency * static_cast<double>(m_phase++) / renderRate));
            for (uint32_t c = 0; c < channels; ++c)
                buffer[i * channels + c] = value;
        }
        return true;
    }

    // Waits until `done` holds (called under the owner's lock), at most `timeoutMs`.
    template <typename Done>
    bool WaitFor(Done done, int timeoutMs = 30000)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return done(); });
    }

    void Release()
    {
        std::lock_guard guard(m_lock);
        holdCapture = false;
        m_changed.notify_all();
    }

    template <typename Use>
    auto Locked(Use use)
    {
        std::lock_guard guard(m_lock);
        return use();
    }

    uint32_t channels = 1;
    bool renderAnswer = true;
    double toneFrequency = 440.0;
    double toneAmplitude = 8000.0;
    double renderRate = 8000.0;
    bool holdCapture = false;
    bool holding = false;
    std::vector<int16_t> captured;
    std::vector<uint32_t> captureCounts;
    std::vector<uint32_t> renderAsks;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_phase = 0;
};
