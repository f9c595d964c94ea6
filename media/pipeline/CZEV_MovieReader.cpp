/*
 * Reads a movie file through FFmpeg and hands out one decoded picture or one block of sound per
 * call. Open picks the best audio and video streams and succeeds when at least one can be used.
 * ReadFrame then takes packets in file order: pictures are turned upright, scaled and converted to
 * the output format, while sound is resampled to interleaved 16-bit. At the end of the file the
 * video decoder is emptied first. The output picture and audio formats must be set before the
 * first read. Close undoes an opening, even a half-finished one, and Open begins with it.
 */
#include "pipeline/CZEV_MovieReader.h"

#include "core/Configuration.h"
#include "core/Results.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <utility>

namespace {

// Quarter turns clockwise that show the stream's pictures upright, from its display matrix (a
// phone's portrait video is stored on its side with a matrix that turns it).
int QuarterTurns(const AVStream* stream)
{
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
    // From this libavformat version on, the matrix is read from the codec parameters, before that
    // from the stream.
    const AVPacketSideData* data = av_packet_side_data_get(
        stream->codecpar->coded_side_data, stream->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    const uint8_t* matrix = data ? data->data : nullptr;
    const size_t size = data ? data->size : 0;
#else
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
#endif
    // The matrix is nine 32-bit values, 36 bytes. A missing or shorter one counts as upright.
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    // FFmpeg gives the angle counterclockwise, hence the minus sign. For a matrix without a valid
    // rotation it gives NaN, which must not reach lround.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(angle))
        return 0;
    // Rounds to the nearest quarter and folds it into 0 to 3: -90 degrees is -1, which becomes 3.
    return (static_cast<int>(std::lround(angle / 90.0)) % 4 + 4) % 4;
}

// Whether the picture format can be turned plane by plane: 8-bit planar components, the chroma
// reduced alike in both directions (a turn keeps it so).
bool TurnsPlaneByPlane(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d ||
        (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                     AV_PIX_FMT_FLAG_HWACCEL)) != 0 ||
        (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || d->log2_chroma_w != d->log2_chroma_h)
        return false;
    // A step of 1 rules out formats such as NV12, whose two chroma components share a plane.
    for (int c = 0; c < d->nb_components; ++c)
        if (d->comp[c].depth != 8 || d->comp[c].step != 1 || d->comp[c].shift != 0 || d->comp[c].offset != 0)
            return false;
    return true;
}

// One plane of w x h bytes turned clockwise by `turns` quarters into `to` (h x w for odd turns).
void TurnPlane(const uint8_t* from, int fromStride, int w, int h, uint8_t* to, int toStride, int turns)
{
    // Walks over the target and looks up the source of each byte, so every target byte is written
    // once. For one turn of a 3 x 2 plane, target (0, 0) reads column 0 of row 1: the lower left
    // corner moves to the upper left. The two planes must not overlap.
    const int outW = turns % 2 ? h : w;
    const int outH = turns % 2 ? w : h;
    for (int y = 0; y < outH; ++y) {
        uint8_t* row = to + static_cast<ptrdiff_t>(y) * toStride;
        for (int x = 0; x < outW; ++x) {
            int sx = x;
            int sy = y;
            if (turns == 1) {
                sx = y;
                sy = h - 1 - x;
            } else if (turns == 2) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            } else if (turns == 3) {
                sx = w - 1 - y;
                sy = x;
            }
            row[x] = from[static_cast<ptrdiff_t>(sy) * fromStride + sx];
        }
    }
}

constexpr int kSampleFormatS16 = 1; // interleaved signed 16-bit

// Drops the fraction, so 30000/1001 becomes 29. Unset rates and those below 1 give 0, which makes
// OpenVideo try its next source.
int WholeRate(AVRational rate)
{
    return rate.num > 0 && rate.den > 0 ? rate.num / rate.den : 0;
}

bool EndsWithMp3(const std::string& path)
{
    // Only this spelling: a file named ".MP3" is opened with its picture stream.
    static const std::string extension = ".mp3";
    return path.size() >= extension.size() &&
           path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
}

