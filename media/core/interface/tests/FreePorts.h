#pragma once
// An even UDP port on loopback whose next ports (eight unless told) are free too: a base for a
// conference channel's video port and its audio ports (the port + 2 + 2j). The channel binds these numbers
// itself, so they are reserved for the test process (see HeldPorts.h) rather than only probed.
#include "../../../../tests/support/HeldPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zev::test {

inline bool UdpPortFree(const char* address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return free;
}

inline uint16_t FreeEvenPortBase(const char* address = "127.0.0.1", uint16_t span = 8)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint16_t base = heldports::ReservePorts(span, 2);
        if (base == 0)
            return 0;
        bool free = true;
        for (uint16_t p = base; p < base + span && free; ++p)
            free = UdpPortFree(address, p);
        if (free)
            return base;
    }
    return 0;
}

} // namespace zev::test
