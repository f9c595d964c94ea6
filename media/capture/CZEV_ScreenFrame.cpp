/*
 * Draws a border of strip windows around a rectangle, on an X connection of its own, and lets the
 * user drag it to move or resize the area. The first Step opens the connection and creates the
 * strips; after that each Step applies pending placements, then handles one X event or sleeps
 * until the connection or the wake pipe has something. A strip turns pointer events into calls on
 * its owning frame, which shifts all the strips together. Callers on other threads only record
 * rectangles or flags under the frame lock and write to the pipe, leaving the drawing requests to
 * the frame's thread. Stop or a lost connection ends the loop in Teardown.
 */
#include "capture/CZEV_ScreenFrame.h"

#include "core/Message.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The strips' colour, RGB(21, 151, 200).
constexpr unsigned short kRed = 21;
constexpr unsigned short kGreen = 151;
constexpr unsigned short kBlue = 200;

// Beyond the pointer events, StructureNotifyMask brings the ConfigureNotify that keeps
// m_windowRect true and the DestroyNotify that clears the window id, LeaveWindowMask reveals a
// foreign grab during a drag, and VisibilityChangeMask tells when to raise the strip.
constexpr long kStripEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                              StructureNotifyMask | VisibilityChangeMask;

// The cursor-font shapes in the order of ZEV_BorderCursor.
constexpr unsigned int kCursorShapes[] = {XC_fleur, XC_top_left_corner, XC_top_right_corner,
                                          XC_bottom_left_corner, XC_bottom_right_corner};

// Without a pipe (out of descriptors) the wait looks at the stop request in turns this long.
constexpr int kWaitTurnMs = 200;

// The protocol carries positions as 16-bit signed and sizes as 16-bit unsigned values, and a
// window of no width or height is refused.
struct WireRect
{
    int x, y;
    unsigned int width, height;
};

// Brings any rectangle into the range the server takes: a left of -40000 becomes -32768, and a
// width of 0 or less becomes 1. Only the request is clamped, the caller's rectangle keeps its
// values.
WireRect ToWire(const ZEV_Rect& rect)
{
    const int x = std::clamp(rect.left, -32768, 32767);
    const int y = std::clamp(rect.top, -32768, 32767);
    const int width = std::clamp(rect.Width(), 1, 32767);
    const int height = std::clamp(rect.Height(), 1, 32767);
    return WireRect{x, y, static_cast<unsigned int>(width), static_cast<unsigned int>(height)};
}

ZEV_Point PointOf(int x, int y)
{
    return ZEV_Point{x, y};
}

} // namespace

// ----------------------------------------------------------------------------------------------
// CZEV_ScreenBorder

