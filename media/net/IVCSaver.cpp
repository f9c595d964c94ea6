/*
 * Packets become timed records in a bounded queue, which Step writes out in batches while the
 * caller goes on. Open writes the file header and the external header record itself, before any
 * packet can be queued. AddPacket also keeps the time index, using the write position that
 * WriteRecord advances. Close stops the thread, writes the rest of the queue, appends the index
 * and only then replaces the file header. A failed write sets m_failed, which turns later writes
 * into no-ops until Close reports it and clears it.
 */
#include "net/IVCSaver.h"

#include "core/Clock.h"
#include "core/Message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

// The index has its full size from the start, so AddPacket can fill slots without allocating.
CZEV_IVCSaver::CZEV_IVCSaver() : m_timeIndex(ZEV_IVC_FILE_MAX_INDEX_TIME, 0), m_clock(&zev::MonotonicMs) {}

CZEV_IVCSaver::~CZEV_IVCSaver()
{
    CZEV_AutoLock guard(m_recorderLock);
    Close();
    CZEV_MediaThread::Stop();
}

bool CZEV_IVCSaver::WriteBytes(const void* data, size_t length)
{
    if (!m_file || m_failed)
        return false;
    // The external header record has no data, so a zero length must succeed without touching the
    // pointer.
    if (length > 0 && std::fwrite(data, 1, length, m_file) != length)
        m_failed = true;
    return !m_failed;
}

bool CZEV_IVCSaver::Open(const std::string& fileName)
{
    CZEV_AutoLock guard(m_recorderLock);
    if (m_state != Idle)
        Close();
    m_fileName = fileName;
    if (fileName.empty())
        return false;
    // AddPacket does not check the state, so packets may have been queued while idle. With no file
    // open WriteRecord refuses them, and this only empties the queue, keeping them out of the new
    // file.
    FlushQueue();
    {
        CZEV_AutoLock queue(m_queueLock);
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        }
        m_failed = false;
        // Private to the user whatever the umask, also when the file was there before.
        const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_fileName.clear();
            return false;
        }
        // Once fdopen succeeds the stream owns the descriptor and fclose releases both; until then
        // it has to be closed by hand.
        if (::fchmod(fd, 0600) != 0 || !(m_file = ::fdopen(fd, "wb"))) {
            ::close(fd);
            m_fileName.clear();
            return false;
        }
    }
    // Set before the header is written, so that Close, called when that write fails, stops the
    // thread and closes the file instead of returning early as in Idle.
    m_state = Opened;
    m_dropped = 0;
    // An event still set from an earlier Close would cut short the new thread's pauses.
    m_closing.Reset();
    // The thread may run before the header is written, but it finds nothing to write: AddPacket's
    // callers need the recorder lock, which is held here until Open returns.
    Start();

    uint8_t header[kZEV_IVCFileHeaderSize];
    IVCFileHeader().Encode(header);
    bool written = false;
    {
        CZEV_AutoLock queue(m_queueLock);
        written = WriteBytes(header, sizeof header) && std::fflush(m_file) == 0;
        if (!written)
            m_failed = true;
        m_writePosition = kZEV_IVCFileHeaderSize;
    }
    if (!written) {
        Close(); // in state Opened: no index
        return false;
    }
    IVCQueuedRecord external;
    external.header = {ZEV_IVC_EXTERNAL_HEADER, 0, kZEV_IVCNoTag, 0};
    {
        CZEV_AutoLock queue(m_queueLock);
        // Written directly, not queued, so the position is known at once: 32 + 16 = 48, where the
        // first packet record will start.
        WriteRecord(external);
        // Entries past 0 are all set as the recording reaches their slots, before the close reads
        // them.
        m_timeIndex[0] = m_writePosition;
    }
    m_lastIndexSlot = 0;
    m_state = HeaderWritten;
    return true;
}

bool CZEV_IVCSaver::BeginRecording()
{
    CZEV_AutoLock guard(m_recorderLock);
    if (m_state != HeaderWritten)
        return false;
    m_startTime = static_cast<uint64_t>(m_clock());
    m_state = Recording;
    return true;
}

void CZEV_IVCSaver::AddPacket(uint32_t type, uint32_t tag, int32_t length, const uint8_t* data)
{
    if (length < 0)
        return;
    // Times are 32-bit: the clock and the start are compared on their low 32 bits.
    const auto now = static_cast<uint32_t>(m_clock());
    const auto start = static_cast<uint32_t>(m_startTime);
    // A clock reading not past the start gives 0 instead of a huge unsigned difference.
    const uint32_t time = m_startTime != 0 && start < now ? now - start : 0;

    const uint32_t slot = time / kZEV_IVCIndexSlotMs;
    if (slot != m_lastIndexSlot && time != 0) {
        CZEV_AutoLock queue(m_queueLock);
        // Slots without packets get the same position as the new one: after a packet at 3 s, one
        // at 17 s fills slots 1, 2 and 3. Records still queued will be written from
        // m_writePosition on, so an entry points at or before the first record of its slot, never
        // past it.
        for (uint32_t k = m_lastIndexSlot + 1; k <= slot && k < ZEV_IVC_FILE_MAX_INDEX_TIME; ++k)
            m_timeIndex[k] = m_writePosition;
        m_lastIndexSlot = slot;
    }

    IVCQueuedRecord record;
    record.header = {type, time, tag, length};
    // A record without data has still moved the index on by now.
    if (length == 0 || !data)
        return;
    CZEV_AutoLock queue(m_queueLock);
    if (m_queue.size() >= kQueueLimit) {
        ++m_dropped;
        return;
    }
    record.data = ZEV_AllocAligned(static_cast<size_t>(length), 16);
    if (!record.data) {
        ++m_dropped;
        return;
    }
    std::memcpy(record.data.get(), data, static_cast<size_t>(length));
    // Running out of memory counts as a dropped record and does not throw into the caller's
    // thread.
    try {
        m_queue.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        ++m_dropped;
    }
}

