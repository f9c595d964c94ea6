/*
 * Runs one microphone stream and one speaker stream on the system's shared-mode audio clients,
 * keeping the state of each in its own Direction. A start resolves the device, opens a client,
 * builds a pair of converters around a 48 kHz 16-bit block stage and launches a thread that wakes
 * on the client's event. Captured audio goes from the device through the first converter, the echo
 * canceller and the second converter to the owner's callback; played audio takes the same stages
 * the other way. Both directions share the one echo canceller. Set-up steps of a direction queue
 * on its setupLock, while fieldsLock guards the stream it publishes; threads keep their own
 * reference to that stream, so it can be closed while they finish. Starting by name needs an
 * earlier EnumerateDevices, because names are looked up in the stored list.
 */
#include "capture/CZEV_WinAudioDevice.h"

#include "media/ThreadPriority.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

// Sample types as the converters take them.
constexpr int kSampleS16 = 1;
constexpr int kSampleFloat = 3;

// The failure texts of an open, per direction.
struct OpenTexts
{
    const char* idNotFound;
    const char* activate;
    const char* noMixFormat;
    const char* engineFormat;
    const char* waveFormat;
    const char* bitsPerSample;
    // Read on the capture path alone, since only that one asks for the engine period; the speaker
    // table therefore holds a null here.
    const char* enginePeriod;
    const char* initialize;
    const char* sessionControl;
    const char* registerSession;
    const char* bufferSize;
    const char* eventHandle;
    const char* service;
};

// Filled by position, so the entries must stay in the member order of OpenTexts. A swapped pair
// would still compile and report the wrong failure.
constexpr OpenTexts kCaptureTexts{
    "Microphone Id was not found",
    "Microphone Activate IAudioClient error",
    "Microphone no mix format retrived",
    "Microphone unsupported input engine format",
    "Microphone unsupported wave format",
    "Microphone unsupported audio format(bits per sample)",
    "Microphone client get shared mode period failed",
    "Microphone client Initialize failed",
    "Microphone GetService IAudioSessionControl error",
    "Microphone RegisterAudioSessionNotification error",
    "Microphone client GetBufferSize failed",
    "Microphone client SetEventHandle failed",
    "Microphone client GetService failed",
};

constexpr OpenTexts kRenderTexts{
    "Speaker Id was not found",
    "Speaker Activate error",
    "Speaker no mix format retrived",
    "Speaker unsupported output engine format",
    "Speaker unsupported wave format",
    "Speaker unsupported audio format(bits per sample)",
    nullptr,
    "Speaker client Initialize failed",
    "Speaker GetService IAudioSessionControl error",
    "Speaker RegisterAudioSessionNotification error",
    "Speaker client GetBufferSize failed",
    "Speaker client SetEventHandle failed",
    "Speaker client GetService failed",
};

// Shared by both directions, because the connection it speaks of is made once for the whole
// device.
constexpr const char* kNoEnumerator = "No enumerator for audio endpoint devices.";

constexpr int64_t kBufferDuration = 100000; // 10 ms in 100-ns units
// The longest a stream thread sleeps before it looks at `running` again. A device that stops
// signalling thus delays a stop by about this much, not for ever.
constexpr uint64_t kWakeWaitMs = 100;

// Only negative codes count as failures. Callers that must tell one success code from another, as
// after IsFormatSupported, compare with the code itself.
bool Failed(HRESULT result)
{
    return result < 0;
}

// Goes by the bit width alone and does not look at the format tag. OpenClient lets only 16 and 32
// bits through, so everything that is not 16 means 32-bit float here.
int SampleType(const ZEV_WaveFormat& format)
{
    return format.bitsPerSample == 16 ? kSampleS16 : kSampleFloat;
}

void RaiseStreamThreadPriority()
{
    // The closest this system has to the "Pro Audio" task at critical priority; best effort.
    ZEV_SetOwnThreadPriority(ZEV_THREAD_PRIORITY_TIME_CRITICAL);
}

// Silence for packets flagged silent (and holes without data): fed to the converter in pieces.
const uint8_t* SilentBytes(size_t& size)
{
    // Built once on first use and only read afterwards, so streams can share it. Zero bytes are
    // silence for 16-bit and float samples alike.
    static const std::vector<uint8_t> silence(16384, 0);
    size = silence.size();
    return silence.data();
}

// Marks a stream thread's end however its procedure returns, so that a stop waiting for it
// learns at once.
template <typename StreamType> struct StreamEndedOnExit
{
    // Must outlive this object. The thread procedures meet that by holding the stream in a
    // shared_ptr parameter, which is destroyed after their local variables.
    StreamType& stream;
    ~StreamEndedOnExit() { stream.ended.Set(); }
};

} // namespace

// Opens nothing: the system is connected on first use, and the echo canceller is made by the first
// Start.
CZEV_WinAudioDevice::CZEV_WinAudioDevice(IZEV_AudioDevice* callback, int32_t noiseSuppressionLevel,
                                         std::shared_ptr<IZEV_AudioSystem> system)
    : m_noiseSuppressionLevel(noiseSuppressionLevel), m_callback(callback), m_system(std::move(system))
{
}

// The order matters. Restart threads can call Start, and notifications can arrive while
// registered, so both end before the streams are stopped; the echo canceller goes last because
// stream threads use it until they are joined.
CZEV_WinAudioDevice::~CZEV_WinAudioDevice()
{
    // Pending restarts end first (a waiting one restarts nothing), and no new one starts.
    std::list<RestartThread> restarts;
    {
        CZEV_AutoLock guard(m_restartLock);
        // Set under the lock that LaunchRestart holds while it checks the flag and adds its
        // thread, so no thread can slip in after the swap below.
        m_closing = true;
        m_restartCancel.Set();
        restarts.swap(m_restartThreads);
    }
    // Joined without m_restartLock, so a LaunchRestart arriving meanwhile gets its refusal at once
    // instead of waiting for these threads.
    for (auto& restart : restarts)
        restart.thread.join();
    {
        CZEV_AutoLock guard(m_enumeratorLock);
        if (m_notificationsRegistered)
            m_system->UnregisterEndpointNotificationCallback(m_notificationClient.get());
        m_notificationsRegistered = false;
    }
    StopCapture();
    // Blocks until the owner's last callback has returned, however long that takes.
    StopRender();
    // Threads that outlived a stop still use the echo canceller and call the owner.
    ReapThreads(true);
    CZEV_AutoLock guard(m_echoCancellerLock);
    m_echoCanceller.reset();
}

