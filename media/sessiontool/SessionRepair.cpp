// The repair and edit commands of the session tool. Each copies its source into a new session
// file record by record: fix rebuilds the index and the duration of a recording that was never
// closed, cut keeps a time range, nomsg drops one kind of external packet, audiofix sets the
// marker bit that audio packets lacked. None decodes media.
#include "sessiontool/SessionRepair.h"

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "sessiontool/SessionTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr size_t kDestinationBuffer = 1u << 20;
constexpr size_t kSourceBuffer = 1u << 20;
constexpr uint8_t kAudioFramePayloadType = 0x70; // 'p'
constexpr uint8_t kMarkerBit = 0x80;

[[noreturn]] void Fail(uint32_t line, const char* text)
{
    throw exc_SessionTool(line, text);
}

[[noreturn]] void FailWrite(uint32_t line)
{
    Fail(line, "Write packet error.");
}

// The common frame of the four commands: the source opened and checked, the destination created
// with the source's header, the walk, and the finished destination at the end of the walk.
class RepairRun
{
public:
    RepairRun(CZEV_SessionTool& tool, const std::string& source, const std::string& destination,
              bool allowUnfinished)
        : index(ZEV_IVC_FILE_MAX_INDEX_TIME, 0), m_tool(tool), m_source(source), m_destination(destination),
          m_inBuffer(kSourceBuffer)
    {
        tool.headerWritten = false;
        tool.lastIndexSlot = 0;
        tool.ReportStart(source);
        // Set before the file is opened, or the stream keeps its small default buffer.
        m_in.rdbuf()->pubsetbuf(m_inBuffer.data(), static_cast<std::streamsize>(m_inBuffer.size()));
        header = CZEV_SessionTool::OpenSource(m_in, source, allowUnfinished);
        m_walk = std::make_unique<CZEV_SessionRecordWalk>(m_in, tool.StopFlag());
        if (!out.Open(destination, source))
            Fail(__LINE__, "Destination file open error.");
        uint8_t raw[kZEV_IVCFileHeaderSize];
        header.Encode(raw);
        if (!out.Write(raw, sizeof raw) || !out.Flush())
            FailWrite(__LINE__);
    }

    // A copy that failed (to write, or on a damaged source) keeps what it wrote but is marked
    // unfinished, so that no reader takes the source's header for a description of what the
    // copy holds.
    ~RepairRun()
    {
        if (m_finished)
            return;
        out.Flush();
        out.MarkUnfinished(header);
    }

    RepairRun(const RepairRun&) = delete;
    RepairRun& operator=(const RepairRun&) = delete;

    // The next record of the source; false at its end, at its index, after a damaged record and
    // once the run was asked to stop.
    bool Next(IVCRecordHeader& record) { return m_walk->Next(record); }
    uint8_t* Data() { return m_walk->Data(); }

    void FirstRecord(IVCRecordHeader& record)
    {
        m_tool.WriteFirstRecord(out, record, Data(), writePosition, index.data());
    }
    void Append(const IVCRecordHeader& record, const uint8_t* data)
    {
        m_tool.AppendRecord(out, record, data, writePosition);
    }
    // A tunnel packet about to be written with its new time.
    void Tunnel(uint32_t time)
    {
        lastTunnelTime = time;
        m_tool.UpdateIndex(time, writePosition, index.data());
    }

    // The destination finished as at the end of the source, however the walk ended (a stopped
    // run too: its copy is a whole session of what it holds), then the last reports.
    void Finish(int64_t progressEnd)
    {
        if (!m_tool.headerWritten) {
            // A source with no record at all still gives a file that begins as every session does.
            IVCRecordHeader none;
            none.type = ZEV_IVC_TUNNEL_PACKET;
            m_tool.WriteFirstRecord(out, none, nullptr, writePosition, index.data());
        }
        header.duration = lastTunnelTime;
        header.indexOffset = writePosition;
        m_tool.WriteIndexAndHeader(out, header, index.data());
        m_tool.ReportProgress(m_source, 0, progressEnd, progressEnd);
        if (!out.Close())
            FailWrite(__LINE__);
        m_in.close();
        m_finished = true;
        m_tool.ReportEnd(m_source, m_destination);
    }

