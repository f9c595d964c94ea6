#pragma once
// The shared screen that tlmedia's "screen" command hands to the library when given a seed, and
// that its tests compare the viewer's pictures with: BGRA, rows top to bottom, a gradient, a dark
// square near the top-left corner (a flipped or mirrored picture shows it elsewhere) and a band
// of stripes that move with the seed (a changed area).
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> TlmediaScreenPicture(uint32_t width, uint32_t height, uint32_t seed)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (width ? width : 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height ? height : 1));
            p[2] = static_cast<uint8_t>((x + 2 * y) / 4);
            p[3] = 0xFF;
            if (x > width / 10 && x < width / 4 && y > height / 10 && y < height / 4)
                p[0] = p[1] = p[2] = 16;
            if (y > height / 2 && y < height / 2 + 32 && ((x + seed * 12) / 12) % 2 == 0)
                p[0] = p[1] = p[2] = 235;
        }
    return pixels;
}
