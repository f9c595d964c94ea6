/*
 * Maps a requested bit rate or a codec index to fixed codec parameters. The rate functions compare
 * downwards: the first threshold the request reaches wins, and the last row takes everything
 * lower, zero included. A kept rate requested again gives the same row.
 */
#include "codecs/AudioCodecIndex.h"

ZEV_SpeexRate ZEV_SpeexNarrowbandRate(uint32_t requestedKbps)
{
    if (requestedKbps >= 25) {
        return {25000, 62, 25};
    }
    if (requestedKbps >= 15) {
        return {15000, 38, 15};
    }
    if (requestedKbps >= 11) {
        return {11000, 28, 11};
    }
    // A request for 10 misses 11 and lands here: 8000 bit/s, 20 bytes a frame.
    if (requestedKbps >= 8) {
        return {8000, 20, 8};
    }
    if (requestedKbps >= 6) {
        return {6000, 15, 6};
    }
    if (requestedKbps >= 4) {
        return {4000, 10, 4};
    }
    return {2150, 6, 2};
}

ZEV_SpeexRate ZEV_SpeexUltraWidebandRate(uint32_t requestedKbps)
{
    if (requestedKbps >= 44) {
        return {44000, 110, 44};
    }
    if (requestedKbps >= 36) {
        return {36000, 90, 36};
    }
    if (requestedKbps >= 30) {
        return {30000, 74, 30};
    }
    if (requestedKbps >= 26) {
        return {26000, 64, 26};
    }
    // The kept rate lies above the threshold: 22 gives 23, and 23 gives this row again.
    if (requestedKbps >= 22) {
        return {23000, 56, 23};
    }
    if (requestedKbps >= 18) {
        return {19000, 47, 19};
    }
    if (requestedKbps >= 15) {
        return {15000, 37, 15};
    }
    if (requestedKbps >= 12) {
        return {12000, 29, 12};
    }
    return {8000, 19, 8};
}

int ZEV_AdpcmBitsForRate(uint32_t requestedKbps)
{
    if (requestedKbps >= 40) {
        return 5;
    }
    if (requestedKbps >= 32) {
        return 4;
    }
    if (requestedKbps >= 24) {
        return 3;
    }
    return 2;
}

uint32_t ZEV_AudioSampleRate(uint32_t codecIndex)
{
    switch (codecIndex) {
    case AUDIO_CODEC_SPEEX_HQ:
    case AUDIO_CODEC_MP3:
        return 32000;
    case AUDIO_CODEC_OPUS:
    case AUDIO_CODEC_OPUS_FEC:
        return 48000;
    // Indexes without a codec also get 8000, so the result does not tell whether an index is
    // valid.
    default:
        return 8000;
    }
}
