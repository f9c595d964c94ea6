#pragma once
// Converts audio between sample rates, channel counts and sample formats, and keeps the converted
// samples until they are read in fixed-size blocks (up to four blocks of 160 ms of input).
//
// Threading: one thread feeds Init and Convert while another may Read; Convert, Read and Release
// take the object's lock, Init and Release also the process-wide codec lock.

#include "core/AVCodecMutex.h"
#include "core/Aligned.h"
#include "core/Sync.h"

#include <cstdint>

struct SwrContext;

class CZEV_AudioResample
{
public:
    CZEV_AudioResample() = default;
    virtual ~CZEV_AudioResample();
    CZEV_AudioResample(const CZEV_AudioResample&) = delete;
    CZEV_AudioResample& operator=(const CZEV_AudioResample&) = delete;

    // Sample formats are the media codec library's (AVSampleFormat) numbers; the output format is
    // an interleaved one. 1 when the converter is ready (also when nothing changed), 0 otherwise.
    int Init(int inChannels, int inRate, int inFormat, int outChannels, int outRate, int outFormat);
    // Frees the converter and the held samples; the rates and the ratio stay.
    void Release();
    // Converts `count` input samples (one plane pointer per channel for planar formats, one for
    // interleaved ones) and appends them; false without converter, without room or on failure.
    bool Convert(const uint8_t* const* input, int count);
    // Copies `count` samples out from the front; `count` when there were enough, else 0.
    int Read(uint8_t* destination, uint32_t capacity, int count);

    uint32_t GetHeldBytes();
    uint32_t GetCapacity() const { return m_capacity; }
    double GetRatio() const { return m_ratio; }
    uint32_t GetOutputFrameBytes() const { return m_outFrameBytes; }

private:
    int m_inRate = 0;
    int m_outRate = 0;
    int m_inFormat = 0;
    int m_outFormat = 0;
    int m_inChannels = 0;
    int m_outChannels = 0;
    uint32_t m_inFrameBytes = 0;
    uint32_t m_outFrameBytes = 0;
    double m_ratio = 0.0;
    CZEV_AVCodecMutex m_codecLock;
    SwrContext* m_converter = nullptr;
    CZEV_CriticalSection m_lock;
    ZEV_AlignedBytes m_buffer{nullptr, ZEV_AlignedDeleter{16}};
    uint32_t m_capacity = 0;
    uint32_t m_held = 0;
};
