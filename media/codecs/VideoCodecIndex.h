#pragma once
// The video codec index (configuration key video_codec_idx), the payload markers every video
// codec's framing uses, and the bitmap-header picture description the encoder and decoder take.
#include <cstdint>

enum VideoCodecIndex : uint32_t
{
    VIDEO_CODEC_ZEV1 = 0, // MPEG-4 part 2
    VIDEO_CODEC_ZEV2 = 1, // MPEG-4 part 2 without a rate-control buffer
    VIDEO_CODEC_ZEV3 = 2, // the same, the default
    VIDEO_CODEC_THEORA = 3,
    VIDEO_CODEC_H264 = 4,
    VIDEO_CODEC_VC1 = 5, // no back end
    VIDEO_CODEC_VP8 = 6,
    VIDEO_CODEC_VP9 = 7,
    VIDEO_CODEC_JPEG = 8,
    VIDEO_CODEC_ZLIB = 9, // no back end: screen sharing compresses its blocks itself
    VIDEO_CODEC_AV1 = 10,
    VIDEO_CODEC_AV1_SVC = 11,
    VIDEO_CODEC_VP8_PARTITIONS = 12,
    VIDEO_CODEC_NULL = 13, // this and every higher index: no codec
};

// The library behind each index: the encoder and the decoder dispatch on it. VC1, ZLIB and the
// indexes without codec have none.
enum class ZEV_VideoBackEnd
{
    None,
    Ffmpeg, // MPEG-4 part 2 and Motion JPEG
    Theora,
    OpenH264,
    Vpx,
    Aom,
};

inline constexpr ZEV_VideoBackEnd ZEV_VideoBackEndOf(uint32_t index)
{
    switch (index) {
    case VIDEO_CODEC_ZEV1:
    case VIDEO_CODEC_ZEV2:
    case VIDEO_CODEC_ZEV3:
    case VIDEO_CODEC_JPEG:
        return ZEV_VideoBackEnd::Ffmpeg;
    case VIDEO_CODEC_THEORA:
        return ZEV_VideoBackEnd::Theora;
    case VIDEO_CODEC_H264:
        return ZEV_VideoBackEnd::OpenH264;
    case VIDEO_CODEC_VP8:
    case VIDEO_CODEC_VP9:
    case VIDEO_CODEC_VP8_PARTITIONS:
        return ZEV_VideoBackEnd::Vpx;
    case VIDEO_CODEC_AV1:
    case VIDEO_CODEC_AV1_SVC:
        return ZEV_VideoBackEnd::Aom;
    default:
        return ZEV_VideoBackEnd::None;
    }
}

// The little-endian word in front of Theora, VP8, VP9 and AV1 payloads.
inline constexpr uint32_t kZEV_MarkerFrame = 0xEFFEFFFFu;          // a frame that is not a key frame
                                                                   // (Theora: every frame)
inline constexpr uint32_t kZEV_MarkerKeyFrame = 0x10010000u;       // a key frame; the last partition
inline constexpr uint32_t kZEV_MarkerMorePartitions = 0x10010001u; // a partition, more follow

// The fourcc "NONE": no picture format.
inline constexpr uint32_t kZEV_FourccNone = 0x454E4F4Eu;
// A bitmap header without fourcc (RGB by bit count).
inline constexpr uint32_t kZEV_BiRgb = 0;

// The picture description of a bitmap information header, as the host and the capture devices
// pass it. A positive height of an RGB picture means bottom-up rows.
struct ZEV_BitmapInfoHeader
{
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = kZEV_BiRgb;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// Codec answers of the video encoder and decoder: 0 a result, 1 nothing this time, E_FAIL,
// E_INVALIDARG (media/core/Results.h).
inline constexpr int32_t ZEV_S_NOTHING = 1;

// Reads and writes the little-endian marker word.
inline uint32_t ZEV_ReadMarker(const uint8_t* data)
{
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}
inline void ZEV_WriteMarker(uint8_t* data, uint32_t marker)
{
    data[0] = static_cast<uint8_t>(marker);
    data[1] = static_cast<uint8_t>(marker >> 8);
    data[2] = static_cast<uint8_t>(marker >> 16);
    data[3] = static_cast<uint8_t>(marker >> 24);
}
