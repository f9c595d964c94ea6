// Screen-sharing frames as the viewing engine's receive thread hands them on, a few in a row into
// one engine: each a 16-bit little-endian length, a 32-bit timestamp and the frame's bytes, so
// that mode changes, size changes and the gathering of mode-9 partitions meet hostile input.
// The picture is then fetched at the size the engine reports.
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "screen/ScreenSharing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

CZEV_ScreenSharing& Viewer()
{
    // One engine for the run: its Init binds an ephemeral loopback port and makes its buffers.
    static CZEV_ScreenSharing* engine = [] {
        auto* made = new CZEV_ScreenSharing(false);
        made->bindAddress = "127.0.0.1";
        made->localPort = 0;
        made->multicastGroup = "127.0.0.1";
        made->Init();
        return made;
    }();
    return *engine;
}

void Fetch(CZEV_ScreenSharing& engine)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;
    uint8_t* none[4] = {nullptr, nullptr, nullptr, nullptr};
    const int noStrides[4] = {0, 0, 0, 0};
    engine.GetScreenImage(none, noStrides, width, height, fourcc);
    if (width == 0 || height == 0)
        return;
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    if (CZEV_ImageResize::AllocImage(planes, strides, static_cast<int>(width), static_cast<int>(height), fourcc) == 0)
        return;
    engine.GetScreenImage(planes, strides, width, height, fourcc);
    ZEV_FreePlanes(planes[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CZEV_ScreenSharing& engine = Viewer();
    size_t at = 0;
    for (int frames = 0; frames < 6 && at + 6 <= size; ++frames) {
        const size_t length = std::min<size_t>(data[at] | static_cast<size_t>(data[at + 1]) << 8, size - at - 6);
        const uint32_t timestamp = static_cast<uint32_t>(data[at + 2]) | static_cast<uint32_t>(data[at + 3]) << 8 |
                                   static_cast<uint32_t>(data[at + 4]) << 16 | static_cast<uint32_t>(data[at + 5]) << 24;
        // The frame in a block of its exact size.
        std::vector<uint8_t> frame(data + at + 6, data + at + 6 + length);
        at += 6 + length;
        // Keep the codecs' work small: codec modes only for small pictures.
        if (frame.size() >= 10 && frame[2] >= 3 && ((frame[6] | frame[7] << 8) > 640 || (frame[8] | frame[9] << 8) > 480))
            continue;
        engine.HandleFrame(frame.data(), static_cast<uint32_t>(frame.size()), timestamp);
        Fetch(engine);
    }
    return 0;
}
