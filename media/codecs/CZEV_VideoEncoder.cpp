/*
 * Turns raw camera or screen pictures into codec payloads through one back end chosen by
 * m_codecIndex. SetInputFormat must come first, since Init checks its sizes, opens the back end
 * and then prepares the converter for the layout that back end takes. Encode decides whether a key
 * frame is due and hands the picture to the matching routine, which converts it if needed and
 * writes into the caller's buffer. m_opened gates all encoding: Init sets it, FreeBackEnds clears
 * it, and so does a failed reopening in ApplyBitRate.
 */
#include "codecs/CZEV_VideoEncoder.h"

#include "core/Clock.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <theora/theoraenc.h>
#include <wels/codec_api.h>

#include <cstdlib>
#include <cstring>

namespace {

// Being constexpr, it can fill the compile-time table below. The array reference accepts exactly
// four characters plus the terminator, so a code of the wrong length does not compile.
constexpr uint32_t Fourcc(const char (&code)[5])
{
    return static_cast<uint32_t>(ZEV_Fourcc(code));
}

// The input formats the encoder converts from, as recorded.
bool AcceptedInput(uint32_t fourcc)
{
    static constexpr uint32_t kAccepted[] = {
        Fourcc("I420"), Fourcc("YV12"), Fourcc("NV12"), Fourcc("YUY2"), Fourcc("YUYV"),
        Fourcc("UYVY"), Fourcc("RGB2"), Fourcc("BGR2"), Fourcc("RGB3"), Fourcc("RGBA"),
        Fourcc("BGRA"), Fourcc("ARGB"), Fourcc("ABGR"),
    };
    for (uint32_t accepted : kAccepted)
        if (accepted == fourcc)
            return true;
    return false;
}

// The scaler must read every camera and screen layout and write planar 4:2:0.
bool ScalerTakesInputs()
{
    // The function-local static runs the check once, on first use, and later calls reuse the
    // answer; C++ makes this initialization thread-safe.
    static const bool ok = [] {
        const AVPixelFormat inputs[] = {AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUYV422, AV_PIX_FMT_RGB24,
                                        AV_PIX_FMT_RGBA,    AV_PIX_FMT_ARGB,    AV_PIX_FMT_ABGR,
                                        AV_PIX_FMT_BGRA,    AV_PIX_FMT_NV12};
        for (AVPixelFormat format : inputs)
            if (!sws_isSupportedInput(format))
                return false;
        return sws_isSupportedOutput(AV_PIX_FMT_YUV420P) != 0;
    }();
    return ok;
}

// Saturates instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704, a believable but false size.
uint32_t Clamp32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

} // namespace

CZEV_VideoEncoder::CZEV_VideoEncoder() = default;

CZEV_VideoEncoder::~CZEV_VideoEncoder()
{
    Release();
}

