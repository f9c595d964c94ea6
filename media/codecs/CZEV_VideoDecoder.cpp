/*
 * Decodes one compressed video payload at a time and converts the picture into the caller's
 * planes. SetOutputFormat fixes size and pixel format, Init then builds the back end belonging to
 * m_codecIndex, and Decode hands each payload to that back end under m_lock. Decoded pictures go
 * through m_resize, which converts the pixel format at unchanged size; OpenH264 and FFmpeg
 * pictures of another size are not converted but reported through OtherSize. Release drops the
 * back end but keeps the format, so Init can be called again.
 */
#include "codecs/CZEV_VideoDecoder.h"

#include "core/Configuration.h"
#include "core/Results.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <wels/codec_api.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t Fourcc(const char (&code)[5])
{
    return static_cast<uint32_t>(ZEV_Fourcc(code));
}

// Next multiple of 64, with exact multiples unchanged: 300 becomes 320 and 640 stays 640.
uint64_t RoundUp64(uint64_t value)
{
    return (value + 63) & ~uint64_t{63};
}

// Row bytes of a plane `width` pixels wide at `bits` per pixel.
uint64_t RowBytes(uint64_t width, uint32_t bits)
{
    // Whole-byte depths are padded to 64 bytes: 100 pixels of 24 bits take 300 bytes, so 320.
    if (bits % 8 == 0)
        return RoundUp64(bits / 8 * width);
    // For 12-bit planar formats this is the luma row alone, one byte a pixel; the chroma planes
    // are counted separately by SetOutputFormat.
    if (bits == 12)
        return RoundUp64(width);
    return width * bits / 8;
}

// A value beyond 32 bits becomes UINT32_MAX instead of wrapping to a small size that looks
// plausible.
uint32_t Clamp32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

bool IsFullRange(uint32_t fourcc)
{
    return fourcc == Fourcc("J420") || fourcc == Fourcc("J422");
}

} // namespace

// Frame and packet live as long as the object, across any number of Init and Release calls. A
// failed allocation shows up only in InitFfmpeg, which checks both.
CZEV_VideoDecoder::CZEV_VideoDecoder()
{
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
}

