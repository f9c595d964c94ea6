// The screen capture on a private Xvfb: windows the test draws from its own connections, RandR
// monitors it sets (they last while its connection is open), Xft.dpi on the root's
// RESOURCE_MANAGER, the pointer warped by the test; each image read back as the endpoint gets it.
// A scripted display stands in for monitors and DPIs that Xvfb cannot make and for failing grabs;
// the border's strips still live on the Xvfb.
#include "FakeDisplay.h"
#include "ChildExit.h"
#include "XvfbServer.h"
#include "capture/CZEV_ScreenCapture.h"
#include "capture/CZEV_X11Display.h"
#include "core/Configuration.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include "RectPrinting.h"
#include "XTestClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would collide with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = 30s;
constexpr ScreenSourceType kNoSource = static_cast<ScreenSourceType>(3);

// Errors on the test's own connections are expected (windows destroyed under them); any other
// reaching the process's handler (the border's connection) fails the test. The capture's own
// connection keeps its errors to itself.
std::vector<Display*> g_testDisplays;
std::atomic<int> g_otherErrors{0};

int CountErrors(Display* display, XErrorEvent*)
{
    if (std::find(g_testDisplays.begin(), g_testDisplays.end(), display) == g_testDisplays.end())
        ++g_otherErrors;
    return 0;
}

int KeepRunning(Display*)
{
    return 0;
}

struct Bgra
{
    uint8_t b, g, r;
    bool operator==(const Bgra&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bgra& p)
{
    return out << "bgr(" << int(p.b) << ", " << int(p.g) << ", " << int(p.r) << ")";
}

// What the capture thread handed over, step by step.
class Recorder
{
public:
    void On(const ZEV_ScreenImage* image)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (image) {
            ++m_images;
            m_empty = 0;
            m_pixels.assign(image->pixels, image->pixels + image->size);
            m_width = image->width;
            m_height = image->height;
            m_cursorX = image->cursorX;
            m_cursorY = image->cursorY;
            m_times.push_back(Clock::now());
        } else {
            ++m_empties;
            ++m_empty;
        }
        m_changed.notify_all();
    }

    // Waits until `done` holds for what was recorded.
    bool Wait(const std::function<bool(Recorder&)>& done, std::chrono::seconds bound = kBound)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, bound, [&] { return done(*this); });
    }
    bool WaitImageOf(uint32_t width, uint32_t height)
    {
        const bool seen = Wait([&](Recorder& r) { return r.m_images > 0 && r.m_empty == 0 && r.m_width == width && r.m_height == height; });
        if (!seen)
            ADD_FAILURE() << "last image " << m_width << " x " << m_height << " of " << m_images << ", "
                          << m_empties << " steps without one";
        return seen;
    }
    // Waits for `steps` steps in a row without an image.
    bool WaitEmptySteps(int steps)
    {
        return Wait([&](Recorder& r) { return r.m_empty >= steps; });
    }
    int Images()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_images;
    }
    int Empties()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_empties;
    }
    // The pixel at (x, y) counted from the image's top-left corner (the rows run bottom-up).
    Bgra At(uint32_t x, uint32_t y) const
    {
        const size_t offset = (static_cast<size_t>(m_height - 1 - y) * m_width + x) * 4;
        return Bgra{m_pixels[offset], m_pixels[offset + 1], m_pixels[offset + 2]};
    }
    std::vector<Clock::time_point> Times()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_times;
    }

    int m_images = 0;
    int m_empties = 0;
    int m_empty = 0;
    std::vector<uint8_t> m_pixels;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint16_t m_cursorX = 0;
    uint16_t m_cursorY = 0;
    std::vector<Clock::time_point> m_times;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

std::shared_ptr<CZEV_TLEndPoint> MakeEndpoint(int fps = 20)
{
    auto endpoint = std::make_shared<CZEV_TLEndPoint>();
    endpoint->Configuration().SetComponentInt(zev::cfg::ss_fps, fps);
    return endpoint;
}

unsigned long PixelOf(uint8_t r, uint8_t g, uint8_t b)
{
    return (static_cast<unsigned long>(r) << 16) | (static_cast<unsigned long>(g) << 8) | b;
}

TEST(ScreenCapturePeriod, FollowsSsFps)
{
    struct Row
    {
        int fps;
        uint64_t period;
    } rows[] = {{20, 50}, {30, 33}, {1000, 1}, {1001, 0}, {0, 0}, {-5, 0}};
    for (const Row& row : rows) {
        CZEV_ScreenCapture capture(MakeEndpoint(row.fps));
        EXPECT_EQ(capture.Period(), row.period) << "ss_fps " << row.fps;
    }
    CZEV_ScreenCapture withoutEndpoint(nullptr);
    EXPECT_EQ(withoutEndpoint.Period(), 50u);
}

