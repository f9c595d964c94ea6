/*
 * Offers a PulseAudio server's sinks and sources as audio endpoints, with an event-driven client
 * for each opened stream. One connection, made on first need and shared by the system and its
 * clients, runs the library's main loop on a thread of its own. Callers take that loop's lock,
 * send a request and sleep in a wait; the callback stores the answer and signals. A client goes
 * through Initialize, SetEventHandle and Start; then its event wakes the device, which pulls
 * capture packets or fills the render buffer. Volume, default and name questions are separate
 * round trips to the server.
 */
#include "capture/CZEV_PulseAudioSystem.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The limit applies to each single wait, not to a whole call. GetDefaultEndpoint may wait for the
// connection, for the server's defaults and for the device, so a server that stops answering can
// hold its caller for about three times this long.
constexpr int kAnswerTimeoutMs = 5000;

std::string FlowStreamName(ZEV_AudioFlow flow)
{
    return flow == ZEV_AudioFlow::Capture ? "Microphone" : "Speaker";
}

// Both byte orders count, since this only chooses between 16-bit and float samples. The stream
// itself is opened as little endian by ToSpec, and the server converts.
bool IsSixteenBit(pa_sample_format_t format)
{
    return format == PA_SAMPLE_S16LE || format == PA_SAMPLE_S16BE;
}

} // namespace

