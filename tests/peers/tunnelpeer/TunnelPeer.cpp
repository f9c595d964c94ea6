#include "TunnelPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tunnelpeer {

namespace {

constexpr int kPollMs = 50;
constexpr int kFirstUdpClient = 1000;

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

uint16_t boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool readable(int fd, int timeoutMs)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

bool parseFormA(Packet& packet)
{
    const std::string& b = packet.bytes;
    if (b.size() < 12 || b[0] != 0)
        return false;
    const auto u = [&b](size_t i) { return static_cast<uint8_t>(b[i]); };
    const size_t length = u(10) | u(11) << 8;
    if (12 + length > b.size())
        return false;
    packet.formA = true;
    packet.kind = u(1);
    packet.tag = static_cast<uint32_t>(u(4) | u(5) << 8 | u(6) << 16) | static_cast<uint32_t>(u(7)) << 24;
    packet.port = static_cast<uint16_t>(u(8) << 8 | u(9));
    packet.payload = b.substr(12, length);
    return true;
}

} // namespace

std::string formAPacket(uint8_t wireKind, uint16_t port, const std::string& payload, uint32_t tag)
{
    std::string packet(12, '\0');
    packet[1] = static_cast<char>(wireKind);
    for (int i = 0; i < 4; ++i)
        packet[4 + i] = static_cast<char>(tag >> (8 * i));
    packet[8] = static_cast<char>(port >> 8);
    packet[9] = static_cast<char>(port);
    packet[10] = static_cast<char>(payload.size());
    packet[11] = static_cast<char>(payload.size() >> 8);
    return packet + payload;
}

std::string frame(const std::string& packet)
{
    std::string out(2, '\0');
    out[0] = static_cast<char>(packet.size());
    out[1] = static_cast<char>(packet.size() >> 8);
    return out + packet;
}

struct TunnelPeer::Shared
{
    struct TcpClient
    {
        int fd = -1;
        int id = 0;
        int marker = -1;
        std::mutex writeLock;
        std::thread reader;
        // Set under writeLock; the router reads it under the peer's own lock, not this one.
        std::atomic<bool> open{true};
        std::atomic<bool> resetRequested{false};
    };

    Mode mode = Mode::Echo;
    int udp = -1;
    int acceptor = -1;
    uint16_t udpPort = 0;
    uint16_t tcpPort = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> silent{false};
    std::atomic<bool> shortAnswer{false};
    std::atomic<size_t> split{0};
    std::atomic<bool> refuse{false};
    std::atomic<bool> paused{false};
    std::mutex pauseLock;
    std::condition_variable pauseChanged;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Packet> packets;
    std::vector<std::shared_ptr<TcpClient>> tcpClients;
    std::map<std::pair<uint32_t, uint16_t>, int> udpClients; // address, port -> id
    std::thread udpThread;
    std::thread acceptThread;

    void record(Packet packet)
    {
        parseFormA(packet);
        std::lock_guard<std::mutex> guard(lock);
        packets.push_back(std::move(packet));
        changed.notify_all();
    }

