// The endpoint's media-file sender: a file read by CZEV_MovieReader and played by
// CZEV_MovieSenderThread takes the place of microphone and camera, through the media-file buffers.
#include "core/CallbackRecords.h"
#include "core/Clock.h"
#include "net/Tunnel.h"
#include "pipeline/CZEV_MovieReader.h"
#include "pipeline/CZEV_MovieSenderThread.h"
#include "pipeline/CZEV_TLEndPoint.h"
#include "pipeline/CodecFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace zev::cfg;

namespace {

struct MovieAudio
{
    uint32_t rate = 0;
    uint32_t capacity = 0; // samples
};

struct MovieLine
{
    uint32_t lineSize = 0;
    uint32_t alignment = 16;
};

// The row the reader writes for each output fourcc, and the transfer buffer's alignment.
MovieLine MovieLineOf(uint32_t width, uint32_t fourcc)
{
    const auto code = static_cast<int32_t>(fourcc);
    if (code == ZEV_Fourcc("YUY2") || code == ZEV_Fourcc("YUYV") || code == ZEV_Fourcc("UYVY"))
        return {width * 2, 16};
    // Both 24-bit orders are delivered by the reader with rows of three bytes per pixel.
    if (code == ZEV_Fourcc("RGB2") || code == ZEV_Fourcc("BGR2"))
        return {width * 3, 8};
    if (code == ZEV_Fourcc("RGB3") || code == ZEV_Fourcc("RGBA") || code == ZEV_Fourcc("BGRA") ||
        code == ZEV_Fourcc("ARGB") || code == ZEV_Fourcc("ABGR"))
        return {width * 4, 16};
    return {width, 16};
}

uint32_t NaturalSinglePlaneStride(uint32_t width, int32_t code)
{
    if (code == ZEV_Fourcc("RGB0"))
        return width;
    if (code == ZEV_Fourcc("RGB1") || code == ZEV_Fourcc("YUY2") || code == ZEV_Fourcc("YUYV") ||
        code == ZEV_Fourcc("UYVY") || code == ZEV_Fourcc("YVYU"))
        return width * 2;
    if (code == ZEV_Fourcc("RGB2") || code == ZEV_Fourcc("BGR2"))
        return width * 3;
    if (code == ZEV_Fourcc("RGB3") || code == ZEV_Fourcc("RGBA") || code == ZEV_Fourcc("BGRA") ||
        code == ZEV_Fourcc("ARGB") || code == ZEV_Fourcc("ABGR"))
        return width * 4;
    return 0;
}

} // namespace

size_t CZEV_TLEndPoint::AllocFrameBuffer(ZEV_AlignedBytes& block, uint8_t* planes[3], int32_t strides[3],
                                         uint32_t width, uint32_t height, uint32_t fourcc, uint32_t lineSize)
{
    block.reset();
    planes[0] = planes[1] = planes[2] = nullptr;
    strides[0] = strides[1] = strides[2] = 0;
    const auto code = static_cast<int32_t>(fourcc);
    uint64_t offsets[3] = {0, 0, 0};
    uint64_t pitches[3] = {0, 0, 0};
    uint64_t size = 0;
    int planeCount = 1;
    if (code == ZEV_Fourcc("I420") || code == ZEV_Fourcc("YV12") || code == ZEV_Fourcc("IYUV")) {
        const uint64_t luma = lineSize ? lineSize : width;
        const uint64_t chroma = lineSize ? lineSize / 2 : (static_cast<uint64_t>(width) + 1) / 2;
        const uint64_t lumaBytes = luma * height;
        const uint64_t chromaBytes = chroma * height / 2;
        pitches[0] = luma;
        pitches[1] = pitches[2] = chroma;
        offsets[1] = lumaBytes;
        offsets[2] = lumaBytes + chromaBytes;
        size = lumaBytes + 2 * chromaBytes;
        planeCount = 3;
    } else if (code == ZEV_Fourcc("NV12")) {
        const uint64_t stride = lineSize ? lineSize : width;
        pitches[0] = pitches[1] = stride;
        offsets[1] = stride * height;
        size = stride * height * 3 / 2;
        planeCount = 2;
    } else {
        const uint64_t natural = NaturalSinglePlaneStride(width, code);
        if (natural == 0)
            return 0;
        pitches[0] = lineSize ? lineSize : natural;
        size = pitches[0] * height;
    }
    if (size == 0 || size > UINT32_MAX || pitches[0] > INT32_MAX)
        return 0;
    block = ZEV_AllocAligned(static_cast<size_t>(size), 64);
    if (!block)
        return 0;
    std::memset(block.get(), 0, static_cast<size_t>(size));
    for (int p = 0; p < planeCount; ++p) {
        planes[p] = block.get() + offsets[p];
        strides[p] = static_cast<int32_t>(pitches[p]);
    }
    return static_cast<size_t>(size);
}