// The main loop and the context of one server connection, shared by the system and its clients.
class CZEV_PulseCore
{
public:
    // Failure is not thrown: each early return leaves a core whose Ready() is false, and the
    // destructor copes with a missing loop, a missing context or a loop that was not started.
    // Core() therefore tests Ready() before it keeps the object.
    explicit CZEV_PulseCore(const std::string& server)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "talvoro");
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, &CZEV_PulseCore::OnContextState, this);
        // An empty server name becomes null, which lets the library choose its default server. The
        // flag keeps the library from starting a server when none is running, so the connection
        // fails instead.
        if (pa_context_connect(m_context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            return;
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return;
        // Set before the lock below is built, because both Locked and WaitFor look at this flag.
        // With it still false the lock would be skipped and the wait would return at once, while
        // the loop's thread is already running.
        m_started = true;
        Locked lock(*this);
        // The four states named are the ones on the way to a connection, so the wait ends on
        // ready, failed or terminated, or when the time is up. The check after it accepts only
        // ready.
        WaitFor([this] { return pa_context_get_state(m_context) != PA_CONTEXT_CONNECTING &&
                                pa_context_get_state(m_context) != PA_CONTEXT_AUTHORIZING &&
                                pa_context_get_state(m_context) != PA_CONTEXT_SETTING_NAME &&
                                pa_context_get_state(m_context) != PA_CONTEXT_UNCONNECTED; },
                kAnswerTimeoutMs);
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return;
        // The endpoints' events, and the defaults they are compared with.
        pa_context_set_subscribe_callback(m_context, &CZEV_PulseCore::OnEvent, this);
        // Subscribed before the defaults are asked for: a default that changes between the two
        // requests still raises an event. The other way round, such a change could go by unseen.
        Forget(pa_context_subscribe(
            m_context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        // The first answer only records the present defaults; OnServerInfo reports changes from
        // the second one on.
        Forget(pa_context_get_server_info(m_context, &CZEV_PulseCore::OnServerInfo, this));
    }

    // With the lock held or before the main loop runs.
    void SetNotify(IZEV_MMNotificationClient* notify)
    {
        // The main loop runs its callbacks under this lock, so once this returns none of them is
        // still using the previous listener.
        Locked lock(*this);
        m_notify = notify;
    }

    // The loop's thread is stopped first, and without its lock held, so that no callback runs
    // during the rest. The callbacks are cleared before the disconnect, which would otherwise
    // report its state change to this half-destroyed object. The context goes before the loop
    // whose interface it uses.
    ~CZEV_PulseCore()
    {
        if (m_started)
            pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_threaded_mainloop_free(m_loop);
    }

    CZEV_PulseCore(const CZEV_PulseCore&) = delete;
    CZEV_PulseCore& operator=(const CZEV_PulseCore&) = delete;

    // A started loop implies a context, so testing the flag first keeps a null context from being
    // read after a failed construction.
    bool Ready() { return m_started && pa_context_get_state(m_context) == PA_CONTEXT_READY; }

    // Holds the main loop's lock for a scope, and does nothing while the loop has not started. It
    // is for the callers' threads only: callbacks already run under the lock, and the library does
    // not allow the loop's own thread to take it.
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
        // With no loop running nobody would signal, so the condition is only tested.
        if (!m_started)
            return done();
        const pa_usec_t deadline = pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * 1000;
        // One signal serves all waits and nothing else is bound to arrive, so this timer makes
        // sure the loop below wakes at the deadline. For 5000 ms it is set 5,000,000 microseconds
        // ahead.
        pa_time_event* timer = pa_context_rttime_new(m_context, deadline, &CZEV_PulseCore::OnTimer, this);
        // The library's wait gives up the lock while it sleeps and takes it back before returning.
        // Other threads may have changed things meanwhile, and the signal may have been meant for
        // another waiter, so the condition is tested again after each wake.
        while (!done() && pa_rtclock_now() < deadline)
            pa_threaded_mainloop_wait(m_loop);
        if (timer)
            pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
        // Tested once more, so an answer that came in together with the deadline still counts.
        return done();
    }

    // With the lock held: waits for an operation to end; false when it did not start or end.
    bool WaitOperation(pa_operation* operation)
    {
        if (!operation)
            return false;
        const bool ended = WaitFor([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
                                   kAnswerTimeoutMs);
        // After the cancel the callback is no longer called, which matters because callers pass
        // pointers to their own stack as the callback's data.
        if (!ended)
            pa_operation_cancel(operation);
        // An operation also leaves the running state when the connection breaks; it then reads as
        // cancelled and gives false. Done means only that the server answered: whether it agreed
        // is for the callback to note, as TakeOutcome does.
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }

    // Wakes every thread waiting on the loop. The zero means the loop does not pause until a
    // waiter has taken note.
    void Signal() { pa_threaded_mainloop_signal(m_loop, 0); }
    // With the lock held.
    void FreeTimer(pa_time_event* timer) { pa_threaded_mainloop_get_api(m_loop)->time_free(timer); }
    pa_context* Context() { return m_context; }

private:
    static void Forget(pa_operation* operation)
    {
        if (operation)
            pa_operation_unref(operation);
    }

    // Main loop callbacks, with the lock held.
    static void OnEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* user)
    {
        // An event carries only an index, so the name has to be fetched with a second request.
        // That request is sent and let go, because a wait on the loop's own thread would block the
        // very loop that brings the answer. Of sinks and sources only new ones are followed up;
        // their changes and removals are passed over here.
        auto* self = static_cast<CZEV_PulseCore*>(user);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_NEW)
            Forget(pa_context_get_sink_info_by_index(context, index, &CZEV_PulseCore::OnNewSink, self));
        else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_NEW)
            Forget(pa_context_get_source_info_by_index(context, index, &CZEV_PulseCore::OnNewSource, self));
        else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
            Forget(pa_context_get_server_info(context, &CZEV_PulseCore::OnServerInfo, self));
    }
    static void OnNewSink(pa_context*, const pa_sink_info* info, int eol, void* user)
    {
        auto* self = static_cast<CZEV_PulseCore*>(user);
        // The library calls once per entry with a zero end mark and then once more without an
        // entry. A device that vanished before the answer yields no entry, so nothing is reported
        // for it.
        if (eol == 0 && info && info->name && self->m_notify)
            self->m_notify->OnDeviceStateChanged(ZEV_Utf8ToWide(info->name), ZEV_DEVICE_STATE_ACTIVE);
    }
    static void OnNewSource(pa_context*, const pa_source_info* info, int eol, void* user)
    {
        auto* self = static_cast<CZEV_PulseCore*>(user);
        if (eol == 0 && info && info->name && info->monitor_of_sink == PA_INVALID_INDEX && self->m_notify)
            self->m_notify->OnDeviceStateChanged(ZEV_Utf8ToWide(info->name), ZEV_DEVICE_STATE_ACTIVE);
    }
    static void OnServerInfo(pa_context* context, const pa_server_info* info, void* user)
    {
        // Serves the first question and each later server event. Such an event can come for other
        // reasons than a new default, so the names are compared with the stored ones: going from
        // sink A to B notifies once, and a further event with B still in place notifies nobody.
        auto* self = static_cast<CZEV_PulseCore*>(user);
        if (!info)
            return;
        const std::string sink = info->default_sink_name ? info->default_sink_name : "";
        const std::string source = info->default_source_name ? info->default_source_name : "";
        const bool first = !self->m_knowDefaults;
        self->m_knowDefaults = true;
        if (sink != self->m_defaultSink) {
            self->m_defaultSink = sink;
            if (!first && self->m_notify) {
                const std::wstring id = ZEV_Utf8ToWide(sink);
                self->m_notify->OnDefaultDeviceChanged(ZEV_AudioFlow::Render, ZEV_eCommunications,
                                                       sink.empty() ? nullptr : &id);
            }
        }
        // The new name is stored at once, but unlike a sink it is not reported straight away: the
        // server info does not tell whether the source is a monitor, so that is asked first and
        // OnDefaultSource does the reporting.
        if (source != self->m_defaultSource) {
            self->m_defaultSource = source;
            if (first)
                return;
            if (source.empty()) {
                if (self->m_notify)
                    self->m_notify->OnDefaultDeviceChanged(ZEV_AudioFlow::Capture, ZEV_eCommunications, nullptr);
            } else {
                // A monitor that became the default is no microphone: the capture flow has none.
                Forget(pa_context_get_source_info_by_name(context, source.c_str(), &CZEV_PulseCore::OnDefaultSource,
                                                          self));
            }
        }
    }
    static void OnDefaultSource(pa_context*, const pa_source_info* info, int eol, void* user)
    {
        auto* self = static_cast<CZEV_PulseCore*>(user);
        if (eol != 0 || !info || !info->name || !self->m_notify)
            return;
        const std::wstring id = ZEV_Utf8ToWide(info->name);
        self->m_notify->OnDefaultDeviceChanged(ZEV_AudioFlow::Capture, ZEV_eCommunications,
                                               info->monitor_of_sink == PA_INVALID_INDEX ? &id : nullptr);
    }

    static void OnContextState(pa_context*, void* self) { static_cast<CZEV_PulseCore*>(self)->Signal(); }
    static void OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        static_cast<CZEV_PulseCore*>(self)->Signal();
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
    // Not owned. Callbacks read it and SetNotify changes it, both under the main loop's lock.
    IZEV_MMNotificationClient* m_notify = nullptr;
    bool m_knowDefaults = false;
    std::string m_defaultSink;
    std::string m_defaultSource;
};

