#pragma once
// The depth keeper of a receiver's audio ring. The ring deepens by itself when packets come late
// (the reader finds too little and waits, so what comes after stays buffered); this brings it back:
// over each window of played samples it watches the least slack left after a take, and when even
// that low point stayed above two takes, the excess over one take is dropped from the front at
// the window's end; an underrun starts the window again. A burst after a stall is so played away
// one window after the stall, while the cushion that steady jitter needs (its low point) stays.
//
// Threading: none of its own; its owner calls it under the ring's lock.
#include <algorithm>
#include <cstdint>
#include <limits>

class CZEV_PlayoutDepth
{
public:
    explicit CZEV_PlayoutDepth(uint64_t windowSamples) : m_window(windowSamples) {}

    // At each take of `take` samples with `fill` buffered (an underrun too): how many samples to
    // drop from the front before taking. Never more than leaves the take whole.
    uint32_t BeforeTake(uint32_t fill, uint32_t take)
    {
        // An underrun (a stall, or jitter beyond the cushion) starts the watch again: the burst
        // that follows is judged over a whole window of its own, rather than in one whose low
        // point the underrun already set to nothing, which would keep the stall's delay for a
        // second window.
        if (fill < take) {
            m_played = 0;
            m_minSlack = std::numeric_limits<uint32_t>::max();
            return 0;
        }
        const uint32_t slack = fill - take;
        m_minSlack = std::min(m_minSlack, slack);
        m_played += take;
        if (m_played < m_window)
            return 0;
        const uint32_t low = m_minSlack;
        m_played = 0;
        m_minSlack = std::numeric_limits<uint32_t>::max();
        if (low <= 2 * static_cast<uint64_t>(take))
            return 0;
        return std::min(low - take, slack);
    }

private:
    uint64_t m_window;
    uint64_t m_played = 0;
    uint32_t m_minSlack = std::numeric_limits<uint32_t>::max();
};
