#pragma once
// The sessions of the session-export benchmark and the same encoded streams in files that the
// ffmpeg command line reads: every Opus packet and VP8 frame goes once into the session (by the
// tests' packetizer) and once, unchanged, into an Ogg (audio) or WebM (video and audio) file, so
// that both sides decode the same bits.
#include "../media/sessiontool/tests/SessionMediaFixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sessionexport {

using sessionmedia::Bytes;

// A benchmark's own folder under the temporary directory, made with a unique name and removed with
// everything in it at the end.
struct ScratchFolder
{
    std::filesystem::path folder;
    explicit ScratchFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// One elementary stream copied into a container.
struct CopiedStream
{
    bool video = false;
    int width = 0;
    int height = 0;
    std::vector<Bytes> packets; // Opus packets, or VP8 frames without the library's marker
    std::vector<bool> keys;
    std::vector<int64_t> ptsMs;
    int64_t durationMs = 0; // of each packet
};

inline void SetOpusHead(AVCodecParameters* parameters)
{
    // "OpusHead", version 1, one channel, pre-skip 312, 48000 Hz, gain 0, mapping family 0.
    const uint8_t head[19] = {'O',  'p',  'u',  's',  'H', 'e', 'a', 'd', 1, 1,
                              0x38, 0x01, 0x80, 0xBB, 0,   0,   0,   0,   0};
    parameters->extradata = static_cast<uint8_t*>(av_mallocz(sizeof head + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(parameters->extradata, head, sizeof head);
    parameters->extradata_size = sizeof head;
}

inline void WriteContainer(const std::filesystem::path& path, const std::vector<CopiedStream>& streams)
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, nullptr, path.c_str()) < 0)
        throw std::runtime_error("container");
    for (const CopiedStream& s : streams) {
        AVStream* stream = avformat_new_stream(context, nullptr);
        AVCodecParameters* p = stream->codecpar;
        if (s.video) {
            p->codec_type = AVMEDIA_TYPE_VIDEO;
            p->codec_id = AV_CODEC_ID_VP8;
            p->width = s.width;
            p->height = s.height;
        } else {
            p->codec_type = AVMEDIA_TYPE_AUDIO;
            p->codec_id = AV_CODEC_ID_OPUS;
            p->sample_rate = 48000;
            av_channel_layout_default(&p->ch_layout, 1);
            p->initial_padding = 312;
            SetOpusHead(p);
        }
        stream->time_base = AVRational{1, 1000};
    }
    if (avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(context, nullptr) < 0)
        throw std::runtime_error("container header");
    AVPacket* packet = av_packet_alloc();
    std::vector<size_t> next(streams.size(), 0);
    for (;;) {
        // The next packet in time of all streams.
        int chosen = -1;
        for (size_t i = 0; i < streams.size(); ++i)
            if (next[i] < streams[i].packets.size() &&
                (chosen < 0 ||
                 streams[i].ptsMs[next[i]] <
                     streams[static_cast<size_t>(chosen)].ptsMs[next[static_cast<size_t>(chosen)]]))
                chosen = static_cast<int>(i);
        if (chosen < 0)
            break;
        const CopiedStream& s = streams[static_cast<size_t>(chosen)];
        const size_t at = next[static_cast<size_t>(chosen)]++;
        if (av_new_packet(packet, static_cast<int>(s.packets[at].size())) < 0)
            throw std::runtime_error("packet");
        std::memcpy(packet->data, s.packets[at].data(), s.packets[at].size());
        packet->stream_index = chosen;
        packet->pts = packet->dts = s.ptsMs[at];
        packet->duration = s.durationMs;
        packet->flags = s.keys.empty() || s.keys[at] ? AV_PKT_FLAG_KEY : 0;
        av_packet_rescale_ts(packet, AVRational{1, 1000}, context->streams[chosen]->time_base);
        if (av_interleaved_write_frame(context, packet) < 0)
            throw std::runtime_error("container write");
    }
    av_write_trailer(context);
    av_packet_free(&packet);
    avio_closep(&context->pb);
    avformat_free_context(context);
}

// A tone of `seconds` as 80 ms Opus packets at 64 kbit/s, the library's encoder's.
inline CopiedStream OpusStream(double seconds, double frequency)
{
    CopiedStream s;
    s.packets = sessionmedia::AudioPayloads(5, 64, sessionmedia::Sine(48000, seconds, frequency, 8000));
    s.durationMs = 80;
    for (size_t k = 0; k < s.packets.size(); ++k)
        s.ptsMs.push_back(static_cast<int64_t>(80 * k));
    return s;
}