std::string CodecName(const AVStream* stream)
{
    return avcodec_get_name(stream->codecpar->codec_id);
}

} // namespace

CZEV_MovieReader::CZEV_MovieReader(IMovieReaderEvents* listener)
    : m_listener(listener), m_converter(std::make_unique<CZEV_ImageResize>()),
      m_resampler(std::make_unique<CZEV_AudioResample>())
{
}

CZEV_MovieReader::~CZEV_MovieReader()
{
    Close();
}

// Read anew for each picture, so a change applies from the next one on, and the caller's buffer
// has to match it.
void CZEV_MovieReader::SetOutputPicture(uint32_t width, uint32_t height, uint32_t fourcc)
{
    m_outWidth = width;
    m_outHeight = height;
    m_outFourcc = fourcc;
}

// With 0 channels DecodeAudio has nothing to convert to and returns ZEV_E_FAIL.
void CZEV_MovieReader::SetOutputAudio(uint32_t channels, uint32_t sampleRate)
{
    m_outChannels = channels;
    m_outRate = sampleRate;
}

int CZEV_MovieReader::Open(const std::string& path)
{
    // Close takes m_codecLock itself, so it runs before the lock is taken here.
    Close();
    CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
    m_errorText.clear();
    const int opened = avformat_open_input(&m_format, path.c_str(), nullptr, nullptr);
    if (opened < 0) {
        m_errorText = "Failed opening input file : " + path + ", error : " + std::to_string(opened);
        return -1;
    }
    m_packet = av_packet_alloc();
    if (!m_packet)
        return -1;
    // Only a warning, since the container header may already describe the streams well enough.
    if (avformat_find_stream_info(m_format, nullptr) < 0)
        av_log(nullptr, AV_LOG_WARNING, "Failed to find stream info\n");

    // One missing stream is no failure. What OpenAudio or OpenVideo had already allocated stays in
    // the members until Close, and the flag keeps ReadFrame from using it.
    if (OpenAudio() < 0)
        m_noAudio = true;
    // The video stream of an MP3 file is usually its cover picture.
    if (EndsWithMp3(path))
        m_noVideo = true;
    else if (OpenVideo() < 0)
        m_noVideo = true;

    if (!m_noAudio || !m_noVideo) {
        // FFmpeg counts the duration in microseconds; 12345678 becomes 12345 ms, and an unknown
        // one becomes 0.
        m_durationMs = m_format->duration == AV_NOPTS_VALUE ? 0 : m_format->duration / 1000;
        m_path = path;
        return 0;
    }
    // The text of the last stream that failed, and why nothing is left.
    m_errorText += " : Failed to initialize audio and video.";
    return -1;
}

// Returns the stream index, or a negative value on failure. `context` refers to a member of the
// reader, so a context allocated before a later step fails is not lost: Close frees it.
int CZEV_MovieReader::OpenStream(int mediaType, AVCodecContext*& context)
{
    const int index = av_find_best_stream(m_format, static_cast<AVMediaType>(mediaType), -1, -1, nullptr, 0);
    if (index < 0) {
        if (index == AVERROR_STREAM_NOT_FOUND)
            m_errorText = "Failed to initialize media stream. Stream not found.";
        else if (index == AVERROR_DECODER_NOT_FOUND)
            m_errorText = "Failed to initialize media stream. Decoder not found.";
        else
            m_errorText = "Failed to initialize media stream.";
        return index;
    }
    AVStream* stream = m_format->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        m_errorText = "Failed to find codec or not supported : " + CodecName(stream);
        return -1;
    }
    context = avcodec_alloc_context3(decoder);
    if (!context)
        return -1;
    // Must come before avcodec_open2, as many decoders need the stream's size, format and extra
    // data when they open.
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0)
        return -1;
    const int opened = avcodec_open2(context, decoder, nullptr);
    if (opened < 0) {
        m_errorText = "Failed to open codec or not supported : " + CodecName(stream);
        return opened;
    }
    return index;
}

