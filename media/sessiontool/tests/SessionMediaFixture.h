#pragma once
// Sessions with real media for the conversion commands' tests and benchmarks: the library's
// encoders make the payloads (a tone per channel, pictures of numbered solid colours), the
// packetizer here puts them into RTP packets as a sender does (fragments of at most 1088 bytes,
// the timestamp's low bit 1 on every fragment but the first, the marker on the last) and into
// tunnel records on the channel's port, behind the three configuration packets a host writes.
#include "codecs/CZEV_AudioEncoder.h"
#include "codecs/CZEV_VideoEncoder.h"
#include "vesk/vesk.h"

#include "../../net/tests/SessionFileWriter.h"
#include "../../net/tests/WireHelpers.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sessionmedia {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kBasePort = 61000;
// The audio payload type a sender uses for a codec index.
inline uint8_t AudioType(uint32_t codec)
{
    return codec == 4 ? 114 : codec == 5 ? 115 : codec == 6 ? 122 : 112;
}
// Video payload types by codec index 3 to 8 ('t' to 'y').
inline uint8_t VideoType(uint32_t codecIndex)
{
    return static_cast<uint8_t>(116 + (codecIndex - 3));
}
inline uint32_t PortOf(uint32_t channel)
{
    return kBasePort + 10 * (channel + 1);
}

// Samples of one recorded audio packet and the rate, by audio codec index.
inline uint32_t SamplesPerPacket(uint32_t codec)
{
    switch (codec) {
    case 3:
        return 2560;
    case 4:
        return 2304;
    case 5:
        return 3840;
    case 6:
        return 960;
    default:
        return 640;
    }
}
inline uint32_t RateOf(uint32_t codec)
{
    return codec <= 2 ? 8000 : codec <= 4 ? 32000 : 48000;
}

