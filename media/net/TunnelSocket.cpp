#include "net/TunnelSocket.h"

#include "core/Results.h"
#include "net/TunnelForms.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

uint64_t GetLe(const uint8_t* at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

} // namespace

CZEV_Socket::CZEV_Socket()
{
    if (!m_socket.OpenUDP(nullptr))
        Throw(__LINE__, "Creating socket.");
    m_socket.SetReuseAddress();
}

CZEV_Socket::~CZEV_Socket()
{
    m_socket.Close();
}

void CZEV_Socket::Throw(uint32_t line, const char* message)
{
    throw exc_ZEVSocket(line, message, m_socket.GetErrorCode());
}

int CZEV_Socket::ReceiveFrom(uint8_t* buffer, uint32_t length)
{
    std::string address;
    uint16_t port = 0;
    // The tunnel's loops read continuously: a queued datagram is taken before any wait.
    const int received = m_socket.ReceiveFrom(address, port, buffer, length, 200, true);
    if (received <= 0)
        return 0;
    m_senderAddress = address;
    m_senderPort = port;
    return received;
}

int CZEV_Socket::ReceivePacket(CZEV_TunnelPacket& packet)
{
    std::string address;
    uint16_t port = 0;
    if (m_socket.GetLocalEndpoint(address, port) != ZEV_S_OK)
        Throw(__LINE__, "GetLocalEndPoint Error.");
    std::vector<uint8_t> buffer(packet.GetCapacity() > 0 ? packet.GetCapacity() : 65535);
    const int received = ReceiveFrom(buffer.data(), static_cast<uint32_t>(buffer.size()));
    packet.Set(buffer.data(), static_cast<uint32_t>(received), ZEV_TunnelAddress{address, port});
    return received;
}

void CZEV_Socket::Bind(const char* address, uint16_t port)
{
    if (m_socket.Bind(address, port) != ZEV_S_OK)
        Throw(__LINE__, "Bind Error.");
}

void CZEV_Socket::SetMulticastInterface(const char* address)
{
    if (m_socket.SetMulticastInterface(address) != ZEV_S_OK)
        Throw(__LINE__, "Setting multicast sender NIC.");
}

void CZEV_Socket::JoinMulticastGroup(const char* group)
{
    if (m_socket.JoinMulticastGroup(group) != ZEV_S_OK)
        Throw(__LINE__, "Joining multicast address.");
}

void CZEV_Socket::DisableMulticastLoop()
{
    if (m_socket.SetMulticastLoop(false) != ZEV_S_OK)
        Throw(__LINE__, "Disabling multicast loop.");
}

void CZEV_Socket::SetReceiveBufferSize(int bytes)
{
    if (m_socket.SetReceiveBufferSize(bytes) != ZEV_S_OK)
        Throw(__LINE__, "Setting receiver buffer length.");
}

void CZEV_Socket::SetSendBufferSize(int bytes)
{
    if (m_socket.SetSendBufferSize(bytes) != ZEV_S_OK)
        Throw(__LINE__, "Setting sender buffer length.");
}

CZEV_TunnelSocket::CZEV_TunnelSocket()
{
    m_receiveBuffer.Reserve(65535);
}

int CZEV_TunnelSocket::Send(const uint8_t* data, uint32_t length)
{
    if (m_connected)
        return m_socket.SendTCP(data, length);
    return m_socket.SendTo(destinationAddress.c_str(), static_cast<uint16_t>(destinationPort), data, length);
}

void CZEV_TunnelSocket::SetDestination(const std::string& address, uint32_t port)
{
    CZEV_AutoLock guard(m_sendLock);
    if (destinationAddress != address)
        destinationAddress = address;
    destinationPort = port;
}

int CZEV_TunnelSocket::ConnectTo(const char* address, uint16_t port)
{
    m_connected = false;
    m_stream.clear();
    if (!m_socket.OpenTCP(nullptr))
        return ZEV_E_FAIL;
    const int result = m_socket.OpenConnectTCP(address, port);
    m_connected = result == ZEV_S_OK;
    return result;
}

int64_t CZEV_TunnelSocket::FormALength(const uint8_t* data, size_t available) const
{
    if (available < 2)
        return 0;
    if (data[0] != 0 || data[1] > 3)
        return -1;
    if (cryptoType == 0) {
        if (available < kZEV_FormAHeader)
            return 0;
        return kZEV_FormAHeader + static_cast<int64_t>(GetLe(data + 10, 2));
    }
    if (available < kZEV_FormAHeader + 2)
        return 0;
    const auto declared = static_cast<uint32_t>(GetLe(data + 12, 2));
    const uint32_t block = CZEV_Crypto::BlockSize(cryptoType);
    return kZEV_FormAHeader + (declared + block - 1) / block * block + 4;
}

