/*
 * Opens windows and RandR monitors over Xlib and records the input that reaches one focused
 * window. An XInputWindow has a connection of its own: the constructor uses it to map the window
 * and take the focus, then leaves it to a thread until the destructor has joined that thread. The
 * thread appends to m_seen under m_lock and signals m_changed, which is how the waiting methods
 * learn of input. Nothing removes entries from m_seen, so each wait looks at all input since the
 * window was made.
 */
#include "XTestClient.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status) would collide with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace {

using Clock = std::chrono::steady_clock;

// The closing XSync is a round trip: the server has handled the creation and the mapping before
// another connection looks for the window. A null title leaves the window unnamed, and an event
// mask of 0 selects no events.
Window CreateWindow(Display* display, const ZEV_Rect& rect, const char* title, unsigned long pixel,
                    long events)
{
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixel;
    attributes.event_mask = events;
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), rect.left, rect.top,
                      static_cast<unsigned>(rect.Width()), static_cast<unsigned>(rect.Height()), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (title)
        XStoreName(display, window, title);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

bool Viewable(Display* display, Window window)
{
    XWindowAttributes attributes{};
    // XGetWindowAttributes returns 0 on failure, which counts as not viewable. IsViewable also
    // needs the ancestors mapped.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

} // namespace

XTestClient::XTestClient(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}

XTestClient::~XTestClient()
{
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long XTestClient::MakeWindow(const ZEV_Rect& rect, const char* title, unsigned long pixel)
{
    return CreateWindow(m_display, rect, title, pixel, 0);
}

unsigned long XTestClient::AddMonitor(const char* name, const ZEV_Rect& rect, bool primary)
{
    return AddMonitorOn(m_display, name, rect, primary);
}

unsigned long XTestClient::AddMonitorOn(Display* display, const char* name, const ZEV_Rect& rect, bool primary)
{
    // False lets XInternAtom create the atom when the name is new to the server.
    const Atom atom = XInternAtom(display, name, False);
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
    monitor->name = atom;
    monitor->x = rect.left;
    monitor->y = rect.top;
    monitor->width = rect.Width();
    monitor->height = rect.Height();
    // Millimetres as a quarter of the pixels: 1920 wide gives 480 mm, about 102 dpi.
    monitor->mwidth = rect.Width() / 4;
    monitor->mheight = rect.Height() / 4;
    monitor->primary = primary ? True : False;
    XRRSetMonitor(display, DefaultRootWindow(display), monitor);
    XRRFreeMonitors(monitor);
    XSync(display, False);
    return atom;
}

XInputWindow::XInputWindow(const std::string& display, const ZEV_Rect& rect, const char* title)
    : m_display(nullptr)
{
    // A core-protocol client: it hears of a keyboard mapping change by MappingNotify, in order
    // with the keys (XKB's own notices of a change made for the XTest keyboard can come after
    // the key that needed it). Process-wide: the connections opened after this one are core too.
    XkbIgnoreExtension(True);
    m_display = XOpenDisplay(display.c_str());
    if (!m_display || pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_window = CreateWindow(m_display, rect, title, 0x208040,
                            KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
    // The focus can be given only to a viewable window; without a window manager it is at once.
    const auto until = Clock::now() + std::chrono::seconds(30);
    // poll without descriptors is a 5 ms sleep.
    while (!Viewable(m_display, m_window) && Clock::now() < until)
        poll(nullptr, 0, 5);
    // XSetInputFocus on a window that is not viewable raises BadMatch, which Xlib's default
    // handler answers by ending the process. So this leaves with m_ready false and no thread
    // started.
    if (!Viewable(m_display, m_window))
        return;
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    XSync(m_display, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // Read back from the server before the thread starts, because from then on Run uses the
    // connection.
    m_ready = focus == m_window;
    m_thread = std::thread([this] { Run(); });
}

XInputWindow::~XInputWindow()
{
    // Run uses the pipe and the connection, so it is woken and joined before either is closed.
    // After an early return of the constructor there is no thread to join, and pipe ends never
    // opened are still -1.
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
    if (m_display)
        XCloseDisplay(m_display);
}

void XInputWindow::Run()
{
    const int fd = ConnectionNumber(m_display);
    for (;;) {
        // Xlib may already have moved events from the socket into its own queue, for example
        // during the constructor's XSync, and poll would not report those. So the queue is emptied
        // before each wait.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == MappingNotify) {
                // A keycode's new keysyms, for the lookups that follow.
                XRefreshKeyboardMapping(&event.xmapping);
                continue;
            }
            XInputSeen seen;
            if (event.type == KeyPress || event.type == KeyRelease) {
                seen.type =
                    event.type == KeyPress ? XInputSeen::Type::PressedKey : XInputSeen::Type::ReleasedKey;
                char text[32] = {};
                KeySym keysym = 0;
                // The text is not terminated, so the returned length counts: the A key gives one
                // character, a Shift key a keysym with length 0 and empty text.
                const int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
                seen.keysym = keysym;
                seen.text.assign(text, static_cast<size_t>(length > 0 ? length : 0));
            } else if (event.type == ButtonPress || event.type == ButtonRelease) {
                seen.type = event.type == ButtonPress ? XInputSeen::Type::PressedButton
                                                      : XInputSeen::Type::ReleasedButton;
                seen.button = event.xbutton.button;
                seen.rootX = event.xbutton.x_root;
                seen.rootY = event.xbutton.y_root;
            } else {
                continue;
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_seen.push_back(seen);
            m_changed.notify_all();
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
    }
}

std::vector<XInputSeen> XInputWindow::Seen()
{
    // Returns a copy made under the lock, since Run may grow the vector at any moment.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_seen;
}

bool XInputWindow::WaitFor(const std::function<bool(const std::vector<XInputSeen>&)>& done,
                           std::chrono::seconds bound)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate is tried first on what is already there, so input from before the call counts.
    // It runs with m_lock held: `done` must not call Seen or another wait on this window.
    return m_changed.wait_for(guard, bound, [&] { return done(m_seen); });
}

bool XInputWindow::WaitKeyPresses(size_t count, std::vector<XInputSeen>& presses)
{
    auto collect = [&presses](const std::vector<XInputSeen>& seen) {
        // Each check gets the whole history, so the list is rebuilt, not extended. A press, its
        // release and another press give 2 entries. After a timeout it holds the presses seen so
        // far.
        presses.clear();
        for (const XInputSeen& s : seen)
            if (s.type == XInputSeen::Type::PressedKey)
                presses.push_back(s);
    };
    const bool done = WaitFor([&](const std::vector<XInputSeen>& seen) {
        collect(seen);
        return presses.size() >= count;
    });
    return done;
}
