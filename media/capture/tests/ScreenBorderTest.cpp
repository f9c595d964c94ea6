// The shared-area border on a private Xvfb: the strips as the test's own X connection sees them
// (rectangles, override-redirect, colour, stacking), drags and resizes driven with XTest, the
// cursors read back through XFixes, and the frame's stop in every state.
#include "XvfbServer.h"
#include "capture/CZEV_ScreenFrame.h"
#include "core/Message.h"

#include "RectPrinting.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would collide with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = 20s;

// The test's own connection meets windows that the frame destroys under it, which is expected;
// an error on the frame's connection is counted and fails the test.
Display* g_testDisplay = nullptr;
std::atomic<int> g_frameErrors{0};

int CountErrors(Display* display, XErrorEvent*)
{
    if (display != g_testDisplay)
        ++g_frameErrors;
    return 0;
}

// As a host that outlives its X server: Xlib's own handler would end the process.
int KeepRunning(Display*)
{
    return 0;
}

bool Less(const ZEV_Rect& a, const ZEV_Rect& b)
{
    return std::tie(a.left, a.top, a.right, a.bottom) < std::tie(b.left, b.top, b.right, b.bottom);
}

std::vector<ZEV_Rect> Sorted(std::vector<ZEV_Rect> rects)
{
    std::sort(rects.begin(), rects.end(), Less);
    return rects;
}

std::vector<ZEV_Rect> Sorted(const ZEV_StripRects& strips)
{
    return Sorted(std::vector<ZEV_Rect>(strips.begin(), strips.end()));
}

ZEV_Rect Offset(const ZEV_Rect& r, int dx, int dy)
{
    return ZEV_Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Sockets among this process's descriptors: an X connection is one.
int OpenSockets()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    while (dirent* entry = readdir(folder)) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++count;
    }
    closedir(folder);
    return count;
}

// A cursor as the server shows it.
struct CursorImage
{
    int width = 0;
    int height = 0;
    int xhot = 0;
    int yhot = 0;
    std::vector<unsigned long> pixels;
    bool operator==(const CursorImage&) const = default;
};

