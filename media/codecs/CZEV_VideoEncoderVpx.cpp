// The libvpx (VP8, VP9, VP8 with its token partitions) and libaom (AV1) back ends of the video
// encoder.
#include "codecs/CZEV_VideoEncoder.h"
#include "codecs/VideoThreads.h"

#include "core/Results.h"

#include <aom/aom_encoder.h>
#include <aom/aomcx.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cstdio>
#include <cstring>

// State of one libvpx encoder from InitVpx to FreeVpx. The config stays here because a later rate
// change hands the whole structure back to libvpx, and the iterator keeps its place between
// GetNextPartition calls.
struct ZEV_VpxEncoder
{
    vpx_codec_ctx_t context{};
    vpx_codec_enc_cfg_t config{};
    vpx_codec_iter_t iterator = nullptr;
    bool opened = false;
};

struct ZEV_AomEncoder
{
    aom_codec_ctx_t context{};
    aom_codec_enc_cfg_t config{};
    bool opened = false;
};

namespace {

// The packets of the frame just encoded, gathered behind the 4-byte marker: 0, 1 (no frame
// packet) or E_FAIL (the frame and its marker do not fit the capacity; nothing is written then).
template <typename NextPacket> int32_t GatherFrame(NextPacket next, uint8_t* out, uint32_t* length, bool* key)
{
    // `length` is both input and output, so the capacity is saved before it is zeroed; every early
    // return then reports an empty payload.
    const uint32_t capacity = *length;
    *length = 0;
    // Starts behind the marker and is 64 bits wide, so adding a packet size cannot wrap. With
    // capacity 1000 and packets of 600 and 500 bytes, 604 passes but 604 + 500 = 1104 does not,
    // and the result is E_FAIL.
    uint64_t total = 4;
    bool any = false;
    bool isKey = false;
    bool fits = true;
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool packetKey = false;
    while (next(data, size, packetKey)) {
        any = true;
        isKey = isKey || packetKey;
        if (total + size > capacity) {
            fits = false;
            // Keeps reading to the end of the packet list; once `fits` is false no later packet is
            // copied, even a small one.
            continue;
        }
        if (fits && size > 0)
            std::memcpy(out + total, data, size);
        total += size;
    }
    if (!any)
        return ZEV_S_NOTHING;
    if (!fits)
        return ZEV_E_FAIL;
    // Written last because the key flag is known only after all packets have been seen: one key
    // packet marks the whole payload as a key frame.
    ZEV_WriteMarker(out, isKey ? kZEV_MarkerKeyFrame : kZEV_MarkerFrame);
    *length = static_cast<uint32_t>(total);
    *key = isKey;
    return ZEV_S_OK;
}

} // namespace

