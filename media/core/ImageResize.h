#pragma once
// Picture conversion and scaling between the library's fourcc formats (swscale, bicubic), with the
// fit modes, the vertical flip between bottom-up RGB and top-down YUV pictures, and a few picture
// operations (allocation, flat fill, the logo, mirroring, the fit rectangle).
//
// Threading: a converter belongs to one owner and is used under the owner's locks; creating and
// freeing the scaler take the process-wide codec lock.

#include "core/AVCodecMutex.h"
#include "core/Aligned.h"

#include <cstddef>
#include <cstdint>

struct SwsContext;

struct ZEV_Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const ZEV_Rect&) const = default;
};

class CZEV_ImageResize
{
public:
    enum FitMode
    {
        kCrop = 0,
        kStretch = 1,
        kFitInside = 2,
        kCropNoYuvFlip = 3
    };

    CZEV_ImageResize() = default;
    virtual ~CZEV_ImageResize();
    CZEV_ImageResize(const CZEV_ImageResize&) = delete;
    CZEV_ImageResize& operator=(const CZEV_ImageResize&) = delete;

    // False for a fourcc without scaler format or a side outside 1 to 16384; true at once when
    // nothing changed; otherwise rebuilds the scaler (true when it was made).
    bool Init(int srcWidth, int srcHeight, uint32_t srcFourcc, int dstWidth, int dstHeight,
              uint32_t dstFourcc);
    // One picture through the prepared scaler and fit mode; nothing without a scaler.
    void Convert(const uint8_t* const srcPlanes[4], const int srcStrides[4], uint8_t* const dstPlanes[4],
                 const int dstStrides[4]);

    void SetFitMode(int mode) { m_fitMode = mode; }
    int GetFitMode() const { return m_fitMode; }
    void SetFlip(bool flip) { m_flip = flip; }
    bool GetFlip() const { return m_flip; }
    void SetSourceFullRange(bool on) { m_srcFullRange = on; }
    void SetDestinationFullRange(bool on) { m_dstFullRange = on; }
    const ZEV_Rect& GetRect() const { return m_rect; }
    double GetScaleX() const { return m_scaleX; }
    double GetScaleY() const { return m_scaleY; }
    bool IsReady() const { return m_scaler != nullptr; }

    // One zero-filled, 64-byte aligned block with 64-byte stride multiples; its size, or 0 (and no
    // planes) for an unknown fourcc, a side outside 1 to 16384 or a failed allocation. Free it with
    // ZEV_FreePlanes(planes[0]).
    static size_t AllocImage(uint8_t* planes[4], int strides[4], int width, int height, uint32_t fourcc);
    static int GetBitsPerPixel(uint32_t fourcc);
    // The scaler's pixel format (AVPixelFormat number), -1 when none.
    static int FourccToPixelFormat(uint32_t fourcc);
    static uint32_t PixelFormatToFourcc(int pixelFormat);
    // The largest rectangle with a's aspect ratio centred inside b, with even edges.
    static void GetFitRect(int aWidth, int aHeight, int bWidth, int bHeight, ZEV_Rect& rect);
    // Flat colour: 0 white, 1 black, 2 and others blue (see the fill table).
    static void FillImage(uint8_t* const planes[4], const int strides[4], int height, uint32_t fourcc,
                          int mode);
    // Blends the logo in at (x, y) (limited to the picture) and advances its pulse.
    void DrawLogo(uint8_t* const planes[4], const int strides[4], int width, int height, uint32_t fourcc,
                  int x, int y);
    // Mirrors 32-bit pixels left to right in every row.
    static void MirrorHorizontal(uint8_t* buffer, int stride, int width, int height);

    int GetLogoWeight() const { return m_logoWeight; }

private:
    void FreeScaler();

    CZEV_AVCodecMutex m_codecLock;
    SwsContext* m_scaler = nullptr;
    int m_srcWidth = 0;
    int m_srcHeight = 0;
    uint32_t m_srcFourcc = 0;
    bool m_srcFullRange = false;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    uint32_t m_dstFourcc = 0;
    bool m_dstFullRange = false;
    int64_t m_srcPixels = 0;
    int64_t m_dstPixels = 0;
    double m_scaleX = 0.0;
    double m_scaleY = 0.0;
    int m_fitMode = kCrop;
    ZEV_Rect m_rect;
    bool m_flip = false;
    ZEV_AlignedBytes m_padded{nullptr, ZEV_AlignedDeleter{16}};
    int m_logoWeight = 0;
    bool m_logoRising = true;
};