namespace {

// What the server says of one sink or source.
struct DeviceInfo
{
    bool found = false;
    uint32_t index = 0;
    std::string name;
    std::string description;
    bool monitor = false; // a sink's monitor source
    pa_sample_spec spec{};
    pa_cvolume volume{};
};

// The place where the answers to one question gather, handed to the library as the callback's user
// pointer. It must outlive the operation, which WaitOperation ensures by ending or cancelling it
// before it returns.
struct InfoQuery
{
    CZEV_PulseCore* core = nullptr;
    std::vector<DeviceInfo> answers;
};

// The two overloads let the one TakeInfo template serve sources and sinks, whose structures differ
// in this field.
bool IsMonitor(const pa_source_info* info)
{
    return info->monitor_of_sink != PA_INVALID_INDEX;
}
bool IsMonitor(const pa_sink_info*)
{
    return false;
}

// Runs on the main loop, once per device and once more for the end of the list. The strings are
// copied because the library's structure is valid only during the call. The signal is sent on each
// call, but the waiter looks at the operation's state, so it goes on only when the list is
// complete.
template <typename Info>
void TakeInfo(pa_context*, const Info* info, int eol, void* user)
{
    auto* query = static_cast<InfoQuery*>(user);
    if (eol == 0 && info) {
        DeviceInfo answer;
        answer.found = true;
        answer.index = info->index;
        answer.name = info->name ? info->name : "";
        answer.description = info->description ? info->description : "";
        answer.monitor = IsMonitor(info);
        answer.spec = info->sample_spec;
        answer.volume = info->volume;
        query->answers.push_back(std::move(answer));
    }
    query->core->Signal();
}

// With the core's lock held: the endpoint of that name, when there is one.
DeviceInfo QueryDevice(CZEV_PulseCore& core, ZEV_AudioFlow flow, const std::string& name)
{
    // A missing device, a refused request and a timeout all come back as an answer with found
    // false; callers cannot tell them apart.
    InfoQuery query;
    query.core = &core;
    pa_operation* operation =
        flow == ZEV_AudioFlow::Capture
            ? pa_context_get_source_info_by_name(core.Context(), name.c_str(), &TakeInfo<pa_source_info>, &query)
            : pa_context_get_sink_info_by_name(core.Context(), name.c_str(), &TakeInfo<pa_sink_info>, &query);
    // The query lives on this stack: an operation that did not end is cancelled before it goes.
    if (!core.WaitOperation(operation) || query.answers.empty())
        return {};
    return query.answers.front();
}

// With the core's lock held: every sink, or every source, in the server's index order.
bool QueryDevices(CZEV_PulseCore& core, ZEV_AudioFlow flow, std::vector<DeviceInfo>& devices)
{
    InfoQuery query;
    query.core = &core;
    pa_operation* operation =
        flow == ZEV_AudioFlow::Capture
            ? pa_context_get_source_info_list(core.Context(), &TakeInfo<pa_source_info>, &query)
            : pa_context_get_sink_info_list(core.Context(), &TakeInfo<pa_sink_info>, &query);
    // On failure the caller's list stays as it was. A server without devices of this direction is
    // a success with an empty list.
    if (!core.WaitOperation(operation))
        return false;
    std::sort(query.answers.begin(), query.answers.end(),
              [](const DeviceInfo& a, const DeviceInfo& b) { return a.index < b.index; });
    devices = std::move(query.answers);
    return true;
}

struct ServerDefaults
{
    bool done = false;
    std::string sink;
    std::string source;
};

// With the core's lock held.
bool QueryDefaults(CZEV_PulseCore& core, ServerDefaults& defaults)
{
    // The callback has to be a plain function pointer, so the lambda captures nothing and reaches
    // both objects through this structure. The done flag tells a null answer from a server that
    // has no default, which is a success with an empty name.
    struct Query
    {
        CZEV_PulseCore* core;
        ServerDefaults* defaults;
    } query{&core, &defaults};
    pa_operation* operation = pa_context_get_server_info(
        core.Context(),
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info) {
                q->defaults->sink = info->default_sink_name ? info->default_sink_name : "";
                q->defaults->source = info->default_source_name ? info->default_source_name : "";
                q->defaults->done = true;
            }
            q->core->Signal();
        },
        &query);
    return core.WaitOperation(operation) && defaults.done;
}

// Waits for a call that answers with success or failure.
struct Outcome
{
    CZEV_PulseCore* core;
    bool success = false;
};

// Keeps the server's verdict apart from the end of the operation. Callers need both: WaitOperation
// for an answer in time, and success for the request having been accepted.
void TakeOutcome(pa_context*, int success, void* user)
{
    auto* outcome = static_cast<Outcome*>(user);
    outcome->success = success != 0;
    outcome->core->Signal();
}

// Maps 1.0 to PulseAudio's normal level of 65536 and 0.5 to 32768, linear on the server's own
// volume scale. Callers check the range first, so a negative number does not reach the conversion.
pa_volume_t ToVolume(float volume)
{
    return static_cast<pa_volume_t>(std::lround(static_cast<double>(volume) * PA_VOLUME_NORM));
}

// Channels are averaged: 65536 on the left and 32768 on the right give 49152, which is 0.75. The
// server allows levels above normal, so the result can exceed 1.0, a value the setters refuse.
float FromVolume(const pa_cvolume& volume)
{
    return static_cast<float>(static_cast<double>(pa_cvolume_avg(&volume)) / PA_VOLUME_NORM);
}

// One stream on one named endpoint. The library's callbacks only note things and wake; samples
// move on the thread that calls the buffer methods. Every access to the stream or to state shared
// with the callbacks needs the main loop's lock.
class PulseClient : public IZEV_AudioClient
{
public:
    PulseClient(std::shared_ptr<CZEV_PulseCore> core, ZEV_AudioFlow flow, std::string device, pa_sample_spec spec)
        : m_core(std::move(core)), m_flow(flow), m_device(std::move(device)), m_deviceSpec(spec)
    {
    }

