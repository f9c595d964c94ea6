#include "core/Sync.h"

#include "core/Clock.h"

#include <chrono>
#include <limits>
#include <thread>

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kOneDayMs = 24LL * 3600 * 1000;

int64_t SaturatedDeadlineNs(int64_t now, uint64_t timeoutMs)
{
    const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - now);
    if (timeoutMs > room / kNsPerMs)
        return std::numeric_limits<int64_t>::max();
    return now + static_cast<int64_t>(timeoutMs) * kNsPerMs;
}

// Remaining time rounded up to whole ms, at most one day per wait.
std::chrono::milliseconds RemainingMs(int64_t deadlineNs, int64_t nowNs)
{
    int64_t ms = (deadlineNs - nowNs + kNsPerMs - 1) / kNsPerMs;
    if (ms > kOneDayMs)
        ms = kOneDayMs;
    return std::chrono::milliseconds(ms);
}

} // namespace

bool CZEV_Event::Set()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_signalled) {
        m_signalled = true;
        m_condition.notify_one();
    }
    return true;
}

bool CZEV_Event::Reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_signalled = false;
    return true;
}

bool CZEV_Event::IsSet()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_signalled;
}

int CZEV_Event::Wait(uint64_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    auto take = [this] {
        if (!m_manualReset)
            m_signalled = false;
        return 1;
    };
    if (m_signalled)
        return take();
    const int64_t deadline = SaturatedDeadlineNs(zev::MonotonicNs(), timeoutMs);
    for (;;) {
        const int64_t now = zev::MonotonicNs();
        if (now >= deadline)
            return m_signalled ? take() : 0;
        const auto status = m_condition.wait_for(guard, RemainingMs(deadline, now));
        if (status == std::cv_status::no_timeout && m_signalled)
            return take();
    }
}

void CZEV_Time::Sleep(uint64_t ms)
{
    const int64_t deadline = SaturatedDeadlineNs(zev::MonotonicNs(), ms);
    for (int64_t now = zev::MonotonicNs(); now < deadline; now = zev::MonotonicNs())
        std::this_thread::sleep_for(RemainingMs(deadline, now));
}

void CZEV_Time::WaitPeriod(uint64_t periodMs)
{
    const auto period = static_cast<int64_t>(periodMs);
    if (m_nextDeadline == 0) {
        m_lastStamp = zev::MonotonicMs();
        m_nextDeadline = m_lastStamp + period;
    }
    const int64_t d = m_nextDeadline - m_lastStamp;
    if (d > 0)
        Sleep(static_cast<uint64_t>(d));
    else
        m_nextDeadline = zev::MonotonicMs();
    m_nextDeadline += period;
    m_lastStamp = zev::MonotonicMs();
}
