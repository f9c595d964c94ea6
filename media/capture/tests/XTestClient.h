#pragma once
// An X client of a test on its private server (XvfbServer): titled windows, RandR monitors (they
// last while the client's connection is open), and an input window that records the key and
// button events it receives on a connection and thread of its own: the keysym and the text that
// XLookupString gives a key, the button and the root position of a press or release.
// No Xlib types here: a test that needs them includes Xlib itself.

#include "core/ImageResize.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

class XTestClient
{
public:
    explicit XTestClient(const std::string& display);
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    bool Ready() const { return m_display != nullptr; }
    _XDisplay* Raw() const { return m_display; }

    // A mapped window of one colour with the title, painted by the server when this returns.
    unsigned long MakeWindow(const ZEV_Rect& rect, const char* title, unsigned long pixel = 0x404040);
    // A RandR monitor named `name` (its atom is its handle).
    unsigned long AddMonitor(const char* name, const ZEV_Rect& rect, bool primary);
    // The same on another connection of the test's (the monitor lasts while that one is open).
    static unsigned long AddMonitorOn(_XDisplay* display, const char* name, const ZEV_Rect& rect, bool primary);

private:
    _XDisplay* m_display = nullptr;
};

struct XInputSeen
{
    enum class Type
    {
        PressedKey,
        ReleasedKey,
        PressedButton,
        ReleasedButton
    };
    Type type = Type::PressedKey;
    unsigned long keysym = 0;
    std::string text;
    unsigned int button = 0;
    int rootX = 0;
    int rootY = 0;
};

// A window that takes the input focus and records what reaches it.
class XInputWindow
{
public:
    XInputWindow(const std::string& display, const ZEV_Rect& rect, const char* title);
    ~XInputWindow();
    XInputWindow(const XInputWindow&) = delete;
    XInputWindow& operator=(const XInputWindow&) = delete;

    // Mapped, viewable and holding the focus.
    bool Ready() const { return m_ready; }
    unsigned long Id() const { return m_window; }
    std::vector<XInputSeen> Seen();
    // Waits until what was seen satisfies `done`, within a generous bound.
    bool WaitFor(const std::function<bool(const std::vector<XInputSeen>&)>& done,
                 std::chrono::seconds bound = std::chrono::seconds(30));
    // Waits until `count` key presses were seen; their keysyms and texts.
    bool WaitKeyPresses(size_t count, std::vector<XInputSeen>& presses);

private:
    void Run();

    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    bool m_ready = false;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<XInputSeen> m_seen;
};
