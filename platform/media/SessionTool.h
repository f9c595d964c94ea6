#pragma once
// The session tool in place of the session subsystem's: each operation runs on a thread of its
// own and reports through the host's four session-tool callbacks. The operations do not convert
// anything here: a known one ("convert", "save", "audio", "fix", "cut", "nomsg", "audiofix") reports
// its start, one progress text naming every setting it was given, progress "25" to "100" and its
// end (source, destination); any other word reports "Unknown command" through the error callback.
// The pace is TALVORO_SESSION_TOOL_STEP_MS milliseconds per step (50 by default).
//
// Threading: the media interface sets the fields and calls Start and Stop on the host's thread;
// the callbacks arrive on the tool's thread. The source file is fixed once the thread started.
#include "core/MediaThread.h"
#include "talvoro.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CZEV_TLEndPoint;

// The host's session-tool callback slots, read on every report (null: not reported).
struct ZEV_SessionToolSlots
{
    const std::atomic<ZEV_SessionToolOnStartFunc>* onStart = nullptr;
    const std::atomic<ZEV_SessionToolOnEndFunc>* onEnd = nullptr;
    const std::atomic<ZEV_SessionToolOnProgressFunc>* onProgress = nullptr;
    const std::atomic<ZEV_SessionToolOnErrorFunc>* onError = nullptr;
};

class CZEV_SessionTool
{
public:
    // The source file of the running operation, set when it starts.
    std::string sourceFile;
    std::atomic<bool> stopRequested{false};
};

class CSessionToolThread : public CZEV_MediaThread
{
public:
    CSessionToolThread(std::shared_ptr<CZEV_TLEndPoint> endpoint, std::string operation,
                       ZEV_SessionToolSlots slots);
    ~CSessionToolThread() override;

    bool Start() override;
    bool Stop() override;
    int Step() override;

    std::string sourceFile;
    std::string destinationFile;
    std::string destinationFormat = "mp4";
    std::string startTime;
    std::string endTime;
    int32_t layout = 0;
    int32_t channel = 1;

    const CZEV_SessionTool& Tool() const { return m_tool; }
    const std::string& Operation() const { return m_operation; }

private:
    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    const std::string m_operation;
    const ZEV_SessionToolSlots m_slots;
    CZEV_SessionTool m_tool;
    int m_stage = 0;
};
