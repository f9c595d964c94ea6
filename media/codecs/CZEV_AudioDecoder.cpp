/*
 * Decodes GSM, ADPCM, Speex, MP3 and Opus payloads into 16-bit mono samples behind one interface.
 * Init frees the former codec, creates the chosen one and stores a pointer to its decode method.
 * Decode and DecodeFEC check that pointer and go through RunGuarded, which turns a fault in the
 * codec into a result of 0 and lets OnCodecFault rebuild the decoder. Codec state carries over
 * from one payload to the next, so payloads belong in stream order. The result is the number of
 * samples written to `out`.
 */
#include "codecs/CZEV_AudioDecoder.h"

#include "codecs/CodecFaultGuard.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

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
static_assert(64 >= AV_INPUT_BUFFER_PADDING_SIZE, "the MP3 input's padding covers the parser's read-ahead");

// Opus takes int sizes: 3000000000 would turn negative in a plain cast and becomes 2147483647
// here.
int ToIntClamped(uint32_t value)
{
    return static_cast<int>(std::min<uint32_t>(value, std::numeric_limits<int>::max()));
}

// Scales by 32767 and clamps: 1.5 becomes 49150.5 and so 32767, -1.5 gives -32768, and NaN gives
// 32767.
int16_t FloatToSample(float value)
{
    const float scaled = value * 32767.0f;
    if (!(scaled <= 32767.0f)) {
        // Above the range, and NaN, which no comparison below would catch either.
        return scaled < 0.0f ? int16_t{-32768} : int16_t{32767};
    }
    if (scaled < -32768.0f) {
        return -32768;
    }
    return static_cast<int16_t>(scaled); // truncates towards zero
}

} // namespace

CZEV_AudioDecoder::CZEV_AudioDecoder(uint32_t codecIndex, uint32_t bitRateKbps)
{
    Init(codecIndex, bitRateKbps);
}

CZEV_AudioDecoder::~CZEV_AudioDecoder()
{
    Release();
}

void CZEV_AudioDecoder::Init(uint32_t codecIndex, uint32_t bitRateKbps)
{
    // Returns before Release, so an index without a codec leaves the present decoder as it is.
    if (codecIndex >= AUDIO_CODEC_NULL) {
        return;
    }
    Release();
    m_codecIndex = codecIndex;
    m_sampleRate = ZEV_AudioSampleRate(codecIndex);
    // Both are cleared because only one is set again below: a decoder serves either Decode or
    // DecodeFEC.
    m_routine = nullptr;
    m_lossRoutine = nullptr;
    switch (codecIndex) {
    case AUDIO_CODEC_GSM:
        m_gsm = gsm_create();
        // 33 bytes hold 160 samples, which is 20 ms at 8000 Hz, or about 13 kbit/s.
        m_gsmBytesPerFrame = 33;
        m_bitRate = 13;
        m_routine = &CZEV_AudioDecoder::DecodeGsm;
        break;
    case AUDIO_CODEC_G72X: {
        const int bits = ZEV_AdpcmBitsForRate(bitRateKbps);
        m_adpcm = std::make_unique<ZEV_AdpcmState>();
        ZEV_AdpcmInit(*m_adpcm, bits, ZEV_AdpcmDirection::Decoder);
        m_adpcmBytesPerFrame = static_cast<uint32_t>(m_adpcm->bytesPerFrame);
        // 8000 codes a second: 4 bits each make 32 kbit/s, and 32 requested again gives 4 bits.
        m_bitRate = static_cast<uint32_t>(bits) * 8;
        m_routine = &CZEV_AudioDecoder::DecodeAdpcm;
        break;
    }
    case AUDIO_CODEC_SPEEX:
    case AUDIO_CODEC_SPEEX_HQ:
        InitSpeex(codecIndex == AUDIO_CODEC_SPEEX_HQ, bitRateKbps);
        break;
    case AUDIO_CODEC_MP3:
        InitMp3();
        break;
    default: {
        m_bitRate = 0;
        int error = OPUS_OK;
        m_opus = opus_decoder_create(48000, 1, &error);
        // Should creation fail, m_opus ends up null, and the Opus routines then return 0.
        if (error != OPUS_OK && m_opus) {
            opus_decoder_destroy(m_opus);
            m_opus = nullptr;
        }
        if (codecIndex == AUDIO_CODEC_OPUS) {
            m_routine = &CZEV_AudioDecoder::DecodeOpus;
        } else {
            m_lossRoutine = &CZEV_AudioDecoder::DecodeOpusFec;
        }
        break;
    }
    }
}