// Records the caller's picture layout and derives the row, plane and image sizes from it. A
// refused format sets m_inputFourcc to NONE and leaves the earlier sizes in place. Nothing is
// opened here.
int32_t CZEV_VideoEncoder::SetInputFormat(const ZEV_BitmapInfoHeader& format)
{
    uint32_t fourcc = format.biCompression;
    uint32_t bits = 0;
    // IYUV and I420 name the same plane order, so one name is kept and the later comparisons with
    // I420 catch both.
    if (fourcc == Fourcc("IYUV"))
        fourcc = Fourcc("I420");
    // A plain RGB bitmap header carries no fourcc, so the bit count picks the layout; depths other
    // than 24 and 32 end as NONE and are refused below.
    if (fourcc == kZEV_BiRgb) {
        if (format.biBitCount == 24)
            fourcc = Fourcc("BGR2");
        else if (format.biBitCount == 32)
            fourcc = Fourcc("RGB3");
        else
            fourcc = kZEV_FourccNone;
    }
    if (!ScalerTakesInputs() || !AcceptedInput(fourcc)) {
        m_inputFourcc = kZEV_FourccNone;
        return ZEV_E_FAIL;
    }
    bits = static_cast<uint32_t>(CZEV_ImageResize::GetBitsPerPixel(fourcc));

    // A zero or negative width becomes 0, which Init refuses. A negative height only marks the row
    // order in a bitmap header, so its absolute value is the size; widening to long long first
    // keeps the lowest 32-bit value representable.
    const uint64_t width = format.biWidth > 0 ? static_cast<uint64_t>(format.biWidth) : 0;
    const uint64_t height = static_cast<uint64_t>(std::llabs(static_cast<long long>(format.biHeight)));
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
    m_inputFourcc = fourcc;
    m_inputBitCount = bits;
    // At 640x480 with 12 bits, rows are 640 bytes, chroma rows 320 and the image 460800 bytes. A
    // 16-bit packed layout of that size has rows of 640 * 16 / 8 = 1280 bytes and an image of
    // 614400.
    if (bits == 12) {
        m_inputRowBytes = m_width;
        m_inputChromaRowBytes = m_width / 2;
        m_inputImageSize = Clamp32(width * height * 3 / 2);
    } else {
        m_inputRowBytes = Clamp32(width * bits / 8);
        m_inputChromaRowBytes = 0;
        m_inputImageSize = Clamp32(width * height * bits / 8);
    }
    // These describe the 4:2:0 picture the encoder consumes, whatever the input layout: 640x480
    // gives 307200 luma bytes and 76800 for each chroma plane.
    m_lumaPlaneSize = Clamp32(width * height);
    m_chromaPlaneSize = m_lumaPlaneSize / 4;
    return ZEV_S_OK;
}

bool CZEV_VideoEncoder::UsesFfmpeg() const
{
    return ZEV_VideoBackEndOf(m_codecIndex) == ZEV_VideoBackEnd::Ffmpeg;
}