int CZEV_MovieReader::OpenAudio()
{
    const int index = OpenStream(AVMEDIA_TYPE_AUDIO, m_audioContext);
    if (index < 0)
        return index;
    m_audioStream = index;
    m_inSampleFormat = m_audioContext->sample_fmt;
    m_inSampleRate = m_audioContext->sample_rate;
    m_inChannels = m_audioContext->ch_layout.nb_channels;
    m_inFrameSize = m_audioContext->frame_size;
    m_audioFrame = av_frame_alloc();
    if (!m_audioFrame) {
        m_errorText = "Failed to alloc audioFrame.";
        return -1;
    }
    return 0;
}

int CZEV_MovieReader::OpenVideo()
{
    const int index = OpenStream(AVMEDIA_TYPE_VIDEO, m_videoContext);
    if (index < 0)
        return index;
    const AVStream* stream = m_format->streams[index];
    m_videoStream = index;
    m_videoWidth = static_cast<uint32_t>(m_videoContext->width);
    m_videoHeight = static_cast<uint32_t>(m_videoContext->height);
    // Three sources are tried until one gives a whole rate of at least 1. DeliverPicture needs it
    // to time pictures that carry no timestamp.
    m_frameRate = WholeRate(stream->r_frame_rate);
    if (m_frameRate == 0)
        m_frameRate = WholeRate(stream->avg_frame_rate);
    // A time base is the inverse of a rate, so its parts are swapped: 1/25 gives 25.
    if (m_frameRate == 0)
        m_frameRate = WholeRate(AVRational{m_videoContext->time_base.den, m_videoContext->time_base.num});
    m_quarterTurns = QuarterTurns(stream);
    // The reported size is that of the upright picture: 1920 x 1080 stored on its side is
    // announced as 1080 x 1920.
    if (m_quarterTurns % 2)
        std::swap(m_videoWidth, m_videoHeight);
    m_videoFourcc = CZEV_ImageResize::PixelFormatToFourcc(m_videoContext->pix_fmt);
    // The decoder could open this stream, but the converter has no code for its format, so Open
    // goes on without video.
    if (m_videoFourcc == static_cast<uint32_t>(ZEV_Fourcc("NONE"))) {
        m_errorText = "Input video format not supported.";
        return -1;
    }
    m_videoFrame = av_frame_alloc();
    if (!m_videoFrame) {
        m_errorText = "Failed to alloc video frame.";
        return -1;
    }
    return 0;
}

void CZEV_MovieReader::Close()
{
    // Samples still held from the old position would be sent at the start of the next opening.
    // (The resampler takes the codec lock itself.)
    m_resampler->Release();
    CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
    m_noVideo = false;
    m_noAudio = false;
    // These FFmpeg calls accept null and reset the pointer they are given, so Close can run twice
    // or after a failed Open. sws_freeContext does not reset it, which is why m_toPlanar is
    // cleared by hand.
    avcodec_free_context(&m_videoContext);
    avcodec_free_context(&m_audioContext);
    avformat_close_input(&m_format);
    av_frame_free(&m_videoFrame);
    av_frame_free(&m_turned);
    av_frame_free(&m_planar);
    sws_freeContext(m_toPlanar);
    m_toPlanar = nullptr;
    m_quarterTurns = 0;
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    m_videoStream = -1;
    m_audioStream = -1;
    // Left set, these two flags would swallow the last pictures of the next file.
    m_videoDraining = false;
    m_videoDrained = false;
    m_durationMs = 0;
    m_path.clear();
    m_audioTime = 0.0;
    m_audioBlockMs = 0.0;
    m_pictureTime = 0;
}

