#pragma once
// Small media helpers: codec-independent audio level and picture allocation.

#include <cstddef>
#include <cstdint>

// The largest picture side the library allocates or converts.
inline constexpr int kZEV_MaxPictureSide = 16384;

// Audio level of 16-bit samples as 0 to 100 (-40 dB full scale and below give 0).
int ZEV_GetAudioLevel(const int16_t* samples, int count);

// One zero-filled, 64-byte aligned block with tightly packed rows for the fourcc; the planes and
// strides are written and the size in bytes returned. 0, with planes and strides untouched, for an
// unknown fourcc, a side that is not 1 to 16384 or a failed allocation. In the 4:2:0 layouts each
// chroma plane has (width + 1) / 2 samples on (height + 1) / 2 rows (NV12's pairs make its second
// stride 2 × ((width + 1) / 2), the width itself when that is even). Free the block with
// ZEV_FreePlanes(planes[0]).
size_t ZEV_AllocPlanes(uint8_t* planes[3], int strides[3], int width, int height, uint32_t fourcc);
void ZEV_FreePlanes(uint8_t* plane0);