// With `byId` false the text must be a display name from the last EnumerateDevices. Starting a
// direction that already runs replaces its stream.
HRESULT CZEV_WinAudioDevice::StartCapture(const ZEV_WaveFormat& requested, const std::wstring& nameOrId, bool byId)
{
    return Start(m_capture, requested, nameOrId, byId);
}

HRESULT CZEV_WinAudioDevice::StartRender(const ZEV_WaveFormat& requested, const std::wstring& nameOrId, bool byId)
{
    return Start(m_render, requested, nameOrId, byId);
}

void CZEV_WinAudioDevice::StopCapture()
{
    Stop(m_capture);
}

void CZEV_WinAudioDevice::StopRender()
{
    Stop(m_render);
}

// The public open, close and thread-stop calls take setupLock themselves; the versions that take a
// Direction expect their caller to hold it, as Start and Stop do.
HRESULT CZEV_WinAudioDevice::OpenCaptureClient(ZEV_WaveFormat requested, const std::wstring& id)
{
    CZEV_AutoLock setup(m_capture.setupLock);
    return OpenClient(m_capture, requested, id);
}

HRESULT CZEV_WinAudioDevice::OpenRenderClient(ZEV_WaveFormat requested, const std::wstring& id)
{
    CZEV_AutoLock setup(m_render.setupLock);
    return OpenClient(m_render, requested, id);
}

HRESULT CZEV_WinAudioDevice::CloseCaptureClient()
{
    CZEV_AutoLock setup(m_capture.setupLock);
    return CloseClient(m_capture);
}

HRESULT CZEV_WinAudioDevice::CloseRenderClient()
{
    CZEV_AutoLock setup(m_render.setupLock);
    return CloseClient(m_render);
}

// Leaves the client open. CloseCaptureClient has to come after this, as it refuses a stream that
// is still marked running.
HRESULT CZEV_WinAudioDevice::StopCaptureThread()
{
    CZEV_AutoLock setup(m_capture.setupLock);
    return StopThread(m_capture);
}

HRESULT CZEV_WinAudioDevice::StopRenderThread()
{
    CZEV_AutoLock setup(m_render.setupLock);
    return StopThread(m_render);
}

// Resolves the id, takes down a running stream, opens the new one and launches its thread, and
// publishes the endpoint's id and name only when all of that worked. setupLock is held throughout,
// so starts and stops of one direction never overlap, while the other direction can be set up
// meanwhile.
HRESULT CZEV_WinAudioDevice::Start(Direction& d, const ZEV_WaveFormat& requested, const std::wstring& nameOrId,
                                   bool byId)
{
    CZEV_AutoLock setup(d.setupLock);
    {
        // Made once and kept until destruction. Echo cancellation needs the speaker's blocks and
        // the microphone's in the same processor, so a restart of one direction must not replace
        // it.
        CZEV_AutoLock guard(m_echoCancellerLock);
        if (!m_echoCanceller)
            m_echoCanceller = std::make_unique<CZEV_WebRTCAEC>(m_noiseSuppressionLevel);
    }
    // Takes only threads that have already marked their end, so the joins here are short.
    ReapThreads(false);
    // Kept over later closes and opens, because CloseClient must unregister the same object that
    // OpenClient registered.
    if (!d.sessionEvents)
        d.sessionEvents =
            std::make_unique<CWinAudioSessionEvents>(this, d.flow == ZEV_AudioFlow::Capture ? 1 : 0);

    // The name has to match exactly, including a number added to a repeated name, such as
    // "Mic(2)".
    const std::wstring id = byId ? nameOrId : FindDeviceId(d.flow == ZEV_AudioFlow::Capture, nameOrId);
    if (id.empty()) {
        // Without a sound server there is no device list at all, and the caller reports why; a name
        // the server does not list fails without a text of its own, as before.
        if (!m_system || Failed(m_system->Connect()))
            SetError(kNoEnumerator);
        return ZEV_E_FAIL;
    }

    if (Running(d)) {
        // ZEV_S_FALSE, for a thread that did not end in time, is not a failure: the old stream is
        // set aside and the new one opens next to it.
        HRESULT result = StopThread(d);
        if (Failed(result))
            return result;
        result = CloseClient(d);
        if (Failed(result))
            return result;
    }

    HRESULT result = OpenClient(d, requested, id);
    if (Failed(result))
        return result;
    std::shared_ptr<Stream> stream;
    {
        CZEV_AutoLock fields(d.fieldsLock);
        // Kept in the direction as well, since LaunchRestart reads it there to reopen the stream
        // with the same format.
        d.requestedFormat = requested;
        stream = d.stream;
    }
    stream->requestedFormat = requested;

    // Assigning to a std::thread that is still joinable terminates the process, so the old one
    // must be joined before a new one is stored.
    if (d.thread.joinable())
        d.thread.join(); // an earlier thread of this direction that ended on its own
    // With a callback, a thread moves the audio and starts the client itself. Without one, the
    // client starts here and the owner moves the audio through the public ReadCapture and
    // WriteRender.
    if (m_callback) {
        try {
            // Set before the thread looks at it; the thread's own early end leaves it set.
            stream->running = true;
            // The lambda holds its own reference to the stream, so client, converters and buffers
            // last until the thread returns, even after CloseClient.
            if (d.flow == ZEV_AudioFlow::Capture)
                d.thread = std::thread([this, stream] { CaptureThreadProc(stream); });
            else
                d.thread = std::thread([this, stream] { RenderThreadProc(stream); });
        } catch (const std::system_error&) {
            // Must be cleared first, or CloseClient would refuse the stream and leave it open.
            stream->running = false;
            CloseClient(d);
            SetError("The audio thread could not be started.");
            return ZEV_E_FAIL;
        }
    } else {
        if (Failed(stream->client->Start())) {
            CloseClient(d);
            SetError("The audio stream could not be started.");
            return ZEV_E_FAIL;
        }
        stream->running = true;
    }

    const std::wstring name = byId ? GetDeviceFriendlyName(id) : nameOrId;
    // The volume calls find the open device by this id, so they see none until the start has
    // succeeded.
    CZEV_AutoLock fields(d.fieldsLock);
    d.endpointId = id;
    d.endpointName = name;
    return ZEV_S_OK;
}

// The result of StopThread can be ignored: `running` is cleared in any case, so the close goes
// through, and a thread that outlasts the wait is joined later by ReapThreads.
void CZEV_WinAudioDevice::Stop(Direction& d)
{
    CZEV_AutoLock setup(d.setupLock);
    StopThread(d);
    CloseClient(d);
}

// Reports the flag, not the thread. A thread that ended early on a failed client call still counts
// as running until StopThread clears the flag, which lets Restart replace such a stream.
bool CZEV_WinAudioDevice::Running(Direction& d)
{
    CZEV_AutoLock fields(d.fieldsLock);
    return d.stream && d.stream->running;
}

