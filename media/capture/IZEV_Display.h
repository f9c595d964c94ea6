#pragma once
// The window system as the screen capture sees it: the monitors and their DPI, the shareable
// top-level windows and their stacking, grabs of the screen's pixels, the pointer, and bringing a
// window to the front. CZEV_X11Display speaks X11; tests put a fake in its place for what their X
// server cannot make (monitors beyond its screen, failing grabs).
//
// Threading: one object per thread that uses it (an X connection is never shared); the screen
// capture makes one for its thread at each start and short-lived ones for the host's list
// refreshes.

#include "capture/ScreenBorderGeometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ZEV_DisplayMonitor
{
    uint64_t handle = 0;
    // Physical pixels of the virtual screen.
    ZEV_Rect rect;
    bool primary = false;
};

struct ZEV_DisplayWindow
{
    uint64_t window = 0;
    std::string title;
};

class IZEV_Display
{
public:
    virtual ~IZEV_Display() = default;

    // The monitors in the server's order; the whole screen as one monitor when the server has no
    // monitor list.
    virtual std::vector<ZEV_DisplayMonitor> Monitors() = 0;
    // Dots per inch, the same for every monitor.
    virtual double Dpi() = 0;
    // The whole screen.
    virtual ZEV_Rect ScreenRect() = 0;
    // The shareable top-level windows with their titles (never empty), in the server's order.
    virtual std::vector<ZEV_DisplayWindow> Windows() = 0;
    // The window's visible frame when it is shown; false when it is hidden, iconic or gone.
    virtual bool ShownFrame(uint64_t window, ZEV_Rect& frame) = 0;
    // Shows, raises and activates the window.
    virtual void Restore(uint64_t window) = 0;
    // The rectangles of the windows stacked above `window` that hide it from the share: every
    // window of another client and its own client's windows but override-redirect ones (menus and
    // tool-tips stay visible). Bottom to top.
    virtual std::vector<ZEV_Rect> CoveringWindows(uint64_t window) = 0;
    // The pixels of `rect` (inside the screen), rows top-down of `stride` bytes, 4 bytes per pixel
    // in the order blue, green, red, reserved; valid until the next grab. Null when the grab fails.
    virtual const uint8_t* Grab(const ZEV_Rect& rect, int& stride) = 0;
    // The pointer's position in screen pixels and whether its cursor shows a visible pixel; false
    // when it is on no screen of this display.
    virtual bool Pointer(ZEV_Point& position, bool& shown) = 0;
};

// Opens a display for the calling thread; null when there is none to reach.
using ZEV_DisplayFactory = std::function<std::unique_ptr<IZEV_Display>()>;
