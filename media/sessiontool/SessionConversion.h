#pragma once
// What the decoding commands (save, audio, convert) share around their own packet handling: the
// source header check, the record walk up to the end time, the configuration fed from external
// packets, the set-up once at the first tunnel packet after loading, and the closing.
#include "sessiontool/OutputStream.h"
#include "sessiontool/SessionTool.h"

#include "core/Exceptions.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace sessionconversion {

[[noreturn]] inline void Fail(uint32_t line, const std::string& text)
{
    throw exc_SessionTool(line, text.c_str());
}

// The frame every conversion command shares: the source header check, the record walk up to the
// end time, the configuration fed from external packets, the set-up once at the first tunnel packet
// after loading, the final progress and the closing, also on the way out of a failure (the file
// then keeps what was written, with its trailer).
template <typename SetUp, typename OnPacket>
void ConvertSession(CZEV_SessionTool& tool, ZEV_MediaFileOutput& output, const std::string& source,
                    int64_t& end, SetUp&& setUp, OnPacket&& onPacket)
{
    std::ifstream in;
    try {
        const IVCFileHeader header = CZEV_SessionTool::OpenSource(in, source, false);
        if (end == kZEV_SessionNoEnd)
            end = static_cast<int64_t>(header.duration);
        const auto duration = static_cast<int64_t>(header.duration);
        tool.SetMediaLimit(end != 0 ? std::min(end, duration) : duration);
        bool ready = false;
        CZEV_SessionRecordWalk walk(in, tool.StopFlag());
        IVCRecordHeader record;
        while (walk.Next(record)) {
            if (record.type == ZEV_IVC_TUNNEL_PACKET && end != 0 && static_cast<int64_t>(record.time) > end)
                break;
            if (!tool.ConfigurationLoaded()) {
                if (record.type == ZEV_IVC_EXTERNAL_PACKET)
                    tool.FeedConfiguration(walk.Data(), record.length);
                continue;
            }
            if (record.type != ZEV_IVC_TUNNEL_PACKET)
                continue;
            if (!ready) {
                ready = true;
                setUp();
            }
            onPacket(record, walk.Data());
        }
        tool.ReportProgress(source, 0, end, end);
    } catch (...) {
        CloseOutput(output);
        tool.ReleaseDecoders();
        throw;
    }
    CloseOutput(output);
    in.close();
    tool.ReleaseDecoders();
}

inline void AddAudio(ZEV_MediaFileOutput& output, int64_t bitRate, int32_t rate, int32_t samplesPerPacket)
{
    std::string error;
    if (!AddAudioStream(output.audio, output.context, output.DefaultAudioCodec(), bitRate, rate, error))
        sessionconversion::Fail(__LINE__, error);
    if (!OpenAudio(output.audio, rate, samplesPerPacket))
        sessionconversion::Fail(__LINE__, "Opening audio codec av.");
}

} // namespace sessionconversion
