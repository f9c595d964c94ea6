// The endpoint's screen receiver, session player, file transfer, media-file sender, remote control
// and snapshots. Later parts of the pipeline build them; until then nothing of theirs runs, so a
// stop finds nothing to stop and a request is refused.
#include "core/Results.h"
#include "pipeline/CZEV_TLEndPoint.h"

void CZEV_TLEndPoint::StopMovieSender() {}
