/*
 * Turns mono 16-bit PCM into GSM, ADPCM, Speex, MP3 or Opus payloads. Init releases the old codec,
 * builds the new one and stores a member pointer to the matching encode routine; Encode checks its
 * arguments and runs that routine under the fault guard. The routines cut the input into codec
 * frames, pad the last one in a shared scratch frame and append coded bytes to the caller's
 * buffer. A set-up that fails leaves the codec's pointers null, which its routine answers with 0
 * bytes, so Init itself reports no error. Codec state carries over from call to call, so blocks
 * have to be passed in stream order.
 */
#include "codecs/CZEV_AudioEncoder.h"

#include "codecs/CodecFaultGuard.h"

#include <algorithm>
#include <cstring>

#include <gsm.h>
#include <opus/opus.h>
#include <speex/speex.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace {

constexpr uint32_t kGsmFrameSamples = 160;
constexpr uint32_t kMp3FrameSamples = 1152;
constexpr uint32_t kOpusFrameSamples = 960;

// Rounds up so that a partial last frame counts: 400 samples in frames of 160 give (400 + 159) /
// 160 = 3.
uint32_t FrameCount(uint32_t sampleCount, uint32_t frameLength)
{
    return (sampleCount + frameLength - 1) / frameLength;
}

} // namespace

CZEV_AudioEncoder::CZEV_AudioEncoder(uint32_t codecIndex, uint32_t bitRateKbps)
{
    Init(codecIndex, bitRateKbps);
}

CZEV_AudioEncoder::~CZEV_AudioEncoder()
{
    Release();
}

void CZEV_AudioEncoder::Init(uint32_t codecIndex, uint32_t bitRateKbps)
{
    // This test comes before Release, so a refused index leaves the running codec usable.
    if (codecIndex >= AUDIO_CODEC_NULL) {
        return;
    }
    Release();
    m_codecIndex = codecIndex;
    m_sampleRate = ZEV_AudioSampleRate(codecIndex);
    switch (codecIndex) {
    case AUDIO_CODEC_GSM:
        InitGsm();
        break;
    case AUDIO_CODEC_G72X:
        InitAdpcm(bitRateKbps);
        break;
    case AUDIO_CODEC_SPEEX:
    case AUDIO_CODEC_SPEEX_HQ:
        InitSpeex(codecIndex == AUDIO_CODEC_SPEEX_HQ, bitRateKbps);
        break;
    case AUDIO_CODEC_MP3:
        InitMp3();
        break;
    // Takes both Opus indices; the range check above has already excluded anything past the last
    // codec.
    default:
        InitOpus(codecIndex == AUDIO_CODEC_OPUS_FEC, bitRateKbps);
        break;
    }
}

// A frame of 160 samples is 20 ms at 8 kHz; 33 bytes for each make 13.2 kbit/s, kept as 13.
void CZEV_AudioEncoder::InitGsm()
{
    m_gsm = gsm_create();
    m_gsmBytesPerFrame = 33;
    m_bitRate = 13;
    m_routine = &CZEV_AudioEncoder::EncodeGsm;
}

void CZEV_AudioEncoder::InitAdpcm(uint32_t requestedKbps)
{
    const int bits = ZEV_AdpcmBitsForRate(requestedKbps);
    m_adpcm = std::make_unique<ZEV_AdpcmState>();
    ZEV_AdpcmInit(*m_adpcm, bits, ZEV_AdpcmDirection::Encoder);
    m_adpcmBytesPerFrame = static_cast<uint32_t>(m_adpcm->bytesPerFrame);
    // At 8000 samples a second each bit per sample costs 8 kbit/s, so 4 bits give 32. The stored
    // value is the rate in use, which may differ from the requested one.
    m_bitRate = static_cast<uint32_t>(bits) * 8;
    m_routine = &CZEV_AudioEncoder::EncodeAdpcm;
}

