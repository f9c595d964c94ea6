// Screen sharing between two tlmedia processes: the sharer hands its pictures in with
// PutInputScreenImage ("screen"), or, where remote control needs the screen capture to run,
// shares a window of a private Xvfb that shows the pictures; the viewer renders them (written to
// files with --frames) and
// the test compares them with the picture given, by exact bytes or PSNR, with the asymmetric
// mark in place (a flipped or mirrored picture scores far below). Unicast, through the relaying
// tunnel peer, and to a multicast group, with remote control going back meanwhile. The whole
// program runs in a network namespace of its own (netns-run.sh): the engines bind the any-address
// and the group exists only inside it.
#include "../../../media/core/interface/tests/FreePorts.h"
#include "../ScreenPicture.h"
#include "TlmediaTestSupport.h"
#include "TunnelPeer.h"
#include "XTestClient.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would collide with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

#define REQUIRE_NAMESPACE()                                                                                 \
    if (std::getenv("ZEV_NO_NETNS"))                                                                        \
    GTEST_SKIP() << "no network namespace here"

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tlmedia-screen-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// A private X server (DISPLAY for the tlmedia processes started after it) with one window that
// shows a BGRA picture, the pointer on it at (30, 40).
class SharedWindow
{
public:
    static constexpr const char* kTitle = "Shared picture";

    SharedWindow(uint32_t width, uint32_t height) : m_server("1280x1024x24"), m_width(width), m_height(height)
    {
        if (!m_server.Ready())
            return;
        m_server.Export();
        m_client = std::make_unique<XTestClient>(m_server.Display());
        if (!m_client->Ready())
            return;
        m_window = m_client->MakeWindow(ZEV_Rect{100, 100, 100 + static_cast<int>(width), 100 + static_cast<int>(height)},
                                        kTitle, 0);
        Display* display = m_client->Raw();
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, 130, 140);
        XSync(display, False);
    }
    bool Ready() const { return m_window != 0; }
    std::string Error() const { return m_server.Error(); }

    // Makes the picture (rows top to bottom) the window's background, drawn when this returns: the
    // server paints it again wherever the window is exposed (by the share's border, say).
    void Show(const std::vector<uint8_t>& picture)
    {
        Display* display = m_client->Raw();
        std::vector<char> pixels(picture.begin(), picture.end());
        XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                                     pixels.data(), m_width, m_height, 32, static_cast<int>(m_width * 4));
        const Pixmap pixmap = XCreatePixmap(display, m_window, m_width, m_height, 24);
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, m_width, m_height);
        XFreeGC(display, gc);
        image->data = nullptr; // the vector's
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(display, m_window, pixmap);
        XFreePixmap(display, pixmap); // the window keeps it
        XClearWindow(display, m_window);
        XSync(display, False);
    }

private:
    XvfbServer m_server;
    std::unique_ptr<XTestClient> m_client;
    uint32_t m_width;
    uint32_t m_height;
    unsigned long m_window = 0;
};

tlmediatest::ScriptRun RunScript(const TempFolder& folder, const std::string& name, const std::string& script,
                                 const std::string& options = "")
{
    const fs::path path = folder.Path() / (name + ".txt");
    std::ofstream(path) << script;
    return tlmediatest::RunCommand("env TALVORO_DEVICES=scripted " TLMEDIA_PATH " --library " TALVORO_LIBRARY_PATH
                                   " " +
                                   options + " '" + path.string() + "' 2>&1");
}

// PSNR of a BGRA picture against another, over the colour channels.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            sum += d * d;
        }
    const double mse = sum / (3.0 * static_cast<double>(a.size() / 4));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> Flipped(const std::vector<uint8_t>& picture)
{
    std::vector<uint8_t> out(picture.size());
    const size_t row = kWidth * 4;
    for (uint32_t y = 0; y < kHeight; ++y)
        std::copy_n(picture.begin() + static_cast<long>((kHeight - 1 - y) * row), row,
                    out.begin() + static_cast<long>(y * row));
    return out;
}

