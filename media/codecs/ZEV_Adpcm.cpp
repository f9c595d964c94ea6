#include "codecs/ZEV_Adpcm.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Per-rate tables of the standard: quantiser decision levels (normalised log domain, 1/128
// units), reconstruction levels, scale-factor multipliers (already scaled by 32) and the
// transition weights F[I]. Codes carry the sign in their top bit.
struct RateTables
{
    const int* decisionLevels;
    int decisionCount;
    const int* reconstruction;
    const int* scaleMultiplier;
    const int* transition;
};

constexpr int kQuant16[] = {261};
constexpr int kRecon16[] = {116, 365, 365, 116};
constexpr int kScale16[] = {-704, 14048, 14048, -704};
constexpr int kTrans16[] = {0x000, 0xE00, 0xE00, 0x000};

constexpr int kQuant24[] = {8, 218, 331};
constexpr int kRecon24[] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int kScale24[] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr int kTrans24[] = {0x000, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0x000};

constexpr int kQuant32[] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int kRecon32[] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
constexpr int kScale32[] = {-384,  576,   1312, 2048, 3584, 6336, 11360, 35904,
                            35904, 11360, 6336, 3584, 2048, 1312, 576,   -384};
constexpr int kTrans32[] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                            0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

constexpr int kQuant40[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
constexpr int kRecon40[] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395,  429,
                            459,   488, 514, 539, 566, 566, 539, 514, 488, 459,  429,
                            395,   358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr int kScale40[] = {448,  448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                            8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                            5728, 4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
constexpr int kTrans40[] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                            0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                            0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

const RateTables& TablesFor(int bits)
{
    static const RateTables tables[4] = {
        {kQuant16, 1, kRecon16, kScale16, kTrans16},
        {kQuant24, 3, kRecon24, kScale24, kTrans24},
        {kQuant32, 7, kRecon32, kScale32, kTrans32},
        {kQuant40, 15, kRecon40, kScale40, kTrans40},
    };
    return tables[bits - 2];
}

// Number of powers of two (1, 2, 4, ... 16384) that are not above `value`: the position of its
// highest set bit plus one, at most 15.
int PowerOfTwoIndex(int value)
{
    if (value <= 0) {
        return 0;
    }
    return std::min(static_cast<int>(std::bit_width(static_cast<unsigned>(value))), 15);
}

// Index of the first decision level above `value`: the levels rise, so it is the number of levels
// not above it. Counted over every level without an early exit, which the compiler turns into
// compares without branches (the code of each sample is what a branch would have to guess).
int QuantiserIndex(int value, const int* levels, int count)
{
    int i = 0;
    for (int k = 0; k < count; ++k) {
        i += value >= levels[k] ? 1 : 0;
    }
    return i;
}

// Multiplies a predictor coefficient by a value in the floating format. The coefficient's
// mantissa is its top six bits, (magnitude << 6) >> width, whichever way its exponent points; the
// product's shift by (exponent + floating exponent - 13) is done as one left shift of a 64-bit
// value and a fixed right shift, so no branch depends on the data. The coefficients are at most
// 13 bits wide here (16-bit state shifted by two), so the mantissa needs no clamp.
int FloatMultiply(int coefficient, int floating)
{
    const int magnitude = coefficient > 0 ? coefficient : ((-coefficient) & 0x1FFF);
    const int width = static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude)));
    const int mantissa = magnitude == 0 ? 32 : (magnitude << 6) >> width;
    const int productMantissa = (mantissa * (floating & 0x3F) + 0x30) >> 4;
    const int shift = width + ((floating >> 6) & 0xF); // product exponent + 19, never negative
    const int product = static_cast<int>((static_cast<int64_t>(productMantissa) << shift) >> 19) & 0x7FFF;
    return ((coefficient ^ floating) < 0) ? -product : product;
}

int PredictorZero(const ZEV_AdpcmState& s)
{
    int sum = 0;
    for (int i = 0; i < 6; ++i) {
        sum += FloatMultiply(s.b[i] >> 2, s.dq[i]);
    }
    return sum;
}