int CZEV_TunnelSocket::ReadConnected(CZEV_TunnelPacket& packet)
{
    uint8_t* buffer = m_receiveBuffer.GetData();
    if (cryptoType >= 8) {
        const int received = m_socket.ReceiveTCP(buffer, m_receiveBuffer.GetCapacity(), 200);
        if (received < 0)
            return received; // ends the tunnel's receive loop
        return received == 0 ? 0 : ParsePacket(buffer, static_cast<uint32_t>(received), packet);
    }
    for (;;) {
        const int64_t whole = FormALength(m_stream.data(), m_stream.size());
        if (whole < 0) {
            m_stream.clear(); // not a packet: nothing to resynchronise on
            return 0;
        }
        if (whole > 0 && m_stream.size() >= static_cast<size_t>(whole)) {
            const int result = ParsePacket(m_stream.data(), static_cast<uint32_t>(whole), packet);
            m_stream.erase(m_stream.begin(), m_stream.begin() + whole);
            return result;
        }
        const int received = m_socket.ReceiveTCP(buffer, m_receiveBuffer.GetCapacity(), 200);
        if (received <= 0)
            return 0; // a failure counts as nothing received
        m_stream.insert(m_stream.end(), buffer, buffer + received);
    }
}

int CZEV_TunnelSocket::WritePacket(const uint8_t* payload, uint32_t length, uint32_t port, uint8_t kind)
{
    CZEV_AutoLock guard(m_sendLock);
    return WriteLocked(payload, length, port, kind);
}

int CZEV_TunnelSocket::TryWritePacket(const uint8_t* payload, uint32_t length, uint32_t port, uint8_t kind,
                                      const std::string* address, uint32_t destination)
{
    std::unique_lock<std::mutex> guard(m_sendLock.Native(), std::try_to_lock);
    // The connected transport's stream write may wait: it is left to the send loop.
    if (!guard.owns_lock() || m_connected)
        return kBusy;
    if (address) {
        if (destinationAddress != *address)
            destinationAddress = *address;
        destinationPort = destination;
    }
    return WriteLocked(payload, length, port, kind, true);
}

int CZEV_TunnelSocket::WriteLocked(const uint8_t* payload, uint32_t length, uint32_t port, uint8_t kind,
                                   bool noWait)
{
    const int built = ZEV_WriteTunnelPacket(*this, m_sendBuffer, 0, m_bodyBuffer, payload, length, port, kind,
                                            &lastSendError);
    if (built <= 0)
        return built;
    if (noWait) {
        // A socket without room now: the packet goes to the send loop (its index stays unused).
        const int sent = m_socket.SendTo(destinationAddress.c_str(), static_cast<uint16_t>(destinationPort),
                                         m_sendBuffer.GetData(), static_cast<uint32_t>(built), true);
        return sent == 0 ? kBusy : sent < 0 ? 0 : sent;
    }
    const int sent = Send(m_sendBuffer.GetData(), static_cast<uint32_t>(built));
    return sent < 0 ? 0 : sent;
}

int CZEV_TunnelSocket::ReadPacket(CZEV_TunnelPacket& packet)
{
    if (m_connected)
        return ReadConnected(packet);
    const int received = ReceiveFrom(m_receiveBuffer.GetData(), m_receiveBuffer.GetCapacity());
    m_lastSenderLength = 0; // the sender is no longer the batch's
    if (received <= 0)
        return 0;
    return ParsePacket(m_receiveBuffer.GetData(), static_cast<uint32_t>(received), packet);
}

int CZEV_TunnelSocket::ReadPackets(CZEV_TunnelPacket* packets, int* lengths, int count)
{
    if (!packets || !lengths || count <= 0)
        return 0;
    if (m_connected) {
        const int read = ReadConnected(packets[0]);
        if (read < 0)
            return read;
        lengths[0] = read;
        return 1;
    }
    constexpr uint32_t kRoom = 65536;
    if (!m_batchRoom) {
        // Left uninitialised: pages are taken only where datagrams are written.
        m_batchRoom.reset(new uint8_t[size_t{kRoom} * kBatch]);
        for (int i = 0; i < kBatch; ++i) {
            m_batch[i].data = m_batchRoom.get() + size_t{kRoom} * i;
            m_batch[i].capacity = kRoom;
        }
    }
    const int wanted = count < kBatch ? count : kBatch;
    const int received = m_socket.ReceiveBatch(m_batch.data(), static_cast<uint32_t>(wanted), 200);
    if (received <= 0)
        return 0;
    for (int i = 0; i < received; ++i) {
        const ZEV_Datagram& datagram = m_batch[i];
        lengths[i] = datagram.length == 0 ? 0 : ParsePacket(datagram.data, datagram.length, packets[i]);
    }
    SelectSender(received - 1);
    return received;
}

void CZEV_TunnelSocket::SelectSender(int index)
{
    if (index < 0 || index >= kBatch)
        return;
    const ZEV_Datagram& datagram = m_batch[index];
    if (datagram.senderLength == m_lastSenderLength && m_lastSenderLength > 0 &&
        std::memcmp(&datagram.sender, &m_lastSender, m_lastSenderLength) == 0)
        return;
    if (!CZEV_NetworkSocket::SenderOf(datagram, m_senderAddress, m_senderPort)) {
        m_senderAddress.clear();
        m_senderPort = 0;
        m_lastSenderLength = 0;
        return;
    }
    std::memcpy(&m_lastSender, &datagram.sender, datagram.senderLength);
    m_lastSenderLength = datagram.senderLength;
}

int CZEV_TunnelSocket::ParsePacket(const uint8_t* data, uint32_t length, CZEV_TunnelPacket& packet)
{
    const int payload = ZEV_ReadTunnelPacket(*this, data, length, packet, !multicastGroup.empty());
    return payload < 0 ? 0 : payload;
}