// Opens the back end, the work picture and the converter, in that order. If a step fails,
// FreeBackEnds undoes the earlier ones, which is why the Init routines of the back ends may return
// with half-built state.
int32_t CZEV_VideoEncoder::Init()
{
    // These resets precede the m_opened test, so calling Init on an open encoder restarts its
    // key-frame bookkeeping without reopening anything.
    m_forceKeyFrame = true;
    m_lastKeyFrameMs = 0;
    m_frameCounter = 0;

    if (m_width == 0 || m_height == 0)
        return ZEV_E_FAIL;
    // Theora codes whole 16x16 macroblocks and its frame size must be a multiple of 16. So
    // 1920x1080 is refused here (1080 / 16 = 67.5) but passes the multiple-of-8 rule of the other
    // codecs (1080 / 8 = 135). Motion JPEG has no such rule.
    if (m_codecIndex == VIDEO_CODEC_THEORA) {
        if (m_width % 16 != 0 || m_height % 16 != 0)
            return ZEV_E_INVALIDARG;
    } else if (m_codecIndex != VIDEO_CODEC_JPEG) {
        if (m_width % 8 != 0 || m_height % 8 != 0)
            return ZEV_E_INVALIDARG;
    }
    if (m_opened)
        return ZEV_S_OK;
    // Beyond this the converter refuses the picture anyway; the plane sizes stay in range.
    if (m_width > static_cast<uint32_t>(kZEV_MaxPictureSide) ||
        m_height > static_cast<uint32_t>(kZEV_MaxPictureSide))
        return ZEV_E_FAIL;

    // Turns the interval from pictures into time, used when it spans at least a second: 60
    // pictures at 30 per second give 2000 ms. A shorter interval, or an unknown frame rate, gives
    // 0 and turns the timed rule off. The 64-bit cast keeps the multiplication from wrapping.
    m_keyFramePeriodMs = m_frameRate != 0 && m_keyFrameInterval >= m_frameRate
                             ? static_cast<int64_t>(m_keyFrameInterval) * 1000 / m_frameRate
                             : 0;
    m_strides[0] = static_cast<int>(m_width);
    m_strides[1] = static_cast<int>(m_width / 2);
    m_strides[2] = static_cast<int>(m_width / 2);

    int32_t result = ZEV_E_FAIL;
    switch (ZEV_VideoBackEndOf(m_codecIndex)) {
    case ZEV_VideoBackEnd::Ffmpeg:
        result = InitFfmpeg();
        break;
    case ZEV_VideoBackEnd::Theora:
        result = InitTheora();
        break;
    case ZEV_VideoBackEnd::OpenH264:
        result = InitOpenH264();
        break;
    case ZEV_VideoBackEnd::Vpx:
        result = InitVpx();
        break;
    case ZEV_VideoBackEnd::Aom:
        result = InitAom();
        break;
    case ZEV_VideoBackEnd::None:
        break;
    }
    if (result != ZEV_S_OK) {
        FreeBackEnds();
        return result;
    }

    // A work picture is needed only when the input must be converted for a back end other than
    // FFmpeg. I420 input is read in place, and FFmpeg converts into its own frame.
    if (!UsesFfmpeg() && m_inputFourcc != Fourcc("I420")) {
        const size_t luma = m_lumaPlaneSize;
        const size_t chroma = m_chromaPlaneSize;
        // Each plane starts on a 64-byte boundary.
        const size_t lumaRoom = (luma + 63) & ~size_t{63};
        // At 648x488 a chroma plane has 79056 bytes and gets 79104, so the plane after it is
        // aligned too. Only plane starts are padded; the rows stay m_width and m_width / 2 bytes
        // apart.
        const size_t chromaRoom = (chroma + 63) & ~size_t{63};
        m_picture = ZEV_AllocAligned(lumaRoom + 2 * chromaRoom, 64);
        if (!m_picture) {
            FreeBackEnds();
            return ZEV_E_FAIL;
        }
        m_planes[0] = m_picture.get();
        m_planes[1] = m_planes[0] + lumaRoom;
        m_planes[2] = m_planes[1] + chromaRoom;
    }

    uint32_t pictureFourcc = Fourcc("I420");
    // m_pixelFormat is known only after InitFfmpeg has opened the codec, so the converter cannot
    // be prepared before the back end.
    if (UsesFfmpeg())
        pictureFourcc = CZEV_ImageResize::PixelFormatToFourcc(m_pixelFormat);
    // Motion JPEG takes full-range samples: let the scaler expand the range.
    m_resize.SetDestinationFullRange(pictureFourcc == Fourcc("J420"));
    if (!m_resize.Init(static_cast<int>(m_width), static_cast<int>(m_height), m_inputFourcc,
                       static_cast<int>(m_width), static_cast<int>(m_height), pictureFourcc)) {
        FreeBackEnds();
        return ZEV_E_FAIL;
    }
    m_opened = true;
    return ZEV_S_OK;
}

// Builds a Theora encoder from the current size and rates. Init calls it, and ApplyBitRate calls
// it again for a new rate, so it must not depend on anything set up later in Init.
int32_t CZEV_VideoEncoder::InitTheora()
{
    th_info info;
    th_info_init(&info);
    info.frame_width = m_width;
    info.frame_height = m_height;
    info.pic_width = m_width;
    info.pic_height = m_height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = m_frameRate;
    info.fps_denominator = 1;
    info.target_bitrate = static_cast<int>(m_bitRate * 1000);
    m_theora = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!m_theora)
        return ZEV_E_FAIL;
    // A forced key-frame distance of 1 makes every picture a key frame. For other intervals the
    // library keeps its default distance.
    if (m_keyFrameInterval == 1) {
        int frequency = 1;
        th_encode_ctl(m_theora, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &frequency, sizeof(frequency));
    }
    // The header packets are not sent: the decoder builds the same ones from the picture size.
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    // libtheora expects its header packets to be drained before the first picture. The loop does
    // that and drops them, ending when the call returns 0 for no more headers or a negative error.
    while (th_encode_flushheader(m_theora, &comment, &packet) > 0) {
    }
    th_comment_clear(&comment);
    // ApplyBitRate compares m_bitRate with this value to notice that the owner has changed the
    // rate.
    m_theoraBitRate = m_bitRate;
    return ZEV_S_OK;
}

