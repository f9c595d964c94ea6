#pragma once
// Small helpers the flows' start and stop operations share.
#include "core/Configuration.h"
#include "core/Exceptions.h"
#include "core/Message.h"
#include "pipeline/CZEV_TLConnection.h"

#include <algorithm>
#include <cstdint>

namespace zev::flows {

// Runs one flow start or stop, reporting what it throws in the "[500]" form.
template <typename Work> void Reported(CZEV_Message& message, Work&& work)
{
    try {
        work();
    } catch (const base_exception& e) {
        message.PostErrorString(ZEV_ExceptionReport(e));
    } catch (...) {
        message.PostErrorString(kZEV_UnknownExceptionReport);
    }
}

// conference_channels, limited to the channels a connection has.
inline int32_t ChannelCount(const CZEV_Configuration& configuration)
{
    return std::clamp<int32_t>(configuration.GetInt(zev::cfg::conference_channels), 0,
                               CZEV_TLConnection::kMaxChannels);
}

} // namespace zev::flows
