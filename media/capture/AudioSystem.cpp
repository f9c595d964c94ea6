#include "capture/AudioSystem.h"

ZEV_WaveFormat ZEV_MakeWaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    ZEV_WaveFormat format;
    format.formatTag = tag;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    return format;
}
