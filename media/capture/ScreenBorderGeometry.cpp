#include "capture/ScreenBorderGeometry.h"

namespace {

// A drag never leaves the inner rectangle this small or smaller along an axis.
constexpr int kSmallestInnerSide = 100;
// How far from the inner rectangle's left or top edge a point still counts as that side's.
constexpr int kCornerReach = 50;

// Which delta an edge of a strip follows when a corner is dragged.
enum Follow : char
{
    O, // stays
    X, // the horizontal delta
    Y  // the vertical delta
};

struct CornerRule
{
    // Left, top, right and bottom edges of the top, bottom, left and right strips.
    Follow edges[kZEV_StripCount][4];
    // The inner width and height after the drag are size + sign × delta.
    int signX;
    int signY;
    ZEV_BorderCursor cursor;
};

constexpr CornerRule kTopLeft{
    {{X, Y, O, Y}, {X, O, O, O}, {X, Y, X, O}, {O, Y, O, O}}, -1, -1, ZEV_BorderCursor::kTopLeft};
constexpr CornerRule kTopRight{
    {{O, Y, X, Y}, {O, O, X, O}, {O, Y, O, O}, {X, Y, X, O}}, +1, -1, ZEV_BorderCursor::kTopRight};
constexpr CornerRule kBottomLeft{
    {{X, O, O, O}, {X, Y, O, Y}, {X, O, X, Y}, {O, O, O, Y}}, -1, +1, ZEV_BorderCursor::kBottomLeft};
constexpr CornerRule kBottomRight{
    {{O, O, X, O}, {O, Y, X, Y}, {O, O, O, Y}, {X, O, X, Y}}, +1, +1, ZEV_BorderCursor::kBottomRight};

const CornerRule* RuleOf(ZEV_BorderCorner corner)
{
    switch (corner) {
    case ZEV_BorderCorner::kTopLeft:
        return &kTopLeft;
    case ZEV_BorderCorner::kTopRight:
        return &kTopRight;
    case ZEV_BorderCorner::kBottomLeft:
        return &kBottomLeft;
    case ZEV_BorderCorner::kBottomRight:
        return &kBottomRight;
    case ZEV_BorderCorner::kNone:
        break;
    }
    return nullptr;
}

int Pick(Follow follow, int dx, int dy)
{
    return follow == X ? dx : follow == Y ? dy : 0;
}

} // namespace

int ZEV_BorderThickness(float scale)
{
    return static_cast<int>(static_cast<double>(scale) * 6.0);
}

int ZEV_BorderZoneBand(float scale)
{
    return static_cast<int>(static_cast<double>(scale) * 18.0);
}

ZEV_Rect ZEV_RectOf(int x, int y, int width, int height)
{
    return ZEV_Rect{x, y, x + width, y + height};
}

ZEV_StripRects ZEV_AreaStrips(const ZEV_Rect& area, int t)
{
    const int w = area.Width();
    const int h = area.Height();
    return {
        ZEV_RectOf(area.left, area.top, w, t),
        ZEV_RectOf(area.left, area.bottom - t, w, t),
        ZEV_RectOf(area.left, area.top + t, t, h - 2 * t),
        ZEV_RectOf(area.right - t, area.top + t, t, h - 2 * t),
    };
}

std::optional<ZEV_StripRects> ZEV_FollowStrips(const ZEV_Rect& followed, int t)
{
    const int w2 = followed.Width() + 2 * t;
    const int h = followed.Height();
    if (w2 < 1 || h < 1)
        return std::nullopt;
    return ZEV_StripRects{
        ZEV_RectOf(followed.left - t, followed.top - t, w2, t),
        ZEV_RectOf(followed.left - t, followed.bottom, w2, t),
        ZEV_RectOf(followed.left - t, followed.top, t, h),
        ZEV_RectOf(followed.right, followed.top, t, h),
    };
}

ZEV_Rect ZEV_InnerRect(const ZEV_Rect& top, const ZEV_Rect& left, int t)
{
    return ZEV_Rect{top.left + t, left.top, top.right - t, left.bottom};
}

bool ZEV_InResizeZone(const ZEV_Rect& strip, int band, ZEV_Point point)
{
    if (strip.Width() > strip.Height())
        return (strip.left < point.x && point.x < strip.left + band) ||
               (strip.right - band < point.x && point.x < strip.right);
    return (strip.top < point.y && point.y < strip.top + band) ||
           (strip.bottom - band < point.y && point.y < strip.bottom);
}

ZEV_BorderCorner ZEV_ResizeCorner(const ZEV_Rect& leftStrip, int t, ZEV_Point point)
{
    const bool left = point.x <= leftStrip.left + kCornerReach + t;
    const bool top = point.y <= leftStrip.top + kCornerReach;
    if (top)
        return left ? ZEV_BorderCorner::kTopLeft : ZEV_BorderCorner::kTopRight;
    return left ? ZEV_BorderCorner::kBottomLeft : ZEV_BorderCorner::kBottomRight;
}

ZEV_BorderCursor ZEV_HoverCursor(const ZEV_Rect& inner, ZEV_Point point)
{
    const bool left = point.x <= inner.left + kCornerReach;
    const bool top = point.y <= inner.top + kCornerReach;
    if (top)
        return left ? ZEV_BorderCursor::kTopLeft : ZEV_BorderCursor::kTopRight;
    return left ? ZEV_BorderCursor::kBottomLeft : ZEV_BorderCursor::kBottomRight;
}

std::optional<ZEV_ResizeStep> ZEV_ResizeShifts(ZEV_BorderCorner corner, int innerWidth, int innerHeight,
                                               int dx, int dy)
{
    const CornerRule* rule = RuleOf(corner);
    if (!rule)
        return std::nullopt;
    const int ddx = innerWidth + rule->signX * dx > kSmallestInnerSide ? dx : 0;
    const int ddy = innerHeight + rule->signY * dy > kSmallestInnerSide ? dy : 0;
    ZEV_ResizeStep step;
    step.cursor = rule->cursor;
    for (int strip = 0; strip < kZEV_StripCount; ++strip) {
        const Follow* edges = rule->edges[strip];
        step.shifts[strip] = ZEV_StripShift{Pick(edges[0], ddx, ddy), Pick(edges[1], ddx, ddy),
                                            Pick(edges[2], ddx, ddy), Pick(edges[3], ddx, ddy)};
    }
    return step;
}

ZEV_Rect ZEV_Shifted(const ZEV_Rect& rect, const ZEV_StripShift& shift)
{
    return ZEV_Rect{rect.left + shift.left, rect.top + shift.top, rect.right + shift.right,
                    rect.bottom + shift.bottom};
}
