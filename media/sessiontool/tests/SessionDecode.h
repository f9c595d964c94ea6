/*
 * Decode opens a container, gives the first video and first audio stream a decoder each, feeds
 * them packets in file order and then drains both into one Decoded. Failures come back as text in
 * its error field, next to whatever was decoded by then. ToneShare and WindowsWithBoth need only
 * the collected samples and their rate, so a test can ask which tones sound and when.
 */
#pragma once
// A written media file read back whole through FFmpeg's libraries: every packet of the first
// video and the first audio stream decoded, pictures counted, the first audio channel kept as
// 16-bit samples at the stream's own rate.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sessiondecode {

struct Decoded
{
    std::string error; // empty when the file opened and every packet decoded
    // Both counts cover all streams of their kind, though only the first of each is decoded.
    int videoStreams = 0;
    int audioStreams = 0;
    std::string videoCodec;
    std::string audioCodec;
    // Size of the last decoded picture; stays 0 when none was decoded.
    int width = 0;
    int height = 0;
    int pictures = 0;
    int sampleRate = 0;
    std::vector<int16_t> samples; // first channel

    double AudioSeconds() const { return sampleRate ? static_cast<double>(samples.size()) / sampleRate : 0; }
};

namespace detail {

inline int16_t SampleOf(const AVFrame* frame, int index)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    // Planar audio keeps each channel in its own plane, so plane 0 is read straight through.
    // Interleaved audio is stepped over by channel count: in stereo, sample 3 lies at element 6.
    const int step = planar ? 1 : frame->ch_layout.nb_channels;
    const uint8_t* plane = frame->extended_data[0];
    const int at = index * step;
    // The packed name folds planar and interleaved variants into one case, as the step already
    // covers the difference.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(plane)[at];
    case AV_SAMPLE_FMT_S32:
        return static_cast<int16_t>(reinterpret_cast<const int32_t*>(plane)[at] >> 16);
    case AV_SAMPLE_FMT_FLT:
        // Decoded float audio can overshoot full scale; clamping first keeps the result within 16
        // bits, from -32767 to 32767.
        return static_cast<int16_t>(
            std::lround(std::clamp(reinterpret_cast<const float*>(plane)[at], -1.0f, 1.0f) * 32767.0f));
    case AV_SAMPLE_FMT_DBL:
        return static_cast<int16_t>(
            std::lround(std::clamp(reinterpret_cast<const double*>(plane)[at], -1.0, 1.0) * 32767.0));
    case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit silence is 128: 0 becomes -32768 and 255 becomes 32512.
        return static_cast<int16_t>((plane[at] - 128) << 8);
    default:
        return 0;
    }
}

// Owns its decoder, so it is passed by reference; a copy would free the same context twice.
struct Stream
{
    int index = -1;
    AVCodecContext* decoder = nullptr;
    ~Stream() { avcodec_free_context(&decoder); }
};

// Needs a valid stream index. The codec name is set before the decoder is tried, so it is known
// even when opening fails.
inline bool Open(AVFormatContext* format, Stream& stream, std::string& name)
{
    const AVCodecParameters* parameters = format->streams[stream.index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    name = avcodec_get_name(parameters->codec_id);
    stream.decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    return stream.decoder && avcodec_parameters_to_context(stream.decoder, parameters) >= 0 &&
           avcodec_open2(stream.decoder, codec, nullptr) >= 0;
}

} // namespace detail

inline Decoded Decode(const std::filesystem::path& file)
{
    Decoded out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        out.error = "cannot open " + file.string();
        return out;
    }
    // Declared ahead of the streams, so on every return the decoders are freed before the
    // container closes.
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> close(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0) {
        out.error = "no stream information";
        return out;
    }
    detail::Stream video, audio;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVMediaType type = format->streams[i]->codecpar->codec_type;
        // The increment counts each stream, while only the first sees 0: with audio at 1 and 2,
        // the index stays 1 and the count reaches 2.
        if (type == AVMEDIA_TYPE_VIDEO && out.videoStreams++ == 0)
            video.index = static_cast<int>(i);
        if (type == AVMEDIA_TYPE_AUDIO && out.audioStreams++ == 0)
            audio.index = static_cast<int>(i);
    }
    if ((video.index >= 0 && !detail::Open(format, video, out.videoCodec)) ||
        (audio.index >= 0 && !detail::Open(format, audio, out.audioCodec))) {
        out.error = "a decoder does not open";
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const std::unique_ptr<AVPacket*, void (*)(AVPacket**)> freePacket(&packet, av_packet_free);
    const std::unique_ptr<AVFrame*, void (*)(AVFrame**)> freeFrame(&frame, av_frame_free);
    // One packet may yield no frame or several, so frames are taken until the decoder has none
    // ready.
    auto take = [&](detail::Stream& stream) {
        while (avcodec_receive_frame(stream.decoder, frame) == 0) {
            if (&stream == &video) {
                ++out.pictures;
                out.width = frame->width;
                out.height = frame->height;
            } else {
                out.sampleRate = frame->sample_rate;
                for (int i = 0; i < frame->nb_samples; ++i)
                    out.samples.push_back(detail::SampleOf(frame, i));
            }
            av_frame_unref(frame);
        }
    };
    auto feed = [&](detail::Stream& stream, const AVPacket* p) {
        // A null packet starts the drain and its result is not recorded. After a bad packet
        // decoding goes on, but the error text stays.
        if (avcodec_send_packet(stream.decoder, p) < 0 && p)
            out.error = "a packet does not decode";
        take(stream);
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video.index && video.decoder)
            feed(video, packet);
        else if (packet->stream_index == audio.index && audio.decoder)
            feed(audio, packet);
        av_packet_unref(packet);
    }
    // Decoders may hold back frames, for instance to reorder pictures; without this drain the last
    // ones would be missing from the counts.
    if (video.decoder)
        feed(video, nullptr);
    if (audio.decoder)
        feed(audio, nullptr);
    return out;
}

// The share of a stretch's energy at `frequency` (Goertzel), 0 to 1.
inline double ToneShare(const std::vector<int16_t>& samples, size_t from, size_t count, double frequency,
                        int rate)
{
    // Cuts the stretch to the samples present, and to 0 when it starts past the end, where the
    // subtraction would wrap.
    count = std::min(count, samples.size() > from ? samples.size() - from : 0);
    if (count == 0 || rate <= 0)
        return 0;
    const double w = 2 * M_PI * frequency / rate;
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = 0; i < count; ++i) {
        const double x = samples[from + i];
        energy += x * x;
        const double s = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // A steady tone of amplitude A over n samples has power near (A*n/2)^2 and energy near
    // A^2*n/2, which gives 1; two equal tones give about 0.5 each.
    return energy > 0 ? 2 * power / (static_cast<double>(count) * energy) : 0;
}

// How many of the 100 ms windows of the decoded audio hold both tones (each at least `share`).
inline int WindowsWithBoth(const Decoded& d, double first, double second, double share = 0.1)
{
    const auto window = static_cast<size_t>(d.sampleRate / 10);
    int both = 0;
    // At 48000 Hz a window is 4800 samples, and a shorter remainder is not counted. A zero window,
    // as when no audio was decoded, must skip the loop, which would otherwise never advance.
    for (size_t at = 0; window && at + window <= d.samples.size(); at += window)
        if (ToneShare(d.samples, at, window, first, d.sampleRate) >= share &&
            ToneShare(d.samples, at, window, second, d.sampleRate) >= share)
            ++both;
    return both;
}

} // namespace sessiondecode
