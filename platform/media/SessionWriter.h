#pragma once
// The session writer the tunnel records into, until the session subsystem brings the real one:
// a simplified file of records (header, an external-header record, packet records, an index
// record), written by its own thread from a queue when built in queueing mode.
//
// File (all little-endian): a 32-byte header {"ZSES", u32 version 1, u32 duration ms, u32 0,
// u64 index offset, u64 end offset}; then records {u8 type, u32 time ms, u32 tag, u32 length,
// bytes}: type 2 the external header, 0 a tunnel packet (tag = port), 1 an external packet, 3 the
// index (one u64 file offset per 5,000 ms slot used). Files are private to the user (0600).
//
// Threading: the owner takes Lock() around AddPacket, Close and reading the state; the writer's
// thread takes only the queue lock. States: 0 closed, 1 file opened, 2 ready, 3 recording,
// 4 finished.

#include "core/MediaThread.h"
#include "core/Sync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

class IZEV_SessionWriter
{
public:
    virtual ~IZEV_SessionWriter() = default;
    virtual int Open(const std::string& fileName) = 0;
    virtual void StartRecording() = 0;
    virtual void AddPacket(uint8_t type, uint32_t tag, uint32_t length, const uint8_t* data) = 0;
    virtual int Close() = 0;
    virtual int GetState() const = 0;
    virtual CZEV_CriticalSection& Lock() = 0;
};

class CZEV_IVCSaver : public CZEV_MediaThread, public IZEV_SessionWriter
{
public:
    static constexpr uint32_t kQueueCap = 500;
    static constexpr uint32_t kIndexSlots = 17280;
    static constexpr int64_t kSlotMs = 5000;
    static constexpr uint32_t kHeaderSize = 32;
    enum State
    {
        Closed = 0,
        Opened = 1,
        Ready = 2,
        Recording = 3,
        Finished = 4
    };

    explicit CZEV_IVCSaver(bool queueing);
    ~CZEV_IVCSaver() override;

    // 1 with the file created (state 2), 0 for an empty name or a file that cannot be written.
    int Open(const std::string& fileName) override;
    // State 2 to 3: the start time first, then the state.
    void StartRecording() override;
    void AddPacket(uint8_t type, uint32_t tag, uint32_t length, const uint8_t* data) override;
    // 1, or 0 when the writer's thread could not be stopped.
    int Close() override;
    int GetState() const override { return m_state.load(); }
    CZEV_CriticalSection& Lock() override { return m_lock; }

    void SetExternalHeader(const uint8_t* data, uint32_t length);
    uint32_t QueuedCount();
    int Step() override;

private:
    struct Record
    {
        uint8_t type = 0;
        uint32_t time = 0;
        uint32_t tag = 0;
        std::vector<uint8_t> data;
    };
    bool WriteRecord(const Record& record);
    void AdvanceIndex(int64_t now);
    bool WriteAll(const void* data, size_t length);
    void WriteQueued();

    const bool m_queueing;
    CZEV_CriticalSection m_lock;
    std::atomic<int> m_state{Closed};
    std::string m_fileName;
    std::FILE* m_file = nullptr;
    bool m_writeFailed = false;
    int64_t m_startMs = 0;
    uint64_t m_logicalEnd = 0; // the file's end once every queued record is written
    std::vector<uint64_t> m_index;
    std::vector<uint8_t> m_externalHeader;
    CZEV_CriticalSection m_queueLock;
    std::deque<Record> m_queue;
    CZEV_Event m_queued{false, false};
};