    ~PulseClient() override
    {
        // The members are destroyed after this body, so the lock is released before the client
        // lets go of the core. That matters when this is the last reference, since the core's
        // destructor stops the loop and must not do so under its lock.
        CZEV_PulseCore::Locked lock(*m_core);
        // The timer and the stream callbacks hold a bare pointer to this object, so they go first.
        // With the state callback cleared, the disconnect below is not reported to the session
        // listener as a lost device.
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
        // A client is initialised once. The stream pointer stays set even when connecting fails
        // further down, so another attempt needs a new client from Activate.
        if (m_stream)
            return ZEV_E_UNEXPECTED;
        if (!m_core->Ready())
            return ZEV_AUDCLNT_E_SERVICE_NOT_RUNNING;
        m_frameBytes = static_cast<uint32_t>(pa_frame_size(&spec));
        m_rate = spec.rate;
        m_channels = spec.channels;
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
        // Durations are in units of 100 ns. At 48000 Hz a duration of 100000 gives 480 frames, and
        // with 4-byte frames a period of 1920 bytes and a timer of 10000 microseconds. A zero or
        // negative duration is taken as those same 10 ms.
        const uint32_t periodBytes = (periodFrames ? periodFrames : 1) * m_frameBytes;
        m_periodUsec = static_cast<pa_usec_t>(bufferDuration > 0 ? bufferDuration / 10 : 10000);
        // The value -1 in a field leaves it to the server. Only the fields of the stream's own
        // direction are set below.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        // The stream stays on the endpoint it was opened for: when that goes away the stream ends,
        // and OnState tells the listener, instead of it being moved to another device. The server
        // fits the device's latency to the sizes asked for, and nothing flows until Start uncorks
        // the stream.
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
        // The connect call only sends the request. A refusal and a stream still being created when
        // the time is up both fail the state check that follows.
        m_core->WaitFor([this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; }, kAnswerTimeoutMs);
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
        // The server may grant other sizes than those asked for, so the buffer is counted from its
        // answer: 3840 bytes of 4-byte frames make 960. If it gives none, the result is 0 and the
        // next check raises it to one period.
        const uint32_t bytes = granted ? (m_flow == ZEV_AudioFlow::Capture ? granted->fragsize : granted->tlength) : 0;
        m_bufferFrames = bytes / m_frameBytes;
        if (m_bufferFrames < periodFrames)
            m_bufferFrames = periodFrames;
        // A source may hand over far more than a period at once (some have a fixed latency of
        // seconds): its data go to the device a period a packet, and never faster than the time
        // that passed, as an engine's do.
        m_periodFrames = periodFrames ? periodFrames : 1;
        if (m_flow == ZEV_AudioFlow::Capture)
            m_bufferFrames = m_periodFrames;
        // Render data are prepared here without the lock, and ReleaseRenderBuffer passes them to
        // the stream.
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
        // A stream that has ended holds nothing to flush, so this counts as done.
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
        // Comes before the size is worked out, because it can skip part of the peeked fragment or
        // drop it whole.
        DropStartBacklog();
        if (!m_peeked && !Peek())
            return ZEV_E_FAIL;
        // Zero has two meanings: nothing is queued, or the pace does not allow more yet. In the
        // second case the fragment stays peeked and is offered again on a later wake.
        frames = m_peeked ? PacketFrames() : 0;
        return ZEV_S_OK;
    }