struct Outcome
{
    bool reached = false;
    double best = 0.0;        // PSNR of the best rendered picture against the last one shared
    double flipped = 0.0;     // that picture against the shared one turned upside down
    double firstPicture = 0.0; // that picture against the first one shared (before the change)
};

// Reads the viewer's rendered pictures as they are written (a picture is whole once the next
// one exists) until one scores `goal` against `expected`, within a generous bound.
Outcome WatchFrames(const fs::path& frames, const std::vector<uint8_t>& expected,
                    const std::vector<uint8_t>& first, double goal)
{
    Outcome outcome;
    const auto until = std::chrono::steady_clock::now() + 90s;
    int next = 0;
    while (std::chrono::steady_clock::now() < until) {
        const fs::path path = frames / ("frame-" + std::to_string(next) + ".raw");
        if (!fs::exists(frames / ("frame-" + std::to_string(next + 1) + ".raw"))) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        in.close();
        std::error_code ignored;
        fs::remove(path, ignored);
        ++next;
        const double score = Psnr(bytes, expected);
        if (score > outcome.best) {
            outcome.best = score;
            outcome.flipped = Psnr(bytes, Flipped(expected));
            outcome.firstPicture = Psnr(bytes, first);
        }
        if (score >= goal) {
            outcome.reached = true;
            break;
        }
    }
    return outcome;
}

struct Share
{
    std::string sharerSettings; // besides the codec
    std::string viewerSettings;
    std::string sharerPrelude;  // commands before the screen sender starts
    std::string viewerPrelude;
    bool remoteControl = false;
};

struct Result
{
    Outcome outcome;
    tlmediatest::ScriptRun sharer;
    tlmediatest::ScriptRun viewer;
};

// The sharer shows picture 1, then picture 2 (its band of stripes moved); the viewer runs until
// the test has seen picture 2 rendered well enough, or given up. Without remote control the
// sharer hands the pictures in itself (the host's images); with it, remote control needs the
// screen capture to run, so the sharer shares a window of a private Xvfb that shows them.
Result RunShare(int codec, double goal, const Share& share)
{
    TempFolder folder;
    const fs::path frames = folder.Path() / "frames";
    fs::create_directory(frames);
    const std::string ready = (folder.Path() / "viewer-ready").string();
    const std::string stop = (folder.Path() / "stop").string();
    std::unique_ptr<SharedWindow> window;
    if (share.remoteControl) {
        window = std::make_unique<SharedWindow>(kWidth, kHeight);
        if (!window->Ready()) {
            ADD_FAILURE() << "no shared window: " << window->Error();
            return {};
        }
        window->Show(TlmediaScreenPicture(kWidth, kHeight, 1));
    }
    std::string sharer = share.sharerPrelude + "set " + share.sharerSettings + "?ss_codec=" + std::to_string(codec) +
                         "?ss_fps=10\n";
    if (share.remoteControl)
        sharer += "get 64 tl_ss_win_counter\n"
                  "set tl_ss_win_name=" + std::string(SharedWindow::kTitle) + "?tl_start_screen_sender=1\n";
    else
        sharer += "set tl_start_screen_sender=4\n";
    sharer += "waitfile " + ready + " 30000\n";
    if (share.remoteControl) {
        sharer += "set tl_start_remote_control=1\nwait Starting RemoteControl Receiver 20000\n";
    } else {
        for (int i = 0; i < 5; ++i)
            sharer += "screen 320 240 10 20 1\nsleep 100\n";
        for (int i = 0; i < 20; ++i)
            sharer += "screen 320 240 30 40 2\nsleep 100\n";
    }
    if (share.remoteControl)
        sharer += "wait remote_control 60000\nset tl_start_remote_control=0\n";
    sharer += "waitfile " + stop + " 120000\nset tl_start_screen_sender=0\nset tl_quit=1\n";
    std::string viewer = share.viewerPrelude + "set " + share.viewerSettings +
                         "?sr_fps=10\n"
                         "set tl_start_screen_receiver=1\n";
    if (share.remoteControl)
        viewer += "set tl_start_remote_control=1\nwait Starting RemoteControl Sender 20000\n";
    viewer += "touch " + ready + "\n";
    if (share.remoteControl)
        viewer += "wait pointer=30,40 60000\nrc 1 258 65 0\n";
    viewer += "waitfile " + stop + " 120000\nset tl_start_screen_receiver=0\nset tl_quit=1\n";

    auto sharing = std::async(std::launch::async, [&] { return RunScript(folder, "sharer", sharer); });
    auto viewing = std::async(std::launch::async,
                              [&] { return RunScript(folder, "viewer", viewer, "--frames '" + frames.string() + "'"); });
    if (window) {
        // The changed picture once the viewer is there.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(ready) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        window->Show(TlmediaScreenPicture(kWidth, kHeight, 2));
    }
    Result result;
    result.outcome = WatchFrames(frames, TlmediaScreenPicture(kWidth, kHeight, 2),
                                 TlmediaScreenPicture(kWidth, kHeight, 1), goal);
    std::ofstream(stop) << "stop";
    result.sharer = sharing.get();
    result.viewer = viewing.get();
    return result;
}