// A failure after creation leaves m_openh264 set; Init then destroys it through FreeBackEnds.
int32_t CZEV_VideoEncoder::InitOpenH264()
{
    if (WelsCreateSVCEncoder(&m_openh264) != 0 || !m_openh264) {
        m_openh264 = nullptr;
        return ZEV_E_FAIL;
    }
    // The trace level is set ahead of Initialize so that start-up is quiet as well. The options
    // further down need an initialized encoder and must stay after it.
    int traceLevel = WELS_LOG_QUIET;
    m_openh264->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traceLevel);
    SEncParamBase base;
    std::memset(&base, 0, sizeof(base));
    base.iUsageType = m_screenContent ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME;
    base.iPicWidth = static_cast<int>(m_width);
    base.iPicHeight = static_cast<int>(m_height);
    base.iTargetBitrate = static_cast<int>(m_bitRate * 1000);
    base.iRCMode = RC_BITRATE_MODE;
    base.fMaxFrameRate = static_cast<float>(m_frameRate);
    if (m_openh264->Initialize(&base) != cmResultSuccess)
        return ZEV_E_FAIL;
    // With skipping off, rate control has to meet the target through quality instead of dropping
    // pictures.
    bool frameSkip = false;
    m_openh264->SetOption(ENCODER_OPTION_RC_FRAME_SKIP, &frameSkip);
    // An interval of 1 makes every picture an IDR, so in slow-picture mode each one decodes
    // without any earlier picture.
    int idrInterval = m_slowPicture ? 1 : static_cast<int>(m_keyFrameInterval);
    m_openh264->SetOption(ENCODER_OPTION_IDR_INTERVAL, &idrInterval);
    int dataFormat = videoFormatI420;
    m_openh264->SetOption(ENCODER_OPTION_DATAFORMAT, &dataFormat);
    return ZEV_S_OK;
}

