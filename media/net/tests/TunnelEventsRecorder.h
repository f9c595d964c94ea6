#pragma once
// A tunnel callback record whose entries write into one process-wide recorder (the record holds
// plain function pointers). Tests clear it first and wait on it with generous bounds.

#include "core/tests/TestWaits.h"
#include "net/TunnelEvents.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct TunnelEventsRecorder
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, int32_t>> connects;
    std::vector<std::pair<std::string, int32_t>> disconnects;
    std::vector<std::string> errors;

    static TunnelEventsRecorder& Get()
    {
        static TunnelEventsRecorder recorder;
        return recorder;
    }

    static IZEV_TunnelEvents2& Record()
    {
        static IZEV_TunnelEvents2 record;
        static const bool filled = [] {
            record.OnConnect = [](const char* host, int32_t port) { Get().Add(Get().connects, host, port); };
            record.OnDisconnect = [](const char* host, int32_t code) {
                Get().Add(Get().disconnects, host, code);
            };
            record.OnError = [](const char* text, int32_t) {
                std::lock_guard<std::mutex> guard(Get().lock);
                Get().errors.emplace_back(text ? text : "");
                Get().changed.notify_all();
            };
            record.OnAcknowledge = [] { return true; };
            return true;
        }();
        (void)filled;
        return record;
    }

    void Add(std::vector<std::pair<std::string, int32_t>>& list, const char* text, int32_t value)
    {
        std::lock_guard<std::mutex> guard(lock);
        list.emplace_back(text ? text : "", value);
        changed.notify_all();
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        connects.clear();
        disconnects.clear();
        errors.clear();
    }

    // Waits until `done` holds under the lock.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, timeout, done);
    }
};

// A condition that no recorder reports is polled, with a generous bound.
using mediatest::Eventually;
