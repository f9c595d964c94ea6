// The remote-control planner as tables: what a viewer's keyboard and mouse events become as
// input records, and the XTest injector's keysym tables, without a window system.
#include "RemoteControlEvents.h"
#include "capture/RemoteInput.h"
#include "capture/CZEV_XTestInjector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

std::ostream& operator<<(std::ostream& out, const ZEV_InputRecord& r)
{
    if (r.kind == ZEV_InputRecord::Kind::Keyboard)
        return out << "key(vk " << r.virtualKey << ", scan " << r.scanCode << ", flags " << r.flags << ")";
    return out << "mouse(flags 0x" << std::hex << r.flags << std::dec << ", " << r.dx << ", " << r.dy << ")";
}

namespace {

ZEV_InputRecord Key(uint16_t vk, uint16_t scan, uint32_t flags)
{
    ZEV_InputRecord record;
    record.virtualKey = vk;
    record.scanCode = scan;
    record.flags = flags;
    return record;
}

CZEV_RemoteInputPlanner::ScreenSize Size(uint32_t width, uint32_t height)
{
    return [width, height](uint32_t& w, uint32_t& h) {
        w = width;
        h = height;
        return true;
    };
}

constexpr uint32_t kUp = kZEV_KeyUp;
constexpr uint32_t kExt = kZEV_KeyExtended;
constexpr uint32_t kUni = kZEV_KeyUnicode;
constexpr uint32_t kMoveAbs = kZEV_MouseMove | kZEV_MouseAbsolute;

} // namespace

