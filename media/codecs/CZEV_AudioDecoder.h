#pragma once
// One received audio payload back to mono 16-bit PCM, for the codecs of the audio codec index
// (AudioCodecIndex.h). Payloads come from the network: any length and content gives whole frames'
// samples or 0, nothing is read past the payload and nothing written past the capacity.
//
// Threading: one thread at a time (an audio receiver calls it under its own receiver lock). Only
// the MP3 set-up and release take the process-wide codec lock.
#include "codecs/AudioCodecIndex.h"
#include "codecs/ZEV_Adpcm.h"
#include "core/AVCodecMutex.h"

#include <cstdint>
#include <memory>

#include <speex/speex_bits.h>

struct gsm_state;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
struct OpusDecoder;

class CZEV_AudioDecoder
{
public:
    CZEV_AudioDecoder(uint32_t codecIndex, uint32_t bitRateKbps);
    virtual ~CZEV_AudioDecoder();
    CZEV_AudioDecoder(const CZEV_AudioDecoder&) = delete;
    CZEV_AudioDecoder& operator=(const CZEV_AudioDecoder&) = delete;

    // Sets up the codec of `codecIndex`; an index of 7 or more changes nothing. A codec already set
    // up is released first.
    void Init(uint32_t codecIndex, uint32_t bitRateKbps);
    // Decodes a payload into `out` (capacity in samples); answers the samples written. 0 for
    // OpusFEC (index 6, see DecodeFEC) and for no codec.
    uint32_t Decode(const uint8_t* payload, uint32_t length, int16_t* out, uint32_t capacity);
    // OpusFEC only: when `previousLost` is set, first recovers the lost packet from this one's
    // forward error correction data (kept only when the capacity holds twice its samples), then
    // decodes the packet itself behind it. 0 for every other index.
    uint32_t DecodeFEC(const uint8_t* payload, uint32_t length, int16_t* out, uint32_t capacity,
                       bool previousLost);
    // Frees every codec state.
    void Release();
    // The fault handler of both decode calls: the first fault is recorded and answered with a
    // fresh codec; later ones change nothing.
    void OnCodecFault(uint32_t exceptionCode);

    uint32_t m_codecIndex = AUDIO_CODEC_NULL;
    uint32_t m_bitRate = 0; // kbit/s actually used; 0 for Opus
    uint32_t m_sampleRate = 8000;

    gsm_state* m_gsm = nullptr;
    uint32_t m_gsmBytesPerFrame = 33;

    std::unique_ptr<ZEV_AdpcmState> m_adpcm;
    uint32_t m_adpcmBytesPerFrame = 0;

    void* m_speex = nullptr;
    SpeexBits m_speexBits{};
    bool m_speexBitsReady = false;
    uint32_t m_speexBytesPerFrame = 0;

    AVCodecParserContext* m_mp3Parser = nullptr;
    AVCodecContext* m_mp3Context = nullptr;
    AVFrame* m_mp3Frame = nullptr;
    AVPacket* m_mp3Packet = nullptr;

    OpusDecoder* m_opus = nullptr;

    bool m_faultGuardArmed = true;

private:
    using Routine = uint32_t (CZEV_AudioDecoder::*)(const uint8_t*, uint32_t, int16_t*, uint32_t);

    void InitSpeex(bool ultraWideband, uint32_t requestedKbps);
    void InitMp3();

    uint32_t DecodeGsm(const uint8_t* payload, uint32_t length, int16_t* out, uint32_t capacity);
    uint32_t DecodeAdpcm(const uint8_t* payload, uint32_t length, int16_t* out, uint32_t capacity);
    uint32_t DecodeSpeex(const uint8_t* payload, uint32_t length, int16_t* out, uint32_t capacity);
    uint32_t DecodeMp3(const uint8_t* payload, uint32_t length, int16_t* out, uint32_t capacity);
    uint32_t DecodeOpus(const uint8_t* payload, uint32_t length, int16_t* out, uint32_t capacity);
    uint32_t DecodeOpusFec(const uint8_t* payload, uint32_t length, int16_t* out, uint32_t capacity);
    // Appends the decoded MP3 frame to `out` when it fits.
    uint32_t AppendMp3Frame(int16_t* out, uint32_t capacity);

    uint32_t RunGuarded(Routine routine, const uint8_t* payload, uint32_t length, int16_t* out,
                        uint32_t capacity);

    CZEV_AVCodecMutex m_codecLock;
    Routine m_routine = nullptr;
    Routine m_lossRoutine = nullptr;
    bool m_previousLost = false; // the flag of the DecodeFEC call in progress
    uint8_t m_gsmFrame[33] = {};
    static constexpr uint32_t kMp3InputPiece = 4096;
    static constexpr uint32_t kMp3InputPadding = 64; // the parser's read-ahead
    uint8_t m_mp3Input[kMp3InputPiece + kMp3InputPadding] = {};
};
