#pragma once
// The endpoint's audio codec table: the sample rate and the largest period in samples of each
// audio codec index, which size the microphone, loudspeaker and media-file buffers.
#include <cstdint>

struct ZEV_CodecFrame
{
    uint32_t rate = 0;
    uint32_t frame = 0;
};

inline ZEV_CodecFrame ZEV_CodecFrameOf(int32_t codecIndex)
{
    switch (codecIndex) {
    case 0:
    case 1:
    case 2:
        return {8000, 640};
    case 3:
        return {32000, 2560};
    case 4:
        return {32000, 2304};
    case 5:
        return {48000, 3840};
    case 6:
        return {48000, 960};
    default:
        return {};
    }
}