// Allocates and opens the FFmpeg encoder and its reusable frame under the process-wide codec lock.
// On failure it returns with whatever was allocated still in the members; both callers follow up
// with FreeFfmpeg, which can take the lock because this scope has released it.
int32_t CZEV_VideoEncoder::InitFfmpeg(bool rateChanged)
{
    CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
    av_log_set_level(AV_LOG_QUIET);
    const bool jpeg = m_codecIndex == VIDEO_CODEC_JPEG;
    const AVCodec* codec = avcodec_find_encoder(jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
    if (!codec)
        return ZEV_E_FAIL;
    m_packet = av_packet_alloc();
    m_context = avcodec_alloc_context3(codec);
    if (!m_packet || !m_context)
        return ZEV_E_FAIL;
    const int64_t bitRate = static_cast<int64_t>(m_bitRate) * 1000;
    m_context->codec_type = AVMEDIA_TYPE_VIDEO;
    m_context->width = static_cast<int>(m_width);
    m_context->height = static_cast<int>(m_height);
    m_context->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    m_context->flags |= AV_CODEC_FLAG_PASS1;
    m_context->bit_rate = bitRate;
    if (rateChanged && (m_codecIndex == VIDEO_CODEC_ZEV2 || m_codecIndex == VIDEO_CODEC_ZEV3)) {
        // A changed rate of these two comes with a tolerance and a rate-control buffer.
        m_context->bit_rate_tolerance = static_cast<int>(bitRate / 2);
        // For a rate of 350 the target is 350000 bit/s, the tolerance 175000 and the buffer 350000
        // bits, one second at the peak rate.
        m_context->max_qdiff = 5;
        m_context->rc_buffer_size = static_cast<int>(bitRate);
        m_context->rc_max_rate = bitRate;
    } else if (m_codecIndex == VIDEO_CODEC_ZEV2 || m_codecIndex == VIDEO_CODEC_ZEV3) {
        m_context->rc_buffer_size = 0;
        m_context->rc_max_rate = 0;
    } else {
        m_context->rc_buffer_size = static_cast<int>(bitRate);
        m_context->rc_max_rate = bitRate;
    }
    // A group size of 0 makes FFmpeg code every picture as an intra picture.
    if (jpeg || m_slowPicture) {
        m_context->time_base = AVRational{1, 1};
        m_context->gop_size = 0;
    } else {
        // One tick is one picture period, which is why EncodeFfmpeg advances the timestamp by
        // exactly 1 per picture.
        m_context->time_base = AVRational{1, static_cast<int>(m_frameRate)};
        // With an interval of 0 the codec's default group size stays.
        if (m_keyFrameInterval != 0)
            m_context->gop_size = static_cast<int>(m_keyFrameInterval);
    }
    if (!jpeg)
        m_context->max_b_frames = 1;
    m_context->qmin = 2;
    m_context->qmax = 31;
    if (avcodec_open2(m_context, codec, nullptr) < 0)
        return ZEV_E_FAIL;
    m_pixelFormat = m_context->pix_fmt;
    m_frame = av_frame_alloc();
    if (!m_frame)
        return ZEV_E_FAIL;
    // av_frame_get_buffer derives the plane sizes from format, width and height, so these must be
    // filled in first.
    m_frame->format = m_context->pix_fmt;
    m_frame->width = m_context->width;
    m_frame->height = m_context->height;
    m_frame->pts = 0;
    if (av_frame_get_buffer(m_frame, 32) < 0)
        return ZEV_E_FAIL;
    m_ffmpegBitRate = m_bitRate;
    return ZEV_S_OK;
}

// Decides whether the next picture has to be a key frame. An interval of 1 always says yes.
// Otherwise either elapsed time or the picture count decides, depending on whether Init could
// compute a period.
bool CZEV_VideoEncoder::ShouldForceKeyFrame() const
{
    if (m_keyFrameInterval == 1)
        return true;
    // Init gives a period whenever the frame rate is known and the interval is at least as large,
    // so the counting rule takes effect only with a frame rate of 0. An interval of 30 then asks
    // at pictures 0, 30, 60 and so on. An interval below the frame rate asks for nothing here.
    if (m_keyFramePeriodMs == 0)
        return m_keyFrameInterval != 0 && m_keyFrameInterval >= m_frameRate &&
               m_frameCounter % m_keyFrameInterval == 0;
    // A zero m_lastKeyFrameMs means no key frame has been noted since Init, so the timed rule
    // waits for the first one.
    return m_lastKeyFrameMs != 0 && zev::MonotonicMs() - m_lastKeyFrameMs > m_keyFramePeriodMs;
}

void CZEV_VideoEncoder::NoteKeyFrame()
{
    m_lastKeyFrameMs = zev::MonotonicMs();
}

// Checks the arguments, raises the key-frame request if one is due and dispatches. *length is the
// capacity of out on entry and the payload size on return. The dispatch reads m_codecIndex on each
// call, so the index must stay the one Init opened.
int32_t CZEV_VideoEncoder::Encode(const uint8_t* const planes[4], const int strides[4], uint8_t* out,
                                  uint32_t* length, bool* keyFrame)
{
    if (keyFrame)
        *keyFrame = false;
    if (!m_opened)
        return ZEV_E_FAIL;
    if (!planes || !planes[0] || !strides || !out || !length)
        return ZEV_E_INVALIDARG;
    // The flag is only ever raised here, so a request still pending from Init or an earlier call
    // is not lost.
    if (ShouldForceKeyFrame())
        m_forceKeyFrame = true;
    switch (m_codecIndex) {
    case VIDEO_CODEC_THEORA:
        return EncodeTheora(planes, strides, out, length, keyFrame);
    case VIDEO_CODEC_H264:
        return EncodeOpenH264(planes, strides, out, length, keyFrame);
    case VIDEO_CODEC_VP8:
    case VIDEO_CODEC_VP9:
        return EncodeVpx(planes, strides, out, length, keyFrame);
    case VIDEO_CODEC_AV1:
    case VIDEO_CODEC_AV1_SVC:
        return EncodeAom(planes, strides, out, length, keyFrame);
    case VIDEO_CODEC_VP8_PARTITIONS:
        // Its pictures go through EncodePartitions.
        *length = 0;
        return ZEV_E_FAIL;
    default:
        return EncodeFfmpeg(planes, strides, out, length, keyFrame);
    }
}

// Gives the back end three I420 planes. They point either at the caller's memory or at m_picture,
// so they hold only for the current call, and the next conversion overwrites the latter.
void CZEV_VideoEncoder::SourcePicture(const uint8_t* const planes[4], const int strides[4],
                                      const uint8_t* out[3], int outStrides[3])
{
    if (m_inputFourcc == Fourcc("I420")) {
        // In place, with the caller's own row strides.
        for (int p = 0; p < 3; ++p) {
            out[p] = planes[p];
            outStrides[p] = strides[p];
        }
        return;
    }
    m_resize.Convert(planes, strides, m_planes, m_strides);
    for (int p = 0; p < 3; ++p) {
        out[p] = m_planes[p];
        outStrides[p] = m_strides[p];
    }
}

int32_t CZEV_VideoEncoder::EncodeTheora(const uint8_t* const planes[4], const int strides[4], uint8_t* out,
                                        uint32_t* length, bool* keyFrame)
{
    // The capacity must be read before *length is zeroed, since both share the caller's variable.
    // Zeroing it early makes each failure below report an empty payload.
    const uint32_t capacity = *length;
    *length = 0;
    const uint8_t* source[3];
    int sourceStrides[3];
    SourcePicture(planes, strides, source, sourceStrides);
    th_ycbcr_buffer picture;
    for (int p = 0; p < 3; ++p) {
        picture[p].width = static_cast<int>(p == 0 ? m_width : m_width / 2);
        picture[p].height = static_cast<int>(p == 0 ? m_height : m_height / 2);
        picture[p].stride = sourceStrides[p];
        picture[p].data = const_cast<unsigned char*>(source[p]);
    }
    if (th_encode_ycbcr_in(m_theora, picture) < 0)
        return ZEV_E_FAIL;
    ++m_frameCounter;
    ogg_packet packet;
    // An empty packet is Theora's own "same picture again" and travels as a bare marker.
    if (th_encode_packetout(m_theora, 0, &packet) <= 0 || packet.bytes < 0)
        return ZEV_E_FAIL;
    const auto bytes = static_cast<uint64_t>(packet.bytes);
    // The marker takes four bytes of the buffer: with a capacity of 1000, a packet of 996 bytes
    // fits and one of 997 fails.
    if (bytes + 4 > capacity)
        return ZEV_E_FAIL;
    ZEV_WriteMarker(out, kZEV_MarkerFrame);
    if (bytes > 0)
        std::memcpy(out + 4, packet.packet, bytes);
    *length = static_cast<uint32_t>(bytes + 4);
    // In a Theora data packet this bit of the first byte is 0 for an intra picture. The size test
    // comes first because an empty packet has no byte to read and is no key frame.
    if (keyFrame)
        *keyFrame = bytes > 0 && (packet.packet[0] & 0x40) == 0;
    // Must follow the copy and the key-frame test: the packet memory belongs to the encoder, which
    // a rate change frees.
    ApplyBitRate();
    return ZEV_S_OK;
}

int32_t CZEV_VideoEncoder::EncodeOpenH264(const uint8_t* const planes[4], const int strides[4], uint8_t* out,
                                          uint32_t* length, bool* keyFrame)
{
    const uint32_t capacity = *length;
    *length = 0;
    // Passes on the pending request and clears it, so one request yields one forced picture rather
    // than a run of them.
    m_openh264->ForceIntraFrame(m_forceKeyFrame);
    m_forceKeyFrame = false;
    const uint8_t* source[3];
    int sourceStrides[3];
    SourcePicture(planes, strides, source, sourceStrides);
    SSourcePicture picture;
    std::memset(&picture, 0, sizeof(picture));
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = static_cast<int>(m_width);
    picture.iPicHeight = static_cast<int>(m_height);
    for (int p = 0; p < 3; ++p) {
        picture.iStride[p] = sourceStrides[p];
        picture.pData[p] = const_cast<unsigned char*>(source[p]);
    }
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof(info));
    if (m_openh264->EncodeFrame(&picture, &info) != cmResultSuccess)
        return ZEV_E_FAIL;
    ++m_frameCounter;
    // A skipped picture is no error: the caller gets the nothing result with *length at 0.
    if (info.eFrameType == videoFrameTypeInvalid || info.eFrameType == videoFrameTypeSkip)
        return ZEV_S_NOTHING;
    // All sizes are added up before a byte is written, so a picture that is too large leaves out
    // untouched. Two layers with units of 10 and 20 bytes and one of 100 give a total of 130.
    uint64_t total = 0;
    for (int layer = 0; layer < info.iLayerNum; ++layer)
        for (int nal = 0; nal < info.sLayerInfo[layer].iNalCount; ++nal)
            total += static_cast<uint64_t>(info.sLayerInfo[layer].pNalLengthInByte[nal]);
    if (total > capacity)
        return ZEV_E_FAIL;
    uint8_t* at = out;
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
        const SLayerBSInfo& layerInfo = info.sLayerInfo[layer];
        size_t layerBytes = 0;
        // The units of a layer lie back to back in its buffer, so their summed length lets one
        // copy take the whole layer.
        for (int nal = 0; nal < layerInfo.iNalCount; ++nal)
            layerBytes += static_cast<size_t>(layerInfo.pNalLengthInByte[nal]);
        std::memcpy(at, layerInfo.pBsBuf, layerBytes);
        at += layerBytes;
    }
    *length = static_cast<uint32_t>(total);
    // OpenH264 reports an IDR picture as its own frame type; both kinds start a picture afresh.
    const bool key = info.eFrameType == videoFrameTypeIDR || info.eFrameType == videoFrameTypeI;
    // Restarts the period from each key picture, including those the encoder chose itself, so a
    // forced one follows only after a full period without any.
    if (key)
        NoteKeyFrame();
    if (keyFrame)
        *keyFrame = key;
    return ZEV_S_OK;
}

