// The conversion commands save (one channel's video with the meeting's audio, every channel
// mixed) and audio (every channel's audio mixed), over the media-file writer of OutputStream.h.
#include "sessiontool/SessionConversion.h"

#include "codecs/CZEV_AudioDecoder.h"
#include "codecs/CZEV_VideoDecoder.h"
#include "core/Aligned.h"
#include "core/Exceptions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

// The decoding and mixing state of one conversion run.
struct ZEV_SessionDecoding
{
    static constexpr size_t kSlots = CZEV_SessionTool::kSlots;

    std::array<std::unique_ptr<CZEV_AudioDecoder>, kSlots> decoders;
    std::array<std::vector<int16_t>, kSlots> pcm; // room for four packets each
    std::array<uint32_t, kSlots> filled{};
    std::vector<int16_t> mix;
    uint32_t mixFilled = 0;
    int64_t audioTime = 0; // ms of audio encoded

    // Save's video.
    ZEV_AlignedBytes frameBuffer{nullptr, ZEV_AlignedDeleter{16}};
    std::unique_ptr<CZEV_VideoDecoder> videoDecoder;
    AVFrame* picture = nullptr; // the decoded I420 picture
    int64_t videoTime = 0;      // ms of video written

    ~ZEV_SessionDecoding() { av_frame_free(&picture); }
};

namespace {

constexpr uint32_t kVideoFrameCapacity = 65535;

using sessionconversion::Fail;

bool IsAudioPayload(uint8_t type)
{
    return type == 112 || type == 114 || type == 115 || type == 122;
}

bool IsVideoPayload(uint8_t type)
{
    return type == 113 || (type >= 116 && type <= 121) || type == 123 || type == 124;
}

// The span of a recorded packet period, from its decoder.
int64_t PacketDuration(const CZEV_AudioDecoder& decoder)
{
    const int64_t rate = decoder.m_sampleRate ? decoder.m_sampleRate : 1;
    switch (decoder.m_codecIndex) {
    case 0:
    case 1:
    case 2:
    case 3:
        return 80;
    case 4:
        return 2304000 / rate;
    case 5:
        return 3840000 / rate;
    case 6:
        return 960000 / rate;
    default:
        return 0;
    }
}

} // namespace

int64_t CZEV_SessionTool::AudioTime() const
{
    return m_decoding ? m_decoding->audioTime : 0;
}

void CZEV_SessionTool::CreateAudioDecoders()
{
    if (!m_decoding)
        m_decoding = std::make_shared<ZEV_SessionDecoding>();
    ZEV_SessionDecoding& d = *m_decoding;
    const auto capacity = static_cast<size_t>(4 * samplesPerPacket);
    for (size_t slot = 0; slot < kSlots; ++slot) {
        // The configuration's bit rate is the library's kbit/s value, as the decoders take it.
        d.decoders[slot] = std::make_unique<CZEV_AudioDecoder>(static_cast<uint32_t>(audioCodecIndex),
                                                               static_cast<uint32_t>(audioBitrate));
        d.pcm[slot].assign(capacity, 0);
        d.filled[slot] = 0;
    }
    d.mix.assign(capacity, 0);
    d.mixFilled = 0;
    d.audioTime = 0;
}

void CZEV_SessionTool::ReleaseDecoders()
{
    m_decoding.reset();
}