class ScreenBorderX11 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The test is the host here: it opens a connection of its own beside the frame's.
        XInitThreads();
        XSetErrorHandler(CountErrors);
        XSetIOErrorHandler(KeepRunning);
    }

    void SetUp() override
    {
        m_server = std::make_unique<XvfbServer>();
        ASSERT_TRUE(m_server->Ready()) << m_server->Error();
        m_server->Export();
        m_display = XOpenDisplay(m_server->Display().c_str());
        ASSERT_NE(m_display, nullptr);
        g_testDisplay = m_display;
        g_frameErrors = 0;
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(m_display, &event, &error, &major, &minor));
        ASSERT_TRUE(XFixesQueryExtension(m_display, &m_fixesEvent, &error));
        m_root = DefaultRootWindow(m_display);
        // Every change of the strips (made, mapped, moved, restacked, destroyed) and of the cursor
        // wakes the waits below.
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
        XFixesSelectCursorInput(m_display, m_root, XFixesDisplayCursorNotifyMask);
        XSync(m_display, False);
    }

    void TearDown() override
    {
        if (m_display && m_buttonHeld)
            Release();
        m_frame.reset();
        EXPECT_EQ(g_frameErrors.load(), 0) << "X errors on the frame's connection";
        if (m_display)
            XCloseDisplay(m_display);
        m_server.reset();
    }

    // Waits for `done`, handling the test connection's events in between; false after the bound.
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = kBound)
    {
        const auto deadline = Clock::now() + bound;
        for (;;) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
            }
            if (done())
                return true;
            if (Clock::now() >= deadline)
                return false;
            // Some conditions (the frame's flags) come with no event: look again in short turns.
            pollfd wait{ConnectionNumber(m_display), POLLIN, 0};
            poll(&wait, 1, 20);
        }
    }

    void StartFrame(const ZEV_Rect& area, bool movable = true, float scale = 1.0f)
    {
        m_frame = std::make_unique<CZEV_ScreenFrame>(area, scale, &m_log);
        m_frame->SetMovable(movable);
        ASSERT_TRUE(m_frame->Start());
        const auto expected = Sorted(ZEV_AreaStrips(area, ZEV_BorderThickness(scale)));
        ASSERT_TRUE(WaitFor([&] { return StripRects() == expected && AllViewable(); }))
            << "strips: " << ::testing::PrintToString(StripRects());
    }

    // The frame's windows, from the bottom of the stacking order to its top.
    std::vector<Window> StripWindows()
    {
        std::vector<Window> strips;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, m_root, &root, &parent, &children, &count))
            return strips;
        for (unsigned int i = 0; i < count; ++i) {
            XClassHint hint{};
            if (XGetClassHint(m_display, children[i], &hint)) {
                if (hint.res_class && std::strcmp(hint.res_class, "Border") == 0)
                    strips.push_back(children[i]);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        XFree(children);
        return strips;
    }

    ZEV_Rect RectOf(Window window)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return ZEV_Rect{};
        return ZEV_RectOf(attributes.x, attributes.y, attributes.width, attributes.height);
    }

    std::vector<ZEV_Rect> StripRects()
    {
        std::vector<ZEV_Rect> rects;
        for (Window window : StripWindows())
            rects.push_back(RectOf(window));
        return Sorted(rects);
    }

    bool AllViewable()
    {
        for (Window window : StripWindows()) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
                return false;
        }
        return true;
    }

    Window StripAt(const ZEV_Rect& rect)
    {
        for (Window window : StripWindows())
            if (RectOf(window) == rect)
                return window;
        return 0;
    }

    bool InnerRectIs(const ZEV_Rect& expected)
    {
        ZEV_Rect inner;
        return m_frame->GetInnerRect(inner) && inner == expected;
    }

    // The colour at (x, y) of `window` as 8-bit red, green, blue.
    std::tuple<int, int, int> ColourAt(Window window, int x, int y)
    {
        XImage* image = XGetImage(m_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return {-1, -1, -1};
        XColor colour{};
        colour.pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        XQueryColor(m_display, DefaultColormap(m_display, DefaultScreen(m_display)), &colour);
        return {colour.red >> 8, colour.green >> 8, colour.blue >> 8};
    }

    void MoveTo(int x, int y)
    {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
        XFlush(m_display);
    }
    void Press()
    {
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
        m_buttonHeld = true;
    }
    void Release()
    {
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
        m_buttonHeld = false;
    }

    CursorImage CurrentCursor()
    {
        CursorImage out;
        XFixesCursorImage* image = XFixesGetCursorImage(m_display);
        if (!image)
            return out;
        out.width = image->width;
        out.height = image->height;
        out.xhot = image->xhot;
        out.yhot = image->yhot;
        out.pixels.assign(image->pixels, image->pixels + image->width * image->height);
        XFree(image);
        return out;
    }

    // The image of a cursor-font shape (or of the root's cursor for -1), shown over a window of the
    // test's own far from any strip.
    CursorImage ReferenceCursor(int shape)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        const Window probe = XCreateWindow(m_display, m_root, 1100, 850, 100, 100, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        Cursor cursor = 0;
        if (shape >= 0) {
            cursor = XCreateFontCursor(m_display, static_cast<unsigned int>(shape));
            XDefineCursor(m_display, probe, cursor);
        }
        XMapRaised(m_display, probe);
        XSync(m_display, False);
        MoveTo(1150, 900);
        CursorImage image;
        // The shown cursor changes once the server has the pointer over the probe.
        WaitFor([&] {
            Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer(m_display, m_root, &root, &child, &rx, &ry, &wx, &wy, &mask);
            return child == probe;
        });
        image = CurrentCursor();
        XDestroyWindow(m_display, probe);
        if (cursor)
            XFreeCursor(m_display, cursor);
        XSync(m_display, False);
        return image;
    }

    bool CursorIs(const CursorImage& expected)
    {
        return WaitFor([&] { return CurrentCursor() == expected; });
    }

    // A window of the test's own over `rect`, raised to the top; the strip under it raises itself
    // again, and because it does so only after it took every earlier event, seeing it on top shows
    // that the frame has handled everything sent before.
    void CoverAndWaitForStripOnTop(const ZEV_Rect& strip)
    {
        const Window target = StripAt(strip);
        ASSERT_NE(target, 0u) << strip;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
        const Window cover =
            XCreateWindow(m_display, m_root, strip.left, strip.top, static_cast<unsigned>(strip.Width()),
                          static_cast<unsigned>(strip.Height()), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display, cover);
        XSync(m_display, False);
        EXPECT_TRUE(WaitFor([&] { return IsAbove(target, cover); })) << "the strip stayed under the window";
        XDestroyWindow(m_display, cover);
        XSync(m_display, False);
    }

    bool IsAbove(Window upper, Window lower)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, m_root, &root, &parent, &children, &count))
            return false;
        int upperAt = -1, lowerAt = -1;
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == upper)
                upperAt = static_cast<int>(i);
            if (children[i] == lower)
                lowerAt = static_cast<int>(i);
        }
        XFree(children);
        return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
    }

    bool StopBounded()
    {
        auto stop = std::async(std::launch::async, [this] { return m_frame->Stop(); });
        if (stop.wait_for(kBound) != std::future_status::ready)
            return false;
        return stop.get();
    }

    std::vector<std::string> Logs()
    {
        std::vector<std::string> texts;
        std::string text;
        while (m_log.GetLog(text))
            texts.push_back(text);
        return texts;
    }

    std::unique_ptr<XvfbServer> m_server;
    Display* m_display = nullptr;
    Window m_root = 0;
    int m_fixesEvent = 0;
    bool m_buttonHeld = false;
    CZEV_Message m_log{3};
    std::unique_ptr<CZEV_ScreenFrame> m_frame;
};