// Builds the whole stream in a local object and publishes it as the last step, so other threads
// see either no stream or a complete one. A stream that is open but stopped is kept and reported
// as success; a running one is refused.
HRESULT CZEV_WinAudioDevice::OpenClient(Direction& d, ZEV_WaveFormat requested, const std::wstring& id)
{
    const OpenTexts& texts = d.flow == ZEV_AudioFlow::Capture ? kCaptureTexts : kRenderTexts;
    {
        CZEV_AutoLock fields(d.fieldsLock);
        if (d.stream) {
            if (d.stream->running)
                return ZEV_E_FAIL;
            return ZEV_S_OK;
        }
    }
    if (id.empty())
        return ZEV_E_INVALIDARG;
    {
        // Connection and endpoint notifications are set up once for both directions, which may
        // open at the same moment on different threads under different setupLocks.
        CZEV_AutoLock guard(m_enumeratorLock);
        if (!m_connected) {
            const HRESULT result = m_system ? m_system->Connect() : ZEV_E_POINTER;
            if (Failed(result)) {
                SetError(kNoEnumerator);
                return result;
            }
            m_connected = true;
        }
        if (!m_notificationClient)
            m_notificationClient = std::make_unique<CMMNotificationClient>(this);
        // A failed registration does not fail the open; the flag stays false and the next open
        // tries again.
        if (!m_notificationsRegistered)
            m_notificationsRegistered =
                !Failed(m_system->RegisterEndpointNotificationCallback(m_notificationClient.get()));
    }

    // Each failure below leaves nothing behind: the objects go with `stream`.
    auto stream = std::make_shared<Stream>();
    // Asked before Activate so that an unknown id is reported with its own text.
    HRESULT result = m_system->GetDevice(d.flow, id);
    if (Failed(result)) {
        SetError(texts.idNotFound);
        return result;
    }
    result = m_system->Activate(d.flow, id, stream->client);
    // A success code that brings no client is turned into ZEV_E_FAIL, since the code below uses
    // the client without another check.
    if (Failed(result) || !stream->client) {
        SetError(texts.activate);
        return Failed(result) ? result : ZEV_E_FAIL;
    }
    IZEV_AudioClient& client = *stream->client;

    ZEV_WaveFormat mix{};
    if (Failed(client.GetMixFormat(mix))) {
        SetError(texts.noMixFormat);
        return ZEV_E_FAIL;
    }
    ZEV_WaveFormat closest{};
    result = client.IsFormatSupported(mix, closest);
    // The proposed format takes the place of the mix format, and from here on the converters,
    // Initialize and the stream all work with it.
    if (result == ZEV_S_FALSE) {
        mix = closest;
    } else if (result == ZEV_AUDCLNT_E_UNSUPPORTED_FORMAT) {
        SetError(texts.engineFormat);
        return ZEV_E_FAIL;
    }
    const ZEV_WaveFormat engine = mix;
    if (engine.formatTag != ZEV_WAVE_FORMAT_PCM && engine.formatTag != ZEV_WAVE_FORMAT_IEEE_FLOAT &&
        engine.formatTag != ZEV_WAVE_FORMAT_EXTENSIBLE) {
        SetError(texts.waveFormat);
        return ZEV_E_FAIL;
    }
    const auto supportedBits = [](uint16_t bits) { return bits == 16 || bits == 32; };
    // The zero checks protect later divisions: ReadCapture divides by the bytes of a frame of the
    // requested channels, and RenderThreadProc by blockAlign.
    if (!supportedBits(engine.bitsPerSample) || !supportedBits(requested.bitsPerSample) ||
        engine.channels == 0 || requested.channels == 0 || requested.blockAlign == 0) {
        SetError(texts.bitsPerSample);
        return ZEV_E_FAIL;
    }

    // The block stage: the requested channels, 16-bit at 48 kHz, whatever the requested sample
    // type (the echo canceller takes 16-bit blocks); the owner-side converter makes the requested
    // type.
    {
        CZEV_AutoLock guard(m_echoCancellerLock);
        if (m_echoCanceller) {
            // Taken after m_echoCancellerLock, in the same order as in the stream threads; the
            // reverse order could deadlock with them.
            CZEV_AutoLock processing(m_echoCanceller->Lock());
            if (d.flow == ZEV_AudioFlow::Capture)
                m_echoCanceller->SetCaptureStream(requested.channels);
            else
                m_echoCanceller->SetRenderStream(requested.channels);
        }
    }
    // Two bytes for each 16-bit sample, so a stereo block frame takes 4 bytes. This is the most
    // that one pass can move.
    stream->blockBytes = kMaxBlockFrames * requested.channels * 2;
    stream->blocks = ZEV_AllocAligned(stream->blockBytes, 16);
    if (!stream->blocks)
        return ZEV_E_FAIL;
    std::memset(stream->blocks.get(), 0, stream->blockBytes);

    const int requestedType = SampleType(requested);
    const int channels = requested.channels;
    const int rate = static_cast<int>(requested.samplesPerSec);
    bool converters = false;
    // deviceSide always borders the client and ownerSide the owner; only the direction of
    // conversion changes. For a 44.1 kHz stereo float microphone and a request for 16 kHz mono
    // 16-bit, deviceSide makes 48 kHz mono 16-bit and ownerSide turns that into 16 kHz.
    if (d.flow == ZEV_AudioFlow::Capture) {
        converters = stream->deviceSide.Init(engine.channels, static_cast<int>(engine.samplesPerSec),
                                             SampleType(engine), channels, kBlockRate, kSampleS16) &&
                     stream->ownerSide.Init(channels, kBlockRate, kSampleS16, channels, rate, requestedType);
    } else {
        converters = stream->ownerSide.Init(channels, rate, requestedType, channels, kBlockRate, kSampleS16) &&
                     stream->deviceSide.Init(channels, kBlockRate, kSampleS16, engine.channels,
                                             static_cast<int>(engine.samplesPerSec), SampleType(engine));
    }
    if (!converters)
        return ZEV_E_FAIL;

    if (d.flow == ZEV_AudioFlow::Capture) {
        CZEV_AutoLock fields(d.fieldsLock);
        d.requestedSampleType = requestedType;
        // Nothing is kept from this call; its failure ends the open.
        result = client.GetSharedModeEnginePeriod(engine);
        if (Failed(result)) {
            SetError(texts.enginePeriod);
            return result;
        }
    }
    // Comes before the calls below, because an audio client gives out its buffer size, event and
    // services only once it is initialized.
    result = client.Initialize(ZEV_AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferDuration, engine);
    if (Failed(result)) {
        SetError(texts.initialize);
        return result;
    }
    result = client.GetSessionControl();
    if (Failed(result)) {
        SetError(texts.sessionControl);
        return result;
    }
    result = client.RegisterSessionNotification(d.sessionEvents.get());
    if (Failed(result)) {
        SetError(texts.registerSession);
        return result;
    }
    // From here a failure also takes the registration back.
    const auto unregister = [&] { client.UnregisterSessionNotification(d.sessionEvents.get()); };
    result = client.GetBufferSize(stream->bufferFrames);
    if (Failed(result)) {
        SetError(texts.bufferSize);
        unregister();
        return result;
    }
    // The client signals this event when it has data or room, and the stream threads wait on it.
    result = client.SetEventHandle(stream->wake);
    if (Failed(result)) {
        SetError(texts.eventHandle);
        unregister();
        return result;
    }
    result = client.GetService(d.flow);
    if (Failed(result)) {
        SetError(texts.service);
        unregister();
        return result;
    }
    // ReadCapture and WriteRender do nothing without this mark.
    stream->serviceReady = true;
    stream->engineFormat = engine;
    stream->requestedFormat = requested;

    CZEV_AutoLock fields(d.fieldsLock);
    d.engineFormat = engine;
    d.stream = std::move(stream);
    return ZEV_S_OK;
}

