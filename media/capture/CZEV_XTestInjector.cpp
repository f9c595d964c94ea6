#include "capture/CZEV_XTestInjector.h"

#include <poll.h>

#include <chrono>
#include <cmath>

// Xlib last: its macros (None, Bool, Status) would collide with the headers above.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
// Xlibint.h's own helpers would shadow std::min and std::max.
#undef min
#undef max

namespace {

// Errors of the calling thread's requests on an injector's connection.
thread_local int t_errors = 0;

int TakeError(Display*, xError*, XExtCodes*, int* result)
{
    ++t_errors;
    *result = 0;
    return 1; // handled: the process's handler never sees it
}

struct KeysymEntry
{
    uint16_t virtualKey;
    KeySym keysym;
    KeySym extended; // with the extended bit; 0: the same
};

constexpr KeysymEntry kKeysyms[] = {
    {0x08, XK_BackSpace, 0},    {0x09, XK_Tab, 0},
    {0x0C, XK_Clear, 0},        {0x0D, XK_Return, XK_KP_Enter},
    {0x10, XK_Shift_L, 0},      {0x11, XK_Control_L, XK_Control_R},
    {0x12, XK_Alt_L, XK_Alt_R}, {0x13, XK_Pause, 0},
    {0x14, XK_Caps_Lock, 0},    {0x1B, XK_Escape, 0},
    {0x20, XK_space, 0},        {0x21, XK_Prior, 0},
    {0x22, XK_Next, 0},         {0x23, XK_End, 0},
    {0x24, XK_Home, 0},         {0x25, XK_Left, 0},
    {0x26, XK_Up, 0},           {0x27, XK_Right, 0},
    {0x28, XK_Down, 0},         {0x2C, XK_Print, 0},
    {0x2D, XK_Insert, 0},       {0x2E, XK_Delete, 0},
    {0x5B, XK_Super_L, 0},      {0x5C, XK_Super_R, 0},
    {0x5D, XK_Menu, 0},         {0x6A, XK_KP_Multiply, 0},
    {0x6B, XK_KP_Add, 0},       {0x6C, XK_KP_Separator, 0},
    {0x6D, XK_KP_Subtract, 0},  {0x6E, XK_KP_Decimal, 0},
    {0x6F, XK_KP_Divide, 0},    {0x90, XK_Num_Lock, 0},
    {0x91, XK_Scroll_Lock, 0},  {0xA0, XK_Shift_L, 0},
    {0xA1, XK_Shift_R, 0},      {0xA2, XK_Control_L, 0},
    {0xA3, XK_Control_R, 0},    {0xA4, XK_Alt_L, 0},
    {0xA5, XK_Alt_R, 0},        {0xBA, XK_semicolon, 0},
    {0xBB, XK_equal, 0},        {0xBC, XK_comma, 0},
    {0xBD, XK_minus, 0},        {0xBE, XK_period, 0},
    {0xBF, XK_slash, 0},        {0xC0, XK_grave, 0},
    {0xDB, XK_bracketleft, 0},  {0xDC, XK_backslash, 0},
    {0xDD, XK_bracketright, 0}, {0xDE, XK_apostrophe, 0},
    {0xE2, XK_less, 0},
};

} // namespace

unsigned long ZEV_KeysymOfVirtualKey(uint16_t virtualKey, bool extended)
{
    if (virtualKey >= '0' && virtualKey <= '9')
        return XK_0 + (virtualKey - '0');
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return XK_a + (virtualKey - 'A');
    if (virtualKey >= 0x60 && virtualKey <= 0x69)
        return XK_KP_0 + (virtualKey - 0x60);
    if (virtualKey >= 0x70 && virtualKey <= 0x87)
        return XK_F1 + (virtualKey - 0x70);
    for (const KeysymEntry& entry : kKeysyms)
        if (entry.virtualKey == virtualKey)
            return extended && entry.extended ? entry.extended : entry.keysym;
    return 0;
}