TEST(RemoteInputPlanner, KeyboardEventsBecomeFullKeystrokes)
{
    struct Row
    {
        const char* what;
        RemoteControlEvent event;
        std::vector<ZEV_InputRecord> records;
    } rows[] = {
        {"key a", KeyEvent(256, 65), {Key(65, 0x1E, 0), Key(65, 0x1E, kUp)}},
        {"right arrow, extended",
         KeyEvent(256, 39, 0x1000000 | 0x4D0001),
         {Key(39, 0x4D, kExt), Key(39, 0x4D, kExt | kUp)}},
        {"right control, extended",
         KeyEvent(256, 0x11, 0x1000000),
         {Key(0x11, 0x1D, kExt), Key(0x11, 0x1D, kExt | kUp)}},
        {"F24", KeyEvent(256, 0x87), {Key(0x87, 0x76, 0), Key(0x87, 0x76, kUp)}},
        {"a key without a scan code", KeyEvent(256, 0xFF), {Key(0xFF, 0, 0), Key(0xFF, 0, kUp)}},
        {"high bits of the key code", KeyEvent(256, 0x10041), {Key(0x41, 0, 0), Key(0x41, 0, kUp)}},
        {"character a", KeyEvent(258, 97), {Key(0, 97, kUni), Key(0, 97, kUni | kUp)}},
        {"character !", KeyEvent(258, 33), {Key(0, 33, kUni), Key(0, 33, kUni | kUp)}},
        {"character return", KeyEvent(258, 13), {Key(13, 0, 0), Key(13, 0, kUp)}},
        {"character tab (control)", KeyEvent(258, 9), {Key(9, 0, 0), Key(9, 0, kUp)}},
        {"character space", KeyEvent(258, 32), {Key(32, 0, 0), Key(32, 0, kUp)}},
        {"character outside Latin-1", KeyEvent(258, 0x416), {Key(0, 0x416, kUni), Key(0, 0x416, kUni | kUp)}},
        {"key release", KeyEvent(257, 65), {}},
        {"unknown message", KeyEvent(512, 65), {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CZEV_RemoteInputPlanner::PlanKeyboard(row.event), row.records) << row.what;
}

TEST(RemoteInputPlanner, ButtonTransitionsFollowTheButtonsHeld)
{
    const ZEV_SharedPlacement placement{ZEV_RectOf(0, 0, 800, 600), 1.0f};
    CZEV_RemoteInputPlanner planner;
    struct Step
    {
        const char* what;
        uint32_t eventFlags;
        uint32_t recordFlags;
    } steps[] = {
        {"left down and up from up: a click", 0x0003, kZEV_MouseLeftDown | kZEV_MouseLeftUp},
        {"left up while up: nothing", 0x0001, 0},
        {"left double-click: a press", 0x0004, kZEV_MouseLeftDown},
        {"left down and up while down: only the release", 0x0003, kZEV_MouseLeftUp},
        {"right down", 0x0020, kZEV_MouseRightDown},
        {"right down again: nothing", 0x0020, 0},
        {"right up", 0x0010, kZEV_MouseRightUp},
        {"middle double-click with its up bit from up: the up comes first, then the press", 0x0500,
         kZEV_MouseMiddleDown},
        {"middle up", 0x0100, kZEV_MouseMiddleUp},
        {"all three down", 0x0222, kZEV_MouseLeftDown | kZEV_MouseRightDown | kZEV_MouseMiddleDown},
        {"all three up", 0x0111, kZEV_MouseLeftUp | kZEV_MouseRightUp | kZEV_MouseMiddleUp},
    };
    for (const Step& step : steps) {
        // (0, 0) is where the pointer is taken to be after the size is read: no move.
        const ZEV_InputRecord record =
            planner.PlanMouse(MouseEvent(0, 0, step.eventFlags), placement, Size(800, 600));
        EXPECT_EQ(record.flags, step.recordFlags) << step.what;
    }
    // A double-click with its up bit leaves the button down; a new share forgets it.
    EXPECT_FALSE(planner.MiddleDown());
    planner.PlanMouse(MouseEvent(0, 0, 0x0500), placement, Size(800, 600));
    EXPECT_TRUE(planner.MiddleDown());
    planner.Reset();
    EXPECT_FALSE(planner.MiddleDown());
}

TEST(RemoteInputPlanner, PositionsMapOntoThePrimaryScreen)
{
    struct Row
    {
        const char* what;
        ZEV_SharedPlacement placement;
        uint32_t width, height; // primary screen
        uint32_t x, y;
        int32_t dx, dy;
    } rows[] = {
        // A monitor at (1920, 0) of scale 1.5 with 9-pixel strips: (100, 100) is the screen's
        // (2079, 159), normalised against the 1920 x 1080 primary screen.
        {"scaled second monitor",
         {ZEV_RectOf(1929, 9, 2862, 1602), 1.5f},
         1920,
         1080,
         100,
         100,
         static_cast<int32_t>(2079.0f * 65535.0f / 1920.0f),
         static_cast<int32_t>(159.0f * 65535.0f / 1080.0f)},
        {"area at the origin", {ZEV_RectOf(0, 0, 800, 600), 1.0f}, 1280, 1024, 640, 512, 32767, 32767},
        // The shared image is 1908 x 1068 (2862 / 1.5, 1602 / 1.5): beyond it its last column
        // and row.
        {"beyond the image",
         {ZEV_RectOf(1929, 9, 2862, 1602), 1.5f},
         1920,
         1080,
         5000,
         4000,
         static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(1907.0f * 1.5f + 1929.0f)) * 65535.0f /
                              1920.0f),
         static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(1067.0f * 1.5f + 9.0f)) * 65535.0f /
                              1080.0f)},
        {"last pixel of an unscaled area",
         {ZEV_RectOf(100, 50, 400, 300), 1.0f},
         1280,
         1024,
         400,
         300,
         static_cast<int32_t>(499.0f * 65535.0f / 1280.0f),
         static_cast<int32_t>(349.0f * 65535.0f / 1024.0f)},
    };
    for (const Row& row : rows) {
        CZEV_RemoteInputPlanner planner;
        const ZEV_InputRecord record =
            planner.PlanMouse(MouseEvent(row.x, row.y, 0), row.placement, Size(row.width, row.height));
        EXPECT_EQ(record.kind, ZEV_InputRecord::Kind::Mouse) << row.what;
        EXPECT_EQ(record.flags, kMoveAbs) << row.what;
        EXPECT_EQ(record.dx, row.dx) << row.what;
        EXPECT_EQ(record.dy, row.dy) << row.what;
        // XTest's way back to root pixels gives the planner's point exactly.
        const double backX = std::round(static_cast<double>(record.dx) * row.width / 65535.0);
        EXPECT_EQ(backX,
                  std::trunc(std::min<double>(row.x, row.placement.area.Width() / row.placement.scale - 1) *
                                 row.placement.scale +
                             row.placement.area.left))
            << row.what;
    }
}