bool Contains(const tlmediatest::ScriptRun& run, const std::string& text)
{
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::string Unicast(uint16_t port)
{
    return "s_dest_address=127.0.0.1?ss_dest_port=" + std::to_string(port);
}

std::string Viewer(uint16_t port, const std::string& source = "127.0.0.1")
{
    return "ss_local_port=" + std::to_string(port) + "?r_source_address=" + source;
}

void ExpectShared(const Result& r, double goal)
{
    ASSERT_EQ(r.sharer.status, 0) << r.sharer.All();
    ASSERT_EQ(r.viewer.status, 0) << r.viewer.All();
    EXPECT_TRUE(r.outcome.reached) << "best " << r.outcome.best << "\n" << r.viewer.All();
    EXPECT_GE(r.outcome.best, goal);
    // Row 0 given is row 0 rendered, and the changed area arrived.
    EXPECT_LT(r.outcome.flipped, r.outcome.best - 10.0);
    EXPECT_LT(r.outcome.firstPicture, r.outcome.best - 3.0);
    EXPECT_EQ(r.viewer.Count("screen_resize 320x240"), 1u) << r.viewer.All();
    // Rendered with the sharer's pointer.
    EXPECT_TRUE(Contains(r.viewer, "pointer=30,40")) << r.viewer.All();
    EXPECT_TRUE(r.sharer.Has("log 2 Running Talvoro screen sender.")) << r.sharer.All();
}

// A RemoteControlEvent record as hex, from its little-endian layout: x, y, mouse code (4 bytes
// each), kind, a reserved byte, the key message (2 bytes), key code and key data (4 bytes each).
std::string RemoteRecordHex(uint32_t x, uint32_t y, uint32_t mouseFlags, uint8_t kind, uint16_t keyMessage,
                            uint32_t keyCode, uint32_t keyData)
{
    std::string hex;
    auto put = [&hex](uint32_t value, int bytes) {
        char pair[3];
        for (int i = 0; i < bytes; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", (value >> (8 * i)) & 0xFFu);
            hex += pair;
        }
    };
    put(x, 4);
    put(y, 4);
    put(mouseFlags, 4);
    put(kind, 1);
    put(0, 1);
    put(keyMessage, 2);
    put(keyCode, 4);
    put(keyData, 4);
    return hex;
}

struct ModeCase
{
    int codec;
    double goal; // 99: the exact picture
};

class TlmediaScreenModes : public ::testing::TestWithParam<ModeCase>
{
};

} // namespace

TEST_P(TlmediaScreenModes, TheSharedPictureReachesTheViewer)
{
    REQUIRE_NAMESPACE();
    const uint16_t port = zev::test::FreeEvenPortBase("127.0.0.1");
    ASSERT_NE(port, 0);
    Share share;
    share.sharerSettings = Unicast(port);
    share.viewerSettings = Viewer(port);
    const Result r = RunShare(GetParam().codec, GetParam().goal, share);
    ExpectShared(r, GetParam().goal);
}