inline std::vector<int16_t> Sine(uint32_t rate, double seconds, double frequency, double amplitude)
{
    std::vector<int16_t> out(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    return out;
}

// One payload per packet period of `samples`.
inline std::vector<Bytes> AudioPayloads(uint32_t codec, uint32_t kbps, const std::vector<int16_t>& samples)
{
    CZEV_AudioEncoder encoder(codec, kbps);
    const uint32_t period = SamplesPerPacket(codec);
    std::vector<Bytes> out;
    Bytes buffer(16384);
    for (size_t at = 0; at + period <= samples.size(); at += period) {
        const uint32_t length =
            encoder.Encode(samples.data() + at, period, buffer.data(), static_cast<uint32_t>(buffer.size()));
        out.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    return out;
}

// The luma of colour number n (numbers 0 to 9 stay apart through lossy coding).
inline uint8_t LumaOf(int number)
{
    return static_cast<uint8_t>(30 + 20 * number);
}

// Opens the encoder for I420 pictures of width x height, a key frame a second.
inline void OpenVideoEncoder(CZEV_VideoEncoder& encoder, uint32_t codec, int width, int height, uint32_t kbps,
                             int fps)
{
    ZEV_BitmapInfoHeader format;
    format.biWidth = width;
    format.biHeight = height;
    format.biBitCount = 12;
    format.biCompression = 0x30323449u; // I420
    encoder.m_codecIndex = codec;
    encoder.m_bitRate = kbps;
    encoder.m_frameRate = static_cast<uint32_t>(fps);
    encoder.m_keyFrameInterval = static_cast<uint32_t>(fps);
    if (encoder.SetInputFormat(format) != 0 || encoder.Init() != 0)
        throw std::runtime_error("video encoder");
}

// Payloads of `count` I420 pictures painted by paint(frame, luma, chroma planes) (tight rows).
template <typename Paint>
std::vector<Bytes> VideoPayloads(uint32_t codec, int width, int height, uint32_t kbps, int fps, size_t count,
                                 Paint&& paint)
{
    CZEV_VideoEncoder encoder;
    OpenVideoEncoder(encoder, codec, width, height, kbps, fps);
    const int chroma = width / 2 * (height / 2);
    Bytes picture(static_cast<size_t>(width * height + 2 * chroma));
    uint8_t* planes[4] = {picture.data(), picture.data() + width * height,
                          picture.data() + width * height + chroma, nullptr};
    const int strides[4] = {width, width / 2, width / 2, 0};
    Bytes buffer(1 << 20);
    std::vector<Bytes> out;
    for (size_t frame = 0; frame < count; ++frame) {
        paint(frame, planes[0], planes[1], planes[2]);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        bool key = false;
        encoder.Encode(planes, strides, buffer.data(), &length, &key);
        out.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    return out;
}

// Payloads of solid pictures, frame i of colour numbers[i].
inline std::vector<Bytes> ColourPayloads(uint32_t codec, int width, int height, uint32_t kbps, int fps,
                                         const std::vector<int>& numbers)
{
    const size_t luma = static_cast<size_t>(width * height);
    const size_t chroma = static_cast<size_t>(width / 2 * (height / 2));
    return VideoPayloads(codec, width, height, kbps, fps, numbers.size(),
                         [&](size_t frame, uint8_t* y, uint8_t* u, uint8_t* v) {
                             std::fill(y, y + luma, LumaOf(numbers[frame]));
                             std::fill(u, u + chroma, uint8_t{128});
                             std::fill(v, v + chroma, uint8_t{128});
                         });
}

inline Bytes Rtp(uint8_t type, bool marker, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
                 const uint8_t* payload, size_t length)
{
    return RtpPacket(type, marker, sequence, timestamp, ssrc, Bytes(payload, payload + length));
}

// Records of a meeting, kept in time order by the caller.
class Session
{
public:
    explicit Session(const std::string& configuration, uint32_t audioCodec = 5)
        : m_audioType(AudioType(audioCodec))
    {
        for (const Bytes& packet : ZEV_VeskConfigurationPackets(configuration))
            m_records.push_back({1, 0, 0, packet});
    }

    // One audio packet of `channel` at `timeMs` on the channel's port (or on `port`).
    void Audio(uint32_t channel, uint32_t timeMs, const Bytes& payload, uint32_t port = 0)
    {
        Stream& s = StreamOf(channel, port);
        s.timestamp += 2;
        m_records.push_back(
            {0, timeMs, port ? port : PortOf(channel),
             Rtp(m_audioType, true, s.sequence++, s.timestamp, s.ssrc, payload.data(), payload.size())});
    }
    // One video frame of `channel`, cut into fragments.
    void Video(uint32_t channel, uint32_t timeMs, uint8_t type, const Bytes& payload)
    {
        Stream& s = StreamOf(channel + 100, 0);
        s.timestamp += 2;
        size_t at = 0;
        bool first = true;
        do {
            const size_t piece = std::min<size_t>(1088, payload.size() - at);
            const bool last = at + piece >= payload.size();
            m_records.push_back({0, timeMs, PortOf(channel) + 2,
                                 Rtp(type, last, s.sequence++, s.timestamp | (first ? 0u : 1u), s.ssrc,
                                     payload.data() + at, piece)});
            at += piece;
            first = false;
        } while (at < payload.size());
    }
    void Raw(const sessionfile::Rec& record) { m_records.push_back(record); }

    std::vector<sessionfile::Rec>& Records() { return m_records; }
    Bytes Build(uint32_t durationMs) const { return sessionfile::Build(durationMs, m_records).bytes; }

private:
    struct Stream
    {
        uint32_t key = 0;
        uint32_t ssrc = 0;
        uint16_t sequence = 1;
        uint32_t timestamp = 0;
    };
    Stream& StreamOf(uint32_t channel, uint32_t port)
    {
        const uint32_t key = channel * 100000 + port;
        for (Stream& s : m_streams)
            if (s.key == key)
                return s;
        m_streams.push_back({key, 0x1000 + key, 1, 0});
        return m_streams.back();
    }

    uint8_t m_audioType;
    std::vector<sessionfile::Rec> m_records;
    std::vector<Stream> m_streams;
};

// The conference configuration text of a meeting.
inline std::string Configuration(int channels, uint32_t audioCodec, uint32_t videoCodec, int width,
                                 int height, int fps, int videoKbps = 100, int audioKbps = 64)
{
    return "conference_channels=" + std::to_string(channels) +
           "?conference_audio_channels=1?conference_base_port=" + std::to_string(kBasePort) +
           "?r_image_width=" + std::to_string(width) + "?r_image_height=" + std::to_string(height) +
           "?r_image_fps=" + std::to_string(fps) + "?video_codec_idx=" + std::to_string(videoCodec) +
           "?audio_codec_idx=" + std::to_string(audioCodec) + "?video_bitrate=" + std::to_string(videoKbps) +
           "?audio_bitrate=" + std::to_string(audioKbps);
}

} // namespace sessionmedia
