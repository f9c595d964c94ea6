#include "capture/CZEV_PulseAudioSystem.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kAnswerTimeoutMs = 5000;

std::string FlowStreamName(ZEV_AudioFlow flow)
{
    return flow == ZEV_AudioFlow::Capture ? "Microphone" : "Speaker";
}

bool IsSixteenBit(pa_sample_format_t format)
{
    return format == PA_SAMPLE_S16LE || format == PA_SAMPLE_S16BE;
}

} // namespace

std::string ZEV_WideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wide : text) {
        auto c = static_cast<uint32_t>(wide);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return {};
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring ZEV_Utf8ToWide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t c = 0;
        size_t length = 0;
        if (lead < 0x80) {
            c = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            length = 4;
        } else {
            return {};
        }
        if (i + length > text.size())
            return {};
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return {};
            c = (c << 6) | (next & 0x3F);
        }
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return {};
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}

// The main loop and the context of one server connection, shared by the system and its clients.
class CZEV_PulseCore
{
public:
    explicit CZEV_PulseCore(const std::string& server)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "talvoro");
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, &CZEV_PulseCore::OnContextState, this);
        if (pa_context_connect(m_context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            return;
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return;
        m_started = true;
        Locked lock(*this);
        WaitFor([this] { return pa_context_get_state(m_context) != PA_CONTEXT_CONNECTING &&
                                pa_context_get_state(m_context) != PA_CONTEXT_AUTHORIZING &&
                                pa_context_get_state(m_context) != PA_CONTEXT_SETTING_NAME &&
                                pa_context_get_state(m_context) != PA_CONTEXT_UNCONNECTED; },
                kAnswerTimeoutMs);
    }

    ~CZEV_PulseCore()
    {
        if (m_started)
            pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_threaded_mainloop_free(m_loop);
    }

    CZEV_PulseCore(const CZEV_PulseCore&) = delete;
    CZEV_PulseCore& operator=(const CZEV_PulseCore&) = delete;

    bool Ready() { return m_started && pa_context_get_state(m_context) == PA_CONTEXT_READY; }

    class Locked
    {
    public:
        explicit Locked(CZEV_PulseCore& core) : m_core(core)
        {
            if (m_core.m_started)
                pa_threaded_mainloop_lock(m_core.m_loop);
        }
        ~Locked()
        {
            if (m_core.m_started)
                pa_threaded_mainloop_unlock(m_core.m_loop);
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        CZEV_PulseCore& m_core;
    };

    // With the lock held: waits until `done` or the time is up; the main loop's callbacks and a
    // timer of our own wake the wait.
    template <typename Done>
    bool WaitFor(Done done, int timeoutMs)
    {
        if (!m_started)
            return done();
        const pa_usec_t deadline = pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * 1000;
        pa_time_event* timer = pa_context_rttime_new(m_context, deadline, &CZEV_PulseCore::OnTimer, this);
        while (!done() && pa_rtclock_now() < deadline)
            pa_threaded_mainloop_wait(m_loop);
        if (timer)
            pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
        return done();
    }

    // With the lock held: waits for an operation to end; false when it did not start or end.
    bool WaitOperation(pa_operation* operation)
    {
        if (!operation)
            return false;
        const bool ended = WaitFor([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
                                   kAnswerTimeoutMs);
        if (!ended)
            pa_operation_cancel(operation);
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }

    void Signal() { pa_threaded_mainloop_signal(m_loop, 0); }
    // With the lock held.
    void FreeTimer(pa_time_event* timer) { pa_threaded_mainloop_get_api(m_loop)->time_free(timer); }
    pa_context* Context() { return m_context; }

private:
    static void OnContextState(pa_context*, void* self) { static_cast<CZEV_PulseCore*>(self)->Signal(); }
    static void OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        static_cast<CZEV_PulseCore*>(self)->Signal();
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
};

namespace {

struct DeviceInfo
{
    bool done = false;
    bool found = false;
    pa_sample_spec spec{};
};

struct InfoQuery
{
    CZEV_PulseCore* core = nullptr;
    DeviceInfo answer;
};

template <typename Info>
void TakeInfo(pa_context*, const Info* info, int eol, void* user)
{
    auto* query = static_cast<InfoQuery*>(user);
    if (eol != 0 || !info) {
        query->answer.done = true;
    } else {
        query->answer.found = true;
        query->answer.spec = info->sample_spec;
    }
    query->core->Signal();
}

// With the core's lock held: the sample format of the endpoint, when there is one.
DeviceInfo QueryDevice(CZEV_PulseCore& core, ZEV_AudioFlow flow, const std::string& name)
{
    InfoQuery query;
    query.core = &core;
    pa_operation* operation =
        flow == ZEV_AudioFlow::Capture
            ? pa_context_get_source_info_by_name(core.Context(), name.c_str(), &TakeInfo<pa_source_info>, &query)
            : pa_context_get_sink_info_by_name(core.Context(), name.c_str(), &TakeInfo<pa_sink_info>, &query);
    // The query lives on this stack: an operation that did not end is cancelled before it goes.
    core.WaitOperation(operation);
    return query.answer;
}

class PulseClient : public IZEV_AudioClient
{
public:
    PulseClient(std::shared_ptr<CZEV_PulseCore> core, ZEV_AudioFlow flow, std::string device, pa_sample_spec spec)
        : m_core(std::move(core)), m_flow(flow), m_device(std::move(device)), m_deviceSpec(spec)
    {
    }

    ~PulseClient() override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        StopPeriods();
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            if (m_peeked)
                pa_stream_drop(m_stream);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
    }

    HRESULT GetMixFormat(ZEV_WaveFormat& format) override
    {
        if (!pa_sample_spec_valid(&m_deviceSpec))
            return ZEV_E_FAIL;
        // The server converts to and from the device, so its own layout with 16-bit or float
        // samples is always taken.
        if (IsSixteenBit(m_deviceSpec.format))
            format = ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, m_deviceSpec.channels, m_deviceSpec.rate, 16);
        else
            format = ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_IEEE_FLOAT, m_deviceSpec.channels, m_deviceSpec.rate, 32);
        return ZEV_S_OK;
    }

    HRESULT IsFormatSupported(const ZEV_WaveFormat& format, ZEV_WaveFormat&) override
    {
        pa_sample_spec spec{};
        return ToSpec(format, spec) ? ZEV_S_OK : ZEV_AUDCLNT_E_UNSUPPORTED_FORMAT;
    }

    HRESULT GetSharedModeEnginePeriod(const ZEV_WaveFormat&) override { return ZEV_S_OK; }

    HRESULT Initialize(uint32_t, int64_t bufferDuration, const ZEV_WaveFormat& format) override
    {
        pa_sample_spec spec{};
        if (!ToSpec(format, spec))
            return ZEV_AUDCLNT_E_UNSUPPORTED_FORMAT;
        CZEV_PulseCore::Locked lock(*m_core);
        if (m_stream)
            return ZEV_E_UNEXPECTED;
        if (!m_core->Ready())
            return ZEV_AUDCLNT_E_SERVICE_NOT_RUNNING;
        m_frameBytes = static_cast<uint32_t>(pa_frame_size(&spec));
        m_rate = spec.rate;
        const std::string name = "talvoro " + FlowStreamName(m_flow);
        m_stream = pa_stream_new(m_core->Context(), name.c_str(), &spec, nullptr);
        if (!m_stream)
            return ZEV_E_FAIL;
        pa_stream_set_state_callback(m_stream, &PulseClient::OnState, this);
        if (m_flow == ZEV_AudioFlow::Capture)
            pa_stream_set_read_callback(m_stream, &PulseClient::OnReady, this);
        else
            pa_stream_set_write_callback(m_stream, &PulseClient::OnReady, this);

        // The latency asked for is the buffer duration; the playback queue holds two such
        // periods so that a whole period can be written while the other one plays.
        const auto periodFrames = static_cast<uint32_t>(
            (static_cast<int64_t>(spec.rate) * (bufferDuration > 0 ? bufferDuration : 100000)) / 10000000);
        const uint32_t periodBytes = (periodFrames ? periodFrames : 1) * m_frameBytes;
        m_periodUsec = static_cast<pa_usec_t>(bufferDuration > 0 ? bufferDuration / 10 : 10000);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_START_CORKED);
        int connected = -1;
        if (m_flow == ZEV_AudioFlow::Capture) {
            attr.fragsize = periodBytes;
            attr.tlength = attr.minreq = static_cast<uint32_t>(-1);
            connected = pa_stream_connect_record(m_stream, m_device.c_str(), &attr, flags);
        } else {
            attr.tlength = 2 * periodBytes;
            attr.minreq = periodBytes;
            attr.fragsize = static_cast<uint32_t>(-1);
            connected = pa_stream_connect_playback(m_stream, m_device.c_str(), &attr, flags, nullptr, nullptr);
        }
        if (connected < 0)
            return ZEV_E_FAIL;
        m_core->WaitFor([this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; }, kAnswerTimeoutMs);
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
        const uint32_t bytes = granted ? (m_flow == ZEV_AudioFlow::Capture ? granted->fragsize : granted->tlength) : 0;
        m_bufferFrames = bytes / m_frameBytes;
        if (m_bufferFrames < periodFrames)
            m_bufferFrames = periodFrames;
        m_writeBuffer.assign(static_cast<size_t>(m_bufferFrames) * m_frameBytes, 0);
        return ZEV_S_OK;
    }

    HRESULT GetSessionControl() override { return m_stream ? ZEV_S_OK : ZEV_E_UNEXPECTED; }

    HRESULT RegisterSessionNotification(IZEV_AudioSessionEvents* events) override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        m_events = events;
        return ZEV_S_OK;
    }

    HRESULT UnregisterSessionNotification(IZEV_AudioSessionEvents* events) override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        if (m_events == events)
            m_events = nullptr;
        return ZEV_S_OK;
    }

    HRESULT GetBufferSize(uint32_t& frames) override
    {
        if (!m_stream)
            return ZEV_E_UNEXPECTED;
        frames = m_bufferFrames;
        return ZEV_S_OK;
    }

    HRESULT SetEventHandle(std::shared_ptr<CZEV_Event> event) override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        m_wake = std::move(event);
        // What the server asked for before the event was there would otherwise wait for a wake
        // that never comes: a playback stream is asked again only once it got data.
        if (m_wake && Alive() &&
            (m_flow == ZEV_AudioFlow::Render ? pa_stream_writable_size(m_stream) : pa_stream_readable_size(m_stream)) > 0)
            m_wake->Set();
        return ZEV_S_OK;
    }

    HRESULT GetService(ZEV_AudioFlow flow) override
    {
        return m_stream && flow == m_flow ? ZEV_S_OK : ZEV_E_NOINTERFACE;
    }

    HRESULT Start() override { return Cork(false); }
    HRESULT Stop() override { return Cork(true); }

    HRESULT Reset() override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        if (!Alive())
            return ZEV_S_OK;
        m_core->WaitOperation(pa_stream_flush(m_stream, &PulseClient::OnSuccess, this));
        return ZEV_S_OK;
    }

    HRESULT GetNextPacketSize(uint32_t& frames) override
    {
        frames = 0;
        CZEV_PulseCore::Locked lock(*m_core);
        if (!Alive())
            return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        if (!m_peeked) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(m_stream, &data, &bytes) < 0)
                return ZEV_E_FAIL;
            if (bytes == 0)
                return ZEV_S_OK;
            m_peeked = true;
            m_peekData = static_cast<const uint8_t*>(data);
            m_peekBytes = bytes;
        }
        frames = static_cast<uint32_t>(m_peekBytes / m_frameBytes);
        if (frames == 0) {
            // Less than one frame: nothing the device could take.
            pa_stream_drop(m_stream);
            m_peeked = false;
        }
        return ZEV_S_OK;
    }

    HRESULT GetBuffer(uint8_t*& data, uint32_t& frames, uint32_t& flags) override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        if (!m_peeked)
            return ZEV_AUDCLNT_S_BUFFER_EMPTY;
        frames = static_cast<uint32_t>(m_peekBytes / m_frameBytes);
        // A hole in the recording is silence; the data stay readable until the release.
        data = const_cast<uint8_t*>(m_peekData);
        flags = m_peekData ? 0 : ZEV_AUDCLNT_BUFFERFLAGS_SILENT;
        return ZEV_S_OK;
    }

    HRESULT ReleaseBuffer(uint32_t) override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        if (!m_peeked)
            return ZEV_S_OK;
        m_peeked = false;
        if (Alive())
            pa_stream_drop(m_stream);
        return ZEV_S_OK;
    }

    HRESULT GetCurrentPadding(uint32_t& frames) override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        if (!Alive())
            return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        const size_t writable = pa_stream_writable_size(m_stream);
        if (writable == static_cast<size_t>(-1))
            return ZEV_E_FAIL;
        auto free = static_cast<uint32_t>(writable / m_frameBytes);
        if (free > m_bufferFrames)
            free = m_bufferFrames;
        // The server asks for data in pieces of any size; the free space is offered in whole
        // 10 ms periods, as the device fills it.
        const uint32_t period = m_rate / 100;
        if (period)
            free -= free % period;
        frames = m_bufferFrames - free;
        return ZEV_S_OK;
    }

    HRESULT GetRenderBuffer(uint32_t frames, uint8_t*& data) override
    {
        if (!m_stream || frames > m_bufferFrames)
            return ZEV_AUDCLNT_E_BUFFER_TOO_LARGE;
        data = m_writeBuffer.data();
        return ZEV_S_OK;
    }

    HRESULT ReleaseRenderBuffer(uint32_t frames, uint32_t flags) override
    {
        if (frames > m_bufferFrames)
            return ZEV_E_INVALIDARG;
        if (flags & ZEV_AUDCLNT_BUFFERFLAGS_SILENT)
            std::memset(m_writeBuffer.data(), 0, static_cast<size_t>(frames) * m_frameBytes);
        CZEV_PulseCore::Locked lock(*m_core);
        if (!Alive())
            return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        if (frames && pa_stream_write(m_stream, m_writeBuffer.data(), static_cast<size_t>(frames) * m_frameBytes,
                                      nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return ZEV_E_FAIL;
        return ZEV_S_OK;
    }

private:
    static constexpr HRESULT ZEV_E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

    static bool ToSpec(const ZEV_WaveFormat& format, pa_sample_spec& spec)
    {
        if (format.bitsPerSample == 16 && format.formatTag != ZEV_WAVE_FORMAT_IEEE_FLOAT)
            spec.format = PA_SAMPLE_S16LE;
        else if (format.bitsPerSample == 32 && format.formatTag != ZEV_WAVE_FORMAT_PCM)
            spec.format = PA_SAMPLE_FLOAT32LE;
        else
            return false;
        spec.rate = format.samplesPerSec;
        spec.channels = static_cast<uint8_t>(format.channels);
        return format.channels <= PA_CHANNELS_MAX && pa_sample_spec_valid(&spec);
    }

    // With the lock held.
    bool Alive() const { return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY; }

    HRESULT Cork(bool cork)
    {
        CZEV_PulseCore::Locked lock(*m_core);
        if (!Alive())
            // A stream the server ended is stopped already; it cannot start again.
            return cork ? ZEV_S_OK : ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        if (!m_core->WaitOperation(pa_stream_cork(m_stream, cork ? 1 : 0, &PulseClient::OnSuccess, this)))
            return cork ? ZEV_S_OK : ZEV_E_FAIL;
        if (cork) {
            StopPeriods();
        } else {
            StartPeriods();
            if (m_wake && m_flow == ZEV_AudioFlow::Render)
                m_wake->Set(); // a running endpoint asks for its first buffer at once
        }
        return ZEV_S_OK;
    }

    // A running stream is woken every period as well, as an engine is: sources that hand over
    // their data in large pieces now and then would otherwise wake it only as often. With the
    // lock held.
    void StartPeriods()
    {
        if (m_period || m_periodUsec == 0)
            return;
        m_period = pa_context_rttime_new(m_core->Context(), pa_rtclock_now() + m_periodUsec, &PulseClient::OnPeriod,
                                         this);
    }
    void StopPeriods()
    {
        if (!m_period)
            return;
        m_core->FreeTimer(m_period);
        m_period = nullptr;
    }
    static void OnPeriod(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self)
    {
        auto* client = static_cast<PulseClient*>(self);
        if (client->m_wake)
            client->m_wake->Set();
        pa_context_rttime_restart(client->m_core->Context(), event, pa_rtclock_now() + client->m_periodUsec);
    }

    // Main loop callbacks, with the lock held.
    static void OnState(pa_stream* stream, void* self)
    {
        auto* client = static_cast<PulseClient*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && client->m_events)
            client->m_events->OnSessionDisconnected(state == PA_STREAM_FAILED ? 0 : 1);
        client->m_core->Signal();
    }
    static void OnReady(pa_stream*, size_t, void* self)
    {
        auto* client = static_cast<PulseClient*>(self);
        if (client->m_wake)
            client->m_wake->Set();
    }
    static void OnSuccess(pa_stream*, int, void* self) { static_cast<PulseClient*>(self)->m_core->Signal(); }

    std::shared_ptr<CZEV_PulseCore> m_core;
    ZEV_AudioFlow m_flow;
    std::string m_device;
    pa_sample_spec m_deviceSpec;
    pa_stream* m_stream = nullptr;
    uint32_t m_frameBytes = 1;
    uint32_t m_rate = 0;
    uint32_t m_bufferFrames = 0;
    std::vector<uint8_t> m_writeBuffer; // one render buffer at a time, the render thread's
    std::shared_ptr<CZEV_Event> m_wake;
    IZEV_AudioSessionEvents* m_events = nullptr;
    pa_time_event* m_period = nullptr;
    pa_usec_t m_periodUsec = 0;
    bool m_peeked = false;
    const uint8_t* m_peekData = nullptr;
    size_t m_peekBytes = 0;
};

} // namespace