void CZEV_AudioDecoder::InitSpeex(bool ultraWideband, uint32_t requestedKbps)
{
    // Floating-point traps are masked by default on Linux; nothing to change for Speex.
    m_speex = speex_decoder_init(ultraWideband ? &speex_uwb_mode : &speex_nb_mode);
    if (m_speex) {
        spx_int32_t on = 1;
        speex_decoder_ctl(m_speex, SPEEX_SET_ENH, &on);
    }
    const ZEV_SpeexRate rate =
        ultraWideband ? ZEV_SpeexUltraWidebandRate(requestedKbps) : ZEV_SpeexNarrowbandRate(requestedKbps);
    // DecodeSpeex cuts payloads by this size alone, so a rate that differs from the encoder's
    // would cut them in the wrong places.
    m_speexBytesPerFrame = rate.bytesPerFrame;
    m_bitRate = rate.keptKbps;
    // The reader owns no buffer: each frame is read in place.
    speex_bits_set_bit_buffer(&m_speexBits, nullptr, 0);
    // Tells Release that m_speexBits was set up; before that there is nothing valid to destroy.
    m_speexBitsReady = true;
    m_routine = &CZEV_AudioDecoder::DecodeSpeex;
}

void CZEV_AudioDecoder::InitMp3()
{
    m_bitRate = 64;
    // Set before the setup is known to work: if it fails, DecodeMp3 finds null handles and returns
    // 0.
    m_routine = &CZEV_AudioDecoder::DecodeMp3;
    // Held here and in Release, around creating and freeing the FFmpeg objects; decoding does not
    // take it.
    CZEV_AVCodecMutexAutoLock lock(&m_codecLock);
    // The log level is process-wide, so this quiets FFmpeg for its other users in the process too.
    av_log_set_level(AV_LOG_QUIET);
    m_mp3Parser = av_parser_init(AV_CODEC_ID_MP3);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
    if (m_mp3Parser && codec) {
        m_mp3Packet = av_packet_alloc();
        m_mp3Context = avcodec_alloc_context3(codec);
    }
    bool opened = false;
    if (m_mp3Packet && m_mp3Context) {
        m_mp3Context->codec_type = AVMEDIA_TYPE_AUDIO;
        m_mp3Context->sample_rate = 32000;
        // Only a request: the decoder may still deliver float or planar samples, which
        // AppendMp3Frame handles.
        m_mp3Context->request_sample_fmt = AV_SAMPLE_FMT_S16;
        m_mp3Context->bit_rate = 64000;
        av_channel_layout_default(&m_mp3Context->ch_layout, 1);
        opened =
            avcodec_open2(m_mp3Context, codec, nullptr) >= 0 && (m_mp3Frame = av_frame_alloc()) != nullptr;
    }
    if (!opened) {
        // FFmpeg's free functions accept null handles and reset them, so a setup that stopped
        // halfway is undone in one go. av_parser_close does not reset its pointer, hence the
        // assignment below.
        avcodec_free_context(&m_mp3Context);
        av_packet_free(&m_mp3Packet);
        av_frame_free(&m_mp3Frame);
        if (m_mp3Parser) {
            av_parser_close(m_mp3Parser);
            m_mp3Parser = nullptr;
        }
    }
}

// Clears each handle it frees, so it can run repeatedly, as it does from Init and then the
// destructor. The routine pointers stay set: a routine called after a bare Release finds its
// handle null and returns 0.
void CZEV_AudioDecoder::Release()
{
    if (m_gsm) {
        gsm_destroy(m_gsm);
        m_gsm = nullptr;
    }
    m_adpcm.reset();
    if (m_speex) {
        speex_decoder_destroy(m_speex);
        m_speex = nullptr;
    }
    if (m_speexBitsReady) {
        speex_bits_destroy(&m_speexBits);
        m_speexBitsReady = false;
    }
    // The lock is taken only when there is an FFmpeg object to free, so the other codecs never
    // wait for it here.
    if (m_mp3Parser || m_mp3Context || m_mp3Frame || m_mp3Packet) {
        CZEV_AVCodecMutexAutoLock lock(&m_codecLock);
        if (m_mp3Parser) {
            av_parser_close(m_mp3Parser);
            m_mp3Parser = nullptr;
        }
        avcodec_free_context(&m_mp3Context);
        av_frame_free(&m_mp3Frame);
        av_packet_free(&m_mp3Packet);
    }
    if (m_opus) {
        opus_decoder_destroy(m_opus);
        m_opus = nullptr;
    }
}

