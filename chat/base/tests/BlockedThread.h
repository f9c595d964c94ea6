#pragma once
// Seeing that another thread of this process is held at a lock. A test that checks that a
// thread does NOT get past a lock waits until that thread has reached the lock and sleeps
// there, rather than guessing how long it takes to get there on a busy machine.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace blockedthread {

// The kernel's id of the calling thread, as /proc/self/task names it.
inline pid_t currentTask()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// True while the thread sleeps (state S in /proc: blocked in a wait).
inline bool asleep(pid_t aTask)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(aTask) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// Waits until the thread that stored its id in aTask (0 until then) sleeps, or until aPassed()
// says it got past the point where it should block. True when it sleeps without having passed.
template <class Passed>
bool heldUntilReleased(const std::atomic<pid_t>& aTask, Passed aPassed,
                       std::chrono::milliseconds aTimeout = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + aTimeout;
    while (std::chrono::steady_clock::now() < end) {
        if (aPassed())
            return false;
        const pid_t task = aTask.load();
        if (task != 0 && asleep(task))
            return !aPassed();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace blockedthread
