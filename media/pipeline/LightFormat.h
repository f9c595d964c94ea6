#pragma once
// The output picture of the light receivers, by fourcc: bits per pixel, line and frame size and
// the frame buffer's alignment.
#include <cstdint>

struct ZEV_LightImageFormat
{
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t lineSize = 0;
    uint32_t frameSize = 0;
    uint32_t alignment = 16;
};

// False for a fourcc the light receivers do not write (MJPG and every unknown one).
bool ZEV_GetLightImageFormat(uint32_t fourcc, uint32_t width, uint32_t height, ZEV_LightImageFormat& format);
