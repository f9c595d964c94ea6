#include "capture/IZEV_V4L2.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

class CZEV_KernelV4L2 : public IZEV_V4L2
{
public:
    std::vector<std::string> DeviceNodes() override
    {
        std::vector<std::string> nodes;
        std::error_code error;
        for (std::filesystem::directory_iterator entry("/dev", error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.rfind("video", 0) == 0 && name.size() > 5)
                nodes.push_back(entry->path().string());
        }
        return nodes;
    }
    int Open(const std::string& path) override
    {
        return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    int Close(int fd) override { return ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        int result = 0;
        do
            result = ::ioctl(fd, request, argument);
        while (result < 0 && errno == EINTR);
        return result;
    }
    void* Mmap(size_t length, int fd, off_t offset) override
    {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int Munmap(void* address, size_t length) override { return ::munmap(address, length); }
    int Poll(int fd, int timeoutMs) override
    {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, timeoutMs);
    }
};

} // namespace

std::shared_ptr<IZEV_V4L2> ZEV_KernelV4L2()
{
    static const std::shared_ptr<IZEV_V4L2> kernel = std::make_shared<CZEV_KernelV4L2>();
    return kernel;
}
