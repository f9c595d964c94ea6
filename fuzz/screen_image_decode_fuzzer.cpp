// Screen-sharing frames as a viewer gets them, a few in a row into one fresh image manager: each
// frame's header (read by the one header reader) gives the mode and the image format, its payload
// goes through Decode, and the image is fetched at the size the manager reports. Nothing is read
// past a payload (each is copied to a block of its exact size) and nothing is written past the
// caller's image.
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "screen/ImageManager.h"
#include "screen/ScreenSharingPacket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void Fetch(CZEV_ImageManager& manager, bool blocks)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;
    uint8_t* none[4] = {nullptr, nullptr, nullptr, nullptr};
    const int noStrides[4] = {0, 0, 0, 0};
    if (blocks)
        manager.GetBlockImage(none, noStrides, width, height, fourcc);
    else
        manager.GetFrameImage(none, noStrides, width, height, fourcc);
    if (width == 0 || height == 0)
        return;
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    if (CZEV_ImageResize::AllocImage(planes, strides, static_cast<int>(width), static_cast<int>(height), fourcc) == 0)
        return;
    if (blocks)
        manager.GetBlockImage(planes, strides, width, height, fourcc);
    else
        manager.GetFrameImage(planes, strides, width, height, fourcc);
    ZEV_FreePlanes(planes[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Frames follow each other, each a 16-bit little-endian length and its bytes.
    auto manager = std::make_unique<CZEV_ImageManager>(100, 100);
    size_t at = 0;
    for (int frames = 0; frames < 4 && at + 2 <= size; ++frames) {
        const size_t length = std::min<size_t>(data[at] | static_cast<size_t>(data[at + 1]) << 8, size - at - 2);
        std::vector<uint8_t> frame(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        ZEV_ScreenSharingHeader header;
        if (!ZEV_ReadScreenSharingHeader(frame.data(), static_cast<uint32_t>(frame.size()), header))
            continue;
        // The payload in a block of its exact size.
        std::vector<uint8_t> payload(header.payload, header.payload + header.payloadLength);
        ZEV_BitmapInfoHeader format;
        format.biWidth = header.width;
        format.biHeight = header.height;
        format.biBitCount = static_cast<uint16_t>(header.BitsPerPixel());
        format.biCompression = header.bytesPerPixel;
        format.biSizeImage = header.imageSize;
        manager->mode = header.mode;
        // Keep the codecs' work small: codec modes only for small pictures.
        if (header.mode >= 3 && (header.width > 640 || header.height > 480))
            continue;
        manager->Decode(format, header.blockIndex, payload.data(), static_cast<uint32_t>(payload.size()));
        Fetch(*manager, header.mode < 3);
    }
    return 0;
}