void CZEV_SessionTool::writeAudioPacket(const IVCRecordHeader& record, const RTPHeaderInfo& rtp,
                                        const uint8_t* data, uint32_t channel, AVFormatContext* context,
                                        OutputStream& audio, bool mix)
{
    ZEV_SessionDecoding* d = m_decoding.get();
    if (channel >= kSlots || !d || !d->decoders[channel] || d->pcm[channel].empty() || d->mix.empty())
        Fail(__LINE__, "writeAudioPacket function called with invalid argument");
    if (!IsAudioPayload(rtp.payloadType))
        return;
    CZEV_AudioDecoder& decoder = *d->decoders[channel];
    const int64_t packetDuration = PacketDuration(decoder);
    const auto period = static_cast<uint32_t>(samplesPerPacket);
    const auto capacity = static_cast<uint32_t>(d->pcm[channel].size());
    const int frameSize = audio.FrameSize();
    if (!audio.spareFrame || frameSize <= 0)
        Fail(__LINE__, "writeAudioPacket function called with invalid argument");
    std::string error;
    auto updateAudioTime = [&] {
        d->audioTime = std::llround(static_cast<double>(audio.nextPts) / (audio.SampleRate() / 1000.0));
    };
    auto encodeSpare = [&] {
        if (WriteAudioFrame(context, audio, audio.spareFrame, error) != 0)
            Fail(__LINE__, error);
        updateAudioTime();
    };

    // Gap: silence up to the packet's time.
    const int64_t time = record.time;
    if (d->audioTime != 0 && d->audioTime + 2 * packetDuration < time) {
        int64_t frameMs = audio.frameDuration;
        if (frameMs == 0)
            frameMs = std::max<int64_t>(1, sampleRate / 1000 * frameSize);
        // A record timed past the session's end would have the silence run on for as long as it
        // says: the gap is filled only up to the end, and a stop ends the filling.
        const int64_t fillTo = std::min(time, MediaLimit());
        const int64_t frames = fillTo > d->audioTime ? (fillTo - d->audioTime) / frameMs : 0;
        if (av_frame_make_writable(audio.spareFrame) < 0)
            Fail(__LINE__, "Error writting file.");
        std::memset(audio.spareFrame->data[0], 0, static_cast<size_t>(frameSize) * sizeof(int16_t));
        for (int64_t i = 0; i < frames && !StopRequested(); ++i)
            encodeSpare();
        if (StopRequested())
            return;
    }

    // Decoding, while the channel's buffer has room for a packet.
    std::vector<int16_t>& buffer = d->pcm[channel];
    uint32_t& filled = d->filled[channel];
    if (capacity >= filled + period) {
        const uint8_t* payload = data + rtp.payloadOffset;
        const auto length = static_cast<uint32_t>(std::max(rtp.payloadLength, 0));
        // OpusFEC packets decode through the FEC call: the plain one gives nothing for them.
        const uint32_t decoded =
            decoder.m_codecIndex == AUDIO_CODEC_OPUS_FEC
                ? decoder.DecodeFEC(payload, length, buffer.data() + filled, capacity - filled, false)
                : decoder.Decode(payload, length, buffer.data() + filled, capacity - filled);
        filled += decoded;
        if (filled > capacity)
            Fail(__LINE__, "Audio packet error. Buffer overflow.");
    }

    // Waiting, while no buffer holds two periods and the output is not behind the packet.
    bool anyFull = false;
    for (size_t slot = 0; slot < kSlots; ++slot)
        anyFull = anyFull || d->filled[slot] >= 2 * period;
    if (!anyFull && d->audioTime + packetDuration >= time)
        return;

    // Mixing one period.
    if (d->mixFilled + period <= d->mix.size()) {
        int16_t* out = d->mix.data() + d->mixFilled;
        std::fill(out, out + period, int16_t{0});
        if (!mix) {
            std::copy(buffer.begin(), buffer.begin() + period, out);
        } else {
            for (uint32_t i = 0; i < period; ++i) {
                int32_t sum = 0;
                for (size_t slot = 0; slot < kSlots; ++slot)
                    sum += d->pcm[slot][i];
                out[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
            }
        }
        d->mixFilled += period;
    }

    // Encoding every whole encoder frame of the mix.
    uint32_t encoded = 0;
    while (d->mixFilled - encoded >= static_cast<uint32_t>(frameSize)) {
        if (av_frame_make_writable(audio.spareFrame) < 0)
            Fail(__LINE__, "Error writting file.");
        std::memcpy(audio.spareFrame->data[0], d->mix.data() + encoded, static_cast<size_t>(frameSize) * 2);
        encodeSpare();
        encoded += static_cast<uint32_t>(frameSize);
    }
    std::copy(d->mix.begin() + encoded, d->mix.begin() + d->mixFilled, d->mix.begin());
    d->mixFilled -= encoded;

    // Every channel gives up one period; what moves forward leaves zeros behind it.
    for (size_t slot = 0; slot < kSlots; ++slot) {
        std::vector<int16_t>& pcm = d->pcm[slot];
        uint32_t& count = d->filled[slot];
        if (count > period) {
            std::copy(pcm.begin() + period, pcm.begin() + count, pcm.begin());
            std::fill(pcm.begin() + (count - period), pcm.begin() + count, int16_t{0});
            count -= period;
        } else {
            std::fill(pcm.begin(), pcm.begin() + std::min<size_t>(std::max(count, period), pcm.size()),
                      int16_t{0});
            count = 0;
        }
    }
}

using sessionconversion::AddAudio;
using sessionconversion::ConvertSession;

void CZEV_SessionTool::Save(const std::string& source, const std::string& destination, int32_t channel,
                            int64_t start, int64_t end)
{
    // The thread has named the source already; the stop command reads the name from its own thread.
    if (SourceName() != source)
        SetSourceName(source);
    ReportStart(source);
    ZEV_MediaFileOutput output;
    std::string error;
    if (!output.OpenForFile(destination, error))
        Fail(__LINE__, error);

    OutputStream& video = output.video;
    OutputStream& audio = output.audio;
    ZEV_SessionDecoding* d = nullptr;
    bool firstTaken = false;
    int64_t firstTime = 0;
    auto writeCurrent = [&] {
        if (WriteVideoFrame(output.context, video, video.frame, error) < 0)
            Fail(__LINE__, error);
        d->videoTime += video.frameDuration;
    };
    auto frameMs = [&] { return std::max<int64_t>(video.frameDuration, 1); };

    auto setUp = [&] {
        if (output.DefaultVideoCodec() != AV_CODEC_ID_NONE) {
            // The configuration's rates are the library's kbit/s values.
            if (!AddVideoStream(video, output.context, output.DefaultVideoCodec(), imageWidth, imageHeight,
                                frameRate, static_cast<int64_t>(videoBitrate) * 4000, error))
                Fail(__LINE__, error);
            if (!OpenVideo(video))
                Fail(__LINE__, "Opening video codec av.");
        }
        if (output.DefaultAudioCodec() != AV_CODEC_ID_NONE)
            AddAudio(output, static_cast<int64_t>(audioBitrate) * 1000, sampleRate, samplesPerPacket);
        if (!output.Begin(destination, error))
            Fail(__LINE__, error);
        if (!m_decoding)
            m_decoding = std::make_shared<ZEV_SessionDecoding>();
        d = m_decoding.get();
        if (video.encoder) {
            d->frameBuffer = ZEV_AllocAligned(kVideoFrameCapacity, 16);
            d->videoDecoder = std::make_unique<CZEV_VideoDecoder>();
            d->videoDecoder->m_codecIndex = static_cast<uint32_t>(videoCodecIndex);
            d->videoDecoder->m_frameRate = static_cast<uint32_t>(frameRate);
            ZEV_BitmapInfoHeader format;
            format.biWidth = imageWidth;
            format.biHeight = imageHeight;
            format.biBitCount = 12;
            format.biCompression = 0x30323449u; // "I420"
            if (!d->frameBuffer || d->videoDecoder->SetOutputFormat(format) != 0 ||
                d->videoDecoder->Init() != 0)
                Fail(__LINE__, "Opening video codec zev.");
            d->picture = AllocPicture(AV_PIX_FMT_YUV420P, d->videoDecoder->m_width,
                                      std::abs(d->videoDecoder->m_height));
            if (!d->picture)
                Fail(__LINE__, "Allocating video memory.");
        }
        if (audio.encoder)
            CreateAudioDecoders();
    };

    // A decoded picture, repeated to catch up with the audio or dropped when it runs ahead.
    auto pacePicture = [&](int64_t time) {
        bool fill = true;
        int64_t target = 0;
        if (d->audioTime != 0)
            target = static_cast<int64_t>(std::floor(static_cast<double>(d->audioTime) / frameMs() + 0.5));
        else if (time == firstTime)
            fill = false;
        else
            target =
                static_cast<int64_t>(std::floor(static_cast<double>(time - firstTime) / frameMs() + 0.5));
        const int64_t pts = video.nextPts == 0 ? 0 : video.nextPts - 1;
        if (fill && target - pts > 1)
            for (int64_t i = 0; i < target - pts; ++i) {
                if ((d->audioTime != 0 && d->videoTime > d->audioTime - 200) || d->videoTime > MediaLimit() ||
                    StopRequested())
                    break;
                writeCurrent();
            }
        if (d->audioTime != 0 && d->videoTime > d->audioTime + 200)
            return;
        if (av_frame_make_writable(video.frame) < 0)
            Fail(__LINE__, "Allocating video memory.");
        av_image_copy(video.frame->data, video.frame->linesize, const_cast<const uint8_t**>(d->picture->data),
                      d->picture->linesize, AV_PIX_FMT_YUV420P,
                      std::min(video.frame->width, d->picture->width),
                      std::min(video.frame->height, d->picture->height));
        writeCurrent();
    };

    auto onPacket = [&](const IVCRecordHeader& record, const uint8_t* data) {
        const int64_t time = record.time;
        ReportProgress(source, start, end, time);
        if (!firstTaken) {
            firstTaken = true;
            firstTime = time;
        }
        RTPHeaderInfo rtp;
        if (time < start || time > end || ParseRTPHeader(data, record.length, rtp) != 0)
            return;
        const uint32_t packetChannel = ChannelOfTag(record.tag);
        // Only the chosen channel's pictures: another stream would break its decoding.
        if (video.encoder && IsVideoPayload(rtp.payloadType) &&
            packetChannel == static_cast<uint32_t>(channel)) {
            uint32_t length = kVideoFrameCapacity;
            bool sizeChanged = false;
            if (AssembleFrame(packetChannel, ZEV_RTPPacketOf(rtp, data), d->frameBuffer.get(), length) ==
                    kZEV_Delivered &&
                d->videoDecoder->Decode(d->frameBuffer.get(), length, d->picture->data, d->picture->linesize,
                                        &sizeChanged) == 0)
                pacePicture(time);
        }
        // The meeting's audio: every channel's voice summed, not only the one that sent the
        // packet (unmixed, two people talking at once would be heard one period at a time).
        if (audio.encoder && packetChannel <= 20) {
            writeAudioPacket(record, rtp, data, packetChannel, output.context, audio, true);
            if (video.encoder && d->audioTime > d->videoTime + 200) {
                const int64_t repeats = (d->audioTime - d->videoTime) / frameMs();
                for (int64_t i = 0; i < repeats && d->videoTime <= d->audioTime && !StopRequested(); ++i)
                    writeCurrent();
            }
        }
    };

    ConvertSession(*this, output, source, end, setUp, onPacket);
    ReportEnd(source, destination);
}

void CZEV_SessionTool::Audio(const std::string& source, const std::string& format, int64_t start, int64_t end)
{
    // The thread has named the source already; the stop command reads the name from its own thread.
    if (SourceName() != source)
        SetSourceName(source);
    ReportStart(source);
    ZEV_MediaFileOutput output;
    std::string error;
    if (!output.OpenForFormat(format, error))
        Fail(__LINE__, error);
    const std::string extension = output.FirstExtension();
    if (extension.empty())
        Fail(__LINE__, "Could not find suitable output file extension\n");
    // Beside the source, a backslash of its name kept (see ZEV_SessionToolDefaultDestination).
    const std::string destination = std::filesystem::path(source).replace_extension(extension).string();

    auto setUp = [&] {
        if (output.DefaultAudioCodec() != AV_CODEC_ID_NONE)
            AddAudio(output, static_cast<int64_t>(std::max(audioBitrate, 64)) * 1000, sampleRate,
                     samplesPerPacket);
        if (!output.Begin(destination, error))
            Fail(__LINE__, error);
        if (output.audio.encoder)
            CreateAudioDecoders();
    };
    auto onPacket = [&](const IVCRecordHeader& record, const uint8_t* data) {
        const int64_t time = record.time;
        const uint32_t packetChannel = ChannelOfTag(record.tag);
        if (packetChannel > 19 || time < start || time > end)
            return;
        ReportProgress(source, start, end, time);
        RTPHeaderInfo rtp;
        if (ParseRTPHeader(data, record.length, rtp) == 0 && output.audio.encoder)
            writeAudioPacket(record, rtp, data, packetChannel, output.context, output.audio, true);
    };

    ConvertSession(*this, output, source, end, setUp, onPacket);
    ReportEnd(source, destination);
}