bool CZEV_TLEndPoint::StartMovieSender(void* events)
{
    StopMovieSender();
    CZEV_AutoLock sender(m_movieSenderLock);
    m_movieEvents = static_cast<IMovieReaderEvents2*>(events);

    const auto width = static_cast<uint32_t>(std::max(m_configuration.GetInt(s_image_width), 0));
    const auto height = static_cast<uint32_t>(std::max(m_configuration.GetInt(s_image_height), 0));
    const auto fourcc = static_cast<uint32_t>(m_configuration.GetInt(s_image_fourcc));
    const MovieLine line = MovieLineOf(width, fourcc);
    {
        CZEV_AutoLock video(m_movieVideoLock);
        m_movieCapacity = AllocFrameBuffer(m_movieImage, m_moviePlanes, m_movieStrides, width, height, fourcc,
                                           line.lineSize);
        m_movieWidth = width;
        m_movieHeight = height;
        m_movieFourcc = fourcc;
        m_movieNewFrame = false;
        if (m_movieImage) {
            uint8_t* const planes[4] = {m_moviePlanes[0], m_moviePlanes[1], m_moviePlanes[2], nullptr};
            const int strides[4] = {m_movieStrides[0], m_movieStrides[1], m_movieStrides[2], 0};
            CZEV_ImageResize::FillImage(planes, strides, static_cast<int>(height), fourcc,
                                        m_configuration.GetInt(r_bg_color));
        }
    }
    // Room for two of the sender's periods.
    const ZEV_CodecFrame codec = ZEV_CodecFrameOf(m_configuration.GetInt(audio_codec_idx));
    const MovieAudio audio{codec.rate, 2 * codec.frame};
    const auto channels =
        static_cast<uint32_t>(std::max(m_configuration.GetInt(conference_audio_channels), 0));
    {
        CZEV_AutoLock samples(m_movieAudioLock);
        m_movieAudio = ZEV_AllocAligned(std::max<size_t>(static_cast<size_t>(audio.capacity) * 2, 2), 16);
        if (m_movieAudio)
            std::memset(m_movieAudio.get(), 0, static_cast<size_t>(audio.capacity) * 2);
        m_movieAudioCapacity = m_movieAudio ? audio.capacity : 0;
        m_movieAudioCount = 0;
        m_movieAudioRate = audio.rate;
        m_movieAudioChannels = channels;
    }

    m_movieReader = std::make_unique<CZEV_MovieReader>(this);
    m_movieReader->SetOutputPicture(width, height, fourcc);
    m_movieReader->SetOutputAudio(channels, audio.rate);
    if (m_movieReader->Open(m_configuration.GetText(ms_file_path)) != 0) {
        // A file without a usable stream fails here too, with the reader's text.
        m_message.PostError(m_movieReader->ErrorText().c_str());
        m_movieReader.reset();
        return false;
    }
    if (m_movieReader->NoAudio() && m_movieReader->NoVideo()) {
        m_movieReader.reset();
        return false;
    }
    GrowMovieAudioForBlocks();

    StartVideoSender();
    {
        CZEV_AutoLock video(m_movieVideoLock);
        m_movieNewFrame = false;
    }
    m_configuration.SetComponentInt(ms_enable_sender, 1);

    // The own channel carries this participant's stream back: through a tunnel the file is then
    // looped back to its receiver.
    {
        CZEV_AutoLock connection(m_connectionLock);
        if (auto tunnel = std::dynamic_pointer_cast<CZEV_Tunnel>(m_tunnel)) {
            const int32_t destination = m_configuration.GetInt(s_dest_port);
            const int count = std::clamp(m_configuration.GetInt(conference_channels), 0, kMaxChannels);
            for (int c = 1; c <= count; ++c) {
                if (m_configuration.GetLocalPort(c) != destination)
                    continue;
                const auto port = static_cast<uint32_t>(destination) + 2;
                tunnel->SetLoopback(true, port);
                m_movieLoopbackPorts.push_back(port);
            }
        }
    }

    m_keyFrameRequest.store(true);
    m_movieThread = std::make_unique<CZEV_MovieSenderThread>(
        m_movieReader.get(), this, static_cast<uint32_t>(m_movieCapacity), line.alignment);
    return m_movieThread->Start();
}

