/*
 * Simulates microphones and speakers behind the audio interfaces, with a thread per started client
 * that acts as the device clock. The system object looks names up in the device script and
 * Activate makes a client for one direction. For capture, the thread queues tone packets that the
 * caller takes with GetBuffer; for render, the caller fills a buffer, ReleaseRenderBuffer queues
 * its samples and the thread plays them into an optional WAV file. Initialize must come before
 * Start, because it opens that file. The client's lock guards the queues between caller and
 * thread.
 */
#include "media/ScriptedAudioSystem.h"

#include "media/DeviceScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSpeakerRate = 48000;
// 80 ms of buffer, so that a render thread held up on a busy machine does not leave the speaker
// short, filled at most 20 ms at a time, so that the mix is not asked for more than the receivers
// usually hold.
constexpr uint32_t kSpeakerBufferFrames = 8 * kSpeakerRate / 100;
constexpr uint32_t kSpeakerRequestFrames = 2 * kSpeakerRate / 100;
constexpr double kToneAmplitude = 8000.0;
// At 10 ms a packet, half a second of sound for a reader that falls behind.
constexpr size_t kMaxPackets = 50;
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);

void PutLE(std::FILE* file, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(static_cast<int>((value >> (8 * i)) & 0xff), file);
}

// Written twice: with a length of 0 when the file is opened, to reserve the header's 44 bytes, and
// with the real length when the client is destroyed. It ends at the end of the file so that
// samples are appended after it.
void WriteWavHeader(std::FILE* file, uint32_t rate, uint32_t dataBytes)
{
    std::fseek(file, 0, SEEK_SET);
    std::fputs("RIFF", file);
    // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
    // data: 960 bytes of samples give 996.
    PutLE(file, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", file);
    PutLE(file, 16, 4);
    PutLE(file, 1, 2); // PCM
    PutLE(file, 1, 2); // mono
    PutLE(file, rate, 4);
    // Bytes per second, then bytes per frame: a mono 16-bit frame is 2 bytes, so 48000 Hz gives
    // 96000.
    PutLE(file, rate * 2, 4);
    PutLE(file, 2, 2);
    PutLE(file, 16, 2);
    std::fputs("data", file);
    PutLE(file, dataBytes, 4);
    std::fseek(file, 0, SEEK_END);
}

// Private to the user whatever the umask.
std::FILE* OpenPrivate(const std::string& path)
{
    // The mode given here applies to a newly created file and is cut by the umask; the fchmod that
    // follows also covers a file that already existed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, 0600);
    // On success the stream owns the descriptor and fclose closes it; on failure it still belongs
    // to this function.
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

class ScriptedClient : public IZEV_AudioClient
{
public:
    explicit ScriptedClient(ZEV_AudioFlow flow) : m_flow(flow)
    {
        uint32_t frequency = 0;
        uint32_t rate = 0;
        zev::devices::Tone(frequency, rate);
        m_frequency = frequency;
        // A microphone runs at the script's tone rate, a speaker at the fixed 48 kHz.
        m_rate = flow == ZEV_AudioFlow::Capture ? rate : kSpeakerRate;
    }

    ~ScriptedClient() override
    {
        // The thread must have ended before the header is rewritten, since it writes samples to
        // the same file.
        Stop();
        if (m_wav) {
            WriteWavHeader(m_wav, m_rate, static_cast<uint32_t>(m_wavBytes));
            std::fclose(m_wav);
        }
    }

    HRESULT GetMixFormat(ZEV_WaveFormat& format) override
    {
        format = ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, m_rate, 16);
        return ZEV_S_OK;
    }
    HRESULT IsFormatSupported(const ZEV_WaveFormat&, ZEV_WaveFormat&) override { return ZEV_S_OK; }
    HRESULT GetSharedModeEnginePeriod(const ZEV_WaveFormat&) override { return ZEV_S_OK; }

    // The requested mode, duration and format are ignored; the client keeps the format that
    // GetMixFormat reports. An empty WAV path means that the speaker plays without recording, but
    // a path that cannot be opened fails the call.
    HRESULT Initialize(uint32_t, int64_t, const ZEV_WaveFormat&) override
    {
        if (zev::devices::FailRequested(m_flow == ZEV_AudioFlow::Capture ? "microphone" : "speaker"))
            return ZEV_E_FAIL;
        if (m_flow == ZEV_AudioFlow::Render) {
            const std::string path = zev::devices::SpeakerWavPath();
            if (!path.empty()) {
                m_wav = OpenPrivate(path);
                if (!m_wav)
                    return ZEV_E_FAIL;
                WriteWavHeader(m_wav, m_rate, 0);
            }
        }
        return ZEV_S_OK;
    }

    HRESULT GetSessionControl() override { return ZEV_S_OK; }
    HRESULT RegisterSessionNotification(IZEV_AudioSessionEvents*) override { return ZEV_S_OK; }
    HRESULT UnregisterSessionNotification(IZEV_AudioSessionEvents*) override { return ZEV_S_OK; }

    HRESULT GetBufferSize(uint32_t& frames) override
    {
        // A microphone's buffer is one packet, 160 frames at 16 kHz; a speaker's is 3840 frames.
        frames = m_flow == ZEV_AudioFlow::Capture ? m_rate / 100 : kSpeakerBufferFrames;
        return ZEV_S_OK;
    }

    HRESULT SetEventHandle(std::shared_ptr<CZEV_Event> event) override
    {
        std::lock_guard guard(m_lock);
        m_wake = std::move(event);
        return ZEV_S_OK;
    }

    HRESULT GetService(ZEV_AudioFlow flow) override { return flow == m_flow ? ZEV_S_OK : kNoInterface; }

    HRESULT Start() override
    {
        std::lock_guard guard(m_lock);
        // A second Start on a running client succeeds and keeps the same thread.
        if (m_thread.joinable())
            return ZEV_S_OK;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        return ZEV_S_OK;
    }

    HRESULT Stop() override
    {
        std::thread thread;
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
            m_changed.notify_all();
            // The thread is moved out under the lock and joined outside it. Run needs the lock to
            // wake and see m_stop, so joining while holding it would deadlock. A repeated Stop
            // finds nothing to join.
            thread = std::move(m_thread);
        }
        if (thread.joinable())
            thread.join();
        return ZEV_S_OK;
    }

    // Empties both queues but leaves the tone's phase alone, so capture goes on from the same
    // point of the wave.
    HRESULT Reset() override
    {
        std::lock_guard guard(m_lock);
        m_packets.clear();
        m_queued.clear();
        return ZEV_S_OK;
    }

    HRESULT GetNextPacketSize(uint32_t& frames) override
    {
        std::lock_guard guard(m_lock);
        frames = m_packets.empty() ? 0 : static_cast<uint32_t>(m_packets.front().size());
        return ZEV_S_OK;
    }

    HRESULT GetBuffer(uint8_t*& data, uint32_t& frames, uint32_t& flags) override
    {
        std::lock_guard guard(m_lock);
        if (m_packets.empty())
            return ZEV_AUDCLNT_S_BUFFER_EMPTY;
        // Moving the packet into m_out keeps the returned pointer valid after the lock is
        // released, until the next successful GetBuffer. The packet has already left the queue, so
        // ReleaseBuffer has nothing to do.
        m_out = std::move(m_packets.front());
        m_packets.pop_front();
        data = reinterpret_cast<uint8_t*>(m_out.data());
        frames = static_cast<uint32_t>(m_out.size());
        flags = 0;
        return ZEV_S_OK;
    }

    HRESULT ReleaseBuffer(uint32_t) override { return ZEV_S_OK; }

    HRESULT GetCurrentPadding(uint32_t& frames) override
    {
        std::lock_guard guard(m_lock);
        // Reports at least 2880 frames as filled, which limits the room a caller works out to 960.
        // An empty queue gives 2880 and room for 960; 3500 queued samples give room for 340. The
        // cap at 3840 keeps that subtraction from going below zero.
        const auto queued = static_cast<uint32_t>(std::min<size_t>(m_queued.size(), kSpeakerBufferFrames));
        frames = std::max(queued, kSpeakerBufferFrames - kSpeakerRequestFrames);
        return ZEV_S_OK;
    }

    HRESULT GetRenderBuffer(uint32_t frames, uint8_t*& data) override
    {
        // Hands out the same buffer each time, still holding its earlier samples. No lock is
        // needed, because the playing thread reads the queue and not this buffer.
        if (frames > kSpeakerBufferFrames)
            return ZEV_AUDCLNT_E_BUFFER_TOO_LARGE;
        data = reinterpret_cast<uint8_t*>(m_renderBuffer.data());
        return ZEV_S_OK;
    }

    HRESULT ReleaseRenderBuffer(uint32_t frames, uint32_t flags) override
    {
        std::lock_guard guard(m_lock);
        // With the silent flag the buffer's content is ignored and zeros are queued, so the time
        // still passes in the output.
        for (uint32_t i = 0; i < frames && i < m_renderBuffer.size(); ++i)
            m_queued.push_back((flags & ZEV_AUDCLNT_BUFFERFLAGS_SILENT) ? int16_t{0} : m_renderBuffer[i]);
        return ZEV_S_OK;
    }

    HRESULT GetSessionVolume(float& volume) override
    {
        volume = m_volume;
        return ZEV_S_OK;
    }

    HRESULT SetSessionVolume(float volume) override
    {
        // Written as a negated range test so that NaN is refused too.
        if (!(volume >= 0.0f && volume <= 1.0f))
            return ZEV_E_INVALIDARG;
        m_volume = volume;
        return ZEV_S_OK;
    }

private:
    // Every 10 ms: a microphone packet more, or 10 ms of the speaker's queue played.
    void Run()
    {
        // Samples in 10 ms: 480 at 48 kHz.
        const uint32_t period = m_rate / 100;
        std::vector<int16_t> played(period);
        auto next = std::chrono::steady_clock::now();
        // The lock is held for the whole round and released only while waiting, so callers see the
        // queues between rounds.
        std::unique_lock guard(m_lock);
        while (!m_stop) {
            if (m_flow == ZEV_AudioFlow::Capture) {
                std::vector<int16_t> packet(period);
                // The phase runs on across packets, which keeps the tone free of jumps at their
                // edges. A 1000 Hz tone at 48 kHz reaches its peak at sample 12, a quarter of a
                // cycle: 8000 at full volume, 4000 at 0.5. The session volume scales the
                // microphone here and is not applied to the speaker.
                for (uint32_t i = 0; i < period; ++i, ++m_phase)
                    packet[i] = static_cast<int16_t>(std::lround(
                        m_volume * kToneAmplitude *
                        std::sin(2.0 * std::numbers::pi * m_frequency * static_cast<double>(m_phase) / m_rate)));
                // When the queue is full the new packet is dropped and the older ones stay. The
                // phase has still advanced, so the tone keeps pace with time.
                if (m_packets.size() < kMaxPackets)
                    m_packets.push_back(std::move(packet));
            } else {
                // What was not written in time plays as silence.
                for (uint32_t i = 0; i < period; ++i) {
                    played[i] = m_queued.empty() ? int16_t{0} : m_queued.front();
                    if (!m_queued.empty())
                        m_queued.pop_front();
                }
                if (m_wav) {
                    for (const int16_t sample : played)
                        PutLE(m_wav, static_cast<uint16_t>(sample), 2);
                    // Silence is written and counted as well, so the file grows by 960 bytes per
                    // round and its length follows the playing time.
                    m_wavBytes += played.size() * 2;
                }
            }
            // Signalled after the queues have changed, so that a woken caller finds the new packet
            // or the freed room.
            if (m_wake)
                m_wake->Set();
            // Each deadline is counted from the previous one, so delays do not add up and late
            // rounds are caught up without waiting. Stop's notification ends the wait early.
            next += std::chrono::milliseconds(10);
            m_changed.wait_until(guard, next, [this] { return m_stop; });
        }
    }

    ZEV_AudioFlow m_flow;
    uint32_t m_frequency = 440;
    uint32_t m_rate = 48000;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_stop = false;
    std::shared_ptr<CZEV_Event> m_wake;
    std::deque<std::vector<int16_t>> m_packets;
    std::vector<int16_t> m_out;
    uint64_t m_phase = 0;
    std::deque<int16_t> m_queued;
    std::vector<int16_t> m_renderBuffer = std::vector<int16_t>(kSpeakerBufferFrames);
    std::atomic<float> m_volume{1.0f};
    std::FILE* m_wav = nullptr;
    uint64_t m_wavBytes = 0;
};

