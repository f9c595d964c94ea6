// The receiver light's second arrangement: one video receiver thread per channel in light mode.
// It needs the video receiver threads; until they exist a channel start makes nothing.
#include "pipeline/CZEV_TLConnection.h"

bool CZEV_TLConnection::StartVideoReceiverLightChannel(int channel)
{
    if (m_configuration.GetInt(zev::cfg::rl_channels) == 0)
        return true;
    (void)channel;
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

void CZEV_TLConnection::StopLightReceiverThread(size_t) {}

bool CZEV_TLConnection::TakeLightThreadFrame(size_t, uint8_t*, uint32_t)
{
    return false;
}

CZEV_NetworkReceiver* CZEV_TLConnection::LightThreadCounters(size_t)
{
    return nullptr;
}
