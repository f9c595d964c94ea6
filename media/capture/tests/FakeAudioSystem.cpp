/*
 * Stands in for a sound system in memory: the system half looks endpoints up by flow and id and
 * hands out a new client per activation, copying into it the formats, buffer size and failing step
 * set at that moment. In a client, capture packets go from PushPacket through GetNextPacketSize,
 * GetBuffer and ReleaseBuffer, while render data goes from GetRenderBuffer through
 * ReleaseRenderBuffer into a padding count that Play lowers. Test and stream threads meet under
 * the m_lock of each object. The event given to SetEventHandle wakes the stream; m_changed tells
 * WaitFor that the stream moved on.
 */
#include "FakeAudioSystem.h"

#include <chrono>
#include <cstring>

FakeAudioClient::FakeAudioClient(ZEV_AudioFlow flow, ZEV_WaveFormat mix, uint32_t bufferFrames, FakeStep failing,
                                 HRESULT formatAnswer, ZEV_WaveFormat closest)
    : m_flow(flow), m_mix(mix), m_bufferFrames(bufferFrames), m_failing(failing), m_formatAnswer(formatAnswer),
      m_closest(closest)
{
}

// Returns from the method that uses it, so it stands before the first side effect: a failing step
// leaves counters and stored state as they were. The argument is pasted after FakeStep::, and the
// semicolon is part of the macro.
#define FAKE_STEP(step)                                                                                        \
    if (m_failing == FakeStep::step)                                                                           \
        return FakeAudioSystem::kFailure;

