/*
 * Encodes audio and video with libavcodec and muxes both into one container through libavformat.
 * The calls build on each other: OpenForFile or OpenForFormat makes the context, AddAudioStream
 * and AddVideoStream configure encoders on it, OpenAudio and OpenVideo open them, Begin writes the
 * header, the Write functions feed pictures and sound, and Close drains and finishes the file.
 * Each OutputStream carries its encoder, reusable packet and running timestamp from step to step.
 * Sound passes through the resampler first, which collects it until a whole encoder frame is
 * there; pictures go straight in. Both then leave through DrainEncoder.
 */
#include "sessiontool/OutputStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Takes every packet the encoder has ready and writes it interleaved: 1 when the encoder wants
// more input, 0 when it has ended, negative on a failure (the text set when writing failed).
int DrainEncoder(AVFormatContext* context, OutputStream& out, const char* writeError, std::string& error)
{
    // One frame sent in can yield no packet, because the encoder holds it back, or several at
    // once. Looping until EAGAIN empties the encoder, so that it accepts the next
    // avcodec_send_frame.
    for (;;) {
        const int received = avcodec_receive_packet(out.encoder, out.packet);
        if (received == AVERROR(EAGAIN))
            return 1;
        if (received == AVERROR_EOF)
            return 0;
        // An encoder failure returns FFmpeg's own code and leaves the error text as it was; the
        // caller has to supply one.
        if (received < 0)
            return received;
        // A picture lasts one tick of the encoder's clock; without it the container gives the
        // last picture no time and players leave it out.
        if (out.packet->duration == 0 && out.encoder->codec_type == AVMEDIA_TYPE_VIDEO)
            out.packet->duration = 1;
        // avformat_write_header may replace the stream's time base with one the container prefers,
        // so the encoder's ticks have to be converted. With an encoder at 1/25 and a stream at
        // 1/90000, pts 3 becomes 10800.
        av_packet_rescale_ts(out.packet, out.encoder->time_base, out.stream->time_base);
        // The encoder knows nothing of streams; the muxer tells video from audio by this index
        // alone.
        out.packet->stream_index = out.stream->index;
        // The muxer takes the packet's reference and leaves it blank.
        if (av_interleaved_write_frame(context, out.packet) < 0) {
            error = writeError;
            return kZEV_WriteFailed;
        }
    }
}

// Packet, encoder and stream of a new output stream.
bool AddStream(OutputStream& out, AVFormatContext* context, int codecId, const char* contextError,
               std::string& error, const AVCodec*& codec)
{
    // Each object is stored in the stream as soon as it exists, so after an early return
    // CloseStream can still free what was made.
    out.packet = av_packet_alloc();
    if (!out.packet) {
        error = "packet alloc error\n";
        return false;
    }
    codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
    if (!codec) {
        error = "codec not found\n";
        return false;
    }
    out.stream = avformat_new_stream(context, nullptr);
    if (!out.stream) {
        error = "Could not alloc stream\n";
        return false;
    }
    // avformat_new_stream has already counted the new stream: the first gets id 0, the second id
    // 1.
    out.stream->id = static_cast<int>(context->nb_streams) - 1;
    out.encoder = avcodec_alloc_context3(codec);
    if (!out.encoder) {
        error = contextError;
        return false;
    }
    // Such containers keep the codec's setup data once in their header instead of in the stream.
    // The flag only works if it is set before avcodec_open2, which is why it is here and not in
    // the Open functions.
    if (context->oformat->flags & AVFMT_GLOBALHEADER)
        out.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

} // namespace

// Samples per encoder frame, counted at the encoder's rate; 0 before OpenAudio has made the frame
// and again after CloseStream.
int OutputStream::FrameSize() const
{
    return frame ? frame->nb_samples : 0;
}

// Known as soon as AddAudioStream has chosen it, before the encoder is opened.
int OutputStream::SampleRate() const
{
    return encoder ? encoder->sample_rate : 0;
}