int PredictorPole(const ZEV_AdpcmState& s)
{
    return FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]);
}

// Quantiser scale factor, mixing the locked and unlocked factors by the speed control.
int StepSize(const ZEV_AdpcmState& s)
{
    if (s.ap >= 256) {
        return s.yu;
    }
    int y = s.yl >> 6;
    const int difference = s.yu - y;
    const int mix = s.ap >> 2;
    if (difference > 0) {
        y += (difference * mix) >> 6;
    } else if (difference < 0) {
        y += (difference * mix + 0x3F) >> 6;
    }
    return y;
}

// The code of a prediction difference `d` at scale factor `y`.
int Quantise(int d, int y, int bits)
{
    const RateTables& t = TablesFor(bits);
    const int magnitude = std::abs(d);
    const int exponent = PowerOfTwoIndex(magnitude >> 1);
    const int mantissa = ((magnitude << 7) >> exponent) & 0x7F;
    const int logMagnitude = (exponent << 7) + mantissa;
    const int normalised = logMagnitude - (y >> 2);
    const int i = QuantiserIndex(normalised, t.decisionLevels, t.decisionCount);
    const int negativeBase = (t.decisionCount << 1) + 1;
    if (d < 0) {
        return negativeBase - i;
    }
    // With an odd number of levels there is no positive zero code: the negative one stands for it.
    // The 2-bit quantiser has no zero level at all.
    if (i == 0 && bits != 2) {
        return negativeBase;
    }
    return i;
}

// The quantised difference of a code: sign in bit 15 position (negative values are the magnitude
// minus 0x8000), magnitude in the low 15 bits.
int Reconstruct(bool negative, int logLevel, int y)
{
    const int logValue = logLevel + (y >> 2);
    if (logValue < 0) {
        return negative ? -0x8000 : 0;
    }
    const int exponent = (logValue >> 7) & 15;
    const int mantissa = 128 + (logValue & 127);
    const int magnitude = (mantissa << 7) >> (14 - exponent);
    return negative ? magnitude - 0x8000 : magnitude;
}

int ToFloatingMagnitude(int magnitude)
{
    const int exponent = PowerOfTwoIndex(magnitude);
    return (exponent << 6) + ((magnitude << 6) >> exponent);
}

constexpr int kFloatingNegativeZero = 0x20 - 0x400;

