#pragma once
// The session player in place of the session subsystem's: it reads a session file (net/IVCFile.h)
// whole, without its index, and replays it in real time: tunnel packets (records
// of type 0) go into the tunnel's receive handling with the record's tag as port, external
// packets (type 1) to the host's OnExternalData, and OnEnd follows the last record (or playback
// starts again from 0 with the loop flag).
//
// Threading: the host's thread (through the endpoint) calls Open, Start, Stop, TogglePause, Seek and
// the position reads; the player's thread delivers. Playback state is under the reader's lock;
// callbacks are called outside it.
#include "core/CallbackRecords.h"
#include "core/MediaThread.h"
#include "core/Sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZEV_Tunnel;

class CZEV_SessionReader : public CZEV_MediaThread
{
public:
    explicit CZEV_SessionReader(std::shared_ptr<CZEV_Tunnel> tunnel = nullptr);
    ~CZEV_SessionReader() override;

    void SetExternalDataHandler(IZEV_SessionReaderEvents2* events);
    // False while the player runs or when the file cannot be read (reason in lastError).
    bool Open(const std::string& path);
    bool Start() override;
    bool Stop() override;
    void TogglePause();
    // 0 with playback moved to `ms` (within the duration); E_INVALIDARG otherwise.
    int32_t Seek(int32_t ms);
    int32_t GetDuration();
    int32_t GetPosition();
    bool IsPaused();

    std::atomic<bool> loop{false};
    std::string lastError;

    int Step() override;

private:
    struct Record
    {
        uint8_t type = 0;
        uint32_t time = 0;
        uint32_t tag = 0;
        std::vector<uint8_t> data;
    };
    int64_t PositionLocked(int64_t now) const;

    std::shared_ptr<CZEV_Tunnel> m_tunnel;
    CZEV_CriticalSection m_lock;
    IZEV_SessionReaderEvents2* m_events = nullptr;
    std::vector<Record> m_records;
    int32_t m_duration = 0;
    size_t m_next = 0;
    bool m_paused = false;
    int64_t m_playStartMs = 0; // monotonic time at which position 0 was (or would have been) played
    int64_t m_keptPosition = 0;
    bool m_playing = false;
};