class ScreenCaptureX11 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The test is the host: it opens connections of its own beside the capture's.
        XInitThreads();
        XSetErrorHandler(CountErrors);
        XSetIOErrorHandler(KeepRunning);
    }

    void SetUp() override
    {
        m_server = std::make_unique<XvfbServer>("1920x1080x24");
        ASSERT_TRUE(m_server->Ready()) << m_server->Error();
        m_server->Export();
        m_display = Connect();
        ASSERT_NE(m_display, nullptr);
        m_root = DefaultRootWindow(m_display);
        g_otherErrors = 0;
        m_endpoint = MakeEndpoint();
    }

    void TearDown() override
    {
        m_capture.reset();
        EXPECT_EQ(g_otherErrors.load(), 0) << "X errors outside the test's connections";
        for (Display* display : m_displays)
            XCloseDisplay(display);
        g_testDisplays.clear();
        m_displays.clear();
        m_server.reset();
    }

    // Another X client of the test.
    Display* Connect()
    {
        Display* display = XOpenDisplay(m_server->Display().c_str());
        if (display) {
            m_displays.push_back(display);
            g_testDisplays.push_back(display);
        }
        return display;
    }

    CZEV_ScreenCapture& MakeCapture(ZEV_DisplayFactory factory = {})
    {
        m_capture = std::make_unique<CZEV_ScreenCapture>(m_endpoint, std::move(factory));
        m_capture->SetSampleObserver([this](const ZEV_ScreenImage* image) { m_recorder.On(image); });
        return *m_capture;
    }

    // A window of one colour at `rect`, mapped, with the server having painted it.
    Window MakeWindow(Display* display, const ZEV_Rect& rect, unsigned long pixel, bool overrideRedirect = false,
                      const char* title = nullptr, bool map = true)
    {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = pixel;
        attributes.override_redirect = overrideRedirect ? True : False;
        const Window window = XCreateWindow(
            display, DefaultRootWindow(display), rect.left, rect.top, static_cast<unsigned>(rect.Width()),
            static_cast<unsigned>(rect.Height()), 0, CopyFromParent, InputOutput, CopyFromParent,
            CWBackPixel | CWOverrideRedirect, &attributes);
        if (title)
            XStoreName(display, window, title);
        if (map)
            XMapRaised(display, window);
        XSync(display, False);
        return window;
    }

    // The screen's pixel as the test's connection reads it back.
    unsigned long ScreenPixel(int x, int y)
    {
        XImage* image = XGetImage(m_display, m_root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    bool Viewable(Display* display, Window window)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }

    // Waits for a condition on the X server's side, looking again as its requests complete.
    bool WaitX(const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + kBound;
        while (!done()) {
            if (Clock::now() >= deadline)
                return false;
            // The capture works on its own connection: nothing arrives on ours to wake for, so
            // the condition is looked at again in short turns.
            XSync(m_display, False);
            pollfd none{-1, 0, 0};
            poll(&none, 0, 5);
        }
        return true;
    }

    Atom AddMonitor(const char* name, const ZEV_Rect& rect, bool primary)
    {
        return XTestClient::AddMonitorOn(m_display, name, rect, primary);
    }

    void SetDpi(const char* resources)
    {
        XChangeProperty(m_display, m_root, XInternAtom(m_display, "RESOURCE_MANAGER", False), XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(resources),
                        static_cast<int>(std::strlen(resources)));
        XSync(m_display, False);
    }

    std::unique_ptr<XvfbServer> m_server;
    std::vector<Display*> m_displays;
    Display* m_display = nullptr;
    Window m_root = 0;
    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    Recorder m_recorder;
    std::unique_ptr<CZEV_ScreenCapture> m_capture;
};

TEST_F(ScreenCaptureX11, MonitorTableNamesByEnumerationOrderedByHandle)
{
    // B's atom is made first and so is the smaller one, but A, the primary, is listed first.
    const Atom b = AddMonitor("Side B", ZEV_RectOf(0, 0, 400, 300), false);
    const Atom a = AddMonitor("Main A", ZEV_RectOf(400, 0, 640, 480), true);
    int count = 0;
    XRRMonitorInfo* listed = XRRGetMonitors(m_display, m_root, True, &count);
    ASSERT_NE(listed, nullptr);
    std::vector<Atom> order;
    for (int i = 0; i < count; ++i)
        order.push_back(listed[i].name);
    XRRFreeMonitors(listed);
    ASSERT_EQ(order.size(), 3u); // with the screen's own monitor
    ASSERT_EQ(order[0], a);
    ASSERT_LT(b, a);

    CZEV_ScreenCapture& capture = MakeCapture();
    EXPECT_EQ(capture.RefreshMonitorList(), 3u);
    const std::map<uint64_t, std::string> table = capture.GetMonitorTable();
    ASSERT_EQ(table.size(), 3u);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(table.at(order[i]), "Display " + std::to_string(i + 1));
    // Position 0 of the table is not the first monitor listed.
    EXPECT_NE(table.begin()->first, order[0]);
}

TEST_F(ScreenCaptureX11, MonitorChangeSetsUpAgainOnTheFirstMonitor)
{
    const Atom b = AddMonitor("Side B", ZEV_RectOf(0, 0, 400, 300), false);
    AddMonitor("Main A", ZEV_RectOf(400, 0, 640, 480), true);
    CZEV_ScreenCapture& capture = MakeCapture();
    capture.m_sourceType = ScreenSourceType::Monitor;
    capture.m_monitorHandle = b;
    ASSERT_TRUE(capture.Start());
    // B less its 6-pixel strips.
    ASSERT_TRUE(m_recorder.WaitImageOf(388, 288));
    EXPECT_EQ(capture.GetGeometry().size(), 3u);

    // A monitor more: set up again, now on the first monitor listed (A).
    const Atom c = AddMonitor("Extra C", ZEV_RectOf(1040, 0, 800, 600), false);
    ASSERT_TRUE(m_recorder.WaitImageOf(628, 468));
    EXPECT_EQ(capture.GetGeometry().size(), 4u);

    XRRDeleteMonitor(m_display, m_root, c);
    XSync(m_display, False);
    ASSERT_TRUE(WaitX([&] { return capture.GetGeometry().size() == 3u; }));
    ASSERT_TRUE(m_recorder.WaitImageOf(628, 468));
}