void Update(ZEV_AdpcmState& s, int y, int scaleMultiplier, int transition, int dq, int sr, int dqsez)
{
    const int bits = s.bitsPerCode;
    const int pk0 = dqsez < 0 ? 1 : 0;
    const int magnitude = dq & 0x7FFF;

    // Transition detector: a large difference while a tone was detected resets the predictor.
    const int ylInteger = s.yl >> 15;
    const int ylFraction = (s.yl >> 10) & 0x1F;
    const int threshold1 = (32 + ylFraction) << ylInteger;
    const int threshold2 = ylInteger > 9 ? 31 << 10 : threshold1;
    const int differenceThreshold = (threshold2 + (threshold2 >> 1)) >> 1;
    const bool transitionDetected = s.td != 0 && magnitude > differenceThreshold;

    // Scale factor adaptation.
    s.yu = std::clamp(y + ((scaleMultiplier - y) >> 5), 544, 5120);
    s.yl += s.yu + ((-s.yl) >> 6);

    int a2p = 0;
    if (transitionDetected) {
        s.a[0] = s.a[1] = 0;
        std::fill(std::begin(s.b), std::end(s.b), 0);
    } else {
        const int pks1 = pk0 ^ s.pk[0];
        a2p = s.a[1] - (s.a[1] >> 7);
        if (dqsez != 0) {
            const int fa1 = pks1 ? s.a[0] : -s.a[0];
            if (fa1 < -8191) {
                a2p -= 0x100;
            } else if (fa1 > 8191) {
                a2p += 0xFF;
            } else {
                a2p += fa1 >> 5;
            }
            if (pk0 ^ s.pk[1]) {
                if (a2p <= -12160) {
                    a2p = -12288;
                } else if (a2p >= 12416) {
                    a2p = 12288;
                } else {
                    a2p -= 0x80;
                }
            } else if (a2p <= -12416) {
                a2p = -12288;
            } else if (a2p >= 12160) {
                a2p = 12288;
            } else {
                a2p += 0x80;
            }
        }
        s.a[1] = a2p;

        s.a[0] -= s.a[0] >> 8;
        if (dqsez != 0) {
            s.a[0] += pks1 == 0 ? 192 : -192;
        }
        const int a1Limit = 15360 - a2p;
        s.a[0] = std::clamp(s.a[0], -a1Limit, a1Limit);

        // The 40 kbit/s coder updates its zero predictor more slowly.
        const int leak = bits == 5 ? 9 : 8;
        for (int i = 0; i < 6; ++i) {
            s.b[i] -= s.b[i] >> leak;
            if (magnitude != 0) {
                s.b[i] += (dq ^ s.dq[i]) >= 0 ? 128 : -128;
            }
        }
    }

    for (int i = 5; i > 0; --i) {
        s.dq[i] = s.dq[i - 1];
    }
    if (magnitude == 0) {
        s.dq[0] = dq >= 0 ? 0x20 : kFloatingNegativeZero;
    } else {
        s.dq[0] = ToFloatingMagnitude(magnitude) - (dq >= 0 ? 0 : 0x400);
    }

    s.sr[1] = s.sr[0];
    if (sr == 0) {
        s.sr[0] = 0x20;
    } else if (sr > 0) {
        s.sr[0] = ToFloatingMagnitude(sr);
    } else if (sr > -32768) {
        s.sr[0] = ToFloatingMagnitude(-sr) - 0x400;
    } else {
        s.sr[0] = kFloatingNegativeZero;
    }

    s.pk[1] = s.pk[0];
    s.pk[0] = pk0;

    // Tone detector: a strongly negative second pole coefficient.
    s.td = (!transitionDetected && a2p < -11776) ? 1 : 0;

    // Adaptation speed control.
    s.dms += (transition - s.dms) >> 5;
    s.dml += ((transition << 2) - s.dml) >> 7;
    if (transitionDetected) {
        s.ap = 256;
    } else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3)) {
        s.ap += (0x200 - s.ap) >> 4;
    } else {
        s.ap += (-s.ap) >> 4;
    }
}

struct Prediction
{
    int sez; // zero-predictor part
    int se;  // signal estimate
};

Prediction Predict(const ZEV_AdpcmState& s)
{
    const int zero = PredictorZero(s);
    return {zero >> 1, (zero + PredictorPole(s)) >> 1};
}

// Reconstructs the signal of `code` and adapts the state; answers the 14-bit reconstructed value.
int ReconstructAndAdapt(ZEV_AdpcmState& s, const Prediction& p, int y, int code)
{
    const RateTables& t = TablesFor(s.bitsPerCode);
    const bool negative = (code & (1 << (s.bitsPerCode - 1))) != 0;
    const int dq = Reconstruct(negative, t.reconstruction[code], y);
    const int sr = dq < 0 ? p.se - (dq & 0x3FFF) : p.se + dq;
    const int dqsez = sr + p.sez - p.se;
    Update(s, y, t.scaleMultiplier[code], t.transition[code], dq, sr, dqsez);
    return sr;
}

bool Ready(const ZEV_AdpcmState& s, ZEV_AdpcmDirection direction)
{
    return s.bitsPerCode >= 2 && s.bitsPerCode <= 5 && s.direction == direction;
}

} // namespace

bool ZEV_AdpcmInit(ZEV_AdpcmState& state, int bitsPerCode, ZEV_AdpcmDirection direction)
{
    state = ZEV_AdpcmState{};
    if (bitsPerCode < 2 || bitsPerCode > 5) {
        return false;
    }
    state.direction = direction;
    state.bitsPerCode = bitsPerCode;
    state.bytesPerFrame = 20 * bitsPerCode;
    return true;
}