CZEV_PulseAudioSystem::CZEV_PulseAudioSystem(std::string server) : m_server(std::move(server)) {}

std::shared_ptr<CZEV_PulseCore> CZEV_PulseAudioSystem::Core()
{
    std::lock_guard guard(m_lock);
    if (m_core && m_core->Ready())
        return m_core;
    // A connection the server ended is made anew.
    auto core = std::make_shared<CZEV_PulseCore>(m_server);
    if (!core->Ready())
        return nullptr;
    m_core = core;
    return core;
}

CZEV_PulseAudioSystem::~CZEV_PulseAudioSystem() = default;

HRESULT CZEV_PulseAudioSystem::Connect()
{
    return Core() ? ZEV_S_OK : ZEV_AUDCLNT_E_SERVICE_NOT_RUNNING;
}

HRESULT CZEV_PulseAudioSystem::GetDevice(ZEV_AudioFlow flow, const std::wstring& id)
{
    const std::string name = ZEV_WideToUtf8(id);
    if (name.empty())
        return ZEV_E_INVALIDARG;
    auto core = Core();
    if (!core)
        return ZEV_AUDCLNT_E_SERVICE_NOT_RUNNING;
    CZEV_PulseCore::Locked lock(*core);
    return QueryDevice(*core, flow, name).found ? ZEV_S_OK : ZEV_E_NOTFOUND;
}

HRESULT CZEV_PulseAudioSystem::Activate(ZEV_AudioFlow flow, const std::wstring& id,
                                        std::shared_ptr<IZEV_AudioClient>& client)
{
    const std::string name = ZEV_WideToUtf8(id);
    if (name.empty())
        return ZEV_E_INVALIDARG;
    auto core = Core();
    if (!core)
        return ZEV_AUDCLNT_E_SERVICE_NOT_RUNNING;
    DeviceInfo info;
    {
        CZEV_PulseCore::Locked lock(*core);
        info = QueryDevice(*core, flow, name);
    }
    if (!info.found)
        return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
    client = std::make_shared<PulseClient>(core, flow, name, info.spec);
    return ZEV_S_OK;
}

std::shared_ptr<IZEV_AudioSystem> ZEV_ProcessAudioSystem()
{
    static const auto system = std::make_shared<CZEV_PulseAudioSystem>();
    return system;
}

