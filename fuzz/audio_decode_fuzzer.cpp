// Audio payloads as the receivers get them from the network, into a fresh decoder of every codec
// index: Decode and DecodeFEC must answer whole frames' samples or 0 within the capacity, and
// read nothing past the payload (the input is copied to a block of its exact size).
#include "codecs/CZEV_AudioDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The first byte chooses the index and the loss flag, the second the capacity.
    const uint32_t index = data[0] % 8;
    const bool previousLost = (data[0] & 0x80) != 0;
    static const uint32_t capacities[] = {0, 1, 160, 480, 640, 959, 960, 1919, 1920, 2304, 2560, 3840, 5760};
    const uint32_t capacity = capacities[data[1] % std::size(capacities)];
    const std::size_t length = size - 2;
    auto payload = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
    std::copy(data + 2, data + size, payload.get());

    CZEV_AudioDecoder decoder(index, 8u * (data[1] >> 4));
    std::vector<int16_t> out(capacity + 32, 0x5A5A);
    const uint32_t frame = index <= 2 ? 160 : index == 3 ? 640 : 1;
    for (int round = 0; round < 2; ++round) {
        const uint32_t samples =
            index == 6 ? decoder.DecodeFEC(payload.get(), static_cast<uint32_t>(length), out.data(), capacity,
                                           previousLost)
                       : decoder.Decode(payload.get(), static_cast<uint32_t>(length), out.data(), capacity);
        if (samples > capacity || samples % frame != 0) {
            std::abort();
        }
        if (!std::all_of(out.begin() + capacity, out.end(), [](int16_t s) { return s == 0x5A5A; })) {
            std::abort();
        }
    }
    return 0;
}
