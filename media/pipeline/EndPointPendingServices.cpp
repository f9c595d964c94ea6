// The endpoint's screen receiver, session player, file transfer, media-file sender, remote control
// and snapshots. Later parts of the pipeline build them; until then nothing of theirs runs, so a
// stop finds nothing to stop and a request is refused.
#include "core/Results.h"
#include "pipeline/CZEV_TLEndPoint.h"

void CZEV_TLEndPoint::StopScreenReceiver() {}
void CZEV_TLEndPoint::StopScreenSender() {}
void CZEV_TLEndPoint::StopSessionPlayer() {}
void CZEV_TLEndPoint::StopDataCastReceiver() {}
void CZEV_TLEndPoint::DeleteDataCastSender() {}
void CZEV_TLEndPoint::DeleteRemoteControlSender() {}
void CZEV_TLEndPoint::DeleteRemoteControlReceiver() {}

bool CZEV_TLEndPoint::SendRemoteControlEvent(const uint8_t*, uint32_t)
{
    return false;
}

int32_t CZEV_TLEndPoint::TakeSenderSnapshot(uint8_t*, uint32_t)
{
    return ZEV_E_FAIL;
}

int32_t CZEV_TLEndPoint::TakeReceiverSnapshot(int, bool, uint8_t*, uint32_t)
{
    return ZEV_E_FAIL;
}
