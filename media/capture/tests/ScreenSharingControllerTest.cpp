// The screen-sharing controller on a private Xvfb per test: the windows and RandR monitors the
// test makes from its own connections, the look-ups of a start, the border around a shared
// window, and remote-control input through XTest into a window of the test that records its
// key and button events. A recording injector stands in where the records themselves are read.
#include "RecordingInjector.h"
#include "RectPrinting.h"
#include "RemoteControlEvents.h"
#include "XTestClient.h"
#include "XvfbServer.h"
#include "capture/CZEV_ScreenCaptureThread.h"
#include "core/Configuration.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include "../../core/interface/tests/FreePorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would collide with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The records the host's callback received (a plain function: the library's callback type).
std::mutex g_hostLock;
std::vector<std::vector<uint8_t>> g_hostRecords;

void OnHostRecord(const uint8_t* record, int32_t length)
{
    std::lock_guard<std::mutex> guard(g_hostLock);
    g_hostRecords.emplace_back(record, record + length);
}

std::vector<std::vector<uint8_t>> HostRecords()
{
    std::lock_guard<std::mutex> guard(g_hostLock);
    return g_hostRecords;
}

// Looks at a condition kept by another thread again in short turns until it holds.
bool Eventually(const std::function<bool()>& done, std::chrono::seconds bound = 30s)
{
    const auto until = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() >= until)
            return false;
        poll(nullptr, 0, 5);
    }
    return true;
}

class ScreenSharingController : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<XvfbServer>("1920x1080x24");
        ASSERT_TRUE(m_server->Ready()) << m_server->Error();
        m_server->Export();
        m_client = std::make_unique<XTestClient>(m_server->Display());
        ASSERT_TRUE(m_client->Ready());
        m_endpoint = std::make_shared<CZEV_TLEndPoint>();
        std::lock_guard<std::mutex> guard(g_hostLock);
        g_hostRecords.clear();
    }

    void TearDown() override
    {
        m_controller.reset();
        m_client.reset();
        m_server.reset();
    }

    CZEV_ScreenCaptureThread& MakeController(std::unique_ptr<IZEV_InputInjector> injector = {})
    {
        m_controller =
            std::make_shared<CZEV_ScreenCaptureThread>(m_endpoint, ZEV_DisplayFactory{}, std::move(injector));
        return *m_controller;
    }

    CZEV_ScreenCaptureThread& MakeRecordingController()
    {
        return MakeController(std::make_unique<RecordingInjector>(m_injected));
    }

    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<XTestClient> m_client;
    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    std::shared_ptr<RecordingInjectorState> m_injected = std::make_shared<RecordingInjectorState>();
    std::shared_ptr<CZEV_ScreenCaptureThread> m_controller;
};

} // namespace

TEST_F(ScreenSharingController, ColourModeFromTheConfigurationAndStartsFullColour)
{
    CZEV_ScreenCaptureThread& controller = MakeRecordingController();
    struct Row
    {
        int codec;
        int colourMode;
        uint32_t bytesPerPixel;
    } rows[] = {{1, 0, 1}, {1, 1, 4}, {3, 0, 4}, {3, 1, 4}};
    for (const Row& row : rows) {
        m_endpoint->Configuration().SetComponentInt(zev::cfg::ss_codec, row.codec);
        m_endpoint->Configuration().SetComponentInt(zev::cfg::ss_color_mode, row.colourMode);
        controller.UpdateColorMode(12345); // the argument is not read
        EXPECT_EQ(controller.GetBytesPerPixel(), row.bytesPerPixel)
            << "ss_codec " << row.codec << ", ss_color_mode " << row.colourMode;
    }
    // A start shares in full colour until the next colour-mode update.
    m_endpoint->Configuration().SetComponentInt(zev::cfg::ss_codec, 1);
    m_endpoint->Configuration().SetComponentInt(zev::cfg::ss_color_mode, 0);
    controller.UpdateColorMode(0);
    ASSERT_EQ(controller.GetBytesPerPixel(), 1u);
    controller.SetSourceType(0);
    ASSERT_TRUE(controller.Start());
    EXPECT_EQ(controller.GetBytesPerPixel(), 4u);
    controller.UpdateColorMode(0);
    EXPECT_EQ(controller.GetBytesPerPixel(), 1u);
    EXPECT_TRUE(controller.Stop());
}