TEST_F(ScreenCaptureX11, ReadersMeetSetUpsUnderTheGeometryLock)
{
    // The remote-control thread reads the area and the scale, the host refreshes the monitor
    // list, while each change of the monitors makes the capture thread replace the geometry and
    // the border.
    AddMonitor("Main A", ZEV_RectOf(0, 0, 960, 540), true);
    CZEV_ScreenCapture& capture = MakeCapture();
    capture.m_sourceType = ScreenSourceType::Monitor;
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(948, 528));
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!done) {
            const ZEV_Rect area = capture.GetAreaRect();
            const float scale = capture.GetSharedScale();
            if (area.Width() < 0 || scale < 1.0f)
                ADD_FAILURE() << "area " << area << " scale " << scale;
            for (const MonitorGeometry& record : capture.GetGeometry())
                if (record.scale < 1.0f)
                    ADD_FAILURE() << "scale " << record.scale;
            ++reads;
        }
    });
    for (int round = 0; round < 5; ++round) {
        const Atom extra = AddMonitor("Extra", ZEV_RectOf(960, 0, 960, 540), false);
        ASSERT_TRUE(WaitX([&] { return capture.GetGeometry().size() == 3u; }));
        EXPECT_EQ(capture.RefreshMonitorList(), 3u);
        XRRDeleteMonitor(m_display, m_root, extra);
        XSync(m_display, False);
        ASSERT_TRUE(WaitX([&] { return capture.GetGeometry().size() == 2u; }));
        EXPECT_EQ(capture.RefreshMonitorList(), 2u);
    }
    ASSERT_TRUE(m_recorder.WaitImageOf(948, 528));
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(capture.Stop());
}

TEST_F(ScreenCaptureX11, XftDpiScalesAWholeMonitor)
{
    SetDpi("Xcursor.size:\t24\nXft.dpi:\t120\n");
    int count = 0;
    XRRMonitorInfo* listed = XRRGetMonitors(m_display, m_root, True, &count);
    ASSERT_EQ(count, 1);
    const Atom screen = listed[0].name;
    XRRFreeMonitors(listed);
    CZEV_ScreenCapture& capture = MakeCapture();
    // As the controller selects a monitor: by its handle.
    capture.m_sourceType = ScreenSourceType::Monitor;
    capture.m_monitorHandle = screen;
    ASSERT_TRUE(capture.Start());
    // 1920 less two 7-pixel strips at scale 1.25; 1080 likewise.
    ASSERT_TRUE(m_recorder.WaitImageOf(1524, 852));
    const std::vector<MonitorGeometry> geometry = capture.GetGeometry();
    ASSERT_EQ(geometry.size(), 1u);
    EXPECT_FLOAT_EQ(geometry[0].scale, 1.25f);
    EXPECT_FLOAT_EQ(capture.GetSharedScale(), 1.25f);
}

// Xvfb flags no monitor primary, as X desktops without a primary output set do: the border is
// still made at the scale of the monitor holding what is shared, from the first step.
TEST_F(ScreenCaptureX11, AreaBorderTakesTheScaleOfItsMonitorWithoutAPrimary)
{
    SetDpi("Xft.dpi:\t120\n");
    int count = 0;
    XRRMonitorInfo* listed = XRRGetMonitors(m_display, m_root, True, &count);
    ASSERT_EQ(count, 1);
    const bool primary = listed[0].primary != 0;
    XRRFreeMonitors(listed);
    ASSERT_FALSE(primary);
    CZEV_ScreenCapture& capture = MakeCapture();
    ASSERT_TRUE(capture.Start());
    // 800 x 600 less two 7-pixel strips (scale 1.25), divided by 1.25.
    ASSERT_TRUE(m_recorder.WaitImageOf(628, 468));
    ASSERT_TRUE(WaitX([&] { return capture.GetAreaRect() == ZEV_Rect{7, 7, 793, 593}; }));
    EXPECT_FLOAT_EQ(capture.GetSharedScale(), 1.25f);
    EXPECT_TRUE(capture.Stop());
}

// The first step that finds the followed window already lays the strips outside it.
TEST_F(ScreenCaptureX11, WindowBorderLiesOutsideTheWindowFromTheFirstStep)
{
    SetDpi("Xft.dpi:\t120\n");
    Display* owner = Connect();
    ASSERT_NE(owner, nullptr);
    const Window target =
        MakeWindow(owner, ZEV_RectOf(200, 150, 300, 200), PixelOf(0, 160, 0), false, "Target");
    CZEV_ScreenCapture& capture = MakeCapture();
    capture.m_sourceType = ScreenSourceType::Window;
    capture.m_targetWindow = target;
    // Stepped by hand, without the capture's thread: the set-up, then the first capture step.
    capture.Step();
    capture.Step();
    ASSERT_TRUE(WaitX([&] { return capture.GetBorderWindow() != 0u; }));
    const Window topStrip = capture.GetBorderWindow();
    ASSERT_TRUE(WaitX([&] { return Viewable(m_display, topStrip); }));
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned borderWidth = 0;
    unsigned depth = 0;
    ASSERT_TRUE(XGetGeometry(m_display, topStrip, &root, &x, &y, &width, &height, &borderWidth, &depth));
    ASSERT_TRUE(XTranslateCoordinates(m_display, topStrip, m_root, 0, 0, &x, &y, &child));
    // 7-pixel strips at scale 1.25, the top one above the window and as wide as it plus two strips.
    EXPECT_EQ(x, 200 - 7);
    EXPECT_EQ(y, 150 - 7);
    EXPECT_EQ(width, 300u + 2 * 7);
    EXPECT_EQ(height, 7u);
    EXPECT_TRUE(capture.Stop());
}

struct PixelCase
{
    ScreenSourceType type;
    uint32_t width;
    uint32_t height;
    // The inner rectangle's top-left corner on the screen.
    int left;
    int top;
};

class ScreenCapturePixels : public ScreenCaptureX11, public ::testing::WithParamInterface<PixelCase>
{
};