CZEV_ScreenBorder::CZEV_ScreenBorder(Display* display, unsigned long parent, int x, int y, int width,
                                     int height, float scale, CZEV_ScreenFrame* owner, unsigned long pixel)
    : m_display(display), m_owner(owner), m_thickness(ZEV_BorderThickness(scale)), m_scale(scale),
      m_currentRect(ZEV_RectOf(x, y, width, height)), m_windowRect(m_currentRect),
      m_moveStartRect(m_currentRect), m_resizeStartRect(m_currentRect)
{
    // Without a display the strip exists as an object with no window, and Place then does nothing.
    if (!m_display)
        return;
    XSetWindowAttributes attributes{};
    // Keeps the window manager from decorating or placing the strip. The background pixel lets the
    // server paint it, so no Expose event has to be handled.
    attributes.override_redirect = True;
    attributes.background_pixel = pixel;
    attributes.border_pixel = pixel;
    attributes.event_mask = kStripEvents;
    const WireRect wire = ToWire(m_currentRect);
    m_window = XCreateWindow(m_display, parent, wire.x, wire.y, wire.width, wire.height, 0, CopyFromParent,
                             InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (!m_window)
        return;
    char name[] = "Border";
    XClassHint hint{name, name};
    XSetClassHint(m_display, m_window, &hint);
    XMapRaised(m_display, m_window);

    // What the server made of the rectangle is the strip's rectangle from now on.
    ::Window root = 0;
    int gx = 0;
    int gy = 0;
    unsigned int gw = 0;
    unsigned int gh = 0;
    unsigned int borderWidth = 0;
    unsigned int depth = 0;
    // This waits for the server's answer. The strip is a child of the root window, so the position
    // is in root coordinates like the pointer's; if the query fails, the requested rectangle
    // stays.
    if (XGetGeometry(m_display, m_window, &root, &gx, &gy, &gw, &gh, &borderWidth, &depth)) {
        m_windowRect = ZEV_RectOf(gx, gy, static_cast<int>(gw), static_cast<int>(gh));
        m_currentRect = m_windowRect;
    }
}

CZEV_ScreenBorder::~CZEV_ScreenBorder()
{
    // Teardown clears m_display when the connection is dead, so that no request is sent on it from
    // here.
    if (m_display && m_window)
        XDestroyWindow(m_display, m_window);
}

// Only queues the request: the next XPending in Step sends it, and m_windowRect changes when the
// ConfigureNotify comes back.
void CZEV_ScreenBorder::Place(const ZEV_Rect& rect)
{
    if (!m_display || !m_window)
        return;
    const WireRect wire = ToWire(rect);
    XMoveResizeWindow(m_display, m_window, wire.x, wire.y, wire.width, wire.height);
}

// Makes no X call, because FollowRect may run on a thread that does not own the connection. The
// rectangle waits for ApplyPlacements; the caller holds the frame lock.
void CZEV_ScreenBorder::SetStripRect(int x, int y, int width, int height)
{
    if (!m_window)
        return;
    m_currentRect = ZEV_RectOf(x, y, width, height);
    m_placementPending = true;
}

void CZEV_ScreenBorder::OffsetStrip(int left, int top, int right, int bottom)
{
    // Works from m_currentRect and not from m_windowRect, so that quick motions add up even while
    // the server's confirmations lag behind. The caller holds the frame lock.
    m_currentRect = ZEV_Shifted(m_currentRect, ZEV_StripShift{left, top, right, bottom});
    Place(m_currentRect);
}

bool CZEV_ScreenBorder::HitResizeEdge(ZEV_Point point)
{
    ZEV_Rect rect;
    {
        // Held for the copy only; OnPress goes on to BeginResize or BeginMove, which take the lock
        // themselves.
        CZEV_AutoLock guard(m_owner->m_frameLock);
        rect = m_currentRect;
    }
    return ZEV_InResizeZone(rect, ZEV_BorderZoneBand(m_scale), point);
}

void CZEV_ScreenBorder::OnPress(ZEV_Point point)
{
    m_lastPoint = point;
    m_moving = false;
    m_resizing = false;
    // The press holds X's implicit grab: every motion until the release comes to this strip.
    if (HitResizeEdge(point)) {
        m_resizing = true;
        m_owner->BeginResize(point);
    } else {
        m_moving = true;
        m_owner->BeginMove();
    }
}

void CZEV_ScreenBorder::OnMotion(ZEV_Point point)
{
    if (m_resizing || m_moving) {
        // The points are in root coordinates, so the strip moving under the pointer does not
        // disturb the difference: from (100, 50) to (103, 48) gives dx 3 and dy -2.
        const int dx = point.x - m_lastPoint.x;
        const int dy = point.y - m_lastPoint.y;
        if (m_resizing)
            m_owner->ResizeBy(dx, dy);
        else
            m_owner->MoveBy(dx, dy);
        m_lastPoint = point;
        return;
    }
    // No drag is running, so this is hovering: the cursor shows what a press at this point would
    // start.
    if (HitResizeEdge(point)) {
        ZEV_Rect inner;
        if (m_owner->GetInnerRect(inner))
            m_owner->ShowCursor(ZEV_HoverCursor(inner, point));
        return;
    }
    m_owner->ShowCursor(ZEV_BorderCursor::kMove);
}

void CZEV_ScreenBorder::OnRelease()
{
    // Does nothing when no drag is running, so a release that follows a drag already ended by a
    // grab has no effect.
    if (m_moving) {
        m_owner->EndMove();
        m_moving = false;
    }
    if (m_resizing) {
        m_owner->EndResize();
        m_resizing = false;
    }
}

bool CZEV_ScreenBorder::OnWindowMessage(const XEvent& event)
{
    switch (event.type) {
    case ButtonPress:
        // Other buttons are left unhandled on press and on release alike, so they neither start
        // nor end a drag.
        if (event.xbutton.button != Button1)
            return false;
        // A strip that is not interactive still counts the event as handled, but starts no drag.
        if (m_interactive)
            OnPress(PointOf(event.xbutton.x_root, event.xbutton.y_root));
        return true;
    case MotionNotify:
        if (m_interactive)
            OnMotion(PointOf(event.xmotion.x_root, event.xmotion.y_root));
        return true;
    case ButtonRelease:
        if (event.xbutton.button != Button1)
            return false;
        if (m_interactive)
            OnRelease();
        return true;
    case LeaveNotify:
        // Another client's grab took the pointer from the press: the drag ends here.
        if (event.xcrossing.mode != NotifyGrab)
            return false;
        if (m_interactive)
            OnRelease();
        return true;
    case ConfigureNotify: {
        CZEV_AutoLock guard(m_owner->m_frameLock);
        // The server's confirmed placement goes into m_windowRect alone; m_currentRect stays the
        // wanted one, which may already be ahead during a drag.
        m_windowRect = ZEV_RectOf(event.xconfigure.x, event.xconfigure.y, event.xconfigure.width,
                                  event.xconfigure.height);
        return true;
    }
    case DestroyNotify: {
        // Someone else destroyed the window: never touch that id again.
        CZEV_AutoLock guard(m_owner->m_frameLock);
        m_window = 0;
        return true;
    }
    case VisibilityNotify:
        if (event.xvisibility.state != VisibilityUnobscured)
            XRaiseWindow(m_display, m_window);
        return true;
    default:
        return false;
    }
}

// ----------------------------------------------------------------------------------------------
// CZEV_ScreenFrame

CZEV_ScreenFrame::CZEV_ScreenFrame(const ZEV_Rect& rect, float scale, CZEV_Message* log)
    : m_thickness(ZEV_BorderThickness(scale)), m_rect(rect), m_scale(scale), m_log(log)
{
    int fds[2];
    // Non-blocking on both ends: Wake must not hang on a full pipe while its caller holds the
    // frame lock, and DrainWake relies on an empty pipe ending its loop. If the call fails, Wake
    // and DrainWake do nothing and Step polls with a timeout.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wakeRead = fds[0];
        m_wakeWrite = fds[1];
    }
}