uint32_t CZEV_AudioDecoder::Decode(const uint8_t* payload, uint32_t length, int16_t* out, uint32_t capacity)
{
    // AUDIO_CODEC_OPUS_FEC is refused here: its packets go through DecodeFEC, which also needs to
    // know about losses.
    if (m_codecIndex >= AUDIO_CODEC_OPUS_FEC || !m_routine) {
        return 0;
    }
    return RunGuarded(m_routine, payload, length, out, capacity);
}

uint32_t CZEV_AudioDecoder::DecodeFEC(const uint8_t* payload, uint32_t length, int16_t* out,
                                      uint32_t capacity, bool previousLost)
{
    if (m_codecIndex != AUDIO_CODEC_OPUS_FEC || !m_lossRoutine) {
        return 0;
    }
    // Handed over in a member because the routines share one signature without a place for it.
    m_previousLost = previousLost;
    return RunGuarded(m_lossRoutine, payload, length, out, capacity);
}

uint32_t CZEV_AudioDecoder::RunGuarded(Routine routine, const uint8_t* payload, uint32_t length, int16_t* out,
                                       uint32_t capacity)
{
    // A null payload passes only with length 0, for which the routines read nothing and return 0.
    if (!out || capacity == 0 || (!payload && length != 0)) {
        return 0;
    }
    uint32_t faultCode = 0;
    const std::optional<uint32_t> samples =
        ZEV_RunGuarded<uint32_t>([&] { return (this->*routine)(payload, length, out, capacity); }, faultCode);
    // No value means that a fault was caught. Samples already written to `out` are then not
    // reported.
    if (samples) {
        return *samples;
    }
    // Floating-point exception flags stay raised until cleared, so those left by the fault would
    // show up in later checks.
    std::feclearexcept(FE_ALL_EXCEPT);
    OnCodecFault(faultCode);
    return 0;
}

// A fault can leave the codec's state half updated, so the decoder is built anew from its index
// and kept bit rate. The kept rate selects the same row as the first request did: 22 kbit/s for
// AUDIO_CODEC_SPEEX_HQ is kept as 23, which again gives 56 bytes a frame. The guard is then
// disarmed, and while it is, a further fault is neither recorded nor followed by a rebuild.
void CZEV_AudioDecoder::OnCodecFault(uint32_t exceptionCode)
{
    if (!m_faultGuardArmed) {
        return;
    }
    ZEV_AppendCodecFaultRecord(exceptionCode);
    const uint32_t codecIndex = m_codecIndex;
    const uint32_t bitRate = m_bitRate;
    Release();
    Init(codecIndex, bitRate);
    m_faultGuardArmed = false;
}

uint32_t CZEV_AudioDecoder::DecodeGsm(const uint8_t* payload, uint32_t length, int16_t* out,
                                      uint32_t capacity)
{
    if (!m_gsm) {
        return 0;
    }
    uint32_t written = 0;
    // offset never passes length, so the unsigned difference cannot wrap. 70 bytes give two frames
    // and 320 samples; the last 4 bytes are ignored.
    for (uint32_t offset = 0; length - offset >= m_gsmBytesPerFrame; offset += m_gsmBytesPerFrame) {
        // Whole frames only: with a capacity of 300, one frame is decoded and the rest of the
        // payload is dropped.
        if (capacity - written < kGsmFrameSamples) {
            break;
        }
        // libgsm takes a writable frame; the payload is the caller's.
        std::memcpy(m_gsmFrame, payload + offset, m_gsmBytesPerFrame);
        if (gsm_decode(m_gsm, m_gsmFrame, out + written) != 0) {
            // A frame without the GSM signature: counted, as silence.
            std::fill(out + written, out + written + kGsmFrameSamples, int16_t{0});
        }
        written += kGsmFrameSamples;
    }
    return written;
}