int ZEV_AdpcmEncodeSample(ZEV_AdpcmState& state, int16_t sample)
{
    const int linear = sample >> 2; // the coder works on 14 bits
    const Prediction p = Predict(state);
    const int y = StepSize(state);
    const int code = Quantise(linear - p.se, y, state.bitsPerCode);
    ReconstructAndAdapt(state, p, y, code);
    return code;
}

int16_t ZEV_AdpcmDecodeSample(ZEV_AdpcmState& state, int code)
{
    code &= (1 << state.bitsPerCode) - 1;
    const Prediction p = Predict(state);
    const int y = StepSize(state);
    const int sr = ReconstructAndAdapt(state, p, y, code);
    // -32767, not -32768: the output stays symmetric.
    return static_cast<int16_t>(std::clamp(sr * 4, -32767, 32767));
}

bool ZEV_AdpcmEncodeFrame(ZEV_AdpcmState& state, const int16_t* samples, uint8_t* out)
{
    if (!Ready(state, ZEV_AdpcmDirection::Encoder)) {
        return false;
    }
    std::memcpy(state.frameSamples, samples, sizeof state.frameSamples);
    for (int i = 0; i < ZEV_ADPCM_SAMPLES_PER_FRAME; ++i) {
        state.frameCodes[i] = static_cast<uint8_t>(ZEV_AdpcmEncodeSample(state, state.frameSamples[i]));
    }
    ZEV_AdpcmPack(state.frameCodes, ZEV_ADPCM_SAMPLES_PER_FRAME, state.bitsPerCode, state.frameBytes);
    std::memcpy(out, state.frameBytes, static_cast<size_t>(state.bytesPerFrame));
    return true;
}

bool ZEV_AdpcmDecodeFrame(ZEV_AdpcmState& state, const uint8_t* frame, int16_t* samples)
{
    if (!Ready(state, ZEV_AdpcmDirection::Decoder)) {
        return false;
    }
    std::memcpy(state.frameBytes, frame, static_cast<size_t>(state.bytesPerFrame));
    ZEV_AdpcmUnpack(state.frameBytes, ZEV_ADPCM_SAMPLES_PER_FRAME, state.bitsPerCode, state.frameCodes);
    for (int i = 0; i < ZEV_ADPCM_SAMPLES_PER_FRAME; ++i) {
        state.frameSamples[i] = ZEV_AdpcmDecodeSample(state, state.frameCodes[i]);
    }
    std::memcpy(samples, state.frameSamples, sizeof state.frameSamples);
    return true;
}

size_t ZEV_AdpcmPack(const uint8_t* codes, size_t count, int bits, uint8_t* out)
{
    const unsigned mask = (1u << bits) - 1;
    uint32_t accumulator = 0;
    int filled = 0;
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        accumulator |= (codes[i] & mask) << filled;
        filled += bits;
        while (filled >= 8) {
            out[written++] = static_cast<uint8_t>(accumulator & 0xFF);
            accumulator >>= 8;
            filled -= 8;
        }
    }
    if (filled > 0) {
        out[written++] = static_cast<uint8_t>(accumulator & 0xFF);
    }
    return written;
}

size_t ZEV_AdpcmUnpack(const uint8_t* bytes, size_t count, int bits, uint8_t* codes)
{
    const unsigned mask = (1u << bits) - 1;
    uint32_t accumulator = 0;
    int filled = 0;
    size_t read = 0;
    for (size_t i = 0; i < count; ++i) {
        if (filled < bits) {
            accumulator |= static_cast<uint32_t>(bytes[read++]) << filled;
            filled += 8;
        }
        codes[i] = static_cast<uint8_t>(accumulator & mask);
        accumulator >>= bits;
        filled -= bits;
    }
    return count;
}