TEST_F(ScreenSharingController, WindowsAndMonitorsListedByHandle)
{
    const unsigned long editor = m_client->MakeWindow(ZEV_RectOf(10, 10, 200, 100), "Editor");
    const unsigned long browser = m_client->MakeWindow(ZEV_RectOf(300, 10, 200, 100), "Browser");
    ASSERT_LT(editor, browser);
    const unsigned long side = m_client->AddMonitor("Side", ZEV_RectOf(960, 0, 960, 1080), false);
    CZEV_ScreenCaptureThread& controller = MakeRecordingController();
    EXPECT_EQ(controller.GetWindowCount(), 2u);
    EXPECT_EQ(controller.GetWindowName(0), "Editor");
    EXPECT_EQ(controller.GetWindowName(1), "Browser");
    EXPECT_EQ(controller.GetWindowName(2), "");
    EXPECT_EQ(controller.GetMonitorCount(), 2u); // with the screen's own
    const std::map<uint64_t, std::string> table = controller.Capture().GetMonitorTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(std::set<std::string>({controller.GetMonitorName(0), controller.GetMonitorName(1)}),
              std::set<std::string>({"Display 1", "Display 2"}));
    EXPECT_EQ(controller.GetMonitorName(0), table.begin()->second);
    EXPECT_EQ(controller.GetMonitorName(7), "");
    EXPECT_EQ(table.count(side), 1u);
}

TEST_F(ScreenSharingController, UnknownNamesFailAndATypeAboveThreeIsIgnored)
{
    m_client->MakeWindow(ZEV_RectOf(10, 10, 200, 100), "Editor");
    CZEV_ScreenCaptureThread& controller = MakeRecordingController();
    ASSERT_EQ(controller.GetWindowCount(), 1u);
    struct Row
    {
        uint32_t type;
        const char* name;
        const char* kept;
    } rows[] = {{2, "Display 7", "(Invalid monitor name)"}, {1, "Gone", "(Invalid app name)"}};
    for (const Row& row : rows) {
        controller.SetSourceType(row.type);
        controller.SetMonitorName(row.name);
        EXPECT_FALSE(controller.Start()) << row.name;
        EXPECT_EQ(controller.GetSourceName(), row.kept);
        EXPECT_FALSE(controller.IsCapturing());
    }
    controller.SetSourceType(9);
    EXPECT_EQ(controller.GetSourceKind(), 1u);
    // A name that is no UTF-8 is kept as an empty one.
    controller.SetWindowName("Edit\xff");
    EXPECT_EQ(controller.GetSourceName(), "");
    // A found name starts the capture; a stop forgets the name.
    controller.SetWindowName("Editor");
    ASSERT_TRUE(controller.Start());
    EXPECT_TRUE(controller.IsCapturing());
    EXPECT_EQ(controller.GetSourceName(), "Editor");
    EXPECT_TRUE(controller.Stop());
    EXPECT_FALSE(controller.IsCapturing());
    EXPECT_EQ(controller.GetSourceName(), "");
}

TEST_F(ScreenSharingController, EqualTitlesShareTheLowerWindowWithTheBorderAroundIt)
{
    const ZEV_Rect first = ZEV_RectOf(600, 300, 240, 160);
    const unsigned long lower = m_client->MakeWindow(first, "Twin");
    const unsigned long higher = m_client->MakeWindow(ZEV_RectOf(100, 100, 240, 160), "Twin");
    ASSERT_LT(lower, higher);
    CZEV_ScreenCaptureThread& controller = MakeRecordingController();
    ASSERT_EQ(controller.GetWindowCount(), 2u);
    controller.SetSourceType(1);
    controller.SetWindowName("Twin");
    ASSERT_TRUE(controller.Start());
    EXPECT_EQ(controller.Capture().m_targetWindow, lower);
    EXPECT_EQ(controller.Capture().m_selectedWindowName, "Twin");
    // The border follows the shared window: the area it encloses is that window.
    ZEV_Rect area;
    EXPECT_TRUE(Eventually([&] {
        area = controller.Capture().GetAreaRect();
        return controller.Capture().GetBorderWindow() != 0 && area == first;
    })) << "area "
        << area;
    EXPECT_TRUE(controller.Stop());
}

