#include "core/Message.h"

void CZEV_Message::PostLog(const char* text, int level)
{
    CZEV_AutoLock guard(m_lock);
    if (m_logs.size() < kMaxQueued && text && level <= m_logLevel.load()) {
        m_logs.emplace_back(text);
        m_event.Set();
    }
}

void CZEV_Message::PostLogString(std::string text)
{
    CZEV_AutoLock guard(m_lock);
    if (m_logs.size() < kMaxQueued && !text.empty() && m_logLevel.load() >= 2) {
        m_logs.push_back(std::move(text));
        m_event.Set();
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
        m_event.Set();
    }
}

bool CZEV_Message::GetLog(std::string& out)
{
    CZEV_AutoLock guard(m_lock);
    if (!m_logs.empty()) {
        out = std::move(m_logs.front());
        m_logs.pop_front();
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
        return true;
    }
    if (m_logs.empty())
        m_event.Reset();
    return false;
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
