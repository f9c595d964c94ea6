#include "capture/CZEV_X11Display.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Xlib last: its macros (None, Bool, Status) would collide with the headers above. Xlibint.h
// gives the connection's resource mask, which tells the client part of a window id.
#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
// Xlibint.h's own helpers would shadow std::min and std::max.
#undef min
#undef max

namespace {

// Errors of this thread's connection (each connection lives on one thread).
thread_local int t_errors = 0;

int TakeError(Display*, xError*, XExtCodes*, int* result)
{
    ++t_errors;
    *result = 0;
    return 1; // handled: the process's handler never sees it
}

constexpr long kIconicState = 3;

// A property's items as 32-bit values held in longs, as Xlib hands them out.
std::vector<unsigned long> Property(Display* display, Window window, Atom property, Atom type, long count = 4096)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, count, False, type, &actualType, &format, &items, &after,
                           &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + items);
    }
    if (data)
        XFree(data);
    return values;
}

std::string TextProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format, &items, &after,
                           &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), items);
    if (data)
        XFree(data);
    return text;
}

ZEV_Rect Intersect(const ZEV_Rect& a, const ZEV_Rect& b)
{
    return ZEV_Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

} // namespace

struct CZEV_X11Display::Shm
{
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    int width = 0;
    int height = 0;
};

std::unique_ptr<IZEV_Display> CZEV_X11Display::Open(const std::string& name)
{
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display)
        return nullptr;
    const int screen = DefaultScreen(display);
    // Grabs hand out 32-bit pixels as they lie in the server's memory.
    if (DefaultDepth(display, screen) < 24) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<IZEV_Display>(new CZEV_X11Display(display));
}

CZEV_X11Display::CZEV_X11Display(Display* display) : m_display(display), m_root(DefaultRootWindow(display))
{
    if (XExtCodes* codes = XAddExtension(m_display))
        XESetError(m_display, codes->extension, TakeError);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (XRRQueryExtension(m_display, &event, &error) && XRRQueryVersion(m_display, &major, &minor))
        m_randrMonitors = major > 1 || (major == 1 && minor >= 5);
    m_fixes = XFixesQueryExtension(m_display, &event, &error);
    if (m_fixes) {
        // The cursor's image is read again only when the server says that it changed.
        m_fixesEvent = event;
        XFixesSelectCursorInput(m_display, m_root, XFixesDisplayCursorNotifyMask);
    }
    m_shmAvailable = XShmQueryExtension(m_display);
}

CZEV_X11Display::~CZEV_X11Display()
{
    DropImage();
    XCloseDisplay(m_display);
}

void CZEV_X11Display::DropImage()
{
    if (m_shm) {
        XShmDetach(m_display, &m_shm->info);
        XSync(m_display, False);
        XDestroyImage(m_shm->image);
        shmdt(m_shm->info.shmaddr);
        m_shm.reset();
    }
    if (m_plainImage) {
        XDestroyImage(m_plainImage);
        m_plainImage = nullptr;
    }
}

std::vector<ZEV_DisplayMonitor> CZEV_X11Display::Monitors()
{
    std::vector<ZEV_DisplayMonitor> monitors;
    if (m_randrMonitors) {
        int count = 0;
        if (XRRMonitorInfo* info = XRRGetMonitors(m_display, m_root, True, &count)) {
            for (int i = 0; i < count; ++i)
                monitors.push_back(ZEV_DisplayMonitor{
                    info[i].name, ZEV_RectOf(info[i].x, info[i].y, info[i].width, info[i].height),
                    info[i].primary != 0});
            XRRFreeMonitors(info);
        }
    }
    if (monitors.empty())
        monitors.push_back(ZEV_DisplayMonitor{m_root, ScreenRect(), true});
    return monitors;
}

