#pragma once
// The session writer: records a meeting into a session file (IVCFile.h). Every media tunnel holds
// one. The tunnel hands it each data packet it delivers or sends (type 0, the port as tag), the
// host adds its own data (type 1); callers copy their record into a queue, and the writer's own
// thread writes the queue out every 200 ms, flushing each record.
//
// States: Idle (no file), Opened (inside Open only), HeaderWritten (records taken with time 0),
// Recording (records carry their time since BeginRecording).
//
// Threading: the recorder lock (RecorderLock(), the tunnel's) serialises the callers: the tunnel's
// threads, host threads (SaveExternalPacket) and the thread of the library's commands. Open and
// BeginRecording take it themselves; callers of AddPacket and Close hold it. The writer's thread takes only the queue lock, which guards the
// queue, the file, the write position and the last record time. Lock order: recorder lock, then
// queue lock; the thread never takes the recorder lock, so Close joins it while holding that
// lock.

#include "core/Aligned.h"
#include "core/MediaThread.h"
#include "core/Sync.h"
#include "net/IVCFile.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

class CZEV_Message;

class CZEV_IVCSaver : public CZEV_MediaThread
{
public:
    enum State : uint32_t
    {
        Idle = 0,
        Opened = 1,
        HeaderWritten = 2,
        Recording = 3,
        Closed = 4 // for a moment inside Close, after the final write succeeded
    };

    struct IVCQueuedRecord
    {
        IVCRecordHeader header;
        ZEV_AlignedBytes data;
    };

    static constexpr size_t kQueueLimit = 500;
    static constexpr uint64_t kDrainPeriodMs = 200;

    CZEV_IVCSaver();
    ~CZEV_IVCSaver() override;

    // Closes an open file first. False for an empty name, a file that cannot be created or a
    // header that cannot be written (no file stays open and no thread runs then).
    bool Open(const std::string& fileName);
    // HeaderWritten to Recording; false in any other state.
    bool BeginRecording();
    // Type 0 or 1. A negative length is refused, a record without data or one that finds the queue
    // full is dropped (the latter counted, and reported at close).
    void AddPacket(uint32_t type, uint32_t tag, int32_t length, const uint8_t* data);
    // Writes what is queued, the index and the final header. False when the thread could not be
    // stopped or any write of this recording failed; the file is then left unfinished.
    bool Close();

    int Step() override;

    CZEV_CriticalSection& RecorderLock() { return m_recorderLock; }
    uint32_t GetState() const { return m_state.load(); }
    // The name given to the last Open, until Close. Under the recorder lock.
    const std::string& GetFileName() const { return m_fileName; }
    // Where the dropped-records report goes (level 1); none by default.
    void SetMessages(CZEV_Message* messages) { m_messages.store(messages); }
    // Tests: the clock the record times come from (the library's monotonic clock by default).
    using ClockFunc = int64_t (*)();
    void SetClockForTest(ClockFunc clock) { m_clock = clock; }

private:
    bool WriteRecord(const IVCQueuedRecord& record);
    void FlushQueue();
    // The queue lock is held.
    bool WriteBytes(const void* data, size_t length);

    CZEV_CriticalSection m_recorderLock;
    std::atomic<uint32_t> m_state{Idle};
    std::string m_fileName;
    uint64_t m_startTime = 0; // monotonic ms at BeginRecording; 0 = not started
    uint32_t m_lastIndexSlot = 0;
    std::vector<uint64_t> m_timeIndex;
    uint64_t m_dropped = 0;
    std::atomic<CZEV_Message*> m_messages{nullptr};
    ClockFunc m_clock;

    CZEV_CriticalSection m_queueLock;
    std::deque<IVCQueuedRecord> m_queue;
    std::FILE* m_file = nullptr;
    bool m_failed = false; // the stream's failed state: later writes are skipped
    uint64_t m_writePosition = 0;
    uint32_t m_lastRecordTime = 0;
    // Set while Close stops the thread, so that its pause ends at once.
    CZEV_Event m_closing{true, false};
};