    HRESULT GetBuffer(uint8_t*& data, uint32_t& frames, uint32_t& flags) override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        // Worked out anew, so as time has passed the count may be larger than the one
        // GetNextPacketSize gave. The caller must go by this one.
        frames = m_peeked ? PacketFrames() : 0;
        if (frames == 0)
            return ZEV_AUDCLNT_S_BUFFER_EMPTY;
        // A hole in the recording is silence; the data stay readable until the release.
        data = m_peekData ? const_cast<uint8_t*>(m_peekData) + m_peekOffset : nullptr;
        // For a hole the library gives a length but no data, so the pointer is null and the caller
        // must look at the flag before reading.
        flags = m_peekData ? 0 : ZEV_AUDCLNT_BUFFERFLAGS_SILENT;
        return ZEV_S_OK;
    }

    HRESULT ReleaseBuffer(uint32_t frames) override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        if (!m_peeked)
            return ZEV_S_OK;
        m_peekOffset += static_cast<size_t>(frames) * m_frameBytes;
        m_delivered += frames;
        // The fragment goes back once less than a whole frame is left. With 4-byte frames and 7682
        // bytes, four packets of 480 frames reach offset 7680; 7684 is past the end, so the last
        // two bytes go with it. Until then the next packet comes from the same fragment.
        if (m_peekOffset + m_frameBytes > m_peekBytes) {
            m_peeked = false;
            if (Alive())
                pa_stream_drop(m_stream);
        }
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
        // The server can ask for more than the buffer size reported to the device. Without this
        // limit the subtraction below would wrap around.
        if (free > m_bufferFrames)
            free = m_bufferFrames;
        // The server asks for data in pieces of any size; the free space is offered in whole
        // 10 ms periods, as the device fills it.
        const uint32_t period = m_rate / 100;
        // With 960 frames of buffer at 48000 Hz, 700 free frames are cut to 480 and the padding
        // reads 480; 300 free frames become none and it reads 960. The padding is thus rounded up,
        // not the exact fill. Rates below 100 Hz have no period to divide by.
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
        // The buffer may still hold the samples of an earlier period, so silence has to be written
        // out.
        if (flags & ZEV_AUDCLNT_BUFFERFLAGS_SILENT)
            std::memset(m_writeBuffer.data(), 0, static_cast<size_t>(frames) * m_frameBytes);
        CZEV_PulseCore::Locked lock(*m_core);
        if (!Alive())
            return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        // Without a free callback the library copies the samples, so the one buffer can be filled
        // again as soon as this returns. A relative offset of zero appends them to what is queued.
        if (frames && pa_stream_write(m_stream, m_writeBuffer.data(), static_cast<size_t>(frames) * m_frameBytes,
                                      nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return ZEV_E_FAIL;
        return ZEV_S_OK;
    }

    HRESULT GetSessionVolume(float& volume) override
    {
        CZEV_PulseCore::Locked lock(*m_core);
        if (!Alive())
            return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        // This asks for the volume of the stream's own entry at the server, not the endpoint's.
        // The request can complete without an entry, so found is needed besides the end of the
        // operation, and the caller's value changes only on success.
        struct Query
        {
            CZEV_PulseCore* core;
            bool found = false;
            pa_cvolume volume{};
        } query{m_core.get()};
        const uint32_t index = pa_stream_get_index(m_stream);
        pa_operation* operation = nullptr;
        if (m_flow == ZEV_AudioFlow::Capture) {
            operation = pa_context_get_source_output_info(
                m_core->Context(), index,
                [](pa_context*, const pa_source_output_info* info, int eol, void* user) {
                    auto* q = static_cast<Query*>(user);
                    if (eol == 0 && info) {
                        q->found = true;
                        q->volume = info->volume;
                    }
                    q->core->Signal();
                },
                &query);
        } else {
            operation = pa_context_get_sink_input_info(
                m_core->Context(), index,
                [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
                    auto* q = static_cast<Query*>(user);
                    if (eol == 0 && info) {
                        q->found = true;
                        q->volume = info->volume;
                    }
                    q->core->Signal();
                },
                &query);
        }
        if (!m_core->WaitOperation(operation) || !query.found)
            return ZEV_E_FAIL;
        volume = FromVolume(query.volume);
        return ZEV_S_OK;
    }

    HRESULT SetSessionVolume(float volume) override
    {
        // Written as a negation so that a value that is not a number, for which both comparisons
        // are false, is refused as well.
        if (!(volume >= 0.0f && volume <= 1.0f))
            return ZEV_E_INVALIDARG;
        CZEV_PulseCore::Locked lock(*m_core);
        if (!Alive())
            return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        pa_cvolume levels;
        // Every channel gets the same level, so a balance set elsewhere on this stream is evened
        // out.
        pa_cvolume_set(&levels, m_channels, ToVolume(volume));
        Outcome outcome{m_core.get()};
        const uint32_t index = pa_stream_get_index(m_stream);
        pa_operation* operation =
            m_flow == ZEV_AudioFlow::Capture
                ? pa_context_set_source_output_volume(m_core->Context(), index, &levels, &TakeOutcome, &outcome)
                : pa_context_set_sink_input_volume(m_core->Context(), index, &levels, &TakeOutcome, &outcome);
        return m_core->WaitOperation(operation) && outcome.success ? ZEV_S_OK : ZEV_E_FAIL;
    }

private:
    static constexpr HRESULT ZEV_E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
    // How long after a capture start what is queued counts as what was waiting at the start.
    static constexpr pa_usec_t kStartUsec = 250 * PA_USEC_PER_MSEC;

    static bool ToSpec(const ZEV_WaveFormat& format, pa_sample_spec& spec)
    {
        // The sample width decides and the tag can only rule a format out. A 32-bit format tagged
        // as PCM is refused, while one with neither of the two tags passes on its width alone.
        if (format.bitsPerSample == 16 && format.formatTag != ZEV_WAVE_FORMAT_IEEE_FLOAT)
            spec.format = PA_SAMPLE_S16LE;
        else if (format.bitsPerSample == 32 && format.formatTag != ZEV_WAVE_FORMAT_PCM)
            spec.format = PA_SAMPLE_FLOAT32LE;
        else
            return false;
        spec.rate = format.samplesPerSec;
        spec.channels = static_cast<uint8_t>(format.channels);
        // The count is tested before its narrowing: 258 channels would become 2 in the 8-bit field
        // and look valid.
        return format.channels <= PA_CHANNELS_MAX && pa_sample_spec_valid(&spec);
    }

    // With the lock held.
    bool Alive() const { return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY; }

    // With the lock held: takes the next fragment of a capture stream, if there is one (false when
    // the stream failed).
    bool Peek()
    {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0)
            return false;
        // An empty queue is no error and leaves nothing to drop. A null pointer with a length is
        // something else: a hole, which goes on below as a packet of silence.
        if (bytes == 0)
            return true;
        if (bytes < m_frameBytes) {
            // Less than one frame: nothing the device could take.
            pa_stream_drop(m_stream);
            return true;
        }
        m_peeked = true;
        m_peekData = static_cast<const uint8_t*>(data);
        m_peekBytes = bytes;
        m_peekOffset = 0;
        return true;
    }

    // With the lock held. What a source had waiting when the stream started (a pipe written
    // ahead, a device that went on recording) is older than the source's latency: during the
    // first moments after the start, what is queued beyond that latency and a period is dropped,
    // and the pace starts again from there. Paced out it would stay as a delay for as long as the
    // pace's room takes to drain it (seconds); handed over at once it would reach the device as a
    // burst of many blocks, more than its converters hold. A source with a latency of seconds
    // hands over that much at once by its nature, and keeps it all: it gives its next block only
    // when that one has been played out.
    void DropStartBacklog()
    {
        if (m_flow != ZEV_AudioFlow::Capture || m_startedAt == 0 ||
            pa_rtclock_now() - m_startedAt >= kStartUsec)
            return;
        const size_t readable = pa_stream_readable_size(m_stream);
        if (readable == static_cast<size_t>(-1))
            return;
        // The peeked fragment is still in the readable count, also the part already handed out.
        const size_t queued = readable - (m_peeked ? std::min(m_peekOffset, readable) : 0);
        // With a period of 480 frames, a source latency of 480 and 4-byte frames, 3840 bytes are
        // kept. If 19200 bytes are queued, 15360 go, which is 80 ms of sound at 48000 Hz.
        const size_t keep = static_cast<size_t>(m_periodFrames + m_sourceLatencyFrames) * m_frameBytes;
        if (queued <= keep)
            return;
        // Rounded down to whole frames, so that the samples read afterwards still start on a
        // frame: an excess of 10 bytes drops 8.
        size_t excess = (queued - keep) / m_frameBytes * m_frameBytes;
        while (excess > 0) {
            // Stops when the stream fails or has no usable fragment left, although some excess may
            // remain; otherwise the loop would not end.
            if (!m_peeked && (!Peek() || !m_peeked))
                break;
            const size_t skip = std::min(m_peekBytes - m_peekOffset, excess);
            m_peekOffset += skip;
            excess -= skip;
            if (m_peekOffset + m_frameBytes > m_peekBytes) {
                m_peeked = false;
                pa_stream_drop(m_stream);
            }
        }
        // The skipped frames were not counted as delivered. Without a new start, the time since
        // the old one would be left as credit and let the kept data out in a burst. The start time
        // itself stays, so the window is not prolonged.
        m_paceStart = pa_rtclock_now();
        m_delivered = 0;
    }

    // With the lock held: the frames of the next packet of the peeked fragment, at most a period
    // and at most what the time since the start allows (with a little room for a source whose
    // clock runs fast).
    uint32_t PacketFrames() const
    {
        const size_t left = (m_peekBytes - m_peekOffset) / m_frameBytes;
        uint64_t allowed = m_periodFrames;
        if (m_paceStart != 0) {
            const pa_usec_t elapsed = pa_rtclock_now() - m_paceStart;
            // The pace runs two percent above the nominal rate, with one period in advance. After
            // 100 ms at 48000 Hz, 4800 frames become 4896, plus 480 makes 5376; with 5000
            // delivered, 376 may follow. The comparison in the next line keeps the unsigned
            // difference from wrapping when more than that has gone out.
            const uint64_t due = elapsed * m_rate / PA_USEC_PER_SEC * 51 / 50 + m_periodFrames;
            allowed = due > m_delivered ? std::min<uint64_t>(due - m_delivered, m_periodFrames) : 0;
        }
        return static_cast<uint32_t>(std::min<uint64_t>(left, allowed));
    }

    // With the lock held: the latency the stream's source is configured to, in frames (0 when the
    // server does not say).
    uint32_t SourceLatencyFrames()
    {
        struct Query
        {
            CZEV_PulseCore* core;
            pa_usec_t latency = 0;
        } query{m_core.get()};
        pa_operation* operation = pa_context_get_source_info_by_index(
            m_core->Context(), pa_stream_get_device_index(m_stream),
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
                auto* q = static_cast<Query*>(user);
                if (eol == 0 && info)
                    q->latency = info->configured_latency;
                q->core->Signal();
            },
            &query);
        if (!m_core->WaitOperation(operation))
            return 0;
        // Microseconds become frames: 10000 at 48000 Hz are 480. A latency too large for the type
        // is capped at its maximum.
        return static_cast<uint32_t>(
            std::min<uint64_t>(query.latency * m_rate / PA_USEC_PER_SEC, UINT32_MAX));
    }

    HRESULT Cork(bool cork)
    {
        CZEV_PulseCore::Locked lock(*m_core);
        if (!Alive())
            // A stream the server ended is stopped already; it cannot start again.
            return cork ? ZEV_S_OK : ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
        // Asked while the stream is still corked. The question waits for the server, and after the
        // uncorking that wait would let data queue up before the start time is taken.
        if (!cork && m_flow == ZEV_AudioFlow::Capture)
            m_sourceLatencyFrames = SourceLatencyFrames();
        if (!m_core->WaitOperation(pa_stream_cork(m_stream, cork ? 1 : 0, &PulseClient::OnSuccess, this)))
            return cork ? ZEV_S_OK : ZEV_E_FAIL;
        if (cork) {
            StopPeriods();
        } else {
            // Each start gets a new pace and a new start window, so the time spent stopped does
            // not count as credit for the frames to come.
            m_paceStart = m_startedAt = pa_rtclock_now();
            m_delivered = 0;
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
        // A second start finds the timer running and leaves it, so there is one at most.
        if (m_period || m_periodUsec == 0)
            return;
        m_period = pa_context_rttime_new(m_core->Context(), pa_rtclock_now() + m_periodUsec, &PulseClient::OnPeriod,
                                         this);
    }
    void StopPeriods()
    {
        if (!m_period)
            return;
        // Freed under the lock, the timer cannot fire any more, and clearing the pointer lets the
        // next start make a new one.
        m_core->FreeTimer(m_period);
        m_period = nullptr;
    }
    static void OnPeriod(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self)
    {
        auto* client = static_cast<PulseClient*>(self);
        if (client->m_wake)
            client->m_wake->Set();
        // The timer fires once per setting, so it is set again here. It counts from now and not
        // from the time it was due: after a delay the wakes go on at the normal distance instead
        // of catching up in a rush.
        pa_context_rttime_restart(client->m_core->Context(), event, pa_rtclock_now() + client->m_periodUsec);
    }

    // Main loop callbacks, with the lock held.
    static void OnState(pa_stream* stream, void* self)
    {
        auto* client = static_cast<PulseClient*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // The listener is called on the main loop's thread with the lock held. It must not call
        // back into the client's locking methods from there, since that thread may not take the
        // lock.
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && client->m_events)
            client->m_events->OnSessionDisconnected(state == PA_STREAM_FAILED ? 0 : 1);
        client->m_core->Signal();
    }
    // Only wakes the device, which then fetches or writes the data on its own thread. The two
    // directions share this callback because the library gives both the same signature.
    static void OnReady(pa_stream*, size_t, void* self)
    {
        auto* client = static_cast<PulseClient*>(self);
        if (client->m_wake)
            client->m_wake->Set();
    }
    static void OnSuccess(pa_stream*, int, void* self) { static_cast<PulseClient*>(self)->m_core->Signal(); }

    // Shared ownership keeps the connection alive for this stream even after the system has
    // replaced it with a new one.
    std::shared_ptr<CZEV_PulseCore> m_core;
    ZEV_AudioFlow m_flow;
    std::string m_device;
    pa_sample_spec m_deviceSpec;
    pa_stream* m_stream = nullptr;
    // Starts at 1 because byte counts are divided by it.
    uint32_t m_frameBytes = 1;
    uint32_t m_rate = 0;
    uint8_t m_channels = 1;
    uint32_t m_bufferFrames = 0;
    std::vector<uint8_t> m_writeBuffer; // one render buffer at a time, the render thread's
    std::shared_ptr<CZEV_Event> m_wake;
    IZEV_AudioSessionEvents* m_events = nullptr;
    pa_time_event* m_period = nullptr;
    pa_usec_t m_periodUsec = 0;
    bool m_peeked = false;
    // Points into the library's memory and holds only until the fragment is dropped, so it has a
    // meaning only while m_peeked is true.
    const uint8_t* m_peekData = nullptr;
    size_t m_peekBytes = 0;
    size_t m_peekOffset = 0;
    uint32_t m_periodFrames = 1;
    pa_usec_t m_paceStart = 0; // capture: when the pace started
    uint64_t m_delivered = 0;  // capture: frames handed out since
    pa_usec_t m_startedAt = 0; // capture: when the stream started
    uint32_t m_sourceLatencyFrames = 0;
};

} // namespace

