#include "capture/RemoteInput.h"

#include <algorithm>

namespace {

struct ScanCode
{
    uint8_t virtualKey;
    uint8_t scanCode;
};

// The US layout's set-1 scan codes by virtual key, as the layout maps them (the extended keys
// share their codes with the keypad's: the extended bit tells them apart).
// clang-format off
constexpr ScanCode kScanCodes[] = {
    {0x08, 0x0E}, // back space
    {0x09, 0x0F}, // tab
    {0x0C, 0x4C}, // clear (keypad 5 without num lock)
    {0x0D, 0x1C}, // return
    {0x10, 0x2A}, // shift
    {0x11, 0x1D}, // control
    {0x12, 0x38}, // alt
    {0x13, 0x45}, // pause
    {0x14, 0x3A}, // caps lock
    {0x1B, 0x01}, // escape
    {0x20, 0x39}, // space
    {0x21, 0x49}, // page up
    {0x22, 0x51}, // page down
    {0x23, 0x4F}, // end
    {0x24, 0x47}, // home
    {0x25, 0x4B}, // left
    {0x26, 0x48}, // up
    {0x27, 0x4D}, // right
    {0x28, 0x50}, // down
    {0x2C, 0x54}, // print screen
    {0x2D, 0x52}, // insert
    {0x2E, 0x53}, // delete
    {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05},
    {0x35, 0x06}, {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A},
    {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22},
    {0x48, 0x23}, {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31},
    {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16},
    {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15}, {0x5A, 0x2C},
    {0x5B, 0x5B}, // left windows key
    {0x5C, 0x5C}, // right windows key
    {0x5D, 0x5D}, // menu key
    {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, // keypad 0-4
    {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, // keypad 5-9
    {0x6A, 0x37}, // keypad multiply
    {0x6B, 0x4E}, // keypad add
    {0x6D, 0x4A}, // keypad subtract
    {0x6E, 0x53}, // keypad decimal
    {0x6F, 0x35}, // keypad divide
    {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, // F1-F6
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58}, // F7-F12
    {0x7C, 0x64}, {0x7D, 0x65}, {0x7E, 0x66}, {0x7F, 0x67}, {0x80, 0x68}, {0x81, 0x69}, // F13-F18
    {0x82, 0x6A}, {0x83, 0x6B}, {0x84, 0x6C}, {0x85, 0x6D}, {0x86, 0x6E}, {0x87, 0x76}, // F19-F24
    {0x90, 0x45}, // num lock
    {0x91, 0x46}, // scroll lock
    {0xA0, 0x2A}, // left shift
    {0xA1, 0x36}, // right shift
    {0xA2, 0x1D}, // left control
    {0xA3, 0x1D}, // right control
    {0xA4, 0x38}, // left alt
    {0xA5, 0x38}, // right alt
    {0xBA, 0x27}, // ;
    {0xBB, 0x0D}, // =
    {0xBC, 0x33}, // ,
    {0xBD, 0x0C}, // -
    {0xBE, 0x34}, // .
    {0xBF, 0x35}, // /
    {0xC0, 0x29}, // `
    {0xDB, 0x1A}, // [
    {0xDC, 0x2B}, // backslash
    {0xDD, 0x1B}, // ]
    {0xDE, 0x28}, // '
    {0xE2, 0x56}, // the key between left shift and Z
};
// clang-format on

ZEV_InputRecord Key(uint16_t virtualKey, uint16_t scanCode, uint32_t flags)
{
    ZEV_InputRecord record;
    record.kind = ZEV_InputRecord::Kind::Keyboard;
    record.virtualKey = virtualKey;
    record.scanCode = scanCode;
    record.flags = flags;
    return record;
}

// One button's transitions: a down or double-click bit presses it only when it is up, an up bit
// releases it only when it is down, in the order down, up, double-click.
void Button(uint32_t eventFlags, uint32_t downBit, uint32_t upBit, uint32_t doubleBit, uint32_t pressFlag,
            uint32_t releaseFlag, bool& down, uint32_t& flags)
{
    if ((eventFlags & downBit) && !down) {
        down = true;
        flags |= pressFlag;
    }
    if ((eventFlags & upBit) && down) {
        down = false;
        flags |= releaseFlag;
    }
    if ((eventFlags & doubleBit) && !down) {
        down = true;
        flags |= pressFlag;
    }
}

} // namespace

uint16_t ZEV_ScanCodeOfVirtualKey(uint32_t virtualKey)
{
    for (const ScanCode& entry : kScanCodes)
        if (entry.virtualKey == virtualKey)
            return entry.scanCode;
    return 0;
}

void CZEV_RemoteInputPlanner::Reset()
{
    m_left = m_right = m_middle = false;
    m_screenWidth = m_screenHeight = 0;
}

std::vector<ZEV_InputRecord> CZEV_RemoteInputPlanner::PlanKeyboard(const RemoteControlEvent& event)
{
    if (event.keyMessage == kZEV_KeyDownMessage) {
        const auto virtualKey = static_cast<uint16_t>(event.keyCode & 0xFFFF);
        const uint16_t scanCode = ZEV_ScanCodeOfVirtualKey(event.keyCode);
        const uint32_t extended = (event.keyData & kZEV_ExtendedKeyData) ? kZEV_KeyExtended : 0;
        return {Key(virtualKey, scanCode, extended), Key(virtualKey, scanCode, extended | kZEV_KeyUp)};
    }
    if (event.keyMessage == kZEV_CharMessage) {
        if (event.keyCode >= 33) {
            const auto unit = static_cast<uint16_t>(event.keyCode & 0xFFFF);
            return {Key(0, unit, kZEV_KeyUnicode), Key(0, unit, kZEV_KeyUnicode | kZEV_KeyUp)};
        }
        // Control characters and space arrive as their keys.
        const auto virtualKey = static_cast<uint16_t>(event.keyCode & 0xFF);
        return {Key(virtualKey, 0, 0), Key(virtualKey, 0, kZEV_KeyUp)};
    }
    return {};
}

ZEV_InputRecord CZEV_RemoteInputPlanner::PlanMouse(const RemoteControlEvent& event,
                                                   const ZEV_SharedPlacement& placement,
                                                   const ScreenSize& screenSize)
{
    uint32_t flags = 0;
    Button(event.mouseFlags, 0x0002, 0x0001, 0x0004, kZEV_MouseLeftDown, kZEV_MouseLeftUp, m_left, flags);
    Button(event.mouseFlags, 0x0200, 0x0100, 0x0400, kZEV_MouseMiddleDown, kZEV_MouseMiddleUp, m_middle,
           flags);
    Button(event.mouseFlags, 0x0020, 0x0010, 0x0040, kZEV_MouseRightDown, kZEV_MouseRightUp, m_right, flags);

    if (m_screenWidth == 0 || m_screenHeight == 0) {
        uint32_t width = 0;
        uint32_t height = 0;
        if (screenSize && screenSize(width, height)) {
            m_screenWidth = width;
            m_screenHeight = height;
        }
        m_lastX = m_lastY = 0;
    }

    // The shared image is the area at the capture's scale, as the capture sizes it.
    const float scale = placement.scale > 0.0f ? placement.scale : 1.0f;
    const auto imageWidth = static_cast<int64_t>(static_cast<float>(placement.area.Width()) / scale);
    const auto imageHeight = static_cast<int64_t>(static_cast<float>(placement.area.Height()) / scale);
    uint32_t x = event.x;
    uint32_t y = event.y;
    if (imageWidth > 0 && x >= imageWidth)
        x = static_cast<uint32_t>(imageWidth - 1);
    if (imageHeight > 0 && y >= imageHeight)
        y = static_cast<uint32_t>(imageHeight - 1);

    if (x != m_lastX || y != m_lastY)
        flags |= kZEV_MouseMove | kZEV_MouseAbsolute;

    const auto px =
        static_cast<int32_t>(static_cast<float>(x) * scale + static_cast<float>(placement.area.left));
    const auto py =
        static_cast<int32_t>(static_cast<float>(y) * scale + static_cast<float>(placement.area.top));
    ZEV_InputRecord record;
    record.kind = ZEV_InputRecord::Kind::Mouse;
    record.flags = flags;
    // Without a screen size the position cannot be normalised: it stays at the origin.
    if (m_screenWidth != 0 && m_screenHeight != 0) {
        record.dx =
            static_cast<int32_t>(static_cast<float>(px) * 65535.0f / static_cast<float>(m_screenWidth));
        record.dy =
            static_cast<int32_t>(static_cast<float>(py) * 65535.0f / static_cast<float>(m_screenHeight));
    }
    m_lastX = x;
    m_lastY = y;
    return record;
}