double CZEV_X11Display::Dpi()
{
    const std::string resources =
        TextProperty(m_display, m_root, XInternAtom(m_display, "RESOURCE_MANAGER", False), XA_STRING);
    static const char kKey[] = "Xft.dpi:";
    size_t at = 0;
    while (at < resources.size()) {
        size_t end = resources.find('\n', at);
        if (end == std::string::npos)
            end = resources.size();
        if (resources.compare(at, sizeof kKey - 1, kKey) == 0) {
            const std::string value = resources.substr(at + sizeof kKey - 1, end - at - (sizeof kKey - 1));
            char* rest = nullptr;
            const double dpi = std::strtod(value.c_str(), &rest);
            if (rest != value.c_str() && dpi > 0 && dpi < 10000)
                return dpi;
        }
        at = end + 1;
    }
    return 96.0;
}

ZEV_Rect CZEV_X11Display::ScreenRect()
{
    const int screen = DefaultScreen(m_display);
    return ZEV_RectOf(0, 0, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen));
}

bool CZEV_X11Display::WindowManagerRuns()
{
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    const std::vector<unsigned long> supporting = Property(m_display, m_root, check, XA_WINDOW, 1);
    if (supporting.empty())
        return false;
    // A stale property names a window that is gone, or one that does not point at itself.
    const int before = t_errors;
    const std::vector<unsigned long> self = Property(m_display, supporting[0], check, XA_WINDOW, 1);
    return t_errors == before && !self.empty() && self[0] == supporting[0];
}

bool CZEV_X11Display::HasAtom(unsigned long window, unsigned long property, unsigned long atom)
{
    const std::vector<unsigned long> atoms = Property(m_display, window, property, XA_ATOM);
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

long CZEV_X11Display::CardinalOf(unsigned long window, unsigned long property, long fallback)
{
    const std::vector<unsigned long> values = Property(m_display, window, property, XA_CARDINAL, 1);
    return values.empty() ? fallback : static_cast<long>(values[0]);
}

std::string CZEV_X11Display::Title(unsigned long window)
{
    std::string title = TextProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False),
                                     XInternAtom(m_display, "UTF8_STRING", False));
    if (title.empty()) {
        XTextProperty name{};
        if (XGetWMName(m_display, window, &name) && name.value) {
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(m_display, &name, &list, &count) >= Success && list) {
                if (count > 0 && list[0])
                    title = list[0];
                XFreeStringList(list);
            }
            XFree(name.value);
        }
    }
    return title;
}

std::vector<ZEV_DisplayWindow> CZEV_X11Display::Windows()
{
    std::vector<unsigned long> candidates;
    const bool managed = WindowManagerRuns();
    if (managed)
        candidates = Property(m_display, m_root, XInternAtom(m_display, "_NET_CLIENT_LIST", False), XA_WINDOW);
    if (!managed || candidates.empty()) {
        Window rootOut = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, m_root, &rootOut, &parent, &children, &count) && children) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state != IsUnmapped &&
                    attributes.c_class == InputOutput && !attributes.override_redirect)
                    candidates.push_back(children[i]);
            }
            XFree(children);
        }
    }
    const Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktopType = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    const Atom desktop = XInternAtom(m_display, "_NET_WM_DESKTOP", False);
    const long current = CardinalOf(m_root, XInternAtom(m_display, "_NET_CURRENT_DESKTOP", False), -1);
    std::vector<ZEV_DisplayWindow> windows;
    for (const unsigned long window : candidates) {
        const int before = t_errors;
        if (HasAtom(window, type, desktopType))
            continue; // the desktop's own window
        const long onDesktop = CardinalOf(window, desktop, -1);
        if (current >= 0 && onDesktop >= 0 && onDesktop != 0xFFFFFFFFL && onDesktop != current)
            continue; // on another desktop: the user does not see it
        std::string title = Title(window);
        if (t_errors != before || title.empty())
            continue;
        // Titles are read as far as 1023 characters, as the lists show them.
        size_t characters = 0;
        for (size_t i = 0; i < title.size(); ++i) {
            if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80 && ++characters > 1023) {
                title.resize(i);
                break;
            }
        }
        windows.push_back(ZEV_DisplayWindow{window, std::move(title)});
    }
    return windows;
}

