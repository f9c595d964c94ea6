#pragma once
// Mono 16-bit PCM to the compressed audio payload of one sender period, for the codec chosen by
// the audio codec index (AudioCodecIndex.h).
//
// Threading: one thread at a time (the audio sender's thread, or the set-up code that creates
// it). Only the MP3 set-up and release take the process-wide codec lock.
#include "codecs/AudioCodecIndex.h"
#include "codecs/ZEV_Adpcm.h"
#include "core/AVCodecMutex.h"

#include <cstdint>
#include <memory>

#include <speex/speex_bits.h>

struct gsm_state;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct OpusEncoder;
struct OpusRepacketizer;

class CZEV_AudioEncoder
{
public:
    CZEV_AudioEncoder(uint32_t codecIndex, uint32_t bitRateKbps);
    virtual ~CZEV_AudioEncoder();
    CZEV_AudioEncoder(const CZEV_AudioEncoder&) = delete;
    CZEV_AudioEncoder& operator=(const CZEV_AudioEncoder&) = delete;

    // Sets up the codec of `codecIndex` for the requested rate; an index of 7 or more changes
    // nothing. A codec already set up is released first.
    void Init(uint32_t codecIndex, uint32_t bitRateKbps);
    // Encodes `sampleCount` samples (whole frames of the codec; a partial last frame is coded
    // padded with silence) into `out`. Answers the bytes written; 0 means nothing is to be sent,
    // and nothing is ever written past `capacity`.
    uint32_t Encode(const int16_t* samples, uint32_t sampleCount, uint8_t* out, uint32_t capacity);
    // Frees every codec state.
    void Release();

    // Read by the audio sender and the receivers' set-up.
    uint32_t m_codecIndex = AUDIO_CODEC_NULL;
    uint32_t m_bitRate = 0; // kbit/s actually used
    uint32_t m_sampleRate = 8000;

    gsm_state* m_gsm = nullptr;
    uint32_t m_gsmBytesPerFrame = 33;

    std::unique_ptr<ZEV_AdpcmState> m_adpcm;
    uint32_t m_adpcmBytesPerFrame = 0;

    void* m_speex = nullptr;
    SpeexBits m_speexBits{};
    bool m_speexBitsReady = false;
    uint32_t m_speexBytesPerFrame = 0;

    AVCodecContext* m_mp3Context = nullptr;
    AVFrame* m_mp3Frame = nullptr;
    AVPacket* m_mp3Packet = nullptr;
    uint32_t m_mp3FramePcmBytes = 0;

    OpusEncoder* m_opus = nullptr;
    OpusRepacketizer* m_opusRepacketizer = nullptr;
    int32_t m_opusExpectedLoss = 30; // percent, OpusFEC only

    bool m_faultGuardArmed = true;

    static constexpr uint32_t kSpeexBitBufferBytes = 2000;
    static constexpr uint32_t kOpusSlotCount = 4;
    static constexpr uint32_t kOpusSlotBytes = 960;

private:
    using Routine = uint32_t (CZEV_AudioEncoder::*)(const int16_t*, uint32_t, uint8_t*, uint32_t);

    void InitGsm();
    void InitAdpcm(uint32_t requestedKbps);
    void InitSpeex(bool ultraWideband, uint32_t requestedKbps);
    void InitMp3();
    void InitOpus(bool withFec, uint32_t requestedKbps);

    uint32_t EncodeGsm(const int16_t* samples, uint32_t count, uint8_t* out, uint32_t capacity);
    uint32_t EncodeAdpcm(const int16_t* samples, uint32_t count, uint8_t* out, uint32_t capacity);
    uint32_t EncodeSpeex(const int16_t* samples, uint32_t count, uint8_t* out, uint32_t capacity);
    uint32_t EncodeMp3(const int16_t* samples, uint32_t count, uint8_t* out, uint32_t capacity);
    uint32_t EncodeOpus(const int16_t* samples, uint32_t count, uint8_t* out, uint32_t capacity);

    // Frame `index` of `frameLength` samples: in place when whole, else the remainder padded with
    // silence in the scratch frame.
    const int16_t* FrameAt(const int16_t* samples, uint32_t count, uint32_t index, uint32_t frameLength);
    // The same frame copied into the scratch frame, for codecs that take a writable input.
    int16_t* CopyFrame(const int16_t* samples, uint32_t count, uint32_t index, uint32_t frameLength);

    CZEV_AVCodecMutex m_codecLock;
    Routine m_routine = nullptr;
    uint8_t m_speexBitBuffer[kSpeexBitBufferBytes] = {};
    uint8_t m_opusSlots[kOpusSlotCount][kOpusSlotBytes] = {};
    int16_t m_scratchFrame[1152] = {};
};