const ZEV_Rect kArea{100, 100, 900, 700};

TEST_F(ScreenBorderX11, StripsAreOverrideRedirectWindowsInTheBorderColour)
{
    ASSERT_NO_FATAL_FAILURE(StartFrame(ZEV_Rect{0, 0, 800, 600}));
    const ZEV_StripRects strips = ZEV_AreaStrips(ZEV_Rect{0, 0, 800, 600}, 6);
    EXPECT_EQ(m_frame->GetBorderWindow(), StripAt(strips[kZEV_StripTop]));
    EXPECT_TRUE(InnerRectIs(ZEV_Rect{6, 6, 794, 594}));
    for (Window window : StripWindows()) {
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(m_display, window, &attributes));
        EXPECT_TRUE(attributes.override_redirect);
        EXPECT_EQ(attributes.c_class, InputOutput);
        const ZEV_Rect rect = RectOf(window);
        EXPECT_EQ(ColourAt(window, rect.Width() / 2, rect.Height() / 2), std::make_tuple(21, 151, 200))
            << rect;
        // What the screen shows there, through the root window.
        EXPECT_EQ(ColourAt(m_root, rect.left + rect.Width() / 2, rect.top + rect.Height() / 2),
                  std::make_tuple(21, 151, 200))
            << rect;
    }
}