bool CZEV_X11Display::ShownFrame(uint64_t window, ZEV_Rect& frame)
{
    if (window == 0)
        return false;
    const int before = t_errors;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    const std::vector<unsigned long> state =
        Property(m_display, window, XInternAtom(m_display, "WM_STATE", False),
                 XInternAtom(m_display, "WM_STATE", False), 2);
    if (!state.empty() && static_cast<long>(state[0]) == kIconicState)
        return false;
    if (HasAtom(window, XInternAtom(m_display, "_NET_WM_STATE", False),
                XInternAtom(m_display, "_NET_WM_STATE_HIDDEN", False)))
        return false;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(m_display, window, m_root, 0, 0, &x, &y, &child) || t_errors != before)
        return false;
    std::vector<unsigned long> extents =
        Property(m_display, window, XInternAtom(m_display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 4);
    extents.resize(4, 0);
    auto extent = [](unsigned long v) { return static_cast<int>(std::min<unsigned long>(v, 4096)); };
    frame = ZEV_Rect{x - extent(extents[0]), y - extent(extents[2]), x + attributes.width + extent(extents[1]),
                     y + attributes.height + extent(extents[3])};
    return t_errors == before;
}

void CZEV_X11Display::Restore(uint64_t window)
{
    if (window == 0)
        return;
    XMapRaised(m_display, window);
    if (WindowManagerRuns()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // an application's request
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        // Nobody else keeps the state of a window no manager looks after: it is no longer iconic.
        const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
        const std::vector<unsigned long> state = Property(m_display, window, wmState, wmState, 2);
        if (!state.empty() && static_cast<long>(state[0]) == kIconicState) {
            long normal[2] = {1, 0};
            XChangeProperty(m_display, window, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(normal), 2);
        }
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    }
    XSync(m_display, False);
}

unsigned long CZEV_X11Display::TopLevel(unsigned long window)
{
    for (int depth = 0; depth < 64 && window; ++depth) {
        Window rootOut = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &rootOut, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootOut)
            return window;
        window = parent;
    }
    return 0;
}

unsigned long CZEV_X11Display::ClientOf(unsigned long window)
{
    const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
    if (!Property(m_display, window, wmState, wmState, 1).empty())
        return window;
    Window rootOut = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long client = window;
    if (XQueryTree(m_display, window, &rootOut, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i) {
            if (!Property(m_display, children[i], wmState, wmState, 1).empty()) {
                client = children[i];
                break;
            }
        }
        XFree(children);
    }
    return client;
}

std::vector<ZEV_Rect> CZEV_X11Display::CoveringWindows(uint64_t window)
{
    std::vector<ZEV_Rect> covering;
    const unsigned long top = TopLevel(window);
    if (!top)
        return covering;
    const unsigned long clientMask = ~static_cast<unsigned long>(m_display->resource_mask);
    const unsigned long owner = window & clientMask;
    Window rootOut = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, m_root, &rootOut, &parent, &children, &count) || !children)
        return covering;
    // Children come bottom to top: every one after the target's own top-level lies above it.
    bool above = false;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == top) {
            above = true;
            continue;
        }
        if (!above)
            continue;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.c_class != InputOutput || attributes.width <= 0 || attributes.height <= 0)
            continue;
        const bool sameClient = (ClientOf(children[i]) & clientMask) == owner;
        if (sameClient && attributes.override_redirect)
            continue;
        const int outer = 2 * attributes.border_width;
        covering.push_back(ZEV_RectOf(attributes.x, attributes.y, attributes.width + outer, attributes.height + outer));
    }
    XFree(children);
    return covering;
}