void CZEV_TLEndPoint::GrowMovieAudioForBlocks()
{
    // The reader delivers whole blocks of its input frames resampled to the codec rate, which need
    // not divide the sender's period: with room for two periods only, a fill between the room
    // left for a block and one period would take no block and give no period, and the file's
    // sound would stop for good. Room for two blocks more than two periods keeps it flowing.
    if (m_movieReader->NoAudio() || m_movieReader->InputSampleRate() <= 0)
        return;
    const int frameSize = m_movieReader->InputFrameSize() > 0 ? m_movieReader->InputFrameSize() : 4096;
    const auto block = static_cast<uint64_t>(std::ceil(
        static_cast<double>(frameSize) * m_movieAudioRate / m_movieReader->InputSampleRate() + 0.5));
    CZEV_AutoLock samples(m_movieAudioLock);
    const uint64_t capacity = static_cast<uint64_t>(m_movieAudioCapacity) + 2 * block * m_movieAudioChannels;
    if (m_movieAudioCapacity == 0 || capacity > UINT32_MAX / 2)
        return;
    ZEV_AlignedBytes grown = ZEV_AllocAligned(static_cast<size_t>(capacity) * 2, 16);
    if (!grown)
        return;
    std::memset(grown.get(), 0, static_cast<size_t>(capacity) * 2);
    m_movieAudio = std::move(grown);
    m_movieAudioCapacity = static_cast<uint32_t>(capacity);
    m_movieAudioCount = 0;
}

void CZEV_TLEndPoint::StopMovieSender()
{
    CZEV_AutoLock sender(m_movieSenderLock);
    {
        CZEV_AutoLock connection(m_connectionLock);
        if (auto tunnel = std::dynamic_pointer_cast<CZEV_Tunnel>(m_tunnel)) {
            for (const uint32_t port : m_movieLoopbackPorts)
                tunnel->SetLoopback(false, port);
        }
        m_movieLoopbackPorts.clear();
    }
    m_configuration.SetComponentInt(ms_enable_sender, 0);
    {
        CZEV_AutoLock video(m_movieVideoLock);
        m_movieNewFrame = false;
    }
    m_keyFrameRequest.store(true);
    // The thread tells the listener its end while it stops, so it goes before the reader.
    m_movieThread.reset();
    m_movieReader.reset();
    {
        CZEV_AutoLock video(m_movieVideoLock);
        m_movieImage.reset();
        m_moviePlanes[0] = m_moviePlanes[1] = m_moviePlanes[2] = nullptr;
        m_movieCapacity = 0;
    }
    {
        CZEV_AutoLock samples(m_movieAudioLock);
        m_movieAudio.reset();
        m_movieAudioCapacity = 0;
        m_movieAudioCount = 0;
    }
}

void CZEV_TLEndPoint::OnVideoFrame(const uint8_t* data, uint32_t length)
{
    {
        CZEV_AutoLock video(m_movieVideoLock);
        if (!data || !m_movieImage || length > m_movieCapacity)
            return;
        std::memcpy(m_movieImage.get(), data, length);
        m_movieNewFrame = true;
        // A file's picture carries the time it arrived here, as a camera picture does.
        m_movieFrameTime = static_cast<uint64_t>(zev::MonotonicMs());
    }
    VideoInputEvent().Set();
}

void CZEV_TLEndPoint::OnAudioSamples(const int16_t* samples, uint32_t length)
{
    {
        CZEV_AutoLock audio(m_movieAudioLock);
        if (!samples || !m_movieAudio ||
            length > static_cast<uint64_t>(m_movieAudioCapacity - m_movieAudioCount) * 2)
            return;
        std::memcpy(m_movieAudio.get() + static_cast<size_t>(m_movieAudioCount) * 2, samples, length);
        m_movieAudioCount += length / 2;
    }
    AudioInputEvent().Set();
}

void CZEV_TLEndPoint::OnEnd()
{
    ZEV_MovieSenderOnEndFunc callback = m_movieEvents ? m_movieEvents->OnEnd.load() : nullptr;
    if (callback)
        callback();
    else
        m_message.PostLog("MovieReader OnEnd event.", 2);
    m_configuration.SetComponentInt(ms_enable_sender, 0);
}

void CZEV_TLEndPoint::OnError(const char* text)
{
    m_message.PostError(text ? text : "");
    m_configuration.SetComponentInt(ms_enable_sender, 0);
}

bool CZEV_TLEndPoint::IsLoopEnabled()
{
    return m_configuration.GetFlag(ms_enable_loop);
}