// Endpoint ids double as friendly names, and lookups read the script's lists through Names. The
// lock covers the endpoint volumes, which are kept apart from a client's session volume.
class ScriptedAudioSystem : public IZEV_AudioSystem
{
public:
    HRESULT Connect() override { return ZEV_S_OK; }

    HRESULT GetDevice(ZEV_AudioFlow flow, const std::wstring& id) override
    {
        const auto names = Names(flow);
        return std::find(names.begin(), names.end(), id) != names.end() ? ZEV_S_OK : ZEV_E_NOTFOUND;
    }

    HRESULT Activate(ZEV_AudioFlow flow, const std::wstring& id, std::shared_ptr<IZEV_AudioClient>& client) override
    {
        if (Failed(GetDevice(flow, id)))
            return ZEV_E_NOTFOUND;
        // The client is told its direction but not the id, so all microphones give the same tone
        // and all speakers use the same WAV path.
        client = std::make_shared<ScriptedClient>(flow);
        return ZEV_S_OK;
    }

    HRESULT EnumerateEndpoints(ZEV_AudioFlow flow, std::vector<std::wstring>& ids) override
    {
        ids = Names(flow);
        return ZEV_S_OK;
    }

    HRESULT GetDefaultEndpoint(ZEV_AudioFlow flow, int, std::wstring& id) override
    {
        const auto names = Names(flow);
        // The role argument is ignored; an empty list has no default.
        if (names.empty())
            return ZEV_E_NOTFOUND;
        id = names.front();
        return ZEV_S_OK;
    }

