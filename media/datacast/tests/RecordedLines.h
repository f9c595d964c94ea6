#pragma once
// The lines a test's callbacks record (from any thread), and bounded waits on what they hold.
#include "core/tests/TestWaits.h"
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace recorded {

inline std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

inline std::vector<std::string>& Store()
{
    static std::vector<std::string> lines;
    return lines;
}

// Signalled at each line recorded.
inline std::condition_variable& Added()
{
    static std::condition_variable added;
    return added;
}

inline void Add(const std::string& line)
{
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().push_back(line);
    }
    Added().notify_all();
}

inline std::vector<std::string> All()
{
    std::lock_guard<std::mutex> guard(Lock());
    return Store();
}

inline void Clear()
{
    std::lock_guard<std::mutex> guard(Lock());
    Store().clear();
}

using mediatest::Eventually;

// True once that line was recorded (woken by each new line), false when it still is not after the bound.
inline bool SeenEventually(const std::string& line, std::chrono::milliseconds within = std::chrono::seconds(30))
{
    std::unique_lock<std::mutex> guard(Lock());
    return Added().wait_for(guard, within, [&] {
        return std::find(Store().begin(), Store().end(), line) != Store().end();
    });
}

} // namespace recorded
