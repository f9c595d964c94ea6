#pragma once
// Waits the media tests share. A test waits on a condition it can observe (a count, a state, a
// thread asleep in its wait, a datagram queued at a socket) with a bound generous enough for a
// loaded machine, never on a fixed pause.

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace mediatest {

// True once `done` holds, false when it still does not after `bound`; `done` is asked again
// every `interval` (a costly one, such as a folder read, less often).
template <typename Done>
bool Eventually(Done&& done, std::chrono::milliseconds bound = std::chrono::seconds(30),
                std::chrono::milliseconds interval = std::chrono::milliseconds(2))
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// The calling thread's task id, as /proc names it.
inline pid_t ThisTask()
{
    return ::gettid();
}

// True while the thread `task` of this process sleeps (state S in /proc: blocked in a wait, on a
// lock or on a full buffer), as the kernel reports it.
inline bool TaskIsAsleep(pid_t task)
{
    if (task == 0)
        return false;
    std::ifstream stat("/proc/self/task/" + std::to_string(task) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// Waits until the thread that stored its id in `task` sleeps in a wait: it is blocked there, not
// on its way to it.
inline bool EventuallyAsleep(const std::atomic<pid_t>& task,
                             std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    return Eventually([&] { return TaskIsAsleep(task.load()); }, bound);
}

// True while the thread `task` of this process still exists (it has not returned).
inline bool TaskExists(pid_t task)
{
    return std::ifstream("/proc/self/task/" + std::to_string(task) + "/stat").good();
}

// The threads of this process, as /proc lists them.
inline std::set<pid_t> Tasks()
{
    std::set<pid_t> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        tasks.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    return tasks;
}

// The threads that `start` made (and that still run when it returns).
// A thread made and ended first lets a runtime that starts a helper thread of its own at the
// first thread creation (ThreadSanitizer does) do so before the count.
template <typename Start> std::set<pid_t> TasksMadeBy(Start&& start)
{
    std::thread([] {}).join();
    const std::set<pid_t> before = Tasks();
    start();
    std::set<pid_t> made;
    for (const pid_t task : Tasks())
        if (before.count(task) == 0)
            made.insert(task);
    return made;
}

// The IPv4 UDP sockets of this network namespace (this process's and its children's), by local
// port: the bytes the kernel holds for them, not yet read.
inline std::map<uint16_t, uint64_t> UdpSockets()
{
    std::map<uint16_t, uint64_t> sockets;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        unsigned slot = 0;
        unsigned localAddress = 0;
        unsigned localPort = 0;
        unsigned remoteAddress = 0;
        unsigned remotePort = 0;
        unsigned state = 0;
        unsigned long sendQueue = 0;
        unsigned long receiveQueue = 0;
        if (std::sscanf(line.c_str(), " %u: %x:%x %x:%x %x %lx:%lx", &slot, &localAddress, &localPort,
                        &remoteAddress, &remotePort, &state, &sendQueue, &receiveQueue) == 8)
            sockets[static_cast<uint16_t>(localPort)] += receiveQueue;
    }
    return sockets;
}

// Bytes queued at the IPv4 UDP socket bound to `port`, not yet read (0 when none or no socket).
inline uint64_t UdpQueuedBytes(uint16_t port)
{
    const auto sockets = UdpSockets();
    const auto found = sockets.find(port);
    return found == sockets.end() ? 0 : found->second;
}

// True once some IPv4 UDP socket of this network namespace is bound to `port`.
inline bool UdpPortBound(uint16_t port)
{
    return UdpSockets().count(port) != 0;
}

} // namespace mediatest
