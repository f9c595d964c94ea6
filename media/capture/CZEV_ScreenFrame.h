#pragma once
// The coloured border around the shared part of the screen: four thin strip windows on X11 that
// frame a monitor, a window or a free area. Around a free area (a movable frame) the user drags a
// strip to move the area and the ends of a strip to resize it from the nearest corner.
//
// A strip is an override-redirect window (undecorated, left alone by the window manager) in
// RGB(21, 151, 200). X has no top-most windows: a strip that another window covers raises itself.
// Under Wayland the strips show only over X11 (XWayland) windows.
//
// Threading: the frame's own thread (CZEV_MediaThread, unpaced) opens an X connection of its own,
// makes the strips, runs their event loop and destroys them; every Xlib call happens on it, so the
// connection is never shared and XInitThreads is not needed (the host decides on that). Other
// threads (the screen capture, the remote-control receiver) call GetBorderWindow, GetInnerRect,
// FollowRect, the flag accessors, Start and Stop; these take the frame lock and never touch the
// connection: FollowRect stores the new rectangles and wakes the thread, which places the
// windows. Stop wakes the thread through a pipe and waits for it without holding the frame lock.
// The strips' drag handlers run on the frame thread and call MoveBy ... EndResize there.
//
// A lost X server ends the thread once the host's Xlib I/O error handler returns (the frame only
// sets its connection's exit handler; the process-wide handlers, like XInitThreads, are the host's).
// Stop also ends a frame that has no display to reach.

#include "capture/ScreenBorderGeometry.h"
#include "core/MediaThread.h"
#include "core/Sync.h"

#include <array>
#include <atomic>
#include <memory>

struct _XDisplay;
union _XEvent;
class CZEV_Message;
class CZEV_ScreenFrame;

// One strip of the border.
class CZEV_ScreenBorder
{
public:
    // Makes the window at (x, y, width, height) on `display` as a child of `parent` (the root
    // window); without a display, or when the window cannot be made, the strip has no window.
    CZEV_ScreenBorder(_XDisplay* display, unsigned long parent, int x, int y, int width, int height,
                      float scale, CZEV_ScreenFrame* owner, unsigned long pixel);
    // Destroys the window (on the frame thread, or once that thread has ended).
    virtual ~CZEV_ScreenBorder();
    CZEV_ScreenBorder(const CZEV_ScreenBorder&) = delete;
    CZEV_ScreenBorder& operator=(const CZEV_ScreenBorder&) = delete;

    // One event for this strip's window; true when the strip handled it.
    virtual bool OnWindowMessage(const _XEvent& event);

    // Under the frame lock. When the window exists: the current rectangle becomes (x, y,
    // x + width, y + height), and the frame thread moves the window there.
    void SetStripRect(int x, int y, int width, int height);
    // On the frame thread under the frame lock: adds the deltas to the current rectangle's edges
    // and moves the window there.
    void OffsetStrip(int left, int top, int right, int bottom);
    // On the frame thread: whether `point` (screen pixels) is in one of the strip's resize zones.
    bool HitResizeEdge(ZEV_Point point);

    unsigned long Window() const { return m_window; }

private:
    friend class CZEV_ScreenFrame;

    // On the frame thread: the window to `rect`, whatever the protocol can take of it.
    void Place(const ZEV_Rect& rect);
    // The rectangle the inner rectangle is read from: the stored one while the frame drags.
    const ZEV_Rect& ReadRect() const
    {
        return (m_frameMoving || m_frameResizing) ? m_currentRect : m_windowRect;
    }
    void OnPress(ZEV_Point point);
    void OnMotion(ZEV_Point point);
    void OnRelease();

