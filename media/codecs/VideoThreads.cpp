/*
 * Turns the calling thread's CPU affinity into one or two threads.
 */
#include "codecs/VideoThreads.h"

#include <sched.h>

uint32_t ZEV_VideoCodecThreads()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Fails if the kernel's mask outgrows cpu_set_t.
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0)
        return 1;
    const int count = CPU_COUNT(&cpus);
    return count >= 2 ? 2 : 1;
}
