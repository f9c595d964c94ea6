// The receiver light's second arrangement: one video receiver thread per light channel, each
// decoding into its own picture ring as frames arrive. It shares the decoder slots with the one
// light receiver, so the two arrangements exclude each other channel by channel.
#include "core/Results.h"
#include "core/snapshot/CZEV_Snapshot.h"
#include "net/NetworkSocket.h"
#include "net/Rtp.h"
#include "pipeline/CZEV_TLConnection.h"

#include <string>

using namespace zev::cfg;

namespace {

// The per-channel threads keep a longer reorder list than the light receiver by default.
constexpr uint32_t kLightChannelReorderLength = 100;

} // namespace

bool CZEV_TLConnection::StartVideoReceiverLightChannel(int channel)
{
    CZEV_AutoLock lock(m_receiverLightLock);
    if (m_configuration.GetInt(rl_channels) == 0)
        return true;
    if (channel < 0 || channel >= kMaxChannels)
        return false;
    const auto slot = static_cast<size_t>(channel);
    if (m_lightReceiverThreads[slot] && m_lightReceiverThreads[slot]->IsRunning())
        return true;
    ZEV_LightImageFormat format;
    if (!ZEV_GetLightImageFormat(static_cast<uint32_t>(m_configuration.GetInt(rl_image_fourcc)),
                                 static_cast<uint32_t>(m_configuration.GetInt(rl_image_width)),
                                 static_cast<uint32_t>(m_configuration.GetInt(rl_image_height)), format)) {
        m_message.PostError("[047] Video decoder creation error. Invalid output image format.");
        return false;
    }
    if (!m_lightSnapshot)
        m_lightSnapshot = std::make_unique<CZEV_Snapshot>(format.width, format.height, format.fourcc);
    if (m_lightDecoders[slot] || m_lightReceiverThreads[slot]) {
        m_message.PostError("[047] Video receiver light creation error. DeInit must be called first.");
        return false;
    }
    auto decoder = MakeLightDecoder(format);
    if (!decoder)
        return false;
    m_lightDecoders[slot] = decoder;

    m_lightFrameCapacity = format.frameSize;
    m_lightReceiverThreads[slot] = std::make_unique<CZEV_TLVideoReceiverThread>(
        decoder, static_cast<uint32_t>(m_configuration.GetInt(r_video_buffer_len)));
    CZEV_TLVideoReceiverThread& thread = *m_lightReceiverThreads[slot];
    const int32_t codecIndex = m_configuration.GetInt(video_codec_idx);
    if (codecIndex >= 0 && codecIndex < 13)
        thread.codecIndex = codecIndex;
    thread.frameBufferSize = format.frameSize;
    const int32_t port = m_configuration.GetLightLocalPort(channel + 1);
    thread.port = port > 0 ? static_cast<uint32_t>(port) : 0;
    thread.localAddress = m_configuration.GetText(r_local_address);
    const auto tunnel = LightReceiverTunnel("Viedo Receivers light : Tunnel enabled but not initialized.");
    thread.SetSocketStackFactory(tunnel);
    const int32_t reorder = m_configuration.GetInt(r_reordering_buffer_len);
    thread.SetReorderLimit(reorder >= 1 && reorder <= 40 ? static_cast<uint32_t>(reorder)
                                                         : kLightChannelReorderLength);
    thread.TakePacketsLost();
    thread.TakePacketsReceived();

    const int opened = thread.Open();
    if (opened != 0) {
        m_message.PostErrorString(std::string("[048] Video receiver light creation error : ") +
                                  RTPGetErrorString(opened) + " on channel " + std::to_string(channel + 1));
        m_lightReceiverThreads[slot].reset();
        m_lightDecoders[slot].reset();
        return false;
    }
    const std::string source = HostChosenAddress(r_source_address, "r_source_address", r_local_address);
    if (!tunnel && CZEV_NetworkSocket::IsMulticastAddress(source.c_str())) {
        // Failures of the multicast set-up are not reported.
        if (thread.Connection().Socket().SetMulticastLoop(true) == 0)
            thread.Connection().JoinMulticastGroup(source.c_str());
    }
    if (thread.Start())
        return true;
    // Thread and decoder stay: the channel reads as taken until it is stopped.
    m_message.PostErrorString("Running TalVoroVideoReceiverLight[" + std::to_string(channel) + "]\n");
    return false;
}

void CZEV_TLConnection::StopVideoReceiverLightChannel(int channel)
{
    CZEV_AutoLock lock(m_receiverLightLock);
    if (channel < 0 || channel >= kMaxChannels)
        return;
    StopLightReceiverThread(static_cast<size_t>(channel));
    m_lightDecoders[static_cast<size_t>(channel)].reset();
}

void CZEV_TLConnection::StopLightReceiverThread(size_t slot)
{
    auto& thread = m_lightReceiverThreads[slot];
    if (!thread)
        return;
    if (thread->Stop())
        m_message.PostLog(("[098] Stopping TalVoroVideoReceiver " + std::to_string(slot)).c_str(), 1);
    thread.reset();
}

bool CZEV_TLConnection::TakeLightThreadFrame(size_t slot, uint8_t* buffer, uint32_t capacity)
{
    CZEV_TLVideoReceiverThread* thread = m_lightReceiverThreads[slot].get();
    if (!thread || !buffer)
        return false;
    uint32_t size = capacity;
    uint64_t timestamp = 0;
    return thread->GetFrame(buffer, size, timestamp) == 1;
}

CZEV_NetworkReceiver* CZEV_TLConnection::LightThreadCounters(size_t slot)
{
    return m_lightReceiverThreads[slot].get();
}

CZEV_TLVideoReceiverThread* CZEV_TLConnection::LightReceiverThread(int channel)
{
    CZEV_AutoLock lock(m_receiverLightLock);
    return channel >= 0 && channel < kMaxChannels ? m_lightReceiverThreads[static_cast<size_t>(channel)].get()
                                                  : nullptr;
}

void CZEV_TLConnection::ReleaseLightSnapshot()
{
    CZEV_AutoLock lock(m_receiverLightLock);
    m_lightSnapshot.reset();
}