void CZEV_AudioEncoder::InitSpeex(bool ultraWideband, uint32_t requestedKbps)
{
    // Floating-point traps are masked by default on Linux: Speex's divisions by zero and underflows
    // stay quiet without changing the thread's control word.
    const ZEV_SpeexRate rate =
        ultraWideband ? ZEV_SpeexUltraWidebandRate(requestedKbps) : ZEV_SpeexNarrowbandRate(requestedKbps);
    m_speex = speex_encoder_init(ultraWideband ? &speex_uwb_mode : &speex_nb_mode);
    // Without an encoder only the controls are skipped: the bit packer is still set up, and
    // EncodeSpeex answers 0 because m_speex is null.
    if (m_speex) {
        spx_int32_t sampleRate = static_cast<spx_int32_t>(m_sampleRate);
        spx_int32_t off = 0;
        spx_int32_t on = 1;
        spx_int32_t bitRate = rate.bitRate;
        speex_encoder_ctl(m_speex, SPEEX_SET_SAMPLING_RATE, &sampleRate);
        speex_encoder_ctl(m_speex, SPEEX_SET_VBR, &off);
        speex_encoder_ctl(m_speex, SPEEX_SET_HIGHPASS, &on);
        if (ultraWideband) {
            speex_encoder_ctl(m_speex, SPEEX_SET_VAD, &off);
            speex_encoder_ctl(m_speex, SPEEX_SET_DTX, &off);
        }
        speex_encoder_ctl(m_speex, SPEEX_SET_BITRATE, &bitRate);
    }
    // The packer works in the member array and does not own it, so speex_bits_destroy in Release
    // leaves that storage alone. m_speexBitsReady records that there is a packer to destroy,
    // independently of m_speex.
    speex_bits_init_buffer(&m_speexBits, m_speexBitBuffer, static_cast<int>(kSpeexBitBufferBytes));
    m_speexBitsReady = true;
    m_speexBytesPerFrame = rate.bytesPerFrame;
    m_bitRate = rate.keptKbps;
    m_routine = &CZEV_AudioEncoder::EncodeSpeex;
}

// The rate and routine are set before anything can fail, so Encode still reaches EncodeMp3 after a
// failed set-up and gets 0 there. The codec lock is held to the end of the function, covering the
// opening of the codec as well as the clean-up on failure.
void CZEV_AudioEncoder::InitMp3()
{
    m_bitRate = 64;
    m_routine = &CZEV_AudioEncoder::EncodeMp3;
    CZEV_AVCodecMutexAutoLock lock(&m_codecLock);
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!codec) {
        return;
    }
    m_mp3Packet = av_packet_alloc();
    m_mp3Context = avcodec_alloc_context3(codec);
    if (!m_mp3Packet || !m_mp3Context) {
        avcodec_free_context(&m_mp3Context);
        av_packet_free(&m_mp3Packet);
        return;
    }
    m_mp3Context->codec_type = AVMEDIA_TYPE_AUDIO;
    m_mp3Context->sample_rate = 32000;
    // Planar 16-bit samples: with a single channel all of them lie in data[0], which is the plane
    // EncodeMp3 fills.
    m_mp3Context->sample_fmt = AV_SAMPLE_FMT_S16P;
    m_mp3Context->bit_rate = 64000;
    av_channel_layout_default(&m_mp3Context->ch_layout, 1);
    // A frame size other than 1152 is refused, since the PCM block and the scratch frame are laid
    // out for that length. A size of 0 means the encoder sets no fixed length, and 1152 is used
    // then too.
    if (avcodec_open2(m_mp3Context, codec, nullptr) < 0 ||
        (m_mp3Context->frame_size != 0 && m_mp3Context->frame_size != static_cast<int>(kMp3FrameSamples))) {
        avcodec_free_context(&m_mp3Context);
        return;
    }
    const int frameSize =
        m_mp3Context->frame_size == 0 ? static_cast<int>(kMp3FrameSamples) : m_mp3Context->frame_size;
    // Two bytes a sample: 1152 samples make 2304 bytes. EncodeMp3 halves this again to get its
    // frame length.
    m_mp3FramePcmBytes = static_cast<uint32_t>(frameSize) * 2;
    m_mp3Frame = av_frame_alloc();
    if (m_mp3Frame) {
        m_mp3Frame->nb_samples = frameSize;
        m_mp3Frame->format = m_mp3Context->sample_fmt;
        m_mp3Frame->sample_rate = m_mp3Context->sample_rate;
        if (av_channel_layout_copy(&m_mp3Frame->ch_layout, &m_mp3Context->ch_layout) < 0 ||
            av_frame_get_buffer(m_mp3Frame, 0) < 0) {
            av_frame_free(&m_mp3Frame);
        }
    }
    // A context without its frame is of no use, so it goes as well; a packet left over here is
    // freed by Release.
    if (!m_mp3Frame) {
        avcodec_free_context(&m_mp3Context);
    }
}

