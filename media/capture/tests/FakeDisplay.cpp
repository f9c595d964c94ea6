/*
 * Answers the display queries from one FakeDisplayState that a test shares with the displays its
 * factory makes, locking that state for each query, so a value changed between two calls shows in
 * the next answer.
 */
#include "FakeDisplay.h"

#include <algorithm>

ZEV_DisplayFactory FakeDisplay::Factory(const std::shared_ptr<FakeDisplayState>& state)
{
    // The captured pointer keeps the state alive as long as the factory exists.
    return [state] { return std::unique_ptr<IZEV_Display>(new FakeDisplay(state)); };
}

std::vector<ZEV_DisplayMonitor> FakeDisplay::Monitors()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->monitors;
}

double FakeDisplay::Dpi()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->dpi;
}

ZEV_Rect FakeDisplay::ScreenRect()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->screen;
}

std::vector<ZEV_DisplayWindow> FakeDisplay::Windows()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->windows;
}

bool FakeDisplay::ShownFrame(uint64_t, ZEV_Rect& frame)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    frame = m_state->windowFrame;
    return m_state->windowShown;
}

std::vector<ZEV_Rect> FakeDisplay::CoveringWindows(uint64_t)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->covering;
}

// Failed grabs count in grabs too. The pixels belong to this display, so the result lasts until
// its next successful grab or its destruction. Rows have no padding: a width of 1280 gives a
// stride of 5120 bytes.
const uint8_t* FakeDisplay::Grab(const ZEV_Rect& rect, int& stride)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    ++m_state->grabs;
    if (m_state->failingGrabs > 0) {
        --m_state->failingGrabs;
        return nullptr;
    }
    m_pixels.assign(static_cast<size_t>(rect.Width()) * rect.Height(), m_state->pixel);
    stride = rect.Width() * 4;
    return reinterpret_cast<const uint8_t*>(m_pixels.data());
}

bool FakeDisplay::Pointer(ZEV_Point& position, bool& shown)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    position = m_state->pointer;
    shown = m_state->pointerShown;
    return true;
}
