// Video payloads as the receivers get them from the network, a few in a row into a fresh decoder
// of one of the MPEG-4, Theora, H.264, VP8, VP9, Motion JPEG, AV1 and VP8-partition indexes (the
// last through DecodePartition and GetPartitionFrame): every answer is 0, 1 or a failure, nothing
// is read past a payload (each is copied to a block of its exact size) and nothing is written
// past the output picture.
#include "codecs/CZEV_VideoDecoder.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte chooses the index, the second the output format; then payloads follow, each
    // a 16-bit little-endian length and its bytes.
    static const uint32_t indexes[] = {VIDEO_CODEC_ZEV1,   VIDEO_CODEC_ZEV2, VIDEO_CODEC_ZEV3,
                                       VIDEO_CODEC_THEORA, VIDEO_CODEC_H264, VIDEO_CODEC_JPEG};
    static const std::pair<uint32_t, uint16_t> outputs[] = {{0x30323449u /* I420 */, 12},
                                                            {0x41524742u /* BGRA */, 32},
                                                            {0x32595559u /* YUY2 */, 16},
                                                            {kZEV_BiRgb, 24}};
    const uint32_t index = indexes[data[0] % std::size(indexes)];
    const auto [fourcc, bits] = outputs[data[1] % std::size(outputs)];
    const int width = 176, height = 144;

    CZEV_VideoDecoder decoder;
    decoder.m_codecIndex = index;
    decoder.m_frameRate = 20;
    ZEV_BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = bits;
    header.biCompression = fourcc;
    if (decoder.SetOutputFormat(header) != ZEV_S_OK || decoder.Init() != ZEV_S_OK)
        std::abort();

    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    const size_t pictureBytes =
        CZEV_ImageResize::AllocImage(planes, strides, width, height, decoder.m_outputFourcc);
    if (pictureBytes == 0)
        std::abort();
    // The output block holds exactly the picture: a write past it shows under the sanitizer.
    std::unique_ptr<uint8_t[]> picture(new uint8_t[pictureBytes]);
    uint8_t* exact[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int p = 0; p < 4; ++p)
        if (planes[p])
            exact[p] = picture.get() + (planes[p] - planes[0]);
    ZEV_FreePlanes(planes[0]);

    size_t at = 2;
    for (int round = 0; round < 8 && at + 2 <= size; ++round) {
        const size_t length =
            std::min<size_t>(data[at] | static_cast<size_t>(data[at + 1]) << 8, size - at - 2);
        at += 2;
        std::unique_ptr<uint8_t[]> payload(new uint8_t[length == 0 ? 1 : length]);
        if (length != 0)
            std::memcpy(payload.get(), data + at, length);
        at += length;
        bool changed = false;
        int32_t result = ZEV_S_OK;
        if (index == VIDEO_CODEC_VP8_PARTITIONS) {
            result = decoder.DecodePartition(payload.get(), static_cast<uint32_t>(length));
            if (result == ZEV_S_OK)
                result = decoder.GetPartitionFrame(exact, strides, &changed);
        } else {
            result = decoder.Decode(payload.get(), static_cast<uint32_t>(length), exact, strides, &changed);
        }
        if (result != ZEV_S_OK && result != ZEV_S_NOTHING && result != ZEV_E_FAIL)
            std::abort();
    }
    return 0;
}
