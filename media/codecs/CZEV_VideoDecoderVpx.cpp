// The libvpx (VP8, VP9, VP8 partitions) and libaom (AV1) back ends of the video decoder.
#include "codecs/CZEV_VideoDecoder.h"

#include "core/Results.h"

#include <aom/aom_decoder.h>
#include <aom/aomdx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

// Keeps the libvpx context behind a type the header only forward-declares, so code that includes
// the decoder class needs no libvpx headers.
struct ZEV_VpxDecoder
{
    vpx_codec_ctx_t context{};
    // Set once vpx_codec_dec_init has succeeded; FreeVpxAom calls vpx_codec_destroy only then. A
    // failed InitVpx destroys the context itself and deletes the wrapper.
    bool opened = false;
};

struct ZEV_AomDecoder
{
    aom_codec_ctx_t context{};
    bool opened = false;
};

namespace {

// The codec data of a marker-prefixed payload: a leading frame or key-frame marker is skipped;
// a payload too short to hold a marker, or without one, is codec data from its first byte.
void SkipMarker(const uint8_t*& payload, uint32_t& length)
{
    if (length >= 4) {
        const uint32_t marker = ZEV_ReadMarker(payload);
        // Both arguments are references, so they move past the marker together. A payload of
        // exactly four marker bytes comes out with length 0, which DecodeVpx and DecodeAom refuse
        // before calling the library. Any other first four bytes stay in place as codec data.
        if (marker == kZEV_MarkerFrame || marker == kZEV_MarkerKeyFrame) {
            payload += 4;
            length -= 4;
        }
    }
}

} // namespace

// Opens libvpx for VP9 or, for the other indexes that lead here, VP8. On failure m_vpx is null
// again, so the null checks in the decode methods hold and FreeVpxAom has nothing to close.
int32_t CZEV_VideoDecoder::InitVpx()
{
    vpx_codec_iface_t* iface = m_codecIndex == VIDEO_CODEC_VP9 ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx();
    m_vpx = new ZEV_VpxDecoder();
    const vpx_codec_caps_t caps = vpx_codec_get_caps(iface);
    // Error concealment is requested only where the interface reports it, because libvpx answers
    // VPX_CODEC_INCAPABLE to a feature flag it was not built with.
    vpx_codec_flags_t flags = (caps & VPX_CODEC_CAP_ERROR_CONCEALMENT) ? VPX_CODEC_USE_ERROR_CONCEALMENT : 0;
    vpx_codec_err_t result = vpx_codec_dec_init(&m_vpx->context, iface, nullptr, flags);
    if (result == VPX_CODEC_INCAPABLE) {
        // Builds without error concealment refuse the flag: open without it.
        vpx_codec_destroy(&m_vpx->context);
        // The second attempt starts from a zeroed context, so nothing the refused attempt wrote
        // into it is carried over.
        m_vpx->context = vpx_codec_ctx_t{};
        result = vpx_codec_dec_init(&m_vpx->context, iface, nullptr, 0);
    }
    if (result != VPX_CODEC_OK) {
        vpx_codec_destroy(&m_vpx->context);
        delete m_vpx;
        m_vpx = nullptr;
        return ZEV_E_FAIL;
    }
    m_vpx->opened = true;
    // Only the partition index overwrites m_partitionInput; for the others it keeps the value the
    // owner gave it.
    if (m_codecIndex == VIDEO_CODEC_VP8_PARTITIONS)
        m_partitionInput = (caps & VPX_CODEC_CAP_INPUT_FRAGMENTS) != 0;
    return ZEV_S_OK;
}

// Same ownership rule as InitVpx: m_aom is either an opened decoder or null when this returns.
int32_t CZEV_VideoDecoder::InitAom()
{
    aom_codec_iface_t* iface = aom_codec_av1_dx();
    m_aom = new ZEV_AomDecoder();
    aom_codec_err_t result = aom_codec_dec_init(&m_aom->context, iface, nullptr, 0);
    if (result == AOM_CODEC_INCAPABLE) {
        aom_codec_destroy(&m_aom->context);
        m_aom->context = aom_codec_ctx_t{};
        result = aom_codec_dec_init(&m_aom->context, iface, nullptr, 0);
    }
    if (result != AOM_CODEC_OK) {
        aom_codec_destroy(&m_aom->context);
        delete m_aom;
        m_aom = nullptr;
        return ZEV_E_FAIL;
    }
    m_aom->opened = true;
    return ZEV_S_OK;
}

// Closes whichever of the two decoders exists. The library context must be destroyed before its
// wrapper is deleted, since the context lives inside it. Nulling the pointers makes a repeated
// call harmless.
void CZEV_VideoDecoder::FreeVpxAom()
{
    if (m_vpx) {
        if (m_vpx->opened)
            vpx_codec_destroy(&m_vpx->context);
        delete m_vpx;
        m_vpx = nullptr;
    }
    if (m_aom) {
        if (m_aom->opened)
            aom_codec_destroy(&m_aom->context);
        delete m_aom;
        m_aom = nullptr;
    }
}

