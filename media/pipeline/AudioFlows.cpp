// The audio sender and the audio receivers of the meeting connection.
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/MediaHelpers.h"
#include "net/NetworkSocket.h"
#include "net/Rtp.h"
#include "pipeline/CZEV_TLConnection.h"
#include "pipeline/DenoiserState.h"
#include "pipeline/FlowSupport.h"
#include "pipeline/ThreadPriority.h"

#include <rnnoise.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace zev::cfg;

namespace {

// One set for the whole process, not one per connection. SendAudio fills it on demand and notes
// the creating connection in `owner`, which decides who may destroy it.
ZEV_DenoiserStates g_denoisers;

// SendAudio runs rnnoise only at 48000, so of these indexes only 5 and 6 get it; the speexdsp
// frame size is derived from the same rate.
uint32_t DenoiseRateForIndex(int32_t codecIndex)
{
    if (codecIndex >= 0 && codecIndex <= 2)
        return 8000;
    if (codecIndex >= 3 && codecIndex <= 4)
        return 32000;
    if (codecIndex >= 5 && codecIndex <= 6)
        return 48000;
    return 0;
}

// `count` is in 16-bit samples, hence the factor 2, applied after widening so that it can't
// overflow 32 bits. The result is null when the allocation fails, and callers have to test for
// that.
ZEV_AlignedBytes ZeroedSamples(uint32_t count)
{
    ZEV_AlignedBytes block = ZEV_AllocAligned(static_cast<size_t>(count) * 2, 16);
    if (block)
        std::memset(block.get(), 0, static_cast<size_t>(count) * 2);
    return block;
}

} // namespace