unsigned long ZEV_KeysymOfCharacter(uint16_t unit)
{
    if ((unit >= 0x20 && unit <= 0x7E) || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    return 0x01000000ul + unit;
}

CZEV_XTestInjector::~CZEV_XTestInjector()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_display)
        return;
    RestoreLocked();
    XCloseDisplay(m_display);
    m_display = nullptr;
}

bool CZEV_XTestInjector::Connect()
{
    if (m_display)
        return m_xtest;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    if (XExtCodes* codes = XAddExtension(m_display))
        XESetError(m_display, codes->extension, TakeError);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    m_xtest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
    return m_xtest;
}

bool CZEV_XTestInjector::PrimarySize(uint32_t& width, uint32_t& height)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return PrimarySizeLocked(width, height);
}

bool CZEV_XTestInjector::PrimarySizeLocked(uint32_t& width, uint32_t& height)
{
    if (!Connect())
        return false;
    const Window root = DefaultRootWindow(m_display);
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(m_display, root, True, &count)) {
        for (int i = 0; i < count; ++i)
            if (monitors[i].primary && monitors[i].width > 0 && monitors[i].height > 0) {
                width = static_cast<uint32_t>(monitors[i].width);
                height = static_cast<uint32_t>(monitors[i].height);
                XRRFreeMonitors(monitors);
                return true;
            }
        XRRFreeMonitors(monitors);
    }
    const int screen = DefaultScreen(m_display);
    width = static_cast<uint32_t>(DisplayWidth(m_display, screen));
    height = static_cast<uint32_t>(DisplayHeight(m_display, screen));
    return width > 0 && height > 0;
}

bool CZEV_XTestInjector::Inject(const ZEV_InputRecord& record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!Connect())
        return false;
    const int errorsBefore = t_errors;
    const bool sent =
        record.kind == ZEV_InputRecord::Kind::Keyboard ? InjectKey(record) : InjectMouse(record);
    // The server's answer tells whether it took the requests.
    XSync(m_display, False);
    return sent && t_errors == errorsBefore;
}

unsigned int CZEV_XTestInjector::SpareKeycodeFor(unsigned long keysym)
{
    for (const auto& [keycode, mapped] : m_mappedSpares)
        if (mapped == keysym)
            return keycode;
    if (!m_sparesFound) {
        m_sparesFound = true;
        int first = 0;
        int last = 0;
        XDisplayKeycodes(m_display, &first, &last);
        int perKeycode = 0;
        KeySym* map =
            XGetKeyboardMapping(m_display, static_cast<KeyCode>(first), last - first + 1, &perKeycode);
        if (map) {
            for (int code = first; code <= last; ++code) {
                bool empty = true;
                for (int level = 0; level < perKeycode; ++level)
                    empty = empty && map[(code - first) * perKeycode + level] == NoSymbol;
                if (empty)
                    m_spares.push_back(static_cast<unsigned int>(code));
            }
            XFree(map);
        }
    }
    if (m_spares.empty())
        return 0;
    // The spares are taken in turn, so that a keysym mapped a moment ago keeps its keycode while
    // its client may still be looking the key up.
    const unsigned int keycode = m_spares[m_nextSpare];
    m_nextSpare = (m_nextSpare + 1) % m_spares.size();
    KeySym levels[2] = {keysym, keysym};
    XChangeKeyboardMapping(m_display, static_cast<int>(keycode), 2, levels, 1);
    m_mappedSpares[keycode] = keysym;
    // The clients hear of the change before any key that follows: our own connection's notice
    // says that theirs are on their way.
    WaitForMappingNotify(keycode);
    return keycode;
}

unsigned int CZEV_XTestInjector::KeycodeFor(unsigned long keysym, bool character, bool& shifted)
{
    shifted = false;
    const KeyCode keycode = XKeysymToKeycode(m_display, keysym);
    if (keycode != 0) {
        if (!character)
            return keycode;
        // A character must come out as itself: its keycode's plain or shifted level (of the
        // core mapping, which clients with and without XKB share).
        int perKeycode = 0;
        KeySym* levels = XGetKeyboardMapping(m_display, keycode, 1, &perKeycode);
        const KeySym plain = levels && perKeycode > 0 ? levels[0] : NoSymbol;
        const KeySym upper = levels && perKeycode > 1 ? levels[1] : NoSymbol;
        if (levels)
            XFree(levels);
        if (plain == keysym)
            return keycode;
        if (upper == keysym) {
            shifted = true;
            return keycode;
        }
    }
    return SpareKeycodeFor(keysym);
}

