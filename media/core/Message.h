#pragma once
// The log and error queue between the library's components and the host's callbacks.
//
// Threading: any thread posts; only the message thread takes. Every operation holds the queue's
// lock for its whole work; the log level is also readable without it.

#include "core/Sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class CZEV_Message
{
public:
    static constexpr size_t kMaxQueued = 51;

    explicit CZEV_Message(int32_t logLevel = 2) : m_logLevel(logLevel) {}
    virtual ~CZEV_Message() = default;

    // Queues a copy when there is room, the text is not null and `level` is not above the log level.
    void PostLog(const char* text, int level);
    // Queues a non-empty text when there is room and the log level is at least 2.
    void PostLogString(std::string text);
    // Queues "ERROR : " + text when there is room and the text is not null.
    void PostError(const char* text);
    void PostErrorString(const std::string& text);

    // Moves the oldest log text into `out`; false when none is queued (the event is then reset
    // when no error text is queued either).
    bool GetLog(std::string& out);
    bool GetError(std::string& out);
    // The message thread's side: every queued log (or error) text moved to the end of `out` at
    // once, under one lock; the counts can be read without it. The event is reset when both lists
    // are empty afterwards, and by ResetWhenEmpty.
    void TakeLogs(std::deque<std::string>& out);
    void TakeErrors(std::deque<std::string>& out);
    size_t QueuedLogs() const { return m_queuedLogs.load(std::memory_order_acquire); }
    size_t QueuedErrors() const { return m_queuedErrors.load(std::memory_order_acquire); }
    void ResetWhenEmpty();

    void SetLogLevel(int32_t level);
    int32_t GetLogLevel() const { return m_logLevel.load(); }
    // Set whenever a text is queued.
    CZEV_Event& Event() { return m_event; }

private:
    CZEV_Event m_event{true, false};
    std::atomic<int32_t> m_logLevel;
    CZEV_CriticalSection m_lock;
    std::deque<std::string> m_logs;
    std::deque<std::string> m_errors;
    std::atomic<size_t> m_queuedLogs{0};
    std::atomic<size_t> m_queuedErrors{0};

    // Under the lock, after a list changed: the counts, and the event set exactly while a text waits.
    void Changed();
};

// Puts "<code> : <text>" on the queue's error list (the code in signed decimal); nothing without a
// queue.
void ZEV_ReportError(CZEV_Message* queue, const std::string& text, int32_t code);
