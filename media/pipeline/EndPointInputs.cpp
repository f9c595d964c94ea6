// The endpoint's capture inputs (microphone, camera, screen) and the loudspeaker mix with the
// receivers' voice activity.
#include "core/Clock.h"
#include "core/MediaHelpers.h"
#include "pipeline/CodecFrames.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

using namespace zev::cfg;

namespace {

constexpr uint32_t kSampleFormatS16 = 1;
constexpr uint32_t kLastSampleFormat = 11;

// The limits are tested before the cast because converting a double outside the 16-bit range is
// undefined in C++. 40000.0 gives 32767 and -1.9 gives -1.
int16_t ClampToPcm(double value)
{
    // Truncation toward zero inside the range.
    if (value >= 32767.0)
        return 32767;
    if (value <= -32768.0)
        return -32768;
    return static_cast<int16_t>(value);
}

// Scales in place and saturates instead of wrapping: 20000 at gain 2 becomes 32767. A gain of
// exactly 1 leaves the samples untouched.
void ApplyGain(int16_t* samples, uint32_t count, float gain)
{
    if (gain == 1.0f)
        return;
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = ClampToPcm(static_cast<double>(samples[i]) * static_cast<double>(gain));
}

// Keeps a negative setting from turning into a huge unsigned count: -1 gives 0, not 4294967295.
uint32_t NonNegative(int32_t value)
{
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// The formats with two separate chroma planes. They differ at most in the order of those planes,
// which does not matter to a copy that goes plane by plane.
bool IsPlanar420(uint32_t fourcc)
{
    const auto code = static_cast<int32_t>(fourcc);
    return code == ZEV_Fourcc("I420") || code == ZEV_Fourcc("YV12") || code == ZEV_Fourcc("IYUV");
}

void CopyRows(const uint8_t* source, int32_t sourceStride, uint8_t* destination, int32_t destinationStride,
              uint32_t rows)
{
    // A bottom-up (negative) or empty stride gives nothing to copy here.
    if (!source || !destination || sourceStride <= 0 || destinationStride <= 0)
        return;
    // Equal strides allow one block copy, row padding included, so both planes must hold the full
    // stride for each row, the last one too.
    if (sourceStride == destinationStride) {
        std::memcpy(destination, source, static_cast<size_t>(sourceStride) * rows);
        return;
    }
    // With a source stride of 640 and a destination stride of 704, each row gets 640 bytes and the
    // last 64 bytes of the destination row keep what they held.
    const auto bytes = static_cast<size_t>(std::min(sourceStride, destinationStride));
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(destination + static_cast<size_t>(r) * static_cast<size_t>(destinationStride),
                    source + static_cast<size_t>(r) * static_cast<size_t>(sourceStride), bytes);
}

// Plane 0 alone goes to the free function; the other pointers are just cleared. The clearing
// matters because the camera and screen code take a null plane 0 to mean that there is no picture
// buffer.
void FreeImage(uint8_t* planes[4], int strides[4], size_t& size)
{
    ZEV_FreePlanes(planes[0]);
    for (int p = 0; p < 4; ++p) {
        planes[p] = nullptr;
        strides[p] = 0;
    }
    size = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Image helpers

bool CZEV_TLEndPoint::IsSupportedInputFormat(uint32_t fourcc)
{
    // Zero passes too, although it is not in the list below.
    if (fourcc == 0)
        return true;
    // MJPG is on this list, so PutInputScreenImage, which copies raw planes, excludes it with a
    // test of its own.
    static const char* const kAccepted[] = {"I420", "YV12", "IYUV", "NV12", "YUY2", "YUYV", "UYVY",
                                            "RGB2", "RGB3", "RGBA", "BGRA", "ARGB", "ABGR", "MJPG"};
    for (const char* name : kAccepted) {
        uint32_t code = 0;
        std::memcpy(&code, name, 4);
        if (code == fourcc)
            return true;
    }
    return false;
}

// Plane 0 is copied for each format, and for packed formats such as BGRA or YUY2 it is the whole
// picture. No scaling or conversion happens here: both sides must have the same height and fourcc.
void CZEV_TLEndPoint::CopyImage(const uint8_t* const sourcePlanes[3], const int32_t sourceStrides[3],
                                uint8_t* const destinationPlanes[3], const int32_t destinationStrides[3],
                                uint32_t height, uint32_t fourcc)
{
    if (!sourcePlanes || !sourceStrides || !destinationPlanes || !destinationStrides)
        return;
    CopyRows(sourcePlanes[0], sourceStrides[0], destinationPlanes[0], destinationStrides[0], height);
    // Chroma has half the rows, so a height of 1080 copies 540 rows of planes 1 and 2. The strides
    // already carry the halved width.
    if (IsPlanar420(fourcc)) {
        for (int p = 1; p < 3; ++p)
            CopyRows(sourcePlanes[p], sourceStrides[p], destinationPlanes[p], destinationStrides[p],
                     height / 2);
    } else if (static_cast<int32_t>(fourcc) == ZEV_Fourcc("NV12")) {
        // NV12 interleaves both chroma components in plane 1, so there is no third plane to copy.
        CopyRows(sourcePlanes[1], sourceStrides[1], destinationPlanes[1], destinationStrides[1], height / 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Microphone

bool CZEV_TLEndPoint::SetAudioCaptureFormat(uint32_t channelCount, uint32_t sampleRate, uint32_t sampleFormat)
{
    // Tested before anything is touched, so a refused format leaves the running capture as it was.
    if (sampleFormat > kLastSampleFormat)
        return false;
    CZEV_AutoLock lock(m_audioInputLock);
    // The same format again keeps the buffer and the samples waiting in it. FreeInputs clears
    // m_captureFormatSet so that this shortcut is not taken once the buffer is gone.
    if (m_captureFormatSet && channelCount == m_captureChannels && sampleRate == m_captureRate &&
        sampleFormat == m_captureFormat)
        return true;
    const ZEV_CodecFrame codec = ZEV_CodecFrameOf(m_configuration.GetInt(audio_codec_idx));
    const uint32_t audioChannels = NonNegative(m_configuration.GetInt(conference_audio_channels));
    // Capacity in samples, not bytes. One channel, a buffer length of 10 and codec 5 with its
    // frame of 3840 give 38400 samples, which take 76800 bytes.
    const uint64_t capacity = static_cast<uint64_t>(audioChannels) *
                              NonNegative(m_configuration.GetInt(r_audio_buffer_len)) * codec.frame;
    // Keeps twice the capacity within 32 bits, because PutInputAudio computes the free room in
    // bytes with 32-bit arithmetic.
    if (capacity > UINT32_MAX / 2)
        return false;
    m_senderRate = codec.rate;
    // The resampler is prepared when the capture differs from what the sender takes: the
    // configured channel count, the codec rate and 16-bit samples.
    if (channelCount != audioChannels || sampleRate != m_senderRate || sampleFormat != kSampleFormatS16)
        m_captureResample->Init(static_cast<int>(channelCount), static_cast<int>(sampleRate),
                                static_cast<int>(sampleFormat), static_cast<int>(audioChannels),
                                static_cast<int>(m_senderRate), static_cast<int>(kSampleFormatS16));
    // At least 2 bytes are requested, so a capacity of 0 still gives a buffer. The old buffer and
    // its samples are released here.
    m_micBuffer = ZEV_AllocAligned(std::max<size_t>(capacity * 2, 2), 16);
    if (!m_micBuffer) {
        // The old buffer is gone by now, so the format counts as unset and the next call with the
        // same arguments tries the allocation again.
        m_captureFormatSet = false;
        m_micCapacity = 0;
        return false;
    }
    std::memset(m_micBuffer.get(), 0, std::max<size_t>(capacity * 2, 2));
    m_micCapacity = static_cast<uint32_t>(capacity);
    m_micFill = 0;
    // The sender is woken once one largest codec period is waiting, for example 960 samples for
    // codec 6.
    m_micThreshold = codec.frame;
    m_captureChannels = channelCount;
    m_captureRate = sampleRate;
    m_captureFormat = sampleFormat;
    m_captureFormatSet = true;
    return true;
}

// Appends a block behind the samples already waiting, either directly or through the resampler,
// and wakes the audio sender when a period is complete. GetInputAudio takes the samples from the
// front under the same lock.
void CZEV_TLEndPoint::PutInputAudio(const int16_t* samples, uint32_t count)
{
    if (!samples || count == 0)
        return;
    // Running capture shows as such in the status, also while its samples are not sent.
    m_lastAudioInput.store(zev::MonotonicMs());
    const float gain = GetPropertyFloat("mic_gain");
    bool wake = false;
    {
        CZEV_AutoLock lock(m_audioInputLock);
        // While a media file is being sent it supplies the audio, so microphone blocks are dropped
        // here, after their arrival time was noted.
        if (MovieSending() || !m_micBuffer)
            return;
        int16_t* buffer = reinterpret_cast<int16_t*>(m_micBuffer.get());
        const uint32_t audioChannels = NonNegative(m_configuration.GetInt(conference_audio_channels));
        if (m_captureChannels == audioChannels && m_captureRate == m_senderRate) {
            // The sum is made in 64 bits so that it cannot wrap. A block is taken whole or not at
            // all: with 38000 of 38400 samples filled, a block of 480 is dropped and the waiting
            // samples stay.
            if (static_cast<uint64_t>(m_micFill) + count <= m_micCapacity) {
                std::memcpy(buffer + m_micFill, samples, static_cast<size_t>(count) * 2);
                // The gain covers the new samples alone; those already in the buffer were scaled
                // when they arrived.
                ApplyGain(buffer + m_micFill, count, gain);
                m_micFill += count;
            }
        } else if (m_captureRate > 0 && m_captureChannels > 0) {
            // The resampler counts samples per channel: a block of interleaved samples is that many
            // frames of its channel count, and only the samples given are read.
            const uint32_t inFrames = count / m_captureChannels;
            // 441 frames captured at 44100 Hz become 441 * 48000 / 44100 = 480 frames at 48000 Hz.
            // The product is formed in 64 bits before the division.
            const auto outFrames =
                static_cast<uint32_t>(static_cast<uint64_t>(inFrames) * m_senderRate / m_captureRate);
            const uint32_t outSamples = outFrames * std::max<uint32_t>(audioChannels, 1);
            // The room is checked before Convert, so a block that does not fit never enters the
            // resampler and cannot come out later behind newer audio.
            if (outFrames > 0 && static_cast<uint64_t>(m_micFill) + outSamples < m_micCapacity) {
                const auto* input = reinterpret_cast<const uint8_t*>(samples);
                m_captureResample->Convert(&input, static_cast<int>(inFrames));
                const uint32_t frameBytes = std::max<uint32_t>(m_captureResample->GetOutputFrameBytes(), 1);
                // The resampler can hold more or less than this block's output. Whole portions of
                // outFrames are taken while they last, and a shorter rest stays inside for the
                // next block. The minimum of 1 above keeps the division valid.
                while (m_captureResample->GetHeldBytes() / frameBytes >= outFrames) {
                    int16_t* at = buffer + m_micFill;
                    const int read =
                        m_captureResample->Read(reinterpret_cast<uint8_t*>(at),
                                                (m_micCapacity - m_micFill) * 2, static_cast<int>(outFrames));
                    if (read <= 0)
                        break;
                    ApplyGain(at, outSamples, gain);
                    m_micFill += outSamples;
                }
            }
        }
        // Decided from the fill level, not from whether this block was stored: a full buffer that
        // just dropped a block still wakes the sender. The event is set after the lock is
        // released, so the sender does not wake up only to wait for it.
        wake = m_micFill >= m_micThreshold;
    }
    if (wake)
        AudioInputEvent().Set();
}

// Serves the audio sender from the microphone buffer or, while a media file is sent, from the
// file's buffer, each under its own lock. A request is met in full or not at all. The channel
// count and rate are ignored; sampleCount counts single samples, not frames.
bool CZEV_TLEndPoint::GetInputAudio(int16_t* buffer, uint32_t sampleCount, uint32_t, uint32_t)
{
    // The first sampleCount held samples go out; the rest moves to the front.
    auto take = [&](uint8_t* bytes, uint32_t& fill) {
        int16_t* held = reinterpret_cast<int16_t*>(bytes);
        // Without a destination the samples are still removed, which discards them.
        if (buffer)
            std::memcpy(buffer, held, static_cast<size_t>(sampleCount) * 2);
        // Source and destination can overlap, hence memmove. With 1000 samples held and 960 taken,
        // the last 40 move to the front. Both callers check that fill is at least sampleCount,
        // since the subtraction is unsigned.
        std::memmove(held, held + sampleCount, static_cast<size_t>(fill - sampleCount) * 2);
        fill -= sampleCount;
    };
    if (!MovieSending()) {
        CZEV_AutoLock lock(m_audioInputLock);
        if (m_micBuffer && m_micFill >= sampleCount) {
            take(m_micBuffer.get(), m_micFill);
            return true;
        }
    } else {
        CZEV_AutoLock lock(m_movieAudioLock);
        if (m_movieAudio && m_movieAudioCount >= sampleCount) {
            take(m_movieAudio.get(), m_movieAudioCount);
            return true;
        }
    }
    AudioInputEvent().Reset();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Loudspeaker mix

int CZEV_TLEndPoint::OwnChannel() const
{
    // A media file or a played session is meant to be heard, so no channel counts as the own one
    // and GetOutputAudio mixes them all.
    if (MovieSending() || m_sessionPlaying.load())
        return -1;
    const int32_t destination = m_configuration.GetInt(s_dest_port);
    const int channels = std::clamp(m_configuration.GetInt(conference_channels), 0, kMaxChannels);
    int own = -1;
    for (int c = 0; c < channels; ++c) {
        // GetLocalPort counts channels from 1 while the result counts from 0: if channel 3 listens
        // on the destination port, the result is 2. When several channels match, the last one
        // wins.
        if (m_configuration.GetLocalPort(c + 1) == destination)
            own = c;
    }
    return own;
}

// GetOutputAudio calls this with the render lock held, so the host's callback runs inside that
// lock, on the thread that asked for the audio. The callback is read once into a local, so the
// pointer tested is the pointer called. The report time moves on even without a callback.
void CZEV_TLEndPoint::ReportReceiverVoiceActivity(const int32_t* levels)
{
    const ReceiverVadSlot* slot = m_receiverVadSlot.load();
    if (auto callback = slot ? slot->load() : nullptr)
        callback(levels);
    m_receiverVadLastReport = zev::MonotonicMs();
}

// Works part by part: fetch up to one codec frame from each receiver, measure voice activity, mix
// the channels into the first buffer, then copy or resample that to the destination. The measuring
// must come before the mixing, which overwrites channel 0's samples. The render lock is held
// throughout.
bool CZEV_TLEndPoint::GetOutputAudio(uint32_t, int16_t* destination, uint32_t count, uint32_t sampleRate,
                                     uint32_t, uint32_t, uint64_t* positions)
{
    CZEV_AutoLock lock(m_renderLock);
    const ZEV_CodecFrame codec = ZEV_CodecFrameOf(m_configuration.GetInt(audio_codec_idx));
    const int channels = std::clamp(m_configuration.GetInt(conference_channels), 0, kMaxChannels);
    // The buffers are sized by the codec's frame and made again when it changes. FreeInputs sets
    // m_renderFrame to 0, which makes the next call with a known codec build them.
    if (codec.frame != m_renderFrame) {
        for (auto& buffer : m_channelAudio)
            buffer.reset();
        for (int c = 0; c < channels; ++c) {
            auto& buffer = m_channelAudio[static_cast<size_t>(c)];
            buffer = ZEV_AllocAligned(std::max<size_t>(static_cast<size_t>(codec.frame) * 2, 2), 16);
            if (buffer)
                std::memset(buffer.get(), 0, static_cast<size_t>(codec.frame) * 2);
        }
        m_renderFrame = codec.frame;
    }
    // An unknown codec index has frame and rate 0, so this return also protects the divisions by
    // codec.rate below.
    if (!destination || codec.frame == 0)
        return false;
    const uint32_t rate = sampleRate == 0 ? codec.rate : sampleRate;
    for (int c = 0; c < channels; ++c) {
        // One missing buffer refuses the whole request, because GetReceivedAudio is handed the
        // buffers of all configured channels together.
        if (!m_channelAudio[static_cast<size_t>(c)])
            return false;
    }
    if (channels == 0)
        return false;

    // The per-channel buffers hold one codec frame: a longer request is mixed in parts of at most
    // one frame each.
    const auto outPerFrame =
        static_cast<uint32_t>(std::max<uint64_t>(static_cast<uint64_t>(codec.frame) * rate / codec.rate, 1));
    const bool resample = rate != codec.rate;
    const int own = OwnChannel();
    std::array<int16_t*, kMaxChannels> buffers{};
    for (int c = 0; c < channels; ++c)
        buffers[static_cast<size_t>(c)] =
            reinterpret_cast<int16_t*>(m_channelAudio[static_cast<size_t>(c)].get());
    std::array<uint64_t, kMaxChannels> timestamps{};
    const ReceiverVadSlot* vadSlot = m_receiverVadSlot.load();
    // Without a host callback the voice detection is skipped entirely, including the creation of
    // its states.
    const bool vad = vadSlot && vadSlot->load();

    for (uint32_t done = 0; done < count;) {
        // For codec 5 played at 44100 Hz, outPerFrame is 3840 * 44100 / 48000 = 3528. A request
        // for 4000 samples is then mixed as 3528 and 472, which need 3840 and 513 codec samples;
        // 3840 is exactly what a channel buffer holds.
        const uint32_t n = std::min(count - done, outPerFrame);
        const uint32_t codecSamples =
            resample ? static_cast<uint32_t>(static_cast<uint64_t>(codec.rate) * n / rate) : n;
        std::array<uint8_t, kMaxChannels> delivered{};
        const bool any = GetReceivedAudio(buffers.data(), codecSamples, delivered.data(), timestamps.data());
        // The caller's array needs room for kMaxChannels entries, whatever the number of
        // configured channels. With several parts, the timestamps of the last fetch remain.
        if (positions)
            std::copy_n(timestamps.begin(), kMaxChannels, positions);
        const int64_t now = zev::MonotonicMs();
        if (!any && done > 0) {
            // The earlier parts were taken from the receivers already: they are delivered, and
            // the rest plays as silence.
            std::fill(destination + done, destination + count, int16_t{0});
            return true;
        }
        if (!any) {
            // Silence is reported too, at most about once a second: 0 for a channel that has a
            // receiver, -1 for the own channel and for those without one.
            if (vad && now - m_receiverVadLastReport > 1000) {
                for (int c = 0; c < kMaxChannels; ++c)
                    m_vadLevels[static_cast<size_t>(c)] =
                        c < channels && c != own && HasAudioReceiver(c) ? 0 : -1;
                ReportReceiverVoiceActivity(m_vadLevels.data());
            }
            return false;
        }

        if (vad) {
            // A length of 0 means that the states do not exist yet. They are made for all
            // kMaxChannels at once, so a channel added later finds its state. The step is 10 ms,
            // which is 480 samples at 48000 Hz.
            if (m_vadFrameLength == 0) {
                m_message.PostLog("Audio receiver : using speexdsp VAD.", 1);
                m_vadFrameLength = std::max<uint32_t>(codec.rate / 100, 1);
                for (auto& state : m_vadStates) {
                    state = speex_preprocess_state_init(static_cast<int>(m_vadFrameLength),
                                                        static_cast<int>(codec.rate));
                    int on = 1;
                    int off = 0;
                    float zero = 0.0f;
                    // Voice detection is the one feature wanted here, since it makes
                    // speex_preprocess_run return nonzero for speech. The calls after it switch
                    // the sound-changing features off.
                    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_VAD, &on);
                    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DENOISE, &off);
                    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_AGC, &off);
                    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
                    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
                    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
                }
            }
            const uint32_t length = m_vadFrameLength;
            // The preprocessor works in place on whole steps: the work buffer holds the samples
            // rounded up to a step, the tail of a partial step being silence.
            const uint32_t workSamples = (codecSamples + length - 1) / length * length;
            // 513 samples in steps of 480 need 960, of which the last 447 are silence. The buffer
            // only grows; if the allocation fails the recorded size is 0, the measuring is
            // skipped, and the next part tries again.
            if (m_vadWorkSamples < workSamples) {
                m_vadWork = ZEV_AllocAligned(static_cast<size_t>(workSamples) * 2, 16);
                m_vadWorkSamples = m_vadWork ? workSamples : 0;
            }
            auto* work = reinterpret_cast<int16_t*>(m_vadWork.get());
            for (int c = 0; c < channels && work; ++c) {
                if (!delivered[static_cast<size_t>(c)] || c == own)
                    continue;
                // Measured on a copy, because the preprocessor changes its input and the original
                // samples are still to be mixed.
                std::memcpy(work, buffers[static_cast<size_t>(c)], static_cast<size_t>(codecSamples) * 2);
                std::fill(work + codecSamples, work + workSamples, int16_t{0});
                // Each step counts as one frame, a partly filled last one included: 513 samples
                // count as two.
                for (uint32_t at = 0; at < codecSamples; at += length) {
                    ++m_vadFrameCount[static_cast<size_t>(c)];
                    if (speex_preprocess_run(m_vadStates[static_cast<size_t>(c)], work + at) != 0)
                        ++m_vadVoiced[static_cast<size_t>(c)];
                }
            }
            if (now - m_receiverVadLastReport > 1000) {
                for (int c = 0; c < kMaxChannels; ++c) {
                    const auto i = static_cast<size_t>(c);
                    // Whether a channel is measured depends on this part alone: one that delivered
                    // nothing right now gets -1, even if it was counted earlier in the interval.
                    const bool measured = c < channels && delivered[i] && c != own;
                    m_vadLevels[i] = !measured ? -1
                                     : (m_vadVoiced[i] == 0 || m_vadFrameCount[i] == 0)
                                         ? 0
                                         : m_vadVoiced[i] * 100 / m_vadFrameCount[i];
                }
                // The counters start again, so each level covers the time since the previous
                // measured report.
                m_vadVoiced.fill(0);
                m_vadFrameCount.fill(0);
                ReportReceiverVoiceActivity(m_vadLevels.data());
            }
        }

        const float gain = m_configuration.GetFloat(speaker_gain);
        // The mix is written over channel 0's own buffer. That works because sample i of every
        // channel is read before mix[i] is stored, and later samples do not look back.
        int16_t* mix = buffers[0];
        for (uint32_t i = 0; i < codecSamples; ++i) {
            // The sum is kept in float and clamped once, after the gain: 30000 + 20000 at gain 0.5
            // gives 25000, whereas clamping first would give 16383.
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) {
                // The own stream is left out so that participants do not hear themselves. If it
                // was the only one delivered, the part is silence and still counts as mixed.
                if (delivered[static_cast<size_t>(c)] && c != own)
                    sum += static_cast<float>(buffers[static_cast<size_t>(c)][i]);
            }
            if (gain != 1.0f)
                sum *= gain;
            mix[i] = ClampToPcm(static_cast<double>(sum));
        }

        int16_t* out = destination + done;
        if (resample) {
            m_renderResample->Init(1, static_cast<int>(codec.rate), static_cast<int>(kSampleFormatS16), 1,
                                   static_cast<int>(rate), static_cast<int>(kSampleFormatS16));
            const auto* input = reinterpret_cast<const uint8_t*>(mix);
            m_renderResample->Convert(&input, static_cast<int>(codecSamples));
            // n mono samples of 16 bits are n * 2 bytes. When the resampler cannot give that many,
            // the outcome follows the rule for missing input: false for the first part, silence
            // for the rest after a later one.
            if (m_renderResample->GetHeldBytes() < n * 2 ||
                m_renderResample->Read(reinterpret_cast<uint8_t*>(out), n * 2, static_cast<int>(n)) <= 0) {
                if (done == 0)
                    return false;
                std::fill(destination + done, destination + count, int16_t{0});
                return true;
            }
        } else {
            std::memcpy(out, mix, static_cast<size_t>(n) * 2);
        }
        done += n;
    }
    // A request for 0 samples never enters the loop and reports that nothing was mixed.
    return count > 0;
}

// ---------------------------------------------------------------------------------------------
// Camera

bool CZEV_TLEndPoint::InitInputVideoBuffer(uint32_t width, uint32_t height)
{
    const auto i420 = static_cast<uint32_t>(ZEV_Fourcc("I420"));
    CZEV_AutoLock lock(m_videoInputLock);
    // The same size again keeps the buffer together with a picture that is still waiting to be
    // fetched.
    if (m_cameraPlanes[0] && width == m_cameraWidth && height == m_cameraHeight && m_cameraFourcc == i420)
        return true;
    FreeImage(m_cameraPlanes, m_cameraStrides, m_cameraSize);
    // Cleared before the allocation, so after a failure the size fields do not describe a buffer
    // that is gone, and the next call tries again.
    m_cameraWidth = m_cameraHeight = m_cameraFourcc = 0;
    m_cameraSize = CZEV_ImageResize::AllocImage(m_cameraPlanes, m_cameraStrides, static_cast<int>(width),
                                                static_cast<int>(height), i420);
    if (m_cameraSize == 0) {
        m_message.PostError("InitInputVideoBuffer : memory allocation failed.");
        return false;
    }
    m_cameraWidth = width;
    m_cameraHeight = height;
    m_cameraFourcc = i420;
    // The new buffer holds no picture yet, so GetInputVideo must not hand it out before
    // PutInputVideo has filled it.
    m_cameraNewFrame = false;
    // Made together with the planes: PutInputVideo and GetInputVideo test plane 0 and then use the
    // converter without a test of its own.
    m_cameraConverter = std::make_unique<CZEV_ImageResize>();
    return true;
}

// Keeps one picture, the newest: one that was not fetched in time is overwritten. The arrival time
// is noted first, so a camera also shows as running while its pictures are dropped for a media
// file or for lack of a buffer.
void CZEV_TLEndPoint::PutInputVideo(const uint8_t* const planes[3], const int32_t strides[3])
{
    m_lastVideoInput.store(zev::MonotonicMs());
    {
        CZEV_AutoLock lock(m_videoInputLock);
        if (!m_cameraPlanes[0] || MovieSending())
            return;
        const int32_t destinationStrides[3] = {m_cameraStrides[0], m_cameraStrides[1], m_cameraStrides[2]};
        if (planes && planes[0] && strides) {
            CopyImage(planes, strides, m_cameraPlanes, destinationStrides, m_cameraHeight, m_cameraFourcc);
        } else {
            CZEV_ImageResize::FillImage(m_cameraPlanes, m_cameraStrides, static_cast<int>(m_cameraHeight),
                                        m_cameraFourcc, m_configuration.GetInt(r_bg_color));
            // The logo's position is counted from the bottom right corner: a 640 x 480 picture
            // gets it at 519, 459. It is drawn after the fill, which would otherwise cover it.
            m_cameraConverter->DrawLogo(m_cameraPlanes, m_cameraStrides, static_cast<int>(m_cameraWidth),
                                        static_cast<int>(m_cameraHeight), m_cameraFourcc,
                                        static_cast<int>(m_cameraWidth) - 121,
                                        static_cast<int>(m_cameraHeight) - 21);
        }
        m_cameraNewFrame = true;
        m_cameraFrameTime = static_cast<uint64_t>(zev::MonotonicMs());
    }
    VideoInputEvent().Set();
}

// Hands each picture out at most once, from the media file while one is sent, else from the
// camera. It copies when size and format already match and converts otherwise. The caller provides
// the planes and strides for the requested size.
bool CZEV_TLEndPoint::GetInputVideo(uint8_t* planes[3], int32_t strides[3], uint32_t width, uint32_t height,
                                    int32_t* keyFrameRequest, uint64_t* timestampMs)
{
    if (!planes || !strides || width == 0 || height == 0)
        return false;
    uint64_t frameTime = 0;
    if (MovieSending()) {
        CZEV_AutoLock lock(m_movieVideoLock);
        if (!m_movieImage || !m_movieNewFrame)
            return false;
        // The picture's own size and format, which are the sender's from when the file started.
        if (width == m_movieWidth && height == m_movieHeight) {
            CopyImage(m_moviePlanes, m_movieStrides, planes, strides, height, m_movieFourcc);
        } else {
            // Only the size is adapted; the file's pictures keep their fourcc. A failed
            // preparation returns before the new-frame flag is cleared, so the picture stays
            // available for the next fetch.
            if (!m_movieConverter->Init(static_cast<int>(m_movieWidth), static_cast<int>(m_movieHeight),
                                        m_movieFourcc, static_cast<int>(width), static_cast<int>(height),
                                        m_movieFourcc))
                return false;
            const uint8_t* const source[4] = {m_moviePlanes[0], m_moviePlanes[1], m_moviePlanes[2], nullptr};
            const int sourceStrides[4] = {m_movieStrides[0], m_movieStrides[1], m_movieStrides[2], 0};
            uint8_t* const destination[4] = {planes[0], planes[1], planes[2], nullptr};
            const int destinationStrides[4] = {strides[0], strides[1], strides[2], 0};
            m_movieConverter->Convert(source, sourceStrides, destination, destinationStrides);
        }
        m_movieNewFrame = false;
        frameTime = m_movieFrameTime;
    } else {
        CZEV_AutoLock lock(m_videoInputLock);
        if (!m_cameraPlanes[0] || !m_cameraNewFrame)
            return false;
        const auto fourcc = static_cast<uint32_t>(m_configuration.GetInt(s_image_fourcc));
        // The camera buffer is I420, so a sender with another s_image_fourcc goes through the
        // converter even at equal size.
        if (width == m_cameraWidth && height == m_cameraHeight && fourcc == m_cameraFourcc) {
            const int32_t sourceStrides[3] = {m_cameraStrides[0], m_cameraStrides[1], m_cameraStrides[2]};
            CopyImage(m_cameraPlanes, sourceStrides, planes, strides, height, fourcc);
        } else {
            if (!m_cameraConverter->Init(static_cast<int>(m_cameraWidth), static_cast<int>(m_cameraHeight),
                                         m_cameraFourcc, static_cast<int>(width), static_cast<int>(height),
                                         fourcc))
                return false;
            const uint8_t* const source[4] = {m_cameraPlanes[0], m_cameraPlanes[1], m_cameraPlanes[2],
                                              nullptr};
            uint8_t* const destination[4] = {planes[0], planes[1], planes[2], nullptr};
            const int destinationStrides[4] = {strides[0], strides[1], strides[2], 0};
            m_cameraConverter->Convert(source, m_cameraStrides, destination, destinationStrides);
        }
        m_cameraNewFrame = false;
        frameTime = m_cameraFrameTime;
    }
    if (timestampMs)
        *timestampMs = frameTime;
    // Reached only when a picture was delivered, so a pending request waits for the next picture
    // instead of being lost in an empty fetch. The exchange clears it in the same step, and it is
    // used up even if the caller passed no pointer. Without a request *keyFrameRequest is not
    // written.
    if (m_keyFrameRequest.exchange(false) && keyFrameRequest)
        *keyFrameRequest = 1;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Screen

void CZEV_TLEndPoint::PutScreenSample(const uint8_t* pixels, uint32_t length, uint32_t width, uint32_t height)
{
    const auto bgra = static_cast<uint32_t>(ZEV_Fourcc("BGRA"));
    bool wake = false;
    {
        CZEV_AutoLock lock(m_screenInputLock);
        // A new size or format replaces the buffer. The new values are stored even if the
        // allocation gave nothing; the tests of plane 0 here and in GetInputScreen then keep the
        // missing buffer from being used.
        if (width != m_screenWidth || height != m_screenHeight || m_screenFourcc != bgra) {
            FreeImage(m_screenPlanes, m_screenStrides, m_screenSize);
            m_screenSize = CZEV_ImageResize::AllocImage(
                m_screenPlanes, m_screenStrides, static_cast<int>(width), static_cast<int>(height), bgra);
            m_screenWidth = width;
            m_screenHeight = height;
            m_screenFourcc = bgra;
            // A waiting picture was lost with the old buffer, so the flag must not survive it.
            m_screenNewSample = false;
            std::ostringstream text;
            text << "Screen sample from monitor :" << width << "x" << height << ", len :" << length << "\n";
            m_message.PostLog(text.str().c_str(), 1);
        }
        // A sample shorter than its rows is not read past its end: it is dropped.
        const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
        // A 1920 x 1080 sample has rows of 7680 bytes and needs at least 8294400 bytes. The
        // products are made in 64 bits, so a large size cannot wrap to a small one and pass.
        if (pixels && m_screenPlanes[0] && length >= rowBytes * height) {
            const auto stride = static_cast<uint64_t>(m_screenStrides[0]);
            // The incoming rows are tightly packed while the allocated ones may be padded; with
            // padding each row has to be placed at its own stride.
            if (rowBytes == stride) {
                std::memcpy(m_screenPlanes[0], pixels, rowBytes * height);
            } else {
                for (uint32_t r = 0; r < height; ++r)
                    std::memcpy(m_screenPlanes[0] + r * stride, pixels + r * rowBytes, rowBytes);
            }
            m_screenNewSample = true;
            wake = true;
        }
    }
    if (wake)
        ScreenInputEvent().Set();
}

// Stores a picture supplied by the host in the buffer that PutScreenSample also uses, but in the
// host's own format; GetInputScreen converts it later. Packed and planar formats are copied as
// they are, which is why a compressed one is turned away.
void CZEV_TLEndPoint::PutInputScreenImage(const uint8_t* const* planes, const int32_t* strides,
                                          uint32_t width, uint32_t height, uint32_t fourcc)
{
    if (!IsSupportedInputFormat(fourcc) || static_cast<int32_t>(fourcc) == ZEV_Fourcc("MJPG"))
        return;
    bool wake = false;
    {
        CZEV_AutoLock lock(m_screenInputLock);
        // Makes the next GetInputScreen replace its converter with a fresh one, even when size and
        // format are the same as before.
        m_screenConverterStale = true;
        if (width != m_screenWidth || height != m_screenHeight || fourcc != m_screenFourcc) {
            FreeImage(m_screenPlanes, m_screenStrides, m_screenSize);
            m_screenSize = CZEV_ImageResize::AllocImage(
                m_screenPlanes, m_screenStrides, static_cast<int>(width), static_cast<int>(height), fourcc);
            m_screenWidth = width;
            m_screenHeight = height;
            m_screenFourcc = fourcc;
            m_screenNewSample = false;
            std::ostringstream text;
            text << "Screen sample from monitor :" << width << "x" << height
                 << ", stride :" << m_screenStrides[0] << "\n";
            m_message.PostLog(text.str().c_str(), 1);
        }
        // Without a first plane or strides from the host nothing is copied and no event is set,
        // but a buffer for the announced size may already have been made.
        if (m_screenPlanes[0] && planes && strides && planes[0]) {
            const int32_t destinationStrides[3] = {m_screenStrides[0], m_screenStrides[1],
                                                   m_screenStrides[2]};
            CopyImage(planes, strides, m_screenPlanes, destinationStrides, height, fourcc);
            m_screenNewSample = true;
            wake = true;
        }
    }
    if (wake)
        ScreenInputEvent().Set();
}

// The planes belong to the caller and are reused from call to call: as long as size and format
// stay the same they are written again, else they are freed and replaced here. Plane 0 must
// therefore be null or come from an earlier call. A picture is handed out once.
bool CZEV_TLEndPoint::GetInputScreen(uint8_t* planes[3], int32_t strides[3], uint32_t* width,
                                     uint32_t* height, uint32_t* pictureWidth, uint32_t* pictureHeight,
                                     uint32_t* fourcc)
{
    if (!planes || !strides || !width || !height || !pictureWidth || !pictureHeight || !fourcc)
        return false;
    CZEV_AutoLock lock(m_screenInputLock);
    if (!m_screenPlanes[0] || m_screenWidth == 0 || m_screenHeight == 0 || !m_screenNewSample)
        return false;
    // The mode also sets the row order through SetFlip below: without the host's flip, block modes
    // turn the picture and codec modes do not; with it, the two swap.
    const bool blockMode = m_configuration.GetInt(ss_codec) < 3;
    const uint32_t unit = blockMode ? 100 : 16;
    // Block modes send the pixels themselves (mode 1 exactly), so the picture stays BGRA, in the
    // bottom-up row order of the library's RGB images (the viewer turns it back); codec modes
    // give the encoder I420.
    const auto target = static_cast<uint32_t>(ZEV_Fourcc(blockMode ? "BGRA" : "I420"));
    const int sourceWidth = static_cast<int>(m_screenWidth);
    const int sourceHeight = static_cast<int>(m_screenHeight);
    int w = sourceWidth;
    int h = sourceHeight;
    // The size limit turns with the screen, so a portrait screen gets 1080 x 1920. A square one
    // counts as landscape.
    const bool landscape = sourceWidth >= sourceHeight;
    const int boxWidth = landscape ? 1920 : 1080;
    const int boxHeight = landscape ? 1080 : 1920;
    // Pictures are shrunk but never enlarged: 1280 x 720 keeps its size, while 2560 x 1440 exceeds
    // the limit and is fitted into it.
    if (sourceWidth > boxWidth || sourceHeight > boxHeight) {
        ZEV_Rect rect;
        CZEV_ImageResize::GetFitRect(sourceWidth, sourceHeight, boxWidth, boxHeight, rect);
        w = rect.Width();
        h = rect.Height();
    }
    if (w <= 0 || h <= 0)
        return false;
    if (m_screenConverterStale || !m_screenConverter) {
        m_screenConverter = std::make_unique<CZEV_ImageResize>();
        m_screenConverterStale = false;
    }
    if (!m_screenConverter->Init(sourceWidth, sourceHeight, m_screenFourcc, w, h, target))
        return false;
    // After the preparation, which sets the flip of its own from the two formats.
    m_screenConverter->SetFlip(m_screenFlip.load() != blockMode);
    // Rounds the buffer up to whole units: 1920 x 1080 becomes 1920 x 1088 with a unit of 16 and
    // 2000 x 1100 with a unit of 100. The picture itself stays 1920 x 1080, which pictureWidth and
    // pictureHeight tell the caller.
    const uint32_t imageWidth = (static_cast<uint32_t>(w) + unit - 1) / unit * unit;
    const uint32_t imageHeight = (static_cast<uint32_t>(h) + unit - 1) / unit * unit;
    if (!planes[0] || *width != imageWidth || *height != imageHeight || *fourcc != target) {
        ZEV_FreePlanes(planes[0]);
        uint8_t* made[4] = {nullptr, nullptr, nullptr, nullptr};
        int madeStrides[4] = {0, 0, 0, 0};
        const size_t size = CZEV_ImageResize::AllocImage(made, madeStrides, static_cast<int>(imageWidth),
                                                         static_cast<int>(imageHeight), target);
        // The allocator fills four entries while the caller has three, so they are copied over one
        // by one.
        for (int p = 0; p < 3; ++p) {
            planes[p] = made[p];
            strides[p] = madeStrides[p];
        }
        // The zeroed size and format match no request, so the next call allocates again instead of
        // writing into a buffer that does not exist.
        if (size == 0) {
            *width = *height = *fourcc = 0;
            return false;
        }
    }
    *width = imageWidth;
    *height = imageHeight;
    *pictureWidth = static_cast<uint32_t>(w);
    *pictureHeight = static_cast<uint32_t>(h);
    *fourcc = target;
    uint8_t* const destination[4] = {planes[0], planes[1], planes[2], nullptr};
    const int destinationStrides[4] = {strides[0], strides[1], strides[2], 0};
    m_screenConverter->Convert(m_screenPlanes, m_screenStrides, destination, destinationStrides);
    // Cleared last, so the early returns above leave the picture waiting for another attempt.
    m_screenNewSample = false;
    return true;
}

// ---------------------------------------------------------------------------------------------

void CZEV_TLEndPoint::FreeInputs()
{
    {
        CZEV_AutoLock lock(m_renderLock);
        for (auto& buffer : m_channelAudio)
            buffer.reset();
        // A frame of 0 differs from that of each known codec, so the next GetOutputAudio makes the
        // channel buffers again.
        m_renderFrame = 0;
        m_vadWork.reset();
        m_vadWorkSamples = 0;
        for (auto& state : m_vadStates) {
            // The states exist only if voice activity was measured, so null entries are normal
            // here.
            if (state)
                speex_preprocess_state_destroy(state);
            state = nullptr;
        }
        // Must go together with the destroyed states: GetOutputAudio creates them only when this
        // length is 0 and would otherwise run the detector on null states.
        m_vadFrameLength = 0;
        m_vadVoiced.fill(0);
        m_vadFrameCount.fill(0);
    }
    {
        // The next capture start makes the buffer again, also for the format it had.
        CZEV_AutoLock lock(m_audioInputLock);
        m_micBuffer.reset();
        m_micCapacity = 0;
        m_micFill = 0;
        m_captureFormatSet = false;
    }
    {
        CZEV_AutoLock lock(m_videoInputLock);
        // With plane 0 null, PutInputVideo stores nothing and GetInputVideo finds no camera
        // picture until InitInputVideoBuffer has run again.
        FreeImage(m_cameraPlanes, m_cameraStrides, m_cameraSize);
        m_cameraWidth = m_cameraHeight = m_cameraFourcc = 0;
        m_cameraNewFrame = false;
    }
}
