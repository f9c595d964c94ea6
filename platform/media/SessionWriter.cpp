#include "media/SessionWriter.h"

#include "core/Clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr uint32_t kRecordHead = 13;
constexpr uint64_t kWriterWaitMs = 200;

void PutLe(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

CZEV_IVCSaver::CZEV_IVCSaver(bool queueing) : m_queueing(queueing) {}

CZEV_IVCSaver::~CZEV_IVCSaver()
{
    CZEV_AutoLock guard(m_lock);
    Close();
    Stop();
}

void CZEV_IVCSaver::SetExternalHeader(const uint8_t* data, uint32_t length)
{
    CZEV_AutoLock guard(m_lock);
    m_externalHeader.assign(data, data + (data ? length : 0));
}

bool CZEV_IVCSaver::WriteAll(const void* data, size_t length)
{
    if (!m_file || m_writeFailed)
        return false;
    if (length > 0 && std::fwrite(data, 1, length, m_file) != length)
        m_writeFailed = true;
    return !m_writeFailed;
}

bool CZEV_IVCSaver::WriteRecord(const Record& record)
{
    uint8_t head[kRecordHead];
    head[0] = record.type;
    PutLe(head + 1, record.time, 4);
    PutLe(head + 5, record.tag, 4);
    PutLe(head + 9, record.data.size(), 4);
    return WriteAll(head, sizeof head) && WriteAll(record.data.data(), record.data.size());
}

int CZEV_IVCSaver::Open(const std::string& fileName)
{
    CZEV_AutoLock guard(m_lock);
    Close();
    m_fileName = fileName;
    if (fileName.empty())
        return 0;
    // Private to the user whatever the umask, also when the file was there before.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    if (::fchmod(fd, 0600) != 0 || !(m_file = ::fdopen(fd, "wb"))) {
        ::close(fd);
        return 0;
    }
    m_writeFailed = false;
    uint8_t header[kHeaderSize] = {'Z', 'S', 'E', 'S'};
    PutLe(header + 4, 1, 4);
    Record external;
    external.type = 2;
    external.data = m_externalHeader;
    if (!WriteAll(header, sizeof header) || !WriteRecord(external)) {
        std::fclose(m_file);
        m_file = nullptr;
        m_state = Closed;
        return 0;
    }
    m_logicalEnd = kHeaderSize + kRecordHead + external.data.size();
    m_state = Ready;
    if (m_queueing)
        Start();
    return 1;
}

void CZEV_IVCSaver::StartRecording()
{
    CZEV_AutoLock guard(m_lock);
    if (m_state != Ready)
        return;
    m_startMs = zev::MonotonicMs();
    m_state = Recording;
}

void CZEV_IVCSaver::AdvanceIndex(int64_t now)
{
    if (m_state != Recording || now < m_startMs)
        return;
    const auto slot = static_cast<uint64_t>((now - m_startMs) / kSlotMs);
    while (m_index.size() <= slot && m_index.size() < kIndexSlots)
        m_index.push_back(m_logicalEnd);
}

void CZEV_IVCSaver::AddPacket(uint8_t type, uint32_t tag, uint32_t length, const uint8_t* data)
{
    if (!m_file || length == 0 || !data)
        return;
    const int64_t now = zev::MonotonicMs();
    AdvanceIndex(now);
    Record record;
    record.type = type;
    record.time = m_state == Recording ? static_cast<uint32_t>(now - m_startMs) : 0;
    record.tag = tag;
    record.data.assign(data, data + length);
    if (m_queueing) {
        {
            CZEV_AutoLock queue(m_queueLock);
            if (m_queue.size() >= kQueueCap)
                return;
            m_queue.push_back(std::move(record));
        }
        m_logicalEnd += kRecordHead + length;
        m_queued.Set();
        return;
    }
    WriteRecord(record);
    m_logicalEnd += kRecordHead + length;
}

uint32_t CZEV_IVCSaver::QueuedCount()
{
    CZEV_AutoLock queue(m_queueLock);
    return static_cast<uint32_t>(m_queue.size());
}

void CZEV_IVCSaver::WriteQueued()
{
    std::deque<Record> taken;
    {
        CZEV_AutoLock queue(m_queueLock);
        taken.swap(m_queue);
    }
    for (const Record& record : taken)
        WriteRecord(record);
}

int CZEV_IVCSaver::Step()
{
    m_queued.Wait(kWriterWaitMs);
    WriteQueued();
    return 0;
}

int CZEV_IVCSaver::Close()
{
    if (m_state == Closed)
        return 1;
    if (m_queueing && !Stop())
        return 0;
    WriteQueued();
    const int state = m_state;
    if (state == Ready || state == Recording) {
        const uint32_t duration =
            state == Recording ? static_cast<uint32_t>(zev::MonotonicMs() - m_startMs) : 0;
        const uint64_t indexOffset = m_logicalEnd;
        Record index;
        index.type = 3;
        index.time = duration;
        index.data.resize(m_index.size() * 8);
        for (size_t i = 0; i < m_index.size(); ++i)
            PutLe(index.data.data() + 8 * i, m_index[i], 8);
        bool ok = WriteRecord(index);
        const uint64_t end = indexOffset + kRecordHead + index.data.size();
        uint8_t header[kHeaderSize] = {'Z', 'S', 'E', 'S'};
        PutLe(header + 4, 1, 4);
        PutLe(header + 8, duration, 4);
        PutLe(header + 16, indexOffset, 8);
        PutLe(header + 24, end, 8);
        ok = ok && std::fflush(m_file) == 0 && std::fseek(m_file, 0, SEEK_SET) == 0 &&
             WriteAll(header, sizeof header);
        if (ok)
            m_state = Finished;
    }
    if (m_file) {
        std::fflush(m_file);
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_fileName.clear();
    m_startMs = 0;
    m_index.clear();
    m_logicalEnd = 0;
    m_state = Closed;
    return 1;
}
