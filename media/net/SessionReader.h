#pragma once
// The session player: replays a finished session file (net/IVCFile.h) in real time. Recorded
// tunnel packets go back into a tunnel's receive handling with the record's tag as port (or, with
// no tunnel, as UDP datagrams to this host's address at that port); recorded external packets go
// to the host's OnExternalData; OnEnd announces a run that ended by itself.
//
// Threading: Open, Start, Stop, TogglePause, Seek, Duration and PlayPosition come from the
// library's command thread; the replay runs on the player's own thread, which also makes every
// callback (Open's external-header callback runs on the caller's thread). The position lock guards
// pending seek, time base, position and index; the callback lock is held during every callback,
// so Stop must not be called from a callback. The player's thread also pauses itself (after the
// second external packet) and never takes the thread lock, which Stop holds while it joins.
#include "core/CallbackRecords.h"
#include "core/MediaThread.h"
#include "core/Sync.h"
#include "net/IVCFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CZEV_Tunnel;

// Bounds on lengths read from a file, checked before anything is allocated.
inline constexpr int32_t kZEV_IVCMaxRecordLength = 64 * 1024 * 1024;
inline constexpr int32_t kZEV_IVCMaxIndexLength = 8 * static_cast<int32_t>(ZEV_IVC_FILE_MAX_INDEX_TIME);

class CZEV_SessionReader : public CZEV_MediaThread
{
public:
    explicit CZEV_SessionReader(std::shared_ptr<CZEV_Tunnel> tunnel = nullptr);
    ~CZEV_SessionReader() override;

    void SetExternalDataHandler(IZEV_SessionReaderEvents2* events);
    // Reads and checks the file's header and index; false while running or when the file is
    // damaged (reason in lastError; none when the file cannot be opened at all).
    bool Open(const std::string& path);
    bool Start() override;
    bool Stop() override;
    void TogglePause();
    // Moves playback to the 5 s slot holding `ms`; false outside 0..duration or for a slot
    // without an index entry.
    bool Seek(int64_t ms);
    uint32_t Duration();
    int64_t PlayPosition();

    // Plays again from the start when the data ends.
    std::atomic<bool> loop{false};
    std::string lastError;

    // One whole replay run; ends the thread.
    int Step() override;

    // Internal steps of reading, public for the fuzz target and the tests.
    bool ReadHeader();
    bool ReadPacket(IVCRecordHeader& header);
    bool ApplyPendingSeek();
    // Opens `path` read-only as the player's file (closing one left open); false when it cannot.
    bool OpenFile(const std::string& path);
    void CloseFile();

private:
    int Run();
    void CallOnEnd();
    void CallOnExternalData(const uint8_t* data, int32_t length);
    bool SeekFile(int64_t offset);

    CZEV_CriticalSection m_positionLock;
    std::shared_ptr<CZEV_Tunnel> m_tunnel;
    // The default operator new of this platform aligns to 16 bytes.
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_capacity = 0;
    std::string m_localHostAddress;
    CZEV_Event m_stopEvent{true, false};
    CZEV_Event m_runEvent{true, true};
    std::mutex m_toggleLock;
    int m_file = -1;
    std::string m_fileName;
    IVCFileHeader m_header;
    std::unique_ptr<uint64_t[]> m_index;
    int32_t m_indexLength = 0;
    int64_t m_pendingSeek = -1;
    int64_t m_timeBase = 0;
    int64_t m_position = 0;
    CZEV_CriticalSection m_callbackLock;
    IZEV_SessionReaderEvents2* m_events = nullptr;
};