TEST_F(ScreenSharingController, KeysThroughXTestReachTheFocusedWindow)
{
    XInputWindow window(m_server->Display(), ZEV_RectOf(200, 200, 300, 200), "Typing");
    ASSERT_TRUE(window.Ready());
    CZEV_ScreenCaptureThread& controller = MakeController();
    controller.remoteControlCallback.store(&OnHostRecord);
    const RemoteControlEvent events[] = {
        KeyEvent(256, 'A'),             // the key of a
        KeyEvent(258, 97),              // the character a
        KeyEvent(257, 'A'),             // a key release: nothing
        KeyEvent(258, 13),              // return, as its key
        KeyEvent(258, 'A'),             // a shifted character
        KeyEvent(258, 0xE9),            // a Latin-1 character without a key here
        KeyEvent(258, 0x416),           // one outside Latin-1
        KeyEvent(256, 0x11, 0x1000000), // right control, by the extended bit
    };
    for (const RemoteControlEvent& event : events)
        controller.InjectRemoteControlEvent(&event);
    std::vector<XInputSeen> presses;
    ASSERT_TRUE(window.WaitKeyPresses(8, presses)) << presses.size() << " presses";
    struct Expected
    {
        unsigned long keysym;
        const char* text; // null: not looked at
    } expected[] = {{XK_a, "a"}, {XK_a, "a"},         {XK_Return, "\r"},    {XK_Shift_L, ""},
                    {XK_A, "A"}, {XK_eacute, "\xe9"}, {0x1000416, nullptr}, {XK_Control_R, ""}};
    ASSERT_EQ(presses.size(), std::size(expected));
    for (size_t i = 0; i < presses.size(); ++i) {
        EXPECT_EQ(presses[i].keysym, expected[i].keysym) << "press " << i;
        if (expected[i].text) {
            EXPECT_EQ(presses[i].text, expected[i].text) << "press " << i;
        }
    }
    // Every press came with its release.
    EXPECT_TRUE(window.WaitFor([](const std::vector<XInputSeen>& seen) {
        return std::count_if(seen.begin(), seen.end(), [](const XInputSeen& s) {
                   return s.type == XInputSeen::Type::ReleasedKey;
               }) >= 8;
    }));
    // Every event reached the host, injected or not.
    EXPECT_EQ(HostRecords().size(), std::size(events));
    // The characters' keys stay mapped until the share stops, then are empty again.
    XTestClient fresh(m_server->Display());
    EXPECT_NE(XKeysymToKeycode(fresh.Raw(), 0x1000416), 0);
    controller.Stop();
    XTestClient after(m_server->Display());
    EXPECT_EQ(XKeysymToKeycode(after.Raw(), 0x1000416), 0);
    EXPECT_EQ(XKeysymToKeycode(after.Raw(), XK_eacute), 0);
}

TEST_F(ScreenSharingController, AClickLandsAtTheMappedPointOnASecondMonitor)
{
    m_client->AddMonitor("Left", ZEV_RectOf(0, 0, 960, 1080), true);
    const unsigned long right = m_client->AddMonitor("Right", ZEV_RectOf(960, 0, 960, 1080), false);
    XInputWindow window(m_server->Display(), ZEV_RectOf(1200, 200, 400, 300), "Clicks");
    ASSERT_TRUE(window.Ready());
    CZEV_ScreenCaptureThread& controller = MakeController();
    ASSERT_GE(controller.GetMonitorCount(), 2u);
    const std::string name = controller.Capture().GetMonitorTable().at(right);
    controller.SetSourceType(2);
    controller.SetMonitorName(name);
    ASSERT_TRUE(controller.Start());
    // The area is the monitor less its border strips, once the border stands.
    ZEV_Rect area;
    ASSERT_TRUE(Eventually([&] {
        area = controller.Capture().GetAreaRect();
        return controller.Capture().GetBorderWindow() != 0 && area.left > 960 && area.right < 1920;
    })) << "area "
        << area;

    struct Click
    {
        uint32_t flags;
        unsigned int button;
        int x, y; // on the screen
    } clicks[] = {{0x0003, 1, 1300, 300}, {0x0030, 3, 1310, 310}, {0x0300, 2, 1320, 320}};
    size_t expectedEvents = 0;
    for (const Click& click : clicks) {
        const RemoteControlEvent event = MouseEvent(static_cast<uint32_t>(click.x - area.left),
                                                    static_cast<uint32_t>(click.y - area.top), click.flags);
        controller.InjectRemoteControlEvent(&event);
        expectedEvents += 2;
        ASSERT_TRUE(window.WaitFor([&](const std::vector<XInputSeen>& seen) {
            return seen.size() >= expectedEvents;
        })) << "button "
            << click.button;
        const std::vector<XInputSeen> seen = window.Seen();
        const XInputSeen& press = seen[expectedEvents - 2];
        const XInputSeen& release = seen[expectedEvents - 1];
        EXPECT_EQ(press.type, XInputSeen::Type::PressedButton);
        EXPECT_EQ(release.type, XInputSeen::Type::ReleasedButton);
        EXPECT_EQ(press.button, click.button);
        EXPECT_EQ(release.button, click.button);
        EXPECT_EQ(press.rootX, click.x);
        EXPECT_EQ(press.rootY, click.y);
    }
    // A position beyond the shared image is held to its last column and row.
    const RemoteControlEvent beyond = MouseEvent(5000, 5000, 0);
    controller.InjectRemoteControlEvent(&beyond);
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    ASSERT_TRUE(XQueryPointer(m_client->Raw(), DefaultRootWindow(m_client->Raw()), &root, &child, &rootX,
                              &rootY, &x, &y, &mask));
    EXPECT_EQ(rootX, area.right - 1);
    EXPECT_EQ(rootY, area.bottom - 1);
    EXPECT_TRUE(controller.Stop());
}