TEST_P(ScreenCapturePixels, DrawnWindowAtItsBottomUpRowInBgra)
{
    const PixelCase& row = GetParam();
    Display* client = Connect();
    ASSERT_NE(client, nullptr);
    MakeWindow(client, ZEV_RectOf(100, 120, 50, 40), PixelOf(10, 200, 30), false, "Drawn");
    ASSERT_TRUE(WaitX([&] { return ScreenPixel(110, 130) == PixelOf(10, 200, 30); }));

    CZEV_ScreenCapture& capture = MakeCapture();
    capture.m_sourceType = row.type;
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(row.width, row.height));
    ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) {
        return r.m_width == row.width && r.At(110 - row.left, 130 - row.top) == Bgra{30, 200, 10};
    }));
    m_recorder.Wait([&](Recorder& r) {
        EXPECT_EQ(r.At(100 - row.left, 120 - row.top), (Bgra{30, 200, 10}));
        EXPECT_EQ(r.At(149 - row.left, 159 - row.top), (Bgra{30, 200, 10}));
        EXPECT_EQ(r.At(99 - row.left, 120 - row.top), (Bgra{0, 0, 0}));
        EXPECT_EQ(r.At(150 - row.left, 160 - row.top), (Bgra{0, 0, 0}));
        return true;
    });
    m_recorder.Wait([&](Recorder& r) {
        EXPECT_EQ(r.m_pixels.size(), size_t{row.width} * row.height * 4);
        return true;
    });

    // The endpoint holds the last image as handed over.
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int32_t strides[3] = {0, 0, 0};
    uint32_t width = 0, height = 0, pictureWidth = 0, pictureHeight = 0, fourcc = 0;
    ASSERT_TRUE(m_endpoint->GetInputScreen(planes, strides, &width, &height, &pictureWidth, &pictureHeight, &fourcc));
    EXPECT_EQ(pictureWidth, row.width);
    EXPECT_EQ(pictureHeight, row.height);
    ZEV_FreePlanes(planes[0]);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScreenCapturePixels,
                         ::testing::Values(PixelCase{ScreenSourceType::Area, 788, 588, 6, 6},
                                           PixelCase{ScreenSourceType::Monitor, 1908, 1068, 6, 6}),
                         [](const ::testing::TestParamInfo<PixelCase>& info) {
                             return info.param.type == ScreenSourceType::Area ? "Area" : "Monitor";
                         });

TEST_F(ScreenCaptureX11, WindowListAndTable)
{
    Display* client = Connect();
    ASSERT_NE(client, nullptr);
    const Window plain = MakeWindow(client, ZEV_RectOf(10, 10, 50, 50), 0, false, "Plain title");
    const Window utf8 = MakeWindow(client, ZEV_RectOf(70, 10, 50, 50), 0);
    const std::string title = "Gr\xc3\xbc\xc3\x9f" "e";
    XChangeProperty(client, utf8, XInternAtom(client, "_NET_WM_NAME", False), XInternAtom(client, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    MakeWindow(client, ZEV_RectOf(130, 10, 50, 50), 0); // untitled
    MakeWindow(client, ZEV_RectOf(190, 10, 50, 50), 0, true, "Menu"); // override-redirect
    MakeWindow(client, ZEV_RectOf(250, 10, 50, 50), 0, false, "Unmapped", false);
    const Window desktop = MakeWindow(client, ZEV_RectOf(0, 0, 1920, 1080), 0, false, "Desktop");
    const Atom desktopType = XInternAtom(client, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(client, desktop, XInternAtom(client, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktopType), 1);
    XSync(client, False);

    CZEV_ScreenCapture& capture = MakeCapture();
    EXPECT_EQ(capture.RefreshWindowList(), 2u);
    const std::map<uint64_t, std::string> table = capture.GetWindowTable();
    EXPECT_EQ(table, (std::map<uint64_t, std::string>{{plain, "Plain title"}, {utf8, title}}));
    const std::vector<ZEV_DisplayWindow> list = capture.GetWindowList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].window, plain); // in stacking order
}

TEST_F(ScreenCaptureX11, WindowFollowedAndCoveredByOthersPaintedBlack)
{
    Display* owner = Connect();
    Display* other = Connect();
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(other, nullptr);
    const unsigned long green = PixelOf(0, 160, 0);
    const Window target = MakeWindow(owner, ZEV_RectOf(200, 150, 300, 200), green, false, "Target");
    CZEV_ScreenCapture& capture = MakeCapture();
    capture.m_sourceType = ScreenSourceType::Window;
    capture.m_targetWindow = target;
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(300, 200));
    // The area is the window's from its first image on; the border around it follows.
    EXPECT_EQ(capture.GetAreaRect(), ZEV_RectOf(200, 150, 300, 200));
    EXPECT_TRUE(WaitX([&] { return capture.GetBorderWindow() != 0u; }));

    // Followed as it moves.
    XMoveWindow(owner, target, 400, 300);
    XSync(owner, False);
    ASSERT_TRUE(WaitX([&] { return capture.GetAreaRect() == ZEV_RectOf(400, 300, 300, 200); }));

    // Another client's window above: black; the own client's pop-up stays; its own other top-level
    // window above is painted as well.
    MakeWindow(other, ZEV_RectOf(450, 350, 100, 50), PixelOf(200, 0, 0));
    MakeWindow(owner, ZEV_RectOf(600, 420, 40, 30), PixelOf(0, 0, 220), true);
    MakeWindow(owner, ZEV_RectOf(420, 460, 30, 30), PixelOf(220, 220, 0));
    ASSERT_TRUE(WaitX([&] { return ScreenPixel(610, 430) == PixelOf(0, 0, 220); }));
    const Bgra black{0, 0, 0};
    ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) {
        return r.m_width == 300 && r.At(60, 60) == black && r.At(210, 130) == (Bgra{220, 0, 0}) &&
               r.At(25, 165) == black;
    }));
    m_recorder.Wait([&](Recorder& r) {
        EXPECT_EQ(r.At(10, 10), (Bgra{0, 160, 0})); // the target itself
        EXPECT_EQ(r.At(149, 99), black);            // the other client's window's far corner
        EXPECT_EQ(r.At(150, 100), (Bgra{0, 160, 0}));
        return true;
    });
}

