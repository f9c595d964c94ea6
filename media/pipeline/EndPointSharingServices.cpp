// The endpoint's screen sharing, remote control, file transfer, media-file, session player and
// writer and tunnel-listener services, as far as this build has them: nothing of theirs runs
// yet, so every start reports false and every stop finds nothing to stop.
#include "core/Results.h"
#include "pipeline/CZEV_TLEndPoint.h"

void CZEV_TLEndPoint::StopRemoteControlReceiver() {}
bool CZEV_TLEndPoint::StartRemoteControlReceiver()
{
    return false;
}
bool CZEV_TLEndPoint::StartRemoteControlSender()
{
    return false;
}
void CZEV_TLEndPoint::SetRemoteControlSource(std::shared_ptr<void>) {}
bool CZEV_TLEndPoint::StartScreenSender()
{
    return false;
}
bool CZEV_TLEndPoint::StartScreenReceiver()
{
    return false;
}
void CZEV_TLEndPoint::StopDataCastSender() {}
bool CZEV_TLEndPoint::StartDataCastSender(void*)
{
    return false;
}
bool CZEV_TLEndPoint::StartDataCastReceiver(void*)
{
    return false;
}
bool CZEV_TLEndPoint::StartSessionPlayer(void*)
{
    return false;
}
void CZEV_TLEndPoint::PauseSessionPlayer() {}
int32_t CZEV_TLEndPoint::SeekSessionPlayer(int32_t)
{
    return ZEV_E_FAIL;
}
void CZEV_TLEndPoint::SetSessionPlayerLoop(bool) {}
bool CZEV_TLEndPoint::GetSessionPlayerTimes(int32_t&, int32_t&)
{
    return false;
}
bool CZEV_TLEndPoint::SetSessionWriterFileName(const std::string&)
{
    return false;
}
bool CZEV_TLEndPoint::StartSessionWriter()
{
    return false;
}
bool CZEV_TLEndPoint::StopSessionWriter()
{
    return false;
}
bool CZEV_TLEndPoint::AddTunnelSocketListener(const std::string&, uint16_t)
{
    return false;
}
bool CZEV_TLEndPoint::RemoveTunnelSocketListener(const std::string&, uint16_t)
{
    return false;
}