CZEV_VideoDecoder::~CZEV_VideoDecoder()
{
    Release();
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

// Sizes are written before the format is recognised, so they change even when the answer is
// ZEV_E_FAIL. A format that is not recognised leaves kZEV_FourccNone, which makes the next Init
// fail. This only records the format; a back end already built is not touched.
int32_t CZEV_VideoDecoder::SetOutputFormat(const ZEV_BitmapInfoHeader& format)
{
    m_width = format.biWidth;
    m_height = format.biHeight;
    m_bitCount = format.biBitCount;
    const uint64_t width = format.biWidth > 0 ? static_cast<uint64_t>(format.biWidth) : 0;
    // Bitmap heights may be negative to give the row order, so sizes use the magnitude. Widening
    // first keeps the most negative 32-bit height representable.
    const uint64_t height = static_cast<uint64_t>(std::llabs(static_cast<long long>(format.biHeight)));
    const uint64_t rowBytes = RowBytes(width, m_bitCount);
    m_rowBytes = Clamp32(rowBytes);
    m_chromaRowBytes = 0;
    m_lumaPlaneSize = Clamp32(height * rowBytes);
    m_chromaPlaneSize = 0;
    m_imageSize = Clamp32(height * rowBytes);

    const uint32_t fourcc = format.biCompression;
    static constexpr uint32_t kPacked[] = {Fourcc("YUY2"), Fourcc("YUYV"), Fourcc("UYVY"), Fourcc("RGB2"),
                                           Fourcc("BGR2"), Fourcc("RGB3"), Fourcc("RGBA"), Fourcc("BGRA"),
                                           Fourcc("ARGB"), Fourcc("ABGR")};
    for (uint32_t packed : kPacked) {
        if (fourcc == packed) {
            m_outputFourcc = fourcc;
            return ZEV_S_OK;
        }
    }
    if (fourcc == Fourcc("I420") || fourcc == Fourcc("YV12") || fourcc == Fourcc("IYUV")) {
        const uint64_t chromaRowBytes = RowBytes(width / 2, m_bitCount);
        // Each chroma plane has half the rows. For 640x480 at 12 bits, luma is 640 * 480 = 307200,
        // a chroma row 320 and a chroma plane 480 * 320 / 2 = 76800, so the image takes 460800
        // bytes.
        const uint64_t chromaPlane = height * chromaRowBytes / 2;
        m_outputFourcc = fourcc;
        m_chromaRowBytes = Clamp32(chromaRowBytes);
        m_chromaPlaneSize = Clamp32(chromaPlane);
        m_imageSize = Clamp32(height * rowBytes + 2 * chromaPlane);
        return ZEV_S_OK;
    }
    if (fourcc == kZEV_BiRgb) {
        if (m_bitCount == 32)
            m_outputFourcc = Fourcc("RGB3");
        else if (m_bitCount == 24)
            m_outputFourcc = Fourcc("BGR2");
        else if (m_bitCount == 16)
            m_outputFourcc = Fourcc("RGB1");
        else
            m_outputFourcc = kZEV_FourccNone;
        return ZEV_S_OK;
    }
    m_outputFourcc = kZEV_FourccNone;
    return ZEV_E_FAIL;
}

int CZEV_VideoDecoder::OutputHeight() const
{
    return static_cast<int>(std::llabs(static_cast<long long>(m_height)));
}

bool CZEV_VideoDecoder::UsesFfmpeg() const
{
    return ZEV_VideoBackEndOf(m_codecIndex) == ZEV_VideoBackEnd::Ffmpeg;
}

// Needs a successful SetOutputFormat first. A second call while ready changes nothing, so a new
// size or codec takes effect only after Release.
int32_t CZEV_VideoDecoder::Init()
{
    if (m_ready)
        return ZEV_S_OK;
    if (m_outputFourcc == kZEV_FourccNone)
        return ZEV_E_FAIL;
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
    // These back ends deliver I420, so one conversion set-up serves every picture. FFmpeg's pixel
    // format is known only from a decoded frame, so DecodeFfmpeg sets up the conversion itself.
    if (result == ZEV_S_OK && !UsesFfmpeg() &&
        !m_resize.Init(m_width, OutputHeight(), Fourcc("I420"), m_width, OutputHeight(), m_outputFourcc))
        result = ZEV_E_FAIL;
    if (result != ZEV_S_OK) {
        // The set-up routines may leave partial state behind, such as an FFmpeg context that did
        // not open; it is freed here. InitFfmpeg has let go of the codec lock by now, so Release
        // can take it.
        Release();
        return result;
    }
    m_ready = true;
    return ZEV_S_OK;
}

// A throwaway encoder writes the headers, the decoder's parser reads them back, and the decoder is
// allocated from the result. The stream must therefore come from an encoder with the same picture
// size and the same coding tables.
int32_t CZEV_VideoDecoder::InitTheora()
{
    // No header packets travel: build the ones a fresh encoder of this size writes.
    th_info info;
    th_info_init(&info);
    // libtheora accepts only frame dimensions that are non-zero multiples of 16: 640x480 works,
    // while a height of 1080 yields no encoder and ends in ZEV_E_FAIL. The pixel format stays at
    // the 4:2:0 default of th_info_init, matching the I420 source that Init declares.
    info.frame_width = static_cast<uint32_t>(m_width > 0 ? m_width : 0);
    info.frame_height = static_cast<uint32_t>(OutputHeight());
    info.pic_width = info.frame_width;
    info.pic_height = info.frame_height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = m_frameRate;
    info.fps_denominator = 1;
    info.target_bitrate = static_cast<int>(m_bitRate * 1000);
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!encoder)
        return ZEV_E_FAIL;

    th_info parsed;
    th_info_init(&parsed);
    th_comment comment;
    th_comment_init(&comment);
    th_comment parsedComment;
    th_comment_init(&parsedComment);
    th_setup_info* setup = nullptr;
    bool complete = false;
    ogg_packet packet;
    // The packet's bytes belong to the encoder and last only until its next call, so each header
    // is parsed at once and the encoder is freed after the loop.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        // The parser answers 0 at the first packet that is not a header: all are taken by then.
        const int parsedHeader = th_decode_headerin(&parsed, &parsedComment, &setup, &packet);
        if (parsedHeader < 0)
            break;
        // The setup information appears only with the last of the three headers, so a non-null
        // pointer means the set is complete.
        complete = setup != nullptr;
    }
    th_encode_free(encoder);
    th_comment_clear(&comment);
    th_comment_clear(&parsedComment);
    if (complete)
        m_theora = th_decode_alloc(&parsed, setup);
    // The decoder keeps what it needs from the setup data, so this is freed whether or not the
    // allocation worked.
    th_setup_free(setup);
    th_info_clear(&parsed);
    if (!m_theora)
        return ZEV_E_FAIL;
    // Applies a level chosen before the decoder existed; SetPostProcessingLevel can only store it
    // until then.
    int level = m_postProcessingLevel;
    th_decode_ctl(m_theora, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
    return ZEV_S_OK;
}