TEST_F(ScreenCaptureX11, HiddenWindowGivesNoImageAndNoBorderUntilShown)
{
    Display* owner = Connect();
    ASSERT_NE(owner, nullptr);
    const Window target = MakeWindow(owner, ZEV_RectOf(200, 150, 300, 200), PixelOf(0, 160, 0), false, "Target");
    CZEV_ScreenCapture& capture = MakeCapture();
    capture.m_sourceType = ScreenSourceType::Window;
    capture.m_targetWindow = target;
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(300, 200));

    const Atom netState = XInternAtom(owner, "_NET_WM_STATE", False);
    const Atom hiddenState = XInternAtom(owner, "_NET_WM_STATE_HIDDEN", False);
    const std::vector<std::function<void(bool)>> hiders = {
        [&](bool hide) { hide ? XUnmapWindow(owner, target) : XMapWindow(owner, target); },
        [&](bool hide) {
            if (hide)
                XChangeProperty(owner, target, netState, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&hiddenState), 1);
            else
                XDeleteProperty(owner, target, netState);
        },
    };
    for (const auto& hide : hiders) {
        hide(true);
        XSync(owner, False);
        ASSERT_TRUE(m_recorder.WaitEmptySteps(3));
        EXPECT_EQ(capture.GetBorderWindow(), 0u);
        const int images = m_recorder.Images();
        const int empties = m_recorder.Empties();
        ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) { return r.m_empties >= empties + 3; }));
        EXPECT_EQ(m_recorder.Images(), images);

        hide(false);
        XSync(owner, False);
        ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) { return r.m_images > images && r.m_empty == 0; }));
        ASSERT_TRUE(WaitX([&] { return capture.GetBorderWindow() != 0; }));
    }
}

TEST_F(ScreenCaptureX11, IconicOrUnmappedWindowRestoredAtSetUp)
{
    Display* owner = Connect();
    ASSERT_NE(owner, nullptr);
    const Window target =
        MakeWindow(owner, ZEV_RectOf(200, 150, 300, 200), PixelOf(0, 160, 0), false, "Target", false);
    // As a window manager leaves an iconified window: unmapped, WM_STATE iconic.
    const Atom wmState = XInternAtom(owner, "WM_STATE", False);
    long iconic[2] = {3, 0};
    XChangeProperty(owner, target, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(iconic), 2);
    XSync(owner, False);

    CZEV_ScreenCapture& capture = MakeCapture();
    capture.m_sourceType = ScreenSourceType::Window;
    capture.m_targetWindow = target;
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(300, 200));
    EXPECT_TRUE(Viewable(owner, target));
    ASSERT_TRUE(m_recorder.Wait([](Recorder& r) { return r.At(10, 10) == Bgra{0, 160, 0}; }));
}

TEST_F(ScreenCaptureX11, WindowGoneBeforeCaptureGivesNoImage)
{
    Display* owner = Connect();
    ASSERT_NE(owner, nullptr);
    const Window target = MakeWindow(owner, ZEV_RectOf(200, 150, 300, 200), PixelOf(0, 160, 0), false, "Target");
    CZEV_ScreenCapture& capture = MakeCapture();
    ASSERT_EQ(capture.RefreshWindowList(), 1u);
    XDestroyWindow(owner, target);
    XSync(owner, False);
    capture.m_sourceType = ScreenSourceType::Window;
    capture.m_targetWindow = target;
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitEmptySteps(5));
    EXPECT_EQ(m_recorder.Images(), 0);
    EXPECT_EQ(capture.GetBorderWindow(), 0u);
    EXPECT_TRUE(capture.Stop());
}

TEST_F(ScreenCaptureX11, WindowBeyondTheScreenIsClipped)
{
    Display* owner = Connect();
    ASSERT_NE(owner, nullptr);
    const Window target = MakeWindow(owner, ZEV_RectOf(1800, 1000, 200, 200), PixelOf(0, 160, 0), false, "Edge");
    CZEV_ScreenCapture& capture = MakeCapture();
    capture.m_sourceType = ScreenSourceType::Window;
    capture.m_targetWindow = target;
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(120, 80));
    ASSERT_TRUE(m_recorder.Wait([](Recorder& r) { return r.At(119, 79) == Bgra{0, 160, 0}; }));
}

TEST_F(ScreenCaptureX11, PointerInsideRelativeOutsideMarked)
{
    CZEV_ScreenCapture& capture = MakeCapture();
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(788, 588));
    XWarpPointer(m_display, 0, m_root, 0, 0, 0, 0, 200, 150);
    XSync(m_display, False);
    ASSERT_TRUE(m_recorder.Wait([](Recorder& r) { return r.m_cursorX == 194 && r.m_cursorY == 144; }));
    XWarpPointer(m_display, 0, m_root, 0, 0, 0, 0, 1000, 900);
    XSync(m_display, False);
    ASSERT_TRUE(m_recorder.Wait([](Recorder& r) { return r.m_cursorX == 65504 && r.m_cursorY == 65504; }));
}