TEST_F(ScreenBorderX11, FollowingAWindowPutsTheStripsJustOutsideIt)
{
    ASSERT_NO_FATAL_FAILURE(StartFrame(ZEV_Rect{0, 0, 800, 600}, false));
    m_frame->FollowRect(kArea);
    const auto expected = Sorted(*ZEV_FollowStrips(kArea, 6));
    ASSERT_TRUE(WaitFor([&] { return StripRects() == expected; })) << ::testing::PrintToString(StripRects());
    EXPECT_NE(StripAt(ZEV_RectOf(94, 94, 812, 6)), 0u);
    EXPECT_NE(StripAt(ZEV_RectOf(900, 100, 6, 600)), 0u);
    EXPECT_EQ(m_frame->GetBorderWindow(), StripAt(ZEV_RectOf(94, 94, 812, 6)));
    EXPECT_TRUE(WaitFor([&] { return InnerRectIs(kArea); }));
}

TEST_F(ScreenBorderX11, AWindowMappedOverAStripFindsTheStripOnTopAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartFrame(kArea));
    const ZEV_Rect top = ZEV_AreaStrips(kArea, 6)[kZEV_StripTop];
    CoverAndWaitForStripOnTop(top);
    EXPECT_EQ(ColourAt(m_root, 500, 103), std::make_tuple(21, 151, 200));
}

TEST_F(ScreenBorderX11, DraggingAStripMiddleMovesTheWholeFrameUntilTheRelease)
{
    ASSERT_NO_FATAL_FAILURE(StartFrame(kArea));
    const ZEV_StripRects start = ZEV_AreaStrips(kArea, 6);
    const ZEV_Rect inner{106, 106, 894, 694};
    MoveTo(500, 103);
    Press();
    MoveTo(530, 123);
    ZEV_StripRects moved;
    for (size_t i = 0; i < moved.size(); ++i)
        moved[i] = Offset(start[i], 30, 20);
    ASSERT_TRUE(WaitFor([&] { return StripRects() == Sorted(moved); }))
        << ::testing::PrintToString(StripRects());
    EXPECT_TRUE(m_frame->IsMoving());
    EXPECT_TRUE(InnerRectIs(Offset(inner, 30, 20)));

    // While the drag lasts the frame reads its own rectangles, not the windows': another client
    // moving the top strip away changes nothing, and the release puts the strip back.
    const Window top = StripAt(moved[kZEV_StripTop]);
    XMoveWindow(m_display, top, 0, 900);
    XSync(m_display, False);
    CoverAndWaitForStripOnTop(moved[kZEV_StripLeft]);
    EXPECT_EQ(RectOf(top), ZEV_RectOf(0, 900, 800, 6));
    EXPECT_TRUE(m_frame->IsMoving());
    EXPECT_TRUE(InnerRectIs(Offset(inner, 30, 20)));

    Release();
    EXPECT_TRUE(WaitFor([&] { return StripRects() == Sorted(moved); }))
        << ::testing::PrintToString(StripRects());
    EXPECT_TRUE(WaitFor([&] { return !m_frame->IsMoving(); }));
    EXPECT_TRUE(WaitFor([&] { return InnerRectIs(Offset(inner, 30, 20)); }));
}

