/*
 * Replays a recorded session: ReadHeader checks the file's fixed header, external header and
 * index, and Run then reads record after record, hands each one on and waits until its time. The
 * play clock is m_timeBase, the monotonic instant at which position 0 lies, so the position is now
 * minus the base; a base of 0 means that the clock has not begun. Callers do not move the file
 * during a run: Seek leaves a slot number under the position lock, and the replay thread carries
 * it out in ApplyPendingSeek. Open must succeed once before Start, which needs the file name it
 * keeps.
 */
#include "net/SessionReader.h"

#include "core/Clock.h"
#include "net/NetworkSocket.h"
#include "net/Tunnel.h"

#include <endian.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

constexpr char kIndexError[] =
    "Index error. Use SessionFix utility to correct session file and retry playing.";
constexpr char kPacketHeaderError[] = "Read Packet header error: header not valid.";
constexpr int kFirstPacketWaitMs = 2000;
// The shortest pass of a looped replay: a file whose records all carry one time would otherwise
// be sent again and again without a pause.
constexpr int64_t kLoopPassMinimumMs = 1000;

// Reads up to `length` bytes, retrying short reads; the count read.
size_t ReadFull(int file, uint8_t* out, size_t length)
{
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(file, out + got, length - got);
        // A signal may interrupt the read before any byte came; that is neither an end nor an
        // error, so the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // End of file (0) and a real error (-1) both end the loop, so callers see either as a
        // count below the length they asked for.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

} // namespace

// A null tunnel selects the UDP path in Run. The host's address is looked up once here and serves
// every datagram sent there.
CZEV_SessionReader::CZEV_SessionReader(std::shared_ptr<CZEV_Tunnel> tunnel)
    : m_tunnel(std::move(tunnel)), m_localHostAddress(CZEV_NetworkSocket::GetLocalHostAddress())
{
}

// The thread is ended before the file is closed and the members go, for Run uses both up to its
// last step.
CZEV_SessionReader::~CZEV_SessionReader()
{
    if (IsRunning())
        m_stopEvent.Set();
    CZEV_MediaThread::Stop();
    CloseFile();
}

// The lock is also held during callbacks, so a caller on another thread returns only when a
// callback in progress has finished with the old record. Null turns the callbacks off.
void CZEV_SessionReader::SetExternalDataHandler(IZEV_SessionReaderEvents2* events)
{
    CZEV_AutoLock lock(m_callbackLock);
    m_events = events;
}

void CZEV_SessionReader::CallOnEnd()
{
    CZEV_AutoLock lock(m_callbackLock);
    // The handler is loaded once into a local, so the one tested is the one called even if the
    // host changes the field in between.
    if (m_events)
        if (const auto onEnd = m_events->OnEnd.load())
            onEnd();
}

void CZEV_SessionReader::CallOnExternalData(const uint8_t* data, int32_t length)
{
    CZEV_AutoLock lock(m_callbackLock);
    if (m_events)
        if (const auto onData = m_events->OnExternalData.load())
            onData(data, length);
}

bool CZEV_SessionReader::OpenFile(const std::string& path)
{
    CloseFile();
    m_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return m_file >= 0;
}

// The -1 marks that no file is open, which makes a second call harmless.
void CZEV_SessionReader::CloseFile()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