TEST_F(ScreenCaptureX11, AreaDraggedGivesNoImageAndStartResetsIt)
{
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(m_display, &event, &error, &major, &minor));
    CZEV_ScreenCapture& capture = MakeCapture();
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(788, 588));
    ASSERT_TRUE(WaitX([&] { return capture.GetAreaRect() == ZEV_Rect{6, 6, 794, 594}; }));
    // The press must meet the strip itself.
    const Window topStrip = capture.GetBorderWindow();
    ASSERT_NE(topStrip, 0u);
    ASSERT_TRUE(WaitX([&] { return Viewable(m_display, topStrip); }));

    // Press in the middle of the top strip and drag by (30, 20).
    XTestFakeMotionEvent(m_display, -1, 400, 3, 0);
    XTestFakeButtonEvent(m_display, 1, True, 0);
    XTestFakeMotionEvent(m_display, -1, 430, 23, 0);
    XSync(m_display, False);
    ASSERT_TRUE(m_recorder.WaitEmptySteps(3));
    const int images = m_recorder.Images();
    const int empties = m_recorder.Empties();
    ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) { return r.m_empties >= empties + 3; }));
    EXPECT_EQ(m_recorder.Images(), images);
    XTestFakeButtonEvent(m_display, 1, False, 0);
    XSync(m_display, False);
    ASSERT_TRUE(WaitX([&] { return capture.GetAreaRect() == ZEV_Rect{36, 26, 824, 614}; }));
    ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) { return r.m_images > images; }));

    // Stop and Start: the area is back at (0, 0, 800, 600).
    EXPECT_TRUE(capture.Stop());
    EXPECT_FALSE(capture.IsRunning());
    EXPECT_EQ(capture.GetBorderWindow(), 0u);
    const int before = m_recorder.Images();
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) { return r.m_images > before; }));
    ASSERT_TRUE(WaitX([&] { return capture.GetAreaRect() == ZEV_Rect{6, 6, 794, 594}; }));
    EXPECT_TRUE(capture.Stop());
    EXPECT_TRUE(capture.Stop());
}

TEST_F(ScreenCaptureX11, StopTextsGoToTheLogAtLevelThree)
{
    for (const int level : {2, 3}) {
        m_endpoint = MakeEndpoint();
        m_endpoint->Messages().SetLogLevel(level);
        CZEV_ScreenCapture& capture = MakeCapture();
        const int before = m_recorder.Images();
        ASSERT_TRUE(capture.Start());
        ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) { return r.m_images > before; }));
        ASSERT_TRUE(capture.Stop());
        std::vector<std::string> ours;
        std::string text;
        while (m_endpoint->Messages().GetLog(text))
            if (text.rfind("CZEV_ScreenCapture - ", 0) == 0)
                ours.push_back(text);
        const std::vector<std::string> expected = {"CZEV_ScreenCapture - stopping ScreenFrame Thread\n",
                                                   "CZEV_ScreenCapture - ScreenFrame Thread stopped\n",
                                                   "CZEV_ScreenCapture - stopping CZEV_ScreenCapture Thread\n"};
        EXPECT_EQ(ours, level == 3 ? expected : std::vector<std::string>{}) << "log level " << level;
    }
}

TEST_F(ScreenCaptureX11, NoSourceSetsUpNeverAndGivesNoImage)
{
    CZEV_ScreenCapture& capture = MakeCapture();
    capture.m_sourceType = kNoSource;
    ASSERT_TRUE(capture.Start());
    // Set-ups fail without a step that tries to capture: nothing is recorded; the thread still
    // runs until stopped.
    EXPECT_TRUE(capture.IsRunning());
    EXPECT_TRUE(capture.Stop());
    EXPECT_EQ(m_recorder.Images(), 0);
}

