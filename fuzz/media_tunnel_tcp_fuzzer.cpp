// Bytes of the TCP tunnel stream as the transport takes them apart, for crypto types 0, 3 and 8
// (the first byte picks one): frames come out whole or are consumed, a broken prefix empties the
// buffer, and what is accepted fits its frame.
#include "net/TCPTunnelSocket.h"

#include <cstddef>
#include <cstdint>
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
    if (size < 1 || size > 200000)
        return 0;
    // A socket per input, so that no input's unfinished frame reaches the next one.
    const uint32_t types[3] = {0, 3, 8};
    const uint32_t type = types[data[0] % 3];
    CZEV_TCPTunnelSocket socket(nullptr);
    socket.cryptoType = type;
    socket.sourceTag = 0x55;
    if (type == 3)
        socket.receiveCipher.SetKey(std::string("fuzzing key text"), 3);
    if (type == 8) {
        const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        socket.AddCryptoContext(0, key, 16, key, 14, 0);
    }
    size_t at = 1;
    while (at < size) {
        const uint32_t fed = socket.FeedStream(data + at, static_cast<uint32_t>(size - at));
        at += fed;
        CZEV_TunnelPacket packet;
        int taken = 0;
        int rounds = 0;
        while ((taken = socket.TakePacket(packet)) != 0) {
            check(++rounds <= 70000);
            if (taken == 1)
                check(packet.GetLength() <= CZEV_TCPTunnelSocket::kMaxFrame);
        }
        check(socket.GetBufferedCount() < ZEV_TUNNEL_MAX_TCP_BUFFER_SIZE || fed == 0);
        if (fed == 0)
            break;
    }
    return 0;
}
