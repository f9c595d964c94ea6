#pragma once
// The geometry of the composed conversion: the picture size of each layout, a picture fitted into
// a box, the grid of two to six tiles and the thumbnail row along the bottom of layout 4.
//
// Threading: pure functions.
#include <array>
#include <vector>

struct ZEV_Placement
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ZEV_Placement&) const = default;
};

// The composed picture's size for a layout (0 to 5) and the conference image size; false for any
// other layout.
bool ZEV_ComposedSize(int layout, int imageWidth, int imageHeight, int& width, int& height);

// A picture of aspect `aspect` (width / height) fitted into a box of boxWidth x boxHeight: its
// scaled size, centred, at its offset inside the box.
ZEV_Placement ZEV_FitInto(float aspect, int boxWidth, int boxHeight);

// The grid of `tiles` (2 or more) pictures of aspect `aspect` in a width x height picture: the
// places of tile numbers 0 to 5, every tile of one size.
std::array<ZEV_Placement, 6> ZEV_GridTiles(int tiles, float aspect, int width, int height);

// The places of `count` thumbnails of aspect `aspect` along the bottom of a width x height
// picture, left to right, as many as fit.
std::vector<ZEV_Placement> ZEV_ThumbnailRow(int count, float aspect, int width, int height);

inline constexpr int kZEV_ThumbnailHeight = 144;
inline constexpr int kZEV_ThumbnailGap = 4;