const uint8_t* CZEV_X11Display::Grab(const ZEV_Rect& rect, int& stride)
{
    const ZEV_Rect inside = Intersect(rect, ScreenRect());
    if (!(inside == rect) || rect.Width() <= 0 || rect.Height() <= 0)
        return nullptr;
    const int width = rect.Width();
    const int height = rect.Height();
    const int screen = DefaultScreen(m_display);
    if (m_shmAvailable) {
        if (!m_shm || m_shm->width < width || m_shm->height < height) {
            // The segment is sized for the largest grab so far and kept for the next ones.
            const int segmentWidth = std::max(width, m_shm ? m_shm->width : 0);
            const int segmentHeight = std::max(height, m_shm ? m_shm->height : 0);
            DropImage();
            auto shm = std::make_unique<Shm>();
            shm->image = XShmCreateImage(m_display, DefaultVisual(m_display, screen),
                                         static_cast<unsigned int>(DefaultDepth(m_display, screen)), ZPixmap, nullptr,
                                         &shm->info, static_cast<unsigned int>(segmentWidth),
                                         static_cast<unsigned int>(segmentHeight));
            if (shm->image && shm->image->bits_per_pixel == 32) {
                shm->info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shm->image->bytes_per_line) * segmentHeight,
                                         IPC_CREAT | 0600);
                if (shm->info.shmid >= 0) {
                    shm->info.shmaddr = static_cast<char*>(shmat(shm->info.shmid, nullptr, 0));
                    // Removed now: the segment goes away with its last attachment, whatever ends us.
                    shmctl(shm->info.shmid, IPC_RMID, nullptr);
                    if (shm->info.shmaddr != reinterpret_cast<char*>(-1)) {
                        shm->image->data = shm->info.shmaddr;
                        shm->info.readOnly = False;
                        const int before = t_errors;
                        if (XShmAttach(m_display, &shm->info) && (XSync(m_display, False), t_errors == before)) {
                            shm->width = segmentWidth;
                            shm->height = segmentHeight;
                            m_shm = std::move(shm);
                        } else {
                            shmdt(shm->info.shmaddr);
                        }
                    }
                }
            }
            if (!m_shm) {
                if (shm->image) {
                    shm->image->data = nullptr;
                    XDestroyImage(shm->image);
                }
                m_shmAvailable = false; // the plain road from now on
            }
        }
        if (m_shm) {
            // A sub-image of the segment: the first rows of the segment, at its stride.
            XImage part = *m_shm->image;
            part.width = width;
            part.height = height;
            const int before = t_errors;
            if (!XShmGetImage(m_display, m_root, &part, rect.left, rect.top, AllPlanes) || t_errors != before)
                return nullptr;
            stride = m_shm->image->bytes_per_line;
            return reinterpret_cast<const uint8_t*>(m_shm->image->data);
        }
    }
    if (m_plainImage) {
        XDestroyImage(m_plainImage);
        m_plainImage = nullptr;
    }
    const int before = t_errors;
    m_plainImage = XGetImage(m_display, m_root, rect.left, rect.top, static_cast<unsigned int>(width),
                             static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    if (!m_plainImage || t_errors != before || m_plainImage->bits_per_pixel != 32)
        return nullptr;
    stride = m_plainImage->bytes_per_line;
    return reinterpret_cast<const uint8_t*>(m_plainImage->data);
}

bool CZEV_X11Display::Pointer(ZEV_Point& position, bool& shown)
{
    Window rootOut = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display, m_root, &rootOut, &child, &rootX, &rootY, &x, &y, &mask))
        return false;
    position = ZEV_Point{rootX, rootY};
    if (!m_fixes) {
        shown = true;
        return true;
    }
    // Only the cursor's notices come to this connection; the reply above has read what arrived.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == m_fixesEvent + XFixesCursorNotify)
            m_cursorKnown = false;
    }
    if (!m_cursorKnown) {
        m_cursorShown = false;
        if (XFixesCursorImage* cursor = XFixesGetCursorImage(m_display)) {
            const size_t count = static_cast<size_t>(cursor->width) * cursor->height;
            for (size_t i = 0; i < count && !m_cursorShown; ++i)
                m_cursorShown = (cursor->pixels[i] >> 24) != 0;
            XFree(cursor);
        }
        m_cursorKnown = true;
    }
    shown = m_cursorShown;
    return true;
}