bool CZEV_XTestInjector::InjectKey(const ZEV_InputRecord& record)
{
    const bool character = (record.flags & kZEV_KeyUnicode) != 0;
    const unsigned long keysym =
        character ? ZEV_KeysymOfCharacter(record.scanCode)
                  : ZEV_KeysymOfVirtualKey(record.virtualKey, (record.flags & kZEV_KeyExtended) != 0);
    if (keysym == 0)
        return false;
    bool shifted = false;
    const unsigned int keycode = KeycodeFor(keysym, character, shifted);
    if (keycode == 0)
        return false;
    const bool press = (record.flags & kZEV_KeyUp) == 0;
    const unsigned int shift = shifted ? XKeysymToKeycode(m_display, XK_Shift_L) : 0;
    bool sent = true;
    if (press && shift != 0)
        sent = XTestFakeKeyEvent(m_display, shift, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(m_display, keycode, press ? True : False, CurrentTime) && sent;
    if (!press && shift != 0)
        sent = XTestFakeKeyEvent(m_display, shift, False, CurrentTime) && sent;
    return sent;
}

bool CZEV_XTestInjector::InjectMouse(const ZEV_InputRecord& record)
{
    bool sent = true;
    if (record.flags & kZEV_MouseMove) {
        uint32_t width = 0;
        uint32_t height = 0;
        if (!PrimarySizeLocked(width, height))
            return false;
        // Exactly the planner's screen point again (the normalisation truncated it).
        const auto x = static_cast<int>(std::lround(static_cast<double>(record.dx) * width / 65535.0));
        const auto y = static_cast<int>(std::lround(static_cast<double>(record.dy) * height / 65535.0));
        sent = XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime) && sent;
    }
    struct Transition
    {
        uint32_t flag;
        unsigned int button;
        bool press;
    };
    constexpr Transition kTransitions[] = {
        {kZEV_MouseLeftDown, 1, true}, {kZEV_MouseLeftUp, 1, false},    {kZEV_MouseRightDown, 3, true},
        {kZEV_MouseRightUp, 3, false}, {kZEV_MouseMiddleDown, 2, true}, {kZEV_MouseMiddleUp, 2, false},
    };
    for (const Transition& transition : kTransitions)
        if (record.flags & transition.flag)
            sent = XTestFakeButtonEvent(m_display, transition.button, transition.press ? True : False,
                                        CurrentTime) &&
                   sent;
    return sent;
}

bool CZEV_XTestInjector::WaitForMappingNotify(unsigned int keycode)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    XSync(m_display, False);
    for (;;) {
        XEvent event;
        while (XCheckTypedEvent(m_display, MappingNotify, &event))
            if (event.xmapping.request == MappingKeyboard &&
                keycode >= static_cast<unsigned int>(event.xmapping.first_keycode) &&
                keycode < static_cast<unsigned int>(event.xmapping.first_keycode + event.xmapping.count))
                return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait{ConnectionNumber(m_display), POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) > 0)
            XPending(m_display);
    }
}

void CZEV_XTestInjector::Restore()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_display)
        return;
    RestoreLocked();
    // The connection is held only while a share runs: the next record opens another.
    XCloseDisplay(m_display);
    m_display = nullptr;
    m_xtest = false;
    m_spares.clear();
    m_sparesFound = false;
    m_nextSpare = 0;
}

void CZEV_XTestInjector::RestoreLocked()
{
    if (m_mappedSpares.empty())
        return;
    for (const auto& [keycode, keysym] : m_mappedSpares) {
        KeySym levels[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(m_display, static_cast<int>(keycode), 2, levels, 1);
    }
    m_mappedSpares.clear();
    XSync(m_display, False);
}
