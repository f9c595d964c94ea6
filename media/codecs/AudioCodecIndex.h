#pragma once
// The audio codec index (configuration key audio_codec_idx), shared by the encoder, the decoder,
// the payload sizes and the codec names.
#include <cstdint>

enum AudioCodecIndex : uint32_t
{
    AUDIO_CODEC_GSM = 0,
    AUDIO_CODEC_G72X = 1,
    AUDIO_CODEC_SPEEX = 2,
    AUDIO_CODEC_SPEEX_HQ = 3,
    AUDIO_CODEC_MP3 = 4,
    AUDIO_CODEC_OPUS = 5,
    AUDIO_CODEC_OPUS_FEC = 6,
    AUDIO_CODEC_NULL = 7, // this and every higher index: no codec
};

// The two Speex rows for one requested bit rate: the rate set in the codec, the bytes of one
// 20 ms frame, and the rate kept (kbit/s). Encoder and decoder derive the same row, so both ends
// must be configured with the same audio bit rate.
struct ZEV_SpeexRate
{
    int32_t bitRate;
    uint32_t bytesPerFrame;
    uint32_t keptKbps;
};
ZEV_SpeexRate ZEV_SpeexNarrowbandRate(uint32_t requestedKbps);
ZEV_SpeexRate ZEV_SpeexUltraWidebandRate(uint32_t requestedKbps);

// ADPCM bits per code for a requested rate: 40+ gives 5, 32-39 gives 4, 24-31 gives 3, else 2.
int ZEV_AdpcmBitsForRate(uint32_t requestedKbps);

// The sample rate of an index: 8000 for 0-2 and 7+, 32000 for 3 and 4, 48000 for 5 and 6.
uint32_t ZEV_AudioSampleRate(uint32_t codecIndex);