bool AddAudioStream(OutputStream& out, AVFormatContext* context, int codecId, int64_t bitRate, int inputRate,
                    std::string& error)
{
    const AVCodec* codec = nullptr;
    if (!AddStream(out, context, codecId, "Could not alloc audio codec context\n", error, codec))
        return false;
    AVCodecContext* encoder = out.encoder;
    encoder->sample_fmt = AV_SAMPLE_FMT_S16P;
    // Planar 16-bit is taken wherever the encoder lists it, otherwise the encoder's first format.
    // A list of FLTP and S16P gives S16P, a list of FLTP alone gives FLTP, and the resampler is
    // then set to produce float.
    if (codec->sample_fmts) {
        encoder->sample_fmt = codec->sample_fmts[0];
        for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
            if (*format == AV_SAMPLE_FMT_S16P)
                encoder->sample_fmt = AV_SAMPLE_FMT_S16P;
    }
    encoder->sample_rate = 48000;
    // The input's rate is kept if the encoder lists it, which spares a rate conversion; otherwise
    // the first listed rate is used. For a list of 44100, 48000, 32000, input at 32000 stays there
    // and input at 16000 goes to 44100. The 48000 above stands only when the encoder gives no
    // list.
    if (codec->supported_samplerates) {
        encoder->sample_rate = codec->supported_samplerates[0];
        for (const int* rate = codec->supported_samplerates; *rate; ++rate)
            if (*rate == inputRate)
                encoder->sample_rate = inputRate;
    }
    av_channel_layout_default(&encoder->ch_layout, 1);
    // A lower request is raised: 32000 becomes 64000.
    encoder->bit_rate = std::max<int64_t>(bitRate, 64000);
    // One tick is one sample, so WriteAudioFrame can advance the timestamp by the frame's sample
    // count.
    encoder->time_base = AVRational{1, encoder->sample_rate};
    out.stream->time_base = encoder->time_base;

    if (!out.resampler)
        out.resampler = std::make_unique<CZEV_AudioResample>();
    // Mono: the planar and the packed form of a format lay the samples out alike, and the
    // resampler writes packed ones.
    if (!out.resampler->Init(1, inputRate, AV_SAMPLE_FMT_S16, encoder->ch_layout.nb_channels,
                             encoder->sample_rate, av_get_packed_sample_fmt(encoder->sample_fmt))) {
        error = "Error opening audio resampling context\n";
        return false;
    }
    // Output samples per input sample: 16000 in and 48000 out gives 3.
    out.rateRatio = static_cast<float>(encoder->sample_rate) / static_cast<float>(inputRate);
    return true;
}

bool OpenAudio(OutputStream& out, int inputRate, int samplesPerPacket)
{
    AVCodecContext* encoder = out.encoder;
    if (!encoder || inputRate <= 0 || avcodec_open2(encoder, encoder->codec, nullptr) < 0)
        return false;
    // The encoder sets frame_size while opening, so it can't be read earlier. Encoders that accept
    // frames of any length leave it 0, and a size has to be chosen: for MP3 48000 / 1000 * 36 =
    // 1728, for others the caller's packet size.
    int frameSize = encoder->frame_size;
    if (frameSize <= 0)
        frameSize =
            encoder->codec_id == AV_CODEC_ID_MP3 ? encoder->sample_rate / 1000 * 36 : samplesPerPacket;
    if (frameSize <= 0)
        return false;

    out.frame = av_frame_alloc();
    out.spareFrame = av_frame_alloc();
    if (!out.frame || !out.spareFrame)
        return false;
    out.frame->format = encoder->sample_fmt;
    out.frame->sample_rate = encoder->sample_rate;
    out.frame->nb_samples = frameSize;
    // av_frame_get_buffer works out the allocation from format, sample count and channel layout,
    // so all three must be set first.
    if (av_channel_layout_copy(&out.frame->ch_layout, &encoder->ch_layout) < 0 ||
        av_frame_get_buffer(out.frame, 0) < 0)
        return false;
    // Holds as many samples as the encoder's frame, but at the input's rate and in 16-bit mono.
    out.spareFrame->format = AV_SAMPLE_FMT_S16P;
    out.spareFrame->sample_rate = inputRate;
    out.spareFrame->nb_samples = frameSize;
    av_channel_layout_default(&out.spareFrame->ch_layout, 1);
    if (av_frame_get_buffer(out.spareFrame, 0) < 0)
        return false;
    out.frameDuration = static_cast<int32_t>(std::lround(frameSize * 1000.0 / inputRate));
    // Has to follow avcodec_open2, which fills in the setup data, and precede Begin, since the
    // container header is written from codecpar.
    return avcodec_parameters_from_context(out.stream->codecpar, encoder) >= 0;
}