// Clears the flag and waits a limited time for the thread's end mark. Returns ZEV_S_FALSE when the
// thread is still busy and has been moved to the lingering list. A stop made from inside the
// owner's callback takes that way too, as the thread cannot end while it waits for itself.
HRESULT CZEV_WinAudioDevice::StopThread(Direction& d)
{
    std::shared_ptr<Stream> stream;
    {
        CZEV_AutoLock fields(d.fieldsLock);
        stream = d.stream;
    }
    if (!stream)
        return ZEV_S_OK;
    stream->running = false;
    if (m_callback && d.thread.joinable()) {
        // std::thread has no join with a time limit, so the wait is on the event; once that is
        // set, the join is short.
        if (stream->ended.Wait(kThreadEndWaitMs) == 1) {
            d.thread.join();
        } else {
            // Still inside a pass or the owner's callback: it ends on its own once it sees the
            // flag, with its own references to the stream's objects; the client is neither
            // stopped nor reset under it.
            stream->abandoned = true;
            CZEV_AutoLock guard(m_lingeringLock);
            // The stream goes along because its end mark tells ReapThreads when the thread can be
            // joined.
            m_lingering.emplace_back(std::move(d.thread), stream);
            return ZEV_S_FALSE;
        }
    }
    return stream->client ? stream->client->Stop() : ZEV_S_OK;
}

// Refuses a running stream, so StopThread has to come first. With nothing open it succeeds.
HRESULT CZEV_WinAudioDevice::CloseClient(Direction& d)
{
    std::shared_ptr<Stream> stream;
    {
        CZEV_AutoLock fields(d.fieldsLock);
        if (d.stream && d.stream->running)
            return ZEV_E_FAIL;
        // Moved out under the lock so that the client calls below run without it and do not hold
        // up the getters.
        stream = std::move(d.stream);
        d.stream.reset();
        d.endpointId.clear();
        d.engineFormat = {};
        d.requestedFormat = {};
    }
    if (!stream)
        return ZEV_S_OK;
    if (stream->client) {
        stream->client->UnregisterSessionNotification(d.sessionEvents.get());
        if (!stream->abandoned)
            stream->client->Reset();
    }
    return ZEV_S_OK;
}

