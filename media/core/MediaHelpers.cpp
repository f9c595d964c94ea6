#include "core/MediaHelpers.h"

#include "core/Configuration.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {
constexpr size_t kPlaneAlignment = 64;
}

int ZEV_GetAudioLevel(const int16_t* samples, int count)
{
    if (!samples || count <= 0)
        return 0;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const int32_t square = static_cast<int32_t>(samples[i]) * samples[i];
        sum += static_cast<float>(square);
    }
    if (sum != 0.0f)
        sum /= static_cast<float>(count);
    const double rms = std::sqrt(static_cast<double>(sum));
    double db = rms > 0.0 ? 20.0 * std::log10(rms / 32768.0) : -40.0;
    if (db < -40.0)
        db = -40.0;
    if (db > 0.0)
        db = 0.0;
    return static_cast<int>((db + 40.0) * 100.0 / 40.0);
}

size_t ZEV_AllocPlanes(uint8_t* planes[3], int strides[3], int width, int height, uint32_t fourcc)
{
    if (width < 1 || height < 1 || width > kZEV_MaxPictureSide || height > kZEV_MaxPictureSide)
        return 0;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const auto code = static_cast<int32_t>(fourcc);
    int s[3] = {0, 0, 0};
    size_t offsets[3] = {0, 0, 0};
    size_t size = 0;
    int planeCount = 1;
    // 4:2:0: every chroma plane holds (width + 1) / 2 samples on each of (height + 1) / 2 rows, as
    // the converters write them at odd sides; an NV12 row holds that many U and V pairs.
    const size_t cw = (w + 1) / 2;
    const size_t ch = (h + 1) / 2;
    if (code == ZEV_Fourcc("I420") || code == ZEV_Fourcc("YV12") || code == ZEV_Fourcc("IYUV")) {
        const size_t c = cw * ch;
        s[0] = width;
        s[1] = s[2] = static_cast<int>(cw);
        offsets[1] = w * h;
        offsets[2] = w * h + c;
        size = w * h + 2 * c;
        planeCount = 3;
    } else if (code == ZEV_Fourcc("NV12")) {
        s[0] = width;
        s[1] = static_cast<int>(2 * cw);
        offsets[1] = w * h;
        size = w * h + 2 * cw * ch;
        planeCount = 2;
    } else if (code == ZEV_Fourcc("RGB0")) {
        s[0] = width;
        size = w * h;
    } else if (code == ZEV_Fourcc("RGB1") || code == ZEV_Fourcc("YUY2") || code == ZEV_Fourcc("YUYV") ||
               code == ZEV_Fourcc("UYVY") || code == ZEV_Fourcc("YVYU")) {
        s[0] = 2 * width;
        size = 2 * w * h;
    } else if (code == ZEV_Fourcc("RGB2") || code == ZEV_Fourcc("BGR2")) {
        s[0] = 3 * width;
        size = 3 * w * h;
    } else if (code == ZEV_Fourcc("RGB3") || code == ZEV_Fourcc("RGBA") || code == ZEV_Fourcc("BGRA") ||
               code == ZEV_Fourcc("ARGB") || code == ZEV_Fourcc("ABGR")) {
        s[0] = 4 * width;
        size = 4 * w * h;
    } else {
        return 0;
    }
    auto* block =
        static_cast<uint8_t*>(::operator new[](size, std::align_val_t(kPlaneAlignment), std::nothrow));
    if (!block)
        return 0;
    std::memset(block, 0, size);
    for (int i = 0; i < 3; ++i) {
        planes[i] = i < planeCount ? block + offsets[i] : nullptr;
        strides[i] = i < planeCount ? s[i] : 0;
    }
    return size;
}

void ZEV_FreePlanes(uint8_t* plane0)
{
    if (plane0)
        ::operator delete[](plane0, std::align_val_t(kPlaneAlignment));
}
