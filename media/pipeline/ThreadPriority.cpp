#include "pipeline/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void ZEV_RaiseOwnThreadPriority(ZEV_ThreadPriority priority)
{
    // Linux applies a nice value to the one thread whose id is given. Without the right to raise
    // it the call fails and the thread keeps its priority.
    const int nice = priority == ZEV_ThreadPriority::TimeCritical ? -15 : -2;
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, nice);
}
