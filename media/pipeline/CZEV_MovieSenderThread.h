#pragma once
// Plays a media file in real time: reads pictures and audio blocks from the reader into two rings
// (about a second of media before playback starts), then hands them to the listener in time-stamp
// order at the pace of their time stamps, and starts the file again at its end when the listener
// asks for looping.
//
// Threading: the owner constructs, starts, stops and destroys the thread; the step runs on the
// thread alone and is the only user of the reader while it runs. The stop event is the only
// signal into the step; it also ends a pacing wait at once. Every listener call happens on the
// thread, and the thread's end is always told to the listener (OnEnd, or OnError).
#include "core/Aligned.h"
#include "core/MediaThread.h"
#include "core/Packet.h"
#include "core/Sync.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

class CZEV_MovieReader;
class IMovieReaderEvents;

class CZEV_MovieSenderThread : public CZEV_MediaThread
{
public:
    // The picture ring never gets more slots than this, whatever frame rate a file declares.
    static constexpr uint32_t kMaxPictureSlots = 120;
    static constexpr uint32_t kAudioSlots = 50;

    CZEV_MovieSenderThread(CZEV_MovieReader* reader, IMovieReaderEvents* listener, uint32_t bufferSize,
                           uint32_t alignment);
    ~CZEV_MovieSenderThread() override;

    int Step() override;
    bool Start() override;
    // Ends the playback: the listener hears OnEnd (unless the file had ended already).
    bool Stop() override;

    const std::string& ErrorText() const { return m_errorText; }
    // For the listener while it is called: the time tag of the entry being delivered.
    uint64_t DeliveringTag() const { return m_deliveringTag; }
    // Read on the thread (from a listener call) or after the thread ended.
    uint32_t BufferedPictures() { return m_pictures.GetCount(); }
    uint32_t BufferedAudio() { return m_audio.GetCount(); }
    uint32_t PictureSlots() { return m_pictures.GetSlotCount(); }
    bool IsBuffering() const { return m_buffering; }

private:
    enum class Ring
    {
        None,
        Pictures,
        Audio
    };
    // Pops the oldest entry of a ring into the transfer buffer and hands it to the listener.
    void Deliver(Ring ring);
    void DeliverByTime();
    // Waits until the media clock's advance is due on the wall clock, or until Stop.
    void Pace(int64_t advanceMs);
    int Finish(int32_t readResult);
    int End();

    CZEV_MovieReader* m_reader;
    IMovieReaderEvents* m_listener;
    ZEV_AlignedBytes m_buffer;
    uint32_t m_bufferSize;
    CZEV_Event m_stopEvent{true, false};
    CZEV_Event m_endedEvent{true, false};
    CZEV_CircularBuffer m_pictures{1};
    CZEV_CircularBuffer m_audio{1};
    // The tags of the entries in each ring, oldest first (the rings never drop one: nothing is
    // read while either is full).
    std::deque<uint64_t> m_pictureTags;
    std::deque<uint64_t> m_audioTags;
    int64_t m_clock = -1; // media time of the last delivery, -1 before the first
    uint64_t m_lastPictureTime = 0;
    uint64_t m_lastAudioTime = 0;
    uint64_t m_deliveringTag = 0;
    bool m_buffering = true;
    int64_t m_deadline = 0; // wall time (ms) at which the clock's time is due; 0 before the first
    std::string m_errorText;
    bool m_priorityRaised = false;
};
