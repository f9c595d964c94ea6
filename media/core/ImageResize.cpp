/*
 * Converts pictures in two stages. Init looks both formats up in one table, works out the crop or
 * fit rectangle and builds a swscale context; Convert then moves the plane pointers to match that
 * rectangle, negates strides where the picture must be turned over, and runs the context. Convert
 * relies on the sizes, formats, rectangle and flip flag stored by the last successful Init, so
 * Init has to come first. The static helpers use no object state, while DrawLogo keeps a pulse
 * weight from call to call.
 */
#include "core/ImageResize.h"

#include "core/Configuration.h"
#include "core/MediaHelpers.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// How a picture's bytes are split into planes. The row and column arithmetic below branches on
// this, so a new format with a known layout mostly needs a table row. None stands for a fourcc
// that is not in the table.
enum class Layout
{
    None,
    Planar420,
    Planar422,
    Nv12,
    Packed422,
    Rgb
};

// One row of the format table. bits is an average over the whole picture: 4:2:0 counts 12, which
// is 8 for luma plus 4 for two quarter-size chroma planes.
struct FormatInfo
{
    int32_t fourcc;
    AVPixelFormat format;
    int bits;
    Layout layout;
};

// I420, IYUV and YV12 share one scaler format, so in Convert the caller's plane pointers decide
// which chroma plane is which. J420 and J422 carry 0 bits, which GetBitsPerPixel passes on. The
// last row makes fourcc 0 count as RGB in IsRgb, yet its AV_PIX_FMT_NONE is -1, so Init still
// refuses it.
const FormatInfo kFormats[] = {
    {ZEV_Fourcc("I420"), AV_PIX_FMT_YUV420P, 12, Layout::Planar420},
    {ZEV_Fourcc("IYUV"), AV_PIX_FMT_YUV420P, 12, Layout::Planar420},
    {ZEV_Fourcc("YV12"), AV_PIX_FMT_YUV420P, 12, Layout::Planar420},
    {ZEV_Fourcc("J420"), AV_PIX_FMT_YUVJ420P, 0, Layout::Planar420},
    {ZEV_Fourcc("J422"), AV_PIX_FMT_YUVJ422P, 0, Layout::Planar422},
    {ZEV_Fourcc("NV12"), AV_PIX_FMT_NV12, 12, Layout::Nv12},
    {ZEV_Fourcc("YUY2"), AV_PIX_FMT_YUYV422, 16, Layout::Packed422},
    {ZEV_Fourcc("YUYV"), AV_PIX_FMT_YUYV422, 16, Layout::Packed422},
    {ZEV_Fourcc("UYVY"), AV_PIX_FMT_UYVY422, 16, Layout::Packed422},
    {ZEV_Fourcc("YVYU"), AV_PIX_FMT_YVYU422, 16, Layout::Packed422},
    {ZEV_Fourcc("RGB0"), AV_PIX_FMT_RGB8, 8, Layout::Rgb},
    {ZEV_Fourcc("RGB1"), AV_PIX_FMT_RGB555LE, 16, Layout::Rgb},
    {ZEV_Fourcc("RGB2"), AV_PIX_FMT_RGB24, 24, Layout::Rgb},
    {ZEV_Fourcc("BGR2"), AV_PIX_FMT_BGR24, 24, Layout::Rgb},
    {ZEV_Fourcc("RGB3"), AV_PIX_FMT_BGRA, 32, Layout::Rgb},
    {ZEV_Fourcc("BGRA"), AV_PIX_FMT_BGRA, 32, Layout::Rgb},
    {ZEV_Fourcc("RGBA"), AV_PIX_FMT_RGBA, 32, Layout::Rgb},
    {ZEV_Fourcc("ARGB"), AV_PIX_FMT_ARGB, 32, Layout::Rgb},
    {ZEV_Fourcc("ABGR"), AV_PIX_FMT_ABGR, 32, Layout::Rgb},
    {0, AV_PIX_FMT_NONE, 0, Layout::Rgb}, // a bitmap header without fourcc
};

const FormatInfo* Find(uint32_t fourcc)
{
    for (const FormatInfo& info : kFormats)
        if (info.fourcc == static_cast<int32_t>(fourcc))
            return &info;
    return nullptr;
}

