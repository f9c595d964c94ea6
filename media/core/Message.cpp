#include "core/Message.h"

void CZEV_Message::PostLog(const char* text, int level)
{
    CZEV_AutoLock guard(m_lock);
    if (m_logs.size() < kMaxQueued && text && level <= m_logLevel.load()) {
        m_logs.emplace_back(text);
        Changed();
    }
}

void CZEV_Message::PostLogString(std::string text)
{
    CZEV_AutoLock guard(m_lock);
    if (m_logs.size() < kMaxQueued && !text.empty() && m_logLevel.load() >= 2) {
        m_logs.push_back(std::move(text));
        Changed();
    }
}

void CZEV_Message::PostError(const char* text)
{
    if (!text)
        return;
    PostErrorString(text);
}

void CZEV_Message::PostErrorString(const std::string& text)
{
    CZEV_AutoLock guard(m_lock);
    if (m_errors.size() < kMaxQueued && !text.empty()) {
        m_errors.push_back("ERROR : " + text);
        Changed();
    }
}

bool CZEV_Message::GetLog(std::string& out)
{
    CZEV_AutoLock guard(m_lock);
    if (!m_logs.empty()) {
        out = std::move(m_logs.front());
        m_logs.pop_front();
        m_queuedLogs.store(m_logs.size(), std::memory_order_release);
        return true;
    }
    if (m_errors.empty())
        m_event.Reset();
    return false;
}

bool CZEV_Message::GetError(std::string& out)
{
    CZEV_AutoLock guard(m_lock);
    if (!m_errors.empty()) {
        out = std::move(m_errors.front());
        m_errors.pop_front();
        m_queuedErrors.store(m_errors.size(), std::memory_order_release);
        return true;
    }
    if (m_logs.empty())
        m_event.Reset();
    return false;
}

void CZEV_Message::Changed()
{
    // Only the first text of an empty queue has to set the event: it stays set while any waits.
    const bool wasEmpty = m_queuedLogs.load(std::memory_order_relaxed) == 0 &&
                          m_queuedErrors.load(std::memory_order_relaxed) == 0;
    m_queuedLogs.store(m_logs.size(), std::memory_order_release);
    m_queuedErrors.store(m_errors.size(), std::memory_order_release);
    if (wasEmpty)
        m_event.Set();
}

void CZEV_Message::TakeLogs(std::deque<std::string>& out)
{
    CZEV_AutoLock guard(m_lock);
    for (auto& text : m_logs)
        out.push_back(std::move(text));
    m_logs.clear();
    m_queuedLogs.store(0, std::memory_order_release);
    if (m_errors.empty())
        m_event.Reset();
}

void CZEV_Message::TakeErrors(std::deque<std::string>& out)
{
    CZEV_AutoLock guard(m_lock);
    for (auto& text : m_errors)
        out.push_back(std::move(text));
    m_errors.clear();
    m_queuedErrors.store(0, std::memory_order_release);
    if (m_logs.empty())
        m_event.Reset();
}

void CZEV_Message::ResetWhenEmpty()
{
    CZEV_AutoLock guard(m_lock);
    if (m_logs.empty() && m_errors.empty())
        m_event.Reset();
}

void CZEV_Message::SetLogLevel(int32_t level)
{
    CZEV_AutoLock guard(m_lock);
    m_logLevel = level;
}

void ZEV_ReportError(CZEV_Message* queue, const std::string& text, int32_t code)
{
    if (queue)
        queue->PostErrorString(std::to_string(code) + " : " + text);
}