// Returns 1 with a picture or sound in the buffer, 0 when an audio packet gave no output yet, and
// kZEV_MovieEndOfFile at the end. `length` is the buffer's size on entry; sound replaces it with
// the bytes written, while a picture leaves it alone, so the caller must set it again before each
// call.
int32_t CZEV_MovieReader::ReadFrame(uint8_t* buffer, uint32_t& length, int64_t& timeMs, bool& isPicture)
{
    if (!m_format || !m_packet || !buffer)
        return ZEV_E_FAIL;
    for (;;) {
        const int read = av_read_frame(m_format, m_packet);
        if (read == AVERROR_EOF)
            return DrainVideo(buffer, length, timeMs, isPicture);
        if (read < 0) {
            m_errorText = "Failed reading input file, error : " + std::to_string(read);
            return read;
        }
        if (!m_noVideo && m_packet->stream_index == m_videoStream) {
            const int sent = avcodec_send_packet(m_videoContext, m_packet);
            // The decoder holds its own reference to the data, so the packet can be released
            // before the result is checked.
            av_packet_unref(m_packet);
            if (sent < 0) {
                m_errorText = "Failed to decode video packet, error : " + std::to_string(sent);
                return ZEV_E_FAIL;
            }
            const int received = avcodec_receive_frame(m_videoContext, m_videoFrame);
            if (received == AVERROR(EAGAIN))
                continue; // the decoder wants more input
            if (received < 0) {
                m_errorText = "Failed to decode video packet, error : " + std::to_string(received);
                return ZEV_E_FAIL;
            }
            isPicture = true;
            return DeliverPicture(buffer, length, timeMs);
        }
        // DecodeAudio releases the packet itself, on all its paths.
        if (!m_noAudio && m_packet->stream_index == m_audioStream) {
            isPicture = false;
            return DecodeAudio(buffer, length, timeMs);
        }
        // Packets of other streams, or of one that could not be opened, are skipped; without the
        // release their data would leak.
        av_packet_unref(m_packet);
    }
}

int32_t CZEV_MovieReader::DrainVideo(uint8_t* buffer, uint32_t length, int64_t& timeMs, bool& isPicture)
{
    // A decoder that reorders pictures still holds the last ones when the file ends; they are
    // delivered before the end is answered.
    if (m_noVideo || !m_videoContext || m_videoDrained)
        return kZEV_MovieEndOfFile;
    if (!m_videoDraining) {
        // A null packet tells the decoder that no more input follows. It is sent once, and each
        // later call then fetches one more of the pictures still held.
        avcodec_send_packet(m_videoContext, nullptr);
        m_videoDraining = true;
    }
    if (avcodec_receive_frame(m_videoContext, m_videoFrame) < 0) {
        // Remembered so that further calls answer the end at once.
        m_videoDrained = true;
        return kZEV_MovieEndOfFile;
    }
    isPicture = true;
    return DeliverPicture(buffer, length, timeMs);
}