// Fills the library's default configuration, overrides it, opens the context and only then sets
// the controls, which need an open context. A failure leaves m_vpx allocated with `opened` false,
// a state FreeVpx handles.
int32_t CZEV_VideoEncoder::InitVpx()
{
    const bool vp9 = m_codecIndex == VIDEO_CODEC_VP9;
    const bool partitions = m_codecIndex == VIDEO_CODEC_VP8_PARTITIONS;
    vpx_codec_iface_t* iface = vp9 ? vpx_codec_vp9_cx() : vpx_codec_vp8_cx();
    m_vpx = new ZEV_VpxEncoder();
    vpx_codec_enc_cfg_t& config = m_vpx->config;
    if (vpx_codec_enc_config_default(iface, &config, 0) != VPX_CODEC_OK)
        return ZEV_E_FAIL;
    config.g_w = m_width;
    config.g_h = m_height;
    config.g_timebase.num = 1;
    // One tick of the time base is one frame, so the frame counter serves directly as the
    // timestamp: at 20 frames per second, picture 40 lies at 2 seconds.
    config.g_timebase.den = static_cast<int>(m_frameRate);
    config.g_pass = VPX_RC_ONE_PASS;
    config.rc_target_bitrate = m_bitRate;
    config.g_threads = ZEV_VideoCodecThreads();
    config.rc_end_usage = VPX_CBR;
    config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    // No look-ahead: the encoder does not hold pictures back, so the packets of a picture can be
    // collected right after it is submitted.
    config.g_lag_in_frames = 0;
    if (m_keyFrameInterval == 1) {
        config.kf_mode = VPX_KF_FIXED;
        config.kf_min_dist = 0;
        config.kf_max_dist = 0;
    } else {
        config.kf_mode = VPX_KF_AUTO;
        config.kf_min_dist = 0;
        // The longest distance in frames; in automatic mode the encoder may place a key frame
        // earlier. 80 at 20 frames per second means at least one every 4 seconds.
        config.kf_max_dist = m_keyFrameInterval;
    }
    vpx_codec_flags_t flags = 0;
    if (partitions) {
        config.rc_undershoot_pct = 95;
        config.g_error_resilient |= VPX_ERROR_RESILIENT_PARTITIONS;
        // Makes libvpx return each partition as its own packet, with the fragment flag on those
        // that have a successor. GetNextPartition depends on both.
        flags |= VPX_CODEC_USE_OUTPUT_PARTITION;
    }
    if (vpx_codec_enc_init(&m_vpx->context, iface, &config, flags) != VPX_CODEC_OK) {
        std::fprintf(stderr, "vpx_codec_enc_init failed: %s\n", vpx_codec_error(&m_vpx->context));
        return ZEV_E_FAIL;
    }
    m_vpx->opened = true;
    vpx_codec_control(&m_vpx->context, VP8E_SET_STATIC_THRESHOLD, 0u);
    // Limits a key frame to 400 percent of the average frame budget. At 350 kbit/s and 20 frames
    // per second the average is 17.5 kbit, so the limit is 70 kbit, or 8750 bytes.
    vpx_codec_control(&m_vpx->context, VP8E_SET_MAX_INTRA_BITRATE_PCT, 400u);
    if (!vp9) {
        vpx_codec_control(&m_vpx->context, VP8E_SET_SCREEN_CONTENT_MODE, m_screenContent ? 2u : 0u);
        vpx_codec_control(&m_vpx->context, VP8E_SET_GF_CBR_BOOST_PCT, 0u);
        if (partitions) {
            vpx_codec_control(&m_vpx->context, VP8E_SET_ENABLEAUTOALTREF, 0u);
            // Four token partitions plus the first partition with modes and motion vectors make
            // five packets per picture.
            vpx_codec_control(&m_vpx->context, VP8E_SET_TOKEN_PARTITIONS,
                              static_cast<int>(VP8_FOUR_TOKENPARTITION));
        } else {
            vpx_codec_control(&m_vpx->context, VP8E_SET_TOKEN_PARTITIONS,
                              static_cast<int>(VP8_ONE_TOKENPARTITION));
        }
    }
    m_partitionMode = partitions;
    return ZEV_S_OK;
}

// Same order as InitVpx: defaults, overrides, open, controls. The layered index differs in rate
// control, threads and tiling, and a failure likewise leaves an object that FreeAom can delete.
int32_t CZEV_VideoEncoder::InitAom()
{
    const bool layered = m_codecIndex == VIDEO_CODEC_AV1_SVC;
    aom_codec_iface_t* iface = aom_codec_av1_cx();
    m_aom = new ZEV_AomEncoder();
    aom_codec_enc_cfg_t& config = m_aom->config;
    if (aom_codec_enc_config_default(iface, &config, AOM_USAGE_REALTIME) != AOM_CODEC_OK)
        return ZEV_E_FAIL;
    config.g_w = m_width;
    config.g_h = m_height;
    config.g_timebase.num = 1;
    config.g_timebase.den = static_cast<int>(m_frameRate);
    config.g_pass = AOM_RC_ONE_PASS;
    config.rc_target_bitrate = m_bitRate;
    // libaom 3.6 aborts on an assertion when it packs the three tile groups of the layered mode
    // with two threads (measured at 640 x 480 and 1280 x 720): that mode codes with one.
    config.g_threads = layered ? 1 : ZEV_VideoCodecThreads();
    if (layered) {
        // Constant quality mode: the quality level steers the coding here, not the bit rate target
        // as in the other branch.
        config.rc_end_usage = AOM_Q;
        config.g_error_resilient = 0;
        config.g_lag_in_frames = 0;
        config.save_as_annexb = 0;
    } else {
        config.rc_end_usage = AOM_CBR;
        config.g_error_resilient = 1;
    }
    config.kf_mode = m_keyFrameInterval == 1 ? AOM_KF_FIXED : AOM_KF_AUTO;
    config.kf_max_dist = m_keyFrameInterval == 1 ? 0 : m_keyFrameInterval;
    config.kf_min_dist = 0;
    if (aom_codec_enc_init(&m_aom->context, iface, &config, 0) != AOM_CODEC_OK)
        return ZEV_E_FAIL;
    m_aom->opened = true;
    aom_codec_control(&m_aom->context, AOME_SET_CPUUSED, 7);
    aom_codec_control(&m_aom->context, AV1E_SET_TUNE_CONTENT,
                      static_cast<int>(m_screenContent ? AOM_CONTENT_SCREEN : AOM_CONTENT_DEFAULT));
    if (layered) {
        // The value is a base-2 logarithm: 2 asks for four tile columns, which the next control
        // spreads over three tile groups.
        aom_codec_control(&m_aom->context, AV1E_SET_TILE_COLUMNS, 2);
        aom_codec_control(&m_aom->context, AV1E_SET_NUM_TG, 3);
        aom_codec_control(&m_aom->context, AOME_SET_NUMBER_SPATIAL_LAYERS, 2);
    }
    return ZEV_S_OK;
}

