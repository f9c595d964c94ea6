/*
 * Maps codec indexes to RTP payload types and drives the receiving and sending ends of the audio
 * and video streams. Each receiver's Step is one pass of its media thread: it receives into a
 * frame kept between passes, then hands the frame on or marks it ready. Start clears the tunnel
 * stacks' receive events before the thread runs, and Stop sets them before waiting for it, so that
 * a blocked receive does not hold up the join. The threaded sender goes through a queue that
 * PutFrame fills.
 */
#include "net/StreamEndpoints.h"

#include "core/Sync.h"

// Indexes 4 to 6 have numbers of their own, for example 5 gives 115, and all others share the
// frame type. CZEV_AudioReceiver::Step tests for the same three indexes, so the two must change
// together.
uint8_t ZEV_AudioPayloadType(int codecIndex)
{
    switch (codecIndex) {
    case 4:
        return 114;
    case 5:
        return 115;
    case 6:
        return 122;
    default:
        return kZEV_AudioFramePayloadType;
    }
}

// Several indexes share a number: 0 to 2 give 113, 10 and 11 give 123. Index 9 and values outside
// 0 to 12 give 0, meaning no payload type, which CZEV_VideoReceiver::Open tests for.
uint8_t ZEV_VideoPayloadType(int codecIndex)
{
    switch (codecIndex) {
    case 0:
    case 1:
    case 2:
        return 113;
    case 3:
        return 116;
    case 4:
        return 117;
    case 5:
        return 118;
    case 6:
        return 119;
    case 7:
        return 120;
    case 8:
        return 121;
    case 10:
    case 11:
        return 123;
    case 12:
        return 124;
    default:
        return 0;
    }
}

namespace {

// A receive waiting on a tunnel stack returns when its event is set.
void WakeReceive(CZEV_NetworkReceiver& channel, bool wake)
{
    if (!channel.IsActive())
        return;
    const auto& stack = channel.Connection().GetSocketStack();
    if (!stack)
        return;
    if (auto event = stack->GetReceiveEvent()) {
        if (wake)
            event->Set();
        else
            event->Reset();
    }
}

} // namespace

CZEV_AudioReceiver::CZEV_AudioReceiver() = default;

// The thread must end while channels and frames still exist, for Step uses both; the base class
// destructor would run only after they are gone.
CZEV_AudioReceiver::~CZEV_AudioReceiver()
{
    Stop();
}

void CZEV_AudioReceiver::SetSocketStackFactory(int channel, std::shared_ptr<IZEV_SocketStackFactory> factory)
{
    if (channel >= 0 && channel < kChannels)
        m_channels[static_cast<size_t>(channel)].SetSocketStackFactory(std::move(factory));
}

void CZEV_AudioReceiver::WakeTunnelReceives(bool wake)
{
    for (auto& channel : m_channels)
        WakeReceive(channel, wake);
}

bool CZEV_AudioReceiver::Start()
{
    // An event left set by the last Stop would make the first receives of the new run return
    // without a packet.
    WakeTunnelReceives(false);
    return CZEV_MediaThread::Start();
}

bool CZEV_AudioReceiver::Stop()
{
    // Must come before the base class's Stop, which waits for a thread that may be inside a
    // receive. Channels that are inactive or have no tunnel stack are passed over.
    WakeTunnelReceives(true);
    return CZEV_MediaThread::Stop();
}

int CZEV_AudioReceiver::Step()
{
    // Read once, so that the whole pass works on one channel even if another is selected
    // meanwhile. A number of kChannels or more ends the thread.
    const uint32_t current = currentChannel.load();
    if (current >= kChannels)
        return kZEV_ThreadEnd;
    CZEV_NetworkReceiver& channel = m_channels[current];
    if (!channel.IsActive()) {
        CZEV_Time::Sleep(200);
        return 0;
    }
    CZEV_Packet& frame = m_frames[current];
    if (codecIndex == 4 || codecIndex == 5 || codecIndex == 6) {
        if (frame.GetData())
            frame.SetSize(0);
        frame.payloadType = ZEV_AudioPayloadType(codecIndex);
    } else {
        // The frame's room grows to at least the frame bytes.
        frame.SetSize(frameBytes);
        frame.payloadType = kZEV_AudioFramePayloadType;
    }
    const int received = channel.Receive(frame, static_cast<uint32_t>(timeoutMs));
    // Only a delivered packet reaches OnAudioPacket, whose answer then becomes the result of the
    // pass; other receive codes are returned as they are.
    const int result = received == kZEV_Delivered ? OnAudioPacket(frame) : received;
    // One waiting packet of every other open channel is read and dropped, so that no socket backs
    // up with stale audio.
    for (uint32_t other = 0; other < kChannels; ++other) {
        if (other == current || !m_channels[other].IsActive())
            continue;
        CZEV_Packet& drained = m_frames[other];
        if (drained.GetData())
            drained.SetSize(0);
        drained.payloadType = 0;
        // With a timeout of 0 the drain does not delay the selected channel, and its result is
        // dropped so that it cannot affect the thread.
        m_channels[other].Receive(drained, 0);
    }
    return result;
}

CZEV_VideoReceiver::CZEV_VideoReceiver() = default;

CZEV_VideoReceiver::~CZEV_VideoReceiver()
{
    Stop();
}

int CZEV_VideoReceiver::Open()
{
    if (IsCreated())
        return 0;
    // The call only stores the size, so it has to come before Create.
    Connection().SetSocketBufferSize(frameBufferSize);
    const int created = Create(port, localAddress.empty() ? nullptr : localAddress.c_str(), false);
    if (created < 0)
        return created;
    m_frame.SetSize(frameBufferSize);
    m_frame.SetSize(0);
    m_frame.timestamp = 0;
    m_frame.extendedSequenceNumber = 0;
    m_frame.lossFlag = 0;
    // Index 9, for example, gives 0: Open still returns 0, but Start then leaves the receiver
    // inactive and Step only sleeps.
    m_frame.payloadType = ZEV_VideoPayloadType(codecIndex);
    if (m_frame.payloadType == 0)
        m_created = false; // no payload type: the receiver stays idle
    return 0;
}

