#pragma once
// The one thread that hands queued log and error texts to the host's callbacks.
//
// Threading: the callbacks run on this thread, without the queue's lock, one log text and then one
// error text per turn. The callback slots and the quit flag belong to the caller, which may change
// them at any time; they are read on every use.

#include "core/MediaThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class CZEV_Message;

using ZEV_OnLogFunc = void (*)(const char* text, int32_t level);
using ZEV_OnErrorFunc = void (*)(const char* text);

// Where the message thread finds the host's callbacks and the library's quit flag.
struct ZEV_MessageSinks
{
    const std::atomic<ZEV_OnLogFunc>* log = nullptr;
    const std::atomic<ZEV_OnErrorFunc>* error = nullptr;
    const std::atomic<bool>* quit = nullptr;
};

class CZEV_MessageThread : public CZEV_MediaThread
{
public:
    // `owner` (the endpoint) is kept alive while the thread exists; `queue` is owned by it.
    CZEV_MessageThread(std::shared_ptr<void> owner, CZEV_Message* queue, ZEV_MessageSinks sinks);
    ~CZEV_MessageThread() override;

    int Step() override;

private:
    std::shared_ptr<void> m_owner;
    CZEV_Message* m_queue;
    ZEV_MessageSinks m_sinks;
    // Texts taken from the queue and not yet delivered (this thread's alone).
    std::deque<std::string> m_logs;
    std::deque<std::string> m_errors;
};
