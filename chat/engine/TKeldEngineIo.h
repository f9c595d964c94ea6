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
        // Polled with try_lock (no timed lock: ThreadSanitizer does not follow those).
        while (!FLock.try_lock()) {
            if (aEngine.FTearingDown.load())
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    explicit operator bool() const { return FLock.owns_lock(); }

private:
    std::unique_lock<std::recursive_mutex> FLock;
};

// The secure transport's session (TwspTalk).
TKeldTalkFactory keldDefaultTalkFactory();
