#pragma once
// A viewer's remote-control event turned into the input records the shared desktop is given:
// keyboard records (virtual key, scan code, flags) and mouse records (flags, absolute coordinates
// normalised to 0..65535 over the primary screen), in the form and with the flag values the
// viewer's platform uses, so that an injector replays them exactly. Plain code: an injector
// (IZEV_InputInjector) carries the records to the window system.
//
// Threading: one planner per controller; Plan runs on the remote-control receiver's thread and
// Reset on the host's thread at a start, both under the controller's input lock.

#include "capture/ScreenBorderGeometry.h"
#include "core/RemoteControl.h"

#include <cstdint>
#include <functional>
#include <vector>

// Keyboard record flags.
constexpr uint32_t kZEV_KeyExtended = 0x0001; // KEYEVENTF_EXTENDEDKEY
constexpr uint32_t kZEV_KeyUp = 0x0002;       // KEYEVENTF_KEYUP
constexpr uint32_t kZEV_KeyUnicode = 0x0004;  // KEYEVENTF_UNICODE: the scan code is a UTF-16 unit

// Mouse record flags.
constexpr uint32_t kZEV_MouseMove = 0x0001;
constexpr uint32_t kZEV_MouseLeftDown = 0x0002;
constexpr uint32_t kZEV_MouseLeftUp = 0x0004;
constexpr uint32_t kZEV_MouseRightDown = 0x0008;
constexpr uint32_t kZEV_MouseRightUp = 0x0010;
constexpr uint32_t kZEV_MouseMiddleDown = 0x0020;
constexpr uint32_t kZEV_MouseMiddleUp = 0x0040;
constexpr uint32_t kZEV_MouseAbsolute = 0x8000;

// The event's key messages.
constexpr uint16_t kZEV_KeyDownMessage = 256;
constexpr uint16_t kZEV_CharMessage = 258;
// Bit 24 of the key data marks an extended key (the right-hand Control and Alt, the navigation
// block, the keypad's Enter and divide).
constexpr uint32_t kZEV_ExtendedKeyData = 0x1000000;

struct ZEV_InputRecord
{
    enum class Kind
    {
        Keyboard,
        Mouse
    };
    Kind kind = Kind::Keyboard;
    // Keyboard.
    uint16_t virtualKey = 0;
    uint16_t scanCode = 0;
    // Both kinds.
    uint32_t flags = 0;
    // Mouse: absolute, 65535 being the primary screen's last pixel.
    int32_t dx = 0;
    int32_t dy = 0;

    bool operator==(const ZEV_InputRecord&) const = default;
};

// The set-1 scan code of a virtual key on the US layout (in place of MapVirtualKeyExW with
// MAPVK_VK_TO_VSC); 0 for a key without one.
uint16_t ZEV_ScanCodeOfVirtualKey(uint32_t virtualKey);

// What the injection reads of the shared source for a mouse event.
struct ZEV_SharedPlacement
{
    // The shared rectangle in physical screen pixels.
    ZEV_Rect area;
    // Physical pixels per pixel of the shared image (1.0 or more).
    float scale = 1.0f;
};

class CZEV_RemoteInputPlanner
{
public:
    // The primary screen's size in pixels; false when it cannot be read.
    using ScreenSize = std::function<bool(uint32_t& width, uint32_t& height)>;

    // Forgets the buttons held and the screen size read (a new share starts).
    void Reset();

    // The records of a keyboard event (kind 1): none for a message other than a key press or a
    // character; every key press and every character a press and a release.
    static std::vector<ZEV_InputRecord> PlanKeyboard(const RemoteControlEvent& event);

    // The one record of a mouse event (any other kind): button transitions from the event's
    // flags and the buttons held, a move when the position differs from the last one, and the
    // position mapped from the shared image onto the screen. A position beyond the image is held
    // to its last column and row: a viewer reaches nothing outside what is shared.
    ZEV_InputRecord PlanMouse(const RemoteControlEvent& event, const ZEV_SharedPlacement& placement,
                              const ScreenSize& screenSize);

    bool LeftDown() const { return m_left; }
    bool RightDown() const { return m_right; }
    bool MiddleDown() const { return m_middle; }

private:
    bool m_left = false;
    bool m_right = false;
    bool m_middle = false;
    uint32_t m_screenWidth = 0;
    uint32_t m_screenHeight = 0;
    uint32_t m_lastX = 0;
    uint32_t m_lastY = 0;
};