HRESULT FakeAudioClient::GetMixFormat(ZEV_WaveFormat& format)
{
    FAKE_STEP(GetMixFormat)
    format = m_mix;
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::IsFormatSupported(const ZEV_WaveFormat&, ZEV_WaveFormat& closest)
{
    // The failing step answers with a refusal of the format here, not with kFailure.
    if (m_failing == FakeStep::IsFormatSupported)
        return ZEV_AUDCLNT_E_UNSUPPORTED_FORMAT;
    // Other answers leave the caller's closest format untouched.
    if (m_formatAnswer == ZEV_S_FALSE)
        closest = m_closest;
    return m_formatAnswer;
}

HRESULT FakeAudioClient::GetSharedModeEnginePeriod(const ZEV_WaveFormat&)
{
    FAKE_STEP(GetSharedModeEnginePeriod)
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::Initialize(uint32_t flags, int64_t bufferDuration, const ZEV_WaveFormat& format)
{
    FAKE_STEP(Initialize)
    std::lock_guard guard(m_lock);
    initFlags = flags;
    initDuration = bufferDuration;
    initFormat = format;
    m_format = format;
    // Room for the whole endpoint buffer in the negotiated format: 480 frames at a blockAlign of 8
    // give 3840 bytes. The 0xA5 fill tells bytes the device never wrote from real silence, which
    // is zero.
    m_renderBuffer.assign(static_cast<size_t>(m_bufferFrames) * format.blockAlign, 0xA5);
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::GetSessionControl()
{
    FAKE_STEP(GetSessionControl)
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::RegisterSessionNotification(IZEV_AudioSessionEvents* events)
{
    FAKE_STEP(RegisterSessionNotification)
    ++registrations;
    std::lock_guard guard(m_lock);
    // One slot, not owned: a second registration replaces the first.
    m_events = events;
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::UnregisterSessionNotification(IZEV_AudioSessionEvents* events)
{
    ++unregistrations;
    std::lock_guard guard(m_lock);
    // A late call for an older sink must not drop the one registered since; it still counts in
    // unregistrations.
    if (m_events == events)
        m_events = nullptr;
    return ZEV_S_OK;
}

IZEV_AudioSessionEvents* FakeAudioClient::SessionEvents()
{
    std::lock_guard guard(m_lock);
    return m_events;
}

HRESULT FakeAudioClient::GetSessionVolume(float& volume)
{
    volume = sessionVolume;
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::SetSessionVolume(float volume)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(volume >= 0.0f && volume <= 1.0f))
        return ZEV_E_INVALIDARG;
    sessionVolume = volume;
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::GetBufferSize(uint32_t& frames)
{
    FAKE_STEP(GetBufferSize)
    frames = m_bufferFrames;
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::SetEventHandle(std::shared_ptr<CZEV_Event> event)
{
    FAKE_STEP(SetEventHandle)
    std::lock_guard guard(m_lock);
    m_wake = std::move(event);
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::GetService(ZEV_AudioFlow flow)
{
    FAKE_STEP(GetService)
    return flow == m_flow ? ZEV_S_OK : static_cast<HRESULT>(0x80004002u);
}

// Wake does nothing until SetEventHandle has stored an event, so that call must come before this
// one for the stream to get its first wake-up.
HRESULT FakeAudioClient::Start()
{
    FAKE_STEP(Start)
    ++starts;
    // A render endpoint asks for data as soon as it runs.
    Wake();
    return ZEV_S_OK;
}

// Only counts: queued packets and padding stay until Reset.
HRESULT FakeAudioClient::Stop()
{
    ++stops;
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::Reset()
{
    ++resets;
    std::lock_guard guard(m_lock);
    m_packets.clear();
    m_padding = 0;
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::GetNextPacketSize(uint32_t& frames)
{
    std::lock_guard guard(m_lock);
    // An armed steady packet goes ahead of the queue and does not count as an empty poll.
    if (m_steadyArmed) {
        frames = m_steady.frames;
        return ZEV_S_OK;
    }
    frames = m_packets.empty() ? 0 : m_packets.front().frames;
    if (frames == 0) {
        ++emptyPolls;
        m_changed.notify_all();
    }
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::GetBuffer(uint8_t*& data, uint32_t& frames, uint32_t& flags)
{
    std::lock_guard guard(m_lock);
    if (m_steadyArmed) {
        data = m_steady.data.data();
        frames = m_steady.frames;
        flags = 0;
        m_steadyOut = true;
        return ZEV_S_OK;
    }
    if (m_packets.empty())
        return ZEV_AUDCLNT_S_BUFFER_EMPTY;
    // The packet stays at the front until ReleaseBuffer, so the pointer handed out remains good
    // after the lock is released; PushPacket appending to the deque does not move it.
    Packet& packet = m_packets.front();
    data = packet.data.data();
    frames = packet.frames;
    flags = packet.silent ? ZEV_AUDCLNT_BUFFERFLAGS_SILENT : 0;
    m_packetOut = true;
    return ZEV_S_OK;
}

// The frame count is ignored: a packet is released whole. A steady packet is disarmed, so one
// ArmSteadyPacket yields one read.
HRESULT FakeAudioClient::ReleaseBuffer(uint32_t)
{
    std::lock_guard guard(m_lock);
    if (m_steadyOut) {
        m_steadyOut = false;
        m_steadyArmed = false;
        return ZEV_S_OK;
    }
    // Reset may have emptied the queue while a packet was out, and pop_front needs an element.
    if (m_packetOut && !m_packets.empty())
        m_packets.pop_front();
    m_packetOut = false;
    m_changed.notify_all();
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::GetCurrentPadding(uint32_t& frames)
{
    std::lock_guard guard(m_lock);
    frames = m_padding;
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::GetRenderBuffer(uint32_t frames, uint8_t*& data)
{
    std::lock_guard guard(m_lock);
    // Padding is what was written and not yet played. With a buffer of 480 and a padding of 320, a
    // request for 160 frames passes and one for 161 is refused, without an entry in
    // renderRequests.
    if (frames + m_padding > m_bufferFrames)
        return ZEV_AUDCLNT_E_BUFFER_TOO_LARGE;
    if (record)
        renderRequests.push_back(frames);
    data = m_renderBuffer.data();
    return ZEV_S_OK;
}

HRESULT FakeAudioClient::ReleaseRenderBuffer(uint32_t frames, uint32_t flags)
{
    std::lock_guard guard(m_lock);
    // Render data is measured in the format given to Initialize, whereas capture packets use the
    // mix format.
    const size_t bytes = static_cast<size_t>(frames) * m_format.blockAlign;
    if (record) {
        // With the silent flag the buffer's content does not count, so zeros are recorded in place
        // of whatever lies there.
        if (flags & ZEV_AUDCLNT_BUFFERFLAGS_SILENT)
            m_rendered.insert(m_rendered.end(), bytes, 0);
        else
            m_rendered.insert(m_rendered.end(), m_renderBuffer.begin(), m_renderBuffer.begin() + bytes);
        // What was not written this time shows as stale bytes next time.
        std::memset(m_renderBuffer.data(), 0xA5, m_renderBuffer.size());
    }
    // Grows even when record is off, so the free space still shrinks as it would in a recorded
    // run.
    m_padding += frames;
    m_changed.notify_all();
    return ZEV_S_OK;
}

// Copies the bytes, so the caller may reuse its buffer at once. The data must hold frames times
// the mix format's blockAlign bytes, for a silent packet as well.
void FakeAudioClient::PushPacket(const void* data, uint32_t frames, bool silent)
{
    {
        std::lock_guard guard(m_lock);
        Packet packet;
        packet.frames = frames;
        packet.silent = silent;
        const auto* bytes = static_cast<const uint8_t*>(data);
        packet.data.assign(bytes, bytes + static_cast<size_t>(frames) * m_mix.blockAlign);
        m_packets.push_back(std::move(packet));
    }
    // Outside the block above because Wake takes m_lock itself, and a std::mutex cannot be locked
    // twice by one thread.
    Wake();
}

// Not to be called between GetBuffer and ReleaseBuffer of the steady packet: the assignment may
// move the bytes the stream is reading.
void FakeAudioClient::SetSteadyPacket(const void* data, uint32_t frames)
{
    std::lock_guard guard(m_lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_steady.data.assign(bytes, bytes + static_cast<size_t>(frames) * m_mix.blockAlign);
    m_steady.frames = frames;
    m_steady.silent = false;
}

// Needs SetSteadyPacket first, and does not wake the stream; the caller follows with Wake.
void FakeAudioClient::ArmSteadyPacket()
{
    std::lock_guard guard(m_lock);
    m_steadyArmed = true;
}

void FakeAudioClient::Play(uint32_t frames)
{
    {
        std::lock_guard guard(m_lock);
        // Stops at zero instead of wrapping the unsigned count: from a padding of 100, Play(480)
        // gives 0; from 480, Play(160) gives 320.
        m_padding = frames > m_padding ? 0 : m_padding - frames;
    }
    Wake();
}

void FakeAudioClient::Wake()
{
    std::shared_ptr<CZEV_Event> wake;
    {
        std::lock_guard guard(m_lock);
        // The copied pointer keeps the event alive if SetEventHandle replaces it meanwhile, and
        // lets Set run without the lock that the woken stream will want.
        wake = m_wake;
    }
    if (wake)
        wake->Set();
}

std::vector<uint8_t> FakeAudioClient::Rendered()
{
    std::lock_guard guard(m_lock);
    return m_rendered;
}

size_t FakeAudioClient::RenderedFrames()
{
    std::lock_guard guard(m_lock);
    // A blockAlign of 0 yields 0 frames rather than a division by zero.
    return m_format.blockAlign ? m_rendered.size() / m_format.blockAlign : 0;
}

uint32_t FakeAudioClient::Padding()
{
    std::lock_guard guard(m_lock);
    return m_padding;
}

bool FakeAudioClient::WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock guard(m_lock);
    while (true) {
        // Released for this call because the condition may use Rendered() or Padding(), which take
        // m_lock themselves.
        guard.unlock();
        const bool ok = done();
        guard.lock();
        if (ok)
            return true;
        // Waits in slices of at most 20 ms, since counters such as starts and stops change without
        // a notification. A timeout of 50 ms is thus spent as about 20, 20 and 10.
        if (m_changed.wait_until(guard, std::min(deadline, std::chrono::steady_clock::now() +
                                                               std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline)
            return done();
    }
}

FakeAudioSystem::FakeAudioSystem()
{
    m_mix[0] = ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
    m_mix[1] = ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
}

HRESULT FakeAudioSystem::Connect()
{
    // Failed attempts count too, so a test can see retries.
    ++connects;
    return m_failing == FakeStep::Connect ? kFailure : ZEV_S_OK;
}

HRESULT FakeAudioSystem::GetDevice(ZEV_AudioFlow flow, const std::wstring& id)
{
    if (m_failing == FakeStep::GetDevice)
        return kFailure;
    std::lock_guard guard(m_lock);
    return Find(flow, id) ? ZEV_S_OK : ZEV_E_NOTFOUND;
}

// The caller holds m_lock. The result points into the endpoint list, so it is good only until an
// endpoint is added or removed.
FakeAudioSystem::Endpoint* FakeAudioSystem::Find(ZEV_AudioFlow flow, const std::wstring& id)
{
    for (Endpoint& endpoint : m_endpoints[static_cast<int>(flow)]) {
        if (endpoint.id == id)
            return &endpoint;
    }
    return nullptr;
}

HRESULT FakeAudioSystem::EnumerateEndpoints(ZEV_AudioFlow flow, std::vector<std::wstring>& ids)
{
    std::lock_guard guard(m_lock);
    ids.clear();
    for (const Endpoint& endpoint : m_endpoints[static_cast<int>(flow)])
        ids.push_back(endpoint.id);
    return ZEV_S_OK;
}

// The role is ignored. SetDefault does not check its id, so the default may name an endpoint that
// was removed or never added.
HRESULT FakeAudioSystem::GetDefaultEndpoint(ZEV_AudioFlow flow, int, std::wstring& id)
{
    std::lock_guard guard(m_lock);
    id = m_defaults[static_cast<int>(flow)];
    return id.empty() ? ZEV_E_NOTFOUND : ZEV_S_OK;
}

HRESULT FakeAudioSystem::GetFriendlyName(const std::wstring& id, std::wstring& name)
{
    std::lock_guard guard(m_lock);
    if (!m_failingName.empty() && id == m_failingName)
        return kFailure;
    // The id alone is searched, capture first: an id present in both flows gives the capture
    // endpoint's name.
    for (ZEV_AudioFlow flow : {ZEV_AudioFlow::Capture, ZEV_AudioFlow::Render}) {
        if (const Endpoint* endpoint = Find(flow, id)) {
            name = endpoint->name;
            return ZEV_S_OK;
        }
    }
    return ZEV_E_NOTFOUND;
}

HRESULT FakeAudioSystem::GetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float& volume)
{
    std::lock_guard guard(m_lock);
    const Endpoint* endpoint = Find(flow, id);
    if (!endpoint)
        return ZEV_E_NOTFOUND;
    volume = endpoint->volume;
    return ZEV_S_OK;
}

HRESULT FakeAudioSystem::SetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float volume)
{
    std::lock_guard guard(m_lock);
    Endpoint* endpoint = Find(flow, id);
    if (!endpoint)
        return ZEV_E_NOTFOUND;
    if (!(volume >= 0.0f && volume <= 1.0f))
        return ZEV_E_INVALIDARG;
    endpoint->volume = volume;
    return ZEV_S_OK;
}

HRESULT FakeAudioSystem::RegisterEndpointNotificationCallback(IZEV_MMNotificationClient* client)
{
    std::lock_guard guard(m_lock);
    m_notifications = client;
    return ZEV_S_OK;
}

HRESULT FakeAudioSystem::UnregisterEndpointNotificationCallback(IZEV_MMNotificationClient* client)
{
    std::lock_guard guard(m_lock);
    if (m_notifications == client)
        m_notifications = nullptr;
    return ZEV_S_OK;
}

IZEV_MMNotificationClient* FakeAudioSystem::Notifications()
{
    std::lock_guard guard(m_lock);
    return m_notifications;
}

HRESULT FakeAudioSystem::Activate(ZEV_AudioFlow flow, const std::wstring& id, std::shared_ptr<IZEV_AudioClient>& client)
{
    // Runs before the failing step is looked at, so it also sees activations that fail and may
    // still call FailAt for this one. With m_lock free, it can call the system's other methods.
    if (onActivate)
        onActivate(id);
    if (m_failing == FakeStep::Activate)
        return kFailure;
    std::lock_guard guard(m_lock);
    // The id is not looked up here, so an unknown one activates as well. Later setter calls reach
    // only clients made after them.
    auto made = std::make_shared<FakeAudioClient>(flow, m_mix[static_cast<int>(flow)], m_bufferFrames, m_failing,
                                                  m_formatAnswer, m_closest);
    // Shared ownership lets a test inspect the client after the device has dropped it, until the
    // flow's next activation replaces it.
    m_last[static_cast<int>(flow)] = made;
    ++clients;
    client = made;
    return ZEV_S_OK;
}

// Tells no registered notification client; a test that wants the device to hear of the change
// calls Notifications() itself. Of two endpoints with one id, Find returns the first.
void FakeAudioSystem::AddEndpoint(ZEV_AudioFlow flow, const std::wstring& id, const std::wstring& name)
{
    std::lock_guard guard(m_lock);
    m_endpoints[static_cast<int>(flow)].push_back({id, name.empty() ? id : name, 1.0f});
}

void FakeAudioSystem::RemoveEndpoint(ZEV_AudioFlow flow, const std::wstring& id)
{
    std::lock_guard guard(m_lock);
    auto& list = m_endpoints[static_cast<int>(flow)];
    // Removes all endpoints with this id but leaves m_defaults alone.
    std::erase_if(list, [&](const Endpoint& endpoint) { return endpoint.id == id; });
}

void FakeAudioSystem::SetDefault(ZEV_AudioFlow flow, const std::wstring& id)
{
    std::lock_guard guard(m_lock);
    m_defaults[static_cast<int>(flow)] = id;
}

void FakeAudioSystem::SetMixFormat(ZEV_AudioFlow flow, ZEV_WaveFormat mix)
{
    std::lock_guard guard(m_lock);
    m_mix[static_cast<int>(flow)] = mix;
}

std::shared_ptr<FakeAudioClient> FakeAudioSystem::LastClient(ZEV_AudioFlow flow)
{
    std::lock_guard guard(m_lock);
    auto it = m_last.find(static_cast<int>(flow));
    return it == m_last.end() ? nullptr : it->second;
}