bool CZEV_IVCSaver::WriteRecord(const IVCQueuedRecord& record)
{
    if (!m_file || m_failed)
        return false;
    uint8_t header[kZEV_IVCRecordHeaderSize];
    record.header.Encode(header);
    if (!WriteBytes(header, sizeof header))
        return false;
    if (!WriteBytes(record.data.get(), static_cast<size_t>(record.header.length)))
        return false;
    // The position moves only after the whole record is flushed; 100 data bytes advance it by 116.
    if (std::fflush(m_file) != 0) {
        m_failed = true;
        return false;
    }
    m_lastRecordTime = record.header.time;
    m_writePosition += kZEV_IVCRecordHeaderSize + static_cast<uint64_t>(record.header.length);
    return true;
}

void CZEV_IVCSaver::FlushQueue()
{
    CZEV_AutoLock queue(m_queueLock);
    // After a failure the records are still removed, just not written, so the loop always ends.
    while (!m_queue.empty()) {
        WriteRecord(m_queue.front());
        m_queue.pop_front();
    }
}

int CZEV_IVCSaver::Step()
{
    {
        CZEV_AutoLock queue(m_queueLock);
        // The queue lock is held for the whole batch, so AddPacket waits while it is written. A
        // stop request ends the batch early, and Close writes what remains.
        while (!m_queue.empty() && !StopRequested()) {
            WriteRecord(m_queue.front());
            m_queue.pop_front();
        }
    }
    m_closing.Wait(kDrainPeriodMs);
    return 0;
}

bool CZEV_IVCSaver::Close()
{
    if (m_state == Idle)
        return true;
    m_closing.Set();
    // The file, state and queue stay as they are when the thread cannot be stopped, since it may
    // still be using them.
    if (!CZEV_MediaThread::Stop())
        return false;
    FlushQueue();
    bool ok = true;
    {
        CZEV_AutoLock queue(m_queueLock);
        const uint32_t state = m_state;
        // In state Opened the header write failed, so the file is closed without an index.
        if (state == HeaderWritten || state == Recording) {
            // One entry for each slot up to the last written record: at 12300 ms that is slot 2,
            // so 3 entries and 24 data bytes.
            const uint32_t count = std::min(m_lastRecordTime / kZEV_IVCIndexSlotMs + 1, ZEV_IVC_FILE_MAX_INDEX_TIME);
            std::vector<uint8_t> index(kZEV_IVCRecordHeaderSize + 8 * static_cast<size_t>(count));
            const IVCRecordHeader indexHeader{ZEV_IVC_INDEX, static_cast<uint32_t>(m_clock()), kZEV_IVCNoTag,
                                              static_cast<int32_t>(8 * count)};
            indexHeader.Encode(index.data());
            for (uint32_t k = 0; k < count; ++k)
                for (int b = 0; b < 8; ++b)
                    index[kZEV_IVCRecordHeaderSize + 8 * k + b] = static_cast<uint8_t>(m_timeIndex[k] >> (8 * b));
            const uint64_t indexOffset = m_writePosition;
            const uint64_t endOffset = indexOffset + index.size();
            // The finished header goes in only once the index has reached the file: a writer killed
            // before leaves the recording header, and the file reads as unfinished.
            ok = WriteBytes(index.data(), index.size()) && std::fflush(m_file) == 0 &&
                 std::fseek(m_file, 0, SEEK_SET) == 0;
            if (ok) {
                IVCFileHeader finished;
                finished.duration = m_lastRecordTime;
                finished.indexOffset = indexOffset;
                finished.endOffset = endOffset;
                uint8_t header[kZEV_IVCFileHeaderSize];
                finished.Encode(header);
                ok = WriteBytes(header, sizeof header) && std::fflush(m_file) == 0;
            }
            if (ok && !m_failed)
                m_state = Closed;
        }
        // Also catches a record that failed earlier in the recording, even when the state never
        // reached Closed.
        ok = ok && !m_failed;
        if (m_file) {
            // Closing can itself report a write error, so it counts towards the result.
            if (std::fclose(m_file) != 0)
                ok = false;
            m_file = nullptr;
        }
        m_failed = false;
        m_writePosition = 0;
        m_lastRecordTime = 0;
    }
    if (m_dropped != 0) {
        if (CZEV_Message* messages = m_messages.load()) {
            const std::string text = "Session recording dropped " + std::to_string(m_dropped) + " records.";
            messages->PostLog(text.c_str(), 1);
        }
        m_dropped = 0;
    }
    m_fileName.clear();
    m_state = Idle;
    m_startTime = 0;
    m_lastIndexSlot = 0;
    return ok;
}
