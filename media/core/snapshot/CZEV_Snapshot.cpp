/*
 * Turns one picture into a JPEG: Take checks its arguments, converts the picture to I420 in a
 * temporary block and hands that block to the encoder. The converter and the block live for one
 * call, while the encoder stays open between calls. The size stored when it was opened then
 * decides the conversion and the block layout of later calls.
 */
#include "core/snapshot/CZEV_Snapshot.h"

#include "core/Configuration.h"
#include "core/Results.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The next multiple of 64: 176 gives 192, and 320 stays 320.
uint32_t RoundUp64(uint32_t value)
{
    return (value + 63u) & ~63u;
}

struct AlignedFree
{
    // Memory from std::aligned_alloc has to go back through std::free, not delete.
    void operator()(uint8_t* p) const { std::free(p); }
};

} // namespace

CZEV_Snapshot::CZEV_Snapshot(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceFourcc)
    : m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight), m_sourceFourcc(sourceFourcc)
{
}

CZEV_Snapshot::~CZEV_Snapshot()
{
    m_encoder.Release();
}

uint32_t CZEV_Snapshot::Take(const uint8_t* const planes[4], const int strides[4], uint8_t* out,
                             uint32_t capacity, uint32_t jpegWidth, uint32_t jpegHeight)
{
    if (!planes || !planes[0] || !out || capacity == 0)
        return 0;
    // An open encoder reads pictures of the size it was opened with, whatever size is asked now.
    const uint32_t width = m_encoderOpen ? m_openWidth : jpegWidth;
    const uint32_t height = m_encoderOpen ? m_openHeight : jpegHeight;
    if (width < 2 || height < 2 || width > 16384 || height > 16384)
        return 0;

    const uint32_t i420 = static_cast<uint32_t>(ZEV_Fourcc("I420"));
    CZEV_ImageResize converter;
    // Refusing here, before the encoder is touched, leaves a closed encoder closed.
    if (!converter.Init(static_cast<int>(m_sourceWidth), static_cast<int>(m_sourceHeight), m_sourceFourcc,
                        static_cast<int>(width), static_cast<int>(height), i420))
        return 0;

    // For 352 x 288 the strides are 384 and 192, the planes 110592 and 27648 bytes, and the total
    // 165888.
    const uint32_t lumaStride = RoundUp64(width);
    const uint32_t chromaStride = RoundUp64(width / 2);
    const size_t lumaSize = static_cast<size_t>(lumaStride) * height;
    const size_t chromaSize = static_cast<size_t>(chromaStride) * (height / 2);
    const size_t total = lumaSize + 2 * chromaSize;
    // std::aligned_alloc wants a size that is a multiple of the alignment, hence the rounding of
    // the total.
    std::unique_ptr<uint8_t, AlignedFree> picture(
        static_cast<uint8_t*>(std::aligned_alloc(64, (total + 63) & ~static_cast<size_t>(63))));
    if (!picture)
        return 0;
    std::memset(picture.get(), 0, total);
    uint8_t* const destination[4] = {picture.get(), picture.get() + lumaSize,
                                     picture.get() + lumaSize + chromaSize, nullptr};
    const int destinationStrides[4] = {static_cast<int>(lumaStride), static_cast<int>(chromaStride),
                                       static_cast<int>(chromaStride), 0};
    converter.Convert(planes, strides, destination, destinationStrides);

    if (!m_encoderOpen) {
        ZEV_BitmapInfoHeader format;
        format.biWidth = static_cast<int32_t>(width);
        format.biHeight = static_cast<int32_t>(height);
        format.biBitCount = 12;
        format.biCompression = i420;
        format.biSizeImage = width * height * 3 / 2;
        if (m_encoder.SetInputFormat(format) != ZEV_S_OK)
            return 0;
        m_encoder.m_codecIndex = VIDEO_CODEC_JPEG;
        if (m_encoder.Init() != ZEV_S_OK)
            return 0;
        // Set only after Init succeeded, so after a failed opening the next call tries again with
        // its own size.
        m_encoderOpen = true;
        m_openWidth = width;
        m_openHeight = height;
    }

    const uint8_t* const input[4] = {destination[0], destination[1], destination[2], nullptr};
    // Goes in as the room in `out` and comes back as the JPEG's length.
    uint32_t length = capacity;
    bool keyFrame = false;
    if (m_encoder.Encode(input, destinationStrides, out, &length, &keyFrame) != ZEV_S_OK)
        return 0;
    return length;
}
