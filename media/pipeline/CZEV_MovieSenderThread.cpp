#include "pipeline/CZEV_MovieSenderThread.h"

#include "core/Clock.h"
#include "pipeline/CZEV_MovieReader.h"
#include "pipeline/IMovieReaderEvents.h"
#include "pipeline/ThreadPriority.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDefaultPictureSlots = 40;
constexpr uint64_t kIdleMs = 5;
// Playback starts once a ring is full or this much media has been read.
constexpr int64_t kBufferedMs = 1000;
// How long Stop lets the step finish and tell the listener before the thread is joined.
constexpr uint64_t kStopWaitMs = 30000;

} // namespace

CZEV_MovieSenderThread::CZEV_MovieSenderThread(CZEV_MovieReader* reader, IMovieReaderEvents* listener,
                                               uint32_t bufferSize, uint32_t alignment)
    : m_reader(reader), m_listener(listener),
      m_buffer(ZEV_AllocAligned(std::max<uint32_t>(bufferSize, 1), std::max<uint32_t>(alignment, 1))),
      m_bufferSize(m_buffer ? bufferSize : 0)
{
    if (m_buffer)
        std::memset(m_buffer.get(), 0, std::max<uint32_t>(bufferSize, 1));
}

CZEV_MovieSenderThread::~CZEV_MovieSenderThread()
{
    m_stopEvent.Set();
    Stop();
}

bool CZEV_MovieSenderThread::Start()
{
    m_stopEvent.Reset();
    m_endedEvent.Reset();
    return CZEV_MediaThread::Start();
}

bool CZEV_MovieSenderThread::Stop()
{
    m_stopEvent.Set();
    // The step ends the playback itself (and tells the listener) as soon as it sees the event;
    // the loop's own stop flag would end it between two steps without a word.
    if (!OnOwnThread() && IsRunning())
        m_endedEvent.Wait(kStopWaitMs);
    return CZEV_MediaThread::Stop();
}

int CZEV_MovieSenderThread::End()
{
    m_endedEvent.Set();
    return kZEV_ThreadEnd;
}

int CZEV_MovieSenderThread::Step()
{
    if (!m_priorityRaised) {
        ZEV_RaiseOwnThreadPriority(ZEV_ThreadPriority::TimeCritical);
        m_priorityRaised = true;
    }
    if (!m_reader || !m_listener || !m_buffer)
        return End();

    uint32_t length = m_bufferSize;
    if (!m_reader->NoAudio())
        m_audio.Resize(kAudioSlots);
    if (!m_reader->NoVideo()) {
        const auto rate = static_cast<uint32_t>(std::max(m_reader->FrameRate(), 0));
        m_pictures.Resize(rate == 0 ? kDefaultPictureSlots : std::min(rate, kMaxPictureSlots));
    }

    const bool full = m_pictures.IsFull() || m_audio.IsFull();
    bool deliver = full;
    if (!full) {
        int64_t time = 0;
        bool isPicture = false;
        const int32_t read = m_reader->ReadFrame(m_buffer.get(), length, time, isPicture);
        if (read == 1) {
            const uint64_t tag = time < 0 ? 0 : static_cast<uint64_t>(time);
            if (isPicture) {
                m_pictures.Push(m_buffer.get(), length, tag);
                m_pictureTags.push_back(tag);
                m_lastPictureTime = tag;
            } else {
                m_audio.Push(m_buffer.get(), length, tag);
                m_audioTags.push_back(tag);
                m_lastAudioTime = tag;
            }
            if (m_pictures.IsFull() || m_audio.IsFull() || time > kBufferedMs)
                m_buffering = false;
            deliver = !m_buffering;
        } else if (read == kZEV_MovieEndOfFile || read < 0) {
            if (m_pictures.IsEmpty() && m_audio.IsEmpty())
                return Finish(read);
            // What is buffered still leaves at its pace: at the end of the file, and also while
            // reading fails, so that a failure that persists drains the rings and then ends the
            // playback with the reader's error.
            deliver = true;
        }
    }

    if (deliver)
        DeliverByTime();
    else
        m_stopEvent.Wait(kIdleMs);

    if (m_stopEvent.IsSet()) {
        m_listener->OnEnd();
        return End();
    }
    return 0;
}

int CZEV_MovieSenderThread::Finish(int32_t readResult)
{
    if (m_listener->IsLoopEnabled()) {
        const std::string path = m_reader->Path();
        m_reader->Close();
        if (m_reader->Open(path) == 0) {
            m_buffering = true;
            std::memset(m_buffer.get(), 0, std::max<uint32_t>(m_bufferSize, 1));
            m_lastPictureTime = m_lastAudioTime = m_deliveringTag = 0;
            m_clock = -1;
            m_deadline = 0;
            return 0;
        }
        m_errorText = "MovieSender rewind error, loop enabled.";
        m_listener->OnError(m_errorText.c_str());
    }
    if (readResult == kZEV_MovieEndOfFile)
        m_listener->OnEnd();
    else
        m_listener->OnError(m_reader->ErrorText().c_str());
    return End();
}

void CZEV_MovieSenderThread::DeliverByTime()
{
    // A tag of 0 counts as 1, so that an empty ring (0) never looks like a head at time 0.
    const uint64_t pictureHead = m_pictureTags.empty() ? 0 : std::max<uint64_t>(m_pictureTags.front(), 1);
    const uint64_t audioHead = m_audioTags.empty() ? 0 : std::max<uint64_t>(m_audioTags.front(), 1);
    if (pictureHead == 0 && audioHead == 0)
        return;
    Ring chosen = Ring::None;
    uint64_t chosenTime = 0;
    if (pictureHead == audioHead) {
        chosenTime = pictureHead;
    } else if (audioHead == 0 || (pictureHead != 0 && pictureHead < audioHead)) {
        chosen = Ring::Pictures;
        chosenTime = pictureHead;
    } else {
        chosen = Ring::Audio;
        chosenTime = audioHead;
    }

    const auto time = static_cast<int64_t>(chosenTime);
    if (m_clock < 0) {
        m_clock = time;
        m_deadline = zev::MonotonicMs();
    }
    const int64_t advance = time - m_clock;
    if (advance > 0)
        m_clock = time;

    if (chosen == Ring::None) {
        Deliver(Ring::Pictures);
        Deliver(Ring::Audio);
    } else {
        Deliver(chosen);
    }
    if (advance > 0)
        Pace(advance);
}

void CZEV_MovieSenderThread::Deliver(Ring ring)
{
    CZEV_CircularBuffer& entries = ring == Ring::Pictures ? m_pictures : m_audio;
    std::deque<uint64_t>& tags = ring == Ring::Pictures ? m_pictureTags : m_audioTags;
    uint32_t length = m_bufferSize;
    uint64_t tag = 0;
    const int popped = entries.Pop(m_buffer.get(), length, tag);
    if (!tags.empty())
        tags.pop_front();
    if (popped != 1)
        return;
    m_deliveringTag = tag;
    if (ring == Ring::Pictures)
        m_listener->OnVideoFrame(m_buffer.get(), length);
    else
        m_listener->OnAudioSamples(reinterpret_cast<const int16_t*>(m_buffer.get()), length);
}

void CZEV_MovieSenderThread::Pace(int64_t advanceMs)
{
    // Entries leave when their time is due relative to the first one; a late step does not make
    // the next ones leave in a burst beyond catching up to now.
    const int64_t now = zev::MonotonicMs();
    m_deadline += advanceMs;
    if (m_deadline <= now) {
        m_deadline = now;
        return;
    }
    m_stopEvent.Wait(static_cast<uint64_t>(m_deadline - now));
}