Layout LayoutOf(uint32_t fourcc)
{
    const FormatInfo* info = Find(fourcc);
    return info ? info->layout : Layout::None;
}

bool IsRgb(uint32_t fourcc)
{
    return LayoutOf(fourcc) == Layout::Rgb;
}

bool Is24Bit(uint32_t fourcc)
{
    const auto code = static_cast<int32_t>(fourcc);
    return code == ZEV_Fourcc("RGB2") || code == ZEV_Fourcc("BGR2");
}

// J420 has the same layout but is left out: its black is luma 0, not 16, so Convert fills it in a
// branch of its own.
bool IsPlanar420Fill(uint32_t fourcc)
{
    const auto code = static_cast<int32_t>(fourcc);
    return code == ZEV_Fourcc("I420") || code == ZEV_Fourcc("YV12") || code == ZEV_Fourcc("IYUV");
}

int PlaneCount(Layout layout)
{
    switch (layout) {
    case Layout::Planar420:
    case Layout::Planar422:
        return 3;
    case Layout::Nv12:
        return 2;
    default:
        return 1;
    }
}

// First chroma row of picture row y.
int ChromaRow(Layout layout, int y)
{
    return layout == Layout::Planar422 ? y : y / 2;
}

// Rounds up for 4:2:0, so that an odd last picture row keeps its chroma: height 5 has 3 chroma
// rows.
int ChromaHeight(Layout layout, int height)
{
    return layout == Layout::Planar422 ? height : (height + 1) / 2;
}

// Byte offset of column x in the first plane.
int64_t ColumnOffset(uint32_t fourcc, int x)
{
    const FormatInfo* info = Find(fourcc);
    if (!info)
        return 0;
    switch (info->layout) {
    case Layout::Packed422:
        // Two pixels share a 4-byte group, so the offset must be a multiple of 4. Column 4 gives
        // byte 8; odd column 5 moves on to the next group at byte 12. GetFitRect's even edges
        // never need that rounding.
        return (2 * static_cast<int64_t>(x) + 3) & ~int64_t{3};
    case Layout::Rgb:
        return static_cast<int64_t>(x) * (info->bits / 8);
    default:
        return x;
    }
}

// Byte offset of column x in a chroma plane.
int64_t ChromaColumnOffset(Layout layout, int x)
{
    // NV12 interleaves both chroma samples in one plane, so a pair starts at the even column
    // itself (5 gives 4), while a separate chroma plane has one byte per two columns (5 gives 2).
    return layout == Layout::Nv12 ? (x & ~1) : x / 2;
}

// Writes the word lowest byte first whatever the host's byte order, so 0x10801080 becomes 80 10 80
// 10. Up to three bytes left over at the end stay untouched.
void FillWords(uint8_t* at, size_t bytes, uint32_t word)
{
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        at[i] = static_cast<uint8_t>(word);
        at[i + 1] = static_cast<uint8_t>(word >> 8);
        at[i + 2] = static_cast<uint8_t>(word >> 16);
        at[i + 3] = static_cast<uint8_t>(word >> 24);
    }
}

// A zero or negative count or stride gives 0, so a fill with a bottom-up (negative) stride writes
// nothing instead of wrapping to a huge size.
size_t Bytes(int rows, int stride)
{
    return rows > 0 && stride > 0 ? static_cast<size_t>(rows) * static_cast<size_t>(stride) : 0;
}

bool SideOk(int side)
{
    return side >= 1 && side <= kZEV_MaxPictureSide;
}

// 64 stays 64, 65 becomes 128 and 0 stays 0.
size_t RoundUp64(size_t value)
{
    return (value + 63) & ~size_t{63};
}

// The logo: a 120 x 20 mark, a frame with five slanted bars.
bool LogoPixel(int row, int column)
{
    if (row == 0 || row == 19 || column == 0 || column == 119)
        return true;
    if (row < 3 || row > 16 || column < 4 || column > 115)
        return false;
    // The pattern repeats every 22 columns with 6 lit, and moves one column right per row down: a
    // bar that starts at column 10 in row 3 starts at column 11 in row 4.
    const int phase = (column - 4 + (19 - row)) % 22;
    return phase < 6;
}

