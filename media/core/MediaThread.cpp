#include "core/MediaThread.h"

#include <system_error>

namespace {
constexpr uint32_t kLongestPeriodMs = 5000;
constexpr uint64_t kGateTurnMs = 200;
} // namespace

CZEV_MediaThread::CZEV_MediaThread() = default;

CZEV_MediaThread::CZEV_MediaThread(uint32_t periodMs)
    : m_period(periodMs >= 1 && periodMs <= kLongestPeriodMs ? periodMs : kLongestPeriodMs)
{
}

CZEV_MediaThread::~CZEV_MediaThread()
{
    Stop();
}

bool CZEV_MediaThread::OnOwnThread() const
{
    return m_threadId.load() == std::this_thread::get_id();
}

bool CZEV_MediaThread::Start()
{
    try {
        CZEV_AutoLock guard(m_threadLock);
        if (m_running)
            return true;
        m_stop = false;
        m_thread = std::thread([this] { Loop(); });
        m_threadId = m_thread.get_id();
        m_running = true;
        return true;
    } catch (...) {
        return false;
    }
}

bool CZEV_MediaThread::Stop()
{
    try {
        CZEV_AutoLock guard(m_threadLock);
        m_stop = true;
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id())
                return false;
            m_thread.join();
            m_threadId = std::thread::id();
        }
        m_running = false;
        return true;
    } catch (...) {
        return false;
    }
}

bool CZEV_MediaThread::IsRunning()
{
    CZEV_AutoLock guard(m_threadLock);
    return m_running;
}

void CZEV_MediaThread::Loop()
{
    m_threadId = std::this_thread::get_id();
    try {
        for (;;) {
            if (m_stop)
                return;
            if (m_period != 0)
                m_pacer.WaitPeriod(m_period);
            if (!m_gate.IsSet() && m_gate.Wait(kGateTurnMs) == 0)
                continue;
            if (Step() == kZEV_ThreadEnd)
                return;
        }
    } catch (...) {
        // The thread ends quietly; the running flag stays set until Stop.
    }
}