// Under a window manager (openbox): the client list, the frame extents and a restore through
// _NET_ACTIVE_WINDOW. The waits are on the manager's state as the server holds it.
class ScreenCaptureManaged : public ScreenCaptureX11
{
protected:
    void SetUp() override
    {
        ScreenCaptureX11::SetUp();
        if (HasFatalFailure())
            return;
        // openbox runs its start-up command once it manages windows.
        char folder[] = "/tmp/talvoro-openbox-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        const std::string ready = m_folder + "/ready";
        const std::string startup = "touch " + ready;
        m_manager = fork();
        if (m_manager == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(m_manager, 0);
        ASSERT_TRUE(WaitX([&] { return access(ready.c_str(), F_OK) == 0 && ManagerRuns(); }))
            << "openbox did not start";
    }

    void TearDown() override
    {
        m_capture.reset();
        if (m_manager > 0) {
            kill(m_manager, SIGTERM);
            int status = 0;
            if (!WaitForChildExit(m_manager, Clock::now() + 10s, status)) {
                kill(m_manager, SIGKILL);
                waitpid(m_manager, &status, 0);
            }
        }
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
        ScreenCaptureX11::TearDown();
    }

    std::vector<unsigned long> Cardinals(Window window, const char* name, Atom type)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, name, False), 0, 64, False, type, &actual,
                               &format, &items, &after, &data) == Success &&
            data && format == 32)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + items);
        if (data)
            XFree(data);
        return values;
    }

    bool ManagerRuns()
    {
        const std::vector<unsigned long> check = Cardinals(m_root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        return !check.empty() && Cardinals(check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check;
    }

    bool Managed(Window window)
    {
        const std::vector<unsigned long> clients = Cardinals(m_root, "_NET_CLIENT_LIST", XA_WINDOW);
        return std::find(clients.begin(), clients.end(), window) != clients.end() &&
               Cardinals(window, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4 && Viewable(m_display, window);
    }

    long WmState(Window window)
    {
        const Atom state = XInternAtom(m_display, "WM_STATE", False);
        const std::vector<unsigned long> values = Cardinals(window, "WM_STATE", state);
        return values.empty() ? -1 : static_cast<long>(values[0]);
    }

    pid_t m_manager = -1;
    std::string m_folder;
};

TEST_F(ScreenCaptureManaged, ClientListFrameExtentsAndRestore)
{
    Display* owner = Connect();
    ASSERT_NE(owner, nullptr);
    const Window target = MakeWindow(owner, ZEV_RectOf(200, 150, 300, 200), PixelOf(0, 160, 0), false, "Managed");
    ASSERT_TRUE(WaitX([&] { return Managed(target); }))
        << "clients " << Cardinals(m_root, "_NET_CLIENT_LIST", XA_WINDOW).size() << ", extents "
        << Cardinals(target, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() << ", viewable " << Viewable(m_display, target);

    CZEV_ScreenCapture& capture = MakeCapture();
    ASSERT_TRUE(WaitX([&] { return capture.RefreshWindowList() == 1u; }));
    EXPECT_EQ(capture.GetWindowTable(), (std::map<uint64_t, std::string>{{target, "Managed"}}));

    // The visible frame: the window with the manager's decorations.
    const std::vector<unsigned long> extents = Cardinals(target, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    const auto width = static_cast<uint32_t>(300 + extents[0] + extents[1]);
    const auto height = static_cast<uint32_t>(200 + extents[2] + extents[3]);
    capture.m_sourceType = ScreenSourceType::Window;
    capture.m_targetWindow = target;
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(width, height));
    ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) {
        return r.At(static_cast<uint32_t>(extents[0]) + 10, static_cast<uint32_t>(extents[2]) + 10) == Bgra{0, 160, 0};
    }));

    // Another client's window over it, framed by the manager, is painted black; a pop-up of the
    // shared client itself stays.
    Display* other = Connect();
    ASSERT_NE(other, nullptr);
    int x = 0, y = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(m_display, target, m_root, 0, 0, &x, &y, &child));
    // Over the right half of the target: the position is the program's own, which the manager keeps.
    const Window cover = MakeWindow(other, ZEV_RectOf(x + 150, y - 50, 400, 400), PixelOf(200, 0, 0), false, "Cover", false);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x + 150;
    hints.y = y - 50;
    hints.width = hints.height = 400;
    XSetWMNormalHints(other, cover, &hints);
    XMapRaised(other, cover);
    XSync(other, False);
    ASSERT_TRUE(WaitX([&] { return Managed(cover); }));
    MakeWindow(owner, ZEV_RectOf(x + 20, y + 20, 30, 30), PixelOf(0, 0, 220), true);
    ASSERT_TRUE(WaitX([&] { return ScreenPixel(x + 25, y + 25) == PixelOf(0, 0, 220); }));
    const auto left = static_cast<uint32_t>(extents[0]);
    const auto top = static_cast<uint32_t>(extents[2]);
    ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) {
        return r.m_width == width && r.At(left + 200, top + 100) == Bgra{0, 0, 0} &&
               r.At(left + 25, top + 25) == Bgra{220, 0, 0} && r.At(left + 100, top + 100) == Bgra{0, 160, 0};
    })) << ::testing::PrintToString(m_recorder.At(left + 200, top + 100)) << " "
        << ::testing::PrintToString(m_recorder.At(left + 25, top + 25)) << " "
        << ::testing::PrintToString(m_recorder.At(left + 100, top + 100));

    // Iconified by the manager (ICCCM's WM_CHANGE_STATE): no image and no border.
    XEvent change{};
    change.xclient.type = ClientMessage;
    change.xclient.window = target;
    change.xclient.message_type = XInternAtom(owner, "WM_CHANGE_STATE", False);
    change.xclient.format = 32;
    change.xclient.data.l[0] = 3; // IconicState
    XSendEvent(owner, DefaultRootWindow(owner), False, SubstructureRedirectMask | SubstructureNotifyMask, &change);
    XSync(owner, False);
    ASSERT_TRUE(WaitX([&] { return WmState(target) == 3; }));
    ASSERT_TRUE(m_recorder.WaitEmptySteps(3));
    EXPECT_EQ(capture.GetBorderWindow(), 0u);

    // A new share of it restores it: the manager maps it again.
    ASSERT_TRUE(capture.Stop());
    capture.m_targetWindow = target;
    const int images = m_recorder.Images();
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(WaitX([&] { return WmState(target) == 1 && Viewable(m_display, target); }));
    ASSERT_TRUE(m_recorder.Wait([&](Recorder& r) { return r.m_images > images && r.m_width == width; }));
    ASSERT_TRUE(WaitX([&] { return capture.GetBorderWindow() != 0; }));
}

TEST(ScreenCaptureNoDisplay, StartFails)
{
    XvfbServer server;
    ASSERT_TRUE(server.Ready()) << server.Error();
    const std::string name = server.Display();
    ASSERT_TRUE(server.Stop());
    CZEV_ScreenCapture capture(MakeEndpoint(), [name] { return CZEV_X11Display::Open(name); });
    EXPECT_FALSE(capture.Start());
    EXPECT_FALSE(capture.IsRunning());
    EXPECT_TRUE(capture.Stop());
    EXPECT_EQ(capture.RefreshMonitorList(), 0u);
    EXPECT_EQ(capture.RefreshWindowList(), 0u);
}

// Monitors and DPIs beyond what Xvfb offers, on the scripted display.
class ScreenCaptureFake : public ScreenCaptureX11
{
protected:
    void SetUp() override
    {
        ScreenCaptureX11::SetUp();
        m_state = std::make_shared<FakeDisplayState>();
    }
    std::shared_ptr<FakeDisplayState> m_state;
};

