#pragma once
// Ports a test holds for its whole life. A port that was free when probed and then closed can be
// taken by any other test of a parallel suite before it is used, so a test that needs a port
// with nothing listening keeps it bound here instead of only remembering its number.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace heldports {

// A TCP port of 127.0.0.1 bound but never listening: connects to it are refused at once, and no
// other socket can bind it while this object lives (no SO_REUSEADDR here).
class ClosedTcpPort
{
public:
    ClosedTcpPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (m_fd >= 0)
                ::close(m_fd);
            throw std::runtime_error("no loopback TCP port could be bound");
        }
        m_port = ntohs(address.sin_port);
    }
    ~ClosedTcpPort() { ::close(m_fd); }
    ClosedTcpPort(const ClosedTcpPort&) = delete;
    ClosedTcpPort& operator=(const ClosedTcpPort&) = delete;

    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

namespace detail {

// The lowest port the kernel hands out for port 0 and for outgoing connections.
inline int EphemeralLow()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    int high = 0;
    if (range >> low >> high && low > 12000)
        return low;
    return 32768;
}

inline bool Bindable(int aType, uint16_t aPort)
{
    const int fd = ::socket(AF_INET, aType | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(aPort);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The lock of one port among the test processes of this user; kept open (and so held) until the
// process ends. A second lock of the same port fails even in the same process.
inline int LockPort(uint16_t aPort)
{
    const std::string folder = "/tmp/talvoro-test-ports-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/" + std::to_string(aPort);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace detail

// aCount consecutive ports from a base that is a multiple of aAlignment, for a part that binds
// port numbers it is given (a receiver configured with its ports, a program that takes a port
// number): below the ephemeral range, so that no socket bound to port 0 and no outgoing
// connection gets one of them, and reserved among this user's test processes until this process
// ends, so that no two tests are handed the same port. Each port was bindable (UDP and TCP) when
// reserved. 0 when no such range was found.
inline uint16_t ReservePorts(int aCount = 1, int aAlignment = 1)
{
    const int low = 10000;
    const int high = detail::EphemeralLow() - aCount;
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(low / aAlignment, high / aAlignment);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int base = pick(random) * aAlignment;
        std::vector<int> locks;
        bool taken = true;
        for (int i = 0; i < aCount && taken; ++i) {
            const auto port = static_cast<uint16_t>(base + i);
            const int lock = detail::LockPort(port);
            if (lock >= 0)
                locks.push_back(lock);
            taken = lock >= 0 && detail::Bindable(SOCK_DGRAM, port) && detail::Bindable(SOCK_STREAM, port);
        }
        if (taken)
            return static_cast<uint16_t>(base); // the locks stay open for the process's life
        for (const int lock : locks)
            ::close(lock);
    }
    return 0;
}

} // namespace heldports