TEST_F(ScreenBorderX11, PressingACornerZoneResizesFromThatCornerWithItsCursor)
{
    struct Case
    {
        const char* name;
        ZEV_Point press;
        int dx, dy;
        ZEV_Rect area;
        int shape;
    };
    const Case cases[] = {
        {"top-left", {105, 103}, -20, -10, {80, 90, 900, 700}, XC_top_left_corner},
        {"top-right", {895, 103}, 20, -10, {100, 90, 920, 700}, XC_top_right_corner},
        {"bottom-left", {105, 697}, -20, 10, {80, 100, 900, 710}, XC_bottom_left_corner},
        {"bottom-right", {895, 697}, 20, 10, {100, 100, 920, 710}, XC_bottom_right_corner},
        // The ends of the vertical strips are zones too.
        {"left strip's top", {103, 115}, -20, -10, {80, 90, 900, 700}, XC_top_left_corner},
        {"right strip's bottom", {897, 685}, 20, 10, {100, 100, 920, 710}, XC_bottom_right_corner},
    };
    std::map<int, CursorImage> references;
    for (int shape :
         {XC_fleur, XC_top_left_corner, XC_top_right_corner, XC_bottom_left_corner, XC_bottom_right_corner})
        references[shape] = ReferenceCursor(shape);
    ASSERT_NE(references[XC_top_left_corner], references[XC_bottom_right_corner]);
    ASSERT_NE(references[XC_fleur], references[XC_top_left_corner]);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartFrame(kArea));
        // Hovering: the strip's middle shows the move cursor, the zone its corner's.
        MoveTo(500, c.press.y);
        if (c.press.x < 104 || c.press.x > 896)
            MoveTo(c.press.x, 400);
        EXPECT_TRUE(CursorIs(references[XC_fleur]));
        MoveTo(c.press.x, c.press.y);
        EXPECT_TRUE(CursorIs(references[c.shape]));

        Press();
        MoveTo(c.press.x + c.dx, c.press.y + c.dy);
        const auto expected = Sorted(ZEV_AreaStrips(c.area, 6));
        EXPECT_TRUE(WaitFor([&] { return StripRects() == expected; }))
            << ::testing::PrintToString(StripRects());
        EXPECT_TRUE(m_frame->IsResizing());
        EXPECT_TRUE(
            InnerRectIs(ZEV_Rect{c.area.left + 6, c.area.top + 6, c.area.right - 6, c.area.bottom - 6}));
        EXPECT_TRUE(CursorIs(references[c.shape]));
        Release();
        EXPECT_TRUE(WaitFor([&] { return !m_frame->IsResizing(); }));
        EXPECT_TRUE(WaitFor([&] {
            return InnerRectIs(
                ZEV_Rect{c.area.left + 6, c.area.top + 6, c.area.right - 6, c.area.bottom - 6});
        }));
        EXPECT_TRUE(StopBounded());
        m_frame.reset();
        MoveTo(640, 400);
    }
}

TEST_F(ScreenBorderX11, AResizeThatWouldLeaveOneHundredPixelsMovesOnlyTheOtherAxis)
{
    // Inner width 105: ten pixels to the right from the top-left corner would leave 95.
    const ZEV_Rect area{100, 100, 217, 500};
    ASSERT_NO_FATAL_FAILURE(StartFrame(area));
    MoveTo(105, 103);
    Press();
    MoveTo(115, 93);
    const auto expected = Sorted(ZEV_AreaStrips(ZEV_Rect{100, 90, 217, 500}, 6));
    EXPECT_TRUE(WaitFor([&] { return StripRects() == expected; })) << ::testing::PrintToString(StripRects());
    // Growing again is allowed.
    MoveTo(95, 93);
    const auto wider = Sorted(ZEV_AreaStrips(ZEV_Rect{80, 90, 217, 500}, 6));
    EXPECT_TRUE(WaitFor([&] { return StripRects() == wider; })) << ::testing::PrintToString(StripRects());
    Release();
    EXPECT_TRUE(WaitFor([&] { return InnerRectIs(ZEV_Rect{86, 96, 211, 494}); }));
}

TEST_F(ScreenBorderX11, AMonitorOrWindowFrameIgnoresTheMouse)
{
    const CursorImage arrow = ReferenceCursor(-1);
    ASSERT_NO_FATAL_FAILURE(StartFrame(kArea, false));
    const auto start = Sorted(ZEV_AreaStrips(kArea, 6));
    MoveTo(500, 103);
    Press();
    MoveTo(530, 123);
    Release();
    MoveTo(105, 103);
    Press();
    MoveTo(85, 93);
    Release();
    MoveTo(500, 103);
    CoverAndWaitForStripOnTop(ZEV_AreaStrips(kArea, 6)[kZEV_StripTop]);
    EXPECT_EQ(StripRects(), start);
    EXPECT_FALSE(m_frame->IsMoving());
    EXPECT_FALSE(m_frame->IsResizing());
    EXPECT_TRUE(InnerRectIs(ZEV_Rect{106, 106, 894, 694}));
    EXPECT_EQ(CurrentCursor(), arrow);
}

