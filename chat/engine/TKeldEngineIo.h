#pragma once
// The engine's I/O machinery of one transport session, and the default session factory. Used
// by the engine's own sources only.
#include "engine/TKeldEngine.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

struct TKeldEngine::TIoHolder
{
    std::atomic<bool> running{false};
    asio::io_context ioContext;
    asio::executor_work_guard<asio::io_context::executor_type> workGuard{asio::make_work_guard(ioContext)};
    std::thread thread; // started by the session's first send
};

// Taken by every entry from the I/O thread.
class TKeldEngine::CallbackLock
{
public:
    explicit CallbackLock(TKeldEngine& aEngine) : FLock(aEngine.FEngineMutex, std::defer_lock)
    {
        // Polled with try_lock (no timed lock: ThreadSanitizer does not follow those). While it
        // waits, application threads let it go first (TKeldEngineMutex).
        if (FLock.try_lock())
            return;
        const auto started = std::chrono::steady_clock::now();
        aEngine.FEngineMutex.IoWaiting(true);
        for (unsigned round = 0; !FLock.try_lock(); ++round) {
            if (aEngine.FTearingDown.load())
                break;
            if (round < 64)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        aEngine.FEngineMutex.IoWaiting(false);
        aEngine.FIoWaitNanoseconds.fetch_add(
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()),
            std::memory_order_relaxed);
    }
    explicit operator bool() const { return FLock.owns_lock(); }

private:
    std::unique_lock<TKeldEngineMutex> FLock;
};

// The secure transport's session (TwspTalk).
TKeldTalkFactory keldDefaultTalkFactory();