// A moving gradient of `seconds` as VP8 frames of the library's encoder (marker stripped).
inline CopiedStream Vp8Stream(double seconds, int width, int height, int fps, uint32_t kbps,
                              std::vector<Bytes>& payloads)
{
    const size_t count = static_cast<size_t>(seconds * fps);
    payloads = sessionmedia::VideoPayloads(
        6, width, height, kbps, fps, count, [&](size_t frame, uint8_t* y, uint8_t* u, uint8_t* v) {
            for (int row = 0; row < height; ++row)
                for (int x = 0; x < width; ++x)
                    y[row * width + x] = static_cast<uint8_t>(x + 2 * row + 3 * frame);
            for (int row = 0; row < height / 2; ++row)
                for (int x = 0; x < width / 2; ++x) {
                    u[row * (width / 2) + x] = static_cast<uint8_t>(128 + x - row);
                    v[row * (width / 2) + x] = static_cast<uint8_t>(frame + row);
                }
        });
    CopiedStream s;
    s.video = true;
    s.width = width;
    s.height = height;
    s.durationMs = 1000 / fps;
    for (size_t k = 0; k < payloads.size(); ++k) {
        const Bytes& p = payloads[k];
        if (p.size() <= 4)
            throw std::runtime_error("video payload");
        const uint32_t marker = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        s.packets.emplace_back(p.begin() + 4, p.end());
        s.keys.push_back(marker == kZEV_MarkerKeyFrame);
        s.ptsMs.push_back(static_cast<int64_t>(k) * 1000 / fps);
    }
    return s;
}

// Two channels talking all the time for `seconds` (Opus, 500 and 800 Hz): the session, and one
// Ogg file per channel.
inline void MakeAudioFixture(const std::filesystem::path& folder, double seconds)
{
    sessionmedia::Session session(sessionmedia::Configuration(2, 5, 6, 352, 288, 20));
    const CopiedStream a = OpusStream(seconds, 500);
    const CopiedStream b = OpusStream(seconds, 800);
    for (size_t k = 0; k < a.packets.size(); ++k) {
        session.Audio(0, static_cast<uint32_t>(100 + 80 * k), a.packets[k]);
        session.Audio(1, static_cast<uint32_t>(140 + 80 * k), b.packets[k]);
    }
    const Bytes bytes = session.Build(static_cast<uint32_t>(seconds * 1000) + 200);
    sessionfile::WriteFile((folder / "meeting.ivc").string(), bytes);
    WriteContainer(folder / "a.ogg", {a});
    WriteContainer(folder / "b.ogg", {b});
}

// One channel with camera (VP8, `width` x `height` at `fps`) and microphone (Opus): the session,
// and one WebM file holding both streams.
inline void MakeSaveFixture(const std::filesystem::path& folder, double seconds, int width, int height,
                            int fps, uint32_t videoKbps)
{
    sessionmedia::Session session(
        sessionmedia::Configuration(1, 5, 6, width, height, fps, static_cast<int>(videoKbps)));
    const CopiedStream audio = OpusStream(seconds, 600);
    std::vector<Bytes> payloads;
    const CopiedStream video = Vp8Stream(seconds, width, height, fps, videoKbps, payloads);
    size_t a = 0, v = 0;
    while (a < audio.packets.size() || v < payloads.size()) {
        if (v >= payloads.size() || (a < audio.packets.size() && audio.ptsMs[a] <= video.ptsMs[v])) {
            session.Audio(0, static_cast<uint32_t>(100 + audio.ptsMs[a]), audio.packets[a]);
            ++a;
        } else {
            session.Video(0, static_cast<uint32_t>(100 + video.ptsMs[v]), sessionmedia::VideoType(6),
                          payloads[v]);
            ++v;
        }
    }
    sessionfile::WriteFile((folder / "camera.ivc").string(),
                           session.Build(static_cast<uint32_t>(seconds * 1000) + 200));
    WriteContainer(folder / "camera.webm", {video, audio});
}

// Two channels with camera (VP8, `width` x `height` at `fps`, the second 40 ms later) and
// microphone (Opus, 500 and 800 Hz): the session, and one WebM file per channel holding both of
// its streams.
inline void MakeConvertFixture(const std::filesystem::path& folder, double seconds, int width, int height,
                               int fps, uint32_t videoKbps)
{
    sessionmedia::Session session(
        sessionmedia::Configuration(2, 5, 6, width, height, fps, static_cast<int>(videoKbps)));
    std::vector<Bytes> payloads;
    const CopiedStream video = Vp8Stream(seconds, width, height, fps, videoKbps, payloads);
    const CopiedStream audio[2] = {OpusStream(seconds, 500), OpusStream(seconds, 800)};
    struct Item
    {
        uint32_t time;
        uint32_t channel;
        bool isVideo;
        size_t index;
    };
    std::vector<Item> items;
    for (uint32_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < audio[c].packets.size(); ++k)
            items.push_back({static_cast<uint32_t>(100 + 40 * c + audio[c].ptsMs[k]), c, false, k});
        for (size_t k = 0; k < payloads.size(); ++k)
            items.push_back({static_cast<uint32_t>(100 + 40 * c + video.ptsMs[k]), c, true, k});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.time < b.time; });
    for (const Item& item : items) {
        if (item.isVideo)
            session.Video(item.channel, item.time, sessionmedia::VideoType(6), payloads[item.index]);
        else
            session.Audio(item.channel, item.time, audio[item.channel].packets[item.index]);
    }
    sessionfile::WriteFile((folder / "meeting-av.ivc").string(),
                           session.Build(static_cast<uint32_t>(seconds * 1000) + 300));
    WriteContainer(folder / "channel0.webm", {video, audio[0]});
    WriteContainer(folder / "channel1.webm", {video, audio[1]});
}

} // namespace sessionexport
