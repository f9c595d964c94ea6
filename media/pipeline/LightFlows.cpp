// The receiver light: small pictures of up to 20 further participants. One light receiver takes
// every channel's frames and the render thread's read decodes them on demand; or one video
// receiver thread per channel decodes as frames arrive. Both use the same decoder slots and frame
// buffer, under the receiver-light lock.
#include "core/Results.h"
#include "net/NetworkSocket.h"
#include "net/Rtp.h"
#include "pipeline/CZEV_TLConnection.h"
#include "pipeline/LightFormat.h"

#include <cstring>
#include <string>

using namespace zev::cfg;

bool ZEV_GetLightImageFormat(uint32_t fourcc, uint32_t width, uint32_t height, ZEV_LightImageFormat& format)
{
    struct Row
    {
        const char* codes[5];
        uint32_t bits;
        uint32_t alignment;
    };
    static const Row kRows[] = {
        {{"RGBA", "BGRA", "ARGB", "ABGR", "RGB3"}, 32, 32},
        {{"RGB2", nullptr, nullptr, nullptr, nullptr}, 24, 8},
        {{"YUY2", "YUYV", "UYVY", nullptr, nullptr}, 16, 16},
        {{"I420", "IYUV", "YV12", "NV12", nullptr}, 12, 16},
    };
    for (const Row& row : kRows) {
        for (const char* code : row.codes) {
            if (!code)
                continue;
            const uint32_t value = static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
                                   static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
                                   static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
                                   static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
            if (value != fourcc)
                continue;
            format.fourcc = fourcc;
            format.width = width;
            format.height = height;
            format.bitsPerPixel = row.bits;
            format.alignment = row.alignment;
            format.lineSize = row.bits == 12 ? width : width * row.bits / 8;
            format.frameSize = static_cast<uint32_t>(static_cast<uint64_t>(width) * height * row.bits / 8);
            return true;
        }
    }
    return false;
}

namespace {

bool LightFormat(const CZEV_Configuration& configuration, ZEV_LightImageFormat& format)
{
    return ZEV_GetLightImageFormat(static_cast<uint32_t>(configuration.GetInt(rl_image_fourcc)),
                                   static_cast<uint32_t>(configuration.GetInt(rl_image_width)),
                                   static_cast<uint32_t>(configuration.GetInt(rl_image_height)), format);
}

int LightCodecIndex(const CZEV_Configuration& configuration)
{
    const int32_t index = configuration.GetInt(video_codec_idx);
    return index >= 0 && index < 13 ? index : 13;
}

} // namespace

std::shared_ptr<CZEV_VideoDecoder> CZEV_TLConnection::MakeLightDecoder(const ZEV_LightImageFormat& format)
{
    auto decoder = std::make_shared<CZEV_VideoDecoder>();
    if (!decoder->m_ready) {
        decoder->m_frameRate = static_cast<uint32_t>(m_configuration.GetInt(r_image_fps));
        decoder->m_codecIndex = static_cast<uint32_t>(m_configuration.GetInt(video_codec_idx));
    }
    ZEV_BitmapInfoHeader header;
    header.biWidth = static_cast<int32_t>(format.width);
    header.biHeight = static_cast<int32_t>(format.height);
    header.biBitCount = static_cast<uint16_t>(format.bitsPerPixel);
    header.biCompression = format.fourcc;
    header.biSizeImage = format.frameSize;
    if (decoder->SetOutputFormat(header) != ZEV_S_OK) {
        m_message.PostError("Video decoder light creation error. Invalid output image format.");
        return nullptr;
    }
    if (decoder->Init() != ZEV_S_OK) {
        m_message.PostError("Video decoder light creation error.");
        return nullptr;
    }
    return decoder;
}

