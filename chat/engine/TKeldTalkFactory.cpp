// The engine's default transport session.
#include "engine/TKeldEngineIo.h"

TKeldTalkFactory keldDefaultTalkFactory()
{
    return {};
}
