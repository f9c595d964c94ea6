// The border's geometry: strip thickness and zones per scale, the strips around an area and around
// a followed window, the inner rectangle, the corner a press picks and the resize table with its
// 100-pixel rule.
#include "capture/ScreenBorderGeometry.h"

#include "RectPrinting.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

ZEV_StripRects Apply(const ZEV_StripRects& strips, const ZEV_ResizeStep& step)
{
    ZEV_StripRects out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = ZEV_Shifted(strips[i], step.shifts[i]);
    return out;
}

TEST(ScreenBorderGeometry, ThicknessAndZoneBandPerScale)
{
    struct Case
    {
        float scale;
        int thickness;
        int band;
    };
    for (const Case& c : {Case{1.0f, 6, 18}, Case{1.25f, 7, 22}, Case{1.5f, 9, 27}, Case{2.0f, 12, 36}}) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(ZEV_BorderThickness(c.scale), c.thickness);
        EXPECT_EQ(ZEV_BorderZoneBand(c.scale), c.band);
    }
}

TEST(ScreenBorderGeometry, AreaStripsLieInsideAndEncloseTheRectLessThickness)
{
    const ZEV_StripRects strips = ZEV_AreaStrips(ZEV_Rect{0, 0, 800, 600}, 6);
    EXPECT_EQ(strips[kZEV_StripTop], (ZEV_Rect{0, 0, 800, 6}));
    EXPECT_EQ(strips[kZEV_StripBottom], (ZEV_Rect{0, 594, 800, 600}));
    EXPECT_EQ(strips[kZEV_StripLeft], (ZEV_Rect{0, 6, 6, 594}));
    EXPECT_EQ(strips[kZEV_StripRight], (ZEV_Rect{794, 6, 800, 594}));
    EXPECT_EQ(ZEV_InnerRect(strips[kZEV_StripTop], strips[kZEV_StripLeft], 6), (ZEV_Rect{6, 6, 794, 594}));
}

TEST(ScreenBorderGeometry, FollowedWindowGetsStripsOutsideAndIsTheInnerRect)
{
    const ZEV_Rect window{100, 100, 900, 700};
    const auto strips = ZEV_FollowStrips(window, 6);
    ASSERT_TRUE(strips.has_value());
    EXPECT_EQ((*strips)[kZEV_StripTop], ZEV_RectOf(94, 94, 812, 6));
    EXPECT_EQ((*strips)[kZEV_StripBottom], ZEV_RectOf(94, 700, 812, 6));
    EXPECT_EQ((*strips)[kZEV_StripLeft], ZEV_RectOf(94, 100, 6, 600));
    EXPECT_EQ((*strips)[kZEV_StripRight], ZEV_RectOf(900, 100, 6, 600));
    EXPECT_EQ(ZEV_InnerRect((*strips)[kZEV_StripTop], (*strips)[kZEV_StripLeft], 6), window);
}

TEST(ScreenBorderGeometry, EmptyFollowedRectanglesPlaceNothing)
{
    // No height, or a width so negative that even the strips' overhang leaves nothing.
    EXPECT_FALSE(ZEV_FollowStrips(ZEV_Rect{100, 100, 900, 100}, 6).has_value());
    EXPECT_FALSE(ZEV_FollowStrips(ZEV_Rect{100, 100, 88, 700}, 6).has_value());
    // A window of no width still gets a border two strips wide.
    EXPECT_TRUE(ZEV_FollowStrips(ZEV_Rect{100, 100, 100, 700}, 6).has_value());
}