TEST(RemoteInputPlanner, TheFirstEventMovesUnlessAtTheOriginAndARepeatDoesNot)
{
    const ZEV_SharedPlacement placement{ZEV_RectOf(0, 0, 800, 600), 1.0f};
    CZEV_RemoteInputPlanner planner;
    EXPECT_EQ(planner.PlanMouse(MouseEvent(0, 0, 0), placement, Size(800, 600)).flags, 0u);
    EXPECT_EQ(planner.PlanMouse(MouseEvent(10, 20, 0), placement, Size(800, 600)).flags, kMoveAbs);
    EXPECT_EQ(planner.PlanMouse(MouseEvent(10, 20, 0x0002), placement, Size(800, 600)).flags,
              kZEV_MouseLeftDown);
    // A position beyond the image is held to the last column: two such positions are one.
    EXPECT_EQ(planner.PlanMouse(MouseEvent(900, 20, 0), placement, Size(800, 600)).flags, kMoveAbs);
    EXPECT_EQ(planner.PlanMouse(MouseEvent(950, 20, 0), placement, Size(800, 600)).flags, 0u);
    // A new share reads the size again and starts from the origin: the same point moves again.
    planner.Reset();
    EXPECT_EQ(planner.PlanMouse(MouseEvent(799, 20, 0), placement, Size(800, 600)).flags, kMoveAbs);
    // Without a screen size there is nothing to normalise against.
    CZEV_RemoteInputPlanner blind;
    const ZEV_InputRecord record =
        blind.PlanMouse(MouseEvent(10, 10, 0), placement, [](uint32_t&, uint32_t&) { return false; });
    EXPECT_EQ(record.dx, 0);
    EXPECT_EQ(record.dy, 0);
}

TEST(XTestInjectorTables, KeysymsOfVirtualKeysAndCharacters)
{
    struct Row
    {
        uint16_t virtualKey;
        bool extended;
        unsigned long keysym;
    } keys[] = {
        {'A', false, 0x61},    {'Z', false, 0x7a},    {'0', false, 0x30},    {0x70, false, 0xffbe},
        {0x87, false, 0xffd5}, {0x0D, false, 0xff0d}, {0x0D, true, 0xff8d},  {0x08, false, 0xff08},
        {0x09, false, 0xff09}, {0x1B, false, 0xff1b}, {0x20, false, 0x20},   {0x10, false, 0xffe1},
        {0x11, false, 0xffe3}, {0x11, true, 0xffe4},  {0x12, false, 0xffe9}, {0x12, true, 0xffea},
        {0x25, true, 0xff51},  {0x28, false, 0xff54}, {0x24, false, 0xff50}, {0x2E, true, 0xffff},
        {0x60, false, 0xffb0}, {0x6F, true, 0xffaf},  {0xBA, false, 0x3b},   {0xDE, false, 0x27},
        {0xC0, false, 0x60},   {0xFF, false, 0},
    };
    for (const Row& row : keys)
        EXPECT_EQ(ZEV_KeysymOfVirtualKey(row.virtualKey, row.extended), row.keysym)
            << "virtual key " << row.virtualKey << (row.extended ? " extended" : "");
    EXPECT_EQ(ZEV_KeysymOfCharacter(97), 0x61u);
    EXPECT_EQ(ZEV_KeysymOfCharacter(0xE9), 0xE9u);
    EXPECT_EQ(ZEV_KeysymOfCharacter(0x7F), 0x100007Fu);
    EXPECT_EQ(ZEV_KeysymOfCharacter(0x416), 0x1000416u);
    EXPECT_EQ(ZEV_KeysymOfCharacter(0x20AC), 0x10020ACu);
}
