#pragma once
// Adaptive differential PCM after ITU-T G.726 at 16, 24, 32 and 40 kbit/s, linear 16-bit PCM
// interface only (no A-law or mu-law path), integer arithmetic throughout.
//
// The library's ADPCM frame: 160 codes of b bits (b = 2, 3, 4, 5), packed least significant bit
// first (code k occupies bits k*b .. k*b+b-1 of the frame, bit 0 being the lowest bit of byte 0),
// 20*b bytes, no header. A payload is a sequence of whole frames.
//
// Threading: a state belongs to one encoder or decoder and is used by one thread at a time.
#include <cstddef>
#include <cstdint>

constexpr int ZEV_ADPCM_SAMPLES_PER_FRAME = 160;
constexpr int ZEV_ADPCM_MAX_FRAME_BYTES = 20 * 5;

enum class ZEV_AdpcmDirection
{
    Encoder,
    Decoder
};

// The coder's adaptation state (the standard's variables with their reset values) and the
// frame buffers of one encoder or decoder.
struct ZEV_AdpcmState
{
    // Scale factor adaptation.
    int32_t yl = 34816; // locked (slow) scale factor
    int32_t yu = 544;   // unlocked (fast) scale factor
    // Adaptation speed control.
    int32_t dms = 0; // short-term average of F[I]
    int32_t dml = 0; // long-term average of F[I]
    int32_t ap = 0;  // speed control parameter
    // Predictor: two pole and six zero coefficients, the partial-signal signs, the quantised
    // differences and the reconstructed signal in the coder's floating format (4-bit exponent,
    // 6-bit mantissa, sign).
    int32_t a[2] = {0, 0};
    int32_t b[6] = {0, 0, 0, 0, 0, 0};
    int32_t pk[2] = {0, 0};
    int32_t dq[6] = {32, 32, 32, 32, 32, 32};
    int32_t sr[2] = {32, 32};
    int32_t td = 0; // tone detected

    // Chosen at set-up.
    ZEV_AdpcmDirection direction = ZEV_AdpcmDirection::Encoder;
    int bitsPerCode = 0; // 2..5; 0 until set up
    int bytesPerFrame = 0;
    int samplesPerFrame = ZEV_ADPCM_SAMPLES_PER_FRAME;

    uint8_t frameBytes[ZEV_ADPCM_MAX_FRAME_BYTES] = {};
    int16_t frameSamples[ZEV_ADPCM_SAMPLES_PER_FRAME] = {};
    uint8_t frameCodes[ZEV_ADPCM_SAMPLES_PER_FRAME] = {};
};

// Resets the state to the standard's values for an encoder or a decoder of `bitsPerCode` bits.
// Any other count than 2 to 5 is refused (false) and leaves the state unusable.
bool ZEV_AdpcmInit(ZEV_AdpcmState& state, int bitsPerCode, ZEV_AdpcmDirection direction);

// One sample through the per-sample coder: a 16-bit sample to its code, or a code (only its low
// bitsPerCode bits count) to the reconstructed 16-bit sample, clamped to -32767..32767.
int ZEV_AdpcmEncodeSample(ZEV_AdpcmState& state, int16_t sample);
int16_t ZEV_AdpcmDecodeSample(ZEV_AdpcmState& state, int code);

// 160 samples to one packed frame of bytesPerFrame bytes written to `out`; false (nothing
// written) when the state is not a set-up encoder.
bool ZEV_AdpcmEncodeFrame(ZEV_AdpcmState& state, const int16_t* samples, uint8_t* out);
// One packed frame of bytesPerFrame bytes to 160 samples; false when the state is not a set-up
// decoder.
bool ZEV_AdpcmDecodeFrame(ZEV_AdpcmState& state, const uint8_t* frame, int16_t* samples);

// Packing of `count` codes of `bits` bits, least significant bit first. Pack writes
// ceil(count*bits/8) bytes (a partial last byte is zero-filled above the codes) and answers that
// count; Unpack reads as many and answers `count`. Only the low `bits` bits of each code count.
size_t ZEV_AdpcmPack(const uint8_t* codes, size_t count, int bits, uint8_t* out);
size_t ZEV_AdpcmUnpack(const uint8_t* bytes, size_t count, int bits, uint8_t* codes);