    void writeTcp(TcpClient& client, const std::string& bytes)
    {
        std::lock_guard<std::mutex> guard(client.writeLock);
        if (!client.open)
            return;
        const size_t piece = split.load();
        size_t done = 0;
        while (done < bytes.size()) {
            const size_t chunk = piece == 0 ? bytes.size() - done : std::min(piece, bytes.size() - done);
            const ssize_t sent = ::send(client.fd, bytes.data() + done, chunk, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            done += static_cast<size_t>(sent);
            if (piece != 0)
                std::this_thread::sleep_for(1ms);
        }
    }

    void sendUdpTo(uint32_t address, uint16_t port, const std::string& bytes)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(address);
        ::sendto(udp, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // Where a data packet goes: back to its sender (echo, or a keep-alive's answer) or to every
    // other client (relay); nothing while silent.
    struct Targets
    {
        std::string back;
        std::vector<std::shared_ptr<TcpClient>> tcp;
        std::vector<std::pair<uint32_t, uint16_t>> udp;
    };

    Targets route(const Packet& packet)
    {
        Targets targets;
        if (silent || packet.bytes.size() < 2)
            return targets;
        const auto wireKind = static_cast<uint8_t>(packet.bytes[1]);
        if (wireKind == 3) {
            if (shortAnswer)
                targets.back = std::string(1, '\0');
            else
                targets.back =
                    packet.formA ? formAPacket(3, packet.port, std::string(1, '\0')) : packet.bytes;
            return targets;
        }
        if (mode == Mode::Echo) {
            targets.back = packet.bytes;
            return targets;
        }
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& client : tcpClients)
            if (client->open && !(packet.tcp && client->id == packet.client))
                targets.tcp.push_back(client);
        for (const auto& [endpoint, id] : udpClients)
            if (packet.tcp || id != packet.client)
                targets.udp.push_back(endpoint);
        return targets;
    }

    // Relays or echoes a data packet; answers a keep-alive to its sender.
    void answer(const Packet& packet, const std::function<void(const std::string&)>& back)
    {
        const Targets targets = route(packet);
        if (!targets.back.empty())
            back(targets.back);
        for (const auto& client : targets.tcp)
            writeTcp(*client, frame(packet.bytes));
        for (const auto& [address, port] : targets.udp)
            sendUdpTo(address, port, packet.bytes);
    }

    void udpLoop()
    {
        std::string buffer(65536, '\0');
        while (!stop) {
            if (!readable(udp, kPollMs))
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t received =
                ::recvfrom(udp, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (received < 0)
                continue;
            const uint32_t address = ntohl(from.sin_addr.s_addr);
            const uint16_t port = ntohs(from.sin_port);
            Packet packet;
            {
                std::lock_guard<std::mutex> guard(lock);
                auto [it, added] = udpClients.emplace(std::make_pair(address, port),
                                                      kFirstUdpClient + static_cast<int>(udpClients.size()));
                packet.client = it->second;
            }
            packet.bytes.assign(buffer.data(), static_cast<size_t>(received));
            parseFormA(packet);
            record(packet);
            answer(packet,
                   [this, address, port](const std::string& bytes) { sendUdpTo(address, port, bytes); });
        }
    }

    void tcpLoop(const std::shared_ptr<TcpClient>& client)
    {
        std::string stream;
        size_t start = 0; // frames before it are taken
        char buffer[65536];
        while (!stop && !client->resetRequested) {
            if (paused) {
                // Until the test lets the connections be read again; bounded so a stop is seen.
                std::unique_lock guard(pauseLock);
                pauseChanged.wait_for(guard, std::chrono::milliseconds(kPollMs), [this] { return !paused; });
                continue;
            }
            if (!readable(client->fd, kPollMs))
                continue;
            const ssize_t received = ::recv(client->fd, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            stream.erase(0, start);
            start = 0;
            stream.append(buffer, static_cast<size_t>(received));
            if (client->marker < 0 && !stream.empty()) {
                std::lock_guard<std::mutex> guard(lock);
                client->marker = static_cast<uint8_t>(stream[0]);
                start = 1;
                changed.notify_all();
            }
            // The frames of one read go on as one write to each target, as a relay forwards a
            // stream; answers to the sender likewise.
            std::map<std::shared_ptr<TcpClient>, std::string> out;
            std::vector<std::pair<std::pair<uint32_t, uint16_t>, std::string>> datagrams;
            std::string back;
            while (stream.size() - start >= 2) {
                const size_t length =
                    static_cast<uint8_t>(stream[start]) | static_cast<uint8_t>(stream[start + 1]) << 8;
                if (stream.size() - start < length + 2)
                    break;
                Packet packet;
                packet.tcp = true;
                packet.client = client->id;
                packet.bytes = stream.substr(start + 2, length);
                start += length + 2;
                parseFormA(packet);
                const Targets targets = route(packet);
                if (!targets.back.empty())
                    back += frame(targets.back);
                for (const auto& target : targets.tcp)
                    out[target] += frame(packet.bytes);
                for (const auto& endpoint : targets.udp)
                    datagrams.emplace_back(endpoint, packet.bytes);
                record(std::move(packet));
            }
            if (!back.empty())
                writeTcp(*client, back);
            for (const auto& [target, bytes] : out)
                writeTcp(*target, bytes);
            for (const auto& [endpoint, bytes] : datagrams)
                sendUdpTo(endpoint.first, endpoint.second, bytes);
        }
        std::lock_guard<std::mutex> guard(client->writeLock);
        client->open = false;
        if (client->resetRequested) {
            // Closed by its reader, so that no poll runs on a closed descriptor.
            linger off{1, 0};
            ::setsockopt(client->fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
            ::close(client->fd);
            client->fd = -1;
        }
    }

    void acceptLoop()
    {
        while (!stop) {
            if (!readable(acceptor, kPollMs))
                continue;
            const int fd = ::accept(acceptor, nullptr, nullptr);
            if (fd < 0)
                continue;
            if (refuse) {
                ::close(fd);
                continue;
            }
            // The relayed frames go out as they come, as a media relay sends them.
            const int noDelay = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            auto client = std::make_shared<TcpClient>();
            client->fd = fd;
            std::lock_guard<std::mutex> guard(lock);
            client->id = static_cast<int>(tcpClients.size());
            tcpClients.push_back(client);
            client->reader = std::thread([this, client] { tcpLoop(client); });
            changed.notify_all();
        }
    }

    void closeClients(bool abortive)
    {
        std::vector<std::shared_ptr<TcpClient>> clients;
        {
            std::lock_guard<std::mutex> guard(lock);
            clients = tcpClients;
        }
        for (const auto& client : clients) {
            if (abortive) {
                client->resetRequested = true;
                if (client->reader.joinable() && client->reader.get_id() != std::this_thread::get_id())
                    client->reader.join();
                continue;
            }
            std::lock_guard<std::mutex> guard(client->writeLock);
            if (!client->open)
                continue;
            // The reader sees the end and leaves; the descriptor is closed when the peer stops.
            ::shutdown(client->fd, SHUT_RDWR);
            client->open = false;
        }
    }
};

TunnelPeer::TunnelPeer(Mode mode) : shared_(std::make_shared<Shared>())
{
    auto& s = *shared_;
    s.mode = mode;
    s.udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    s.acceptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = loopback(0);
    const int on = 1;
    ::setsockopt(s.acceptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (s.udp < 0 || s.acceptor < 0 || ::bind(s.udp, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::bind(s.acceptor, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::listen(s.acceptor, 16) != 0)
        throw std::runtime_error("tunnelpeer: cannot listen on loopback");
    s.udpPort = boundPort(s.udp);
    s.tcpPort = boundPort(s.acceptor);
    s.udpThread = std::thread([&s] { s.udpLoop(); });
    s.acceptThread = std::thread([&s] { s.acceptLoop(); });
}

TunnelPeer::~TunnelPeer()
{
    auto& s = *shared_;
    s.stop = true;
    s.udpThread.join();
    s.acceptThread.join();
    for (const auto& client : s.tcpClients) {
        if (client->reader.joinable())
            client->reader.join();
        if (client->fd >= 0)
            ::close(client->fd);
    }
    ::close(s.udp);
    ::close(s.acceptor);
}

uint16_t TunnelPeer::udpPort() const
{
    return shared_->udpPort;
}

uint16_t TunnelPeer::tcpPort() const
{
    return shared_->tcpPort;
}

std::vector<Packet> TunnelPeer::packets() const
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->packets;
}

size_t TunnelPeer::packetCount() const
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->packets.size();
}

bool TunnelPeer::waitForPackets(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(shared_->lock);
    return shared_->changed.wait_for(guard, timeout, [&] { return shared_->packets.size() >= count; });
}

size_t TunnelPeer::countKind(uint8_t wireKind) const
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    size_t count = 0;
    for (const auto& packet : shared_->packets)
        count += packet.bytes.size() >= 2 && static_cast<uint8_t>(packet.bytes[1]) == wireKind;
    return count;
}

size_t TunnelPeer::tcpConnectionCount() const
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->tcpClients.size();
}

bool TunnelPeer::waitForTcpConnections(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(shared_->lock);
    return shared_->changed.wait_for(guard, timeout, [&] { return shared_->tcpClients.size() >= count; });
}

std::vector<int> TunnelPeer::markers() const
{
    std::lock_guard<std::mutex> guard(shared_->lock);
    std::vector<int> out;
    for (const auto& client : shared_->tcpClients)
        out.push_back(client->marker);
    return out;
}

size_t TunnelPeer::openTcpClients() const
{
    std::vector<std::shared_ptr<Shared::TcpClient>> clients;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        clients = shared_->tcpClients;
    }
    size_t open = 0;
    for (const auto& client : clients) {
        std::lock_guard<std::mutex> guard(client->writeLock);
        open += client->open;
    }
    return open;
}

void TunnelPeer::setSilent(bool on)
{
    shared_->silent = on;
}

void TunnelPeer::setShortKeepAliveAnswer(bool on)
{
    shared_->shortAnswer = on;
}

void TunnelPeer::setSplitWrites(size_t bytes)
{
    shared_->split = bytes;
}

void TunnelPeer::setRefuseTcp(bool on)
{
    shared_->refuse = on;
}

void TunnelPeer::setPausedTcp(bool on)
{
    {
        std::lock_guard guard(shared_->pauseLock);
        shared_->paused = on;
    }
    shared_->pauseChanged.notify_all();
}

void TunnelPeer::closeTcpClients()
{
    shared_->closeClients(false);
}

void TunnelPeer::resetTcpClients()
{
    shared_->closeClients(true);
}

void TunnelPeer::sendTcpRaw(const std::string& bytes)
{
    std::vector<std::shared_ptr<Shared::TcpClient>> clients;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        clients = shared_->tcpClients;
    }
    for (const auto& client : clients)
        shared_->writeTcp(*client, bytes);
}

void TunnelPeer::sendUdp(const std::string& packet)
{
    std::vector<std::pair<uint32_t, uint16_t>> targets;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        for (const auto& [endpoint, id] : shared_->udpClients)
            targets.push_back(endpoint);
    }
    for (const auto& [address, port] : targets)
        shared_->sendUdpTo(address, port, packet);
}

} // namespace tunnelpeer