uint32_t CZEV_AudioDecoder::DecodeAdpcm(const uint8_t* payload, uint32_t length, int16_t* out,
                                        uint32_t capacity)
{
    if (!m_adpcm) {
        return 0;
    }
    uint32_t written = 0;
    // The same m_adpcm goes into each call, so the frames have to be decoded in order. A partial
    // frame at the end is ignored, as with GSM.
    for (uint32_t offset = 0; length - offset >= m_adpcmBytesPerFrame; offset += m_adpcmBytesPerFrame) {
        if (capacity - written < ZEV_ADPCM_SAMPLES_PER_FRAME) {
            break;
        }
        ZEV_AdpcmDecodeFrame(*m_adpcm, payload + offset, out + written);
        written += ZEV_ADPCM_SAMPLES_PER_FRAME;
    }
    return written;
}

uint32_t CZEV_AudioDecoder::DecodeSpeex(const uint8_t* payload, uint32_t length, int16_t* out,
                                        uint32_t capacity)
{
    // A frame size of 0 would never move the offset in the loop below.
    if (!m_speex || !m_speexBitsReady || m_speexBytesPerFrame == 0) {
        return 0;
    }
    // Both are 20 ms: 640 samples at 32000 Hz, 160 at 8000 Hz.
    const uint32_t frameSamples = m_codecIndex == AUDIO_CODEC_SPEEX_HQ ? 640 : 160;
    uint32_t written = 0;
    // At 8 kbit/s narrowband a frame has 20 bytes: a payload of 50 gives 320 samples and leaves 10
    // bytes unused.
    for (uint32_t offset = 0; length - offset >= m_speexBytesPerFrame; offset += m_speexBytesPerFrame) {
        if (capacity - written < frameSamples) {
            break;
        }
        // Read in place: Speex only reads a buffer it does not own.
        speex_bits_set_bit_buffer(&m_speexBits, const_cast<uint8_t*>(payload + offset),
                                  static_cast<int>(m_speexBytesPerFrame));
        if (speex_decode_int(m_speex, &m_speexBits, out + written) < 0) {
            // A frame Speex could not read leaves its samples unwritten: they are counted as silence.
            std::fill(out + written, out + written + frameSamples, int16_t{0});
        }
        written += frameSamples;
    }
    // The reader must not keep pointing into the caller's payload.
    speex_bits_set_bit_buffer(&m_speexBits, nullptr, 0);
    return written;
}

uint32_t CZEV_AudioDecoder::AppendMp3Frame(int16_t* out, uint32_t capacity)
{
    const AVFrame* frame = m_mp3Frame;
    // Counted by the frame's samples: the plane's allocated size includes padding.
    const uint32_t samples = frame->nb_samples > 0 ? static_cast<uint32_t>(frame->nb_samples) : 0;
    // A frame is copied whole or not at all; returning 0 makes DecodeMp3 reuse the same place for
    // the next one.
    if (samples == 0 || samples > capacity || !frame->data[0]) {
        return 0;
    }
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
    // Interleaved frames hold every channel: the first one is taken.
    const uint32_t stride = av_sample_fmt_is_planar(format)
                                ? 1
                                : static_cast<uint32_t>(std::max(frame->ch_layout.nb_channels, 1));
    switch (format) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: {
        const float* source = reinterpret_cast<const float*>(frame->data[0]);
        // Interleaved stereo has a stride of 2, so source items 0, 2, 4 and so on are read. In a
        // planar frame data[0] holds the first channel alone.
        for (uint32_t i = 0; i < samples; ++i) {
            out[i] = FloatToSample(source[i * stride]);
        }
        return samples;
    }
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: {
        const int16_t* source = reinterpret_cast<const int16_t*>(frame->data[0]);
        for (uint32_t i = 0; i < samples; ++i) {
            out[i] = source[i * stride];
        }
        return samples;
    }
    default:
        return 0;
    }
}

