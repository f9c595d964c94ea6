#pragma once
// The one time-point type of the protocol side: signed 64-bit 100-nanosecond ticks since the
// Unix epoch, UTC. libstdc++'s system_clock counts nanoseconds, so the clock's own
// time_point is narrowed to this resolution wherever time enters the protocol side.
#include <chrono>
#include <cstdint>
#include <ratio>

using KeldTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using KeldTimePoint = std::chrono::time_point<std::chrono::system_clock, KeldTicks>;

inline KeldTimePoint KeldNow()
{
    return std::chrono::time_point_cast<KeldTicks>(std::chrono::system_clock::now());
}