TEST_F(ScreenBorderX11, AnAreaTooSmallForItsStripsStillGetsFourWindowsWithoutErrors)
{
    // The side strips of a 10-pixel area would have no height (or less): the server takes no such
    // window, so they are made one pixel high; no request of the frame fails (see TearDown).
    for (const ZEV_Rect area :
         {ZEV_Rect{50, 50, 60, 60}, ZEV_Rect{50, 50, 62, 62}, ZEV_Rect{50, 50, 50, 50}}) {
        SCOPED_TRACE(::testing::PrintToString(area));
        m_frame = std::make_unique<CZEV_ScreenFrame>(area, 1.0f, &m_log);
        ASSERT_TRUE(m_frame->Start());
        EXPECT_TRUE(WaitFor([&] { return StripWindows().size() == 4 && AllViewable(); }));
        ZEV_Rect inner;
        EXPECT_TRUE(m_frame->GetInnerRect(inner));
        EXPECT_TRUE(StopBounded());
        m_frame.reset();
        XSync(m_display, False);
        EXPECT_TRUE(WaitFor([&] { return StripWindows().empty(); }));
    }
}

TEST_F(ScreenBorderX11, AStripThatAnotherClientDestroysIsForgotten)
{
    ASSERT_NO_FATAL_FAILURE(StartFrame(kArea, false));
    const Window top = StripAt(ZEV_AreaStrips(kArea, 6)[kZEV_StripTop]);
    ASSERT_EQ(m_frame->GetBorderWindow(), top);
    XDestroyWindow(m_display, top);
    XSync(m_display, False);
    ASSERT_TRUE(WaitFor([&] { return m_frame->GetBorderWindow() == 0; }));
    ZEV_Rect inner;
    EXPECT_FALSE(m_frame->GetInnerRect(inner));
    // The other strips go on: they still follow, and the frame never touches the lost id again.
    m_frame->FollowRect(ZEV_Rect{200, 200, 600, 500});
    const auto strips = *ZEV_FollowStrips(ZEV_Rect{200, 200, 600, 500}, 6);
    EXPECT_TRUE(WaitFor([&] {
        return StripRects() == Sorted(std::vector<ZEV_Rect>{strips[kZEV_StripBottom], strips[kZEV_StripLeft],
                                                            strips[kZEV_StripRight]});
    })) << ::testing::PrintToString(StripRects());
    EXPECT_TRUE(StopBounded());
}

TEST_F(ScreenBorderX11, StopEndsTheThreadAndClosesItsConnectionInEveryState)
{
    const int socketsBefore = OpenSockets();
    // Before the thread's first turn: the stop comes before the strips, or while they are made.
    m_frame = std::make_unique<CZEV_ScreenFrame>(kArea, 1.0f, &m_log);
    ASSERT_TRUE(m_frame->Start());
    EXPECT_TRUE(StopBounded());
    EXPECT_FALSE(m_frame->IsCreated());
    EXPECT_EQ(OpenSockets(), socketsBefore);
    // Twice.
    EXPECT_TRUE(StopBounded());
    m_frame.reset();
    // Without a start.
    m_frame = std::make_unique<CZEV_ScreenFrame>(kArea, 1.0f, &m_log);
    EXPECT_TRUE(StopBounded());
    m_frame.reset();
    XSync(m_display, False);
    EXPECT_TRUE(WaitFor([&] { return StripWindows().empty(); }));

    // While a button is held on a strip (X holds the frame's implicit grab).
    ASSERT_NO_FATAL_FAILURE(StartFrame(kArea));
    EXPECT_EQ(OpenSockets(), socketsBefore + 1);
    MoveTo(500, 103);
    Press();
    MoveTo(510, 113);
    ASSERT_TRUE(WaitFor([&] { return m_frame->IsMoving(); }));
    Logs();
    EXPECT_TRUE(StopBounded());
    EXPECT_FALSE(m_frame->IsCreated());
    EXPECT_EQ(m_frame->GetBorderWindow(), 0u);
    EXPECT_EQ(OpenSockets(), socketsBefore);
    EXPECT_TRUE(WaitFor([&] { return StripWindows().empty(); }));
    const std::vector<std::string> logs = Logs();
    EXPECT_EQ(logs, (std::vector<std::string>{"CZEV_ScreenFrame - sending window frame quit",
                                              "CZEV_ScreenFrame - exiting thread"}));
    EXPECT_TRUE(StopBounded());
    Release();
}