bool CZEV_SessionReader::SeekFile(int64_t offset)
{
    return ::lseek(m_file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// Only checks the file and keeps its name; Run opens and reads it again. The external header is
// therefore delivered here and once more at the start of each run. A failed Open leaves the name
// accepted earlier in place.
bool CZEV_SessionReader::Open(const std::string& path)
{
    if (IsRunning())
        return false;
    if (!OpenFile(path))
        return false;
    const bool ok = ReadHeader();
    if (ok)
        m_fileName = path;
    CloseFile();
    return ok;
}

// Walks the file out of order: fixed header, external header record, the index at indexOffset,
// then back to the first record after the external header. ReadPacket relies on that final
// position.
bool CZEV_SessionReader::ReadHeader()
{
    uint8_t bytes[kZEV_IVCFileHeaderSize] = {};
    const size_t got = ReadFull(m_file, bytes, sizeof bytes);
    IVCFileHeader header;
    switch (ZEV_CheckIVCFileHeader(bytes, got, &header)) {
    case ZEV_IVCHeaderCheck::Unreadable:
        lastError = "Reading file header error.";
        return false;
    case ZEV_IVCHeaderCheck::NotSession:
        lastError = "Invalid file header.";
        return false;
    case ZEV_IVCHeaderCheck::BadVersion:
        lastError = "Invalid file version.";
        return false;
    case ZEV_IVCHeaderCheck::Ok:
        break;
    }
    {
        // Duration and Seek read the header from other threads, so it is replaced under the lock,
        // and only once it has passed the check.
        CZEV_AutoLock lock(m_positionLock);
        m_header = header;
    }
    uint8_t record[kZEV_IVCRecordHeaderSize];
    if (ReadFull(m_file, record, sizeof record) < sizeof record) {
        lastError = "Reading file external header error.";
        return false;
    }
    const IVCRecordHeader external = IVCRecordHeader::Decode(record);
    if (external.type != ZEV_IVC_EXTERNAL_HEADER) {
        lastError = "External header type error.";
        return false;
    }
    if (external.length > kZEV_IVCMaxRecordLength) {
        lastError = kPacketHeaderError;
        return false;
    }
    if (external.length > 0) {
        const auto length = static_cast<uint32_t>(external.length);
        m_data.reset(new uint8_t[length]);
        m_capacity = length;
        if (ReadFull(m_file, m_data.get(), length) < length) {
            lastError = "Reading external header error.";
            return false;
        }
        CallOnExternalData(m_data.get(), external.length);
    }
    // The place of the first packet record is kept here, because reading the index moves the file
    // away from it.
    const off_t resume = ::lseek(m_file, 0, SEEK_CUR);
    if (resume < 0) {
        lastError = "Reading file index error.";
        return false;
    }
    errno = 0;
    // The offset is an unsigned 64-bit value from the file. One above INT64_MAX would turn
    // negative in the cast, so it is reported as EINVAL without trying the seek.
    const bool representable = header.indexOffset <= static_cast<uint64_t>(INT64_MAX);
    if (!representable || !SeekFile(static_cast<int64_t>(header.indexOffset))) {
        const int error = representable ? errno : EINVAL;
        lastError = std::string(error == EBADF ? "EBADF " : "EINVAL ") + "Seeking to index error.";
        return false;
    }
    if (ReadFull(m_file, record, sizeof record) < sizeof record) {
        lastError = "Reading file index error.";
        return false;
    }
    const IVCRecordHeader index = IVCRecordHeader::Decode(record);
    // Each entry is an 8-byte file offset for one 5 s slot: a length of 24 gives three entries,
    // for 0, 5 and 10 s. A length of 0 passes too, and Seek then refuses every slot.
    if (index.type != ZEV_IVC_INDEX || index.length < 0 || index.length % 8 != 0 ||
        index.length > kZEV_IVCMaxIndexLength) {
        lastError = kIndexError;
        return false;
    }
    const auto indexLength = static_cast<uint32_t>(index.length);
    // The entries are read straight into their place and put into host order there.
    std::unique_ptr<uint64_t[]> entries(new uint64_t[indexLength / 8]);
    if (ReadFull(m_file, reinterpret_cast<uint8_t*>(entries.get()), indexLength) < indexLength) {
        lastError = "Reading file indexes error.";
        return false;
    }
    for (uint32_t i = 0; i < indexLength / 8; ++i)
        entries[i] = le64toh(entries[i]);
    {
        // Array and length change together under the lock, so that a slot checked against
        // m_indexLength lies inside m_index.
        CZEV_AutoLock lock(m_positionLock);
        m_index = std::move(entries);
        m_indexLength = index.length;
    }
    if (!SeekFile(resume)) {
        lastError = "Rewining file index error.";
        return false;
    }
    return true;
}

// Leaves the record's bytes in m_data, valid until the next call. Empty records are refused, and
// so is the index record, by its type, should reading run into it.
bool CZEV_SessionReader::ReadPacket(IVCRecordHeader& header)
{
    uint8_t record[kZEV_IVCRecordHeaderSize];
    if (ReadFull(m_file, record, sizeof record) < sizeof record) {
        lastError = "Reading file error.";
        return false;
    }
    header = IVCRecordHeader::Decode(record);
    if (header.length <= 0 || header.length > kZEV_IVCMaxRecordLength ||
        (header.type != ZEV_IVC_TUNNEL_PACKET && header.type != ZEV_IVC_EXTERNAL_PACKET)) {
        lastError = kPacketHeaderError;
        return false;
    }
    const auto length = static_cast<uint32_t>(header.length);
    // The buffer only grows during a run; m_capacity may therefore exceed the current record,
    // whose size is header.length.
    if (!m_data || m_capacity < length) {
        m_data.reset(new uint8_t[length]);
        m_capacity = length;
    }
    if (ReadFull(m_file, m_data.get(), length) < length) {
        lastError = "Reading file error.";
        return false;
    }
    return true;
}

// Returns true only when a seek was taken, which tells the pacing wait in Run that the rest of its
// wait no longer counts.
bool CZEV_SessionReader::ApplyPendingSeek()
{
    CZEV_AutoLock lock(m_positionLock);
    if (m_pendingSeek < 0 || m_pendingSeek >= m_indexLength / 8)
        return false;
    const int64_t slot = m_pendingSeek;
    if (m_index[static_cast<size_t>(slot)] <= static_cast<uint64_t>(INT64_MAX))
        SeekFile(static_cast<int64_t>(m_index[static_cast<size_t>(slot)]));
    // For slot 3 the position becomes 15000 and the base now - 15000, so the clock reads 15 s at
    // once. The base is no longer 0 either, so Run skips its first-packet wait.
    m_position = slot * kZEV_IVCIndexSlotMs;
    m_timeBase = zev::MonotonicMs() - slot * kZEV_IVCIndexSlotMs;
    m_pendingSeek = -1;
    return true;
}

bool CZEV_SessionReader::Start()
{
    if (IsRunning())
        return true;
    if (m_fileName.empty()) {
        lastError = "session file was not openned.";
        return false;
    }
    // The event may still be set from an earlier Stop and would end the new run in its first pass,
    // so it is reset before the thread starts. The run event is left alone: a pause made before
    // Start holds.
    m_stopEvent.Reset();
    {
        CZEV_AutoLock lock(m_positionLock);
        // A seek made before Start is dropped; one made after it is picked up by Run.
        m_pendingSeek = -1;
        m_timeBase = 0;
        m_position = 0;
    }
    return CZEV_MediaThread::Start();
}

// The event is set before the base class waits for the thread, so that a pacing wait ends at once.
// It also tells Run that this end is not to be announced through OnEnd.
bool CZEV_SessionReader::Stop()
{
    if (IsRunning())
        m_stopEvent.Set();
    return CZEV_MediaThread::Stop();
}

void CZEV_SessionReader::TogglePause()
{
    // The replay thread pauses itself (after the second external packet) and runs by definition:
    // it must not ask, for Stop holds the thread lock while it waits for that thread to end.
    // Another caller asks before taking the locks below, so that while it waits for the answer
    // it holds nothing the replay thread needs.
    const bool running = OnOwnThread() || IsRunning();
    // Testing and flipping the event must be one step, or two toggles at the same time could both
    // see it set and both pause.
    std::lock_guard<std::mutex> guard(m_toggleLock);
    if (m_runEvent.IsSet()) {
        // The position is taken when the pause begins, not when the replay loop last looked, so
        // that a pause during a pacing wait neither loses that wait nor shifts what follows.
        CZEV_AutoLock lock(m_positionLock);
        if (m_timeBase != 0 && running)
            m_position = zev::MonotonicMs() - m_timeBase;
        m_runEvent.Reset();
    } else {
        // Resuming only sets the event; Run moves the time base when it wakes, so that the pause
        // does not count as play time.
        m_runEvent.Set();
    }
}

// Only notes the slot, and a later call replaces one not yet carried out. 12345 ms gives slot 2,
// so playback goes on from 10000 ms.
bool CZEV_SessionReader::Seek(int64_t ms)
{
    CZEV_AutoLock lock(m_positionLock);
    if (ms < 0 || ms > static_cast<int64_t>(m_header.duration))
        return false;
    // A slot without an index entry could never be carried out.
    const int64_t slot = ms / kZEV_IVCIndexSlotMs;
    if (slot >= m_indexLength / 8)
        return false;
    m_pendingSeek = slot;
    return true;
}

uint32_t CZEV_SessionReader::Duration()
{
    CZEV_AutoLock lock(m_positionLock);
    return m_header.duration;
}

int64_t CZEV_SessionReader::PlayPosition()
{
    // Asked before the position lock is taken: IsRunning may wait for the thread lock, which Stop
    // holds while it joins a thread that itself needs the position lock.
    const bool playing = m_runEvent.IsSet() && IsRunning();
    CZEV_AutoLock lock(m_positionLock);
    if (!playing)
        return m_position;
    // A seek still waiting is reported as if done, so the position does not jump back to the old
    // place after Seek returned true.
    if (m_pendingSeek >= 0)
        return m_pendingSeek * kZEV_IVCIndexSlotMs;
    if (m_timeBase != 0)
        return zev::MonotonicMs() - m_timeBase;
    return m_position;
}

int CZEV_SessionReader::Step()
{
    // Every run that Stop did not end reports its end, also one cut short by an exception.
    try {
        Run();
    } catch (...) {
        // An exception skips the clean-up at the end of Run, so file and buffer are released here;
        // the socket is a local of Run and goes with it.
        CloseFile();
        m_data.reset();
        m_capacity = 0;
        if (!m_stopEvent.IsSet())
            CallOnEnd();
    }
    return kZEV_ThreadEnd;
}

// Each pass hands a record on first and then waits until that record's time, so the time in a
// record holds back the one after it. With time 5040 and position 5000, the next record is read 40
// ms later.
int CZEV_SessionReader::Run()
{
    if (!OpenFile(m_fileName) || !ReadHeader()) {
        CallOnEnd();
        return kZEV_ThreadEnd;
    }
    CZEV_NetworkSocket socket;
    if (!socket.OpenUDP("0.0.0.0")) {
        lastError = "Network has not been initialized. ";
        CallOnEnd();
        return kZEV_ThreadEnd;
    }
    socket.SetSendBufferSize(65535);
    bool seekFailed = false;
    {
        CZEV_AutoLock lock(m_positionLock);
        m_timeBase = 0;
        // Takes a seek that came after Start had cleared the slot. Failure is carried out of the
        // block in a flag, so that OnEnd is called without the position lock held.
        if (m_pendingSeek >= 0 && m_pendingSeek < m_indexLength / 8) {
            const uint64_t entry = m_index[static_cast<size_t>(m_pendingSeek)];
            seekFailed = entry > static_cast<uint64_t>(INT64_MAX) || !SeekFile(static_cast<int64_t>(entry));
            if (!seekFailed) {
                m_timeBase = zev::MonotonicMs() - m_pendingSeek * kZEV_IVCIndexSlotMs;
                m_pendingSeek = -1;
            }
        }
    }
    if (seekFailed) {
        CloseFile();
        CallOnEnd();
        return kZEV_ThreadEnd;
    }
    int externalDeliveries = 0;
    int64_t passStart = zev::MonotonicMs();
    bool stopFlag = false;
    bool paused = false;
    IVCRecordHeader record;
    for (;;) {
        if (m_stopEvent.IsSet())
            break;
        if (!m_runEvent.IsSet()) {
            paused = true;
            // The wait goes in 200 ms pieces, because a stop does not set the run event and would
            // otherwise go unseen during a pause.
            if (!m_runEvent.Wait(200)) {
                if (StopRequested())
                    break;
                continue;
            }
        }
        if (paused) {
            // Also a resume that came just after a wait ran out: the pause is no play time.
            paused = false;
            // Shifts the base by the length of the pause: resumed at position 8000, it becomes now
            // - 8000.
            CZEV_AutoLock lock(m_positionLock);
            if (m_timeBase != 0)
                m_timeBase = zev::MonotonicMs() - m_position;
        }
        // A seek made during a pause is carried out before the next record is read.
        ApplyPendingSeek();
        if (!ReadPacket(record))
            break;
        if (record.type == ZEV_IVC_TUNNEL_PACKET) {
            bool waitFirst = false;
            {
                CZEV_AutoLock lock(m_positionLock);
                // The lock is held only to read the base, not through the sleep, so Seek and
                // PlayPosition are not blocked for two seconds. The base is set after the sleep,
                // which thus does not count as play time.
                waitFirst = m_timeBase == 0;
            }
            if (waitFirst) {
                // The receivers get time to come up before the first packet of a run.
                std::this_thread::sleep_for(std::chrono::milliseconds(kFirstPacketWaitMs));
                CZEV_AutoLock lock(m_positionLock);
                m_timeBase = zev::MonotonicMs();
            }
            if (m_tunnel) {
                CZEV_TunnelPacket packet;
                packet.Borrow(m_data.get(), static_cast<uint32_t>(record.length),
                              ZEV_TunnelAddress{"0.0.0.0", record.tag});
                packet.port = record.tag;
                packet.kind = 2;
                m_tunnel->DeliverPacket(packet);
            } else {
                socket.SendTo(m_localHostAddress.c_str(), static_cast<uint16_t>(record.tag), m_data.get(),
                              static_cast<uint32_t>(record.length));
            }
        } else {
            bool pause = false;
            {
                CZEV_AutoLock lock(m_callbackLock);
                if (m_events)
                    if (const auto onData = m_events->OnExternalData.load()) {
                        onData(m_data.get(), record.length);
                        pause = ++externalDeliveries == 2;
                    }
            }
            // Toggled only after the callback lock is released. The count is kept for the whole
            // run, so a looped replay does not pause again on later passes.
            if (pause)
                TogglePause();
        }
        int64_t wait = 0;
        {
            CZEV_AutoLock lock(m_positionLock);
            // While the base is 0 no tunnel packet has been sent yet, and external records go out
            // one after another without pacing.
            if (m_timeBase != 0) {
                // A pause that began during this step has taken the position: it stays.
                if (m_runEvent.IsSet())
                    m_position = zev::MonotonicMs() - m_timeBase;
                wait = static_cast<int64_t>(record.time) - m_position;
            }
        }
        bool exitLoop = false;
        if (wait > 1000) {
            // Long waits go in 1 s steps, so that Stop and Seek take effect within a second.
            while (wait >= 1000) {
                if (m_stopEvent.Wait(1000)) {
                    stopFlag = true;
                    ApplyPendingSeek();
                    break;
                }
                if (ApplyPendingSeek())
                    break;
                wait -= 1000;
            }
        } else if (wait > 0) {
            exitLoop = m_stopEvent.Wait(static_cast<uint64_t>(wait)) != 0;
        }
        if (exitLoop)
            break;
        ApplyPendingSeek();
        const off_t at = ::lseek(m_file, 0, SEEK_CUR);
        // The records end where the index begins. The test comes after the pending seek, so that a
        // seek back made during the last record's wait keeps the run going.
        if (at < 0 || static_cast<uint64_t>(at) >= m_header.indexOffset) {
            if (!loop.load())
                break;
            // A pass that took 300 ms rests for another 700; one of a second or more goes on at
            // once.
            const int64_t rest = kLoopPassMinimumMs - (zev::MonotonicMs() - passStart);
            if (rest > 0 && m_stopEvent.Wait(static_cast<uint64_t>(rest)))
                break;
            passStart = zev::MonotonicMs();
            Seek(0);
            ApplyPendingSeek();
        }
        if (stopFlag || StopRequested())
            break;
    }
    {
        CZEV_AutoLock lock(m_positionLock);
        m_position = 0;
    }
    CloseFile();
    socket.Close();
    m_data.reset();
    m_capacity = 0;
    if (!m_stopEvent.IsSet())
        CallOnEnd();
    return kZEV_ThreadEnd;
}
