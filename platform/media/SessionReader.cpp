#include "media/SessionReader.h"

#include "core/Clock.h"
#include "core/Results.h"
#include "net/IVCFile.h"
#include "net/Tunnel.h"

#include <cstdio>
#include <cstring>

CZEV_SessionReader::CZEV_SessionReader(std::shared_ptr<CZEV_Tunnel> tunnel)
    : CZEV_MediaThread(10), m_tunnel(std::move(tunnel))
{
}

CZEV_SessionReader::~CZEV_SessionReader()
{
    CZEV_MediaThread::Stop();
}

void CZEV_SessionReader::SetExternalDataHandler(IZEV_SessionReaderEvents2* events)
{
    CZEV_AutoLock lock(m_lock);
    m_events = events;
}

bool CZEV_SessionReader::Open(const std::string& path)
{
    if (IsRunning()) {
        lastError = "Session player is running.";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        lastError = "Cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    // Session files of this stand-in stay small; a bound keeps a wrong file from filling memory.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() < (256u << 20))
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    IVCFileHeader header;
    if (ZEV_CheckIVCFileHeader(bytes.data(), bytes.size(), &header) != ZEV_IVCHeaderCheck::Ok) {
        lastError = "Not a session file : " + path;
        return false;
    }
    std::vector<Record> records;
    size_t at = kZEV_IVCFileHeaderSize;
    while (at + kZEV_IVCRecordHeaderSize <= bytes.size()) {
        const IVCRecordHeader head = IVCRecordHeader::Decode(&bytes[at]);
        at += kZEV_IVCRecordHeaderSize;
        if (head.type == ZEV_IVC_INDEX)
            break;
        if (head.length < 0 || static_cast<size_t>(head.length) > bytes.size() - at) {
            lastError = "Truncated session file : " + path;
            return false;
        }
        const auto length = static_cast<size_t>(head.length);
        if ((head.type == ZEV_IVC_TUNNEL_PACKET || head.type == ZEV_IVC_EXTERNAL_PACKET) && length > 0) {
            Record record;
            record.type = static_cast<uint8_t>(head.type);
            record.time = head.time;
            record.tag = head.tag;
            record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            records.push_back(std::move(record));
        }
        at += length;
    }
    CZEV_AutoLock lock(m_lock);
    m_records = std::move(records);
    m_duration = static_cast<int32_t>(header.duration & 0x7FFFFFFFu);
    m_next = 0;
    m_keptPosition = 0;
    m_paused = false;
    return true;
}

bool CZEV_SessionReader::Start()
{
    {
        CZEV_AutoLock lock(m_lock);
        m_playStartMs = zev::MonotonicMs() - m_keptPosition;
        m_playing = true;
        m_paused = false;
    }
    return CZEV_MediaThread::Start();
}

bool CZEV_SessionReader::Stop()
{
    const bool stopped = CZEV_MediaThread::Stop();
    CZEV_AutoLock lock(m_lock);
    if (m_playing)
        m_keptPosition = PositionLocked(zev::MonotonicMs());
    m_playing = false;
    return stopped;
}

int64_t CZEV_SessionReader::PositionLocked(int64_t now) const
{
    if (!m_playing || m_paused)
        return m_keptPosition;
    return now - m_playStartMs;
}

void CZEV_SessionReader::TogglePause()
{
    CZEV_AutoLock lock(m_lock);
    const int64_t now = zev::MonotonicMs();
    if (m_paused) {
        m_playStartMs = now - m_keptPosition;
        m_paused = false;
    } else if (m_playing) {
        m_keptPosition = PositionLocked(now);
        m_paused = true;
    }
}

bool CZEV_SessionReader::IsPaused()
{
    CZEV_AutoLock lock(m_lock);
    return m_paused;
}

int32_t CZEV_SessionReader::Seek(int32_t ms)
{
    CZEV_AutoLock lock(m_lock);
    if (ms < 0 || ms > m_duration)
        return ZEV_E_INVALIDARG;
    m_keptPosition = ms;
    m_playStartMs = zev::MonotonicMs() - ms;
    m_next = 0;
    while (m_next < m_records.size() && m_records[m_next].time < static_cast<uint32_t>(ms))
        ++m_next;
    return ZEV_S_OK;
}

int32_t CZEV_SessionReader::GetDuration()
{
    CZEV_AutoLock lock(m_lock);
    return m_duration;
}

int32_t CZEV_SessionReader::GetPosition()
{
    CZEV_AutoLock lock(m_lock);
    return static_cast<int32_t>(PositionLocked(zev::MonotonicMs()));
}

int CZEV_SessionReader::Step()
{
    std::vector<Record> due;
    IZEV_SessionReaderEvents2* events = nullptr;
    bool ended = false;
    {
        CZEV_AutoLock lock(m_lock);
        if (m_paused)
            return 0;
        const int64_t position = PositionLocked(zev::MonotonicMs());
        while (m_next < m_records.size() && m_records[m_next].time <= position)
            due.push_back(m_records[m_next++]);
        if (m_next >= m_records.size() && position >= m_duration) {
            ended = true;
            if (loop.load()) {
                m_next = 0;
                m_playStartMs = zev::MonotonicMs();
            }
        }
        events = m_events;
    }
    for (Record& record : due) {
        if (record.type == 0 && m_tunnel) {
            CZEV_TunnelPacket packet;
            packet.Borrow(record.data.data(), static_cast<uint32_t>(record.data.size()),
                          ZEV_TunnelAddress{"127.0.0.1", record.tag});
            packet.port = record.tag;
            m_tunnel->DeliverPacket(packet);
        } else if (record.type == 1 && events) {
            if (const auto onData = events->OnExternalData.load())
                onData(record.data.data(), static_cast<int32_t>(record.data.size()));
        }
    }
    if (!ended)
        return 0;
    if (events)
        if (const auto onEnd = events->OnEnd.load())
            onEnd();
    if (loop.load())
        return 0;
    CZEV_AutoLock lock(m_lock);
    m_keptPosition = m_duration;
    m_playing = false;
    return kZEV_ThreadEnd;
}