int32_t CZEV_VideoDecoder::InitOpenH264()
{
    if (WelsCreateDecoder(&m_openh264) != 0 || !m_openh264) {
        m_openh264 = nullptr;
        return ZEV_E_FAIL;
    }
    int traceLevel = WELS_LOG_QUIET;
    m_openh264->SetOption(DECODER_OPTION_TRACE_LEVEL, &traceLevel);
    SDecodingParam parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    // With concealment off, damaged pictures are not patched up from earlier ones.
    parameters.eEcActiveIdc = ERROR_CON_DISABLE;
    parameters.uiTargetDqLayer = 0;
    parameters.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_SVC;
    if (m_openh264->Initialize(&parameters) != cmResultSuccess) {
        // The pointer is cleared after destruction so that the Release which follows in Init does
        // not destroy the decoder again.
        WelsDestroyDecoder(m_openh264);
        m_openh264 = nullptr;
        return ZEV_E_FAIL;
    }
    return ZEV_S_OK;
}

int32_t CZEV_VideoDecoder::InitFfmpeg()
{
    // Guards finding and opening the codec; the matching free in Release takes the same lock.
    CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec =
        avcodec_find_decoder(m_codecIndex == VIDEO_CODEC_JPEG ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
    if (!codec || !m_frame || !m_packet)
        return ZEV_E_FAIL;
    // The failure paths below leave the context in place, and Init frees it through Release.
    m_context = avcodec_alloc_context3(codec);
    if (!m_context)
        return ZEV_E_FAIL;
    m_context->codec_type = AVMEDIA_TYPE_VIDEO;
    m_context->width = m_width;
    m_context->height = OutputHeight();
    // Size and format are only starting values: the stream may replace them, so DecodeFfmpeg
    // checks each frame.
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    if (avcodec_open2(m_context, codec, nullptr) < 0)
        return ZEV_E_FAIL;
    return ZEV_S_OK;
}

// Records the size found and leaves the caller's planes untouched. The caller gets ZEV_S_NOTHING
// together with a set flag, which tells this case from a payload that merely gave no picture.
int32_t CZEV_VideoDecoder::OtherSize(int width, int height, bool* sizeChanged)
{
    m_otherWidth = width;
    m_otherHeight = height;
    if (sizeChanged)
        *sizeChanged = true;
    return ZEV_S_NOTHING;
}

// m_resize must already be set up for the source's pixel format. The picture is converted before
// the call returns, so the decoder may reuse its own buffers afterwards.
void CZEV_VideoDecoder::Deliver(const uint8_t* const source[4], const int sourceStrides[4],
                                uint8_t* const planes[4], const int strides[4], bool* sizeChanged)
{
    if (sizeChanged)
        *sizeChanged = false;
    m_resize.Convert(source, sourceStrides, planes, strides);
}

int32_t CZEV_VideoDecoder::Decode(const uint8_t* payload, uint32_t length, uint8_t* const planes[4],
                                  const int strides[4], bool* sizeChanged)
{
    CZEV_AutoLock lock(m_lock);
    const uint32_t index = m_codecIndex;
    // For these indices a decoder that is not ready is no error at this point: the call goes on to
    // the back end, and DecodeTheora, for one, answers ZEV_S_NOTHING. The other indices fail at
    // once.
    const bool readyOptional = index == VIDEO_CODEC_THEORA || index == VIDEO_CODEC_VP8 ||
                               index == VIDEO_CODEC_VP9 || index == VIDEO_CODEC_VP8_PARTITIONS;
    if (!readyOptional && !m_ready)
        return ZEV_E_FAIL;
    // Only a stride of 0 is refused; a negative one, as used for bottom-up images, passes.
    if (!planes || !planes[0] || !strides || strides[0] == 0)
        return ZEV_E_INVALIDARG;
    // A null payload of length 0 is let through, as the shown back ends return on that length
    // before reading it.
    if (!payload && length != 0)
        return ZEV_E_INVALIDARG;
    switch (ZEV_VideoBackEndOf(index)) {
    case ZEV_VideoBackEnd::Ffmpeg:
        return DecodeFfmpeg(payload, length, planes, strides, sizeChanged);
    case ZEV_VideoBackEnd::Theora:
        return DecodeTheora(payload, length, planes, strides, sizeChanged);
    case ZEV_VideoBackEnd::OpenH264:
        return DecodeOpenH264(payload, length, planes, strides, sizeChanged);
    case ZEV_VideoBackEnd::Vpx:
        return DecodeVpx(payload, length, planes, strides, sizeChanged);
    case ZEV_VideoBackEnd::Aom:
        return DecodeAom(payload, length, planes, strides, sizeChanged);
    case ZEV_VideoBackEnd::None:
        break;
    }
    return ZEV_E_FAIL;
}

int32_t CZEV_VideoDecoder::DecodeTheora(const uint8_t* payload, uint32_t length, uint8_t* const planes[4],
                                        const int strides[4], bool* sizeChanged)
{
    // Too short to hold the marker: nothing to read.
    if (length < 4)
        return ZEV_E_FAIL;
    // A block of header packets: no sender of ours writes one, and a decoder rebuilt from a peer's
    // headers would decode whatever stream that peer chose. It is not taken.
    if (ZEV_ReadMarker(payload) == kZEV_MarkerKeyFrame)
        return ZEV_S_NOTHING;
    if (!m_ready || !m_theora)
        return ZEV_S_NOTHING;
    ogg_packet packet;
    std::memset(&packet, 0, sizeof(packet));
    // The packet starts behind the 4-byte marker, so a payload of 10 bytes carries 6. One of
    // exactly 4 gives an empty packet, which Theora takes as a repeat of the previous picture. The
    // cast is needed because ogg_packet holds a non-const pointer.
    packet.packet = const_cast<unsigned char*>(payload + 4);
    packet.bytes = static_cast<long>(length - 4);
    packet.granulepos = -1;
    ogg_int64_t granule = 0;
    // Only negative results are errors; the positive answer for a repeated frame passes, and the
    // earlier picture is delivered again.
    if (th_decode_packetin(m_theora, &packet, &granule) < 0)
        return ZEV_E_FAIL;
    th_ycbcr_buffer picture;
    if (th_decode_ycbcr_out(m_theora, picture) != 0)
        return ZEV_E_FAIL;
    // No size check is needed here: the headers made in InitTheora fix the picture size.
    const uint8_t* source[4] = {picture[0].data, picture[1].data, picture[2].data, nullptr};
    const int sourceStrides[4] = {picture[0].stride, picture[1].stride, picture[2].stride, 0};
    Deliver(source, sourceStrides, planes, strides, sizeChanged);
    return ZEV_S_OK;
}

int32_t CZEV_VideoDecoder::DecodeOpenH264(const uint8_t* payload, uint32_t length, uint8_t* const planes[4],
                                          const int strides[4], bool* sizeChanged)
{
    if (!m_openh264 || length == 0)
        return ZEV_S_NOTHING;
    unsigned char* data[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info;
    std::memset(&info, 0, sizeof(info));
    m_openh264->DecodeFrameNoDelay(payload, static_cast<int>(length), data, &info);
    // Status 1 means a picture is ready. Payloads that carry only parameter sets, for example, end
    // here without one.
    if (info.iBufferStatus != 1 || !data[0])
        return ZEV_S_NOTHING;
    const SSysMEMBuffer& buffer = info.UsrData.sSystemBuffer;
    if (buffer.iWidth != m_width || buffer.iHeight != OutputHeight())
        return OtherSize(buffer.iWidth, buffer.iHeight, sizeChanged);
    const uint8_t* source[4] = {data[0], data[1], data[2], nullptr};
    // OpenH264 gives a single stride for both chroma planes, so index 1 is used twice.
    const int sourceStrides[4] = {buffer.iStride[0], buffer.iStride[1], buffer.iStride[1], 0};
    Deliver(source, sourceStrides, planes, strides, sizeChanged);
    return ZEV_S_OK;
}

int32_t CZEV_VideoDecoder::DecodeFfmpeg(const uint8_t* payload, uint32_t length, uint8_t* const planes[4],
                                        const int strides[4], bool* sizeChanged)
{
    // An empty packet would start FFmpeg's draining, after which the decoder takes nothing more.
    if (!m_context || length == 0)
        return ZEV_S_NOTHING;
    // FFmpeg's bit readers may read a little past the data: hand them a copy with a zeroed tail.
    const size_t padded = static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE;
    // The buffer only grows, so after the largest payload so far no further allocation is needed.
    if (m_padded.size() < padded)
        m_padded.resize(padded);
    std::memcpy(m_padded.data(), payload, length);
    std::memset(m_padded.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->data = m_padded.data();
    m_packet->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(m_context, m_packet);
    // The packet borrows m_padded for the send only. Clearing it avoids a pointer into storage
    // that a later resize may move.
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0)
        return ZEV_S_NOTHING;
    // One picture at most is taken per payload; a decoder that still needs more input also ends
    // here.
    if (avcodec_receive_frame(m_context, m_frame) < 0)
        return ZEV_S_NOTHING;
    int32_t result = ZEV_S_OK;
    if (m_frame->width != m_width || m_frame->height != OutputHeight()) {
        result = OtherSize(m_frame->width, m_frame->height, sizeChanged);
    } else {
        const uint32_t fourcc = CZEV_ImageResize::PixelFormatToFourcc(m_frame->format);
        m_resize.SetSourceFullRange(IsFullRange(fourcc));
        // Repeated for each frame because the source format may change within a stream: JPEG
        // pictures may arrive as 4:2:0 or 4:2:2, for instance.
        if (!m_resize.Init(m_width, OutputHeight(), fourcc, m_width, OutputHeight(), m_outputFourcc)) {
            result = ZEV_E_FAIL;
        } else {
            const uint8_t* source[4] = {m_frame->data[0], m_frame->data[1], m_frame->data[2],
                                        m_frame->data[3]};
            Deliver(source, m_frame->linesize, planes, strides, sizeChanged);
        }
    }
    // Reached on every outcome after a frame was received, so its buffers go back to the decoder
    // even when nothing was delivered.
    av_frame_unref(m_frame);
    return result;
}

void CZEV_VideoDecoder::SetPostProcessingLevel(int32_t level)
{
    // The lock Decode holds, so the level cannot change in the middle of a picture.
    CZEV_AutoLock lock(m_lock);
    m_postProcessingLevel = level;
    if (m_theora) {
        int value = level;
        th_decode_ctl(m_theora, TH_DECCTL_SET_PPLEVEL, &value, sizeof(value));
    }
}

// Every step tests for its object, so repeated calls and calls after a failed Init are fine.
// m_frame and m_packet stay for the next Init and go only in the destructor.
int32_t CZEV_VideoDecoder::Release()
{
    if (m_openh264) {
        // The decoder is shut down before it is destroyed, the reverse of creating and then
        // initialising it.
        m_openh264->Uninitialize();
        WelsDestroyDecoder(m_openh264);
        m_openh264 = nullptr;
    }
    if (m_theora) {
        th_decode_free(m_theora);
        m_theora = nullptr;
    }
    FreeVpxAom();
    if (m_context) {
        CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
        avcodec_free_context(&m_context);
    }
    m_ready = false;
    return ZEV_S_OK;
}
