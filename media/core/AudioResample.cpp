/*
 * Puts a libswresample converter in front of a flat byte queue. Init builds the converter and
 * sizes the queue, Convert appends output behind the held bytes, and Read takes whole blocks from
 * the front and moves the rest down. The queue always starts at offset 0, so m_held is both its
 * fill level and the next write position. Where both locks are needed, the object's lock is taken
 * before the codec lock.
 */
#include "core/AudioResample.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>

CZEV_AudioResample::~CZEV_AudioResample()
{
    Release();
}

void CZEV_AudioResample::Release()
{
    CZEV_AutoLock guard(m_lock);
    CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
    swr_free(&m_converter);
    m_buffer.reset();
    m_held = 0;
    m_capacity = 0;
    // Valid channel counts are at least 1, so the zeros make the next valid Init fail its
    // unchanged-settings test and build a new converter.
    m_inFormat = m_outFormat = 0;
    m_inChannels = m_outChannels = 0;
    m_inFrameBytes = m_outFrameBytes = 0;
}

int CZEV_AudioResample::Init(int inChannels, int inRate, int inFormat, int outChannels, int outRate,
                             int outFormat)
{
    // Unchanged settings return before Release, so the converter's state and the bytes still held
    // survive a repeated Init.
    if (inChannels == m_inChannels && inRate == m_inRate && inFormat == m_inFormat &&
        outChannels == m_outChannels && outRate == m_outRate && outFormat == m_outFormat)
        return 1;
    Release();
    if (inChannels < 1 || outChannels < 1 || inRate < 1 || outRate < 1)
        return 0;
    CZEV_AutoLock guard(m_lock);
    {
        CZEV_AVCodecMutexAutoLock codecs(&m_codecLock);
        AVChannelLayout outLayout;
        AVChannelLayout inLayout;
        av_channel_layout_default(&outLayout, outChannels);
        av_channel_layout_default(&inLayout, inChannels);
        SwrContext* converter = nullptr;
        const int made =
            swr_alloc_set_opts2(&converter, &outLayout, static_cast<AVSampleFormat>(outFormat), outRate,
                                &inLayout, static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
        // The converter stays local until swr_init succeeds, so a failure leaves m_converter null
        // and Convert refuses to run.
        if (made < 0 || !converter || swr_init(converter) < 0) {
            swr_free(&converter);
            return 0;
        }
        m_converter = converter;
    }
    m_inChannels = inChannels;
    m_inRate = inRate;
    m_inFormat = inFormat;
    m_outChannels = outChannels;
    m_outRate = outRate;
    m_outFormat = outFormat;
    m_inFrameBytes =
        static_cast<uint32_t>(av_get_bytes_per_sample(static_cast<AVSampleFormat>(inFormat)) * inChannels);
    m_outFrameBytes =
        static_cast<uint32_t>(av_get_bytes_per_sample(static_cast<AVSampleFormat>(outFormat)) * outChannels);
    m_ratio = static_cast<double>(outRate) / static_cast<double>(inRate);

    // From 44100 to 48000 Hz this gives 44 * 160 = 7040 input samples, then ceil(7662.59 + 0.5) =
    // 7664 output samples.
    int blockSamples = (inRate / 1000) * 160;
    if (m_ratio != 1.0)
        blockSamples = static_cast<int>(std::ceil(blockSamples * m_ratio + 0.5));
    const int bytes = av_samples_get_buffer_size(nullptr, outChannels, blockSamples,
                                                 static_cast<AVSampleFormat>(outFormat), 0);
    if (bytes < 0)
        return 0;
    const auto capacity = static_cast<uint32_t>(bytes) * 4;
    m_buffer = ZEV_AllocAligned(capacity, 16);
    if (!m_buffer) {
        m_capacity = 0;
        return 0;
    }
    std::memset(m_buffer.get(), 0, capacity);
    m_capacity = capacity;
    m_held = 0;
    return 1;
}

bool CZEV_AudioResample::Convert(const uint8_t* const* input, int count)
{
    // Held under the lock for the whole conversion: a Read in between would move the held bytes
    // while the converter writes behind them.
    CZEV_AutoLock guard(m_lock);
    if (!m_converter || !m_buffer || count < 0)
        return false;
    // An upper estimate: 441 samples from 44100 to 48000 Hz reserve ceil(480 + 0.5) = 481. The
    // room check uses it before the real count is known.
    const int expected = m_ratio == 1.0 ? count : static_cast<int>(std::ceil(count * m_ratio + 0.5));
    if (static_cast<uint64_t>(m_held) + static_cast<uint64_t>(expected) * m_outFrameBytes > m_capacity)
        return false;
    uint8_t* outPlanes[1] = {m_buffer.get() + m_held};
    const int converted =
        swr_convert(m_converter, outPlanes, expected, const_cast<const uint8_t**>(input), count);
    if (converted < 0)
        return false;
    // Advances by what the converter returned, which can be less than the estimate.
    const uint64_t held = static_cast<uint64_t>(m_held) + static_cast<uint64_t>(converted) * m_outFrameBytes;
    m_held = held > m_capacity ? m_capacity : static_cast<uint32_t>(held);
    return true;
}

int CZEV_AudioResample::Read(uint8_t* destination, uint32_t capacity, int count)
{
    CZEV_AutoLock guard(m_lock);
    if (count <= 0 || !m_buffer || !destination)
        return 0;
    const uint64_t bytes = static_cast<uint64_t>(count) * m_outFrameBytes;
    // All or nothing: a short queue stays untouched for a later Read.
    if (capacity < bytes || m_held < bytes)
        return 0;
    std::memcpy(destination, m_buffer.get(), bytes);
    // The ranges can overlap, hence memmove. Reading 1920 of 4000 held bytes moves 2080 to the
    // front.
    std::memmove(m_buffer.get(), m_buffer.get() + bytes, m_held - bytes);
    m_held -= static_cast<uint32_t>(bytes);
    return count;
}

uint32_t CZEV_AudioResample::GetHeldBytes()
{
    CZEV_AutoLock guard(m_lock);
    return m_held;
}