CZEV_PulseAudioSystem::CZEV_PulseAudioSystem(std::string server) : m_server(std::move(server)) {}

std::shared_ptr<CZEV_PulseCore> CZEV_PulseAudioSystem::Core()
{
    // Held through the whole connecting, so that two callers at once do not open two connections;
    // the second waits and gets the first one's.
    std::lock_guard guard(m_lock);
    if (m_core && m_core->Ready())
        return m_core;
    // A connection the server ended is made anew.
    auto core = std::make_shared<CZEV_PulseCore>(m_server);
    // The stored core is replaced only by one that works. After a failure the next call simply
    // tries again.
    if (!core->Ready())
        return nullptr;
    // A listener registered earlier is carried over to the new connection. That connection starts
    // with its own record of the defaults, so a change that happened in between is not reported as
    // one.
    core->SetNotify(m_notify);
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
    // A query that got no answer in time also reads as not found, see QueryDevice.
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
        // The lock covers only the query. The format found is copied into the client, and no
        // stream exists before its Initialize.
        CZEV_PulseCore::Locked lock(*core);
        info = QueryDevice(*core, flow, name);
    }
    if (!info.found)
        return ZEV_AUDCLNT_E_DEVICE_INVALIDATED;
    client = std::make_shared<PulseClient>(core, flow, name, info.spec);
    return ZEV_S_OK;
}