    _XDisplay* m_display;
    unsigned long m_window = 0;
    bool m_interactive = true;
    // The drag that started on this strip (frame thread only).
    bool m_moving = false;
    bool m_resizing = false;
    // Set on every strip while any strip drags (under the frame lock).
    bool m_frameMoving = false;
    bool m_frameResizing = false;
    ZEV_Point m_lastPoint;
    CZEV_ScreenFrame* m_owner;
    int m_thickness;
    float m_scale;
    // As last placed by us; the window's rectangle as the server last reported it.
    ZEV_Rect m_currentRect;
    ZEV_Rect m_windowRect;
    ZEV_Rect m_moveStartRect;
    ZEV_Rect m_resizeStartRect;
    // Set by SetStripRect: the frame thread still has to move the window.
    bool m_placementPending = false;
};

class CZEV_ScreenFrame : public CZEV_MediaThread
{
public:
    // The strips will lie inside `rect` (screen pixels), trunc(scale × 6) pixels thick. The
    // frame's few log texts go to `log` at level 3 (none without one).
    CZEV_ScreenFrame(const ZEV_Rect& rect, float scale, CZEV_Message* log = nullptr);
    ~CZEV_ScreenFrame() override;

    // The frame thread: makes the strips at its first turn, then handles one event per turn; at
    // the stop (or when the X server goes away) destroys the strips, closes its connection and
    // ends the thread.
    int Step() override;
    // Wakes the frame thread to end and waits for it; true once it has ended.
    bool Stop() override;

    // The top strip's window id, 0 without one.
    unsigned long GetBorderWindow();
    // What the strips enclose; false unless the top and left strips have windows.
    bool GetInnerRect(ZEV_Rect& out);
    // Places the strips just outside `rect` (a followed window); nothing for an empty one.
    void FollowRect(const ZEV_Rect& rect);

    // Cleared by the capture for a monitor or a window before the strips are made; the strips of
    // such a frame ignore the mouse.
    void SetMovable(bool movable);
    bool IsMovable();
    // True while the user drags or resizes the area.
    bool IsMoving();
    bool IsResizing();
    // True while the strips exist (with or without windows).
    bool IsCreated();
    int Thickness() const { return m_thickness; }

    // On the frame thread: makes the strips inside the rectangle (once).
    void CreateBorders();
    // Called by the strips on the frame thread while the user drags.
    void BeginMove();
    void MoveBy(int dx, int dy);
    void EndMove();
    void BeginResize(ZEV_Point point);
    void ResizeBy(int dx, int dy);
    void EndResize();

private:
    friend class CZEV_ScreenBorder;

    using Strips = std::array<std::unique_ptr<CZEV_ScreenBorder>, kZEV_StripCount>;

    bool OpenConnection();
    // Destroys the strips and closes the connection (saying so in the log when there was any); on
    // the frame thread, or after it ended.
    void Teardown();
    void Wake();
    void DrainWake();
    // Under the frame lock on the frame thread: moves the windows FollowRect left to place.
    void ApplyPlacements();
    // Ends a move or a resize: the flags cleared, every window at its stored rectangle.
    void EndDrag(bool& frameFlag, bool CZEV_ScreenBorder::*stripFlag);
    void Dispatch(const _XEvent& event);
    // On the frame thread: shows `cursor` over every strip.
    void ShowCursor(ZEV_BorderCursor cursor);
    void Log(const char* text);
    static void OnConnectionLost(_XDisplay* display, void* frame);

    CZEV_CriticalSection m_frameLock;
    bool m_resizing = false;
    bool m_moving = false;
    ZEV_BorderCorner m_corner = ZEV_BorderCorner::kNone;
    Strips m_strips;
    bool m_movable = true;
    int m_thickness;
    ZEV_Rect m_rect;
    float m_scale;
    bool m_created = false;

    CZEV_Message* m_log;
    // The frame thread's connection and what it made on it (frame thread only).
    _XDisplay* m_display = nullptr;
    bool m_connectionTried = false;
    std::atomic<bool> m_connectionLost{false};
    unsigned long m_pixel = 0;
    std::array<unsigned long, 5> m_cursors{};
    int m_shownCursor = -1;
    // Stop's request and the pipe that wakes the thread's wait.
    std::atomic<bool> m_quit{false};
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};
