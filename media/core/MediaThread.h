#pragma once
// Base of every active component of the media library: one OS thread calling Step in a loop,
// optionally paced to a fixed period and held at a gate.
//
// Threading: Start, Stop and IsRunning may be called from any thread but the component's own
// (Stop from inside Step fails; a component that wants to end returns kZEV_ThreadEnd). A derived
// class calls Stop in its own destructor before releasing what its Step uses. The gate may be set
// and cleared from any thread.

#include "core/Sync.h"

#include <atomic>
#include <cstdint>
#include <thread>

// The Step result that ends the thread.
inline constexpr int kZEV_ThreadEnd = 240;

class CZEV_MediaThread
{
public:
    // Unpaced loop.
    CZEV_MediaThread();
    // Paced loop: 1 to 5000 ms are kept, 0 or anything above 5000 becomes 5000.
    explicit CZEV_MediaThread(uint32_t periodMs);
    virtual ~CZEV_MediaThread();
    CZEV_MediaThread(const CZEV_MediaThread&) = delete;
    CZEV_MediaThread& operator=(const CZEV_MediaThread&) = delete;

    // One turn of the component's work; kZEV_ThreadEnd ends the thread.
    virtual int Step() = 0;
    // True when the thread runs after the call (also when it already ran, or ended by itself and
    // was not stopped since); false only when no thread could be created.
    virtual bool Start();
    // True when the thread is stopped and joined (or there was none); false from the thread itself.
    virtual bool Stop();
    bool IsRunning();

    uint64_t Period() const { return m_period; }

protected:
    // While clear, the loop waits (in turns of 200 ms) before each step.
    CZEV_Event m_gate{true, true};
    // True while called on the component's own thread.
    bool OnOwnThread() const;
    // Set by Stop: a long Step polls it to end early.
    bool StopRequested() const { return m_stop.load(); }
    // Asks the loop to end without joining it. A component whose Step waits on an event that it
    // shares with its work (not an event of its own for the stop) calls this before waking the
    // wait, so that the woken loop ends instead of waiting a whole turn again.
    void RequestStop() { m_stop = true; }
    // For a component that works out its period after construction (0 = unpaced, taken as it
    // stands); before Start.
    void SetPeriod(uint64_t periodMs) { m_period = periodMs; }

private:
    void Loop();

    CZEV_CriticalSection m_threadLock;
    CZEV_Time m_pacer;
    uint64_t m_period = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    bool m_running = false;
};
