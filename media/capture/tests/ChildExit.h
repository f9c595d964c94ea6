#pragma once
// Waiting for a child process of a test to end without looking again and again: the kernel's
// descriptor for the process becomes readable when it exits.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// Milliseconds left until aDeadline, for poll (0 once it has passed).
inline int MillisecondsLeft(std::chrono::steady_clock::time_point aDeadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// True when the child ended before aDeadline (reaped, its status in aStatus); false while it
// still runs then. Without process descriptors (a kernel before 5.3) only an end that already
// happened is seen.
inline bool WaitForChildExit(pid_t aPid, std::chrono::steady_clock::time_point aDeadline, int& aStatus)
{
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, aPid, 0));
    if (fd >= 0) {
        pollfd entry{fd, POLLIN, 0};
        int ready = 0;
        do
            ready = poll(&entry, 1, MillisecondsLeft(aDeadline));
        while (ready < 0 && errno == EINTR);
        close(fd);
        if (ready <= 0)
            return false;
    }
    return waitpid(aPid, &aStatus, WNOHANG) == aPid;
}