// Parser and codec keep their state between calls: an MP3 frame split over two payloads comes out
// with the second, so a result of 0 need not mean an error. An error from either ends the call
// with 0, even when earlier frames were already written to `out`.
uint32_t CZEV_AudioDecoder::DecodeMp3(const uint8_t* payload, uint32_t length, int16_t* out,
                                      uint32_t capacity)
{
    if (!m_mp3Parser || !m_mp3Context || !m_mp3Frame || !m_mp3Packet) {
        return 0;
    }
    uint32_t written = 0;
    // The parser reads a little beyond the end of what it is given: it gets the payload in pieces
    // copied into a buffer with zeroed padding, never the caller's bytes.
    while (length > 0) {
        const uint32_t piece = std::min<uint32_t>(length, kMp3InputPiece);
        std::memcpy(m_mp3Input, payload, piece);
        std::memset(m_mp3Input + piece, 0, kMp3InputPadding);
        payload += piece;
        length -= piece;
        const uint8_t* data = m_mp3Input;
        int remaining = static_cast<int>(piece);
        while (remaining > 0) {
            uint8_t* packetData = nullptr;
            int packetSize = 0;
            const int consumed = av_parser_parse2(m_mp3Parser, m_mp3Context, &packetData, &packetSize, data,
                                                  remaining, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (consumed < 0) {
                return 0;
            }
            data += consumed;
            remaining -= consumed;
            // Bytes were taken but no packet came out: the parser holds them until a frame is
            // complete.
            if (packetSize <= 0) {
                if (consumed == 0) {
                    break; // the parser takes nothing more
                }
                continue;
            }
            m_mp3Packet->data = packetData;
            m_mp3Packet->size = packetSize;
            const int sent = avcodec_send_packet(m_mp3Context, m_mp3Packet);
            // The packet only borrowed this data, which lies in memory that the next parse or
            // piece may overwrite.
            m_mp3Packet->data = nullptr;
            m_mp3Packet->size = 0;
            if (sent < 0) {
                return 0;
            }
            // One packet may yield no frame or several; EAGAIN says that the codec needs more
            // input first.
            for (;;) {
                const int result = avcodec_receive_frame(m_mp3Context, m_mp3Frame);
                if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                    break;
                }
                if (result < 0) {
                    return 0;
                }
                // A frame that does not fit is dropped; receiving goes on.
                written += AppendMp3Frame(out + written, capacity - written);
                av_frame_unref(m_mp3Frame);
            }
        }
    }
    return written;
}

uint32_t CZEV_AudioDecoder::DecodeOpus(const uint8_t* payload, uint32_t length, int16_t* out,
                                       uint32_t capacity)
{
    // An empty payload is no packet: libopus would conceal a loss instead.
    if (!m_opus || length == 0) {
        return 0;
    }
    // Opus counts the capacity per channel, which for this mono decoder is the plain sample count.
    // A packet that decodes to more than fits gives a negative code and so 0.
    const int samples = opus_decode(m_opus, payload, ToIntClamped(length), out, ToIntClamped(capacity), 0);
    return samples > 0 ? static_cast<uint32_t>(samples) : 0;
}

// After a loss the packet is decoded twice: first for the redundant copy of the lost audio, then
// for its own. The order matters, since the decoder's state has to pass the lost stretch before
// the present one. With 960 samples lost and a capacity of 1920, the recovery fills 0 to 959, the
// packet 960 to 1919, and 1920 is returned.
uint32_t CZEV_AudioDecoder::DecodeOpusFec(const uint8_t* payload, uint32_t length, int16_t* out,
                                          uint32_t capacity)
{
    if (!m_opus || length == 0) {
        return 0;
    }
    uint32_t kept = 0;
    if (m_previousLost) {
        // The lost stretch is taken to be as long as the last packet decoded. A fresh decoder
        // reports 0, and the recovery is skipped.
        opus_int32 lastDuration = 0;
        opus_decoder_ctl(m_opus, OPUS_GET_LAST_PACKET_DURATION(&lastDuration));
        // The recovery writes the whole lost duration: it needs that much room to run at all.
        if (lastDuration > 0 && static_cast<uint32_t>(lastDuration) <= capacity) {
            const int recovered = opus_decode(m_opus, payload, ToIntClamped(length), out, lastDuration, 1);
            // Kept only if a second stretch of the same length fits behind it. With 960 recovered
            // and a capacity of 1500, kept stays 0 and the packet's own samples overwrite the
            // recovered ones.
            if (recovered > 0 && capacity >= 2 * static_cast<uint32_t>(recovered)) {
                kept = static_cast<uint32_t>(recovered);
            }
        }
    }
    const int samples =
        opus_decode(m_opus, payload, ToIntClamped(length), out + kept, ToIntClamped(capacity - kept), 0);
    // Recovered samples count even when the packet's own decoding fails.
    return kept + (samples > 0 ? static_cast<uint32_t>(samples) : 0);
}
