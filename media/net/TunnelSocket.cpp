#include "net/TunnelSocket.h"

#include "core/Results.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kFormAHeader = 12;
constexpr uint32_t kFormBHeader = 20;
constexpr uint32_t kHmacSize = 32;
constexpr uint32_t kFormBOverhead = kFormBHeader + 2 + CZEV_TunnelCrypto::kTagSize + kHmacSize; // 70

void PutLe(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLe(const uint8_t* at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

bool Hmac(const ZEV_CryptoContext& keys, const uint8_t* data, size_t length, uint8_t out[32])
{
    unsigned int written = 0;
    return HMAC(EVP_sha256(), keys.authenticationKey.data(), 16, data, length, out, &written) != nullptr &&
           written == 32;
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
    const int received = m_socket.ReceiveFrom(address, port, buffer, length, 200);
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
        if (available < kFormAHeader)
            return 0;
        return kFormAHeader + static_cast<int64_t>(GetLe(data + 10, 2));
    }
    if (available < kFormAHeader + 2)
        return 0;
    const auto declared = static_cast<uint32_t>(GetLe(data + 12, 2));
    const uint32_t block = CZEV_Crypto::BlockSize(cryptoType);
    return kFormAHeader + (declared + block - 1) / block * block + 4;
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
    if (cryptoType >= 8)
        return WriteFormB(payload, length, port, kind);
    return WriteFormA(payload, length, port, kind);
}

int CZEV_TunnelSocket::WriteFormA(const uint8_t* payload, uint32_t length, uint32_t port, uint8_t kind)
{
    if (length > 65535) {
        // The header carries 16 bits of length.
        lastSendError = "Payload longer than 65535 bytes.";
        return 0;
    }
    if (cryptoType >= 1 && cryptoType <= 6 && !sendCipher.IsKeyed())
        return 0; // an unkeyed cipher sends nothing
    m_sendBuffer.Reserve(length + 112);
    uint8_t* packet = m_sendBuffer.GetData();
    if (!packet)
        return 0;
    packet[0] = 0;
    packet[1] = static_cast<uint8_t>(kind + 2);
    packet[2] = packet[3] = 0;
    PutLe(packet + 4, sourceTag, 4);
    packet[8] = static_cast<uint8_t>(port >> 8);
    packet[9] = static_cast<uint8_t>(port);
    PutLe(packet + 10, length, 2);
    uint32_t body = 0;
    if (cryptoType == 0) {
        if (length > 0 && payload)
            std::memcpy(packet + kFormAHeader, payload, length);
        body = length;
    } else {
        body = m_sendBuffer.GetCapacity() - kFormAHeader;
        EncryptLegacy(payload, length, packet + kFormAHeader, body);
        if (body == 0)
            return 0;
    }
    const int sent = Send(packet, kFormAHeader + body);
    return sent < 0 ? 0 : sent;
}

int CZEV_TunnelSocket::WriteFormB(const uint8_t* payload, uint32_t length, uint32_t port, uint8_t kind)
{
    if (!m_bodyBuffer.SetWithPrefix(payload ? payload : reinterpret_cast<const uint8_t*>(""),
                                    payload ? length : 0))
        return kEncryptError;
    m_bodyBuffer.GetData()[0] = static_cast<uint8_t>(port >> 8);
    m_bodyBuffer.GetData()[1] = static_cast<uint8_t>(port);
    m_sendBuffer.Reserve(length + kFormBOverhead);
    uint8_t* packet = m_sendBuffer.GetData();
    if (!packet)
        return kEncryptError;
    packet[0] = 2;
    packet[1] = static_cast<uint8_t>(kind + 2);
    PutLe(packet + 4, sourceTag, 8);
    uint32_t sealed = 0;
    {
        CZEV_AutoLock crypto(Lock());
        PutLe(packet + 12, GetPacketIndex(), 8);
        Encrypt(m_bodyBuffer.GetData(), length + 2, packet + kFormBHeader, sealed);
        if (sealed == 0)
            return kEncryptError;
        PutLe(packet + 2, GetLastContextId(), 2);
        if (!Hmac(SendKeys(), packet, kFormBHeader + sealed, packet + kFormBHeader + sealed))
            return kDigestError;
    }
    return Send(packet, kFormBHeader + sealed + kHmacSize);
}

int CZEV_TunnelSocket::ReadPacket(CZEV_TunnelPacket& packet)
{
    if (m_connected)
        return ReadConnected(packet);
    const int received = ReceiveFrom(m_receiveBuffer.GetData(), m_receiveBuffer.GetCapacity());
    if (received <= 0)
        return 0;
    return ParsePacket(m_receiveBuffer.GetData(), static_cast<uint32_t>(received), packet);
}

int CZEV_TunnelSocket::ParsePacket(const uint8_t* data, uint32_t length, CZEV_TunnelPacket& packet)
{
    if (!data || length < 2 || data[1] > 3)
        return 0;
    const uint8_t marker = cryptoType >= 8 ? 2 : 0;
    if (data[0] != marker)
        return 0;
    return marker == 0 ? ParseFormA(data, length, packet) : ParseFormB(data, length, packet);
}

int CZEV_TunnelSocket::ParseFormA(const uint8_t* data, uint32_t length, CZEV_TunnelPacket& packet)
{
    // Every length is checked against the bytes that arrived.
    if (length < kFormAHeader)
        return 0;
    if (!multicastGroup.empty() && GetLe(data + 4, 4) == sourceTag)
        return 0; // our own packet, looped back
    const uint32_t port = static_cast<uint32_t>(data[8] << 8 | data[9]);
    const ZEV_TunnelAddress address{"", port};
    if (cryptoType == 0) {
        const auto declared = static_cast<uint32_t>(GetLe(data + 10, 2));
        if (kFormAHeader + declared > length)
            return 0;
        packet.Set(data + kFormAHeader, declared, address);
        packet.kind = data[1];
        return static_cast<int>(declared);
    }
    if (cryptoType <= 6 && !receiveCipher.IsKeyed())
        return 0;
    if (length < kFormAHeader + 2)
        return 0;
    const auto declared = static_cast<uint32_t>(GetLe(data + 12, 2));
    const uint32_t block = CZEV_Crypto::BlockSize(cryptoType);
    const uint32_t padded = (declared + block - 1) / block * block;
    if (declared == 0 || kFormAHeader + 2 + padded > length)
        return 0;
    std::vector<uint8_t> plain(declared);
    receiveCipher.Crypt(data + kFormAHeader + 2, plain.data(), declared, 0);
    packet.Set(plain.data(), declared, address);
    packet.kind = data[1];
    return static_cast<int>(declared);
}

int CZEV_TunnelSocket::ParseFormB(const uint8_t* data, uint32_t length, CZEV_TunnelPacket& packet)
{
    // No field is read before the bytes holding it are known to have arrived.
    if (length < kFormBHeader + 2)
        return 0;
    const uint64_t tag = GetLe(data + 4, 8);
    if (!multicastGroup.empty() && tag == sourceTag)
        return 0;
    if (data[1] != 2) {
        // Not authenticated; the tunnel acts on none of these.
        const uint32_t port = static_cast<uint32_t>(data[20] << 8 | data[21]);
        packet.Set(data + 22, length - 22, ZEV_TunnelAddress{"", port});
        packet.kind = data[1];
        return static_cast<int>(length - 22);
    }
    if (length < kFormBOverhead)
        return 0;
    const auto contextId = static_cast<uint32_t>(GetLe(data + 2, 2));
    const uint64_t index = GetLe(data + 12, 8);
    std::vector<uint8_t> plain(length);
    uint32_t opened = 0;
    {
        CZEV_AutoLock crypto(Lock());
        if (!SelectReceiveKeys(contextId, index))
            return 0;
        uint8_t expected[kHmacSize];
        if (!Hmac(ReceiveKeys(), data, length - kHmacSize, expected) ||
            CRYPTO_memcmp(expected, data + length - kHmacSize, kHmacSize) != 0)
            return 0;
        if (Decrypt(tag, index, data + kFormBHeader, length - kFormBHeader - kHmacSize, plain.data(),
                    opened) != 0 ||
            opened < 2)
            return 0;
    }
    const uint32_t port = static_cast<uint32_t>(plain[0] << 8 | plain[1]);
    packet.Set(plain.data() + 2, opened - 2, ZEV_TunnelAddress{"", port});
    packet.kind = data[1];
    return static_cast<int>(opened - 2);
}
