#include "core/MessageThread.h"

#include "core/Message.h"

#include <cstdio>
#include <string>

namespace {
constexpr uint64_t kWaitMs = 500;
}

CZEV_MessageThread::CZEV_MessageThread(std::shared_ptr<void> owner, CZEV_Message* queue,
                                       ZEV_MessageSinks sinks)
    : m_owner(std::move(owner)), m_queue(queue), m_sinks(sinks)
{
}

CZEV_MessageThread::~CZEV_MessageThread()
{
    Stop();
    std::fputs("CZEV_MessageThread Stopped\n", stdout);
    std::fflush(stdout);
    m_owner.reset();
}

int CZEV_MessageThread::Step()
{
    if (!m_queue)
        return kZEV_ThreadEnd;
    if (m_queue->Event().Wait(kWaitMs) == 0)
        return 0;
    const bool quitting = m_sinks.quit && m_sinks.quit->load();
    std::string text;
    if (m_queue->GetLog(text) && !quitting) {
        if (const ZEV_OnLogFunc log = m_sinks.log ? m_sinks.log->load() : nullptr)
            log(text.c_str(), m_queue->GetLogLevel());
    }
    if (m_queue->GetError(text) && !(m_sinks.quit && m_sinks.quit->load())) {
        if (const ZEV_OnErrorFunc error = m_sinks.error ? m_sinks.error->load() : nullptr)
            error(text.c_str());
    }
    return 0;
}
