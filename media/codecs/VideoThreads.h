#pragma once
// Threads for the libvpx and libaom codecs: two, but never more than the CPUs the process may run
// on (their threads spin while they wait for each other, so two threads on one CPU are many times
// slower than one).
#include <cstdint>

uint32_t ZEV_VideoCodecThreads();