HRESULT CZEV_PulseAudioSystem::EnumerateEndpoints(ZEV_AudioFlow flow, std::vector<std::wstring>& ids)
{
    // Emptied first, so after any failure the caller holds an empty list and not an old one.
    ids.clear();
    auto core = Core();
    if (!core)
        return ZEV_AUDCLNT_E_SERVICE_NOT_RUNNING;
    std::vector<DeviceInfo> devices;
    {
        CZEV_PulseCore::Locked lock(*core);
        if (!QueryDevices(*core, flow, devices))
            return ZEV_E_FAIL;
    }
    // A sink's monitor is no microphone.
    for (const DeviceInfo& device : devices) {
        if (!device.monitor)
            ids.push_back(ZEV_Utf8ToWide(device.name));
    }
    return ZEV_S_OK;
}

HRESULT CZEV_PulseAudioSystem::GetDefaultEndpoint(ZEV_AudioFlow flow, int, std::wstring& id)
{
    // The server keeps one default per direction, for every role.
    id.clear();
    auto core = Core();
    if (!core)
        return ZEV_AUDCLNT_E_SERVICE_NOT_RUNNING;
    CZEV_PulseCore::Locked lock(*core);
    ServerDefaults defaults;
    if (!QueryDefaults(*core, defaults))
        return ZEV_E_FAIL;
    const std::string& name = flow == ZEV_AudioFlow::Capture ? defaults.source : defaults.sink;
    if (name.empty())
        return ZEV_E_NOTFOUND;
    // A second question, since the server's defaults are only names: the device may be gone, or
    // the default source may be a sink's monitor. Both count as no default.
    const DeviceInfo device = QueryDevice(*core, flow, name);
    if (!device.found || device.monitor)
        return ZEV_E_NOTFOUND;
    id = ZEV_Utf8ToWide(name);
    return ZEV_S_OK;
}

