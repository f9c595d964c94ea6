#pragma once
// One picture of a stream to a JPEG image in the caller's buffer: the picture is converted (crop to
// fill) to an I420 picture of the JPEG size and given to a Motion JPEG encoder.
//
// The encoder is opened by the first successful Take and keeps that JPEG size: every later picture
// is converted to the size the encoder was opened with, so one snapshot object gives JPEGs of one
// size (a later call asking for another size still gets the first one).
//
// Threading: used by its owner's thread under the owner's lock; no lock of its own (the encoder's
// and the converter's FFmpeg set-up take the process-wide codec lock).
#include "codecs/CZEV_VideoEncoder.h"

#include <cstdint>

class CZEV_Snapshot
{
public:
    CZEV_Snapshot(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceFourcc);
    ~CZEV_Snapshot();
    CZEV_Snapshot(const CZEV_Snapshot&) = delete;
    CZEV_Snapshot& operator=(const CZEV_Snapshot&) = delete;

    // The JPEG's length in bytes, 0 on any failure (unknown source format, encoder not opened,
    // encoding error, or an image that does not fit in `capacity`; nothing is written past it).
    uint32_t Take(const uint8_t* const planes[4], const int strides[4], uint8_t* out, uint32_t capacity,
                  uint32_t jpegWidth, uint32_t jpegHeight);
    // The format of the pictures it takes, fixed at construction.
    uint32_t SourceWidth() const { return m_sourceWidth; }
    uint32_t SourceHeight() const { return m_sourceHeight; }
    uint32_t SourceFourcc() const { return m_sourceFourcc; }

private:
    uint32_t m_sourceWidth;
    uint32_t m_sourceHeight;
    uint32_t m_sourceFourcc;
    CZEV_VideoEncoder m_encoder;
    bool m_encoderOpen = false;
    uint32_t m_openWidth = 0;
    uint32_t m_openHeight = 0;
};