// weight must lie in 0 to 256: 0 keeps the value and 256 gives the target exactly. With value 100,
// target 255 and weight 128 the step is 155 * 128 / 256 = 77, so the result is 177.
uint8_t Blend(uint8_t value, int target, int weight)
{
    return static_cast<uint8_t>(value + (target - value) * weight / 256);
}

} // namespace

CZEV_ImageResize::~CZEV_ImageResize()
{
    FreeScaler();
    CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
    m_padded.reset();
}

void CZEV_ImageResize::FreeScaler()
{
    CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
    // Freeing null does nothing, so this also serves a converter that never had a scaler. Clearing
    // the pointer afterwards makes IsReady false and a repeated call harmless.
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
}

// Both an unknown fourcc and fourcc 0 end up as -1, so callers need just the one test for a
// negative result.
int CZEV_ImageResize::FourccToPixelFormat(uint32_t fourcc)
{
    const FormatInfo* info = Find(fourcc);
    return info ? info->format : -1;
}

// Where several codes share a format, one is chosen, so a round trip may change the code: YV12
// comes back as I420, YUYV as YUY2 and RGB3 as BGRA. An unknown format gives the code of "NONE",
// not 0, and FourccToPixelFormat maps that back to -1.
uint32_t CZEV_ImageResize::PixelFormatToFourcc(int pixelFormat)
{
    static const std::pair<AVPixelFormat, const char*> kReverse[] = {
        {AV_PIX_FMT_YUV420P, "I420"}, {AV_PIX_FMT_YUYV422, "YUY2"},  {AV_PIX_FMT_RGB24, "RGB2"},
        {AV_PIX_FMT_BGR24, "BGR2"},   {AV_PIX_FMT_YUVJ420P, "J420"}, {AV_PIX_FMT_YUVJ422P, "J422"},
        {AV_PIX_FMT_UYVY422, "UYVY"}, {AV_PIX_FMT_RGB8, "RGB0"},     {AV_PIX_FMT_NV12, "NV12"},
        {AV_PIX_FMT_ARGB, "ARGB"},    {AV_PIX_FMT_RGBA, "RGBA"},     {AV_PIX_FMT_ABGR, "ABGR"},
        {AV_PIX_FMT_BGRA, "BGRA"},    {AV_PIX_FMT_RGB555LE, "RGB1"}, {AV_PIX_FMT_YVYU422, "YVYU"},
    };
    for (const auto& [format, code] : kReverse) {
        if (format == pixelFormat) {
            const char name[5] = {code[0], code[1], code[2], code[3], 0};
            return static_cast<uint32_t>(ZEV_Fourcc(name));
        }
    }
    return static_cast<uint32_t>(ZEV_Fourcc("NONE"));
}

int CZEV_ImageResize::GetBitsPerPixel(uint32_t fourcc)
{
    const FormatInfo* info = Find(fourcc);
    return info ? info->bits : 0;
}

// A side of zero or less in either picture leaves the rectangle empty. Init uses this both ways
// round: destination shape inside the source for cropping, source shape inside the destination for
// fitting.
void CZEV_ImageResize::GetFitRect(int aWidth, int aHeight, int bWidth, int bHeight, ZEV_Rect& rect)
{
    rect = ZEV_Rect{};
    if (aWidth <= 0 || aHeight <= 0 || bWidth <= 0 || bHeight <= 0)
        return;
    const double aspect = static_cast<double>(aWidth) / aHeight;
    const double bAspect = static_cast<double>(bWidth) / bHeight;
    double width = bWidth;
    double height = bHeight;
    if (aspect != bAspect) {
        if (aspect >= 1.0) {
            int w = bWidth;
            // Steps the width down until the matching height fits. A 200 x 100 shape in 1000 x 400
            // stops at w = 800 with height 400, giving left 100 and right 900. Shapes taller than
            // wide step the height instead.
            while (w > 0 && w / aspect > bHeight)
                --w;
            width = w;
            height = w / aspect;
        } else {
            int h = bHeight;
            while (h > 0 && h * aspect > bWidth)
                --h;
            height = h;
            width = h * aspect;
        }
    }
    const double left = (bWidth - width) / 2;
    const double top = (bHeight - height) / 2;
    // Even edges fall on whole chroma samples in subsampled formats. Rounding down keeps the
    // rectangle inside b: a 2:1 shape in 301 x 301 has its top at 75.25 and bottom at 225.75,
    // which become 74 and 224.
    auto even = [](double value) { return static_cast<int>(value) & ~1; };
    rect.left = even(left);
    rect.top = even(top);
    rect.right = even(left + width);
    rect.bottom = even(top + height);
}

