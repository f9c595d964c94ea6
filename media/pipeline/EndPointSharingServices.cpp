// The endpoint's screen sharing, remote control, file transfer, media-file, session player and
// writer and tunnel-listener services, as far as this build has them: nothing of theirs runs
// yet, so every start reports false and every stop finds nothing to stop.
#include "core/Results.h"
#include "pipeline/CZEV_TLEndPoint.h"

bool CZEV_TLEndPoint::StartMovieSender(void*)
{
    return false;
}