// With `all` set it joins every lingering thread and may block; otherwise it takes only those that
// have marked their end.
void CZEV_WinAudioDevice::ReapThreads(bool all)
{
    std::list<std::pair<std::thread, std::shared_ptr<Stream>>> done;
    {
        CZEV_AutoLock guard(m_lingeringLock);
        for (auto it = m_lingering.begin(); it != m_lingering.end();) {
            if (all || it->second->ended.IsSet()) {
                // Fetched before the splice, because afterwards `it` belongs to the other list and
                // its successor is no longer found in m_lingering.
                auto next = std::next(it);
                done.splice(done.end(), m_lingering, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    // The joins come after the lock is released, so a StopThread that needs to add a thread does
    // not wait for them.
    for (auto& [thread, stream] : done) {
        if (thread.joinable())
            thread.join();
    }
}

// `frames` receives the endpoint buffer's length in frames, `capacity` the size of `buffer` in
// bytes. A failure ends the calling thread before it starts the client.
HRESULT CZEV_WinAudioDevice::PrepareThreadBuffer(Stream& stream, uint32_t& frames, uint32_t& capacity,
                                                 ZEV_AlignedBytes& buffer)
{
    HRESULT result = stream.client->GetBufferSize(frames);
    if (Failed(result))
        return result;
    // Twice the endpoint buffer in the requested format, for the thread's whole life.
    const uint32_t frameBytes = stream.requestedFormat.blockAlign;
    // Multiplied in 64 bits so that a large product cannot wrap to zero; a real zero would leave
    // nothing to allocate.
    if (static_cast<uint64_t>(frameBytes) * frames == 0)
        return ZEV_E_POINTER;
    // With 480 frames of 4 bytes this gives 3840 bytes, room for 960 frames.
    capacity = 2 * frameBytes * frames;
    buffer = ZEV_AllocAligned(capacity, 16);
    return buffer ? ZEV_S_OK : ZEV_E_POINTER;
}

// Waits for the client's event, reads what has come in and hands it to the owner until `running`
// is cleared. It does not stop the client; StopThread does that after the join. The result goes
// nowhere, as the lambda in Start drops it.
HRESULT CZEV_WinAudioDevice::CaptureThreadProc(std::shared_ptr<Stream> stream)
{
    const StreamEndedOnExit<Stream> endMark{*stream};
    RaiseStreamThreadPriority();

    IZEV_AudioClient& client = *stream->client;
    uint32_t frames = 0;
    uint32_t capacity = 0;
    ZEV_AlignedBytes buffer{nullptr, ZEV_AlignedDeleter{16}};
    HRESULT result = PrepareThreadBuffer(*stream, frames, capacity, buffer);
    if (Failed(result))
        return result;
    result = client.Start();
    if (Failed(result))
        return result;
    while (stream->running) {
        if (stream->wake->Wait(kWakeWaitMs) != 1)
            continue;
        const uint32_t count = ReadCapture(*stream, buffer.get(), capacity);
        // The flag is tested again so that a stop during the read keeps this last piece from the
        // owner. `count` is in frames, and the samples have the requested type even though the
        // pointer is to int16_t.
        if (count != 0 && stream->running)
            m_callback->OnCapture(reinterpret_cast<const int16_t*>(buffer.get()), count);
    }
    return result;
}

// Works in three stages: drain the device's packets into deviceSide, run whole 10 ms blocks
// through the echo canceller, then convert them for the owner. What does not fill a block or fit
// the output stays in the converters for the next call. Returns frames, and 0 while less than one
// block is waiting.
uint32_t CZEV_WinAudioDevice::ReadCapture(Stream& stream, uint8_t* output, uint32_t capacity)
{
    if (!stream.running || !stream.client || !stream.serviceReady)
        return 0;
    IZEV_AudioClient& client = *stream.client;
    const uint32_t engineFrameBytes = stream.engineFormat.blockAlign;

    uint32_t packet = 0;
    // Goes on until no packet is left, so packets that piled up behind a single wake are all
    // taken.
    while (!Failed(client.GetNextPacketSize(packet)) && packet != 0 && stream.running) {
        uint8_t* data = nullptr;
        uint32_t frames = 0;
        uint32_t flags = 0;
        const HRESULT got = client.GetBuffer(data, frames, flags);
        if (got == ZEV_AUDCLNT_E_OUT_OF_ORDER) {
            client.ReleaseBuffer(frames);
            break;
        }
        // The empty-buffer code needs its own test because it counts as a success.
        if (Failed(got) || got == ZEV_AUDCLNT_S_BUFFER_EMPTY)
            break;
        // A packet the converter cannot take is dropped; the stream goes on.
        if ((flags & ZEV_AUDCLNT_BUFFERFLAGS_SILENT) || !data) {
            size_t silentBytes = 0;
            const uint8_t* silence = SilentBytes(silentBytes);
            // Frames per piece: at 8 bytes a frame 16384 bytes hold 2048, so a silent packet of
            // 5000 frames goes in as 2048, 2048 and 904. The silence is converted, not skipped, so
            // that the stream keeps its length in time.
            const uint32_t piece = engineFrameBytes ? static_cast<uint32_t>(silentBytes / engineFrameBytes) : 0;
            for (uint32_t left = frames; left > 0 && piece > 0;) {
                const uint32_t now = std::min(left, piece);
                const uint8_t* planes[1] = {silence};
                if (!stream.deviceSide.Convert(planes, static_cast<int>(now)))
                    break;
                left -= now;
            }
        } else {
            const uint8_t* planes[1] = {data};
            stream.deviceSide.Convert(planes, static_cast<int>(frames));
        }
        // Released in full even if the conversion failed, since the client gives out the next
        // packet only after this one is returned.
        client.ReleaseBuffer(frames);
    }

    const uint32_t blockFrameBytes = stream.requestedFormat.channels * 2u;
    // Counts frames waiting at 48 kHz and rounds down to whole blocks: 1100 waiting frames give
    // 960, and the other 140 wait for the next pass.
    uint32_t waiting = stream.deviceSide.GetHeldBytes() / blockFrameBytes;
    waiting -= waiting % kBlockFrames;
    waiting = std::min(waiting, kMaxBlockFrames);
    if (waiting == 0)
        return 0;
    if (stream.deviceSide.Read(stream.blocks.get(), stream.blockBytes, static_cast<int>(waiting)) == 0)
        return 0;
    {
        // Guards the pointer against a Start that creates the canceller at the same time; the
        // inner lock keeps the speaker's pass out.
        CZEV_AutoLock guard(m_echoCancellerLock);
        if (m_echoCanceller) {
            CZEV_AutoLock processing(m_echoCanceller->Lock());
            m_echoCanceller->ProcessCapture(reinterpret_cast<int16_t*>(stream.blocks.get()), waiting);
        }
    }
    const uint8_t* planes[1] = {stream.blocks.get()};
    stream.ownerSide.Convert(planes, static_cast<int>(waiting));

    const uint32_t ownerFrameBytes = stream.ownerSide.GetOutputFrameBytes();
    const uint32_t held = stream.ownerSide.GetHeldBytes();
    if (ownerFrameBytes == 0 || held == 0)
        return 0;
    // Rounds down to whole frames of what is held or what fits. With 4-byte frames, 5000 bytes
    // held and a capacity of 3840, it takes 960 frames and leaves 1160 bytes for the next call.
    const uint32_t take = held <= capacity ? held / ownerFrameBytes : capacity / ownerFrameBytes;
    return static_cast<uint32_t>(stream.ownerSide.Read(output, capacity, static_cast<int>(take)));
}

// On each wake, works out how much room the endpoint has in whole 10 ms steps, asks the owner for
// that much audio at the requested rate and passes it to WriteRender.
HRESULT CZEV_WinAudioDevice::RenderThreadProc(std::shared_ptr<Stream> stream)
{
    const StreamEndedOnExit<Stream> endMark{*stream};
    RaiseStreamThreadPriority();

    IZEV_AudioClient& client = *stream->client;
    uint32_t frames = 0;
    uint32_t capacity = 0;
    ZEV_AlignedBytes buffer{nullptr, ZEV_AlignedDeleter{16}};
    HRESULT result = PrepareThreadBuffer(*stream, frames, capacity, buffer);
    if (Failed(result))
        return result;
    // Cannot be zero here, as PrepareThreadBuffer fails when it is, so the division below holds.
    const uint32_t frameBytes = stream->requestedFormat.blockAlign;
    // The largest request: S x F frames, within the buffer's 2 x F frames whatever S is.
    const uint32_t largest = std::min(frameBytes * frames, capacity / frameBytes);
    result = client.Start();
    if (Failed(result))
        return result;
    const uint32_t engineRate = stream->engineFormat.samplesPerSec;
    const uint32_t requestedRate = stream->requestedFormat.samplesPerSec;
    while (stream->running) {
        if (stream->wake->Wait(kWakeWaitMs) != 1)
            continue;
        uint32_t padding = 0;
        uint32_t ask = 0;
        // A padding larger than the buffer would make the unsigned subtraction below wrap to a
        // huge number.
        if (engineRate != 0 && !Failed(client.GetCurrentPadding(padding)) && padding <= frames) {
            // With 1056 frames at 48 kHz and 480 still queued, 576 are free, which is 12 ms, cut
            // to 10 ms. At a requested rate of 16 kHz the owner is then asked for 160 frames.
            uint64_t freeMs = static_cast<uint64_t>(frames - padding) * 1000 / engineRate;
            freeMs -= freeMs % 10;
            ask = static_cast<uint32_t>(std::min<uint64_t>(freeMs * requestedRate / 1000, largest));
        }
        // Less than 10 ms is free, so the owner is not called on this wake.
        if (ask == 0)
            continue;
        if (!stream->running)
            break;
        // When the owner returns false, nothing is written and the room stays free for the next
        // wake.
        if (m_callback->OnRender(reinterpret_cast<int16_t*>(buffer.get()), ask))
            WriteRender(*stream, buffer.get(), ask);
    }
    return ZEV_S_OK;
}

// Takes one piece of owner audio through ownerSide, the echo canceller and deviceSide, then fills
// all the free room of the endpoint. A stopped stream or an unreadable padding counts as success
// with nothing written.
HRESULT CZEV_WinAudioDevice::WriteRender(Stream& stream, const uint8_t* input, uint32_t frames)
{
    if (!stream.running || !stream.client || !stream.serviceReady)
        return ZEV_S_OK;
    IZEV_AudioClient& client = *stream.client;
    uint32_t padding = 0;
    if (Failed(client.GetCurrentPadding(padding)) || padding > stream.bufferFrames)
        return ZEV_S_OK;
    const uint32_t space = stream.bufferFrames - padding;
    const uint32_t engineRate = stream.engineFormat.samplesPerSec;
    if (engineRate == 0 || static_cast<uint64_t>(frames) * engineRate / kBlockRate > space)
        return ZEV_E_INVALIDARG;
    uint8_t* target = nullptr;
    // Claims all the free room at once. From here every path must reach ReleaseRenderBuffer, so no
    // early return may be added in between.
    HRESULT result = client.GetRenderBuffer(space, target);
    if (Failed(result))
        return result;
    const uint32_t engineFrameBytes = stream.engineFormat.blockAlign;

    uint64_t freeMs = static_cast<uint64_t>(space) * 1000 / engineRate;
    // Whole 10 ms blocks that fit: 1056 free frames at 44.1 kHz are 23 ms, so two blocks or 960
    // frames at 48 kHz, unless kMaxBlockFrames is lower.
    const auto blocks = static_cast<uint32_t>(std::min<uint64_t>((freeMs / 10) * kBlockFrames, kMaxBlockFrames));
    const uint8_t* planes[1] = {input};
    // Done even when no whole block fits, so the owner's audio is kept in the converter for a
    // later pass.
    stream.ownerSide.Convert(planes, static_cast<int>(frames));
    uint32_t written = 0;
    // Only a full set of blocks goes on, as the canceller works on whole ones. With fewer,
    // `written` stays 0 and the entire space becomes silence.
    if (blocks != 0 && stream.ownerSide.Read(stream.blocks.get(), stream.blockBytes, static_cast<int>(blocks)) ==
                           static_cast<int>(blocks)) {
        {
            // The canceller sees the speaker's audio as late as possible on its way out, already
            // mixed to the form that the microphone's blocks have.
            CZEV_AutoLock guard(m_echoCancellerLock);
            if (m_echoCanceller) {
                CZEV_AutoLock processing(m_echoCanceller->Lock());
                m_echoCanceller->ProcessRender(reinterpret_cast<int16_t*>(stream.blocks.get()), blocks);
            }
        }
        const uint8_t* blockPlanes[1] = {stream.blocks.get()};
        stream.deviceSide.Convert(blockPlanes, static_cast<int>(blocks));
        const uint32_t held = engineFrameBytes ? stream.deviceSide.GetHeldBytes() / engineFrameBytes : 0;
        // Resampling may yield more than fits; the surplus stays in deviceSide for the next write.
        const uint32_t take = std::min(held, space);
        if (take != 0)
            written = static_cast<uint32_t>(stream.deviceSide.Read(
                target, space * engineFrameBytes, static_cast<int>(take)));
    }
    // What the converters could not fill plays as silence, never as what the buffer held before.
    if (written < space)
        std::memset(target + static_cast<size_t>(written) * engineFrameBytes, 0,
                    static_cast<size_t>(space - written) * engineFrameBytes);
    client.ReleaseRenderBuffer(space, 0);
    return ZEV_S_OK;
}

// For an owner without a callback, who reads by its own timing. The local reference keeps the
// stream alive if it is closed meanwhile. Calls must not overlap with each other or with a stream
// thread, because the converters and the block buffer have no lock.
uint32_t CZEV_WinAudioDevice::ReadCapture(uint8_t* output, uint32_t capacity)
{
    std::shared_ptr<Stream> stream;
    {
        CZEV_AutoLock fields(m_capture.fieldsLock);
        stream = m_capture.stream;
    }
    return stream ? ReadCapture(*stream, output, capacity) : 0;
}

// The counterpart for playing, under the same rule of one caller at a time. Without an open stream
// the audio is dropped and ZEV_S_OK returned.
HRESULT CZEV_WinAudioDevice::WriteRender(const uint8_t* input, uint32_t frames)
{
    std::shared_ptr<Stream> stream;
    {
        CZEV_AutoLock fields(m_render.fieldsLock);
        stream = m_render.stream;
    }
    return stream ? WriteRender(*stream, input, frames) : ZEV_S_OK;
}

// Gives the text of the latest failure, which later successes do not clear, so it means something
// only right after a call has failed.
std::string CZEV_WinAudioDevice::GetLastError()
{
    CZEV_AutoLock guard(m_errorLock);
    return m_lastError;
}

// `text` must not be null, because a std::string cannot be assigned from a null pointer.
void CZEV_WinAudioDevice::SetError(const char* text)
{
    CZEV_AutoLock guard(m_errorLock);
    m_lastError = text;
}

std::wstring CZEV_WinAudioDevice::GetCaptureEndpointId()
{
    return Field(m_capture, &Direction::endpointId);
}

std::wstring CZEV_WinAudioDevice::GetRenderEndpointId()
{
    return Field(m_render, &Direction::endpointId);
}

std::wstring CZEV_WinAudioDevice::GetCaptureEndpointName()
{
    return Field(m_capture, &Direction::endpointName);
}

std::wstring CZEV_WinAudioDevice::GetRenderEndpointName()
{
    return Field(m_render, &Direction::endpointName);
}

// Goes back to an empty format when the client closes, so a restart has to read it while the
// stream is still open.
ZEV_WaveFormat CZEV_WinAudioDevice::GetCaptureRequestedFormat()
{
    return Field(m_capture, &Direction::requestedFormat);
}

ZEV_WaveFormat CZEV_WinAudioDevice::GetRenderRequestedFormat()
{
    return Field(m_render, &Direction::requestedFormat);
}

// The format the client was initialized with, which may be the closest match instead of the mix
// format; it is empty while nothing is open.
ZEV_WaveFormat CZEV_WinAudioDevice::GetCaptureEngineFormat()
{
    return Field(m_capture, &Direction::engineFormat);
}

ZEV_WaveFormat CZEV_WinAudioDevice::GetRenderEngineFormat()
{
    return Field(m_render, &Direction::engineFormat);
}

// Set by OpenClient for capture only, as 1 for 16-bit or 3 for float, and not reset by a close.
int32_t CZEV_WinAudioDevice::GetCaptureRequestedSampleType()
{
    return Field(m_capture, &Direction::requestedSampleType);
}

bool CZEV_WinAudioDevice::IsCaptureRunning()
{
    return Running(m_capture);
}

bool CZEV_WinAudioDevice::IsRenderRunning()
{
    return Running(m_render);
}

// Null before the first Start. The pointer then stays valid until this device is destroyed, as the
// canceller is never replaced.
CZEV_WebRTCAEC* CZEV_WinAudioDevice::EchoCanceller()
{
    CZEV_AutoLock guard(m_echoCancellerLock);
    return m_echoCanceller.get();
}

// Rebuilds the stored list with the default device first and numbers repeated names, so that
// FindDeviceId can tell them apart. `table` may be null; otherwise it must have room for
// kMaxEndpoints strings.
HRESULT CZEV_WinAudioDevice::EnumerateDevices(bool capture, std::string* table)
{
    // Names of an earlier, longer list must not stay behind.
    if (table) {
        for (uint32_t i = 0; i < kMaxEndpoints; ++i)
            table[i].clear();
    }
    if (!m_system)
        return ZEV_E_POINTER;
    HRESULT result = m_system->Connect();
    if (Failed(result))
        return result;
    const ZEV_AudioFlow flow = capture ? ZEV_AudioFlow::Capture : ZEV_AudioFlow::Render;
    Direction& d = Of(capture);
    // Held to the end, so lookups by name wait for the new list instead of seeing it half built.
    CZEV_AutoLock guard(d.listLock);
    d.list.clear();

    std::wstring defaultId;
    result = m_system->GetDefaultEndpoint(flow, ZEV_eConsole, defaultId);
    // No default endpoint is taken to mean no devices: the call succeeds with an empty list.
    if (result == ZEV_E_NOTFOUND)
        return ZEV_S_OK;
    if (Failed(result))
        return result;
    std::vector<std::wstring> ids;
    result = m_system->EnumerateEndpoints(flow, ids);
    if (Failed(result))
        return result;

    // One counter numbers every repeated name of this enumeration.
    uint32_t counter = 2;
    // Slot 0 is kept for the default device, wherever the system lists it, so the others fill the
    // table from 1.
    uint32_t slot = 1;
    for (uint32_t i = 0; i < ids.size() && i < kMaxEndpoints; ++i) {
        const bool isDefault = ids[i] == defaultId;
        std::wstring friendly;
        result = m_system->GetFriendlyName(ids[i], friendly);
        if (Failed(result))
            return result;
        std::wstring display = friendly;
        for (const AudioEndpointEntry& earlier : d.list) {
            // Three devices named "Mic" become "Mic", "Mic(2)" and "Mic(3)". As the counter is
            // shared by all names, two devices named "Line" after them become "Line" and
            // "Line(4)". The changed name is still compared with the remaining entries.
            if (earlier.displayName == display) {
                display += L"(" + std::to_wstring(counter) + L")";
                ++counter;
            }
        }
        AudioEndpointEntry entry;
        entry.displayName = display;
        entry.id = ids[i];
        // The position in the system's own order, which differs from the place in this list once
        // the default has moved to the front.
        entry.index = i;
        if (isDefault) {
            d.list.insert(d.list.begin(), entry);
            if (table)
                table[0] = ZEV_WideToUtf8(display);
        } else {
            d.list.push_back(entry);
            if (table && slot < kMaxEndpoints)
                table[slot] = ZEV_WideToUtf8(display);
            ++slot;
        }
    }
    return ZEV_S_OK;
}

uint32_t CZEV_WinAudioDevice::GetDeviceCount(bool capture)
{
    Direction& d = Of(capture);
    CZEV_AutoLock guard(d.listLock);
    return static_cast<uint32_t>(d.list.size());
}

std::vector<AudioEndpointEntry> CZEV_WinAudioDevice::GetDeviceList(bool capture)
{
    Direction& d = Of(capture);
    CZEV_AutoLock guard(d.listLock);
    return d.list;
}

// Returns an empty id when no name matches, which is also the case before the first enumeration.
std::wstring CZEV_WinAudioDevice::FindDeviceId(bool capture, const std::wstring& name)
{
    Direction& d = Of(capture);
    CZEV_AutoLock guard(d.listLock);
    for (const auto& entry : d.list) {
        if (entry.displayName == name)
            return entry.id;
    }
    return {};
}

// An empty result covers a failed connection as well as a system without a default device; Restart
// treats both as a failure.
std::wstring CZEV_WinAudioDevice::GetDefaultDeviceId(bool capture)
{
    if (!m_system || Failed(m_system->Connect()))
        return {};
    std::wstring id;
    if (Failed(m_system->GetDefaultEndpoint(capture ? ZEV_AudioFlow::Capture : ZEV_AudioFlow::Render, ZEV_eConsole,
                                            id)))
        return {};
    return id;
}

std::wstring CZEV_WinAudioDevice::GetDeviceFriendlyName(const std::wstring& id)
{
    if (!m_system || Failed(m_system->Connect()))
        return {};
    std::wstring name;
    if (Failed(m_system->GetFriendlyName(id, name))) {
        SetError("Device Id was not found");
        return {};
    }
    return name;
}

// The caller must hold the direction's listLock and keep it while it uses the result, which points
// into the list. Null when nothing is open or the open device is not in the last enumeration.
const AudioEndpointEntry* CZEV_WinAudioDevice::OpenEntry(Direction& d)
{
    std::wstring id;
    {
        CZEV_AutoLock fields(d.fieldsLock);
        id = d.endpointId;
    }
    if (id.empty())
        return nullptr;
    for (const auto& entry : d.list) {
        if (!entry.id.empty() && entry.id == id)
            return &entry;
    }
    return nullptr;
}

// Returns a shared reference, so the client lives through the caller's use of it even if the
// stream is closed at that moment.
std::shared_ptr<IZEV_AudioClient> CZEV_WinAudioDevice::OpenClientObject(Direction& d)
{
    CZEV_AutoLock fields(d.fieldsLock);
    return d.stream ? d.stream->client : nullptr;
}

float CZEV_WinAudioDevice::GetCaptureVolume()
{
    CZEV_AutoLock guard(m_capture.listLock);
    const AudioEndpointEntry* entry = OpenEntry(m_capture);
    float volume = -1.0f;
    // An entry can exist only if an enumeration went through m_system, so the pointer needs no
    // test of its own. The value -1 tells the caller that no volume could be read.
    if (!entry || Failed(m_system->GetEndpointVolume(ZEV_AudioFlow::Capture, entry->id, volume)))
        return -1.0f;
    return volume;
}

void CZEV_WinAudioDevice::SetCaptureVolume(float volume)
{
    CZEV_AutoLock guard(m_capture.listLock);
    auto client = OpenEntry(m_capture) ? OpenClientObject(m_capture) : nullptr;
    // Values above 1 are cut to 1, so 1.5 sets full volume.
    if (client)
        client->SetSessionVolume(std::min(volume, 1.0f));
}

// The level of this stream's own session, unlike GetSpeakerVolume, which reads the level of the
// device itself.
float CZEV_WinAudioDevice::GetRenderVolume()
{
    CZEV_AutoLock guard(m_render.listLock);
    auto client = OpenEntry(m_render) ? OpenClientObject(m_render) : nullptr;
    float volume = -1.0f;
    if (!client || Failed(client->GetSessionVolume(volume)))
        return -1.0f;
    return volume;
}

void CZEV_WinAudioDevice::SetRenderVolume(float volume)
{
    CZEV_AutoLock guard(m_render.listLock);
    auto client = OpenEntry(m_render) ? OpenClientObject(m_render) : nullptr;
    if (client)
        client->SetSessionVolume(std::min(volume, 1.0f));
}

float CZEV_WinAudioDevice::GetSpeakerVolume()
{
    CZEV_AutoLock guard(m_render.listLock);
    const AudioEndpointEntry* entry = OpenEntry(m_render);
    float volume = -1.0f;
    if (!entry || Failed(m_system->GetEndpointVolume(ZEV_AudioFlow::Render, entry->id, volume)))
        return -1.0f;
    return volume;
}

// Changes the device's own level, so other programs playing on that speaker are affected too.
void CZEV_WinAudioDevice::SetSpeakerVolume(float volume)
{
    CZEV_AutoLock guard(m_render.listLock);
    if (const AudioEndpointEntry* entry = OpenEntry(m_render))
        m_system->SetEndpointVolume(ZEV_AudioFlow::Render, entry->id, volume);
}

HRESULT CZEV_WinAudioDevice::RestartCapture(const ZEV_WaveFormat& requested, const std::wstring& id)
{
    return Restart(m_capture, requested, id);
}

HRESULT CZEV_WinAudioDevice::RestartRender(const ZEV_WaveFormat& requested, const std::wstring& id)
{
    return Restart(m_render, requested, id);
}

// Reopens a running direction on `id`, or on the current default device when `id` is empty. A
// direction that is not running is left alone, so a late restart cannot bring back a stream the
// owner has stopped.
HRESULT CZEV_WinAudioDevice::Restart(Direction& d, const ZEV_WaveFormat& requested, const std::wstring& id)
{
    // Tried, not waited for: a second request during a restart gets ZEV_S_FALSE at once instead of
    // queueing another one.
    std::unique_lock gate(d.restartGate.Native(), std::try_to_lock);
    if (!gate.owns_lock()) {
        SetError("Restarting procces already active");
        return ZEV_S_FALSE;
    }
    if (!Running(d))
        return ZEV_E_FAIL;
    const bool capture = d.flow == ZEV_AudioFlow::Capture;
    const std::wstring target = id.empty() ? GetDefaultDeviceId(capture) : id;
    if (target.empty())
        return ZEV_E_FAIL;
    return Start(d, requested, target, true);
}

// Returns at once and restarts on a thread of its own after the delay. False means that the device
// is closing or that no thread could be made.
bool CZEV_WinAudioDevice::LaunchRestart(ZEV_AudioFlow flow, const std::wstring& id, uint64_t delayMs)
{
    CZEV_AutoLock guard(m_restartLock);
    if (m_closing)
        return false;
    // Threads that are done are joined as new ones come.
    for (auto it = m_restartThreads.begin(); it != m_restartThreads.end();) {
        // The thread sets this as its last act, so the join that follows hardly waits.
        if (*it->done) {
            it->thread.join();
            it = m_restartThreads.erase(it);
        } else {
            ++it;
        }
    }
    // Owned by the thread and the list entry together, so either may go first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // Capturing `this` is valid because the destructor joins these threads before it takes
        // anything down; the id is copied, as the caller's string may be gone by then.
        std::thread thread([this, flow, id, delayMs, done] {
            const bool capture = flow == ZEV_AudioFlow::Capture;
            // Read before the delay, since a close during it would empty the stored format.
            const ZEV_WaveFormat requested = capture ? GetCaptureRequestedFormat() : GetRenderRequestedFormat();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            bool cancelled = m_restartCancel.IsSet();
            while (!cancelled && std::chrono::steady_clock::now() < deadline) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                // Waits at least 1 ms: with 0.4 ms left the count is cut to 0, and the loop would
                // spin until the deadline. The event ends the wait early when the device closes.
                cancelled = m_restartCancel.Wait(static_cast<uint64_t>(std::max<int64_t>(left.count(), 1))) == 1;
            }
            if (!cancelled) {
                if (capture)
                    RestartCapture(requested, id);
                else
                    RestartRender(requested, id);
            }
            *done = true;
        });
        // Still under m_restartLock, so the destructor finds the thread in the list and joins it.
        m_restartThreads.push_back({std::move(thread), done});
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Counts by the done flags, because finished threads stay in the list until the next LaunchRestart
// clears them out.
size_t CZEV_WinAudioDevice::PendingRestarts()
{
    CZEV_AutoLock guard(m_restartLock);
    return static_cast<size_t>(std::count_if(m_restartThreads.begin(), m_restartThreads.end(),
                                             [](const RestartThread& restart) { return !*restart.done; }));
}

// Null until the first client is opened with a working connection.
CMMNotificationClient* CZEV_WinAudioDevice::NotificationClient()
{
    CZEV_AutoLock guard(m_enumeratorLock);
    return m_notificationClient.get();
}

// Null until the direction's first Start. Takes setupLock, so it waits while a start or stop of
// that direction is under way.
CWinAudioSessionEvents* CZEV_WinAudioDevice::SessionEvents(bool capture)
{
    Direction& d = Of(capture);
    CZEV_AutoLock setup(d.setupLock);
    return d.sessionEvents.get();
}