TEST_F(ScreenCaptureFake, WideHighDpiMonitorCappedAt1920)
{
    m_state->monitors = {{7, ZEV_RectOf(0, 0, 3840, 2160), true}};
    m_state->screen = ZEV_RectOf(0, 0, 3840, 2160);
    m_state->dpi = 144;
    CZEV_ScreenCapture& capture = MakeCapture(FakeDisplay::Factory(m_state));
    capture.m_sourceType = ScreenSourceType::Monitor;
    capture.m_monitorHandle = 7;
    ASSERT_TRUE(capture.Start());
    // 3840 / 1.5 is wider than 1920: scale 2.0, 12-pixel strips.
    ASSERT_TRUE(m_recorder.WaitImageOf(1908, 1068));
    EXPECT_FLOAT_EQ(capture.GetGeometry().at(0).scale, 2.0f);
    // The scaled image keeps the grabbed colour.
    m_recorder.Wait([](Recorder& r) {
        EXPECT_EQ(r.At(0, 0), (Bgra{0x60, 0x40, 0x20}));
        EXPECT_EQ(r.At(1907, 1067), (Bgra{0x60, 0x40, 0x20}));
        return true;
    });
}

TEST_F(ScreenCaptureFake, AreaTakesTheFirstPrimaryMonitorsScaleAndPointerIsDivided)
{
    // The primary monitor, listed second, holds the area.
    m_state->monitors = {{5, ZEV_RectOf(3840, 0, 1920, 1080), false}, {9, ZEV_RectOf(0, 0, 3840, 2160), true}};
    m_state->screen = ZEV_RectOf(0, 0, 5760, 2160);
    m_state->pointer = ZEV_Point{100, 60};
    CZEV_ScreenCapture& capture = MakeCapture(FakeDisplay::Factory(m_state));
    ASSERT_TRUE(capture.Start());
    // (12, 12, 788, 588) at scale 2.0.
    ASSERT_TRUE(m_recorder.WaitImageOf(388, 288));
    ASSERT_TRUE(m_recorder.Wait([](Recorder& r) { return r.m_cursorX == 44 && r.m_cursorY == 24; }));
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->pointer = ZEV_Point{5000, 50};
    }
    ASSERT_TRUE(m_recorder.Wait([](Recorder& r) { return r.m_cursorX == 32752 && r.m_cursorY == 32752; }));
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->pointer = ZEV_Point{100, 60};
        m_state->pointerShown = false; // an invisible cursor is outside as well
    }
    ASSERT_TRUE(m_recorder.Wait([](Recorder& r) { return r.m_cursorX == 32752; }));
}

TEST_F(ScreenCaptureFake, CoveringWindowBeyondAScaledShareIsPaintedInsideTheImageOnly)
{
    // A window shared on a monitor of scale 2.0, covered by one that reaches past its bottom-right
    // corner: the black ends at the image's edges (limits taken before the division would run
    // past the buffer's rows).
    m_state->monitors = {{3, ZEV_RectOf(0, 0, 3840, 2160), true}};
    m_state->screen = ZEV_RectOf(0, 0, 3840, 2160);
    m_state->windowShown = true;
    m_state->windowFrame = ZEV_Rect{100, 100, 1100, 900};
    m_state->covering = {ZEV_Rect{900, 500, 1500, 1200}};
    CZEV_ScreenCapture& capture = MakeCapture(FakeDisplay::Factory(m_state));
    capture.m_sourceType = ScreenSourceType::Window;
    capture.m_targetWindow = 42;
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(500, 400));
    const Bgra black{0, 0, 0};
    const Bgra grabbed{0x60, 0x40, 0x20};
    m_recorder.Wait([&](Recorder& r) {
        EXPECT_EQ(r.At(400, 200), black);
        EXPECT_EQ(r.At(499, 399), black);
        EXPECT_EQ(r.At(399, 399), grabbed);
        EXPECT_EQ(r.At(499, 199), grabbed);
        EXPECT_EQ(r.At(0, 0), grabbed);
        return true;
    });
}

TEST_F(ScreenCaptureFake, ImagesComeAtTheSsFpsPace)
{
    // 10 images per second from grabs that cost next to nothing. The pacer keeps to its schedule,
    // so one gap can be shorter by a step's length, but ten images take nine periods less two
    // steps' at least (here three periods are allowed); a busy machine only makes them slower.
    // Unpaced, they would come within a few milliseconds.
    m_endpoint = MakeEndpoint(10);
    m_state->monitors = {{1, ZEV_RectOf(0, 0, 200, 150), true}};
    m_state->screen = ZEV_RectOf(0, 0, 200, 150);
    CZEV_ScreenCapture& capture = MakeCapture(FakeDisplay::Factory(m_state));
    capture.m_sourceType = ScreenSourceType::Monitor;
    EXPECT_EQ(capture.Period(), 100u);
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.Wait([](Recorder& r) { return r.m_times.size() >= 10; }));
    const std::vector<Clock::time_point> times = m_recorder.Times();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(times[9] - times[0]).count(), 6 * 100);
    m_recorder.Wait([](Recorder& r) {
        EXPECT_EQ(r.m_width, 188u);
        return true;
    });
}

TEST_F(ScreenCaptureFake, FailedGrabGivesNoImageAndTheNextStepTriesAgain)
{
    m_state->monitors = {{1, ZEV_RectOf(0, 0, 1280, 1024), true}};
    CZEV_ScreenCapture& capture = MakeCapture(FakeDisplay::Factory(m_state));
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->failingGrabs = 3;
    }
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(m_recorder.WaitImageOf(788, 588));
    EXPECT_GE(m_recorder.Empties(), 3);
    std::lock_guard<std::mutex> guard(m_state->lock);
    EXPECT_GE(m_state->grabs, 4);
}

} // namespace