void CZEV_AudioEncoder::InitOpus(bool withFec, uint32_t requestedKbps)
{
    // The product is formed in 64 bits so that a huge request cannot wrap before the clamp. A
    // request of 0 becomes 6000 bit/s and one of 600 kbit/s becomes 512000, stored as 6 and 512.
    const int32_t bitRate =
        static_cast<int32_t>(std::clamp<uint64_t>(uint64_t{requestedKbps} * 1000, 6000, 512000));
    m_bitRate = static_cast<uint32_t>(bitRate / 1000);
    m_routine = &CZEV_AudioEncoder::EncodeOpus;
    int error = OPUS_OK;
    m_opus = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    if (!m_opus || error != OPUS_OK) {
        if (m_opus) {
            opus_encoder_destroy(m_opus);
        }
        m_opus = nullptr;
        return;
    }
    opus_encoder_ctl(m_opus, OPUS_SET_BITRATE(bitRate));
    // In-band FEC takes effect only together with a non-zero expected loss, hence the two
    // settings. The loss value is read here, so changing m_opusExpectedLoss later has no effect
    // until the next Init.
    if (withFec) {
        opus_encoder_ctl(m_opus, OPUS_SET_INBAND_FEC(1));
        opus_encoder_ctl(m_opus, OPUS_SET_PACKET_LOSS_PERC(m_opusExpectedLoss));
    }
    // EncodeOpus needs both objects, so losing the repacketizer also gives up the encoder.
    m_opusRepacketizer = opus_repacketizer_create();
    if (!m_opusRepacketizer) {
        opus_encoder_destroy(m_opus);
        m_opus = nullptr;
    }
}

// Each pointer is tested and then cleared, so a second call, or one after a partial set-up, does
// nothing more. Index, rate and m_routine stay as they are; the routines' own null checks make
// Encode answer 0 until the next Init.
void CZEV_AudioEncoder::Release()
{
    if (m_gsm) {
        gsm_destroy(m_gsm);
        m_gsm = nullptr;
    }
    m_adpcm.reset();
    if (m_speex) {
        speex_encoder_destroy(m_speex);
        m_speex = nullptr;
    }
    if (m_speexBitsReady) {
        speex_bits_destroy(&m_speexBits);
        m_speexBitsReady = false;
    }
    // The codec lock is taken only when there is MP3 state to free, so the other codecs do not
    // wait for it.
    if (m_mp3Context || m_mp3Frame || m_mp3Packet) {
        CZEV_AVCodecMutexAutoLock lock(&m_codecLock);
        av_frame_free(&m_mp3Frame);
        avcodec_free_context(&m_mp3Context);
        av_packet_free(&m_mp3Packet);
    }
    if (m_opusRepacketizer) {
        opus_repacketizer_destroy(m_opusRepacketizer);
        m_opusRepacketizer = nullptr;
    }
    if (m_opus) {
        opus_encoder_destroy(m_opus);
        m_opus = nullptr;
    }
}

uint32_t CZEV_AudioEncoder::Encode(const int16_t* samples, uint32_t sampleCount, uint8_t* out,
                                   uint32_t capacity)
{
    if (m_codecIndex >= AUDIO_CODEC_NULL || !m_routine || !samples || !out || sampleCount == 0) {
        return 0;
    }
    uint32_t faultCode = 0;
    // An empty result means the routine faulted and faultCode holds the reason; a returned 0 is an
    // ordinary answer and leaves the codec in place.
    const std::optional<uint32_t> written = ZEV_RunGuarded<uint32_t>(
        [&] { return (this->*m_routine)(samples, sampleCount, out, capacity); }, faultCode);
    if (written) {
        return *written;
    }
    // Only the first fault of an encoder is recorded and answered with a fresh codec.
    if (m_faultGuardArmed) {
        ZEV_AppendCodecFaultRecord(faultCode);
        const uint32_t codecIndex = m_codecIndex;
        const uint32_t bitRate = m_bitRate;
        Release();
        // The rate in use serves as the new request. The fresh codec starts without history, and
        // the block that faulted is dropped with an answer of 0.
        Init(codecIndex, bitRate);
        m_faultGuardArmed = false;
    }
    return 0;
}