HRESULT CZEV_PulseAudioSystem::GetFriendlyName(const std::wstring& id, std::wstring& name)
{
    const std::string key = ZEV_WideToUtf8(id);
    if (key.empty())
        return ZEV_E_INVALIDARG;
    auto core = Core();
    if (!core)
        return ZEV_AUDCLNT_E_SERVICE_NOT_RUNNING;
    CZEV_PulseCore::Locked lock(*core);
    // The id does not tell the direction, so sources are asked first and then sinks. The name of a
    // speaker therefore costs two round trips.
    for (ZEV_AudioFlow flow : {ZEV_AudioFlow::Capture, ZEV_AudioFlow::Render}) {
        const DeviceInfo device = QueryDevice(*core, flow, key);
        if (device.found) {
            name = ZEV_Utf8ToWide(device.description);
            return ZEV_S_OK;
        }
    }
    return ZEV_E_NOTFOUND;
}

HRESULT CZEV_PulseAudioSystem::GetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float& volume)
{
    const std::string key = ZEV_WideToUtf8(id);
    // An empty id does not open a connection; it ends in the same failure code as a server that
    // cannot be reached.
    auto core = key.empty() ? nullptr : Core();
    if (!core)
        return ZEV_E_FAIL;
    CZEV_PulseCore::Locked lock(*core);
    const DeviceInfo device = QueryDevice(*core, flow, key);
    if (!device.found)
        return ZEV_E_NOTFOUND;
    volume = FromVolume(device.volume);
    return ZEV_S_OK;
}

HRESULT CZEV_PulseAudioSystem::SetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float volume)
{
    // The endpoint's scalar runs from 0.0 to 1.0; anything else changes nothing.
    if (!(volume >= 0.0f && volume <= 1.0f))
        return ZEV_E_INVALIDARG;
    const std::string key = ZEV_WideToUtf8(id);
    auto core = key.empty() ? nullptr : Core();
    if (!core)
        return ZEV_E_FAIL;
    CZEV_PulseCore::Locked lock(*core);
    const DeviceInfo device = QueryDevice(*core, flow, key);
    if (!device.found)
        return ZEV_E_NOTFOUND;
    pa_cvolume levels;
    // The level needs the device's channel count. It comes from the volume the server reported, or
    // from the sample format if that has none. All channels get the same level: a stereo pair at
    // 65536 and 32768 set to 0.5 ends with 32768 on both.
    pa_cvolume_set(&levels, device.volume.channels ? device.volume.channels : device.spec.channels, ToVolume(volume));
    Outcome outcome{core.get()};
    pa_operation* operation =
        flow == ZEV_AudioFlow::Capture
            ? pa_context_set_source_volume_by_name(core->Context(), key.c_str(), &levels, &TakeOutcome, &outcome)
            : pa_context_set_sink_volume_by_name(core->Context(), key.c_str(), &levels, &TakeOutcome, &outcome);
    return core->WaitOperation(operation) && outcome.success ? ZEV_S_OK : ZEV_E_FAIL;
}

HRESULT CZEV_PulseAudioSystem::RegisterEndpointNotificationCallback(IZEV_MMNotificationClient* client)
{
    std::shared_ptr<CZEV_PulseCore> core;
    {
        // The listener is remembered for connections made later. The present one gets it after
        // this lock is released, because SetNotify may have to wait for a callback that is still
        // running, and other callers of Core() should not wait with it.
        std::lock_guard guard(m_lock);
        m_notify = client;
        core = m_core;
    }
    // Registering does not connect by itself. Without a connection no event arrives until some
    // other call has made one.
    if (core)
        core->SetNotify(client);
    return ZEV_S_OK;
}

HRESULT CZEV_PulseAudioSystem::UnregisterEndpointNotificationCallback(IZEV_MMNotificationClient* client)
{
    std::shared_ptr<CZEV_PulseCore> core;
    {
        std::lock_guard guard(m_lock);
        // Only the registered listener can remove itself; a call with another pointer leaves the
        // registration in place.
        if (m_notify != client)
            return ZEV_S_OK;
        m_notify = nullptr;
        core = m_core;
    }
    if (core)
        core->SetNotify(nullptr);
    return ZEV_S_OK;
}

namespace {

// This lock and the map below are created on first use, so a registration made while another
// source file's globals are being initialised finds them ready.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, ZEV_AudioSystemFactory>& Registry()
{
    static std::map<std::string, ZEV_AudioSystemFactory> factories;
    return factories;
}

} // namespace

bool ZEV_RegisterAudioSystem(const std::string& name, ZEV_AudioSystemFactory factory)
{
    std::lock_guard guard(RegistryLock());
    // A later registration under the same name replaces the earlier one. It has an effect only if
    // it comes before the first call of ZEV_ProcessAudioSystem.
    Registry()[name] = factory;
    return true;
}

std::shared_ptr<IZEV_AudioSystem> ZEV_ProcessAudioSystem()
{
    // The choice is made once, on the first call, and holds for the life of the process; later
    // changes of the environment variable or the registry go unnoticed. The factory runs with the
    // registry's lock held, so it must not register a system itself.
    static const std::shared_ptr<IZEV_AudioSystem> system = [] {
        const char* chosen = std::getenv("TALVORO_DEVICES");
        std::lock_guard guard(RegistryLock());
        if (chosen) {
            const auto found = Registry().find(chosen);
            if (found != Registry().end() && found->second)
                return found->second();
        }
        // Taken when the variable is unset, names nothing registered or names a null factory.
        // Creating the system does not connect yet; that is left to the first call that needs the
        // server.
        return std::shared_ptr<IZEV_AudioSystem>(std::make_shared<CZEV_PulseAudioSystem>());
    }();
    return system;
}