int32_t CZEV_MovieReader::DeliverPicture(uint8_t* buffer, uint32_t length, int64_t& timeMs)
{
    // Releases the decoder's frame on every way out. It keeps hold of m_videoFrame because `frame`
    // may be switched to the turned copy, which stays for reuse.
    struct FrameRelease
    {
        AVFrame* frame;
        ~FrameRelease() { av_frame_unref(frame); }
    } release{m_videoFrame};
    const AVFrame* frame = m_videoFrame;
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
                     frame->format == AV_PIX_FMT_YUVJ422P;
    // Turned upright before it is scaled.
    if (m_quarterTurns != 0) {
        frame = Upright(frame, fullRange);
        if (!frame)
            return ZEV_E_FAIL;
    }
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const uint32_t fourcc = CZEV_ImageResize::PixelFormatToFourcc(format);
    // Full-range pictures (JPEG covers) are read as such from the first picture on.
    if (!m_converter->IsReady())
        m_converter->SetSourceFullRange(fullRange);
    // Called for each picture, because the size or format can change within a stream.
    if (!m_converter->Init(frame->width, frame->height, fourcc, static_cast<int>(m_outWidth),
                           static_cast<int>(m_outHeight), m_outFourcc))
        return ZEV_E_FAIL;

    const AVRational base = m_format->streams[m_videoStream]->time_base;
    // A timestamp of 90000 with a time base of 1/90000 gives 1000 ms. Without one, the time moves
    // on by one picture, 40 ms at 25 per second; an unknown rate counts as 1.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        m_pictureTime =
            static_cast<int64_t>(static_cast<double>(frame->best_effort_timestamp) * av_q2d(base) * 1000.0);
    else
        m_pictureTime += 1000 / (m_frameRate == 0 ? 1 : m_frameRate);

    const uint64_t w = m_outWidth;
    const uint64_t h = m_outHeight;
    uint8_t* planes[4] = {buffer, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    uint64_t needed = 0;
    const auto code = static_cast<int32_t>(m_outFourcc);
    if (code == ZEV_Fourcc("I420")) {
        // For 640 x 480 the U plane starts at 307200, the V plane at 384000, and 460800 bytes are
        // needed. With an odd width the rows are one byte longer than the stride, hence the extra
        // byte after the last one. The 64-bit products keep large sizes from wrapping.
        planes[1] = buffer + w * h;
        planes[2] = buffer + w * h * 5 / 4;
        strides[0] = static_cast<int>(w);
        strides[1] = strides[2] = static_cast<int>(w / 2);
        // The scaler writes (h + 1) / 2 chroma rows of (w + 1) / 2 bytes.
        needed = w * h * 5 / 4 + (w / 2) * ((h + 1) / 2) + (w & 1);
    } else if (code == ZEV_Fourcc("YUY2") || code == ZEV_Fourcc("YUYV") || code == ZEV_Fourcc("UYVY")) {
        strides[0] = static_cast<int>(2 * w);
        needed = 2 * w * h;
    } else if (code == ZEV_Fourcc("RGB2") || code == ZEV_Fourcc("BGR2")) {
        strides[0] = static_cast<int>(3 * w);
        needed = 3 * w * h;
    } else {
        m_errorText = "Output video format not supported.";
        return -1;
    }
    // A buffer smaller than the picture is never written past.
    if (needed > length)
        return ZEV_E_FAIL;
    m_converter->Convert(frame->data, frame->linesize, planes, strides);
    timeMs = m_pictureTime;
    return 1;
}

// Returns a frame that belongs to the reader and is valid until the next picture, or null on
// failure. Both work frames are kept and are made anew only when size or format changes.
const AVFrame* CZEV_MovieReader::Upright(const AVFrame* frame, bool& fullRange)
{
    if (!TurnsPlaneByPlane(static_cast<AVPixelFormat>(frame->format))) {
        // Another kind of picture (RGB, more than 8 bits, 4:2:2) goes to 8-bit 4:2:0 first.
        const AVPixelFormat planar = fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        // Only the format changes here, not the size. The call reuses the old context when it fits
        // and otherwise frees it, so its result has to replace the member.
        m_toPlanar = sws_getCachedContext(m_toPlanar, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), frame->width,
                                          frame->height, planar, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_toPlanar)
            return nullptr;
        if (!m_planar || m_planar->width != frame->width || m_planar->height != frame->height ||
            m_planar->format != planar) {
            av_frame_free(&m_planar);
            m_planar = av_frame_alloc();
            if (!m_planar)
                return nullptr;
            m_planar->format = planar;
            m_planar->width = frame->width;
            m_planar->height = frame->height;
            if (av_frame_get_buffer(m_planar, 32) < 0)
                return nullptr;
        }
        sws_scale(m_toPlanar, frame->data, frame->linesize, 0, frame->height, m_planar->data,
                  m_planar->linesize);
        frame = m_planar;
    }
    const int turns = m_quarterTurns;
    // An odd number of quarters swaps the sides.
    const int width = turns % 2 ? frame->height : frame->width;
    const int height = turns % 2 ? frame->width : frame->height;
    if (!m_turned || m_turned->width != width || m_turned->height != height ||
        m_turned->format != frame->format) {
        av_frame_free(&m_turned);
        m_turned = av_frame_alloc();
        if (!m_turned)
            return nullptr;
        m_turned->format = frame->format;
        m_turned->width = width;
        m_turned->height = height;
        if (av_frame_get_buffer(m_turned, 32) < 0)
            return nullptr;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        // Chroma sizes are rounded up: a width of 5 at half resolution has 3 chroma columns, and
        // rounding down would lose the last one. A fourth plane, alpha, has the full size.
        const int w = chroma ? AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w) : frame->width;
        const int h = chroma ? AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h) : frame->height;
        TurnPlane(frame->data[plane], frame->linesize[plane], w, h, m_turned->data[plane],
                  m_turned->linesize[plane], turns);
    }
    fullRange = fullRange || frame->format == AV_PIX_FMT_YUVJ420P;
    return m_turned;
}