    HRESULT GetFriendlyName(const std::wstring& id, std::wstring& name) override
    {
        // Microphones are searched before speakers, but a name in both lists gives the same answer
        // either way.
        for (ZEV_AudioFlow flow : {ZEV_AudioFlow::Capture, ZEV_AudioFlow::Render}) {
            if (!Failed(GetDevice(flow, id))) {
                name = id;
                return ZEV_S_OK;
            }
        }
        return ZEV_E_NOTFOUND;
    }

    HRESULT GetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float& volume) override
    {
        std::lock_guard guard(m_lock);
        // Keyed by direction and id, so a microphone and a speaker of the same name have separate
        // volumes. An id that was not set, even an unknown one, reads as 1.0.
        const auto found = m_volumes.find({static_cast<int>(flow), id});
        volume = found == m_volumes.end() ? 1.0f : found->second;
        return ZEV_S_OK;
    }

    HRESULT SetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float volume) override
    {
        if (!(volume >= 0.0f && volume <= 1.0f))
            return ZEV_E_INVALIDARG;
        std::lock_guard guard(m_lock);
        m_volumes[{static_cast<int>(flow), id}] = volume;
        return ZEV_S_OK;
    }

    // The scripted endpoints never change under a running stream.
    HRESULT RegisterEndpointNotificationCallback(IZEV_MMNotificationClient*) override { return ZEV_S_OK; }
    HRESULT UnregisterEndpointNotificationCallback(IZEV_MMNotificationClient*) override { return ZEV_S_OK; }

private:
    static bool Failed(HRESULT result) { return result < 0; }

    static std::vector<std::wstring> Names(ZEV_AudioFlow flow)
    {
        std::vector<std::wstring> names;
        for (const std::string& name :
             zev::devices::Names(flow == ZEV_AudioFlow::Capture ? "MICROPHONES" : "SPEAKERS"))
            names.push_back(ZEV_Utf8ToWide(name));
        return names;
    }

    std::mutex m_lock;
    std::map<std::pair<int, std::wstring>, float> m_volumes;
};

} // namespace

std::shared_ptr<IZEV_AudioSystem> ZEV_MakeScriptedAudioSystem()
{
    return std::make_shared<ScriptedAudioSystem>();
}
