#include "net/TunnelForms.h"

#include "net/LegacyCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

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

int WriteFormA(CZEV_TunnelCrypto& crypto, CZEV_DynamicBuffer& out, uint32_t offset, const uint8_t* payload,
               uint32_t length, uint32_t port, uint8_t kind, std::string* error)
{
    if (length > 65535) {
        // The header carries 16 bits of length.
        if (error)
            *error = "Payload longer than 65535 bytes.";
        return 0;
    }
    const uint32_t type = crypto.cryptoType;
    if (type >= 1 && type <= 6 && !crypto.sendCipher.IsKeyed())
        return 0; // an unkeyed cipher sends nothing
    out.Reserve(offset + length + 114);
    uint8_t* packet = out.GetData();
    if (!packet)
        return 0;
    packet += offset;
    packet[0] = 0;
    packet[1] = static_cast<uint8_t>(kind + 2);
    packet[2] = packet[3] = 0;
    PutLe(packet + 4, crypto.sourceTag, 4);
    packet[8] = static_cast<uint8_t>(port >> 8);
    packet[9] = static_cast<uint8_t>(port);
    PutLe(packet + 10, length, 2);
    uint32_t body = 0;
    if (type == 0) {
        if (length > 0 && payload)
            std::memcpy(packet + kZEV_FormAHeader, payload, length);
        body = length;
    } else {
        body = out.GetCapacity() - offset - kZEV_FormAHeader;
        crypto.EncryptLegacy(payload, length, packet + kZEV_FormAHeader, body);
        if (body == 0)
            return 0;
    }
    return static_cast<int>(kZEV_FormAHeader + body);
}

int WriteFormB(CZEV_TunnelCrypto& crypto, CZEV_DynamicBuffer& out, uint32_t offset, CZEV_DynamicBuffer& plain,
               const uint8_t* payload, uint32_t length, uint32_t port, uint8_t kind)
{
    if (!plain.SetWithPrefix(payload ? payload : reinterpret_cast<const uint8_t*>(""), payload ? length : 0))
        return -2;
    plain.GetData()[0] = static_cast<uint8_t>(port >> 8);
    plain.GetData()[1] = static_cast<uint8_t>(port);
    out.Reserve(offset + length + kZEV_FormBOverhead);
    uint8_t* packet = out.GetData();
    if (!packet)
        return -2;
    packet += offset;
    packet[0] = 2;
    packet[1] = static_cast<uint8_t>(kind + 2);
    PutLe(packet + 4, crypto.sourceTag, 8);
    uint32_t sealed = 0;
    CZEV_AutoLock guard(crypto.Lock());
    PutLe(packet + 12, crypto.GetPacketIndex(), 8);
    crypto.Encrypt(plain.GetData(), length + 2, packet + kZEV_FormBHeader, sealed);
    if (sealed == 0)
        return -2;
    PutLe(packet + 2, crypto.GetLastContextId(), 2);
    if (!crypto.SignSend(crypto.SendKeys(), packet, kZEV_FormBHeader + sealed,
                         packet + kZEV_FormBHeader + sealed))
        return -3;
    return static_cast<int>(kZEV_FormBHeader + sealed + kZEV_FormBHmac);
}

int ReadFormA(CZEV_TunnelCrypto& crypto, const uint8_t* data, uint32_t length, CZEV_TunnelPacket& packet,
              bool dropOwnTag)
{
    if (length < kZEV_FormAHeader)
        return -1;
    // The field holds 32 bits: an own tag of 2^32 or more never matches it.
    if (dropOwnTag && GetLe(data + 4, 4) == crypto.sourceTag)
        return -1; // our own packet, looped back
    const uint32_t port = static_cast<uint32_t>(data[8] << 8 | data[9]);
    const ZEV_TunnelAddress address{"", port};
    if (crypto.cryptoType == 0) {
        const auto declared = static_cast<uint32_t>(GetLe(data + 10, 2));
        if (kZEV_FormAHeader + declared > length)
            return -1;
        packet.Set(data + kZEV_FormAHeader, declared, address);
        packet.kind = data[1];
        return static_cast<int>(declared);
    }
    if (crypto.cryptoType <= 6 && !crypto.receiveCipher.IsKeyed())
        return -1;
    if (length < kZEV_FormAHeader + 2)
        return -1;
    const auto declared = static_cast<uint32_t>(GetLe(data + 12, 2));
    const uint32_t block = CZEV_Crypto::BlockSize(crypto.cryptoType);
    const uint32_t padded = (declared + block - 1) / block * block;
    if (declared == 0 || kZEV_FormAHeader + 2 + padded > length)
        return -1;
    std::vector<uint8_t> clear(declared);
    crypto.receiveCipher.Crypt(data + kZEV_FormAHeader + 2, clear.data(), declared, 0);
    packet.Set(clear.data(), declared, address);
    packet.kind = data[1];
    return static_cast<int>(declared);
}

