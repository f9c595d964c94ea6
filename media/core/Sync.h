#pragma once
// Locks, events and pacing of the media library.
//
// Threading: every class here may be used from any thread. CZEV_Time is the exception: one pacer
// belongs to the one loop that calls WaitPeriod.

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A plain, non-recursive mutex.
class CZEV_CriticalSection
{
public:
    CZEV_CriticalSection() = default;
    virtual ~CZEV_CriticalSection() = default;
    CZEV_CriticalSection(const CZEV_CriticalSection&) = delete;
    CZEV_CriticalSection& operator=(const CZEV_CriticalSection&) = delete;

    // For the few owners that lock directly; everyone else uses CZEV_AutoLock.
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    std::mutex& Native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Scoped lock on a critical section; a null section makes it do nothing.
class CZEV_AutoLock
{
public:
    explicit CZEV_AutoLock(CZEV_CriticalSection* section) : m_section(section)
    {
        if (m_section)
            m_section->Lock();
    }
    explicit CZEV_AutoLock(CZEV_CriticalSection& section) : CZEV_AutoLock(&section) {}
    virtual ~CZEV_AutoLock()
    {
        if (m_section)
            m_section->Unlock();
    }
    CZEV_AutoLock(const CZEV_AutoLock&) = delete;
    CZEV_AutoLock& operator=(const CZEV_AutoLock&) = delete;

private:
    CZEV_CriticalSection* m_section;
};

// A settable flag with waiting. Manual-reset: a successful wait leaves it signalled; auto-reset:
// a successful wait clears it.
class CZEV_Event
{
public:
    explicit CZEV_Event(bool manualReset = true, bool initialState = false)
        : m_signalled(initialState), m_manualReset(manualReset)
    {
    }
    virtual ~CZEV_Event() = default;
    CZEV_Event(const CZEV_Event&) = delete;
    CZEV_Event& operator=(const CZEV_Event&) = delete;

    // Marks the event signalled and wakes one waiter when it was clear; always true.
    bool Set();
    // Clears the state; true.
    bool Reset();
    // 1 when the event was or became signalled within `timeoutMs`, else 0.
    int Wait(uint64_t timeoutMs);
    // The state, read under the event's lock.
    bool IsSet();

private:
    bool m_signalled;
    bool m_manualReset;
    std::mutex m_lock;
    std::condition_variable m_condition;
};

// Sleeping and fixed-period pacing on the library clock, in whole milliseconds.
class CZEV_Time
{
public:
    CZEV_Time() = default;
    virtual ~CZEV_Time() = default;

    // Blocks for at least `ms`; 0 returns at once.
    static void Sleep(uint64_t ms);
    // Paces a loop to `periodMs`. Each sleep is the time from the previous return to the next
    // deadline: an overslept call shortens the next sleep by as much. The time the caller spends
    // between two calls counts as such an oversleep, so it lengthens only the first turn after the
    // pacer started; a caller slower than the period gets no sleep every other turn.
    void WaitPeriod(uint64_t periodMs);

private:
    int64_t m_nextDeadline = 0; // 0: pacing not started
    int64_t m_lastStamp = 0;
};
