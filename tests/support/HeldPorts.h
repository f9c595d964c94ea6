#pragma once
// Ports a test holds for its whole life. A port that was free when probed and then closed can be
// taken by any other test of a parallel suite before it is used, so a test that needs a port
// with nothing listening keeps it bound here instead of only remembering its number.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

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

} // namespace heldports