TEST_F(ScreenSharingController, ARefusedRecordIsNotReportedAndTheNextIsSent)
{
    CZEV_ScreenCaptureThread& controller = MakeRecordingController();
    controller.remoteControlCallback.store(&OnHostRecord);
    {
        std::lock_guard<std::mutex> guard(m_injected->lock);
        m_injected->refuseNext = 1;
        m_injected->width = 800;
        m_injected->height = 600;
    }
    const RemoteControlEvent key = KeyEvent(256, 'A');
    const RemoteControlEvent unknown = KeyEvent(999, 'A');
    const RemoteControlEvent click = MouseEvent(400, 300, 0x0003);
    controller.InjectRemoteControlEvent(&key);
    controller.InjectRemoteControlEvent(&unknown);
    controller.InjectRemoteControlEvent(&click);
    std::lock_guard<std::mutex> guard(m_injected->lock);
    ASSERT_EQ(m_injected->records.size(), 3u); // the refused press, its release, the click
    EXPECT_EQ(m_injected->records[1].flags, kZEV_KeyUp);
    const ZEV_InputRecord& mouse = m_injected->records[2];
    EXPECT_EQ(mouse.kind, ZEV_InputRecord::Kind::Mouse);
    EXPECT_EQ(mouse.flags, kZEV_MouseMove | kZEV_MouseAbsolute | kZEV_MouseLeftDown | kZEV_MouseLeftUp);
    // Before a start the area is the capture's first one, (0, 0, 800, 600).
    EXPECT_EQ(mouse.dx, 32767);
    EXPECT_EQ(mouse.dy, 32767);
    // The host saw the three events, in order, as sent.
    const std::vector<std::vector<uint8_t>> host = HostRecords();
    ASSERT_EQ(host.size(), 3u);
    const auto clickBytes = click.ToBytes();
    EXPECT_EQ(host[2], std::vector<uint8_t>(clickBytes.begin(), clickBytes.end()));
}

TEST_F(ScreenSharingController, DestructionDeletesTheRunningReceiverFirst)
{
    const uint16_t port = zev::test::FreeEvenPortBase("127.0.0.1");
    ASSERT_NE(port, 0);
    const std::string settings =
        "ss_rc_local_addr=127.0.0.1?ss_rc_dest_addr=127.0.0.1?ss_rc_base_port=" + std::to_string(port);
    ASSERT_EQ(m_endpoint->SetProperty(settings.c_str()), 0);
    m_endpoint->Messages().SetLogLevel(2);
    MakeRecordingController();
    m_endpoint->SetRemoteControlSource(m_controller);
    ASSERT_TRUE(m_endpoint->StartRemoteControlReceiver());
    // A record reaches the injector through the receiver's socket.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto record = KeyEvent(256, 'B').ToBytes();
    ASSERT_TRUE(Eventually([&] {
        sendto(fd, record.data(), record.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::lock_guard<std::mutex> guard(m_injected->lock);
        return !m_injected->records.empty();
    }));
    close(fd);
    ASSERT_TRUE(m_endpoint->HasRemoteControlReceiver());
    // The endpoint holds the controller weakly: dropping the last handle destroys it, and with it
    // the receiver, before the capture goes.
    std::weak_ptr<CZEV_ScreenCaptureThread> gone = m_controller;
    m_controller.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(m_endpoint->HasRemoteControlReceiver());
    std::vector<std::string> logs;
    std::string text;
    while (m_endpoint->Messages().GetLog(text))
        logs.push_back(text);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Stopping CZEV_ScreenCaptureThread"), logs.end());
    std::lock_guard<std::mutex> guard(m_injected->lock);
    EXPECT_GE(m_injected->restores, 1);
}
