#pragma once
// The geometry of the shared-area border: where its four strips lie around an area or a followed
// window, the rectangle they enclose, the resize zones at the frame's corners, which corner a
// press picks, and how a drag of that corner shifts each strip.
//
// Plain functions over rectangles, used by the border's frame and strips under the frame's lock.

#include "core/ImageResize.h"

#include <array>
#include <optional>

struct ZEV_Point
{
    int x = 0;
    int y = 0;
};

// The strips of a frame, always in this order.
enum ZEV_StripIndex
{
    kZEV_StripTop = 0,
    kZEV_StripBottom = 1,
    kZEV_StripLeft = 2,
    kZEV_StripRight = 3,
    kZEV_StripCount = 4
};

using ZEV_StripRects = std::array<ZEV_Rect, kZEV_StripCount>;

enum class ZEV_BorderCorner
{
    kNone,
    kTopLeft,
    kTopRight,
    kBottomLeft,
    kBottomRight
};

// The cursor a strip shows: the move cursor, or the one of a resize corner.
enum class ZEV_BorderCursor
{
    kMove,
    kTopLeft,
    kTopRight,
    kBottomLeft,
    kBottomRight
};

// A strip's thickness and the length of its resize zones, truncated to whole pixels.
int ZEV_BorderThickness(float scale);
int ZEV_BorderZoneBand(float scale);

// The rectangle (x, y, width, height) as left, top, right, bottom.
ZEV_Rect ZEV_RectOf(int x, int y, int width, int height);

// Strips of thickness t lying inside `area`: the top and bottom ones across its whole width, the
// left and right ones between them.
ZEV_StripRects ZEV_AreaStrips(const ZEV_Rect& area, int t);

// Strips of thickness t lying just outside `followed`; none when the rectangle is empty.
std::optional<ZEV_StripRects> ZEV_FollowStrips(const ZEV_Rect& followed, int t);

// What the strips enclose, from the top and the left strip.
ZEV_Rect ZEV_InnerRect(const ZEV_Rect& top, const ZEV_Rect& left, int t);

// Whether `point` lies in one of the two resize zones at the ends of `strip` (along its long
// side; a strip as wide as high counts as vertical).
bool ZEV_InResizeZone(const ZEV_Rect& strip, int band, ZEV_Point point);

// The corner a resize that starts at `point` drags, from the left strip's rectangle.
ZEV_BorderCorner ZEV_ResizeCorner(const ZEV_Rect& leftStrip, int t, ZEV_Point point);

// The cursor shown while hovering over a resize zone at `point`, for the inner rectangle.
ZEV_BorderCursor ZEV_HoverCursor(const ZEV_Rect& inner, ZEV_Point point);

// A drag of one corner by (dx, dy): the shift of each strip's left, top, right and bottom edges.
// Along each axis the delta is used only when the inner size after it stays above 100 pixels;
// otherwise that axis does not move (the other one still may).
struct ZEV_StripShift
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct ZEV_ResizeStep
{
    std::array<ZEV_StripShift, kZEV_StripCount> shifts{};
    ZEV_BorderCursor cursor = ZEV_BorderCursor::kMove;
};

// Nothing for ZEV_BorderCorner::kNone. `innerWidth` and `innerHeight` are the inner rectangle's
// size before the drag.
std::optional<ZEV_ResizeStep> ZEV_ResizeShifts(ZEV_BorderCorner corner, int innerWidth, int innerHeight,
                                               int dx, int dy);

// `rect` with `shift` added to its edges.
ZEV_Rect ZEV_Shifted(const ZEV_Rect& rect, const ZEV_StripShift& shift);
