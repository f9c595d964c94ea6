// The ports the tests hold: a closed port refuses connects and cannot be bound by anyone else
// while held; reserved ports are outside the ephemeral range, never handed out twice, and held
// against another process until this one ends.
#include "HeldPorts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <set>

namespace {

sockaddr_in Loopback(uint16_t aPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(aPort);
    return address;
}

// errno of a bind (0 when it succeeded) or of a connect to the port.
int TryOn(uint16_t aPort, bool aConnect)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in address = Loopback(aPort);
    const int result = aConnect ? ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)
                                : ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

TEST(HeldPorts, AClosedPortRefusesConnectsAndStaysTakenWhileHeld)
{
    const heldports::ClosedTcpPort closed;
    ASSERT_NE(closed.Port(), 0);
    EXPECT_EQ(TryOn(closed.Port(), true), ECONNREFUSED);
    EXPECT_EQ(TryOn(closed.Port(), false), EADDRINUSE) << "another socket could take the held port";
}

TEST(HeldPorts, ReservedPortsAreBelowTheEphemeralRangeAndNeverHandedOutTwice)
{
    const int ephemeralLow = heldports::detail::EphemeralLow();
    std::set<int> handedOut;
    for (int i = 0; i < 40; ++i) {
        const int count = 1 + i % 8;
        const int alignment = i % 2 ? 2 : 1;
        const uint16_t base = heldports::ReservePorts(count, alignment);
        ASSERT_NE(base, 0);
        EXPECT_EQ(base % alignment, 0);
        for (int port = base; port < base + count; ++port) {
            EXPECT_LT(port, ephemeralLow);
            EXPECT_TRUE(handedOut.insert(port).second) << "port " << port << " handed out twice";
        }
    }
}

TEST(HeldPorts, AReservedPortStaysLockedAgainstAnotherProcess)
{
    const uint16_t port = heldports::ReservePorts();
    ASSERT_NE(port, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int lock = heldports::detail::LockPort(port);
        ::_exit(lock < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another process could reserve the port";
}