CZEV_ScreenFrame::~CZEV_ScreenFrame()
{
    // The thread polls the pipe, so it has to end before the descriptors are closed.
    Stop();
    if (m_wakeRead >= 0)
        close(m_wakeRead);
    if (m_wakeWrite >= 0)
        close(m_wakeWrite);
}

void CZEV_ScreenFrame::Log(const char* text)
{
    if (m_log)
        m_log->PostLog(text, 3);
}

void CZEV_ScreenFrame::Wake()
{
    if (m_wakeWrite < 0)
        return;
    const char byte = 'w';
    // A full pipe wakes the thread as well.
    [[maybe_unused]] const ssize_t written = write(m_wakeWrite, &byte, 1);
}

void CZEV_ScreenFrame::DrainWake()
{
    if (m_wakeRead < 0)
        return;
    char buffer[64];
    // The bytes carry no data, the requests lie in the strips and flags. Three wakes before one
    // poll are thus drained together and answered by one pass.
    while (read(m_wakeRead, buffer, sizeof buffer) > 0) {
    }
}

void CZEV_ScreenFrame::OnConnectionLost(Display*, void* frame)
{
    // Returning (in place of Xlib's exit) leaves the connection dead; the loop then ends.
    static_cast<CZEV_ScreenFrame*>(frame)->m_connectionLost = true;
}

