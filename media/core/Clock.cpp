/*
 * Adds one process-wide atomic offset to the steady clock, so the nanosecond and millisecond
 * readings shift together.
 */
#include "core/Clock.h"

#include <atomic>
#include <chrono>

namespace zev {
namespace {
std::atomic<int64_t> g_offsetNs{0};
}

int64_t MonotonicNs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() +
           g_offsetNs.load(std::memory_order_relaxed);
}

int64_t MonotonicMs()
{
    return MonotonicNs() / 1000000;
}

void AdvanceClockForTest(int64_t ms)
{
    // Zero or negative steps are ignored, so the offset never decreases.
    if (ms > 0)
        g_offsetNs.fetch_add(ms * 1000000, std::memory_order_relaxed);
}

} // namespace zev