// Decodes one packet and gathers all the sound it yields in the buffer. `length` is the capacity
// on entry and the bytes written on success.
int32_t CZEV_MovieReader::DecodeAudio(uint8_t* buffer, uint32_t& length, int64_t& timeMs)
{
    struct PacketRelease
    {
        AVPacket* packet;
        ~PacketRelease() { av_packet_unref(packet); }
    } release{m_packet};
    const uint32_t capacity = length;
    const uint32_t frameBytes = m_outChannels * 2;
    uint64_t gathered = 0;
    int64_t stamp = AV_NOPTS_VALUE;
    bool pending = true;
    while (pending) {
        // A full decoder takes the packet again once its frames are out; a refused packet is only
        // this packet lost.
        const int sent = avcodec_send_packet(m_audioContext, m_packet);
        // Another round is needed only when the decoder refused the packet for being full; the
        // inner loop empties it first.
        pending = sent == AVERROR(EAGAIN);
        bool received = false;
        while (avcodec_receive_frame(m_audioContext, m_audioFrame) >= 0) {
            received = true;
            AVFrame* frame = m_audioFrame;
            stamp = frame->best_effort_timestamp;
            const int prepared = frameBytes == 0
                                     ? 0
                                     : m_resampler->Init(frame->ch_layout.nb_channels, frame->sample_rate,
                                                         frame->format, static_cast<int>(m_outChannels),
                                                         static_cast<int>(m_outRate), kSampleFormatS16);
            // An estimate rounded upwards: 1024 samples from 44100 to 48000 are 1114.56, plus 0.5,
            // rounded up to 1116. With a block above the true count, the resampler can hold less
            // than a block for a while.
            const uint64_t block =
                frame->sample_rate > 0
                    ? static_cast<uint64_t>(std::ceil(
                          static_cast<double>(frame->nb_samples) * m_outRate / frame->sample_rate + 0.5))
                    : 0;
            const uint64_t blockBytes = block * frameBytes;
            // Room is checked before converting, so a buffer that is too small also ends here,
            // with the same error text.
            if (!prepared || gathered + blockBytes > capacity) {
                av_frame_unref(frame);
                m_errorText = "Cannot create sample rate converter for audio conversion.";
                return ZEV_E_FAIL;
            }
            m_resampler->Convert(frame->extended_data, frame->nb_samples);
            av_frame_unref(frame);
            // Only whole blocks are taken out; the rest stays in the resampler for a later packet.
            // A block of 0 bytes would keep this loop running forever.
            while (blockBytes > 0 && m_resampler->GetHeldBytes() >= blockBytes &&
                   gathered + blockBytes <= capacity) {
                if (m_resampler->Read(buffer + gathered, static_cast<uint32_t>(capacity - gathered),
                                      static_cast<int>(block)) <= 0)
                    break;
                gathered += blockBytes;
            }
        }
        if (!received)
            break; // nothing came out, so sending again would be refused again
    }
    // Not an error: the decoder or the resampler may still be collecting. `length` and `timeMs`
    // are unchanged then.
    if (gathered == 0)
        return 0;
    // 1116 samples at 48000 last 23.25 ms. frameBytes can't be 0 here, because nothing is gathered
    // without output channels.
    m_audioBlockMs = static_cast<double>(gathered / frameBytes) / (m_outRate / 1000.0);
    // `stamp` comes from the last frame decoded. When it is missing, the clock moves on by the
    // length of this block; it is kept as a double so that lost fractions do not add up.
    if (stamp != AV_NOPTS_VALUE)
        m_audioTime =
            static_cast<double>(stamp) * av_q2d(m_format->streams[m_audioStream]->time_base) * 1000.0;
    else
        m_audioTime += m_audioBlockMs;
    length = static_cast<uint32_t>(gathered);
    timeMs = static_cast<int64_t>(m_audioTime);
    return 1;
}