std::shared_ptr<IZEV_SocketStackFactory> CZEV_TLConnection::LightReceiverTunnel(const char* missingText)
{
    std::shared_ptr<IZEV_SocketStackFactory> tunnel;
    {
        CZEV_AutoLock lock(m_connectionLock);
        tunnel = m_tunnel;
    }
    if (!tunnel && m_configuration.GetFlag(enable_tunnel))
        m_message.PostError(missingText);
    return tunnel;
}

void CZEV_TLConnection::ClearLightDecoders(int count)
{
    for (int c = 0; c < count && c < kMaxChannels; ++c)
        m_lightDecoders[static_cast<size_t>(c)].reset();
}

bool CZEV_TLConnection::StartVideoReceiverLight()
{
    CZEV_AutoLock lock(m_receiverLightLock);
    const int32_t channels = m_configuration.GetInt(rl_channels);
    if (channels == 0)
        return true;
    if (m_receiverLight && m_receiverLight->IsRunning())
        return true;
    ZEV_LightImageFormat format;
    if (!LightFormat(m_configuration, format)) {
        m_message.PostError("[047] Video decoder creation error. Invalid output image format.");
        return false;
    }
    const int count = channels < kMaxChannels ? channels : kMaxChannels;
    for (int c = 0; c < count; ++c) {
        const auto slot = static_cast<size_t>(c);
        // Nothing is replaced: a filled slot belongs to the other arrangement or an earlier run.
        if (m_lightDecoders[slot] || m_receiverLight) {
            ClearLightDecoders(c);
            return false;
        }
        auto decoder = MakeLightDecoder(format);
        if (!decoder) {
            ClearLightDecoders(c);
            return false;
        }
        m_lightDecoders[slot] = std::move(decoder);
    }
    m_lightFrame = ZEV_AllocAligned(format.frameSize, format.alignment);
    m_lightFrameCapacity = m_lightFrame ? format.frameSize : 0;
    m_lightLineSize = format.lineSize;

    auto receiver = std::make_unique<CZEV_VideoReceiverLight>();
    receiver->codecIndex = LightCodecIndex(m_configuration);
    receiver->frameBufferSize = format.width * format.height * 4;
    receiver->localAddress = m_configuration.GetText(r_local_address);
    receiver->factory = LightReceiverTunnel("Receiver light : Tunnel enabled but not initialized.");
    const int32_t reorder = m_configuration.GetInt(r_reordering_buffer_len);
    uint32_t ports[kMaxChannels] = {};
    // Open marks the channels it opens active (a receiver with active channels refuses to open).
    for (int c = 0; c < CZEV_VideoReceiverLight::kChannels; ++c) {
        CZEV_NetworkReceiver& channel = receiver->Channel(c);
        if (reorder >= 1 && reorder <= 40)
            channel.SetReorderLimit(static_cast<uint32_t>(reorder));
        channel.TakePacketsLost();
        channel.TakePacketsReceived();
        receiver->FrameReady(c) = false;
        if (c < count)
            ports[c] = static_cast<uint32_t>(m_configuration.GetLightLocalPort(c + 1));
    }
    const int opened = receiver->Open(LightCodecIndex(m_configuration), channels, ports);
    if (opened != 0) {
        m_message.PostError("Video receiver light creation error.");
        ClearLightDecoders(count);
        m_lightFrame.reset();
        m_lightFrameCapacity = 0;
        return false;
    }
    const std::string source = HostChosenAddress(r_source_address, "r_source_address", r_local_address);
    if (!receiver->factory && CZEV_NetworkSocket::IsMulticastAddress(source.c_str())) {
        // Failures of the multicast set-up are not reported.
        for (int c = 0; c < count; ++c) {
            CZEV_NetworkReceiver& channel = receiver->Channel(c);
            if (channel.IsActive() && channel.Connection().Socket().SetMulticastLoop(true) != 0)
                break;
        }
        for (int c = 0; c < count; ++c) {
            CZEV_NetworkReceiver& channel = receiver->Channel(c);
            if (channel.IsActive() && channel.Connection().JoinMulticastGroup(source.c_str()) != 0)
                break;
        }
    }
    m_receiverLight = std::move(receiver);
    if (!m_receiverLight->Start())
        return false;
    m_message.PostLog("Running TalVoroVideoReceiverLight.", 1);
    return true;
}

