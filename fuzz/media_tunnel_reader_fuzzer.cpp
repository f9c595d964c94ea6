// Datagrams as the tunnel's UDP reader parses them, for every crypto type (the first byte picks
// it): anything malformed, unauthenticated or undecipherable is dropped, and what is accepted fits
// the datagram.
#include "net/TunnelSocket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    static std::unique_ptr<CZEV_TunnelSocket> sockets[9];
    const uint32_t type = data[0] % 9;
    if (!sockets[type]) {
        sockets[type] = std::make_unique<CZEV_TunnelSocket>();
        sockets[type]->cryptoType = type;
        sockets[type]->sourceTag = 0x55;
        if (type >= 1 && type <= 7)
            sockets[type]->receiveCipher.SetKey(std::string("fuzzing key text"), type);
        if (type == 8) {
            const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
            sockets[type]->AddCryptoContext(0, key, 16, key, 14, 0);
        }
    }
    CZEV_TunnelPacket packet;
    const auto length = static_cast<uint32_t>(size - 1);
    const int result = sockets[type]->ParsePacket(data + 1, length, packet);
    check(result >= 0);
    if (result > 0) {
        check(static_cast<uint32_t>(result) == packet.GetLength());
        check(packet.GetLength() <= length);
        check(packet.kind <= 3);
    }
    return 0;
}