bool CZEV_ScreenFrame::OpenConnection()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    XSetIOErrorExitHandler(m_display, &CZEV_ScreenFrame::OnConnectionLost, this);
    const int screen = DefaultScreen(m_display);
    XColor colour{};
    // X colours have 16 bits per channel; 257 spreads 8 bits over the full range: 255 becomes
    // 65535, and 21 becomes 5397 (0x1515).
    colour.red = static_cast<unsigned short>(kRed * 257);
    colour.green = static_cast<unsigned short>(kGreen * 257);
    colour.blue = static_cast<unsigned short>(kBlue * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    // White stands in when the colour map cannot give the colour.
    m_pixel = XAllocColor(m_display, DefaultColormap(m_display, screen), &colour)
                  ? colour.pixel
                  : WhitePixel(m_display, screen);
    for (size_t i = 0; i < m_cursors.size(); ++i)
        m_cursors[i] = XCreateFontCursor(m_display, kCursorShapes[i]);
    return true;
}

void CZEV_ScreenFrame::CreateBorders()
{
    CZEV_AutoLock guard(m_frameLock);
    if (m_created)
        return;
    const ZEV_StripRects rects = ZEV_AreaStrips(m_rect, m_thickness);
    // Without a display the strips are still made, with no windows, and IsCreated still becomes
    // true.
    const unsigned long root = m_display ? DefaultRootWindow(m_display) : 0;
    for (int i = 0; i < kZEV_StripCount; ++i) {
        const ZEV_Rect& r = rects[static_cast<size_t>(i)];
        auto strip = std::make_unique<CZEV_ScreenBorder>(m_display, root, r.left, r.top, r.Width(),
                                                         r.Height(), m_scale, this, m_pixel);
        strip->m_thickness = m_thickness;
        // Copied once at creation: a later SetMovable changes the frame's flag but not the
        // existing strips, so it has to be called before the thread's first Step.
        strip->m_interactive = m_movable;
        m_strips[static_cast<size_t>(i)] = std::move(strip);
    }
    m_created = true;
    if (m_display)
        XFlush(m_display);
}