bool CZEV_ImageResize::Init(int srcWidth, int srcHeight, uint32_t srcFourcc, int dstWidth, int dstHeight,
                            uint32_t dstFourcc)
{
    // Bad formats and sides are refused before FreeScaler, so the previous scaler and its settings
    // stay usable.
    if (FourccToPixelFormat(srcFourcc) < 0 || FourccToPixelFormat(dstFourcc) < 0)
        return false;
    if (!SideOk(srcWidth) || !SideOk(srcHeight) || !SideOk(dstWidth) || !SideOk(dstHeight))
        return false;
    // Fit mode and range flags are not compared, so set them before the Init that builds the
    // scaler. A SetFlip made since then survives this early return. Testing m_scaler makes a
    // repeat after a failed build try again, even with the stored values unchanged.
    if (m_scaler && srcWidth == m_srcWidth && srcHeight == m_srcHeight && srcFourcc == m_srcFourcc &&
        dstWidth == m_dstWidth && dstHeight == m_dstHeight && dstFourcc == m_dstFourcc)
        return true;
    FreeScaler();
    const auto srcFormat = static_cast<AVPixelFormat>(FourccToPixelFormat(srcFourcc));
    const auto dstFormat = static_cast<AVPixelFormat>(FourccToPixelFormat(dstFourcc));
    ZEV_Rect rect;
    int fromW = srcWidth, fromH = srcHeight, toW = dstWidth, toH = dstHeight;
    // The rectangle lies in the source when cropping and in the destination when fitting. Cropping
    // 1000 x 600 to 400 x 400 takes columns 200 to 800 and scales 600 x 600; fitting 1000 x 500
    // into 400 x 400 writes rows 100 to 300. Any mode other than stretch and the two crops counts
    // as fit inside.
    if (m_fitMode == kStretch) {
        rect = ZEV_Rect{0, 0, srcWidth, srcHeight};
    } else if (m_fitMode == kCrop || m_fitMode == kCropNoYuvFlip) {
        GetFitRect(dstWidth, dstHeight, srcWidth, srcHeight, rect);
        fromW = rect.Width();
        fromH = rect.Height();
    } else {
        GetFitRect(srcWidth, srcHeight, dstWidth, dstHeight, rect);
        toW = rect.Width();
        toH = rect.Height();
    }
    // Even rounding can empty the rectangle: fitting into a 1 x 1 picture puts its right edge at
    // 0. The old scaler is already gone by now, so Convert does nothing until an Init succeeds.
    if (fromW <= 0 || fromH <= 0 || toW <= 0 || toH <= 0)
        return false;
    {
        CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
        m_scaler = sws_getContext(fromW, fromH, srcFormat, toW, toH, dstFormat, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr);
        if (!m_scaler)
            return false;
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        // Both sides use the same colour matrix and differ just in range. The last three arguments
        // are neutral brightness, contrast and saturation, the latter two being 1.0 in 16.16 fixed
        // point.
        sws_setColorspaceDetails(m_scaler, coefficients, m_srcFullRange ? 1 : 0, coefficients,
                                 m_dstFullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
        if (Is24Bit(srcFourcc)) {
            // Room for srcHeight rows of 4 * srcWidth bytes plus the spare row that Convert's copy
            // relies on. The product is formed in size_t, since the largest allowed sides give
            // over a billion bytes.
            const size_t bytes = static_cast<size_t>(srcHeight + 1) * static_cast<size_t>(srcWidth) * 4;
            m_padded = ZEV_AllocAligned(bytes, 16);
            if (!m_padded) {
                // The codec lock is already held here, so the context is freed directly rather
                // than through FreeScaler, which takes that lock itself.
                sws_freeContext(m_scaler);
                m_scaler = nullptr;
                return false;
            }
        } else {
            m_padded.reset();
        }
    }
    m_rect = rect;
    m_srcWidth = srcWidth;
    m_srcHeight = srcHeight;
    m_srcFourcc = srcFourcc;
    m_dstWidth = dstWidth;
    m_dstHeight = dstHeight;
    m_dstFourcc = dstFourcc;
    m_srcPixels = static_cast<int64_t>(srcWidth) * srcHeight;
    m_dstPixels = static_cast<int64_t>(dstWidth) * dstHeight;
    m_scaleX = static_cast<double>(dstWidth) / srcWidth;
    m_scaleY = static_cast<double>(dstHeight) / srcHeight;
    // A new scaler resets the flip and discards an earlier SetFlip, so an override has to follow
    // Init. Going between RGB and YUV flips; RGB to RGB or YUV to YUV does not.
    m_flip = IsRgb(srcFourcc) != IsRgb(dstFourcc);
    return true;
}

void CZEV_ImageResize::Convert(const uint8_t* const srcPlanes[4], const int srcStrides[4],
                               uint8_t* const dstPlanes[4], const int dstStrides[4])
{
    if (!m_scaler || !srcPlanes || !srcStrides || !dstPlanes || !dstStrides || !srcPlanes[0] || !dstPlanes[0])
        return;
    const Layout srcLayout = LayoutOf(m_srcFourcc);
    const Layout dstLayout = LayoutOf(m_dstFourcc);
    const uint8_t* src[4] = {srcPlanes[0], srcPlanes[1], srcPlanes[2], srcPlanes[3]};
    int srcStride[4] = {srcStrides[0], srcStrides[1], srcStrides[2], srcStrides[3]};

    if (Is24Bit(m_srcFourcc) && m_padded) {
        // Rows of 4 bytes a pixel and a spare row: the scaler may read past a row's end.
        const int padded = 4 * m_srcWidth;
        // Copies no more than the caller's stride provides and no more than a padded row holds:
        // width 1000 with stride 3000 copies 3000 bytes into rows of 4000. The absolute value lets
        // a negative source stride work, and the copy then has a positive one.
        const size_t row = static_cast<size_t>(std::min(std::abs(srcStride[0]), padded));
        if (srcStride[0] == padded) {
            std::memcpy(m_padded.get(), src[0], Bytes(m_srcHeight, padded));
        } else {
            for (int y = 0; y < m_srcHeight; ++y)
                std::memcpy(m_padded.get() + static_cast<size_t>(y) * padded,
                            src[0] + static_cast<int64_t>(y) * srcStride[0], row);
        }
        src[0] = m_padded.get();
        srcStride[0] = padded;
    }

    const int planes = PlaneCount(srcLayout);
    // Points the source planes at picture row `row` and column `column` (the first row to convert),
    // or at the last row of the area when flipping.
    auto position = [&](int firstRow, int lastRow, int column, bool flip) {
        const int row = flip ? lastRow : firstRow;
        src[0] += static_cast<int64_t>(row) * srcStride[0] + ColumnOffset(m_srcFourcc, column);
        for (int p = 1; p < planes; ++p) {
            // Taking the row after the area, halving and stepping back gives the area's last
            // chroma row: lastRow 99 gives 100 / 2 - 1 = 49. In 4:2:2 it is simply lastRow.
            const int chromaRow =
                flip ? ChromaRow(srcLayout, lastRow + 1) - 1 : ChromaRow(srcLayout, firstRow);
            src[p] += static_cast<int64_t>(std::max(chromaRow, 0)) * srcStride[p] +
                      ChromaColumnOffset(srcLayout, column);
        }
        // Negated strides make the scaler read upwards from the last row, which turns the picture
        // over without a copy.
        if (flip) {
            for (int p = 0; p < planes; ++p)
                srcStride[p] = -srcStride[p];
        }
    };

    if (m_fitMode == kCrop || m_fitMode == kCropNoYuvFlip) {
        // kCropNoYuvFlip still turns an RGB source over but leaves a YUV source as it is.
        const bool flip = m_flip && (m_fitMode == kCrop || IsRgb(m_srcFourcc));
        position(m_rect.top, m_rect.bottom - 1, m_rect.left, flip);
        sws_scale(m_scaler, src, srcStride, 0, m_rect.Height(), dstPlanes, dstStrides);
        return;
    }
    if (m_flip) {
        // The last chroma row of the whole picture, not of row h - 1 halved, for odd heights.
        src[0] += static_cast<int64_t>(m_srcHeight - 1) * srcStride[0];
        for (int p = 1; p < planes; ++p)
            src[p] += static_cast<int64_t>(ChromaHeight(srcLayout, m_srcHeight) - 1) * srcStride[p];
        // Must come after the pointers have moved to the last rows, because those moves use the
        // original strides.
        for (int p = 0; p < planes; ++p)
            srcStride[p] = -srcStride[p];
    }
    if (m_fitMode == kStretch) {
        sws_scale(m_scaler, src, srcStride, 0, m_srcHeight, dstPlanes, dstStrides);
        return;
    }

    // Fit inside: clear the bars, then write the picture into the rectangle.
    const int dstPlaneCount = PlaneCount(dstLayout);
    const auto code = static_cast<int32_t>(m_dstFourcc);
    // The whole destination is cleared on each call, not just the bars, and the scaled picture
    // then overwrites its rectangle. For limited-range YUV black is luma 16 with chroma 128, for
    // J420 and J422 luma 0 with chroma 128.
    for (int p = 0; p < dstPlaneCount; ++p) {
        if (!dstPlanes[p])
            continue;
        const int rows = p == 0 ? m_dstHeight : ChromaHeight(dstLayout, m_dstHeight);
        const size_t bytes = Bytes(rows, dstStrides[p]);
        if (IsPlanar420Fill(m_dstFourcc))
            std::memset(dstPlanes[p], p == 0 ? 16 : 128, bytes);
        else if (code == ZEV_Fourcc("J420") || code == ZEV_Fourcc("J422"))
            std::memset(dstPlanes[p], p == 0 ? 0 : 128, bytes);
        else if (code == ZEV_Fourcc("UYVY"))
            FillWords(dstPlanes[p], bytes, 0x10801080u);
        else if (code == ZEV_Fourcc("YUY2") || code == ZEV_Fourcc("YUYV"))
            FillWords(dstPlanes[p], bytes, 0x80108010u);
        else
            std::memset(dstPlanes[p], 0, bytes);
    }
    uint8_t* dst[4] = {dstPlanes[0], dstPlanes[1], dstPlanes[2], dstPlanes[3]};
    // m_rect is in destination pixels in this mode. Its top and left are even, so halving them for
    // the chroma planes loses nothing.
    dst[0] += static_cast<int64_t>(m_rect.top) * dstStrides[0] + ColumnOffset(m_dstFourcc, m_rect.left);
    for (int p = 1; p < dstPlaneCount; ++p) {
        if (dst[p])
            dst[p] += static_cast<int64_t>(ChromaRow(dstLayout, m_rect.top)) * dstStrides[p] +
                      ChromaColumnOffset(dstLayout, m_rect.left);
    }
    sws_scale(m_scaler, src, srcStride, 0, m_srcHeight, dst, dstStrides);
}

// planes and strides are written only on success, so a caller that later frees planes[0] should
// set it to null beforehand. The returned size leaves out the spare bytes.
size_t CZEV_ImageResize::AllocImage(uint8_t* planes[4], int strides[4], int width, int height,
                                    uint32_t fourcc)
{
    if (!SideOk(width) || !SideOk(height))
        return 0;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const auto code = static_cast<int32_t>(fourcc);
    size_t s[4] = {0, 0, 0, 0};
    size_t offsets[4] = {0, 0, 0, 0};
    size_t size = 0;
    size_t spare = 0;
    int count = 1;
    if (IsPlanar420Fill(fourcc)) {
        // For 640 x 480 the strides are 640 and 320, the chroma planes start at 307200 and 384000,
        // and the size is 460800.
        s[0] = RoundUp64(w);
        s[1] = s[2] = RoundUp64(w / 2);
        offsets[1] = s[0] * h;
        offsets[2] = offsets[1] + s[1] * h / 2;
        size = s[0] * h + s[1] * h;
        spare = s[1]; // a writer of (height + 1) / 2 chroma rows stays inside
        count = 3;
    } else if (code == ZEV_Fourcc("NV12")) {
        s[0] = s[1] = RoundUp64(w);
        offsets[1] = s[0] * h;
        size = s[0] * h * 3 / 2;
        spare = s[1];
        count = 2;
    } else if (code == ZEV_Fourcc("RGB0")) {
        s[0] = RoundUp64(w);
        size = s[0] * h;
    } else if (code == ZEV_Fourcc("RGB1") || LayoutOf(fourcc) == Layout::Packed422) {
        s[0] = RoundUp64(2 * w);
        size = s[0] * h;
    } else if (Is24Bit(fourcc) || (IsRgb(fourcc) && GetBitsPerPixel(fourcc) == 32)) {
        // 24-bit pictures also get 4 bytes a pixel. When the width is a multiple of 16 the stride
        // is exactly 4 * width, the case Convert copies in a single memcpy.
        s[0] = RoundUp64(4 * w);
        size = s[0] * h;
    } else {
        // Being known to the scaler is not enough: J420 and J422 end here as well.
        return 0;
    }
    auto* block = static_cast<uint8_t*>(::operator new[](size + spare, std::align_val_t(64), std::nothrow));
    if (!block)
        return 0;
    std::memset(block, 0, size + spare);
    // The planes point into one block, so planes[0] alone is the address to free. Unused entries
    // become null with stride 0.
    for (int i = 0; i < 4; ++i) {
        planes[i] = i < count ? block + offsets[i] : nullptr;
        strides[i] = i < count ? static_cast<int>(s[i]) : 0;
    }
    return size;
}

void CZEV_ImageResize::FillImage(uint8_t* const planes[4], const int strides[4], int height, uint32_t fourcc,
                                 int mode)
{
    if (!planes || !strides || !planes[0])
        return;
    const auto code = static_cast<int32_t>(fourcc);
    if (IsPlanar420Fill(fourcc)) {
        static const uint8_t kYuv[3][3] = {{235, 128, 128}, {16, 128, 128}, {135, 159, 97}};
        // Entries are luma and two chroma values in limited range: white, black, blue.
        const uint8_t* colour = kYuv[mode == 0 ? 0 : mode == 1 ? 1 : 2];
        std::memset(planes[0], colour[0], Bytes(height, strides[0]));
        for (int p = 1; p < 3; ++p) {
            if (planes[p])
                std::memset(planes[p], colour[p], Bytes(height, strides[p]) / 2);
        }
        return;
    }
    const size_t bytes = Bytes(height, strides[0]);
    if (code == ZEV_Fourcc("UYVY")) {
        // The words follow FillWords' low-byte-first order. Blue 0x8761879F is written as 9F 87 61
        // 87, that is chroma 159, luma 135, chroma 97, luma 135: the same colour as in the planar
        // table.
        FillWords(planes[0], bytes, mode == 1 ? 0x10801080u : mode == 2 ? 0x8761879Fu : 0xFF80FF80u);
    } else if (code == ZEV_Fourcc("YUY2") || code == ZEV_Fourcc("YUYV")) {
        FillWords(planes[0], bytes, mode == 1 ? 0x80108010u : mode == 2 ? 0x61879F87u : 0x80FF80FFu);
    } else {
        std::memset(planes[0], mode == 1 ? 0 : 255, bytes);
    }
}

void CZEV_ImageResize::DrawLogo(uint8_t* const planes[4], const int strides[4], int width, int height,
                                uint32_t fourcc, int x, int y)
{
    constexpr int kLogoWidth = 120;
    constexpr int kLogoHeight = 20;
    if (!planes || !strides || !planes[0] || width <= 0 || height <= 0)
        return;
    const auto code = static_cast<int32_t>(fourcc);
    const Layout layout = LayoutOf(fourcc);
    const bool rgb32 = layout == Layout::Rgb && GetBitsPerPixel(fourcc) == 32;
    // Leaves before the pulse is advanced, so calls with an unsupported format do not change the
    // weight.
    if (!IsPlanar420Fill(fourcc) && !rgb32 && layout != Layout::Packed422)
        return;
    // A position too far right is pulled back to leave one free column: width 640 and x = 600 give
    // 519, so the logo ends at column 638. Rows work the same way.
    if (x > width - kLogoWidth)
        x = width - kLogoWidth - 1;
    if (y > height - kLogoHeight)
        y = height - kLogoHeight - 1;
    // Pictures smaller than the logo get it clipped at their top left corner.
    x = std::max(x, 0);
    y = std::max(y, 0);
    const int w = m_logoWeight;
    for (int r = 0; r < kLogoHeight && y + r < height; ++r) {
        for (int c = 0; c < kLogoWidth && x + c < width; ++c) {
            if (!LogoPixel(r, c))
                continue;
            const int64_t py = y + r;
            const int64_t px = x + c;
            if (IsPlanar420Fill(fourcc)) {
                uint8_t& luma = planes[0][py * strides[0] + px];
                luma = Blend(luma, 255, w);
                for (int p = 1; p < 3; ++p) {
                    if (!planes[p])
                        continue;
                    // Neighbouring logo pixels share a chroma sample, so it may be blended up to
                    // four times per call and nears grey sooner than luma nears white.
                    uint8_t& chroma = planes[p][(py / 2) * strides[p] + px / 2];
                    chroma = Blend(chroma, 128, w);
                }
            } else if (rgb32) {
                // The four plane pointers address the first pixel's four bytes.
                const int alpha = code == ZEV_Fourcc("ARGB") || code == ZEV_Fourcc("ABGR") ? 0 : 3;
                for (int b = 0; b < 4; ++b) {
                    // Alpha keeps its value, and a null plane pointer leaves its byte alone. The
                    // four pointers share strides[0].
                    if (b == alpha || !planes[b])
                        continue;
                    uint8_t& value = planes[b][py * strides[0] + px * 4];
                    value = Blend(value, 255, w);
                }
            } else {
                // Packed 4:2:2: each format's own byte roles in the pixel pair's group.
                uint8_t* group = planes[0] + py * strides[0] + (px / 2) * 4;
                const bool lumaFirst = code != ZEV_Fourcc("UYVY");
                // Pixel 5 lies in the group at byte 8; its luma is byte 2 of that group in YUY2
                // and byte 3 in UYVY.
                const int lumaByte = (lumaFirst ? 0 : 1) + 2 * static_cast<int>(px % 2);
                group[lumaByte] = Blend(group[lumaByte], 255, w);
                // Both chroma bytes move towards the same 128, so YVYU's swapped chroma order
                // needs no case of its own.
                for (int b : {lumaFirst ? 1 : 0, lumaFirst ? 3 : 2})
                    group[b] = Blend(group[b], 128, w);
            }
        }
    }
    // The weight climbs from 0 to 256 in steps of 2 and back again, held at each end for one extra
    // call, so a full pulse takes 258 calls. The clamps keep it in the range Blend needs.
    if (m_logoRising) {
        m_logoWeight += 2;
        if (m_logoWeight > 256) {
            m_logoWeight = 256;
            m_logoRising = false;
        }
    } else {
        m_logoWeight -= 2;
        if (m_logoWeight < 0) {
            m_logoWeight = 0;
            m_logoRising = true;
        }
    }
}

// Swaps pixels in place from both ends towards the middle; with an odd width the middle pixel
// stays put. Moving the 4 bytes as one unit keeps the channel order, whichever 32-bit format it
// is.
void CZEV_ImageResize::MirrorHorizontal(uint8_t* buffer, int stride, int width, int height)
{
    if (!buffer || width <= 1)
        return;
    for (int row = 0; row < height; ++row) {
        uint8_t* pixels = buffer + static_cast<int64_t>(row) * stride;
        for (int i = 0; i < width / 2; ++i) {
            uint8_t left[4];
            uint8_t* a = pixels + 4 * static_cast<int64_t>(i);
            uint8_t* b = pixels + 4 * static_cast<int64_t>(width - 1 - i);
            std::memcpy(left, a, 4);
            std::memcpy(a, b, 4);
            std::memcpy(b, left, 4);
        }
    }
}