void CZEV_TLConnection::StopVideoReceiverLight()
{
    CZEV_AutoLock lock(m_receiverLightLock);
    if (m_receiverLight) {
        if (m_receiverLight->Stop())
            m_message.PostLog("Stopping TalVoroVideoReceiverLight.", 1);
        m_receiverLight.reset();
    }
    m_lightFrame.reset();
    m_lightFrameCapacity = 0;
    const int32_t channels = m_configuration.GetInt(rl_channels);
    for (int c = 0; c < channels && c < kMaxChannels; ++c) {
        const auto slot = static_cast<size_t>(c);
        StopLightReceiverThread(slot);
        m_lightDecoders[slot].reset();
    }
}

bool CZEV_TLConnection::GetVideoReceiverLightFrame(int channel, uint8_t* const planes[4],
                                                   const int strides[4], uint32_t capacity)
{
    CZEV_AutoLock lock(m_receiverLightLock);
    if (channel < 0 || channel >= kMaxChannels)
        return false;
    const auto slot = static_cast<size_t>(channel);
    const std::shared_ptr<CZEV_VideoDecoder>& decoder = m_lightDecoders[slot];
    if (!decoder)
        return false;
    if (m_lightFrame && m_receiverLight) {
        // The decoder writes a whole picture: a destination smaller than one gets nothing.
        if (capacity < m_lightFrameCapacity)
            return false;
        CZEV_AutoLock channelLock(m_receiverLight->ChannelLock(channel));
        CZEV_Packet& frame = m_receiverLight->Frame(channel);
        const uint32_t length = frame.GetSize();
        // A frame larger than the buffer is skipped; the next one replaces it.
        if (!m_receiverLight->Channel(channel).IsActive() || !m_receiverLight->FrameReady(channel) ||
            length > m_lightFrameCapacity)
            return false;
        std::memcpy(m_lightFrame.get(), frame.GetData(), length);
        m_receiverLight->FrameReady(channel) = false;
        std::memset(m_lightFrame.get() + length, 0, m_lightFrameCapacity - length);
        bool sizeChanged = false;
        return decoder->Decode(m_lightFrame.get(), length, planes, strides, &sizeChanged) == ZEV_S_OK;
    }
    return TakeLightThreadFrame(slot, planes[0], capacity);
}

void CZEV_TLConnection::GetReceiverLightPacketLost(int channel, uint32_t& lost, uint32_t& total)
{
    lost = 0;
    total = 0;
    if (channel < 0 || channel > kMaxChannels)
        return;
    const int first = channel == 0 ? 0 : channel - 1;
    const int last = channel == 0 ? kMaxChannels - 1 : channel - 1;
    CZEV_AutoLock lock(m_receiverLightLock);
    for (int c = first; c <= last; ++c) {
        CZEV_NetworkReceiver* counters = nullptr;
        if (m_receiverLight && m_receiverLight->Channel(c).IsActive())
            counters = &m_receiverLight->Channel(c);
        else
            counters = LightThreadCounters(static_cast<size_t>(c));
        if (!counters)
            continue;
        const uint32_t l = counters->TakePacketsLost();
        lost += l;
        total += counters->TakePacketsReceived() + l;
    }
}

CZEV_VideoReceiverLight* CZEV_TLConnection::ReceiverLight()
{
    CZEV_AutoLock lock(m_receiverLightLock);
    return m_receiverLight.get();
}

bool CZEV_TLConnection::HasLightDecoder(int channel)
{
    CZEV_AutoLock lock(m_receiverLightLock);
    return channel >= 0 && channel < kMaxChannels && m_lightDecoders[static_cast<size_t>(channel)] != nullptr;
}