int32_t CZEV_VideoEncoder::EncodeFfmpeg(const uint8_t* const planes[4], const int strides[4], uint8_t* out,
                                        uint32_t* length, bool* keyFrame)
{
    const uint32_t capacity = *length;
    *length = 0;
    // The encoder may still hold the previous picture (B-frames): write into a buffer of our own.
    if (av_frame_make_writable(m_frame) < 0)
        return ZEV_E_FAIL;
    // Motion JPEG fails this test even for I420 input, because its pixel format is the full-range
    // one; its samples must pass through the converter to be expanded.
    if (m_inputFourcc == Fourcc("I420") && m_pixelFormat == AV_PIX_FMT_YUV420P) {
        av_image_copy(m_frame->data, m_frame->linesize, const_cast<const uint8_t**>(planes), strides,
                      AV_PIX_FMT_YUV420P, static_cast<int>(m_width), static_cast<int>(m_height));
    } else {
        m_resize.Convert(planes, strides, m_frame->data, m_frame->linesize);
    }
    if (m_codecIndex == VIDEO_CODEC_JPEG && m_jpegQuality != 0)
        m_frame->quality = m_jpegQuality;
    if (avcodec_send_frame(m_context, m_frame) < 0)
        return ZEV_E_FAIL;
    ++m_frame->pts;
    ++m_frameCounter;
    bool lastFits = true;
    bool key = false;
    for (;;) {
        const int received = avcodec_receive_packet(m_context, m_packet);
        // EAGAIN is the normal end of the loop: the encoder wants another picture before it gives
        // more output.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        if (received < 0) {
            *length = 0;
            return ZEV_E_FAIL;
        }
        // When several packets arrive, the last one stays.
        lastFits = static_cast<uint64_t>(m_packet->size) <= capacity;
        if (lastFits) {
            std::memcpy(out, m_packet->data, static_cast<size_t>(m_packet->size));
            *length = static_cast<uint32_t>(m_packet->size);
            key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
        }
        av_packet_unref(m_packet);
    }
    if (!lastFits) {
        *length = 0;
        return ZEV_E_FAIL;
    }
    // The call may succeed with *length at 0, when the encoder held the picture back for a
    // B-frame; no key frame is reported then.
    if (keyFrame)
        *keyFrame = key && *length != 0;
    ApplyBitRate();
    return ZEV_S_OK;
}

