#include "UdpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

UdpRelay::UdpRelay(uint16_t destinationPort, Faults faults) : UdpRelay(destinationPort, faults, 0) {}

UdpRelay::UdpRelay(uint16_t destinationPort, Faults faults, uint16_t listenPort)
    : m_faults(faults), m_destinationPort(destinationPort)
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_socket < 0)
        throw std::runtime_error("udprelay: socket");
    sockaddr_in address = Loopback(listenPort);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_socket);
        throw std::runtime_error("udprelay: bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    int size = 1 << 21;
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

UdpRelay::~UdpRelay()
{
    Stop();
    if (m_socket >= 0)
        ::close(m_socket);
}

void UdpRelay::Start()
{
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void UdpRelay::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void UdpRelay::HoldFor(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    using std::chrono::nanoseconds;
    m_holdUntilNs.store(std::chrono::duration_cast<nanoseconds>(until.time_since_epoch()).count());
}

void UdpRelay::Run()
{
    using Clock = std::chrono::steady_clock;
    struct Pending
    {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    std::mt19937 random(m_faults.seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::deque<Pending> pending;
    std::vector<uint8_t> held;
    bool holding = false;
    const sockaddr_in destination = Loopback(m_destinationPort);
    auto send = [&](const std::vector<uint8_t>& bytes) {
        ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination);
        ++m_forwarded;
    };
    auto queue = [&](std::vector<uint8_t> bytes) {
        const Clock::time_point held{std::chrono::nanoseconds(m_holdUntilNs.load())};
        pending.push_back(Pending{std::max(Clock::now() + std::chrono::milliseconds(m_faults.delayMs), held),
                                  std::move(bytes)});
    };
    std::vector<uint8_t> buffer(65536);
    while (!m_stop) {
        pollfd entry{m_socket, POLLIN, 0};
        int timeout = 5;
        if (!pending.empty()) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(pending.front().due - Clock::now())
                    .count();
            timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(wait, 5)));
        }
        if (::poll(&entry, 1, timeout) > 0) {
            const ssize_t got = ::recv(m_socket, buffer.data(), buffer.size(), 0);
            if (got > 0) {
                const uint64_t number = ++m_received;
                if (got >= 2)
                    ++m_payloadTypes[buffer[1] & 0x7F];
                std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + got);
                const uint32_t now = m_dropEveryNow.load();
                const bool nth = (m_faults.dropEvery != 0 && number % m_faults.dropEvery == 0) ||
                                 (now != 0 && number % now == 0);
                if (nth || chance(random) < m_faults.drop) {
                    ++m_dropped;
                } else {
                    const bool twice = chance(random) < m_faults.duplicate;
                    if (!holding && chance(random) < m_faults.reorder) {
                        held = bytes;
                        holding = true;
                    } else {
                        queue(bytes);
                        if (twice) {
                            ++m_duplicated;
                            queue(bytes);
                        }
                        if (holding) {
                            queue(std::move(held));
                            holding = false;
                        }
                    }
                }
            }
        }
        while (!pending.empty() && pending.front().due <= Clock::now()) {
            send(pending.front().bytes);
            pending.pop_front();
        }
    }
    if (holding)
        queue(std::move(held));
    for (const Pending& rest : pending)
        send(rest.bytes);
}