// The index must be below FrameCount(count, frameLength); then start is less than count and the
// subtraction cannot wrap. With 400 samples in frames of 160, frames 0 and 1 are used in place,
// while frame 2 has 80 samples left and goes through CopyFrame.
const int16_t* CZEV_AudioEncoder::FrameAt(const int16_t* samples, uint32_t count, uint32_t index,
                                          uint32_t frameLength)
{
    const uint32_t start = index * frameLength;
    if (count - start >= frameLength) {
        return samples + start;
    }
    return CopyFrame(samples, count, index, frameLength);
}

// The result points into the one scratch frame and holds until the next copy. The frame length may
// not exceed the scratch frame's 1152 samples.
int16_t* CZEV_AudioEncoder::CopyFrame(const int16_t* samples, uint32_t count, uint32_t index,
                                      uint32_t frameLength)
{
    const uint32_t start = index * frameLength;
    const uint32_t available = std::min(count - start, frameLength);
    std::memcpy(m_scratchFrame, samples + start, available * sizeof(int16_t));
    std::fill(m_scratchFrame + available, m_scratchFrame + frameLength, int16_t{0});
    return m_scratchFrame;
}

uint32_t CZEV_AudioEncoder::EncodeGsm(const int16_t* samples, uint32_t count, uint8_t* out, uint32_t capacity)
{
    if (!m_gsm) {
        return 0;
    }
    uint32_t written = 0;
    for (uint32_t frame = 0; frame < FrameCount(count, kGsmFrameSamples); ++frame) {
        // written never passes capacity, so the subtraction cannot wrap. Running out of room gives
        // up the whole block with 0, though the codec state has already advanced over the frames
        // coded so far.
        if (capacity - written < m_gsmBytesPerFrame) {
            return 0;
        }
        gsm_encode(m_gsm, CopyFrame(samples, count, frame, kGsmFrameSamples), out + written);
        written += m_gsmBytesPerFrame;
    }
    return written;
}

uint32_t CZEV_AudioEncoder::EncodeAdpcm(const int16_t* samples, uint32_t count, uint8_t* out,
                                        uint32_t capacity)
{
    if (!m_adpcm) {
        return 0;
    }
    uint32_t written = 0;
    // The state adapts from frame to frame, so the frames must be coded in order with none
    // repeated.
    for (uint32_t frame = 0; frame < FrameCount(count, ZEV_ADPCM_SAMPLES_PER_FRAME); ++frame) {
        if (capacity - written < m_adpcmBytesPerFrame) {
            return 0;
        }
        ZEV_AdpcmEncodeFrame(*m_adpcm, FrameAt(samples, count, frame, ZEV_ADPCM_SAMPLES_PER_FRAME),
                             out + written);
        written += m_adpcmBytesPerFrame;
    }
    return written;
}

uint32_t CZEV_AudioEncoder::EncodeSpeex(const int16_t* samples, uint32_t count, uint8_t* out,
                                        uint32_t capacity)
{
    if (!m_speex || !m_speexBitsReady) {
        return 0;
    }
    // Both lengths are 20 ms: 640 samples at 32 kHz, 160 at 8 kHz.
    const uint32_t frameLength = m_codecIndex == AUDIO_CODEC_SPEEX_HQ ? 640 : 160;
    uint32_t written = 0;
    for (uint32_t frame = 0; frame < FrameCount(count, frameLength); ++frame) {
        // Empties the packer so that each Speex frame starts on a byte boundary of its own and its
        // byte count covers that frame alone.
        speex_bits_reset(&m_speexBits);
        speex_encode_int(m_speex, CopyFrame(samples, count, frame, frameLength), &m_speexBits);
        // The terminator fills the last byte: a 0 bit, then 1 bits up to the byte boundary.
        speex_bits_insert_terminator(&m_speexBits);
        const int bytes = speex_bits_nbytes(&m_speexBits);
        if (bytes <= 0 || capacity - written < static_cast<uint32_t>(bytes)) {
            return 0;
        }
        written += static_cast<uint32_t>(
            speex_bits_write(&m_speexBits, reinterpret_cast<char*>(out + written), bytes));
    }
    return written;
}