TEST_F(ScreenBorderX11, TheFramesTextsStayOutOfTheDefaultLog)
{
    CZEV_Message quiet{2};
    m_frame = std::make_unique<CZEV_ScreenFrame>(kArea, 1.0f, &quiet);
    ASSERT_TRUE(m_frame->Start());
    ASSERT_TRUE(WaitFor([&] { return StripWindows().size() == 4 && AllViewable(); }));
    EXPECT_TRUE(StopBounded());
    m_frame.reset();
    std::string text;
    EXPECT_FALSE(quiet.GetLog(text)) << text;
}

// Apart from the other suite: on this road libX11 itself unlocks its display lock twice (a
// ThreadSanitizer report from inside XPending), so the thread-sanitizer run leaves it out.
using ScreenBorderServerLoss = ScreenBorderX11;

TEST_F(ScreenBorderServerLoss, TheServerGoingAwayEndsTheThread)
{
    // The host's I/O error handler returns (see KeepRunning): the frame's connection is then dead,
    // and its thread ends by itself.
    ASSERT_NO_FATAL_FAILURE(StartFrame(kArea));
    XCloseDisplay(m_display);
    m_display = nullptr;
    ASSERT_TRUE(m_server->Stop());
    const auto deadline = Clock::now() + kBound;
    // No X connection is left to wait on: the frame's own state is looked at in short turns.
    while (m_frame->IsCreated() && Clock::now() < deadline)
        usleep(10000);
    EXPECT_FALSE(m_frame->IsCreated());
    ZEV_Rect inner;
    EXPECT_FALSE(m_frame->GetInnerRect(inner));
    EXPECT_TRUE(StopBounded());
}

// No X server to reach: the strips are made without windows, and the frame still stops.
class ScreenBorderNoDisplay : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ScreenBorderNoDisplay, StripsWithoutWindowsAndAStopThatReturns)
{
    if (*GetParam())
        setenv("DISPLAY", GetParam(), 1);
    else
        unsetenv("DISPLAY");
    CZEV_Message log{3};
    CZEV_ScreenFrame frame(kArea, 1.0f, &log);
    ASSERT_TRUE(frame.Start());
    const auto deadline = Clock::now() + kBound;
    while (!frame.IsCreated() && Clock::now() < deadline)
        usleep(10000);
    ASSERT_TRUE(frame.IsCreated());
    ZEV_Rect inner;
    EXPECT_FALSE(frame.GetInnerRect(inner));
    EXPECT_EQ(frame.GetBorderWindow(), 0u);
    frame.FollowRect(ZEV_Rect{0, 0, 640, 480});
    EXPECT_FALSE(frame.GetInnerRect(inner));
    auto stop = std::async(std::launch::async, [&frame] { return frame.Stop(); });
    ASSERT_EQ(stop.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(stop.get());
    EXPECT_FALSE(frame.IsCreated());
}

// Unset, and a display that no server serves.
INSTANTIATE_TEST_SUITE_P(Displays, ScreenBorderNoDisplay, ::testing::Values("", ":4093"));

} // namespace
