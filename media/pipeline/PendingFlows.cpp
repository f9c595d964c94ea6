// The connection's video, light-receiver and tunnel flows, and the tunnel's recording and external
// packets. The pipeline's later parts build them; until then each start reports that nothing
// started and each stop finds nothing to stop, so that the commands that reach them run through.
#include "core/Results.h"
#include "pipeline/CZEV_TLConnection.h"

bool CZEV_TLConnection::StartTunnel()
{
    return false;
}

bool CZEV_TLConnection::HasTunnel()
{
    CZEV_AutoLock lock(m_connectionLock);
    return m_tunnel != nullptr;
}

void CZEV_TLConnection::StartVideoReceiverLight() {}
void CZEV_TLConnection::StopVideoReceiverLight() {}
void CZEV_TLConnection::StartVideoReceiverLightChannel(int) {}
void CZEV_TLConnection::StopVideoReceiverLightChannel(int) {}

void CZEV_TLConnection::GetReceiverLightPacketLost(int, uint32_t& lost, uint32_t& total)
{
    lost = 0;
    total = 0;
}

void CZEV_TLConnection::StopTunnelRecording() {}

int32_t CZEV_TLConnection::SendTunnelExternalPacket(const uint8_t*, uint32_t, uint32_t)
{
    return ZEV_E_FAIL;
}

int32_t CZEV_TLConnection::SaveExternalPacket(const uint8_t*, uint32_t, uint32_t)
{
    return ZEV_E_FAIL;
}

void CZEV_TLConnection::SetScreenCursorPosition(uint16_t, uint16_t) {}