int32_t WriteAudioFrame(AVFormatContext* context, OutputStream& out, AVFrame* input, std::string& error)
{
    if (!out.encoder || !out.frame || !out.resampler) {
        error = "encoding audio error\n";
        return kZEV_WriteFailed;
    }
    // A null input adds nothing and just encodes the whole frames already held; it does not flush
    // the encoder.
    if (input && !out.resampler->Convert(input->extended_data, input->nb_samples)) {
        error = "encoding audio error\n";
        return kZEV_WriteFailed;
    }
    const int frameSize = out.frame->nb_samples;
    const uint32_t frameBytes = static_cast<uint32_t>(frameSize) * out.resampler->GetOutputFrameBytes();
    // Input packets and encoder frames rarely match in size, so the rest waits in the resampler
    // for the next call. With 2304-byte frames and 5000 bytes held, two frames go out and 392
    // bytes stay. A frame size of 0 would satisfy the comparison forever, hence the first test.
    while (frameBytes != 0 && out.resampler->GetHeldBytes() >= frameBytes) {
        // The encoder may still hold a reference to the samples of the previous frame; writing
        // into a shared buffer would change sound not yet encoded.
        if (av_frame_make_writable(out.frame) < 0) {
            error = "Error writting file.";
            return kZEV_WriteFailed;
        }
        if (out.resampler->Read(out.frame->data[0], frameBytes, frameSize) != frameSize) {
            error = "Too few samples returned from audio resampler\n";
            return kZEV_WriteFailed;
        }
        // Counted in samples: frames of 1152 get 0, 1152, 2304.
        out.frame->pts = out.nextPts;
        out.nextPts += frameSize;
        if (avcodec_send_frame(out.encoder, out.frame) < 0) {
            error = "encoding audio error\n";
            return kZEV_WriteFailed;
        }
        if (DrainEncoder(context, out, "encoding audio error\n", error) < 0) {
            error = "encoding audio error\n";
            return kZEV_WriteFailed;
        }
    }
    return 0;
}

bool AddVideoStream(OutputStream& out, AVFormatContext* context, int codecId, int width, int height,
                    int frameRate, int64_t bitRate, std::string& error)
{
    const AVCodec* codec = nullptr;
    if (!AddStream(out, context, codecId, "Could not alloc video codec context\n", error, codec))
        return false;
    AVCodecContext* encoder = out.encoder;
    encoder->bit_rate = bitRate;
    encoder->width = width;
    encoder->height = height;
    // A rate of 0 or less becomes 1, which keeps the time base and the division below valid.
    const int rate = std::max(frameRate, 1);
    out.stream->time_base = AVRational{1, rate};
    encoder->time_base = out.stream->time_base;
    encoder->framerate = AVRational{rate, 1};
    // Whole milliseconds, rounded down: 30 frames/s gives 33.
    out.frameDuration = 1000 / rate;
    // At most one second of pictures between key frames.
    encoder->gop_size = rate;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // B-frames make the encoder hold pictures back and deliver packets out of display order, so a
    // written picture may come out only on a later call or when Close drains.
    if (encoder->codec_id == AV_CODEC_ID_MPEG2VIDEO)
        encoder->max_b_frames = 2;
    if (encoder->codec_id == AV_CODEC_ID_MPEG1VIDEO)
        encoder->mb_decision = 2;
    return true;
}