// Undoes the scaling to -1..1 that SendAudio applies before rnnoise. 0.5 gives 16384, -1.0 gives
// -32768, and 1.0 gives 32768, which is clamped to 32767.
int16_t ZEV_DenoisedToPcm(float value)
{
    // A result of 1.0 or more would wrap to -32768 when converted: it is clamped first.
    const double scaled = std::floor(static_cast<double>(value) * 32768.0);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// Hands out the shared set itself, not a copy, so a change made through the reference is what
// SendAudio sees in its next period.
ZEV_DenoiserStates& ZEV_GetDenoiserStates()
{
    return g_denoisers;
}

void ZEV_DestroyDenoiserStates(const void* owner)
{
    // A set created by another connection is left alone. A set without an owner passes this test,
    // and the null checks below then skip what was not created.
    if (g_denoisers.owner && g_denoisers.owner != owner)
        return;
    if (g_denoisers.rnnoise)
        rnnoise_destroy(g_denoisers.rnnoise);
    if (g_denoisers.speexdsp)
        speex_preprocess_state_destroy(g_denoisers.speexdsp);
    // Clears the pointers along with sizes and owner, so a second call destroys nothing twice and
    // SendAudio can create the states afresh. The assignment also frees the rnnoise frame buffer.
    g_denoisers = ZEV_DenoiserStates{};
}

// ---- sender thread ----

CZEV_TLAudioSenderThread::CZEV_TLAudioSenderThread(CZEV_TLConnection* connection, uint32_t periodMs)
    : CZEV_MediaThread(periodMs), m_connection(connection)
{
}

CZEV_TLAudioSenderThread::~CZEV_TLAudioSenderThread()
{
    // Has to come before the release below: a Step still under way uses the encoders, buffers and
    // network sender through m_connection. The connection must therefore outlive this object.
    Stop();
    m_connection->FreeAudioSenderObjects();
    m_connection->m_message.PostLog("[093] Talvoro audio sender stopped.", 2);
}

int CZEV_TLAudioSenderThread::Step()
{
    // Done in the first Step because the constructor runs on the thread that called
    // StartAudioSender, not on this one.
    if (!m_priorityRaised) {
        ZEV_RaiseOwnThreadPriority(ZEV_ThreadPriority::HighestNormal);
        m_priorityRaised = true;
    }
    // Waits for input for up to one period and catches its own exceptions, so Step has nothing to
    // handle.
    m_connection->SendAudio();
    return 0;
}

// ---- sender ----

void CZEV_TLConnection::FreeAudioSenderObjects()
{
    // These are the same six members that CreateAudioSender requires to be empty. One left out
    // here would make every later creation return false.
    m_audioNetworkSender.reset();
    m_audioEncoder1.reset();
    m_audioEncoder2.reset();
    m_audioSamples1.reset();
    m_audioSamples2.reset();
    m_audioEncoded.reset();
}

// Starting again while the sender runs leaves the running thread in place. Dropping a thread
// object that does not run also runs its destructor, which frees the sender objects, so that
// CreateAudioSender finds its members empty. The new object is stored even when creation or start
// failed, and the next call replaces it.
void CZEV_TLConnection::StartAudioSender()
{
    CZEV_AutoLock lock(m_audioSenderLock);
    const auto index = static_cast<uint32_t>(m_configuration.GetInt(audio_codec_idx));
    const auto bitRate = static_cast<uint32_t>(m_configuration.GetInt(audio_bitrate));
    // A first value taken from the configured codec; CreateAudioSender stores the period again
    // from the encoder it really built.
    const uint64_t period = ZEV_GetAudioCodecTiming(index).periodMs;
    m_audioPeriod.store(period);

    // A thread object that does not run was left by a failed creation: it is replaced, so that a
    // later start can succeed.
    if (m_audioSenderThread && !m_audioSenderThread->IsRunning())
        m_audioSenderThread.reset();
    if (m_audioSenderThread)
        return;
    (void)bitRate;
    auto thread = std::make_unique<CZEV_TLAudioSenderThread>(this, static_cast<uint32_t>(period));
    if (period == 0)
        m_message.PostError("[092] Running Talvoro audio sender, period = 0.");
    // The objects must exist before the thread runs, since SendAudio uses the encoder and the
    // network sender without a null check. When creation fails, Start is not called.
    if (CreateAudioSender() && thread->Start())
        m_message.PostLog("[092] Running Talvoro audio sender.", 2);
    m_audioSenderThread = std::move(thread);
}

bool CZEV_TLConnection::CreateAudioSender()
{
    // Refuses to replace anything: a member still set may be in use by a running sender thread.
    if (m_audioEncoder1 || m_audioEncoder2 || m_audioSamples1 || m_audioSamples2 || m_audioNetworkSender ||
        m_audioEncoded)
        return false;
    const auto index = static_cast<uint32_t>(m_configuration.GetInt(audio_codec_idx));
    const auto bitRate = static_cast<uint32_t>(m_configuration.GetInt(audio_bitrate));
    m_audioEncoder1 = std::make_unique<CZEV_AudioEncoder>(index, bitRate);
    // An unusable codec shows in the index the encoder ends up with, not in a null pointer, so it
    // is checked after construction.
    if (m_audioEncoder1->m_codecIndex >= AUDIO_CODEC_NULL) {
        m_message.PostError("[041] Audio encoder creation error.");
        m_audioEncoder1.reset();
        return false;
    }
    const int32_t channels = m_configuration.GetInt(conference_audio_channels);
    // More than two channels are refused, and the encoder is dropped so that the check at the top
    // passes on the next try. Values of 1 and below all end up as mono.
    if (channels > 2) {
        m_audioEncoder1.reset();
        return false;
    }
    m_audioChannelCount = 1;
    if (channels == 2) {
        m_audioChannelCount = 2;
        // Stereo is sent as two separate encodings: SendAudio feeds the left side to the first
        // encoder and the right side to this one.
        m_audioEncoder2 = std::make_unique<CZEV_AudioEncoder>(index, bitRate);
    }
    StoreAudioSoundLevel(1);
    const ZEV_AudioCodecInfo info = ZEV_GetAudioCodecInfo(*m_audioEncoder1);
    m_audioSampleRate = m_audioEncoder1->m_sampleRate;
    m_audioPeriod.store(info.periodMs);
    // Counts the samples of both channels together: 960 per channel make 1920 for stereo. The
    // encoded size is doubled in the same way, because SendAudio puts the second encoding behind
    // the first in one buffer.
    m_audioPeriodSamples = info.samplesPerPeriod * m_audioChannelCount;
    m_audioEncodedSize = info.largestEncodedPeriod * m_audioChannelCount;

    m_audioNetworkSender = std::make_unique<CZEV_AudioSender>();
    m_audioNetworkSender->localAddress = m_configuration.GetText(s_local_address);
    m_audioNetworkSender->localPort = static_cast<uint32_t>(m_configuration.GetInt(s_local_port));
    m_audioNetworkSender->SetSocketStackFactory(m_tunnel);
    if (m_configuration.GetFlag(enable_tunnel) && !m_tunnel)
        m_message.PostError("Audio Receivers : Tunnel enabled but not initialized.");

    const std::string& address = m_audioNetworkSender->localAddress;
    // An empty address and the wildcard both become null, so Create sees one form for "no
    // particular address". Otherwise the pointer leads into the sender's own localAddress, which
    // must not change during the call.
    const char* local = address.empty() || address == "0.0.0.0" ? nullptr : address.c_str();
    const int created = m_audioNetworkSender->Create(m_audioNetworkSender->localPort, local, true);
    if (created != 0) {
        m_message.PostErrorString(std::string("[042] Audio sender creation error : ") +
                                  RTPGetErrorString(created));
        // The sample buffers are not allocated yet, so with these three gone all members are empty
        // again and a later call can retry.
        m_audioEncoder1.reset();
        m_audioEncoder2.reset();
        m_audioNetworkSender.reset();
        return false;
    }
    m_audioNetworkSender->SetFEC(static_cast<uint32_t>(m_configuration.GetInt(enable_fec)));
    const std::string destination = HostChosenAddress(s_dest_address, "s_dest_address", s_dest_address);
    // Without a destination the sender is still created, only with nobody to send to. Audio uses
    // the port two above the configured one: 5000 becomes 5002. CreateAudioReceiver adds the same
    // 2 to its local port, so both sides have to change together.
    if (!destination.empty())
        m_audioNetworkSender->Connection().AddDestination(
            destination.c_str(), static_cast<uint16_t>(m_configuration.GetInt(s_dest_port) + 2));

    // Takes a whole period as it comes in, with both channels interleaved for stereo; SendAudio
    // splits it afterwards. If this allocation fails, SendAudio notices the null buffer and stays
    // silent.
    m_audioSamples1 = ZeroedSamples(m_audioPeriodSamples);
    if (m_audioChannelCount == 2)
        m_audioSamples2 = ZeroedSamples(m_audioPeriodSamples);
    m_audioEncoded = ZEV_AllocAligned(m_audioEncodedSize, 16);
    if (m_audioEncoded)
        std::memset(m_audioEncoded.get(), 0, m_audioEncodedSize);
    // Drops a signal from before the start, so that the first SendAudio waits for new input.
    m_audioInputEvent.Reset();
    return true;
}

void CZEV_TLConnection::StopAudioSender()
{
    CZEV_AutoLock lock(m_audioSenderLock);
    if (m_audioSenderThread) {
        // A failed stop is only reported. The reset that follows runs the destructor, which calls
        // Stop once more and then frees the sender objects.
        if (!m_audioSenderThread->Stop())
            m_message.PostError("[053] Talvoro audio sender thread was not correctly killed.");
        m_audioSenderThread.reset();
    }
    m_audioInputEvent.Reset();
}

void CZEV_TLConnection::ReportVoiceActivity(int32_t percent)
{
    const ZEV_AudioVadHolder* holder = m_audioVadHolder.load();
    // The callback is loaded once into a local, so the test and the call use the same value even
    // when another thread clears it in between.
    if (auto callback = holder ? holder->callback.load() : nullptr)
        callback(percent);
    // The counters and the clock start over even without a callback, so each report covers only
    // the frames since the one before.
    m_vadFrames = 0;
    m_vadVoiceFrames = 0;
    m_vadLastReport = zev::MonotonicMs();
}

// Does one period of work on the sender thread: wait for input, fetch it, measure the level, then
// encode and send. Mono also passes through the denoisers and voice detection; stereo is split and
// encoded side by side. An exception is turned into a message, so it costs this period and does
// not end the thread.
void CZEV_TLConnection::SendAudio()
{
    std::string failure;
    try {
        const uint64_t period = m_audioPeriod.load();
        const ZEV_AudioVadHolder* holder = m_audioVadHolder.load();
        const bool vad = holder && holder->callback.load();
        // No input came for a whole period: the sound level falls to 0, and a voice listener is
        // told 0 percent about once a second instead of keeping an old value.
        if (!m_audioInputEvent.Wait(period)) {
            if (vad && zev::MonotonicMs() - m_vadLastReport > 1000)
                ReportVoiceActivity(0);
            StoreAudioSoundLevel(0);
            return;
        }
        const auto channels = static_cast<uint32_t>(m_configuration.GetInt(conference_audio_channels));
        // The null test comes first, so GetInputAudio is not given a buffer whose allocation
        // failed.
        if (!Samples1() || !GetInputAudio(Samples1(), m_audioPeriodSamples, channels, m_audioSampleRate)) {
            StoreAudioSoundLevel(0);
            return;
        }
        const uint8_t payloadType = ZEV_GetAudioCodecTiming(m_audioEncoder1->m_codecIndex).payloadType;
        int16_t* samples = Samples1();
        if (m_audioChannelCount == 1) {
            // Taken before the denoisers run, so the comparison with the period further down
            // covers denoising as well as encoding.
            const int64_t t0 = zev::MonotonicMs();
            // Measured before denoising, so it shows the level of the input as it came.
            StoreAudioSoundLevel(ZEV_GetAudioLevel(samples, static_cast<int>(m_audioPeriodSamples)));
            ZEV_DenoiserStates& states = g_denoisers;
            const int32_t codecIndex = static_cast<int32_t>(m_audioEncoder1->m_codecIndex);

            // Created in the first period that finds the setting on. The loop below looks at the
            // state and not at the setting, so rnnoise stays in use until
            // ZEV_DestroyDenoiserStates.
            if (m_configuration.GetInt(s_audio_rnn_denoise) != 0 && !states.rnnoise) {
                m_message.PostLog("Audio Sender : using rnnoise.", 1);
                states.owner = this;
                states.rnnoise = rnnoise_create(nullptr);
                states.rnnoiseFrameSize = static_cast<uint32_t>(rnnoise_get_frame_size());
                states.rnnoiseFrame = std::make_unique<float[]>(states.rnnoiseFrameSize);
                states.denoiseSampleRate = DenoiseRateForIndex(codecIndex);
            }
            // rnnoise works on 48 kHz audio; at other rates the samples pass unchanged.
            if (states.rnnoise && states.denoiseSampleRate == 48000) {
                const uint32_t frame = states.rnnoiseFrameSize;
                float* buffer = states.rnnoiseFrame.get();
                // Only whole frames are processed. With frames of 480 and a period of 960 the
                // starts are 0 and 480; a shorter rest at the end would stay as it is.
                for (uint32_t start = 0; start + frame <= m_audioPeriodSamples; start += frame) {
                    for (uint32_t i = 0; i < frame; ++i)
                        buffer[i] =
                            std::clamp(static_cast<float>(samples[start + i]) / 32768.0f, -1.0f, 1.0f);
                    rnnoise_process_frame(states.rnnoise, buffer, buffer);
                    for (uint32_t i = 0; i < frame; ++i)
                        samples[start + i] = ZEV_DenoisedToPcm(buffer[i]);
                }
            }

            const int32_t spxDenoise = m_configuration.GetInt(s_audio_spx_denoise);
            // One state serves both noise suppression and voice detection, so either wish creates
            // it.
            if (!states.speexdsp && (vad || spxDenoise != 0)) {
                m_message.PostLog("Audio Sender : using speexdsp.", 1);
                states.owner = this;
                const uint32_t rate = DenoiseRateForIndex(codecIndex);
                // A hundredth of a second: 80 samples at 8000, 480 at 48000.
                states.speexdspFrameSize = rate / 100;
                states.speexdsp = speex_preprocess_state_init(static_cast<int>(states.speexdspFrameSize),
                                                              static_cast<int>(rate));
                if (states.speexdsp) {
                    int on = 1;
                    int off = 0;
                    int vadOn = vad ? 1 : 0;
                    // When only voice detection is wanted, this is 0.
                    int suppress = spxDenoise;
                    float zero = 0.0f;
                    speex_preprocess_ctl(states.speexdsp, SPEEX_PREPROCESS_SET_DENOISE, &on);
                    speex_preprocess_ctl(states.speexdsp, SPEEX_PREPROCESS_SET_VAD, &vadOn);
                    speex_preprocess_ctl(states.speexdsp, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
                    speex_preprocess_ctl(states.speexdsp, SPEEX_PREPROCESS_SET_AGC, &off);
                    speex_preprocess_ctl(states.speexdsp, SPEEX_PREPROCESS_SET_DEREVERB, &off);
                    speex_preprocess_ctl(states.speexdsp, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
                    speex_preprocess_ctl(states.speexdsp, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
                }
            }
            // A frame size of 0 would keep `start` from advancing, and the loop would not end.
            if (states.speexdsp && states.speexdspFrameSize > 0) {
                const uint32_t frame = states.speexdspFrameSize;
                for (uint32_t start = 0; start + frame <= m_audioPeriodSamples; start += frame) {
                    // Works in place: the samples encoded below are the processed ones. The result
                    // is nonzero when the frame holds voice.
                    const int voice = speex_preprocess_run(states.speexdsp, samples + start);
                    ++m_vadFrames;
                    if (voice)
                        ++m_vadVoiceFrames;
                }
            }
            // The share of voiced frames since the last report: 60 of 200 give 30 percent. No
            // frames at all count as 0, which also avoids a division by zero.
            if (vad && zev::MonotonicMs() - m_vadLastReport > 1000)
                ReportVoiceActivity(
                    m_vadFrames == 0 ? 0 : static_cast<int32_t>((m_vadVoiceFrames * 100) / m_vadFrames));

            // With sending switched off, the level, the denoisers and the voice reports go on;
            // only encoding and sending are left out.
            if (m_configuration.GetFlag(s_send_audio)) {
                const uint32_t n = m_audioEncoder1->Encode(samples, m_audioPeriodSamples,
                                                           m_audioEncoded.get(), m_audioEncodedSize);
                const int64_t now = zev::MonotonicMs();
                // Work that takes longer than the audio lasts makes the sender fall behind, so it
                // is logged; the packet is still sent.
                if (static_cast<uint64_t>(now - t0) > period)
                    m_message.PostLog(
                        "audioEncoder->encode > audioSenderPeriod. (80 speex)(80 opus)(76 mp3)(20 opusFEC)",
                        4);
                // A size of 0 or one beyond the buffer means there is nothing usable to send. The
                // timestamp is the clock in milliseconds, cut to 32 bits, and the receiver
                // calculates in milliseconds too.
                if (n <= m_audioEncodedSize && n > 0 &&
                    m_audioNetworkSender->Send(m_audioEncoded.get(), n, static_cast<uint32_t>(now),
                                               payloadType) != 0)
                    m_message.PostLog("Sending audio packet error.", 4);
            }
        } else if (m_audioChannelCount == 2) {
            const uint32_t half = m_audioPeriodSamples / 2;
            int16_t* right = Samples2();
            // Splits the pairs within the same buffer: L0 R0 L1 R1 becomes L0 L1 here and R0 R1 in
            // `right`. It has to run upwards, because index i is then written only after
            // everything up to 2 * i - 1 has been read.
            for (uint32_t i = 0; i < half; ++i) {
                right[i] = samples[2 * i + 1];
                samples[i] = samples[2 * i];
            }
            // Only the left side counts for the stereo level.
            StoreAudioSoundLevel(ZEV_GetAudioLevel(samples, static_cast<int>(half)));
            if (m_configuration.GetFlag(s_send_audio)) {
                const uint32_t first =
                    m_audioEncoder1->Encode(samples, half, m_audioEncoded.get(), m_audioEncodedSize);
                uint32_t second = 0;
                // If the first encoding reports more than the buffer holds, the remaining size
                // would wrap around. The second is then skipped, and the check of `total` drops
                // the packet.
                if (first <= m_audioEncodedSize)
                    second = m_audioEncoder2->Encode(right, half, m_audioEncoded.get() + first,
                                                     m_audioEncodedSize - first);
                const uint32_t total = first + second;
                // Set back by one period, whereas the mono branch stamps the time after encoding.
                const auto timestamp =
                    static_cast<uint32_t>(zev::MonotonicMs() - static_cast<int64_t>(period));
                if (total <= m_audioEncodedSize && total != 0 &&
                    m_audioNetworkSender->Send(m_audioEncoded.get(), total, timestamp, payloadType) != 0)
                    m_message.PostLog("Sending audio packet error.", 4);
            }
        }
    } catch (const base_exception& e) {
        failure = ZEV_ExceptionReport(e);
    } catch (...) {
        failure = kZEV_UnknownExceptionReport;
    }
    if (!failure.empty())
        m_message.PostErrorString(failure);
}

// ---- receiver thread ----

CZEV_TLAudioReceiverThread::CZEV_TLAudioReceiverThread(std::shared_ptr<CZEV_AudioDecoder> decoder,
                                                       uint32_t ringFrames)
    : m_decoder(std::move(decoder))
{
    const uint32_t index = m_decoder ? m_decoder->m_codecIndex : AUDIO_CODEC_NULL;
    codecIndex = static_cast<int>(index);
    m_periodSamples = ZEV_GetAudioCodecTiming(index).samplesPerPeriod;
    // Room for `ringFrames` periods: 20 periods of 960 samples make 19200. Despite the name the
    // samples do not wrap around; the oldest one is at the front, and TakeSamples moves the rest
    // down.
    m_capacity = m_periodSamples * ringFrames;
    m_ring = ZeroedSamples(m_capacity);
    // With no capacity, the room test in OnAudioPacket turns packets away and the null buffer is
    // not written.
    if (!m_ring)
        m_capacity = 0;
    const uint32_t rate = m_decoder ? m_decoder->m_sampleRate : 8000;
    // At least 1, because it is used as a divisor; 48000 gives 48.
    m_samplesPerMs = std::max<uint32_t>(1, rate / 1000);
    m_depth = CZEV_PlayoutDepth(uint64_t{m_samplesPerMs} * kDepthWindowMs);
}

CZEV_TLAudioReceiverThread::~CZEV_TLAudioReceiverThread()
{
    // The thread must end before the ring and the decoder are destroyed, as OnAudioPacket uses
    // both.
    Stop();
}

bool CZEV_TLAudioReceiverThread::Start()
{
    // The base resets the receive events of channels that read from a tunnel stack.
    return CZEV_AudioReceiver::Start();
}

int CZEV_TLAudioReceiverThread::Step()
{
    if (!m_priorityRaised) {
        ZEV_RaiseOwnThreadPriority(ZEV_ThreadPriority::TimeCritical);
        m_priorityRaised = true;
    }
    return CZEV_AudioReceiver::Step();
}

int CZEV_TLAudioReceiverThread::OnAudioPacket(CZEV_Packet& frame)
{
    CZEV_AutoLock lock(m_lock);
    // A packet is dropped unless a full period fits. With a capacity of 19200 and periods of 960,
    // a fill of 18240 still takes one and 18241 does not. The new packet is lost then, not the old
    // samples.
    if (!m_decoder || !frame.GetData() || m_fill + m_periodSamples > m_capacity)
        return 0;
    int16_t* at = Ring() + m_fill;
    const uint32_t room = m_capacity - m_fill;
    const uint32_t decoded =
        m_decoder->m_codecIndex == AUDIO_CODEC_OPUS_FEC
            ? m_decoder->DecodeFEC(frame.GetData(), frame.GetSize(), at, room, frame.lossFlag != 0)
            : m_decoder->Decode(frame.GetData(), frame.GetSize(), at, room);
    if (decoded > 0) {
        // The time of the oldest sample: the packet's timestamp less the milliseconds already
        // waiting. A packet stamped 5000 behind 960 samples at 48 per millisecond gives 4980. It
        // must be worked out before m_fill grows.
        m_ringStart = static_cast<uint64_t>(frame.timestamp) - m_fill / m_samplesPerMs;
        // Keeps the fill within the capacity even if the decoder reports more than it had room
        // for.
        m_fill += std::min(decoded, room);
        m_lastPacket = frame.timestamp;
    }
    return 0;
}

// Delivers exactly n samples or none. On success the timestamp is that of the first sample left
// behind, thus the end of the delivered block; on failure it is 0.
bool CZEV_TLAudioReceiverThread::TakeSamples(int16_t* out, uint32_t n, uint64_t& timestamp)
{
    CZEV_AutoLock lock(m_lock);
    timestamp = 0;
    // The delay a stall left behind is played away; the depth steady jitter needs stays.
    const uint32_t drop = m_depth.BeforeTake(m_fill, n);
    // The drop must not exceed m_fill, since the subtraction is unsigned. The start time moves
    // along with the samples, or later timestamps would lag.
    if (drop > 0) {
        std::memmove(Ring(), Ring() + drop, static_cast<size_t>(m_fill - drop) * 2);
        m_fill -= drop;
        m_ringStart += drop / m_samplesPerMs;
    }
    if (m_fill < n)
        return false;
    // With a start of 4980, taking 480 samples at 48 per millisecond moves it to 4990.
    m_ringStart += n / m_samplesPerMs;
    // A null `out` discards the samples but still advances the ring.
    if (out && n > 0)
        std::memcpy(out, Ring(), static_cast<size_t>(n) * 2);
    // The two ranges can overlap, so memcpy would not do.
    std::memmove(Ring(), Ring() + n, static_cast<size_t>(m_fill - n) * 2);
    m_fill -= n;
    timestamp = m_ringStart;
    return true;
}

uint32_t CZEV_TLAudioReceiverThread::GetFill()
{
    CZEV_AutoLock lock(m_lock);
    return m_fill;
}

// Moves only with packets that decoded to something; dropped ones leave it as it was.
uint64_t CZEV_TLAudioReceiverThread::GetLastPacketTimestamp()
{
    CZEV_AutoLock lock(m_lock);
    return m_lastPacket;
}

// ---- receivers ----

bool CZEV_TLConnection::CreateAudioReceiver(int channel)
{
    // Takes no lock itself: StartAudioReceivers and StartAudioReceiver hold m_audioReceiversLock
    // around the call.
    if (channel < 0 || channel >= kMaxChannels)
        return false;
    const auto c = static_cast<size_t>(channel);
    // A running receiver counts as success, so starting twice is harmless. One that is left over
    // but not running has to go through DeleteAudioReceiver first.
    if (m_audioReceiverThreads[c] && m_audioReceiverThreads[c]->IsRunning())
        return true;
    if (m_audioDecoders[c] || m_audioReceiverThreads[c]) {
        m_message.PostError("[043] Audio receivers creation error. DeInit must be called first.");
        return false;
    }
    const auto index = static_cast<uint32_t>(m_configuration.GetInt(audio_codec_idx));
    const auto bitRate = static_cast<uint32_t>(m_configuration.GetInt(audio_bitrate));
    const ZEV_AudioCodecInfo timing = ZEV_GetAudioCodecTiming(index);
    // Without a codec there is no period, hence no ring size: nothing is created.
    if (timing.periodMs == 0)
        return false;

    m_audioDecoders[c] = std::make_shared<CZEV_AudioDecoder>(index, bitRate);
    // About 400 ms of audio, in whole periods: 20 ms gives 20 frames, 60 ms gives 6.
    const auto ringFrames = static_cast<uint32_t>(400 / timing.periodMs);
    m_audioReceiverThreads[c] = std::make_unique<CZEV_TLAudioReceiverThread>(m_audioDecoders[c], ringFrames);
    CZEV_TLAudioReceiverThread& thread = *m_audioReceiverThreads[c];
    uint32_t largest = 0;
    {
        // This encoder exists only to learn the largest encoded size and is gone at the end of the
        // block.
        CZEV_AudioEncoder probe(index, bitRate);
        largest = ZEV_GetAudioCodecInfo(probe).largestEncodedPeriod * m_audioChannelCount;
    }
    thread.frameBytes = largest;

    const int32_t configuredPort = m_configuration.GetLocalPort(channel + 1);
    // 0 stays 0 and means that no port is configured. A configured 5000 gives 5002, and each
    // further audio channel lies 2 higher, so the second one gets 5004.
    const uint32_t basePort = configuredPort > 0 ? static_cast<uint32_t>(configuredPort) + 2 : 0;
    const std::string localAddress = m_configuration.GetText(r_local_address);
    thread.localAddress = localAddress;
    thread.basePort = basePort;
    const int32_t audioChannels = m_configuration.GetInt(conference_audio_channels);
    const int32_t reorderLimit = m_configuration.GetInt(r_reordering_buffer_len);
    const auto fec = static_cast<uint32_t>(m_configuration.GetInt(enable_fec));
    int failure = 0;
    for (int j = 0; j < audioChannels; ++j) {
        thread.SetSocketStackFactory(j, m_tunnel);
        if (j >= CZEV_AudioReceiver::kChannels) {
            failure = kZEV_TooManyLightChannels;
            break;
        }
        thread.timeoutMs = 100;
        CZEV_NetworkReceiver& receiver = thread.Channel(j);
        receiver.SetReorderEnabled(true);
        // A limit outside 1 to 40 is ignored, and the receiver keeps the one it has.
        if (reorderLimit >= 1 && reorderLimit <= 40)
            receiver.SetReorderLimit(static_cast<uint32_t>(reorderLimit));
        receiver.SetFEC(0);
        if (!receiver.IsActive()) {
            // Room for ten of the largest packets.
            receiver.Connection().SetSocketBufferSize(largest * 10);
            const uint32_t port = basePort != 0 ? basePort + 2 * static_cast<uint32_t>(j) : 0;
            const int created = receiver.Create(port, localAddress.c_str(), false);
            if (created != 0) {
                failure = created;
                break;
            }
            receiver.SetActive(true);
            thread.Frame(j).SetSize(largest);
            thread.currentChannel.store(static_cast<uint32_t>(j));
        }
        receiver.SetFEC(fec);
    }
    // One failed channel takes the whole receiver down, with the channels opened before it. Thread
    // and decoder are both removed so that a later call does not stop at the leftover check.
    if (failure != 0) {
        m_message.PostErrorString(std::string("[044] Audio receiver creation error : ") +
                                  RTPGetErrorString(failure) + " on channel " + std::to_string(channel + 1));
        m_audioReceiverThreads[c].reset();
        m_audioDecoders[c].reset();
        return false;
    }
    if (m_configuration.GetFlag(enable_tunnel) && !m_tunnel) {
        m_message.PostError("Audio Receivers : Tunnel enabled but not initialized.");
        return false;
    }
    const std::string source = HostChosenAddress(r_source_address, "r_source_address", r_local_address);
    if (!m_configuration.GetFlag(enable_tunnel) && !m_tunnel &&
        CZEV_NetworkSocket::IsMulticastAddress(source.c_str())) {
        // The loop option is set in a pass of its own before any channel joins the group. A
        // failure in either pass ends that pass only; the receiver is started all the same.
        for (int j = 0; j < CZEV_AudioReceiver::kChannels; ++j) {
            CZEV_NetworkReceiver& receiver = thread.Channel(j);
            if (!receiver.IsActive() || receiver.Connection().HasSocketStack())
                continue;
            if (receiver.Connection().Socket().SetMulticastLoop(true) != 0)
                break;
        }
        for (int j = 0; j < CZEV_AudioReceiver::kChannels; ++j) {
            CZEV_NetworkReceiver& receiver = thread.Channel(j);
            if (!receiver.IsActive())
                continue;
            if (receiver.Connection().JoinMulticastGroup(source.c_str()) != 0)
                break;
        }
    }
    // Comes last, when ports, frame sizes and group membership are in place.
    if (thread.Start())
        return true;
    m_message.PostErrorString("Error : Running TalVoroAudioReceiver[" + std::to_string(channel) + "]");
    return false;
}

void CZEV_TLConnection::DeleteAudioReceiver(int channel)
{
    if (channel < 0 || channel >= kMaxChannels)
        return;
    const auto c = static_cast<size_t>(channel);
    // The thread is stopped and destroyed before the connection gives up its share of the decoder.
    // A channel without a receiver passes through unharmed.
    if (m_audioReceiverThreads[c]) {
        if (m_audioReceiverThreads[c]->Stop())
            m_message.PostLog(("[104] Stopping TalVoroAudioReceiver " + std::to_string(channel)).c_str(), 1);
        m_audioReceiverThreads[c].reset();
    }
    m_audioDecoders[c].reset();
}

using zev::flows::ChannelCount;
using zev::flows::Reported;

void CZEV_TLConnection::StartAudioReceivers()
{
    CZEV_AutoLock lock(m_audioReceiversLock);
    Reported(m_message, [this] {
        const int32_t channels = ChannelCount(m_configuration);
        // Stops at the first channel that fails. Those before it keep running, and the success
        // message is left out.
        for (int32_t c = 0; c < channels; ++c)
            if (!CreateAudioReceiver(c))
                return;
        m_message.PostLog("[094] Running TalvoroAudioReceivers.", 1);
    });
}

void CZEV_TLConnection::StartAudioReceiver(int channel)
{
    CZEV_AutoLock lock(m_audioReceiversLock);
    Reported(m_message, [this, channel] {
        if (CreateAudioReceiver(channel))
            m_message.PostLog("[094] Running TalvoroAudioReceiver.", 1);
    });
}

void CZEV_TLConnection::StopAudioReceivers()
{
    CZEV_AutoLock lock(m_audioReceiversLock);
    Reported(m_message, [this] {
        const int32_t channels = ChannelCount(m_configuration);
        for (int32_t c = 0; c < channels; ++c)
            DeleteAudioReceiver(c);
    });
}

void CZEV_TLConnection::StopAudioReceiver(int channel)
{
    CZEV_AutoLock lock(m_audioReceiversLock);
    Reported(m_message, [this, channel] { DeleteAudioReceiver(channel); });
}

// `flags` and `timestamps` need an entry for each configured channel. The result is true when at
// least one channel delivered, so callers have to look at the flags. The lock keeps a receiver
// from being deleted while its samples are taken.
bool CZEV_TLConnection::GetReceivedAudio(int16_t** out, uint32_t n, uint8_t* flags, uint64_t* timestamps)
{
    CZEV_AutoLock lock(m_audioReceiversLock);
    bool delivered = false;
    const int32_t channels = ChannelCount(m_configuration);
    for (int32_t c = 0; c < channels; ++c) {
        CZEV_TLAudioReceiverThread* thread = m_audioReceiverThreads[static_cast<size_t>(c)].get();
        if (!thread) {
            // The timestamp of a channel without a receiver is left untouched.
            flags[c] = 0;
            continue;
        }
        uint64_t timestamp = 0;
        // With a null `out` the samples are thrown away, but each channel still moves on by n.
        const bool took = thread->TakeSamples(out ? out[c] : nullptr, n, timestamp);
        timestamps[c] = timestamp;
        flags[c] = took ? 1 : 0;
        delivered = delivered || took;
    }
    return delivered;
}

bool CZEV_TLConnection::HasAudioReceiver(int channel)
{
    if (channel < 0 || channel >= kMaxChannels)
        return false;
    CZEV_AutoLock lock(m_audioReceiversLock);
    // Tells that a receiver object exists, not that its thread is running.
    return m_audioReceiverThreads[static_cast<size_t>(channel)] != nullptr;
}