    CZEV_SessionDestination out;
    IVCFileHeader header;
    std::vector<uint64_t> index;
    uint64_t writePosition = kZEV_IVCFileHeaderSize;
    uint32_t lastTunnelTime = 0;

private:
    CZEV_SessionTool& m_tool;
    const std::string& m_source;
    const std::string& m_destination;
    std::vector<char> m_inBuffer;
    std::ifstream m_in;
    std::unique_ptr<CZEV_SessionRecordWalk> m_walk;
    bool m_finished = false;
};

// The time base of fix and audiofix: the first record it is given gets time 1, the others keep
// their distance to it (in 32-bit arithmetic, as the record times are).
struct TimedFromOne
{
    uint32_t operator()(uint32_t time)
    {
        if (!taken) {
            base = time - 1;
            taken = true;
        }
        return time - base;
    }
    bool taken = false;
    uint32_t base = 0;
};

// The second data byte of a record, for the records that have one.
bool SecondByte(const IVCRecordHeader& record, const uint8_t* data, uint8_t& byte)
{
    if (record.length < 2)
        return false;
    byte = data[1];
    return true;
}

} // namespace

CZEV_SessionDestination::~CZEV_SessionDestination()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CZEV_SessionDestination::Open(const std::string& path, const std::string& source)
{
    // Not truncated until it is known not to be the source.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat target
    {
    };
    struct stat from
    {
    };
    const bool isSource = ::fstat(fd, &target) == 0 && ::stat(source.c_str(), &from) == 0 &&
                          target.st_dev == from.st_dev && target.st_ino == from.st_ino;
    if (isSource || !S_ISREG(target.st_mode) || ::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_buffer.resize(kDestinationBuffer);
    return true;
}

bool CZEV_SessionDestination::WriteOut(const uint8_t* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(m_fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return m_good = false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool CZEV_SessionDestination::Write(const void* data, size_t length)
{
    if (!m_good || m_fd < 0)
        return m_good = false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (m_used + length > m_buffer.size()) {
        if (!Flush())
            return false;
        if (length >= m_buffer.size())
            return WriteOut(bytes, length);
    }
    std::memcpy(m_buffer.data() + m_used, bytes, length);
    m_used += length;
    return true;
}

bool CZEV_SessionDestination::Flush()
{
    if (!m_good || m_fd < 0)
        return m_good = false;
    const size_t used = m_used;
    m_used = 0;
    return WriteOut(m_buffer.data(), used);
}

bool CZEV_SessionDestination::WriteAt(uint64_t offset, const void* data, size_t length)
{
    if (!Flush())
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t written = ::pwrite(m_fd, bytes, length, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return m_good = false;
        bytes += written;
        offset += static_cast<uint64_t>(written);
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool CZEV_SessionDestination::Close()
{
    const bool flushed = Flush();
    const bool closed = m_fd >= 0 && ::close(m_fd) == 0;
    m_fd = -1;
    return m_good = flushed && closed;
}

void CZEV_SessionDestination::MarkUnfinished(const IVCFileHeader& header)
{
    if (m_fd < 0)
        return;
    m_used = 0;
    IVCFileHeader unfinished = header;
    unfinished.duration = 0;
    unfinished.indexOffset = 0;
    unfinished.endOffset = kZEV_IVCUnfinishedEnd;
    uint8_t raw[kZEV_IVCFileHeaderSize];
    unfinished.Encode(raw);
    // Inside the part already written, so a size limit that stopped the copy does not stop this.
    ssize_t written;
    do
        written = ::pwrite(m_fd, raw, sizeof raw, 0);
    while (written < 0 && errno == EINTR);
}

void CZEV_SessionTool::WriteFirstRecord(CZEV_SessionDestination& out, IVCRecordHeader& record,
                                        const uint8_t* data, uint64_t& writePosition, uint64_t* index)
{
    if (headerWritten)
        return;
    if (record.type == ZEV_IVC_EXTERNAL_HEADER) {
        record.time = 0;
        AppendRecord(out, record, data, writePosition);
    } else {
        IVCRecordHeader empty;
        empty.type = ZEV_IVC_EXTERNAL_HEADER;
        empty.time = 0;
        empty.tag = kZEV_IVCNoTag;
        empty.length = 0;
        AppendRecord(out, empty, nullptr, writePosition);
    }
    index[0] = writePosition;
    headerWritten = true;
}

// Records are not flushed one by one: the copy is of use only once its header is rewritten at
// the end, and a failure marks it unfinished, so a flush per record would cost a system call per
// packet and buy nothing.
void CZEV_SessionTool::AppendRecord(CZEV_SessionDestination& out, const IVCRecordHeader& record,
                                    const uint8_t* data, uint64_t& writePosition)
{
    uint8_t raw[kZEV_IVCRecordHeaderSize];
    record.Encode(raw);
    if (!out.Write(raw, sizeof raw))
        FailWrite(__LINE__);
    const auto length = static_cast<size_t>(std::max(record.length, 0));
    if (length != 0 && !out.Write(data, length))
        FailWrite(__LINE__);
    writePosition += sizeof raw + length;
}

void CZEV_SessionTool::WriteIndexAndHeader(CZEV_SessionDestination& out, IVCFileHeader& header,
                                           const uint64_t* index)
{
    const uint32_t slots = std::min(header.duration / kZEV_IVCIndexSlotMs + 1, ZEV_IVC_FILE_MAX_INDEX_TIME);
    IVCRecordHeader record;
    record.type = ZEV_IVC_INDEX;
    record.time = static_cast<uint32_t>(zev::MonotonicMs());
    record.tag = kZEV_IVCNoTag;
    record.length = static_cast<int32_t>(8 * slots);
    std::vector<uint8_t> entries(8 * static_cast<size_t>(slots));
    for (uint32_t k = 0; k < slots; ++k)
        for (int i = 0; i < 8; ++i)
            entries[8 * k + static_cast<size_t>(i)] = static_cast<uint8_t>(index[k] >> (8 * i));
    uint8_t raw[kZEV_IVCRecordHeaderSize];
    record.Encode(raw);
    if (!out.Write(raw, sizeof raw) || !out.Write(entries.data(), entries.size()))
        FailWrite(__LINE__);
    header.endOffset = header.indexOffset + sizeof raw + entries.size();
    uint8_t rawHeader[kZEV_IVCFileHeaderSize];
    header.Encode(rawHeader);
    if (!out.WriteAt(0, rawHeader, sizeof rawHeader))
        FailWrite(__LINE__);
}

void CZEV_SessionTool::UpdateIndex(uint32_t time, uint64_t writePosition, uint64_t* index)
{
    const uint32_t slot = time / kZEV_IVCIndexSlotMs;
    if (time == 0 || slot == lastIndexSlot)
        return;
    // Past 24 hours the records are still written, but no slot reaches them.
    for (uint64_t k = static_cast<uint64_t>(lastIndexSlot) + 1; k <= slot && k < ZEV_IVC_FILE_MAX_INDEX_TIME;
         ++k)
        index[k] = writePosition;
    lastIndexSlot = slot;
}

void CZEV_SessionTool::Fix(const std::string& source, const std::string& destination)
{
    RepairRun run(*this, source, destination, true);
    const int64_t end = run.header.duration;
    // Times count from the first packet, which gets 1 (0 stands for "before the start").
    TimedFromOne timed;
    IVCRecordHeader record;
    while (run.Next(record)) {
        run.FirstRecord(record);
        if (record.type == ZEV_IVC_EXTERNAL_HEADER)
            continue; // only the first survives, written just above
        ReportProgress(source, 0, end, record.time);
        record.time = timed(record.time);
        if (record.type == ZEV_IVC_TUNNEL_PACKET)
            run.Tunnel(record.time);
        run.Append(record, run.Data());
    }
    run.Finish(end);
}

void CZEV_SessionTool::AudioFix(const std::string& source, const std::string& destination)
{
    RepairRun run(*this, source, destination, false);
    const int64_t end = run.header.duration;
    TimedFromOne timed;
    IVCRecordHeader record;
    while (run.Next(record)) {
        run.FirstRecord(record);
        // An external header first in the file has time 0 by now: every time grows by 1.
        record.time = timed(record.time);
        if (record.type == ZEV_IVC_EXTERNAL_HEADER)
            continue;
        if (record.type == ZEV_IVC_TUNNEL_PACKET) {
            ReportProgress(source, 0, end, record.time);
            run.Tunnel(record.time);
            uint8_t second = 0;
            if (SecondByte(record, run.Data(), second) && (second & 0x7F) == kAudioFramePayloadType)
                run.Data()[1] = second | kMarkerBit; // each audio packet is a whole frame
        }
        run.Append(record, run.Data());
    }
    run.Finish(end);
}

void CZEV_SessionTool::NoMsg(const std::string& source, const std::string& destination,
                             const std::string& kind)
{
    RepairRun run(*this, source, destination, false);
    const int64_t end = run.header.duration;
    const long dropped = std::strtol(kind.c_str(), nullptr, 10);
    IVCRecordHeader record;
    while (run.Next(record)) {
        run.FirstRecord(record);
        if (record.type == ZEV_IVC_EXTERNAL_HEADER)
            continue;
        uint8_t second = 0;
        if (record.type == ZEV_IVC_EXTERNAL_PACKET && SecondByte(record, run.Data(), second) &&
            second == dropped)
            continue;
        if (record.type == ZEV_IVC_TUNNEL_PACKET) {
            ReportProgress(source, 0, end, record.time);
            run.Tunnel(record.time);
        }
        run.Append(record, run.Data());
    }
    run.Finish(end);
}

void CZEV_SessionTool::Cut(const std::string& source, int64_t start, int64_t endTime,
                           const std::string& destination)
{
    RepairRun run(*this, source, destination, false);
    const int64_t end = endTime == kCutToTheEnd ? static_cast<int64_t>(run.header.duration) : endTime;
    // The first four external packets (the recording's configuration) are copied as they are;
    // of those after them, the last one before the range is kept for its start.
    bool copying = true;
    int copied = 0;
    bool inRange = false;
    bool firstInRange = false;
    uint32_t base = 0;
    bool haveKept = false;
    IVCRecordHeader kept;
    std::vector<uint8_t> keptData;
    IVCRecordHeader record;
    while (run.Next(record)) {
        run.FirstRecord(record);
        if (record.type == ZEV_IVC_EXTERNAL_HEADER)
            continue;
        if (copying && record.type == ZEV_IVC_EXTERNAL_PACKET) {
            run.Append(record, run.Data());
            copying = ++copied < 4;
            continue;
        }
        if (record.type == ZEV_IVC_TUNNEL_PACKET) {
            ReportProgress(source, start, end, record.time);
            if (static_cast<int64_t>(record.time) > end)
                break; // finished as at the end of the source
            if (!inRange && static_cast<int64_t>(record.time) >= start) {
                inRange = true;
                firstInRange = true;
                base = record.time;
            }
        }
        if (!inRange) {
            if (record.type == ZEV_IVC_EXTERNAL_PACKET && record.length > 0) {
                kept = record;
                keptData.assign(run.Data(), run.Data() + record.length);
                haveKept = true;
            }
            continue;
        }
        if (firstInRange) {
            firstInRange = false;
            if (haveKept) {
                kept.time = record.time - base;
                run.Append(kept, keptData.data());
            }
        }
        if (record.length == 0)
            continue;
        record.time -= base;
        if (record.type == ZEV_IVC_TUNNEL_PACKET)
            run.Tunnel(record.time);
        run.Append(record, run.Data());
    }
    run.Finish(end);
}