void CZEV_VideoEncoder::FreeVpx()
{
    if (!m_vpx)
        return;
    // Only a context that was opened successfully may be destroyed; after a failed InitVpx just
    // the object is deleted.
    if (m_vpx->opened)
        vpx_codec_destroy(&m_vpx->context);
    delete m_vpx;
    m_vpx = nullptr;
    m_partitionMode = false;
}

void CZEV_VideoEncoder::FreeAom()
{
    if (!m_aom)
        return;
    if (m_aom->opened)
        aom_codec_destroy(&m_aom->context);
    delete m_aom;
    m_aom = nullptr;
}

// Common first half of EncodeVpx and EncodePartitions. The packets stay in libvpx's own memory and
// are valid only until the next encode call, so they must be copied out before another picture is
// submitted.
bool CZEV_VideoEncoder::SubmitVpx(const uint8_t* const planes[4], const int strides[4])
{
    const uint8_t* source[3];
    int sourceStrides[3];
    SourcePicture(planes, strides, source, sourceStrides);
    vpx_image_t image;
    // The wrap allocates no pixels and derives the plane addresses from one contiguous buffer. The
    // loop below replaces them, since the caller's planes may lie apart and have their own
    // strides. The const casts only satisfy the library's type; the encoder reads the picture.
    if (!vpx_img_wrap(&image, VPX_IMG_FMT_I420, m_width, m_height, 1, const_cast<unsigned char*>(source[0])))
        return false;
    for (int p = 0; p < 3; ++p) {
        image.planes[p] = const_cast<unsigned char*>(source[p]);
        image.stride[p] = sourceStrides[p];
    }
    const vpx_enc_frame_flags_t flags = m_forceKeyFrame ? VPX_EFLAG_FORCE_KF : 0;
    m_forceKeyFrame = false;
    const vpx_codec_err_t result =
        vpx_codec_encode(&m_vpx->context, &image, m_frameCounter, 1, flags, VPX_DL_REALTIME);
    // Advances even when the encode failed, so that timestamps keep rising, as libvpx requires.
    ++m_frameCounter;
    // Null restarts the packet list; a position left from the previous picture must not be used on
    // the new one.
    m_vpx->iterator = nullptr;
    // A new rate reaches the running encoder from the next picture on.
    if (result == VPX_CODEC_OK && m_vpx->config.rc_target_bitrate != m_bitRate) {
        // Remembers the rate last handed over, so one change causes one reconfiguration and not
        // one per picture.
        m_vpx->config.rc_target_bitrate = m_bitRate;
        vpx_codec_enc_config_set(&m_vpx->context, &m_vpx->config);
    }
    return result == VPX_CODEC_OK;
}

