#pragma once
// IZEV_Display over one X connection of its own.
//
// Monitors are the RandR 1.5 monitors (handle = the name atom), DPI is Xft.dpi from the root's
// RESOURCE_MANAGER (96 when unset). Windows are the window manager's _NET_CLIENT_LIST, or without
// one the root's mapped, managed-looking children. Grabs go through MIT-SHM into a segment kept
// with the object (XGetImage without it); the pointer's visibility comes from XFixes.
//
// A request that meets a window another client destroyed in the meantime fails quietly on this
// connection: its errors are taken by a handler of the connection's own, never by the process's.
//
// Threading: as IZEV_Display, one thread at a time; the connection is opened in the constructor
// and closed in the destructor.

#include "capture/IZEV_Display.h"

struct _XDisplay;
struct _XImage;

class CZEV_X11Display : public IZEV_Display
{
public:
    // The default display (DISPLAY) for an empty name; null when it cannot be opened or offers no
    // 32-bit pixels.
    static std::unique_ptr<IZEV_Display> Open(const std::string& name = {});
    ~CZEV_X11Display() override;
    CZEV_X11Display(const CZEV_X11Display&) = delete;
    CZEV_X11Display& operator=(const CZEV_X11Display&) = delete;

    std::vector<ZEV_DisplayMonitor> Monitors() override;
    double Dpi() override;
    ZEV_Rect ScreenRect() override;
    std::vector<ZEV_DisplayWindow> Windows() override;
    bool ShownFrame(uint64_t window, ZEV_Rect& frame) override;
    void Restore(uint64_t window) override;
    std::vector<ZEV_Rect> CoveringWindows(uint64_t window) override;
    const uint8_t* Grab(const ZEV_Rect& rect, int& stride) override;
    bool Pointer(ZEV_Point& position, bool& shown) override;

private:
    explicit CZEV_X11Display(_XDisplay* display);
    struct Shm;

    bool WindowManagerRuns();
    unsigned long TopLevel(unsigned long window);
    // The window carrying WM_STATE at or just below a top-level window (a manager's frame holds
    // its client one level down), else the window itself.
    unsigned long ClientOf(unsigned long window);
    bool HasAtom(unsigned long window, unsigned long property, unsigned long atom);
    long CardinalOf(unsigned long window, unsigned long property, long fallback);
    std::string Title(unsigned long window);
    void DropImage();

    _XDisplay* m_display;
    unsigned long m_root;
    bool m_randrMonitors = false;
    bool m_fixes = false;
    int m_fixesEvent = 0;
    // Whether the cursor shows a visible pixel, as last read; read again after a cursor notice.
    bool m_cursorKnown = false;
    bool m_cursorShown = false;
    bool m_shmAvailable = false;
    std::unique_ptr<Shm> m_shm;
    _XImage* m_plainImage = nullptr;
};