bool OpenVideo(OutputStream& out)
{
    AVCodecContext* encoder = out.encoder;
    if (!encoder || avcodec_open2(encoder, encoder->codec, nullptr) < 0)
        return false;
    // Allocated after opening, with the encoder's own format and size.
    out.frame = AllocPicture(encoder->pix_fmt, encoder->width, encoder->height);
    if (!out.frame)
        return false;
    return avcodec_parameters_from_context(out.stream->codecpar, encoder) >= 0;
}

// Returns DrainEncoder's result: 1 while the encoder takes more pictures, 0 once it has ended,
// negative on failure. A null frame starts the final drain, after which the encoder accepts no
// more pictures.
int32_t WriteVideoFrame(AVFormatContext* context, OutputStream& out, AVFrame* frame, std::string& error)
{
    if (!out.encoder) {
        error = "Error submitting a frame for encoding\n";
        return kZEV_WriteFailed;
    }
    // Overwrites whatever pts the caller set. Pictures are numbered 0, 1, 2 in ticks of 1/rate, so
    // their spacing in the file is even, whatever the time between calls.
    if (frame)
        frame->pts = out.nextPts++;
    if (avcodec_send_frame(out.encoder, frame) < 0) {
        error = "Error submitting a frame for encoding\n";
        return kZEV_WriteFailed;
    }
    const int drained = DrainEncoder(context, out, "Error while writing video frame\n", error);
    if (drained < 0)
        return drained == kZEV_WriteFailed ? kZEV_WriteFailed : static_cast<int32_t>(drained);
    return drained;
}

// The caller owns the picture and releases it with av_frame_free. Only YUV420P is filled, with
// black; for other formats the pixel contents are unspecified.
AVFrame* AllocPicture(int pixelFormat, int width, int height)
{
    AVFrame* picture = av_frame_alloc();
    if (!picture)
        return nullptr;
    picture->format = pixelFormat;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 32) < 0 || av_frame_make_writable(picture) < 0) {
        av_frame_free(&picture);
        return nullptr;
    }
    if (pixelFormat == AV_PIX_FMT_YUV420P) {
        // Filled row by row because linesize can be larger than the width through alignment.
        for (int y = 0; y < height; ++y)
            std::memset(picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0], 16,
                        static_cast<size_t>(width));
        // The colour planes have half the size, rounded up so that odd sizes keep their last row
        // and column: a height of 5 has 3 chroma rows. The value 128 means no colour.
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < (height + 1) / 2; ++y)
                std::memset(picture->data[plane] + static_cast<ptrdiff_t>(y) * picture->linesize[plane], 128,
                            static_cast<size_t>((width + 1) / 2));
    }
    return picture;
}

// The FFmpeg free functions set the pointers to null, so this also works on a half-built stream
// and when called twice.
void CloseStream(OutputStream& out)
{
    avcodec_free_context(&out.encoder);
    av_frame_free(&out.frame);
    av_frame_free(&out.spareFrame);
    av_packet_free(&out.packet);
    out.resampler.reset();
    // Only forgotten here: the stream belongs to the format context and goes with it.
    out.stream = nullptr;
}

ZEV_MediaFileOutput::~ZEV_MediaFileOutput()
{
    Close();
}

bool ZEV_MediaFileOutput::Allocate(const void* format, std::string& error)
{
    if (!format) {
        error = "Could not find suitable output format\n";
        return false;
    }
    if (avformat_alloc_output_context2(&context, static_cast<const AVOutputFormat*>(format), nullptr,
                                       nullptr) < 0 ||
        !context) {
        error = "Allocating the output media context.";
        return false;
    }
    return true;
}

bool ZEV_MediaFileOutput::OpenForFile(const std::string& destination, std::string& error)
{
    // Applies to the whole process, not just to this output.
    av_log_set_level(AV_LOG_QUIET);
    char name[1024] = {};
    // This copy only serves to guess the format; Begin opens the destination it is given. A name
    // over 1023 bytes is cut and may lose its extension, which leads to the fallback below.
    std::strncpy(name, destination.c_str(), sizeof name - 1);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const AVOutputFormat* format = av_guess_format(nullptr, name, nullptr);
    // An unknown name gets the MPEG program stream (see DefaultVideoCodec for its video).
    if (!format)
        format = av_guess_format("mpeg", nullptr, nullptr);
    return Allocate(format, error);
}

