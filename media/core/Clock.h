#pragma once
// The library's one clock: milliseconds (and nanoseconds) of the monotonic clock. Every time the
// media library compares, stores or sleeps on comes from here, so that tests can move it forward
// (ZEV_AdvanceClockForTest) and run second- and minute-long windows in milliseconds.

#include <cstdint>

namespace zev {

// Nanoseconds of the monotonic clock, plus the test offset.
int64_t MonotonicNs();
// MonotonicNs() / 1,000,000.
int64_t MonotonicMs();

// Test-only: moves the library clock forward by `ms` for the rest of the process. Not exported
// from the shared library.
void AdvanceClockForTest(int64_t ms);

} // namespace zev