int ReadFormB(CZEV_TunnelCrypto& crypto, const uint8_t* data, uint32_t length, CZEV_TunnelPacket& packet,
              bool dropOwnTag)
{
    // No field is read before the bytes holding it are known to have arrived.
    if (length < kZEV_FormBHeader + 2)
        return -1;
    const uint64_t tag = GetLe(data + 4, 8);
    if (dropOwnTag && tag == crypto.sourceTag)
        return -1;
    if (data[1] != 2) {
        // Not authenticated; the tunnel acts on none of these.
        const uint32_t port = static_cast<uint32_t>(data[20] << 8 | data[21]);
        packet.Set(data + 22, length - 22, ZEV_TunnelAddress{"", port});
        packet.kind = data[1];
        return static_cast<int>(length - 22);
    }
    if (length < kZEV_FormBOverhead)
        return -1;
    const auto contextId = static_cast<uint32_t>(GetLe(data + 2, 2));
    const uint64_t index = GetLe(data + 12, 8);
    uint32_t opened = 0;
    {
        CZEV_AutoLock guard(crypto.Lock());
        std::vector<uint8_t>& clear = crypto.OpenBuffer();
        if (clear.size() < length)
            clear.resize(length);
        if (!crypto.SelectReceiveKeys(contextId, index))
            return -1;
        uint8_t expected[kZEV_FormBHmac];
        if (!crypto.SignReceive(crypto.ReceiveKeys(), data, length - kZEV_FormBHmac, expected) ||
            CRYPTO_memcmp(expected, data + length - kZEV_FormBHmac, kZEV_FormBHmac) != 0)
            return -1;
        if (crypto.Decrypt(tag, index, data + kZEV_FormBHeader, length - kZEV_FormBHeader - kZEV_FormBHmac,
                           clear.data(), opened) != 0 ||
            opened < 2)
            return -1;
        // Only a packet that verified moves the window; a replayed one goes no further.
        if (!crypto.AcceptReceivedIndex(contextId, tag, index))
            return -1;
        const uint32_t port = static_cast<uint32_t>(clear[0] << 8 | clear[1]);
        packet.Set(clear.data() + 2, opened - 2, ZEV_TunnelAddress{"", port});
    }
    packet.kind = data[1];
    return static_cast<int>(opened - 2);
}

} // namespace

int ZEV_WriteTunnelPacket(CZEV_TunnelCrypto& crypto, CZEV_DynamicBuffer& out, uint32_t offset,
                          CZEV_DynamicBuffer& plain, const uint8_t* payload, uint32_t length, uint32_t port,
                          uint8_t kind, std::string* error)
{
    if (crypto.cryptoType >= 8)
        return WriteFormB(crypto, out, offset, plain, payload, length, port, kind);
    return WriteFormA(crypto, out, offset, payload, length, port, kind, error);
}

int ZEV_ReadTunnelPacket(CZEV_TunnelCrypto& crypto, const uint8_t* data, uint32_t length,
                         CZEV_TunnelPacket& packet, bool dropOwnTag)
{
    if (!data || length < 2 || data[1] > 3)
        return -1;
    const uint8_t marker = crypto.cryptoType >= 8 ? 2 : 0;
    if (data[0] != marker)
        return -1;
    return marker == 0 ? ReadFormA(crypto, data, length, packet, dropOwnTag)
                       : ReadFormB(crypto, data, length, packet, dropOwnTag);
}
