// The connection's video, light-receiver and tunnel flows, and the tunnel's recording and external
// packets. The pipeline's later parts build them; until then each start reports that nothing
// started and each stop finds nothing to stop, so that the commands that reach them run through.
#include "core/Results.h"
#include "pipeline/CZEV_TLConnection.h"

void CZEV_TLConnection::SetScreenCursorPosition(uint16_t, uint16_t) {}