// Feeds one payload to libvpx and converts the first picture it returns. Every check on size and
// pixel format comes before Deliver, so an early return leaves the caller's planes as they were.
int32_t CZEV_VideoDecoder::DecodeVpx(const uint8_t* payload, uint32_t length, uint8_t* const planes[4],
                                     const int strides[4], bool* sizeChanged)
{
    if (!m_ready || !m_vpx)
        return ZEV_E_FAIL;
    SkipMarker(payload, length);
    if (length == 0)
        return ZEV_E_FAIL;
    if (vpx_codec_decode(&m_vpx->context, payload, length, nullptr, 0) != VPX_CODEC_OK)
        return ZEV_E_FAIL;
    vpx_codec_iter_t iterator = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(&m_vpx->context, &iterator);
    // A valid packet can yield no picture, for example a frame coded only as a reference for later
    // ones. That is reported as nothing this time rather than as a failure.
    if (!image)
        return ZEV_S_NOTHING;
    // d_w and d_h are the visible size, without the padding libvpx keeps around its planes. With a
    // 640x480 output, a 320x240 picture stops here and its size is stored for the owner.
    if (static_cast<int>(image->d_w) != m_width || static_cast<int>(image->d_h) != OutputHeight())
        return OtherSize(static_cast<int>(image->d_w), static_cast<int>(image->d_h), sizeChanged);
    // Only 8-bit 4:2:0 pictures go through the converter prepared for I420.
    if (image->fmt != VPX_IMG_FMT_I420)
        return ZEV_E_FAIL;
    // These pointers refer to memory owned by the decoder and hold only until its next decode
    // call, so the conversion has to finish before this method returns.
    const uint8_t* source[4] = {image->planes[0], image->planes[1], image->planes[2], nullptr};
    const int sourceStrides[4] = {image->stride[0], image->stride[1], image->stride[2], 0};
    Deliver(source, sourceStrides, planes, strides, sizeChanged);
    return ZEV_S_OK;
}

int32_t CZEV_VideoDecoder::DecodeAom(const uint8_t* payload, uint32_t length, uint8_t* const planes[4],
                                     const int strides[4], bool* sizeChanged)
{
    if (!m_aom)
        return ZEV_E_FAIL;
    SkipMarker(payload, length);
    if (length == 0)
        return ZEV_E_FAIL;
    if (aom_codec_decode(&m_aom->context, payload, length, nullptr) != AOM_CODEC_OK)
        return ZEV_E_FAIL;
    aom_codec_iter_t iterator = nullptr;
    const aom_image_t* image = aom_codec_get_frame(&m_aom->context, &iterator);
    if (!image)
        return ZEV_E_FAIL;
    if (static_cast<int>(image->d_w) != m_width || static_cast<int>(image->d_h) != OutputHeight()) {
        OtherSize(static_cast<int>(image->d_w), static_cast<int>(image->d_h), sizeChanged);
        return ZEV_E_FAIL;
    }
    if (image->fmt != AOM_IMG_FMT_I420)
        return ZEV_E_FAIL;
    const uint8_t* source[4] = {image->planes[0], image->planes[1], image->planes[2], nullptr};
    const int sourceStrides[4] = {image->stride[0], image->stride[1], image->stride[2], 0};
    Deliver(source, sourceStrides, planes, strides, sizeChanged);
    return ZEV_S_OK;
}

// Only feeds data; the picture is collected later by GetPartitionFrame. Unlike DecodeVpx, which
// accepts bare codec data, this path insists on a marker and takes just the key-frame and
// more-partitions ones.
int32_t CZEV_VideoDecoder::DecodePartition(const uint8_t* payload, uint32_t length)
{
    CZEV_AutoLock lock(m_lock);
    if (m_codecIndex != VIDEO_CODEC_VP8_PARTITIONS || !m_ready || !m_vpx)
        return ZEV_E_FAIL;
    if (!payload || length < 4)
        return ZEV_E_FAIL;
    const uint32_t marker = ZEV_ReadMarker(payload);
    if (marker != kZEV_MarkerKeyFrame && marker != kZEV_MarkerMorePartitions)
        return ZEV_E_FAIL;
    // A marker with nothing behind it is refused, so libvpx is never handed zero bytes.
    if (length == 4)
        return ZEV_E_FAIL;
    if (vpx_codec_decode(&m_vpx->context, payload + 4, length - 4, nullptr, 0) != VPX_CODEC_OK)
        return ZEV_E_FAIL;
    return ZEV_S_OK;
}

int32_t CZEV_VideoDecoder::GetPartitionFrame(uint8_t* const planes[4], const int strides[4],
                                             bool* sizeChanged)
{
    CZEV_AutoLock lock(m_lock);
    if (m_codecIndex != VIDEO_CODEC_VP8_PARTITIONS)
        return ZEV_E_FAIL;
    // Only a zero stride is refused; a negative one passes on to Deliver.
    if (!planes || !planes[0] || !strides || strides[0] == 0)
        return ZEV_E_INVALIDARG;
    if (!m_ready || !m_vpx)
        return ZEV_E_FAIL;
    vpx_codec_iter_t iterator = nullptr;
    const vpx_image_t* last = nullptr;
    // Runs the iterator to its end and keeps the last picture, so if several are waiting the
    // newest is shown. It stays valid because m_lock keeps DecodePartition out until the
    // conversion is done.
    while (const vpx_image_t* image = vpx_codec_get_frame(&m_vpx->context, &iterator))
        last = image;
    if (!last)
        return ZEV_E_FAIL;
    if (static_cast<int>(last->d_w) != m_width || static_cast<int>(last->d_h) != OutputHeight())
        return OtherSize(static_cast<int>(last->d_w), static_cast<int>(last->d_h), sizeChanged);
    if (last->fmt != VPX_IMG_FMT_I420)
        return ZEV_E_FAIL;
    const uint8_t* source[4] = {last->planes[0], last->planes[1], last->planes[2], nullptr};
    const int sourceStrides[4] = {last->stride[0], last->stride[1], last->stride[2], 0};
    Deliver(source, sourceStrides, planes, strides, sizeChanged);
    return ZEV_S_OK;
}
