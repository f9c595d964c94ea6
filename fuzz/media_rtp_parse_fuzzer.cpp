// Datagrams as the RTP reader parses them, with parity packets on and off: any bytes give a size,
// 0 or -1, and a payload that lies inside the datagram.
#include "net/Rtp.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65535)
        return 0;
    for (bool fec : {false, true}) {
        RTPHeaderData header;
        const int result = RTPConnection::ParseRTPPacket(data, static_cast<uint32_t>(size), fec, header);
        check(result == -1 || result == 0 || result == static_cast<int>(size));
        if (result > 0) {
            check(header.paylen >= 0);
            check(header.payload >= data && header.payload + header.paylen <= data + size);
            check(header.payloadType < 128 && header.marker < 2);
            if (fec)
                check(header.payloadType != 127);
        }
    }
    return 0;
}