bool ZEV_MediaFileOutput::OpenForFormat(const std::string& name, std::string& error)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVOutputFormat* format = name.empty() ? nullptr : av_guess_format(name.c_str(), nullptr, nullptr);
    // av_guess_format also matches a name by its extension or MIME type; only the short name
    // counts here.
    if (format && name != format->name)
        format = nullptr;
    // An empty or unknown name ends up as MP3.
    if (!format)
        format = av_guess_format("mp3", nullptr, nullptr);
    return Allocate(format, error);
}

int ZEV_MediaFileOutput::DefaultVideoCodec() const
{
    if (!context)
        return AV_CODEC_ID_NONE;
    // The program stream's own MPEG-1 video takes only the broadcast frame rates (23.976 to 60)
    // and refuses a meeting's 10, 15 or 20 frames/s; MPEG-2 video, which the container carries as
    // well, writes those rates through its frame-rate extension.
    if (context->oformat->video_codec == AV_CODEC_ID_MPEG1VIDEO &&
        std::strcmp(context->oformat->name, "mpeg") == 0)
        return AV_CODEC_ID_MPEG2VIDEO;
    return context->oformat->video_codec;
}

int ZEV_MediaFileOutput::DefaultAudioCodec() const
{
    return context ? context->oformat->audio_codec : AV_CODEC_ID_NONE;
}

std::string ZEV_MediaFileOutput::FirstExtension() const
{
    if (!context || !context->oformat->extensions)
        return {};
    const std::string list = context->oformat->extensions;
    // For "mpg,mpeg" this gives "mpg". Without a comma find returns npos, and substr then yields
    // the whole list.
    return list.substr(0, list.find(','));
}

// Needs a context from OpenForFile or OpenForFormat and the streams already opened, since the
// header describes them.
bool ZEV_MediaFileOutput::Begin(const std::string& destination, std::string& error)
{
    av_dump_format(context, 0, destination.c_str(), 1);
    // Formats with AVFMT_NOFILE do their own input and output and must not be given a file here.
    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        if (avio_open(&context->pb, destination.c_str(), AVIO_FLAG_WRITE) < 0) {
            error = "Could not open destination file.";
            return false;
        }
        m_fileOpened = true;
    }
    // A header that cannot be written leaves a file no player reads: the run fails instead.
    if (avformat_write_header(context, nullptr) < 0) {
        error = "Could not write the container header.";
        return false;
    }
    // Tells Close that a trailer is due. After a failed header Close still closes the file but
    // writes no trailer.
    m_headerWritten = true;
    return true;
}

void ZEV_MediaFileOutput::Close()
{
    // Also the path of a second call, such as the destructor's after an explicit Close.
    if (!context) {
        CloseStream(video);
        CloseStream(audio);
        return;
    }
    if (m_headerWritten) {
        // Encoders hold frames back (x264's look-ahead, B-frames): without draining them the
        // file would end short of the pictures written.
        std::string ignored;
        if (video.encoder && avcodec_is_open(video.encoder))
            WriteVideoFrame(context, video, nullptr, ignored);
        // The null frame goes to the encoder directly, because WriteAudioFrame does not pass a
        // null input on. Only an opened encoder can be drained.
        if (audio.encoder && avcodec_is_open(audio.encoder) &&
            avcodec_send_frame(audio.encoder, nullptr) >= 0)
            DrainEncoder(context, audio, "", ignored);
        // Comes after both drains, as no packet may follow the trailer, and before the file is
        // closed, as the trailer is written to it.
        av_write_trailer(context);
    }
    if (m_fileOpened)
        avio_closep(&context->pb);
    m_fileOpened = false;
    m_headerWritten = false;
    CloseStream(video);
    CloseStream(audio);
    // Frees the streams too, but does not close the file, which is why pb was closed first.
    avformat_free_context(context);
    context = nullptr;
}

void CloseOutput(ZEV_MediaFileOutput& output)
{
    output.Close();
}