uint32_t CZEV_AudioEncoder::EncodeMp3(const int16_t* samples, uint32_t count, uint8_t* out, uint32_t capacity)
{
    if (!m_mp3Context || !m_mp3Frame || !m_mp3Packet) {
        return 0;
    }
    // The encoder may hold back input, so a block can yield no packet at all, and the bytes of one
    // call may belong to samples of an earlier one. An answer of 0 is therefore normal at the
    // start of a stream.
    const uint32_t frameLength = m_mp3FramePcmBytes / 2;
    uint32_t written = 0;
    for (uint32_t block = 0; block < FrameCount(count, frameLength); ++block) {
        // The encoder has given up its reference to the frame's buffer once it asked for more
        // input, so this only ever allocates when it still holds it.
        if (av_frame_make_writable(m_mp3Frame) < 0) {
            return 0;
        }
        std::memcpy(m_mp3Frame->data[0], FrameAt(samples, count, block, frameLength), m_mp3FramePcmBytes);
        if (avcodec_send_frame(m_mp3Context, m_mp3Frame) < 0) {
            return 0;
        }
        for (;;) {
            const int result = avcodec_receive_packet(m_mp3Context, m_mp3Packet);
            // EAGAIN means that the encoder wants the next block, so this is the regular way out
            // of the loop.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                break;
            }
            if (result < 0) {
                return 0;
            }
            const uint32_t size = static_cast<uint32_t>(m_mp3Packet->size);
            if (capacity - written < size) {
                // The packet is reused, so its data is given back on this path too before leaving.
                av_packet_unref(m_mp3Packet);
                return 0;
            }
            std::memcpy(out + written, m_mp3Packet->data, size);
            written += size;
            av_packet_unref(m_mp3Packet);
        }
    }
    return written;
}

uint32_t CZEV_AudioEncoder::EncodeOpus(const int16_t* samples, uint32_t count, uint8_t* out,
                                       uint32_t capacity)
{
    if (!m_opus || !m_opusRepacketizer) {
        return 0;
    }
    // Drops the frames gathered by the previous call, whose slots are about to be overwritten.
    opus_repacketizer_init(m_opusRepacketizer);
    // The repacketizer refers to the slots until it writes the packet, so one call takes at most
    // as many frames as there are slots; further frames are not coded.
    const uint32_t frames = std::min(FrameCount(count, kOpusFrameSamples), kOpusSlotCount);
    uint32_t slot = 0;
    uint32_t added = 0;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        const opus_int32 bytes = opus_encode(m_opus, FrameAt(samples, count, frame, kOpusFrameSamples),
                                             static_cast<int>(kOpusFrameSamples), m_opusSlots[slot],
                                             static_cast<opus_int32>(kOpusSlotBytes));
        // One byte or less: a frame of digital silence, or an error; neither is sent.
        if (bytes <= 1) {
            continue;
        }
        // A frame that cannot be joined to those already gathered is left out, and its slot is
        // used again. The slot moves on only after success, because the repacketizer keeps
        // pointing at the accepted bytes.
        if (opus_repacketizer_cat(m_opusRepacketizer, m_opusSlots[slot], bytes) == OPUS_OK) {
            slot = (slot + 1) % kOpusSlotCount;
            ++added;
        }
    }
    if (added == 0) {
        return 0;
    }
    // All accepted frames leave as one Opus packet. The capacity is capped so that it stays
    // positive as a signed 32-bit value; a packet that does not fit gives a negative result,
    // answered as 0.
    const opus_int32 packet = opus_repacketizer_out(
        m_opusRepacketizer, out, static_cast<opus_int32>(std::min<uint32_t>(capacity, 0x7FFFFFFF)));
    return packet > 0 ? static_cast<uint32_t>(packet) : 0;
}