int32_t CZEV_VideoEncoder::EncodeVpx(const uint8_t* const planes[4], const int strides[4], uint8_t* out,
                                     uint32_t* length, bool* keyFrame)
{
    if (!SubmitVpx(planes, strides)) {
        *length = 0;
        return ZEV_E_FAIL;
    }
    // Hands GatherFrame one frame packet per call and skips other kinds, such as statistics. The
    // position lives in m_vpx, so each call goes on where the last one stopped.
    auto next = [this](const uint8_t*& data, size_t& size, bool& key) {
        const vpx_codec_cx_pkt_t* packet;
        while ((packet = vpx_codec_get_cx_data(&m_vpx->context, &m_vpx->iterator)) != nullptr) {
            if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
                continue;
            data = static_cast<const uint8_t*>(packet->data.frame.buf);
            size = packet->data.frame.sz;
            key = (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
            return true;
        }
        return false;
    };
    bool key = false;
    const int32_t result = GatherFrame(next, out, length, &key);
    // A key frame that did not fit is not noted, because the caller never receives it.
    if (result == ZEV_S_OK && key)
        NoteKeyFrame();
    if (keyFrame)
        *keyFrame = result == ZEV_S_OK && key;
    return result;
}

int32_t CZEV_VideoEncoder::EncodePartitions(const uint8_t* const planes[4], const int strides[4])
{
    if (!m_opened || m_codecIndex != VIDEO_CODEC_VP8_PARTITIONS || !m_vpx)
        return ZEV_E_FAIL;
    if (!planes || !planes[0] || !strides)
        return ZEV_E_INVALIDARG;
    // Only ever raises the flag, so a key frame already requested stays requested; SubmitVpx
    // clears it.
    if (ShouldForceKeyFrame())
        m_forceKeyFrame = true;
    return SubmitVpx(planes, strides) ? ZEV_S_OK : ZEV_E_FAIL;
}

// Call repeatedly after EncodePartitions until it no longer returns 0. Each call copies one
// partition behind its own marker: 1200 bytes of data need a capacity of 1204.
int32_t CZEV_VideoEncoder::GetNextPartition(uint8_t* out, uint32_t* length, bool* keyFrame)
{
    if (keyFrame)
        *keyFrame = false;
    if (!length)
        return ZEV_E_INVALIDARG;
    const uint32_t capacity = *length;
    *length = 0;
    if (!m_opened || m_codecIndex != VIDEO_CODEC_VP8_PARTITIONS || !m_vpx)
        return ZEV_S_NOTHING;
    const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&m_vpx->context, &m_vpx->iterator);
    if (!packet || packet->kind != VPX_CODEC_CX_FRAME_PKT || packet->data.frame.sz == 0)
        return ZEV_S_NOTHING;
    const size_t size = packet->data.frame.sz;
    // The partition was taken from the encoder: one that does not fit is lost.
    if (!out || static_cast<uint64_t>(size) + 4 > capacity)
        return ZEV_E_INVALIDARG;
    const bool more = (packet->data.frame.flags & VPX_FRAME_IS_FRAGMENT) != 0;
    // The marker tells only whether more partitions follow. The last one gets kZEV_MarkerKeyFrame
    // even in a picture that is not a key frame; `keyFrame` carries that information.
    ZEV_WriteMarker(out, more ? kZEV_MarkerMorePartitions : kZEV_MarkerKeyFrame);
    std::memcpy(out + 4, packet->data.frame.buf, size);
    *length = static_cast<uint32_t>(size + 4);
    const bool key = (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    // libvpx sets the key flag on every partition of a key frame, so this runs once per partition.
    if (key)
        NoteKeyFrame();
    if (keyFrame)
        *keyFrame = key;
    return ZEV_S_OK;
}

// Submits the picture and collects its packets in one call, so unlike the VP8 partition path the
// iterator can be local.
int32_t CZEV_VideoEncoder::EncodeAom(const uint8_t* const planes[4], const int strides[4], uint8_t* out,
                                     uint32_t* length, bool* keyFrame)
{
    const uint8_t* source[3];
    int sourceStrides[3];
    SourcePicture(planes, strides, source, sourceStrides);
    aom_image_t image;
    if (!aom_img_wrap(&image, AOM_IMG_FMT_I420, m_width, m_height, 1,
                      const_cast<unsigned char*>(source[0]))) {
        *length = 0;
        return ZEV_E_FAIL;
    }
    for (int p = 0; p < 3; ++p) {
        image.planes[p] = const_cast<unsigned char*>(source[p]);
        image.stride[p] = sourceStrides[p];
    }
    const aom_enc_frame_flags_t flags = m_forceKeyFrame ? AOM_EFLAG_FORCE_KF : 0;
    m_forceKeyFrame = false;
    const aom_codec_err_t encoded = aom_codec_encode(&m_aom->context, &image, m_frameCounter, 1, flags);
    ++m_frameCounter;
    if (encoded != AOM_CODEC_OK) {
        *length = 0;
        return ZEV_E_FAIL;
    }
    aom_codec_iter_t iterator = nullptr;
    // Captures the iterator by reference: GatherFrame calls this repeatedly, and a copied position
    // would not carry over to the code outside.
    auto next = [this, &iterator](const uint8_t*& data, size_t& size, bool& key) {
        const aom_codec_cx_pkt_t* packet;
        while ((packet = aom_codec_get_cx_data(&m_aom->context, &iterator)) != nullptr) {
            if (packet->kind != AOM_CODEC_CX_FRAME_PKT)
                continue;
            data = static_cast<const uint8_t*>(packet->data.frame.buf);
            size = packet->data.frame.sz;
            key = (packet->data.frame.flags & AOM_FRAME_IS_KEY) != 0;
            return true;
        }
        return false;
    };
    bool key = false;
    const int32_t result = GatherFrame(next, out, length, &key);
    if (result == ZEV_S_OK && key)
        NoteKeyFrame();
    if (keyFrame)
        *keyFrame = result == ZEV_S_OK && key;
    return result;
}
