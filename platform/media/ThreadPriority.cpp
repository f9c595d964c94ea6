#include "media/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

bool ZEV_SetOwnThreadPriority(int priority)
{
    int nice = 0;
    if (priority >= ZEV_THREAD_PRIORITY_TIME_CRITICAL)
        nice = -15;
    else if (priority >= ZEV_THREAD_PRIORITY_HIGHEST)
        nice = -5;
    else if (priority >= ZEV_THREAD_PRIORITY_ABOVE_NORMAL)
        nice = -2;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, thread, nice) == 0;
}