// Runs after a picture has been delivered, so a new rate counts from the next one. If reopening
// fails, the current picture is still returned as a success and the following Encode fails on
// m_opened.
void CZEV_VideoEncoder::ApplyBitRate()
{
    if (m_context && m_bitRate != m_ffmpegBitRate) {
        // FFmpeg's MPEG-4 and Motion JPEG encoders read the rate once, when they open: changing the
        // running context's fields reaches nothing. The encoder opens again with the new rate and
        // starts with a key frame; a picture it still held back is not sent.
        const int64_t pts = m_frame ? m_frame->pts : 0;
        FreeFfmpeg();
        if (InitFfmpeg(true) != ZEV_S_OK) {
            // Clears what the failed InitFfmpeg left allocated.
            FreeFfmpeg();
            m_opened = false;
            return;
        }
        // InitFfmpeg starts the new frame at 0; restoring the count lets the timestamps run on
        // across the reopening.
        m_frame->pts = pts;
    }
    if (m_theora && m_bitRate != m_theoraBitRate) {
        // libtheora cannot change the target of a running encoder: start a new one.
        th_encode_free(m_theora);
        m_theora = nullptr;
        if (InitTheora() != ZEV_S_OK)
            m_opened = false;
    }
}

void CZEV_VideoEncoder::FreeTheora()
{
    if (m_theora) {
        th_encode_free(m_theora);
        m_theora = nullptr;
    }
}

