#include "media/SessionTool.h"

#include <array>
#include <cstdlib>

namespace {

constexpr std::array<const char*, 7> kOperations = {"convert", "save",  "audio",   "fix",
                                                    "cut",     "nomsg", "audiofix"};

uint32_t StepMs()
{
    const char* text = std::getenv("TALVORO_SESSION_TOOL_STEP_MS");
    if (!text || !*text)
        return 50;
    const long value = std::strtol(text, nullptr, 10);
    return value >= 1 && value <= 5000 ? static_cast<uint32_t>(value) : 50;
}

template <typename Func, typename... Args> void Report(const std::atomic<Func>* slot, Args... args)
{
    if (!slot)
        return;
    if (const Func callback = slot->load())
        callback(args...);
}

} // namespace

CSessionToolThread::CSessionToolThread(std::shared_ptr<CZEV_TLEndPoint> endpoint, std::string operation,
                                       ZEV_SessionToolSlots slots)
    : CZEV_MediaThread(StepMs()), m_endpoint(std::move(endpoint)), m_operation(std::move(operation)),
      m_slots(slots)
{
}

CSessionToolThread::~CSessionToolThread()
{
    CZEV_MediaThread::Stop();
}

bool CSessionToolThread::Start()
{
    m_tool.sourceFile = sourceFile;
    m_tool.stopRequested.store(false);
    m_stage = 0;
    return CZEV_MediaThread::Start();
}

bool CSessionToolThread::Stop()
{
    m_tool.stopRequested.store(true);
    return CZEV_MediaThread::Stop();
}

int CSessionToolThread::Step()
{
    const char* source = m_tool.sourceFile.c_str();
    if (m_tool.stopRequested.load())
        return kZEV_ThreadEnd;
    if (m_stage == 0) {
        bool known = false;
        for (const char* name : kOperations)
            known = known || m_operation == name;
        if (!known) {
            Report(m_slots.onError, source, "Unknown command");
            return kZEV_ThreadEnd;
        }
        Report(m_slots.onStart, source);
        const std::string settings =
            m_operation + " source=" + sourceFile + " destination=" + destinationFile +
            " format=" + destinationFormat + " start=" + startTime + " end=" + endTime +
            " layout=" + std::to_string(layout) + " channel=" + std::to_string(channel);
        Report(m_slots.onProgress, source, settings.c_str());
    } else if (m_stage <= 4) {
        Report(m_slots.onProgress, source, std::to_string(m_stage * 25).c_str());
    } else {
        Report(m_slots.onEnd, source, destinationFile.c_str());
        return kZEV_ThreadEnd;
    }
    ++m_stage;
    return 0;
}