TEST(ScreenBorderGeometry, ResizeZonesSitAtTheStripEndsWithOpenBounds)
{
    const int band = ZEV_BorderZoneBand(1.0f);
    const ZEV_Rect horizontal{0, 0, 800, 6};
    const ZEV_Rect vertical{0, 6, 6, 594};
    const ZEV_Rect square{0, 0, 6, 6};
    struct Case
    {
        const ZEV_Rect* strip;
        ZEV_Point point;
        bool inZone;
    };
    const Case cases[] = {
        {&horizontal, {0, 3}, false},  {&horizontal, {1, 3}, true},    {&horizontal, {17, 3}, true},
        {&horizontal, {18, 3}, false}, {&horizontal, {400, 3}, false}, {&horizontal, {782, 3}, false},
        {&horizontal, {783, 3}, true}, {&horizontal, {799, 3}, true},  {&horizontal, {800, 3}, false},
        {&vertical, {3, 6}, false},    {&vertical, {3, 7}, true},      {&vertical, {3, 23}, true},
        {&vertical, {3, 24}, false},   {&vertical, {3, 300}, false},   {&vertical, {3, 577}, true},
        {&vertical, {3, 594}, false},  {&square, {3, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << *c.strip << " at " << c.point.x << "," << c.point.y);
        EXPECT_EQ(ZEV_InResizeZone(*c.strip, band, c.point), c.inZone);
    }
}

TEST(ScreenBorderGeometry, PressPicksTheNearestCorner)
{
    const int t = 6;
    const ZEV_Rect left{0, 6, 6, 594};
    struct Case
    {
        ZEV_Point point;
        ZEV_BorderCorner corner;
    };
    const Case cases[] = {
        {{3, 3}, ZEV_BorderCorner::kTopLeft},         {{56, 56}, ZEV_BorderCorner::kTopLeft},
        {{57, 3}, ZEV_BorderCorner::kTopRight},       {{790, 3}, ZEV_BorderCorner::kTopRight},
        {{3, 57}, ZEV_BorderCorner::kBottomLeft},     {{3, 597}, ZEV_BorderCorner::kBottomLeft},
        {{790, 597}, ZEV_BorderCorner::kBottomRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(ZEV_ResizeCorner(left, t, c.point), c.corner);
    }
    const ZEV_Rect inner{6, 6, 794, 594};
    EXPECT_EQ(ZEV_HoverCursor(inner, {56, 56}), ZEV_BorderCursor::kTopLeft);
    EXPECT_EQ(ZEV_HoverCursor(inner, {790, 3}), ZEV_BorderCursor::kTopRight);
    EXPECT_EQ(ZEV_HoverCursor(inner, {3, 590}), ZEV_BorderCursor::kBottomLeft);
    EXPECT_EQ(ZEV_HoverCursor(inner, {790, 597}), ZEV_BorderCursor::kBottomRight);
}

TEST(ScreenBorderGeometry, EachCornerDragMovesItsTwoSidesOnly)
{
    // The area (0, 0, 800, 600) dragged by (10, 20) from each corner: the sides at that corner
    // follow the delta, the opposite ones stay, and the strips still frame one rectangle.
    const int t = 6;
    const ZEV_StripRects start = ZEV_AreaStrips(ZEV_Rect{0, 0, 800, 600}, t);
    struct Case
    {
        ZEV_BorderCorner corner;
        ZEV_Rect area;
        ZEV_BorderCursor cursor;
    };
    const Case cases[] = {
        {ZEV_BorderCorner::kTopLeft, {10, 20, 800, 600}, ZEV_BorderCursor::kTopLeft},
        {ZEV_BorderCorner::kTopRight, {0, 20, 810, 600}, ZEV_BorderCursor::kTopRight},
        {ZEV_BorderCorner::kBottomLeft, {10, 0, 800, 620}, ZEV_BorderCursor::kBottomLeft},
        {ZEV_BorderCorner::kBottomRight, {0, 0, 810, 620}, ZEV_BorderCursor::kBottomRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.corner));
        const auto step = ZEV_ResizeShifts(c.corner, 788, 588, 10, 20);
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->cursor, c.cursor);
        const ZEV_StripRects moved = Apply(start, *step);
        const ZEV_StripRects expected = ZEV_AreaStrips(c.area, t);
        for (size_t i = 0; i < moved.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(moved[i], expected[i]);
        }
    }
    EXPECT_FALSE(ZEV_ResizeShifts(ZEV_BorderCorner::kNone, 788, 588, 10, 20).has_value());
}

TEST(ScreenBorderGeometry, AnAxisThatWouldReachOneHundredPixelsDoesNotMove)
{
    // Inner width 105: 10 pixels to the right from the top-left corner would leave 95, so only the
    // vertical part of the drag is used.
    const auto shrink = ZEV_ResizeShifts(ZEV_BorderCorner::kTopLeft, 105, 300, 10, -10);
    ASSERT_TRUE(shrink.has_value());
    const ZEV_StripRects start = ZEV_AreaStrips(ZEV_Rect{0, 0, 117, 312}, 6);
    const ZEV_StripRects moved = Apply(start, *shrink);
    EXPECT_EQ(moved, ZEV_AreaStrips(ZEV_Rect{0, -10, 117, 312}, 6));

    struct Case
    {
        ZEV_BorderCorner corner;
        int width, height, dx, dy;
        bool xUsed, yUsed;
    };
    const Case cases[] = {
        // Exactly 101 stays above 100; exactly 100 does not.
        {ZEV_BorderCorner::kTopLeft, 105, 105, 4, 5, true, false},
        {ZEV_BorderCorner::kTopRight, 105, 105, -5, 5, false, false},
        {ZEV_BorderCorner::kBottomLeft, 105, 105, 5, -4, false, true},
        {ZEV_BorderCorner::kBottomRight, 105, 105, -4, -5, true, false},
        // Growing is always possible, even from below the limit.
        {ZEV_BorderCorner::kBottomRight, 50, 50, 60, 60, true, true},
        {ZEV_BorderCorner::kTopLeft, 50, 50, -60, -60, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.corner));
        const auto step = ZEV_ResizeShifts(c.corner, c.width, c.height, c.dx, c.dy);
        ASSERT_TRUE(step.has_value());
        // The right strip's left edge moves with every horizontal delta used at a right corner,
        // the left strip's with every one at a left corner; the bottom strip's top edge likewise.
        const bool rightCorner =
            c.corner == ZEV_BorderCorner::kTopRight || c.corner == ZEV_BorderCorner::kBottomRight;
        const bool bottomCorner =
            c.corner == ZEV_BorderCorner::kBottomLeft || c.corner == ZEV_BorderCorner::kBottomRight;
        const int xShift = step->shifts[rightCorner ? kZEV_StripRight : kZEV_StripLeft].left;
        const int yShift = step->shifts[bottomCorner ? kZEV_StripBottom : kZEV_StripTop].top;
        EXPECT_EQ(xShift, c.xUsed ? c.dx : 0);
        EXPECT_EQ(yShift, c.yUsed ? c.dy : 0);
    }
}

} // namespace
