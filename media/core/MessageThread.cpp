#include "core/MessageThread.h"

#include "core/Message.h"

#include <cstdio>
#include <string>

namespace {
constexpr uint64_t kWaitMs = 500;
constexpr int kTurnsPerStep = 256;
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
    const bool taken = !m_logs.empty() || !m_errors.empty();
    if (!taken && m_queue->Event().Wait(kWaitMs) == 0 && m_queue->QueuedLogs() == 0 &&
        m_queue->QueuedErrors() == 0)
        return 0;
    // The waiting texts are taken a list at a time (one lock for many) and delivered one log and
    // then one error per turn, as they were queued; an emptied side is refilled between turns.
    // A bounded number of turns, so that a stop request is seen between steps however much comes.
    for (int turn = 0; turn < kTurnsPerStep; ++turn) {
        if (m_logs.empty() && m_queue->QueuedLogs() > 0)
            m_queue->TakeLogs(m_logs);
        if (m_errors.empty() && m_queue->QueuedErrors() > 0)
            m_queue->TakeErrors(m_errors);
        if (m_logs.empty() && m_errors.empty())
            break;
        if (!m_logs.empty()) {
            const std::string text = std::move(m_logs.front());
            m_logs.pop_front();
            const bool quitting = m_sinks.quit && m_sinks.quit->load();
            if (const ZEV_OnLogFunc log = m_sinks.log && !quitting ? m_sinks.log->load() : nullptr)
                log(text.c_str(), m_queue->GetLogLevel());
        }
        if (!m_errors.empty()) {
            const std::string text = std::move(m_errors.front());
            m_errors.pop_front();
            const bool quitting = m_sinks.quit && m_sinks.quit->load();
            if (const ZEV_OnErrorFunc error = m_sinks.error && !quitting ? m_sinks.error->load() : nullptr)
                error(text.c_str());
        }
    }
    if (m_logs.empty() && m_errors.empty())
        m_queue->ResetWhenEmpty();
    return 0;
}