// 1 (the default) is the exact picture, 2 (JPEG blocks) close, every codec mode within a PSNR.
INSTANTIATE_TEST_SUITE_P(Modes, TlmediaScreenModes,
                         ::testing::Values(ModeCase{1, 99.0}, ModeCase{2, 30.0}, ModeCase{3, 30.0}, ModeCase{4, 30.0},
                                           ModeCase{5, 30.0}, ModeCase{6, 30.0}, ModeCase{7, 30.0},
                                           ModeCase{8, 30.0}, ModeCase{9, 30.0}),
                         [](const auto& info) { return "ss_codec_" + std::to_string(info.param.codec); });

TEST(TlmediaScreen, ToAMulticastGroupWithRemoteControlBack)
{
    REQUIRE_NAMESPACE();
    const uint16_t port = zev::test::FreeEvenPortBase("127.0.0.1");
    const uint16_t rcPort = zev::test::FreeEvenPortBase("127.0.0.1");
    ASSERT_NE(port, 0);
    Share share;
    const std::string rc = "?ss_rc_local_addr=127.0.0.1?ss_rc_dest_addr=127.0.0.1?ss_rc_base_port=" +
                           std::to_string(rcPort);
    share.sharerSettings = "s_dest_address=239.255.42.99?ss_dest_port=" + std::to_string(port) + rc;
    share.viewerSettings = Viewer(port, "239.255.42.99") + rc;
    share.remoteControl = true;
    const Result r = RunShare(1, 99.0, share);
    ExpectShared(r, 99.0);
    // The viewer's character reached the sharing side's screen source while the screen flowed.
    // x, y and flags 0; kind 1; key message 258; key 0x41; key data 0.
    const std::string record = std::string(24, '0') + "01" + "00" + "0201" + "41000000" + "00000000";
    EXPECT_TRUE(r.sharer.Has("remote_control " + record)) << r.sharer.All();
}

TEST(TlmediaScreen, ThroughTheTunnel)
{
    REQUIRE_NAMESPACE();
    tunnelpeer::TunnelPeer peer(tunnelpeer::Mode::Relay);
    const uint16_t port = zev::test::FreeEvenPortBase("127.0.0.1");
    ASSERT_NE(port, 0);
    const auto tunnel = [&](int tag) {
        return "set enable_tunnel=1?t_connection_mode=udp?t_dest_addr=127.0.0.1?t_crypto_type=8"
               "?t_crypto_context=3 00112233445566778899aabbccddeeff 0102030405060708090a0b0c0d0e 0?t_dest_port=" +
               std::to_string(peer.udpPort()) + "?t_source_tag=" + std::to_string(tag) +
               "?r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_address=127.0.0.1?conference_channels=1"
               "?rl_channels=0\n"
               "set tl_start_receivers=1\n"
               "wait startReceivers done 20000\n";
    };
    Share share;
    share.sharerPrelude = tunnel(2001);
    share.viewerPrelude = tunnel(2002);
    share.sharerSettings = Unicast(port);
    share.viewerSettings = Viewer(port);
    const Result r = RunShare(5, 30.0, share);
    ExpectShared(r, 30.0);
    // The screen went through the tunnel: the peer carried only tunnel packets, and enough of them.
    const auto packets = peer.packets();
    size_t carried = 0;
    for (const auto& packet : packets) {
        ASSERT_FALSE(packet.bytes.empty());
        EXPECT_NE(static_cast<uint8_t>(packet.bytes[0]) & 0xC0, 0x80) << "an RTP packet on the tunnel's wire";
        carried += packet.bytes.size();
    }
    std::printf("tunnel carried %zu packets, %zu bytes\n", packets.size(), carried);
    // More than an idle tunnel's keep-alives: the screen's frames (its first key frame alone is
    // several kilobytes).
    EXPECT_GT(carried, 8000u);
}

