#pragma once
// The lines a test's callbacks record (from any thread), and bounded waits on what they hold.
#include <chrono>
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

inline void Add(const std::string& line)
{
    std::lock_guard<std::mutex> guard(Lock());
    Store().push_back(line);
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

// True once the condition holds, false when it still does not after the bound.
template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds within = std::chrono::seconds(30))
{
    const auto until = std::chrono::steady_clock::now() + within;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// True once that line was recorded.
inline bool SeenEventually(const std::string& line)
{
    return Eventually([&] {
        for (const auto& l : All())
            if (l == line)
                return true;
        return false;
    });
}

} // namespace recorded