// The encoder is shut down before it is destroyed, and the null pointer makes a second call do
// nothing.
void CZEV_VideoEncoder::FreeOpenH264()
{
    if (m_openh264) {
        m_openh264->Uninitialize();
        WelsDestroySVCEncoder(m_openh264);
        m_openh264 = nullptr;
    }
}

// The early return spares the process-wide lock when nothing is open. Past it, some members may
// still be null after a failed InitFfmpeg; the FFmpeg free functions accept that and null the
// pointers they are given.
void CZEV_VideoEncoder::FreeFfmpeg()
{
    if (!m_context && !m_frame && !m_packet)
        return;
    CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
    av_packet_free(&m_packet);
    m_pixelFormat = -1;
}

// Returns to the state before Init but keeps the input format and the settings, so Init can open
// again without another SetInputFormat.
void CZEV_VideoEncoder::FreeBackEnds()
{
    FreeTheora();
    FreeOpenH264();
    FreeVpx();
    FreeAom();
    FreeFfmpeg();
    m_picture.reset();
    // The plane pointers lead into m_picture, so they are cleared along with it.
    m_planes[0] = m_planes[1] = m_planes[2] = nullptr;
    m_opened = false;
}

int32_t CZEV_VideoEncoder::Release()
{
    FreeBackEnds();
    // Only Release resets the screen-content choice; a failed Init keeps it. An owner who wants it
    // after Release has to set it again before the next Init.
    m_screenContent = false;
    return ZEV_S_OK;
}