TEST(TlmediaSharing, AViewersRemoteControlReachesTheSharingSidesScreenSourceInOrder)
{
    REQUIRE_NAMESPACE();
    TempFolder folder;
    const uint16_t port = zev::test::FreeEvenPortBase("127.0.0.1");
    const uint16_t screenPort = zev::test::FreeEvenPortBase("127.0.0.1");
    ASSERT_NE(port, 0);
    ASSERT_NE(screenPort, 0);
    const std::string ready = (folder.Path() / "sharing-ready").string();
    // The viewer's input: three mouse events (code, then x and y packed into the value), a
    // character and an arrow key.
    const std::vector<std::pair<std::string, std::string>> input = {
        {"rc 0 1 0 " + std::to_string(200u << 16 | 100u), RemoteRecordHex(100, 200, 1, 0, 0, 0, 0)},
        {"rc 0 2 0 " + std::to_string(201u << 16 | 101u), RemoteRecordHex(101, 201, 2, 0, 0, 0, 0)},
        {"rc 0 4 0 " + std::to_string(202u << 16 | 102u), RemoteRecordHex(102, 202, 4, 0, 0, 0, 0)},
        {"rc 1 258 65 0", RemoteRecordHex(0, 0, 0, 1, 258, 65, 0)},
        {"rc 1 39 0 4", RemoteRecordHex(0, 0, 0, 1, 256, 39, 0x1E0001)},
    };
    const std::string settings =
        "ss_rc_local_addr=127.0.0.1?ss_rc_dest_addr=127.0.0.1?ss_rc_base_port=" + std::to_string(port);
    // The sharing side shares a 640 x 360 window of its private X server and takes remote control.
    SharedWindow window(640, 360);
    ASSERT_TRUE(window.Ready()) << window.Error();
    window.Show(TlmediaScreenPicture(640, 360, 1));
    auto sharing = std::async(std::launch::async, [&] {
        return RunScript(folder, "sharing-side",
                         "set " + settings + "?" + Unicast(screenPort) +
                             "?ss_codec=5?ss_fps=10\n"
                             "get 64 tl_ss_win_counter\n"
                             "set tl_ss_win_name=" + std::string(SharedWindow::kTitle) + "?tl_start_screen_sender=1\n"
                             "set tl_start_remote_control=1\n"
                             "wait Starting RemoteControl Receiver 20000\n"
                             "touch " +
                             ready +
                             "\n"
                             "wait remote_control " +
                             input.back().second +
                             " 30000\n"
                             "set tl_start_remote_control=0\n"
                             "set tl_start_screen_sender=0\n"
                             "set tl_quit=1\n");
    });
    std::string viewerScript = "set " + Viewer(screenPort) +
                               "\n"
                               "set tl_start_screen_receiver=1\n"
                               "wait screen_render2 20000\n"
                               "set " +
                               settings +
                               "\n"
                               "set tl_start_remote_control=1\n"
                               "wait Starting RemoteControl Sender 20000\n"
                               "waitfile " +
                               ready + " 30000\n";
    for (const auto& [command, hex] : input)
        viewerScript += command + "\n";
    viewerScript += "sleep 200\n"
                    "set tl_start_screen_receiver=0\n"
                    "set tl_quit=1\n";
    const tlmediatest::ScriptRun viewer = RunScript(folder, "viewer", viewerScript);
    const tlmediatest::ScriptRun shared = sharing.get();
    ASSERT_EQ(viewer.status, 0) << viewer.All();
    ASSERT_EQ(shared.status, 0) << shared.All();
    // The viewer saw the shared screen's size once, then its pictures with the pointer.
    EXPECT_EQ(viewer.Count("screen_resize 640x360"), 1u) << viewer.All();
    EXPECT_TRUE(viewer.HasPrefix("screen_render2 640x360 fourcc=1095911234")) << viewer.All();
    EXPECT_TRUE(viewer.Has("ScreenReceiverOnResize")) << viewer.All();
    // The sharing side's screen sender ran on the shared window, and its screen source got every
    // record, in the order sent.
    EXPECT_TRUE(shared.Has("log 2 Running Talvoro screen sender.")) << shared.All();
    std::vector<std::string> received;
    for (const std::string& line : shared.lines)
        if (line.rfind("remote_control ", 0) == 0)
            received.push_back(line.substr(15));
    std::vector<std::string> sent;
    for (const auto& [command, hex] : input)
        sent.push_back(hex);
    EXPECT_EQ(received, sent) << shared.All();
}