bool CZEV_VideoReceiver::Start()
{
    // Comes before WakeReceive, which skips an inactive channel and would leave its event set.
    SetActive(IsCreated());
    WakeReceive(*this, false);
    return CZEV_MediaThread::Start();
}

bool CZEV_VideoReceiver::Stop()
{
    WakeReceive(*this, true);
    return CZEV_MediaThread::Stop();
}

int CZEV_VideoReceiver::Step()
{
    if (!IsCreated()) {
        CZEV_Time::Sleep(200);
        return 0;
    }
    const int received = Receive(m_frame, static_cast<uint32_t>(timeoutMs));
    // Any receive code other than a delivery becomes 0, so timeouts and errors do not end this
    // thread; only the answer of OnVideoFrame can.
    return received == kZEV_Delivered ? OnVideoFrame(m_frame) : 0;
}

CZEV_VideoReceiverLight::CZEV_VideoReceiverLight() = default;

CZEV_VideoReceiverLight::~CZEV_VideoReceiverLight()
{
    Stop();
}

// Does nothing and returns 0 while any channel is active. A codec outside 0 to 12 keeps the index
// set before, and a count of 0 or less, or null ports, leaves a receiver without channels.
int CZEV_VideoReceiverLight::Open(int codec, int count, const uint32_t* ports)
{
    if (count > kChannels)
        return kZEV_TooManyLightChannels;
    for (const auto& channel : m_channels)
        if (channel.IsActive())
            return 0;
    if (codec >= 0 && codec < 13)
        codecIndex = codec;
    const uint8_t payloadType = ZEV_VideoPayloadType(codecIndex);
    if (count <= 0 || !ports) {
        m_channelCount = 0;
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        CZEV_NetworkReceiver& channel = m_channels[static_cast<size_t>(i)];
        channel.Connection().SetSocketBufferSize(frameBufferSize);
        channel.SetSocketStackFactory(factory);
        channel.SetLoopback(loopback);
        const int created = channel.Create(ports[i], localAddress.c_str(), false);
        if (created < 0)
            return created;
        channel.SetActive(true);
        CZEV_Packet& frame = m_frames[static_cast<size_t>(i)];
        frame.SetSize(frameBufferSize);
        frame.SetSize(0);
        frame.extendedSequenceNumber = 0;
        frame.payloadType = payloadType;
    }
    m_channelCount = count;
    return 0;
}

void CZEV_VideoReceiverLight::WakeTunnelReceives(bool wake)
{
    for (auto& channel : m_channels)
        WakeReceive(channel, wake);
}

bool CZEV_VideoReceiverLight::Start()
{
    // Cleared before the thread starts, or the first pass would end it.
    m_stopping = false;
    WakeTunnelReceives(false);
    return CZEV_MediaThread::Start();
}

bool CZEV_VideoReceiverLight::Stop()
{
    // Set before the wake: a receive that returns early must already find the flag, or Step would
    // go on to wait on the next channel.
    m_stopping = true;
    WakeTunnelReceives(true);
    return CZEV_MediaThread::Stop();
}

int CZEV_VideoReceiverLight::Step()
{
    int result = 0;
    for (int i = 0; i < m_channelCount; ++i) {
        // Frame and ready flag change under the channel's own lock, so whoever takes that lock
        // sees them in step. It is held through the receive, timeout included.
        CZEV_AutoLock guard(m_locks[static_cast<size_t>(i)]);
        CZEV_NetworkReceiver& channel = m_channels[static_cast<size_t>(i)];
        if (channel.IsActive()) {
            result = channel.Receive(m_frames[static_cast<size_t>(i)], static_cast<uint32_t>(timeoutMs));
            if (result == kZEV_Delivered)
                m_ready[static_cast<size_t>(i)] = true;
        }
        // Tested after every channel, so that stopping does not wait for the remaining ones.
        if (m_stopping || result == kZEV_ThreadEnd)
            return kZEV_ThreadEnd;
    }
    // Without channels nothing in the pass blocks, and the thread would spin.
    if (m_channelCount == 0)
        CZEV_Time::Sleep(static_cast<uint64_t>(timeoutMs));
    return result;
}

namespace {
// Null stands for no particular local address. Otherwise the pointer is into the caller's string
// and lasts only while that stays unchanged.
const char* BindAddress(const std::string& address)
{
    return address.empty() || address == "0.0.0.0" ? nullptr : address.c_str();
}
} // namespace

int CZEV_VideoSender::Open()
{
    return Create(localPort, BindAddress(localAddress), true);
}

int CZEV_VideoSenderThread::Open()
{
    return Create(localPort, BindAddress(localAddress), true);
}

// Blocks while the queue is full and returns the length once the frame is queued, or 0 when the
// stop event ends the wait and the frame is dropped.
int CZEV_VideoSenderThread::PutFrame(const uint8_t* data, uint32_t length, uint32_t timestamp)
{
    while (Queue().IsFull()) {
        // An interval of 0 is raised to 1, so that the loop does not spin on a full queue.
        if (StopEvent().Wait(GetPacketInterval() == 0 ? 1 : GetPacketInterval()) == 1)
            return 0;
    }
    Queue().Push(data, length, timestamp, payloadType);
    // Set after the push, so that whoever wakes on the event finds the frame in the queue.
    FrameQueuedEvent().Set();
    return static_cast<int>(length);
}
