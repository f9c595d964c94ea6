#pragma once
// The V4L2 calls the camera back end makes, behind a seam: the kernel's (ZEV_KernelV4L2) on a
// machine with cameras, a scripted fake in the tests. Each call answers as the system call does:
// -1 (or MAP_FAILED) with errno set on failure.
//
// Threading: the calls may come from any thread; one device is used by one thread at a time,
// except Poll and the buffer ioctls of the delivery thread beside nothing else.

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class IZEV_V4L2
{
public:
    virtual ~IZEV_V4L2() = default;
    // The paths of the video device nodes ("/dev/video*"), in any order.
    virtual std::vector<std::string> DeviceNodes() = 0;
    virtual int Open(const std::string& path) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* Mmap(size_t length, int fd, off_t offset) = 0;
    virtual int Munmap(void* address, size_t length) = 0;
    // > 0 when a buffer can be dequeued, 0 after the timeout, -1 on failure.
    virtual int Poll(int fd, int timeoutMs) = 0;
};

// The kernel's V4L2 (plain system calls, no conversion library).
std::shared_ptr<IZEV_V4L2> ZEV_KernelV4L2();