void CZEV_ScreenFrame::Teardown()
{
    Strips strips;
    {
        CZEV_AutoLock guard(m_frameLock);
        // A second call, as when Stop follows a thread that has cleaned up itself, finds neither
        // and logs nothing.
        if (m_created || m_display)
            Log("CZEV_ScreenFrame - exiting thread");
        // Taken out under the lock and destroyed outside it; from here on other threads find no
        // strips, and GetBorderWindow gives 0.
        strips.swap(m_strips);
        m_created = false;
        m_moving = false;
        m_resizing = false;
    }
    const bool usable = m_display && !m_connectionLost;
    for (auto& strip : strips) {
        // On a lost connection the strip's destructor must send nothing.
        if (strip && !usable)
            strip->m_display = nullptr;
        // The strips go before XCloseDisplay, since their destructors still use the connection.
        strip.reset();
    }
    if (m_display) {
        if (usable)
            for (unsigned long cursor : m_cursors)
                if (cursor)
                    XFreeCursor(m_display, cursor);
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    m_cursors.fill(0);
    m_shownCursor = -1;
}

int CZEV_ScreenFrame::Step()
{
    if (!m_connectionTried && !m_quit) {
        // Set before the attempt, so a display that cannot be opened is not tried again. The loop
        // then merely waits for the stop request.
        m_connectionTried = true;
        OpenConnection();
        CreateBorders();
    }
    while (!m_quit && !m_connectionLost) {
        {
            // FollowRect writes these rectangles from other threads; the lock is released again
            // before event handlers or the wait.
            CZEV_AutoLock guard(m_frameLock);
            ApplyPlacements();
        }
        if (m_display) {
            // Sends what is queued and reads what has come.
            if (XPending(m_display) > 0 && !m_connectionLost) {
                XEvent event;
                // One event per Step. Xlib may already hold events it read from the socket
                // earlier, so the queue has to be emptied before polling; poll would not report
                // those and could sleep on them.
                XNextEvent(m_display, &event);
                Dispatch(event);
                return 0;
            }
            if (m_connectionLost)
                break;
        }
        pollfd fds[2]{};
        nfds_t count = 0;
        if (m_wakeRead >= 0)
            fds[count++] = pollfd{m_wakeRead, POLLIN, 0};
        if (m_display)
            fds[count++] = pollfd{ConnectionNumber(m_display), POLLIN, 0};
        // With the pipe the wait has no limit, because Stop and FollowRect write to it. An
        // interrupting signal just starts another turn; any other failure ends the thread.
        if (poll(fds, count, m_wakeRead >= 0 ? -1 : kWaitTurnMs) < 0 && errno != EINTR)
            break;
        // Drained before the loop checks m_quit and the placements again: a request made after
        // this leaves a new byte, so the next poll returns at once and nothing is missed.
        DrainWake();
    }
    Teardown();
    return kZEV_ThreadEnd;
}

bool CZEV_ScreenFrame::Stop()
{
    {
        CZEV_AutoLock guard(m_frameLock);
        Log("CZEV_ScreenFrame - sending window frame quit");
        // Set before the wake, so the woken thread finds it. The lock must be released before the
        // base Stop, because the thread needs it to finish its loop and Teardown.
        m_quit = true;
        Wake();
    }
    const bool stopped = CZEV_MediaThread::Stop();
    // A thread that ended between two turns (or by an exception) left its connection open.
    if (stopped)
        Teardown();
    return stopped;
}

// Finds the strip by window id; events for other windows are dropped. No lock is held here,
// because the strip's handlers take it as they need it.
void CZEV_ScreenFrame::Dispatch(const XEvent& event)
{
    for (auto& strip : m_strips)
        if (strip && strip->m_window && strip->m_window == event.xany.window) {
            strip->OnWindowMessage(event);
            return;
        }
}

void CZEV_ScreenFrame::ApplyPlacements()
{
    for (auto& strip : m_strips)
        if (strip && strip->m_placementPending) {
            // Several FollowRect calls between two passes leave one flag and the newest rectangle,
            // so only the last placement is sent. The caller holds the frame lock.
            strip->m_placementPending = false;
            strip->Place(strip->m_currentRect);
        }
}

void CZEV_ScreenFrame::ShowCursor(ZEV_BorderCursor cursor)
{
    const int index = static_cast<int>(cursor);
    const unsigned long shape = m_cursors[static_cast<size_t>(index)];
    // Motion events arrive in quick succession; remembering the shown shape avoids a request for
    // each strip on each of them.
    if (!m_display || !shape || index == m_shownCursor)
        return;
    for (auto& strip : m_strips)
        if (strip && strip->m_window)
            XDefineCursor(m_display, strip->m_window, shape);
    m_shownCursor = index;
}

unsigned long CZEV_ScreenFrame::GetBorderWindow()
{
    CZEV_AutoLock guard(m_frameLock);
    const auto& top = m_strips[kZEV_StripTop];
    return top ? top->m_window : 0;
}

bool CZEV_ScreenFrame::GetInnerRect(ZEV_Rect& out)
{
    CZEV_AutoLock guard(m_frameLock);
    const auto& top = m_strips[kZEV_StripTop];
    const auto& left = m_strips[kZEV_StripLeft];
    // Fails before the strips are made, after Teardown, and once either window has been destroyed.
    if (!top || !left || !top->m_window || !left->m_window)
        return false;
    out = ZEV_InnerRect(top->ReadRect(), left->ReadRect(), m_thickness);
    return true;
}

void CZEV_ScreenFrame::FollowRect(const ZEV_Rect& rect)
{
    CZEV_AutoLock guard(m_frameLock);
    if (!m_strips[kZEV_StripTop] || !m_strips[kZEV_StripLeft])
        return;
    // No result means the strips stay where they are.
    const std::optional<ZEV_StripRects> rects = ZEV_FollowStrips(rect, m_thickness);
    if (!rects)
        return;
    for (int i = 0; i < kZEV_StripCount; ++i) {
        const ZEV_Rect& r = (*rects)[static_cast<size_t>(i)];
        if (auto& strip = m_strips[static_cast<size_t>(i)])
            strip->SetStripRect(r.left, r.top, r.Width(), r.Height());
    }
    // Comes after the rectangles are recorded; without it the thread would sleep in poll until
    // some X event came.
    Wake();
}

void CZEV_ScreenFrame::SetMovable(bool movable)
{
    CZEV_AutoLock guard(m_frameLock);
    m_movable = movable;
}

bool CZEV_ScreenFrame::IsMovable()
{
    CZEV_AutoLock guard(m_frameLock);
    return m_movable;
}

bool CZEV_ScreenFrame::IsMoving()
{
    CZEV_AutoLock guard(m_frameLock);
    return m_moving;
}

bool CZEV_ScreenFrame::IsResizing()
{
    CZEV_AutoLock guard(m_frameLock);
    return m_resizing;
}

bool CZEV_ScreenFrame::IsCreated()
{
    CZEV_AutoLock guard(m_frameLock);
    return m_created;
}

void CZEV_ScreenFrame::BeginMove()
{
    CZEV_AutoLock guard(m_frameLock);
    m_moving = true;
    for (auto& strip : m_strips)
        if (strip) {
            strip->m_frameMoving = true;
            // A move starts from where the server really has the strips, dropping any wanted
            // placement it has not confirmed.
            strip->m_currentRect = strip->m_windowRect;
            strip->m_moveStartRect = strip->m_windowRect;
        }
}

void CZEV_ScreenFrame::MoveBy(int dx, int dy)
{
    ShowCursor(ZEV_BorderCursor::kMove);
    CZEV_AutoLock guard(m_frameLock);
    if (dx == 0 && dy == 0)
        return;
    for (auto& strip : m_strips)
        if (strip)
            strip->OffsetStrip(dx, dy, dx, dy);
}

void CZEV_ScreenFrame::EndMove()
{
    EndDrag(m_moving, &CZEV_ScreenBorder::m_frameMoving);
}

// Shared by both kinds of drag: the reference names the frame's flag and the member pointer the
// matching one in each strip. Each strip is then placed once more at its final wanted rectangle.
void CZEV_ScreenFrame::EndDrag(bool& frameFlag, bool CZEV_ScreenBorder::*stripFlag)
{
    CZEV_AutoLock guard(m_frameLock);
    frameFlag = false;
    for (auto& strip : m_strips)
        if (strip) {
            (*strip).*stripFlag = false;
            strip->Place(strip->m_currentRect);
        }
}

void CZEV_ScreenFrame::BeginResize(ZEV_Point point)
{
    CZEV_AutoLock guard(m_frameLock);
    m_resizing = true;
    const auto& top = m_strips[kZEV_StripTop];
    const auto& left = m_strips[kZEV_StripLeft];
    // Chosen once at the press and kept for the whole drag, so the resize stays with that corner
    // even if the pointer crosses to another.
    if (top && left)
        m_corner = ZEV_ResizeCorner(left->ReadRect(), m_thickness, point);
    for (auto& strip : m_strips)
        if (strip) {
            strip->m_frameResizing = true;
            strip->m_resizeStartRect = strip->m_currentRect;
        }
}

void CZEV_ScreenFrame::ResizeBy(int dx, int dy)
{
    CZEV_AutoLock guard(m_frameLock);
    const auto& top = m_strips[kZEV_StripTop];
    const auto& left = m_strips[kZEV_StripLeft];
    if (!top || !left)
        return;
    const ZEV_Rect& topRect = top->ReadRect();
    const ZEV_Rect& leftRect = left->ReadRect();
    // The top strip spans the corners and the left strip only the inner height. With thickness 5,
    // a left strip starting at 95 and a top strip ending at 905 give 905 - 95 - 10 = 800.
    const int innerWidth = topRect.right - leftRect.left - 2 * m_thickness;
    const int innerHeight = leftRect.bottom - leftRect.top;
    const std::optional<ZEV_ResizeStep> step = ZEV_ResizeShifts(m_corner, innerWidth, innerHeight, dx, dy);
    // A step without a result changes no strip, so the border never ends up with only some of its
    // sides shifted.
    if (!step)
        return;
    for (int i = 0; i < kZEV_StripCount; ++i) {
        const ZEV_StripShift& shift = step->shifts[static_cast<size_t>(i)];
        if (auto& strip = m_strips[static_cast<size_t>(i)])
            strip->OffsetStrip(shift.left, shift.top, shift.right, shift.bottom);
    }
    ShowCursor(step->cursor);
}

void CZEV_ScreenFrame::EndResize()
{
    EndDrag(m_resizing, &CZEV_ScreenBorder::m_frameResizing);
}
