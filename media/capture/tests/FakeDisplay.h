#pragma once
// A scripted window system for the screen capture: monitors and a DPI that an X server of the
// test machine cannot offer, grabs that fail on request, and a pointer placed by the test. Every
// display the capture opens through the factory reads and writes one shared state.

#include "capture/IZEV_Display.h"

#include <mutex>

struct FakeDisplayState
{
    std::mutex lock;
    std::vector<ZEV_DisplayMonitor> monitors;
    double dpi = 96.0;
    ZEV_Rect screen{0, 0, 1280, 1024};
    std::vector<ZEV_DisplayWindow> windows;
    // The one window that can be shared (any id), its frame, and what covers it.
    bool windowShown = false;
    ZEV_Rect windowFrame;
    std::vector<ZEV_Rect> covering;
    // The next this many grabs fail.
    int failingGrabs = 0;
    int grabs = 0;
    ZEV_Point pointer;
    bool pointerShown = true;
    // Every grabbed pixel: blue, green, red, reserved.
    uint32_t pixel = 0x00204060;
};

class FakeDisplay : public IZEV_Display
{
public:
    explicit FakeDisplay(std::shared_ptr<FakeDisplayState> state) : m_state(std::move(state)) {}
    static ZEV_DisplayFactory Factory(const std::shared_ptr<FakeDisplayState>& state);

    std::vector<ZEV_DisplayMonitor> Monitors() override;
    double Dpi() override;
    ZEV_Rect ScreenRect() override;
    std::vector<ZEV_DisplayWindow> Windows() override;
    bool ShownFrame(uint64_t window, ZEV_Rect& frame) override;
    void Restore(uint64_t) override {}
    std::vector<ZEV_Rect> CoveringWindows(uint64_t) override;
    const uint8_t* Grab(const ZEV_Rect& rect, int& stride) override;
    bool Pointer(ZEV_Point& position, bool& shown) override;

private:
    std::shared_ptr<FakeDisplayState> m_state;
    std::vector<uint32_t> m_pixels;
};
